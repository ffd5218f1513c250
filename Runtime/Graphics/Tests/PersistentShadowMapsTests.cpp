// The per-camera table of shadow maps already rendered this frame: the first
// map stored for a light wins, a clear returns every texture to the pool and
// empties the table.
#include <gtest/gtest.h>

#include "Runtime/Camera/PersistentShadowMaps.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

namespace
{
struct PersistentShadowMapsTest : texturetest::TextureDeviceTest
{
    // The pool keeps returned textures for reuse; they belong to this test's device.
    void TearDown() override
    {
        GetRenderBufferManager()->CleanupAll();
        TextureDeviceTest::TearDown();
    }
};
}

TEST_F(PersistentShadowMapsTest, FirstMapWinsAndClearReturnsTheTextures)
{
    DestroyPersistentShadowMaps(nullptr);
    PersistentShadowMaps* table = CreatePersistentShadowMaps();
    ClearPersistentShadowMaps(*table);  // empty: nothing happens
    RenderBufferManager::Textures& pool = GetRenderBufferManager()->GetTextures();
    const int32_t freeBefore = pool.GetFreeCount();
    RenderTexture* map = pool.GetTempBufferBySize(256, 256, 24, 0, 0, 1);
    ASSERT_NE(nullptr, map);
    PersistentShadowMapData first;
    first.shadowMap = map;
    first.cascadeCount = 2;
    first.splitDistances[1] = 7;
    AddPersistentShadowMap(*table, first, 42);
    PersistentShadowMapData second;
    second.cascadeCount = 4;
    AddPersistentShadowMap(*table, second, 42);
    PersistentShadowMapData* found = FindPersistentShadowMap(*table, 42);
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(2, found->cascadeCount);
    EXPECT_EQ(map, found->shadowMap);
    EXPECT_EQ(7.0f, found->splitDistances[1]);
    EXPECT_EQ(nullptr, FindPersistentShadowMap(*table, 43));
    // An entry without a map is removed without a release.
    AddPersistentShadowMap(*table, PersistentShadowMapData(), 43);
    ClearPersistentShadowMaps(*table);
    EXPECT_EQ(nullptr, FindPersistentShadowMap(*table, 42));
    EXPECT_EQ(nullptr, FindPersistentShadowMap(*table, 43));
    EXPECT_EQ(freeBefore + 1, pool.GetFreeCount());
    DestroyPersistentShadowMaps(table);
}
