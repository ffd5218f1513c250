// Immediate-mode GUI text: the font texture's coverage (alpha) times the vertex
// colour and _Color, cut by the GUI clip rectangle through the clip texture.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixV;
uniform highp mat4 sedge_MatrixVP;
uniform highp mat4 sedge_GUIClipTextureMatrix;
uniform highp vec4 _MainTex_ST;
uniform lowp vec4 _Color;

#ifdef VERTEX
in highp vec4 in_POSITION0;
in lowp vec4 in_COLOR0;
in highp vec2 in_TEXCOORD0;
out lowp vec4 vs_COLOR0;
out highp vec2 vs_TEXCOORD0;
out highp vec2 vs_TEXCOORD1;
void main()
{
    highp vec4 world = sedge_ObjectToWorld * in_POSITION0;
    // Text is placed through the view matrix: clip in GUI space after it.
    highp vec4 gui = sedge_MatrixV * world;
    vs_COLOR0 = in_COLOR0 * _Color;
    vs_TEXCOORD0 = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;
    vs_TEXCOORD1 = (sedge_GUIClipTextureMatrix * vec4(gui.xy, 0.0, 1.0)).xy;
    gl_Position = sedge_MatrixVP * world;
}
#endif

#ifdef FRAGMENT
precision mediump float;
uniform lowp sampler2D _MainTex;
uniform lowp sampler2D _GUIClipTexture;
in lowp vec4 vs_COLOR0;
in highp vec2 vs_TEXCOORD0;
in highp vec2 vs_TEXCOORD1;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    mediump vec4 color = vs_COLOR0;
    color.a *= texture(_MainTex, vs_TEXCOORD0).a * texture(_GUIClipTexture, vs_TEXCOORD1).a;
    SV_Target0 = color;
}
#endif
