#version 450
// The frame program's scenes: positions in clip space, a colour per vertex.
layout(location = 0) in vec3 in_POSITION0;
layout(location = 1) in vec4 in_COLOR0;
layout(location = 0) out vec4 vertexColor;
void main()
{
    vertexColor = in_COLOR0;
    gl_Position = vec4(in_POSITION0, 1.0);
}
