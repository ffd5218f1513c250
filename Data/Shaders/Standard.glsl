// The default lit material: albedo texture times colour, one directional
// light with a half-Lambert term, the ambient from the object's spherical
// harmonics, the reflection probe's cube along the reflected view ray weighted
// by the specular colour (black by default), fog when asked for. With the main light's
// shadows on, the light term is scaled by its shadowing: read per pixel from the
// collected screen-space texture (SHADOWS_SCREEN), or from the shadow map itself
// with depth comparison (SHADOWS_DEPTH, tiers without cascades). A renderer lit
// by real-time GI (DYNAMICLIGHTMAP_ON) takes its indirect light from its place in
// the realtime lightmap (its first UV set through the lightmap's scale-offset)
// instead of the spherical harmonics.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_WorldToObject;
uniform highp mat4 sedge_MatrixVP;
uniform highp mat4 sedge_MatrixV;
uniform highp vec4 _MainTex_ST;
uniform highp vec4 _WorldSpaceLightPos0;
uniform lowp vec4 _LightColor0;
uniform lowp vec4 _Color;
uniform lowp vec4 _SpecColor;
uniform highp vec4 _WorldSpaceCameraPos;
uniform highp vec4 _Time;
uniform highp mat4 sedge_WorldToShadow[4];
uniform highp vec4 _LightShadowData;

#ifdef VERTEX
in highp vec4 in_POSITION0;
in highp vec3 in_NORMAL0;
in highp vec2 in_TEXCOORD0;
out highp vec2 vs_TEXCOORD0;
out highp vec3 vs_NORMAL0;
out highp float vs_FOG;
out highp vec4 vs_WORLD;
#ifdef SHADOWS_SCREEN
out highp vec4 vs_SCREEN;
#endif
#ifdef DYNAMICLIGHTMAP_ON
uniform highp vec4 sedge_DynamicLightmapST;
out highp vec2 vs_TEXCOORD2;
#endif
void main()
{
    highp vec4 world = sedge_ObjectToWorld * in_POSITION0;
    vs_WORLD = vec4(world.xyz, -(sedge_MatrixV * world).z);
    vs_TEXCOORD0 = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;
    vs_NORMAL0 = normalize((vec4(in_NORMAL0, 0.0) * sedge_WorldToObject).xyz);
    gl_Position = sedge_MatrixVP * world;
    vs_FOG = gl_Position.z;
#ifdef DYNAMICLIGHTMAP_ON
    vs_TEXCOORD2 = in_TEXCOORD0 * sedge_DynamicLightmapST.xy + sedge_DynamicLightmapST.zw;
#endif
#ifdef SHADOWS_SCREEN
    vs_SCREEN = vec4((gl_Position.xy + gl_Position.ww) * 0.5, 0.0, gl_Position.w);
#endif
}
#endif

#ifdef FRAGMENT
precision mediump float;
uniform lowp sampler2D _MainTex;
#ifdef SHADOWS_SCREEN
uniform mediump sampler2D _ShadowMapTexture;
in highp vec4 vs_SCREEN;
#endif
#ifdef SHADOWS_DEPTH
uniform highp sampler2DShadow _ShadowMapTexture;
#endif
#include "StandardAmbient.glsl"
#ifdef DYNAMICLIGHTMAP_ON
uniform highp sampler2D sedge_DynamicLightmap;
uniform highp vec4 sedge_DynamicLightmap_HDR;
in highp vec2 vs_TEXCOORD2;
#endif
uniform lowp samplerCube sedge_SpecCube0;
uniform highp vec4 sedge_SpecCube0_HDR;
uniform lowp vec4 sedge_FogColor;
uniform highp vec4 sedge_FogParams;
in highp vec2 vs_TEXCOORD0;
in highp vec3 vs_NORMAL0;
in highp float vs_FOG;
in highp vec4 vs_WORLD;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    lowp vec4 albedo = texture(_MainTex, vs_TEXCOORD0) * _Color;
    // Without a main light its direction is zero (and its colour black): no NaN from normalising it.
    highp vec3 toLight = _WorldSpaceLightPos0.xyz;
    mediump float lambert = dot(normalize(vs_NORMAL0), toLight * inversesqrt(max(dot(toLight, toLight), 1e-12))) * 0.5 + 0.5;
    mediump float shadow = 1.0;
#ifdef SHADOWS_SCREEN
    // The collector already applied the cascades and the shadow strength.
    shadow = texture(_ShadowMapTexture, vs_SCREEN.xy / vs_SCREEN.w).r;
#endif
#ifdef SHADOWS_DEPTH
    highp vec4 coord = sedge_WorldToShadow[0] * vec4(vs_WORLD.xyz, 1.0);
    shadow = mix(_LightShadowData.x, 1.0, texture(_ShadowMapTexture, coord.xyz / coord.w));
#endif
#ifdef DYNAMICLIGHTMAP_ON
    highp vec4 realtime = texture(sedge_DynamicLightmap, vs_TEXCOORD2);
    mediump vec3 indirect = pow(sedge_DynamicLightmap_HDR.x * realtime.a * realtime.rgb, vec3(sedge_DynamicLightmap_HDR.y));
#else
    mediump vec3 indirect = AmbientSH(normalize(vs_NORMAL0));
#endif
    lowp vec3 color = albedo.rgb * (_LightColor0.rgb * lambert * shadow + indirect);
    highp vec3 view = normalize(vs_WORLD.xyz - _WorldSpaceCameraPos.xyz);
    color += _SpecColor.rgb * texture(sedge_SpecCube0, reflect(view, normalize(vs_NORMAL0))).rgb * sedge_SpecCube0_HDR.x;
#ifdef FOG_LINEAR
    mediump float fog = clamp(vs_FOG * sedge_FogParams.z + sedge_FogParams.w, 0.0, 1.0);
    color = mix(sedge_FogColor.rgb, color, fog);
#endif
    SV_Target0 = vec4(color, albedo.a);
}
#endif
