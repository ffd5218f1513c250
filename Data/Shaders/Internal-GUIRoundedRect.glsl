// Immediate-mode GUI rounded rectangle: texture times vertex colour inside _Rect
// (x, y, width, height; y down) with rounded corners (_CornerRadiuses: top-left,
// top-right, bottom-right, bottom-left) and an optional hollow border
// (_BorderWidths: left, top, right, bottom), cut by the GUI clip rectangle.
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
out highp vec2 vs_GUIPOSITION;
void main()
{
    highp vec4 world = sedge_ObjectToWorld * in_POSITION0;
    vs_COLOR0 = in_COLOR0;
    vs_TEXCOORD0 = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;
    vs_TEXCOORD1 = (sedge_GUIClipTextureMatrix * vec4(world.xy, 0.0, 1.0)).xy;
    vs_GUIPOSITION = in_POSITION0.xy;
    gl_Position = sedge_MatrixVP * world;
}
#endif

#ifdef FRAGMENT
precision mediump float;
uniform lowp sampler2D _MainTex;
uniform lowp sampler2D _GUIClipTexture;
uniform mediump float _ManualTex2SRGB;
uniform highp float _Rect[4];
uniform highp float _BorderWidths[4];
uniform highp float _CornerRadiuses[4];
in lowp vec4 vs_COLOR0;
in highp vec2 vs_TEXCOORD0;
in highp vec2 vs_TEXCOORD1;
in highp vec2 vs_GUIPOSITION;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    highp vec2 size = vec2(_Rect[2], _Rect[3]);
    highp vec2 p = vs_GUIPOSITION - vec2(_Rect[0], _Rect[1]);
    bool left = p.x < size.x * 0.5;
    bool top = p.y < size.y * 0.5;
    highp float r = left ? (top ? _CornerRadiuses[0] : _CornerRadiuses[3]) : (top ? _CornerRadiuses[1] : _CornerRadiuses[2]);
    highp vec2 centre = vec2(left ? r : size.x - r, top ? r : size.y - r);
    highp vec2 d = vec2(left ? centre.x - p.x : p.x - centre.x, top ? centre.y - p.y : p.y - centre.y);
    if (r > 0.0 && d.x > 0.0 && d.y > 0.0 && length(d) > r)
        discard;
    if (p.x > _BorderWidths[0] && p.y > _BorderWidths[1] && p.x < size.x - _BorderWidths[2] && p.y < size.y - _BorderWidths[3])
        discard;
    mediump vec4 color = texture(_MainTex, vs_TEXCOORD0);
    if (_ManualTex2SRGB > 0.5)
        color.rgb = color.rgb * (color.rgb * (color.rgb * 0.305306011 + 0.682171111) + 0.012522878);
    color *= vs_COLOR0;
    color.a *= texture(_GUIClipTexture, vs_TEXCOORD1).a;
    SV_Target0 = color;
}
#endif
