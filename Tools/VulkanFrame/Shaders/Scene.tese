#version 450
// Each point where its barycentric place puts it, pushed out along a bulge (the patch
// kernel's per-patch value) so the patch's edges bow: a flat triangle would hide
// whether it was tessellated.
layout(triangles, equal_spacing, cw) in;
layout(location = 0) in vec4 patchColor[];
layout(location = 0) out vec4 vertexColor;
layout(std430, set = 0, binding = 96) readonly buffer PerPatch { vec4 bulges[]; } patchData;
void main()
{
    const vec3 b = gl_TessCoord;
    vec4 p = b.x * gl_in[0].gl_Position + b.y * gl_in[1].gl_Position + b.z * gl_in[2].gl_Position;
    p.xy *= 1.0 + patchData.bulges[gl_PrimitiveID].x * (b.x * b.y + b.y * b.z + b.z * b.x);
    gl_Position = p;
    vertexColor = b.x * patchColor[0] + b.y * patchColor[1] + b.z * patchColor[2];
}
