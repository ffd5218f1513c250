// Command buffers and their GPU fences (a reference held per fence the buffer
// made, copied with the buffer, dropped by Clear) and the device-side records
// the executor runs, through ExecuteCommandBuffer on the recording device.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/CommandBuffer/RenderingCommandBuffer.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
struct CommandBufferFenceTest : texturetest::TextureDeviceTest
{
    ShaderPassContext context{kMemShader};
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        FillRecordingDeviceCaps(GetGraphicsCaps());
        // Fences are set up last, after the device and its caps; TearDown undoes the three steps
        // in reverse order.
        GPUFenceManager::Create();
    }
    void TearDown() override
    {
        GPUFenceManager::Destroy();
        GetGraphicsCaps().Reset();
        TextureDeviceTest::TearDown();
    }
    RenderingCommandBuffer* Make(const char* name) { return SEDGE_NEW(RenderingCommandBuffer, kMemTempAlloc)(kMemTempAlloc, name); }
    // The device calls the buffer's run made, in order, with the given prefixes.
    std::string Ran(RenderingCommandBuffer& buffer, std::initializer_list<const char*> prefixes)
    {
        // The device's log keeps growing through a test, so its length before the run marks where
        // this run's lines begin.
        const size_t before = device->GetLog().size();
        ExecuteCommandBuffer(buffer, context, nullptr, false, nullptr, 3, nullptr);
        const std::vector<std::string> log = device->GetLog();
        std::string ran;
        // The result follows the order of the log, not that of the prefixes. A prefix counts when
        // it stands at the very start of a line, and a line that starts with two of the prefixes
        // would be added twice.
        for (size_t i = before; i < log.size(); ++i)
            for (const char* prefix : prefixes)
                if (log[i].rfind(prefix, 0) == 0)
                    ran += (ran.empty() ? "" : "; ") + log[i];
        return ran;
    }
};

// The plug-in callbacks are plain function pointers with no fixture to write to, so they report
// through these file-scope variables.
int s_PluginEvents = 0;
int s_LastEvent = -1;
void* s_LastData = nullptr;
void OnPluginEvent(int32_t eventId)
{
    ++s_PluginEvents;
    s_LastEvent = eventId;
}
void OnPluginEventAndData(int32_t eventId, void* data)
{
    ++s_PluginEvents;
    s_LastEvent = eventId;
    s_LastData = data;
}
} // namespace

TEST_F(CommandBufferFenceTest, TheBufferHoldsItsFencesAndItsCopyHoldsThemToo)
{
    RenderingCommandBuffer* buffer = Make("fences");
    GPUFence* fence = buffer->CreateGPUFence(0, 2);
    ASSERT_NE(nullptr, fence);
    // The pool's pending list holds one reference, the buffer another.
    EXPECT_EQ(2, fence->references.load());
    // Waiting on a fence the buffer already holds adds no second entry to its list, as the size of
    // 1 shows.
    buffer->WaitOnGPUFence(fence, 1);
    ASSERT_EQ(1u, buffer->GetGPUFences().size());

    RenderingCommandBuffer* copy = RenderingCommandBuffer::CopyFrom(kMemTempAlloc, *buffer);
    // Pending list, buffer and copy hold one reference each. Clear then takes the count from 3 to
    // 2, and releasing the copy takes it to 1.
    EXPECT_EQ(3, fence->references.load());
    ASSERT_EQ(1u, copy->GetGPUFences().size());
    EXPECT_EQ(fence, copy->GetGPUFences()[0]);

    // Running inserts the fence on the device and waits on it.
    EXPECT_EQ("InsertGPUFence fence=1 stage=0 value=2; WaitOnGPUFence fence=1 stage=1",
        Ran(*copy, {"InsertGPUFence", "WaitOnGPUFence"}));

    buffer->Clear();
    EXPECT_TRUE(buffer->GetGPUFences().empty());
    EXPECT_EQ(2, fence->references.load());
    copy->Release();
    EXPECT_EQ(1, fence->references.load()) << "only the pending list's is left";
    buffer->Release();
}

TEST_F(CommandBufferFenceTest, WithoutFenceSupportNoFenceIsMade)
{
    // Without the manager the buffer has nowhere to get a fence from, which stands for a device
    // without fences. It is created again at the end of the test so that TearDown finds one to
    // destroy.
    GPUFenceManager::Destroy();
    RenderingCommandBuffer* buffer = Make("no fences");
    EXPECT_EQ(nullptr, buffer->CreateGPUFence(0, 2));
    EXPECT_TRUE(buffer->GetGPUFences().empty());
    // The failed request must leave no insert record behind, or a later run would meet a fence
    // that was never made.
    EXPECT_TRUE(buffer->GetStream().empty());
    buffer->Release();
    GPUFenceManager::Create();
}

TEST_F(CommandBufferFenceTest, ClearForgetsScriptHandlesAndACopyHasNone)
{
    RenderingCommandBuffer* buffer = Make("handles");
    buffer->AddScriptHandle(~uint64_t(0));
    EXPECT_EQ(1u, buffer->GetScriptHandleCount());
    RenderingCommandBuffer* copy = RenderingCommandBuffer::CopyFrom(kMemTempAlloc, *buffer);
    EXPECT_EQ(0u, copy->GetScriptHandleCount());
    buffer->Clear();
    EXPECT_EQ(0u, buffer->GetScriptHandleCount());
    copy->Release();
    buffer->Release();
}

// Records the engine runs on the device: plug-in events (with and without data),
// clearing the random-write targets and the single-pass stereo mode.
TEST_F(CommandBufferFenceTest, DeviceRecordsReachTheDevice)
{
    RenderingCommandBuffer* buffer = Make("device records");
    // The executor reads the record back from raw bytes, so the order and width of these fields
    // have to match its layout. The padding is a named field so that its bytes have a known value.
    struct PluginEvent
    {
        PluginEventCallback callback;
        int32_t eventID, padding;
    } event = {&OnPluginEvent, 7, 0};
    buffer->Append(kRenderCommandIssuePluginEvent, event);
    int payload = 0;
    struct PluginEventAndData
    {
        PluginEventAndDataCallback callback;
        int32_t eventID, padding;
        void* data;
    } withData = {&OnPluginEventAndData, 9, 0, &payload};
    buffer->Append(kRenderCommandIssuePluginEventAndData, withData);
    buffer->AppendRecord(kRenderCommandClearRandomWriteTargets, nullptr, 0);
    const int32_t stereoMode = 2;
    buffer->Append(kRenderCommandSetSinglePassStereo, stereoMode);
    // The counter outlives a single test, so it starts from zero here.
    s_PluginEvents = 0;
    // The event without data is left out of the prefixes and shows up through the callback count
    // instead: two calls, of which the last carried event 9, so event 7 ran first.
    const std::string ran = Ran(*buffer, {"ClearRandomWriteTargets", "IssuePluginEventAndData"});
    EXPECT_EQ("IssuePluginEventAndData event=9; ClearRandomWriteTargets", ran);
    EXPECT_EQ(2, device->GetSinglePassStereo());
    EXPECT_EQ(2, s_PluginEvents);
    EXPECT_EQ(9, s_LastEvent);
    EXPECT_EQ(&payload, s_LastData);
    buffer->Release();
    // The mode set by the record outlasts the run, so it is put back by hand.
    device->SetSinglePassStereo(0);
}
