#version 450
// A kernel writing the faces of the cube at slot 1: a mark at each invocation's texel of its face.
layout(local_size_x = 1) in;
layout(set = 0, binding = 1, rgba8) uniform writeonly imageCube _Result;
void main()
{
    imageStore(_Result, ivec3(gl_GlobalInvocationID), vec4(1.0, 0.0, 1.0, 1.0));
}
