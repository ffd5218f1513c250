#version 450
// A kernel writing the multisampled texture at slot 1: a mark in all four samples of each invocation's texel.
layout(local_size_x = 1) in;
layout(set = 0, binding = 1, rgba8) uniform writeonly image2DMS _Result;
void main()
{
    for (int s = 0; s < 4; ++s)
        imageStore(_Result, ivec2(gl_GlobalInvocationID.xy), s, vec4(1.0, 0.0, 1.0, 1.0));
}
