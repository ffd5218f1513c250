// Position only, plain magenta: the error shader, and the stencil writer
// (whose colour writes are masked off).
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;

#ifdef VERTEX
in highp vec4 in_POSITION0;
void main()
{
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
}
#endif

#ifdef FRAGMENT
precision mediump float;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    SV_Target0 = vec4(1.0, 0.0, 1.0, 1.0);
}
#endif
