#version 450
// Samples the cube at binding 1: of each six columns, column x reads face x
// (+X, -X, +Y, -Y, +Z, -Z); the first six read level 0, the next six level 1.
layout(location = 0) in vec4 vs_COLOR0;
layout(location = 0) out vec4 SV_Target0;
layout(set = 0, binding = 1) uniform samplerCube _MainTex;
void main()
{
    const vec3 faces[6] = vec3[6](vec3(1, 0, 0), vec3(-1, 0, 0), vec3(0, 1, 0), vec3(0, -1, 0), vec3(0, 0, 1), vec3(0, 0, -1));
    int x = int(gl_FragCoord.x);
    SV_Target0 = textureLod(_MainTex, faces[x % 6], float(x / 6));
}
