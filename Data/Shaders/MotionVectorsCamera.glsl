// The camera's own motion over the whole screen: each pixel's world position,
// rebuilt from the depth texture through the inverse view-projection, taken
// back through last frame's view-projection.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
uniform highp mat4 _NonJitteredVP;
uniform highp mat4 _PreviousVP;
// The clip depth of a depth sample d: d * x + y (the device's depth range).
uniform highp vec4 _DepthToClipZ;

#ifdef VERTEX
in highp vec4 in_POSITION0;
out highp vec2 vs_TEXCOORD0;
void main()
{
    vs_TEXCOORD0 = in_POSITION0.xy;
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
}
#endif

#ifdef FRAGMENT
precision highp float;
uniform highp sampler2D _CameraDepthTexture;
in highp vec2 vs_TEXCOORD0;
layout(location = 0) out highp vec4 SV_Target0;
void main()
{
    highp float depth = texture(_CameraDepthTexture, vs_TEXCOORD0).r;
    highp vec4 clip = vec4(vs_TEXCOORD0 * 2.0 - 1.0, depth * _DepthToClipZ.x + _DepthToClipZ.y, 1.0);
    highp vec4 world = inverse(_NonJitteredVP) * clip;
    world /= world.w;
    highp vec4 previous = _PreviousVP * world;
    SV_Target0 = vec4((clip.xy - previous.xy / previous.w) * 0.5, 0.0, 1.0);
}
#endif
