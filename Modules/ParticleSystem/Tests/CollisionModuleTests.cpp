// The collision module's settings (clamps, older layouts, damaged stored forms)
// and its plane collision through the system's step: the response table, the
// lifetime loss and kill speeds with the collision sub-emitters, the radius edge,
// the first plane answering, planes carried into a local simulation space, the
// events, and world collision with no physics interface registered.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystemUpdate.h"
#include "Modules/ParticleSystem/Tests/CollisionSystemFixture.h"
#include "Modules/ParticleSystem/Tests/Physics2DFake.h"
#include "Modules/ParticleSystem/Tests/StoredFormDamage.h"
#include "Runtime/Math/Quaternion.h"
#include "Modules/Physics/Public/IPhysics.h"
#include "Modules/Physics/Public/IRaycast.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TypeTreeCache.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Supplies the memory label, so a test or the damage helper can make a module without arguments.
// Unlike the system tests, the settings tests need no particle system around it.
struct Collision : CollisionModule
{
    Collision() : CollisionModule(MemLabelId(kMemParticles)) {}
};

// Writes the source and reads the bytes back by position, which works because both sides have the
// current layout. Older layouts go through SafeBinaryRead instead.
void RoundTrip(Collision& source, Collision& read)
{
    StoredLayout stored;
    StoreLayout(stored, source, "CollisionModule");
    SequentialBinaryRead reader(stored.bytes.data(), stored.bytes.size(), 0);
    read.Transfer(reader);
}

bool InRange(const CollisionModule& m)
{
    // Checks both constants of a curve, since either may come out of a damaged form. The
    // comparisons are written so that a NaN counts as out of range.
    auto curveIn = [](const MinMaxCurve& c, float hi) { return c.scalar >= 0.0f && c.scalar <= hi && c.minScalar >= 0.0f && c.minScalar <= hi; };
    return (m.type == 0 || m.type == 1) && (m.collisionMode == 0 || m.collisionMode == 1) && m.colliderForce >= 0.0f &&
        curveIn(m.m_Dampen, 1.0f) && curveIn(m.m_Bounce, 2.0f) && curveIn(m.m_EnergyLossOnCollision, 1.0f) &&
        m.minKillSpeed >= 0.0f && m.maxKillSpeed >= 0.0f && m.radiusScale >= 0.0001f && m.maxCollisionShapes >= 0 &&
        m.quality >= 0 && m.quality <= 2 && m.voxelSize >= 0.0001f;
}

// The stored form of before version 3: the mode fields, the radius and, before 2,
// the three responses as plain floats (each may be left out).
struct CollisionOld
{
    // Chooses the layout as well as the number written: 1 or less adds the three floats, while 2
    // and 3 write the same fields and differ only in the declared version.
    int32_t version = 2;
    int32_t type = 1, collisionMode = 0;
    float radiusScale = 0.7f;
    float dampen = 0.25f, bounce = 1.5f, loss = 0.75f;
    bool withBounce = true;
    static const char* GetTypeString() { return "CollisionModule"; }
    template<class T>
    void Transfer(T& transfer)
    {
        bool enabled = true;
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        // Tested at compile time, since not every transfer type need offer DeclareVersion. The
        // version is declared before the fields that a reader must interpret by it.
        if constexpr (requires { transfer.DeclareVersion(3); })
            transfer.DeclareVersion(version);
        transfer.Transfer(type, "type");
        transfer.Transfer(collisionMode, "collisionMode");
        transfer.Transfer(radiusScale, "radiusScale");
        if (version <= 1)
        {
            transfer.Transfer(dampen, "dampen");
            // Leaving out one field between two others shows that the reader matches fields by
            // name and keeps the default for the missing one.
            if (withBounce)
                transfer.Transfer(bounce, "bounce");
            transfer.Transfer(loss, "energyLossOnCollision");
        }
    }
};
} // namespace

TEST(CollisionModule, StoredSettingsAreClampedIntoTheirRanges)
{
    struct Case
    {
        const char* what;
        void (*set)(CollisionModule&);
        bool (*check)(const CollisionModule&);
    };
    // Where a range has two ends the rows try both, such as type 5 to 1 and -3 to 0. The NaN
    // radius has to land on the lower bound, and the last row shows that a bounce above 1 is legal
    // up to 2.
    const Case cases[] = {
        {"type 5 -> world", [](CollisionModule& m) { m.type = 5; }, [](const CollisionModule& m) { return m.type == 1; }},
        {"type -3 -> planes", [](CollisionModule& m) { m.type = -3; }, [](const CollisionModule& m) { return m.type == 0; }},
        {"mode 2 -> 2D", [](CollisionModule& m) { m.collisionMode = 2; }, [](const CollisionModule& m) { return m.collisionMode == 1; }},
        {"quality 7 -> 2", [](CollisionModule& m) { m.quality = 7; }, [](const CollisionModule& m) { return m.quality == 2; }},
        {"quality -1 -> 0", [](CollisionModule& m) { m.quality = -1; }, [](const CollisionModule& m) { return m.quality == 0; }},
        {"shapes -5 -> 0", [](CollisionModule& m) { m.maxCollisionShapes = -5; },
            [](const CollisionModule& m) { return m.maxCollisionShapes == 0; }},
        {"voxel 0 -> 0.0001", [](CollisionModule& m) { m.voxelSize = 0.0f; }, [](const CollisionModule& m) { return m.voxelSize == 0.0001f; }},
        {"radius NaN -> 0.0001", [](CollisionModule& m) { m.radiusScale = NAN; },
            [](const CollisionModule& m) { return m.radiusScale == 0.0001f; }},
        {"force -1 -> 0", [](CollisionModule& m) { m.colliderForce = -1.0f; }, [](const CollisionModule& m) { return m.colliderForce == 0.0f; }},
        {"kill speeds -> 0", [](CollisionModule& m) { m.minKillSpeed = -2.0f; m.maxKillSpeed = -1.0f; },
            [](const CollisionModule& m) { return m.minKillSpeed == 0.0f && m.maxKillSpeed == 0.0f; }},
        {"bounce 3 / -1 -> 2 / 0",
            [](CollisionModule& m) { m.m_Bounce.Reset(kMinMaxCurveTwoConstants, 3.0f); m.m_Bounce.minScalar = -1.0f; },
            [](const CollisionModule& m) { return m.m_Bounce.scalar == 2.0f && m.m_Bounce.minScalar == 0.0f; }},
        {"dampen 1.5 -> 1", [](CollisionModule& m) { m.m_Dampen.Reset(kMinMaxCurveConstant, 1.5f); },
            [](const CollisionModule& m) { return m.m_Dampen.scalar == 1.0f; }},
        {"loss -0.5 -> 0", [](CollisionModule& m) { m.m_EnergyLossOnCollision.Reset(kMinMaxCurveConstant, -0.5f); },
            [](const CollisionModule& m) { return m.m_EnergyLossOnCollision.scalar == 0.0f; }},
        {"bounce 1.75 stays", [](CollisionModule& m) { m.m_Bounce.Reset(kMinMaxCurveConstant, 1.75f); },
            [](const CollisionModule& m) { return m.m_Bounce.scalar == 1.75f; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // New modules for each row, so a check sees one changed setting among defaults.
        Collision source, read;
        c.set(source);
        RoundTrip(source, read);
        // Looks at the module that was read, as the source still holds the value out of range.
        EXPECT_TRUE(c.check(read));
    }
}

TEST(CollisionModule, EverySettingComesBackAndDamagedFormsStayInRange)
{
    Collision source;
    source.enabled = true;
    source.type = 1;
    source.collisionMode = 1;
    source.colliderForce = 3.5f;
    source.multiplyColliderForceByCollisionAngle = false;
    source.multiplyColliderForceByParticleSpeed = true;
    source.multiplyColliderForceByParticleSize = true;
    source.m_Dampen.Reset(kMinMaxCurveConstant, 0.25f);
    // Two-constant mode, because a single constant would make no use of the lower value. The mode
    // itself has to come back along with both numbers.
    source.m_Bounce.Reset(kMinMaxCurveTwoConstants, 1.5f);
    source.m_Bounce.minScalar = 0.5f;
    source.m_EnergyLossOnCollision.Reset(kMinMaxCurveConstant, 0.125f);
    source.minKillSpeed = 0.5f;
    source.maxKillSpeed = 40.0f;
    source.radiusScale = 0.3f;
    source.collidesWith = 0x00F0F00Fu;
    source.maxCollisionShapes = 12;
    source.quality = 1;
    source.voxelSize = 2.0f;
    source.collisionMessages = true;
    source.collidesWithDynamic = false;
    source.interiorCollisions = true;
    Collision read;
    RoundTrip(source, read);
    EXPECT_TRUE(read.enabled);
    EXPECT_EQ(read.type, 1);
    EXPECT_EQ(read.collisionMode, 1);
    // Exact comparison is right here, since stored floats come back bit for bit, including values
    // such as 0.3 with no exact binary form.
    EXPECT_EQ(read.colliderForce, 3.5f);
    EXPECT_FALSE(read.multiplyColliderForceByCollisionAngle);
    EXPECT_TRUE(read.multiplyColliderForceByParticleSpeed && read.multiplyColliderForceByParticleSize);
    EXPECT_EQ(read.m_Dampen.scalar, 0.25f);
    EXPECT_EQ(read.m_Bounce.GetMode(), kMinMaxCurveTwoConstants);
    EXPECT_EQ(read.m_Bounce.minScalar, 0.5f);
    EXPECT_EQ(read.m_Bounce.scalar, 1.5f);
    EXPECT_EQ(read.m_EnergyLossOnCollision.scalar, 0.125f);
    EXPECT_EQ(read.minKillSpeed, 0.5f);
    EXPECT_EQ(read.maxKillSpeed, 40.0f);
    EXPECT_EQ(read.radiusScale, 0.3f);
    EXPECT_EQ(read.collidesWith, 0x00F0F00Fu);
    EXPECT_EQ(read.maxCollisionShapes, 12);
    EXPECT_EQ(read.quality, 1);
    EXPECT_EQ(read.voxelSize, 2.0f);
    EXPECT_TRUE(read.collisionMessages && read.interiorCollisions);
    EXPECT_FALSE(read.collidesWithDynamic);
    ReadDamagedStoredForms(source, "CollisionModule", [](const Collision& m) { EXPECT_TRUE(InRange(m)); });
}

TEST(CollisionModule, OlderLayoutsAreUpgraded)
{
    struct Case
    {
        const char* what;
        int32_t version, type, mode;
        bool withBounce;
        float radius, dampen, bounce, loss;
    };
    // The stored radius is 0.7 throughout. It is replaced by 0.01 only where version 2, world type
    // and 3D mode meet; changing one of the three keeps 0.7. The floats count only in version 1,
    // so the other rows expect the curve defaults 0, 1 and 0.
    const Case cases[] = {
        {"version 2, 3D world: the small radius", 2, 1, 0, true, 0.01f, 0.0f, 1.0f, 0.0f},
        {"version 2, 2D world keeps its radius", 2, 1, 1, true, 0.7f, 0.0f, 1.0f, 0.0f},
        {"version 2, planes keep their radius", 2, 0, 0, true, 0.7f, 0.0f, 1.0f, 0.0f},
        {"version 3 keeps its radius", 3, 1, 0, true, 0.7f, 0.0f, 1.0f, 0.0f},
        {"version 1: the plain responses", 1, 0, 0, true, 0.7f, 0.25f, 1.5f, 0.75f},
        {"version 1 without a bounce keeps the default", 1, 0, 0, false, 0.7f, 0.25f, 1.0f, 0.75f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CollisionOld old;
        old.version = c.version;
        old.type = c.type;
        old.collisionMode = c.mode;
        old.withBounce = c.withBounce;
        StoredLayout s;
        StoreLayout(s, old, "CollisionModule");
        Collision read;
        // The old layout has other fields than the module, so the read is guided by the stored
        // type tree instead of by position.
        SafeBinaryRead reader;
        reader.Init(s.tree.Root(), s.bytes.data(), s.bytes.size(), 0);
        reader.TransferRoot(read, "CollisionModule");
        EXPECT_EQ(read.radiusScale, c.radius);
        EXPECT_EQ(read.m_Dampen.scalar, c.dampen);
        EXPECT_EQ(read.m_Bounce.scalar, c.bounce);
        EXPECT_EQ(read.m_EnergyLossOnCollision.scalar, c.loss);
    }
}

TEST_F(CollisionModuleSystemTest, APlaneAnswersAsTheResponseTableSays)
{
    // From 0.02 above the floor at (1, -2, 0) for 0.02 s: 0.02 behind it, the touch
    // 0.01 back along the path.
    struct Case
    {
        const char* what;
        float bounce, dampen;
        Vector3f start, velocity, afterVelocity;
        float afterY;
    };
    // The path runs from y 0.02 to -0.02 and touches the floor halfway, leaving 0.01 s for the new
    // velocity: 2 x 0.01 = 0.02 when reflected, 0.01 with dampen 0.5, and 0.04 with bounce 2.
    // Dampen scales the whole velocity, while bounce scales just the part along the normal.
    const Case cases[] = {
        {"bounce 1, dampen 0 reflects", 1.0f, 0.0f, Vector3f(0, 0.02f, 0), Vector3f(1, -2, 0), Vector3f(1, 2, 0), 0.02f},
        {"bounce 0 removes the normal part", 0.0f, 0.0f, Vector3f(0, 0.02f, 0), Vector3f(1, -2, 0), Vector3f(1, 0, 0), 0.0f},
        {"dampen 0.5 halves the reflection", 1.0f, 0.5f, Vector3f(0, 0.02f, 0), Vector3f(1, -2, 0), Vector3f(0.5f, 1, 0), 0.01f},
        {"bounce 2 doubles the normal part", 2.0f, 0.0f, Vector3f(0, 0.02f, 0), Vector3f(1, -2, 0), Vector3f(1, 4, 0), 0.04f},
        {"moving away in front: nothing", 1.0f, 0.0f, Vector3f(0, 0.5f, 0), Vector3f(0, 2, 0), Vector3f(0, 2, 0), 0.54f},
        {"parallel behind the plane: nothing", 1.0f, 0.0f, Vector3f(0, -1, 0), Vector3f(1, 0, 0), Vector3f(1, 0, 0), -1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystem& ps = MakeColliding();
        CollisionModule& collision = ps.GetModules().collision;
        collision.m_Bounce.Reset(kMinMaxCurveConstant, c.bounce);
        collision.m_Dampen.Reset(kMinMaxCurveConstant, c.dampen);
        // Slots 0 and 1 stay empty, so the search has to pass over null planes rather than end at
        // the first one.
        collision.planes[2] = &MakePlane(Vector3f(0, 0, 0));
        Add(ps, c.start, c.velocity);
        ps.Simulate(0, 0.02f);
        // The particle must survive the step, as the checks below read index 0.
        ASSERT_EQ(ps.GetParticleCount(), 1u);
        ExpectNear(Velocity(ps, 0), c.afterVelocity);
        EXPECT_NEAR(Position(ps, 0).y, c.afterY, 1e-5f);
    }
}

TEST_F(CollisionModuleSystemTest, LifetimeLossAndKillSpeedsKillYetTheCollisionStillEmits)
{
    struct Case
    {
        const char* what;
        float loss, minKill, maxKill, speed, age;
        bool dies;
    };
    // A loss of 0.5 adds 50 to the age percentage: 60 + 50 = 110 is past the end of life, 40 + 50
    // = 90 is not. The kill speed rows leave the loss at 0, so the speed alone decides.
    const Case cases[] = {
        {"loss 0.5 at age 60 kills", 0.5f, 0.0f, 10000.0f, 1.0f, 60.0f, true},
        {"loss 0.5 at age 40 lives", 0.5f, 0.0f, 10000.0f, 1.0f, 40.0f, false},
        {"min kill speed 2 at 1.9 kills", 0.0f, 2.0f, 10000.0f, 1.9f, 0.0f, true},
        {"min kill speed 2 at 2.1 lives", 0.0f, 2.0f, 10000.0f, 2.1f, 0.0f, false},
        {"max kill speed 1.5 at 1.9 kills", 0.0f, 0.0f, 1.5f, 1.9f, 0.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystem& ps = MakeColliding();
        ParticleSystem& child = Make("Burst");
        ParticleSystemModules& m = ps.GetModules();
        m.collision.m_EnergyLossOnCollision.Reset(kMinMaxCurveConstant, c.loss);
        m.collision.minKillSpeed = c.minKill;
        m.collision.maxKillSpeed = c.maxKill;
        m.collision.planes[0] = &MakePlane(Vector3f(0, 0, 0));
        m.sub.enabled = true;
        SubEmitterData entry;
        entry.emitter = &child;
        entry.type = kSubEmitterCollision;
        m.sub.subEmitters.push_back(entry);
        ParticleSystemModules& cm = child.GetModules();
        // The child emits nothing by itself except one burst of 3 at time 0. Exactly 3 particles
        // therefore mean that the collision was reported once.
        cm.emission.data.rateOverTime.Reset(kMinMaxCurveConstant, 0.0f);
        cm.emission.data.burstCount = 1;
        cm.emission.data.bursts[0].time = 0.0f;
        cm.emission.data.bursts[0].countCurve.Reset(kMinMaxCurveConstant, 3.0f);
        // Starts 0.01 above the floor, so even the slowest row at speed 1 covers 0.02 in the step
        // and goes through.
        Add(ps, Vector3f(0, 0.01f, 0), Vector3f(0, -c.speed, 0), 0.0f, c.age);
        ps.Simulate(0, 0.02f);
        EXPECT_EQ(child.GetParticleCount(), 3u) << "the burst of the collision";
        // The child is counted before this step and the parent after it. The short extra step
        // gives the system a chance to remove a particle that the collision has killed.
        ps.Simulate(0, 0.001f);
        EXPECT_EQ(ps.GetParticleCount(), c.dies ? 0u : 1u);
    }
}

TEST_F(CollisionModuleSystemTest, TheRadiusEdgeAndTheFirstPlaneDecide)
{
    // Size 1, radius scale 1: the sphere reaches 0.5 from the centre.
    struct Case
    {
        const char* what;
        Vector3f position, velocity;
        bool sideFirst;
        Vector3f afterVelocity;
    };
    const Quaternionf side = AxisAngleToQuaternion(Vector3f(0, 0, 1), -1.5707964f); // up turned to +x
    // The edge belongs to the plane: a distance of 0.5 collides and 0.501 does not. In the last
    // two rows the particle is behind both planes, and just one component of its velocity turns,
    // which tells which plane answered.
    const Case cases[] = {
        {"exactly at the radius collides", Vector3f(5, 0.5f, 0), Vector3f(0, -1, 0), false, Vector3f(0, 1, 0)},
        {"0.001 beyond it does not", Vector3f(5, 0.501f, 0), Vector3f(0, -1, 0), false, Vector3f(0, -1, 0)},
        {"both reach: the floor first", Vector3f(-1, -1, 0), Vector3f(-1, -1, 0), false, Vector3f(-1, 1, 0)},
        {"both reach: the wall first", Vector3f(-1, -1, 0), Vector3f(-1, -1, 0), true, Vector3f(1, -1, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystem& ps = MakeColliding();
        CollisionModule& collision = ps.GetModules().collision;
        Transform& floor = MakePlane(Vector3f(0, 0, 0));
        Transform& wall = MakePlane(Vector3f(0, 0, 0), side);
        // The lower slot is tried first, so swapping the two planes swaps the answer. The unused
        // slots around them must not matter.
        collision.planes[1] = c.sideFirst ? &wall : &floor;
        collision.planes[4] = c.sideFirst ? &floor : &wall;
        Add(ps, c.position, c.velocity, 1.0f);
        CollideInPlace(ps);
        ExpectNear(Velocity(ps, 0), c.afterVelocity);
    }
}

TEST_F(CollisionModuleSystemTest, PlanesAndEventsFollowALocalSimulationSpace)
{
    // The system sits at y 10 and simulates in its own space; the plane lies at
    // world y 9, 1 below it. A particle 0.02 above the system's origin falling for
    // 0.02 s stays in front of the plane; one 0.98 below it goes through.
    struct Case
    {
        const char* what;
        float startY;
        bool collides;
    };
    // In world terms the first path goes from 10.02 to 9.98 and stays above 9, while the second
    // goes from 9.02 to 8.98 and crosses it. A plane left at 9 in the system's own space would
    // have both particles behind it.
    const Case cases[] = {{"in front of the carried plane", 0.02f, false}, {"through the carried plane", -0.98f, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystem& ps = MakeColliding();
        ps.GetMainSettings().moveWithTransform = kSimulationSpaceLocal;
        ps.GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(0, 10, 0));
        CollisionModule& collision = ps.GetModules().collision;
        collision.collisionMessages = true;
        Transform& plane = MakePlane(Vector3f(0, 9, 0));
        collision.planes[0] = &plane;
        Add(ps, Vector3f(0, c.startY, 0), Vector3f(0, -2, 0));
        ps.Simulate(0, 0.02f);
        const dynamic_array<ParticleCollisionEvent>& events = ps.GetParticles().collisionEvents;
        ExpectNear(Velocity(ps, 0), Vector3f(0, c.collides ? 2.0f : -2.0f, 0));
        // Stops the test when the count is off, as events[0] is read below.
        ASSERT_EQ(events.size(), c.collides ? 1u : 0u);
        if (!c.collides)
            continue;
        // Events are given in world space: the touch is at y 9, although it is at -1 in the
        // system's space. The velocity is the one before the bounce, -2.
        ExpectNear(events[0].intersection, Vector3f(0, 9, 0));
        ExpectNear(events[0].normal, Vector3f(0, 1, 0));
        ExpectNear(events[0].velocity, Vector3f(0, -2, 0));
        // A plane has no collider or body of its own, so its Transform fills both roles.
        EXPECT_EQ(events[0].colliderInstanceID, plane.GetInstanceID());
        EXPECT_EQ(events[0].receiverInstanceID, plane.GetInstanceID());
        collision.collisionMessages = false;
        // Goes through the plane as the earlier one did. The list must be empty although the step
        // before left an event in it, so old events are dropped even while messages are off.
        Add(ps, Vector3f(0, -0.98f, 0), Vector3f(0, -2, 0));
        ps.Simulate(0, 0.02f);
        EXPECT_TRUE(ps.GetParticles().collisionEvents.empty()) << "no events while they are off";
    }
}

TEST_F(CollisionModuleSystemTest, WorldCollisionWithoutAPhysicsInterfaceDoesNothing)
{
    // Both interfaces are global, so they are saved here and put back after the loops for the
    // tests that follow.
    IRaycast* const raycast = GetRaycastInterface();
    IPhysics2D* const physics2D = GetPhysics2DInterface();
    SetRaycastInterface(nullptr);
    SetPhysics2DInterface(nullptr);
    for (int mode = 0; mode < 2; ++mode)
        for (int quality = 0; quality < 3; ++quality)
        {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " quality " << quality);
            ParticleSystem& ps = MakeWorldColliding(mode, quality);
            // The particle's path crosses this plane, from 0.01 to -0.03. The velocity of -2 must
            // stay, which shows that world collision does not fall back on the planes.
            ps.GetModules().collision.planes[0] = &MakePlane(Vector3f(0, 0, 0));
            Add(ps, Vector3f(0, 0.01f, 0), Vector3f(0, -2, 0), 1.0f);
            ps.Simulate(0, 0.02f);
            ExpectNear(Velocity(ps, 0), Vector3f(0, -2, 0));
            EXPECT_TRUE(ps.GetParticles().collisionEvents.empty());
        }
    SetRaycastInterface(raycast);
    SetPhysics2DInterface(physics2D);
}

namespace
{
// A 3D physics side whose world is the floor y = 0 (collider 4242 on body 4343):
// a lane whose path ends below it hits it under its end point.
class FloorPhysics : public IRaycast
{
public:
    void CollideParticleBatches(int32_t scene, const float*, const dynamic_array<ParticleBatch>& batches, int32_t maxParticleIndex,
        const ParticleCollisionParameters&, dynamic_array<ParticleCollision>& collisions, dynamic_array<ParticleForce>&) override
    {
        sceneSeen = scene;
        // Replaces the former list, so seen holds the groups of the latest call. It is a copy and
        // can be read after the step is over.
        seen.assign(batches.begin(), batches.end());
        for (const ParticleBatch& b : batches)
            for (int lane = 0; lane < 4; ++lane)
                if (b.index[lane] < maxParticleIndex && b.endY[lane] < 0.0f)
                {
                    const Vector3f start(b.startX[lane], b.startY[lane], b.startZ[lane]);
                    const Vector3f path(b.endX[lane] - start.x, b.endY[lane] - start.y, b.endZ[lane] - start.z);
                    // The fraction of the path at which it meets y = 0. From 0.01 to -0.03 it is
                    // 0.01 / 0.04 = 0.25, so the hit lies a quarter of the way along, and x and z
                    // are moved by the same fraction.
                    const float t = start.y / (start.y - b.endY[lane]);
                    // The particle index travels with the hit, so the module can find the particle
                    // again. The direction is normalised, while the intersection is taken from the
                    // full path.
                    collisions.push_back(ParticleCollision{b.index[lane], start, Normalize(path), Vector3f(0, 1, 0),
                        Vector3f(start.x + path.x * t, 0.0f, start.z + path.z * t), 4242, 4343});
                }
    }
    void ApplyParticleForces(const dynamic_array<ParticleForce>&) override {}
    void TestParticleBatchesAgainstColliders(dynamic_array<ParticleTriggerBatch>&, Collider* const*, int32_t) override {}
    bool Raycast(int32_t, const Ray&, int32_t, int32_t, RaycastHit&, float) override { return false; }
    void RaycastAll(int32_t, const Ray&, int32_t, int32_t, std::vector<RaycastHit>&, float) override {}
    GameObject* GetHitGameObject(const RaycastHit&) override { return nullptr; }
    std::vector<ParticleBatch> seen;
    int32_t sceneSeen = 0;
};

// Registers the floor for one scope. The destructor puts the former interface back even when a
// failed ASSERT leaves the test early, and the floor lives as long as its registration.
struct RegisteredFloor
{
    RegisteredFloor() : previous(GetRaycastInterface()) { SetRaycastInterface(&floor); }
    ~RegisteredFloor() { SetRaycastInterface(previous); }
    FloorPhysics floor;
    IRaycast* previous;
};
} // namespace

TEST_F(CollisionModuleSystemTest, WorldCollisionQueriesThePhysicsSideInGroupsOfFourAndAnswersItsHits)
{
    RegisteredFloor physics;
    ParticleSystem& ps = MakeColliding();
    CollisionModule& collision = ps.GetModules().collision;
    collision.type = CollisionModule::kTypeWorld;
    collision.collisionMessages = true;
    collision.radiusScale = 1.0f;
    // Even particles start 0.01 above the floor and go through it, odd ones start at 1 and end at
    // 0.96. Size 0.5 with radius scale 1 gives the radius 0.25 checked below.
    for (int i = 0; i < 10; ++i)
        Add(ps, Vector3f(float(i), i % 2 == 0 ? 0.01f : 1.0f, 0), Vector3f(0, -2, 0), 0.5f);
    ps.Simulate(0, 0.02f);
    const std::vector<ParticleBatch>& groups = physics.floor.seen;
    // Ten particles take three groups: two full ones and one with two particles and two spare
    // lanes.
    ASSERT_EQ(groups.size(), 3u);
    IPhysics* const module = GetPhysicsInterface();
    // Without a physics module there is no scene to ask for, and the query is expected to carry
    // -1.
    EXPECT_EQ(physics.floor.sceneSeen, module != nullptr ? module->GetPhysicsSceneHandleForGameObject(ps.GetGameObject()) : -1)
        << "the scene of the system's game object";
    for (int lane = 0; lane < 4; ++lane)
    {
        // The middle group has four real particles, 4 to 7, so each lane can be checked against
        // its own index.
        EXPECT_EQ(groups[1].index[lane], 4 + lane);
        EXPECT_NEAR(groups[1].startY[lane], lane % 2 == 0 ? 0.01f : 1.0f, 1e-6f) << "one step back";
        EXPECT_NEAR(groups[1].endY[lane], lane % 2 == 0 ? -0.03f : 0.96f, 1e-6f);
        EXPECT_EQ(groups[1].radius[lane], 0.25f);
    }
    for (int lane = 2; lane < 4; ++lane)
    {
        // A spare lane has the index 10, the end of the range, so FloorPhysics skips it. Its path
        // is a copy of lane 0, which keeps the values in it valid.
        EXPECT_EQ(groups[2].index[lane], 10) << "past the range";
        EXPECT_EQ(groups[2].startX[lane], groups[2].startX[0]);
        EXPECT_EQ(groups[2].endY[lane], groups[2].endY[0]);
    }
    for (size_t i = 0; i < 10; ++i)
        EXPECT_NEAR(Velocity(ps, i).y, i % 2 == 0 ? 2.0f : -2.0f, 1e-5f) << "particle " << i;
    const dynamic_array<ParticleCollisionEvent>& events = ps.GetParticles().collisionEvents;
    // One event for each even particle. The collider and the body have different ids, so the
    // checks below show that the body is the receiver.
    ASSERT_EQ(events.size(), 5u);
    for (const ParticleCollisionEvent& e : events)
    {
        EXPECT_EQ(e.colliderInstanceID, 4242);
        EXPECT_EQ(e.receiverInstanceID, 4343);
        EXPECT_NEAR(e.intersection.y, 0.0f, 1e-6f);
    }
}

TEST_F(CollisionModuleSystemTest, WorldCollisionOfALocalSystemQueriesAndAnswersInTheRightSpaces)
{
    // The system at y 10 simulates in its own space; the world's floor is 10 below it.
    RegisteredFloor physics;
    ParticleSystem& ps = MakeColliding();
    ps.GetMainSettings().moveWithTransform = kSimulationSpaceLocal;
    ps.GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(0, 10, 0));
    CollisionModule& collision = ps.GetModules().collision;
    collision.type = CollisionModule::kTypeWorld;
    collision.collisionMessages = true;
    // Local y -9.98 is 0.02 above the world's floor. The particle falls 0.04, touches halfway, and
    // climbs back to where it started, which is why the position below equals the start.
    Add(ps, Vector3f(0, -9.98f, 0), Vector3f(0, -2, 0));
    ps.Simulate(0, 0.02f);
    ASSERT_EQ(physics.floor.seen.size(), 1u);
    EXPECT_NEAR(physics.floor.seen[0].startY[0], 0.02f, 1e-5f) << "queried in world space";
    ExpectNear(Velocity(ps, 0), Vector3f(0, 2, 0));
    EXPECT_NEAR(Position(ps, 0).y, -9.98f, 1e-4f) << "answered in the system's space";
    const dynamic_array<ParticleCollisionEvent>& events = ps.GetParticles().collisionEvents;
    ASSERT_EQ(events.size(), 1u);
    // The events stay in world space even though the particle is answered in local space; here the
    // local touch point would be at y -10.
    ExpectNear(events[0].intersection, Vector3f(0, 0, 0));
    ExpectNear(events[0].normal, Vector3f(0, 1, 0));
}

TEST(CollisionModule, TheCacheKeyIsTheCityHashOfTheVoxelAndTheDirectionCode)
{
    // Voxels 0.5 wide and 2 tall, floored (not cut towards 0); ties go to x, then y.
    struct Case
    {
        Vector3f start, direction;
        int32_t voxel[3];
        uint64_t code;
    };
    // The code is twice the leading axis, plus 1 unless that component is positive: +x is 0, -y is
    // 3, -z is 5, and a zero direction gives 1. For the voxel, y is divided by 2 and the others by
    // 0.5, so 3.2, -7.9 and -1e-7 floor to 6, -4 and -1.
    const Case cases[] = {
        {Vector3f(0.1f, 0.1f, 0.1f), Vector3f(1, 0.5f, 0), {0, 0, 0}, 0},
        {Vector3f(-0.1f, -0.1f, -0.1f), Vector3f(-1, 0.5f, 0), {-1, -1, -1}, 1},
        {Vector3f(-0.5f, 2.0f, 0.99f), Vector3f(0, 3, -2), {-1, 1, 1}, 2},
        {Vector3f(3.2f, -7.9f, -1e-7f), Vector3f(0.5f, -1, 0.5f), {6, -4, -1}, 3},
        {Vector3f(1000.25f, 0, -0.5f), Vector3f(0, 0, 1e-3f), {2000, 0, -1}, 4},
        {Vector3f(0, 1.99f, 0), Vector3f(0.1f, -0.2f, -5), {0, 0, 0}, 5},
        {Vector3f(0, 0, 0), Vector3f(1, -1, 1), {0, 0, 0}, 0},
        {Vector3f(0, 0, 0), Vector3f(0, -1, 1), {0, 0, 0}, 3},
        {Vector3f(0, 0, 0), Vector3f(0, 0, 0), {0, 0, 0}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start.x << " " << c.start.y << " " << c.start.z);
        // Fixes the key exactly, not just its behaviour: the hash covers the 12 bytes of the three
        // indices with seed 0, and the direction code is combined by XOR afterwards.
        EXPECT_EQ(CollisionModule::CacheKey(c.start, c.direction, 0.5f), CityHash64WithSeed(c.voxel, sizeof(c.voxel), 0) ^ c.code);
    }
}

TEST(CollisionModule, TheCacheKeyParts)
{
    struct Case
    {
        const char* what;
        Vector3f startA, directionA, startB, directionB;
        bool same;
    };
    // In the first row both starts floor to voxel 0, 0, 0 and x leads positively in both, so the
    // differing lengths and minor components don't count. The pair 0.2 and 0.7 falls in two voxels
    // along x but in one along y, where a voxel is four times as tall.
    const Case cases[] = {
        {"same voxel, same way", Vector3f(0.1f, 0.1f, 0.1f), Vector3f(1, 0.2f, 0), Vector3f(0.4f, 1.9f, 0.3f), Vector3f(2, -1, 0.5f), true},
        {"+x against -x", Vector3f(0.1f, 0.1f, 0.1f), Vector3f(1, 0, 0), Vector3f(0.1f, 0.1f, 0.1f), Vector3f(-1, 0, 0), false},
        {"x against y leading", Vector3f(0.1f, 0.1f, 0.1f), Vector3f(1, 0.5f, 0), Vector3f(0.1f, 0.1f, 0.1f), Vector3f(0.5f, 1, 0), false},
        {"0.2 and 0.7 along x: two voxels", Vector3f(0.2f, 0, 0), Vector3f(0, 0, 1), Vector3f(0.7f, 0, 0), Vector3f(0, 0, 1), false},
        {"0.2 and 0.7 along y: one voxel", Vector3f(0, 0.2f, 0), Vector3f(0, 0, 1), Vector3f(0, 0.7f, 0), Vector3f(0, 0, 1), true},
        {"z leading both ways", Vector3f(0, 0, 0.1f), Vector3f(0, 0, 1), Vector3f(0, 0, 0.1f), Vector3f(0, 0, -1), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Compares equality with the expected answer, so a row fails both when keys that should
        // match differ and when different cases share a key.
        EXPECT_EQ(CollisionModule::CacheKey(c.startA, c.directionA, 0.5f) == CollisionModule::CacheKey(c.startB, c.directionB, 0.5f), c.same);
    }
}

TEST_F(CollisionModuleSystemTest, CachedWorldCollisionQueriesItsBudgetAndMovesTheStartOn)
{
    struct Case
    {
        const char* what;
        uint64_t budget, start;
        size_t end;
        int firstQueried, lastQueried;
        uint64_t nextStart, nextBudget;
    };
    // In the second row 8 of the 12 queries are used, which leaves 4, yet the start moves on by
    // the whole budget to 12. In the third row the start 30 lies beyond the end 20, so the queries
    // begin at 0 and the next start is 4.
    const Case cases[] = {
        {"budget 8 from 4 of 20", 8, 4, 20, 4, 11, 12, 0},
        {"budget 12 from 0 of 8: 4 left", 12, 0, 8, 0, 7, 12, 4},
        {"a start outside the slice starts at its first", 4, 30, 20, 0, 3, 4, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RegisteredFloor physics;
        ParticleSystem& ps = MakeColliding();
        CollisionModule& collision = ps.GetModules().collision;
        collision.type = CollisionModule::kTypeWorld;
        collision.quality = 1;
        for (int i = 0; i < 20; ++i)
            Add(ps, Vector3f(float(i), 5, 0), Vector3f(0, -1, 0));
        // Building the job data is expected to give the module its cache, which the line below
        // confirms before Update is called directly.
        ParticleSystemUpdateData* data = CreateUpdateJobData(ps, 0.02f, 0, true);
        EXPECT_TRUE(collision.HasCache());
        ParticleSystemState& state = ps.GetState();
        // Written after the job data is built, so the budget and start of the row are what Update
        // sees.
        state.raycastBudget4 = c.budget;
        state.raycastStart = c.start;
        const float dt[4] = {0.02f, 0.02f, 0.02f, 0.02f};
        collision.Update(*data, ps.GetParticles(), 0, c.end, dt);
        DestroyUpdateJobData(data);
        std::vector<int> queried;
        // Collects the real particles in query order. Spare lanes have an index at or past the end
        // and are left out.
        for (const ParticleBatch& b : physics.floor.seen)
            for (int lane = 0; lane < 4; ++lane)
                if (b.index[lane] < int(c.end))
                    queried.push_back(b.index[lane]);
        ASSERT_FALSE(queried.empty());
        EXPECT_EQ(queried.front(), c.firstQueried);
        EXPECT_EQ(queried.back(), c.lastQueried);
        // Together with the first and last index, the count shows that the range was queried
        // without gaps or repeats.
        EXPECT_EQ(queried.size(), size_t(c.lastQueried - c.firstQueried + 1));
        EXPECT_EQ(state.raycastStart, c.nextStart);
        EXPECT_EQ(state.raycastBudget4, c.nextBudget);
        // With the cache on, the cast reaches further than this step's 0.02: at the default voxel
        // size of 0.5 it is 4 x 0.5 = 2, so the answer can serve later steps.
        EXPECT_NEAR(physics.floor.seen[0].endY[0] - physics.floor.seen[0].startY[0], -2.0f, 1e-5f) << "cast 4 voxel sizes";
    }
}

TEST_F(CollisionModuleSystemTest, TurnedFromMediumToHighQualityEveryParticleIsQueriedOverItsOwnStep)
{
    RegisteredFloor physics;
    ParticleSystem& ps = MakeWorldColliding(0, 1);
    for (int i = 0; i < 8; ++i)
        Add(ps, Vector3f(float(i), 5, 0), Vector3f(0, -1, 0));
    StepWithBudget(ps, 4); // 0-3 queried with the cast of 4 voxel sizes; the start moves on to 4
    ASSERT_TRUE(ps.GetModules().collision.HasCache());
    // The cache and the moved start are still there after the change. High quality must use
    // neither of them.
    ps.GetModules().collision.quality = 0;
    // Drops the groups of the first step, so the list below holds the second step alone.
    physics.floor.seen.clear();
    StepWithBudget(ps, 8);
    std::vector<int> queried;
    for (const ParticleBatch& b : physics.floor.seen)
        for (int lane = 0; lane < 4; ++lane)
            if (b.index[lane] < 8)
            {
                queried.push_back(b.index[lane]);
                EXPECT_NEAR(b.endY[lane] - b.startY[lane], -0.02f, 1e-5f) << "its own step, not the cast";
            }
    // Starts at 0 again and not at 4, where the cached queries would have gone on.
    EXPECT_EQ(queried, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(CollisionModuleSystemTest, CachedSurfacesAnswerOnlyTheParticlesThatCrossThem)
{
    RegisteredFloor physics;
    ParticleSystem& ps = MakeColliding();
    CollisionModule& collision = ps.GetModules().collision;
    collision.type = CollisionModule::kTypeWorld;
    collision.quality = 1;
    collision.collisionMessages = true;
    // Queried: 0.5 above the floor, the cast of 2 reaches it, this step does not.
    Add(ps, Vector3f(0.1f, 0.5f, 0.1f), Vector3f(0, -1, 0));
    const float dt[4] = {0.02f, 0.02f, 0.02f, 0.02f};
    // The same job data serves both Update calls below and is destroyed after the second, so the
    // surface cached by the first is still there for the second.
    ParticleSystemUpdateData* data = CreateUpdateJobData(ps, 0.02f, 0, true);
    ps.GetState().raycastBudget4 = 4;
    ps.GetState().raycastStart = 0;
    collision.Update(*data, ps.GetParticles(), 0, 1, dt);
    // The cast from 0.5 goes down to -1.5 and finds the floor, but the step covers only 0.02. The
    // hit is kept in the cache, and the particle moves on unchanged.
    ExpectNear(Velocity(ps, 0), Vector3f(0, -1, 0));
    EXPECT_TRUE(ps.GetParticles().collisionEvents.empty()) << "a cached answer beyond this step's path";
    // From the cache alone: the same voxel falling, one through the floor this step and one not.
    Add(ps, Vector3f(0.2f, -0.01f, 0.2f), Vector3f(0, -1, 0));
    Add(ps, Vector3f(0.3f, 1.0f, 0.3f), Vector3f(0, -1, 0));
    // Moves along x below the floor. Its start lies in the voxel under the others and its leading
    // axis is x, so its key differs from that of the stored surface and it finds no answer.
    Add(ps, Vector3f(0.3f, -0.01f, 0.3f), Vector3f(1, 0, 0));
    physics.floor.seen.clear();
    // With no budget left, an answer can only come from the cache.
    ps.GetState().raycastBudget4 = 0;
    collision.Update(*data, ps.GetParticles(), 0, 4, dt);
    DestroyUpdateJobData(data);
    EXPECT_TRUE(physics.floor.seen.empty()) << "no budget: no query";
    // Stepping back from -0.01 puts this particle's start at 0.01, in the cached voxel, and its
    // path crosses y = 0. Particle 2 looks up the same surface from 1.02 and stays far above it.
    ExpectNear(Velocity(ps, 1), Vector3f(0, 1, 0));
    ExpectNear(Velocity(ps, 2), Vector3f(0, -1, 0));
    ExpectNear(Velocity(ps, 3), Vector3f(1, 0, 0));
    ASSERT_EQ(ps.GetParticles().collisionEvents.size(), 1u);
    EXPECT_EQ(ps.GetParticles().collisionEvents[0].colliderInstanceID, 4242);
    // The touch point is on this particle's own path, at x and z 0.2, and not at the 0.1 of the
    // particle that was queried. The cached surface therefore acts as a plane.
    ExpectNear(ps.GetParticles().collisionEvents[0].intersection, Vector3f(0.2f, 0, 0.2f));
}

TEST_F(CollisionModuleSystemTest, WorldCollisionIn2DGoesThroughThe2DPhysicsSide)
{
    BelowGround2D ground;
    ParticleSystem& ps = MakeColliding();
    CollisionModule& collision = ps.GetModules().collision;
    collision.type = CollisionModule::kTypeWorld;
    collision.collisionMode = 1;
    collision.collisionMessages = true;
    // The first particle ends at -0.03, below the ground, and the second at 0.96. Both have the
    // same velocity, so just their height decides which one bounces.
    Add(ps, Vector3f(0, 0.01f, 0), Vector3f(1, -2, 0));
    Add(ps, Vector3f(1, 1.0f, 0), Vector3f(1, -2, 0));
    ps.Simulate(0, 0.02f);
    ExpectNear(Velocity(ps, 0), Vector3f(1, 2, 0));
    ExpectNear(Velocity(ps, 1), Vector3f(1, -2, 0));
    const dynamic_array<ParticleCollisionEvent>& events = ps.GetParticles().collisionEvents;
    ASSERT_EQ(events.size(), 1u);
    // These ids differ from the 4242 and 4343 of the 3D floor, so an answer from the wrong physics
    // side would be noticed.
    EXPECT_EQ(events[0].colliderInstanceID, 5151);
    EXPECT_EQ(events[0].receiverInstanceID, 5252);
}
