/*
 * Translates a light's baked state, an object's lightmap indices and the quality settings into
 * shader keywords, built-in textures and vectors for a pass. Textures and the occlusion selector
 * go into the device's built-in values, which are marked dirty after a write, while keywords and
 * decode values go into the pass context. Both outlive a single call, so keywords are switched off
 * explicitly as well as on. The last functions decide whether a pass may draw and which sub-shader
 * of a replacement shader stands in for an object's own.
 */
#include "Runtime/Camera/PerLightShaderState.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTextureProperty.h"
#include "Runtime/Shaders/ShaderPassContext.h"

#include <algorithm>
#include <cstring>

namespace
{
bool IsShadowmaskLight(const LightmapBakeMode& mode)
{
    return mode.lightmapBakeType == kLightmapBakeMixed && mode.mixedLightingMode == kMixedLightingShadowmask;
}

// Stays at -1 for a name the lookup does not fill in, which SetBuiltinTexture takes as nothing to
// write.
int BuiltinTextureIndex(const char* name)
{
    int index = -1;
    GetBuiltinTexturePropertyIndex(name, index);
    return index;
}

int BuiltinVectorIndex(const char* name)
{
    int index = -1;
    GetBuiltinVectorPropertyIndex(name, index);
    return index;
}

// Stores a texture in a built-in slot through the dimension-checked assignment.
void SetBuiltinTexture(GfxDevice& device, const char* name, TextureID id, int32_t dimension)
{
    const int index = BuiltinTextureIndex(name);
    if (index < 0)
        return;
    BuiltinShaderParamValues& values = device.GetBuiltinParamValuesForWrite();
    // The slot is copied out, assigned and copied back because the device stores it under another
    // type; the size check guards both copies.
    ShaderTextureProperty slot;
    static_assert(sizeof(slot) == sizeof(BuiltinTextureValue), "built-in texture values are texture properties");
    std::memcpy(static_cast<void*>(&slot), static_cast<const void*>(&values.textures[index]), sizeof(slot));
    AssignTexture(slot, id, dimension, 0, 0, FastPropertyName(name));
    std::memcpy(static_cast<void*>(&values.textures[index]), static_cast<const void*>(&slot), sizeof(slot));
    values.dirty = 1;
}

void SetKeyword(ShaderPassContext& context, int keyword, bool on)
{
    if (on)
        context.keywords.Enable(keyword);
    else
        context.keywords.Disable(keyword);
}

// The two highest 16-bit values, 0xFFFE and 0xFFFF, mean that the object has no lightmap.
bool IsNoLightmap(uint16_t index) { return index > 0xFFFD; }

// An index past the end gives zero ids, so a stale index or a shortened list reads no foreign
// memory.
LightmapTextureIDs EntryAt(const dynamic_array<LightmapTextureIDs>& entries, uint16_t index)
{
    return index < entries.size() ? entries[index] : LightmapTextureIDs{0, 0, 0};
}
}

LightmapBakeMode GetLightBakeState(const SharedLightData& light, bool realtimeAreaLights)
{
    LightmapBakeMode mode;
    mode.lightmapBakeType = light.m_BakingOutput.isBaked ? light.m_BakingOutput.lightmapBakeMode.lightmapBakeType
                                                         : int32_t(kLightmapBakeRealtime);
    // Copied even for a light that is not baked, so it means something only once the bake type is
    // known to be mixed.
    mode.mixedLightingMode = light.m_BakingOutput.lightmapBakeMode.mixedLightingMode;
    // Overrides the type chosen above: a disc light counts as baked even when its output says it
    // is not, and so does a rectangle light unless the caller allows realtime area lights.
    if ((light.m_Type == kLightRectangle && !realtimeAreaLights) || light.m_Type == kLightDisc)
        mode.lightmapBakeType = kLightmapBakeBaked;
    return mode;
}

void SetupOcclusionMaskAndMixingKeywords(GfxDevice& device, bool mixing, const SharedLightData& light,
    ShaderPassContext& context)
{
    const int selector = BuiltinVectorIndex("sedge_OcclusionMaskSelector");
    if (selector >= 0)
    {
        // One-hot selector of the light's shadow mask channel: channel 2 gives (0, 0, 1, 0). A
        // channel outside 0 to 3 keeps the default x. Indexing from x relies on the four floats
        // lying in a row.
        Vector4f v(1, 0, 0, 0);
        const int32_t channel = light.m_BakingOutput.occlusionMaskChannel;
        if (channel >= 0 && channel < 4)
        {
            v = Vector4f(0, 0, 0, 0);
            (&v.x)[channel] = 1.0f;
        }
        BuiltinShaderParamValues& values = device.GetBuiltinParamValuesForWrite();
        values.vectors[selector] = v;
        values.dirty = 1;
    }
    const LightmapBakeMode mode = GetLightBakeState(light);
    if (IsShadowmaskLight(mode))
    {
        SetKeyword(context, kLightKeywordShadowsShadowmask, true);
        SetKeyword(context, kLightKeywordLightmapShadowMixing, mixing);
    }
    else
    {
        // The mixing argument has no say here: the keyword follows the light alone, on for baked
        // and subtractive lights and off for realtime ones.
        SetKeyword(context, kLightKeywordShadowsShadowmask, false);
        const bool baked = mode.lightmapBakeType == kLightmapBakeBaked;
        const bool subtractive =
            mode.lightmapBakeType == kLightmapBakeMixed && mode.mixedLightingMode == kMixedLightingSubtractive;
        SetKeyword(context, kLightKeywordLightmapShadowMixing, baked || subtractive);
    }
}

void SetShadowMaskTexture(GfxDevice& device, bool use, const SharedLightmapData& lightmaps,
    RendererLightmapIndices indices, ShaderPassContext& context, bool setKeyword)
{
    TextureID id = use ? EntryAt(lightmaps.baked, indices.baked).shadowMask : 0;
    // White reads as 1 in every channel, so an object without a mask, or an entry lacking one,
    // counts as unoccluded instead of sampling whatever was bound before.
    if (id == 0)
        id = GetWhiteTexture() != nullptr ? GetWhiteTexture()->GetTextureID() : 0;
    SetBuiltinTexture(device, "sedge_ShadowMask", id, kTexDim2D);
    // Follows the request, not the texture found, so it can be on while white is bound.
    if (setKeyword)
        SetKeyword(context, kLightKeywordShadowsShadowmask, use);
}

void SetupLightShadowmask(GfxDevice& device, bool mixing, const SharedLightData& light,
    const SharedLightmapData& lightmaps, RendererLightmapIndices indices, ShaderPassContext& context)
{
    // Must run before the texture step. It sets the shadowmask keyword from the light alone, and
    // the second call then overwrites it with the stricter answer that also needs a baked lightmap
    // index. The mixing keyword keeps the value set here.
    SetupOcclusionMaskAndMixingKeywords(device, mixing, light, context);
    const bool use = indices.baked != kLightmapIndexNone && IsShadowmaskLight(GetLightBakeState(light));
    SetShadowMaskTexture(device, use, lightmaps, indices, context, true);
}

void SetupLightmapTextures(GfxDevice& device, const SharedLightmapData& lightmaps, RendererLightmapIndices indices,
    ShaderPassContext& context, bool keywordsOnly)
{
    const bool noBaked = IsNoLightmap(indices.baked);
    const bool noRealtime = IsNoLightmap(indices.realtime);
    // Either kind of lightmap is enough. With baked 0xFFFF, realtime 0, lightmapsMode 1 and
    // legacyMode 0, this keyword and the dynamic one go on while the baked one goes off.
    SetKeyword(context, kLightKeywordDirLightmapCombined,
        !(noBaked && noRealtime) && lightmaps.legacyMode != 2 && lightmaps.lightmapsMode == 1);
    SetKeyword(context, kLightKeywordLightmapOn, !noBaked);
    if (!noBaked && !keywordsOnly)
    {
        const LightmapTextureIDs e = EntryAt(lightmaps.baked, indices.baked);
        SetBuiltinTexture(device, "sedge_Lightmap", e.color, kTexDim2D);
        SetBuiltinTexture(device, "sedge_LightmapInd", e.directional, kTexDim2D);
    }
    SetKeyword(context, kLightKeywordDynamicLightmapOn, !noRealtime);
    if (!noRealtime && !keywordsOnly)
    {
        const LightmapTextureIDs e = EntryAt(lightmaps.realtime, indices.realtime);
        SetBuiltinTexture(device, "sedge_DynamicLightmap", e.color, kTexDim2D);
        // In mode 0 the directionality slot keeps its previous texture.
        if (lightmaps.lightmapsMode != 0)
            SetBuiltinTexture(device, "sedge_DynamicDirectionality", e.directional, kTexDim2D);
    }
}

void SetLightmapDecodeValues(const Vector4f& baked, const Vector4f& realtime, ShaderPassContext& context)
{
    static const FastPropertyName kLightmapHDR("sedge_Lightmap_HDR");
    static const FastPropertyName kDynamicLightmapHDR("sedge_DynamicLightmap_HDR");
    context.properties.SetVector(kLightmapHDR, baked, 0);
    context.properties.SetVector(kDynamicLightmapHDR, realtime, 0);
}

// Missing quality settings count as shadows off. Passing false for requireDistance accepts a
// shadow distance of 0.
bool AreShadowsEnabled(bool requireDistance)
{
    QualitySettings* quality = GetQualitySettingsIfLoaded();
    if (!GetGraphicsCaps().hasShadows || quality == nullptr || quality->GetCurrent().shadows == 0)
        return false;
    return quality->GetCurrent().shadowDistance > 0.0f || !requireDistance;
}

bool AreSoftShadowsEnabled(int32_t shadowsSetting, float shadowDistance)
{
    return !GetGraphicsCaps().hasNoSoftShadows && shadowsSetting > 1 && shadowDistance > 0.0f;
}

void SetShadowKeywords(ShaderKeywordSet& keywords, int32_t lightType, int32_t shadowsSetting, int32_t shadowProjection,
    uint32_t screenSpaceFlag, int32_t softAllowed)
{
    auto set = [&](int keyword, bool on) {
        if (on)
            keywords.Enable(keyword);
        else
            keywords.Disable(keyword);
    };
    set(kLightKeywordShadowsSoft, shadowsSetting == 2 && softAllowed == 1);
    set(kLightKeywordShadowsSplitSpheres, shadowProjection == 1 && shadowsSetting != 0 && lightType == kLightDirectional);
    // Exactly one of screen, cube and depth ends up on, and the screen flag wins: a point light
    // uses cube with flag 0 but screen with flag 1. Other light types without the flag use depth.
    const bool screen = (screenSpaceFlag & 1) != 0;
    const bool cube = !screen && lightType == kLightPoint;
    set(kLightKeywordShadowsScreen, screen);
    set(kLightKeywordShadowsCube, cube);
    set(kLightKeywordShadowsDepth, !screen && !cube);
}

bool GetSoftVegetationEnabled()
{
    QualitySettings* quality = GetQualitySettingsIfLoaded();
    return quality != nullptr && quality->GetCurrent().softVegetation;
}

namespace
{
// Null when the shader, its implementation or a valid active index is missing, so callers need a
// single check.
const SubShader* ActiveSubShader(const Shader* shader)
{
    const ShaderImpl* impl = shader != nullptr ? shader->GetShaderImpl() : nullptr;
    if (impl == nullptr || impl->activeSubShaderIndex < 0 || size_t(impl->activeSubShaderIndex) >= impl->subShaders.size())
        return nullptr;
    return &impl->subShaders[size_t(impl->activeSubShaderIndex)];
}
}

// Bit 0 of the pass flags ties a pass to the soft vegetation setting. A pass that cannot be looked
// up is allowed.
bool IsPassAllowedByQuality(int passIndex, const SharedMaterialData& material)
{
    const SubShader* sub = ActiveSubShader(material.shader);
    if (sub == nullptr || passIndex < 0 || size_t(passIndex) >= sub->passes.size())
        return true;
    return (sub->passes[size_t(passIndex)].passFlags & 1) == 0 || GetSoftVegetationEnabled();
}

// Returns a sub-shader index, or -1 when the object has no match. That index belongs to the
// object's own shader if no replacement is set, and otherwise to the replacement shader. Without a
// tag, sub-shader 0 is taken unmatched.
int SelectReplacementSubShader(const Shader& objectShader, const ReplacementShader& replacement,
    const SharedMaterialData* material)
{
    if (replacement.shader == nullptr)
        return objectShader.GetActiveSubShaderIndex();
    if (replacement.tagNameID <= 0)
        return 0;
    int32_t value = -1;
    bool overridden = false;
    if (material != nullptr)
    {
        // The binary search needs the override tags sorted by name id. A material override beats
        // the tag of the object's active sub-shader.
        const auto& tags = material->overrideTags;
        auto it = std::lower_bound(tags.begin(), tags.end(), replacement.tagNameID,
            [](const std::pair<int32_t, int32_t>& e, int32_t name) { return e.first < name; });
        if (it != tags.end() && it->first == replacement.tagNameID)
        {
            value = it->second;
            overridden = true;
        }
    }
    if (!overridden)
    {
        const SubShader* sub = ActiveSubShader(&objectShader);
        if (sub != nullptr)
        {
            auto it = sub->tags.find(replacement.tagNameID);
            value = it != sub->tags.end() ? it->second : -1;
        }
        if (value <= 0)
            return -1;
    }
    const ShaderImpl* impl = replacement.shader->GetShaderImpl();
    if (impl == nullptr)
        return -1;
    // The first match wins, so sub-shader order matters: if the object's value is 5 and
    // sub-shaders 1 and 3 both carry 5 for this tag, the result is 1.
    for (size_t i = 0; i < impl->subShaders.size(); ++i)
    {
        auto it = impl->subShaders[i].tags.find(replacement.tagNameID);
        if (it != impl->subShaders[i].tags.end() && it->second == value)
            return int(i);
    }
    return -1;
}
