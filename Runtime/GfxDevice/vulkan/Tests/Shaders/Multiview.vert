#version 450
#extension GL_EXT_multiview : require
// A program pair's vertex stage for multiview stereo: one draw makes both eyes, each
// view with its eye's view-projection from the stereo globals (buffer slot 1), the
// left eye red and the right one green.
layout(location = 0) in vec3 in_POSITION0;
layout(location = 1) in vec4 in_COLOR0;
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
void main()
{
    const int eye = int(gl_ViewIndex) & 1;
    vs_COLOR0 = (eye == 0 ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(0.0, 1.0, 0.0, 1.0)) * in_COLOR0 * _Color;
    gl_Position = sedge_StereoMatrixVP[eye] * (sedge_ObjectToWorld * vec4(in_POSITION0, 1.0));
}
