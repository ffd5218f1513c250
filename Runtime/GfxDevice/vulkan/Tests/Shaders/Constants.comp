#version 450
// Each invocation writes its index times the constant buffer's scale plus its bias.
layout(local_size_x = 4) in;
layout(std430, set = 0, binding = 0) buffer Output { uint values[]; } outputs;
layout(std140, set = 0, binding = 3) uniform Params { uint scale; uint bias; } params;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    outputs.values[i] = params.scale * i + params.bias;
}
