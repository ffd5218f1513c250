// The particle system's 2D services through the engine interface: swept
// particles against the world's colliders (filters, the shape cap, pushes on
// dynamic bodies), particles against given trigger colliders, and forces applied.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/Physics2DSettings.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Interfaces/IPhysics2D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Each test runs with fresh physics settings installed in the manager slot, so it can change them
// freely. The walls it makes are recorded and destroyed at the end.
class Particles2DTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        m_PreviousSettings = ManagerInstanceAt(kPhysics2DSettings);
        m_Settings = Object::Produce<Physics2DSettings>();
        m_Settings->Reset();
        SetManagerInstance(kPhysics2DSettings, m_Settings);
        m_Physics = GetPhysics2DInterface();
        ASSERT_NE(m_Physics, nullptr);
        m_Handle = m_Physics->GetDefaultPhysicsScene();
    }
    void TearDown() override
    {
        // The tests here leave their walls to the fixture, so the pointers are still good. Walls
        // go first, while the test's settings are still installed.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
        // The old settings return to the slot before the test's own are deleted, so the slot does
        // not point at a deleted object.
        SetManagerInstance(kPhysics2DSettings, m_PreviousSettings);
        DeleteObjectAndUnregister(m_Settings);
    }
    // A unit box at x; bodyType -1 for none.
    BoxCollider2D& Wall(float x, int bodyType = -1, bool trigger = false, uint32_t layer = 0)
    {
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject("Wall", components, 1);
        m_Objects.push_back(&go);
        go.SetLayer(layer);
        go.QueryComponent<Transform>()->SetPosition(Vector3f(x, 0, 0));
        if (bodyType >= 0)
        {
            Rigidbody2D* rb = static_cast<Rigidbody2D*>(AddComponentByName(go, "Rigidbody2D", nullptr));
            rb->SetBodyType(RigidbodyType2D(bodyType));
            // Without gravity, a wall's speed after a step comes from the particles' pushes alone.
            rb->SetGravityScale(0.0f);
        }
        BoxCollider2D* box = static_cast<BoxCollider2D*>(AddComponentByName(go, "BoxCollider2D", nullptr));
        box->SetIsTrigger(trigger);
        return *box;
    }
    // One block: lane 0 moves from (0, 0) to (4, 0); the others do not move.
    static ParticleBlock2D Block(float radius = 0.1f)
    {
        ParticleBlock2D b{};
        for (int l = 0; l < 4; ++l)
        {
            b.index[l] = l;
            // The lanes are first all parked at (-5, 5), off the line y = 0 on which the walls
            // stand; lane 0 is then given its path.
            b.startX[l] = b.endX[l] = -5.0f;
            b.startY[l] = b.endY[l] = 5.0f;
            b.radius[l] = radius;
        }
        b.startX[0] = 0.0f;
        b.startY[0] = 0.0f;
        b.endX[0] = 4.0f;
        b.endY[0] = 0.0f;
        b.z[0] = 0.5f;
        return b;
    }
    // Runs one block through the search and refreshes both result arrays, which are cleared first
    // so that repeated calls do not add up. Particles whose index is not below endIndex are left
    // out, so an endIndex of 0 drops them all.
    void Find(const ParticleBlock2D& block, const ParticleCollisionSettings2D& settings, int32_t endIndex = 4)
    {
        const float steps[4] = {0.02f, 0.02f, 0.02f, 0.02f};
        m_Collisions.clear();
        m_Forces.clear();
        m_Physics->FindParticleCollisions(m_Handle, steps, &block, 1, endIndex, settings, m_Collisions, m_Forces);
    }

    std::vector<GameObject*> m_Objects;
    Object* m_PreviousSettings = nullptr;
    Physics2DSettings* m_Settings = nullptr;
    IPhysics2D* m_Physics = nullptr;
    PhysicsSceneHandle2D m_Handle = -1;
    dynamic_array<ParticleCollision2D> m_Collisions{kMemTempAlloc};
    dynamic_array<ParticleForce2D> m_Forces{kMemTempAlloc};
};

// Both walls lie on lane 0's path, with faces at 1.5 and 3.0, but just the nearer one may be
// reported. The table then changes one condition at a time and expects no hit.
TEST_F(Particles2DTest, SweptParticlesHitTheNearestCollider)
{
    BoxCollider2D& near = Wall(2.0f);
    Wall(3.5f);
    ParticleCollisionSettings2D settings;
    settings.maxCollisionShapes = 8;
    Find(Block(), settings);
    ASSERT_EQ(m_Collisions.size(), 1u);
    const ParticleCollision2D& hit = m_Collisions[0];
    EXPECT_EQ(hit.index, 0);
    EXPECT_EQ(hit.collider, near.GetInstanceID());
    // This wall has no rigid body, so the collider's own ID stands in both fields.
    EXPECT_EQ(hit.rigidbodyOrCollider, near.GetInstanceID());
    EXPECT_NEAR(hit.position.x, 1.4f, 0.02f); // the circle touching the face at x = 1.5
    EXPECT_NEAR(hit.normal.x, -1.0f, 1e-4f);
    EXPECT_NEAR(hit.direction.x, 1.0f, 1e-6f);
    EXPECT_EQ(hit.z, 0.5f);
    EXPECT_TRUE(m_Forces.empty());

    struct Case { const char* name; ParticleCollisionSettings2D settings; float radius; int32_t endIndex; size_t hits; };
    ParticleCollisionSettings2D none = settings;
    none.maxCollisionShapes = 0;
    ParticleCollisionSettings2D otherLayer = settings;
    // Accepts layer 5 alone, while the walls are on layer 0.
    otherLayer.collidesWith = 1 << 5;
    const Case cases[] = {
        {"no shapes allowed", none, 0.1f, 4, 0},
        {"tiny particle", settings, 0.0001f, 4, 0},
        {"past the end index", settings, 0.1f, 0, 0},
        {"layer not collided with", otherLayer, 0.1f, 4, 0},
    };
    for (const Case& c : cases)
    {
        Find(Block(c.radius), c.settings, c.endIndex);
        EXPECT_EQ(m_Collisions.size(), c.hits) << c.name;
    }
}

// The path from 0 to 4 crosses a sensor spanning 0.5 to 1.5 and a dynamic crate whose face is at
// 2.0. With dynamic bodies excluded neither counts; once they are included, the crate is hit and
// receives a push.
TEST_F(Particles2DTest, SensorsAndDynamicBodiesAndPushes)
{
    Wall(1.0f, -1, true); // a sensor is never hit
    BoxCollider2D& crate = Wall(2.5f, 0);
    ParticleCollisionSettings2D settings;
    settings.maxCollisionShapes = 8;
    settings.collidesWithDynamic = false;
    Find(Block(), settings);
    EXPECT_TRUE(m_Collisions.empty());

    settings.collidesWithDynamic = true;
    settings.colliderForce = 2.0f;
    settings.multiplyColliderForceByCollisionAngle = true;
    Find(Block(), settings);
    ASSERT_EQ(m_Collisions.size(), 1u);
    Rigidbody2D* rb = crate.GetGameObject().QueryComponent<Rigidbody2D>();
    // For a collider on a rigid body, this field names the body and not the collider.
    EXPECT_EQ(m_Collisions[0].rigidbodyOrCollider, rb->GetInstanceID());
    ASSERT_EQ(m_Forces.size(), 1u);
    EXPECT_EQ(m_Forces[0].rigidbody, rb);
    EXPECT_NEAR(m_Forces[0].force.x, 2.0f, 1e-3f); // head-on: the full force
    EXPECT_NEAR(m_Forces[0].point.x, 2.0f, 0.02f);

    // The push reaches the body at the next step.
    rb->GetBody()->SetAwake(false);
    m_Physics->ApplyParticleForces(m_Forces);
    EXPECT_TRUE(rb->GetBody()->IsAwake());
    ASSERT_TRUE(GetPhysicsManager2D()->Simulate(GetPhysicsManager2D()->GetPhysicsScene(m_Handle), 0.02f));
    // A force of 2 over one step of 0.02 s adds 0.04 / mass to the speed.
    EXPECT_NEAR(rb->GetVelocity().x, 2.0f * 0.02f / rb->GetBody()->GetMass(), 1e-3f);

    // Without a collider force, a hit must not leave a push entry behind.
    settings.colliderForce = 0.0f;
    Find(Block(), settings);
    EXPECT_TRUE(m_Forces.empty());
}

// A push off the body's centre moves and turns it the same through the library's
// step and through our own (the job options' multithreading).
TEST_F(Particles2DTest, PushesOffCentreActThroughEitherStep)
{
    struct Case
    {
        const char* step;
        bool ours;
    };
    const Case cases[] = {{"library", false}, {"ours", true}};
    float seen[2][3] = {};
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(cases[i].step);
        // The flag selects the step, and AwakeFromLoad is called after it so that the changed
        // settings take effect before the simulation.
        m_Settings->m_JobOptions.useMultithreading = cases[i].ours;
        m_Settings->AwakeFromLoad(kDefaultAwakeFromLoad);
        // The first crate still exists in the second round, so the second one stands 10 units
        // further on, at 12.5, where the two cannot meet.
        BoxCollider2D& crate = Wall(2.5f + 10.0f * float(i), 0);
        Rigidbody2D* rb = crate.GetGameObject().QueryComponent<Rigidbody2D>();
        const b2Vec2 centre = rb->GetBody()->GetWorldCenter();
        dynamic_array<ParticleForce2D> pushes(kMemTempAlloc);
        // The torque is rx * Fy - ry * Fx = -0.5 * 0 - 0.3 * 2 = -0.6, so the crate turns
        // clockwise. The -0.5 lies along the force and adds nothing. Measuring from the crate's
        // own centre gives both rounds the same lever.
        pushes.push_back(ParticleForce2D{Vector3f(2, 0, 0), Vector3f(centre.x - 0.5f, centre.y + 0.3f, 0), rb});
        m_Physics->ApplyParticleForces(pushes);
        ASSERT_TRUE(GetPhysicsManager2D()->Simulate(GetPhysicsManager2D()->GetPhysicsScene(m_Handle), 0.02f));
        seen[i][0] = rb->GetBody()->GetLinearVelocity().x;
        seen[i][1] = rb->GetBody()->GetLinearVelocity().y;
        seen[i][2] = rb->GetBody()->GetAngularVelocity();
        EXPECT_GT(seen[i][0], 0.0f);
        EXPECT_LT(seen[i][2], 0.0f) << "pushed above its centre, it turns clockwise";
    }
    m_Settings->m_JobOptions.useMultithreading = false;
    m_Settings->AwakeFromLoad(kDefaultAwakeFromLoad);
    // Velocity x, velocity y and the turning rate must match between the two steps.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(seen[1][k], seen[0][k], 1e-5f) << k;
}

// Lane 0 starts at the centre of the box, so there is no entry point along the path to report; a
// hit is still expected.
TEST_F(Particles2DTest, ParticleStartingInsideIsPushedOutAtTimeZero)
{
    Wall(0.0f);
    ParticleCollisionSettings2D settings;
    settings.maxCollisionShapes = 8;
    Find(Block(), settings);
    ASSERT_EQ(m_Collisions.size(), 1u);
    // Moved out along the normal by no more than the largest correction.
    const float moved = std::fabs(m_Collisions[0].position.x) + std::fabs(m_Collisions[0].position.y);
    EXPECT_LE(moved, m_Settings->m_MaxLinearCorrection + 1e-4f);
}

// The colliders to test are handed in by the caller, and each lane's answer is written back into
// the block. Lanes 1 and 2 do not move, so being inside has to count without any sweep.
TEST_F(Particles2DTest, TriggerTestFlagsLanesCrossingSolidColliders)
{
    BoxCollider2D& solid = Wall(2.0f);
    BoxCollider2D& sensor = Wall(-3.0f, -1, true);
    ParticleTriggerBlock2D block{};
    const float start[4][2] = {{0, 0}, {2, 0}, {-3, 0}, {0, 5}};
    const float end[4][2] = {{4, 0}, {2, 0}, {-3, 0}, {4, 5}};
    for (int l = 0; l < 4; ++l)
    {
        block.startX[l] = start[l][0];
        block.startY[l] = start[l][1];
        block.endX[l] = end[l][0];
        block.endY[l] = end[l][1];
    }
    // The sensor comes first in the list, so finding the solid box means going on past an entry
    // that does not count.
    Collider2D* colliders[] = {&sensor, &solid};
    m_Physics->TestParticleTriggers(&block, 1, colliders, 2);
    EXPECT_EQ(block.result[0], 1); // crosses the solid box
    EXPECT_EQ(block.result[1], 1); // starts inside it
    EXPECT_EQ(block.result[2], 0); // inside the sensor only
    EXPECT_EQ(block.result[3], 0); // misses
}
} // namespace
