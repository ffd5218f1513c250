// A GI texture shown flat over the screen quad: decoded as its kind is stored
// (RGBM with the decode's scale and exponent, or as it stands when x < 0) and
// brought to gamma space for a gamma-space target when asked.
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
precision highp float;
uniform highp sampler2D _MainTex;
uniform highp vec4 _Decode_HDR;
uniform highp float _ConvertToLinearSpace;
uniform highp float _Exposure;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out highp vec4 SV_Target0;
void main()
{
    highp vec4 texel = texture(_MainTex, vs_TEXCOORD0);
    highp vec3 colour = _Decode_HDR.x < 0.0 ? texel.rgb
                                             : _Decode_HDR.x * pow(texel.a, _Decode_HDR.y) * texel.rgb;
    colour *= exp2(_Exposure);
    if (_ConvertToLinearSpace > 0.0)
        colour = pow(max(colour, vec3(0.0)), vec3(1.0 / 2.2));
    SV_Target0 = vec4(colour, 1.0);
}
#endif
