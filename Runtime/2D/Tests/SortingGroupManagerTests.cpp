// The sorting-group manager with no groups registered, renderers' group slots
// and sorting keys.
#include <gtest/gtest.h>

#include "Runtime/2D/Sorting/SortingGroupManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Misc/GameObjectUtility.h"

// Checks the sorting-group manager in three steps: an update with no groups, a renderer whose slot
// 0 goes from an unregistered group ID back to kNoSortingGroup, and the packing of layer and order
// into one key. The engine must be running before the manager is fetched.
TEST(SortingGroupManager, NoGroupsAndRenderersWithoutOne)
{
    gameobject_test::EnsureEngine();
    SortingGroupManager* manager = GetSortingGroupManager();
    ASSERT_NE(manager, nullptr);
    manager->Update();
    dynamic_array<SortingGroupRecord> records(kMemTempAlloc);
    // Three entries go in, so an empty array afterwards shows that CopySortingData replaces the
    // contents and does not append.
    records.resize_initialized(3);
    manager->CopySortingData(records);
    EXPECT_TRUE(records.empty());

    const char* components[] = {"SpriteRenderer"};
    GameObject& go = CreateGameObject("Token", components, 1);
    SpriteRenderer* renderer = go.QueryComponent<SpriteRenderer>();
    renderer->SetSortingGroupID(7, 0);
    UpdateRendererSortingGroup(*renderer); // an unknown group is ignored
    EXPECT_EQ(renderer->GetSortingGroupID(0), 7u);
    renderer->SetSortingGroupID(kNoSortingGroup, 0);
    UpdateRendererSortingGroup(*renderer);
    EXPECT_EQ(renderer->GetSortingGroupID(0), kNoSortingGroup);
    DestroyObjectImmediate(&go);

    // Layer -1, order 5 against the default key 0x80008000.
    EXPECT_EQ(ComputeSortingKey(0, 0), 0x80008000u);
    // Each half is biased by 0x8000: layer -1 gives 0x7FFF in the high 16 bits and order 5 gives
    // 0x8005 in the low ones. Comparing keys as unsigned numbers therefore sorts by layer first
    // and then by order, negative values included.
    const uint32_t key = ComputeSortingKey(-1, 5);
    EXPECT_EQ(key >> 16, 0x8000u - 1);
    EXPECT_EQ(key & 0xFFFF, 0x8000u + 5);
}
