// 2D physics as the player loop runs it: the fixed-update system steps the
// default scene once per due fixed step, the per-frame system moves
// interpolated bodies between steps (through the Transform slot each body
// keeps), and Transform changes made by scripts reach the bodies before the next step.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// The real loop walk with only the two 2D physics systems in it; frames are
// timed by the test.
class PlayerLoop2DTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        // No script runtime is loaded here: the loop's system types stay null
        // rather than being looked up in a script module that is not there.
        SetPlayerLoopClassLookup(nullptr);
        m_Saved = GetPlayerLoopSystemTable();
        PlayerLoopSystemTable& table = GetPlayerLoopSystemTable();
        for (PlayerLoopUpdateFunction& f : table.updateFunctions)
            f = nullptr;
        *GetPlayerLoopSlot("FixedUpdate/Physics2DFixedUpdate") = *Slot(m_Saved, "FixedUpdate/Physics2DFixedUpdate");
        *GetPlayerLoopSlot("PreUpdate/Physics2DUpdate") = *Slot(m_Saved, "PreUpdate/Physics2DUpdate");
        ReleaseLoops();
        m_PreviousSettings = ManagerInstanceAt(kPhysics2DSettings);
        m_Settings = Object::Produce<Physics2DSettings>();
        m_Settings->Reset();
        SetManagerInstance(kPhysics2DSettings, m_Settings);
        TimeManager& time = GetTimeManager();
        m_SavedFixedStep = time.GetFixedDeltaTime();
        time.SetFixedDeltaTime(0.02f);
        time.ResetTime();
        time.TakeFixedStep();
        m_Scene = GetPhysicsManager2D()->GetPhysicsScene(GetPhysicsManager2D()->GetDefaultPhysicsScene());
        m_Gravity = m_Scene->GetWorld()->GetGravity();
        m_Scene->GetWorld()->SetGravity(b2Vec2(0.0f, 0.0f));
    }
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
        m_Scene->GetWorld()->SetGravity(m_Gravity);
        SetManagerInstance(kPhysics2DSettings, m_PreviousSettings);
        DeleteObjectAndUnregister(m_Settings);
        GetTimeManager().SetFixedDeltaTime(m_SavedFixedStep);
        ReleaseLoops();
        GetPlayerLoopSystemTable() = m_Saved;
    }
    static const PlayerLoopUpdateFunction* Slot(const PlayerLoopSystemTable& table, const char* name)
    {
        return &table.updateFunctions[FindPlayerLoopSystemIndex(name)];
    }
    Rigidbody2D& Body(const Vector3f& at, int interpolate)
    {
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject("Body", components, 1);
        m_Objects.push_back(&go);
        go.QueryComponent<Transform>()->SetPosition(at);
        Rigidbody2D* rb = static_cast<Rigidbody2D*>(AddComponentByName(go, "Rigidbody2D", nullptr));
        rb->m_Interpolate = interpolate;
        AddComponentByName(go, "BoxCollider2D", nullptr);
        return *rb;
    }
    static Transform& TransformOf(Rigidbody2D& rb) { return *rb.GetGameObject().QueryComponent<Transform>(); }
    static void Frame(double seconds)
    {
        GetTimeManager().NextFrame(seconds);
        PlayerLoop();
    }

    PlayerLoopSystemTable m_Saved;
    Object* m_PreviousSettings = nullptr;
    Physics2DSettings* m_Settings = nullptr;
    float m_SavedFixedStep = 0.02f;
    PhysicsScene2D* m_Scene = nullptr;
    b2Vec2 m_Gravity;
    std::vector<GameObject*> m_Objects;
};

TEST_F(PlayerLoop2DTest, SystemsAreInstalledInTheirSlots)
{
    EXPECT_NE(*Slot(m_Saved, "FixedUpdate/Physics2DFixedUpdate"), nullptr);
    EXPECT_NE(*Slot(m_Saved, "PreUpdate/Physics2DUpdate"), nullptr);
}

TEST_F(PlayerLoop2DTest, FixedUpdateStepsOncePerDueStep)
{
    Rigidbody2D& rb = Body(Vector3f(0, 0, 0), 0);
    rb.SetVelocity(Vector2f(1.0f, 0.0f));
    const uint32_t steps = m_Scene->GetStepCount();
    Frame(0.06); // three fixed steps due
    EXPECT_EQ(m_Scene->GetStepCount(), steps + 3);
    EXPECT_NEAR(TransformOf(rb).GetPosition().x, 0.06f, 1e-4f);

    // With automatic simulation off the fixed update steps nothing and the body keeps its pose.
    m_Settings->m_AutoSimulation = false;
    Frame(0.06);
    EXPECT_EQ(m_Scene->GetStepCount(), steps + 3);
    EXPECT_NEAR(TransformOf(rb).GetPosition().x, 0.06f, 1e-4f);
}

// 50 Hz physics seen at 60 frames per second: every sixth frame has no step
// in it. A plain body stands still in those frames; an interpolated one keeps
// moving at its speed, by the same amount every frame.
TEST_F(PlayerLoop2DTest, InterpolatedBodyMovesSmoothlyBetweenSteps)
{
    Rigidbody2D& smooth = Body(Vector3f(0, 0, 0), 1);
    Rigidbody2D& plain = Body(Vector3f(0, 5, 0), 0);
    const float speed = 3.0f;
    smooth.SetVelocity(Vector2f(speed, 0.0f));
    plain.SetVelocity(Vector2f(speed, 0.0f));
    // The first step lists the bodies, the second gives them a previous pose.
    for (int i = 0; i < 6; ++i)
        Frame(1.0 / 60.0);
    float smoothLast = TransformOf(smooth).GetPosition().x, plainLast = TransformOf(plain).GetPosition().x;
    int plainStill = 0;
    for (int frame = 0; frame < 60; ++frame)
    {
        Frame(1.0 / 60.0);
        const float smoothNow = TransformOf(smooth).GetPosition().x, plainNow = TransformOf(plain).GetPosition().x;
        EXPECT_NEAR(smoothNow - smoothLast, speed / 60.0f, 0.002f) << "frame " << frame;
        plainStill += std::fabs(plainNow - plainLast) < 1e-6f;
        smoothLast = smoothNow;
        plainLast = plainNow;
    }
    EXPECT_GE(plainStill, 9);
    // The body itself is where the steps put it, ahead of the interpolated Transform.
    EXPECT_GT(smooth.GetPosition().x, TransformOf(smooth).GetPosition().x);
}

// The frames between steps write the interpolated pose through the slot the
// body keeps: its block moved to a new place every frame, it moves as before.
TEST_F(PlayerLoop2DTest, AnInterpolatedBodyWhoseBlockMovesEveryFrameMovesSmoothly)
{
    const char* components[] = {"Transform"};
    GameObject& holder = CreateGameObject("Holder", components, 1);
    m_Objects.insert(m_Objects.begin(), &holder);
    Transform& block = *holder.QueryComponent<Transform>();
    Rigidbody2D& smooth = Body(Vector3f(0, 0, 0), 1);
    TransformOf(smooth).SetParent(&block);
    const float speed = 3.0f;
    smooth.SetVelocity(Vector2f(speed, 0.0f));
    for (int i = 0; i < 6; ++i)
        Frame(1.0 / 60.0);
    float last = TransformOf(smooth).GetPosition().x;
    for (int frame = 0; frame < 30; ++frame)
    {
        block.SetHierarchyCapacity(block.GetTransformAccess().hierarchy->capacity + 1);
        Frame(1.0 / 60.0);
        const float now = TransformOf(smooth).GetPosition().x;
        EXPECT_NEAR(now - last, speed / 60.0f, 0.002f) << "frame " << frame;
        last = now;
    }
}

TEST_F(PlayerLoop2DTest, TransformWritesReachTheBodyBeforeTheStep)
{
    Rigidbody2D& rb = Body(Vector3f(0, 0, 0), 1);
    rb.SetVelocity(Vector2f(3.0f, 0.0f));
    for (int i = 0; i < 10; ++i)
        Frame(1.0 / 60.0);

    // A script that reads the interpolated position and writes it back unchanged does not teleport the body.
    const float bodyX = rb.GetPosition().x;
    Transform& t = TransformOf(rb);
    t.SetPosition(t.GetPosition());
    GetPhysicsManager2D()->SyncTransforms();
    EXPECT_FLOAT_EQ(rb.GetPosition().x, bodyX);

    // A real move teleports it: the body goes there, and the next frame leaves it
    // where it was put instead of interpolating from the old pose.
    t.SetPosition(Vector3f(20.0f, 1.0f, 0.0f));
    t.SetRotation(Quaternionf(0.0f, 0.0f, std::sin(0.25f), std::cos(0.25f)));
    GetPhysicsManager2D()->SyncTransforms();
    EXPECT_FLOAT_EQ(rb.GetPosition().x, 20.0f);
    EXPECT_FLOAT_EQ(rb.GetPosition().y, 1.0f);
    EXPECT_NEAR(rb.GetRotation(), 0.5f * 57.29578f, 1e-3f);
    EXPECT_FALSE(rb.GetInterpolationPose().previousPoseValid);
    Frame(1.0 / 60.0);
    EXPECT_NEAR(t.GetPosition().x, 20.0f, 0.2f);
}

TEST_F(PlayerLoop2DTest, MovedColliderRebuildsItsShape)
{
    const char* components[] = {"Transform"};
    GameObject& go = CreateGameObject("Ground", components, 1);
    m_Objects.push_back(&go);
    BoxCollider2D* box = static_cast<BoxCollider2D*>(AddComponentByName(go, "BoxCollider2D", nullptr));
    ASSERT_EQ(box->GetFixtures().size(), 1u);
    go.QueryComponent<Transform>()->SetPosition(Vector3f(4.0f, 0.0f, 0.0f));
    Frame(0.02);
    ASSERT_EQ(box->GetFixtures().size(), 1u);
    b2AABB aabb = box->GetFixtures()[0]->GetAABB(0);
    EXPECT_NEAR(aabb.GetCenter().x, 4.0f, 0.05f);
}
} // namespace

namespace
{
// Extrapolated bodies run ahead of the last step by their velocity.
TEST_F(PlayerLoop2DTest, ExtrapolatedBodyRunsAheadOfTheLastStep)
{
    Rigidbody2D& rb = Body(Vector3f(0, 0, 0), 2);
    rb.SetVelocity(Vector2f(3.0f, 0.0f));
    rb.SetAngularVelocity(90.0f);
    for (int i = 0; i < 7; ++i)
        Frame(1.0 / 60.0);
    const float elapsed = float(GetTimeManager().GetFrameTime() - m_Scene->m_LastSimulationTime);
    ASSERT_GT(elapsed, 0.0f);
    EXPECT_NEAR(TransformOf(rb).GetPosition().x, rb.GetPosition().x + 3.0f * elapsed, 1e-4f);
    // Turned on by the angular velocity too.
    const Quaternionf q = TransformOf(rb).GetRotation();
    const float angle = 2.0f * std::atan2(q.z, q.w) * 57.29578f;
    EXPECT_NEAR(angle, rb.GetRotation() + 90.0f * elapsed, 0.05f);
}

// Re-parenting files a body by its new depth, and a collider moves to the rigid body now above it.
TEST_F(PlayerLoop2DTest, HierarchyChangesRefileBodiesAndMoveColliders)
{
    Rigidbody2D& parent = Body(Vector3f(0, 0, 0), 0);
    Rigidbody2D& child = Body(Vector3f(2, 0, 0), 1);
    Frame(0.02);
    Frame(0.02);
    ASSERT_TRUE(child.GetInterpolationPose().previousPoseValid);
    TransformOf(child).SetParent(&TransformOf(parent));
    EXPECT_FALSE(child.GetInterpolationPose().previousPoseValid);
    EXPECT_EQ(child.GetParentRigidbody(), &parent);
    bool inDepthOne = false;
    Rigidbody2DListNode& head = m_Scene->GetDepthList(1);
    for (Rigidbody2DListNode* n = head.next; n != &head; n = n->next)
        inDepthOne = inDepthOne || n->owner == &child;
    EXPECT_TRUE(inDepthOne);

    const char* components[] = {"Transform"};
    GameObject& loose = CreateGameObject("Loose", components, 1);
    m_Objects.push_back(&loose);
    loose.QueryComponent<Transform>()->SetPosition(Vector3f(0, 3, 0));
    BoxCollider2D* box = static_cast<BoxCollider2D*>(AddComponentByName(loose, "BoxCollider2D", nullptr));
    ASSERT_EQ(box->GetAttachedRigidbody(false), nullptr); // on the ground body
    loose.QueryComponent<Transform>()->SetParent(&TransformOf(parent));
    EXPECT_EQ(box->GetAttachedRigidbody(false), &parent);
    m_Objects.pop_back(); // destroyed with its parent
}

// A kinematic body under an awake parent body is carried by its Transform.
TEST_F(PlayerLoop2DTest, NestedKinematicBodyFollowsItsParent)
{
    Rigidbody2D& parent = Body(Vector3f(0, 0, 0), 0);
    Rigidbody2D& child = Body(Vector3f(0, 2, 0), 0);
    child.SetBodyType(kKinematicBody2D);
    TransformOf(child).SetParent(&TransformOf(parent));
    parent.SetVelocity(Vector2f(5.0f, 0.0f));
    for (int i = 0; i < 5; ++i)
        Frame(0.02);
    EXPECT_NEAR(child.GetPosition().x, parent.GetPosition().x, 1e-4f);
    EXPECT_NEAR(TransformOf(child).GetPosition().x, TransformOf(parent).GetPosition().x, 1e-4f);
}
} // namespace
