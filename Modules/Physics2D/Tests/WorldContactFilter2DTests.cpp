// The world's contact filter, through real steps: which overlapping pairs of
// colliders form contacts by body types, triggers, full kinematic contacts and
// the layer collision matrix. The library's serial step never pairs two
// non-dynamic bodies whatever the filter says; the filter's own answer is checked too.
#include <gtest/gtest.h>

#include <vector>

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/CircleCollider2D.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Each test runs on physics settings of its own, put in the manager's slot, so that layer masks
// changed here don't reach other tests.
class WorldContactFilter2DTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        m_PreviousSettings = ManagerInstanceAt(kPhysics2DSettings);
        m_Settings = Object::Produce<Physics2DSettings>();
        m_Settings->Reset();
        SetManagerInstance(kPhysics2DSettings, m_Settings);
    }
    // The objects go first, newest before oldest, while the test's settings are still in place.
    // The earlier settings return to the slot before ours are deleted, so it never refers to a
    // deleted object.
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
        SetManagerInstance(kPhysics2DSettings, m_PreviousSettings);
        DeleteObjectAndUnregister(m_Settings);
    }
    // A circle at x, on a body of the given type (-1: no rigid body), on a layer.
    CircleCollider2D* Circle(float x, int bodyType, uint32_t layer, bool trigger = false, bool fullKinematic = false)
    {
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject("Circle", components, 1);
        m_Objects.push_back(&go);
        go.SetLayer(layer);
        go.QueryComponent<Transform>()->SetPosition(Vector3f(x, 0, 0));
        // The body is added before the collider, so it is there when the collider's fixtures are
        // made. With -1 this is skipped, and the collider is what the cases call ground.
        if (bodyType >= 0)
        {
            Rigidbody2D* rb = static_cast<Rigidbody2D*>(AddComponentByName(go, "Rigidbody2D", nullptr));
            rb->m_UseFullKinematicContacts = fullKinematic;
            rb->SetBodyType(RigidbodyType2D(bodyType));
            // Without gravity nothing but the contact itself moves the pair from where it was
            // placed.
            rb->SetGravityScale(0.0f);
        }
        CircleCollider2D* circle = static_cast<CircleCollider2D*>(AddComponentByName(go, "CircleCollider2D", nullptr));
        circle->SetIsTrigger(trigger);
        return circle;
    }
    std::vector<GameObject*> m_Objects;
    Object* m_PreviousSettings = nullptr;
    Physics2DSettings* m_Settings = nullptr;
};

TEST_F(WorldContactFilter2DTest, PairsFormContactsByTheEngineRules)
{
    // The last two fields are separate answers: what the filter says when asked, and whether a
    // step leaves a contact. They differ for two kinematic bodies with full contacts and for a
    // kinematic one on a static trigger. In the cases 0 is dynamic, 1 kinematic, 2 static and -1
    // no body.
    struct Case { const char* name; int typeA, typeB; bool triggerB, fullKinematicA; uint32_t layerB; bool ignoreLayers; bool filter, contact; };
    const Case cases[] = {
        {"dynamic-dynamic", 0, 0, false, false, 0, false, true, true},
        {"dynamic-ground", 0, -1, false, false, 0, false, true, true},
        {"dynamic-trigger", 0, 0, true, false, 0, false, true, true},
        {"kinematic-static", 1, 2, false, false, 0, false, false, false},
        {"kinematic-kinematic", 1, 1, false, false, 0, false, false, false},
        {"kinematic-ground", 1, -1, false, false, 0, false, false, false},
        {"kinematic-kinematic-full", 1, 1, false, true, 0, false, true, false},
        {"kinematic-trigger", 1, 2, true, false, 0, false, true, false},
        {"layers-off", 0, 0, false, false, 9, true, false, false},
        {"layers-off-elsewhere", 0, 0, false, false, 10, true, true, true},
    };
    for (const Case& c : cases)
    {
        // Undoes the masks an earlier case switched off.
        m_Settings->Reset();
        if (c.ignoreLayers)
        {
            // The pair is switched off from both sides: layer 0 loses bit 9 (mask 0xFFFFFDFF) and
            // layer 9 loses bit 0 (0xFFFFFFFE). The last case keeps these masks but puts the
            // second circle on layer 10, which must still collide.
            m_Settings->SetLayerCollisionMask(0, 0xFFFFFFFFu & ~(1u << 9));
            m_Settings->SetLayerCollisionMask(9, 0xFFFFFFFFu & ~1u);
        }
        CircleCollider2D* a = Circle(0.0f, c.typeA, 0, false, c.fullKinematicA);
        CircleCollider2D* b = Circle(0.5f, c.typeB, c.layerB, c.triggerB);
        // Only this pair's contact counts: other tests' colliders may share the world.
        PhysicsScene2D* scene = a->GetScene();
        ASSERT_NE(scene, nullptr);
        // These stop the test before the fixtures are indexed; TearDown then destroys the circles
        // left over.
        ASSERT_EQ(a->GetFixtures().size(), 1u);
        ASSERT_EQ(b->GetFixtures().size(), 1u);
        b2ContactFilter* filter = scene->GetWorld()->GetContactManager().m_contactFilter;
        // Asked in both orders, since the answer must not depend on which fixture comes first.
        EXPECT_EQ(filter->ShouldCollide(a->GetFixtures()[0], b->GetFixtures()[0]), c.filter) << c.name;
        EXPECT_EQ(filter->ShouldCollide(b->GetFixtures()[0], a->GetFixtures()[0]), c.filter) << c.name;
        scene->Step(8, 3, 0.02f);
        bool found = false;
        // A contact counts by being in the list, touching or not.
        for (b2Contact* contact = scene->GetWorld()->GetContactList(); contact != nullptr; contact = contact->GetNext())
        {
            // A fixture's user data holds the address of its collider. Either one may be fixture
            // A, so both orders are compared.
            const uintptr_t ca = contact->GetFixtureA()->GetUserData().pointer;
            const uintptr_t cb = contact->GetFixtureB()->GetUserData().pointer;
            if ((ca == uintptr_t(a) && cb == uintptr_t(b)) || (ca == uintptr_t(b) && cb == uintptr_t(a)))
                found = true;
        }
        EXPECT_EQ(found, c.contact) << c.name;
        // Both circles go before the next case, which places its own at the same spots and would
        // otherwise overlap them.
        for (int i = 0; i < 2; ++i)
        {
            DestroyObjectHighLevel(m_Objects.back());
            m_Objects.pop_back();
        }
    }
}
} // namespace

namespace
{
TEST_F(WorldContactFilter2DTest, RefilteringDropsContactsOfLayersSwitchedOff)
{
    CircleCollider2D* a = Circle(0.0f, 0, 0);
    CircleCollider2D* b = Circle(0.5f, 0, 9);
    PhysicsScene2D* scene = a->GetScene();
    // Looks for a contact of this pair in the world's list, in either order; it doesn't ask
    // whether the shapes touch.
    auto touching = [&]() {
        for (b2Contact* contact = scene->GetWorld()->GetContactList(); contact != nullptr; contact = contact->GetNext())
        {
            const uintptr_t ca = contact->GetFixtureA()->GetUserData().pointer;
            const uintptr_t cb = contact->GetFixtureB()->GetUserData().pointer;
            if ((ca == uintptr_t(a) && cb == uintptr_t(b)) || (ca == uintptr_t(b) && cb == uintptr_t(a)))
                return true;
        }
        return false;
    };
    scene->Step(8, 3, 0.02f);
    ASSERT_TRUE(touching());
    // Only the settings change here; neither collider is told, so the next step has no reason to
    // filter the pair again.
    m_Settings->SetLayerCollisionMask(0, 0xFFFFFFFFu & ~(1u << 9));
    m_Settings->SetLayerCollisionMask(9, 0xFFFFFFFFu & ~1u);
    scene->Step(8, 3, 0.02f);
    EXPECT_TRUE(touching()); // an existing contact keeps until it is judged again
    // Refreshing one of the two is enough to have their contact judged again. The step after it
    // drops the contact under the new masks.
    b->RefreshFixtureFiltering();
    scene->Step(8, 3, 0.02f);
    EXPECT_FALSE(touching());
}

TEST_F(WorldContactFilter2DTest, CollidersTakeTheirRigidbodyMaterialOnLoad)
{
    CircleCollider2D* circle = Circle(0.0f, 0, 0);
    Rigidbody2D* rb = circle->GetGameObject().QueryComponent<Rigidbody2D>();
    PhysicsMaterial2D* material = Object::Produce<PhysicsMaterial2D>();
    material->m_Friction = 0.9f;
    material->m_Bounciness = 0.3f;
    // The friction with no material on the collider or its body, read first so that the change to
    // 0.9 can be told from it.
    EXPECT_FLOAT_EQ(circle->GetFixtures()[0]->GetFriction(), 0.4f);
    rb->m_Material = material;
    // Assigning the field alone doesn't touch the fixture made earlier; this call carries the
    // body's material to it.
    rb->AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_FLOAT_EQ(circle->GetFixtures()[0]->GetFriction(), 0.9f);
    EXPECT_FLOAT_EQ(circle->GetFixtures()[0]->GetRestitution(), 0.3f);
    // The collider's own material comes first.
    PhysicsMaterial2D* own = Object::Produce<PhysicsMaterial2D>();
    own->m_Friction = 0.1f;
    circle->m_Material = own;
    // Hands the collider's own material to its fixture: 0.1 now wins over the body's 0.9, which is
    // still set.
    circle->ApplyMaterial();
    EXPECT_FLOAT_EQ(circle->GetFixtures()[0]->GetFriction(), 0.1f);
    // The circle and its body live on until TearDown, so both references are cleared before the
    // materials are deleted.
    circle->m_Material = PPtr<PhysicsMaterial2D>();
    rb->m_Material = PPtr<PhysicsMaterial2D>();
    DeleteObjectAndUnregister(own);
    DeleteObjectAndUnregister(material);
}
} // namespace
