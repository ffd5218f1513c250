/*
 * Checks which XR callback lists run at each point of a frame and in what order. Callbacks append
 * short marks to s_Calls, so a string such as "01" shows both which lists ran and their sequence.
 * The fixture installs the player loop systems, fills a fresh callback table and puts the saved
 * system table back afterwards. Tests fire single systems by name, call the frame functions
 * directly or run whole PlayerLoop frames, and one installs a graphics device that logs its
 * fences.
 */
#include <gtest/gtest.h>

#include <string>

#include "Modules/XR/XRFrameCallbacks.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"

namespace
{
std::string s_Calls;

// Adds just the one character mark points at, so each list can be given a pointer into one shared
// string.
void Record(const void* mark)
{
    s_Calls += *static_cast<const char*>(mark);
}

void RecordPause(const void* mark, bool paused)
{
    s_Calls += *static_cast<const char*>(mark);
    s_Calls += paused ? 't' : 'f';
}

// A device with a render thread: fences are numbered and what waits is noted.
class FencedDevice : public GfxDeviceRecording
{
public:
    uint32_t InsertCPUFence() override
    {
        s_Calls += 'i';
        return ++m_Fence;
    }
    void WaitOnCPUFence(uint32_t fence) override
    {
        s_Calls += 'w';
        s_Calls += std::to_string(fence);
    }

private:
    // Raised before it is returned, so the first fence is 1.
    uint32_t m_Fence = 0;
};

// A fresh table subscribed in every list, each list recording its own mark.
class XRFrameCallbacksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Saved = GetPlayerLoopSystemTable();
        RegisterPlayerLoopCallbacks();
        XRFrameCallbacksStatic().Destroy();
        XRFrameCallbacks& t = GetXRFrameCallbacks();
        CallbackArray<>* lists[] = {&t.beforeEarlyUpdate, &t.earlyUpdate, &t.update, &t.fixedUpdate, &t.frameStarted,
            &t.frameComplete, &t.postPresent, &t.reserved};
        const char* marks = "01234568";
        // List i gets character i of the string, so beforeEarlyUpdate records 0. The string skips
        // 7 because pauseChanged also passes a bool and needs RecordPause; the last list,
        // reserved, gets 8, which no trigger below produces.
        for (int i = 0; i < 8; ++i)
            lists[i]->Register(&Record, marks + i);
        t.pauseChanged.Register(&RecordPause, "7");
        s_Calls.clear();
    }
    void TearDown() override
    {
        XRFrameCallbacksStatic().Destroy();
        GetXRFrameCallbacks();
        GetPlayerLoopSystemTable() = m_Saved;
    }
    // The name must be that of a system with a function installed, as the slot is called directly.
    static void RunSystem(const char* name) { (*GetPlayerLoopSlot(name))(); }

    PlayerLoopSystemTable m_Saved;
};

TEST_F(XRFrameCallbacksTest, EachTriggerRunsItsListsInOrder)
{
    struct Case
    {
        void (*trigger)();
        const char* expected;
    };
    // One system may run two lists, as XREarlyUpdate does, and SendFrameComplete runs its list
    // only for true.
    const Case cases[] = {
        {[] { RunSystem("Initialization/XREarlyUpdate"); }, "01"},
        {[] { RunSystem("EarlyUpdate/XRUpdate"); }, "2"},
        {[] { RunSystem("FixedUpdate/XRFixedUpdate"); }, "3"},
        {[] { RunSystem("PostLateUpdate/PlayerSendFrameStarted"); }, "4"},
        {[] { SendFrameComplete(true); }, "5"},
        {[] { SendFrameComplete(false); }, ""},
        {[] { RunSystem("PostLateUpdate/PlayerSendFramePostPresent"); }, "6"},
        {[] { GetGlobalCallbacks().playerPauseChanged.Invoke(true); }, "7t"},
        {[] { GetGlobalCallbacks().playerPauseChanged.Invoke(false); }, "7f"},
    };
    for (const Case& c : cases)
    {
        s_Calls.clear();
        c.trigger();
        EXPECT_EQ(s_Calls, c.expected);
    }
}

TEST_F(XRFrameCallbacksTest, TheRenderSyncListRunsBeforeFrameStartedOnlyWhileItHasEntries)
{
    GetXRFrameCallbacks().renderSync.Register(&Record, "9");
    SendFrameStarted();
    SendFrameStarted();
    EXPECT_EQ(s_Calls, "9494");
    GetXRFrameCallbacks().renderSync.Unregister(&Record, "9");
    s_Calls.clear();
    SendFrameStarted();
    EXPECT_EQ(s_Calls, "4");
}

TEST_F(XRFrameCallbacksTest, TheRenderSyncWaitsForANewFenceEachFrame)
{
    SetMainGfxDevice(SEDGE_NEW(FencedDevice, kMemGfxDevice)());
    SendFrameStarted();
    GetXRFrameCallbacks().renderSync.Register(&Record, "9");
    SendFrameStarted();
    SendFrameStarted();
    DestroyMainGfxDevice();
    // The first frame has no render sync entry, so it inserts no fence and gives just 4. After
    // that each frame inserts a fence (i), waits for that same one (w1, then w2), runs the sync
    // list (9) and then frame started (4).
    EXPECT_EQ(s_Calls, "4iw194iw294");
}

TEST_F(XRFrameCallbacksTest, AfterShutdownTheInstalledSystemsDoNothing)
{
    XRFrameCallbacksStatic().Destroy();
    RunSystem("Initialization/XREarlyUpdate");
    RunSystem("FixedUpdate/XRFixedUpdate");
    SendFrameStarted();
    GetGlobalCallbacks().playerPauseChanged.Invoke(true);
    EXPECT_EQ(s_Calls, "");
    // GetXRFrameCallbacks would make the table again; the systems must not, or it would come back
    // after shutdown.
    EXPECT_FALSE(XRFrameCallbacksStatic().IsInitialized());
}

int s_EarlyUpdates = 0;

// Run by the early-update list: in the second frame, puts marks into two lists empty until then.
void RegisterLate()
{
    if (++s_EarlyUpdates != 2)
        return;
    GetXRFrameCallbacks().update.Register(&Record, "2");
    GetXRFrameCallbacks().frameStarted.Register(&Record, "4");
}

// Through the player loop (the XR systems and the frame-started point alone): lists
// that ran empty in one frame run what an earlier point of the next frame put in them.
TEST_F(XRFrameCallbacksTest, EmptyListsRunWhatAnEarlierPointOfTheSameFrameRegistered)
{
    InitializeEngineNoGraphics();
    // Drops the marks SetUp registered, so the lists start empty.
    XRFrameCallbacksStatic().Destroy();
    XRFrameCallbacks& t = GetXRFrameCallbacks();
    PlayerLoopSystemTable& table = GetPlayerLoopSystemTable();
    const char* kept[] = {"Initialization/XREarlyUpdate", "EarlyUpdate/XRUpdate", "PostLateUpdate/PlayerSendFrameStarted"};
    PlayerLoopUpdateFunction functions[3];
    // Copied out before the clearing loop, which empties these three slots too.
    for (int i = 0; i < 3; ++i)
        functions[i] = *GetPlayerLoopSlot(kept[i]);
    for (PlayerLoopUpdateFunction& f : table.updateFunctions)
        f = nullptr;
    for (int i = 0; i < 3; ++i)
        *GetPlayerLoopSlot(kept[i]) = functions[i];
    s_EarlyUpdates = 0;
    t.earlyUpdate.Register(&RegisterLate);
    ReleaseLoops();
    PlayerLoop();
    EXPECT_EQ(s_Calls, "");
    PlayerLoop();
    EXPECT_EQ(s_Calls, "24");
    PlayerLoop();
    // s_Calls is not cleared between frames: the second frame adds 24 and so does the third, as
    // the entries stay registered.
    EXPECT_EQ(s_Calls, "2424");
    ReleaseLoops();
}
}
