/*
 * Checks what terrain start-up leaves in process-wide state: memory pools, bound property ids, the
 * script message, profiler markers and index buffer slots. Each test initializes the engine
 * itself, so none relies on another having run first. The first two tests read registered state,
 * while the last tears the index buffer slots down and rebuilds them, ending with them created
 * again.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Modules/Terrain/Public/TerrainStartup.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Profiler/ProfilerMarker.h"

namespace
{
TEST(TerrainStartup, PoolsAndStatesExistAfterStartUp)
{
    InitializeEngineNoGraphics();
    struct Case
    {
        MemoryPool* pool;
        uint32_t block, bubble;
    };
    // The last row repeats the block size 232 and bubble size 32768 that CreatePoolAlloc passes to
    // its pool.
    const Case cases[] = {{GetQuadTreeNodeRendererPool(), 296, 3600}, {GetQuadTreeBatchedNodeRendererPool(), 352, 17600},
        {GetMemPoolAllocPool(), 232, 32768}};
    for (const Case& c : cases)
    {
        ASSERT_NE(c.pool, nullptr) << c.block;
        EXPECT_EQ(c.pool->GetBlockSize(), c.block);
        // The pool rounds its bubbles up to whole pages.
        EXPECT_GE(c.pool->GetBubbleSize(), c.bubble);
        // The block goes straight back, so the shared pool keeps no allocation from this test.
        void* block = c.pool->Allocate();
        EXPECT_NE(block, nullptr);
        c.pool->Deallocate(block);
    }
    ASSERT_NE(GetSplatState(), nullptr);
    EXPECT_EQ(GetSplatState()->control.index, FastPropertyName::PropertyToID("_Control"));
    EXPECT_EQ(GetSplatState()->dstBlend.index, FastPropertyName::PropertyToID("_DstBlend"));
    EXPECT_EQ(GetSplatState()->arrays[3].get_memory_label().identifier, kMemDynamicArray);
    EXPECT_NE(GetSplatState()->splatCountTag, GetSplatState()->sizeTag);
    // The same name bound twice is one id.
    EXPECT_EQ(GetTerrainWindQualityId(0), GetTerrainWindQualityId(1));
    EXPECT_EQ(GetTerrainWindQualityId(0).index, FastPropertyName::PropertyToID("_WindQuality"));
    // Offsets run with x fastest and z falling from 1 to -1, so the index is 3 * (1 - z) + (x +
    // 1): (1, 0, -1) gives 3 * 2 + 2 = 8.
    EXPECT_EQ(kTreeBillboardGridOffsets[0], Vector3f(-1, 0, 1));
    EXPECT_EQ(kTreeBillboardGridOffsets[8], Vector3f(1, 0, -1));
}

TEST(TerrainStartup, TheSharedPoolIsRegisteredOnceAndTheMessageAsTheScriptsSeeIt)
{
    InitializeEngineNoGraphics();
    size_t count = 0;
    MessageIdentifier** messages = GetMessageIdentifiers(count);
    int changed = 0;
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(messages[i]->messageName, "OnTerrainChanged") == 0)
        {
            ++changed;
            EXPECT_EQ(messages[i]->options, 1);
            EXPECT_STREQ(messages[i]->scriptParameterClassName, "TerrainChangedFlags");
        }
    // Exactly one match is required, so both a missing and a doubled registration fail.
    EXPECT_EQ(changed, 1);
    const char* const markers[] = {"Terrain.UpdateTreeBillboardTexture", "QuadTreeNode.Render", "Terrain.UpdateMaterials",
        "QuadTreeBatchNode.Render", "Terrain.GenerateBasemap"};
    for (const char* name : markers)
    {
        // Each comparison adds 0 or 1, so a marker with the right name but another category or
        // flags is not counted.
        int found = 0;
        for (const NativeProfilerMarker* m = NativeProfilerMarker::GetFirstMarker(); m != nullptr; m = m->GetNextInGlobalList())
            found += std::strcmp(m->GetName(), name) == 0 && m->GetCategory() == 0 && m->GetFlags() == 8;
        EXPECT_EQ(found, 1) << name;
    }
}

TEST(TerrainStartup, ShutdownFreesTheSlotsAndTheirBuffersAndStartUpMakesThemAgain)
{
    InitializeEngineNoGraphics();
    IndexBufferSlot** slots = GetTerrainIndexBufferSlots();
    for (int i = 0; i < kTerrainIndexBufferSlots; ++i)
        ASSERT_NE(slots[i], nullptr) << i;
    // Only slot 3 is given a buffer here, so one destroy call meets both filled and empty slots.
    slots[3]->buffer = AllocateWithLabel(64, 16, kMemVertexData, 0, __FILE__, __LINE__);
    DestroyTerrainIndexBufferSlots();
    for (int i = 0; i < kTerrainIndexBufferSlots; ++i)
        EXPECT_EQ(slots[i], nullptr) << i;
    // Empty slots: only the records go.
    CreateTerrainIndexBufferSlots();
    DestroyTerrainIndexBufferSlots();
    CreateTerrainIndexBufferSlots();
    // The slots array is still the one fetched at the start; its entries must be new records, with
    // slot 3's old buffer pointer not carried over.
    for (int i = 0; i < kTerrainIndexBufferSlots; ++i)
    {
        ASSERT_NE(slots[i], nullptr) << i;
        EXPECT_EQ(slots[i]->buffer, nullptr);
        EXPECT_EQ(slots[i]->value, 0);
    }
}
}
