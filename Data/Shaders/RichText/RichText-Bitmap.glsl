// Rich text from a coverage (bitmap) atlas: the atlas alpha times the vertex
// and face colours, with the same clip-rectangle masks as the distance-field shader.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
uniform lowp vec4 _FaceColor;
uniform highp vec4 _ClipRect;
uniform highp float _MaskSoftnessX;
uniform highp float _MaskSoftnessY;

#ifdef VERTEX
in highp vec4 in_POSITION0;
in lowp vec4 in_COLOR0;
in highp vec2 in_TEXCOORD0;
out lowp vec4 vs_COLOR0;
out highp vec2 vs_TEXCOORD0;
out highp vec4 vs_CANVASPOSITION;
void main()
{
    vs_COLOR0 = in_COLOR0 * _FaceColor;
    vs_TEXCOORD0 = in_TEXCOORD0;
    vs_CANVASPOSITION = in_POSITION0;
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
}
#endif

#ifdef FRAGMENT
precision mediump float;
uniform lowp sampler2D _MainTex;
in lowp vec4 vs_COLOR0;
in highp vec2 vs_TEXCOORD0;
in highp vec4 vs_CANVASPOSITION;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    lowp vec4 color = vec4(vs_COLOR0.rgb, vs_COLOR0.a * texture(_MainTex, vs_TEXCOORD0).a);
#if defined(SEDGE_TEXT_MASK_SOFT) || defined(SEDGE_TEXT_MASK_HARD)
    highp vec2 p = vs_CANVASPOSITION.xy;
#ifdef SEDGE_TEXT_MASK_SOFT
    highp vec2 soft = max(vec2(_MaskSoftnessX, _MaskSoftnessY), vec2(0.0001));
    highp vec2 inside = clamp((p - _ClipRect.xy) / soft, 0.0, 1.0) * clamp((_ClipRect.zw - p) / soft, 0.0, 1.0);
#else
    highp vec2 inside = step(_ClipRect.xy, p) * step(p, _ClipRect.zw);
#endif
    color.a *= inside.x * inside.y;
#endif
    SV_Target0 = color;
}
#endif
