// The default lit material's meta pass: the surface laid out in its lightmap
// UVs (the real-time or the baked scale-offset, as sedge_MetaVertexControl
// says) over the unit square, writing what the GI solver reads of it: the
// albedo (boosted, held below 1 so no surface gives back more than it gets) or
// the emitted light in linear space.
uniform highp mat4 sedge_MatrixVP;
uniform highp vec4 _MainTex_ST;
uniform highp vec4 sedge_LightmapST;
uniform highp vec4 sedge_DynamicLightmapST;
uniform highp vec4 sedge_MetaVertexControl;

#ifdef VERTEX
in highp vec4 in_POSITION0;
in highp vec2 in_TEXCOORD0;
out highp vec2 vs_TEXCOORD0;
void main()
{
    highp vec2 uv = sedge_MetaVertexControl.x > 0.0 ? in_TEXCOORD0 * sedge_LightmapST.xy + sedge_LightmapST.zw
                                                     : in_TEXCOORD0 * sedge_DynamicLightmapST.xy + sedge_DynamicLightmapST.zw;
    vs_TEXCOORD0 = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;
    gl_Position = sedge_MatrixVP * vec4(uv, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT
precision highp float;
uniform lowp sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform highp vec4 _EmissionColor;
uniform highp vec4 sedge_MetaFragmentControl;
uniform highp float sedge_OneOverOutputBoost;
uniform highp float sedge_MaxOutputValue;
uniform highp float sedge_UseLinearSpace;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out highp vec4 SV_Target0;

highp vec3 GammaToLinear(highp vec3 c)
{
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}

void main()
{
    highp vec4 result = vec4(0.0);
    if (sedge_MetaFragmentControl.x > 0.0)
    {
        highp vec3 albedo = clamp(texture(_MainTex, vs_TEXCOORD0).rgb * _Color.rgb, 0.0, 1.0);
        albedo = pow(albedo, vec3(clamp(sedge_OneOverOutputBoost, 0.0, 1.0)));
        result = vec4(clamp(albedo, vec3(0.0), vec3(sedge_MaxOutputValue)), 1.0);
    }
    if (sedge_MetaFragmentControl.y > 0.0)
    {
        highp vec3 emission = max(_EmissionColor.rgb, vec3(0.0));
        result = vec4(sedge_UseLinearSpace > 0.0 ? emission : GammaToLinear(emission), 1.0);
    }
    SV_Target0 = result;
}
#endif
