#version 450
// A tessellated program's control stage: triangle patches of three control points,
// each edge and the inside split in four.
layout(vertices = 3) out;
layout(location = 0) in vec4 vs_COLOR0[];
layout(location = 0) out vec4 tc_COLOR0[];
void main()
{
    gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;
    tc_COLOR0[gl_InvocationID] = vs_COLOR0[gl_InvocationID];
    if (gl_InvocationID == 0)
    {
        gl_TessLevelOuter[0] = gl_TessLevelOuter[1] = gl_TessLevelOuter[2] = 4.0;
        gl_TessLevelInner[0] = 4.0;
    }
}
