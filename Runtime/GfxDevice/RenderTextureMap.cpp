/*
 * Keeps one hash map, shared by the whole process, from surface pointer to render texture pointer:
 * Create allocates it, Destroy frees it, and outside that span the other calls do nothing, or
 * report false or null, instead of touching a missing map.
 */
#include "Runtime/GfxDevice/RenderTextureMap.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Containers/hash_map.h"

namespace
{
typedef core::hash_map<const RenderSurfaceBase*, RenderTexture*> SurfaceOwners;
SurfaceOwners* s_Map = nullptr;
}

void RenderTextureMap::Create()
{
    if (s_Map == nullptr)
        s_Map = SEDGE_NEW(SurfaceOwners, kMemRenderer)(kMemRenderer);
}

void RenderTextureMap::Destroy()
{
    if (s_Map)
        SEDGE_DELETE(s_Map, kMemRenderer);
    // Reset so that a second Destroy does nothing and a later Create allocates again.
    s_Map = nullptr;
}

bool RenderTextureMap::Exists()
{
    return s_Map != nullptr;
}

void RenderTextureMap::Insert(const RenderSurfaceBase* surface, RenderTexture* texture)
{
    if (s_Map && surface)
        s_Map->insert_or_assign(surface, texture);
}

void RenderTextureMap::Erase(const RenderSurfaceBase* surface)
{
    if (s_Map)
        s_Map->erase(surface);
}

RenderTexture* RenderTextureMap::Find(const RenderSurfaceBase* surface)
{
    if (s_Map == nullptr)
        return nullptr;
    auto it = s_Map->find(surface);
    return it == s_Map->end() ? nullptr : it->second;
}
