#version 450
// The tessellated scene's patch kernel: the control points from the vertex stream,
// turned half a turn about the centre, so the picture shows the control stage drew
// what it wrote; per patch the bulge of its edges and its tessellation factors (16-bit
// floats: three edges, then the inside), read by the evaluation and control stages.
layout(local_size_x_id = 0) in;
layout(std430, set = 0, binding = 0) writeonly buffer ControlPoints { vec4 points[]; } outputs;
layout(std430, set = 0, binding = 1) writeonly buffer PerPatch { vec4 bulges[]; } patchData;
layout(std430, set = 0, binding = 2) writeonly buffer Factors { uvec2 halves[]; } factors;
layout(std430, set = 0, binding = 3) readonly buffer Parameters
{
    uint patches, controlPoints, instanceStride, patchStride;
    int first, baseVertex;
    uint indexType, streams;
    uint strides[4];
    uint factorStride;
} draw;
layout(std430, set = 0, binding = 5) readonly buffer Stream { uint words[]; } stream;
void main()
{
    const uint point = gl_GlobalInvocationID.x;
    if (point >= draw.patches * draw.controlPoints)
        return;
    const uint at = (uint(draw.first) + point) * (draw.strides[0] / 4u);
    const vec3 p = vec3(uintBitsToFloat(stream.words[at]), uintBitsToFloat(stream.words[at + 1u]), uintBitsToFloat(stream.words[at + 2u]));
    outputs.points[gl_WorkGroupID.y * draw.instanceStride + point] = vec4(-p.x, -p.y, p.z, 1.0);
    if (point % draw.controlPoints == 0u)
    {
        const uint patchIndex = point / draw.controlPoints;
        patchData.bulges[gl_WorkGroupID.y * draw.patchStride + patchIndex] = vec4(1.5, 0.0, 0.0, 0.0);
        const uint level = packHalf2x16(vec2(6.0));
        factors.halves[gl_WorkGroupID.y * draw.factorStride + patchIndex] = uvec2(level, level);
    }
}
