// World collision against the engine's own physics scenes through the system's
// step: particles meet Bullet boxes and spheres and Box2D box edges, bounce,
// lose speed and lifetime as the response says and name the collider (or its
// body) in their events; at medium quality a surface one budgeted query found
// answers the particles that follow it from the cache, with no query of theirs.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "Modules/ParticleSystem/Tests/CollisionSystemFixture.h"
#include "Modules/ParticleSystem/Tests/Physics2DSettingsScope.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics/Public/Rigidbody.h"
#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/Physics2DSettings.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/ModuleInterfaces.h"

namespace
{
class RealWorldCollisionTest : public CollisionModuleSystemTest
{
protected:
    void SetUp() override
    {
        CollisionModuleSystemTest::SetUp();
        ASSERT_NE(GetRaycastInterface(), nullptr);
        ASSERT_NE(GetPhysics2DInterface(), nullptr);
        m_Settings2D.emplace();
    }
    void TearDown() override
    {
        CollisionModuleSystemTest::TearDown();
        m_Settings2D.reset();
    }
    GameObject& Solid(const char* collider, const Vector3f& at, bool body = false)
    {
        std::vector<const char*> components{"Transform", collider};
        if (body)
            components.push_back("Rigidbody");
        GameObject& go = CreateGameObject(collider, components.data(), int(components.size()));
        m_Created.push_back(go.GetInstanceID());
        go.QueryComponent<Transform>()->SetPosition(at);
        if (body)
            go.QueryComponent<Rigidbody>()->SetUseGravity(false);
        PhysicsManager::SyncTransforms();
        return go;
    }
    // A 2D box turned by `degrees` about z; its collider is made where the transform already is.
    BoxCollider2D& Box2D(const Vector3f& at, const Vector2f& size, float degrees)
    {
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject("Box2D", components, 1);
        m_Created.push_back(go.GetInstanceID());
        Transform& t = *go.QueryComponent<Transform>();
        t.SetPosition(at);
        t.SetRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), degrees * 0.017453292f));
        BoxCollider2D& box = *static_cast<BoxCollider2D*>(AddComponentByName(go, "BoxCollider2D", nullptr));
        box.SetSize(size);
        return box;
    }
    static float Age(const ParticleSystem& ps, size_t i) { return ps.GetParticles().agePercent[i]; }

    std::optional<Physics2DSettingsScope> m_Settings2D;
};

struct ResponseCase
{
    const char* what;
    const char* collider; // "BoxCollider" (size 1) or "SphereCollider" (radius 0.5)
    bool body;
    float bounce, dampen, loss;
    Vector3f start, velocity; // from the collider's centre
    bool hits;
    Vector3f afterPosition, afterVelocity, normal;
    float tolerance; // of positions and velocities; a third of it for normals
};
} // namespace

TEST_F(RealWorldCollisionTest, ParticlesBounceOffBulletCollidersAsTheResponseSays)
{
    // 0.02 s steps; each contact lies half way along the step, one radius (0.1) off the surface.
    const float kDiagonal = 0.6f * 0.70710678f; // 45 degrees off the sphere's top, on contact
    // The physics side sweeps a sphere 0.151 r smaller 0.151 r further and takes that back
    // along the path: exact head-on, a little deep for a slanting path, and on a curved
    // surface the normal leans towards the path (1.4 degrees at 45 degrees).
    const float kFace = 5e-3f, kCurve = 0.12f;
    const ResponseCase cases[] = {
        {"box top: bounce 1, dampen 0 reflects", "BoxCollider", false, 1.0f, 0.0f, 0.0f, Vector3f(0, 0.62f, 0), Vector3f(1, -2, 0),
            true, Vector3f(0.02f, 0.62f, 0), Vector3f(1, 2, 0), Vector3f(0, 1, 0), kFace},
        {"box top: bounce 0.5, dampen 0.5, a quarter of the life lost", "BoxCollider", false, 0.5f, 0.5f, 0.25f,
            Vector3f(0, 0.62f, 0), Vector3f(1, -2, 0), true, Vector3f(0.015f, 0.605f, 0), Vector3f(0.5f, 0.5f, 0), Vector3f(0, 1, 0), kFace},
        {"box side: the x part turns", "BoxCollider", false, 1.0f, 0.0f, 0.0f, Vector3f(-0.62f, 0, 0), Vector3f(2, 0, 1), true,
            Vector3f(-0.62f, 0, 0.02f), Vector3f(-2, 0, 1), Vector3f(-1, 0, 0), kFace},
        {"box on a body: the event names the body", "BoxCollider", true, 1.0f, 0.0f, 0.0f, Vector3f(0, 0.62f, 0), Vector3f(0, -2, 0),
            true, Vector3f(0, 0.62f, 0), Vector3f(0, 2, 0), Vector3f(0, 1, 0), kFace},
        {"beside the box: nothing", "BoxCollider", false, 1.0f, 0.0f, 0.0f, Vector3f(0.75f, 0.62f, 0), Vector3f(0, -2, 0), false,
            Vector3f(0.75f, 0.58f, 0), Vector3f(0, -2, 0), Vector3f(), kFace},
        {"sphere, 45 degrees off its top: a fall turns sideways", "SphereCollider", false, 1.0f, 0.0f, 0.0f,
            Vector3f(kDiagonal, kDiagonal + 0.02f, 0), Vector3f(0, -2, 0), true, Vector3f(kDiagonal + 0.02f, kDiagonal, 0),
            Vector3f(2, 0, 0), Vector3f(0.70710678f, 0.70710678f, 0), kCurve},
        {"sphere: bounce 0 keeps the slide, half the life lost", "SphereCollider", false, 0.0f, 0.0f, 0.5f,
            Vector3f(kDiagonal, kDiagonal + 0.02f, 0), Vector3f(0, -2, 0), true, Vector3f(kDiagonal + 0.01f, kDiagonal - 0.01f, 0),
            Vector3f(1, -1, 0), Vector3f(0.70710678f, 0.70710678f, 0), kCurve},
        {"in the sphere's bounding box but clear of it: nothing", "SphereCollider", false, 1.0f, 0.0f, 0.0f,
            Vector3f(0.5f, 0.02f, 0.5f), Vector3f(0, -2, 0), false, Vector3f(0.5f, -0.02f, 0.5f), Vector3f(0, -2, 0), Vector3f(), kCurve},
    };
    float x = 0.0f;
    for (const ResponseCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        x += 10.0f; // every case in a place of its own
        const Vector3f centre(x, 0, 0);
        GameObject& solid = Solid(c.collider, centre, c.body);
        ParticleSystem& ps = MakeWorldColliding(0);
        SetResponse(ps.GetModules().collision, c.bounce, c.dampen, c.loss);
        Add(ps, centre + c.start, c.velocity, 0.2f);
        ps.Simulate(0, 0.02f);
        ASSERT_EQ(ps.GetParticleCount(), 1u);
        ExpectNear(Position(ps, 0), centre + c.afterPosition, c.tolerance);
        ExpectNear(Velocity(ps, 0), c.afterVelocity, c.tolerance);
        EXPECT_NEAR(Age(ps, 0), 0.2f + (c.hits ? c.loss * 100.0f : 0.0f), 1e-3f);
        const dynamic_array<ParticleCollisionEvent>& events = ps.GetParticles().collisionEvents;
        ASSERT_EQ(events.size(), c.hits ? 1u : 0u);
        if (!c.hits)
            continue;
        const Collider& collider = *solid.QueryComponent<Collider>();
        EXPECT_EQ(events[0].colliderInstanceID, collider.GetInstanceID());
        EXPECT_EQ(events[0].receiverInstanceID, c.body ? solid.QueryComponent<Rigidbody>()->GetInstanceID() : collider.GetInstanceID());
        ExpectNear(events[0].normal, c.normal, c.tolerance / 3.0f);
        ExpectNear(events[0].velocity, c.velocity);
    }
}

TEST_F(RealWorldCollisionTest, ParticlesBounceOffBox2DEdgesAsTheResponseSays)
{
    struct Case
    {
        const char* what;
        float degrees, bounce, dampen, loss;
        Vector3f start, velocity; // from the box's centre
        Vector3f afterVelocity, normal;
    };
    // The box of size 2 turned by 30 degrees: its upper left edge faces (-0.5, 0.866); a
    // fall at x = -0.3 meets it with the centre 1.1 off the edge's line.
    const float kSlantY = (1.1f - 0.5f * 0.3f) / 0.8660254f;
    const Case cases[] = {
        {"top edge: bounce 1, dampen 0 reflects", 0.0f, 1.0f, 0.0f, 0.0f, Vector3f(0, 1.12f, 0), Vector3f(1, -2, 0), Vector3f(1, 2, 0),
            Vector3f(0, 1, 0)},
        {"top edge: bounce 0, dampen 0.5, half the life lost", 0.0f, 0.0f, 0.5f, 0.5f, Vector3f(0, 1.12f, 0), Vector3f(1, -2, 0),
            Vector3f(0.5f, 0, 0), Vector3f(0, 1, 0)},
        {"a slanted edge turns a fall to the left", 30.0f, 1.0f, 0.0f, 0.0f, Vector3f(-0.3f, kSlantY + 0.02f, 0), Vector3f(0, -2, 0),
            Vector3f(-1.7320508f, 1.0f, 0), Vector3f(-0.5f, 0.8660254f, 0)},
    };
    float x = 0.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        x += 10.0f;
        const Vector3f centre(x, 0, 0);
        BoxCollider2D& box = Box2D(centre, Vector2f(2, 2), c.degrees);
        ParticleSystem& ps = MakeWorldColliding(1);
        SetResponse(ps.GetModules().collision, c.bounce, c.dampen, c.loss);
        Add(ps, centre + c.start, c.velocity, 0.2f);
        Add(ps, centre + Vector3f(3, 1.12f, 0), c.velocity, 0.2f); // clear of the box
        ps.Simulate(0, 0.02f);
        ASSERT_EQ(ps.GetParticleCount(), 2u);
        ExpectNear(Velocity(ps, 0), c.afterVelocity, 1e-3f);
        ExpectNear(Velocity(ps, 1), c.velocity);
        EXPECT_NEAR(Age(ps, 0), 0.2f + c.loss * 100.0f, 1e-3f);
        // Box2D keeps a small skin about its shapes: the particle stays on the outside of the edge.
        const Vector3f offEdge = Position(ps, 0) - centre;
        const float distance = Dot(offEdge, c.normal) - 1.0f;
        EXPECT_GT(distance, 0.09f);
        EXPECT_LT(distance, 0.14f);
        const dynamic_array<ParticleCollisionEvent>& events = ps.GetParticles().collisionEvents;
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].colliderInstanceID, box.GetInstanceID());
        EXPECT_EQ(events[0].receiverInstanceID, box.GetInstanceID());
        ExpectNear(events[0].normal, c.normal, 1e-3f);
    }
}

TEST_F(RealWorldCollisionTest, AtMediumQualityASurfaceFoundOnceAnswersTheParticlesThatFollow)
{
    // A floor whose top is y = 0.5; voxels are 0.5 wide and 2 tall, the cast is 2 long.
    Solid("BoxCollider", Vector3f(0, 0, 0));
    ParticleSystem& ps = MakeWorldColliding(0, 1);
    Add(ps, Vector3f(0.1f, 1.5f, 0.1f), Vector3f(0, -1, 0), 0.2f);
    StepWithBudget(ps, 4);
    ExpectNear(Velocity(ps, 0), Vector3f(0, -1, 0));
    EXPECT_TRUE(ps.GetParticles().collisionEvents.empty()) << "the cast reaches the floor, this step does not";
    // No budget: the first particle's voxel answers from the cache, another voxel not at all.
    Add(ps, Vector3f(0.2f, 0.61f, 0.2f), Vector3f(0, -1, 0), 0.2f);
    Add(ps, Vector3f(0.35f, 0.61f, -0.35f), Vector3f(0, -1, 0), 0.2f);
    StepWithBudget(ps, 0);
    ASSERT_EQ(ps.GetParticleCount(), 3u);
    ExpectNear(Velocity(ps, 0), Vector3f(0, -1, 0));
    ExpectNear(Velocity(ps, 1), Vector3f(0, 1, 0));
    ExpectNear(Position(ps, 1), Vector3f(0.2f, 0.61f, 0.2f), 3e-3f);
    ExpectNear(Velocity(ps, 2), Vector3f(0, -1, 0)); // its voxel was never queried
    const dynamic_array<ParticleCollisionEvent>& events = ps.GetParticles().collisionEvents;
    ASSERT_EQ(events.size(), 1u);
    ExpectNear(events[0].intersection, Vector3f(0.2f, 0.6f, 0.2f), 3e-3f);
}
