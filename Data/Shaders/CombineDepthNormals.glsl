// The depth-normals texture of the deferred paths, from their depth texture and
// world normals: encoded as the forward path's replacement shader draws it, with
// the background left as that path's clear value.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
uniform highp mat4 _CombineWorldToCamera;
uniform highp vec4 _ZBufferParams;

#ifdef VERTEX
in highp vec4 in_POSITION0;
in highp vec2 in_TEXCOORD0;
out highp vec2 vs_TEXCOORD0;
void main()
{
    vs_TEXCOORD0 = in_TEXCOORD0;
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
}
#endif

#ifdef FRAGMENT
precision highp float;
uniform highp sampler2D _CameraDepthTexture;
uniform mediump sampler2D _CameraNormalsTexture;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out highp vec4 SV_Target0;

#include "DepthNormalsEncoding.glsl"

void main()
{
    float raw = texture(_CameraDepthTexture, vs_TEXCOORD0).r;
    // The background holds the far depth: 1, or 0 when the range is reversed (then
    // _ZBufferParams.x, 1 - far/near otherwise, is far/near - 1 and above zero).
    if (_ZBufferParams.x > 0.0 ? raw <= 0.0 : raw >= 1.0)
    {
        SV_Target0 = vec4(0.5, 0.5, 1.0, 1.0);
        return;
    }
    float depth = 1.0 / (_ZBufferParams.x * raw + _ZBufferParams.y);
    vec3 world = texture(_CameraNormalsTexture, vs_TEXCOORD0).xyz * 2.0 - 1.0;
    vec3 view = (_CombineWorldToCamera * vec4(world, 0.0)).xyz;
    SV_Target0 = vec4(EncodeViewNormal(normalize(view)), EncodeDepth(clamp(depth, 0.0, 1.0)));
}
#endif
