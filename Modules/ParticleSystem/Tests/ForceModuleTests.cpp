// The force over lifetime module: the step's velocity change per axis by that
// axis's own curve mode, the per-particle and per-step blend values, the force's
// space against the simulation's, its stored form, and the player loop's step;
// the closed form of a fast-forwarded system and its bounds.
#include <gtest/gtest.h>

#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystemState.h"
#include "Modules/ParticleSystem/Tests/ClosedFormReference.h"
#include "Modules/ParticleSystem/Tests/ParticleSystemFixture.h"
#include "Modules/ParticleSystem/Tests/QuarterTurn.h"
#include "Modules/ParticleSystem/Tests/StoredFormDamage.h"

namespace
{
struct Force : ForceModule
{
    Force() : ForceModule(MemLabelId(kMemParticles)) { enabled = true; }
};

struct Stepper
{
    ParticleSystemReadOnlyState settings;
    ParticleSystemState state;
    ParticleSystemParticles ps;
    explicit Stepper(size_t n, float age = 50.0f)
    {
        ps.Resize(n);
        for (size_t i = 0; i < n; ++i)
        {
            for (int a = 0; a < 3; ++a)
                ps.velocity[a][i] = 0.0f;
            ps.agePercent[i] = age;
            ps.randomSeed[i] = uint32_t(31 * i + 7);
        }
    }
    Vector3f Step(ForceModule& force, float dt, size_t first = 0, size_t end = 1000)
    {
        const float lanes[4] = {dt, dt, dt, dt};
        force.Update(settings, state, ps, first, end, lanes);
        return Velocity(first);
    }
    Vector3f Velocity(size_t i) const { return Vector3f(ps.velocity[0][i], ps.velocity[1][i], ps.velocity[2][i]); }
};

void ExpectNear(const Vector3f& got, const Vector3f& want, float tolerance = 1e-6f)
{
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(got[a], want[a], tolerance) << "axis " << a;
}
} // namespace

TEST(ForceModule, EachAxisAddsItsForceAtTheParticlesAgeTimesTheStep)
{
    // Gravity-like, in local space with a local simulation: 1/60 s adds (0, -0.1635, 0).
    {
        Force force;
        force.y.Reset(kMinMaxCurveConstant, -9.81f);
        Stepper run(6);
        run.Step(force, 1.0f / 60.0f, 1, 5);
        for (size_t i = 1; i < 5; ++i)
            ExpectNear(run.Velocity(i), Vector3f(0.0f, -0.1635f, 0.0f));
        ExpectNear(run.Velocity(0), Vector3f(0, 0, 0));
        ExpectNear(run.Velocity(5), Vector3f(0, 0, 0));
    }
    // Axes in different modes: x constant, y a ramp times 4 (2 at half age), z between
    // two constants with the particle's third draw. No axis reads curves it lacks.
    {
        Force force;
        force.x.Reset(kMinMaxCurveConstant, 2.0f);
        force.y.Reset(kMinMaxCurveCurve, 4.0f);
        force.z.Reset(kMinMaxCurveTwoConstants, 3.0f);
        force.z.minScalar = 1.0f;
        Stepper run(1);
        const Vector3f v = run.Step(force, 0.5f);
        Rand draws(run.ps.randomSeed[0] + 0x12460F3Bu);
        draws.Get();
        draws.Get();
        const float r = float(draws.Get() & 0x7FFFFFu) * particles::kRandomBitsToFraction;
        ExpectNear(v, Vector3f(1.0f, 1.0f, 0.5f * force.z.Evaluate(0.5f, r)));
        EXPECT_GE(v.z, 0.5f);
        EXPECT_LE(v.z, 1.5f);
    }
}

TEST(ForceModule, BlendValuesStayPerParticleOrChangeEveryStep)
{
    for (bool perFrame : {false, true})
    {
        SCOPED_TRACE(perFrame);
        Force force;
        force.randomizePerFrame = perFrame;
        force.ReseedFrameRandom(99);
        force.x.Reset(kMinMaxCurveTwoConstants, 1.0f);
        force.x.minScalar = 0.0f;
        Stepper run(1);
        const float first = run.Step(force, 1.0f).x;
        const float second = run.Step(force, 1.0f).x - first;
        if (perFrame)
            EXPECT_NE(first, second);
        else
            EXPECT_EQ(first, second);
    }
    // Constant forces still take three per-step draws a group: a later mode change
    // does not repeat the values the earlier steps drew.
    Force a, b;
    a.randomizePerFrame = b.randomizePerFrame = true;
    a.ReseedFrameRandom(5);
    b.ReseedFrameRandom(5);
    Stepper runA(4), runB(4);
    runA.Step(a, 1.0f);
    for (ForceModule* f : {static_cast<ForceModule*>(&a), static_cast<ForceModule*>(&b)})
    {
        f->x.Reset(kMinMaxCurveTwoConstants, 1.0f);
        f->x.minScalar = 0.0f;
    }
    EXPECT_NE(runA.Step(a, 1.0f).x, runB.Step(b, 1.0f).x);
}

TEST(ForceModule, TheForceTurnsWithItsSpaceAgainstTheSimulations)
{
    // The emitter turned a quarter about z (and scaled by 2 along x).
    const Matrix4x4f turned = QuarterTurnAboutZ();
    const struct
    {
        const char* what;
        int32_t simulation;
        bool forceInWorld;
        Vector3f want; // from a force of 1 along x for 1 s
    } cases[] = {
        {"both local", kSimulationSpaceLocal, false, {1, 0, 0}},
        {"both world: the emitter's scale", kSimulationSpaceWorld, true, {2, 0, 0}},
        {"world simulation, local force: the emitter's axes", kSimulationSpaceWorld, false, {0, 1, 0}},
        {"local simulation, world force: the inverse axes scaled", kSimulationSpaceLocal, true, {0, 2, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Force force;
        force.inWorldSpace = c.forceInWorld;
        force.x.Reset(kMinMaxCurveConstant, 1.0f);
        Stepper run(1);
        run.settings.moveWithTransform = c.simulation;
        run.state.emitterScale = Vector3f(2, 1, 1);
        run.state.emitterToSimulation = turned;
        run.state.worldToSimulation = turned;
        ExpectNear(run.Step(force, 1.0f), c.want);
    }
}

TEST(ForceModule, TheStoredFormKeepsTheForceAndDamagedFormsReadSafely)
{
    Force source;
    source.x.Reset(kMinMaxCurveTwoConstants, 4.0f);
    source.x.minScalar = -1.0f;
    source.y.Reset(kMinMaxCurveCurve, 2.0f);
    source.z.Reset(kMinMaxCurveConstant, -3.0f);
    source.inWorldSpace = true;
    source.randomizePerFrame = true;
    StoredLayout stored;
    StoreLayout(stored, source, "ForceModule");
    Force read;
    SequentialBinaryRead reader(stored.bytes.data(), stored.bytes.size(), 0);
    read.Transfer(reader);
    EXPECT_TRUE(read.enabled && read.inWorldSpace && read.randomizePerFrame);
    for (float t : {0.0f, 0.5f, 1.0f})
    {
        EXPECT_EQ(source.x.Evaluate(t, 0.3f), read.x.Evaluate(t, 0.3f));
        EXPECT_EQ(source.y.Evaluate(t, 0.3f), read.y.Evaluate(t, 0.3f));
        EXPECT_EQ(source.z.Evaluate(t, 0.3f), read.z.Evaluate(t, 0.3f));
    }
    ReadDamagedStoredForms(source, "ForceModule", [](const Force& m) {
        for (const MinMaxCurve* c : {&m.x, &m.y, &m.z})
            (void)c->Evaluate(0.5f, 0.5f);
    });
}

namespace
{
class ForceModuleSystemTest : public ParticleSystemFixture
{
};
} // namespace

// A restarted system fast-forwarded in closed form: still particles from a point
// stand where the force carried them over their ages (the lifetime squared times
// the force's double integral) and move at the lifetime times its integral, with
// the draws each particle keeps for life.
TEST_F(ForceModuleSystemTest, AFastForwardedSystemTakesTheForcesIntegralsOverEachParticlesAge)
{
    struct Case
    {
        const char* what;
        void (*setup)(MinMaxCurve&);
        bool polynomial;
    };
    const Case cases[] = {
        {"constant 3", [](MinMaxCurve& c) { c.Reset(kMinMaxCurveConstant, 3.0f); }, false},
        {"two constants -1 to 2",
            [](MinMaxCurve& c) {
                c.Reset(kMinMaxCurveTwoConstants, 2.0f);
                c.minScalar = -1.0f;
            },
            false},
        {"a ramp times 4 (two segments)", [](MinMaxCurve& c) { c.Reset(kMinMaxCurveCurve, 4.0f); }, true},
        {"five keys (segmented)",
            [](MinMaxCurve& c) {
                SetCurve(c, {Keyframe(0, 1), Keyframe(0.2f, -1), Keyframe(0.4f, 2), Keyframe(0.7f, 0), Keyframe(1, 1)}, 3.0f);
            },
            false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystem& ps = MakeStillTableSystem();
        ParticleSystemModules& m = ps.GetModules();
        m.force.enabled = true;
        c.setup(m.force.x);
        m.force.y.Reset(kMinMaxCurveConstant, 0.0f);
        m.force.z.Reset(kMinMaxCurveConstant, 0.0f);
        ASSERT_EQ(m.force.x.IsPolynomialValid() && m.force.x.GetMode() == kMinMaxCurveCurve, c.polynomial);
        ps.Simulate(kSimulateRestart | kSimulateFixedStep, 3.0f);
        ASSERT_TRUE(ps.GetState().supportsProcedural);
        const ParticleSystemParticles& p = ps.GetParticles();
        ASSERT_GT(p.GetParticleCount(), 20u);
        for (size_t i = 0; i < p.GetParticleCount(); ++i)
        {
            const float t = p.agePercent[i] * 0.01f, lifetime = 1.0f / p.invStartLifetime[i];
            const float r = float(Rand(p.randomSeed[i] + 0x12460F3Bu).Get() & 0x7FFFFFu) * particles::kRandomBitsToFraction;
            float once, twice;
            ReferenceIntegrals(m.force.x, t, r, once, twice);
            EXPECT_NEAR(p.position[0][i], lifetime * lifetime * twice, 2e-3f) << i;
            EXPECT_NEAR(p.velocity[0][i], lifetime * once, 1e-3f) << i;
            EXPECT_EQ(p.position[1][i], 0.0f) << i;
            EXPECT_EQ(p.velocity[2][i], 0.0f) << i;
        }
    }
}

// Curves the closed form cannot integrate keep a system stepping.
TEST_F(ForceModuleSystemTest, OnlyIntegrableForcesAreFastForwardedInClosedForm)
{
    std::vector<Keyframe> wavy;
    for (int k = 0; k <= 12; ++k)
        wavy.push_back(Keyframe(float(k) / 12.0f, float(k % 2)));
    for (const bool twelveSegments : {false, true})
    {
        SCOPED_TRACE(twelveSegments);
        ParticleSystem& ps = MakeTableSystem();
        ForceModule& force = ps.GetModules().force;
        force.enabled = true;
        force.x.Reset(kMinMaxCurveTwoConstants, 1.0f);
        if (twelveSegments)
            SetCurve(force.z, wavy);
        EXPECT_EQ(ps.ProceduralTest(), !twelveSegments);
    }
}

// The box holds every path the force gives within the time, from its start; a
// world-space force's box is turned by the axes given.
TEST(ForceModule, TheBoundsBoxHoldsEveryPathFromItsStart)
{
    const Matrix3x3f toSimulation(0, 0, 0, -3, 0, 0, 0, 0, 1);
    ExpectDisplacementBoxes<Force>(
        {
            {"constant -2 for 3 s", kMinMaxCurveConstant, 0.0f, -2.0f, 3.0f, false, {-9, 0, 0, 0, 0, 0}},
            {"two constants 1 to 2 for 2 s", kMinMaxCurveTwoConstants, 1.0f, 2.0f, 2.0f, false, {0, 0, 0, 4, 0, 0}},
            {"two constants -1 to 2 for 2 s", kMinMaxCurveTwoConstants, -1.0f, 2.0f, 2.0f, false, {-2, 0, 0, 4, 0, 0}},
            // 6 t integrates twice to t^3: 1 at the end of the life.
            {"ramp times 6 for 2 s", kMinMaxCurveCurve, 0.0f, 6.0f, 2.0f, false, {0, 0, 0, 4, 0, 0}},
            // World x is the turned emitter's -y, scaled by 3.
            {"world-space constant 2 for 1 s", kMinMaxCurveConstant, 0.0f, 2.0f, 1.0f, true, {0, -3, 0, 0, 0, 0}},
        },
        1e-4f, [&](const Force& m, float box[6], float time) { m.GetBoundsExtents(box, toSimulation, time); });
}

// A fast-forwarded system's bounds take the force's box without any particle.
TEST_F(ForceModuleSystemTest, AClosedFormSystemsBoundsTakeTheForcesBox)
{
    ParticleSystem& ps = MakeStillTableSystem();
    ParticleSystemModules& m = ps.GetModules();
    m.force.enabled = true;
    m.force.y.Reset(kMinMaxCurveConstant, 2.0f);
    ASSERT_TRUE(ComputeClosedFormBounds(ps));
    const ParticleSystemState& state = ps.GetState();
    // Lifetime 5: 2 x 25 / 2 upwards; still particles, the size margin 0.71.
    EXPECT_NEAR(state.boundsMax.y, 25.71f, 1e-4f);
    EXPECT_NEAR(state.boundsMin.y, -0.71f, 1e-4f);
    EXPECT_NEAR(state.boundsMax.x, 0.71f, 1e-4f);
}
