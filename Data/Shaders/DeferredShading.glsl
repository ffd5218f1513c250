// One light over the G-buffer (deferred shading) or over the normals of the
// light pre-pass, whose albedo texture is white: the light buffer then holds
// light alone. The surface's position comes back from the depth copy through
// the camera's inverse view-projection; the light term is the lit shader's
// half-Lambert one times the light's falloff (the attenuation texture), so a
// deferred image matches a forward one. Without HDR the light buffer holds
// exp2(-light) and lights multiply into it; with HDR lights add into it. Cookie
// lights read their cookie in the light's space as the forward passes do. A
// shadowed light reads its collected
// screen-space shadows (SHADOWS_SCREEN), its map (SHADOWS_DEPTH) or its cube map
// (SHADOWS_CUBE).
uniform highp mat4 sedge_WorldToLight;
uniform highp mat4 _DeferredInvViewProj;
uniform highp mat4 sedge_WorldToShadow[4];
uniform highp vec4 _LightShadowData;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
// 1 when the light buffer is the camera's HDR target: lights add into it.
uniform highp float _HDRLightBuffer;

#include "DeferredLightVolume.glsl"

#ifdef FRAGMENT
precision highp float;
uniform highp sampler2D _CameraDepthTexture;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform mediump sampler2D _CameraNormalsTexture;
uniform highp sampler2D _LightTextureB0;
#if defined(SPOT) || defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
#ifdef POINT_COOKIE
uniform lowp samplerCube _LightTexture0;
#endif
#ifdef SHADOWS_SCREEN
uniform mediump sampler2D _ShadowMapTexture;
#endif
#ifdef SHADOWS_DEPTH
uniform highp sampler2DShadow _ShadowMapTexture;
#endif
#include "PointLightShadows.glsl"
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    vec2 uv = gl_FragCoord.xy / vec2(textureSize(_CameraNormalsTexture, 0));
    float depth = texture(_CameraDepthTexture, uv).r;
    vec4 world = _DeferredInvViewProj * vec4(vec3(uv, depth) * 2.0 - 1.0, 1.0);
    world /= world.w;
    vec3 normal = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
    vec3 albedo = texture(_CameraGBufferTexture0, uv).rgb;
    vec3 toLight = -_LightDir.xyz;
    float falloff = 1.0;
#if !defined(DIRECTIONAL) && !defined(DIRECTIONAL_COOKIE)
    vec3 offset = _LightPos.xyz - world.xyz;
    float distance2 = dot(offset, offset);
    toLight = offset * inversesqrt(max(distance2, 1e-6));
    // The attenuation texture at the squared distance over the squared range, as forward lights read it.
    falloff = texture(_LightTextureB0, vec2(distance2 * _LightPos.w, 0.5)).r;
#endif
#ifdef SPOT
    // Light space as the forward passes have it: the cone's soft edge, its cookie.
    vec4 lightCoord = sedge_WorldToLight * world;
    vec2 cone = lightCoord.xy / lightCoord.w;
    float edge = clamp((1.0 - length(cone) * 2.0) * 4.0, 0.0, 1.0);
    falloff *= lightCoord.z > 0.0 ? edge * texture(_LightTexture0, cone + 0.5).a : 0.0;
#endif
#ifdef DIRECTIONAL_COOKIE
    falloff *= texture(_LightTexture0, (sedge_WorldToLight * world).xy).a;
#endif
#ifdef POINT_COOKIE
    falloff *= texture(_LightTexture0, (sedge_WorldToLight * world).xyz).a;
#endif
#ifdef SHADOWS_SCREEN
    // The collector already applied the cascades and the shadow strength.
    falloff *= texture(_ShadowMapTexture, uv).r;
#endif
#ifdef SHADOWS_DEPTH
    vec4 shadowCoord = sedge_WorldToShadow[0] * vec4(world.xyz, 1.0);
    falloff *= mix(_LightShadowData.x, 1.0, texture(_ShadowMapTexture, shadowCoord.xyz / shadowCoord.w));
#endif
#ifdef SHADOWS_CUBE
    falloff *= mix(_LightShadowData.x, 1.0, SedgePointLightShadow(world.xyz));
#endif
    float lambert = dot(normal, normalize(toLight)) * 0.5 + 0.5;
    vec3 light = albedo * _LightColor.rgb * lambert * falloff;
    SV_Target0 = _HDRLightBuffer > 0.5 ? vec4(light, 1.0) : vec4(exp2(-light), 1.0);
}
#endif
