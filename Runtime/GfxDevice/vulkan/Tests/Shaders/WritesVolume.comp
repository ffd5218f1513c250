#version 450
// A kernel writing every slice of the volume at slot 1: a mark at each invocation's texel.
layout(local_size_x = 1) in;
layout(set = 0, binding = 1, rgba8) uniform writeonly image3D _Result;
void main()
{
    imageStore(_Result, ivec3(gl_GlobalInvocationID), vec4(1.0, 0.0, 1.0, 1.0));
}
