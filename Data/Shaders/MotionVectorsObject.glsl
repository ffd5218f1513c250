// An object's motion in screen space: where each fragment is now against where
// it was last frame (previous world matrix and previous view-projection), half
// the clip-space difference, so that it is measured in texture coordinates.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
uniform highp mat4 _NonJitteredVP;
uniform highp mat4 _PreviousVP;
uniform highp mat4 _PreviousM;
uniform highp float _ForceNoMotion;
uniform highp float _MotionVectorDepthBias;

#ifdef VERTEX
in highp vec4 in_POSITION0;
out highp vec4 vs_CURRENT;
out highp vec4 vs_PREVIOUS;
void main()
{
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
    gl_Position.z += _MotionVectorDepthBias * gl_Position.w;
    vs_CURRENT = _NonJitteredVP * (sedge_ObjectToWorld * in_POSITION0);
    vs_PREVIOUS = _PreviousVP * (_PreviousM * in_POSITION0);
}
#endif

#ifdef FRAGMENT
precision highp float;
in highp vec4 vs_CURRENT;
in highp vec4 vs_PREVIOUS;
layout(location = 0) out highp vec4 SV_Target0;
void main()
{
    highp vec2 motion = (vs_CURRENT.xy / vs_CURRENT.w - vs_PREVIOUS.xy / vs_PREVIOUS.w) * 0.5;
    if (_ForceNoMotion > 0.5)
        motion = vec2(0.0);
    SV_Target0 = vec4(motion, 0.0, 1.0);
}
#endif
