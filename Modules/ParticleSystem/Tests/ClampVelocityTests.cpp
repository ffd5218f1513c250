// The limit velocity over lifetime module: speeds pulled toward the speed or
// per-axis limits by the dampen fraction per 1/30 s, the drag with its size and
// speed factors, the limits' space, and the stored form with its clamps.
#include <gtest/gtest.h>

#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystemState.h"
#include "Modules/ParticleSystem/Tests/QuarterTurn.h"
#include "Modules/ParticleSystem/Tests/StoredFormDamage.h"

namespace
{
// Switched on at construction because the tests call Update directly, with no system around the
// module to enable it. Settings that a case does not touch stay at the module's defaults, such as
// the axis limits of 1 that the per-axis row relies on.
struct Limit : ClampVelocityModule
{
    Limit() : ClampVelocityModule(MemLabelId(kMemParticles)) { enabled = true; }
};

// One particle with the given velocities after one step of `dt` seconds.
Vector3f Step(const ClampVelocityModule& module, const Vector3f& velocity, float dt, const Vector3f& animated = {0, 0, 0},
    int32_t simulation = kSimulationSpaceLocal, const Matrix4x4f* emitterToWorld = nullptr)
{
    // Runs the module by itself on settings and a state built here, so no other module touches the
    // velocities. The returned value leaves out the animated velocity, which a case sees only
    // through its effect on the limit.
    ParticleSystemReadOnlyState settings;
    settings.moveWithTransform = simulation;
    ParticleSystemState state;
    if (emitterToWorld != nullptr)
        state.emitterToSimulation = state.simulationToWorld = *emitterToWorld;
    ParticleSystemParticles ps;
    ps.Resize(1);
    for (int a = 0; a < 3; ++a)
    {
        ps.velocity[a][0] = velocity[a];
        ps.animatedVelocity[a][0] = animated[a];
    }
    // A size of 1 gives the size-scaled drag an easy factor: a disc of radius 0.5 has the area pi
    // x 0.25 = pi / 4, about 0.785.
    ps.startSize[0][0] = 1.0f;
    ps.agePercent[0] = 30.0f;
    ps.randomSeed[0] = 17;
    // Update takes its time steps as four floats, one for each lane of a group of four. The range
    // 0 to 1 holds a single particle; the other lanes just repeat the step.
    const float lanes[4] = {dt, dt, dt, dt};
    module.Update(settings, state, ps, 0, 1, lanes);
    return Vector3f(ps.velocity[0][0], ps.velocity[1][0], ps.velocity[2][0]);
}
} // namespace

TEST(LimitVelocity, SpeedsArePulledTowardTheirLimitsAndSlowedByTheDrag)
{
    const struct
    {
        const char* what;
        void (*setup)(ClampVelocityModule&);
        // The limit is applied to the sum of both parts, but the change goes into the plain
        // velocity: 3 + 2 = 5 is cut to 4, and with the animated 2 set apart the plain part ends
        // at 2.
        Vector3f velocity, animated;
        // Dampen compounds with the length of the step. At speed 10, limit 4 and dampen 0.5 the
        // excess of 6 halves to 3 after 1/30 s, giving 7, and halves again to 1.5 after 1/15 s,
        // giving 5.5.
        float dt;
        Vector3f want;
    } cases[] = {
        {"dampen 0: never limited", [](ClampVelocityModule&) {}, {100, 0, 0}, {0, 0, 0}, 0.1f, {100, 0, 0}},
        {"dampen 1: exactly the limit", [](ClampVelocityModule& m) { m.dampen = 1.0f; m.magnitude.Reset(kMinMaxCurveConstant, 4.0f); },
            {0, 10, 0}, {0, 0, 0}, 1.0f / 7.0f, {0, 4, 0}},
        {"dampen 0.5 over 1/30 s: 10 to 7", [](ClampVelocityModule& m) { m.dampen = 0.5f; m.magnitude.Reset(kMinMaxCurveConstant, 4.0f); },
            {6, 8, 0}, {0, 0, 0}, 1.0f / 30.0f, {4.2f, 5.6f, 0}},
        {"dampen 0.5 over 1/15 s: 10 to 5.5", [](ClampVelocityModule& m) { m.dampen = 0.5f; m.magnitude.Reset(kMinMaxCurveConstant, 4.0f); },
            {0, 0, -10}, {0, 0, 0}, 1.0f / 15.0f, {0, 0, -5.5f}},
        {"below the limit: untouched", [](ClampVelocityModule& m) { m.dampen = 1.0f; m.magnitude.Reset(kMinMaxCurveConstant, 4.0f); },
            {1, 2, 2}, {0, 0, 0}, 0.1f, {1, 2, 2}},
        {"the animated part counts and stays", [](ClampVelocityModule& m) { m.dampen = 1.0f; m.magnitude.Reset(kMinMaxCurveConstant, 4.0f); },
            {3, 0, 0}, {2, 0, 0}, 0.1f, {2, 0, 0}},
        {"per axis: (-3, 0.5, 0) with limits 1", [](ClampVelocityModule& m) { m.dampen = 1.0f; m.separateAxis = true; },
            {-3, 0.5f, 0}, {0, 0, 0}, 0.1f, {-1, 0.5f, 0}},
        {"drag 2 stops a particle at 1, not -1",
            [](ClampVelocityModule& m) {
                // With both factors off, the drag is a plain loss of speed per second. It would
                // take 2 from a speed of 1 here, so the loss has to end at 0 instead of turning
                // the particle round.
                m.drag.Reset(kMinMaxCurveConstant, 2.0f);
                m.multiplyDragByParticleSize = m.multiplyDragByParticleVelocity = false;
            },
            {0, 1, 0}, {0, 0, 0}, 1.0f, {0, 0, 0}},
        {"drag by the square of the speed: 2 less 0.1 x 4",
            [](ClampVelocityModule& m) {
                // The speed factor is left on and uses the squared speed: 0.1 x 2 x 2 over 1 s
                // takes 0.4 from 2.
                m.drag.Reset(kMinMaxCurveConstant, 0.1f);
                m.multiplyDragByParticleSize = false;
            },
            {2, 0, 0}, {0, 0, 0}, 1.0f, {1.6f, 0, 0}},
        {"drag by the size's disc: pi / 4 a unit size",
            [](ClampVelocityModule& m) {
                m.drag.Reset(kMinMaxCurveConstant, 1.0f);
                m.multiplyDragByParticleVelocity = false;
            },
            {2, 0, 0}, {0, 0, 0}, 1.0f, {2.0f - 3.14159265f / 4.0f, 0, 0}},
        {"drag between 5 and a scalar of 0: no drag",
            [](ClampVelocityModule& m) {
                // A random pick between the two constants would nearly always slow the particle.
                // The unchanged 2 shows that a scalar of 0 switches the drag off, whatever
                // minScalar holds.
                m.drag.Reset(kMinMaxCurveTwoConstants, 0.0f);
                m.drag.minScalar = 5.0f;
            },
            {2, 0, 0}, {0, 0, 0}, 1.0f, {2, 0, 0}},
        {"a still particle stays still",
            [](ClampVelocityModule& m) {
                // Limit, drag and speed meet at zero length, where scaling by a ratio of speeds
                // would divide by 0. A NaN result would fail EXPECT_NEAR.
                m.dampen = 1.0f;
                m.magnitude.Reset(kMinMaxCurveConstant, 0.0f);
                m.drag.Reset(kMinMaxCurveConstant, 3.0f);
            },
            {0, 0, 0}, {0, 0, 0}, 1.0f, {0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Limit module;
        c.setup(module);
        const Vector3f got = Step(module, c.velocity, c.dt, c.animated);
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(got[a], c.want[a], 1e-4f) << a;
    }
}

TEST(LimitVelocity, LocalLimitsOfAWorldSimulationApplyInTheEmittersAxes)
{
    const Matrix4x4f turned = QuarterTurnAboutZ();
    Limit module;
    module.dampen = 1.0f;
    module.separateAxis = true;
    // The two limits differ so that the turn shows: the world's y speed of 3 lies along the
    // emitter's x axis and is cut to 1, while a limit applied in world axes would compare it with
    // 10.
    module.x.Reset(kMinMaxCurveConstant, 1.0f);
    module.y.Reset(kMinMaxCurveConstant, 10.0f);
    const Vector3f local = Step(module, {0, 3, 0}, 0.1f, {0, 0, 0}, kSimulationSpaceWorld, &turned);
    EXPECT_NEAR(local.x, 0.0f, 1e-5f);
    EXPECT_NEAR(local.y, 1.0f, 1e-5f) << "the emitter's x limit holds the world's y";
    // Limits in world space on a world simulation: no turn.
    module.inWorldSpace = true;
    const Vector3f world = Step(module, {0, 3, 0}, 0.1f, {0, 0, 0}, kSimulationSpaceWorld, &turned);
    EXPECT_NEAR(world.y, 3.0f, 1e-5f);
}

TEST(LimitVelocity, TheStoredFormKeepsTheSettingsWithinTheirClampsAndDamagedFormsReadSafely)
{
    Limit source;
    // Three settings start outside their ranges and must come back at the nearest bound: the limit
    // -2 as 0, dampen 3 as 1, and the drag 1e9 as 100000. The x limit of 3 is in range and must
    // pass unchanged.
    source.magnitude.Reset(kMinMaxCurveConstant, -2.0f);
    source.x.Reset(kMinMaxCurveConstant, 3.0f);
    source.dampen = 3.0f;
    source.drag.Reset(kMinMaxCurveConstant, 1e9f);
    source.separateAxis = true;
    source.multiplyDragByParticleSize = false;
    StoredLayout stored;
    StoreLayout(stored, source, "ClampVelocityModule");
    Limit read;
    SequentialBinaryRead reader(stored.bytes.data(), stored.bytes.size(), 0);
    read.Transfer(reader);
    EXPECT_EQ(read.magnitude.scalar, 0.0f);
    EXPECT_EQ(read.x.scalar, 3.0f);
    EXPECT_EQ(read.dampen, 1.0f);
    EXPECT_EQ(read.drag.scalar, 100000.0f);
    EXPECT_TRUE(read.separateAxis);
    EXPECT_FALSE(read.multiplyDragByParticleSize);
    // Not set above, so this checks that a default of true also survives the round trip.
    EXPECT_TRUE(read.multiplyDragByParticleVelocity);
    // The values read from a damaged form can't be predicted, so only the ranges are checked. A
    // NaN would fail these comparisons too.
    ReadDamagedStoredForms(source, "ClampVelocityModule", [](const Limit& m) {
        EXPECT_GE(m.dampen, 0.0f);
        EXPECT_LE(m.dampen, 1.0f);
        for (const MinMaxCurve* c : {&m.x, &m.y, &m.z, &m.magnitude})
            EXPECT_GE(c->scalar, 0.0f);
        EXPECT_LE(m.drag.scalar, 100000.0f);
    });
}
