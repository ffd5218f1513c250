// The lit material's light pre-pass final pass: the light buffer, which holds
// exp2(-light) without HDR, plus the ambient from the object's spherical
// harmonics, times the albedo.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_WorldToObject;
uniform highp mat4 sedge_MatrixVP;
uniform highp vec4 _MainTex_ST;
uniform lowp vec4 _Color;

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
uniform mediump sampler2D _LightBuffer;
#include "StandardAmbient.glsl"
in highp vec2 vs_TEXCOORD0;
in highp vec3 vs_NORMAL0;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    lowp vec4 albedo = texture(_MainTex, vs_TEXCOORD0) * _Color;
    highp vec2 uv = gl_FragCoord.xy / vec2(textureSize(_LightBuffer, 0));
    mediump vec3 light = -log2(max(texture(_LightBuffer, uv).rgb, vec3(1.0 / 1024.0)));
    SV_Target0 = vec4(albedo.rgb * (light + AmbientSH(normalize(vs_NORMAL0))), albedo.a);
}
#endif
