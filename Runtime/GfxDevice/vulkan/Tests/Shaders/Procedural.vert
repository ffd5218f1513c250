#version 450
// A full-target triangle from the vertex index alone, in blue: draws without vertex buffers.
layout(location = 0) out vec4 vertexColor;
void main()
{
    vec2 p = vec2((gl_VertexIndex == 1) ? 3.0 : -1.0, (gl_VertexIndex == 2) ? 3.0 : -1.0);
    vertexColor = vec4(0.0, 0.0, 1.0, 1.0);
    gl_Position = vec4(p, 0.5, 1.0);
}
