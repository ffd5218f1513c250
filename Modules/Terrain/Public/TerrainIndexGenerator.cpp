/*
 * Fills a fixed array of sixteen index-buffer slots at start-up and empties it at shutdown; both
 * steps can be repeated, as they skip slots already in the wanted state.
 */
#include "Modules/Terrain/Public/TerrainStartup.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
IndexBufferSlot* s_Slots[kTerrainIndexBufferSlots] = {};

RegisterRuntimeInitializeAndCleanup s_SlotsAtStart([](void*) { CreateTerrainIndexBufferSlots(); },
    [](void*) { DestroyTerrainIndexBufferSlots(); }, 0);
}

void CreateTerrainIndexBufferSlots()
{
    for (IndexBufferSlot*& slot : s_Slots)
        if (slot == nullptr)
            slot = SEDGE_NEW(IndexBufferSlot, kMemDefault)();
}

void DestroyTerrainIndexBufferSlots()
{
    for (IndexBufferSlot*& slot : s_Slots)
    {
        if (slot == nullptr)
            continue;
        // IndexBufferSlot has no destructor that frees its buffer, so this must happen before the
        // slot is deleted.
        if (slot->buffer != nullptr)
            FreeWithLabel(slot->buffer, kMemVertexData);
        SEDGE_DELETE(slot, kMemDefault);
        slot = nullptr;
    }
}

IndexBufferSlot** GetTerrainIndexBufferSlots()
{
    return s_Slots;
}
