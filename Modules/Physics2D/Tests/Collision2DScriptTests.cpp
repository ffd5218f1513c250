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
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/PhysicsModule/Physics2D.h"

namespace Physics2DScriptTest
{
namespace S = SedgeEngine;

using S::Collision2D;
using S::ContactPoint2D;

// One record per handled message. The ids, counts and points are copied while the handler runs,
// because in reuse mode the next message refills the same Collision2D.
struct Seen
{
    // Kept for its identity: the tests compare it with null and with the other record's pointer,
    // and read the collision's content from the copied fields below.
    Collision2D* object;
    // Instance ids as the receiver sees them: collider belongs to the object it hit, otherCollider
    // is the receiver's own.
    int32_t collider, otherCollider, contactCount;
    Vector2f relativeVelocity;
    sr::Array<ContactPoint2D>* contacts;
    std::vector<ContactPoint2D> points;
    // What the script's accessors answer.
    S::Collider2D* colliderObject;
    S::GameObject* gameObject;
    // Length of the array that get_contacts() returns, to be compared with contactCount.
    int32_t copied;
};
// Global because both Listener components append to it and the test body has no pointer to either.
// SetUp clears it, so a test's records start at index 0.
std::vector<Seen> g_Seen;

struct Listener : S::MonoBehaviour
{
    void OnCollisionEnter2D(Collision2D* collision)
    {
        // A null collision is still recorded, with a null object and zero counts, so the test
        // fails on its own assertion instead of crashing in the handler.
        Seen s{collision, 0, 0, 0, Vector2f(0, 0), nullptr, {}, nullptr, nullptr, 0};
        if (collision != nullptr)
        {
            s.collider = collision->m_Collider;
            s.otherCollider = collision->m_OtherCollider;
            s.contactCount = collision->get_contactCount();
            const S::Vector2 v = collision->get_relativeVelocity();
            s.relativeVelocity = Vector2f(v.x, v.y);
            // A set shared array marks reuse mode; otherwise the message's own array is taken.
            // Either way the pointer kept is the collision's backing array, not the copy that
            // get_contacts() gives.
            s.contacts = collision->m_SharedContacts != nullptr ? collision->m_SharedContacts : collision->m_OwnContacts;
            // Bounded by the contact count and not by an array length, since the shared array can
            // be longer than the number of valid points.
            for (int32_t i = 0; i < collision->get_contactCount(); ++i)
                s.points.push_back(collision->GetContact(i));
            s.colliderObject = collision->get_collider();
            s.gameObject = collision->get_gameObject();
            s.copied = collision->get_contacts()->get_Length();
        }
        g_Seen.push_back(s);
    }
};

void Register(sr::Image* image)
{
    // The physics module is registered first, as Listener's handler takes one of its types,
    // Collision2D.
    S::RegisterPhysics2DModule(sr::GetOrCreateImage(S::kPhysics2DModuleAssembly));
    // The namespace, class and method names are looked up as strings; the first two must match
    // those Box() passes to AddScriptComponentForTests.
    sr::DefineClass<Listener, S::MonoBehaviour>(image, "Physics2DScriptTest", "Listener")
        .Method<&Listener::OnCollisionEnter2D>("OnCollisionEnter2D", {"collision"});
}
} // namespace Physics2DScriptTest

namespace
{
using Physics2DScriptTest::g_Seen;

// Runs against the default physics scene, which outlives a test, so whatever SetUp changes in it
// or in the manager table is put back by TearDown.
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
        // Must be read before SetManagerInstance below replaces the entry, or TearDown would have
        // nothing to restore.
        m_PreviousSettings = ManagerInstanceAt(kPhysics2DSettings);
        m_Settings = Object::Produce<Physics2DSettings>();
        m_Settings->Reset();
        m_Settings->m_Gravity = Vector2f(0.0f, 0.0f);
        SetManagerInstance(kPhysics2DSettings, m_Settings);
        m_Scene = GetPhysicsManager2D()->GetPhysicsScene(GetPhysicsManager2D()->GetDefaultPhysicsScene());
        // The world's gravity is saved and zeroed separately from the settings' value, so the
        // boxes keep the velocities the test gave them.
        m_Gravity = m_Scene->GetWorld()->GetGravity();
        m_Scene->GetWorld()->SetGravity(b2Vec2(0.0f, 0.0f));
    }
    void TearDown() override
    {
        // Newest first, and by id: an object that is already gone resolves to null and is skipped.
        for (auto it = m_Made.rbegin(); it != m_Made.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectHighLevel(o);
        GetPhysicsManager2D()->ReleaseScriptObjects();
        m_Scene->GetWorld()->SetGravity(m_Gravity);
        // The previous settings go back before the temporary ones are deleted, so the manager
        // table never points at a destroyed object.
        SetManagerInstance(kPhysics2DSettings, m_PreviousSettings);
        DeleteObjectAndUnregister(m_Settings);
    }
    // Makes a listening box at x, moving at vx along the x axis. The transform is placed before
    // the body and collider are added, so they are created on an object already in position.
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
    // Advances 0.02 seconds; two boxes closing at 4 units a second approach by 0.08 per step.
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
    // The boxes are one unit wide, so centres 1.05 apart leave a gap of 0.05, which one step of
    // 0.08 closes. The loop ends at the first step that delivers messages; ten steps is just the
    // limit.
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
        // The receiver's own collider is in otherCollider, so a match with Left's id means Left's
        // listener wrote this record.
        const bool isLeft = s.otherCollider == leftCollider;
        EXPECT_EQ(s.collider, isLeft ? rightCollider : leftCollider);
        for (const auto& p : s.points)
        {
            EXPECT_EQ(p.m_Collider, s.collider);
            EXPECT_EQ(p.m_OtherCollider, s.otherCollider);
            // The normal points from the other collider towards the receiver.
            EXPECT_NEAR(p.get_normal().x, isLeft ? -1.0f : 1.0f, 1e-4f);
        }
        // The accessors find the objects the ids name; the copy holds the valid points only.
        ASSERT_NE(s.colliderObject, nullptr);
        EXPECT_EQ(s.colliderObject->GetInstanceID(), s.collider);
        ASSERT_NE(s.gameObject, nullptr);
        EXPECT_EQ(reinterpret_cast<ScriptingObjectPtr>(s.gameObject), ScriptingWrapperFor(&(isLeft ? right : left).GetGameObject()));
        EXPECT_EQ(s.copied, s.contactCount);
        // The other side's velocity minus the receiver's: they close at 4 units a second.
        EXPECT_NEAR(s.relativeVelocity.x, isLeft ? -4.0f : 4.0f, 0.5f);
    }
    // A new object and array for each message.
    EXPECT_NE(g_Seen[0].object, g_Seen[1].object);
    EXPECT_NE(g_Seen[0].contacts, g_Seen[1].contacts);
}

TEST_F(Collision2DScriptTest, ReuseModeHandsTheSameObjectAndArrayToEveryMessage)
{
    // Set on the settings object SetUp made for this test, so the other tests keep the value
    // Reset() gave.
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
    // The ids differ although the object is the same, because each was copied before the next
    // message overwrote it.
    EXPECT_NE(g_Seen[0].collider, g_Seen[1].collider);
}
} // namespace

namespace
{
// Scripts' queries reach the default scene through the internal calls and read
// the 36-byte record the engine wrote.
namespace S = SedgeEngine;
TEST_F(Collision2DScriptTest, ScriptQueriesReadTheEngineHitRecord)
{
    Rigidbody2D& body = Box("Target", 5.0f, 0.0f);
    ASSERT_TRUE(Step());
    const int32_t colliderID = body.GetGameObject().QueryComponent<BoxCollider2D>()->GetInstanceID();

    // The box at x = 5 has its near face at 5 - 0.5 = 4.5. That is the distance from the origin,
    // and 4.5 / 10 gives the fraction 0.45. A ray has no width, so centroid and point coincide.
    const S::RaycastHit2D hit = S::Physics2D::Raycast(S::Vector2{0, 0}, S::Vector2{1, 0}, 10.0f, S::Physics2D::AllLayers);
    EXPECT_EQ(hit.m_Collider, colliderID);
    ASSERT_NE(hit.get_collider(), nullptr);
    EXPECT_EQ(hit.get_collider()->GetInstanceID(), colliderID);
    EXPECT_NEAR(hit.get_point().x, 4.5f, 1e-3f);
    EXPECT_NEAR(hit.get_distance(), 4.5f, 1e-3f);
    EXPECT_NEAR(hit.get_fraction(), 0.45f, 1e-3f);
    EXPECT_EQ(hit.get_centroid().x, hit.get_point().x);
    EXPECT_NEAR(hit.get_normal().x, -1.0f, 1e-4f);

    // A miss is all zero, and its collider reads as null.
    const S::RaycastHit2D miss = S::Physics2D::Raycast(S::Vector2{0, 0}, S::Vector2{-1, 0}, 10.0f);
    EXPECT_EQ(miss.m_Collider, 0);
    EXPECT_EQ(miss.get_collider(), nullptr);

    // The 3D-ray intersection through a script array, all and into a buffer.
    const S::Ray ray{S::Vector3{5, 0, -10}, S::Vector3{0, 0, 1}};
    sr::Array<S::RaycastHit2D>* all = S::Physics2D::GetRayIntersectionAll(ray);
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->get_Length(), 1);
    EXPECT_EQ(all->data()[0].m_Collider, colliderID);
    // Four slots for one hit: the returned count, not the buffer's length, tells how many entries
    // were written.
    sr::Array<S::RaycastHit2D>* buffer = sr::Array<S::RaycastHit2D>::New(4);
    EXPECT_EQ(S::Physics2D::GetRayIntersectionNonAlloc(ray, buffer, 100.0f, S::Physics2D::AllLayers), 1);
    EXPECT_EQ(buffer->data()[0].m_Collider, colliderID);

    // The overlap answers the collider's script object.
    sr::Array<S::Collider2D*>* overlapping = S::Physics2D::OverlapCircleAll(S::Vector2{5, 0}, 0.1f, S::Physics2D::AllLayers);
    ASSERT_NE(overlapping, nullptr);
    ASSERT_EQ(overlapping->get_Length(), 1);
    EXPECT_EQ(overlapping->data()[0]->GetInstanceID(), colliderID);

    // The body's script side moves it through the engine.
    auto* wrapper = reinterpret_cast<S::Rigidbody2D*>(ScriptingWrapperFor(&body));
    // No step follows, so the velocity reads back exactly and the position is still 5.
    wrapper->set_velocity(S::Vector2{0, 3});
    EXPECT_EQ(body.GetVelocity().y, 3.0f);
    EXPECT_EQ(wrapper->get_position().x, 5.0f);
}
} // namespace
