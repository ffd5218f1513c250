// Animation's access to particle-system settings by path: what each path reads
// and writes (with its clamps), which paths and curves do not bind, and writes
// that wait for the system's running update job.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Modules/ParticleSystem/ParticleSystemPropertyBinding.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Modules/ParticleSystem/Tests/ParticleSystemFixture.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"

namespace
{
// Resolves a path in two steps, first to a GenericBinding and then to a BoundCurve on one particle
// system, so that a test can read and write through the curve. Either step can refuse the path.
class ParticlePropertyBindingTest : public ParticleSystemFixture
{
protected:
    // Made once the engine's type records exist.
    void SetUp() override
    {
        ParticleSystemFixture::SetUp();
        m_Binding = std::make_unique<ParticleSystemPropertyBinding>();
    }
    // The curve bound to the path on the system; false when it does not bind.
    bool Bind(ParticleSystem& ps, const char* path, BoundCurve& bound, const TypeRecord** type = nullptr)
    {
        GenericBinding g;
        // An early return here leaves *type untouched, so a caller that reads it must set it to
        // null first.
        if (!binding().GenerateBinding(core::string(path), false, g))
            return false;
        const TypeRecord* t = binding().BindValue(ps, g, bound);
        // The target is filled in here, by the caller of BindValue, before the curve is used for
        // reads or writes.
        bound.targetObject = &ps;
        if (type != nullptr)
            *type = t;
        return t != nullptr;
    }
    // Held by pointer because googletest constructs the fixture object before it calls SetUp; a
    // plain member would be built too early.
    std::unique_ptr<ParticleSystemPropertyBinding> m_Binding;
    ParticleSystemPropertyBinding& binding() { return *m_Binding; }
};

TEST_F(ParticlePropertyBindingTest, EachPathReadsAndWritesItsSettingWithItsClamp)
{
    struct Case
    {
        const char* path;
        float before;  // read before the write
        float written;
        float after;   // read after the write
        // Optional look at the setting itself, so that a read and a write agreeing on the wrong
        // field do not pass. Null skips it.
        std::function<bool(ParticleSystem&)> check;
    };
    // On/off settings travel as floats, and the two ExternalForcesModule rows pin how they
    // convert: 0.0005 is too close to zero and reads back as 0, while -0.002 turns the module on
    // and reads back as 1. So the size of the value counts, not its sign. Rows where written and
    // after are equal, such as the -1 for ForceModule.x.minScalar, show that the value passes
    // unclamped.
    const Case cases[] = {
        {"InitialModule.startLifetime.scalar", 5.0f, 0.0f, 0.0001f,
            [](ParticleSystem& ps) { return ps.GetModules().initial.startLifetime.minScalar >= 0.0001f; }},
        {"ExternalForcesModule.enabled", 0.0f, 0.0005f, 0.0f, nullptr},
        {"ExternalForcesModule.enabled", 0.0f, -0.002f, 1.0f,
            [](ParticleSystem& ps) { return ps.GetModules().externalForces.enabled; }},
        {"LightsModule.rangeCurve.scalar", 1.0f, -3.0f, 0.0f,
            [](ParticleSystem& ps) { return ps.GetModules().lights.rangeCurve.minScalar == 0.0f; }},
        {"ClampVelocityModule.dampen", 0.0f, 5.0f, 1.0f, nullptr},
        {"ClampVelocityModule.drag.scalar", 0.0f, 200000.0f, 100000.0f, nullptr},
        {"TriggerModule.radiusScale", 1.0f, 0.0f, 0.0001f, nullptr},
        {"ForceModule.x.minScalar", 0.0f, -1.0f, -1.0f, nullptr},
        {"simulationSpeed", 1.0f, 150.0f, 100.0f, nullptr},
        {"looping", 1.0f, 0.0f, 0.0f, [](ParticleSystem& ps) { return !ps.GetMainSettings().looping; }},
        {"InitialModule.startRotation.scalar", 0.0f, 2000.0f, 1745.3292f, nullptr},
        {"InitialModule.startColor.maxColor.r", 1.0f, 2.0f, 2.0f,
            [](ParticleSystem& ps) { return ps.GetModules().initial.startColor.maxColor.r == 2.0f; }},
        {"VelocityModule.orbitalOffsetX.scalar", 0.0f, 3.0f, 3.0f,
            [](ParticleSystem& ps) {
                // The second half makes sure the write did not land in the similarly named
                // orbitalX curve.
                return ps.GetModules().velocity.orbitalOffsetX.scalar == 3.0f && ps.GetModules().velocity.orbitalX.scalar == 0.0f;
            }},
        {"SizeModule.curve.scalar", 1.0f, 0.5f, 0.5f, [](ParticleSystem& ps) { return ps.GetModules().size.curve.scalar == 0.5f; }},
        // No more bursts than the record holds.
        {"EmissionModule.m_BurstCount", 0.0f, 12.0f, 8.0f, nullptr},
        {"EmissionModule.m_Bursts.Array.data[7].time", 0.0f, 2.5f, 2.5f,
            [](ParticleSystem& ps) { return ps.GetModules().emission.data.bursts[7].time == 2.5f; }},
        {"EmissionModule.rateOverTime.scalar", 10.0f, -4.0f, 0.0f, nullptr},
        {"CustomDataModule.vector1_3.minScalar", 0.0f, 4.0f, 4.0f,
            [](ParticleSystem& ps) { return ps.GetModules().customData.vectors[1][3].minScalar == 4.0f; }},
        {"ShapeModule.arc.spread", 0.0f, 0.25f, 0.25f, [](ParticleSystem& ps) { return ps.GetModules().shape.arc.spread == 0.25f; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        // A new system per row keeps one row's write out of the next row's before value;
        // ExternalForcesModule.enabled appears twice and must start at 0 both times.
        ParticleSystem& ps = Make("Bound");
        // Matters to the LightsModule row alone: its write goes to the scalar, yet its check wants
        // minScalar at 0, so the clamp has to cover the curve's minimum as well.
        ps.GetModules().lights.rangeCurve.minScalar = -2.0f;
        BoundCurve bound;
        ASSERT_TRUE(Bind(ps, c.path, bound));
        EXPECT_FLOAT_EQ(binding().GetFloatValue(bound), c.before);
        binding().SetFloatValue(bound, c.written);
        EXPECT_FLOAT_EQ(binding().GetFloatValue(bound), c.after);
        // Calling an empty std::function would throw, so rows with a null check stop at the
        // read-back.
        if (c.check)
        {
            EXPECT_TRUE(c.check(ps));
        }
    }
}

TEST_F(ParticlePropertyBindingTest, PathsBindWithTheirValueTypesOrNotAtAll)
{
    const TypeRecord* boolType = FindTypeRecordByClassID(kClassBool);
    const TypeRecord* floatType = FindTypeRecordByClassID(kClassFloat);
    struct Case
    {
        const char* path;
        const TypeRecord* type; // null: does not bind
    };
    const Case cases[] = {
        {"ShapeModule.alignToDirection", boolType},
        {"NoiseModule.damping", boolType},
        {"TrailModule.inheritParticleColor", boolType},
        {"looping", boolType},
        {"ShapeModule.angle", floatType},
        {"InitialModule.randomizeRotationDirection", floatType},
        {"SubModule.enabled", nullptr},
        {"InitialModule.startLifetime", nullptr},
        {"", nullptr},
    };
    ParticleSystem& ps = Make("Bound");
    for (const Case& c : cases)
    {
        BoundCurve bound;
        // Reset for each row because Bind does not write it when GenerateBinding refuses the path;
        // a type left from the previous row would otherwise be compared.
        const TypeRecord* type = nullptr;
        EXPECT_EQ(Bind(ps, c.path, bound, &type), c.type != nullptr) << c.path;
        EXPECT_EQ(type, c.type) << c.path;
    }
    // Object-reference curves never bind.
    GenericBinding g;
    // The same path binds as a float in the table above, so the refusal comes from the
    // object-reference flag alone.
    EXPECT_FALSE(binding().GenerateBinding(core::string("ShapeModule.angle"), true, g));
    // Sets the flag by hand to ask BindValue directly, since it has to refuse such a curve on its
    // own too.
    g.isPPtrCurve = 1;
    BoundCurve bound;
    EXPECT_EQ(binding().BindValue(ps, g, bound), nullptr);
    // One entry per path, in signed hash order, for the binary search.
    const dynamic_array<PropertyBindingEntry>& entries = binding().GetEntries();
    // Strictly less, so two entries with the same hash fail as well. The casts matter: 0xFFFFFFFF
    // is -1 when signed and must come before 1, though it is the largest unsigned value.
    for (size_t i = 1; i < entries.size(); ++i)
        EXPECT_LT(int32_t(entries[i - 1].hash), int32_t(entries[i].hash)) << i;
}

TEST_F(ParticlePropertyBindingTest, WritesWaitForTheRunningUpdateJob)
{
    // Two paths on the system itself and two inside modules, so both kinds of setting are covered.
    for (const char* path : {"looping", "startDelay", "InitialModule.startSpeed.scalar", "EmissionModule.enabled"})
    {
        ParticleSystem& ps = Make("Busy");
        ps.Play();
        GetTimeManager().NextFrame(0.02);
        (*GetPlayerLoopSlot("PreLateUpdate/ParticleSystemBeginUpdateAll"))();
        // Without a job in flight here, the check after the write would pass without proving
        // anything.
        ASSERT_TRUE(ps.m_JobInFlight) << path;
        BoundCurve bound;
        ASSERT_TRUE(Bind(ps, path, bound));
        binding().SetFloatValue(bound, 1.0f);
        // The flag must be down before the end-of-update slot runs, which shows that the job was
        // finished on the way to the write and not by the normal end of the frame.
        EXPECT_FALSE(ps.m_JobInFlight) << path;
        (*GetPlayerLoopSlot("PostLateUpdate/ParticleSystemEndUpdateAll"))();
    }
}

TEST_F(ParticlePropertyBindingTest, ALegacyClipAnimatingTheEmissionRateChangesTheEmittedCount)
{
    // A system emitting 10 a second whose Animation plays a clip holding the
    // emission rate at the case's value: a second later it holds that many.
    struct Case
    {
        float rate;     // the clip's constant rate; 10 is the systems' own
        size_t minimum; // particles after a second
        size_t maximum;
    };
    // The rows at 40 and 0 differ from the system's own 10, so their counts can only come out
    // right if the clip's value reaches emission. The row at 10 is the unchanged case.
    for (const Case& c : {Case{40.0f, 38, 42}, Case{0.0f, 0, 0}, Case{10.0f, 9, 11}})
    {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate);
        const char* components[] = {"Transform", "ParticleSystem", "Animation"};
        GameObject& go = CreateGameObject("Animated", components, 3);
        m_Created.push_back(go.GetInstanceID());
        ParticleSystem& animated = *go.QueryComponent<ParticleSystem>();
        animated.Stop(false);
        // Five seconds outlasts the one second simulated, so no particle dies and the live count
        // equals the number emitted.
        animated.GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 5.0f);
        animated.GetModules().initial.startSpeed.Reset(kMinMaxCurveConstant, 0.0f);
        animated.GetModules().emission.data.rateOverTime.Reset(kMinMaxCurveConstant, 10.0f);
        animated.GetMainSettings().looping = true;
        AnimationClip* clip = Object::Produce<AnimationClip>();
        m_Created.push_back(clip->GetInstanceID());
        clip->SetName("Rate");
        clip->SetLegacy(true);
        clip->SetWrapMode(kWrapLoop);
        ClipFloatCurve curve;
        curve.path = "";
        curve.attribute = "EmissionModule.rateOverTime.scalar";
        curve.classID = kClassParticleSystem;
        // Equal keys make the linear slopes zero, which holds the rate constant between them. They
        // span two seconds, so one second of playback never reaches the wrap.
        KeyframeTpl<float> keys[] = {KeyframeTpl<float>(0.0f, c.rate), KeyframeTpl<float>(2.0f, c.rate)};
        curve.curve.Assign(keys, keys + 2);
        curve.curve.SetLinearSlopes();
        clip->GetFloatCurves().push_back(curve);
        Animation& animation = *go.QueryComponent<Animation>();
        animation.AddClip(clip);
        // Index 0 is the state of the clip just added, the only one this test gives the component.
        AnimationState& state = *animation.GetAnimationStateAtIndex(0);
        animation.Play(state, Animation::kStopAll);
        animated.Play();
        // Four steps of 0.25 make the one second. At rate 40 that is about 10 particles a step and
        // 40 in all.
        for (int f = 0; f < 4; ++f)
        {
            // The order matters: the clock moves first, then the animation writes the rate, and
            // only then does the particle update begin, so that the first step already emits at
            // the clip's rate.
            GetTimeManager().NextFrame(0.25);
            (*GetPlayerLoopSlot("PreLateUpdate/LegacyAnimationUpdate"))();
            (*GetPlayerLoopSlot("PreLateUpdate/ParticleSystemBeginUpdateAll"))();
            (*GetPlayerLoopSlot("PostLateUpdate/ParticleSystemEndUpdateAll"))();
        }
        // Finishes outstanding particle work before the settings and the count are read.
        SyncAllParticleSystems();
        EXPECT_FLOAT_EQ(animated.GetModules().emission.data.rateOverTime.scalar, c.rate);
        // The bounds leave room for rounding at the step edges: 2 either way around 40 and 1
        // around 10. At rate 0 the upper bound does the work, as a single particle fails it.
        EXPECT_GE(animated.GetParticleCount(), c.minimum);
        EXPECT_LE(animated.GetParticleCount(), c.maximum);
    }
}
} // namespace
