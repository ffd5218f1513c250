// Unlit texture times tint times vertex colour: sprites, UI and blits.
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
void main()
{
    vs_COLOR0 = in_COLOR0 * _Color;
    vs_TEXCOORD0 = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
}
#endif

#ifdef FRAGMENT
precision mediump float;
uniform lowp sampler2D _MainTex;
in lowp vec4 vs_COLOR0;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    lowp vec4 color = texture(_MainTex, vs_TEXCOORD0) * vs_COLOR0;
#ifdef ALPHA_AS_COVERAGE
    // Font atlases keep glyph coverage in alpha only.
    color = vec4(vs_COLOR0.rgb, vs_COLOR0.a * texture(_MainTex, vs_TEXCOORD0).a);
#endif
    SV_Target0 = color;
}
#endif
