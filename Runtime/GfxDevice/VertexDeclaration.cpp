#include "Runtime/GfxDevice/VertexDeclaration.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"

bool VertexChannelsInfoLess::operator()(const VertexChannelsInfo& a, const VertexChannelsInfo& b) const
{
    uint64_t wa[7], wb[7];
    std::memcpy(wa, &a, sizeof(wa));
    std::memcpy(wb, &b, sizeof(wb));
    for (int i = 6; i >= 0; --i)
        if (wa[i] != wb[i])
            return wa[i] < wb[i];
    return false;
}

uint32_t ComputeStreamMask(const VertexChannelsInfo& key)
{
    uint32_t mask = 0;
    for (const ChannelInfo& c : key.channels)
    {
        uint32_t word;
        std::memcpy(&word, &c, 4);
        if (word != 0)
            mask |= 1u << (word % 32);
    }
    return mask;
}

VertexDeclarationCache::VertexDeclarationCache(MemLabelId label)
    : m_Label(label), m_DoubleCache(kMemGfxDevice), m_UseDoubleCache(GetGfxThreadingMode() >= 2)
{
}

void VertexDeclarationCache::Clear()
{
    if (m_UseDoubleCache)
        m_DoubleCache.Clear();
    m_Map.clear();
}

VertexDeclaration* VertexDeclarationCache::GetVertexDeclaration(const VertexChannelsInfo& key)
{
    if (m_UseDoubleCache)
        return m_DoubleCache.Get(key, [this](const VertexChannelsInfo& k) {
            VertexDeclaration* declaration = CreateVertexDeclaration(k);
            // Kept for destruction; the double cache only finds them.
            std::lock_guard<std::mutex> lock(m_CreatedMutex);
            m_Map.emplace(k, declaration);
            return declaration;
        });
    auto it = m_Map.lower_bound(key);
    if (it != m_Map.end() && it->first == key)
        return it->second;
    VertexDeclaration* declaration = CreateVertexDeclaration(key);
    m_Map.emplace_hint(it, key, declaration);
    return declaration;
}

void VertexDeclarationCache::DestroyAll()
{
    for (auto& entry : m_Map)
        DestroyVertexDeclaration(entry.second);
    m_Map.clear();
}

VertexDeclaration* GfxDevice::GetCachedVertexDeclaration(int32_t family, const VertexChannelsInfo& layout)
{
    VertexDeclarationMRU& mru = m_VertexDeclarationCaches[family & 3];
    int slot = -1;
    for (int position = 0; position < 4; ++position)
    {
        const uint8_t a = mru.order[position];
        if (a == 255)
        {
            slot = position;
            break;
        }
        if (mru.keys[a] == layout)
        {
            for (int p = position; p > 0; --p)
                mru.order[p] = mru.order[p - 1];
            mru.order[0] = a;
            return mru.declarations[a];
        }
    }
    if (slot < 0)
        slot = mru.order[3];
    mru.keys[slot] = layout;
    mru.declarations[slot] = GetVertexDeclaration(layout);
    for (int p = 3; p > 0; --p)
        mru.order[p] = mru.order[p - 1];
    mru.order[0] = uint8_t(slot);
    return mru.declarations[slot];
}
