#version 450
// Each invocation writes twice its input plus its index.
layout(local_size_x = 4) in;
layout(std430, set = 0, binding = 0) buffer Output { uint values[]; } outputs;
layout(std430, set = 0, binding = 1) readonly buffer Input { uint values[]; } inputs;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    outputs.values[i] = inputs.values[i] * 2u + i;
}
