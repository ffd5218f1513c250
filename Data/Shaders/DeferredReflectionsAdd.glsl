// The reflections added to the light buffer over the whole screen: as they are
// into an HDR light buffer, as exp2(-reflection) multiplied into the encoded one.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
uniform highp float _LightAsQuad;

#ifdef VERTEX
in highp vec4 in_POSITION0;
void main()
{
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
    if (_LightAsQuad > 0.5)
        gl_Position.z = -0.999 * gl_Position.w;
}
#endif

#ifdef FRAGMENT
precision highp float;
uniform mediump sampler2D _CameraReflectionsTexture;
uniform highp float _HDRLightBuffer;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    vec2 uv = gl_FragCoord.xy / vec2(textureSize(_CameraReflectionsTexture, 0));
    vec3 reflected = texture(_CameraReflectionsTexture, uv).rgb;
    SV_Target0 = _HDRLightBuffer > 0.5 ? vec4(reflected, 0.0) : vec4(exp2(-reflected), 1.0);
}
#endif
