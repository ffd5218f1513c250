// Inline sprites of rich text: the sprite atlas times the vertex colour and
// tint, cut to the clip rectangle when it is in use.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
uniform lowp vec4 _Color;

#ifdef VERTEX
in highp vec4 in_POSITION0;
in lowp vec4 in_COLOR0;
in highp vec2 in_TEXCOORD0;
out lowp vec4 vs_COLOR0;
out highp vec2 vs_TEXCOORD0;
out highp vec4 vs_CANVASPOSITION;
void main()
{
    vs_COLOR0 = in_COLOR0 * _Color;
    vs_TEXCOORD0 = in_TEXCOORD0;
    vs_CANVASPOSITION = in_POSITION0;
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
}
#endif

#ifdef FRAGMENT
precision mediump float;
uniform lowp sampler2D _MainTex;
uniform highp vec4 _ClipRect;
uniform highp float _UseClipRect;
in lowp vec4 vs_COLOR0;
in highp vec2 vs_TEXCOORD0;
in highp vec4 vs_CANVASPOSITION;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    lowp vec4 color = texture(_MainTex, vs_TEXCOORD0) * vs_COLOR0;
#ifdef SEDGE_UI_CLIP_RECT
    highp vec2 inside = step(_ClipRect.xy, vs_CANVASPOSITION.xy) * step(vs_CANVASPOSITION.xy, _ClipRect.zw);
    color.a *= (_UseClipRect != 0.0) ? inside.x * inside.y : 1.0;
#endif
    SV_Target0 = color;
}
#endif
