// A system's bounds from its settings or its particles with the size margin, the
// particle estimate that sizes the storage on Play, whether particles can still
// be alive at a given time, and culling: the effective mode and the ways back.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "Modules/ParticleSystem/Tests/ParticleSystemFixture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Supplies systems simple enough that their bounds, particle counts and cull times can be worked
// out by hand; each test then changes the one or two settings it is about.
class ParticleBoundsTest : public ParticleSystemFixture
{
protected:
    // Only the initial module: lifetime 2, speed 5, size 1, no gravity.
    ParticleSystem& MakePlain()
    {
        ParticleSystem& ps = Make("Plain");
        ParticleSystemModules& m = ps.GetModules();
        // With the shape module off, particles start at the emitter and fly along its z axis, so
        // the settings cases below stretch the box in z only.
        m.shape.enabled = false;
        m.initial.startLifetime.Reset(kMinMaxCurveConstant, 2.0f);
        m.initial.startSpeed.Reset(kMinMaxCurveConstant, 5.0f);
        m.initial.startSize.Reset(kMinMaxCurveConstant, 1.0f);
        m.initial.gravityModifier.Reset(kMinMaxCurveConstant, 0.0f);
        // The emitter sits away from the origin so that local and world bounds differ: an empty
        // system gives a box around (0, 0, 0) in local space and around (3, -1, 2) in world space.
        ps.GetGameObject().QueryTransform()->SetLocalPosition(Vector3f(3, -1, 2));
        return ps;
    }
};

// The margin is 0.71 per unit of size, about half the diagonal of a unit square, and goes on every
// side. Lifetime 2 at speed 5 reaches z = 10, so the box runs from -0.71 to 10.71 in z; speed -3
// reaches -6, so it starts at -6.71. A size curve of 2 doubles the margin to 1.42.
TEST_F(ParticleBoundsTest, BoundsComeFromTheSettingsOrTheParticlesWithTheSizeMargin)
{
    struct Case
    {
        const char* what;
        std::function<void(ParticleSystem&)> setup;
        // Whether the bounds are expected to come from the settings (true) or from the live
        // particles (false).
        bool procedural;
        Vector3f lo, hi; // before the particle position, when there is a particle
        // Emitted particles have positions known only at run time, so lo and hi are then offsets
        // from the particle.
        bool aroundParticle;
    };
    const float e = 0.00001f;
    const Case cases[] = {
        {"empty, from particles, local", [](ParticleSystem& ps) { ps.GetState().proceduralDisabled = true; }, false,
            Vector3f(-e, -e, -e), Vector3f(e, e, e), false},
        {"empty, from particles, world",
            [](ParticleSystem& ps) {
                ps.GetState().proceduralDisabled = true;
                ps.GetMainSettings().moveWithTransform = kSimulationSpaceWorld;
            },
            false, Vector3f(3 - e, -1 - e, 2 - e), Vector3f(3 + e, -1 + e, 2 + e), false},
        {"lifetime 2, speed 5", [](ParticleSystem&) {}, true, Vector3f(-0.71f, -0.71f, -0.71f), Vector3f(0.71f, 0.71f, 10.71f),
            false},
        {"speed -3", [](ParticleSystem& ps) { ps.GetModules().initial.startSpeed.Reset(kMinMaxCurveConstant, -3.0f); }, true,
            Vector3f(-0.71f, -0.71f, -6.71f), Vector3f(0.71f, 0.71f, 0.71f), false},
        {"size module doubles",
            [](ParticleSystem& ps) {
                ps.GetModules().size.enabled = true;
                ps.GetModules().size.curve.Reset(kMinMaxCurveConstant, 2.0f);
            },
            true, Vector3f(-1.42f, -1.42f, -1.42f), Vector3f(1.42f, 1.42f, 11.42f), false},
        {"a script particle, world space, scale 2",
            [](ParticleSystem& ps) {
                ps.GetMainSettings().moveWithTransform = kSimulationSpaceWorld;
                // Only y is scaled, yet the expected margin is 1.42 on all three axes: the largest
                // scale applies to the whole particle, 0.71 * 2.
                ps.GetGameObject().QueryTransform()->SetLocalScale(Vector3f(1, 2, 1));
                ps.Play();
                ps.Emit(1);
            },
            false, Vector3f(-1.42f, -1.42f, -1.42f), Vector3f(1.42f, 1.42f, 1.42f), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystem& ps = MakePlain();
        c.setup(ps);
        ParticleSystemState& state = ps.GetState();
        // The flag is refreshed by hand after the setup, because the setup may have changed what
        // ProceduralTest looks at, and before ComputeBounds, which has to choose between settings
        // and particles.
        state.supportsProcedural = ps.ProceduralTest();
        EXPECT_EQ(state.supportsProcedural && !state.proceduralDisabled, c.procedural);
        // The setup may also have changed the simulation space or the scale, so the matrices are
        // renewed before the bounds are taken.
        ps.ComputeEmitterMatrices();
        ps.ComputeBounds();
        Vector3f at(0, 0, 0);
        if (c.aroundParticle)
        {
            // This has to be an ASSERT: it leaves the test when there is no particle, and the next
            // line reads index 0.
            ASSERT_EQ(ps.GetParticleCount(), 1u);
            // Positions are stored per axis, so the first index is the axis and the second the
            // particle.
            at = Vector3f(ps.GetParticles().position[0][0], ps.GetParticles().position[1][0], ps.GetParticles().position[2][0]);
        }
        for (int a = 0; a < 3; ++a)
        {
            EXPECT_NEAR(state.boundsMin[a], c.lo[a] + at[a], 1e-5f) << a;
            EXPECT_NEAR(state.boundsMax[a], c.hi[a] + at[a], 1e-5f) << a;
        }
    }
}

TEST_F(ParticleBoundsTest, TrailPointsWidenTheBoundsOfTheParticles)
{
    ParticleSystem& ps = MakePlain();
    ps.Play();
    ps.Emit(1);
    // The trail is enabled only after the particle exists, so the test switches on the channel,
    // sizes the storage and writes the points itself.
    ps.GetModules().trail.enabled = true;
    ps.GetModules().trail.mode = TrailModule::kModeParticles;
    ParticleSystemParticles& p = ps.GetParticles();
    p.SwitchOnChannel(kParticleChannelTrails);
    p.trails.Resize(p.GetParticleCount(), 5);
    p.trails.SetRing(0, 1, 0, 2);
    const Vector3f at(p.position[0][0], p.position[1][0], p.position[2][0]);
    // The two points stick out on different axes, +10 in x and -4 in z. Each gets the particle's
    // margin too, giving 10.71 and -4.71, while the x minimum stays at the particle's own -0.71.
    p.trails.Point(0, 0) = ParticleTrailPoint{at.x + 10.0f, at.y, at.z, 0.0f};
    p.trails.Point(0, 1) = ParticleTrailPoint{at.x, at.y, at.z - 4.0f, 0.0f};
    ps.ComputeBounds();
    // A reference, not a copy, so the last check sees the bounds written by the second
    // ComputeBounds call.
    const ParticleSystemState& state = ps.GetState();
    EXPECT_NEAR(state.boundsMax.x, at.x + 10.71f, 1e-4f);
    EXPECT_NEAR(state.boundsMin.z, at.z - 4.71f, 1e-4f);
    EXPECT_NEAR(state.boundsMin.x, at.x - 0.71f, 1e-4f);
    // Trails of a ribbon do not count.
    ps.GetModules().trail.mode = TrailModule::kModeRibbon;
    ps.ComputeBounds();
    EXPECT_NEAR(state.boundsMax.x, at.x + 0.71f, 1e-4f);
}

// The estimate is rate times lifetime plus the bursts whose particles can be alive together: 10 *
// 5 + 30 + 30 = 110. With lifetime 2 the bursts at 0 and 4 never overlap, so only one counts: 20 +
// 30 = 50. A negative burst counts as zero: 50 + 0 + 30 = 80.
TEST_F(ParticleBoundsTest, TheEstimateSizesTheStorageOnPlay)
{
    struct Burst
    {
        float time, count;
    };
    struct Case
    {
        float lifetime, rate;
        std::vector<Burst> bursts;
        int32_t maxParticles;
        int64_t estimate;
        // The capacity is the smaller of the estimate and maxParticles, rounded up to a multiple
        // of 32: 50 gives 64 and 80 gives 96. In the last case the estimate stays 110, but the
        // limit of 40 makes the storage 64.
        size_t capacity;
    };
    const Case cases[] = {
        {5, 10, {}, 1000, 50, 64},
        {5, 10, {{0, 30}, {4, 30}}, 1000, 110, 128},
        // The second burst comes after the first one's particles are gone.
        {2, 10, {{0, 30}, {4, 30}}, 1000, 50, 64},
        {5, 10, {{0, -30}, {4, 30}}, 1000, 80, 96},
        {5, 10, {{0, 30}, {4, 30}}, 40, 110, 64},
    };
    for (const Case& c : cases)
    {
        ParticleSystem& ps = Make("Estimate");
        ParticleSystemModules& m = ps.GetModules();
        m.initial.startLifetime.Reset(kMinMaxCurveConstant, c.lifetime);
        m.initial.maxNumParticles = c.maxParticles;
        m.emission.data.rateOverTime.Reset(kMinMaxCurveConstant, c.rate);
        m.emission.data.burstCount = int(c.bursts.size());
        for (size_t i = 0; i < c.bursts.size(); ++i)
        {
            m.emission.data.bursts[i].time = c.bursts[i].time;
            m.emission.data.bursts[i].countCurve.Reset(kMinMaxCurveConstant, c.bursts[i].count);
        }
        EXPECT_EQ(ps.MaxParticleEstimate(), c.estimate) << c.lifetime << " " << c.bursts.size();
        ps.Play();
        EXPECT_EQ(ps.GetParticles().GetCapacity(), c.capacity) << c.lifetime << " " << c.bursts.size();
    }
}

// Without a stop, a system that does not loop ends at 5 and its last particle dies by 5 + 5 = 10.
// Stopped at 3, the last one dies by 3 + 5 = 8. A looping system that was not stopped has no such
// limit, so it is still alive at 100.
TEST_F(ParticleBoundsTest, ParticlesLiveAtMostALifetimePastTheEndOrTheStop)
{
    struct Case
    {
        bool looping, stopped;
        double time;
        bool alive;
    };
    // Duration 5, lifetime 5, culled at 0, stopped at 3.
    const Case cases[] = {
        {false, false, 9.9, true},
        {false, false, 10.1, false},
        {true, false, 100.0, true},
        {true, true, 7.9, true},
        {true, true, 8.1, false},
    };
    for (const Case& c : cases)
    {
        ParticleSystem& ps = Make("Alive");
        ps.GetMainSettings().lengthInSec = 5.0f;
        ps.GetMainSettings().looping = c.looping;
        ps.GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 5.0f);
        ParticleSystemState& state = ps.GetState();
        state.cullTime = 0.0;
        state.timeInCycle = 0.0f;
        state.stopEmitting = c.stopped;
        // Set in every case, but it counts only together with stopEmitting: the first case is
        // still alive at 9.9, well past 3 + 5.
        state.stopTime = 3.0;
        EXPECT_EQ(ps.IsAliveAt(c.time), c.alive) << c.looping << c.stopped << " at " << c.time;
    }
}
// Only the automatic mode is resolved: it pauses when the system loops and its bounds come from
// the settings, and otherwise keeps simulating. An explicitly chosen mode comes back unchanged,
// whatever the other two settings are.
TEST_F(ParticleBoundsTest, TheEffectiveCullingModeFollowsTheSettings)
{
    struct Case
    {
        int32_t mode;
        bool looping, disabled;
        int expected;
    };
    const Case cases[] = {
        {kCullingAutomatic, false, false, kCullingAlwaysSimulate},
        {kCullingAutomatic, true, false, kCullingPause},
        // Bounds from the particles: a paused system would keep stale ones.
        {kCullingAutomatic, true, true, kCullingAlwaysSimulate},
        {kCullingPauseAndCatchup, false, true, kCullingPauseAndCatchup},
        {kCullingPause, false, false, kCullingPause},
        {kCullingAlwaysSimulate, true, false, kCullingAlwaysSimulate},
    };
    for (const Case& c : cases)
    {
        ParticleSystem& ps = MakePlain();
        ps.GetMainSettings().cullingMode = c.mode;
        ps.GetMainSettings().looping = c.looping;
        // The effective mode depends on this flag as well as on proceduralDisabled, so both are
        // set before it is asked for.
        ps.GetState().supportsProcedural = ps.ProceduralTest();
        ps.GetState().proceduralDisabled = c.disabled;
        EXPECT_EQ(ps.GetEffectiveCullingMode(), c.expected) << c.mode << c.looping << c.disabled;
        // Without its drawing component a system is never culled.
        ps.Play();
        ps.CullCheck();
        EXPECT_FALSE(ps.GetState().culled);
    }
}

TEST_F(ParticleBoundsTest, UncullingResumesCatchesUpOrSettlesTheSystem)
{
    struct Case
    {
        const char* what;
        int32_t mode;
        bool looping, playing;
        double culledFor;
        // simulates means the missed time is played back on unculling; settles means the system
        // ended while culled and is emptied instead.
        bool simulates, settles;
    };
    const Case cases[] = {
        {"pause", kCullingPause, true, true, 3.0, false, false},
        {"pause and catch up", kCullingPauseAndCatchup, true, true, 3.0, true, false},
        {"over long ago", kCullingPauseAndCatchup, false, true, 100.0, false, true},
        {"stopped", kCullingPauseAndCatchup, true, false, 3.0, false, false},
    };
    GetTimeManager().SetFixedDeltaTime(0.25f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystem& ps = MakePlain();
        ps.GetMainSettings().cullingMode = c.mode;
        ps.GetMainSettings().looping = c.looping;
        ps.GetMainSettings().lengthInSec = 5.0f;
        ps.GetModules().initial.startSpeed.Reset(kMinMaxCurveConstant, 0.0f);
        ps.Play();
        // Four frames of 0.25 s play one second. That is less than the lifetime of 2, so the
        // particle count is still growing and a catch-up has to change it.
        for (int f = 0; f < 4; ++f)
        {
            GetTimeManager().NextFrame(0.25);
            (*GetPlayerLoopSlot("PreLateUpdate/ParticleSystemBeginUpdateAll"))();
            (*GetPlayerLoopSlot("PostLateUpdate/ParticleSystemEndUpdateAll"))();
        }
        if (!c.playing)
            ps.GetState().playState = kPlayStateStopped;
        ParticleSystemState& state = ps.GetState();
        const float cycleBefore = state.timeInCycle;
        const size_t countBefore = ps.GetParticleCount();
        state.culled = true;
        // Moving the cull time into the past stands for a long cull without running any frames.
        state.cullTime = GetTimeManager().GetCurTime() - c.culledFor;
        ps.Uncull();
        EXPECT_FALSE(state.culled);
        // A catch-up moves the cycle on by the culled time and wraps it at the duration: about 1 +
        // 3 = 4 of 5 here. A system that is paused or stopped keeps its cycle time.
        const float expectedCycle = c.simulates ? std::fmod(cycleBefore + float(c.culledFor), 5.0f) : cycleBefore;
        if (!c.settles)
        {
            EXPECT_NEAR(state.timeInCycle, expectedCycle, 1e-3f);
        }
        // After about 1 s of play, 4 s of the cycle and 2 s of lifetime remain, far less than the
        // 100 s culled. Nothing can be alive, so the system is cleared and marked for a restart
        // rather than simulated.
        if (c.settles)
        {
            EXPECT_EQ(ps.GetParticleCount(), 0u);
            EXPECT_TRUE(state.stopEmitting);
            EXPECT_TRUE(state.needRestart);
        }
        else if (c.playing)
        {
            EXPECT_TRUE(ps.IsPlaying());
            // The count must differ after a catch-up and must be the same after a plain pause.
            EXPECT_NE(c.simulates, ps.GetParticleCount() == countBefore);
            EXPECT_TRUE(GetParticleSystemManagerPtr()->Contains(ps));
        }
    }
    // The fixed step belongs to the global time manager and would carry over into later tests. The
    // checks above are all EXPECTs, which do not leave the function, so this line is reached even
    // when one fails.
    GetTimeManager().SetFixedDeltaTime(0.02f);
}

// Two events in a row while culled: culled at 0, emission stopped at s, unculled
// at 3 s. The catch-up emits for s seconds and then only ages, so 10 particles a
// second (living 100 s) give 10 s more particles, whatever the time after the stop.
TEST_F(ParticleBoundsTest, ACatchUpEmitsUntilTheStopMadeWhileCulled)
{
    GetTimeManager().SetFixedDeltaTime(0.25f);
    // Two stop times with the same 3 s cull show that the number added follows the stop, about 10
    // and 20, and not the length of the cull.
    for (const double stoppedAfter : {1.0, 2.0})
    {
        SCOPED_TRACE(stoppedAfter);
        ParticleSystem& ps = MakePlain();
        ps.GetMainSettings().cullingMode = kCullingPauseAndCatchup;
        ps.GetMainSettings().looping = true;
        ps.GetMainSettings().lengthInSec = 10.0f;
        // No particle dies within the roughly 4 s covered here, so the change in count equals the
        // number emitted.
        ps.GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 100.0f);
        ps.GetModules().initial.startSpeed.Reset(kMinMaxCurveConstant, 0.0f);
        ps.GetModules().emission.data.rateOverTime.Reset(kMinMaxCurveConstant, 10.0f);
        ps.Play();
        for (int f = 0; f < 4; ++f)
        {
            GetTimeManager().NextFrame(0.25);
            (*GetPlayerLoopSlot("PreLateUpdate/ParticleSystemBeginUpdateAll"))();
            (*GetPlayerLoopSlot("PostLateUpdate/ParticleSystemEndUpdateAll"))();
        }
        const size_t before = ps.GetParticleCount();
        ParticleSystemState& state = ps.GetState();
        const double now = GetTimeManager().GetCurTime();
        state.culled = true;
        state.cullTime = now - 3.0;
        state.stopEmitting = true;
        // The stop falls inside the culled span, 2 s or 1 s before now, so the catch-up has to
        // cross it.
        state.stopTime = state.cullTime + stoppedAfter;
        ps.Uncull();
        EXPECT_FALSE(state.culled);
        EXPECT_TRUE(state.stopEmitting) << "the stop stays";
        // Both counts are unsigned, so they are converted before subtracting; a drop then shows as
        // a negative number instead of wrapping around.
        const double added = double(ps.GetParticleCount()) - double(before);
        // One particle of tolerance allows for the fraction of a particle left over at the edges
        // of the steps.
        EXPECT_NEAR(10.0 * stoppedAfter, added, 1.0);
    }
    GetTimeManager().SetFixedDeltaTime(0.02f);
}
} // namespace
