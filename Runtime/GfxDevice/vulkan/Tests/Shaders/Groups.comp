#version 450
// More invocations in one group than most devices take.
layout(local_size_x = 64, local_size_y = 32) in;
layout(std430, set = 0, binding = 0) buffer Output { uint values[]; } outputs;
void main()
{
    outputs.values[gl_LocalInvocationIndex] = gl_LocalInvocationIndex;
}
