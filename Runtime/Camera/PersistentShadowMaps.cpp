/*
 * Wraps a per-light map of already rendered shadow maps, whose textures are temporary buffers that
 * must be given back before the table itself is deleted.
 */
#include "Runtime/Camera/PersistentShadowMaps.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/RenderBufferManager.h"

PersistentShadowMaps* CreatePersistentShadowMaps()
{
    return SEDGE_NEW(PersistentShadowMaps, kMemShadow)();
}

void DestroyPersistentShadowMaps(PersistentShadowMaps* table)
{
    if (table != nullptr)
        SEDGE_DELETE(table, kMemShadow);
}

void ClearPersistentShadowMaps(PersistentShadowMaps& table)
{
    RenderBufferManager* buffers = GetRenderBufferManager();
    for (auto& entry : table)
        if (entry.second.shadowMap != nullptr && buffers != nullptr)
            buffers->GetTextures().ReleaseTempBuffer(entry.second.shadowMap);
    // Emptied even when there is no buffer manager, so no entry keeps pointing at a released
    // texture.
    table.clear();
}

PersistentShadowMapData* FindPersistentShadowMap(PersistentShadowMaps& table, int32_t lightInstanceID)
{
    auto found = table.find(lightInstanceID);
    // Map nodes do not move, so adding other lights leaves this pointer valid.
    return found != table.end() ? &found->second : nullptr;
}

void AddPersistentShadowMap(PersistentShadowMaps& table, const PersistentShadowMapData& data, int32_t lightInstanceID)
{
    table.emplace(lightInstanceID, data);
}
