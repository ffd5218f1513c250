// The node renderers' start-up resources: their pools, property ids, markers,
// the terrain-changed message and the shared pool of pool allocations.
#include "Modules/Terrain/Public/TerrainStartup.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
MemoryPool* s_NodePool = nullptr;
MemoryPool* s_BatchedPool = nullptr;

FastPropertyName s_Cutoff("_Cutoff");
FastPropertyName s_NormalmapGenSize("_TerrainNormalmapGenSize");
FastPropertyName s_TilesScaleOffsets("_TerrainTilesScaleOffsets");
FastPropertyName s_HeightmapTexture("_TerrainHeightmapTexture");
FastPropertyName s_NormalmapTexture("_TerrainNormalmapTexture");
FastPropertyName s_MainTex("_MainTex");
FastPropertyName s_Wind("_Wind");
FastPropertyName s_WindQuality("_WindQuality");
FastPropertyName s_WindEnabled("_WindEnabled");
// Bound to the same name as s_WindQuality; GetTerrainWindQualityId hands this one out for a
// nonzero argument.
FastPropertyName s_WindQualityAgain("_WindQuality");
FastPropertyName s_GlobalWindTime("_GlobalWindTime");
FastPropertyName s_PatchInstanceData("_TerrainPatchInstanceData");
FastPropertyName s_HeightmapRecipSize("_TerrainHeightmapRecipSize");
FastPropertyName s_HeightmapScale("_TerrainHeightmapScale");

NativeProfilerMarker s_NodeRender(0, "QuadTreeNode.Render", 8);
NativeProfilerMarker s_UpdateMaterials(0, "Terrain.UpdateMaterials", 8);
NativeProfilerMarker s_BatchRender(0, "QuadTreeBatchNode.Render", 8);
NativeProfilerMarker s_GenerateBasemap(0, "Terrain.GenerateBasemap", 8);

MessageIdentifier s_TerrainChanged("OnTerrainChanged", MessageIdentifier::kSendToScripts, nullptr, "TerrainChangedFlags");

// The batched renderer's module state: an empty list and an empty name.
struct ListHead
{
    // Both links start at the node itself, so walking the empty list never meets a null. A plain
    // copy of the struct would still point at the source node.
    ListHead* previous = this;
    ListHead* next = this;
} s_BatchedRenderers;
core::string s_BatchedName(kMemString);

MemoryPool* CreatePool(const char* name, int blockSize, int bubbleSize)
{
    return SEDGE_NEW(MemoryPool, kMemTerrain)(kMemTerrain, false, name, blockSize, bubbleSize, 16);
}

// Takes the pointer by reference and clears it, so the getters return null after shutdown and a
// second call does nothing.
void DestroyPool(MemoryPool*& pool)
{
    if (pool != nullptr)
        SEDGE_DELETE(pool, kMemTerrain);
    pool = nullptr;
}

void CreatePools(void*)
{
    // The bubble sizes follow from the block sizes: 17600 is exactly 50 blocks of 352, while 3600
    // is 12 blocks of 296 with 48 left over. Change a block size and its bubble size together.
    s_NodePool = CreatePool("QuadTreeNodeRenderer", 296, 3600);
    s_BatchedPool = CreatePool("QuadTreeBatchedNodeRenderer", 352, 17600);
}

void DestroyPools(void*)
{
    // The pools go in the reverse of their creation order.
    DestroyPool(s_BatchedPool);
    DestroyPool(s_NodePool);
}

RegisterRuntimeInitializeAndCleanup s_PoolsAtStart(&CreatePools, &DestroyPools, -1);
// The comma expression runs the registration during static initialisation and yields 0. Nothing
// reads the constant, so the attribute is what keeps it from being dropped.
[[gnu::used]] const int s_PoolAllocRegistered = (RegisterMemPoolAllocPool(), 0);
}

MemoryPool* GetQuadTreeNodeRendererPool()
{
    return s_NodePool;
}

MemoryPool* GetQuadTreeBatchedNodeRendererPool()
{
    return s_BatchedPool;
}

FastPropertyName GetTerrainWindQualityId(int which)
{
    return which == 0 ? s_WindQuality : s_WindQualityAgain;
}
