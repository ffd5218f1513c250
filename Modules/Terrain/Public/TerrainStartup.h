#pragma once
// The terrain module's shared resources, created at engine start-up and released
// at shutdown so that terrain renderers find them ready: the renderers' memory
// pools, the splat state, the index-buffer slots, shader property and tag ids,
// profiler markers and the terrain-changed message. Main thread only.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Utilities/MemoryPool.h"

struct SplatState
{
    FastPropertyName control;
    dynamic_array<int32_t> arrays[14];
    FastPropertyName dstBlend;
    int32_t splatCountTag;
    int32_t nameTag;
    int32_t formatTag;
    int32_t sizeTag;

    SplatState();
};

struct IndexBufferSlot
{
    int32_t value = 0;
    void* buffer = nullptr; // vertex-data memory when present
};

enum
{
    kTerrainIndexBufferSlots = 16,
};

// Null before start-up and after shutdown.
MemoryPool* GetQuadTreeNodeRendererPool();
MemoryPool* GetQuadTreeBatchedNodeRendererPool();
MemoryPool* GetMemPoolAllocPool();
SplatState* GetSplatState();
IndexBufferSlot** GetTerrainIndexBufferSlots();

// Links the shared pool of pool allocations into the start-up list; a second call does nothing.
void RegisterMemPoolAllocPool();

// The start-up and shutdown steps of the index-buffer slots (order 0).
void CreateTerrainIndexBufferSlots();
void DestroyTerrainIndexBufferSlots();

// The tree billboards' grid offsets on the XZ plane, row by row.
extern const Vector3f kTreeBillboardGridOffsets[9];
// The quad-tree node renderer's wind-quality ids (the name is bound twice).
FastPropertyName GetTerrainWindQualityId(int which);
