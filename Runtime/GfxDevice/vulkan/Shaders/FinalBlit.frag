#version 450
layout(set = 0, binding = 0) uniform sampler2D source;
layout(push_constant) uniform Blit
{
    vec4 rect;
    vec4 tint;
} blit;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
void main()
{
    color = texture(source, uv) * blit.tint;
}
