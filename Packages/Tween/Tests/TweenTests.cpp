// The tween pool, eases and frame stepping, over a target of the tests' own.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Packages/Tween/Ease.h"
#include "Packages/Tween/LeanTween.h"
#include "Packages/Tween/Tests/TweenTestStart.h"

namespace
{
using SedgeEngine::Vector3;
using namespace LeanTweenEase;

// The target's state sits in C++ statics keyed by the (script) target object.
struct Probe
{
    Vector3 value{};
    bool alive = true;
};
std::vector<Probe> g_Probes(4);
std::vector<std::string> g_Log;
std::vector<std::string> g_Warnings;

// Script strings that serve purely as identities: a probe is found by comparing pointers. SetUp
// makes them once and later tests reuse them.
System::Object* g_Targets[4];

int IndexOf(System::Object* t)
{
    for (int i = 0; i < 4; ++i)
        if (g_Targets[i] == t)
            return i;
    return 0;
}
// The null resolve leaves the target as the subject, so read and write are handed the same object
// as alive. Axes 7 is 1 + 2 + 4: x, y and z are all written.
const TweenChannel kProbe{nullptr, [](System::Object* t) { return g_Probes[IndexOf(t)].value; },
                          [](System::Object* t, Vector3 v) { g_Probes[IndexOf(t)].value = v; },
                          [](System::Object* t) { return g_Probes[IndexOf(t)].alive; }, 7};

// Names are string literals (or kDigits), so the closure holds only a pointer.
System::Action<>* Note(const char* text)
{
    return System::Action<>::FromLambda([text] { g_Log.emplace_back(text); });
}
const char* const kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

class TweenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartTweenTests());
        for (int i = 0; i < 4; ++i)
        {
            if (g_Targets[i] == nullptr)
                g_Targets[i] = sr::Str(std::to_string(i).c_str());
            g_Probes[i] = Probe{};
        }
        g_Log.clear();
        g_Warnings.clear();
        LeanTween::reset();
        LeanTween::warningSink = [](const char* m) { g_Warnings.emplace_back(m); };
        LeanTween::init(800);
    }
    void TearDown() override { LeanTween::reset(); }
    static void Frames(int n, float dt = 1.0f / 30.0f)
    {
        for (int i = 0; i < n; ++i)
            LeanTween::update(dt);
    }
};

TEST(TweenEase, SampledPoints)
{
    struct Case
    {
        int type;
        float t;
        float expected;
    };
    // Values follow from the usual formulas: easeOutQuad at 0.5 is 1 - 0.5 * 0.5 = 0.75, and
    // easeInCirc at 0.6 is 1 - sqrt(1 - 0.36) = 0.2. The in-out pairs at 0.25 and 0.75 mirror each
    // other and add up to 1.
    const Case cases[] = {
        {easeOutQuad, 0.5f, 0.75f},      {easeInQuad, 0.5f, 0.25f},       {easeInCubic, 0.5f, 0.125f},
        {easeInQuart, 0.5f, 0.0625f},    {easeInCirc, 0.6f, 0.2f},        {easeInOutCirc, 0.25f, 0.0669873f},
        {easeInOutCirc, 0.75f, 0.9330127f}, {easeInBack, 0.5f, -0.0876975f}, {easeOutBack, 0.5f, 1.0876975f},
        {easeInOutBack, 0.25f, -0.0996818f}, {easeInOutBack, 0.75f, 1.0996818f}, {linear, 0.3f, 0.3f},
        {17, 0.3f, 0.3f}, // not one of ours: linear
        {easeOutElastic, 0.0f, 0.0f},    {easeSpring, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Evaluate(c.type, c.t), c.expected, 1e-5f) << c.type << " at " << c.t;

    // Every curve starts and ends exactly; the elastic and spring swing past the target on the way.
    for (int type : {2, 3, 5, 8, 20, 22, 26, 27, 28, 30, 32, 1, 99})
    {
        EXPECT_EQ(Evaluate(type, 0.0f), 0.0f) << type;
        EXPECT_EQ(Evaluate(type, 1.0f), 1.0f) << type;
        // A step can overshoot the duration, so input beyond 1 has to hold at the end value.
        EXPECT_EQ(Evaluate(type, 1.5f), 1.0f) << type;
    }
    for (int type : {easeOutElastic, easeSpring})
    {
        float peak = 0;
        for (int i = 0; i <= 100; ++i)
            peak = std::max(peak, Evaluate(type, i / 100.0f));
        // Both must pass the target by more than 5 percent somewhere, yet be back within 0.01 of
        // it just before the end.
        EXPECT_GT(peak, 1.05f) << type;
        EXPECT_NEAR(Evaluate(type, 0.99f), 1.0f, 0.01f) << type;
    }
}

TEST_F(TweenTest, ReachesTargetExactlyWithDelayAndCallbacksInOrder)
{
    g_Probes[0].value = {1, 2, 3};
    LTDescr* d = LeanTween::custom(g_Targets[0], &kProbe, {4, 5, 6}, 0.5f)
                     ->setEase(easeSpring)
                     ->setDelay(0.25f)
                     ->setOnStart(Note("start"))
                     ->setOnComplete(Note("complete"));
    // Taken now because a finished descriptor may be reused under a new id.
    const uint32_t id = d->uniqueId;
    Frames(7); // 0.233 s: still waiting
    EXPECT_EQ(g_Probes[0].value.x, 1.0f);
    EXPECT_TRUE(g_Log.empty());
    g_Probes[0].value = {7, 8, 9}; // the start is read when the delay ends
    // The eighth frame brings the clock to 0.267 s, past the 0.25 s delay, so the tween starts
    // from {7, 8, 9}.
    Frames(1);
    EXPECT_EQ(g_Log, std::vector<std::string>{"start"});
    Frames(15);
    EXPECT_EQ(g_Probes[0].value.x, 4.0f);
    EXPECT_EQ(g_Probes[0].value.y, 5.0f);
    EXPECT_EQ(g_Probes[0].value.z, 6.0f);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"start", "complete"}));
    EXPECT_FALSE(LeanTween::isTweening(id));
}

TEST_F(TweenTest, SameFrameCompletionsFollowStartOrderAndNewTweensWaitAFrame)
{
    LeanTween::value(0, 1, 0.2f)->setOnComplete(Note("a"));
    LeanTween::delayedCall(0.1f, Note("b"));
    LeanTween::value(5, 6, 0.1f)->setOnComplete(System::Action<>::FromLambda([] {
        g_Log.push_back("c");
        LeanTween::delayedCall(0.0f, Note("d"));
    }));
    // One step of 0.25 s outlasts all three. They complete in order of creation, not of duration:
    // "a" logs first although it is the longest.
    Frames(1, 0.25f);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"a", "b", "c"}));
    // Even a step of zero seconds runs "d", whose delay is zero; it missed the last step because
    // it was created inside it.
    Frames(1, 0.0f);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(TweenTest, ValueUpdateAndObjectCompletion)
{
    std::vector<float> seen;
    System::Object* param = nullptr;
    LeanTween::value(10, 20, 1.0f)
        ->setEase(easeInQuad)
        ->setOnUpdate(System::Action<float>::FromLambda([&seen](float v) { seen.push_back(v); }))
        ->setOnComplete(System::Action<System::Object*>::FromLambda([&param](System::Object* o) { param = o; }), g_Targets[2]);
    // Halfway, easeInQuad gives 0.5 * 0.5 = 0.25, so the value is 10 + 10 * 0.25 = 12.5; the
    // second step lands on 20.
    Frames(2, 0.5f);
    EXPECT_EQ(seen, (std::vector<float>{12.5f, 20.0f}));
    EXPECT_EQ(param, g_Targets[2]);
}

TEST_F(TweenTest, DeadTargetIsDroppedWithoutCallbacks)
{
    LeanTween::custom(g_Targets[1], &kProbe, {1, 1, 1}, 0.5f)->setOnComplete(Note("dead"));
    LeanTween::custom(g_Targets[0], &kProbe, {1, 1, 1}, 0.5f)->setOnComplete(Note("live"));
    Frames(1);
    g_Probes[1].alive = false;
    // After one frame the probe has already moved off zero, so an unchanged x shows that writing
    // stopped, not that it never began.
    const Vector3 frozen = g_Probes[1].value;
    Frames(30);
    EXPECT_EQ(g_Log, std::vector<std::string>{"live"});
    EXPECT_EQ(g_Probes[1].value.x, frozen.x);
    EXPECT_EQ(LeanTween::tweensRunning(), 0);
}

TEST_F(TweenTest, PoolGrowsPastCapacityAndWarnsOnce)
{
    LeanTween::reset();
    LeanTween::init(3);
    std::vector<LTDescr*> tweens;
    for (int i = 0; i < 10; ++i)
        tweens.push_back(LeanTween::value(0, float(i), 0.1f)->setOnComplete(Note(kDigits[i])));
    EXPECT_EQ(g_Warnings.size(), 1u);
    Frames(4);
    ASSERT_EQ(g_Log.size(), 10u);
    // Growth must carry over the running tweens in order, so the first and last to be created also
    // complete first and last.
    EXPECT_EQ(g_Log.front(), "0");
    EXPECT_EQ(g_Log.back(), "9");
    for (int i = 0; i < 10; ++i)
        LeanTween::value(0, 1, 0.1f);
    EXPECT_EQ(g_Warnings.size(), 1u);
}

TEST_F(TweenTest, SequenceRunsStepsInOrder)
{
    // Timeline: begin at 0, first from 0 to 0.3 s, a gap to 0.5 s, second from 0.5 to 0.8 s, then
    // end. The checks at 0.333, 0.6 and 1.0 s fall clear of these bounds.
    LTSeq* seq = LeanTween::sequence();
    seq->append(Note("begin"));
    seq->append(LeanTween::custom(g_Targets[0], &kProbe, {1, 0, 0}, 0.3f)->setOnStart(Note("first")));
    seq->append(0.2f);
    seq->append(LeanTween::custom(g_Targets[0], &kProbe, {3, 0, 0}, 0.3f)->setOnStart(Note("second")));
    seq->append(Note("end"));
    Frames(10); // 0.333 s
    EXPECT_EQ(g_Log, (std::vector<std::string>{"begin", "first"}));
    EXPECT_EQ(g_Probes[0].value.x, 1.0f);
    Frames(8); // 0.6 s
    EXPECT_EQ(g_Log, (std::vector<std::string>{"begin", "first", "second"}));
    Frames(12);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"begin", "first", "second", "end"}));
    EXPECT_EQ(g_Probes[0].value.x, 3.0f);
}

TEST_F(TweenTest, FixedStepRunsAreIdentical)
{
    auto run = [] {
        // Pool and probe both start over, so a difference between the runs would have to come from
        // state or timing that leaks into the step.
        LeanTween::reset();
        LeanTween::init(800);
        g_Probes[0] = Probe{};
        std::vector<float> trace;
        LeanTween::custom(g_Targets[0], &kProbe, {3, -2, 1}, 0.7f)->setEase(easeOutElastic)->setDelay(0.1f);
        for (int i = 0; i < 30; ++i)
        {
            LeanTween::update(1.0f / 30.0f);
            trace.push_back(g_Probes[0].value.x);
            trace.push_back(g_Probes[0].value.y);
        }
        return trace;
    };
    const std::vector<float> first = run();
    EXPECT_EQ(first, run());
    // y is pushed last in each frame, so the final entry is its target, -2; 30 frames (1.0 s)
    // cover the 0.8 s of delay and duration.
    EXPECT_EQ(first.back(), -2.0f);
}

TEST_F(TweenTest, CallbacksThatStepOrResetThePoolDoNotBreakTheStep)
{
    LeanTween::value(0, 1, 0.1f)->setOnComplete(System::Action<>::FromLambda([] {
        g_Log.emplace_back("a");
        // Had this inner step run, its full second would have completed "c" as well.
        LeanTween::update(1.0f); // ignored inside a step
        // Resetting in the middle of a step drops "b", which was due in this same step, along with
        // "c".
        LeanTween::reset();
    }));
    LeanTween::value(0, 1, 0.1f)->setOnComplete(Note("b"));
    LeanTween::value(0, 1, 0.5f)->setOnComplete(Note("c"));
    Frames(1, 0.2f);
    Frames(5, 0.2f);
    EXPECT_EQ(g_Log, std::vector<std::string>{"a"});
    EXPECT_EQ(LeanTween::tweensRunning(), 0);
    // No init follows the reset: starting a tween sets the pool up again.
    LeanTween::delayedCall(0.0f, Note("after"));
    Frames(1);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"a", "after"}));
}

TEST_F(TweenTest, CancelStopsATween)
{
    const uint32_t id = LeanTween::value(0, 1, 1.0f)->setOnComplete(Note("x"))->uniqueId;
    Frames(1);
    LeanTween::cancel(id);
    // 41 frames in all, 1.367 s, would have finished the 1 s tween.
    Frames(40);
    EXPECT_TRUE(g_Log.empty());
    EXPECT_FALSE(LeanTween::isTweening(id));
}
}
