// Sprite masks: only the stencil is written (by the state the mask sets); the
// sprite's shape is cut at the alpha cutoff.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;

#ifdef VERTEX
in highp vec4 in_POSITION0;
in highp vec2 in_TEXCOORD0;
out highp vec2 vs_TEXCOORD0;
void main()
{
    vs_TEXCOORD0 = in_TEXCOORD0;
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
}
#endif

#ifdef FRAGMENT
precision mediump float;
uniform lowp sampler2D _MainTex;
uniform mediump float _Cutoff;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    lowp vec4 color = texture(_MainTex, vs_TEXCOORD0);
    if (color.a <= _Cutoff)
        discard;
    SV_Target0 = color;
}
#endif
