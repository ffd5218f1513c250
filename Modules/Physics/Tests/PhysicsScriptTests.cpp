// Script handlers of the 3D physics messages: OnCollisionEnter takes a
// Collision told from its own side (the other body and collider, normals and
// relative velocity towards it), a new one per message or, with
// "m_ReuseCollisionCallbacks", one object and one point array for all;
// OnControllerColliderHit takes one ControllerColliderHit per hit of a move,
// and a handler that disables the controller ends the move's dispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/Public/CharacterController.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics/Public/Collision.h"
#include "Modules/Physics/Public/Joint.h"
#include "Modules/Physics/Public/PhysicsQuery.h"
#include "Modules/Physics/Public/Rigidbody.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/PhysicsModule/Physics.h"
#include "ScriptAPI/PhysicsModule/Physics2D.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"
#include "Modules/Physics2D/Public/Collider2D.h"
#include "Modules/Physics2D/Tests/Physics2DTestSettings.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/CircleCollider2D.h"

namespace PhysicsScriptTest
{
namespace S = SedgeEngine;

// Runs script classes against the physics engine and checks what their handlers and queries
// receive. Listener's handlers copy each message into global lists while the message is running,
// and the tests read those lists after the simulation or move has returned. PhysicsScriptFixture
// installs a fresh PhysicsManager per test and attaches a Listener to the objects it makes.
// PhysicsQueryScriptTest builds on it with a fixed row of shapes in both the 3D and the 2D world,
// which the query tests cast into. The script assembly must be registered and started before an
// object can take a Listener.
struct SeenCollision
{
    S::GameObject* receiver;
    // Kept to compare identities: in reuse mode the same object carries the next message, so its
    // content is copied into the fields below.
    S::Collision* object;
    S::Collider* collider;
    S::Rigidbody* rigidbody;
    S::Vector3 relativeVelocity;
    int32_t contactCount;
    // The array behind the collision, not a copy; the reuse test reads its length after the
    // messages.
    sr::Array<S::ContactPoint>* contacts;
    // Copied by value while the handler runs, because a reused array may be filled again by the
    // next message.
    std::vector<S::ContactPoint> points;
    // "contacts" read twice answers one array, as long as the points.
    bool contactsKept = false;
};
std::vector<SeenCollision> g_Collisions;

// One controller hit as its handler saw it, copied out so that nothing depends on the hit object
// after the call.
struct SeenHit
{
    S::CharacterController* controller;
    S::Collider* collider;
    S::Vector3 normal;
    S::Vector3 moveDirection;
    float moveLength;
};
std::vector<SeenHit> g_Hits;
// "<own object> <message> <other object or force>"
std::vector<std::string> g_Told;
// Makes OnControllerColliderHit disable the controller that reported the hit. SetUp puts it back
// to false, since globals outlive the fixture.
bool g_DisableOnHit = false;
// Makes OnCollisionEnter try to destroy the other collider while the collision messages are still
// being sent.
bool g_DestroyOtherAtOnce = false;

// Holds no state of its own: what it is told goes into the global lists, so a test can read
// messages of several objects in the order they came.
struct Listener : S::MonoBehaviour
{
    void OnCollisionEnter(S::Collision* collision)
    {
        // The initializer stops before contactsKept, which keeps its default of false. A null
        // collision is still recorded, with empty fields.
        SeenCollision s{get_gameObject(), collision, nullptr, nullptr, {}, 0, nullptr, {}};
        if (collision != nullptr)
        {
            s.collider = collision->get_collider();
            s.rigidbody = collision->get_rigidbody();
            s.relativeVelocity = collision->get_relativeVelocity();
            s.contactCount = collision->get_contactCount();
            // Taken from the fields and not from get_contacts: in reuse mode the backing array has
            // 64 entries, while get_contacts answers an array cut to the count.
            s.contacts = collision->m_ReusedContacts != nullptr ? collision->m_ReusedContacts : collision->m_LegacyContacts;
            for (int32_t i = 0; i < s.contactCount; ++i)
                s.points.push_back(collision->GetContact(i));
            sr::Array<S::ContactPoint>* first = collision->get_contacts();
            // Two reads must give the same pointer, so a script that reads the property in a loop
            // does not get a new array per read.
            s.contactsKept = first == collision->get_contacts() && first->get_Length() == s.contactCount;
        }
        // Recorded before the destroy attempt below, so the entry is complete whatever that
        // attempt does.
        g_Collisions.push_back(s);
        if (g_DestroyOtherAtOnce && s.collider != nullptr)
            S::Object::DestroyImmediate(s.collider);
    }
    void OnTriggerEnter(S::Collider* other)
    {
        // The receiver's name comes first, so one list can hold both sides of a trigger pair and
        // still tell them apart.
        g_Told.push_back(sr::ToUtf8(get_name()) + " OnTriggerEnter " + (other != nullptr ? sr::ToUtf8(other->get_name()) : "null"));
    }
    void OnTriggerExit(S::Collider* other)
    {
        g_Told.push_back(sr::ToUtf8(get_name()) + " OnTriggerExit " + (other != nullptr ? sr::ToUtf8(other->get_name()) : "null"));
    }
    // The fraction is cut off: a force of 512.7 is told as 512. The joint test reads the number
    // back from the text.
    void OnJointBreak(float force) { g_Told.push_back(sr::ToUtf8(get_name()) + " OnJointBreak " + std::to_string(int(force))); }
    void OnControllerColliderHit(S::ControllerColliderHit* hit)
    {
        // A null hit leaves no entry, so the tests may count g_Hits as real hits.
        if (hit == nullptr)
            return;
        g_Hits.push_back(SeenHit{hit->get_controller(), hit->get_collider(), hit->get_normal(), hit->get_moveDirection(),
            hit->get_moveLength()});
        // Comes after the hit is stored, so the hit that stops the move is itself counted.
        if (g_DisableOnHit)
            hit->get_controller()->set_enabled(false);
    }
};

// What the query script printed, one line per query.
std::vector<std::string> g_Printed;

// One decimal is enough to compare distances as text: 4.5 and 4.4999 both print as 4.5. Text
// longer than 31 characters is cut by snprintf.
std::string Fixed1(float v)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", double(v));
    return text;
}

// A script that asks both physics worlds through the static query API and prints
// what each query met: names by distance (with it) or by the order answered.
struct QueryPrinter : S::MonoBehaviour
{
    static std::string NameOf(S::Component* c) { return c != nullptr ? sr::ToUtf8(c->get_gameObject()->get_name()) : "null"; }
    // Goes to the list the test compares and also to the test's output.
    void Print(const std::string& line)
    {
        g_Printed.push_back(line);
        std::printf("%s\n", line.c_str());
    }
    void PrintHits()
    {
        const S::Vector3 origin{0, 0, 0}, forward{0, 0, 1};
        // Triggers are asked for outright, so the manager's own trigger setting plays no part. The
        // default layers leave out the box on layer 2.
        sr::Array<S::RaycastHit>* all = S::Physics::RaycastAll(origin, forward, 100.0f, S::Physics::DefaultRaycastLayers,
            S::QueryTriggerInteraction::Collide);
        // Copied so that sorting does not touch the script array. The sort also makes the printed
        // line independent of the order in which RaycastAll answers.
        std::vector<S::RaycastHit> hits(all->data(), all->data() + all->get_Length());
        std::sort(hits.begin(), hits.end(), [](const S::RaycastHit& a, const S::RaycastHit& b) { return a.get_distance() < b.get_distance(); });
        std::string line = "Physics.RaycastAll";
        for (const S::RaycastHit& h : hits)
            line += " " + NameOf(h.get_collider()) + "@" + Fixed1(h.get_distance());
        Print(line);
        // With no distance or mask given, the call's defaults apply, and the box on layer 2 is
        // passed over.
        const S::RaycastHit2D hit2D = S::Physics2D::Raycast(S::Vector2{0, 0}, S::Vector2{1, 0});
        Print("Physics2D.Raycast " + (hit2D.get_collider() != nullptr ? NameOf(hit2D.get_collider()) + "@" + Fixed1(hit2D.get_distance())
                                                                     : std::string("none")));
        // The circle reaches from x 4.5 to 10.5, over the wall at 5 and the coin at 10. The names
        // are printed in the order answered, because that order is what the test checks.
        sr::Array<S::Collider2D*>* inCircle = S::Physics2D::OverlapCircleAll(S::Vector2{7.5f, 0}, 3.0f);
        line = "Physics2D.OverlapCircleAll";
        for (int32_t i = 0; i < inCircle->get_Length(); ++i)
            line += " " + NameOf(inCircle->data()[i]);
        Print(line);
    }
};

void Register(sr::Image* image)
{
    // The physics assemblies come before the test classes, whose handlers take types from them.
    S::RegisterPhysicsModule(sr::GetOrCreateImage(S::kPhysicsModuleAssembly));
    S::RegisterPhysics2DModule(sr::GetOrCreateImage(S::kPhysics2DModuleAssembly));
    // No method is named for QueryPrinter, since the test calls PrintHits directly from C++.
    // Listener's handlers are registered by name so that engine messages can reach them.
    sr::DefineClass<QueryPrinter, S::MonoBehaviour>(image, "PhysicsScriptTest", "QueryPrinter");
    sr::DefineClass<Listener, S::MonoBehaviour>(image, "PhysicsScriptTest", "Listener")
        .Method<&Listener::OnCollisionEnter>("OnCollisionEnter", {"collision"})
        .Method<&Listener::OnTriggerEnter>("OnTriggerEnter", {"other"})
        .Method<&Listener::OnTriggerExit>("OnTriggerExit", {"other"})
        .Method<&Listener::OnJointBreak>("OnJointBreak", {"breakForce"})
        .Method<&Listener::OnControllerColliderHit>("OnControllerColliderHit", {"hit"});
}
} // namespace PhysicsScriptTest

namespace
{
using namespace PhysicsScriptTest;

// The script object that stands for a native one. Tests compare it by address with the pointers a
// handler received.
ScriptingObjectPtr WrapperOf(Object* o)
{
    return ScriptingWrapperFor(o);
}

// Gives each test its own PhysicsManager in the engine's manager slot, so settings changed by one
// test, such as reuse mode, end with it.
class PhysicsScriptFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Runs once for the suite, because the scripting runtime and its classes are shared by the
        // suite's tests.
        ASSERT_TRUE(StartScriptingWithTestAssembly("PhysicsScriptTest.dll", &::PhysicsScriptTest::Register));
        UseTestAssemblies({"PhysicsScriptTest.dll", S::kPhysicsModuleAssembly, S::kPhysics2DModuleAssembly});
    }
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        // The manager in place is remembered so that TearDown can put it back.
        m_Previous = ManagerInstanceAt(kPhysicsManager);
        m_Manager = Object::Produce<PhysicsManager>();
        m_Manager->Reset();
        SetManagerInstance(kPhysicsManager, m_Manager);
        // The lists are global and would otherwise still hold the previous test's messages.
        g_Collisions.clear();
        g_Hits.clear();
        g_Told.clear();
        g_DisableOnHit = false;
        g_DestroyOtherAtOnce = false;
    }
    void TearDown() override
    {
        // The objects go first, while the manager they were simulated under is still installed,
        // and newest first, so that children parented to earlier objects go before them.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
        ReleaseScriptCollisionCache();
        // The slot gets the old manager back before the test's own is deleted, so it does not
        // point at a dead object.
        SetManagerInstance(kPhysicsManager, m_Previous);
        DeleteObjectAndUnregister(m_Manager);
    }
    // Creates an object with the named components, places it, adds a Listener and pushes the
    // position into the physics scene. Objects made here report their own messages, so a contact
    // between two of them yields one entry per side.
    GameObject& Make(const char* name, std::vector<const char*> components, const Vector3f& at)
    {
        GameObject& go = CreateGameObject(name, components.data(), int(components.size()));
        m_Objects.push_back(&go);
        go.QueryComponent<Transform>()->SetPosition(at);
        AddScriptComponentForTests(go, "PhysicsScriptTest.dll", "PhysicsScriptTest", "Listener");
        PhysicsManager::SyncTransforms();
        return go;
    }
    // A box dropped onto a ground box; steps until both have been told.
    void DropBox(GameObject*& ground, GameObject*& box)
    {
        ground = &Make("ground", {"Transform", "BoxCollider"}, Vector3f(0, 0, 0));
        // Ten wide and one high, so the top is at y 0.5. The unit box starts with its underside at
        // 1.6 - 0.5 = 1.1 and has 0.6 to fall.
        ground->QueryComponent<BoxCollider>()->SetSize(Vector3f(10, 1, 10));
        box = &Make("box", {"Transform", "BoxCollider", "Rigidbody"}, Vector3f(0, 1.6f, 0));
        // Ends as soon as both sides have reported. The limit of 200 steps of 0.02 is 4 simulated
        // seconds, so a missing message fails the caller's count check instead of hanging the
        // test.
        for (int i = 0; i < 200 && g_Collisions.size() < 2; ++i)
            PhysicsManager::Simulate(0, 0.02f);
    }
    std::vector<GameObject*> m_Objects;
    Object* m_Previous = nullptr;
    PhysicsManager* m_Manager = nullptr;
};

// Looks at one contact from both ends: who received it, whom it names as the other side, and which
// way the normals and the relative velocity point.
TEST_F(PhysicsScriptFixture, EachSideReceivesTheCollisionFromItsOwnSide)
{
    GameObject* ground = nullptr;
    GameObject* box = nullptr;
    DropBox(ground, box);
    ASSERT_EQ(g_Collisions.size(), 2u);
    const int32_t groundCollider = ground->QueryComponent<BoxCollider>()->GetInstanceID();
    const int32_t boxCollider = box->QueryComponent<BoxCollider>()->GetInstanceID();
    for (const SeenCollision& s : g_Collisions)
    {
        // The order in which the two sides are told is not assumed; each entry is matched to its
        // object by the script wrapper.
        const bool atBox = reinterpret_cast<ScriptingObjectPtr>(s.receiver) == WrapperOf(box);
        ASSERT_TRUE(atBox || reinterpret_cast<ScriptingObjectPtr>(s.receiver) == WrapperOf(ground));
        // The other side: the box is told of the ground (no body), the ground of the box and its body.
        EXPECT_EQ(reinterpret_cast<ScriptingObjectPtr>(s.collider),
            WrapperOf(atBox ? static_cast<Object*>(ground->QueryComponent<BoxCollider>()) : box->QueryComponent<BoxCollider>()));
        // The ground has no Rigidbody, so the box reads null here, while the ground reads the
        // box's body.
        EXPECT_EQ(reinterpret_cast<ScriptingObjectPtr>(s.rigidbody), atBox ? nullptr : WrapperOf(box->QueryComponent<Rigidbody>()));
        // Without this the loop over the points could pass by having nothing to check.
        ASSERT_GT(s.contactCount, 0);
        EXPECT_TRUE(s.contactsKept);
        for (const S::ContactPoint& p : s.points)
        {
            // "This" and "other" swap with the receiver, so for the same contact the two sides
            // carry the same two IDs in opposite places.
            EXPECT_EQ(p.m_ThisColliderInstanceID, atBox ? boxCollider : groundCollider);
            EXPECT_EQ(p.m_OtherColliderInstanceID, atBox ? groundCollider : boxCollider);
            // The normal points from the other side towards the receiver.
            EXPECT_NEAR(p.get_normal().y, atBox ? 1.0f : -1.0f, 1e-3f);
        }
    }
    // Each side sees the other's velocity minus its own.
    EXPECT_EQ(g_Collisions[0].relativeVelocity.y, -g_Collisions[1].relativeVelocity.y);
    // Compared exactly, without a tolerance: the two sides must be the same number with its sign
    // turned.
    EXPECT_EQ(g_Collisions[0].relativeVelocity.x, -g_Collisions[1].relativeVelocity.x);
    // Outside reuse mode a handler may keep its collision, so the two messages must not share an
    // object or an array.
    EXPECT_NE(g_Collisions[0].object, g_Collisions[1].object);
    EXPECT_NE(g_Collisions[0].contacts, g_Collisions[1].contacts);
}

TEST_F(PhysicsScriptFixture, ReuseModeHandsTheSameObjectAndArrayToEveryMessage)
{
    // Must be set before the drop, since the messages are built while the simulation runs.
    m_Manager->SetReuseCollisionCallbacks(true);
    GameObject* ground = nullptr;
    GameObject* box = nullptr;
    DropBox(ground, box);
    ASSERT_EQ(g_Collisions.size(), 2u);
    EXPECT_EQ(g_Collisions[0].object, g_Collisions[1].object);
    EXPECT_EQ(g_Collisions[0].contacts, g_Collisions[1].contacts);
    ASSERT_NE(g_Collisions[0].contacts, nullptr);
    EXPECT_EQ(g_Collisions[0].contacts->get_Length(), 64); // longer than the count; the count says how many
    // The object is the same, but the colliders were copied inside each handler, so the two
    // records still differ.
    EXPECT_NE(g_Collisions[0].collider, g_Collisions[1].collider);
    EXPECT_TRUE(g_Collisions[0].contactsKept && g_Collisions[1].contactsKept) << "a copy of the count, kept per message";
}

// Both handlers call DestroyImmediate on the collider they met. The engine refuses and logs it, so
// the second side can still be told about a pair that exists.
TEST_F(PhysicsScriptFixture, AHandlerCannotDestroyAColliderAtOnceDuringTheMessages)
{
    // Starts before the drop so that the refusal logged during the simulation is caught.
    gameobject_test::LogCapture log;
    g_DestroyOtherAtOnce = true;
    GameObject* ground = nullptr;
    GameObject* box = nullptr;
    DropBox(ground, box);
    ASSERT_EQ(g_Collisions.size(), 2u) << "both sides are told; neither collider went";
    EXPECT_NE(ground->QueryComponent<BoxCollider>(), nullptr);
    EXPECT_NE(box->QueryComponent<BoxCollider>(), nullptr);
    EXPECT_TRUE(log.Contains("Destroying components immediately is not permitted during physics trigger/contact"));
}

TEST_F(PhysicsScriptFixture, AControllerWalkingIntoAWallIsToldOfEachHit)
{
    GameObject& ground = Make("ground", {"Transform", "BoxCollider"}, Vector3f(0, -0.5f, 0));
    // One high and centred at y -0.5, so the walking surface is at y 0.
    ground.QueryComponent<BoxCollider>()->SetSize(Vector3f(40, 1, 40));
    GameObject& wall = Make("wall", {"Transform", "BoxCollider"}, Vector3f(2, 1, 0));
    // One thick and centred at x 2, so the face towards the walker is at x 1.5.
    wall.QueryComponent<BoxCollider>()->SetSize(Vector3f(1, 2, 10));
    GameObject& walker = Make("walker", {"Transform", "CharacterController"}, Vector3f(0, 1.1f, 0));
    CharacterController& controller = *walker.QueryComponent<CharacterController>();
    // 40 moves of 0.1 ask for 4 units along x, far beyond the wall's face, so the later moves
    // press against it. The downward part of each move keeps the walker on the ground.
    for (int i = 0; i < 40; ++i)
        controller.Move(Vector3f(0.1f, -0.2f, 0));
    ASSERT_FALSE(g_Hits.empty());
    bool wallSeen = false;
    for (const SeenHit& h : g_Hits)
    {
        EXPECT_EQ(reinterpret_cast<ScriptingObjectPtr>(h.controller), WrapperOf(&controller));
        // The length is that of the whole move asked for, sqrt(0.01 + 0.04) = about 0.224, even
        // where the direction below covers just the sideways part.
        EXPECT_NEAR(h.moveLength, std::sqrt(0.1f * 0.1f + 0.2f * 0.2f), 1e-4f);
        if (reinterpret_cast<ScriptingObjectPtr>(h.collider) == WrapperOf(wall.QueryComponent<BoxCollider>()))
        {
            wallSeen = true;
            // The normal points from the wall back at the walker, against the walking direction.
            EXPECT_NEAR(h.normal.x, -1.0f, 1e-3f);
            EXPECT_NEAR(h.moveDirection.x, 1.0f, 1e-3f);
        }
        else
            EXPECT_EQ(reinterpret_cast<ScriptingObjectPtr>(h.collider), WrapperOf(ground.QueryComponent<BoxCollider>()));
    }
    // Ground hits alone would satisfy the loop, so the wall has to be seen explicitly.
    EXPECT_TRUE(wallSeen);
}

// The handler switches the controller off in the middle of Move. Move must then stop telling hits
// and must not write a position or velocity for a controller that is gone.
TEST_F(PhysicsScriptFixture, AHandlerThatDisablesTheControllerEndsTheMove)
{
    GameObject& ground = Make("ground", {"Transform", "BoxCollider"}, Vector3f(0, -0.5f, 0));
    ground.QueryComponent<BoxCollider>()->SetSize(Vector3f(40, 1, 40));
    GameObject& walker = Make("walker", {"Transform", "CharacterController"}, Vector3f(0, 1.1f, 0));
    CharacterController& controller = *walker.QueryComponent<CharacterController>();
    Transform& t = *walker.QueryComponent<Transform>();
    g_DisableOnHit = true;
    const Vector3f before = t.GetPosition();
    // Steep enough to reach the ground from y 1.1, so at least one hit is dispatched.
    controller.Move(Vector3f(0.1f, -0.5f, 0));
    ASSERT_EQ(g_Hits.size(), 1u) << "the first hit's handler ends the dispatch";
    // Disabling the component released its controller in the kit, which is why the rest of the
    // move has nothing to read from.
    EXPECT_EQ(controller.GetKitController(), nullptr);
    EXPECT_EQ(t.GetPosition(), before) << "the move's results are not written";
    EXPECT_EQ(controller.GetVelocity(), Vector3f(0, 0, 0));
}
// The first half drops a ball through a trigger zone, and the second overloads a spring joint. The
// handlers' text in g_Told shows which argument each message carried.
TEST_F(PhysicsScriptFixture, TriggerAndJointBreakHandlersTakeTheColliderAndTheForce)
{
    gameobject_test::LogCapture log;
    GameObject& zone = Make("zone", {"Transform", "BoxCollider"}, Vector3f(0, 0, 0));
    zone.QueryComponent<BoxCollider>()->SetSize(Vector3f(4, 1, 4));
    // As a trigger the zone reports the ball without stopping it, so the ball also leaves at the
    // bottom and causes the exit messages.
    zone.QueryComponent<BoxCollider>()->SetIsTrigger(true);
    GameObject& ball = Make("ball", {"Transform", "SphereCollider", "Rigidbody"}, Vector3f(0, 2, 0));
    EXPECT_FALSE(log.Contains("The message may not have any parameters")) << "handlers with a parameter are accepted";
    // 150 steps of 0.02 are 3 simulated seconds, enough to fall from y 2 through a zone that ends
    // at y -0.5.
    for (int i = 0; i < 150; ++i)
        PhysicsManager::Simulate(0, 0.02f);
    // The whole list is compared, so a repeated message or a changed order fails too: the
    // trigger's side is told before the ball's, for enter and for exit.
    EXPECT_EQ(g_Told, (std::vector<std::string>{"zone OnTriggerEnter ball", "ball OnTriggerEnter zone", "zone OnTriggerExit ball",
                          "ball OnTriggerExit zone"}));

    // Clears the trigger messages so that the joint's message is the first entry. The weight is
    // placed at x 20, far outside the zone.
    g_Told.clear();
    GameObject& weight = Make("weight", {"Transform", "SphereCollider", "Rigidbody", "SpringJoint"}, Vector3f(20, 5, 0));
    // Sedge names the engine's joint here; the script class of the same name is reached through S.
    Sedge::SpringJoint& joint = *weight.QueryComponent<Sedge::SpringJoint>();
    joint.SetSpring(50.0f);
    joint.SetMaxDistance(0.0f);
    joint.SetAutoConfigureConnectedAnchor(true);
    joint.SetAutoConfigureConnectedAnchor(false);
    joint.SetBreakForce(100.0f);
    // The weight is carried 10 units away from where the joint was set up. With spring 50 the pull
    // is about 50 * 10 = 500, well over the break force of 100, so a single step breaks it.
    weight.QueryComponent<Transform>()->SetPosition(Vector3f(20, -5, 0));
    PhysicsManager::Simulate(0, 0.02f);
    ASSERT_EQ(g_Told.size(), 1u);
    // rfind with position 0 tests how the text begins. That prefix is 20 characters long, so
    // substr(20) below starts at the number.
    EXPECT_EQ(g_Told[0].rfind("weight OnJointBreak ", 0), 0u) << g_Told[0];
    EXPECT_GT(std::stoi(g_Told[0].substr(20)), 100) << "the force that broke it";
    (void)ball;
}
// Writes through the script classes and reads back from the engine's components, then casts rays
// at the same two objects. No step is simulated, so both bodies stay where they were made.
TEST_F(PhysicsScriptFixture, ScriptsSetJointsAndCastRaysThroughTheEngineCalls)
{
    GameObject& anchor = Make("anchor", {"Transform", "BoxCollider", "Rigidbody"}, Vector3f(0, 10, 0));
    GameObject& weight = Make("weight", {"Transform", "SphereCollider", "Rigidbody", "SpringJoint"}, Vector3f(0, 5, 0));
    Sedge::SpringJoint& joint = *weight.QueryComponent<Sedge::SpringJoint>();
    // The cast is unchecked; it holds because the wrapper belongs to a SpringJoint.
    auto* script = static_cast<S::SpringJoint*>(WrapperOf(&joint));
    ASSERT_NE(script, nullptr);
    script->set_spring(40.0f);
    script->set_damper(3.0f);
    script->set_maxDistance(2.5f);
    script->set_anchor(S::Vector3{0, 0.5f, 0});
    EXPECT_EQ(joint.GetSpring(), 40.0f);
    EXPECT_EQ(joint.GetDamper(), 3.0f);
    EXPECT_EQ(joint.GetMaxDistance(), 2.5f);
    EXPECT_EQ(joint.GetAnchor(), Vector3f(0, 0.5f, 0));
    EXPECT_EQ(script->get_connectedBody(), nullptr);
    auto* body = static_cast<S::Rigidbody*>(WrapperOf(anchor.QueryComponent<Rigidbody>()));
    script->set_connectedBody(body);
    EXPECT_EQ(joint.GetConnectedBody(), anchor.QueryComponent<Rigidbody>());
    // The same wrapper comes back, so scripts can compare bodies by reference.
    EXPECT_EQ(script->get_connectedBody(), body);
    script->set_connectedBody(nullptr);
    EXPECT_EQ(joint.GetConnectedBody(), nullptr) << "null clears the connection";

    // One collider's own cast, and every hit along a ray.
    auto* sphere = static_cast<S::Collider*>(WrapperOf(weight.QueryComponent<SphereCollider>()));
    S::RaycastHit hit{};
    EXPECT_TRUE(sphere->Raycast(S::Ray{S::Vector3{0, 5, -5}, S::Vector3{0, 0, 1}}, hit, 10.0f));
    // The sphere's surface is half a unit before its centre: from z -5 to z -0.5 is 4.5.
    EXPECT_NEAR(hit.m_Distance, 4.5f, 1e-3f);
    EXPECT_EQ(hit.m_Collider, sphere);
    // This ray runs through the anchor's box at y 10, but a collider's own Raycast tests that
    // collider alone.
    EXPECT_FALSE(sphere->Raycast(S::Ray{S::Vector3{0, 10, -5}, S::Vector3{0, 0, 1}}, hit, 10.0f)) << "the box is not this collider";
    // The struct still held the earlier hit, so these two checks show that a miss clears it.
    EXPECT_EQ(hit.m_Collider, nullptr);
    EXPECT_EQ(hit.m_Distance, 0.0f);
    // The direction has length 2 and need not be unit. Going down from y 20 the ray meets the box
    // at y 10 and the sphere at y 5.
    sr::Array<S::RaycastHit>* all = S::Physics::RaycastAll(S::Ray{S::Vector3{0, 20, 0}, S::Vector3{0, -2, 0}});
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->get_Length(), 2);
    // Searched instead of read by index, so the order of the hits does not matter here.
    std::vector<S::Component*> met = {all->data()[0].m_Collider, all->data()[1].m_Collider};
    EXPECT_NE(std::find(met.begin(), met.end(), sphere), met.end());
    sr::Array<S::RaycastHit>* none = S::Physics::RaycastAll(S::Ray{S::Vector3{50, 20, 0}, S::Vector3{0, -1, 0}});
    ASSERT_NE(none, nullptr) << "an empty array, not null";
    EXPECT_EQ(none->get_Length(), 0);
}
} // namespace

namespace
{
// Both worlds laid out along +z (3D) and +x (2D) for the query API's tests.
class PhysicsQueryScriptTest : public PhysicsScriptFixture
{
protected:
    void SetUp() override
    {
        // The base comes first: it makes sure the engine exists and installs the manager that the
        // scene setup needs.
        PhysicsScriptFixture::SetUp();
        // Held in an optional so that the settings begin here and end in TearDown, instead of
        // living as long as the fixture object.
        m_Settings2D.emplace();
        g_Printed.clear();
        // Named here so that the 2D classes are linked into this program and found by name.
        for (const TypeRecord* type : {BoxCollider2D::GetTypeStatic(), CircleCollider2D::GetTypeStatic(), Rigidbody2D::GetTypeStatic()})
            ASSERT_NE(type, nullptr);
    }
    void TearDown() override
    {
        // The 2D objects are destroyed while the 2D settings are still in force, and before the
        // base takes down the 3D side.
        for (auto it = m_Objects2D.rbegin(); it != m_Objects2D.rend(); ++it)
            DestroyObjectHighLevel(*it);
        m_Settings2D.reset();
        PhysicsScriptFixture::TearDown();
    }
    // Puts one 3D shape on the z axis. The layer, the trigger flag and the kinematic flag are set
    // after Make has synced, so a second sync follows them.
    GameObject& Solid(const char* name, const char* type, float z, int layer = 0, bool trigger = false, bool body = false)
    {
        std::vector<const char*> components = {"Transform", type};
        if (body)
            components.push_back("Rigidbody");
        GameObject& go = Make(name, components, Vector3f(0, 0, z));
        go.SetLayer(layer);
        // Asking for the base class finds the box or the sphere alike, whichever type was named.
        go.QueryComponent<Collider>()->SetIsTrigger(trigger);
        // Kinematic, so gravity does not pull the body off the ray.
        if (body)
            go.QueryComponent<Rigidbody>()->SetIsKinematic(true);
        PhysicsManager::SyncTransforms();
        return go;
    }
    // Puts one 2D shape on the x axis, with z as its depth. It goes into the separate list, so it
    // gets no Listener and the base's TearDown does not destroy it a second time.
    GameObject& Flat(const char* name, const char* type, float x, int layer = 0, float z = 0)
    {
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject(name, components, 1);
        m_Objects2D.push_back(&go);
        go.SetLayer(layer);
        go.QueryComponent<Transform>()->SetPosition(Vector3f(x, 0, z));
        // Added after the transform is placed, so the 2D component starts at its final position.
        AddComponentByName(go, type, nullptr);
        return go;
    }
    // The scene every query test uses.
    void Lay()
    {
        // The shapes reach half a unit towards the origin, so a ray from there meets them at 2.5,
        // 4.5, 6.5, 9.5 and 19.5. Layer 2 hides the first from the default mask, and layer 3 lets
        // "far" be picked out alone.
        Solid("hidden", "BoxCollider", 3, 2);
        Solid("near", "BoxCollider", 5);
        Solid("trigger", "BoxCollider", 7, 0, true);
        Solid("far", "SphereCollider", 10, 3);
        Solid("ball", "SphereCollider", 20, 0, false, true);
        Flat("hidden2D", "BoxCollider2D", 3, 2);
        // Overlaps come sorted by depth: the coin, further along, is nearer the camera.
        Flat("wall", "BoxCollider2D", 5, 0, 2);
        Flat("coin", "CircleCollider2D", 10, 0, -1);
    }
    template<class T>
    static T* Script(Object* o)
    {
        // Unchecked: T must be the script class that belongs to the native object's type.
        return static_cast<T*>(ScriptingWrapperFor(o));
    }
    std::vector<GameObject*> m_Objects2D;
    std::optional<ScopedPhysics2DSettings> m_Settings2D;
};

// Compares the printed lines as a whole, so an extra hit, a missing one or a changed order fails
// the test.
TEST_F(PhysicsQueryScriptTest, AScriptPrintsTheHitsOfBothWorlds)
{
    Lay();
    GameObject& go = CreateGameObject("printer", nullptr, 0);
    m_Objects.push_back(&go);
    // Returns the script instance itself, so PrintHits can be called without going through an
    // engine message.
    auto* printer = AddScriptForTests<QueryPrinter>(go, "PhysicsScriptTest.dll", "PhysicsScriptTest", "QueryPrinter");
    ASSERT_NE(printer, nullptr);
    printer->PrintHits();
    const std::vector<std::string> expected = {
        "Physics.RaycastAll near@4.5 trigger@6.5 far@9.5 ball@19.5",
        "Physics2D.Raycast wall@4.5",
        "Physics2D.OverlapCircleAll coin wall",
    };
    EXPECT_EQ(g_Printed, expected);
}

// Covers the forms of the 3D ray query, then overlaps and the sphere cast, all against the shapes
// from Lay. The manager's trigger switch is changed along the way and stays as last set for the
// checks that follow.
TEST_F(PhysicsQueryScriptTest, RayQueriesCheckTheirArgumentsAndFillTheirDefaults)
{
    Lay();
    const float inf = std::numeric_limits<float>::infinity();
    const S::Vector3 o{0, 0, 0}, z{0, 0, 1};
    auto name = [](S::Component* c) { return c != nullptr ? sr::ToUtf8(c->get_gameObject()->get_name()) : std::string("none"); };
    auto nearest = [&](S::Vector3 origin, S::Vector3 direction, float reach, int32_t mask, S::QueryTriggerInteraction q) {
        S::RaycastHit hit{};
        // Filled with a wrong value first, so the zero checked after a miss must have been written
        // by the call.
        hit.m_Distance = 99;
        const bool found = S::Physics::Raycast(origin, direction, hit, reach, mask, q);
        EXPECT_EQ(found, hit.get_collider() != nullptr);
        if (!found)
        {
            EXPECT_EQ(hit.m_Distance, 0.0f) << "a miss leaves the hit zeroed";
        }
        return name(hit.get_collider()) + (found ? "@" + Fixed1(hit.get_distance()) : "");
    };
    const int32_t def = S::Physics::DefaultRaycastLayers, all = S::Physics::AllLayers;
    using Q = S::QueryTriggerInteraction;
    // A direction of length 5 still answers 2.5 for "hidden", so distances are in world units;
    // measured in multiples of the direction it would be 0.5. The reach of 4 ends before the face
    // at 4.5.
    struct Case
    {
        const char* what;
        S::Vector3 direction;
        float reach;
        int32_t mask;
        Q triggers;
        bool globalTriggers;
        const char* expected;
    } cases[] = {
        {"a direction of no length meets nothing", {0, 0, 0}, inf, all, Q::Collide, true, "none"},
        {"a direction of the smallest float meets nothing", {0, 0, 1.401298e-45f}, inf, all, Q::Collide, true, "none"},
        {"a direction of length 5 is made unit", {0, 0, 5}, inf, all, Q::Collide, true, "hidden@2.5"},
        {"the default mask skips layer 2", z, inf, def, Q::UseGlobal, true, "near@4.5"},
        {"the mask naming only layer 3", z, inf, 1 << 3, Q::UseGlobal, true, "far@9.5"},
        {"out of reach", z, 4.0f, def, Q::UseGlobal, true, "none"},
        {"triggers hit when asked", {0, 0, 1}, inf, 1 << 0, Q::Collide, false, "near@4.5"},
        {"the global switch off leaves triggers out", {0, 0, 1}, inf, 1 << 0, Q::UseGlobal, false, "near@4.5"},
    };
    for (const Case& c : cases)
    {
        // Set for each row, since the manager keeps the switch from the row before.
        m_Manager->SetQueriesHitTriggers(c.globalTriggers);
        EXPECT_EQ(nearest(o, c.direction, c.reach, c.mask, c.triggers), c.expected) << c.what;
    }
    // From inside the trigger's reach: the global switch decides.
    const S::Vector3 betweenNearAndTrigger{0, 0, 6};
    m_Manager->SetQueriesHitTriggers(true);
    // From z 6 the near box is behind the ray. The trigger's face is 6.5 - 6 = 0.5 away, and "far"
    // is 9.5 - 6 = 3.5 away.
    EXPECT_EQ(nearest(betweenNearAndTrigger, z, inf, def, Q::UseGlobal), "trigger@0.5");
    // An explicit Ignore wins over the global switch, which is on at this point.
    EXPECT_EQ(nearest(betweenNearAndTrigger, z, inf, def, Q::Ignore), "far@3.5");
    m_Manager->SetQueriesHitTriggers(false);
    EXPECT_EQ(nearest(betweenNearAndTrigger, z, inf, def, Q::UseGlobal), "far@3.5");
    EXPECT_TRUE(S::Physics::Raycast(betweenNearAndTrigger, z)) << "the shortest form: any hit";
    EXPECT_FALSE(S::Physics::Raycast(o, S::Vector3{0, 1, 0}));

    // The all-hits and array forms.
    sr::Array<S::RaycastHit>* none = S::Physics::RaycastAll(o, S::Vector3{0, 0, 0});
    ASSERT_NE(none, nullptr) << "an empty array, not null";
    EXPECT_EQ(none->get_Length(), 0);
    EXPECT_EQ(S::Physics::RaycastAll(S::Ray{o, z})->get_Length(), 3) << "near, far, ball: layer 2 and triggers (switch off) left out";
    sr::Array<S::RaycastHit>* two = sr::Array<S::RaycastHit>::New(2);
    // The array's length caps the count. Nothing is said about which two of the three are kept, so
    // the check below asks just for a filled first entry.
    EXPECT_EQ(S::Physics::RaycastNonAlloc(S::Ray{o, z}, two), 2) << "three on the ray, room for two";
    EXPECT_NE(two->data()[0].get_collider(), nullptr);
    // A room of zero is a valid request that answers 0, unlike a null array, which raises.
    EXPECT_EQ(S::Physics::RaycastNonAlloc(S::Ray{o, z}, sr::Array<S::RaycastHit>::New(0)), 0);
    EXPECT_EQ(S::Physics::RaycastNonAlloc(o, S::Vector3{0, 0, 0}, two), 0);
    EXPECT_TRUE(Raises<System::ArgumentNullException>([&] { S::Physics::RaycastNonAlloc(S::Ray{o, z}, nullptr); }));

    // Overlaps: the two-argument sphere takes every layer, the ignore layer too.
    std::vector<std::string> found;
    // The sphere covers z 2.3 to 3.7, which touches "hidden" and stops short of "near" at 4.5.
    sr::Array<S::Collider*>* around = S::Physics::OverlapSphere(S::Vector3{0, 0, 3}, 0.7f);
    for (int32_t i = 0; i < around->get_Length(); ++i)
        found.push_back(name(around->data()[i]));
    EXPECT_EQ(found, std::vector<std::string>{"hidden"});

    // The box overlap and the sphere cast are the engine's (no shipped script calls them).
    const int32_t handle = m_Manager->GetDefaultPhysicsSceneHandle();
    // Counts the reports and ignores which collider came, since the two boxes below are placed to
    // meet one shape at most.
    struct Count : OverlapColliderCallback
    {
        int found = 0;
        void Found(Collider*) override { ++found; }
    } inBox, atEnd;
    // This box covers the same stretch of z around "hidden", but with the default mask, so layer 2
    // drops out and the count stays 0.
    PhysicsQuery::OverlapBoxWithCallback(handle, Vector3f(0, 0, 3), Vector3f(0.7f, 0.7f, 0.7f), Quaternionf::identity(), def,
        kQueryTriggerUseGlobal, inBox);
    EXPECT_EQ(inBox.found, 0);
    PhysicsQuery::OverlapBoxWithCallback(handle, Vector3f(0, 0, 10), Vector3f(0.2f, 0.2f, 0.2f), Quaternionf::identity(), all,
        kQueryTriggerUseGlobal, atEnd);
    EXPECT_EQ(atEnd.found, 1);
    // Sphere casts: a radius that is not positive meets nothing.
    RaycastHit hit{};
    EXPECT_FALSE(PhysicsQuery::SphereCast(handle, Ray(Vector3f(0.8f, 0, 0), Vector3f(0, 0, 1)), 0.0f, hit, def,
        kQueryTriggerUseGlobal, inf));
    // Starts between "far" at z 10 and "ball" at z 20, so the ball is the first thing the sphere
    // can meet going forward.
    ASSERT_TRUE(PhysicsQuery::SphereCast(handle, Ray(Vector3f(0, 0, 15), Vector3f(0, 0, 1)), 0.5f, hit, def,
        kQueryTriggerUseGlobal, 100.0f));
    // The hit holds an instance ID that resolves to a general object, so the type is checked
    // before use.
    Collider* swept = dynamic_cast<Collider*>(Object::IDToPointer(hit.collider));
    ASSERT_NE(swept, nullptr);
    EXPECT_EQ(std::string(swept->GetGameObject().GetName()), "ball");
}

// Goes through scene handles as boxed values, then script properties against the engine's
// components, and last what scripts see once those components are destroyed.
TEST_F(PhysicsQueryScriptTest, SceneHandlesRecordsAndComponentMembers)
{
    const S::PhysicsScene scene = S::Physics::get_defaultPhysicsScene();
    EXPECT_EQ(scene.get_handle(), m_Manager->GetDefaultPhysicsSceneHandle());
    EXPECT_TRUE(scene.Equals(sr::Box(scene)));
    EXPECT_FALSE(scene.Equals(sr::Box(S::PhysicsScene{scene.get_handle() + 1})));
    EXPECT_FALSE(scene.Equals(static_cast<System::Object*>(nullptr)));
    EXPECT_EQ(sr::ToUtf8(scene.ToString()), "(" + std::to_string(scene.get_handle()) + ")");
    const S::PhysicsScene2D scene2D = S::Physics2D::get_defaultPhysicsScene();
    EXPECT_TRUE(scene2D.Equals(sr::Box(scene2D)));
    // A 3D scene boxed is another type, so it is unequal whatever its handle is.
    EXPECT_FALSE(scene2D.Equals(sr::Box(scene)));

    GameObject& go = Make("body", {"Transform", "SphereCollider", "Rigidbody"}, Vector3f(0, 30, 0));
    auto* body = Script<S::Rigidbody>(go.QueryComponent<Rigidbody>());
    auto* sphere = Script<S::SphereCollider>(go.QueryComponent<SphereCollider>());
    body->set_velocity(S::Vector3{1, 2, 3});
    EXPECT_EQ(go.QueryComponent<Rigidbody>()->GetVelocity(), Vector3f(1, 2, 3));
    EXPECT_EQ(body->get_velocity().y, 2.0f);
    body->set_drag(0.5f);
    body->set_isKinematic(true);
    EXPECT_EQ(body->get_drag(), 0.5f);
    EXPECT_TRUE(body->get_isKinematic());
    // Back to a dynamic body before the position is set.
    body->set_isKinematic(false);
    body->set_position(S::Vector3{0, 40, 0});
    EXPECT_EQ(body->get_position().y, 40.0f);
    sphere->set_radius(2.0f);
    sphere->set_center(S::Vector3{0, 1, 0});
    EXPECT_EQ(sphere->get_radius(), 2.0f);
    EXPECT_EQ(sphere->get_center().y, 1.0f);
    EXPECT_EQ(Script<S::Collider>(go.QueryComponent<SphereCollider>())->get_attachedRigidbody(), body);

    // A hit whose collider is destroyed reads null; members of a destroyed component raise.
    S::RaycastHit hit{};
    // Body at y 40, centre offset 1 and radius 2: the sphere spans y 39 to 43, so a ray at y 40
    // passes through it.
    ASSERT_TRUE(S::Physics::Raycast(S::Vector3{0, 40, -10}, S::Vector3{0, 0, 1}, hit));
    EXPECT_EQ(hit.get_collider(), sphere);
    DestroyObjectHighLevel(go.QueryComponent<SphereCollider>());
    EXPECT_EQ(hit.get_collider(), nullptr);
    // The body is still alive here and is destroyed further down, so the hit reaches it by way of
    // its collider.
    EXPECT_EQ(hit.get_rigidbody(), nullptr);
    // The script object outlives its component, so calling a member must raise instead of reading
    // freed data.
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { sphere->get_radius(); }));
    DestroyObjectHighLevel(go.QueryComponent<Rigidbody>());
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { body->get_velocity(); }));
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { body->AddForce(S::Vector3{0, 1, 0}); }));
}

// Checks how 2D filters order and clamp their ranges, then how those filters, the result arrays
// and unknown scene handles behave in real queries, and last how the two force modes differ.
TEST_F(PhysicsQueryScriptTest, TwoDimensionalQueriesBuildAndClampTheirFilters)
{
    Lay();
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const float big = std::numeric_limits<float>::max();
    struct DepthCase
    {
        // Reversed ends are swapped, so 5 and -5 become -5 and 5. A NaN leaves its end open, and
        // infinities become the largest finite float of their sign.
        float min, max, expectedMin, expectedMax;
    } depths[] = {{5, -5, -5, 5}, {nan, nan, -big, big}, {-inf, inf, -big, big}, {inf, -inf, -big, big}, {-1, 2, -1, 2}};
    for (const DepthCase& c : depths)
    {
        const S::ContactFilter2D f = S::ContactFilter2D::MakeLayerDepthFilter(-5, c.min, c.max);
        EXPECT_TRUE(f.m_UseLayerMask && f.m_UseDepth);
        EXPECT_EQ(f.m_LayerMask, -5);
        EXPECT_EQ(f.m_MinDepth, c.expectedMin) << c.min << " " << c.max;
        EXPECT_EQ(f.m_MaxDepth, c.expectedMax) << c.min << " " << c.max;
    }
    struct AngleCase
    {
        // 400 is held to 359.9999 and -10 to 0, and the pair is then put in order, giving 0 to
        // 359.9999. NaN gives the same full range.
        float min, max, expectedMin, expectedMax;
    } angles[] = {{400, -10, 0, 359.9999f}, {nan, nan, 0, 359.9999f}, {90, 45, 45, 90}, {10, 20, 10, 20}};
    for (const AngleCase& c : angles)
    {
        S::ContactFilter2D f{};
        f.m_MinNormalAngle = c.min;
        f.m_MaxNormalAngle = c.max;
        f.ClampRanges();
        EXPECT_EQ(f.m_MinNormalAngle, c.expectedMin) << c.min << " " << c.max;
        EXPECT_EQ(f.m_MaxNormalAngle, c.expectedMax) << c.min << " " << c.max;
    }
    (*m_Settings2D)->m_QueriesHitTriggers = false;
    EXPECT_FALSE(S::ContactFilter2D::MakeLayerDepthFilter(-1, 0, 0).m_UseTriggers) << "triggers as the settings say";

    // The default mask skips the layer-2 box on the ray; naming it finds it.
    EXPECT_EQ(S::Physics2D::Raycast(S::Vector2{0, 0}, S::Vector2{1, 0}).get_distance(), 4.5f);
    // Mask -1 names all layers, so the box on layer 2 at x 3 is now met first, at 2.5.
    EXPECT_NEAR(S::Physics2D::Raycast(S::Vector2{0, 0}, S::Vector2{1, 0}, inf, -1).get_distance(), 2.5f, 1e-4f);
    EXPECT_EQ(S::Physics2D::Raycast(S::Vector2{0, 0}, S::Vector2{1, 0}, 3.0f).get_collider(), nullptr) << "out of reach";
    // A minimum depth of 1 leaves out hidden2D at depth 0, so the ray goes on to the wall at 4.5.
    EXPECT_EQ(S::Physics2D::Raycast(S::Vector2{0, 0}, S::Vector2{1, 0}, inf, -1, 1.0f).get_distance(), 4.5f) << "the wall at depth 2";
    // The shapes lie at depths 0, 2 and -1, none of them between 3 and 5.
    EXPECT_EQ(S::Physics2D::Raycast(S::Vector2{0, 0}, S::Vector2{1, 0}, inf, -1, 3.0f, 5.0f).get_collider(), nullptr) << "nothing that deep";
    // The reversed limits 5 and -5 are taken as -5 to 5, so hidden2D counts again.
    EXPECT_NEAR(S::Physics2D::Raycast(S::Vector2{0, 0}, S::Vector2{1, 0}, inf, -1, 5.0f, -5.0f).get_distance(), 2.5f, 1e-4f) << "swapped";

    // Containers: at most their length, null refused naming "results".
    const S::ContactFilter2D everything = S::ContactFilter2D::MakeLayerDepthFilter(-1, -inf, inf);
    sr::Array<S::RaycastHit2D>* one = sr::Array<S::RaycastHit2D>::New(1);
    EXPECT_EQ(S::Physics2D::Raycast(S::Vector2{0, 0}, S::Vector2{1, 0}, everything, one), 1);
    sr::Array<S::RaycastHit2D>* many = sr::Array<S::RaycastHit2D>::New(8);
    // Room for eight, but three shapes on the ray: hidden2D, the wall and the coin.
    EXPECT_EQ(S::Physics2D::Raycast(S::Vector2{0, 0}, S::Vector2{1, 0}, everything, many, 100.0f), 3);
    EXPECT_LE(many->data()[0].get_distance(), many->data()[1].get_distance()) << "sorted by distance";
    // The cast picks the array overload; a bare nullptr would fit the List overload as well.
    EXPECT_TRUE(Raises<System::ArgumentNullException>(
        [&] { S::Physics2D::Raycast(S::Vector2{0, 0}, S::Vector2{1, 0}, everything, static_cast<sr::Array<S::RaycastHit2D>*>(nullptr)); }));
    EXPECT_TRUE(Raises<System::ArgumentNullException>([&] {
        S::Physics2D::Raycast(S::Vector2{0, 0}, S::Vector2{1, 0}, everything, static_cast<System::Collections::Generic::List<S::RaycastHit2D>*>(nullptr),
            1.0f);
    }));
    EXPECT_TRUE(Raises<System::ArgumentNullException>([&] { S::Physics2D::GetRayIntersectionNonAlloc(S::Ray{{0, 0, -5}, {0, 0, 1}}, nullptr); }));
    EXPECT_EQ(S::Physics2D::OverlapCircleAll(S::Vector2{3, 0}, 0.7f)->get_Length(), 0) << "the default mask skips layer 2";
    EXPECT_EQ(S::Physics2D::OverlapCircleAll(S::Vector2{3, 0}, 0.7f, -1)->get_Length(), 1);

    // A handle that names no scene: no hit, no count, in both worlds.
    S::PhysicsScene2D nowhere2D{9999};
    EXPECT_EQ(nowhere2D.Raycast(S::Vector2{0, 0}, S::Vector2{1, 0}, inf, -1).get_collider(), nullptr);
    // Reuses the array filled above: the count of 0 is the answer, not what the array still holds.
    EXPECT_EQ(nowhere2D.Raycast(S::Vector2{0, 0}, S::Vector2{1, 0}, inf, everything, many), 0);
    S::PhysicsScene nowhere{9999};
    S::RaycastHit missed{};
    EXPECT_FALSE(nowhere.Raycast(S::Vector3{0, 0, 0}, S::Vector3{0, 0, 1}, missed, inf, -1, S::QueryTriggerInteraction::Collide));
    EXPECT_EQ(nowhere.Raycast(S::Vector3{0, 0, 0}, S::Vector3{0, 0, 1}, sr::Array<S::RaycastHit>::New(4), inf, -1,
                  S::QueryTriggerInteraction::Collide),
        0);

    // A force alone is a force (mode 0): a step gives it dt / mass of what an impulse gives.
    Flat("pushed", "Rigidbody2D", -20);
    Flat("kicked", "Rigidbody2D", -40);
    // The two bodies were added last, so they are the last two entries: "pushed", then "kicked".
    GameObject& pushed = *m_Objects2D[m_Objects2D.size() - 2];
    GameObject& kicked = *m_Objects2D.back();
    auto* pushedBody = Script<S::Rigidbody2D>(pushed.QueryComponent<Rigidbody2D>());
    auto* kickedBody = Script<S::Rigidbody2D>(kicked.QueryComponent<Rigidbody2D>());
    pushedBody->AddForce(S::Vector2{10, 0});
    kickedBody->AddForce(S::Vector2{10, 0}, S::ForceMode2D::Impulse);
    PhysicsManager2D* manager = GetPhysicsManager2D();
    manager->Simulate(manager->GetPhysicsScene(manager->GetDefaultPhysicsScene()), 0.02f);
    // Both start at rest with equal mass and the same push of 10, so the mass cancels out and the
    // ratio along x is the step, 0.02.
    EXPECT_NEAR(pushedBody->get_velocity().x / kickedBody->get_velocity().x, 0.02f, 1e-4f);
    // Destroys the component alone; the object stays in the list for TearDown.
    DestroyObjectHighLevel(pushed.QueryComponent<Rigidbody2D>());
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { pushedBody->get_velocity(); }));
}
} // namespace
