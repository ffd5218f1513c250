// The velocity over lifetime module: the linear velocity's space against the
// simulation's, the curves' common mode, the speed modifiers and their stream,
// the orbits through the kernels, and the player loop's steps moving particles
// by what it adds; the closed form of a fast-forwarded system and its bounds. The inherit-velocity module's steps by mode and curve, its
// particles following a moving emitter. Both modules' stored forms.
#include <gtest/gtest.h>

#include <cmath>

#include "Modules/ParticleSystem/ParticleOrbitalVelocity.h"
#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystemState.h"
#include "Modules/ParticleSystem/Tests/ClosedFormReference.h"
#include "Modules/ParticleSystem/Tests/ParticleSystemFixture.h"
#include "Modules/ParticleSystem/Tests/QuarterTurn.h"
#include "Modules/ParticleSystem/Tests/StoredFormDamage.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"

namespace
{
// Starts enabled and needs no constructor arguments, so a test can declare a module and set just
// the curves it is about.
struct Velocity : VelocityModule
{
    Velocity() : VelocityModule(MemLabelId(kMemParticles)) { enabled = true; }
};

// Runs the module's Update on hand-filled particles, with no system, scene or player loop behind
// it. The velocities start at zero, so whatever Animated() returns after one Step is exactly what
// the module added.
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
        // Fills whole groups of four, not just n particles: Update takes its time steps four lanes
        // at a time, so the spare lanes of the last group need defined values too. For n = 6 that
        // means 8 slots.
        for (size_t i = 0; i < ParticleSystemParticles::RoundUp4(n); ++i)
        {
            for (int a = 0; a < 3; ++a)
            {
                ps.animatedVelocity[a][i] = 0.0f;
                // Every particle stands at (1, 2, 3), off all three axes. An orbit about any of
                // them then has a radius to act on and cannot come out as zero by accident.
                ps.position[a][i] = 1.0f + float(a);
            }
            ps.agePercent[i] = 40.0f;
            // Seeds differ between particles (5, 982, 1959, ...), so a draw shared by all of them
            // would show up as a wrong value.
            ps.randomSeed[i] = uint32_t(977 * i + 5);
        }
    }
    void Step(const VelocityModule& m, float dt)
    {
        // One step length for each particle of a group of four; here they are all alike.
        const float lanes[4] = {dt, dt, dt, dt};
        m.Update(settings, state, ps, 0, ps.GetParticleCount(), lanes);
    }
    Vector3f Animated(size_t i) const { return Vector3f(ps.animatedVelocity[0][i], ps.animatedVelocity[1][i], ps.animatedVelocity[2][i]); }
};

// A tolerance of 0 asks for exact equality, which some callers use on purpose.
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
    // The scale multiplies whole columns, so it acts along the emitter's own axes before the turn.
    // Local (1, 0, 0) becomes (0, 2, 0) in world space.
    emitter.Get(1, 0) *= 2.0f;
    emitter.Get(0, 1) *= 3.0f;
    emitter.Get(2, 2) = 4.0f;
    Matrix4x4f inverse;
    emitter.InvertAffine(inverse);
    // The last row traced: world (1, 0, 0) is scaled by the emitter's x scale to (2, 0, 0), the
    // inverse turn makes it (0, -2, 0), and the inverse scale divides y by 3, giving -2/3. The
    // unequal scales 2, 3 and 4 make a mix-up of axes visible.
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
        // Simulation space is treated as the emitter's space in all four cases' matrices, so only
        // moveWithTransform and inWorldSpace decide which conversions apply.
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
    // One curve out of step with x is enough: the whole module is refused, not just the y axis.
    m.y.Reset(kMinMaxCurveTwoConstants, 1.0f);
    m.speedModifier.Reset(kMinMaxCurveConstant, 0.5f);
    Stepper run(4, true);
    TestLogCapture log;
    run.Step(m, 0.1f);
    EXPECT_TRUE(log.Contains("Particle Velocity curves must all be in the same mode"));
    ExpectNear(run.Animated(0), {0, 0, 0}, 0.0f);
    // The stream must hold the neutral factor 1, not the 0.5 the curve asks for. A leftover or
    // zero here would rescale or stop particles whose velocity comes from elsewhere.
    EXPECT_EQ(run.ps.speedModifier[0], 1.0f) << "no speed modifier either";
}

TEST(VelocityModule, SpeedModifiersComeFromTheirCurveWhereTheStreamIs)
{
    // Constants are listed with lo equal to hi, so the single expectation lo + r * (hi - lo)
    // serves both modes. For the last row a draw of 0.5 gives 0.25 + 0.5 * 1.75 = 1.125.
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
        // A disabled module asks for no stream whatever its curve says. It is enabled again before
        // the step below.
        m.enabled = false;
        EXPECT_FALSE(m.NeedsSpeedModifiers());
        m.enabled = true;
        // The stream is switched on even for the constant 1, which does not ask for it; Update
        // must then still write 1 into it.
        Stepper run(8, true);
        run.Step(m, 0.1f);
        for (size_t i = 0; i < 8; ++i)
        {
            // Repeats the module's own draw from the particle's seed. The added constant keeps
            // this draw apart from others made from the same seed, so changing it on either side
            // alone breaks the match.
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
    // The quaternion is a turn of 45 degrees about z (sine and cosine of 22.5 degrees), joined
    // with a translation. Positions need both parts undone; velocities need only the turn.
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
    // Only the upper 3x3 part is taken, because a velocity is a direction with length and must not
    // pick up the emitter's position (5, -2, 1).
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            back.Get(r, c) = emitter.Get(r, c);
    const float steps[4] = {0.05f, 0.05f, 0.05f, 0.05f};
    // The reference run: the same kernel on an identical set of particles, given the inverse to
    // bring positions into local space and the rotation to bring the result back.
    EvaluateOrbitalVelocity(m.orbitalX, m.orbitalY, m.orbitalZ, m.orbitalOffsetX, m.orbitalOffsetY, m.orbitalOffsetZ, m.radial,
        direct.ps, 0, 6, back, inverse, steps);
    for (size_t i = 0; i < 6; ++i)
    {
        // Exact equality holds because both sides should run the same arithmetic on the same
        // input. Any extra conversion in the module would show.
        ExpectNear(run.Animated(i), direct.Animated(i), 0.0f);
        // Guards against the comparison passing with both sides at zero: the orbit about z has to
        // give a real speed in the x-y plane.
        EXPECT_GT(run.Animated(i).x * run.Animated(i).x + run.Animated(i).y * run.Animated(i).y, 0.1f) << i;
    }
}

namespace
{
class VelocityModuleSystemTest : public ParticleSystemFixture
{
protected:
    // Plays one frame of a quarter second. The clock moves first so that the update sees the new
    // time, then the begin and end steps run in the order the player loop has them, looked up by
    // slot name.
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
    // The two values take different paths: 1 leaves the speed modifier stream off, 0.5 switches it
    // on.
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
        // The particle arrays are read only after this sync, so that no update is still under way
        // on them.
        SyncAllParticleSystems();
        const ParticleSystemParticles& p = ps.GetParticles();
        ASSERT_GT(p.GetParticleCount(), 5u);
        EXPECT_EQ(p.Has(kParticleChannelSpeedModifier), modifier != 1.0f);
        for (size_t i = 0; i < p.GetParticleCount(); ++i)
        {
            // agePercent runs from 0 to 100 and the lifetime is stored as its reciprocal, so this
            // gives the age in seconds. At 20 percent of a lifetime of 5 the age is 1 s, and with
            // modifier 0.5 the particle should be at y = 2 * 0.5 * 1 = 1.
            const float age = p.agePercent[i] * 0.01f / p.invStartLifetime[i];
            EXPECT_NEAR(p.position[1][i], 2.0f * modifier * age, 1e-3f) << i;
            EXPECT_NEAR(p.position[0][i], 0.0f, 1e-5f) << i;
        }
        // Keeps this pass's system from playing on through the frames of the next pass.
        ps.Stop(true);
    }
}

// A restarted system fast-forwarded in closed form: still particles from a point
// stand where the module's velocity carried them over their ages, the curves'
// integrals times the lifetime, with the draw each particle keeps for life.
TEST_F(VelocityModuleSystemTest, AFastForwardedSystemPlacesParticlesByTheIntegralOfTheirVelocity)
{
    struct Case
    {
        const char* what;
        uint16_t mode;
        float lo, hi;
        float (*displacement)(float t, float r); // over normalised age t, before the lifetime
        float (*velocity)(float t, float r);
    };
    // Each displacement is the integral of the velocity beside it from 0 to t. The ramp's velocity
    // 2t gives t * t, while two constants blend to 1 + r for life and give t * (1 + r).
    const Case cases[] = {
        {"constant 2", kMinMaxCurveConstant, 0.0f, 2.0f, [](float t, float) { return 2.0f * t; },
            [](float, float) { return 2.0f; }},
        {"two constants 1 to 2", kMinMaxCurveTwoConstants, 1.0f, 2.0f, [](float t, float r) { return t * (1.0f + r); },
            [](float, float r) { return 1.0f + r; }},
        {"ramp times 2", kMinMaxCurveCurve, 0.0f, 2.0f, [](float t, float) { return t * t; },
            [](float t, float) { return 2.0f * t; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystem& ps = MakeStillTableSystem();
        ParticleSystemModules& m = ps.GetModules();
        m.velocity.enabled = true;
        m.velocity.x.Reset(c.mode, c.hi);
        m.velocity.x.minScalar = c.lo;
        // y and z add nothing but must share x's mode, since curves of mixed modes are refused.
        m.velocity.y.Reset(c.mode, 0.0f);
        m.velocity.z.Reset(c.mode, 0.0f);
        ps.Simulate(kSimulateRestart | kSimulateFixedStep, 3.0f);
        // Without this the test could pass on particles that were stepped in the ordinary way, and
        // the closed form would go untested.
        ASSERT_TRUE(ps.GetState().supportsProcedural);
        const ParticleSystemParticles& p = ps.GetParticles();
        ASSERT_GT(p.GetParticleCount(), 20u);
        for (size_t i = 0; i < p.GetParticleCount(); ++i)
        {
            // The integral runs over normalised age, so it has to be multiplied by the lifetime to
            // give units. With lifetime 5, t = 0.4 and constant 2 that is 5 * 0.8 = 4, the same as
            // 2 units a second for 2 seconds.
            const float t = p.agePercent[i] * 0.01f, lifetime = 1.0f / p.invStartLifetime[i];
            const float r = Rand(p.randomSeed[i] + 0xE0FBD834u).GetFloat();
            EXPECT_NEAR(p.position[0][i], lifetime * c.displacement(t, r), 1e-4f) << i;
            // The closed form also has to leave the velocity at the particle's present age, so
            // that it matches the position. This value is already per second and takes no lifetime
            // factor.
            EXPECT_NEAR(p.animatedVelocity[0][i], c.velocity(t, r), 1e-5f) << i;
            EXPECT_NEAR(p.position[1][i], 0.0f, 1e-6f) << i;
            EXPECT_NEAR(p.position[2][i], 0.0f, 1e-6f) << i;
        }
    }
}

// Orbits and curves the closed form cannot integrate keep a system stepping; curves
// in different modes are refused with the error and move nothing.
TEST_F(VelocityModuleSystemTest, OnlyIntegrableVelocitiesAreFastForwardedInClosedForm)
{
    // Thirteen keys alternating between 0 and 1 make a zigzag of twelve segments, too many for the
    // closed form.
    AnimationCurve wavy;
    for (int k = 0; k <= 12; ++k)
        wavy.AddKey(Keyframe(float(k) / 12.0f, float(k % 2)));
    struct Case
    {
        const char* what;
        void (*setup)(VelocityModule&, const AnimationCurve&);
        bool closedForm;
    };
    const Case cases[] = {
        {"linear only", [](VelocityModule& v, const AnimationCurve&) { v.x.Reset(kMinMaxCurveConstant, 1.0f); }, true},
        {"an orbit", [](VelocityModule& v, const AnimationCurve&) { v.orbitalZ.Reset(kMinMaxCurveConstant, 1.0f); }, false},
        {"a radial push", [](VelocityModule& v, const AnimationCurve&) { v.radial.Reset(kMinMaxCurveConstant, 1.0f); }, false},
        {"twelve segments",
            [](VelocityModule& v, const AnimationCurve& curve) {
                MinMaxCurveScriptValue value;
                value.mode = kMinMaxCurveCurve;
                value.curveMax = &curve;
                v.y.SetFromScript(value);
                // x and z are put in curve mode as well, so the refusal comes from y's segment
                // count and not from mixed modes.
                v.x.Reset(kMinMaxCurveCurve, 0.0f);
                v.z.Reset(kMinMaxCurveCurve, 0.0f);
            },
            false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystem& ps = MakeTableSystem();
        ps.GetModules().velocity.enabled = true;
        c.setup(ps.GetModules().velocity, wavy);
        EXPECT_EQ(ps.ProceduralTest(), c.closedForm);
    }
    ParticleSystem& ps = MakeTableSystem();
    ParticleSystemModules& m = ps.GetModules();
    m.shape.enabled = false;
    // With the shape off and gravity at zero the velocity module is the only thing left that could
    // move a particle, which is why the check below can demand exactly 0.
    m.initial.gravityModifier.Reset(kMinMaxCurveConstant, 0.0f);
    m.velocity.enabled = true;
    // Only x changes mode; y and z stay as they were, which makes the modes differ.
    m.velocity.x.Reset(kMinMaxCurveTwoConstants, 2.0f);
    TestLogCapture log;
    ps.Simulate(kSimulateRestart | kSimulateFixedStep, 3.0f);
    EXPECT_TRUE(log.Contains("Particle Velocity curves must all be in the same mode"));
    const ParticleSystemParticles& p = ps.GetParticles();
    ASSERT_GT(p.GetParticleCount(), 20u);
    for (size_t i = 0; i < p.GetParticleCount(); ++i)
        EXPECT_EQ(p.position[0][i], 0.0f) << i;
}

// The box holds every path the linear velocity gives within the time, from its
// start; a world-space velocity's box is turned into the emitter's space.
TEST(VelocityModule, TheDisplacementBoxHoldsEveryPathFromItsStart)
{
    Matrix4x4f worldToLocal;
    QuarterTurnAboutZ().InvertAffine(worldToLocal);
    // A displacement has no position, so this translation must leave no trace: none of the
    // expected boxes contains 5, 7 or 9.
    worldToLocal.SetPosition(Vector3f(5, 7, 9));
    // A box is the three minima followed by the three maxima, and it includes the starting point.
    // Speeds 1 to 2 for 3 s therefore give 0 to 6, not 3 to 6. The ramp averages half its peak: 4
    // * 0.5 * 2 s = 4.
    ExpectDisplacementBoxes<Velocity>(
        {
            {"constant -3 for 2 s", kMinMaxCurveConstant, 0.0f, -3.0f, 2.0f, false, {-6, 0, 0, 0, 0, 0}},
            {"two constants 1 to 2 for 3 s", kMinMaxCurveTwoConstants, 1.0f, 2.0f, 3.0f, false, {0, 0, 0, 6, 0, 0}},
            {"two constants -1 to 2 for 1 s", kMinMaxCurveTwoConstants, -1.0f, 2.0f, 1.0f, false, {-1, 0, 0, 2, 0, 0}},
            {"ramp times 4 for 2 s", kMinMaxCurveCurve, 0.0f, 4.0f, 2.0f, false, {0, 0, 0, 4, 0, 0}},
            // World x is the turned emitter's -y.
            {"world-space constant 3 for 2 s", kMinMaxCurveConstant, 0.0f, 3.0f, 2.0f, true, {0, -6, 0, 0, 0, 0}},
        },
        1e-5f, [&](const Velocity& m, float box[6], float time) { m.GetDisplacementBounds(box, worldToLocal, time); });
}

// A fast-forwarded system's bounds take the velocity's box without any particle.
TEST_F(VelocityModuleSystemTest, AClosedFormSystemsBoundsTakeTheVelocitysBox)
{
    ParticleSystem& ps = MakeStillTableSystem();
    ParticleSystemModules& m = ps.GetModules();
    m.velocity.enabled = true;
    m.velocity.x.Reset(kMinMaxCurveConstant, -3.0f);
    // Called without Play or Simulate first, so the bounds can come only from the settings.
    ASSERT_TRUE(ComputeClosedFormBounds(ps));
    const ParticleSystemState& state = ps.GetState();
    // Lifetime 5, still particles, the size margin 0.71.
    EXPECT_NEAR(state.boundsMin.x, -15.71f, 1e-4f);
    // The drift goes towards negative x alone: the minimum is -3 * 5 - 0.71 = -15.71, while the
    // maximum stays at the starting point plus the margin.
    EXPECT_NEAR(state.boundsMax.x, 0.71f, 1e-4f);
    EXPECT_NEAR(state.boundsMin.y, -0.71f, 1e-4f);
    EXPECT_NEAR(state.boundsMax.z, 0.71f, 1e-4f);
}

TEST(VelocityModule, TheStoredFormKeepsEveryCurveAndDamagedFormsReadSafely)
{
    // The curves get different modes and values, so two fields swapped or skipped in the transfer
    // would read back differently.
    Velocity source;
    source.x.Reset(kMinMaxCurveTwoConstants, 4.0f);
    source.x.minScalar = -1.0f;
    source.y.Reset(kMinMaxCurveTwoConstants, 2.0f);
    source.z.Reset(kMinMaxCurveTwoConstants, -3.0f);
    source.orbitalY.Reset(kMinMaxCurveCurve, 1.5f);
    source.orbitalOffsetZ.Reset(kMinMaxCurveConstant, 0.75f);
    source.radial.Reset(kMinMaxCurveConstant, -2.0f);
    source.speedModifier.Reset(kMinMaxCurveCurve, 0.5f);
    source.inWorldSpace = true;
    StoredLayout stored;
    StoreLayout(stored, source, "VelocityModule");
    Velocity read;
    // Set to false first, so that finding it true afterwards proves it came from the stored bytes.
    read.enabled = false;
    SequentialBinaryRead reader(stored.bytes.data(), stored.bytes.size(), 0);
    read.Transfer(reader);
    EXPECT_TRUE(read.enabled && read.inWorldSpace);
    // Both lists must keep the same order, as curves are compared by index and a failure names
    // only that index.
    const MinMaxCurve* a[] = {&source.x, &source.y, &source.z, &source.orbitalX, &source.orbitalY, &source.orbitalZ,
        &source.orbitalOffsetX, &source.orbitalOffsetY, &source.orbitalOffsetZ, &source.radial, &source.speedModifier};
    const MinMaxCurve* b[] = {&read.x, &read.y, &read.z, &read.orbitalX, &read.orbitalY, &read.orbitalZ, &read.orbitalOffsetX,
        &read.orbitalOffsetY, &read.orbitalOffsetZ, &read.radial, &read.speedModifier};
    // Curves are compared by what they evaluate to, at the start, middle and end of life with a
    // fixed draw. For x that is -1 + 0.3 * 5 = 0.5 at every age.
    for (size_t k = 0; k < std::size(a); ++k)
        for (float t : {0.0f, 0.5f, 1.0f})
            EXPECT_EQ(a[k]->Evaluate(t, 0.3f), b[k]->Evaluate(t, 0.3f)) << "curve " << k << " at " << t;
    ReadDamagedStoredForms(source, "VelocityModule", [](const Velocity& m) {
        // The results are thrown away: what matters is that a curve read from damaged bytes can
        // still be evaluated at all.
        for (const MinMaxCurve* c : {&m.x, &m.orbitalX, &m.radial, &m.speedModifier})
            (void)c->Evaluate(0.5f, 0.5f);
    });
}

namespace
{
// The counterpart of Velocity for the other module: enabled, with no arguments needed.
struct Inherit : InheritVelocityModule
{
    Inherit() : InheritVelocityModule(MemLabelId(kMemParticles)) { enabled = true; }
};
} // namespace

TEST(InheritVelocityModule, AWorldSpaceSystemsParticlesTakeTheEmittersVelocityByModeAndCurve)
{
    AnimationCurve fade;
    Keyframe k0(0.0f, 1.0f), k1(1.0f, 0.0f);
    // Both slopes equal the slope between the keys, which makes the curve a straight line and lets
    // the table expect 1 - t. Flat slopes would ease instead, giving about 0.94 at t = 0.15 rather
    // than 0.85.
    k0.outSlope = k1.inSlope = -1.0f;
    fade.AddKey(k0);
    fade.AddKey(k1);
    struct Case
    {
        const char* what;
        int32_t space, mode;
        uint16_t curveMode;
        float lo, hi;
        bool birthStream;
        // The added x velocity of a particle at age t with random share r.
        float (*want)(float t, float r);
    };
    // Current mode scales the emitter's velocity at the time of the update, initial mode with a
    // curve scales the one stored at birth. A constant in initial mode adds nothing here, so
    // applying it again on each update would be caught.
    const Case cases[] = {
        {"local space: nothing", kSimulationSpaceLocal, InheritVelocityModule::kModeCurrent, kMinMaxCurveConstant, 0.5f, 0.5f, false,
            [](float, float) { return 0.0f; }},
        {"current, constant 0.5 of (2, 0, 0)", kSimulationSpaceWorld, InheritVelocityModule::kModeCurrent, kMinMaxCurveConstant, 0.5f,
            0.5f, false, [](float, float) { return 1.0f; }},
        {"current, between 0 and 1: the particle's own share", kSimulationSpaceWorld, InheritVelocityModule::kModeCurrent,
            kMinMaxCurveTwoConstants, 0.0f, 1.0f, false, [](float, float r) { return 2.0f * r; }},
        {"initial, constant: settled at birth", kSimulationSpaceWorld, InheritVelocityModule::kModeInitial, kMinMaxCurveConstant,
            1.0f, 1.0f, true, [](float, float) { return 0.0f; }},
        {"initial, fading curve: the birth velocity (3, 0, 0) times it", kSimulationSpaceWorld, InheritVelocityModule::kModeInitial,
            kMinMaxCurveCurve, 1.0f, 1.0f, true, [](float t, float) { return 3.0f * (1.0f - t); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Inherit m;
        m.m_Mode = c.mode;
        MinMaxCurveScriptValue v;
        v.mode = c.curveMode;
        v.constantMin = c.lo;
        v.constantMax = c.hi;
        v.curveMax = &fade;
        m.m_Curve.SetFromScript(v);
        // Birth velocities are needed only where a curve goes on scaling them over life; the two
        // curve-free initial and current forms ask for none.
        EXPECT_EQ(m.NeedsBirthVelocities(), c.curveMode == kMinMaxCurveCurve);
        ParticleSystemReadOnlyState settings;
        settings.moveWithTransform = c.space;
        ParticleSystemState state;
        // The emitter's present speed of 2 differs from the stored birth speed of 3, so the result
        // shows which of the two was used.
        state.emitterVelocity = Vector3f(2, 0, 0);
        ParticleSystemParticles ps;
        ps.Resize(6);
        if (c.birthStream)
            ps.SwitchOnChannel(kParticleChannelInitialVelocity);
        // Eight slots for six particles, filling the last group of four as Stepper does.
        for (size_t i = 0; i < 8; ++i)
        {
            for (int a = 0; a < 3; ++a)
                ps.animatedVelocity[a][i] = 0.0f;
            ps.agePercent[i] = float(i) * 15.0f;
            ps.randomSeed[i] = uint32_t(i * 7919 + 3);
            if (c.birthStream)
            {
                ps.initialVelocity[0][i] = 3.0f;
                ps.initialVelocity[1][i] = ps.initialVelocity[2][i] = 0.0f;
            }
        }
        m.Update(settings, state, ps, 0, 6);
        for (size_t i = 0; i < 6; ++i)
        {
            // The same draw as the module's, from the seed and the shared offset, so the expected
            // share is the particle's own.
            const float r = ParticleSeededRandom(ps.randomSeed[i] + kInheritVelocityRandomOffset);
            EXPECT_NEAR(ps.animatedVelocity[0][i], c.want(ps.agePercent[i] * 0.01f, r), 1e-5f) << i;
            EXPECT_EQ(ps.animatedVelocity[1][i], 0.0f) << i;
        }
    }
}

TEST(InheritVelocityModule, StoredValuesAreClampedAndDamagedFormsReadSafely)
{
    // Modes are held to 0 and 1 and the scalar to plus or minus 100000. The last row is within
    // both ranges and must come through unchanged.
    const struct
    {
        int32_t mode;
        float scalar;
        int32_t wantMode;
        float wantScalar;
    } cases[] = {{5, 250000.0f, 1, 100000.0f}, {-3, -250000.0f, 0, -100000.0f}, {1, 2.5f, 1, 2.5f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        Inherit source;
        source.m_Mode = c.mode;
        source.m_Curve.Reset(kMinMaxCurveConstant, 1.0f);
        // Written straight into the field after Reset, so that the out-of-range value reaches the
        // transfer.
        source.m_Curve.scalar = c.scalar;
        StoredLayout stored;
        StoreLayout(stored, source, "InheritVelocityModule");
        Inherit read;
        SequentialBinaryRead reader(stored.bytes.data(), stored.bytes.size(), 0);
        read.Transfer(reader);
        EXPECT_EQ(read.m_Mode, c.wantMode);
        EXPECT_EQ(read.m_Curve.scalar, c.wantScalar);
    }
    Inherit source;
    source.m_Curve.Reset(kMinMaxCurveTwoCurves, 2.0f);
    ReadDamagedStoredForms(source, "InheritVelocityModule", [](const Inherit& m) {
        EXPECT_TRUE(m.m_Mode == 0 || m.m_Mode == 1);
        // The comparison is also false for a NaN, so a scalar damaged into one fails here too.
        EXPECT_LE(std::fabs(m.m_Curve.scalar), 100000.0f);
        (void)m.m_Curve.Evaluate(0.5f, 0.5f);
    });
}

// Through the player loop: a world-space system inheriting all of the emitter's
// current velocity keeps its particles with the moving emitter; a local one
// leaves them where they are in its own space.
TEST_F(VelocityModuleSystemTest, ParticlesInheritingTheEmittersVelocityTravelWithIt)
{
    // The fixed step equals the frame length of 0.25 s used by Frame().
    GetTimeManager().SetFixedDeltaTime(0.25f);
    for (const int32_t space : {kSimulationSpaceWorld, kSimulationSpaceLocal})
    {
        SCOPED_TRACE(space);
        ParticleSystem& ps = MakeTableSystem();
        ParticleSystemModules& m = ps.GetModules();
        m.shape.enabled = false;
        ps.GetMainSettings().moveWithTransform = space;
        m.inheritVelocity.enabled = true;
        m.inheritVelocity.m_Mode = InheritVelocityModule::kModeCurrent;
        m.inheritVelocity.m_Curve.Reset(kMinMaxCurveConstant, 1.0f);
        Transform& t = *ps.GetGameObject().QueryTransform();
        ps.Play();
        for (int f = 0; f < 10; ++f)
        {
            // The emitter moves before the frame is played, so that frame's update sees the new
            // position. After ten frames it stands at x = 5.
            t.SetPosition(Vector3f(0.5f * float(f + 1), 0, 0)); // 2 units a second
            Frame();
        }
        SyncAllParticleSystems();
        const ParticleSystemParticles& p = ps.GetParticles();
        ASSERT_GT(p.GetParticleCount(), 5u);
        // Particles born before the emitter's speed was known lag behind it.
        size_t travelling = 0;
        for (size_t i = 0; i < p.GetParticleCount(); ++i)
        {
            const float age = p.agePercent[i] * 0.01f / p.invStartLifetime[i];
            if (space == kSimulationSpaceLocal)
            {
                // In local space the module adds nothing, so the particles stay at the system's
                // origin, which itself moves.
                EXPECT_NEAR(p.position[0][i], 0.0f, 1e-5f) << i;
            }
            else if (age < 2.0f)
            {
                // A particle born at the emitter and moving at its speed is always where the
                // emitter is. Born at x = 3 after 1.5 s, it covers 2 more units in its remaining
                // second and ends at 5.
                EXPECT_NEAR(p.position[0][i], 5.0f, 1e-3f) << i << " age " << age;
                ++travelling;
            }
        }
        if (space == kSimulationSpaceWorld)
        {
            // Makes sure the age limit left enough particles, so the loop above cannot pass
            // without checking anything.
            EXPECT_GT(travelling, 5u);
        }
        ps.Stop(true);
    }
}
