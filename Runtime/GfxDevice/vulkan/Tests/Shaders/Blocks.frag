#version 450
// A pair's fragment stage reading a second constant buffer, the one at buffer slot 1
// (binding 64 + 1), besides the vertex stage's loose-uniform block.
layout(location = 0) in vec4 vs_COLOR0;
layout(location = 0) out vec4 SV_Target0;
layout(set = 0, binding = 65) uniform SedgeTint
{
    vec4 _Tint;
};
void main()
{
    SV_Target0 = vs_COLOR0 * _Tint;
}
