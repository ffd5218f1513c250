// The clip's event scan for the animator (passes of looping clips, backward
// play, time-0 events on a new pass, many loops), the legacy states told when
// their clip goes, and the additive reference pose built into the runtime form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Modules/Animation/AnimationModuleRegistration.h"
#include "Modules/Animation/gaitora/ClipMuscleConstant.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

namespace
{
struct Recorder final : AnimatorEventReceiver
{
    bool FireAnimationEvent(const AnimationEvent& event, const AnimatorEventScan&) override
    {
        fired.push_back(event.functionName.c_str());
        // The event that ends the scan is recorded too: with stopAfter 2 the first call returns
        // true (1 < 2) and the second false.
        return fired.size() < stopAfter;
    }
    std::vector<std::string> fired;
    size_t stopAfter = 1000;
};

AnimationEvent Event(float time, const char* name)
{
    AnimationEvent e;
    e.time = time;
    e.functionName = name;
    return e;
}

// A looping clip of length 1 with events at 0, 0.5 and 1.
AnimationClip* MakeLoopingClip()
{
    AnimationClip* clip = Object::Produce<AnimationClip>();
    dynamic_array<AnimationEvent> events(kMemTempAlloc);
    events.push_back(Event(0.0f, "Start"));
    events.push_back(Event(0.5f, "Half"));
    events.push_back(Event(1.0f, "End"));
    clip->SetEvents(events);
    return clip;
}

class AnimationClipEvents : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("AnimationClipEvents.dll", [](sr::Image*) {})); }
};

TEST_F(AnimationClipEvents, TheScanFiresWhatEachFramePassed)
{
    AnimationClip* clip = MakeLoopingClip();
    using V = std::vector<std::string>;
    // Times are unwrapped, so with length 1 the whole part counts loops: going back from 1.2 to
    // 0.8 passes 1.0, which is time 0 of the second pass (Start) and then time 1 of the first
    // (End). An event at the starting time does not fire, one at the end time does: 0 to 0.6 gives
    // no Start, 0.4 back to 0 gives it. Near 10,000 a float still steps by about 0.001, fine
    // enough for these cases.
    struct Case
    {
        const char* what;
        float from, to, speed;
        bool loop, zeroOnLastPass;
        V expected;
    } cases[] = {
        {"no time passed", 0.5f, 0.5f, 1, true, true, {}},
        {"one pass, the start is not passed", 0.0f, 0.6f, 1, false, false, {"Half"}},
        {"a clip that does not loop has one pass", 0.4f, 3.0f, 1, false, true, {"Half", "End"}},
        // Three passes: 0.5 fires once (as 1.5); 0 fires as 1.0, and as 2.0 only with the flag.
        {"three passes", 0.9f, 2.1f, 1, true, false, {"End", "Start", "Half", "End"}},
        {"three passes, time 0 on the last", 0.9f, 2.1f, 1, true, true, {"End", "Start", "Half", "End", "Start"}},
        {"after 10,000 loops", 10000.4f, 10000.6f, 1, true, true, {"Half"}},
        {"a wrap after 10,000 loops", 10000.9f, 10001.1f, 1, true, true, {"End", "Start"}},
        {"backward within a pass", 0.9f, 0.2f, -1, true, true, {"Half"}},
        {"backward across a wrap", 1.2f, 0.8f, -1, true, true, {"Start", "End"}},
        {"backward to the start", 0.4f, 0.0f, -1, false, true, {"Start"}},
    };
    for (const Case& c : cases)
    {
        AnimatorEventScan scan;
        scan.from = c.from;
        scan.to = c.to;
        scan.speed = c.speed;
        scan.loop = c.loop;
        scan.fireEventsAtZeroOnLastPass = c.zeroOnLastPass;
        Recorder recorder;
        // True means the receiver never ended the scan, which also holds for the case where
        // nothing fires. The comparison below covers the order of events as well.
        EXPECT_TRUE(clip->FireAnimatorEvents(scan, recorder)) << c.what;
        EXPECT_EQ(c.expected, recorder.fired) << c.what;
    }
    // A receiver that ends the scan stops it at once.
    AnimatorEventScan scan;
    // Five passes lie ahead, but the second event (Half at 0.5, then End at 1.0) makes the
    // recorder return false, and the scan hands that back.
    scan.from = 0.0f;
    scan.to = 5.0f;
    scan.loop = true;
    Recorder recorder;
    recorder.stopAfter = 2;
    EXPECT_FALSE(clip->FireAnimatorEvents(scan, recorder));
    EXPECT_EQ((std::vector<std::string>{"Half", "End"}), recorder.fired);
    DeleteObjectAndUnregister(clip);
}

TEST_F(AnimationClipEvents, LegacyStatesForgetTheirClipWhenItIsDestroyed)
{
    AnimationClip* clip = MakeLoopingClip();
    clip->SetLegacy(true);
    Animation* animation = Object::Produce<Animation>();
    animation->AddClip(clip);
    ASSERT_EQ(1u, animation->GetAnimationStateCount());
    AnimationState* state = animation->GetAnimationStateAtIndex(0);
    // AddClip links both ways: the animation gets a state and the clip lists that state, so each
    // side has to be told when the other goes.
    ASSERT_EQ(1u, clip->GetStateList().size());
    EXPECT_EQ(state, clip->GetStateList()[0]);

    // Loading the clip again keeps its states.
    clip->AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(clip, state->GetClip());
    // The state outlives its clip: its clip pointer is cleared, but the animation still counts one
    // state and is deleted on its own afterwards.
    DeleteObjectAndUnregister(clip);
    EXPECT_EQ(nullptr, state->GetClip());
    EXPECT_EQ(1u, animation->GetAnimationStateCount());
    DeleteObjectAndUnregister(animation);

    // A state that goes first leaves the clip's list.
    AnimationClip* second = MakeLoopingClip();
    second->SetLegacy(true);
    Animation* other = Object::Produce<Animation>();
    other->AddClip(second);
    ASSERT_EQ(1u, other->GetAnimationStateCount());
    EXPECT_EQ(1u, second->GetStateList().size());
    // The opposite order from above: the Animation goes while its clip lives, and a state left in
    // the clip's list would be a dangling pointer.
    DeleteObjectAndUnregister(other);
    EXPECT_TRUE(second->GetStateList().empty());
    DeleteObjectAndUnregister(second);
}

// A clip moving "Art" along x, and a reference clip holding it at (5, 6, 7) and rotated.
class ReferencePoseTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("ReferencePoseTest.dll", [](sr::Image*) {})); }
    void SetUp() override { InitializeAnimationModule(); }

    // Linear slopes make values between the keys easy to work out: 7 at time 0 and 9 at time 1
    // give 8 at 0.5.
    static AnimationCurveTpl<Vector3f> Line(Vector3f a, Vector3f b)
    {
        KeyframeTpl<Vector3f> keys[] = {KeyframeTpl<Vector3f>(0, a), KeyframeTpl<Vector3f>(1, b)};
        AnimationCurveTpl<Vector3f> curve;
        curve.Assign(keys, keys + 2);
        curve.SetLinearSlopes();
        return curve;
    }
    // Clips made here share the path "Art", so a reference clip's position curve matches the one
    // in the clip that refers to it.
    static AnimationClip* MakeClip(Vector3f a, Vector3f b)
    {
        AnimationClip* clip = Object::Produce<AnimationClip>();
        ClipVector3Curve position;
        position.path = "Art";
        position.curve = Line(a, b);
        clip->GetPositionCurves().push_back(position);
        return clip;
    }
    // Changes settings only, so the tests build the muscle clip afterwards. The loop flag set here
    // is what the IsLooping check below counts on.
    static void Refer(AnimationClip& clip, AnimationClip* reference, float time)
    {
        AnimationClipSettings settings;
        settings.m_HasAdditiveReferencePose = true;
        settings.m_AdditiveReferencePoseClip = reference;
        settings.m_AdditiveReferencePoseTime = time;
        settings.m_LoopTime = true;
        settings.m_StopTime = 1.0f;
        clip.SetAnimationClipSettings(settings);
    }
};

TEST_F(ReferencePoseTest, TheReferenceClipsValuesLandInTheClipsCurveSlots)
{
    AnimationClip* clip = MakeClip(Vector3f(0, 0, 0), Vector3f(2, 0, 0));
    AnimationClip* reference = MakeClip(Vector3f(5, 6, 7), Vector3f(5, 6, 9));
    // The reference also animates a value this clip does not: it takes no slot.
    ClipVector3Curve scale;
    scale.path = "Other";
    scale.curve = Line(Vector3f(1, 1, 1), Vector3f(3, 3, 3));
    reference->GetScaleCurves().push_back(scale);
    Refer(*clip, reference, 0.5f);
    clip->BuildMuscleClip();
    const gaitora::ClipMuscleConstant* muscle = clip->GetValidMuscleClip();
    ASSERT_NE(nullptr, muscle);
    EXPECT_TRUE(clip->IsLooping());
    // The three slots are x, y and z of the position of "Art"; the scale of "Other" would have
    // made six. Time 0.5 is halfway along the reference, so z is 7 + (9 - 7) * 0.5 = 8.
    ASSERT_EQ(3u, muscle->m_ValueArrayReferencePose.count);
    EXPECT_NEAR(5.0f, muscle->m_ValueArrayReferencePose[0], 1e-5f);
    EXPECT_NEAR(6.0f, muscle->m_ValueArrayReferencePose[1], 1e-5f);
    EXPECT_NEAR(8.0f, muscle->m_ValueArrayReferencePose[2], 1e-5f);

    // The clip as its own reference, at its end.
    Refer(*clip, clip, 1.0f);
    clip->BuildMuscleClip();
    muscle = clip->GetValidMuscleClip();
    ASSERT_NE(nullptr, muscle);
    ASSERT_EQ(3u, muscle->m_ValueArrayReferencePose.count);
    EXPECT_NEAR(2.0f, muscle->m_ValueArrayReferencePose[0], 1e-5f);
    DeleteObjectAndUnregister(reference);
    DeleteObjectAndUnregister(clip);
}

TEST_F(ReferencePoseTest, ReferencesThatLeadBackEndWithAWarning)
{
    AnimationClip* first = MakeClip(Vector3f(0, 0, 0), Vector3f(1, 0, 0));
    AnimationClip* second = MakeClip(Vector3f(3, 0, 0), Vector3f(4, 0, 0));
    Refer(*first, second, 0.0f);
    Refer(*second, first, 0.0f);
    TestLogCapture log;
    // Building the first clip builds the second for its pose, and the second asks for the first,
    // which is still under way; the circle ends there with the warning.
    first->BuildMuscleClip();
    EXPECT_TRUE(log.Contains("leads back to it"));
    ASSERT_NE(nullptr, first->GetValidMuscleClip());
    ASSERT_NE(nullptr, second->GetValidMuscleClip());
    // The first clip got the second's pose; the second, built inside, none.
    ASSERT_EQ(3u, first->GetValidMuscleClip()->m_ValueArrayReferencePose.count);
    // The pose is taken at time 0, where the second clip's x is 3, the start of its line from 3 to
    // 4.
    EXPECT_NEAR(3.0f, first->GetValidMuscleClip()->m_ValueArrayReferencePose[0], 1e-5f);
    EXPECT_EQ(0u, second->GetValidMuscleClip()->m_ValueArrayReferencePose.count);
    DeleteObjectAndUnregister(second);
    DeleteObjectAndUnregister(first);
}
}
