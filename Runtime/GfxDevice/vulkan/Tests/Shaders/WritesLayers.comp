#version 450
// A kernel writing every layer of the random-write texture at slot 1: a mark at each invocation's texel of its layer.
layout(local_size_x = 1) in;
layout(set = 0, binding = 1, rgba8) uniform writeonly image2DArray _Result;
void main()
{
    imageStore(_Result, ivec3(gl_GlobalInvocationID), vec4(1.0, 0.0, 1.0, 1.0));
}
