// One reflection over the G-buffer: the scene's default reflection over every
// G-buffer pixel, or a probe over its box (a quad when the box holds both
// clipping planes). The surface's position comes back from the depth copy; the
// view ray reflected about its normal (box-projected for a probe that asks for
// it) samples the cube, weighted by the surface's specular colour and
// occlusion. Alpha is the probe's weight: 1 inside its box, falling to 0 over
// its blend distance outside it, so later probes blend over earlier ones.
uniform highp mat4 _DeferredInvViewProj;
uniform highp vec4 _WorldSpaceCameraPos;

#include "DeferredLightVolume.glsl"

#ifdef FRAGMENT
precision highp float;
uniform highp sampler2D _CameraDepthTexture;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform lowp sampler2D _CameraGBufferTexture1;
uniform mediump sampler2D _CameraGBufferTexture2;
uniform lowp samplerCube sedge_SpecCube0;
uniform highp vec4 sedge_SpecCube0_HDR;
uniform highp vec4 sedge_SpecCube0_BoxMin;
uniform highp vec4 sedge_SpecCube0_BoxMax;
uniform highp vec4 sedge_SpecCube0_ProbePosition;
uniform highp vec4 sedge_SpecCube1_ProbePosition;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    vec2 uv = gl_FragCoord.xy / vec2(textureSize(_CameraGBufferTexture2, 0));
    float depth = texture(_CameraDepthTexture, uv).r;
    vec4 world = _DeferredInvViewProj * vec4(vec3(uv, depth) * 2.0 - 1.0, 1.0);
    world /= world.w;
    vec3 normal = normalize(texture(_CameraGBufferTexture2, uv).xyz * 2.0 - 1.0);
    vec3 specular = texture(_CameraGBufferTexture1, uv).rgb;
    float occlusion = texture(_CameraGBufferTexture0, uv).a;
    vec3 direction = reflect(normalize(world.xyz - _WorldSpaceCameraPos.xyz), normal);
    vec3 boxMin = sedge_SpecCube0_BoxMin.xyz, boxMax = sedge_SpecCube0_BoxMax.xyz;
    if (sedge_SpecCube0_ProbePosition.w > 0.0)
    {
        // Where the ray leaves the box, seen from the probe.
        vec3 toMax = (boxMax - world.xyz) / direction, toMin = (boxMin - world.xyz) / direction;
        vec3 leaving = mix(toMin, toMax, step(vec3(0.0), direction));
        float distance = min(min(leaving.x, leaving.y), leaving.z);
        direction = world.xyz + direction * distance - sedge_SpecCube0_ProbePosition.xyz;
    }
    vec3 reflected = texture(sedge_SpecCube0, direction).rgb * sedge_SpecCube0_HDR.x;
    vec3 outside = max(max(boxMin - world.xyz, world.xyz - boxMax), vec3(0.0));
    float weight = clamp(1.0 - max(max(outside.x, outside.y), outside.z) / sedge_SpecCube1_ProbePosition.w, 0.0, 1.0);
    SV_Target0 = vec4(reflected * specular * occlusion, weight);
}
#endif
