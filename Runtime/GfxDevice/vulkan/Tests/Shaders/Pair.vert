#version 450
// A program pair's vertex stage as the data builder lays it out: the loose
// uniforms in one block at binding 0, the engine's input names.
layout(location = 0) in vec3 in_POSITION0;
layout(location = 1) in vec4 in_COLOR0;
layout(location = 0) out vec4 vs_COLOR0;
layout(set = 0, binding = 0) uniform SedgeGlobals
{
    mat4 sedge_ObjectToWorld;
    mat4 sedge_MatrixVP;
    vec4 _Color;
};
void main()
{
    vs_COLOR0 = in_COLOR0 * _Color;
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * vec4(in_POSITION0, 1.0));
}
