// The particle system's batched work through the engine's ray-cast interface:
// a falling particle stops one radius above a box, one that starts inside is
// pushed out along the reversed normal, triggers and skipped lanes give nothing,
// a dynamic body hit gets the force its multipliers make, and the trigger test
// marks the lanes whose paths meet a collider.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics/Public/IRaycast.h"
#include "Modules/Physics/Public/Rigidbody.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Transform/Transform.h"

namespace
{
struct Lane
{
    Vector3f start, end;
    float radius;
    int32_t index;
};

// Lays up to four lanes into a batch, one array per coordinate. The vector is taken by value so it
// can be padded to four; lanes past the fourth would be ignored.
ParticleBatch Batch(std::vector<Lane> lanes)
{
    ParticleBatch b{};
    // Unused lanes sit far away with no length.
    while (lanes.size() < 4)
        lanes.push_back(Lane{Vector3f(500, 500, 500), Vector3f(500, 500, 500), 0.1f, 1000});
    for (int k = 0; k < 4; ++k)
    {
        b.index[k] = lanes[k].index;
        b.startX[k] = lanes[k].start.x, b.startY[k] = lanes[k].start.y, b.startZ[k] = lanes[k].start.z;
        b.endX[k] = lanes[k].end.x, b.endY[k] = lanes[k].end.y, b.endZ[k] = lanes[k].end.z;
        b.radius[k] = lanes[k].radius;
    }
    return b;
}

// Keeps the boxes a test makes and the results of its last Collide call. A test may change
// m_Parameters between calls, since Collide passes them on as they stand.
class ParticleCollisionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        ASSERT_NE(GetRaycastInterface(), nullptr);
        m_Parameters.maxCandidateShapes = 16;
        m_Parameters.colliderForce = 10.0f;
    }
    void TearDown() override
    {
        // Objects go in the reverse order of their making.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
    }
    // Makes a box whose edge length is size, so its faces stand size / 2 from the centre: size 1
    // at the origin has its top at y 0.5. With body it is also given a Rigidbody.
    BoxCollider& Box(const Vector3f& at, float size, bool body = false, bool trigger = false)
    {
        std::vector<const char*> components{"Transform", "BoxCollider"};
        if (body)
            components.push_back("Rigidbody");
        GameObject& go = CreateGameObject("box", components.data(), int(components.size()));
        m_Objects.push_back(&go);
        go.QueryComponent<Transform>()->SetPosition(at);
        BoxCollider& box = *go.QueryComponent<BoxCollider>();
        box.SetSize(Vector3f(size, size, size));
        box.SetIsTrigger(trigger);
        // The position was set on the Transform, so it is synced to the physics side before a test
        // casts against the box.
        PhysicsManager::SyncTransforms();
        return box;
    }
    // Runs one batch through the interface. The old results are cleared first, so a second call in
    // the same test is judged on its own output. A null times gives each lane one second, which
    // makes a path's length its speed.
    void Collide(std::vector<Lane> lanes, const float times[4] = nullptr)
    {
        static const float kOneSecond[4] = {1, 1, 1, 1};
        dynamic_array<ParticleBatch> batches(kMemTempAlloc);
        batches.push_back(Batch(std::move(lanes)));
        m_Collisions.clear();
        m_Forces.clear();
        // The 100 is the particle count: lanes with an index of 100 or more are passed over, and
        // so are Batch's padding lanes with index 1000.
        GetRaycastInterface()->CollideParticleBatches(0, times != nullptr ? times : kOneSecond, batches, 100, m_Parameters, m_Collisions,
            m_Forces);
    }
    std::vector<GameObject*> m_Objects;
    ParticleCollisionParameters m_Parameters;
    dynamic_array<ParticleCollision> m_Collisions{kMemTempAlloc};
    dynamic_array<ParticleForce> m_Forces{kMemTempAlloc};
};

TEST_F(ParticleCollisionTest, AFallingParticleStopsOneRadiusAboveTheBox)
{
    BoxCollider& ground = Box(Vector3f(0, 0, 0), 1.0f);
    Collide({Lane{Vector3f(0, 2, 0), Vector3f(0, 0, 0), 0.1f, 7}});
    ASSERT_EQ(m_Collisions.size(), 1u);
    const ParticleCollision& c = m_Collisions[0];
    EXPECT_EQ(c.particleIndex, 7);
    EXPECT_EQ(c.collider, ground.GetInstanceID());
    EXPECT_EQ(c.rigidbodyOrCollider, ground.GetInstanceID()) << "no body: the collider itself";
    // The box's top is at y 0.5 and the radius is 0.1, so the centre stops at 0.6.
    EXPECT_NEAR(c.position.y, 0.6f, 2e-3f);
    EXPECT_NEAR(c.normal.y, 1.0f, 1e-3f);
    EXPECT_NEAR(c.direction.y, -1.0f, 1e-6f);
    EXPECT_TRUE(m_Forces.empty()) << "a static collider is not pushed";
}

// A particle's sphere touches a face when its centre is one radius off it, head-on
// or slanted: onto the top of a box 4 wide (at y 2) with radius 0.2, the centre
// stops at y 2.2, along its path.
TEST_F(ParticleCollisionTest, ASlantedParticleStopsOneRadiusOffTheFaceAlongItsPath)
{
    Box(Vector3f(0, 0, 0), 4.0f);
    struct Case
    {
        const char* what;
        Vector3f start, end;
    };
    // The slanted paths still come down within the face, which reaches x 2. At 45 degrees the
    // centre meets y 2.2 after 0.8 of its 2 down, so x is 0.4 * 2 = 0.8; at 60 degrees it is 0.8 *
    // 1.732 = 1.386.
    const Case cases[] = {
        {"head-on", Vector3f(0, 3, 0), Vector3f(0, 1, 0)},
        {"at 45 degrees", Vector3f(0, 3, 0), Vector3f(2, 1, 0)},
        {"at 60 degrees from the normal", Vector3f(0, 3, 0), Vector3f(1.7320508f, 2, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Collide({Lane{c.start, c.end, 0.2f, 0}});
        ASSERT_EQ(m_Collisions.size(), 1u);
        const Vector3f p = m_Collisions[0].position;
        EXPECT_NEAR(p.y, 2.2f, 2e-3f);
        // On the path: the same share of the way across as down.
        const float along = (c.start.y - p.y) / (c.start.y - c.end.y);
        EXPECT_NEAR(p.x, c.start.x + along * (c.end.x - c.start.x), 2e-3f);
    }
}

TEST_F(ParticleCollisionTest, AParticleStartingInsideIsPushedOutAlongTheReversedNormal)
{
    Box(Vector3f(0, 0, 0), 1.0f);
    // The path lies wholly inside the box and leads further down, yet the particle must leave
    // through the top: 0.5 plus the radius gives y 0.6.
    Collide({Lane{Vector3f(0, 0.3f, 0), Vector3f(0, 0.2f, 0), 0.1f, 0}});
    ASSERT_EQ(m_Collisions.size(), 1u);
    EXPECT_NEAR(m_Collisions[0].position.y, 0.6f, 2e-3f);
    // The normal points down here, against the way out, where the falling particle above gets one
    // pointing up.
    EXPECT_NEAR(m_Collisions[0].normal.y, -1.0f, 1e-3f);
}

TEST_F(ParticleCollisionTest, TriggersSkippedLanesAndMissesGiveNothing)
{
    Box(Vector3f(0, 0, 0), 1.0f, false, true);
    Box(Vector3f(10, 0, 0), 1.0f);
    // Lane 1 gets almost no time. Its path would otherwise hit the solid box at x 10, so the time
    // alone keeps it out.
    const float times[4] = {1, 1e-7f, 1, 1};
    Collide({Lane{Vector3f(0, 2, 0), Vector3f(0, 0, 0), 0.1f, 0},   // the trigger
             Lane{Vector3f(10, 2, 0), Vector3f(10, 0, 0), 0.1f, 1}, // no time moved
             Lane{Vector3f(10, 2, 0), Vector3f(10, 0, 0), 0.1f, 100}, // past the particle count
             Lane{Vector3f(5, 2, 0), Vector3f(5, 0, 0), 0.1f, 3}},  // between the boxes
        times);
    EXPECT_TRUE(m_Collisions.empty());
    // This path does meet the solid box, with a full second and a valid index, so the empty result
    // comes from the limit of 0.
    m_Parameters.maxCandidateShapes = 0;
    Collide({Lane{Vector3f(10, 2, 0), Vector3f(10, 0, 0), 0.1f, 0}});
    EXPECT_TRUE(m_Collisions.empty()) << "no room for candidates";
}

TEST_F(ParticleCollisionTest, ADynamicBodyGetsTheForceItsMultipliersMake)
{
    BoxCollider& target = Box(Vector3f(0, 0, 0), 4.0f, true);
    Rigidbody& body = *target.GetAttachedRigidbody();
    m_Parameters.multiplyForceByCollisionAngle = m_Parameters.multiplyForceBySpeed = m_Parameters.multiplyForceBySize = true;
    // Speed 2, 60 degrees off the top face's normal (angle factor 0.5), radius 0.5.
    const Vector3f dir(std::sqrt(3.0f) * 0.5f, -0.5f, 0);
    Collide({Lane{Vector3f(0, 3, 0), Vector3f(0, 3, 0) + dir * 2.0f, 0.5f, 0}});
    ASSERT_EQ(m_Collisions.size(), 1u);
    EXPECT_EQ(m_Collisions[0].rigidbodyOrCollider, body.GetInstanceID());
    ASSERT_EQ(m_Forces.size(), 1u);
    EXPECT_EQ(m_Forces[0].body, &body);
    // Base force 10, angle 0.5, speed 2, and the sphere's volume as its size: 0.5 cubed is 0.125,
    // times 4/3 pi is 0.5236. The product is about 5.236.
    EXPECT_NEAR(Magnitude(m_Forces[0].force), 10.0f * 0.5f * 2.0f * 0.125f * 4.1887903f, 1e-2f);
    // The force pulls along the particle's travel, not along the face's normal.
    EXPECT_NEAR(m_Forces[0].force.x / Magnitude(m_Forces[0].force), dir.x, 1e-4f);
    GetRaycastInterface()->ApplyParticleForces(m_Forces);

    body.SetIsKinematic(true);
    // No step has run since the first call, so the box still stands where it was and the same lane
    // hits it again. The collision is still reported; the force alone falls away.
    Collide({Lane{Vector3f(0, 3, 0), Vector3f(0, 3, 0) + dir * 2.0f, 0.5f, 0}});
    EXPECT_EQ(m_Collisions.size(), 1u);
    EXPECT_TRUE(m_Forces.empty()) << "a kinematic body is not pushed";
}

TEST_F(ParticleCollisionTest, TheTriggerTestMarksLanesWhosePathsMeetACollider)
{
    BoxCollider& box = Box(Vector3f(0, 0, 0), 1.0f);
    // Lane 3 lies inside this box, but the box is left out of the colliders passed below, so the
    // lane must read 0.
    Box(Vector3f(20, 0, 0), 1.0f); // not given
    dynamic_array<ParticleTriggerBatch> batches(kMemTempAlloc);
    ParticleTriggerBatch b{};
    b.paths = Batch({Lane{Vector3f(-2, 0, 0), Vector3f(2, 0, 0), 0.1f, 0},  // through
                     Lane{Vector3f(-2, 3, 0), Vector3f(2, 3, 0), 0.1f, 1},  // above
                     Lane{Vector3f(0, 0.2f, 0), Vector3f(0, 0.2f, 0), 0.1f, 2}, // still, inside
                     Lane{Vector3f(20, 0, 0), Vector3f(20, 0.1f, 0), 0.1f, 3}}); // in the other box
    // A value that is neither 0 nor 1 shows that the test writes the misses too, and does not
    // leave them as they were.
    for (int32_t& r : b.result)
        r = 7;
    // The results are read from batches[0] afterwards, because the array holds its own copy of b.
    batches.push_back(b);
    Collider* colliders[] = {&box};
    GetRaycastInterface()->TestParticleBatchesAgainstColliders(batches, colliders, 1);
    EXPECT_EQ(batches[0].result[0], 1);
    EXPECT_EQ(batches[0].result[1], 0);
    EXPECT_EQ(batches[0].result[2], 1);
    EXPECT_EQ(batches[0].result[3], 0);
}
} // namespace
