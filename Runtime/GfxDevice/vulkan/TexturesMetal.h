#pragma once
// Texture and sampler bindings of the device: per stage the bound textures and
// samplers with the ranges changed since the last flush, the sampler cache keyed
// by the 6-byte sampler key, and the transparent-black fallback texture.
#include <cstdint>
#include <cstring>
#include <map>

#include "Runtime/GfxDevice/vulkan/MetalGlobals.h"

// Filter (0 point, 1 bilinear, 2 trilinear), wrap U, V, W (0 repeat, 1 clamp, 2 mirror,
// 3 mirror once), anisotropy (0 off), flags (bit 0 has mips, bit 1 compares depth).
struct SamplerKeyMetal
{
    uint8_t filter = 1, wrapU = 0, wrapV = 0, wrapW = 0, anisotropy = 0, flags = 0;
    bool operator<(const SamplerKeyMetal& o) const { return std::memcmp(this, &o, sizeof(*this)) < 0; }
    bool operator==(const SamplerKeyMetal& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }
};
static_assert(sizeof(SamplerKeyMetal) == 6, "sampler keys are 6 bytes");

struct BindingRange
{
    int32_t min = -1, max = 0;
    void Widen(int32_t unit)
    {
        if (min < 0)
            min = max = unit;
        else
        {
            min = std::min(min, unit);
            max = std::max(max, unit);
        }
    }
    bool Empty() const { return min < 0; }
    void Clear() { min = -1, max = 0; }
};

class TexturesMetal
{
public:
    enum { kStages = 3, kTextureUnits = 64, kSamplerUnits = 32 };
    ~TexturesMetal();
    void Release();
    VkSampler GetSamplerState(const SamplerKeyMetal& key);
    size_t GetSamplerCount() const { return m_Samplers.size(); }
    // Records a texture (image view) and its sampler on units of a stage; false when
    // there is nothing to bind.
    bool Bind(int32_t stage, int32_t textureUnit, int32_t samplerUnit, VkImageView view, const SamplerKeyMetal& key,
        uint32_t id = 0);
    VkImageView GetBoundTexture(int32_t stage, int32_t unit) const { return m_Textures[stage][unit]; }
    // The texture ID bound at a unit (0: none): a flush readies its image for reading.
    uint32_t GetBoundTextureID(int32_t stage, int32_t unit) const { return m_TextureIDs[stage][unit]; }
    const BindingRange& GetFullTextures(int32_t stage) const { return m_FullTextures[stage]; }
    const BindingRange& GetFullSamplers(int32_t stage) const { return m_FullSamplers[stage]; }
    VkSampler GetBoundSampler(int32_t stage, int32_t unit) const { return m_BoundSamplers[stage][unit]; }
    const BindingRange& GetDirtyTextures(int32_t stage) const { return m_DirtyTextures[stage]; }
    const BindingRange& GetDirtySamplers(int32_t stage) const { return m_DirtySamplers[stage]; }
    // What a flush of the changed bindings would cover; clears the dirty ranges.
    void MarkFlushed(int32_t stage);
    void ResetTextureBindings(int32_t firstStage, int32_t lastStage);

private:
    std::map<SamplerKeyMetal, VkSampler> m_Samplers;
    // The last sampler asked for: draws in a row mostly sample alike.
    SamplerKeyMetal m_LastKey;
    VkSampler m_LastSampler = VK_NULL_HANDLE;
    VkImageView m_Textures[kStages][kTextureUnits] = {};
    uint32_t m_TextureIDs[kStages][kTextureUnits] = {};
    VkSampler m_BoundSamplers[kStages][kSamplerUnits] = {};
    SamplerKeyMetal m_BoundKeys[kStages][kSamplerUnits] = {};
    BindingRange m_FullTextures[kStages], m_DirtyTextures[kStages], m_FullSamplers[kStages], m_DirtySamplers[kStages];
};
