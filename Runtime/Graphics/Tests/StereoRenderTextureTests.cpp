// Pooled per-eye targets: one or two textures by stereo usage, double
// allocation and release without allocation refused with their errors.
#include <gtest/gtest.h>

#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/StereoRenderTexture.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

namespace
{
// Adds the render buffer manager, the pool behind StereoRenderTexture, to the texture device
// fixture.
struct StereoRenderTextureTest : texturetest::TextureDeviceTest
{
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        CreateRenderBufferManager();
    }
    void TearDown() override
    {
        // The pooled textures are released before the base class tears down the device they were
        // created on.
        GetRenderBufferManager()->CleanupAll();
        TextureDeviceTest::TearDown();
    }
};
} // namespace

TEST_F(StereoRenderTextureTest, EyesByStereoUsage)
{
    struct Case
    {
        uint32_t usage;
        // Of these values, usage 1 alone gives each eye its own texture. For the others both eyes
        // return the same one, so GetEye(1) is never null after a successful allocation.
        bool twoTextures;
    } cases[] = {{0, false}, {1, true}, {2, false}, {3, false}};
    for (const Case& c : cases)
    {
        RenderTextureDesc desc;
        desc.width = desc.height = 16;
        desc.vrUsage = c.usage;
        StereoRenderTexture target;
        EXPECT_TRUE(target.IsEmpty());
        target.Allocate(desc);
        ASSERT_FALSE(target.IsEmpty()) << c.usage;
        EXPECT_EQ(c.twoTextures, target.GetEye(1) != target.GetEye(0)) << c.usage;
        EXPECT_NE(nullptr, target.GetEye(1));
        target.Release();
        EXPECT_TRUE(target.IsEmpty());
    }
}

TEST_F(StereoRenderTextureTest, DoubleAllocationAndStrayReleaseAreRefused)
{
    RenderTextureDesc desc;
    desc.width = desc.height = 16;
    StereoRenderTexture target;
    target.Release();
    EXPECT_TRUE(console.Contains("Can't release a temp StereoRenderTexture that is not allocated."));
    target.Allocate(desc);
    RenderTexture* first = target.GetEye(0);
    // The refused call must keep the first texture: overwriting the pointer would leave that
    // texture unreturned to the pool.
    target.Allocate(desc);
    EXPECT_TRUE(console.Contains("StereoRenderTexture already allocated."));
    EXPECT_EQ(first, target.GetEye(0));
    const int32_t freeBefore = GetRenderBufferManager()->GetTextures().GetFreeCount();
    target.Release();
    // Release puts the texture on the manager's free list. The count rises by exactly one, so the
    // refused second allocation has left nothing extra to return.
    EXPECT_EQ(freeBefore + 1, GetRenderBufferManager()->GetTextures().GetFreeCount());
}
