// Copies one slice of a 2D-array texture ("_ArraySliceIndex") over a 0..1 quad.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
uniform highp vec4 _MainTex_ST;

#ifdef VERTEX
in highp vec4 in_POSITION0;
in highp vec2 in_TEXCOORD0;
out highp vec2 vs_TEXCOORD0;
void main()
{
    vs_TEXCOORD0 = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
}
#endif

#ifdef FRAGMENT
precision mediump float;
uniform lowp sampler2DArray _MainTex;
uniform highp float _ArraySliceIndex;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    SV_Target0 = texture(_MainTex, vec3(vs_TEXCOORD0, _ArraySliceIndex));
}
#endif
