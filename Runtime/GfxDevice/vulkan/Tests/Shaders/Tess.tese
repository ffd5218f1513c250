#version 450
// The evaluation stage: each point of the patch where its barycentric place puts it,
// without green (a drawn patch shows magenta), in the colour the kernel gave its patch.
layout(triangles, equal_spacing, cw) in;
layout(location = 0) in vec4 tc_COLOR0[];
layout(location = 0) out vec4 vs_COLOR0;
layout(std430, set = 0, binding = 96) readonly buffer PerPatch { vec4 colors[]; } patchData;
void main()
{
    const vec3 b = gl_TessCoord;
    gl_Position = b.x * gl_in[0].gl_Position + b.y * gl_in[1].gl_Position + b.z * gl_in[2].gl_Position;
    vs_COLOR0 = (b.x * tc_COLOR0[0] + b.y * tc_COLOR0[1] + b.z * tc_COLOR0[2]) * vec4(1.0, 0.0, 1.0, 1.0) * patchData.colors[gl_PrimitiveID];
}
