#version 450
// A pair's vertex stage drawn from a batch's instance data: each instance is moved by
// its element (64 bytes, the first vector the offset) in the block at buffer slot 2.
layout(location = 0) in vec3 in_POSITION0;
layout(location = 1) in vec4 in_COLOR0;
layout(location = 0) out vec4 vs_COLOR0;
layout(set = 0, binding = 0) uniform SedgeGlobals
{
    mat4 sedge_ObjectToWorld;
    mat4 sedge_MatrixVP;
    vec4 _Color;
};
struct Element
{
    vec4 offset;
    vec4 unused[3];
};
layout(set = 0, binding = 66) uniform SedgeInstances
{
    Element elements[8];
};
void main()
{
    vs_COLOR0 = in_COLOR0 * _Color;
    gl_Position = vec4(in_POSITION0.xy + elements[gl_InstanceIndex].offset.xy, in_POSITION0.z, 1.0);
}
