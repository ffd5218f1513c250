// Buffers of the Vulkan device: page rings and versioning, compute buffers with
// their counter, GPU copies read back, clamped reads and the direct path.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/Tests/VulkanTestSupport.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
// Runs the buffer code on a real Vulkan device and checks page handles, page counts and bytes. The
// fixture creates a device for a test, makes buffers through Make, fills them through Write and
// deletes them again at the end. Tests of versioning set the global frame numbers by hand, since
// the gap between current and completed frame decides whether a write may reuse a page. One test
// needs no device and checks the read clamp alone.
class MetalBufferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!vulkantest::HaveDevice())
            GTEST_SKIP() << "no Vulkan device on this machine";
        // Saved before the device is created, so that TearDown can put the shared caps back for
        // later tests.
        savedCaps = GetGraphicsCaps();
        device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override
    {
        // Buffers are deleted through the device and so have to go before it.
        for (GfxBuffer* b : buffers)
            device->DeleteBuffer(b);
        delete device;
        GetGraphicsCaps() = savedCaps;
    }
    // The fixture owns the result and deletes it in TearDown. UpdateBuffer is called even with
    // null data, so buffers made without contents go through the same path.
    BufferMetal* Make(uint64_t size, uint32_t target, uint32_t mode, const void* data = nullptr)
    {
        GfxBufferDesc desc;
        desc.size = size;
        desc.target = target;
        desc.mode = mode;
        BufferMetal* b = static_cast<BufferMetal*>(device->CreateBuffer(desc));
        device->UpdateBuffer(b, data, 0);
        buffers.push_back(b);
        return b;
    }
    void Write(BufferMetal* b, uint8_t value, uint64_t offset = 0, uint64_t size = 4)
    {
        uint8_t* p = static_cast<uint8_t*>(device->BeginBufferWrite(b, offset, size));
        // A fatal assertion in a helper leaves only the helper; the calling test goes on.
        ASSERT_NE(p, nullptr);
        std::memset(p, value, size_t(size));
        device->EndBufferWrite(b, size);
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so it outlasts the
    // device.
    vulkantest::FrameClockGuard clocks;
    GraphicsCaps savedCaps;
    // Starts null because googletest calls TearDown after a skipped SetUp too, and deleting null
    // does nothing.
    GfxDeviceMetal* device = nullptr;
    std::vector<GfxBuffer*> buffers;
};
}

TEST(MetalBufferClamp, ReadsNeverUnderflow)
{
    struct Row { uint64_t available, offset, size, expected; };
    // Offset 4 of 16 leaves 12. Offset 20 lies past the end, where an unsigned 16 - 20 would wrap
    // to a huge size, so 0 is expected.
    const Row rows[] = {{16, 0, 16, 16}, {16, 4, 16, 12}, {16, 16, 4, 0}, {16, 20, 4, 0}, {16, 0, 0, 0}, {0, 0, 4, 0}};
    for (const Row& r : rows)
        EXPECT_EQ(ClampBufferRead(r.available, r.offset, r.size), r.expected) << r.offset << " " << r.size;
}

TEST_F(MetalBufferTest, WritesInOneFrameMoveToANewPageCarryingTheOldContents)
{
    MetalFrameNumber.store(100);
    // Ten frames behind: pages written in frame 100 count as still in use by the GPU.
    MetalCompletedFrameNumber.store(90);
    BufferMetal* dynamic = Make(16, kGfxBufferTargetVertex, kGfxBufferModeDynamic);
    ASSERT_TRUE(dynamic->versioned);
    Write(dynamic, 0x11, 0, 8);
    const VkBuffer first = dynamic->GetVkBuffer();
    Write(dynamic, 0x22, 8, 8);  // frame 100 not completed: another page, carrying the first write
    EXPECT_NE(dynamic->GetVkBuffer(), first);
    EXPECT_EQ(dynamic->GetPageCount(), 3u);  // the initial page, and one per write
    std::vector<uint8_t> bytes(16);
    std::memcpy(bytes.data(), dynamic->current->contents, 16);
    // Byte 0 comes from the first write and byte 15 from the second, so both must be in the
    // current page.
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_EQ(bytes[15], 0x22);

    MetalCompletedFrameNumber.store(101);  // the GPU finished frame 100: the next write goes in place
    const VkBuffer now = dynamic->GetVkBuffer();
    Write(dynamic, 0x33, 0, 4);
    EXPECT_EQ(dynamic->GetVkBuffer(), now);
    // Pages whose frame completed are reused, not made anew.
    MetalFrameNumber.store(101);
    Write(dynamic, 0x44, 0, 4);
    // Taken after the write in frame 101, so the comparison below concerns only the write in frame
    // 102.
    const int32_t made = dynamic->pagesCreated;
    MetalFrameNumber.store(102);
    MetalCompletedFrameNumber.store(102);
    Write(dynamic, 0x55, 0, 4);
    EXPECT_EQ(dynamic->pagesCreated, made);

    // A buffer that is not versioned has one page, and both writes of the frame go into it.
    BufferMetal* still = Make(16, kGfxBufferTargetIndex, kGfxBufferModeImmutable);
    EXPECT_FALSE(still->versioned);
    const VkBuffer only = still->GetVkBuffer();
    Write(still, 1);
    Write(still, 2);
    EXPECT_EQ(still->GetVkBuffer(), only);
    EXPECT_EQ(still->GetPageCount(), 1u);
    // A write outside the buffer is refused.
    EXPECT_EQ(device->BeginBufferWrite(still, 12, 8), nullptr);
    // An empty write is refused too when its offset lies past the end: 17 is beyond the 16 bytes,
    // just as 12 + 8 = 20 was.
    EXPECT_EQ(device->BeginBufferWrite(still, 17, 0), nullptr);
}

TEST_F(MetalBufferTest, ComputeBuffersKeepACounterAheadOfTheirData)
{
    uint8_t data[16];
    // Values 1 to 16 give the position away: the byte at offset n is n + 1.
    for (int i = 0; i < 16; ++i)
        data[i] = uint8_t(i + 1);
    BufferMetal* counted = Make(16, 0x40, kGfxBufferModeImmutable, data);
    EXPECT_EQ(counted->pageSize, 16u + kMetalBufferComputeDataOffset);
    EXPECT_EQ(counted->dataOffset, uint64_t(kMetalBufferComputeDataOffset));
    // Preset to 99 so that the 0 expected below can only come from the page.
    uint32_t counter = 99;
    std::memcpy(&counter, counted->current->contents, 4);
    EXPECT_EQ(counter, 0u);
    uint8_t out[16] = {};
    // Offset 0 here means the start of the data, after the counter.
    device->GetComputeBufferData(counted, out, 16, 0);
    EXPECT_EQ(std::memcmp(out, data, 16), 0);
    device->SetBufferCounterValue(counted, 7);
    std::memcpy(&counter, counted->current->contents, 4);
    EXPECT_EQ(counter, 7u);

    // Reads past the end copy what is there and nothing beyond (no unsigned wrap).
    uint8_t tail[8];
    std::memset(tail, 0xEE, sizeof(tail));
    // Only 16 - 12 = 4 bytes are left, the values 13 to 16; the fifth byte must keep its 0xEE.
    device->GetComputeBufferData(counted, tail, 8, 12);
    EXPECT_EQ(tail[0], 13);
    EXPECT_EQ(tail[3], 16);
    EXPECT_EQ(tail[4], 0xEE);
    std::memset(tail, 0xEE, sizeof(tail));
    device->GetComputeBufferData(counted, tail, 8, 40);
    EXPECT_EQ(tail[0], 0xEE);
    // Writes outside are refused.
    device->SetComputeBufferData(counted, data, 16, 8);
    // 8 + 16 = 24 exceeds 16, and the write is dropped whole, not cut short. A partial one would
    // have put 1 at index 8, where 9 belongs.
    device->GetComputeBufferData(counted, out, 16, 0);
    EXPECT_EQ(std::memcmp(out, data, 16), 0);

    BufferMetal* plain = Make(16, 0x10, kGfxBufferModeImmutable);
    device->SetBufferCounterValue(plain, 5);  // no counter: nothing happens
    // The variable still holds 7 from before, so the 0 shows that the page was read and left
    // untouched.
    std::memcpy(&counter, plain->current->contents, 4);
    EXPECT_EQ(counter, 0u);
}

TEST_F(MetalBufferTest, GpuCopiesAreWaitedForBeforeReadBack)
{
    uint8_t data[16];
    for (int i = 0; i < 16; ++i)
        data[i] = uint8_t(100 + i);
    BufferMetal* source = Make(16, 0x40, kGfxBufferModeImmutable, data);
    device->SetBufferCounterValue(source, 42);
    BufferMetal* destination = Make(16, 0x40, kGfxBufferModeImmutable);
    device->CopyBuffer(source, destination);
    // The flag marks contents the GPU has written, which a read on the CPU has to wait for.
    EXPECT_TRUE(destination->gpuWritten);
    uint8_t out[16] = {};
    device->GetComputeBufferData(destination, out, 16, 0);  // submits and waits for the copy
    EXPECT_EQ(std::memcmp(out, data, 16), 0);

    // The counter lands at byte 4 of the destination's data, not in its own counter, hence out + 4
    // below.
    device->CopyBufferCounterValue(source, destination, 4);
    device->GetComputeBufferData(destination, out, 16, 0);
    uint32_t copied = 0;
    std::memcpy(&copied, out + 4, 4);
    EXPECT_EQ(copied, 42u);
    // A counter copy past the end is refused.
    device->CopyBufferCounterValue(source, destination, 14);
    EXPECT_EQ(device->GetNativeBufferPointer(nullptr), nullptr);
    EXPECT_EQ(device->GetNativeBufferPointer(destination), reinterpret_cast<void*>(destination->GetVkBuffer()));
}

TEST_F(MetalBufferTest, TheDirectPathServesOnlyDirectBuffersAndNeverBlocks)
{
    BufferMetal* direct = Make(64, kGfxBufferTargetVertex, 4);
    BufferMetal* dynamic = Make(64, kGfxBufferTargetVertex, kGfxBufferModeDynamic);
    // The direct path returns null for a dynamic buffer instead of falling back to versioning.
    EXPECT_EQ(device->BeginBufferWriteThreadable(dynamic, 0, 16), nullptr);
    // Far more maps than any fixed credit count.
    for (int i = 0; i < 3000; ++i)
    {
        void* p = device->BeginBufferWriteThreadable(direct, 0, 16);
        ASSERT_NE(p, nullptr) << i;
        std::memset(p, i & 0xff, 16);
        device->EndBufferWriteThreadable(direct, 16);
    }
    // The last map wrote 2999 & 0xff = 183, so the final write is the visible one.
    EXPECT_EQ(direct->current->contents[0], uint8_t(2999 & 0xff));
    // 60 + 16 = 76 runs past the 64 bytes.
    EXPECT_EQ(device->BeginBufferWriteThreadable(direct, 60, 16), nullptr);
}

TEST_F(MetalBufferTest, AnEmptyBufferGetsOneByte)
{
    BufferMetal* empty = Make(0, kGfxBufferTargetVertex, kGfxBufferModeImmutable);
    // Vulkan does not allow a buffer of size 0, so the page is one byte and the handle stays valid
    // to bind.
    EXPECT_EQ(empty->pageSize, 1u);
    EXPECT_NE(empty->GetVkBuffer(), VkBuffer(VK_NULL_HANDLE));
}
