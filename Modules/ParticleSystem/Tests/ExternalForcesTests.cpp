// The external forces: the module's stored settings (clamps, older layouts,
// damaged forms), the force-field component's stored form and its shared block,
// and the forces through a system's step: where each field shape acts and at
// which normalized distance, each of the field's terms, the wind zones, the
// choice of sources by layer and list, the multiplier and a local simulation space.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Modules/ParticleSystem/ParticleSystemForceField.h"
#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystemUpdate.h"
#include "Modules/ParticleSystem/Tests/ParticleSystemFixture.h"
#include "Modules/ParticleSystem/Tests/StoredFormDamage.h"
#include "Modules/Wind/WindZone.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Adds a default constructor that fixes the memory label, so the tests can declare modules as
// plain locals and a reader can fill one in place.
struct Forces : ExternalForcesModule
{
    Forces() : ExternalForcesModule(MemLabelId(kMemParticles)) {}
};

// Stores `source` into bytes and reads them back in order, without the field names. This works
// only while writer and reader have the same layout, so the tests for older layouts use the
// tolerant reader instead.
void RoundTrip(Forces& source, Forces& read)
{
    StoredLayout stored;
    StoreLayout(stored, source, "ExternalForcesModule");
    SequentialBinaryRead reader(stored.bytes.data(), stored.bytes.size(), 0);
    read.Transfer(reader);
}

// The layouts of older data: version 1 with a plain multiplier (or none), version 2
// that still carries one, and a mask stored by an older bit field.
struct OldMask
{
    // Stored next to the bits, so one and the same value, 0x21 (bits 0 and 5), can be read under
    // either mask version.
    int32_t version = 1;
    uint32_t bits = 0x21u;
    static const char* GetTypeString() { return "BitField"; }
    template<class T>
    void Transfer(T& transfer)
    {
        // A transfer type without DeclareVersion drops this branch at compile time, so the one
        // template serves the kinds that record a version and those that do not.
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(version);
        transfer.Transfer(bits, "m_Bits");
    }
};

// Writes the module's type name and field names with an older set of fields, so the reader takes
// the result for a stored module of that version. The order here is the stored order: enabled,
// multiplier, mask.
struct ForcesOld
{
    int32_t version = 1;
    bool withMultiplier = true;
    float multiplier = 0.5f;
    OldMask mask;
    static const char* GetTypeString() { return "ExternalForcesModule"; }
    template<class T>
    void Transfer(T& transfer)
    {
        // A local is enough, because this type is only written: each old layout says enabled =
        // true, and no case looks at it.
        bool enabled = true;
        transfer.Transfer(enabled, "enabled");
        // Pads after the one-byte flag, so the four-byte values that follow start on an aligned
        // offset.
        transfer.Align();
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(version);
        // When this is off the field is missing from the layout altogether, not stored as zero;
        // the reader then has nothing by that name and must keep its default.
        if (withMultiplier)
            transfer.Transfer(multiplier, "multiplier");
        transfer.Transfer(mask, "influenceMask");
    }
};
} // namespace

// Each row puts one out-of-range or borderline value into a fresh module, sends it through storage
// and asks a predicate about the result. The setters write the members directly, so any clamping
// seen comes from the transfer.
TEST(ExternalForcesModule, StoredSettingsAreClampedIntoTheirRanges)
{
    struct Case
    {
        const char* what;
        void (*set)(ExternalForcesModule&);
        bool (*check)(const ExternalForcesModule&);
    };
    // The filter range is 0 to 2, so -3 becomes 0 and 7 becomes 2. The multiplier is bounded below
    // by 0 in both of its constants, and 250 passing unchanged shows that no bound at or below
    // that value applies above. NaN has a row of its own because it compares false with every
    // bound.
    const Case cases[] = {
        {"filter -3 -> by layer", [](ExternalForcesModule& m) { m.influenceFilter = -3; },
            [](const ExternalForcesModule& m) { return m.influenceFilter == 0; }},
        {"filter 7 -> by layer and list", [](ExternalForcesModule& m) { m.influenceFilter = 7; },
            [](const ExternalForcesModule& m) { return m.influenceFilter == 2; }},
        {"filter 1 stays", [](ExternalForcesModule& m) { m.influenceFilter = 1; },
            [](const ExternalForcesModule& m) { return m.influenceFilter == 1; }},
        {"multiplier -2 / -1 -> 0 / 0",
            [](ExternalForcesModule& m) { m.multiplierCurve.Reset(kMinMaxCurveTwoConstants, -2.0f); m.multiplierCurve.minScalar = -1.0f; },
            [](const ExternalForcesModule& m) { return m.multiplierCurve.scalar == 0.0f && m.multiplierCurve.minScalar == 0.0f; }},
        {"multiplier NaN -> 0", [](ExternalForcesModule& m) { m.multiplierCurve.Reset(kMinMaxCurveConstant, NAN); },
            [](const ExternalForcesModule& m) { return m.multiplierCurve.scalar == 0.0f; }},
        {"multiplier 250 stays", [](ExternalForcesModule& m) { m.multiplierCurve.Reset(kMinMaxCurveConstant, 250.0f); },
            [](const ExternalForcesModule& m) { return m.multiplierCurve.scalar == 250.0f; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Made anew for each row, so a value set by one row cannot reach the next.
        Forces source, read;
        c.set(source);
        RoundTrip(source, read);
        EXPECT_TRUE(c.check(read));
    }
}

TEST(ExternalForcesModule, EverySettingComesBackAndDamagedFormsStayInRange)
{
    Forces source;
    source.enabled = true;
    // In the two-constants mode both `scalar` and `minScalar` carry meaning, so different values
    // show that neither is dropped or swapped.
    source.multiplierCurve.Reset(kMinMaxCurveTwoConstants, 3.0f);
    source.multiplierCurve.minScalar = 0.5f;
    source.influenceFilter = 2;
    // Bits 0, 5 and 31: the top bit would be lost if the mask went through a 16-bit form.
    source.influenceMask = 0x80000021u;
    source.influenceList.push_back(PPtr<ParticleSystemForceField>::FromInstanceID(42));
    // A negative id, to show that the sign survives storage.
    source.influenceList.push_back(PPtr<ParticleSystemForceField>::FromInstanceID(-8));
    Forces read;
    RoundTrip(source, read);
    EXPECT_TRUE(read.enabled);
    EXPECT_EQ(read.multiplierCurve.GetMode(), kMinMaxCurveTwoConstants);
    EXPECT_EQ(read.multiplierCurve.scalar, 3.0f);
    EXPECT_EQ(read.multiplierCurve.minScalar, 0.5f);
    EXPECT_EQ(read.influenceFilter, 2);
    EXPECT_EQ(read.influenceMask, 0x80000021u);
    // Fatal on purpose: the next lines index the list and would read past its end if it came back
    // short.
    ASSERT_EQ(read.influenceList.size(), 2u);
    EXPECT_EQ(read.influenceList[0].GetInstanceID(), 42);
    EXPECT_EQ(read.influenceList[1].GetInstanceID(), -8);

    // The tolerant reader takes the same fields by name.
    StoredLayout stored;
    StoreLayout(stored, source, "ExternalForcesModule");
    // A second target, so the values checked below can only have come from this reader.
    Forces safe;
    SafeBinaryRead reader;
    reader.Init(stored.tree.Root(), stored.bytes.data(), stored.bytes.size(), 0);
    reader.TransferRoot(safe, "ExternalForcesModule");
    EXPECT_EQ(safe.influenceMask, 0x80000021u);
    EXPECT_EQ(safe.multiplierCurve.minScalar, 0.5f);
    ASSERT_EQ(safe.influenceList.size(), 2u);
    EXPECT_EQ(safe.influenceList[1].GetInstanceID(), -8);

    // What a damaged form decodes to cannot be foretold, so the callback asks only for the ranges.
    // Written as `>= 0`, the multiplier check turns down NaN as well as negative numbers.
    ReadDamagedStoredForms(source, "ExternalForcesModule", [](const Forces& m) {
        EXPECT_TRUE(m.influenceFilter >= 0 && m.influenceFilter <= 2);
        EXPECT_TRUE(m.multiplierCurve.scalar >= 0.0f && m.multiplierCurve.minScalar >= 0.0f);
    });
}

TEST(ExternalForcesModule, OlderLayoutsAreUpgraded)
{
    struct Case
    {
        const char* what;
        int32_t version;
        bool withMultiplier;
        int32_t maskVersion;
        float multiplier;
        uint32_t mask;
    };
    // The stored multiplier stays 0.5 in each row that has one. Version 1 takes it over as a
    // constant curve; version 2 must leave it, so 1.0 is the default showing through. For the
    // mask, version 2 keeps 0x21, while version 1 gives 0x21 | 0xFFFF0000 = 0xFFFF0021.
    const Case cases[] = {
        {"version 1 multiplier 0.5", 1, true, 2, 0.5f, 0x21u},
        {"version 1 without a multiplier", 1, false, 2, 1.0f, 0x21u},
        {"version 2 ignores a multiplier", 2, true, 2, 1.0f, 0x21u},
        {"a 16-bit mask with bit 5 fills the upper half", 2, false, 1, 1.0f, 0xFFFF0021u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ForcesOld old;
        old.version = c.version;
        old.withMultiplier = c.withMultiplier;
        old.mask.version = c.maskVersion;
        StoredLayout s;
        StoreLayout(s, old, "ExternalForcesModule");
        Forces read;
        // The tolerant reader is needed here: it goes by the stored type tree, so fields that are
        // extra, missing or of another form do not shift the ones after them.
        SafeBinaryRead reader;
        reader.Init(s.tree.Root(), s.bytes.data(), s.bytes.size(), 0);
        reader.TransferRoot(read, "ExternalForcesModule");
        EXPECT_EQ(read.multiplierCurve.GetMode(), kMinMaxCurveConstant);
        EXPECT_EQ(read.multiplierCurve.scalar, c.multiplier);
        EXPECT_EQ(read.influenceMask, c.mask);
    }
}

// Every setting is first moved off its default, so a field that the reset forgot would show up.
TEST(ExternalForcesModule, ResetEmptiesTheListAndSelectsEveryLayer)
{
    Forces m;
    m.enabled = true;
    m.influenceFilter = 1;
    m.influenceMask = 4;
    m.influenceList.push_back(PPtr<ParticleSystemForceField>::FromInstanceID(7));
    m.multiplierCurve.Reset(kMinMaxCurveConstant, 9.0f);
    m.ResetToDefaults();
    EXPECT_FALSE(m.enabled);
    EXPECT_TRUE(m.influenceList.empty());
    EXPECT_EQ(m.influenceMask, 0xFFFFFFFFu);
    EXPECT_EQ(m.influenceFilter, 0);
    EXPECT_EQ(m.multiplierCurve.scalar, 1.0f);
}

namespace
{
// Builds a scene of one particle system plus fields and wind zones, then measures a force as the
// velocity that a single step gives a single particle.
class ExternalForcesTest : public ParticleSystemFixture
{
protected:
    // An acceleration of 1 over one step gives a velocity of 0.02, which is why expected values
    // are written as multiples of this.
    static constexpr float kStep = 0.02f;

    // A world-space system with no emission and no gravity, pushed by outside forces.
    ParticleSystem& MakePushed()
    {
        ParticleSystem& ps = Make("Pushed");
        ParticleSystemModules& m = ps.GetModules();
        // With emission off, the only particles are those the test adds, and StepOne relies on
        // that when it expects exactly one.
        m.emission.enabled = false;
        m.externalForces.enabled = true;
        ps.GetMainSettings().moveWithTransform = kSimulationSpaceWorld;
        return ps;
    }
    // Creates an enabled field on its own game object and registers it for the fixture's cleanup.
    // It goes on acting until the test ends, so loops that make one field per case must disable it
    // before the next.
    ParticleSystemForceField& MakeField(int shape, float inner, float outer, const Vector3f& at = Vector3f::zero)
    {
        const char* components[] = {"Transform", "ParticleSystemForceField"};
        GameObject& go = CreateGameObject("Field", components, 2);
        m_Created.push_back(go.GetInstanceID());
        go.QueryTransform()->SetPosition(at);
        ParticleSystemForceField& field = *go.QueryComponent<ParticleSystemForceField>();
        ForceFieldParameters& p = field.GetWritableParameters();
        p.fieldShape = shape;
        p.innerDistance = inner;
        p.outerDistance = outer;
        return field;
    }
    // Mode 0 blows along the zone's z axis wherever the particle is; mode 1 blows away from the
    // centre and only within `radius`.
    WindZone& MakeZone(int mode, const Vector3f& at, float main, float radius = 10.0f)
    {
        const char* components[] = {"Transform", "WindZone"};
        GameObject& go = CreateGameObject("Wind", components, 2);
        m_Created.push_back(go.GetInstanceID());
        go.QueryTransform()->SetPosition(at);
        WindZone& zone = *go.QueryComponent<WindZone>();
        zone.m_Mode = mode;
        zone.m_Radius = radius;
        zone.m_WindMain = main;
        // With no pulse the strength does not depend on the scene's time, so the expected pushes
        // are constants.
        zone.m_WindPulseMagnitude = 0.0f;
        return zone;
    }
    // The seed is fixed because the random orientation test works out the particle's angles from
    // the same 77.
    static void Add(ParticleSystem& ps, const Vector3f& position, const Vector3f& velocity = Vector3f::zero,
        float size = 1.0f, uint32_t seed = 77)
    {
        EmitOne(ps, position, velocity, 10.0f, Vector3f(size, size, size), seed);
    }
    // Velocities are kept as one array per axis, so a particle's vector has to be gathered from
    // three places.
    static Vector3f Velocity(const ParticleSystem& ps, size_t i)
    {
        const ParticleSystemParticles& p = ps.GetParticles();
        return Vector3f(p.velocity[0][i], p.velocity[1][i], p.velocity[2][i]);
    }
    // The velocity one step gives a particle starting at rest (or at v) at p.
    Vector3f StepOne(ParticleSystem& ps, const Vector3f& p, const Vector3f& v = Vector3f::zero, float size = 1.0f)
    {
        // Removes the particle of the previous call, so the new one sits at index 0 and no earlier
        // push carries over.
        ps.Clear();
        Add(ps, p, v, size);
        ps.Simulate(0, kStep);
        EXPECT_EQ(ps.GetParticleCount(), 1u);
        // The expectation above does not stop the test, so the count is asked again before
        // indexing. If the particle is gone, NaN makes every later comparison fail instead of
        // reading outside the arrays.
        return ps.GetParticleCount() == 1 ? Velocity(ps, 0) : Vector3f(NAN, NAN, NAN);
    }
    // The texture is not a game object and is not in m_Created, so it is destroyed here. Tests
    // that make none leave the pointer null.
    void TearDown() override
    {
        if (m_Texture != nullptr)
            DestroyObjectImmediate(m_Texture);
        m_Texture = nullptr;
        ParticleSystemFixture::TearDown();
    }
    Texture3D* m_Texture = nullptr;
};

// Compares axis by axis. The default tolerance is 1/2000 of the 0.02 that a unit push gives, and a
// NaN on either side fails.
void ExpectNear(const Vector3f& got, const Vector3f& want, float tolerance = 1e-5f)
{
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(got[a], want[a], tolerance) << "axis " << a;
}
} // namespace

// The direction term shows where a field acts: x by a constant (inside or not),
// y by a ramp over the normalized distance N.
TEST_F(ExternalForcesTest, EachShapeActsInsideItsVolumeAtTheNormalizedDistance)
{
    // `length` matters to the cylinder rows alone, and `N` is looked at only when `inside` is
    // true.
    struct Case
    {
        const char* what;
        int shape;
        float inner, outer, length;
        Vector3f position;
        bool inside;
        float N;
    };
    const Case cases[] = {
        {"sphere: nearer than the inner distance", 0, 1, 3, 0, Vector3f(0.5f, 0, 0), false, 0},
        {"sphere: beyond the outer distance", 0, 1, 3, 0, Vector3f(0, 3.5f, 0), false, 0},
        {"sphere: half way", 0, 1, 3, 0, Vector3f(0, 0, 2), true, 0.5f},
        {"sphere: at the outer distance", 0, 1, 3, 0, Vector3f(3, 0, 0), true, 1.0f},
        {"hemisphere: below", 1, 0, 2, 0, Vector3f(0, -1, 0), false, 0},
        {"hemisphere: above", 1, 0, 2, 0, Vector3f(0, 1, 0), true, 0.5f},
        {"cylinder: past its end", 2, 0, 1, 4, Vector3f(0.5f, 2, 0), false, 0},
        {"cylinder: just within its length", 2, 0, 1, 4, Vector3f(0.5f, 1.99f, 0), true, 0.5f},
        {"cylinder: beyond its radius", 2, 0, 1, 4, Vector3f(0, 0, 1.2f), false, 0},
        {"box: near a corner", 3, 0, 1, 0, Vector3f(0.9f, 0.9f, 0.9f), true, 0.9f},
        {"box: in its very corner", 3, 0, 1, 0, Vector3f(0.98f, -0.98f, 0.98f), true, 0.98f},
        {"cylinder: at the end of a long one", 2, 0, 1, 8, Vector3f(0, 3.9f, 0.25f), true, 0.25f},
        {"box: past a face", 3, 0, 1, 0, Vector3f(0.2f, -1.1f, 0), false, 0},
    };
    // Small particles: the system's bounds hug them, so a field whose reach is
    // misjudged is passed over.
    ParticleSystem& ps = MakePushed();
    ps.GetModules().initial.startSize.Reset(kMinMaxCurveConstant, 0.01f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystemForceField& field = MakeField(c.shape, c.inner, c.outer);
        ForceFieldParameters& p = field.GetWritableParameters();
        p.cylinderLength = c.length;
        p.directionX.Reset(kMinMaxCurveConstant, 1.0f);
        // The curve rises from 0 to 1, so the y push reads out N itself: at N = 0.5 it is 0.02 *
        // 0.5 = 0.01.
        p.directionY.Reset(kMinMaxCurveCurve, 1.0f);
        const Vector3f v = StepOne(ps, c.position, Vector3f::zero, 0.01f);
        ExpectNear(v, c.inside ? Vector3f(kStep, kStep * c.N, 0) : Vector3f::zero);
        // Otherwise this field would go on pushing the particles of the following cases.
        field.SetEnabled(false);
    }
}

// A moved, turned and scaled field: distances in its own space, the push turned
// and scaled by it.
TEST_F(ExternalForcesTest, AFieldsTransformPlacesAndTurnsItsPush)
{
    ParticleSystem& ps = MakePushed();
    ParticleSystemForceField& field = MakeField(0, 0, 1, Vector3f(10, 0, 0));
    Transform& t = *field.GetGameObject().QueryTransform();
    // A quarter turn about y carries the field's z axis onto world x, so a push along local z must
    // come out along x.
    t.SetRotation(AxisAngleToQuaternion(Vector3f::yAxis, 1.5707964f));
    t.SetLocalScale(Vector3f(2, 2, 2));
    field.GetWritableParameters().directionZ.Reset(kMinMaxCurveConstant, 1.0f);
    // 1.5 from the centre is 0.75 of the field's own reach; its z axis is world x, twice as long.
    ExpectNear(StepOne(ps, Vector3f(10, 0, 1.5f)), Vector3f(2 * kStep, 0, 0));
    // 2.5 world units are 1.25 in a field scaled by 2, past its outer distance of 1.
    ExpectNear(StepOne(ps, Vector3f(10, 0, 2.5f)), Vector3f::zero);
}

TEST_F(ExternalForcesTest, GravityPullsBeyondThePivotAndPushesWithinIt)
{
    struct Case
    {
        const char* what;
        int shape;
        float pivot;
        Vector3f position, velocity;
    };
    // Strength 1 changes the velocity by a whole unit in one step; unlike the direction term it is
    // not multiplied by the step. For the cylinder the offset from the axis is (0.6, 0.8) in x and
    // z, already of length 1, so the pull is its negative and y stays 0.
    const Case cases[] = {
        // Pivot at distance 1 of 0..2: beyond it pulled in by g per step, within pushed out.
        {"sphere beyond the pivot", 0, 0.5f, Vector3f(1.5f, 0, 0), Vector3f(-1, 0, 0)},
        {"sphere within the pivot", 0, 0.5f, Vector3f(0, 0.5f, 0), Vector3f(0, 1, 0)},
        {"box beyond the pivot", 3, 0.5f, Vector3f(0, 0, -1.5f), Vector3f(0, 0, 1)},
        // A cylinder pulls towards its axis: no part along it.
        {"cylinder towards its axis", 2, 0.0f, Vector3f(0.6f, 0.8f, 0.8f), Vector3f(-0.6f, 0, -0.8f)},
    };
    ParticleSystem& ps = MakePushed();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystemForceField& field = MakeField(c.shape, 0, 2);
        ForceFieldParameters& p = field.GetWritableParameters();
        // Reaches 2 either way along y, so the cylinder case at y = 0.8 lies inside.
        p.cylinderLength = 4.0f;
        p.gravityPivot = c.pivot;
        p.gravityStrength.Reset(kMinMaxCurveConstant, 1.0f);
        ExpectNear(StepOne(ps, c.position), c.velocity);
        field.SetEnabled(false);
    }
}

TEST_F(ExternalForcesTest, OrbitBlendsTheVelocityTowardsTheTangent)
{
    struct Case
    {
        float blend;
        Vector3f velocity, after;
    };
    // At (1, 0, 0) the tangent is (0, 0, -1); speed 2.
    const Case cases[] = {{1.0f, Vector3f(5, 0, 0), Vector3f(0, 0, -2)}, {0.5f, Vector3f(5, 0, 0), Vector3f(2.5f, 0, -1)},
        {0.25f, Vector3f(0, 4, 0), Vector3f(0, 3, -0.5f)}};
    ParticleSystem& ps = MakePushed();
    ParticleSystemForceField& field = MakeField(0, 0, 2);
    ForceFieldParameters& p = field.GetWritableParameters();
    p.orbitSpeed.Reset(kMinMaxCurveConstant, 2.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.blend);
        // The result is velocity * (1 - blend) + tangent * speed * blend. With blend 0.25 and
        // velocity (0, 4, 0) that is (0, 3, 0) + (0, 0, -0.5). The parameters are fetched again
        // each time, because a write made while an update holds the block goes to a new one.
        field.GetWritableParameters().orbitBlend.Reset(kMinMaxCurveConstant, c.blend);
        ExpectNear(StepOne(ps, Vector3f(1, 0, 0), c.velocity), c.after);
    }
    // No blend: no orbit.
    field.GetWritableParameters().orbitBlend.Reset(kMinMaxCurveConstant, 0.0f);
    ExpectNear(StepOne(ps, Vector3f(1, 0, 0), Vector3f(5, 0, 0)), Vector3f(5, 0, 0));
}

// A field turned at random about its x axis by the particle's own angle: a particle
// on the field's y axis, which has no tangent unturned, orbits along x.
TEST_F(ExternalForcesTest, RandomOrientationTurnsTheFieldPerParticle)
{
    ParticleSystem& ps = MakePushed();
    ParticleSystemForceField& field = MakeField(0, 0, 2);
    ForceFieldParameters& p = field.GetWritableParameters();
    p.orbitSpeed.Reset(kMinMaxCurveConstant, 1.0f);
    p.orbitBlend.Reset(kMinMaxCurveConstant, 1.0f);
    // The baseline: on the unturned y axis there is no tangent, so even a full blend leaves the
    // particle at rest.
    ExpectNear(StepOne(ps, Vector3f(0, 1, 0)), Vector3f::zero);
    field.GetWritableParameters().randomOrientation = Vector2f(0.25f, 0.0f);
    // Recomputes the angle the force should use: a quarter of a full turn, centred on zero. A
    // random value of 0.9 would give 1.5708 * 0.4 = 0.63 radians. The seed must be the one Add
    // passes, and the added constant sets this axis's draw apart from the other's.
    const float b = 6.2831853f * 0.25f * (ParticleSeededRandom(77u + 0xEEF627ABu) - 0.5f);
    // With an angle near zero the particle would still be on the axis, and the sign used below
    // would mean nothing.
    ASSERT_GT(std::fabs(std::sin(b)), 0.01f);
    // Only the sign of the angle counts: the tangent is normalized, so the speed is the full 1
    // however small the turn.
    ExpectNear(StepOne(ps, Vector3f(0, 1, 0)), Vector3f(std::sin(b) > 0 ? 1.0f : -1.0f, 0, 0));
    // Turned about z instead, a particle on the z axis orbits along the tangent turned back.
    field.GetWritableParameters().randomOrientation = Vector2f(0.0f, 0.25f);
    const float a = 6.2831853f * 0.25f * (ParticleSeededRandom(77u + 0x89375938u) - 0.5f);
    ASSERT_GT(std::fabs(std::sin(a)), 0.01f);
    // Unturned, the tangent at (0, 0, 1) is (1, 0, 0); turned back by `a` about z it becomes (cos
    // a, -sin a, 0).
    ExpectNear(StepOne(ps, Vector3f(0, 0, 1)), Vector3f(std::cos(a), -std::sin(a), 0));
    // The distance does not change with the turn: gravity still pulls straight in.
    field.GetWritableParameters().gravityStrength.Reset(kMinMaxCurveConstant, 1.0f);
    // Pivot 0 lies at the centre, so the particle is beyond it and is pulled inwards.
    field.GetWritableParameters().gravityPivot = 0.0f;
    field.GetWritableParameters().orbitSpeed.Reset(kMinMaxCurveConstant, 0.0f);
    ExpectNear(StepOne(ps, Vector3f(0, 1, 0)), Vector3f(0, -1, 0));
}

TEST_F(ExternalForcesTest, TheVectorFieldSamplesItsTextureAcrossTheFieldsCube)
{
    // Set by hand, so that making the texture does not depend on what the graphics device reports.
    GetGraphicsCaps().supports3DTextures = true;
    m_Texture = Object::Produce<Texture3D>();
    ASSERT_TRUE(m_Texture->InitTexture(2, 2, 2, 8, 0, 1));
    // Black voxels give a zero vector, so a lookup that lands on the wrong voxel shows as a
    // missing component.
    std::vector<ColorRGBAf> voxels(8, ColorRGBAf(0, 0, 0, 1));
    // Voxels are ordered x first, then y, then z: index = x + 2y + 4z, so (1, 1, 1) is 7.
    voxels[0] = ColorRGBAf(1, 0, 0, 1);                    // (0, 0, 0)
    voxels[1 + 2 * 1 + 4 * 1] = ColorRGBAf(0, 1, 1, 1);    // (1, 1, 1)
    voxels[1 + 2 * 0 + 4 * 0] = ColorRGBAf(0, 0, 1, 1);    // (1, 0, 0)
    ASSERT_TRUE(m_Texture->SetPixels(voxels.size(), voxels.data(), 0));
    ParticleSystem& ps = MakePushed();
    ParticleSystemForceField& field = MakeField(3, 0, 1);
    ForceFieldParameters& p = field.GetWritableParameters();
    p.vectorTexture = PPtr<Texture3D>(m_Texture);
    p.vectorSpeed.Reset(kMinMaxCurveConstant, 2.0f);
    // At full blend the sampled vector times the speed replaces the velocity, so nothing of the
    // starting (3, 3, 3) may remain.
    p.vectorBlend.Reset(kMinMaxCurveConstant, 1.0f);
    struct Case
    {
        Vector3f position, after;
    };
    // The box spans -1 to 1, so its two voxels per axis have their centres at -0.5 and 0.5. The
    // last case sits at z = -0.2, between two centres, and still gets the whole (0, 0, 1) * 2: the
    // nearest voxel is taken, with no mixing with its black neighbour.
    const Case cases[] = {{Vector3f(-0.5f, -0.5f, -0.5f), Vector3f(2, 0, 0)}, {Vector3f(0.5f, 0.5f, 0.5f), Vector3f(0, 2, 2)},
        {Vector3f(0.99f, -0.99f, -0.2f), Vector3f(0, 0, 2)}};
    for (const Case& c : cases)
        ExpectNear(StepOne(ps, c.position, Vector3f(3, 3, 3)), c.after);
    // The field's parameters now hold the voxels read from the texture, and their width follows
    // the texture's.
    EXPECT_EQ(field.GetParameters().voxelWidth, 2);
    // Half the blend goes half way; a field whose texture cannot be read keeps the other terms.
    field.GetWritableParameters().vectorBlend.Reset(kMinMaxCurveConstant, 0.5f);
    // Half of (0, 4, 0) plus half of (2, 0, 0) is (1, 2, 0).
    ExpectNear(StepOne(ps, Vector3f(-0.5f, -0.5f, -0.5f), Vector3f(0, 4, 0)), Vector3f(1, 2, 0));
    // An id that belongs to no object: the vector term must drop out while the direction term
    // still adds its 0.02 along y.
    field.GetWritableParameters().vectorTexture = PPtr<Texture3D>::FromInstanceID(987654321);
    field.GetWritableParameters().directionY.Reset(kMinMaxCurveConstant, 1.0f);
    ExpectNear(StepOne(ps, Vector3f(-0.5f, -0.5f, -0.5f), Vector3f(0, 4, 0)), Vector3f(0, 4 + kStep, 0));
    // The voxels of the previous texture must go too, or the field would keep pushing with them.
    EXPECT_TRUE(field.GetParameters().voxels.empty());
}

TEST_F(ExternalForcesTest, DragSlowsTheTotalMotionAndNeverTurnsItRound)
{
    struct Case
    {
        const char* what;
        float drag;
        bool bySize, bySpeed;
        float size;
        float speedAfter; // from speed 5 along (3, 0, 4)
    };
    const float pi = 3.1415927f;
    // Drag takes strength * step off the speed: 5 - 0.02 * 10 = 4.8. Strength 1000 would take off
    // 20, so the speed stops at 0. The area is that of a disc with the size as its diameter: size
    // 2 gives pi, size 1 gives pi / 4. The speed enters squared, as 25.
    const Case cases[] = {
        {"plain drag", 10.0f, false, false, 1.0f, 5.0f - kStep * 10.0f},
        {"drag beyond the speed stops", 1000.0f, false, false, 1.0f, 0.0f},
        {"by the particle's area", 1.0f, true, false, 2.0f, 5.0f - kStep * pi},
        {"by the square of the speed", 0.4f, false, true, 1.0f, 5.0f - kStep * 0.4f * 25.0f},
        {"by both", 0.2f, true, true, 1.0f, 5.0f - kStep * 0.2f * pi * 0.25f * 25.0f},
    };
    ParticleSystem& ps = MakePushed();
    ParticleSystemForceField& field = MakeField(0, 0, 10);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // One field serves all the rows, so each row sets the strength and both flags.
        ForceFieldParameters& p = field.GetWritableParameters();
        p.dragStrength.Reset(kMinMaxCurveConstant, c.drag);
        p.dragScalesWithSize = c.bySize;
        p.dragScalesWithSpeed = c.bySpeed;
        // The whole vector is scaled, which keeps its direction: a speed of 4.8 turns (3, 0, 4)
        // into (2.88, 0, 3.84).
        ExpectNear(StepOne(ps, Vector3f(1, 0, 0), Vector3f(3, 0, 4), c.size), Vector3f(3, 0, 4) * (c.speedAfter / 5.0f), 2e-5f);
    }
}

TEST_F(ExternalForcesTest, AMultiplierOfNothingStopsEveryForceAndOneOfAHalfHalvesThem)
{
    ParticleSystem& ps = MakePushed();
    ParticleSystemForceField& field = MakeField(0, 0, 10);
    ForceFieldParameters& p = field.GetWritableParameters();
    p.dragStrength.Reset(kMinMaxCurveConstant, 10.0f);
    // Both are switched off to leave plain drag, whose expected loss does not depend on size or
    // speed.
    p.dragScalesWithSize = p.dragScalesWithSpeed = false;
    p.directionX.Reset(kMinMaxCurveConstant, 1.0f);
    MakeZone(0, Vector3f::zero, 1.0f);
    ExternalForcesModule& m = ps.GetModules().externalForces;
    m.multiplierCurve.Reset(kMinMaxCurveConstant, 0.0f);
    // The zone, the direction and the drag are all active here, so an unchanged velocity shows
    // that the multiplier covers each of them.
    ExpectNear(StepOne(ps, Vector3f(1, 0, 0), Vector3f(0, 3, 0)), Vector3f(0, 3, 0));
    m.multiplierCurve.Reset(kMinMaxCurveConstant, 0.5f);
    // Wind along z first, then the direction, then drag on the whole.
    const Vector3f before(0.5f * kStep, 3, 0.5f * kStep);
    // Drag works on the speed after the pushes, so that speed has to be worked out first. It is
    // just over 3, and the halved drag takes 0.5 * 0.02 * 10 = 0.1 off it.
    const float speed = std::sqrt(Dot(before, before));
    ExpectNear(StepOne(ps, Vector3f(1, 0, 0), Vector3f(0, 3, 0)), before * ((speed - 0.5f * kStep * 10.0f) / speed));
}

TEST_F(ExternalForcesTest, WindZonesPushAlongTheirAxisOrAwayFromTheirCentre)
{
    ParticleSystem& ps = MakePushed();
    // Placed far from the particle on purpose: for a directional zone only the orientation counts.
    WindZone& directional = MakeZone(0, Vector3f(50, 50, 50), 2.0f);
    Transform& t = *directional.GetWindTransform();
    t.SetRotation(AxisAngleToQuaternion(Vector3f::yAxis, 1.5707964f));
    // The axis is not normalized: a scaled zone blows harder.
    t.SetLocalScale(Vector3f(1, 1, 3));
    // Strength 2 times the axis length 3, turned from z onto x, gives 6 per second.
    ExpectNear(StepOne(ps, Vector3f(1, 2, 3)), Vector3f(6 * kStep, 0, 0));
    // Zones add up, so this one must be silent before the next is measured.
    directional.SetEnabled(false);

    MakeZone(1, Vector3f::zero, 1.0f, 4.0f);
    // Half the radius out: 1 - 0.5^2 of the strength, away from the centre.
    ExpectNear(StepOne(ps, Vector3f(0, -2, 0)), Vector3f(0, -0.75f * kStep, 0));
    // 4.5 is past the radius of 4, where the push ends.
    ExpectNear(StepOne(ps, Vector3f(0, 0, 4.5f)), Vector3f::zero);
    // The pulse at the scene's time: 1 + m (cos p + cos 0.375p + cos 0.05p) 0.333.
    WindZone& pulsing = MakeZone(0, Vector3f::zero, 1.0f);
    pulsing.m_WindPulseMagnitude = 0.5f;
    pulsing.m_WindPulseFrequency = 0.25f;
    ps.Clear();
    // At 100 along x the particle is out of reach of the radial zone, which is still enabled, so
    // only the pulsing zone acts.
    Add(ps, Vector3f(100, 0, 0));
    const TimeManager* time = GetTimeManagerPtr();
    // Uses the same scene time as the step that follows. Without a time manager the phase is 0,
    // and the pulse is then 1 + 0.5 * 0.333 * 3 = 1.4995.
    const float phi = (time != nullptr ? float(time->GetTimeSinceLevelLoad()) : 0.0f) * 3.1415927f * 0.25f;
    ps.Simulate(0, kStep);
    const float pulse = 1.0f + 0.5f * 0.333f * (std::cos(phi) + std::cos(0.375f * phi) + std::cos(0.05f * phi));
    ExpectNear(Velocity(ps, 0), Vector3f(0, 0, kStep * pulse));
}

// Field A on layer 0 pushes along x, field B on layer 3 along y, the wind on layer 0 along z.
TEST_F(ExternalForcesTest, TheFilterChoosesSourcesByLayerAndByList)
{
    // Each source has an axis to itself, so one resulting velocity tells how often each of the
    // three was applied.
    ParticleSystem& ps = MakePushed();
    ParticleSystemForceField& a = MakeField(0, 0, 10);
    a.GetWritableParameters().directionX.Reset(kMinMaxCurveConstant, 1.0f);
    ParticleSystemForceField& b = MakeField(0, 0, 10);
    b.GetWritableParameters().directionY.Reset(kMinMaxCurveConstant, 1.0f);
    // Only B leaves layer 0, so a mask can pick it apart from A and the wind.
    b.GetGameObject().SetLayer(3);
    MakeZone(0, Vector3f::zero, 1.0f);
    ParticleSystemForceField* fields[2] = {&a, &b};
    struct Case
    {
        const char* what;
        int filter;
        uint32_t mask;
        std::vector<int> list;
        Vector3f pushes; // times of each source along its axis
    };
    // `list` holds indices into `fields`. Filter 0 goes by the mask and ignores the list; filter 1
    // goes by the list and leaves the wind out; filter 2 takes both. In the sixth row mask 1
    // selects A and the wind, and B comes in once from the list although it is named twice.
    const Case cases[] = {
        {"by layer, every layer", 0, ~0u, {1}, Vector3f(1, 1, 1)},
        {"by layer, layer 3 only", 0, 1u << 3, {}, Vector3f(0, 1, 0)},
        {"by layer, no layer", 0, 0u, {0, 1}, Vector3f(0, 0, 0)},
        {"by list: no wind, each field once", 1, ~0u, {0, 0, 0}, Vector3f(1, 0, 0)},
        {"by list ignores the mask", 1, 0u, {1}, Vector3f(0, 1, 0)},
        {"by layer and list adds listed fields off the layers once", 2, 1u, {1, 1}, Vector3f(1, 1, 1)},
        {"by layer and list, no layer: only the listed", 2, 0u, {0}, Vector3f(1, 0, 0)},
        {"by layer and list counts a field both take once", 2, ~0u, {0}, Vector3f(1, 1, 1)},
    };
    ExternalForcesModule& m = ps.GetModules().externalForces;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m.influenceFilter = c.filter;
        m.influenceMask = c.mask;
        // The module is shared by all rows, so entries of the previous row must be removed.
        m.influenceList.clear();
        for (int i : c.list)
            m.influenceList.push_back(PPtr<ParticleSystemForceField>(fields[i]));
        ExpectNear(StepOne(ps, Vector3f(1, 0, 0)), c.pushes * kStep);
    }
    // Listed fields that are disabled, inactive or gone count for nothing.
    m.influenceFilter = 1;
    m.influenceList.clear();
    m.influenceList.push_back(PPtr<ParticleSystemForceField>(&a));
    m.influenceList.push_back(PPtr<ParticleSystemForceField>(&b));
    // The third kind of absent source: an id with no object behind it, next to a disabled
    // component and an inactive game object.
    m.influenceList.push_back(PPtr<ParticleSystemForceField>::FromInstanceID(123456789));
    a.SetEnabled(false);
    b.GetGameObject().SetActive(false);
    ExpectNear(StepOne(ps, Vector3f(1, 0, 0)), Vector3f::zero);
}

// A system simulating in its own space: the field's push is turned into that space.
TEST_F(ExternalForcesTest, ALocalSystemFeelsTheFieldInItsOwnSpace)
{
    ParticleSystem& ps = MakePushed();
    ps.GetMainSettings().moveWithTransform = kSimulationSpaceLocal;
    Transform& emitter = *ps.GetGameObject().QueryTransform();
    emitter.SetPosition(Vector3f(5, 0, 0));
    // The quarter turn carries local z onto world x and local x onto world -z.
    emitter.SetRotation(AxisAngleToQuaternion(Vector3f::yAxis, 1.5707964f));
    ParticleSystemForceField& field = MakeField(0, 0, 2, Vector3f(5, 0, 1.5f));
    field.GetWritableParameters().directionX.Reset(kMinMaxCurveConstant, 1.0f);
    // Local (-1.5, 0, 0) is world (5, 0, 1.5), the field's centre; world x is local z.
    ExpectNear(StepOne(ps, Vector3f(-1.5f, 0, 0)), Vector3f(0, 0, kStep));
    // Local (1.5, 0, 0) is world (5, 0, -1.5), 3 away from the field's centre and so past its
    // reach of 2.
    ExpectNear(StepOne(ps, Vector3f(1.5f, 0, 0)), Vector3f::zero);
}

// An update holds the block it gathered: a change made meanwhile goes to a copy,
// the update still sees the old settings, and ending it frees the old block.
TEST_F(ExternalForcesTest, AnUpdateKeepsTheBlockItGatheredWhileTheFieldChanges)
{
    ParticleSystem& ps = MakePushed();
    ParticleSystemForceField& field = MakeField(0, 0, 10);
    field.GetWritableParameters().directionX.Reset(kMinMaxCurveConstant, 1.0f);
    // A bare pointer that adds no reference, so the counts below are those of the field and of the
    // update alone.
    ForceFieldParameters* gathered = field.GetParametersBlock();
    Add(ps, Vector3f(1, 0, 0));
    ParticleSystemUpdateData* data = CreateUpdateJobData(ps, kStep, 0, true);
    // One reference is the field's, the other belongs to the update data; destroying the data must
    // give its own back.
    EXPECT_EQ(gathered->refCount.load(), 2);
    DestroyUpdateJobData(data);
    EXPECT_EQ(gathered->refCount.load(), 1);
    data = CreateUpdateJobData(ps, kStep, 0, true);
    // Fatal, because the rest of the test means nothing unless the field was gathered.
    ASSERT_EQ(data->forceSourceCount, 1);
    // The block is shared at this point, so the write goes to a copy that becomes the field's
    // block. The count of 1 left on the old block is the update's.
    field.GetWritableParameters().directionX.Reset(kMinMaxCurveConstant, 5.0f);
    EXPECT_NE(field.GetParametersBlock(), gathered);
    EXPECT_EQ(gathered->refCount.load(), 1);
    const float dt[4] = {kStep, kStep, kStep, kStep};
    // Runs the module directly on the one particle with the data gathered before the change. The
    // result must be 1 * 0.02, not 5 * 0.02.
    ps.GetModules().externalForces.Update(*data, ps.GetParticles(), 0, 1, dt);
    ExpectNear(Velocity(ps, 0), Vector3f(kStep, 0, 0));
    // Drops the last reference to the old block, so `gathered` must not be used after this line.
    DestroyUpdateJobData(data);
    EXPECT_EQ(field.GetParametersBlock()->refCount.load(), 1);
    // A step begun after the change gathers the new block: 5 * 0.02 = 0.1.
    ExpectNear(StepOne(ps, Vector3f(1, 0, 0)), Vector3f(5 * kStep, 0, 0));
}

TEST_F(ExternalForcesTest, AFieldsStoredFormKeepsItsSettingsAndDamagedFormsStayUsable)
{
    // The values differ from those given to the second field below, so a field that was not read
    // back is noticed.
    ParticleSystemForceField& field = MakeField(2, 0.5f, 3.0f);
    ForceFieldParameters& p = field.GetWritableParameters();
    p.cylinderLength = 6.0f;
    p.gravityPivot = 0.25f;
    p.randomOrientation = Vector2f(0.5f, 0.125f);
    p.gravityStrength.Reset(kMinMaxCurveTwoConstants, 4.0f);
    p.gravityStrength.minScalar = -2.0f;
    p.orbitSpeed.Reset(kMinMaxCurveConstant, 3.0f);
    p.dragScalesWithSize = false;
    // Only the id is stored and compared, so no texture with that id has to exist.
    p.vectorTexture = PPtr<Texture3D>::FromInstanceID(99);
    p.vectorBlend.Reset(kMinMaxCurveConstant, 0.75f);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        SequentialBinaryWrite writer(bytes, 0);
        field.WriteBinary(writer);
    }
    TypeTree tree;
    {
        // The tree describes the stored layout; the tolerant reader needs it in the damaged
        // rounds.
        TypeTreeBuilder builder(tree, 0);
        field.BuildTypeTree(builder);
    }
    ParticleSystemForceField& read = MakeField(0, 0, 1);
    {
        SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
        read.ReadBinary(reader);
    }
    const ForceFieldParameters& q = read.GetParameters();
    EXPECT_EQ(q.fieldShape, 2);
    EXPECT_EQ(q.innerDistance, 0.5f);
    EXPECT_EQ(q.outerDistance, 3.0f);
    EXPECT_EQ(q.cylinderLength, 6.0f);
    EXPECT_EQ(q.gravityPivot, 0.25f);
    EXPECT_EQ(q.randomOrientation.x, 0.5f);
    EXPECT_EQ(q.randomOrientation.y, 0.125f);
    EXPECT_EQ(q.gravityStrength.GetMode(), kMinMaxCurveTwoConstants);
    EXPECT_EQ(q.gravityStrength.minScalar, -2.0f);
    EXPECT_EQ(q.orbitSpeed.scalar, 3.0f);
    EXPECT_FALSE(q.dragScalesWithSize);
    // Never set above, so this is the default coming through storage next to the flag that was
    // turned off.
    EXPECT_TRUE(q.dragScalesWithSpeed);
    EXPECT_EQ(q.vectorTexture.GetInstanceID(), 99);
    EXPECT_EQ(q.vectorBlend.scalar, 0.75f);

    // The fixed seed repeats the same damage on every run, so a failing round number can be
    // reproduced.
    std::mt19937 random(20270102u);
    for (int round = 0; round < 300; ++round)
    {
        SCOPED_TRACE(round);
        // Damage starts from the intact bytes in every round, while `read` is reused and carries
        // over whatever the previous round left in it.
        dynamic_array<uint8_t> damaged(bytes);
        // Three kinds of damage take turns: a cut at any length, even 0; one to six bytes changed
        // by a non-zero XOR; a run of 4 to 11 bytes of 0xFF, which turns a whole float into NaN
        // and a length into a huge number.
        if (round % 3 == 0)
            damaged.resize_uninitialized(random() % damaged.size());
        else if (round % 3 == 1)
            for (int flips = 1 + int(random() % 6); flips > 0; --flips)
                damaged[random() % damaged.size()] ^= uint8_t(1u + random() % 255u);
        else
            for (size_t i = random() % damaged.size(), n = 4 + random() % 8; i < damaged.size() && n > 0; ++i, --n)
                damaged[i] = 0xFF;
        // Readers alternate by parity and damage by threes, so within six rounds each kind of
        // damage meets both readers.
        if (round & 1)
        {
            SequentialBinaryRead reader(damaged.data(), damaged.size(), 0);
            read.ReadBinary(reader);
        }
        else
        {
            SafeBinaryRead reader;
            reader.Init(tree.Root(), damaged.data(), damaged.size(), 0);
            read.ReadSafeBinary(reader);
        }
        // Fetched anew in each round, since a reference kept from before a read might name a block
        // that has been replaced.
        const ForceFieldParameters& d = read.GetParameters();
        ASSERT_TRUE(d.fieldShape >= 0 && d.fieldShape <= 3);
        // Each comparison is false for NaN, so this demands real numbers as well as the order 0 <=
        // inner <= outer <= 100000.
        ASSERT_TRUE(d.innerDistance >= 0.0f && d.outerDistance >= d.innerDistance && d.outerDistance <= 100000.0f);
        ASSERT_TRUE(d.cylinderLength >= 0.0f && d.gravityPivot >= 0.0f && d.gravityPivot <= 1.0f);
        ASSERT_TRUE(d.randomOrientation.x >= 0.0f && d.randomOrientation.x <= 1.0f);
        for (const MinMaxCurve* c : {&d.directionX, &d.gravityStrength, &d.orbitSpeed, &d.dragStrength, &d.vectorBlend})
            ASSERT_TRUE(std::fabs(c->scalar) <= 100000.0f && std::fabs(c->minScalar) <= 100000.0f);
    }
}
