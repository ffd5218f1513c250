// The character controller: it lands on the ground, climbs a 0.3 step, refuses
// a 60-degree slope, slides along a wall, and keeps its Transform with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Modules/Physics/PhysicsKitHandles.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/PhysicsScene.h"
#include "Modules/Physics/Public/CharacterController.h"
#include "Modules/Physics/Public/Collider.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/Tests/StoredLayoutTestSupport.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Every test starts on the same ground. Box and Walker record what they create in m_Objects and
// push the Transforms to the physics before returning, so a test can move a controller at once.
class CharacterControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come first, since Box creates a GameObject straight away.
        gameobject_test::EnsureEngine();
        Box(Vector3f(0, -0.5f, 0), Vector3f(40, 1, 40)); // the ground, its top at 0
    }
    void TearDown() override
    {
        // Newest first, so the ground goes last. A test that destroys an object itself must also
        // take it out of m_Objects, or it would be destroyed a second time here.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
    }
    BoxCollider& Box(const Vector3f& at, const Vector3f& size, const Quaternionf& rotation = Quaternionf(0, 0, 0, 1))
    {
        const char* components[] = {"Transform", "BoxCollider"};
        GameObject& go = CreateGameObject("box", components, 2);
        m_Objects.push_back(&go);
        go.QueryComponent<Transform>()->SetPositionAndRotation(at, rotation);
        go.QueryComponent<BoxCollider>()->SetSize(size);
        // Carries the new pose over to the physics; a Transform change alone doesn't count as
        // delivered until this push.
        PhysicsManager::SyncTransforms();
        return *go.QueryComponent<BoxCollider>();
    }
    // With its default sizes the controller reaches 1 above and below its centre and 0.3 to each
    // side, so at y 1.1 it starts 0.1 above the ground.
    CharacterController& Walker(const Vector3f& at)
    {
        const char* components[] = {"Transform", "CharacterController"};
        GameObject& go = CreateGameObject("walker", components, 2);
        m_Objects.push_back(&go);
        go.QueryComponent<Transform>()->SetPosition(at);
        PhysicsManager::SyncTransforms();
        return *go.QueryComponent<CharacterController>();
    }
    // Walks along +x with a pull down, as a script with gravity would.
    static void Walk(CharacterController& c, int moves, float step = 0.05f)
    {
        // The distance asked for is moves times step: 60 moves of 0.05 are 3 units along x. The
        // downward part keeps the controller on the ground between moves.
        for (int i = 0; i < moves; ++i)
            c.Move(Vector3f(step, -0.2f, 0));
    }
    // Reads the Transform and not the kit controller, so each position check also proves that Move
    // wrote its result back.
    static Vector3f Where(CharacterController& c) { return c.GetGameObject().QueryComponent<Transform>()->GetPosition(); }
    std::vector<GameObject*> m_Objects;
};

TEST_F(CharacterControllerTest, LandsAndClimbsAStepOfItsStepOffset)
{
    Box(Vector3f(3, 0.15f, 0), Vector3f(2, 0.3f, 6)); // a step 0.3 high from x 2 to 4
    CharacterController& c = Walker(Vector3f(0, 1.5f, 0));
    ASSERT_NE(c.GetKitController(), nullptr);
    ASSERT_NE(c.GetShape(), nullptr);
    // The shape's userData has to lead back to the component that owns it.
    EXPECT_EQ(c.GetShape()->userData, &c);
    // Asks for 2 units down in all, though only 0.5 separates the start at 1.5 from standing
    // height 1, so the ground has to do the stopping.
    for (int i = 0; i < 10; ++i)
        c.Move(Vector3f(0, -0.2f, 0));
    EXPECT_TRUE(c.IsGrounded());
    EXPECT_NEAR(Where(c).y, 1.0f, 0.1f) << "standing on the ground";
    Walk(c, 60); // to x 3, on the step
    EXPECT_GT(Where(c).x, 2.8f);
    // 0.3 of step plus the half height of 1.
    EXPECT_NEAR(Where(c).y, 1.3f, 0.1f) << "up on the step";
    EXPECT_TRUE(c.IsGrounded());
}

TEST_F(CharacterControllerTest, RefusesASixtyDegreeSlopeAndStopsAtAWall)
{
    // The rotation helper takes radians: 60 degrees are about 1.047.
    const float a = 60.0f * 3.14159265f / 180.0f;
    // A plank turned 60 degrees about z, rising along +x from the ground at x 4.
    Box(Vector3f(4, 0, 0), Vector3f(10, 0.4f, 6), AxisAngleToQuaternion(Vector3f(0, 0, 1), a));
    CharacterController& c = Walker(Vector3f(0, 1.1f, 0));
    Walk(c, 120); // would reach x 6
    EXPECT_LT(Where(c).x, 4.0f) << "the slope stops it";
    EXPECT_LT(Where(c).y, 1.5f) << "it does not climb the slope";
    // The flags are a set of bits, so only the lowest is masked out and contact with the ground
    // below doesn't affect the check.
    EXPECT_TRUE(c.GetCollisionFlags() & 1) << "touching the slope at its side";

    // With a gentle slope limit of 70 degrees the same plank is walkable.
    c.GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(0, 1.1f, 0));
    // 70 is above the plank's 60, so the same walk must now climb. Nothing is recreated in
    // between: the new limit has to reach the live controller.
    c.SetSlopeLimit(70.0f);
    Walk(c, 120);
    EXPECT_GT(Where(c).y, 1.5f) << "climbing";
}

TEST_F(CharacterControllerTest, SettingsAreCheckedAndItIsNeverATrigger)
{
    // Created before the controller so that its messages are caught from the start.
    gameobject_test::LogCapture log;
    CharacterController& c = Walker(Vector3f(0, 1.1f, 0));
    c.SetIsTrigger(true);
    EXPECT_TRUE(log.Contains("A Character Controller cannot be a trigger."));
    EXPECT_FALSE(c.GetIsTrigger());
    // A step of 5 can't fit a controller 2 high. After Recreate there must be a message and no kit
    // controller, and Move must then answer 0 and not fail.
    c.SetStepOffset(5.0f);
    c.Recreate();
    EXPECT_TRUE(log.Contains("Step Offset must be less or equal to"));
    EXPECT_EQ(c.GetKitController(), nullptr);
    EXPECT_EQ(c.Move(Vector3f(1, 0, 0)), 0) << "nothing moves without a kit controller";
    c.SetStepOffset(0.3f);
    // With a valid offset back in place, Create alone is enough to recover.
    c.Create(nullptr);
    EXPECT_NE(c.GetKitController(), nullptr);
    const AABB bounds = c.GetBounds();
    // Extents are half sizes: a height of 2 gives 1, and the radius gives 0.3.
    EXPECT_NEAR(bounds.GetExtent().y, 1.0f, 1e-4f);
    EXPECT_NEAR(bounds.GetExtent().x, 0.3f, 1e-4f);
}
// A controller's slope limit as a version stored it.
struct StoredSlopeLimit
{
    int32_t version = 1;
    float slopeLimit = 45.0f;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Not every transfer class has DeclareVersion; the requires test lets this one function
        // serve both kinds.
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(version);
        // The field is found by this name when read back, so it has to equal the controller's own
        // stored name.
        transfer.Transfer(slopeLimit, "m_SlopeLimit");
    }
};

// Version 1 allowed slopes the controller no longer climbs: its limit reads as at most 45 degrees.
TEST_F(CharacterControllerTest, VersionOneSlopeLimitsReadAsAtMostFortyFive)
{
    struct Case
    {
        int32_t version;
        float stored, read;
    };
    // In version 1, 60 is cut to 45 but 30 stays, which shows a maximum and not a replacement.
    // Version 2 keeps its 60.
    const Case cases[] = {{1, 60.0f, 45.0f}, {1, 30.0f, 30.0f}, {2, 60.0f, 60.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "version " << c.version << ", " << c.stored << " degrees");
        CharacterController& walker = Walker(Vector3f(0, 1.5f, 0));
        StoredSlopeLimit old;
        old.version = c.version;
        old.slopeLimit = c.stored;
        StoredLayout layout;
        // Stored under the controller's type name although it holds a single field, so the read
        // has to cope with the other fields being absent.
        StoreLayout(layout, old, "CharacterController");
        ReadStoredLayout(walker, layout);
        EXPECT_EQ(c.read, walker.GetSlopeLimit());
    }
}

TEST_F(CharacterControllerTest, ControllersComeFromTheirScenesManager)
{
    CharacterController& c = Walker(Vector3f(0, 1.1f, 0));
    physx::PxControllerManager* manager = c.GetPhysicsScene()->GetControllerManager();
    ASSERT_NE(manager, nullptr);
    // Later counts are compared with this one and not with a fixed number, as the scene's manager
    // may hold other controllers too.
    const physx::PxU32 before = manager->getNbControllers();
    EXPECT_GE(before, 1u);
    c.Cleanup();
    EXPECT_EQ(manager->getNbControllers(), before - 1) << "a released controller leaves its manager";
    c.Create(nullptr);
    EXPECT_EQ(manager->getNbControllers(), before);

    // A manager released first leaves its controllers to their owners.
    physx::PxPhysics* physics = GetPhysicsKitHandles().physics;
    // A second manager on the same scene keeps its own count, so its 1 doesn't include the walker.
    physx::PxControllerManager* own = physx::PxCreateControllerManager(*physics, *c.GetPhysicsScene()->GetKitScene());
    physx::PxCapsuleControllerDesc desc;
    desc.position = physx::PxVec3(10, 2, 0);
    desc.material = PhysicsManager::GetDefaultKitMaterial();
    physx::PxController* extra = own->createController(desc);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(own->getNbControllers(), 1u);
    desc.radius = -1.0f;
    EXPECT_EQ(own->createController(desc), nullptr) << "an invalid description is refused";
    own->release();
    extra->release();
}
} // namespace

TEST_F(CharacterControllerTest, AnotherControllerStopsAMoveUnlessTheirLayersIgnoreEachOther)
{
    // The layer matrix belongs to the global manager, so the test puts in one of its own and keeps
    // the previous one to restore at the end.
    Object* previous = ManagerInstanceAt(kPhysicsManager);
    PhysicsManager* manager = Object::Produce<PhysicsManager>();
    manager->Reset();
    SetManagerInstance(kPhysicsManager, manager);
    struct Case
    {
        bool ignored;
        bool passes;
    } cases[] = {{false, false}, {true, true}};
    for (const Case& k : cases)
    {
        // One row per layer with one bit per other layer; all bits set means that every pair
        // collides.
        std::vector<uint32_t> matrix(32, 0xFFFFFFFFu);
        if (k.ignored)
        {
            // The pair is cleared from both sides to keep the matrix symmetric: row 8 becomes
            // 0xFFFFFDFF and row 9 becomes 0xFFFFFEFF.
            matrix[8] &= ~(1u << 9);
            matrix[9] &= ~(1u << 8);
        }
        manager->SetLayerCollisionMatrixForLoad(matrix);
        CharacterController& mover = Walker(Vector3f(0, 1.1f, 10));
        CharacterController& standing = Walker(Vector3f(2, 1.1f, 10));
        mover.GetGameObject().SetLayer(8);
        standing.GetGameObject().SetLayer(9);
        PhysicsManager::SyncTransforms();
        // 80 moves ask for 4 units. Two radii of 0.3 stop a blocked mover near x 1.4, while a free
        // one passes the other at x 2, so 2.5 tells them apart.
        for (int i = 0; i < 80; ++i)
            mover.Move(Vector3f(0.05f, -0.2f, 0));
        EXPECT_EQ(Where(mover).x > 2.5f, k.passes) << "ignored " << k.ignored << " at " << Where(mover).x;
        for (GameObject* go : {&mover.GetGameObject(), &standing.GetGameObject()})
        {
            // Both walkers leave within the pass, so that the next case finds the lane empty and
            // TearDown doesn't destroy them again.
            m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), go));
            DestroyObjectHighLevel(go);
        }
    }
    // The old manager goes back in before this one is deleted, so the slot never points at a
    // deleted object.
    SetManagerInstance(kPhysicsManager, previous);
    DeleteObjectAndUnregister(manager);
}
