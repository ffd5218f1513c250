#pragma once
// Per-light, per-lightmap and shadow state put into shader state by the forward,
// deferred, replacement and shadow loops: built-in texture slots and vectors of
// the device, keyword bits of a pass context, lightmap decode vectors. None of
// these keeps state of its own.
#include <cstdint>

#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/Math/Vector4.h"

class GfxDevice;
class Shader;
class SharedMaterialData;
struct ShaderKeywordSet;
struct ShaderPassContext;
struct SharedLightmapData;

// Global keyword indices of the lighting and shadow keywords.
enum LightShaderKeyword
{
    kLightKeywordShadowsDepth = 5,
    kLightKeywordShadowsScreen = 6,
    kLightKeywordShadowsCube = 7,
    kLightKeywordShadowsSoft = 8,
    kLightKeywordShadowsSplitSpheres = 9,
    kLightKeywordLightmapOn = 11,
    kLightKeywordDirLightmapCombined = 12,
    kLightKeywordDynamicLightmapOn = 13,
    kLightKeywordLightmapShadowMixing = 14,
    kLightKeywordShadowsShadowmask = 15,
};

enum { kLightmapIndexNone = 0xFFFF, kLightmapIndexNotBaked = 0xFFFE };

// A renderer's lightmap indices: baked first, realtime second; above 0xFFFD = none.
struct RendererLightmapIndices
{
    uint16_t baked = kLightmapIndexNone;
    uint16_t realtime = kLightmapIndexNone;
};

// The bake type a light counts as (its baking output's when baked, else
// realtime; rectangle lights baked unless realtime area lights are allowed;
// disc lights always baked) with its mixed lighting mode.
LightmapBakeMode GetLightBakeState(const SharedLightData& light, bool realtimeAreaLights = false);

void SetupOcclusionMaskAndMixingKeywords(GfxDevice& device, bool mixing, const SharedLightData& light,
    ShaderPassContext& context);
void SetShadowMaskTexture(GfxDevice& device, bool use, const SharedLightmapData& lightmaps,
    RendererLightmapIndices indices, ShaderPassContext& context, bool setKeyword);
void SetupLightShadowmask(GfxDevice& device, bool mixing, const SharedLightData& light,
    const SharedLightmapData& lightmaps, RendererLightmapIndices indices, ShaderPassContext& context);
void SetupLightmapTextures(GfxDevice& device, const SharedLightmapData& lightmaps, RendererLightmapIndices indices,
    ShaderPassContext& context, bool keywordsOnly);
void SetLightmapDecodeValues(const Vector4f& baked, const Vector4f& realtime, ShaderPassContext& context);

// The device's shadow support and the quality level's shadows.
bool AreShadowsEnabled(bool requireDistance);
bool AreSoftShadowsEnabled(int32_t shadowsSetting, float shadowDistance);
void SetShadowKeywords(ShaderKeywordSet& keywords, int32_t lightType, int32_t shadowsSetting, int32_t shadowProjection,
    uint32_t screenSpaceFlag, int32_t softAllowed);

bool GetSoftVegetationEnabled();
// False for a pass of the material's shader that asks for soft vegetation while
// the quality level has it off.
bool IsPassAllowedByQuality(int passIndex, const SharedMaterialData& material);

struct ReplacementShader
{
    const Shader* shader = nullptr;
    int32_t tagNameID = 0;
};

// The replacement shader's subshader that draws an object: the first one whose
// tag has the object's value (the material's override, else the object shader's
// active subshader's); -1 draws nothing. Without a replacement: the object
// shader's active subshader.
int SelectReplacementSubShader(const Shader& objectShader, const ReplacementShader& replacement,
    const SharedMaterialData* material);
