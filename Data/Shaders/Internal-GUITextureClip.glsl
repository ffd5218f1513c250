// Immediate-mode GUI drawing: texture times vertex colour, cut by the GUI clip
// rectangle. The clip texture is opaque inside and transparent on its outer
// ring; sedge_GUIClipTextureMatrix maps the clip rectangle onto its inside, so
// whatever lies outside samples the ring. With _ManualTex2SRGB set, texture
// samples are converted to linear here (the textures are not bound as sRGB).
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
uniform highp mat4 sedge_GUIClipTextureMatrix;
uniform highp vec4 _MainTex_ST;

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
    vs_COLOR0 = in_COLOR0;
    vs_TEXCOORD0 = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;
    vs_TEXCOORD1 = (sedge_GUIClipTextureMatrix * vec4(world.xy, 0.0, 1.0)).xy;
    gl_Position = sedge_MatrixVP * world;
}
#endif

#ifdef FRAGMENT
precision mediump float;
uniform lowp sampler2D _MainTex;
uniform lowp sampler2D _GUIClipTexture;
uniform mediump float _ManualTex2SRGB;
in lowp vec4 vs_COLOR0;
in highp vec2 vs_TEXCOORD0;
in highp vec2 vs_TEXCOORD1;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    mediump vec4 color = texture(_MainTex, vs_TEXCOORD0);
    if (_ManualTex2SRGB > 0.5)
        color.rgb = color.rgb * (color.rgb * (color.rgb * 0.305306011 + 0.682171111) + 0.012522878);
    color *= vs_COLOR0;
    color.a *= texture(_GUIClipTexture, vs_TEXCOORD1).a;
    SV_Target0 = color;
}
#endif
