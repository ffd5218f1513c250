// A video texture drawn as a quad over what is there: on a camera's near or far
// plane, or into a render texture. "_AlphaParam" fades it; for stereo layouts
// "_RightEyeUVOffset" moves the right eye's coordinates onto its half.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
uniform highp vec4 _MainTex_ST;
uniform highp vec4 _RightEyeUVOffset;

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
uniform lowp sampler2D _MainTex;
uniform mediump float _AlphaParam;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    lowp vec4 colour = texture(_MainTex, vs_TEXCOORD0);
    SV_Target0 = vec4(colour.rgb, colour.a * _AlphaParam);
}
#endif
