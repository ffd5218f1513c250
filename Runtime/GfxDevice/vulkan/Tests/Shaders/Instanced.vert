#version 450
// The pair's vertex stage drawn instanced: each instance is moved and coloured by
// its record in a storage buffer a property sheet names (binding 48, as the data
// builder binds storage blocks).
layout(location = 0) in vec3 in_POSITION0;
layout(location = 1) in vec4 in_COLOR0;
layout(location = 0) out vec4 vs_COLOR0;
layout(set = 0, binding = 0) uniform SedgeGlobals
{
    mat4 sedge_ObjectToWorld;
    mat4 sedge_MatrixVP;
    vec4 _Color;
};
struct Instance
{
    vec4 offset;
    vec4 color;
};
layout(std430, set = 0, binding = 48) readonly buffer sedge_Instances { Instance instances[]; };
void main()
{
    // The instance index counts from the draw's first instance.
    vs_COLOR0 = in_COLOR0 * _Color * instances[gl_InstanceIndex].color;
    gl_Position = vec4(in_POSITION0.xy * 0.25 + instances[gl_InstanceIndex].offset.xy, in_POSITION0.z, 1.0);
}
