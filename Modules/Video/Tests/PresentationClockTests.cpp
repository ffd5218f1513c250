// Presentation clocks over a hand-driven source clock and time reference: play,
// pause and resume, rate changes through 0, negative rates, drift across the
// loop point.
#include <gtest/gtest.h>

#include "Modules/Video/Public/Base/VideoPresentationClock.h"
#include "Runtime/Input/TimeManager.h"

namespace
{
struct ManualSourceClock : VideoSourceClock
{
    double now = 100.0;
    double GetTime() const override { return now; }
};

struct ClipClock : ::testing::Test
{
    ManualSourceClock source;
    VideoClipPresentationClock clock;
    void SetUp() override { clock.SetSourceClock(&source); }
    void ChangeRate(double rate)
    {
        const double old = clock.GetRate();
        clock.SetRate(rate);
        clock.RateChanged(old, rate);
    }
};
} // namespace

TEST_F(ClipClock, StoppedPausedAndPlaying)
{
    EXPECT_EQ(clock.GetTime(), 0.0);
    clock.Start();
    source.now += 3.0;
    EXPECT_DOUBLE_EQ(clock.GetTime(), 3.0);
    clock.Pause();
    source.now += 10.0;
    EXPECT_DOUBLE_EQ(clock.GetTime(), 3.0);
    clock.Start();
    EXPECT_DOUBLE_EQ(clock.GetTime(), 3.0);
    source.now += 1.0;
    EXPECT_DOUBLE_EQ(clock.GetTime(), 4.0);
    clock.Stop();
    EXPECT_EQ(clock.GetTime(), 0.0);
    // Paused from stopped: held at 0, then plays from there.
    clock.Pause();
    source.now += 5.0;
    EXPECT_DOUBLE_EQ(clock.GetTime(), 0.0);
    clock.Start();
    source.now += 0.5;
    EXPECT_DOUBLE_EQ(clock.GetTime(), 0.5);
}

TEST_F(ClipClock, RateChangesKeepTheTime)
{
    clock.Start();
    source.now += 4.0;
    ChangeRate(2.0);
    EXPECT_DOUBLE_EQ(clock.GetTime(), 4.0);
    source.now += 1.0;
    EXPECT_DOUBLE_EQ(clock.GetTime(), 6.0);
    ChangeRate(0.0);
    source.now += 7.0;
    EXPECT_DOUBLE_EQ(clock.GetTime(), 6.0);
    ChangeRate(1.0);
    EXPECT_DOUBLE_EQ(clock.GetTime(), 6.0);
    source.now += 2.0;
    EXPECT_DOUBLE_EQ(clock.GetTime(), 8.0);
    // Rate back from 0 while paused stays paused at the held time.
    ChangeRate(0.0);
    clock.Pause();
    ChangeRate(1.0);
    source.now += 3.0;
    EXPECT_DOUBLE_EQ(clock.GetTime(), 8.0);
}

TEST_F(ClipClock, SetTimeSeeksUnlessTheRateIsNegative)
{
    clock.Start();
    source.now += 1.0;
    clock.SetTime(5.0);
    EXPECT_DOUBLE_EQ(clock.GetTime(), 5.0);
    source.now += 1.0;
    EXPECT_DOUBLE_EQ(clock.GetTime(), 6.0);
    clock.Pause();
    clock.SetTime(2.0);
    source.now += 1.0;
    EXPECT_DOUBLE_EQ(clock.GetTime(), 2.0);

    clock.SetRate(-1.0);
    const double before = clock.GetTime();
    clock.MarkSeekPending();
    clock.SetTime(9.0);
    EXPECT_DOUBLE_EQ(clock.GetTime(), before);
    // The pending flag was cleared: drift can be asked again (with a reference).
    VideoTimeReference reference;
    clock.SetTimeReference(&reference);
    double drift = 0.0;
    EXPECT_TRUE(clock.ComputeDrift(false, drift, 10.0));
}

TEST_F(ClipClock, DriftAgainstTheReference)
{
    VideoTimeReference reference;
    reference.time = 50.0;
    double drift = 0.0;
    EXPECT_FALSE(clock.ComputeDrift(false, drift, 10.0)); // no reference yet
    clock.SetTimeReference(&reference);
    clock.Start();
    reference.time += 2.0;
    source.now += 1.5;
    ASSERT_TRUE(clock.ComputeDrift(false, drift, 10.0));
    EXPECT_DOUBLE_EQ(drift, 0.5); // the picture is behind
    clock.MarkSeekPending();
    EXPECT_FALSE(clock.ComputeDrift(false, drift, 10.0));
    clock.SetTime(2.0);
    clock.MarkSyncSeekPending(true);
    EXPECT_FALSE(clock.ComputeDrift(false, drift, 10.0));
    clock.MarkSyncSeekPending(false);

    // Past the end without looping the reference is held at the end.
    reference.time += 20.0;
    source.now += 7.0; // picture at 9
    ASSERT_TRUE(clock.ComputeDrift(false, drift, 10.0));
    EXPECT_NEAR(drift, 1.0, 1e-9);

    // Looping: reference 9.9, picture 0.1 is 0.2 s ahead across the loop point.
    VideoTimeReference loopRef;
    VideoClipPresentationClock loopClock;
    ManualSourceClock loopSource;
    loopClock.SetSourceClock(&loopSource);
    loopClock.SetTimeReference(&loopRef);
    loopClock.Start();
    loopRef.time += 9.9;
    loopSource.now += 0.1;
    ASSERT_TRUE(loopClock.ComputeDrift(true, drift, 10.0));
    EXPECT_NEAR(drift, -0.2, 1e-9);
    // And the other way: reference 0.1 past the loop, picture at 9.9.
    loopRef.time += 0.2;
    loopSource.now += 9.8;
    ASSERT_TRUE(loopClock.ComputeDrift(true, drift, 10.0));
    EXPECT_NEAR(drift, 0.2, 1e-9);
}

TEST(RealtimeSourceClock, ZeroWithoutATimeManager)
{
    if (GetTimeManagerPtr() == nullptr)
    {
        EXPECT_EQ(VideoRealtimeSourceClock::Instance.GetTime(), 0.0);
    }
    VideoClipPresentationClock clock;
    EXPECT_EQ(clock.GetTime(), 0.0);
}
