// The velocity over lifetime module: the linear velocity's space against the
// simulation's, the curves' common mode, the speed modifiers and their stream,
// the orbits through the kernels, and the player loop's steps moving particles
// by what it adds.
#include <gtest/gtest.h>

#include <cmath>

#include "Modules/ParticleSystem/ParticleOrbitalVelocity.h"
#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystemState.h"
#include "Modules/ParticleSystem/Tests/ParticleSystemFixture.h"
#include "Modules/ParticleSystem/Tests/QuarterTurn.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"

namespace
{
struct Velocity : VelocityModule
{
    Velocity() : VelocityModule(MemLabelId(kMemParticles)) { enabled = true; }
};

struct Stepper
{
    ParticleSystemReadOnlyState settings;
    ParticleSystemState state;
    ParticleSystemParticles ps;
    explicit Stepper(size_t n, bool speedModifiers = false)
    {
        ps.Resize(n);
        if (speedModifiers)
            ps.SwitchOnChannel(kParticleChannelSpeedModifier);
        for (size_t i = 0; i < ParticleSystemParticles::RoundUp4(n); ++i)
        {
            for (int a = 0; a < 3; ++a)
            {
                ps.animatedVelocity[a][i] = 0.0f;
                ps.position[a][i] = 1.0f + float(a);
            }
            ps.agePercent[i] = 40.0f;
            ps.randomSeed[i] = uint32_t(977 * i + 5);
        }
    }
    void Step(const VelocityModule& m, float dt)
    {
        const float lanes[4] = {dt, dt, dt, dt};
        m.Update(settings, state, ps, 0, ps.GetParticleCount(), lanes);
    }
    Vector3f Animated(size_t i) const { return Vector3f(ps.animatedVelocity[0][i], ps.animatedVelocity[1][i], ps.animatedVelocity[2][i]); }
};

void ExpectNear(const Vector3f& got, const Vector3f& want, float tolerance = 1e-5f)
{
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(got[a], want[a], tolerance) << "axis " << a;
}
} // namespace

TEST(VelocityModule, TheLinearVelocityTurnsWithItsSpaceAgainstTheSimulations)
{
    // An emitter turned a quarter about z (x -> y), scaled by (2, 3, 4).
    Matrix4x4f emitter = QuarterTurnAboutZ();
    emitter.Get(1, 0) *= 2.0f;
    emitter.Get(0, 1) *= 3.0f;
    emitter.Get(2, 2) = 4.0f;
    Matrix4x4f inverse;
    emitter.InvertAffine(inverse);
    const struct
    {
        const char* what;
        int32_t space;
        bool inWorld;
        Vector3f want; // for the velocity (1, 0, 0)
    } cases[] = {
        {"local in local", kSimulationSpaceLocal, false, {1, 0, 0}},
        {"local in a world simulation: the emitter's axes", kSimulationSpaceWorld, false, {0, 2, 0}},
        {"world in a world simulation: the emitter's scale", kSimulationSpaceWorld, true, {2, 0, 0}},
        {"world in local: scaled, then into local space", kSimulationSpaceLocal, true, {0, -2.0f / 3.0f, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Velocity m;
        m.x.Reset(kMinMaxCurveConstant, 1.0f);
        m.inWorldSpace = c.inWorld;
        Stepper run(3);
        run.settings.moveWithTransform = c.space;
        run.state.emitterToSimulation = run.state.simulationToWorld = emitter;
        run.state.worldToSimulation = inverse;
        run.state.emitterScale = Vector3f(2, 3, 4);
        run.Step(m, 0.1f);
        for (size_t i = 0; i < 3; ++i)
            ExpectNear(run.Animated(i), c.want);
    }
}

TEST(VelocityModule, CurvesOfMixedModesAddNothingAndSayWhy)
{
    Velocity m;
    m.x.Reset(kMinMaxCurveConstant, 1.0f);
    m.y.Reset(kMinMaxCurveTwoConstants, 1.0f);
    m.speedModifier.Reset(kMinMaxCurveConstant, 0.5f);
    Stepper run(4, true);
    TestLogCapture log;
    run.Step(m, 0.1f);
    EXPECT_TRUE(log.Contains("Particle Velocity curves must all be in the same mode"));
    ExpectNear(run.Animated(0), {0, 0, 0}, 0.0f);
    EXPECT_EQ(run.ps.speedModifier[0], 1.0f) << "no speed modifier either";
}

TEST(VelocityModule, SpeedModifiersComeFromTheirCurveWhereTheStreamIs)
{
    const struct
    {
        const char* what;
        uint16_t mode;
        float lo, hi;
        bool stream;
    } cases[] = {
        {"the constant 1: no stream", kMinMaxCurveConstant, 1.0f, 1.0f, false},
        {"a constant 0.5", kMinMaxCurveConstant, 0.5f, 0.5f, true},
        {"between two constants", kMinMaxCurveTwoConstants, 0.25f, 2.0f, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Velocity m;
        m.speedModifier.Reset(c.mode, c.hi);
        m.speedModifier.minScalar = c.lo;
        EXPECT_EQ(m.NeedsSpeedModifiers(), c.stream);
        m.enabled = false;
        EXPECT_FALSE(m.NeedsSpeedModifiers());
        m.enabled = true;
        Stepper run(8, true);
        run.Step(m, 0.1f);
        for (size_t i = 0; i < 8; ++i)
        {
            const float r = Rand(run.ps.randomSeed[i] + 0xBA821F34u).GetFloat();
            EXPECT_FLOAT_EQ(run.ps.speedModifier[i], c.lo + r * (c.hi - c.lo)) << i;
        }
    }
}

TEST(VelocityModule, OrbitsGoThroughTheKernelsInTheSystemsLocalSpace)
{
    // A world-space system: the module's orbits are those of the kernel run on
    // local positions, turned back into world space.
    Matrix4x4f emitter;
    emitter.SetTRS(Vector3f(5, -2, 1), Quaternionf(0.0f, 0.0f, 0.38268343f, 0.92387953f), Vector3f(1, 1, 1));
    Matrix4x4f inverse;
    emitter.InvertAffine(inverse);
    Velocity m;
    m.orbitalZ.Reset(kMinMaxCurveConstant, 2.0f);
    m.radial.Reset(kMinMaxCurveConstant, 0.5f);
    m.orbitalOffsetX.Reset(kMinMaxCurveConstant, 0.25f);
    Stepper run(6), direct(6);
    run.settings.moveWithTransform = kSimulationSpaceWorld;
    run.state.emitterToSimulation = run.state.simulationToWorld = emitter;
    run.state.worldToSimulation = inverse;
    run.Step(m, 0.05f);
    Matrix3x3f back;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            back.Get(r, c) = emitter.Get(r, c);
    const float steps[4] = {0.05f, 0.05f, 0.05f, 0.05f};
    EvaluateOrbitalVelocity(m.orbitalX, m.orbitalY, m.orbitalZ, m.orbitalOffsetX, m.orbitalOffsetY, m.orbitalOffsetZ, m.radial,
        direct.ps, 0, 6, back, inverse, steps);
    for (size_t i = 0; i < 6; ++i)
    {
        ExpectNear(run.Animated(i), direct.Animated(i), 0.0f);
        EXPECT_GT(run.Animated(i).x * run.Animated(i).x + run.Animated(i).y * run.Animated(i).y, 0.1f) << i;
    }
}

namespace
{
class VelocityModuleSystemTest : public ParticleSystemFixture
{
protected:
    static void Frame()
    {
        GetTimeManager().NextFrame(0.25);
        (*GetPlayerLoopSlot("PreLateUpdate/ParticleSystemBeginUpdateAll"))();
        (*GetPlayerLoopSlot("PostLateUpdate/ParticleSystemEndUpdateAll"))();
    }
};
} // namespace

// Through the player loop: still particles from a point rise at the module's
// speed times their speed modifier, whatever part of a step they were born in.
TEST_F(VelocityModuleSystemTest, ParticlesMoveByTheModulesVelocityTimesTheirSpeedModifier)
{
    GetTimeManager().SetFixedDeltaTime(0.25f);
    for (const float modifier : {1.0f, 0.5f})
    {
        SCOPED_TRACE(modifier);
        ParticleSystem& ps = MakeTableSystem();
        ParticleSystemModules& m = ps.GetModules();
        m.shape.enabled = false;
        m.velocity.enabled = true;
        m.velocity.y.Reset(kMinMaxCurveConstant, 2.0f);
        m.velocity.speedModifier.Reset(kMinMaxCurveConstant, modifier);
        ps.Play();
        for (int f = 0; f < 8; ++f)
            Frame();
        SyncAllParticleSystems();
        const ParticleSystemParticles& p = ps.GetParticles();
        ASSERT_GT(p.GetParticleCount(), 5u);
        EXPECT_EQ(p.Has(kParticleChannelSpeedModifier), modifier != 1.0f);
        for (size_t i = 0; i < p.GetParticleCount(); ++i)
        {
            const float age = p.agePercent[i] * 0.01f / p.invStartLifetime[i];
            EXPECT_NEAR(p.position[1][i], 2.0f * modifier * age, 1e-3f) << i;
            EXPECT_NEAR(p.position[0][i], 0.0f, 1e-5f) << i;
        }
        ps.Stop(true);
    }
}
