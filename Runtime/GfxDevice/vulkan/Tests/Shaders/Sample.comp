#version 450
// Each invocation writes the red byte of texel i of the texture at unit 2 (4 x 1),
// plus its input.
layout(local_size_x = 4) in;
layout(std430, set = 0, binding = 0) buffer Output { uint values[]; } outputs;
layout(std430, set = 0, binding = 1) readonly buffer Input { uint values[]; } inputs;
layout(set = 0, binding = 2) uniform sampler2D _Texels;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    vec4 texel = textureLod(_Texels, vec2((float(i) + 0.5) / 4.0, 0.5), 0.0);
    outputs.values[i] = uint(texel.r * 255.0 + 0.5) + inputs.values[i];
}
