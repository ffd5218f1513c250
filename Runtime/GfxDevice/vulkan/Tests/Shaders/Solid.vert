#version 450
// Positions in clip space with a colour per vertex: a program with no resources.
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 vertexColor;
void main()
{
    vertexColor = color;
    gl_Position = vec4(position, 1.0);
}
