// The reflections added to the light buffer over the whole screen: as they are
// into an HDR light buffer, as exp2(-reflection) multiplied into the encoded one.

#include "DeferredLightVolume.glsl"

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
