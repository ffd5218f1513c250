#version 450
// The stereo scene: each eye sees the positions through its own view-projection from
// the stereo globals (buffer slot 1); the eye being drawn is the eye index (slot 2).
layout(location = 0) in vec3 in_POSITION0;
layout(location = 1) in vec4 in_COLOR0;
layout(location = 0) out vec4 vertexColor;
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
    vertexColor = in_COLOR0;
    gl_Position = sedge_StereoMatrixVP[clamp(sedge_StereoEyeIndex, 0, 1)] * vec4(in_POSITION0, 1.0);
}
