#include "Runtime/GfxDevice/RenderTextureMap.h"

#include <atomic>

#include "Runtime/Allocator/MemoryMacros.h"

namespace
{
std::atomic<RenderTextureMap*> s_Map {nullptr};
}

void RenderTextureMap::Register(TextureID id, Texture* texture)
{
    if (id == 0)
        return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Textures[id] = texture;
}

void RenderTextureMap::Unregister(TextureID id)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Textures.erase(id);
}

Texture* RenderTextureMap::Find(TextureID id) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Textures.find(id);
    return it == m_Textures.end() ? nullptr : it->second;
}

size_t RenderTextureMap::GetCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Textures.size();
}

void CreateRenderTextureMap()
{
    if (s_Map.load() == nullptr)
        s_Map.store(SEDGE_NEW(RenderTextureMap, kMemGfxDevice)());
}

void DestroyRenderTextureMap()
{
    RenderTextureMap* map = s_Map.exchange(nullptr);
    if (map)
        SEDGE_DELETE(map, kMemGfxDevice);
}

RenderTextureMap* GetRenderTextureMap()
{
    return s_Map.load();
}
