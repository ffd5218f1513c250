// Cubemap sky on the sky sphere: the sphere's texture coordinate is its direction.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;

#ifdef VERTEX
in highp vec4 in_POSITION0;
in highp vec3 in_TEXCOORD0;
out highp vec3 vs_TEXCOORD0;
void main()
{
    vs_TEXCOORD0 = in_TEXCOORD0;
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
}
#endif

#ifdef FRAGMENT
precision mediump float;
uniform lowp vec4 _Tint;
uniform mediump float _Exposure;
uniform lowp samplerCube _Tex;
in highp vec3 vs_TEXCOORD0;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    lowp vec4 c = texture(_Tex, vs_TEXCOORD0);
    SV_Target0 = vec4(c.rgb * _Tint.rgb * 2.0 * _Exposure, 1.0);
}
#endif
