#version 450
// The tessellated program's fragment stage: the interpolated colour.
layout(location = 0) in vec4 vs_COLOR0;
layout(location = 0) out vec4 SV_Target0;
void main()
{
    SV_Target0 = vs_COLOR0;
}
