#version 310 es
// A fragment stage that writes the random-write buffer at slot 1: each fragment
// counts itself in the first word and stores a mark in the second.
precision highp float;
layout(location = 0) in vec4 vs_COLOR0;
layout(location = 0) out vec4 SV_Target0;
layout(std430, binding = 1) buffer Written
{
    uint values[];
};
void main()
{
    atomicAdd(values[0], 1u);
    values[1] = 7u;
    SV_Target0 = vs_COLOR0;
}
