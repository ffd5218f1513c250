// A renderer's lightmap UVs drawn as positions over the unit square (the baked
// or the real-time set, by _StaticUV1), in one colour: its layout over the GI
// texture shown beneath.
uniform highp mat4 sedge_MatrixVP;
uniform highp vec4 sedge_LightmapST;
uniform highp vec4 sedge_DynamicLightmapST;
uniform highp float _StaticUV1;

#ifdef VERTEX
in highp vec4 in_POSITION0;
in highp vec2 in_TEXCOORD0;
void main()
{
    highp vec4 st = _StaticUV1 > 0.0 ? sedge_LightmapST : sedge_DynamicLightmapST;
    gl_Position = sedge_MatrixVP * vec4(in_TEXCOORD0 * st.xy + st.zw, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT
precision mediump float;
uniform lowp vec4 _Color;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    SV_Target0 = _Color;
}
#endif
