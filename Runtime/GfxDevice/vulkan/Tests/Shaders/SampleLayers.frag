#version 450
// Samples the three-layer array at binding 1: of each three columns, column x reads
// layer x; the first three read level 0, the next three level 1.
layout(location = 0) in vec4 vs_COLOR0;
layout(location = 0) out vec4 SV_Target0;
layout(set = 0, binding = 1) uniform sampler2DArray _MainTex;
void main()
{
    int x = int(gl_FragCoord.x);
    SV_Target0 = textureLod(_MainTex, vec3(0.5, 0.5, float(x % 3)), float(x / 3));
}
