// Script handlers of the 2D collision messages: a script component whose
// OnCollisionEnter2D takes a Collision2D receives one made from the pass's
// record, told from its own side (the other collider first, normals and
// relative velocities towards it), a new one per message or, with
// "m_ReuseCollisionCallbacks", one object and one contact array for all.
#include <gtest/gtest.h>

#include <vector>

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace Physics2DScriptTest
{
namespace S = SedgeEngine;

// The module's script classes as the engine fills them.
struct ContactPoint2D
{
    Vector2f point, normal, relativeVelocity;
    float separation, normalImpulse, tangentImpulse;
    int32_t collider, otherCollider, rigidbody, otherRigidbody, enabled;
};
struct Collision2D : System::Object
{
    int32_t collider = 0, otherCollider = 0, rigidbody = 0, otherRigidbody = 0;
    Vector2f relativeVelocity;
    int32_t enabled = 0, contactCount = 0;
    sr::Array<ContactPoint2D>* sharedContacts = nullptr;
    sr::Array<ContactPoint2D>* ownContacts = nullptr;
};

struct Seen
{
    Collision2D* object;
    int32_t collider, otherCollider, contactCount;
    Vector2f relativeVelocity;
    sr::Array<ContactPoint2D>* contacts;
    std::vector<ContactPoint2D> points;
};
std::vector<Seen> g_Seen;

struct Listener : S::MonoBehaviour
{
    void OnCollisionEnter2D(Collision2D* collision)
    {
        Seen s{collision, 0, 0, 0, Vector2f(0, 0), nullptr, {}};
        if (collision != nullptr)
        {
            s.collider = collision->collider;
            s.otherCollider = collision->otherCollider;
            s.contactCount = collision->contactCount;
            s.relativeVelocity = collision->relativeVelocity;
            s.contacts = collision->sharedContacts != nullptr ? collision->sharedContacts : collision->ownContacts;
            for (int32_t i = 0; s.contacts != nullptr && i < collision->contactCount; ++i)
                s.points.push_back(s.contacts->data()[i]);
        }
        g_Seen.push_back(s);
    }
};

void Register(sr::Image* image)
{
    sr::Image* module = sr::GetOrCreateImage("SedgeEngine.Physics2DModule.dll");
    if (sr::FindClass(module, "SedgeEngine", "ContactPoint2D") == nullptr)
        sr::DefineValueType<ContactPoint2D>(module, "SedgeEngine", "ContactPoint2D");
    if (sr::FindClass(module, "SedgeEngine", "Collision2D") == nullptr)
        sr::DefineClass<Collision2D, System::Object>(module, "SedgeEngine", "Collision2D")
            .Field("m_SharedContacts", &Collision2D::sharedContacts)
            .Field("m_OwnContacts", &Collision2D::ownContacts);
    sr::DefineClass<Listener, S::MonoBehaviour>(image, "Physics2DScriptTest", "Listener")
        .Method<&Listener::OnCollisionEnter2D>("OnCollisionEnter2D", {"collision"});
}
} // namespace Physics2DScriptTest

namespace
{
using Physics2DScriptTest::g_Seen;

class Collision2DScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly("Physics2DScriptTest.dll", &Physics2DScriptTest::Register));
        UseTestAssemblies({"Physics2DScriptTest.dll", "SedgeEngine.Physics2DModule.dll"});
    }
    void SetUp() override
    {
        g_Seen.clear();
        m_PreviousSettings = ManagerInstanceAt(kPhysics2DSettings);
        m_Settings = Object::Produce<Physics2DSettings>();
        m_Settings->Reset();
        m_Settings->m_Gravity = Vector2f(0.0f, 0.0f);
        SetManagerInstance(kPhysics2DSettings, m_Settings);
        m_Scene = GetPhysicsManager2D()->GetPhysicsScene(GetPhysicsManager2D()->GetDefaultPhysicsScene());
        m_Gravity = m_Scene->GetWorld()->GetGravity();
        m_Scene->GetWorld()->SetGravity(b2Vec2(0.0f, 0.0f));
    }
    void TearDown() override
    {
        for (auto it = m_Made.rbegin(); it != m_Made.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectHighLevel(o);
        GetPhysicsManager2D()->ReleaseScriptObjects();
        m_Scene->GetWorld()->SetGravity(m_Gravity);
        SetManagerInstance(kPhysics2DSettings, m_PreviousSettings);
        DeleteObjectAndUnregister(m_Settings);
    }
    Rigidbody2D& Box(const char* name, float x, float vx)
    {
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject(name, components, 1);
        m_Made.push_back(go.GetInstanceID());
        go.QueryComponent<Transform>()->SetPosition(Vector3f(x, 0, 0));
        Rigidbody2D* rb = static_cast<Rigidbody2D*>(AddComponentByName(go, "Rigidbody2D", nullptr));
        rb->SetGravityScale(0.0f);
        rb->SetVelocity(Vector2f(vx, 0.0f));
        AddComponentByName(go, "BoxCollider2D", nullptr);
        AddScriptComponentForTests(go, "Physics2DScriptTest.dll", "Physics2DScriptTest", "Listener");
        return *rb;
    }
    bool Step() { return GetPhysicsManager2D()->Simulate(m_Scene, 0.02f); }

    std::vector<int32_t> m_Made;
    Object* m_PreviousSettings = nullptr;
    Physics2DSettings* m_Settings = nullptr;
    PhysicsScene2D* m_Scene = nullptr;
    b2Vec2 m_Gravity;
};

TEST_F(Collision2DScriptTest, EachSideReceivesTheCollisionFromItsOwnSide)
{
    Rigidbody2D& left = Box("Left", 0.0f, 2.0f);
    Rigidbody2D& right = Box("Right", 1.05f, -2.0f);
    for (int i = 0; i < 10 && g_Seen.empty(); ++i)
        ASSERT_TRUE(Step());
    ASSERT_EQ(g_Seen.size(), 2u);
    const int32_t leftCollider = left.GetGameObject().QueryComponent<BoxCollider2D>()->GetInstanceID();
    const int32_t rightCollider = right.GetGameObject().QueryComponent<BoxCollider2D>()->GetInstanceID();
    for (const auto& s : g_Seen)
    {
        ASSERT_NE(s.object, nullptr);
        ASSERT_GT(s.contactCount, 0);
        ASSERT_EQ(s.points.size(), size_t(s.contactCount));
        const bool isLeft = s.otherCollider == leftCollider;
        EXPECT_EQ(s.collider, isLeft ? rightCollider : leftCollider);
        for (const auto& p : s.points)
        {
            EXPECT_EQ(p.collider, s.collider);
            EXPECT_EQ(p.otherCollider, s.otherCollider);
            // The normal points from the other collider towards the receiver.
            EXPECT_NEAR(p.normal.x, isLeft ? -1.0f : 1.0f, 1e-4f);
        }
        // The other side's velocity minus the receiver's: they close at 4 units a second.
        EXPECT_NEAR(s.relativeVelocity.x, isLeft ? -4.0f : 4.0f, 0.5f);
    }
    // A new object and array for each message.
    EXPECT_NE(g_Seen[0].object, g_Seen[1].object);
    EXPECT_NE(g_Seen[0].contacts, g_Seen[1].contacts);
}

TEST_F(Collision2DScriptTest, ReuseModeHandsTheSameObjectAndArrayToEveryMessage)
{
    m_Settings->m_ReuseCollisionCallbacks = true;
    Box("Left", 0.0f, 2.0f);
    Box("Right", 1.05f, -2.0f);
    for (int i = 0; i < 10 && g_Seen.empty(); ++i)
        ASSERT_TRUE(Step());
    ASSERT_EQ(g_Seen.size(), 2u);
    EXPECT_EQ(g_Seen[0].object, g_Seen[1].object);
    EXPECT_EQ(g_Seen[0].contacts, g_Seen[1].contacts);
    ASSERT_NE(g_Seen[0].contacts, nullptr);
    EXPECT_GE(g_Seen[0].contacts->get_Length(), 128); // longer than the count; the count says how many
    EXPECT_NE(g_Seen[0].collider, g_Seen[1].collider);
}
} // namespace
