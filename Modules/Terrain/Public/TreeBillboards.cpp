// The tree billboards' start-up resources: property ids, the grid offsets, the
// marker, and the second registration of the shared pool of pool allocations.
#include "Modules/Terrain/Public/TerrainStartup.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
FastPropertyName s_LightDirections("_TerrainTreeLightDirections");
FastPropertyName s_LightColors("_TerrainTreeLightColors");
FastPropertyName s_CameraRight("_TreeBillboardCameraRight");
FastPropertyName s_CameraUp("_TreeBillboardCameraUp");
FastPropertyName s_CameraFront("_TreeBillboardCameraFront");
FastPropertyName s_CameraPos("_TreeBillboardCameraPos");
FastPropertyName s_Distances("_TreeBillboardDistances");

NativeProfilerMarker s_UpdateTexture(0, "Terrain.UpdateTreeBillboardTexture", 8);

MemoryPool* s_PoolAlloc = nullptr;
bool s_PoolAllocRegistered = false;
RuntimeInitializerNode s_PoolAllocNode;

void CreatePoolAlloc(void*)
{
    s_PoolAlloc = SEDGE_NEW(MemoryPool, kMemPoolAlloc)(kMemPoolAlloc, false, "MemPoolAlloc", 232, 32768, 16);
    RegisterMemoryPool(s_PoolAlloc);
}

void DestroyPoolAlloc(void*)
{
    if (s_PoolAlloc != nullptr)
        SEDGE_DELETE(s_PoolAlloc, kMemPoolAlloc);
    s_PoolAlloc = nullptr;
}

[[gnu::used]] const int s_Registered = (RegisterMemPoolAllocPool(), 0);
}

const Vector3f kTreeBillboardGridOffsets[9] = {Vector3f(-1, 0, 1), Vector3f(0, 0, 1), Vector3f(1, 0, 1), Vector3f(-1, 0, 0),
    Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(-1, 0, -1), Vector3f(0, 0, -1), Vector3f(1, 0, -1)};

// Two object files register the pool; the shared flag makes it one.
void RegisterMemPoolAllocPool()
{
    if (s_PoolAllocRegistered)
        return;
    s_PoolAllocRegistered = true;
    RegisterRuntimeInitializer(s_PoolAllocNode, &CreatePoolAlloc, &DestroyPoolAlloc, 1, nullptr);
}

MemoryPool* GetMemPoolAllocPool()
{
    return s_PoolAlloc;
}
