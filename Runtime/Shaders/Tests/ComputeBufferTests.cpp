/*
 * Covers the path of script data into a ComputeBuffer: the pure check of strides and ranges, the
 * guarded write that reaches the device, and the cleanup when a buffer dies. The fixture tests
 * read the recording device's log, so a refused write shows as an unchanged number of logged
 * lines. The lifetime test installs a device of its own to catch the IDs handed back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Shaders/ComputeBuffer.h"

namespace
{
struct ComputeBufferTest : gfxtest::RecordingDeviceTest
{
};
}

TEST_F(ComputeBufferTest, ScriptWritesAreCheckedAgainstTheBufferAndTheArray)
{
    // Four elements of 4 bytes, and of 16 bytes.
    ComputeBuffer small(4, 4, kComputeBufferStructured, 0);
    ComputeBuffer wide(4, 16, 0, 0);
    ComputeBuffer eight(4, 8, 0, 0);
    struct Case
    {
        const ComputeBuffer* buffer;
        int64_t start, count, elementSize;
        // The byte count the check returns; 0 stands for a refused write.
        uint64_t bytes;
        // A part of the expected error, or null when the error must stay empty.
        const char* message;
    } cases[] = {
        {&small, 0, 4, 4, 16, nullptr},
        {&small, 1, 3, 4, 12, nullptr},  // exactly up to the end
        {&small, 1, 4, 4, 0, "Accessing 16 bytes at offset 4 for Compute Buffer of size 16 bytes is not possible."},
        {&small, 0, 1, 12, 12, nullptr}, // 12 and 4 divide
        {&eight, 0, 1, 12, 0, "One of C# data stride (12 bytes) and Compute Buffer stride (8 bytes) should be multiple of other."},
        {&wide, 0, 3, 8, 0, "Data size (24 bytes) is not integer multiple of Compute Buffer stride (16 bytes)."},
        {&wide, 1, 2, 8, 0, "Compute Buffer offset (8 bytes) is not integer multiple of Compute Buffer stride (16 bytes)."},
        {&small, 0, 1, 0, 0, "should be multiple of other."},
        {&small, -1, 1, 4, 0, "is not possible."},
        // Counts whose byte size passes 64 bits name nothing in the buffer.
        {&small, 0, INT64_MAX / 2, 4, 0, "is not possible."},
    };
    // Offsets are start times the script's element size: start 1 and count 4 of 4 bytes cover
    // bytes 4 to 20, past the 16 that small holds. With wide, 3 elements of 8 bytes make 24, which
    // is no multiple of 16.
    for (const Case& c : cases)
    {
        std::string error;
        EXPECT_EQ(c.bytes, ComputeBuffer::ValidateSetData(*c.buffer, c.start, c.count, c.elementSize, "ComputeBuffer.SetData()", error))
            << c.start << " " << c.count << " " << c.elementSize;
        if (c.message)
        {
            // Position 0: the message must open with the method name that was passed in.
            EXPECT_EQ(0u, error.find("ComputeBuffer.SetData() : ")) << error;
            EXPECT_NE(std::string::npos, error.find(c.message)) << error;
        }
        else
            EXPECT_TRUE(error.empty()) << error;
    }
}

TEST_F(ComputeBufferTest, ScriptDataReachesTheDeviceOnlyWhenItFits)
{
    ComputeBuffer buffer(8, 4, kComputeBufferCounter, 0);
    ASSERT_NE(nullptr, buffer.GetGfxBuffer());
    EXPECT_EQ(0x90u, ComputeBuffer::TargetFlags(kComputeBufferCounter));
    EXPECT_EQ(0x20u, ComputeBuffer::TargetFlags(kComputeBufferRaw));
    const std::vector<float> values(6, 1.0f);
    std::string error;
    // Takes 4 of the 6 script values from index 2 and writes them from buffer element 4, so both
    // ranges stop exactly at their ends. At 4 bytes each, the device sees offset 16 and size 16.
    EXPECT_TRUE(buffer.SetDataFromScript(values.data(), 6, 2, 4, 4, 4, error)) << error;
    EXPECT_EQ(1u, Lines("SetComputeBufferData").size());
    EXPECT_NE(std::string::npos, Lines("SetComputeBufferData")[0].find("offset=16 size=16"));
    // The script's array must hold what it hands over: a start past its end, or
    // a count running off it, is refused and nothing is written.
    const struct { int64_t managedStart, count; } bad[] = {{5, 2}, {-1, 1}, {7, 0}, {0, 7}};
    for (const auto& b : bad)
    {
        error.clear();
        EXPECT_FALSE(buffer.SetDataFromScript(values.data(), 6, b.managedStart, 0, b.count, 4, error));
        EXPECT_NE(std::string::npos, error.find("Bad indices/count arguments")) << error;
    }
    EXPECT_EQ(1u, Lines("SetComputeBufferData").size());

    // A buffer too large for the device gets no device buffer; writes do nothing.
    ComputeBuffer huge(uint64_t(1) << 62, 16, 0, 0);
    EXPECT_EQ(nullptr, huge.GetGfxBuffer());
    huge.SetData(values.data(), 4, 0);
    EXPECT_EQ(1u, Lines("SetComputeBufferData").size());
    // The newest buffer comes first in the live list, and it is listed even without a device
    // buffer.
    EXPECT_EQ(&huge, ComputeBuffer::GetFirstLive());
}

namespace
{
// Notes the IDs handed back to it.
struct FlushRecordingDevice : GfxDeviceRecording
{
    std::vector<uint32_t> flushed;
    void FlushNativeResources(uint32_t id) override { flushed.push_back(id); }
};
}

TEST(ComputeBufferLifetime, DestroyedBufferDeletesItsDeviceBufferAndHandsBackItsID)
{
    FlushRecordingDevice device;
    // The devices must be in place before the buffer is built, as its creation and destruction go
    // through them.
    SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
    SetMainGfxDevice(&device);
    SetApiGfxDevice(&device);
    uint32_t id = 0;
    {
        ComputeBuffer buffer(4, 4, 0, 0);
        // Saved because the buffer is gone when the checks after the scope run.
        id = buffer.GetBufferID();
        EXPECT_NE(0u, id);
        EXPECT_EQ(&buffer, ComputeBuffer::GetFirstLive());
    }
    // Comparing the whole list also proves the ID was handed back exactly once.
    EXPECT_EQ(std::vector<uint32_t>{id}, device.flushed);
    EXPECT_NE(std::string::npos, device.GetLogText().find("DeleteBuffer"));
    EXPECT_EQ(nullptr, ComputeBuffer::GetFirstLive());
    // The device is a local of this test, so the global pointers must be cleared before it goes
    // out of scope.
    SetMainGfxDevice(nullptr);
    SetApiGfxDevice(nullptr);
}
