// The light buffer holds exp2(-colour): the final pass turns it back into the
// camera's image.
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
uniform mediump sampler2D _LightBuffer;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    vec3 encoded = max(texture(_LightBuffer, vs_TEXCOORD0).rgb, vec3(1.0 / 1024.0));
    SV_Target0 = vec4(-log2(encoded), 1.0);
}
#endif
