/*
 * Drives a delayed call manager by hand on a fake clock and checks which callbacks and cleanups
 * run in which pass. Each test schedules entries whose user data is a Tag, sets time and frame,
 * and calls Update for a given pass. The callback and cleanup functions write the tags' names to a
 * recorder reached through a global. The fixture installs its own manager in the global slot and
 * puts the previous one back afterwards.
 */
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"

using namespace gameobject_test;

namespace
{
// Calls and cleanups are kept apart because either can happen without the other: a cancelled entry
// is cleaned up without being called, and a call that returns 0 gets no cleanup.
struct Recorder
{
    std::vector<std::string> calls;
    std::vector<std::string> cleanups;
};
// The callbacks receive only the object and the user data, so they find the recorder through this
// pointer. It is set only while a test is running.
Recorder* g_Recorder = nullptr;

// Entries hold the tag's address, so a tag must outlive its entry. A test that leaves entries
// queued has to call ClearAll before its tags go out of scope.
struct Tag
{
    Tag(const char* name_, int result_ = 1, std::function<void()> action_ = {})
        : name(name_), result(result_), action(std::move(action_)) {}
    const char* name;
    int result;
    std::function<void()> action;
};

int RecordCall(Object*, void* userData)
{
    Tag* tag = static_cast<Tag*>(userData);
    // Recorded before the action runs, so anything the action triggers appears later in the lists.
    g_Recorder->calls.push_back(tag->name);
    if (tag->action)
        tag->action();
    return tag->result;
}

void RecordCleanup(void* userData)
{
    g_Recorder->cleanups.push_back(static_cast<Tag*>(userData)->name);
}

// Compares the text and not the pointers, since the name in the tag and the one passed to the
// predicate may be separate literals.
bool SameName(void* userData, void* predicateData)
{
    return std::string(static_cast<Tag*>(userData)->name) == static_cast<const char*>(predicateData);
}

class DelayedCallManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureEngine();
        g_Recorder = &m_Recorder;
        m_Previous = ManagerInstanceAt(kDelayedCallManager);
        m_Manager = Object::Produce<DelayedCallManager>();
        SetManagerInstance(kDelayedCallManager, m_Manager);
        m_Target = NewGameObject("Target");
        SetClock(0.0, 0);
    }
    void TearDown() override
    {
        SetManagerInstance(kDelayedCallManager, m_Previous);
        DestroyObjectHighLevel(m_Manager);
        if (IsAlive(m_TargetID()))
            DestroyObjectHighLevel(m_Target);
        SetDelayedCallClocksOverride(nullptr);
        // Cleared last, so a cleanup that ran while the manager was being destroyed would still
        // find a recorder.
        g_Recorder = nullptr;
    }
    // Once a test has destroyed the target, m_Target dangles and must not be read. Such a test
    // stores the ID in m_TargetInstance first; zero means the target is still there to ask.
    int32_t m_TargetID() const { return m_TargetInstance != 0 ? m_TargetInstance : m_Target->GetInstanceID(); }
    void SetClock(double time, int frame)
    {
        // All three times get the same value, so a test doesn't depend on which clock a mode
        // reads.
        DelayedCallClocks clocks = {time, time, time, frame};
        SetDelayedCallClocksOverride(&clocks);
    }
    // A rate of 0 schedules a one-shot call. The result is false when the manager refuses the
    // entry.
    bool Schedule(Tag& tag, uint32_t mode, float offset, float rate = 0.0f)
    {
        return m_Manager->CallDelayed(&RecordCall, m_Target->GetInstanceID(), &tag, &RecordCleanup, mode, offset, rate);
    }

    Recorder m_Recorder;
    Object* m_Previous = nullptr;
    DelayedCallManager* m_Manager = nullptr;
    GameObject* m_Target = nullptr;
    int32_t m_TargetInstance = 0;
};

TEST_F(DelayedCallManagerTest, SameTimeRunsInSchedulingOrderAndOneShotCleanupOnResultOne)
{
    Tag a{"a"}, b{"b", 0}, c{"c"};
    Schedule(a, kRunDynamicFrameRate, 1.0f);
    Schedule(b, kRunDynamicFrameRate, 1.0f);
    Schedule(c, kRunDynamicFrameRate, 0.5f);
    SetClock(0.9, 1);
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(m_Recorder.calls, (std::vector<std::string>{"c"}));
    // An entry is due when the clock reaches its time exactly: a and b were scheduled for 1.0 and
    // run at 1.0, in the order they were scheduled.
    SetClock(1.0, 2);
    m_Manager->Update(kRunFixedFrameRate); // wrong pass
    EXPECT_EQ(m_Recorder.calls.size(), 1u);
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(m_Recorder.calls, (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(m_Recorder.cleanups, (std::vector<std::string>{"c", "a"})); // b returned 0
    EXPECT_EQ(m_Manager->GetCallCount(), 0u);
}

TEST_F(DelayedCallManagerTest, CallScheduledInsideCallbackWaitsForLaterPass)
{
    // Declared before outer, whose action captures it. With offset 0 it is already due when it is
    // queued, so only the rule about later passes keeps it out of the running one.
    Tag inner{"inner"};
    Tag outer{"outer", 1, [&]() { Schedule(inner, kRunDynamicFrameRate, 0.0f); }};
    Schedule(outer, kRunDynamicFrameRate, 0.0f);
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(m_Recorder.calls, (std::vector<std::string>{"outer"}));
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(m_Recorder.calls, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(DelayedCallManagerTest, NextFrameModeWaitsForNextFrame)
{
    Tag t{"t"};
    SetClock(5.0, 10);
    Schedule(t, kRunDynamicFrameRate | kWaitForNextFrame, 0.0f);
    m_Manager->Update(kRunDynamicFrameRate); // a later pass of frame 10
    EXPECT_TRUE(m_Recorder.calls.empty());
    SetClock(5.1, 11);
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(m_Recorder.calls.size(), 1u);
}

TEST_F(DelayedCallManagerTest, RepeatingCallCatchesUpOncePerPass)
{
    Tag t{"r"};
    // One entry can belong to several passes, as the two mode bits are combined.
    ASSERT_TRUE(Schedule(t, kRunDynamicFrameRate | kRunFixedFrameRate, 1.0f, 0.5f));
    SetClock(2.2, 1); // a long frame: due at 1.0, 1.5, 2.0
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(m_Recorder.calls.size(), 1u);
    // Each pass runs the entry once and moves it on by 0.5, so the three missed times need three
    // passes, even though the clock stands still.
    m_Manager->Update(kRunDynamicFrameRate);
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(m_Recorder.calls.size(), 3u);
    m_Manager->Update(kRunDynamicFrameRate); // next due at 2.5
    EXPECT_EQ(m_Recorder.calls.size(), 3u);
    EXPECT_TRUE(m_Recorder.cleanups.empty());
    m_Manager->ClearAll(); // before `t` goes out of scope
}

TEST_F(DelayedCallManagerTest, RateTooSmallToAdvanceTimeWaitsForNextPass)
{
    Tag tiny{"tiny"}, other{"other"};
    // Neighbouring doubles near 1.0e6 are about 1e-10 apart, so adding 1e-20 gives the same time
    // again. The entry stays due for good, and a pass that simply ran until nothing was due would
    // never end.
    SetClock(1.0e6, 1);
    ASSERT_TRUE(Schedule(tiny, kRunDynamicFrameRate, 0.0f, 1e-20f));
    Schedule(other, kRunDynamicFrameRate, 0.0f); // same time, after it
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(m_Recorder.calls, (std::vector<std::string>{"tiny", "other"}));
    m_Manager->Update(kRunDynamicFrameRate);
    // The second pass adds just one call: tiny again, as other was a one-shot.
    EXPECT_EQ(m_Recorder.calls.size(), 3u);
    m_Manager->ClearAll();
}

TEST_F(DelayedCallManagerTest, NonPositiveRepeatRateIsRefused)
{
    // NaN is included because it fails every ordered comparison, so a plain test for a negative
    // rate would let it through.
    for (float rate : {-0.5f, -1e-9f, std::numeric_limits<float>::quiet_NaN()})
    {
        Tag t{"bad"};
        LogCapture logs;
        EXPECT_FALSE(Schedule(t, kRunDynamicFrameRate, 0.0f, rate));
        EXPECT_TRUE(logs.Contains("positive repeat rate"));
    }
    EXPECT_EQ(m_Manager->GetCallCount(), 0u);
    EXPECT_EQ(m_Recorder.cleanups.size(), 3u); // user data not leaked
}

TEST_F(DelayedCallManagerTest, DestroyedObjectDropsCallAndRunsCleanup)
{
    Tag t{"t"};
    Schedule(t, kRunDynamicFrameRate, 0.0f);
    // Saved before the target goes, because TearDown can't ask the destroyed object for its ID.
    m_TargetInstance = m_Target->GetInstanceID();
    DestroyObjectHighLevel(m_Target);
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_TRUE(m_Recorder.calls.empty());
    EXPECT_EQ(m_Recorder.cleanups, (std::vector<std::string>{"t"}));
}

TEST_F(DelayedCallManagerTest, CancelByPredicateAndFromInsideCallback)
{
    Tag a{"a"}, b{"b"}, c{"c"};
    Schedule(a, kRunDynamicFrameRate, 0.0f);
    Schedule(b, kRunDynamicFrameRate, 0.0f);
    Schedule(c, kRunDynamicFrameRate, 0.0f);
    EXPECT_TRUE(m_Manager->HasDelayedCall(m_Target->GetInstanceID(), &RecordCall, &SameName, (void*)"b"));
    m_Manager->CancelCallDelayed(m_Target->GetInstanceID(), &RecordCall, &SameName, (void*)"b");
    EXPECT_FALSE(m_Manager->HasDelayedCall(m_Target->GetInstanceID(), &RecordCall, &SameName, (void*)"b"));
    EXPECT_EQ(m_Recorder.cleanups, (std::vector<std::string>{"b"}));
    // `a` cancels `c`, the entry the pass would visit next.
    a.action = [&]() { m_Manager->CancelCallDelayed(m_Target->GetInstanceID(), &RecordCall, &SameName, (void*)"c"); };
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(m_Recorder.calls, (std::vector<std::string>{"a"}));
    EXPECT_EQ(m_Manager->GetCallCount(), 0u);
}

TEST_F(DelayedCallManagerTest, DelayedDestroyRunsAtNextPassAndOnClear)
{
    GameObject* victim = NewGameObject("Victim");
    const int32_t id = victim->GetInstanceID();
    QueueDelayedDestroy(victim, 0.0f);
    // The entry refers to an object that the first one has already destroyed. It must be dropped
    // quietly, leaving no entry in the queue.
    QueueDelayedDestroy(victim, 0.0f); // the second finds it gone
    EXPECT_TRUE(IsAlive(id));
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_FALSE(IsAlive(id));
    EXPECT_EQ(m_Manager->GetCallCount(), 0u);

    GameObject* later = NewGameObject("Later");
    const int32_t laterID = later->GetInstanceID();
    // Clearing treats the two entries differently: a pending destroy is carried out at once,
    // although it is due only in 100 seconds, while an ordinary call is discarded.
    QueueDelayedDestroy(later, 100.0f);
    Tag keep{"keep"};
    Schedule(keep, kRunDynamicFrameRate, 100.0f); // not run on clear, but cleaned up
    m_Manager->ClearAll();
    EXPECT_FALSE(IsAlive(laterID));
    EXPECT_TRUE(m_Recorder.calls.empty());
    EXPECT_EQ(m_Recorder.cleanups, (std::vector<std::string>{"keep"}));
}
}
