#version 450
// Samples the four-slice volume at binding 1: of each four columns, column x reads
// at depth (x + 0.5) / 4; the first four read level 0, the next four level 1.
layout(location = 0) in vec4 vs_COLOR0;
layout(location = 0) out vec4 SV_Target0;
layout(set = 0, binding = 1) uniform sampler3D _MainTex;
void main()
{
    int x = int(gl_FragCoord.x);
    SV_Target0 = textureLod(_MainTex, vec3(0.5, 0.5, (float(x % 4) + 0.5) / 4.0), float(x / 4));
}
