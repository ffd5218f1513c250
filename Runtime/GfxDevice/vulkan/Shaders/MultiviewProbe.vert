#version 450
#extension GL_EXT_multiview : require
// The start-up probe's triangle over its 1x1 target, coloured by the view that draws
// it: view 0 red, view 1 green.
layout(location = 0) out vec4 color;
void main()
{
    color = gl_ViewIndex == 0 ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(0.0, 1.0, 0.0, 1.0);
    gl_Position = vec4((gl_VertexIndex & 1) != 0 ? 3.0 : -1.0, (gl_VertexIndex & 2) != 0 ? 3.0 : -1.0, 0.0, 1.0);
}
