#version 450
// Triangle patches of three control points where the patch kernel put them, split as
// the factors it wrote say.
layout(vertices = 3) out;
layout(location = 0) in vec4 vertexColor[];
layout(location = 0) out vec4 patchColor[];
layout(std430, set = 0, binding = 95) readonly buffer ControlPoints { vec4 points[]; } controlPoints;
layout(std430, set = 0, binding = 97) readonly buffer Factors { uvec2 halves[]; } factors;
void main()
{
    gl_out[gl_InvocationID].gl_Position = controlPoints.points[gl_PrimitiveID * 3 + gl_InvocationID];
    patchColor[gl_InvocationID] = vertexColor[gl_InvocationID];
    if (gl_InvocationID == 0)
    {
        const vec2 edges = unpackHalf2x16(factors.halves[gl_PrimitiveID].x), rest = unpackHalf2x16(factors.halves[gl_PrimitiveID].y);
        gl_TessLevelOuter[0] = edges.x;
        gl_TessLevelOuter[1] = edges.y;
        gl_TessLevelOuter[2] = rest.x;
        gl_TessLevelInner[0] = rest.y;
    }
}
