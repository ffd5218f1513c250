#version 450
// A tessellated program's patch kernel: each invocation one control point of the
// draw's patches, its position read from the vertex stream (the first three floats of
// a vertex); the first point of a patch also writes the patch's colour and its
// tessellation factors (16-bit floats: three edges, then the inside), all for the
// control and evaluation stages to read at their bindings. Built again with SHIFT_X
// (the points moved that far right), FACTOR, PATCH_COLOR and PER_INSTANCE (those two
// told apart by the instance).
layout(local_size_x_id = 0) in;
layout(std430, set = 0, binding = 0) writeonly buffer ControlPoints { vec4 points[]; } outputs;
layout(std430, set = 0, binding = 1) writeonly buffer PerPatch { vec4 colors[]; } patchData;
layout(std430, set = 0, binding = 2) writeonly buffer Factors { uvec2 halves[]; } factors;
layout(std430, set = 0, binding = 3) readonly buffer Parameters
{
    uint patches, controlPoints, instanceStride, patchStride;
    int first, baseVertex;
    uint indexType, streams;
    uint strides[4];
    uint factorStride;
} draw;
layout(std430, set = 0, binding = 4) readonly buffer Indices { uint words[]; } indices;
layout(std430, set = 0, binding = 5) readonly buffer Stream { uint words[]; } stream;
#ifndef SHIFT_X
#define SHIFT_X 0.0
#endif
#ifdef PER_INSTANCE
#define FACTOR (gl_WorkGroupID.y == 0u ? 0.0 : 4.0)
#define PATCH_COLOR (gl_WorkGroupID.y == 0u ? vec4(1.0) : vec4(0.0, 0.0, 1.0, 1.0))
#endif
#ifndef FACTOR
#define FACTOR 4.0
#endif
#ifndef PATCH_COLOR
#define PATCH_COLOR vec4(1.0)
#endif
void main()
{
    const uint point = gl_GlobalInvocationID.x;
    if (point >= draw.patches * draw.controlPoints)
        return;
    uint vertex = uint(draw.first) + point;
    if (draw.indexType == 4)
        vertex = uint(int(indices.words[vertex]) + draw.baseVertex);
    else if (draw.indexType == 2)
        vertex = uint(int((indices.words[vertex >> 1] >> ((vertex & 1u) * 16u)) & 0xffffu) + draw.baseVertex);
    const uint at = vertex * (draw.strides[0] / 4u);
    const vec3 p = vec3(uintBitsToFloat(stream.words[at]), uintBitsToFloat(stream.words[at + 1u]), uintBitsToFloat(stream.words[at + 2u]));
    outputs.points[gl_WorkGroupID.y * draw.instanceStride + point] = vec4(p.x + SHIFT_X, p.yz, 1.0);
    if (point % draw.controlPoints == 0u)
    {
        const uint patchIndex = point / draw.controlPoints;
        patchData.colors[gl_WorkGroupID.y * draw.patchStride + patchIndex] = PATCH_COLOR;
        const uint level = packHalf2x16(vec2(FACTOR));
        factors.halves[gl_WorkGroupID.y * draw.factorStride + patchIndex] = uvec2(level, level);
    }
}
