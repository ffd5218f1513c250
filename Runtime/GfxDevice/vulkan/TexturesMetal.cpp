/*
 * Keeps the device's sampler cache, its texture and sampler bindings per stage, and the lookup
 * table from texture ID to entry. Bind stores views and samplers and widens two ranges per stage:
 * the dirty one, which MarkFlushed empties, and the full one, which lasts until the bindings are
 * reset. Samplers are made on the first use of a key and live until Release destroys them. The
 * table splits its IDs between a vector and a map, and walks both in ID order.
 */
#include "Runtime/GfxDevice/vulkan/TexturesMetal.h"

#include <algorithm>

TexturesMetal::~TexturesMetal() { Release(); }

void TexturesMetal::Release()
{
    const VkDevice device = GetMetalGlobals().device;
    for (auto& entry : m_Samplers)
        vkDestroySampler(device, entry.second, nullptr);
    m_Samplers.clear();
    // This and the reset below drop handles to the samplers just destroyed. Otherwise
    // GetSamplerState could return the old one inline, and Bind could take a unit with an equal
    // key as already bound.
    m_LastSampler = VK_NULL_HANDLE;
    ResetTextureBindings(0, kStages - 1);
}

// Reached when the key is not the last one remembered. A hit refreshes that memory; a newly made
// sampler enters it at its next lookup here. A failed creation caches nothing, so the same key is
// tried again next time.
VkSampler TexturesMetal::FindSamplerState(const SamplerKeyMetal& key)
{
    auto it = m_Samplers.find(key);
    if (it != m_Samplers.end())
    {
        m_LastKey = key;
        m_LastSampler = it->second;
        return it->second;
    }
    auto address = [](uint8_t wrap) {
        switch (wrap)
        {
            case 1: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
            case 2:
            case 3: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
            default: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
        }
    };
    VkSamplerCreateInfo info = MakeVk<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    info.magFilter = info.minFilter = key.filter == 0 ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
    info.mipmapMode = key.filter == 2 ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = address(key.wrapU);
    info.addressModeV = address(key.wrapV);
    info.addressModeW = address(key.wrapW);
    info.maxLod = VK_LOD_CLAMP_NONE;
    // Comparison sampling (shadow maps): depth is reversed, so a nearer reference is a greater value.
    if (key.flags & 2)
    {
        info.compareEnable = VK_TRUE;
        info.compareOp = VK_COMPARE_OP_GREATER_OR_EQUAL;
    }
    if (key.anisotropy != 0)
    {
        info.anisotropyEnable = VK_TRUE;
        info.maxAnisotropy = float(std::min<int32_t>(key.anisotropy, 16));
    }
    VkSampler sampler = VK_NULL_HANDLE;
    if (vkCreateSampler(GetMetalGlobals().device, &info, nullptr, &sampler) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    m_Samplers.emplace(key, sampler);
    return sampler;
}

bool TexturesMetal::Bind(int32_t stage, int32_t textureUnit, int32_t samplerUnit, VkImageView view, const SamplerKeyMetal& key,
    uint32_t id)
{
    if (stage < 0 || stage >= kStages)
        return true;
    // The ID is stored even when the view is unchanged, and that alone does not make the unit
    // dirty.
    if (textureUnit >= 0 && textureUnit < kTextureUnits)
        m_TextureIDs[stage][textureUnit] = id;
    if (textureUnit >= 0 && textureUnit < kTextureUnits && m_Textures[stage][textureUnit] != view)
    {
        m_Textures[stage][textureUnit] = view;
        // A range has no holes: changes at units 2 and 7 give 2 to 7, with the units between
        // included.
        m_FullTextures[stage].Widen(textureUnit);
        m_DirtyTextures[stage].Widen(textureUnit);
    }
    if (samplerUnit >= 0 && samplerUnit < kSamplerUnits)
    {
        // A null sampler marks a unit that was reset or whose sampler could not be made, so an
        // equal key alone does not count as bound.
        if (m_BoundSamplers[stage][samplerUnit] != VK_NULL_HANDLE && m_BoundKeys[stage][samplerUnit] == key)
            return true;
        m_BoundKeys[stage][samplerUnit] = key;
        m_BoundSamplers[stage][samplerUnit] = GetSamplerState(key);
        m_FullSamplers[stage].Widen(samplerUnit);
        m_DirtySamplers[stage].Widen(samplerUnit);
    }
    return true;
}

void TexturesMetal::MarkFlushed(int32_t stage)
{
    m_DirtyTextures[stage].Clear();
    m_DirtySamplers[stage].Clear();
}

void TexturesMetal::ResetTextureBindings(int32_t firstStage, int32_t lastStage)
{
    for (int32_t s = std::max(0, firstStage); s <= std::min<int32_t>(lastStage, kStages - 1); ++s)
    {
        std::fill(std::begin(m_Textures[s]), std::end(m_Textures[s]), VkImageView(VK_NULL_HANDLE));
        std::fill(std::begin(m_TextureIDs[s]), std::end(m_TextureIDs[s]), 0u);
        // The bound keys stay as they are; the null samplers keep Bind from matching them.
        std::fill(std::begin(m_BoundSamplers[s]), std::end(m_BoundSamplers[s]), VkSampler(VK_NULL_HANDLE));
        m_FullTextures[s].Clear();
        m_DirtyTextures[s].Clear();
        m_FullSamplers[s].Clear();
        m_DirtySamplers[s].Clear();
    }
}

TextureMetalEntry*& TextureTableMetal::operator[](uint32_t id)
{
    if (id < kFlatLimit)
    {
        if (id >= m_Flat.size())
        {
            const size_t before = m_Flat.size();
            // Doubling keeps growth rare: ID 5 on an empty table gives 6 slots, then ID 6 gives
            // 12. The cap still leaves room for the ID, which is below it. Growth may move the
            // slots, so references returned earlier do not survive it.
            m_Flat.resize(std::min<size_t>(kFlatLimit, std::max<size_t>(size_t(id) + 1, before * 2)));
            // An empty slot needs its ID too, as Next and erase read it to tell which container a
            // slot is in.
            for (size_t i = before; i < m_Flat.size(); ++i)
                m_Flat[i] = {uint32_t(i), nullptr};
        }
        return m_Flat[id].second;
    }
    return m_Other.try_emplace(id, Slot {id, nullptr}).first->second.second;
}

TextureTableMetal::iterator TextureTableMetal::FindOther(uint32_t id)
{
    // IDs below the limit but past the end of the vector also arrive here, and are simply not
    // found.
    auto it = id >= kFlatLimit ? m_Other.find(id) : m_Other.end();
    return iterator(this, it != m_Other.end() && it->second.second != nullptr ? &it->second : nullptr);
}

void TextureTableMetal::erase(iterator it)
{
    if (it.m_Slot == nullptr)
        return;
    // A flat slot keeps its place and ID, so a walk can go on from it. A map slot is gone after
    // this, so a walk has to step past it before erasing.
    if (it.m_Slot->first < kFlatLimit)
        it.m_Slot->second = nullptr;
    else
        m_Other.erase(it.m_Slot->first);
}

void TextureTableMetal::clear()
{
    m_Flat.clear();
    m_Other.clear();
}

TextureTableMetal::Slot* TextureTableMetal::First()
{
    for (Slot& slot : m_Flat)
        if (slot.second != nullptr)
            return &slot;
    for (auto& [id, slot] : m_Other)
        if (slot.second != nullptr)
            return &slot;
    return nullptr;
}

// Flat IDs are all smaller than map IDs, so finishing the vector before starting the map keeps ID
// order.
TextureTableMetal::Slot* TextureTableMetal::Next(Slot* slot)
{
    if (slot->first < kFlatLimit)
    {
        for (size_t i = size_t(slot->first) + 1; i < m_Flat.size(); ++i)
            if (m_Flat[i].second != nullptr)
                return &m_Flat[i];
        for (auto& [id, other] : m_Other)
            if (other.second != nullptr)
                return &other;
        return nullptr;
    }
    for (auto it = m_Other.upper_bound(slot->first); it != m_Other.end(); ++it)
        if (it->second.second != nullptr)
            return &it->second;
    return nullptr;
}
