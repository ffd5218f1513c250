#version 450
// A kernel writing an image: not a resource the device binds.
layout(local_size_x = 1) in;
layout(set = 0, binding = 0, rgba8) uniform writeonly image2D _Result;
void main()
{
    imageStore(_Result, ivec2(0), vec4(1.0));
}
