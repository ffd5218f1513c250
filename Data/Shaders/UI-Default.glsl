// Canvas elements: texture plus the alpha-only add, times the vertex colour and
// tint; with SEDGE_UI_CLIP_RECT pixels outside the canvas-space clip rectangle
// are cut; with SEDGE_UI_ALPHACLIP nearly transparent pixels are discarded, so
// a stencil-writing mask marks only its visible shape; with ETC1_SEPARATE_ALPHA alpha comes from the separate alpha texture.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
uniform highp vec4 _MainTex_ST;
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
    vs_TEXCOORD0 = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;
    vs_CANVASPOSITION = in_POSITION0;
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
}
#endif

#ifdef FRAGMENT
precision mediump float;
uniform lowp sampler2D _MainTex;
uniform lowp vec4 _TextureSampleAdd;
uniform highp vec4 _ClipRect;
uniform highp float _UseClipRect;
#ifdef ETC1_SEPARATE_ALPHA
uniform lowp sampler2D _AlphaTex;
#endif
in lowp vec4 vs_COLOR0;
in highp vec2 vs_TEXCOORD0;
in highp vec4 vs_CANVASPOSITION;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    lowp vec4 sampled = texture(_MainTex, vs_TEXCOORD0);
#ifdef ETC1_SEPARATE_ALPHA
    sampled.a = texture(_AlphaTex, vs_TEXCOORD0).r;
#endif
    lowp vec4 color = (sampled + _TextureSampleAdd) * vs_COLOR0;
#ifdef SEDGE_UI_CLIP_RECT
    // Inside when clip.xy <= p < clip.zw; an infinite rectangle keeps everything.
    highp vec2 inside = step(_ClipRect.xy, vs_CANVASPOSITION.xy) * step(vs_CANVASPOSITION.xy, _ClipRect.zw);
    color.a *= (_UseClipRect != 0.0) ? inside.x * inside.y : 1.0;
#endif
#ifdef SEDGE_UI_ALPHACLIP
    if (color.a < 0.001)
        discard;
#endif
    SV_Target0 = color;
}
#endif
