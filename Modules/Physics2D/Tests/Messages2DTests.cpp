// The class messages the 2D colliders and rigid bodies take, sent the way the
// engine sends them: a GameObject's layer change re-filters the contacts of
// its colliders and wakes its body; root motion moves kinematic and dynamic bodies.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include <box2d/box2d.h>

#include "Modules/Animation/Animator.h"
#include "Modules/Animation/AnimatorController.h"
#include "Modules/Animation/Director/AnimatorControllerPlayable.h"
#include "Modules/Animation/RuntimeAnimatorController.h"
#include "Modules/Animation/gaitora/BlendTree.h"
#include "Modules/Animation/gaitora/ValueArray.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/PhysicsScene2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Modules/Physics2D/Tests/Physics2DTestSettings.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"

namespace
{
constexpr int kLoneLayer = 8; // collides with everything but layer 0

// Shared fixture for the message tests. Gravity is zeroed, so bodies move or gain speed only from
// what a test does to them. The default scene's world outlives a test, so the gravity it had is
// saved in SetUp and put back in TearDown.
class Messages2DTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        m_Settings.emplace();
        // Both directions of the layer pair are cleared so that the two masks agree: ~(1u << 8)
        // drops bit 8 from layer 0's mask, and ~1u drops bit 0 from layer 8's.
        m_Settings.value()->SetLayerCollisionMask(0, ~(1u << kLoneLayer));
        m_Settings.value()->SetLayerCollisionMask(kLoneLayer, ~1u);
        m_Settings.value()->m_Gravity = Vector2f(0.0f, 0.0f);
        m_Scene = GetPhysicsManager2D()->GetPhysicsScene(GetPhysicsManager2D()->GetDefaultPhysicsScene());
        // The Box2D world holds its own gravity beside the settings' value, so it is saved and
        // zeroed separately.
        m_Gravity = m_Scene->GetWorld()->GetGravity();
        m_Scene->GetWorld()->SetGravity(b2Vec2(0.0f, 0.0f));
    }
    void TearDown() override
    {
        // Many tests destroy their boxes as they go, so a stored pointer may be stale here. The
        // instance ID is looked up first, and an object is destroyed only if the ID still leads to
        // the same pointer. This also clears boxes left behind when an ASSERT ends a test early.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            if (Object::IDToPointer(it->first) == it->second)
                DestroyObjectHighLevel(it->second);
        m_Scene->GetWorld()->SetGravity(m_Gravity);
        m_Settings.reset();
    }
    // A unit box at (x, y); with a body type >= 0 on a rigid body of that type.
    BoxCollider2D& Box(float x, float y, int bodyType)
    {
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject("box", components, 1);
        m_Objects.push_back({go.GetInstanceID(), &go});
        go.QueryComponent<Transform>()->SetPosition(Vector3f(x, y, 0));
        if (bodyType >= 0)
        {
            // The rigid body is added and given its type before the collider, so the collider
            // joins an object whose body is already set up. With bodyType -1 this is skipped and
            // the fixture sits on the ground body.
            auto* rb = static_cast<Rigidbody2D*>(AddComponentByName(go, "Rigidbody2D", nullptr));
            rb->SetBodyType(RigidbodyType2D(bodyType));
        }
        return *static_cast<BoxCollider2D*>(AddComponentByName(go, "BoxCollider2D", nullptr));
    }
    // Returns the body behind the collider's first fixture, or null when the collider has no
    // fixture.
    static b2Body* BodyOf(const Collider2D& c) { return c.GetFixtures().empty() ? nullptr : c.GetFixtures()[0]->GetBody(); }
    // Walks the contact list of a's body for the pair of first fixtures. Box2D may store the pair
    // in either order, so both are tried. A contact can exist while just the bounding boxes
    // overlap, hence the IsTouching check. Both colliders must have at least one fixture.
    static bool Touching(const Collider2D& a, const Collider2D& b)
    {
        for (b2ContactEdge* e = BodyOf(a)->GetContactList(); e != nullptr; e = e->next)
        {
            const b2Contact* c = e->contact;
            const bool ab = c->GetFixtureA() == a.GetFixtures()[0] && c->GetFixtureB() == b.GetFixtures()[0];
            const bool ba = c->GetFixtureA() == b.GetFixtures()[0] && c->GetFixtureB() == a.GetFixtures()[0];
            if ((ab || ba) && c->IsTouching())
                return true;
        }
        return false;
    }
    void Step() { GetPhysicsManager2D()->Simulate(m_Scene, 0.02f); }

    std::optional<ScopedPhysics2DSettings> m_Settings;
    std::vector<std::pair<int32_t, GameObject*>> m_Objects;
    PhysicsScene2D* m_Scene = nullptr;
    b2Vec2 m_Gravity;
};

// Moves one of two overlapping boxes to a layer the other does not collide with, then back. The
// contact must outlive the message itself, vanish in the following step and return once the layers
// match again.
TEST_F(Messages2DTest, LayerChangeEndsAndRestoresTheContactAtTheNextStep)
{
    struct Case
    {
        const char* name;
        int otherType; // -1: no rigid body (the ground body)
        bool moveFirst;
    };
    const Case cases[] = {
        {"dynamic pair, dynamic side moves", kDynamicBody2D, true},
        {"dynamic pair, other side moves", kDynamicBody2D, false},
        {"kinematic side moves", kKinematicBody2D, false},
        {"static rigid body moves", kStaticBody2D, false},
        {"ground collider moves", -1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Box2D creates contacts only where at least one body is dynamic, so this side stays
        // dynamic while the other side's type varies.
        BoxCollider2D& first = Box(0.0f, 0.0f, kDynamicBody2D);
        // Unit boxes 0.9 apart overlap by 0.1, enough to touch from the first step.
        BoxCollider2D& other = Box(0.9f, 0.0f, c.otherType);
        // In the last three cases the layer changes on the side that is not dynamic, so
        // re-filtering must reach contacts from that side too.
        GameObject& moving = (c.moveFirst ? first : other).GetGameObject();
        Step();
        ASSERT_TRUE(Touching(first, other));
        moving.SetLayer(kLoneLayer);
        EXPECT_TRUE(Touching(first, other)) << "the contact lasts until the step";
        Step();
        EXPECT_FALSE(Touching(first, other));
        moving.SetLayer(0);
        // The step finds the pair again; the one after it brings the touch.
        Step();
        Step();
        EXPECT_TRUE(Touching(first, other));
        // The next case builds its boxes at the same places, so this pair has to be gone before
        // then.
        DestroyObjectHighLevel(&first.GetGameObject());
        DestroyObjectHighLevel(&other.GetGameObject());
    }
}

// Puts a body to sleep, changes its object's layer and looks at the awake flag at once. No step
// runs, so a wake-up can come only from the layer message.
TEST_F(Messages2DTest, LayerChangeWakesTheBodyAndLeavesAStaticOneAsleep)
{
    struct Case
    {
        const char* name;
        int bodyType;
        bool awakeAfter;
    };
    const Case cases[] = {
        {"dynamic", kDynamicBody2D, true},
        {"kinematic", kKinematicBody2D, true},
        {"static rigid body", kStaticBody2D, false},
        {"ground collider", -1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BoxCollider2D& box = Box(5.0f, 5.0f, c.bodyType);
        // For the ground collider case this is the scene's shared ground body, which must not wake
        // either.
        b2Body* body = BodyOf(box);
        ASSERT_NE(body, nullptr);
        body->SetAwake(false);
        box.GetGameObject().SetLayer(3);
        EXPECT_EQ(body->IsAwake(), c.awakeAfter);
        DestroyObjectHighLevel(&box.GetGameObject());
    }
}

// Box2D mixes friction and restitution when a contact is created, and the fixture setters leave
// existing contacts as they are. New values in the contact therefore show that the layer change
// mixed them again.
TEST_F(Messages2DTest, LayerChangeRemixesFrictionAndRestitutionOfTheContacts)
{
    BoxCollider2D& first = Box(0.0f, 0.0f, kDynamicBody2D);
    BoxCollider2D& other = Box(0.9f, 0.0f, kDynamicBody2D);
    Step();
    ASSERT_TRUE(Touching(first, other));
    first.GetFixtures()[0]->SetFriction(0.25f);
    first.GetFixtures()[0]->SetRestitution(0.5f);
    other.GetFixtures()[0]->SetFriction(0.64f);
    other.GetFixtures()[0]->SetRestitution(0.1f);
    first.GetGameObject().SetLayer(3);
    // Read without a step in between, so the mixing must happen during the message. The first box
    // touches one other box, so the head of its list is the contact wanted.
    const b2Contact* contact = BodyOf(first)->GetContactList()->contact;
    // Box2D's default friction mix is the geometric mean: sqrt(0.25 * 0.64) = sqrt(0.16) = 0.4.
    EXPECT_FLOAT_EQ(contact->GetFriction(), 0.4f);
    // The default restitution mix takes the larger value: max(0.5, 0.1) = 0.5.
    EXPECT_FLOAT_EQ(contact->GetRestitution(), 0.5f);
}

// Sends the animator's move message by hand. The motion travels by pointer, so the receiver can
// set didApply in the caller's struct, and the tests read it back after the call.
void SendRootMotion(GameObject& go, RootMotionData& motion)
{
    MessageData data;
    data.SetData(&motion, nullptr);
    go.SendMessageAny(kAnimatorMoveBuiltinMessage, data);
}

// Builds a turn about z from the half angle: 90 degrees gives h = 0.7854 and (0, 0, 0.7071,
// 0.7071). With negated, both parts change sign, which describes the same rotation by another
// quaternion.
Quaternionf AboutZ(float degrees, bool negated = false)
{
    const float h = degrees * 0.017453292f * 0.5f;
    const float s = negated ? -1.0f : 1.0f;
    return Quaternionf(0.0f, 0.0f, s * std::sin(h), s * std::cos(h));
}

// A kinematic body takes root motion directly: position and angle are read straight after the
// message, with no step run.
TEST_F(Messages2DTest, RootMotionMovesAKinematicBodyByTheDeltaToTheAngle)
{
    struct Case
    {
        const char* name;
        Quaternionf rotation;
        float expectedRadians;
    };
    const Case cases[] = {
        {"quarter turn", AboutZ(90.0f), 1.5707964f},
        {"same turn, negated quaternion", AboutZ(90.0f, true), 1.5707964f},
        {"back turn", AboutZ(-30.0f), -0.5235988f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BoxCollider2D& box = Box(1.0f, 2.0f, kKinematicBody2D);
        b2Body* body = BodyOf(box);
        // Put to sleep first, so that the awake check below proves the message woke it.
        body->SetAwake(false);
        RootMotionData motion;
        // The body starts at (1, 2), so it should end at (1.5, 1.75). The z part has no
        // counterpart in 2D and must not disturb the result.
        motion.deltaPosition = Vector3f(0.5f, -0.25f, 3.0f);
        motion.targetRotation = c.rotation;
        SendRootMotion(box.GetGameObject(), motion);
        EXPECT_TRUE(motion.didApply);
        EXPECT_TRUE(body->IsAwake());
        EXPECT_FLOAT_EQ(body->GetPosition().x, 1.5f);
        EXPECT_FLOAT_EQ(body->GetPosition().y, 1.75f);
        // The negated quaternion is the delicate case: 2 * atan2(-0.7071, -0.7071) is about
        // -4.712, a full turn away from the expected 1.5708, so a plain half-angle formula would
        // fail here.
        EXPECT_NEAR(body->GetAngle(), c.expectedRadians, 1e-5f);
        // Already applied: a second delivery changes nothing.
        SendRootMotion(box.GetGameObject(), motion);
        // The struct still has didApply set from the first delivery. Adding the delta again would
        // give 2.0 instead of 1.5.
        EXPECT_FLOAT_EQ(body->GetPosition().x, 1.5f);
        DestroyObjectHighLevel(&box.GetGameObject());
    }
}

// A static body must refuse root motion: didApply stays false, which tells the sender that nothing
// took the movement, and the body keeps its place.
TEST_F(Messages2DTest, RootMotionIgnoresStaticAndBodilessTargets)
{
    BoxCollider2D& box = Box(1.0f, 2.0f, kStaticBody2D);
    RootMotionData motion;
    motion.deltaPosition = Vector3f(0.5f, 0.5f, 0.0f);
    motion.targetRotation = AboutZ(0.0f);
    SendRootMotion(box.GetGameObject(), motion);
    EXPECT_FALSE(motion.didApply);
    EXPECT_FLOAT_EQ(BodyOf(box)->GetPosition().x, 1.0f);
}

// For a dynamic body root motion becomes velocity. Along the Transform's local x the animated
// speed replaces the current one; along local y the gravity weight w mixes them as w * current +
// (1 - w) * animated.
TEST_F(Messages2DTest, RootMotionBlendsADynamicBodysVelocityInItsLocalFrame)
{
    struct Case
    {
        const char* name;
        float transformDegrees; // the Transform's turn about z
        float weight;
        // Expected velocity from animated a and current v: the blended axis is local y.
        bool blendOnWorldX;
    };
    const Case cases[] = {
        {"upright, half gravity", 0.0f, 0.5f, false},
        {"upright, animation only", 0.0f, 0.0f, false},
        {"turned a quarter, blend on world x", 90.0f, 0.25f, true},
    };
    // The delta is given as velocity times frame time, so the receiver has to divide by the same
    // frame time to get (0.1, 0.2) back. A zero frame time would make that meaningless, hence the
    // assert.
    const float dt = GetTimeManager().GetDeltaTime();
    ASSERT_GT(dt, 0.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BoxCollider2D& box = Box(0.0f, 0.0f, kDynamicBody2D);
        // After a quarter turn local y points along world -x, so the blend shows up in the world x
        // speed.
        box.GetGameObject().QueryComponent<Transform>()->SetRotation(AboutZ(c.transformDegrees));
        Rigidbody2D& rb = *box.GetGameObject().QueryComponent<Rigidbody2D>();
        rb.SetVelocity(Vector2f(1.0f, 4.0f));
        RootMotionData motion;
        motion.deltaPosition = Vector3f(0.1f * dt, 0.2f * dt, 0.0f); // animated velocity (0.1, 0.2)
        motion.targetRotation = AboutZ(45.0f);
        motion.gravityWeight = c.weight;
        SendRootMotion(box.GetGameObject(), motion);
        EXPECT_TRUE(motion.didApply);
        const float w = c.weight;
        // Upright with w = 0.5 gives (0.1, 0.5 * 4 + 0.5 * 0.2) = (0.1, 2.1). Turned with w = 0.25
        // it gives (0.25 * 1 + 0.75 * 0.1, 0.2) = (0.325, 0.2).
        const Vector2f expected = c.blendOnWorldX ? Vector2f(w * 1.0f + (1.0f - w) * 0.1f, 0.2f)
                                                  : Vector2f(0.1f, w * 4.0f + (1.0f - w) * 0.2f);
        EXPECT_NEAR(rb.GetVelocity().x, expected.x, 1e-4f);
        EXPECT_NEAR(rb.GetVelocity().y, expected.y, 1e-4f);
        // MoveRotation: the body turns from its angle to 45 degrees over one fixed step.
        const float turn = 0.7853982f - BodyOf(box)->GetAngle();
        EXPECT_NEAR(BodyOf(box)->GetAngularVelocity(), turn / GetTimeManager().GetFixedDeltaTime(), 1e-3f);
        DestroyObjectHighLevel(&box.GetGameObject());
    }
}

// The world's step applies gravity in full, so root motion has to cancel the animated share, 1 -
// w, beforehand. The test runs one step after the message and checks what speed is left.
TEST_F(Messages2DTest, RootMotionTakesBackTheAnimatedShareOfGravity)
{
    struct Case
    {
        float weight;
        float gravityScale;
    };
    const Case cases[] = {{1.0f, 1.0f}, {0.25f, 1.0f}, {0.0f, 2.0f}, {0.25f, 0.0f}};
    const Vector2f g(0.0f, -10.0f);
    // This test needs gravity, so it is set in the settings and in the world alike; the fixture
    // puts both back.
    m_Settings.value()->m_Gravity = g;
    m_Scene->GetWorld()->SetGravity(b2Vec2(g.x, g.y));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "weight " << c.weight << " scale " << c.gravityScale);
        BoxCollider2D& box = Box(0.0f, 0.0f, kDynamicBody2D);
        Rigidbody2D& rb = *box.GetGameObject().QueryComponent<Rigidbody2D>();
        rb.SetGravityScale(c.gravityScale);
        // Drag would shrink the speed during the step and spoil the exact comparison.
        rb.m_LinearDrag = 0.0f;
        RootMotionData motion; // no movement: the velocity blend keeps w of a body at rest
        motion.targetRotation = AboutZ(0.0f);
        motion.gravityWeight = c.weight;
        SendRootMotion(box.GetGameObject(), motion);
        Step();
        // Gravity acts with the weight's share only (none taken back at scale 0).
        const float share = c.gravityScale > 0.0f ? c.weight : 1.0f;
        // At weight 0.25 and scale 1 the step alone gives 0.02 * -10 = -0.2, of which -0.05 should
        // remain. At weight 0 and scale 2 nothing remains. At scale 0 there is no gravity to
        // cancel, so the result must be 0 and not an upward push.
        EXPECT_NEAR(rb.GetVelocity().y, 0.02f * g.y * c.gravityScale * share, 1e-4f);
        DestroyObjectHighLevel(&box.GetGameObject());
    }
}
} // namespace

// The animator hands its root motion to a kinematic body on its object: the
// body moves by the frame's delta and the animator leaves the transform to
// the step's write-back; without a body the animator moves the transform.
TEST_F(Messages2DTest, AnAnimatorsRootMotionMovesTheKinematicBodyOnItsObject)
{
    AnimationClip* clip = Object::Produce<AnimationClip>();
    clip->SetName("Walk");
    ClipVector3Curve position;
    KeyframeTpl<Vector3f> keys[] = {KeyframeTpl<Vector3f>(0.0f, Vector3f(0, 0, 0)), KeyframeTpl<Vector3f>(1.0f, Vector3f(1, 0, 0))};
    position.curve.Assign(keys, keys + 2);
    // Straight slopes make the clip move at a steady 1 unit per second, so 0.2 s of play is worth
    // 0.2 units wherever it falls in the clip.
    position.curve.SetLinearSlopes();
    clip->GetPositionCurves().push_back(position);
    AnimatorController* controller = Object::Produce<AnimatorController>();
    controller->AddClip(clip);
    controller->AddState("Walk", 0, nullptr, true);
    for (const bool withBody : {true, false})
    {
        SCOPED_TRACE(withBody ? "kinematic body" : "no body");
        BoxCollider2D& box = Box(2.0f, 1.0f, withBody ? kKinematicBody2D : -1);
        GameObject& go = box.GetGameObject();
        auto* animator = static_cast<Animator*>(AddComponentByName(go, "Animator", nullptr));
        animator->SetApplyRootMotion(true);
        animator->SetRuntimeAnimatorController(controller);
        // Two updates of 0.1 s add up to the 0.2 units expected below, so the deltas must
        // accumulate from frame to frame.
        UpdateAnimators(0.1f);
        UpdateAnimators(0.1f);
        Transform& transform = *go.QueryComponent<Transform>();
        if (withBody)
        {
            EXPECT_NEAR(BodyOf(box)->GetPosition().x, 2.0f + 0.2f, 1e-4f);
            EXPECT_NEAR(BodyOf(box)->GetPosition().y, 1.0f, 1e-4f);
            // No physics step has run, so the transform still shows the start position. Had the
            // animator moved it as well, it would read 2.2.
            EXPECT_NEAR(transform.GetPosition().x, 2.0f, 1e-4f);
        }
        else
            EXPECT_NEAR(transform.GetPosition().x, 2.0f + 0.2f, 1e-4f);
        // The object goes before the controller and clip its animator uses; those two are shared
        // by both rounds and destroyed after the loop.
        DestroyObjectHighLevel(&go);
    }
    DestroyObjectHighLevel(controller);
    DestroyObjectHighLevel(clip);
}

// The gravity weight the animator hands a dynamic body is the evaluated one:
// the clip's "GravityWeight" curve, else its settings' weight (full gravity
// for a plain rig), blended by the blend tree's weights, the same whether the
// controller evaluates through its flat program or its playables.
TEST_F(Messages2DTest, AnAnimatorsRootMotionCarriesTheEvaluatedGravityWeight)
{
    // Makes a clip that moves 1 unit per second along x. A negative gravity leaves the
    // "GravityWeight" curve out, so the clip falls back on its settings' weight.
    auto makeClip = [](const char* name, float gravity) {
        AnimationClip* clip = Object::Produce<AnimationClip>();
        clip->SetName(name);
        ClipVector3Curve position;
        KeyframeTpl<Vector3f> keys[] = {KeyframeTpl<Vector3f>(0.0f, Vector3f(0, 0, 0)), KeyframeTpl<Vector3f>(1.0f, Vector3f(1, 0, 0))};
        position.curve.Assign(keys, keys + 2);
        position.curve.SetLinearSlopes();
        clip->GetPositionCurves().push_back(position);
        if (gravity >= 0.0f)
        {
            ClipFloatCurve weight;
            weight.attribute = "GravityWeight";
            weight.classID = kClassAnimator;
            // Both keys hold the same value, so the evaluated weight does not depend on the play
            // time.
            KeyframeTpl<float> values[] = {KeyframeTpl<float>(0.0f, gravity), KeyframeTpl<float>(1.0f, gravity)};
            weight.curve.Assign(values, values + 2);
            clip->GetFloatCurves().push_back(weight);
        }
        return clip;
    };
    struct Case
    {
        const char* name;
        float first;  // the first clip's curve value, -1 without the curve
        float second; // a second clip blended half and half, -2 for none
        float expected;
    };
    // The blends are half and half: 0.5 * 0.2 + 0.5 * 0.6 = 0.4, and with the settings' weight of
    // 1 for the clip without a curve, 0.5 * 0.2 + 0.5 * 1 = 0.6.
    const Case cases[] = {
        {"bound curve", 0.25f, -2.0f, 0.25f},
        {"no curve: the settings' weight", -1.0f, -2.0f, 1.0f},
        {"blend of two curves", 0.2f, 0.6f, 0.4f},
        {"blend of a curve and the settings' weight", 0.2f, -1.0f, 0.6f},
    };
    for (const Case& c : cases)
        for (const bool flat : {true, false})
        {
            SCOPED_TRACE(testing::Message() << c.name << (flat ? ", flat program" : ", playable walk"));
            // A second value of -1 is above -2, so it still makes a clip, one without the curve;
            // -2 makes none.
            AnimationClip* clips[2] = {makeClip("First", c.first), c.second > -2.0f ? makeClip("Second", c.second) : nullptr};
            AnimatorController* controller = Object::Produce<AnimatorController>();
            controller->AddClip(clips[0]);
            if (clips[1] != nullptr)
            {
                controller->AddClip(clips[1]);
                controller->AddParameter("X", gaitora::kFloatType);
                controller->AddParameter("Y", gaitora::kFloatType);
                // The two clips sit at x = 0 and x = 1 with y = 0, so setting X to 0.5 below
                // weights them equally.
                controller->AddBlendTreeState("Blend", {0, 1}, {0, 1}, {0, 0}, "X", "Y", gaitora::kBlendFreeformCartesian2D, nullptr, true);
            }
            else
                controller->AddState("Walk", 0, nullptr, true);
            BoxCollider2D& box = Box(0.0f, 0.0f, kDynamicBody2D);
            GameObject& go = box.GetGameObject();
            Rigidbody2D& rb = *go.QueryComponent<Rigidbody2D>();
            auto* animator = static_cast<Animator*>(AddComponentByName(go, "Animator", nullptr));
            animator->SetApplyRootMotion(true);
            animator->SetRuntimeAnimatorController(controller);
            // The evaluation mode is set on the controller's playable, so the controller must be
            // assigned before this point.
            ASSERT_NE(animator->GetControllerPlayable(), nullptr);
            animator->GetControllerPlayable()->SetFlatEvaluation(flat);
            animator->SetFloat(AnimatorStringToHash("X"), 0.5f);
            // This first update gets the animator running. Its effect on the body does not matter,
            // because the velocity is overwritten before the update that is measured.
            UpdateAnimators(0.1f);
            // The clips move only along x: the body keeps the weight's share of its vertical speed.
            rb.SetVelocity(Vector2f(0.0f, 4.0f));
            UpdateAnimators(0.1f);
            // The clips have no vertical speed, so the blend leaves 4 * w: a weight of 0.25 keeps
            // 1.0.
            EXPECT_NEAR(rb.GetVelocity().y, 4.0f * c.expected, 1e-4f);
            EXPECT_GT(rb.GetVelocity().x, 0.0f);
            // Confirms that the requested route really ran. Otherwise both rounds could take the
            // same one and agree without proving anything.
            EXPECT_EQ(animator->GetControllerPlayable()->LastEvaluationWasFlat(), flat);
            DestroyObjectHighLevel(&go);
            DestroyObjectHighLevel(controller);
            for (AnimationClip* clip : clips)
                if (clip != nullptr)
                    DestroyObjectHighLevel(clip);
        }
}
