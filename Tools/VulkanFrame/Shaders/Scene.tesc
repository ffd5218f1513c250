#version 450
// Triangle patches of three control points where the patch kernel put them, each
// edge and the inside split in six.
layout(vertices = 3) out;
layout(location = 0) in vec4 vertexColor[];
layout(location = 0) out vec4 patchColor[];
layout(std430, set = 0, binding = 95) readonly buffer ControlPoints { vec4 points[]; } controlPoints;
void main()
{
    gl_out[gl_InvocationID].gl_Position = controlPoints.points[gl_PrimitiveID * 3 + gl_InvocationID];
    patchColor[gl_InvocationID] = vertexColor[gl_InvocationID];
    if (gl_InvocationID == 0)
    {
        gl_TessLevelOuter[0] = gl_TessLevelOuter[1] = gl_TessLevelOuter[2] = 6.0;
        gl_TessLevelInner[0] = 6.0;
    }
}
