// The lit material's light pre-pass base pass: the world normal, no specular power.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_WorldToObject;
uniform highp mat4 sedge_MatrixVP;
uniform highp vec4 _MainTex_ST;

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
in highp vec2 vs_TEXCOORD0;
in highp vec3 vs_NORMAL0;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    SV_Target0 = vec4(normalize(vs_NORMAL0) * 0.5 + 0.5, 0.0);
}
#endif
