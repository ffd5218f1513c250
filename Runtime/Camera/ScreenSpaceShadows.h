#pragma once
// A directional light's shadowing resolved per pixel of the camera into one
// screen-sized texture ("Screenspace ShadowMap") by a full-screen quad of the
// collector shader; receivers then read that texture (keyword SHADOWS_SCREEN)
// instead of the cascades.
#include <cstdint>

class Camera;
struct CullResults;
class Material;
class RenderTexture;
class Shader;
class SharedLightData;
struct ShaderPassContext;

// The collector subshader for a soft light and a camera with its own
// projection: the tagged "ShadowmapFilter" variants, else subshader 0.
int SelectShadowCollectorSubShader(const Shader& shader, bool soft, bool customProjection);

// The screen-space shadow texture (a temporary the caller releases), or null.
// The shadow map goes back to the pool here unless the camera renders stereo.
RenderTexture* CollectShadows(Camera& camera, const SharedLightData& light, RenderTexture* shadowMap, int32_t shadowType,
    int32_t shadowProjection, ShaderPassContext& context, uint32_t setActiveFlags);

// The cached collector material is dropped (graphics settings changed or shut down).
void ForgetShadowCollectorMaterial();
Material* GetShadowCollectorMaterial();

// A forward camera whose directional light casts shadows on a cascaded tier
// collects them from its depth texture, so it needs one drawn.
bool CameraNeedsDepthForScreenSpaceShadows(const Camera& camera, const CullResults& results);
