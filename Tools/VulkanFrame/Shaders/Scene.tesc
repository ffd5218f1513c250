#version 450
// Triangle patches of three control points, each edge and the inside split in six.
layout(vertices = 3) out;
layout(location = 0) in vec4 vertexColor[];
layout(location = 0) out vec4 patchColor[];
void main()
{
    gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;
    patchColor[gl_InvocationID] = vertexColor[gl_InvocationID];
    if (gl_InvocationID == 0)
    {
        gl_TessLevelOuter[0] = gl_TessLevelOuter[1] = gl_TessLevelOuter[2] = 6.0;
        gl_TessLevelInner[0] = 6.0;
    }
}
