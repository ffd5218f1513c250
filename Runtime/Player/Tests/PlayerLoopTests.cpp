#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"

namespace
{
std::vector<int> g_Visits;

template<int N>
void Record()
{
    g_Visits.push_back(N);
}

template<int... N>
void FillWithRecorders(PlayerLoopSystemTable& table, std::integer_sequence<int, N...>)
{
    ((table.updateFunctions[N] = &Record<N>), ...);
}

// The player's slot table filled with recorders of the system index; the real
// table comes back afterwards.
class PlayerLoopTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        m_Saved = GetPlayerLoopSystemTable();
        FillWithRecorders(GetPlayerLoopSystemTable(), std::make_integer_sequence<int, kPlayerLoopSystemCount>());
        ReleaseLoops();
        g_Visits.clear();
        // No fixed step is due unless a test makes one due.
        TimeManager& time = GetTimeManager();
        time.ResetTime();
        time.TakeFixedStep();
    }
    void TearDown() override
    {
        ReleaseLoops();
        GetPlayerLoopSystemTable() = m_Saved;
    }

    static int Index(const char* name) { return FindPlayerLoopSystemIndex(name); }

    PlayerLoopSystemTable m_Saved;
};

TEST_F(PlayerLoopTest, DefaultLoopWalksEverySystemInTableOrder)
{
    PlayerLoop();
    const PlayerLoopArray& loop = GetDefaultPlayerLoop();
    ASSERT_EQ(loop.size(), 118u);
    EXPECT_EQ(loop[0].descendantCount, 117u);
    // No fixed step due: FixedUpdate's 12 systems are skipped, every other one runs once, in order.
    std::vector<int> expected;
    for (int i = 0; i < kPlayerLoopSystemCount; ++i)
        if (i < Index("FixedUpdate/ClearLines") || i > Index("FixedUpdate/ScriptRunDelayedFixedFrameRate"))
            expected.push_back(i);
    EXPECT_EQ(g_Visits, expected);
}

TEST_F(PlayerLoopTest, FixedUpdateRepeatsOncePerDueStep)
{
    GetTimeManager().NextFrame(0.06);
    PlayerLoop();
    const int first = Index("FixedUpdate/ClearLines");
    std::vector<int> fixed;
    for (int v : g_Visits)
        if (v >= first && v < first + 12)
            fixed.push_back(v);
    ASSERT_EQ(fixed.size(), 36u);
    for (size_t i = 0; i < fixed.size(); ++i)
        EXPECT_EQ(fixed[i], first + int(i % 12));
    EXPECT_FALSE(GetTimeManager().IsInFixedStep());
}

int s_CallsOfLateSlot = 0;
void LateSlot() { ++s_CallsOfLateSlot; }
void FillLateSlotAndClearNext()
{
    // Filled after the loop was built, and a slot later in this frame cleared.
    *GetPlayerLoopSlot("PostLateUpdate/ProfilerEndFrame") = &LateSlot;
    *GetPlayerLoopSlot("PostLateUpdate/ExecuteGameCenterCallbacks") = nullptr;
}

TEST_F(PlayerLoopTest, SlotsAreReadWhenTheirNodeIsVisited)
{
    *GetPlayerLoopSlot("Initialization/PlayerUpdateTime") = &FillLateSlotAndClearNext;
    s_CallsOfLateSlot = 0;
    PlayerLoop();
    EXPECT_EQ(s_CallsOfLateSlot, 1);
    for (int v : g_Visits)
        EXPECT_NE(v, Index("PostLateUpdate/ExecuteGameCenterCallbacks"));
}

int s_NestedWalks = 0;
void CallPlayerLoopAgain()
{
    ++s_NestedWalks;
    PlayerLoop();
}

TEST_F(PlayerLoopTest, ReentryIsRefusedAndTheOuterWalkGoesOn)
{
    *GetPlayerLoopSlot("Update/ScriptRunBehaviourUpdate") = &CallPlayerLoopAgain;
    s_NestedWalks = 0;
    LogCapture log;
    PlayerLoop();
    EXPECT_EQ(s_NestedWalks, 1);
    EXPECT_TRUE(log.Contains("the PlayerLoop internal function has been called recursively"));
    EXPECT_EQ(g_Visits.back(), kPlayerLoopSystemCount - 1); // the outer walk reached the end
    g_Visits.clear();
    PlayerLoop(); // the flag was cleared
    EXPECT_FALSE(g_Visits.empty());
}

TEST_F(PlayerLoopTest, RestoreAndReleaseBringTheDefaultLoopBack)
{
    PlayerLoop();
    const int index = GetPlayerLoopBufferIndex();
    RestoreDefaultLoop();
    g_Visits.clear();
    PlayerLoop();
    EXPECT_EQ(GetPlayerLoopBufferIndex(), index ^ 1);
    EXPECT_EQ(GetCurrentPlayerLoop(), GetDefaultPlayerLoop().data());
    EXPECT_FALSE(g_Visits.empty());

    ReleaseLoops();
    EXPECT_TRUE(GetDefaultPlayerLoop().empty());
    g_Visits.clear();
    PlayerLoop();
    EXPECT_EQ(GetDefaultPlayerLoop().size(), 118u);
    EXPECT_FALSE(g_Visits.empty());
}

int s_EndOfFramePhases = 0;
void CountEndOfFrame(GfxDevice*, int phase) { s_EndOfFramePhases += phase + 1; }

// Graphics work configured to end with the frame ("gfx-jobs-sync" end-of-frame)
// is brought to its end after the walk; at any other point the frame leaves it.
TEST_F(PlayerLoopTest, EndOfFrameSyncPointRunsAfterTheWalk)
{
    GfxDeviceRecording* device = SEDGE_NEW(GfxDeviceRecording, kMemGfxDevice)();
    SetMainGfxDevice(device);
    device->AddEndOfFrameCallback(&CountEndOfFrame);
    s_EndOfFramePhases = 0;
    device->SetJobSyncPoint(0);
    PlayerLoop();
    EXPECT_EQ(3, s_EndOfFramePhases);  // phases 0 and 1
    device->SetJobSyncPoint(1);
    PlayerLoop();
    EXPECT_EQ(3, s_EndOfFramePhases);
    DestroyMainGfxDevice();
}

TEST_F(PlayerLoopTest, PendingReplacementRunsFromTheNextFrame)
{
    PlayerLoop();
    // A replacement with one phase holding two systems, built into the buffer not in use.
    PlayerLoopArray& buffer = GetPlayerLoopReplacementBuffer();
    buffer.resize_initialized(4);
    buffer[0].descendantCount = 3;
    buffer[1].descendantCount = 2;
    buffer[2].updateSlot = &GetPlayerLoopSystemTable().updateFunctions[Index("Update/ScriptRunBehaviourUpdate")];
    buffer[3].updateSlot = &GetPlayerLoopSystemTable().updateFunctions[Index("PostLateUpdate/InputEndFrame")];
    SetPendingPlayerLoop(buffer.data());
    g_Visits.clear();
    PlayerLoop();
    EXPECT_EQ(g_Visits, (std::vector<int>{Index("Update/ScriptRunBehaviourUpdate"), Index("PostLateUpdate/InputEndFrame")}));
}
}
