// Colliders in the kit: the geometry each class gives from its sizes and the
// Transform's scale, the filter records and flags of its shape, the shape's life
// through enable, activation and layer changes, single-collider rays and bounds,
// the negative-scale warning and the upgrade of stored half extents.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Modules/Physics/DeferredWarning.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/PhysicsScene.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics/RaycastHit.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Make builds one collider per GameObject and records it for TearDown. Objects a test destroys
// itself have to be taken out of m_Objects.
class ColliderTest : public ::testing::Test
{
protected:
    void SetUp() override { gameobject_test::EnsureEngine(); }
    void TearDown() override
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
        // Reports what is still queued, so the next test starts with an empty queue; one of them
        // counts the warnings exactly.
        ReportDeferredWarnings();
    }
    template<class T>
    T* Make(const char* type, const Vector3f& at = Vector3f(0, 0, 0), const Vector3f& scale = Vector3f(1, 1, 1))
    {
        // type serves as the component's name and as the GameObject's. It has to name the class T,
        // since the query at the end looks for T.
        const char* components[] = {"Transform", type};
        GameObject& go = CreateGameObject(type, components, 2);
        m_Objects.push_back(&go);
        Transform* t = go.QueryComponent<Transform>();
        t->SetPosition(at);
        t->SetLocalScale(scale);
        // Brings position and scale to the physics before the test looks at the shape.
        PhysicsManager::SyncTransforms();
        return go.QueryComponent<T>();
    }
    std::vector<GameObject*> m_Objects;
};

TEST_F(ColliderTest, GeometryFollowsSizesAndScale)
{
    struct BoxCase
    {
        // Each half extent is half of size times scale, without its sign: size 2 under scale (-1,
        // 1, 3) gives (1, 1, 3). A size of 0 becomes a tiny positive extent and doesn't count as
        // negative, so it queues no warning.
        Vector3f size, scale, half;
        bool warned;
    } boxes[] = {
        {Vector3f(1, 1, 1), Vector3f(1, 1, 1), Vector3f(0.5f, 0.5f, 0.5f), false},
        {Vector3f(1, -2, 1), Vector3f(1, 1, 1), Vector3f(0.5f, 1, 0.5f), true},
        {Vector3f(2, 2, 2), Vector3f(-1, 1, 3), Vector3f(1, 1, 3), true},
        {Vector3f(0, 1, 1), Vector3f(1, 1, 1), Vector3f(1.1920929e-7f, 0.5f, 0.5f), false},
    };
    for (const BoxCase& c : boxes)
    {
        BoxCollider* box = Make<BoxCollider>("BoxCollider", Vector3f(0, 0, 0), c.scale);
        box->SetSize(c.size);
        ASSERT_NE(box->GetShape(), nullptr);
        const physx::PxGeometry& g = box->GetShape()->getGeometry();
        EXPECT_EQ(g.type, physx::PxGeometryType::eBOX);
        EXPECT_FLOAT_EQ(g.halfExtents.x, c.half.x);
        EXPECT_FLOAT_EQ(g.halfExtents.y, c.half.y);
        EXPECT_FLOAT_EQ(g.halfExtents.z, c.half.z);
        EXPECT_EQ(box->IsNegativeScaleWarningQueued(), c.warned);
        // A positive size before the step takes the warning back.
        box->SetSize(Vector3f(1, 1, 1));
        // A box with a negative scale stays negative whatever its size, so only the boxes with a
        // positive scale can lose the warning here.
        if (c.scale.x > 0)
        {
            EXPECT_FALSE(box->IsNegativeScaleWarningQueued());
        }
    }
    // Empties the queue of the warning the negatively scaled box still has.
    ReportDeferredWarnings();

    // A sphere can't be stretched, so the largest scale by absolute value counts: 0.5 times 3 is
    // 1.5.
    SphereCollider* sphere = Make<SphereCollider>("SphereCollider", Vector3f(0, 0, 0), Vector3f(1, -3, 2));
    ASSERT_NE(sphere->GetShape(), nullptr);
    EXPECT_FLOAT_EQ(sphere->GetShape()->getGeometry().radius, 1.5f);
    sphere->SetRadius(0.0f);
    // A radius of 0 is raised to a small minimum, so the shape stays valid.
    EXPECT_FLOAT_EQ(sphere->GetShape()->getGeometry().radius, 1e-5f);

    CapsuleCollider* capsule = Make<CapsuleCollider>("CapsuleCollider", Vector3f(0, 0, 0), Vector3f(2, 3, 1));
    capsule->SetHeight(2.0f);
    ASSERT_NE(capsule->GetShape(), nullptr);
    // The capsule stands on y. Its radius takes the larger scale of x and z, 0.5 times 2 = 1. Its
    // height of 2 times 3 = 6 has half 3, and without the round end of 1 the half height is 2.
    EXPECT_FLOAT_EQ(capsule->GetShape()->getGeometry().radius, 1.0f);
    EXPECT_FLOAT_EQ(capsule->GetShape()->getGeometry().halfHeight, 2.0f);
    CapsuleCollider* round = Make<CapsuleCollider>("CapsuleCollider");
    round->SetHeight(0.5f);
    EXPECT_FLOAT_EQ(round->GetShape()->getGeometry().radius, 0.5f);
    // At height 0.5 the two ends of radius 0.5 already take more than the whole height: 0.25 - 0.5
    // is negative. The half height stops at a tiny positive value and the capsule is practically a
    // sphere.
    EXPECT_FLOAT_EQ(round->GetShape()->getGeometry().halfHeight, 0.5e-5f);

    // A scale change reaches the geometry at the next push.
    sphere->SetRadius(0.5f);
    sphere->GetGameObject().QueryComponent<Transform>()->SetLocalScale(Vector3f(4, 1, 1));
    PhysicsManager::SyncTransforms();
    // 0.5 times the new largest scale of 4.
    EXPECT_FLOAT_EQ(sphere->GetShape()->getGeometry().radius, 2.0f);
}

// Sizes the physics library cannot take (beyond 10^7, not finite) never reach
// it: a new collider stays without a shape, a size change keeps the shape it had,
// each with a warning; sizes near the limit on the good side are made, and a
// small box far from its body (which the 2D library could not take) is fine here.
TEST_F(ColliderTest, SizesThePhysicsCannotTakeAreLeftOutWithAWarning)
{
    const struct
    {
        Vector3f size, scale;
        bool made;
    } boxes[] = {
        {Vector3f(400, 1e17f, 1), Vector3f(1, 1, 1), false},
        {Vector3f(1, 1, 1), Vector3f(1, 3e7f, 1), false},
        {Vector3f(1, 1, 1), Vector3f(1, INFINITY, 1), false},
        {Vector3f(1e6f, 1e6f, 1e6f), Vector3f(1, 1, 1), true},
    };
    for (const auto& c : boxes)
    {
        SCOPED_TRACE(std::to_string(c.size.y) + " scaled " + std::to_string(c.scale.y));
        // A new capture for each case, so a warning from an earlier box can't satisfy this one.
        TestLogCapture log;
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject("Body", components, 1);
        m_Objects.push_back(&go);
        go.QueryComponent<Transform>()->SetLocalScale(c.scale);
        // Sizes as a stored collider brings them: set before its shape is made.
        go.SetActive(false);
        // Added while the GameObject is inactive, so no default shape exists yet. Otherwise the
        // size below would be a size change, which keeps the old shape and wouldn't test the first
        // making.
        AddComponentByName(go, "Rigidbody", nullptr);
        BoxCollider* box = static_cast<BoxCollider*>(AddComponentByName(go, "BoxCollider", nullptr));
        box->SetSize(c.size);
        // Activation is what makes the shape, now from the size set above.
        go.SetActive(true);
        EXPECT_EQ(c.made, box->GetShape() != nullptr);
        EXPECT_EQ(!c.made, log.Contains("leaves out a shape the physics cannot take"));
    }
    // A shape made keeps its geometry when asked for one the library cannot take.
    TestLogCapture log;
    BoxCollider* box = Make<BoxCollider>("BoxCollider");
    ASSERT_NE(box->GetShape(), nullptr);
    // Half of 4e7 is beyond the limit, so the 0.5 of the default box has to remain.
    box->SetSize(Vector3f(1, 4e7f, 1));
    EXPECT_TRUE(log.Contains("leaves out a shape the physics cannot take"));
    EXPECT_FLOAT_EQ(box->GetShape()->getGeometry().halfExtents.y, 0.5f);
    SphereCollider* sphere = Make<SphereCollider>("SphereCollider");
    sphere->SetRadius(2e7f);
    EXPECT_FLOAT_EQ(sphere->GetShape()->getGeometry().radius, 0.5f);
    box->SetCenter(Vector3f(5000, 0, 0));
    // After the refusal, a usable size must still leave the box with a shape, even with its centre
    // 5000 away.
    box->SetSize(Vector3f(1, 1, 1));
    ASSERT_NE(box->GetShape(), nullptr);

    // The kit says so itself too.
    EXPECT_FALSE(physx::PxGeometry::Box(physx::PxVec3(1, 1e17f, 1)).isValidForShape());
    EXPECT_TRUE(physx::PxGeometry::Box(physx::PxVec3(1, 1e17f, 1)).isValid()) << "a query probe may be that large";
    // Capsules are limited as well: this one is refused, while a half height of 1e6 with radius 1
    // is accepted.
    EXPECT_FALSE(physx::PxGeometry::Capsule(1e7f, 1e7f).isValidForShape());
    EXPECT_TRUE(physx::PxGeometry::Capsule(1, 1e6f).isValidForShape());
    EXPECT_FALSE(physx::PxTransform(physx::PxVec3(NAN, 0, 0)).isValid());
    // A quaternion of four zeros is no rotation and can't be normalised to one.
    EXPECT_FALSE(physx::PxTransform(physx::PxVec3(0, 0, 0), physx::PxQuat(0, 0, 0, 0)).isValid());
    EXPECT_TRUE(physx::PxTransform(physx::PxVec3(5000, 0, 0)).isValid());
}

TEST_F(ColliderTest, ANegativeScaleWarningIsReportedOnceByTheNextStep)
{
    gameobject_test::LogCapture log;
    BoxCollider* box = Make<BoxCollider>("BoxCollider");
    box->SetSize(Vector3f(1, -2, 1));
    // Setting the size only queues the warning; it is logged when the queue is reported, which the
    // test does by hand in place of a step.
    EXPECT_EQ(CountDeferredWarnings(), 1u);
    ReportDeferredWarnings();
    EXPECT_TRUE(log.Contains("BoxColliders does not support negative scale or size."));
    EXPECT_EQ(CountDeferredWarnings(), 0u);
    // Destroying a box takes its queued warning along.
    box->SetSize(Vector3f(1, -1, 1));
    // The warning can be queued again after it was reported.
    EXPECT_EQ(CountDeferredWarnings(), 1u);
    DestroyObjectHighLevel(&box->GetGameObject());
    // The box is already gone, and TearDown would destroy it a second time.
    m_Objects.clear();
    EXPECT_EQ(CountDeferredWarnings(), 0u);
}

TEST_F(ColliderTest, ShapesCarryFilterRecordsAndFlags)
{
    BoxCollider* box = Make<BoxCollider>("BoxCollider");
    GameObject& go = box->GetGameObject();
    physx::PxShape* shape = box->GetShape();
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->userData, box);
    // Without a Rigidbody the shape hangs on a static actor, whose userData stays null because no
    // body owns it.
    EXPECT_EQ(shape->getActor()->getType(), physx::PxActorType::eRIGID_STATIC);
    EXPECT_EQ(shape->getActor()->userData, nullptr);
    EXPECT_EQ(box->GetAttachedRigidbody(), nullptr);
    EXPECT_EQ(box->GetPhysicsScene(), PhysicsManager::FindPhysicsScene(0));
    // The shape has two records: one for contacts between shapes and one for queries. Both lead
    // back to the collider, but the static-actor bit stands only in the first.
    const physx::PxFilterData s = shape->getSimulationFilterData(), q = shape->getQueryFilterData();
    EXPECT_EQ(ColliderFromFilterData(s), box);
    EXPECT_EQ(ColliderFromFilterData(q), box);
    // The low byte of word0 is the layer, 0 for a new GameObject.
    EXPECT_EQ(s.word0 & 0xFF, 0u);
    EXPECT_EQ(s.word2, physx::PxU32(kFilterStaticActor));
    EXPECT_EQ(q.word2, 0u);
    // The mask keeps the three lowest flags, so others the shape may carry don't disturb the
    // comparison.
    EXPECT_EQ(shape->getFlags() & 7u, physx::PxU32(physx::eSIMULATION_SHAPE | physx::eSCENE_QUERY_SHAPE));

    // Layer changes rewrite bits 0-7 of both records and keep the event bits.
    physx::PxFilterData withEvents = s;
    // 0x21C00 sets bits 10, 11, 12 and 17, all above the layer's byte. Layer 5 therefore has to
    // give 0x21C05; writing the whole word would lose them.
    withEvents.word0 |= 0x21C00;
    shape->setSimulationFilterData(withEvents);
    go.SetLayer(5);
    EXPECT_EQ(shape->getSimulationFilterData().word0, 0x21C00u | 5u);
    EXPECT_EQ(shape->getQueryFilterData().word0 & 0xFF, 5u);

    box->SetIsTrigger(true);
    // A trigger gives up the simulation flag for the trigger flag but stays visible to queries.
    EXPECT_EQ(shape->getFlags() & 7u, physx::PxU32(physx::eSCENE_QUERY_SHAPE | physx::eTRIGGER_SHAPE));
    box->SetIsTrigger(false);
    EXPECT_EQ(shape->getFlags() & 7u, physx::PxU32(physx::eSIMULATION_SHAPE | physx::eSCENE_QUERY_SHAPE));

    // Collision-detection and collisions-off bits of word2.
    box->SetCollisionDetectionBits(1);
    // The setting sits in bits 2 and 3 of word2, so 1 shows as 4 and 3 as 12.
    EXPECT_EQ(shape->getSimulationFilterData().word2 & 12u, 4u);
    box->SetCollisionDetectionBits(3);
    EXPECT_EQ(shape->getSimulationFilterData().word2 & 12u, 12u);
    box->SetCollisionDetectionBits(0);
    box->SetBodyCollisionsDisabled(true);
    // Compares the whole word: the detection bits are back to 0, and the static-actor bit has
    // survived all the changes.
    EXPECT_EQ(shape->getSimulationFilterData().word2, physx::PxU32(kFilterStaticActor | kFilterCollisionsOff));

    EXPECT_EQ(Collider::ContactEventBits(0), 0u);
}

TEST_F(ColliderTest, TheShapeLivesWhileTheColliderIsEnabledAndActive)
{
    BoxCollider* box = Make<BoxCollider>("BoxCollider");
    GameObject& go = box->GetGameObject();
    physx::PxScene* kit = PhysicsManager::FindPhysicsScene(0)->GetKitScene();
    // Taken with the box already in the scene, so one fewer means that its actor has gone.
    const physx::PxU32 actors = kit->getNbActors();
    ASSERT_NE(box->GetShape(), nullptr);
    Transform& t = *go.QueryComponent<Transform>();
    // The physics follows a Transform only while a collider needs it. The count must fall to 0
    // with the shape and return to 1, or the tracking would leak or double up.
    EXPECT_EQ(PhysicsManager::GetTransformTrackingCount(t), 1);

    box->SetEnabled(false);
    EXPECT_EQ(box->GetShape(), nullptr);
    EXPECT_EQ(box->GetPhysicsScene(), nullptr);
    // The static actor existed only for this shape and leaves the scene with it.
    EXPECT_EQ(kit->getNbActors(), actors - 1);
    EXPECT_EQ(PhysicsManager::GetTransformTrackingCount(t), 0);
    box->SetEnabled(true);
    EXPECT_NE(box->GetShape(), nullptr);
    EXPECT_EQ(kit->getNbActors(), actors);
    EXPECT_EQ(PhysicsManager::GetTransformTrackingCount(t), 1);

    // Deactivating the GameObject has to do the same as disabling the collider, though the
    // collider itself stays enabled.
    go.SetActive(false);
    EXPECT_EQ(box->GetShape(), nullptr);
    EXPECT_EQ(PhysicsManager::GetTransformTrackingCount(t), 0);
    go.SetActive(true);
    EXPECT_NE(box->GetShape(), nullptr);
    EXPECT_EQ(PhysicsManager::GetTransformTrackingCount(t), 1);
}

TEST_F(ColliderTest, SingleColliderRaysAndBounds)
{
    SphereCollider* sphere = Make<SphereCollider>("SphereCollider", Vector3f(0, 0, 5));
    RaycastHit hit{};
    // An infinite distance is a valid argument and means no limit.
    const float inf = std::numeric_limits<float>::infinity();
    ASSERT_TRUE(sphere->Raycast(Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), hit, inf));
    // Centre at 5 less the default radius of 0.5.
    EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
    EXPECT_EQ(hit.collider, sphere->GetInstanceID());
    EXPECT_EQ(hit.faceID, 0xFFFFFFFFu);
    // The surface is 4.5 away, so a ray of 4 ends before it.
    EXPECT_FALSE(sphere->Raycast(Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), hit, 4.0f)) << "too short";
    EXPECT_FALSE(sphere->Raycast(Ray(Vector3f(0, 0, 5), Vector3f(0, 0, 1)), hit, inf)) << "starts inside";

    sphere->SetCenter(Vector3f(1, 0, 0));
    AABB bounds = sphere->GetBounds();
    // The centre is an offset from the Transform: x becomes 1 while z stays at the object's 5.
    EXPECT_NEAR(bounds.GetCenter().x, 1.0f, 1e-4f);
    EXPECT_NEAR(bounds.GetCenter().z, 5.0f, 1e-4f);
    EXPECT_NEAR(bounds.GetExtent().y, 0.5f, 1e-3f);

    // Without a shape: the Transform's position, no extents; rays find nothing.
    sphere->SetEnabled(false);
    bounds = sphere->GetBounds();
    EXPECT_EQ(bounds.GetCenter(), Vector3f(0, 0, 5));
    EXPECT_EQ(bounds.GetExtent(), Vector3f(0, 0, 0));
    EXPECT_FALSE(sphere->Raycast(Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), hit, inf));

    // A capsule on the z axis lies along the ray; on the y axis it crosses it.
    CapsuleCollider* capsule = Make<CapsuleCollider>("CapsuleCollider", Vector3f(0, 0, 10));
    capsule->SetHeight(4.0f);
    ASSERT_TRUE(capsule->Raycast(Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), hit, inf));
    // Upright, the capsule is met at its side: 10 less the radius of 0.5.
    EXPECT_NEAR(hit.distance, 9.5f, 1e-2f);
    // Direction 2 is the z axis. The capsule now points at the ray, and half its height of 4
    // brings the near end to 10 - 2 = 8.
    capsule->SetDirection(2);
    ASSERT_TRUE(capsule->Raycast(Ray(Vector3f(0, 0, 0), Vector3f(0, 0, 1)), hit, inf));
    EXPECT_NEAR(hit.distance, 8.0f, 1e-2f);
    EXPECT_NEAR(capsule->GetBounds().GetExtent().z, 2.0f, 1e-2f);
}

// A box stored before sizes were full sizes.
struct OldBox
{
    // Half sizes that differ on each axis, so a mixed-up axis would show as well as a missing
    // doubling.
    Vector3f extents = Vector3f(1, 2, 3);
    Vector3f center = Vector3f(0, 1, 0);
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(1);
        // The old field name tells the reader that these are half extents; a box of today has a
        // size in its place.
        transfer.Transfer(extents, "m_Extents");
        transfer.Transfer(center, "m_Center");
    }
};

TEST_F(ColliderTest, StoredHalfExtentsAreReadAsSizes)
{
    BoxCollider* box = Make<BoxCollider>("BoxCollider");
    OldBox old;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    // Bytes and type tree both come from the same Transfer function, so the tree describes exactly
    // what was written.
    SequentialBinaryWrite writer(bytes, 0);
    old.Transfer(writer);
    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, 0);
        builder.TransferRoot(old, "BoxCollider");
    }
    // Compares the stored tree with the present layout and finds fields by name, which is what
    // gives the box its chance to convert the old one.
    SafeBinaryRead reader;
    reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
    box->ReadSafeBinary(reader);
    // (1, 2, 3) doubled. The centre means the same in both layouts and must come through
    // unchanged.
    EXPECT_EQ(box->GetSize(), Vector3f(2, 4, 6));
    EXPECT_EQ(box->GetCenter(), Vector3f(0, 1, 0));
}
} // namespace
