#version 450
// A program pair's vertex stage drawn in stereo: each eye's view-projection from the
// stereo globals (buffer slot 1), the eye from the eye index (slot 2), the left eye
// red and the right one green. Built once more with PROCEDURAL: the covering triangle
// from the vertex index alone, for draws without vertex buffers.
#ifndef PROCEDURAL
layout(location = 0) in vec3 in_POSITION0;
layout(location = 1) in vec4 in_COLOR0;
#endif
layout(location = 0) out vec4 vs_COLOR0;
layout(set = 0, binding = 0) uniform SedgeGlobals
{
    mat4 sedge_ObjectToWorld;
    mat4 sedge_MatrixVP;
    vec4 _Color;
};
layout(set = 0, binding = 65) uniform SedgeStereoGlobals
{
    mat4 sedge_StereoMatrixP[2];
    mat4 sedge_StereoMatrixV[2];
    mat4 sedge_StereoMatrixInvV[2];
    mat4 sedge_StereoMatrixVP[2];
};
layout(set = 0, binding = 66) uniform SedgeStereoEyeIndex
{
    int sedge_StereoEyeIndex;
};
void main()
{
#ifdef PROCEDURAL
    const vec3 in_POSITION0 = vec3(gl_VertexIndex == 2 ? 3.0 : -1.0, gl_VertexIndex == 1 ? 3.0 : -1.0, 0.5);
    const vec4 in_COLOR0 = vec4(1.0);
#endif
    const int eye = clamp(sedge_StereoEyeIndex, 0, 1);
    vs_COLOR0 = (eye == 0 ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(0.0, 1.0, 0.0, 1.0)) * in_COLOR0 * _Color;
    gl_Position = sedge_StereoMatrixVP[eye] * (sedge_ObjectToWorld * vec4(in_POSITION0, 1.0));
}
