#version 450
// The tessellated scene's patch kernel: the control points from the vertex stream,
// turned half a turn about the centre, so the picture shows the control stage drew
// what it wrote.
layout(local_size_x_id = 0) in;
layout(std430, set = 0, binding = 0) writeonly buffer ControlPoints { vec4 points[]; } outputs;
layout(std430, set = 0, binding = 1) readonly buffer Parameters
{
    uint patches, controlPoints, instanceStride, reserved0;
    int first, baseVertex;
    uint indexType, streams;
    uint strides[4];
} draw;
layout(std430, set = 0, binding = 3) readonly buffer Stream { uint words[]; } stream;
void main()
{
    const uint point = gl_GlobalInvocationID.x;
    if (point >= draw.patches * draw.controlPoints)
        return;
    const uint at = (uint(draw.first) + point) * (draw.strides[0] / 4u);
    const vec3 p = vec3(uintBitsToFloat(stream.words[at]), uintBitsToFloat(stream.words[at + 1u]), uintBitsToFloat(stream.words[at + 2u]));
    outputs.points[gl_WorkGroupID.y * draw.instanceStride + point] = vec4(-p.x, -p.y, p.z, 1.0);
}
