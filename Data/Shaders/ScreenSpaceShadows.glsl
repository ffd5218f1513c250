// The shadow collector: for each pixel, the view ray to the far plane (texture
// coordinate 1) scaled by the camera depth gives the receiver's position (an
// orthographic camera keeps the ray's x and y and takes z between its planes);
// its cascade (by view depth, or with stable fit the first split sphere that
// holds it) maps it into the shadow map atlas, which is sampled with depth
// comparison. Past the last cascade nothing is shadowed. The
// soft form averages a 3 x 3 ring of comparisons.
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;

#ifdef VERTEX
in highp vec4 in_POSITION0;
in highp vec3 in_TEXCOORD0;
in highp vec3 in_TEXCOORD1;
out highp vec2 vs_TEXCOORD0;
out highp vec3 vs_RAY;
void main()
{
    vs_TEXCOORD0 = in_TEXCOORD0.xy;
    vs_RAY = in_TEXCOORD1;
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);
}
#endif

#ifdef FRAGMENT
precision highp float;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2DShadow _ShadowMapTexture;
uniform highp vec4 _ZBufferParams;
uniform highp vec4 _ProjectionParams;
uniform highp vec4 sedge_OrthoParams;
uniform highp mat4 sedge_CameraToWorld;
uniform highp mat4 sedge_WorldToShadow[4];
uniform highp vec4 _LightSplitsNear;
uniform highp vec4 _LightSplitsFar;
uniform highp vec4 sedge_ShadowSplitSpheres[4];
uniform highp vec4 sedge_ShadowSplitSqRadii;
uniform highp vec4 _LightShadowData;
uniform highp vec4 _ShadowMapTexture_TexelSize;
in highp vec2 vs_TEXCOORD0;
in highp vec3 vs_RAY;
layout(location = 0) out mediump vec4 SV_Target0;

float Shadow(vec3 coord)
{
#ifdef PCF_SOFT
    vec2 texel = _ShadowMapTexture_TexelSize.xy;
    float sum = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            sum += texture(_ShadowMapTexture, vec3(coord.xy + vec2(float(x), float(y)) * texel, coord.z));
    return sum / 9.0;
#else
    return texture(_ShadowMapTexture, coord);
#endif
}

void main()
{
    float rawDepth = texture(_CameraDepthTexture, vs_TEXCOORD0).r;
    vec3 viewPos;
    if (sedge_OrthoParams.w > 0.5)
        viewPos = vec3(vs_RAY.xy, mix(_ProjectionParams.y, _ProjectionParams.z, rawDepth));
    else
        viewPos = vs_RAY * (1.0 / (_ZBufferParams.x * rawDepth + _ZBufferParams.y));
    vec4 worldPos = sedge_CameraToWorld * vec4(viewPos, 1.0);
    float depth = viewPos.z;
#ifdef SHADOWS_SPLIT_SPHERES
    vec3 d0 = worldPos.xyz - sedge_ShadowSplitSpheres[0].xyz;
    vec3 d1 = worldPos.xyz - sedge_ShadowSplitSpheres[1].xyz;
    vec3 d2 = worldPos.xyz - sedge_ShadowSplitSpheres[2].xyz;
    vec3 d3 = worldPos.xyz - sedge_ShadowSplitSpheres[3].xyz;
    vec4 weights = vec4(lessThan(vec4(dot(d0, d0), dot(d1, d1), dot(d2, d2), dot(d3, d3)), sedge_ShadowSplitSqRadii));
    weights.yzw = clamp(weights.yzw - weights.xyz, 0.0, 1.0);
#else
    vec4 near = vec4(greaterThanEqual(vec4(depth), _LightSplitsNear));
    vec4 far = vec4(lessThan(vec4(depth), _LightSplitsFar));
    vec4 weights = near * far;
#endif
    vec4 coord = sedge_WorldToShadow[0] * worldPos * weights.x + sedge_WorldToShadow[1] * worldPos * weights.y
        + sedge_WorldToShadow[2] * worldPos * weights.z + sedge_WorldToShadow[3] * worldPos * weights.w;
    float lit = dot(weights, vec4(1.0)) > 0.0 ? Shadow(coord.xyz) : 1.0;
    float shade = mix(_LightShadowData.x, 1.0, lit);
    SV_Target0 = vec4(shade);
}
#endif
