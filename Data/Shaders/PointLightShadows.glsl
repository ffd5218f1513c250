// Point-light shadows for a fragment stage, with SHADOWS_CUBE: the light's cube
// map of depth is compared along the direction from the light to the receiver.
// Each face was drawn with a 90-degree projection from near n to far f, so the
// depth stored for a receiver at distance m along the face's axis (the largest
// component of the direction) is f / (f - n) - f n / ((f - n) m), which
// _LightProjectionParams holds as (f / (n - f), f n / (n - f)). The casters'
// depth bias keeps lit surfaces off themselves.
//   #include "PointLightShadows.glsl"
//   float lit = SedgePointLightShadow(worldPosition);  // 0 shadowed .. 1 lit
#ifdef SHADOWS_CUBE
uniform highp samplerCubeShadow _ShadowMapTexture;
uniform highp vec4 _LightPositionRange;
uniform highp vec4 _LightProjectionParams;

highp float SedgePointLightShadow(highp vec3 worldPosition)
{
    highp vec3 fromLight = worldPosition - _LightPositionRange.xyz;
    highp vec3 axes = abs(fromLight);
    highp float along = max(max(axes.x, axes.y), max(axes.z, 1e-5));
    highp float depth = _LightProjectionParams.y / along - _LightProjectionParams.x;
    return texture(_ShadowMapTexture, vec4(fromLight, depth));
}
#endif
