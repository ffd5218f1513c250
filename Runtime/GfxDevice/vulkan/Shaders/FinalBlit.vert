#version 450
// The final blit's quad, made from the vertex index (a strip of four): corner
// (0,0) maps to the rectangle's first corner and to texture coordinate (0,0).
layout(push_constant) uniform Blit
{
    vec4 rect;  // x0, y0, x1, y1 in clip space
    vec4 tint;
} blit;
layout(location = 0) out vec2 uv;
void main()
{
    vec2 corner = vec2((gl_VertexIndex & 1) != 0 ? 1.0 : 0.0, (gl_VertexIndex & 2) != 0 ? 1.0 : 0.0);
    uv = corner;
    gl_Position = vec4(mix(blit.rect.xy, blit.rect.zw, corner), 0.0, 1.0);
}
