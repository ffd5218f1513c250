#version 450
// The pair's fragment stage: a texture at binding 1 and a shadow sampler at
// binding 2; it reads neither the block nor a sampler that shares its binding (as
// glslang's automatic bindings leave a sampler nothing reads).
layout(location = 0) in vec4 vs_COLOR0;
layout(location = 0) out vec4 SV_Target0;
layout(set = 0, binding = 0) uniform SedgeGlobals
{
    mat4 sedge_ObjectToWorld;
    mat4 sedge_MatrixVP;
    vec4 _Color;
};
layout(set = 0, binding = 1) uniform sampler2D _MainTex;
layout(set = 0, binding = 2) uniform sampler2DShadow _ShadowMapTexture;
layout(set = 0, binding = 0) uniform sampler2D _Unread;
void main()
{
    SV_Target0 = vs_COLOR0 * texture(_MainTex, vec2(0.5)) * texture(_ShadowMapTexture, vec3(0.5, 0.5, 0.5));
}
