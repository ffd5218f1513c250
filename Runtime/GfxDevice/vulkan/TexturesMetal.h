#pragma once
// Texture and sampler bindings of the device: per stage the bound textures and
// samplers with the ranges changed since the last flush, the sampler cache keyed
// by the 6-byte sampler key, and the transparent-black fallback texture.
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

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
    // The last sampler asked for is answered inline: draws in a row mostly sample alike.
    VkSampler GetSamplerState(const SamplerKeyMetal& key)
    {
        return m_LastSampler != VK_NULL_HANDLE && key == m_LastKey ? m_LastSampler : FindSamplerState(key);
    }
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

    // A handed-out texture made again in the same shape: its new image, whose contents
    // go into the image handed out once the current render pass ends.
    struct PendingNativeCopy
    {
        VkImage image = VK_NULL_HANDLE;
        uint32_t id = 0;
    };
    std::vector<PendingNativeCopy> pendingNativeCopies;

private:
    VkSampler FindSamplerState(const SamplerKeyMetal& key);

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

struct TextureMetalEntry;

// The device's textures by ID, found in a few instructions as every draw looks its
// textures up: a flat table for the IDs the engine hands out (counting up from 1), a
// map for the rest (the fallbacks' IDs at the top of the range). It walks in the
// order of the IDs, as a map does; an empty slot holds no entry.
class TextureTableMetal
{
public:
    enum : uint32_t { kFlatLimit = 1u << 18 };
    typedef std::pair<uint32_t, TextureMetalEntry*> Slot;
    class iterator
    {
    public:
        Slot& operator*() const { return *m_Slot; }
        Slot* operator->() const { return m_Slot; }
        iterator& operator++()
        {
            m_Slot = m_Table->Next(m_Slot);
            return *this;
        }
        bool operator==(const iterator& o) const { return m_Slot == o.m_Slot; }
        bool operator!=(const iterator& o) const { return m_Slot != o.m_Slot; }

    private:
        friend class TextureTableMetal;
        iterator(TextureTableMetal* table, Slot* slot) : m_Table(table), m_Slot(slot) {}
        TextureTableMetal* m_Table;
        Slot* m_Slot;
    };

    // Iterators stay valid while no new ID below the flat limit is added (that may move the table).
    iterator find(uint32_t id) const
    {
        TextureTableMetal* self = const_cast<TextureTableMetal*>(this);
        if (id < m_Flat.size())
            return iterator(self, m_Flat[id].second != nullptr ? &self->m_Flat[id] : nullptr);
        return self->FindOther(id);
    }
    iterator begin() { return iterator(this, First()); }
    iterator end() const { return iterator(const_cast<TextureTableMetal*>(this), nullptr); }
    // The entry slot of `id`, made empty when missing.
    TextureMetalEntry*& operator[](uint32_t id);
    void erase(iterator it);
    void clear();

private:
    iterator FindOther(uint32_t id);
    Slot* First();
    Slot* Next(Slot* slot);

    std::vector<Slot> m_Flat;
    std::map<uint32_t, Slot> m_Other;
};
