// 2D rigid bodies: stored values repaired on load (a body type of 3 included),
// old data converted, bodies made from the Transform with the colliders moved
// onto them and back to the ground when the body goes, the mass update, the
// constraint joints, and the script operations' rules for body types.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <box2d/box2d.h>

#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/CircleCollider2D.h"
#include "Modules/Physics2D/Public/Physics2DSettings.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"
#include "Modules/Physics2D/Tests/Physics2DTestSettings.h"

namespace
{
using LogCapture = TestLogCapture;

// Old stored forms: version 1 had a fixed-angle switch, version 3 a kinematic one.
struct StoredBodyOld
{
    // The defaults describe the version 1 form; the conversion test overwrites all three members
    // for each case.
    int32_t version = 1;
    const char* name = "m_FixedAngle";
    bool value = true;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Some transfer types have no DeclareVersion. The requires test drops the call for those
        // at compile time, so one Transfer serves both the tree builder and the writer.
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(version);
        transfer.Transfer(value, name);
    }
};

class Rigidbody2DTest : public ::testing::Test
{
protected:
    void SetUp() override { gameobject_test::EnsureEngine(); }
    // Game objects go first, newest to oldest. The loose objects follow, since a material among
    // them may still be in use by a collider until then.
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
        for (Object* o : m_Loose)
            DeleteObjectAndUnregister(o);
    }
    // The Transform is placed before the rigid body and collider are added (moving
    // a Transform later is the transform sync's business).
    GameObject& Make(const Vector3f& at, bool withCircle)
    {
        // The rigid body is added before the circle, so the circle finds a body to attach to when
        // it is created. The checks are EXPECT and not ASSERT because a fatal gtest assertion
        // needs a function that returns void.
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject("Body", components, 1);
        m_Objects.push_back(&go);
        go.QueryComponent<Transform>()->SetPosition(at);
        EXPECT_NE(AddComponentByName(go, "Rigidbody2D", nullptr), nullptr);
        if (withCircle)
        {
            EXPECT_NE(AddComponentByName(go, "CircleCollider2D", nullptr), nullptr);
        }
        return go;
    }
    // Makes a body without a game object, for tests that look at stored values alone. Reset fills
    // in the defaults before a test overwrites some of them, and TearDown deletes it through
    // m_Loose.
    Rigidbody2D* Loose()
    {
        Rigidbody2D* body = Object::Produce<Rigidbody2D>();
        m_Loose.push_back(body);
        body->Reset();
        return body;
    }
    // This fixture works in the shared default scene, so a test that changes the world, its
    // gravity for example, has to put it back.
    static b2World* World()
    {
        PhysicsManager2D* m = GetPhysicsManager2D();
        return m->GetPhysicsScene(m->GetDefaultPhysicsScene())->GetWorld();
    }
    // The body that carries the fixtures of colliders without a rigid body above them.
    static b2Body* Ground()
    {
        PhysicsManager2D* m = GetPhysicsManager2D();
        return m->GetPhysicsScene(m->GetDefaultPhysicsScene())->GetGroundBody();
    }
    std::vector<GameObject*> m_Objects;
    std::vector<Object*> m_Loose;
};

TEST_F(Rigidbody2DTest, CheckConsistencyRepairsStoredValues)
{
    // The first six values are stored into the body, the next six are expected after the repair.
    // The last tells whether a message is logged.
    struct Case { int32_t bodyType, sleeping, interpolate, detection; float mass, gravity;
        int32_t wantType, wantSleeping, wantInterpolate, wantDetection; float wantMass, wantGravity; bool warns; };
    // An out-of-range choice goes to its default and not to the nearest valid value: body type 7
    // becomes 0, sleeping mode 5 becomes 1. Mass and gravity scale are clamped instead, so a mass
    // of 2e7 becomes 1e6, and NaN ends at the lower limit. The last row is valid and has to come
    // through unchanged.
    const Case cases[] = {
        {7, 5, 3, 2, 0.0f, -2e6f, 0, 1, 0, 0, 0.0001f, -1000000.0f, false},
        {3, 2, 2, 1, 2e7f, 3.0f, 0, 2, 2, 1, 1000000.0f, 3.0f, true},
        {-1, -1, -1, -1, NAN, NAN, 0, 1, 0, 0, 0.0001f, -1000000.0f, false},
        {2, 0, 1, 0, 5.0f, 0.0f, 2, 0, 1, 0, 5.0f, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        Rigidbody2D* body = Loose();
        body->m_BodyType = c.bodyType;
        body->m_SleepingMode = c.sleeping;
        body->m_Interpolate = c.interpolate;
        body->m_CollisionDetection = c.detection;
        body->m_Mass = c.mass;
        body->m_GravityScale = c.gravity;
        // Created after the fields are set, so it sees the messages of this one CheckConsistency
        // call.
        LogCapture log;
        body->CheckConsistency();
        EXPECT_EQ(body->m_BodyType, c.wantType) << c.bodyType;
        EXPECT_EQ(body->m_SleepingMode, c.wantSleeping);
        EXPECT_EQ(body->m_Interpolate, c.wantInterpolate);
        EXPECT_EQ(body->m_CollisionDetection, c.wantDetection);
        EXPECT_FLOAT_EQ(body->m_Mass, c.wantMass);
        EXPECT_FLOAT_EQ(body->m_GravityScale, c.wantGravity);
        // Type 3 is the one repair that logs a message; 7 and -1 are corrected silently.
        EXPECT_EQ(log.messages.size(), c.warns ? 1u : 0u) << c.bodyType;
    }
}

TEST_F(Rigidbody2DTest, OldFixedAngleAndKinematicSwitchesConvert)
{
    // The start values are put on the body before reading, so a case can show that a switch clears
    // something or leaves it alone.
    struct Case { int32_t version; const char* name; bool value; int32_t startConstraints, startType;
        int32_t wantConstraints, wantType; };
    // A switch counts only in data of its own version: the fixed angle in version 1, the kinematic
    // one in version 3. A false value is applied too: in the second row it clears the rotation bit
    // and keeps the frozen x, in the fourth it turns a kinematic body dynamic.
    const Case cases[] = {
        {1, "m_FixedAngle", true, 0, 0, kFreezeRotation, 0},
        {1, "m_FixedAngle", false, kFreezeRotation | kFreezePositionX, 0, kFreezePositionX, 0},
        {3, "m_IsKinematic", true, 0, 0, 0, kKinematicBody2D},
        {3, "m_IsKinematic", false, 0, kKinematicBody2D, 0, kDynamicBody2D},
        {4, "m_IsKinematic", true, 0, kStaticBody2D, 0, kStaticBody2D}, // current data never has it
        {2, "m_FixedAngle", true, 0, 0, 0, 0},                         // only version 1 had it
    };
    for (const Case& c : cases)
    {
        StoredBodyOld stored;
        stored.version = c.version;
        stored.name = c.name;
        stored.value = c.value;
        TypeTree tree;
        {
            // Built from the same object that writes the bytes, so name and version in the tree
            // match the data of this case.
            TypeTreeBuilder builder(tree, 0);
            builder.TransferRoot(stored, "Rigidbody2D");
        }
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        {
            SequentialBinaryWrite w(bytes, 0);
            stored.Transfer(w);
        }
        Rigidbody2D* body = Loose();
        // Set after Loose has run its Reset, which would otherwise overwrite them. The stored data
        // has no field for either, so a difference after the read comes from the conversion.
        body->m_Constraints = c.startConstraints;
        body->m_BodyType = c.startType;
        SafeBinaryRead reader;
        reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
        body->ReadSafeBinary(reader);
        // Both values are compared in every case, which also shows that converting one switch
        // leaves the other setting untouched.
        EXPECT_EQ(body->m_Constraints, c.wantConstraints) << c.version << c.name;
        EXPECT_EQ(body->m_BodyType, c.wantType) << c.version << c.name;
    }
}

TEST_F(Rigidbody2DTest, BodyTakesTheTransformAndItsCollidersUntilItGoes)
{
    GameObject& go = Make(Vector3f(2, 5, 0), true);
    Rigidbody2D* rb = go.QueryComponent<Rigidbody2D>();
    CircleCollider2D* circle = go.QueryComponent<CircleCollider2D>();
    ASSERT_NE(rb->GetBody(), nullptr);
    EXPECT_EQ(rb->GetBody()->GetType(), b2_dynamicBody);
    EXPECT_FLOAT_EQ(rb->GetPosition().x, 2.0f);
    EXPECT_FLOAT_EQ(rb->GetPosition().y, 5.0f);
    ASSERT_EQ(circle->GetFixtures().size(), 1u);
    // The fixture hangs on the rigid body's own b2Body and not on the ground.
    EXPECT_EQ(circle->GetFixtures()[0]->GetBody(), rb->GetBody());
    EXPECT_EQ(circle->GetAttachedRigidbody(false), rb);
    // On its own body the shape sits at the body origin, not at the world position.
    EXPECT_NEAR(static_cast<const b2CircleShape*>(circle->GetFixtures()[0]->GetShape())->m_p.x, 0.0f, 1e-6f);

    // A child collider without a rigid body of its own hangs on the parent's body, relative to it.
    const char* childComponents[] = {"Transform", "CircleCollider2D"};
    // Created at the root, then given its parent, and moved last, so that (3, 5) holds as a world
    // position under the new parent.
    GameObject& child = CreateGameObject("Child", childComponents, 2);
    child.QueryComponent<Transform>()->SetParent(go.QueryComponent<Transform>());
    child.QueryComponent<Transform>()->SetPosition(Vector3f(3, 5, 0));
    CircleCollider2D* childCircle = child.QueryComponent<CircleCollider2D>();
    // Rebuilds the fixtures now that parent and position have changed; the checks below depend on
    // the rebuilt shape.
    childCircle->Recreate();
    ASSERT_EQ(childCircle->GetFixtures().size(), 1u);
    EXPECT_EQ(childCircle->GetFixtures()[0]->GetBody(), rb->GetBody());
    // The shape is stored relative to the body: child at x = 3, body at x = 2, offset 1.
    EXPECT_NEAR(static_cast<const b2CircleShape*>(childCircle->GetFixtures()[0]->GetShape())->m_p.x, 1.0f, 1e-5f);

    // Removing the rigid body moves both colliders to the ground, in world space.
    const int32_t bodies = World()->GetBodyCount();
    // Destroys the component and not its game object, so both colliders live on and need a new
    // body. From here on rb must not be used.
    DestroyObjectHighLevel(rb);
    EXPECT_EQ(World()->GetBodyCount(), bodies - 1);
    ASSERT_EQ(circle->GetFixtures().size(), 1u);
    EXPECT_EQ(circle->GetFixtures()[0]->GetBody(), Ground());
    // The shape centre is now a world position, x = 2, where it was 0 on the rigid body. The
    // child's goes from 1 to 3 in the same way.
    EXPECT_NEAR(static_cast<const b2CircleShape*>(circle->GetFixtures()[0]->GetShape())->m_p.x, 2.0f, 1e-5f);
    ASSERT_EQ(childCircle->GetFixtures().size(), 1u);
    EXPECT_EQ(childCircle->GetFixtures()[0]->GetBody(), Ground());
    EXPECT_NEAR(static_cast<const b2CircleShape*>(childCircle->GetFixtures()[0]->GetShape())->m_p.x, 3.0f, 1e-5f);
}

TEST_F(Rigidbody2DTest, MassComesFromTheSettingsOrTheFixtures)
{
    GameObject& bare = Make(Vector3f(0, 0, 0), false);
    Rigidbody2D* empty = bare.QueryComponent<Rigidbody2D>();
    // Without fixtures there is no shape to derive an inertia from, so the mass is taken as set
    // and the inertia is 1.
    empty->SetMass(3.0f);
    EXPECT_FLOAT_EQ(empty->GetBody()->GetMass(), 3.0f);
    EXPECT_FLOAT_EQ(empty->GetBody()->GetInertia(), 1.0f);

    GameObject& go = Make(Vector3f(0, 0, 0), true);
    Rigidbody2D* rb = go.QueryComponent<Rigidbody2D>();
    CircleCollider2D* circle = go.QueryComponent<CircleCollider2D>();
    circle->SetDensity(2.0f);
    circle->SetRadius(1.0f);
    rb->SetUseAutoMass(true);
    // Rebuilds the circle with the new radius and density, so that the automatic mass is 2 x pi x
    // 1 squared, about 6.283.
    circle->Recreate();
    const float pi = 3.14159265f;
    EXPECT_NEAR(rb->GetMass(), 2.0f * pi, 1e-4f); // density x area
    EXPECT_NEAR(rb->GetBody()->GetMass(), 2.0f * pi, 1e-4f);
    LogCapture log;
    // With auto-mass on, the setter logs its message and leaves the mass as it was.
    rb->SetMass(10.0f);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0], "Mass cannot be set on the rigid-body when it is using auto-mass.");
    EXPECT_NEAR(rb->GetMass(), 2.0f * pi, 1e-4f);

    // A second collider adds its own density x area; taking it away leaves the first's alone.
    auto* box = static_cast<BoxCollider2D*>(AddComponentByName(go, "BoxCollider2D", nullptr));
    ASSERT_NE(box, nullptr);
    box->SetSize(Vector2f(2.0f, 1.0f));
    box->SetDensity(3.0f);
    // A 2 x 1 box of density 3 adds 6, for a total of about 12.283.
    box->Recreate();
    EXPECT_NEAR(rb->GetMass(), 2.0f * pi + 6.0f, 1e-3f);
    // Switching a collider off or on updates the mass by itself; no Recreate is called here.
    box->SetEnabled(false);
    EXPECT_NEAR(rb->GetMass(), 2.0f * pi, 1e-4f);
    box->SetEnabled(true);
    EXPECT_NEAR(rb->GetBody()->GetMass(), 2.0f * pi + 6.0f, 1e-3f);
    // Leaves the circle as the sole shape, because the inertia worked out below is that of a
    // single disc.
    box->SetEnabled(false);

    // Auto-mass off: the fixture density is 1 and the inertia scales with the set mass.
    rb->SetUseAutoMass(false);
    circle->Recreate();
    const float unitInertia = 0.5f * pi * 1.0f; // a unit-density disc of radius 1: m r^2 / 2
    rb->SetMass(10.0f);
    EXPECT_FLOAT_EQ(rb->GetBody()->GetMass(), 10.0f);
    // At density 1 the disc has mass pi and inertia pi / 2. Scaling by 10 / pi gives 5, which is m
    // r^2 / 2 for a mass of 10 and radius 1.
    EXPECT_NEAR(rb->GetBody()->GetInertia(), unitInertia * (10.0f / pi), 1e-3f);
}

TEST_F(Rigidbody2DTest, ScriptOperationsFollowTheBodyType)
{
    // The flag says whether the velocity setters log a message, and wantVy is the vertical
    // velocity after the impulse.
    struct Case { RigidbodyType2D type; bool warns; float wantVy; };
    const Case cases[] = {
        {kDynamicBody2D, false, 0.5f},  // impulse (0, 2) on mass 4
        {kKinematicBody2D, false, 0.0f}, // forces do nothing
        {kStaticBody2D, true, 0.0f},
    };
    // The bodies of earlier cases stay at the same spot until TearDown, but none has a collider,
    // so they can't touch.
    for (const Case& c : cases)
    {
        GameObject& go = Make(Vector3f(0, 0, 0), false);
        Rigidbody2D* rb = go.QueryComponent<Rigidbody2D>();
        rb->SetBodyType(c.type);
        rb->SetMass(4.0f);
        // An impulse changes the velocity at once, by 2 / 4 = 0.5 for the dynamic body, so no
        // simulation step is needed before reading it.
        rb->AddForce(Vector2f(0, 2), kForceMode2DImpulse);
        EXPECT_NEAR(rb->GetVelocity().y, c.wantVy, 1e-6f);
        // Starts after the impulse, so the messages counted below come from the two velocity
        // setters.
        LogCapture log;
        rb->SetVelocity(Vector2f(1, 0));
        rb->SetAngularVelocity(90.0f);
        if (c.warns)
        {
            ASSERT_EQ(log.messages.size(), 2u);
            EXPECT_EQ(log.messages[0], "Cannot use 'velocity' on a static body.");
            EXPECT_EQ(log.messages[1], "Cannot use 'angularVelocity' on a static body.");
            // The refused call must leave the velocity at zero as well as log its message.
            EXPECT_EQ(rb->GetVelocity().x, 0.0f);
        }
        else
        {
            EXPECT_TRUE(log.messages.empty());
            EXPECT_FLOAT_EQ(rb->GetVelocity().x, 1.0f);
            EXPECT_NEAR(rb->GetAngularVelocity(), 90.0f, 1e-4f);
        }
    }
}

TEST_F(Rigidbody2DTest, FrozenAxesUseJointsAndStaticBodiesGetNone)
{
    // The two flags tell whether a joint is expected for x and for y.
    struct Case { int32_t constraints; RigidbodyType2D type; bool jointX, jointY; };
    const Case cases[] = {
        {kFreezePositionX, kDynamicBody2D, true, false},
        {kFreezePositionX | kFreezePositionY, kDynamicBody2D, true, true},
        {kFreezePositionX | kFreezePositionY, kStaticBody2D, false, false},
        {kFreezeRotation, kDynamicBody2D, false, false},
    };
    for (const Case& c : cases)
    {
        GameObject& go = Make(Vector3f(1, 10, 0), false);
        Rigidbody2D* rb = go.QueryComponent<Rigidbody2D>();
        rb->SetBodyType(c.type);
        rb->SetConstraints(c.constraints);
        // Joint 0 holds x and joint 1 holds y. A frozen rotation needs neither; it uses Box2D's
        // own fixed-rotation flag, checked below.
        EXPECT_EQ(rb->GetFreezeJoint(0) != nullptr, c.jointX);
        EXPECT_EQ(rb->GetFreezeJoint(1) != nullptr, c.jointY);
        EXPECT_EQ(rb->GetBody()->IsFixedRotation(), (c.constraints & kFreezeRotation) != 0);
    }
    // A falling body with x frozen keeps its x while pushed sideways.
    GameObject& go = Make(Vector3f(1, 10, 0), false);
    Rigidbody2D* rb = go.QueryComponent<Rigidbody2D>();
    rb->SetConstraints(kFreezePositionX);
    // Pushes along the frozen axis. Unhindered, the body would travel 5 x 0.6 = 3 units during the
    // steps below, so staying at x = 1 shows the joint at work.
    rb->SetVelocity(Vector2f(5, 0));
    const b2Vec2 gravity = World()->GetGravity();
    World()->SetGravity(b2Vec2(0.0f, -9.81f));
    // Steps the Box2D world directly, without the manager: 30 steps of 0.02 are 0.6 seconds,
    // enough to fall more than one unit.
    for (int i = 0; i < 30; ++i)
        World()->Step(0.02f, 8, 3);
    // Put back before the checks, since the world is shared with the other tests and its gravity
    // would carry over.
    World()->SetGravity(gravity);
    EXPECT_NEAR(rb->GetPosition().x, 1.0f, 1e-3f);
    EXPECT_LT(rb->GetPosition().y, 10.0f);
}

TEST_F(Rigidbody2DTest, StartAsleepPutsARestingBodyToSleepOnLoad)
{
    GameObject& go = Make(Vector3f(0, 0, 0), false);
    Rigidbody2D* rb = go.QueryComponent<Rigidbody2D>();
    // Written straight into the field, as loaded data would be; the mode takes effect in the
    // AwakeFromLoad that follows.
    rb->m_SleepingMode = kStartAsleep;
    rb->AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_TRUE(rb->IsSleeping());
    // Setting a velocity other than zero wakes the body, which prepares the second load below.
    rb->SetVelocity(Vector2f(0, 3));
    EXPECT_FALSE(rb->IsSleeping());
    rb->AwakeFromLoad(kDefaultAwakeFromLoad); // moving: only the flag
    EXPECT_FALSE(rb->IsSleeping());
    // This mode reaches Box2D as its permission to sleep, so the body can't doze off later either.
    rb->SetSleepMode(kNeverSleep);
    EXPECT_FALSE(rb->GetBody()->IsSleepingAllowed());
}

// Rigid bodies added and removed above a collider and a nested rigid body: the
// collider moves to the nearest rigid body left above it (the ground when none),
// and the nested body takes the nearest one left above it as its parent.
TEST_F(Rigidbody2DTest, BodiesAddedOrRemovedAboveResettleCollidersAndNestedBodies)
{
    // top > middle (circle) > nested (rigid body, circle) > leaf (circle)
    const char* plain[] = {"Transform"};
    // Middle, nested and leaf all begin with a circle and no rigid body; the test adds the bodies
    // afterwards, into a finished hierarchy.
    const char* withCircle[] = {"Transform", "CircleCollider2D"};
    GameObject& top = CreateGameObject("Top", plain, 1);
    // The other three objects are not listed, as they become descendants of this one below.
    m_Objects.push_back(&top);
    GameObject& middle = CreateGameObject("Middle", withCircle, 2);
    GameObject& nested = CreateGameObject("Nested", withCircle, 2);
    GameObject& leaf = CreateGameObject("Leaf", withCircle, 2);
    middle.QueryComponent<Transform>()->SetParent(top.QueryComponent<Transform>());
    nested.QueryComponent<Transform>()->SetParent(middle.QueryComponent<Transform>());
    leaf.QueryComponent<Transform>()->SetParent(nested.QueryComponent<Transform>());
    // Added once the chain is complete, so the circles of nested and leaf settle on it, while the
    // middle circle above it stays on the ground.
    auto* nestedBody = static_cast<Rigidbody2D*>(AddComponentByName(nested, "Rigidbody2D", nullptr));
    nestedBody->SetBodyType(kKinematicBody2D);
    CircleCollider2D* middleCircle = middle.QueryComponent<CircleCollider2D>();
    CircleCollider2D* leafCircle = leaf.QueryComponent<CircleCollider2D>();
    ASSERT_EQ(middleCircle->GetAttachedRigidbody(false), nullptr);
    ASSERT_EQ(nestedBody->GetParentRigidbody(), nullptr);

    // The table below stores the addresses of these two pointers and not their values. Its rows
    // can therefore name bodies that don't exist yet, and a lookup finds whichever body is there
    // at that moment.
    Rigidbody2D* topBody = nullptr;
    Rigidbody2D* middleBody = nullptr;
    // Each body's material tells which one the middle collider took its friction from.
    PhysicsMaterial2D* topMaterial = Object::Produce<PhysicsMaterial2D>();
    PhysicsMaterial2D* middleMaterial = Object::Produce<PhysicsMaterial2D>();
    // The two values differ from each other and from the ground's 0.4, so the friction alone tells
    // where the middle collider ended up.
    topMaterial->m_Friction = 0.7f;
    middleMaterial->m_Friction = 0.2f;
    struct Change
    {
        const char* what;
        GameObject* holder;
        bool add;
        Rigidbody2D** made;
        PhysicsMaterial2D* material;
        Rigidbody2D** middleOn; // null: the ground
        Rigidbody2D** parent;   // null: none
        float middleFriction;   // after a removal, from the body it went to (0.4: the ground's default)
    };
    // The order matters, as each row starts from the state the one before it left: a body on top,
    // a second one between, then the one between removed, then the top one. The 0.0 friction in
    // the adding rows is never compared.
    const Change changes[] = {
        {"added on top", &top, true, &topBody, topMaterial, &topBody, &topBody, 0.0f},
        {"added between", &middle, true, &middleBody, middleMaterial, &middleBody, &middleBody, 0.0f},
        {"removed between", &middle, false, &middleBody, nullptr, &topBody, &topBody, 0.7f},
        {"removed on top", &top, false, &topBody, nullptr, nullptr, nullptr, 0.4f},
    };
    for (const Change& change : changes)
    {
        SCOPED_TRACE(change.what);
        if (change.add)
        {
            *change.made = static_cast<Rigidbody2D*>(AddComponentByName(*change.holder, "Rigidbody2D", nullptr));
            (*change.made)->m_Material = change.material;
            (*change.made)->SetBodyType(kKinematicBody2D);
        }
        else
        {
            // Set to null right after this call, so that no later row can reach the destroyed body
            // through the table.
            DestroyObjectHighLevel(*change.made);
            *change.made = nullptr;
        }
        Rigidbody2D* expectedOn = change.middleOn != nullptr ? *change.middleOn : nullptr;
        EXPECT_EQ(middleCircle->GetAttachedRigidbody(false), expectedOn);
        ASSERT_EQ(middleCircle->GetFixtures().size(), 1u);
        // Compares the Box2D body as well as the attached rigid body, so a collider that updated
        // one and not the other is caught.
        EXPECT_EQ(middleCircle->GetFixtures()[0]->GetBody(), expectedOn != nullptr ? expectedOn->GetBody() : Ground());
        // Compared after removals only, since an added body gets its material after the component
        // exists. When the middle body goes, 0.2 would mean stale friction; 0.7 shows that the top
        // body's material was applied.
        if (!change.add)
        {
            EXPECT_FLOAT_EQ(middleCircle->GetFixtures()[0]->GetFriction(), change.middleFriction);
        }
        // The nested body's parent follows the same search as the collider: the nearest rigid body
        // above it, or null.
        EXPECT_EQ(nestedBody->GetParentRigidbody(), change.parent != nullptr ? *change.parent : nullptr);
        // The nested body keeps its own colliders.
        EXPECT_EQ(leafCircle->GetAttachedRigidbody(false), nestedBody);
        EXPECT_EQ(nested.QueryComponent<CircleCollider2D>()->GetAttachedRigidbody(false), nestedBody);
    }
    // Deleted last: the bodies that pointed at the materials were destroyed in the two removal
    // rows.
    DeleteObjectAndUnregister(topMaterial);
    DeleteObjectAndUnregister(middleMaterial);
}
// A fully bouncy ball dropped on the ground hits it at about 4.4 units/s: it bounces
// only when the velocity threshold is below that, also when the threshold changes
// after the fixtures and their contact exist, in either step.
TEST_F(Rigidbody2DTest, BouncesOnlyAboveTheVelocityThreshold)
{
    // One threshold is in force while the objects are made, and the other is applied shortly
    // before landing. The ourStep flag selects the step implementation.
    struct Case { const char* what; float atCreation, later; bool ourStep, bounces; };
    const Case cases[] = {
        {"default threshold", 1.0f, 1.0f, false, true},
        {"threshold above the impact speed", 10.0f, 10.0f, false, false},
        {"raised just before the ball lands", 1.0f, 10.0f, false, false},
        {"lowered just before the ball lands", 10.0f, 1.0f, false, true},
        {"our step, default threshold", 1.0f, 1.0f, true, true},
        {"our step, threshold above the impact speed", 10.0f, 10.0f, true, false},
    };
    PhysicsMaterial2D* bouncy = Object::Produce<PhysicsMaterial2D>();
    // Shared by the balls of all cases, so it is left to TearDown, which deletes loose objects
    // after game objects.
    m_Loose.push_back(bouncy);
    bouncy->m_Bounciness = 1.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Lives for one round of the loop, so each case begins with settings of its own and no
        // threshold carries over to the next.
        ScopedPhysics2DSettings settings;
        // Set before the ground and the ball exist, so their fixtures and contact are made under
        // the first threshold.
        settings->m_VelocityThreshold = c.atCreation;
        settings.UseOurStep(c.ourStep);
        const char* components[] = {"Transform", "BoxCollider2D"};
        GameObject& ground = CreateGameObject("Ground", components, 2);
        // Centred on the origin with height 1, so its top is at y = 0.5. The ball's centre falls
        // from 2 to about 1, and that one unit gives the impact speed of about 4.4.
        ground.QueryComponent<BoxCollider2D>()->SetSize(Vector2f(10, 1));
        GameObject& ball = Make(Vector3f(0, 2, 0), true);
        CircleCollider2D* circle = ball.QueryComponent<CircleCollider2D>();
        circle->m_Material = bouncy;
        // The material was written into the field directly, so the existing fixture takes on its
        // bounciness through this call.
        circle->ApplyMaterial();
        b2Body* body = ball.QueryComponent<Rigidbody2D>()->GetBody();
        ASSERT_NE(body, nullptr);
        PhysicsManager2D* manager = GetPhysicsManager2D();
        PhysicsScene2D* scene = manager->GetPhysicsScene(manager->GetDefaultPhysicsScene());
        // Down to just above the ground: the contact exists before the ball lands.
        while (body->GetPosition().y > 0.6f + 0.5f && body->GetContactList() == nullptr)
            ASSERT_TRUE(manager->Simulate(scene, 0.01f));
        // The ball is still above the ground here. Changing the field is not enough: AwakeFromLoad
        // passes the new threshold on to the contact that already exists.
        if (c.later != c.atCreation)
        {
            settings->m_VelocityThreshold = c.later;
            settings->AwakeFromLoad(kDefaultAwakeFromLoad);
        }
        bool bounced = false;
        for (int i = 0; i < 60 && !bounced; ++i)
        {
            ASSERT_TRUE(manager->Simulate(scene, 0.01f));
            // A falling ball has a negative y velocity and a resting one is near zero, so more
            // than 1 upwards can only be a rebound. The 60 steps cover 0.6 seconds, ample for the
            // short rest of the fall.
            bounced = body->GetLinearVelocity().y > 1.0f;
        }
        EXPECT_EQ(bounced, c.bounces);
        // Make put the ball at the end of the list. It is taken out before being destroyed here,
        // so TearDown doesn't destroy it a second time. The ground was never listed. Both must go
        // before the next case sets up its own at the same place.
        m_Objects.pop_back();
        DestroyObjectHighLevel(&ball);
        DestroyObjectHighLevel(&ground);
    }
}
} // namespace
