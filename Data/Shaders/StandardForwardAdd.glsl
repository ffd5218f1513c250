// The lit material's additive pass: one more per-pixel light, drawn once per
// light and added onto the base pass. The term is the base pass's half-Lambert
// one times the light's falloff: point and spot lights read the attenuation
// texture at the squared distance over the squared range (light space from
// sedge_WorldToLight), spot lights also their cone's soft edge and cookie;
// cookie lights read their cookie. A shadowed point light (SHADOWS_CUBE) compares
// against its cube map of depth (PointLightShadows.glsl), a shadowed spot light
// (SHADOWS_DEPTH) against its own perspective map.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_WorldToObject;
uniform highp mat4 sedge_MatrixVP;
uniform highp mat4 sedge_WorldToLight;
uniform highp vec4 _MainTex_ST;
uniform highp vec4 _WorldSpaceLightPos0;
uniform lowp vec4 _LightColor0;
uniform lowp vec4 _Color;
uniform highp vec4 _LightShadowData;
uniform highp mat4 sedge_WorldToShadow[4];

#ifdef VERTEX
in highp vec4 in_POSITION0;
in highp vec3 in_NORMAL0;
in highp vec2 in_TEXCOORD0;
out highp vec2 vs_TEXCOORD0;
out highp vec3 vs_NORMAL0;
out highp vec3 vs_WORLD;
out highp float vs_FOG;
void main()
{
    highp vec4 world = sedge_ObjectToWorld * in_POSITION0;
    vs_WORLD = world.xyz;
    vs_TEXCOORD0 = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;
    vs_NORMAL0 = normalize((vec4(in_NORMAL0, 0.0) * sedge_WorldToObject).xyz);
    gl_Position = sedge_MatrixVP * world;
    vs_FOG = gl_Position.z;
}
#endif

#ifdef FRAGMENT
precision highp float;
uniform lowp sampler2D _MainTex;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#else
uniform lowp sampler2D _LightTexture0;
#endif
uniform highp sampler2D _LightTextureB0;
#include "PointLightShadows.glsl"
#ifdef SHADOWS_DEPTH
uniform highp sampler2DShadow _ShadowMapTexture;
#endif
uniform highp vec4 sedge_FogParams;
in highp vec2 vs_TEXCOORD0;
in highp vec3 vs_NORMAL0;
in highp vec3 vs_WORLD;
in highp float vs_FOG;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    lowp vec4 albedo = texture(_MainTex, vs_TEXCOORD0) * _Color;
    vec3 toLight = _WorldSpaceLightPos0.xyz - vs_WORLD * _WorldSpaceLightPos0.w;
    vec4 lightCoord = sedge_WorldToLight * vec4(vs_WORLD, 1.0);
    float falloff = 1.0;
#if defined(POINT)
    falloff = texture(_LightTexture0, vec2(dot(lightCoord.xyz, lightCoord.xyz), 0.5)).r;
#elif defined(SPOT)
    // The cone's soft edge, so a light without a cookie is still a cone.
    vec2 cone = lightCoord.xy / lightCoord.w;
    float edge = clamp((1.0 - length(cone) * 2.0) * 4.0, 0.0, 1.0);
    float cookie = texture(_LightTexture0, cone + 0.5).a;
    float distance = texture(_LightTextureB0, vec2(dot(lightCoord.xyz, lightCoord.xyz), 0.5)).r;
    falloff = lightCoord.z > 0.0 ? edge * cookie * distance : 0.0;
#elif defined(POINT_COOKIE)
    falloff = texture(_LightTexture0, lightCoord.xyz).a *
        texture(_LightTextureB0, vec2(dot(lightCoord.xyz, lightCoord.xyz), 0.5)).r;
#elif defined(DIRECTIONAL_COOKIE)
    falloff = texture(_LightTexture0, lightCoord.xy).a;
#endif
#ifdef SHADOWS_CUBE
    falloff *= mix(_LightShadowData.x, 1.0, SedgePointLightShadow(vs_WORLD));
#endif
#ifdef SHADOWS_DEPTH
    vec4 shadowCoord = sedge_WorldToShadow[0] * vec4(vs_WORLD, 1.0);
    falloff *= mix(_LightShadowData.x, 1.0, texture(_ShadowMapTexture, shadowCoord.xyz / shadowCoord.w));
#endif
    float lambert = dot(normalize(vs_NORMAL0), normalize(toLight)) * 0.5 + 0.5;
    lowp vec3 color = albedo.rgb * _LightColor0.rgb * (lambert * falloff);
#ifdef FOG_LINEAR
    // Fogged surfaces take less of the light: the base pass already mixed in the fog colour.
    color *= clamp(vs_FOG * sedge_FogParams.z + sedge_FogParams.w, 0.0, 1.0);
#endif
    SV_Target0 = vec4(color, 0.0);
}
#endif
