// Writes each pixel's world position (alpha 1) for the omni-directional stereo passes.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;

#ifdef VERTEX
in highp vec4 in_POSITION0;
out highp vec3 vs_WORLDPOS;
void main()
{
    highp vec4 world = sedge_ObjectToWorld * in_POSITION0;
    vs_WORLDPOS = world.xyz;
    gl_Position = sedge_MatrixVP * world;
}
#endif

#ifdef FRAGMENT
precision highp float;
in highp vec3 vs_WORLDPOS;
layout(location = 0) out highp vec4 SV_Target0;
void main()
{
    SV_Target0 = vec4(vs_WORLDPOS, 1.0);
}
#endif
