/*
 * Checks the profiler's category table, marker registration, recorders, listener chains, callbacks
 * and start-up clock through their public calls. The fixture borrows an existing manager or makes
 * one for the duration of a test, so the cases run both inside a started engine and alone.
 * Recorder cases drive markers by hand and compare counts exactly, while elapsed ticks are only
 * checked for not being negative.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "Runtime/Profiler/ProfilerManager.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "PlatformDependent/iPhonePlayer/PlatformServices.h"

namespace
{
// These two share name and category and are built during static initialisation, so a manager
// created later can only learn of them from the global marker list.
NativeProfilerMarker s_StaticA(1, "Tests.SharedName", 0);
NativeProfilerMarker s_StaticB(1, "Tests.SharedName", 0);

// Uses the engine's manager when start-up made one, else makes its own.
class ProfilerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Remembered so that TearDown destroys the manager only when this fixture made it; an
        // engine-owned one must outlive the tests.
        m_Created = GetProfilerManager() == nullptr;
        if (m_Created)
            CreateProfilerManager();
        m_Manager = GetProfilerManager();
    }
    void TearDown() override
    {
        if (m_Created)
            DestroyProfilerManager();
    }
    bool m_Created = false;
    ProfilerManager* m_Manager = nullptr;
};

struct EventLog
{
    std::vector<int> events;
};

void LogEvent(const NativeProfilerMarker*, int event, int, int, void* userData)
{
    static_cast<EventLog*>(userData)->events.push_back(event);
}

void CountCategory(int, void* userData)
{
    ++*static_cast<int*>(userData);
}
}

TEST(ProfilerCategoryTest, TableEntries)
{
    EXPECT_STREQ("Render", GetProfilerCategoryName(0));
    EXPECT_STREQ("Internal", GetProfilerCategoryName(24));
    EXPECT_STREQ("Input", GetProfilerCategoryName(30));
    EXPECT_EQ(nullptr, GetProfilerCategoryName(31));
    const ProfilerCategoryColor internal = GetProfilerCategoryColor(24);
    EXPECT_EQ(100, internal.r);
    EXPECT_EQ(191, internal.a);
    // The packed form has red in the top byte and alpha in the lowest, so the trailing FF is an
    // alpha of 255.
    EXPECT_EQ(0x7B9E05FFu, GetProfilerCategoryColorPacked(0));
}

TEST_F(ProfilerTest, SameNameSharesIdUnlessCategoryDiffers)
{
    ASSERT_NE(nullptr, m_Manager);
    EXPECT_GE(s_StaticA.GetId(), 0);
    EXPECT_EQ(s_StaticA.GetId(), s_StaticB.GetId());
    EXPECT_NE(nullptr, m_Manager->GetMarker("CombineJobResults"));
    EXPECT_NE(nullptr, m_Manager->GetMarker("FrameTime"));
    EXPECT_EQ(nullptr, m_Manager->GetMarker("Tests.NoSuchMarker"));

    static NativeProfilerMarker sameCategory(1, "Tests.SharedName", 0);
    EXPECT_EQ(s_StaticA.GetId(), sameCategory.GetId());
    // Only the category differs from the markers above, which is enough to need an id of its own.
    static NativeProfilerMarker otherCategory(2, "Tests.SharedName", 0);
    EXPECT_NE(s_StaticA.GetId(), otherCategory.GetId());
    EXPECT_GE(otherCategory.GetId(), 0);
}

TEST_F(ProfilerTest, RecorderAccumulatesAndCutsOpenSamplesWhenDisabled)
{
    NativeProfilerMarker marker;
    NativeProfilerMarker::Create(&marker, 16, "Tests.RecorderMarker", 0);
    ProfilerRecorder* recorder = m_Manager->CreateRecorder(marker.GetListenerChain());
    ASSERT_NE(nullptr, recorder);

    marker.Begin();  // disabled: ignored
    marker.End();
    ProfilerRecorder::SetEnabled(recorder, true);
    marker.End();  // an end before any begin changes nothing
    EXPECT_EQ(0, recorder->GetCurrentSampleCount());
    EXPECT_EQ(0, recorder->GetCurrentElapsedTicks());

    marker.Begin();
    marker.End();
    EXPECT_EQ(1, recorder->GetCurrentSampleCount());
    EXPECT_GE(recorder->GetCurrentElapsedTicks(), 0);

    // Two nested begins raise the depth to 2. With the one finished sample above, the cut made by
    // disabling closes a frame of 1 + 2 = 3 samples.
    marker.Begin();
    marker.Begin();
    EXPECT_EQ(2, recorder->GetDepth());
    ProfilerRecorder::SetEnabled(recorder, false);  // both open samples cut here
    EXPECT_EQ(3, recorder->GetLastFrameSampleCount());
    EXPECT_GE(recorder->GetLastFrameElapsedTicks(), 0);
    EXPECT_EQ(0, recorder->GetDepth());
    EXPECT_EQ(0, recorder->GetCurrentSampleCount());
    EXPECT_EQ(0, recorder->GetCurrentElapsedTicks());

    // Frame boundary with an open sample carries it into the next frame.
    ProfilerRecorder::SetEnabled(recorder, true);
    marker.Begin();
    // The open sample counts once in the frame being closed and once more in the new one, which is
    // why both counts are 1.
    recorder->FrameBoundary(PlatformClockTicks());
    EXPECT_EQ(1, recorder->GetLastFrameSampleCount());
    EXPECT_EQ(1, recorder->GetCurrentSampleCount());
    marker.End();

    m_Manager->ReleaseRecorder(recorder);
    // Releasing only queues the recorder. The first call here leaves it queued and the second
    // frees it, because a call frees what was released before the previous call.
    m_Manager->FreeReleasedRecorders();
    m_Manager->FreeReleasedRecorders();
    marker.Begin();  // no listener left
    marker.End();
}

TEST_F(ProfilerTest, ListenersSeeEventsInChainOrder)
{
    NativeProfilerMarker marker;
    NativeProfilerMarker::Create(&marker, 16, "Tests.ListenerMarker", 0);
    EventLog log;
    ProfilerMarkerListener listener { &LogEvent, &log, nullptr };
    {
        // Chains may change only while this lock is held for writing, so both attaching and
        // detaching take it.
        ReadWriteSpinLock::AutoWriteLock lock(m_Manager->GetListenerLock());
        marker.GetListenerChain()->store(&listener);
    }
    marker.Begin();
    marker.End();
    {
        ReadWriteSpinLock::AutoWriteLock lock(m_Manager->GetListenerLock());
        marker.GetListenerChain()->store(nullptr);
    }
    marker.Begin();
    EXPECT_EQ((std::vector<int> { 0, 1 }), log.events);
}

TEST_F(ProfilerTest, AddingCategoryCallbackReplaysAllCallbacks)
{
    int first = 0, second = 0;
    m_Manager->AddCategoryCallback(&CountCategory, &first);
    EXPECT_EQ(31, first);
    // Adding a callback replays the 31 categories to those already registered too, so the first
    // counter goes from 31 to 62 while the new one gets 31.
    m_Manager->AddCategoryCallback(&CountCategory, &second);
    EXPECT_EQ(62, first);
    EXPECT_EQ(31, second);
    m_Manager->RemoveCategoryCallback(&CountCategory, &first);
    m_Manager->RemoveCategoryCallback(&CountCategory, &second);
}

TEST(ProfilerTimeTest, TimeSinceStartupGrows)
{
    const double a = GetTimeSinceStartup();
    EXPECT_GE(a, 0.0);
    // The pause gives the clock time to advance, since the next check needs a strictly larger
    // value.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(GetTimeSinceStartup(), a);
}
