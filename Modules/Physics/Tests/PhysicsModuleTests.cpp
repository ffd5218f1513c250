// The module's two interfaces as engine code outside physics sees them: collider
// primitives, colliders below an object, body state, the scenes, and ray casts
// whose hit names the body's object.
#include <gtest/gtest.h>

#include <vector>

#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics/Public/IPhysics.h"
#include "Modules/Physics/Public/IRaycast.h"
#include "Modules/Physics/Public/Rigidbody.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Builds small scenes of real objects and drives the physics module through its two interface
// pointers, comparing the answers with what the components hold. Make creates an object, places
// it, pushes the move into the physics scene and records the object so that TearDown can destroy
// it. The tests share one default scene, so an object left behind could be met by a later test's
// ray. The first test covers collider shapes, child searches and scene handles; the second covers
// body state, ray hits and the move of a collider between a body and a static actor.
class PhysicsModuleTest : public ::testing::Test
{
protected:
    void SetUp() override { gameobject_test::EnsureEngine(); }
    void TearDown() override
    {
        // Newest first: the children that a test parents under an earlier object are destroyed
        // before that parent, so no pointer still waiting in the list has gone with it.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
    }
    GameObject& Make(const char* name, std::vector<const char*> components, const Vector3f& at = Vector3f(0, 0, 0))
    {
        GameObject& go = CreateGameObject(name, components.data(), int(components.size()));
        m_Objects.push_back(&go);
        go.QueryComponent<Transform>()->SetPosition(at);
        // Without this the physics scene could still hold the object where it was before
        // SetPosition.
        PhysicsManager::SyncTransforms();
        return go;
    }
    std::vector<GameObject*> m_Objects;
};

TEST_F(PhysicsModuleTest, PrimitivesAndCollidersBelowAnObject)
{
    IPhysics* physics = GetPhysicsInterface();
    ASSERT_NE(physics, nullptr) << "registered when the kit starts";
    GameObject& boxObject = Make("box", {"Transform", "BoxCollider"}, Vector3f(1, 2, 3));
    BoxCollider& box = *boxObject.QueryComponent<BoxCollider>();
    // Three different sizes, so that swapped axes would show in the answer.
    box.SetSize(Vector3f(1, 2, 3));
    IPhysics::ColliderPrimitive p;
    ASSERT_TRUE(physics->GetColliderPrimitive(&box, p));
    EXPECT_EQ(p.kind, 1);
    EXPECT_EQ(p.size, Vector3f(1, 2, 3));
    // The collider's own centre was left alone, so the object's position comes back: the primitive
    // is told in world space.
    EXPECT_EQ(p.center, Vector3f(1, 2, 3));
    GameObject& capsuleObject = Make("capsule", {"Transform", "CapsuleCollider"});
    CapsuleCollider& capsule = *capsuleObject.QueryComponent<CapsuleCollider>();
    physics->SetCapsuleColliderHeight(&capsule, 3.0f);
    ASSERT_TRUE(physics->GetColliderPrimitive(&capsule, p));
    EXPECT_EQ(p.kind, 3);
    // The height just set, 3, is answered in size.y, while size.x answers 1.
    EXPECT_NEAR(p.size.y, 3.0f, 1e-4f);
    EXPECT_NEAR(p.size.x, 1.0f, 1e-4f);
    EXPECT_FALSE(physics->GetColliderPrimitive(nullptr, p));

    // A enabled, B disabled, C enabled below the box: A and C.
    GameObject& a = Make("A", {"Transform", "SphereCollider"});
    GameObject& b = Make("B", {"Transform", "SphereCollider"});
    GameObject& c = Make("C", {"Transform", "SphereCollider"});
    for (GameObject* child : {&a, &b, &c})
        child->QueryComponent<Transform>()->SetParent(boxObject.QueryComponent<Transform>());
    b.QueryComponent<SphereCollider>()->SetEnabled(false);
    std::vector<Collider*> found;
    // The first flag lets in colliders on inactive objects, the second disabled ones. The box's
    // own collider counts too: box, A, B and C make 4.
    physics->GetCollidersInChildren(boxObject, false, true, found);
    EXPECT_EQ(found.size(), 4u);
    physics->GetCollidersInChildren(boxObject, false, false, found);
    // Box, A and C. The list held 4 before, so the call replaces its content instead of appending.
    EXPECT_EQ(found.size(), 3u);
    EXPECT_EQ(std::count(found.begin(), found.end(), b.QueryComponent<SphereCollider>()), 0);
    c.SetActive(false);
    physics->GetCollidersInChildren(boxObject, false, true, found);
    // Disabled colliders are let in here, so B counts and C is what drops out.
    EXPECT_EQ(found.size(), 3u) << "inactive objects are left out";
    physics->GetCollidersInChildren(boxObject, true, true, found);
    EXPECT_EQ(found.size(), 4u);

    EXPECT_EQ(physics->GetPhysicsSceneHandleForGameObject(boxObject), physics->GetDefaultPhysicsSceneHandle());
    EXPECT_TRUE(physics->IsDefaultPhysicsScene(physics->GetDefaultPhysicsSceneHandle()));
}

TEST_F(PhysicsModuleTest, BodyStateAndRayHitsNameTheBodysObject)
{
    IPhysics* physics = GetPhysicsInterface();
    IRaycast* rays = GetRaycastInterface();
    ASSERT_NE(physics, nullptr);
    ASSERT_NE(rays, nullptr);
    GameObject& body = Make("body", {"Transform", "Rigidbody"}, Vector3f(0, 0, 10));
    GameObject& part = Make("part", {"Transform", "BoxCollider"}, Vector3f(0, 0, 10));
    part.QueryComponent<Transform>()->SetParent(body.QueryComponent<Transform>());
    BoxCollider& box = *part.QueryComponent<BoxCollider>();
    Rigidbody& rb = *body.QueryComponent<Rigidbody>();
    // The two objects stand at the same place, so it is the parent link and not the position that
    // ties the collider to the body.
    EXPECT_EQ(box.GetAttachedRigidbody(), &rb) << "reparented under the body, the collider moves onto it";

    IPhysics::BodyState state{Vector3f(0, 0, 20), Quaternionf(0, 0, 0, 1), Vector3f(1, 0, 0), Vector3f(0, 0, 0)};
    // The test makes no SyncTransforms call between this and the cast below.
    physics->SetRigidbodyState(&rb, state);
    IPhysics::BodyState read;
    physics->GetRigidbodyState(&rb, read);
    EXPECT_EQ(read.position, Vector3f(0, 0, 20));
    EXPECT_EQ(read.velocity, Vector3f(1, 0, 0));
    EXPECT_EQ(physics->GetRigidbodyVelocity(&rb), Vector3f(1, 0, 0));
    EXPECT_FALSE(physics->GetRigidbodyIsKinematic(&rb));

    RaycastHit hit{};
    ASSERT_TRUE(rays->Raycast(0, Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), -1, 0, hit, 100.0f));
    // The body was moved from z 10 to z 20, and the box's near face is half a unit before its
    // centre: 20 - 0.5 = 19.5. A box left at z 10 would answer 9.5.
    EXPECT_NEAR(hit.distance, 19.5f, 1e-3f);
    // The collider sits on "part", yet the hit names the object that carries the Rigidbody.
    EXPECT_EQ(rays->GetHitGameObject(hit), &body);
    // Starts with one blank entry, so one hit brings the size to 2; a call that cleared the list
    // would leave 1.
    std::vector<RaycastHit> all{RaycastHit{}};
    rays->RaycastAll(0, Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), -1, 0, all, 100.0f);
    EXPECT_EQ(all.size(), 2u) << "appended to what the caller holds";
    RaycastHit none{};
    EXPECT_EQ(rays->GetHitGameObject(none), nullptr);

    // Taken from under the body, the collider stands on its own again.
    part.QueryComponent<Transform>()->SetParent(nullptr);
    EXPECT_EQ(box.GetAttachedRigidbody(), nullptr);
    ASSERT_NE(box.GetShape(), nullptr);
    // With no body above it, the shape hangs on a static actor of the kit.
    EXPECT_EQ(box.GetShape()->getActor()->getType(), physx::PxActorType::eRIGID_STATIC);
}
} // namespace
