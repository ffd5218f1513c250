// Frames on the main graphics device as the player loop's systems drive them:
// when frames begin, end and are presented, for a device that presents right
// after drawing, one that defers presentation to the next frame, and a lost one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Runtime/GfxDevice/BatchRendering.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Tests/BatchedFrame.h"
#include "Runtime/GfxDevice/Tests/ThreadedDeviceSupport.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Utilities/Argv.h"

namespace
{
class FrameTestDevice : public GfxDeviceRecording
{
public:
    bool deferPresent = false;
    bool lost = false;
    bool PresentsAfterDraw() const override { return !deferPresent; }
    bool IsValidState() override { return !lost; }
    bool HandleInvalidState() override { return false; }
};

// The frame calls of the device's log, one letter each: B begin, E end, P present,
// S the frame sent without a present.
std::string FrameCalls(const GfxDeviceRecording& device)
{
    std::string calls;
    for (const std::string& line : device.GetLog())
    {
        if (line == "BeginFrame")
            calls += 'B';
        else if (line == "EndFrame")
            calls += 'E';
        else if (line.rfind("PresentFrame", 0) == 0)
            calls += line == "PresentFrame interval=-1" ? 'P' : '?';
        else if (line == "SubmitFrameWithoutPresent")
            calls += 'S';
    }
    return calls;
}

class PlayerFrameTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        m_Saved = GetPlayerLoopSystemTable();
        RegisterPlayerLoopCallbacks();
        ResetPlayerFrameState();
    }
    void TearDown() override
    {
        DestroyMainGfxDevice();
        ResetPlayerFrameState();
        GetPlayerLoopSystemTable() = m_Saved;
        ObjectModelTest::TearDown();
    }
    // The frame systems that touch the device, in loop order.
    static void Frame()
    {
        for (const char* name : {"EarlyUpdate/PresentBeforeUpdate", "PostLateUpdate/FinishFrameRendering",
                 "PostLateUpdate/BatchModeUpdate", "PostLateUpdate/PlayerSendFrameComplete", "PostLateUpdate/PresentAfterDraw"})
            (*GetPlayerLoopSlot(name))();
    }
    PlayerLoopSystemTable m_Saved;
};
}

TEST_F(PlayerFrameTest, FramesArePresentedAfterDrawOrAtTheNextFrame)
{
    struct Case
    {
        const char* name;
        bool deferPresent;
        bool lost;
        // Frame calls of three frames, frames separated by '|'.
        const char* expected;
        bool batchmode = false;
    };
    const Case cases[] = {
        {"presents after draw", false, false, "BEP|BEP|BEP"},
        // The first frame is shown at once; later ones before the next frame's update
        // (the one waiting at start-up counts as drawn).
        {"defers presentation", true, false, "PBEP|BE|PBE"},
        // Nothing is drawn; the frame step still presents what the device shows.
        {"device lost", false, true, "P|P|P"},
        // Nothing is drawn or presented by the player; each frame's work is still sent.
        {"batch mode", false, false, "S|S|S", true},
        {"batch mode, deferring device", true, false, "S|S|S", true},
    };
    const bool savedBatchmode = IsBatchmode();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FrameTestDevice* device = SEDGE_NEW(FrameTestDevice, kMemGfxDevice)();
        device->deferPresent = c.deferPresent;
        device->lost = c.lost;
        SetBatchmode(c.batchmode);
        SetMainGfxDevice(device);
        ResetPlayerFrameState();
        const int32_t presentedBefore = GetPresentedFrameCount();
        std::string calls;
        int presents = 0;
        for (int frame = 0; frame < 3; ++frame)
        {
            device->ClearLog();
            Frame();
            const std::string frameCalls = FrameCalls(*device);
            presents += int(std::count(frameCalls.begin(), frameCalls.end(), 'P'));
            calls += (frame == 0 ? "" : "|") + frameCalls;
        }
        EXPECT_EQ(c.expected, calls);
        EXPECT_EQ(presents, GetPresentedFrameCount() - presentedBefore);
        DestroyMainGfxDevice();
    }
    SetBatchmode(savedBatchmode);
}

namespace
{
GfxDevice* MakeDeferringDevice(int32_t)
{
    FrameTestDevice* device = SEDGE_NEW(FrameTestDevice, kMemGfxDevice)();
    device->deferPresent = true;
    return device;
}

// `batches` dynamic batches of two quads: one draw call and two batched objects each.
void DrawBatches(GfxDevice& device, int batches)
{
    static const float kQuad[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    static const uint16_t kIndices[4] = {0, 1, 2, 3};
    const uint32_t channels = 1u << kShaderChannelVertex;
    for (int b = 0; b < batches; ++b)
    {
        device.BeginDynamicBatching(channels, channels, 12, nullptr, 8, 8, kPrimitiveQuads);
        for (float x : {1.0f, 2.0f})
            device.DynamicBatchMesh(batchedframe::Translation(x, 0), reinterpret_cast<const uint8_t*>(kQuad), 0, 4, kIndices, 4,
                PackBatchStream(12, 12, 0), 0);
        device.EndDynamicBatching(0);
    }
}
}

// What the player keeps of a frame's statistics when it ends them, for readers
// that run after the reset (the performance reporting slot).
TEST_F(PlayerFrameTest, EndedFramesKeepTheirDrawCallsAndBatches)
{
    struct Case
    {
        const char* name;
        int32_t mode;
        GfxDeviceFactory factory;
        // Draw calls kept after each of three frames drawing 1, 2 and 3 batches.
        int32_t expected[3];
    };
    const Case cases[] = {
        {"direct, presents after draw", kGfxThreadingModeDirect, gfxtest::MakeRecordingDevice, {1, 2, 3}},
        // Ended at the next frame's start.
        {"direct, defers presentation", kGfxThreadingModeDirect, MakeDeferringDevice, {0, 1, 2}},
        {"client without a render thread", kGfxThreadingModeNonThreaded, gfxtest::MakeRecordingDevice, {1, 2, 3}},
        // The render thread counts; the client sees its snapshot of the frame before.
        {"render thread", kGfxThreadingModeThreaded, gfxtest::MakeRecordingDevice, {0, 1, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gfxtest::DeviceArrangement arrangement(c.mode, c.factory);
        ResetPlayerFrameState();
        for (int frame = 0; frame < 3; ++frame)
        {
            for (const char* name : {"EarlyUpdate/PresentBeforeUpdate", "EarlyUpdate/ResetFrameStatsAfterPresent"})
                (*GetPlayerLoopSlot(name))();
            DrawBatches(*arrangement.device, frame + 1);
            for (const char* name : {"PostLateUpdate/FinishFrameRendering", "PostLateUpdate/PlayerSendFrameComplete",
                     "PostLateUpdate/PresentAfterDraw", "PostLateUpdate/ProfilerEndFrame"})
                (*GetPlayerLoopSlot(name))();
            arrangement.Flush();
            EXPECT_EQ(c.expected[frame], GetLastFrameStats().drawCalls) << "frame " << frame;
            EXPECT_EQ(2 * c.expected[frame], GetLastFrameStats().batchedObjects) << "frame " << frame;
        }
        // The counts being kept leave the device's own block reset.
        if (c.mode != kGfxThreadingModeThreaded && c.factory == gfxtest::MakeRecordingDevice)
        {
            EXPECT_EQ(0, arrangement.device->GetFrameStats().drawCalls);
        }
    }
}

TEST_F(PlayerFrameTest, EndOfFrameWorkRunsInsideItsDebugGroup)
{
    GfxDeviceRecording* device = SEDGE_NEW(GfxDeviceRecording, kMemGfxDevice)();
    SetMainGfxDevice(device);
    SendFrameComplete(true);
    std::string groups;
    for (const std::string& line : device->GetLog())
        if (line.find("DebugGroup") != std::string::npos)
            groups += line + ";";
    EXPECT_EQ("BeginDebugGroup PlayerEndOfFrame;EndDebugGroup PlayerEndOfFrame;", groups);
}

TEST_F(PlayerFrameTest, EachFrameWritesTheTimeValuesShadersRead)
{
    GfxDeviceRecording* device = SEDGE_NEW(GfxDeviceRecording, kMemGfxDevice)();
    SetMainGfxDevice(device);
    int delta = -1;
    ASSERT_TRUE(GetBuiltinVectorPropertyIndex("sedge_DeltaTime", delta));
    device->GetBuiltinParamValuesForWrite().vectors[delta] = Vector4f(0, 0, 0, 0);
    (*GetPlayerLoopSlot("Initialization/PlayerUpdateTime"))();
    // The delta is clamped to at least 5 ms, so a written value is never zero.
    EXPECT_LT(0.0f, device->GetBuiltinParamValues().vectors[delta].x);
    EXPECT_LT(0.0f, device->GetBuiltinParamValues().vectors[delta].y);
}

namespace
{
std::string s_HookCalls;
template<char Name>
void RecordHook() { s_HookCalls += Name; }
void RecordOverlay(int display) { s_HookCalls += "o" + std::to_string(display); }
void RecordImmediateGui(int display) { s_HookCalls += "g" + std::to_string(display); }
}

TEST_F(PlayerFrameTest, HooksRunFromTheirSystemsInOrderWhenFilled)
{
    GfxDeviceRecording* device = SEDGE_NEW(GfxDeviceRecording, kMemGfxDevice)();
    SetMainGfxDevice(device);
    struct Case
    {
        const char* system;
        const char* expected;
    };
    // Each system calls its hooks, in their order, and no other hook.
    const Case cases[] = {
        {"PostLateUpdate/PlayerSendFrameStarted", "XABR"},
        {"PostLateUpdate/PlayerUpdateCanvases", "12"},
        {"PostLateUpdate/PlayerEmitCanvasGeometry", "34"},
        {"EarlyUpdate/PlayerCleanupCachedData", "C"},
        {"PostLateUpdate/FinishFrameRendering", "o0g0"},
        {"PostLateUpdate/PlayerSendFrameComplete", "F"},
        {"PostLateUpdate/PlayerSendFramePostPresent", "P"},
    };
    PlayerLoopHooks& hooks = GetPlayerLoopSystemTable().hooks;
    const PlayerLoopHooks saved = hooks;
    hooks.FrameStartHookXR = &RecordHook<'X'>;
    hooks.FrameStartHookA = &RecordHook<'A'>;
    hooks.FrameStartHookB = &RecordHook<'B'>;
    hooks.BeforeRenderHook = &RecordHook<'R'>;
    hooks.CanvasUpdateHook1 = &RecordHook<'1'>;
    hooks.CanvasUpdateHook2 = &RecordHook<'2'>;
    hooks.CanvasGeometryHook1 = &RecordHook<'3'>;
    hooks.CanvasGeometryHook2 = &RecordHook<'4'>;
    hooks.CachedDataCleanupHook = &RecordHook<'C'>;
    hooks.CanvasOverlayHook = &RecordOverlay;
    hooks.ImmediateGuiRenderHook = &RecordImmediateGui;
    hooks.FrameCompleteHookXR = &RecordHook<'F'>;
    hooks.PostPresentHookXR = &RecordHook<'P'>;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.system);
        s_HookCalls.clear();
        (*GetPlayerLoopSlot(c.system))();
        EXPECT_EQ(c.expected, s_HookCalls);
    }
    EXPECT_TRUE(IsFrameAwaitingPresent());

    // Empty hooks are skipped: the same systems run with nothing filled.
    hooks = PlayerLoopHooks{};
    s_HookCalls.clear();
    for (const Case& c : cases)
        (*GetPlayerLoopSlot(c.system))();
    EXPECT_EQ("", s_HookCalls);
    hooks = saved;
}
