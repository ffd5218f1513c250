// The scratch allocator on a real device: chunk sizes, alignment, frame
// boundaries, reuse after completion, the full free list, trimming and failure.
#include <gtest/gtest.h>

#include <algorithm>

#include "Runtime/GfxDevice/vulkan/MetalScratchBuffer.h"
#include "Runtime/GfxDevice/vulkan/Tests/VulkanTestSupport.h"

namespace
{
void NextFrame(bool gpuCompletes)
{
    MetalFrameNumber.fetch_add(1);
    if (gpuCompletes)
        MetalCompletedFrameNumber.store(MetalFrameNumber.load() - 1);
}
}

TEST(MetalScratchBuffer, ChunkSizesAlignmentAndLabels)
{
    SEDGE_REQUIRE_VULKAN();
    vulkantest::FrameClockGuard clocks;
    MetalScratchBuffer general(0, 0x400000, 16, 4, kMetalResourceStorageShared);
    ScratchAllocation a, b;
    ASSERT_NE(general.Allocate(5 << 20, &a, 0), nullptr);
    EXPECT_EQ(general.GetCurrentChunkSize(), 8u << 20);
    EXPECT_STREQ(general.GetLastChunkLabel(), "ScratchBuffer0_0");
    NextFrame(true);
    ASSERT_NE(general.Allocate(100, &a, 256), nullptr);
    ASSERT_NE(general.Allocate(100, &b, 256), nullptr);
    EXPECT_EQ(a.offset, 0u);
    EXPECT_EQ(b.offset, 256u);
    EXPECT_EQ(a.buffer, b.buffer);
    EXPECT_EQ(b.frame, MetalFrameNumber.load());
    static_cast<uint8_t*>(b.contents)[b.offset + 99] = 7;  // mapped and writable

    MetalScratchBuffer small(0, 0x400000, 16, 4, kMetalResourceStorageShared);
    ASSERT_NE(small.Allocate(1024, &a, 0), nullptr);
    EXPECT_EQ(small.GetCurrentChunkSize(), 4u << 20);

    MetalScratchBuffer devicePrivate(3, 0x400000, 1, 1, kMetalResourceStoragePrivate);
    EXPECT_EQ(devicePrivate.Allocate(64, &a, 0), nullptr);  // no CPU address...
    EXPECT_NE(a.buffer, VkBuffer(VK_NULL_HANDLE));          // ...but a block of a device buffer
    EXPECT_EQ(a.contents, nullptr);
    EXPECT_STREQ(devicePrivate.GetLastChunkLabel(), "ScratchBuffer3");
    EXPECT_STREQ(devicePrivate.GetLabel(), "ScratchBuffer3");
}

TEST(MetalScratchBuffer, ANewFrameNeverFillsTheLastFramesChunk)
{
    SEDGE_REQUIRE_VULKAN();
    vulkantest::FrameClockGuard clocks;
    MetalScratchBuffer scratch(0, 0x10000, 16, 4, kMetalResourceStorageShared);
    ScratchAllocation first, second;
    scratch.Allocate(16, &first, 0);
    NextFrame(false);  // the GPU has not finished the first frame
    scratch.Allocate(16, &second, 0);
    EXPECT_NE(first.buffer, second.buffer);
    EXPECT_EQ(second.offset, 0u);
}

TEST(MetalScratchBuffer, ChunksAreReusedOnceTheirFrameCompleted)
{
    SEDGE_REQUIRE_VULKAN();
    vulkantest::FrameClockGuard clocks;
    MetalScratchBuffer scratch(0, 0x10000, 16, 4, kMetalResourceStorageShared);
    for (int frame = 0; frame < 40; ++frame)
    {
        ScratchAllocation a;
        ASSERT_NE(scratch.Allocate(256, &a, 0), nullptr);
        scratch.UpdateFrame();
        NextFrame(true);
    }
    // One chunk a frame, three frames' worth kept: a handful of buffers, not forty.
    EXPECT_LE(scratch.GetCreatedBufferCount(), 5);
    EXPECT_EQ(scratch.GetTargetChunks(), 3);
}

TEST(MetalScratchBuffer, AFullFreeListReplacesTheFrontChunksBuffer)
{
    SEDGE_REQUIRE_VULKAN();
    vulkantest::FrameClockGuard clocks;
    MetalScratchBuffer scratch(0, 0x1000, 16, 4, kMetalResourceStorageShared);
    for (int frame = 0; frame < 20; ++frame)
    {
        ScratchAllocation a;
        ASSERT_NE(scratch.Allocate(64, &a, 0), nullptr);
        NextFrame(false);  // the GPU never completes
    }
    EXPECT_EQ(scratch.GetFreeChunkCount() + 1, 16u);  // with the current one: never a 17th chunk
    EXPECT_EQ(scratch.GetCreatedBufferCount(), 20);
    MetalCompletedFrameNumber.store(MetalFrameNumber.load());
    ReleaseRetiredChunks(GetRetiredScratchChunks(), true);
}

TEST(MetalScratchBuffer, SurplusChunksAreTrimmedEverySixtyFrames)
{
    SEDGE_REQUIRE_VULKAN();
    vulkantest::FrameClockGuard clocks;
    MetalScratchBuffer scratch(0, 0x1000, 16, 4, kMetalResourceStorageShared);
    // A burst: twelve chunks in one frame (the first frame-update call).
    for (int i = 0; i < 12; ++i)
    {
        ScratchAllocation a;
        scratch.Allocate(0x1000, &a, 0);
    }
    scratch.UpdateFrame();
    NextFrame(true);
    // Then quiet frames, one small allocation each: the list only shrinks on the
    // 60th and 120th update, and never below the chunks it keeps.
    size_t previous = scratch.GetFreeChunkCount(), peak = previous;
    int shrinks = 0;
    for (int frame = 1; frame <= 130; ++frame)
    {
        ScratchAllocation a;
        scratch.Allocate(16, &a, 0);
        scratch.UpdateFrame();
        NextFrame(true);
        const size_t count = scratch.GetFreeChunkCount();
        if (count < previous)
        {
            ++shrinks;
            EXPECT_TRUE(frame == 59 || frame == 119) << "shrank after quiet frame " << frame;
        }
        peak = std::max(peak, count);
        previous = count;
    }
    EXPECT_GE(shrinks, 1);
    EXPECT_LT(scratch.GetFreeChunkCount(), peak);
    EXPECT_GE(scratch.GetFreeChunkCount(), 4u);
}

TEST(MetalScratchBuffer, AChunkThatCannotBeMadeFailsTheRequest)
{
    SEDGE_REQUIRE_VULKAN();
    vulkantest::FrameClockGuard clocks;
    MetalScratchBuffer scratch(0, 0x1000, 16, 4, kMetalResourceStorageShared);
    MetalScratchBuffer::FailNextChunkCreations(1);
    ScratchAllocation a;
    a.size = 99;
    EXPECT_EQ(scratch.Allocate(64, &a, 0), nullptr);
    EXPECT_EQ(a.buffer, VkBuffer(VK_NULL_HANDLE));
    EXPECT_EQ(a.size, 0u);
    EXPECT_FALSE(scratch.HasCurrentChunk());
    // The next request makes its chunk.
    EXPECT_NE(scratch.Allocate(64, &a, 0), nullptr);
    EXPECT_NE(a.buffer, VkBuffer(VK_NULL_HANDLE));
}
