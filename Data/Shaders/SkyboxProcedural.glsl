// Procedural sky on the sky sphere: a horizon-to-zenith gradient above, the
// ground colour below, and a sun disc towards the main light.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;

#ifdef VERTEX
in highp vec4 in_POSITION0;
in highp vec3 in_TEXCOORD0;
out highp vec3 vs_TEXCOORD0;
void main()
{
    vs_TEXCOORD0 = in_TEXCOORD0;
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
}
#endif

#ifdef FRAGMENT
precision mediump float;
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
uniform lowp vec4 _SkyTint;
uniform lowp vec4 _GroundColor;
uniform mediump float _Exposure;
uniform mediump float _SunSize;
in highp vec3 vs_TEXCOORD0;
layout(location = 0) out mediump vec4 SV_Target0;
void main()
{
    highp vec3 dir = normalize(vs_TEXCOORD0);
    mediump vec3 zenith = vec3(0.25, 0.45, 0.85) * _SkyTint.rgb * 2.0;
    mediump vec3 horizon = vec3(0.75, 0.82, 0.9) * _SkyTint.rgb * 2.0;
    mediump float up = clamp(dir.y, 0.0, 1.0);
    mediump vec3 sky = mix(horizon, zenith, sqrt(up));
    // A narrow band blends the sky into the ground at the horizon.
    mediump float ground = smoothstep(0.02, -0.02, dir.y);
    mediump vec3 color = mix(sky, _GroundColor.rgb, ground);
    highp vec3 sunDir = normalize(_WorldSpaceLightPos0.xyz + vec3(0.0, 0.0, 1e-6));
    mediump float sun = smoothstep(1.0 - _SunSize * 0.5, 1.0 - _SunSize * 0.25, dot(dir, sunDir));
    color += _LightColor0.rgb * sun * (1.0 - ground);
    SV_Target0 = vec4(color * _Exposure, 1.0);
}
#endif
