// The LOD group manager's records from a group's description: switch distances
// and fade bands, the selection they give with the LOD bias, caches that grow
// with new groups, and the packed fade values.
#include <gtest/gtest.h>

#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Camera/RenderNodePrepare.h"

namespace
{
LODGroupDescription TwoLevels(int32_t fadeMode)
{
    LODGroupDescription group;
    group.instanceID = 42;
    group.fadeMode = fadeMode;
    group.levelCount = 2;
    group.levels[0] = {0.5f, 0.2f, 1};
    group.levels[1] = {0.1f, 0.0f, 1};
    return group;
}

LODParameters Ortho(float size)
{
    LODParameters camera;
    camera.isOrthographic = 1;
    camera.orthoSize = size;
    return camera;
}
} // namespace

TEST(LODGroupManagerTest, RecordsAndSelection)
{
    LODGroupManager manager;
    const int32_t index = manager.AddGroupRecord(LODGroupRecord());
    EXPECT_EQ(1, index);
    manager.UpdateGroupRecord(index, TwoLevels(1), Vector3f(0, 0, 0), 10.0f);
    const LODGroupRecord& record = manager.GetGroupRecord(index);
    EXPECT_FLOAT_EQ(20.0f, record.switchDistances[0]);
    EXPECT_FLOAT_EQ(100.0f, record.switchDistances[1]);
    EXPECT_FLOAT_EQ(100.0f, record.maxDistance);
    // Band of level 0: 20 - 10 / (0.5 + 0.2 x (1 - 0.5)) = 20 - 16.667.
    float band;
    std::memcpy(&band, &record.fadeData[0], 4);
    EXPECT_NEAR(3.3333f, band, 1e-3f);

    // Orthographic: c = 2 x size / bias.
    struct Case
    {
        float size, bias;
        uint8_t mask;
        float fade;
    } cases[] = {
        {5.0f, 1.0f, 1, 0.0f},          // c = 10: level 0, outside the band
        {9.0f, 1.0f, 3, 2.0f / 3.333f}, // c = 18: inside level 0's band
        {9.0f, 2.0f, 1, 0.0f},          // bias 2: as if twice as close
        {30.0f, 1.0f, 2, 0.0f},         // c = 60: level 1
        {60.0f, 1.0f, 0, 0.0f},         // beyond every level
    };
    int32_t camera = 100;  // a camera of its own per case: a camera's selection is kept for a millisecond
    for (const Case& c : cases)
    {
        manager.SetLODBias(c.bias);
        const LODDataArray data = manager.CalculateLODMasks(++camera, Ortho(c.size), 0.0f);
        ASSERT_EQ(2u, data.count);
        EXPECT_EQ(c.mask, data.masks[1]) << c.size << " bias " << c.bias;
        EXPECT_NEAR(c.fade, data.fades[1], 1e-3f) << c.size << " bias " << c.bias;
    }
}

TEST(LODGroupManagerTest, CachesGrowWithNewGroups)
{
    LODGroupManager manager;
    const int32_t first = manager.AddGroupRecord(LODGroupRecord());
    manager.UpdateGroupRecord(first, TwoLevels(0), Vector3f(0, 0, 0), 10.0f);
    EXPECT_EQ(2u, manager.CalculateLODMasks(1, Ortho(5.0f), 0.0f).count);
    // A group added after the cache was made is in it, culled until the next selection.
    const int32_t second = manager.AddGroupRecord(LODGroupRecord());
    const LODDataArray data = manager.CalculateLODMasks(1, Ortho(5.0f), 0.0f);
    ASSERT_EQ(3u, data.count);
    EXPECT_EQ(0, data.masks[second]);
    EXPECT_EQ(second, manager.RemoveGroupRecord(first));  // the last record, from index 2, took its place
}

TEST(LODGroupManagerTest, PackedFades)
{
    struct Case
    {
        uint8_t renderer, active;
        float fade;
        uint32_t packed;
    } cases[] = {
        {1, 3, 0.0001f, 0x20041u}, {2, 3, 0.0001f, 0x30041u}, {1, 3, 0.5f, 0x27FBDu}, {1, 3, 1.0f, 0x2FFBDu},
        {3, 3, 0.5f, 0u}, {1, 1, 0.5f, 0x17FFFu}, {1, 1, 0.0f, 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.packed, ComputeLODFadePacked(c.renderer, c.active, c.fade))
            << int(c.renderer) << " " << int(c.active) << " " << c.fade;
}
