#include <gtest/gtest.h>

#include "Runtime/Input/TimeManager.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"

namespace
{
class TimeManagerTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        m_Time = Object::Produce<TimeManager>();
        m_Time->Reset();
        m_Time->ResetTime();
    }
    void TearDown() override { DeleteObjectAndUnregister(m_Time); }

    // After a reset: the frame that does not advance and the nominal one.
    void Settle()
    {
        Frame(0.0);
        Frame(0.0);
    }

    // One frame's clock work: the time update, then the fixed steps due.
    int Frame(double seconds)
    {
        m_Clock.Advance(seconds);
        m_Time->UpdateFrameTime();
        int steps = 0;
        while (m_Time->TakeFixedStep())
            ++steps;
        return steps;
    }

    FakeClock m_Clock;
    TimeManager* m_Time = nullptr;
};

TEST_F(TimeManagerTest, FirstFramesAfterAResetThenRealTime)
{
    // The first frame does not advance; exactly one fixed step runs, at time 0.
    EXPECT_EQ(Frame(0.5), 1);
    EXPECT_EQ(m_Time->GetCurTime(), 0.0);
    EXPECT_FLOAT_EQ(m_Time->GetDeltaTime(), 0.02f);
    EXPECT_EQ(m_Time->GetFrameCount(), 1);
    EXPECT_DOUBLE_EQ(m_Time->GetFixedTime(), 0.0);
    // The second advances by one nominal frame, whatever time passed.
    EXPECT_EQ(Frame(0.05), 1);
    EXPECT_NEAR(m_Time->GetCurTime(), 0.02, 1e-7);
    // From the third on, by the real time elapsed (time scale 1).
    EXPECT_EQ(Frame(0.05), 2);
    EXPECT_NEAR(m_Time->GetCurTime(), 0.07, 1e-7);
    EXPECT_NEAR(m_Time->GetFixedTime(), 0.06, 1e-7);
}

struct ClampCase
{
    double elapsed;
    float timeScale;
    double expectedDelta;
};

TEST_F(TimeManagerTest, FrameAdvanceIsClampedAndScaled)
{
    const ClampCase cases[] = {
        {2.0, 1.0f, 1.0 / 3.0},     // a long frame advances by the maximum only
        {2.0, 0.5f, 0.5 / 3.0},
        {1e-7, 1.0f, 1e-5},         // frames closer than 1e-5 s still advance
        {0.1, 0.5f, 0.05},
        {0.1, 0.0f, 0.0},           // time stops
    };
    for (const ClampCase& c : cases)
    {
        m_Time->SetTimeScale(c.timeScale);
        m_Time->ResetTime();
        Settle();
        const double before = m_Time->GetCurTime();
        Frame(c.elapsed);
        EXPECT_NEAR(m_Time->GetCurTime() - before, c.expectedDelta, 1e-6) << c.elapsed << " x" << c.timeScale;
        if (c.timeScale == 0.0f)
        {
            EXPECT_EQ(m_Time->GetInvDeltaTime(), 1.0f);
        }
    }
}

TEST_F(TimeManagerTest, ClampedTimeIsDroppedNotCaughtUp)
{
    Settle();
    Frame(2.0);
    const double afterClamp = m_Time->GetCurTime();
    Frame(0.1);
    EXPECT_NEAR(m_Time->GetCurTime(), afterClamp + 0.1, 1e-9);
}

TEST_F(TimeManagerTest, FixedStepsCatchUpOnePerWholeStep)
{
    Settle();                    // frame 0.02, fixed 0.02
    EXPECT_EQ(Frame(0.07), 3);   // frame 0.09: 0.04, 0.06, 0.08
    EXPECT_EQ(Frame(0.005), 0);  // 0.095: the next step (0.10) is not due
    EXPECT_EQ(Frame(0.005), 1);  // 0.10
    // No step due: the frame clock is the active one again.
    EXPECT_FALSE(m_Time->IsInFixedStep());
    EXPECT_DOUBLE_EQ(m_Time->GetCurTime(), m_Time->GetFrameTime());
}

TEST_F(TimeManagerTest, PauseAndSceneLoadAdvanceByOneNominalFrame)
{
    Settle();
    Frame(0.1);
    const double before = m_Time->GetCurTime();
    m_Time->NotifyPauseChanged();
    Frame(5.0);
    EXPECT_NEAR(m_Time->GetCurTime() - before, 0.02, 1e-6);

    m_Time->NotifySceneLoaded();
    EXPECT_NEAR(m_Time->GetTimeSinceLevelLoad(), 0.0, 1e-9);
    Frame(1.0); // does not advance
    Frame(1.0); // 0.02 after a scene load
    EXPECT_NEAR(m_Time->GetTimeSinceLevelLoad(), 0.02, 1e-6);
}

TEST_F(TimeManagerTest, StoredSettingsAreRepaired)
{
    struct Case
    {
        float step, maximum, particles;
        float expectedStep, expectedMaximum, expectedParticles;
    };
    const Case cases[] = {
        {0.0f, 0.333f, 0.03f, 0.0001f, 0.333f, 0.03f},
        {20.0f, 0.333f, 0.03f, 10.0f, 10.0f, 10.0f},
        {0.05f, 0.01f, 0.01f, 0.05f, 0.05f, 0.05f},
    };
    for (const Case& c : cases)
    {
        m_Time->SetFixedDeltaTime(c.step);
        m_Time->SetMaximumDeltaTime(c.maximum);
        EXPECT_FLOAT_EQ(m_Time->GetFixedDeltaTime(), c.expectedStep);
        EXPECT_FLOAT_EQ(m_Time->GetMaximumDeltaTime(), c.expectedMaximum);
        EXPECT_GE(m_Time->GetMaximumParticleDeltaTime(), m_Time->GetFixedDeltaTime());
    }
}

TEST_F(TimeManagerTest, AFrameTakesItsTimeFromItsStart)
{
    // Each step: seconds passing before the frame starts (-1: no start event),
    // seconds passing between the start and the time update, and the frame time
    // after the update. The clock starts at 100; the first frame after the reset
    // does not advance, the second advances by one nominal frame (0.02) from its
    // start at 100.25, later frames by the real time from there.
    struct Step
    {
        double beforeStart;
        double beforeUpdate;
        double expected;
    };
    const Step steps[] = {
        {0.0, 0.2, 0.0},     // started at 100
        {0.05, 0.01, 0.02},  // started at 100.25
        {0.05, 0.2, 0.08},   // started at 100.31 (not the 100.51 of its update)
        {-1.0, 0.1, 0.38},   // no start: the clock at the update, 100.61
        {-1.0, 0.05, 0.43},  // again: the stamp of step 2 is not read twice
        {0.02, 0.05, 0.45},  // started at 100.68
        {0.1, 0.0, 0.60},    // started at 100.83
    };
    int index = 0;
    for (const Step& step : steps)
    {
        if (step.beforeStart >= 0.0)
        {
            m_Clock.Advance(step.beforeStart);
            m_Time->OnFrameEvent(kFrameStart);
        }
        m_Clock.Advance(step.beforeUpdate);
        m_Time->UpdateFrameTime();
        EXPECT_NEAR(m_Time->GetCurTime(), step.expected, 1e-6) << "step " << index;
        ++index;
    }
    // A reset between a start and the update: the update reads the clock, so
    // the next frame's real time runs from the reset's 0.125 s on.
    m_Clock.Advance(0.5);
    m_Time->OnFrameEvent(kFrameStart);
    m_Clock.Advance(0.25);
    m_Time->ResetTime();
    m_Clock.Advance(0.125);
    m_Time->UpdateFrameTime();
    m_Clock.Advance(0.05);
    m_Time->OnFrameEvent(kFrameStart);
    m_Time->UpdateFrameTime();
    EXPECT_NEAR(m_Time->GetUnscaledTime(), 0.175, 1e-6);
    EXPECT_NEAR(m_Time->GetUnscaledDeltaTime(), 0.05, 1e-6);
}

TEST_F(TimeManagerTest, IdleCollectionWaitsForAFullHistory)
{
    // Frames with rising stamps: the collector gets time only once the 98 compared
    // intervals are all positive; before that nothing may go wrong either.
    for (int i = 0; i < 120; ++i)
    {
        m_Time->OnFrameEvent(kFrameStart);
        m_Clock.Advance(0.016);
        m_Time->UpdateFrameTime();
        m_Time->OnFrameEvent(kFrameEnd);
    }
    EXPECT_EQ(m_Time->GetFrameCount(), 120);
}
}
