// The lit material's G-buffer pass: albedo with full occlusion, the specular
// colour (the reflections pass weights the probes by it), the world normal and,
// in the light buffer, its ambient term (from the object's spherical harmonics)
// encoded as exp2(-ambient) so that the lights multiply into it (as it is when
// the light buffer is the camera's HDR target and lights add into it).
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_WorldToObject;
uniform highp mat4 sedge_MatrixVP;
uniform highp vec4 _MainTex_ST;
uniform lowp vec4 _Color;
uniform lowp vec4 _SpecColor;
// 1 when the light buffer is the camera's HDR target, which holds light as it is.
uniform highp float _HDRLightBuffer;

#ifdef VERTEX
in highp vec4 in_POSITION0;
in highp vec3 in_NORMAL0;
in highp vec2 in_TEXCOORD0;
out highp vec2 vs_TEXCOORD0;
out highp vec3 vs_NORMAL0;
void main()
{
    vs_TEXCOORD0 = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;
    vs_NORMAL0 = normalize((vec4(in_NORMAL0, 0.0) * sedge_WorldToObject).xyz);
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
}
#endif

#ifdef FRAGMENT
precision mediump float;
uniform lowp sampler2D _MainTex;
#include "StandardAmbient.glsl"
in highp vec2 vs_TEXCOORD0;
in highp vec3 vs_NORMAL0;
layout(location = 0) out mediump vec4 SV_Target0;
layout(location = 1) out mediump vec4 SV_Target1;
layout(location = 2) out mediump vec4 SV_Target2;
layout(location = 3) out mediump vec4 SV_Target3;
void main()
{
    lowp vec4 albedo = texture(_MainTex, vs_TEXCOORD0) * _Color;
    SV_Target0 = vec4(albedo.rgb, 1.0);
    SV_Target1 = _SpecColor;
    mediump vec3 normal = normalize(vs_NORMAL0);
    SV_Target2 = vec4(normal * 0.5 + 0.5, 1.0);
    mediump vec3 ambient = albedo.rgb * AmbientSH(normal);
    SV_Target3 = _HDRLightBuffer > 0.5 ? vec4(ambient, 1.0) : vec4(exp2(-ambient), 1.0);
}
#endif
