#version 450
// A tessellated program's patch kernel: each invocation copies its control point.
layout(local_size_x = 3) in;
layout(std430, set = 0, binding = 0) buffer Output { vec4 points[]; } outputs;
layout(std430, set = 0, binding = 1) readonly buffer Input { vec4 points[]; } inputs;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    outputs.points[i] = inputs.points[i];
}
