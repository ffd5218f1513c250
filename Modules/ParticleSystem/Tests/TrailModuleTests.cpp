// The trail module: its stored settings (clamps, the emptying a change of mode or
// space schedules, damaged forms) and its bookkeeping through a system's steps:
// when a vertex is recorded, when it expires, how the rings grow, the vertex
// lifetime, dead particles kept for their trails, world-space vertices of a local
// system, and the empty rings of the ribbon mode.
#include <gtest/gtest.h>

#include <cmath>

#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/Tests/ParticleSystemFixture.h"
#include "Modules/ParticleSystem/Tests/StoredFormDamage.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Stores a trail module's settings, reads them back into a second module, and steps real particle
// systems to watch their trail rings. The settings tests go through RoundTrip, where what the
// receiving module held beforehand matters as much as the stored bytes. The bookkeeping tests
// switch emission off, add particles by hand, advance in steps of 0.25 s and then read the rings
// with Count and Point. Since the trail clock moves in those fixed steps, every expected vertex
// time is a multiple of 0.25.
struct Trail : TrailModule
{
    Trail() : TrailModule(MemLabelId(kMemParticles)) {}
};

// The receiving module is not reset first, so a caller can give it a mode or space beforehand. The
// read compares the stored values with those to decide whether resetTrails is raised.
void RoundTrip(Trail& source, TrailModule& read)
{
    StoredLayout stored;
    StoreLayout(stored, source, "TrailModule");
    SequentialBinaryRead reader(stored.bytes.data(), stored.bytes.size(), 0);
    read.Transfer(reader);
}

// Each float is tested with >= or <=, which is false for NaN, so a NaN that survives a read fails
// here just as a value out of range does.
bool InRange(const TrailModule& m)
{
    return (m.mode == 0 || m.mode == 1) && m.ratio >= 0.0f && m.ratio <= 1.0f && m.lifetime.scalar >= 0.0f &&
        m.lifetime.scalar <= 1.0f && m.lifetime.minScalar >= 0.0f && m.lifetime.minScalar <= 1.0f &&
        m.minVertexDistance >= 0.0f && m.textureMode >= 0 && m.textureMode <= 3 && m.ribbonCount >= 1 &&
        m.shadowBias >= 0.0f && m.widthOverTrail.scalar >= 0.0f && m.widthOverTrail.minScalar >= 0.0f;
}
} // namespace

TEST(TrailModule, StoredSettingsAreClampedAndAChangeOfModeOrSpaceEmptiesTheTrails)
{
    struct Case
    {
        const char* what;
        // Receives both modules: stored is what gets written, held is the one read into. A row
        // that needs an earlier state sets it on held, as "world space turned off" does.
        void (*set)(TrailModule& stored, TrailModule& held);
        bool (*check)(const TrailModule&);
        bool resets;
    };
    // The mode rows show that the change is judged after the clamp: 7 becomes 1, which differs
    // from the held 0 and empties the trails, while -2 becomes 0, equals the held 0 and leaves
    // them alone.
    const Case cases[] = {
        {"mode 7 -> ribbon, a change from particles", [](TrailModule& s, TrailModule&) { s.mode = 7; },
            [](const TrailModule& m) { return m.mode == 1; }, true},
        {"mode -2 -> particles, no change", [](TrailModule& s, TrailModule&) { s.mode = -2; },
            [](const TrailModule& m) { return m.mode == 0; }, false},
        {"ribbon over ribbon, no change", [](TrailModule& s, TrailModule& h) { s.mode = 1; h.mode = 1; },
            [](const TrailModule& m) { return m.mode == 1; }, false},
        {"world space turned on", [](TrailModule& s, TrailModule&) { s.worldSpace = true; },
            [](const TrailModule& m) { return m.worldSpace; }, true},
        {"world space turned off", [](TrailModule&, TrailModule& h) { h.worldSpace = true; },
            [](const TrailModule& m) { return !m.worldSpace; }, true},
        {"ratio 1.5 -> 1, NaN -> 0", [](TrailModule& s, TrailModule&) { s.ratio = 1.5f; },
            [](const TrailModule& m) { return m.ratio == 1.0f; }, false},
        {"ratio NaN -> 0", [](TrailModule& s, TrailModule&) { s.ratio = NAN; },
            [](const TrailModule& m) { return m.ratio == 0.0f; }, false},
        {"lifetime 2 / -1 -> 1 / 0",
            [](TrailModule& s, TrailModule&) { s.lifetime.Reset(kMinMaxCurveTwoConstants, 2.0f); s.lifetime.minScalar = -1.0f; },
            [](const TrailModule& m) { return m.lifetime.scalar == 1.0f && m.lifetime.minScalar == 0.0f; }, false},
        {"distance -3 -> 0", [](TrailModule& s, TrailModule&) { s.minVertexDistance = -3.0f; },
            [](const TrailModule& m) { return m.minVertexDistance == 0.0f; }, false},
        {"distance NaN -> 0", [](TrailModule& s, TrailModule&) { s.minVertexDistance = NAN; },
            [](const TrailModule& m) { return m.minVertexDistance == 0.0f; }, false},
        {"texture mode 9 -> 3", [](TrailModule& s, TrailModule&) { s.textureMode = 9; },
            [](const TrailModule& m) { return m.textureMode == 3; }, false},
        {"ribbons 0 -> 1", [](TrailModule& s, TrailModule&) { s.ribbonCount = 0; },
            [](const TrailModule& m) { return m.ribbonCount == 1; }, false},
        {"shadow bias -1 -> 0", [](TrailModule& s, TrailModule&) { s.shadowBias = -1.0f; },
            [](const TrailModule& m) { return m.shadowBias == 0.0f; }, false},
        {"width -2 -> 0", [](TrailModule& s, TrailModule&) { s.widthOverTrail.Reset(kMinMaxCurveConstant, -2.0f); },
            [](const TrailModule& m) { return m.widthOverTrail.scalar == 0.0f; }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Trail source, read;
        // Has to come before the round trip, because the read itself compares against what the
        // receiving module holds.
        c.set(source, read);
        RoundTrip(source, read);
        EXPECT_TRUE(c.check(read));
        EXPECT_EQ(read.resetTrails, c.resets);
    }
}

TEST(TrailModule, EverySettingComesBackAndDamagedFormsStayInRange)
{
    // The values lie inside the clamped ranges, so a read must return them unchanged. Exact float
    // comparison is right here, since the numbers are only stored and loaded, not computed.
    Trail source;
    source.enabled = true;
    source.mode = 1;
    source.ratio = 0.25f;
    source.lifetime.Reset(kMinMaxCurveTwoConstants, 0.75f);
    // Reset gave the upper constant, 0.75; the lower one is a field of its own and is set
    // separately.
    source.lifetime.minScalar = 0.5f;
    source.minVertexDistance = 0.05f;
    source.textureMode = 2;
    source.ribbonCount = 3;
    source.shadowBias = 1.5f;
    source.worldSpace = true;
    source.dieWithParticles = false;
    source.sizeAffectsWidth = false;
    source.sizeAffectsLifetime = true;
    source.inheritParticleColor = false;
    source.generateLightingData = true;
    source.splitSubEmitterRibbons = true;
    source.attachRibbonsToTransform = true;
    source.widthOverTrail.Reset(kMinMaxCurveConstant, 2.5f);
    source.colorOverTrail.Reset(kMinMaxGradientTwoColors);
    Trail read;
    RoundTrip(source, read);
    EXPECT_TRUE(read.enabled);
    EXPECT_EQ(read.mode, 1);
    EXPECT_EQ(read.ratio, 0.25f);
    EXPECT_EQ(read.lifetime.GetMode(), kMinMaxCurveTwoConstants);
    EXPECT_EQ(read.lifetime.minScalar, 0.5f);
    EXPECT_EQ(read.lifetime.scalar, 0.75f);
    EXPECT_EQ(read.minVertexDistance, 0.05f);
    EXPECT_EQ(read.textureMode, 2);
    EXPECT_EQ(read.ribbonCount, 3);
    EXPECT_EQ(read.shadowBias, 1.5f);
    EXPECT_TRUE(read.worldSpace && read.sizeAffectsLifetime && read.generateLightingData && read.splitSubEmitterRibbons &&
        read.attachRibbonsToTransform);
    EXPECT_FALSE(read.dieWithParticles || read.sizeAffectsWidth || read.inheritParticleColor);
    EXPECT_EQ(read.widthOverTrail.scalar, 2.5f);
    EXPECT_EQ(read.colorOverTrail.GetMode(), kMinMaxGradientTwoColors);
    // Damage may alter any setting, so the callback can ask for valid ranges but not for the
    // source's values.
    ReadDamagedStoredForms(source, "TrailModule", [](const Trail& m) { EXPECT_TRUE(InRange(m)); });
}

namespace
{
class TrailBookkeepingTest : public ParticleSystemFixture
{
protected:
    // A quarter of a second is exact in binary floating point, so sums of steps such as 0.75 or
    // 1.25 carry no rounding error and comparisons with a vertex's age fall exactly on the
    // boundary.
    static constexpr float kStep = 0.25f;

    // A world-space system with no emission whose particles leave trails.
    ParticleSystem& MakeTrailing()
    {
        // The mode is left at its default, one trail per particle. With a minimum distance of 0
        // any movement records a vertex, and in world space the recorded points equal the
        // particles' positions without a transform in between.
        ParticleSystem& ps = Make("Trails");
        ParticleSystemModules& m = ps.GetModules();
        m.emission.enabled = false;
        m.trail.enabled = true;
        m.trail.minVertexDistance = 0.0f;
        ps.GetMainSettings().moveWithTransform = kSimulationSpaceWorld;
        return ps;
    }
    static void Add(ParticleSystem& ps, const Vector3f& position, const Vector3f& velocity, float lifetime = 10.0f,
        const Vector3f& size = Vector3f(1, 1, 1), uint32_t flags = 0)
    {
        EmitOne(ps, position, velocity, lifetime, size, 5, flags);
    }
    static void Steps(ParticleSystem& ps, int n)
    {
        for (int i = 0; i < n; ++i)
            ps.Simulate(0, kStep);
    }
    static int64_t Count(const ParticleSystem& ps, size_t i = 0) { return ps.GetParticles().trails.GetCount(i); }
    // Reads the first particle's trail, with k counted from the oldest vertex, 0, to the newest,
    // GetCount - 1.
    static const ParticleTrailPoint& Point(const ParticleSystem& ps, int64_t k) { return ps.GetParticles().trails.Point(0, k); }
};
} // namespace

TEST_F(TrailBookkeepingTest, AParticleRecordsOnceItMovedFartherThanTheDistanceFromItsNewestVertex)
{
    struct Case
    {
        const char* what;
        float minDistance, ratio, speed;
        int64_t count; // after five steps of 0.25 s
    };
    // With distance 0.3 and 0.25 a step, vertices fall at x = 0.25, 0.75 and 1.25: at 0.5 and 1.0
    // the particle is just 0.25 from its newest vertex. The comparison is strict, so a particle
    // standing still, at distance 0 from its vertex, adds none after the first, which needs no
    // predecessor.
    const Case cases[] = {
        {"distance 0: every step of a moving particle", 0.0f, 1.0f, 1.0f, 5},
        {"standing still: only the first", 0.0f, 1.0f, 0.0f, 1},
        // 0.25 a step: every second step is more than 0.3 from the newest vertex.
        {"distance 0.3 counts from the newest vertex", 0.3f, 1.0f, 1.0f, 3},
        {"ratio 0: none", 0.0f, 0.0f, 1.0f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystem& ps = MakeTrailing();
        ps.GetModules().trail.minVertexDistance = c.minDistance;
        ps.GetModules().trail.ratio = c.ratio;
        Add(ps, Vector3f::zero, Vector3f(c.speed, 0, 0));
        Steps(ps, 5);
        ASSERT_EQ(ps.GetParticleCount(), 1u);
        EXPECT_EQ(Count(ps), c.count);
    }
    // The vertices carry the positions after each step and the trail clock.
    ParticleSystem& ps = MakeTrailing();
    // The point of emission is not recorded: the first vertex is already one step along, at x =
    // 0.5 and time 0.25.
    Add(ps, Vector3f::zero, Vector3f(2, 0, 0));
    Steps(ps, 3);
    for (int64_t k = 0; k < 3; ++k)
    {
        EXPECT_FLOAT_EQ(Point(ps, k).x, 2.0f * kStep * float(k + 1)) << k;
        EXPECT_FLOAT_EQ(Point(ps, k).time, kStep * float(k + 1)) << k;
    }
}

// Lifetime 0.5 of a 2 s particle: a vertex lives 1 s, and the oldest stays while
// the next one has not expired.
TEST_F(TrailBookkeepingTest, VerticesExpireAfterTheirLifetimeButTheOldestWaitsForItsSuccessor)
{
    ParticleSystem& ps = MakeTrailing();
    ps.GetModules().trail.lifetime.Reset(kMinMaxCurveConstant, 0.5f);
    Add(ps, Vector3f::zero, Vector3f(1, 0, 0), 2.0f);
    Steps(ps, 6);
    // At 1.5 s the vertex of 0.25 s is 1.25 s old but its successor (0.5 s) is not past 1 s.
    ASSERT_EQ(Count(ps), 6);
    EXPECT_FLOAT_EQ(Point(ps, 0).time, 0.25f);
    // The clock is now 1.75 s. The vertex of 0.5 s is 1.25 s old, so the one of 0.25 s may go; the
    // vertex of 0.5 s stays, because its successor of 0.75 s is exactly 1 s old and not past it.
    // Seven recorded less one expired leaves six.
    Steps(ps, 1);
    ASSERT_EQ(Count(ps), 6);
    EXPECT_FLOAT_EQ(Point(ps, 0).time, 0.5f);
    EXPECT_FLOAT_EQ(Point(ps, 5).time, 1.75f);

    // A lone vertex of a particle standing still goes once it is older than its life,
    // and the particle records afresh in the same step.
    ParticleSystem& still = MakeTrailing();
    still.GetModules().trail.lifetime.Reset(kMinMaxCurveConstant, 0.5f);
    Add(still, Vector3f::zero, Vector3f::zero, 2.0f);
    Steps(still, 5);
    ASSERT_EQ(Count(still), 1);
    EXPECT_FLOAT_EQ(still.GetParticles().trails.Point(0, 0).time, 0.25f);
    // The clock goes from 1.25 s, where the vertex is exactly 1 s old and stays, to 1.5 s, where
    // it goes. The count is 1 before and after, so the time is what reveals the replacement.
    Steps(still, 1);
    ASSERT_EQ(Count(still), 1);
    EXPECT_FLOAT_EQ(still.GetParticles().trails.Point(0, 0).time, 1.5f);
}

TEST_F(TrailBookkeepingTest, AFullRingDoublesForEveryParticleAndKeepsItsVerticesInOrder)
{
    ParticleSystem& ps = MakeTrailing();
    Add(ps, Vector3f::zero, Vector3f(1, 0, 0));
    // This one stands still and holds a single vertex, so its ring is far from full when the first
    // particle's ring grows.
    Add(ps, Vector3f(0, 5, 0), Vector3f::zero);
    Steps(ps, 4);
    const ParticleTrails& trails = ps.GetParticles().trails;
    EXPECT_EQ(trails.GetPositionsPerTrail(), 4);
    // Four vertices fill a ring of four and the fifth needs room. The capacity is one number
    // shared by all trails, hence 8 for both particles.
    Steps(ps, 1);
    EXPECT_EQ(trails.GetPositionsPerTrail(), 8);
    ASSERT_EQ(Count(ps), 5);
    for (int64_t k = 0; k < 5; ++k)
        EXPECT_FLOAT_EQ(Point(ps, k).x, kStep * float(k + 1)) << k;
    // The other particle's ring moved with it.
    ASSERT_EQ(Count(ps, 1), 1);
    EXPECT_FLOAT_EQ(trails.Point(1, 0).y, 5.0f);
}

TEST_F(TrailBookkeepingTest, TheVertexLifetimeIsTheCurveTimesTheStartLifetimeAndWithSizeTheLargestSize)
{
    struct Case
    {
        const char* what;
        bool bySize;
        Vector3f size;
        uint32_t flags;
        float seconds;
    };
    // The size of 3 in the first row must have no effect while sizeAffectsLifetime is off: 0.5 * 2
    // = 1 s. With it on, the results are 1 * 2 = 2 s and 1 * max(1, 3, 2) = 3 s.
    const Case cases[] = {
        {"curve 0.5 of 2 s", false, Vector3f(3, 3, 3), 0, 1.0f},
        {"times the size", true, Vector3f(2, 2, 2), 0, 2.0f},
        {"times the largest of three sizes", true, Vector3f(1, 3, 2), ParticleRecord::kFlag3DSize, 3.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystem& ps = MakeTrailing();
        TrailModule& trail = ps.GetModules().trail;
        trail.lifetime.Reset(kMinMaxCurveConstant, 0.5f);
        trail.sizeAffectsLifetime = c.bySize;
        Add(ps, Vector3f::zero, Vector3f::zero, 2.0f, c.size, c.flags);
        EXPECT_FLOAT_EQ(trail.GetTrailLifetime(ps.GetParticles(), 0), c.seconds);
    }
}

TEST_F(TrailBookkeepingTest, ADeadParticleKeptForItsTrailRecordsNothingAndGoesWithItsLastVertex)
{
    struct Case
    {
        bool dieWithParticles;
        // Counts the particles still held by the system, including a dead one kept for its trail.
        size_t aliveAfterTwo;
    };
    for (const Case& c : {Case{true, 0}, Case{false, 1}})
    {
        SCOPED_TRACE(c.dieWithParticles);
        ParticleSystem& ps = MakeTrailing();
        ps.GetModules().trail.dieWithParticles = c.dieWithParticles;
        // A life of 0.45 s: dead in the second step; its vertices live 0.45 s.
        Add(ps, Vector3f::zero, Vector3f(1, 0, 0), 0.45f);
        // The first step ends at 0.25 s and records a vertex. The second ends at 0.5 s, past the
        // life of 0.45 s, so the particle is dead and adds none; its vertex is then 0.25 s old and
        // stays.
        Steps(ps, 2);
        ASSERT_EQ(ps.GetParticleCount(), c.aliveAfterTwo);
        // With no particle left there is no index 0 to read below.
        if (c.aliveAfterTwo == 0)
            continue;
        EXPECT_GE(ps.GetParticles().agePercent[0], 100.0f);
        EXPECT_EQ(Count(ps), 1);
        // At 0.75 s the vertex of 0.25 s has expired; the next step removes the particle.
        Steps(ps, 1);
        EXPECT_EQ(Count(ps), 0);
        EXPECT_EQ(ps.GetParticleCount(), 1u);
        Steps(ps, 1);
        EXPECT_EQ(ps.GetParticleCount(), 0u);
    }
}

TEST_F(TrailBookkeepingTest, WorldSpaceVerticesOfALocalSystemAreCarriedIntoTheWorld)
{
    for (bool world : {false, true})
    {
        SCOPED_TRACE(world);
        ParticleSystem& ps = MakeTrailing();
        // Replaces the world space set by MakeTrailing; otherwise there would be no local position
        // to convert. The system is moved along x alone, so x becomes 1 + 10 = 11 while z stays 3.
        ps.GetMainSettings().moveWithTransform = kSimulationSpaceLocal;
        ps.GetGameObject().QueryTransform()->SetPosition(Vector3f(10, 0, 0));
        ps.GetModules().trail.worldSpace = world;
        Add(ps, Vector3f(1, 2, 3), Vector3f::zero);
        Steps(ps, 1);
        ASSERT_EQ(Count(ps), 1);
        EXPECT_FLOAT_EQ(Point(ps, 0).x, world ? 11.0f : 1.0f);
        EXPECT_FLOAT_EQ(Point(ps, 0).z, 3.0f);
    }
}

TEST_F(TrailBookkeepingTest, ReadingAnotherSpaceEmptiesTheTrailsAndTheRibbonModeKeepsThemEmpty)
{
    ParticleSystem& ps = MakeTrailing();
    Add(ps, Vector3f::zero, Vector3f(1, 0, 0));
    Steps(ps, 3);
    ASSERT_EQ(Count(ps), 3);
    Trail stored;
    // The read replaces the module's settings as a whole, so being enabled and the distance of 0
    // are stated again to keep the trail recording. The changed space is what schedules the
    // emptying.
    stored.enabled = true;
    stored.minVertexDistance = 0.0f;
    stored.worldSpace = true;
    StoredLayout s;
    StoreLayout(s, stored, "TrailModule");
    SafeBinaryRead reader;
    reader.Init(s.tree.Root(), s.bytes.data(), s.bytes.size(), 0);
    reader.TransferRoot(ps.GetModules().trail, "TrailModule");
    // The emptying waits for this step, which then records a vertex of its own. That leaves one
    // vertex, at 1.0 s, instead of four.
    Steps(ps, 1);
    ASSERT_EQ(Count(ps), 1);
    EXPECT_FLOAT_EQ(Point(ps, 0).time, 4 * kStep);
    // Assigned directly, not through a read, so no emptying is scheduled by Transfer; the step in
    // ribbon mode has to clear the ring by itself.
    ps.GetModules().trail.mode = TrailModule::kModeRibbon;
    Steps(ps, 1);
    EXPECT_EQ(Count(ps), 0);
}
