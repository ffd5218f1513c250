/*
 * Creates two memory pools when the runtime initialises, deletes them at clean-up and hands them
 * out through two getters. One pair of callbacks serves both, because each registration passes the
 * address of the pointer it manages as user data.
 */
#include "Runtime/GfxDevice/InstancedRendering.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/MemoryPool.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// 64 blocks a bubble before the pool rounds the bubble up to whole pages.
const int kBubbleSize = 64 * kIntermediateRendererBlockSize;

MemoryPool* s_InstancedPool = nullptr;
MemoryPool* s_IndirectPool = nullptr;

void CreatePool(void* user)
{
    MemoryPool*& pool = *static_cast<MemoryPool**>(user);
    // Compares addresses and not values, since both pointers can be null at this point.
    const char* name = &pool == &s_InstancedPool ? "InstancedMeshIntermediateRenderer" : "IndirectMeshIntermediateRenderer";
    if (pool == nullptr)
        pool = SEDGE_NEW(MemoryPool, kMemPoolAlloc)(kMemPoolAlloc, false, name, kIntermediateRendererBlockSize, kBubbleSize, 16);
}

void DestroyPool(void* user)
{
    MemoryPool*& pool = *static_cast<MemoryPool**>(user);
    if (pool)
        SEDGE_DELETE(pool, kMemPoolAlloc);
    // Null lets a later initialisation create the pool again.
    pool = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_InstancedPoolInit(CreatePool, DestroyPool, 0, &s_InstancedPool);
RegisterRuntimeInitializeAndCleanup s_IndirectPoolInit(CreatePool, DestroyPool, 0, &s_IndirectPool);
}

MemoryPool* GetInstancedMeshIntermediateRendererPool() { return s_InstancedPool; }
MemoryPool* GetIndirectMeshIntermediateRendererPool() { return s_IndirectPool; }
