// Script handlers of the 3D physics messages: OnCollisionEnter takes a
// Collision told from its own side (the other body and collider, normals and
// relative velocity towards it), a new one per message or, with
// "m_ReuseCollisionCallbacks", one object and one point array for all;
// OnControllerColliderHit takes one ControllerColliderHit per hit of a move,
// and a handler that disables the controller ends the move's dispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/Public/CharacterController.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics/Public/Collision.h"
#include "Modules/Physics/Public/Joint.h"
#include "Modules/Physics/Public/Rigidbody.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/PhysicsModule/Physics.h"

namespace PhysicsScriptTest
{
namespace S = SedgeEngine;

struct SeenCollision
{
    S::GameObject* receiver;
    S::Collision* object;
    S::Collider* collider;
    S::Rigidbody* rigidbody;
    S::Vector3 relativeVelocity;
    int32_t contactCount;
    sr::Array<S::ContactPoint>* contacts;
    std::vector<S::ContactPoint> points;
};
std::vector<SeenCollision> g_Collisions;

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
bool g_DisableOnHit = false;
bool g_DestroyOtherAtOnce = false;

struct Listener : S::MonoBehaviour
{
    void OnCollisionEnter(S::Collision* collision)
    {
        SeenCollision s{get_gameObject(), collision, nullptr, nullptr, {}, 0, nullptr, {}};
        if (collision != nullptr)
        {
            s.collider = collision->get_collider();
            s.rigidbody = collision->get_rigidbody();
            s.relativeVelocity = collision->get_relativeVelocity();
            s.contactCount = collision->get_contactCount();
            s.contacts = collision->m_ReusedContacts != nullptr ? collision->m_ReusedContacts : collision->m_LegacyContacts;
            for (int32_t i = 0; i < s.contactCount; ++i)
                s.points.push_back(collision->GetContact(i));
        }
        g_Collisions.push_back(s);
        if (g_DestroyOtherAtOnce && s.collider != nullptr)
            S::Object::DestroyImmediate(s.collider);
    }
    void OnTriggerEnter(S::Collider* other)
    {
        g_Told.push_back(sr::ToUtf8(get_name()) + " OnTriggerEnter " + (other != nullptr ? sr::ToUtf8(other->get_name()) : "null"));
    }
    void OnTriggerExit(S::Collider* other)
    {
        g_Told.push_back(sr::ToUtf8(get_name()) + " OnTriggerExit " + (other != nullptr ? sr::ToUtf8(other->get_name()) : "null"));
    }
    void OnJointBreak(float force) { g_Told.push_back(sr::ToUtf8(get_name()) + " OnJointBreak " + std::to_string(int(force))); }
    void OnControllerColliderHit(S::ControllerColliderHit* hit)
    {
        if (hit == nullptr)
            return;
        g_Hits.push_back(SeenHit{hit->get_controller(), hit->get_collider(), hit->get_normal(), hit->get_moveDirection(),
            hit->get_moveLength()});
        if (g_DisableOnHit)
            hit->get_controller()->set_enabled(false);
    }
};

void Register(sr::Image* image)
{
    S::RegisterPhysicsModule(sr::GetOrCreateImage(S::kPhysicsModuleAssembly));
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

ScriptingObjectPtr WrapperOf(Object* o)
{
    return ScriptingWrapperFor(o);
}

class PhysicsScriptFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly("PhysicsScriptTest.dll", &::PhysicsScriptTest::Register));
        UseTestAssemblies({"PhysicsScriptTest.dll", S::kPhysicsModuleAssembly});
    }
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        m_Previous = ManagerInstanceAt(kPhysicsManager);
        m_Manager = Object::Produce<PhysicsManager>();
        m_Manager->Reset();
        SetManagerInstance(kPhysicsManager, m_Manager);
        g_Collisions.clear();
        g_Hits.clear();
        g_Told.clear();
        g_DisableOnHit = false;
        g_DestroyOtherAtOnce = false;
    }
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
        ReleaseScriptCollisionCache();
        SetManagerInstance(kPhysicsManager, m_Previous);
        DeleteObjectAndUnregister(m_Manager);
    }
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
        ground->QueryComponent<BoxCollider>()->SetSize(Vector3f(10, 1, 10));
        box = &Make("box", {"Transform", "BoxCollider", "Rigidbody"}, Vector3f(0, 1.6f, 0));
        for (int i = 0; i < 200 && g_Collisions.size() < 2; ++i)
            PhysicsManager::Simulate(0, 0.02f);
    }
    std::vector<GameObject*> m_Objects;
    Object* m_Previous = nullptr;
    PhysicsManager* m_Manager = nullptr;
};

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
        const bool atBox = reinterpret_cast<ScriptingObjectPtr>(s.receiver) == WrapperOf(box);
        ASSERT_TRUE(atBox || reinterpret_cast<ScriptingObjectPtr>(s.receiver) == WrapperOf(ground));
        // The other side: the box is told of the ground (no body), the ground of the box and its body.
        EXPECT_EQ(reinterpret_cast<ScriptingObjectPtr>(s.collider),
            WrapperOf(atBox ? static_cast<Object*>(ground->QueryComponent<BoxCollider>()) : box->QueryComponent<BoxCollider>()));
        EXPECT_EQ(reinterpret_cast<ScriptingObjectPtr>(s.rigidbody), atBox ? nullptr : WrapperOf(box->QueryComponent<Rigidbody>()));
        ASSERT_GT(s.contactCount, 0);
        for (const S::ContactPoint& p : s.points)
        {
            EXPECT_EQ(p.m_ThisColliderInstanceID, atBox ? boxCollider : groundCollider);
            EXPECT_EQ(p.m_OtherColliderInstanceID, atBox ? groundCollider : boxCollider);
            // The normal points from the other side towards the receiver.
            EXPECT_NEAR(p.get_normal().y, atBox ? 1.0f : -1.0f, 1e-3f);
        }
    }
    // Each side sees the other's velocity minus its own.
    EXPECT_EQ(g_Collisions[0].relativeVelocity.y, -g_Collisions[1].relativeVelocity.y);
    EXPECT_EQ(g_Collisions[0].relativeVelocity.x, -g_Collisions[1].relativeVelocity.x);
    EXPECT_NE(g_Collisions[0].object, g_Collisions[1].object);
    EXPECT_NE(g_Collisions[0].contacts, g_Collisions[1].contacts);
}

TEST_F(PhysicsScriptFixture, ReuseModeHandsTheSameObjectAndArrayToEveryMessage)
{
    m_Manager->SetReuseCollisionCallbacks(true);
    GameObject* ground = nullptr;
    GameObject* box = nullptr;
    DropBox(ground, box);
    ASSERT_EQ(g_Collisions.size(), 2u);
    EXPECT_EQ(g_Collisions[0].object, g_Collisions[1].object);
    EXPECT_EQ(g_Collisions[0].contacts, g_Collisions[1].contacts);
    ASSERT_NE(g_Collisions[0].contacts, nullptr);
    EXPECT_EQ(g_Collisions[0].contacts->get_Length(), 64); // longer than the count; the count says how many
    EXPECT_NE(g_Collisions[0].collider, g_Collisions[1].collider);
}

TEST_F(PhysicsScriptFixture, AHandlerCannotDestroyAColliderAtOnceDuringTheMessages)
{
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
    ground.QueryComponent<BoxCollider>()->SetSize(Vector3f(40, 1, 40));
    GameObject& wall = Make("wall", {"Transform", "BoxCollider"}, Vector3f(2, 1, 0));
    wall.QueryComponent<BoxCollider>()->SetSize(Vector3f(1, 2, 10));
    GameObject& walker = Make("walker", {"Transform", "CharacterController"}, Vector3f(0, 1.1f, 0));
    CharacterController& controller = *walker.QueryComponent<CharacterController>();
    for (int i = 0; i < 40; ++i)
        controller.Move(Vector3f(0.1f, -0.2f, 0));
    ASSERT_FALSE(g_Hits.empty());
    bool wallSeen = false;
    for (const SeenHit& h : g_Hits)
    {
        EXPECT_EQ(reinterpret_cast<ScriptingObjectPtr>(h.controller), WrapperOf(&controller));
        EXPECT_NEAR(h.moveLength, std::sqrt(0.1f * 0.1f + 0.2f * 0.2f), 1e-4f);
        if (reinterpret_cast<ScriptingObjectPtr>(h.collider) == WrapperOf(wall.QueryComponent<BoxCollider>()))
        {
            wallSeen = true;
            EXPECT_NEAR(h.normal.x, -1.0f, 1e-3f);
            EXPECT_NEAR(h.moveDirection.x, 1.0f, 1e-3f);
        }
        else
            EXPECT_EQ(reinterpret_cast<ScriptingObjectPtr>(h.collider), WrapperOf(ground.QueryComponent<BoxCollider>()));
    }
    EXPECT_TRUE(wallSeen);
}

TEST_F(PhysicsScriptFixture, AHandlerThatDisablesTheControllerEndsTheMove)
{
    GameObject& ground = Make("ground", {"Transform", "BoxCollider"}, Vector3f(0, -0.5f, 0));
    ground.QueryComponent<BoxCollider>()->SetSize(Vector3f(40, 1, 40));
    GameObject& walker = Make("walker", {"Transform", "CharacterController"}, Vector3f(0, 1.1f, 0));
    CharacterController& controller = *walker.QueryComponent<CharacterController>();
    Transform& t = *walker.QueryComponent<Transform>();
    g_DisableOnHit = true;
    const Vector3f before = t.GetPosition();
    controller.Move(Vector3f(0.1f, -0.5f, 0));
    ASSERT_EQ(g_Hits.size(), 1u) << "the first hit's handler ends the dispatch";
    EXPECT_EQ(controller.GetKitController(), nullptr);
    EXPECT_EQ(t.GetPosition(), before) << "the move's results are not written";
    EXPECT_EQ(controller.GetVelocity(), Vector3f(0, 0, 0));
}
TEST_F(PhysicsScriptFixture, TriggerAndJointBreakHandlersTakeTheColliderAndTheForce)
{
    gameobject_test::LogCapture log;
    GameObject& zone = Make("zone", {"Transform", "BoxCollider"}, Vector3f(0, 0, 0));
    zone.QueryComponent<BoxCollider>()->SetSize(Vector3f(4, 1, 4));
    zone.QueryComponent<BoxCollider>()->SetIsTrigger(true);
    GameObject& ball = Make("ball", {"Transform", "SphereCollider", "Rigidbody"}, Vector3f(0, 2, 0));
    EXPECT_FALSE(log.Contains("The message may not have any parameters")) << "handlers with a parameter are accepted";
    for (int i = 0; i < 150; ++i)
        PhysicsManager::Simulate(0, 0.02f);
    EXPECT_EQ(g_Told, (std::vector<std::string>{"zone OnTriggerEnter ball", "ball OnTriggerEnter zone", "zone OnTriggerExit ball",
                          "ball OnTriggerExit zone"}));

    g_Told.clear();
    GameObject& weight = Make("weight", {"Transform", "SphereCollider", "Rigidbody", "SpringJoint"}, Vector3f(20, 5, 0));
    Sedge::SpringJoint& joint = *weight.QueryComponent<Sedge::SpringJoint>();
    joint.SetSpring(50.0f);
    joint.SetMaxDistance(0.0f);
    joint.SetAutoConfigureConnectedAnchor(true);
    joint.SetAutoConfigureConnectedAnchor(false);
    joint.SetBreakForce(100.0f);
    weight.QueryComponent<Transform>()->SetPosition(Vector3f(20, -5, 0));
    PhysicsManager::Simulate(0, 0.02f);
    ASSERT_EQ(g_Told.size(), 1u);
    EXPECT_EQ(g_Told[0].rfind("weight OnJointBreak ", 0), 0u) << g_Told[0];
    EXPECT_GT(std::stoi(g_Told[0].substr(20)), 100) << "the force that broke it";
    (void)ball;
}
TEST_F(PhysicsScriptFixture, ScriptsSetJointsAndCastRaysThroughTheEngineCalls)
{
    GameObject& anchor = Make("anchor", {"Transform", "BoxCollider", "Rigidbody"}, Vector3f(0, 10, 0));
    GameObject& weight = Make("weight", {"Transform", "SphereCollider", "Rigidbody", "SpringJoint"}, Vector3f(0, 5, 0));
    Sedge::SpringJoint& joint = *weight.QueryComponent<Sedge::SpringJoint>();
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
    EXPECT_EQ(script->get_connectedBody(), body);
    script->set_connectedBody(nullptr);
    EXPECT_EQ(joint.GetConnectedBody(), nullptr) << "null clears the connection";

    // One collider's own cast, and every hit along a ray.
    auto* sphere = static_cast<S::Collider*>(WrapperOf(weight.QueryComponent<SphereCollider>()));
    S::RaycastHit hit{};
    EXPECT_TRUE(sphere->Raycast(S::Ray{S::Vector3{0, 5, -5}, S::Vector3{0, 0, 1}}, hit, 10.0f));
    EXPECT_NEAR(hit.m_Distance, 4.5f, 1e-3f);
    EXPECT_EQ(hit.m_Collider, sphere);
    EXPECT_FALSE(sphere->Raycast(S::Ray{S::Vector3{0, 10, -5}, S::Vector3{0, 0, 1}}, hit, 10.0f)) << "the box is not this collider";
    EXPECT_EQ(hit.m_Collider, nullptr);
    EXPECT_EQ(hit.m_Distance, 0.0f);
    sr::Array<S::RaycastHit>* all = S::Physics::RaycastAll(S::Ray{S::Vector3{0, 20, 0}, S::Vector3{0, -2, 0}});
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->get_Length(), 2);
    std::vector<S::Component*> met = {all->data()[0].m_Collider, all->data()[1].m_Collider};
    EXPECT_NE(std::find(met.begin(), met.end(), sphere), met.end());
    sr::Array<S::RaycastHit>* none = S::Physics::RaycastAll(S::Ray{S::Vector3{50, 20, 0}, S::Vector3{0, -1, 0}});
    ASSERT_NE(none, nullptr) << "an empty array, not null";
    EXPECT_EQ(none->get_Length(), 0);
}
} // namespace
