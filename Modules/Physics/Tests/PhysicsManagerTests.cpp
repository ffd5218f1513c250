// The physics manager: kit start-up with the engine, the scene table and its
// handles, the layer collision matrix (also as the scenes' pair filter) and the
// settings' checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "Modules/Physics/Kit/PxKit.h"
#include "Modules/Physics/PhysicMaterial.h"
#include "Modules/Physics/PhysicsKitHandles.h"
#include "Modules/Physics/DeferredWarning.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/PhysicsScene.h"
#include "Modules/Physics/Public/Collider.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

namespace
{
// Each case runs against its own freshly reset manager, installed in the kPhysicsManager slot in
// place of whatever stood there. The kit, the default scene and the kit's first material are
// reached through static calls and outlive a case, so a case that changes them has to put them
// back.
class PhysicsManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        // The old manager is remembered before the slot is overwritten; TearDown has no other way
        // to find it again.
        m_Previous = ManagerInstanceAt(kPhysicsManager);
        m_Manager = Object::Produce<PhysicsManager>();
        m_Manager->Reset();
        SetManagerInstance(kPhysicsManager, m_Manager);
    }
    void TearDown() override
    {
        // The slot gets its old manager back before the temporary one is deleted, so it never
        // points at a destroyed object.
        SetManagerInstance(kPhysicsManager, m_Previous);
        DeleteObjectAndUnregister(m_Manager);
    }
    PhysicsManager* m_Manager = nullptr;
    Object* m_Previous = nullptr;
};

TEST_F(PhysicsManagerTest, TheKitStartsWithTheEngineWithADefaultSceneAtHandleZero)
{
    ASSERT_TRUE(PhysicsManager::IsKitStarted());
    EXPECT_TRUE(IsPhysicsRuntimeInitialized());
    EXPECT_EQ(m_Manager->GetDefaultPhysicsSceneHandle(), 0);
    EXPECT_TRUE(m_Manager->IsDefaultPhysicsScene(0));
    PhysicsScene* scene = PhysicsManager::FindPhysicsScene(0);
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->GetKitScene(), nullptr);

    // New handles count up and are never reused; the default scene stays.
    const int32_t a = m_Manager->CreatePhysicsScene();
    const int32_t b = m_Manager->CreatePhysicsScene();
    EXPECT_GE(a, 1);
    EXPECT_EQ(b, a + 1);
    EXPECT_FALSE(m_Manager->IsDefaultPhysicsScene(a));
    // Only the older of the two scenes goes, which leaves a gap below b. The next handle is still
    // b + 1, so a stale copy of handle a finds nothing instead of finding a stranger's scene.
    m_Manager->DestroyPhysicsScene(a);
    EXPECT_EQ(PhysicsManager::FindPhysicsScene(a), nullptr);
    const int32_t c = m_Manager->CreatePhysicsScene();
    EXPECT_EQ(c, b + 1);
    // Destroying handle 0 is accepted as a call but has no effect: the scene can still be found
    // afterwards.
    m_Manager->DestroyPhysicsScene(0);
    EXPECT_NE(PhysicsManager::FindPhysicsScene(0), nullptr);
    m_Manager->DestroyPhysicsScene(b);
    m_Manager->DestroyPhysicsScene(c);
}

TEST_F(PhysicsManagerTest, LayerTestsReadTheMatrixWithinItsBounds)
{
    gameobject_test::LogCapture log;
    struct Case
    {
        int layer1, layer2;
        bool ignored;
        bool error;
    };
    // A layer outside 0 to 31 logs an error and answers "not ignored". The pair (3, 32) has one
    // bad layer and (32, 32) two, and both take that path.
    const Case defaults[] = {{0, 0, false, false}, {3, 31, false, false}, {31, 0, false, false}, {3, 32, false, true},
        {-1, 0, false, true}, {32, 32, false, true}};
    for (const Case& c : defaults)
    {
        SCOPED_TRACE(std::to_string(c.layer1) + "," + std::to_string(c.layer2));
        // Cleared on each pass, or the message of an earlier bad pair would count for a later good
        // one.
        log.messages.clear();
        EXPECT_EQ(m_Manager->GetIgnoreLayerCollision(c.layer1, c.layer2), c.ignored);
        EXPECT_EQ(log.Contains("layer numbers must be between 0 and 31"), c.error);
    }

    // A short stored matrix: word 1 clears layer 2; the words it lacks collide.
    m_Manager->SetLayerCollisionMatrixForLoad({0xFFFFFFFFu, ~(1u << 2)});
    const Case shortMatrix[] = {{1, 2, true, false}, {1, 3, false, false}, {2, 1, false, false}, {20, 2, false, false},
        {31, 31, false, false}};
    for (const Case& c : shortMatrix)
    {
        SCOPED_TRACE(std::to_string(c.layer1) + "," + std::to_string(c.layer2));
        EXPECT_EQ(m_Manager->GetIgnoreLayerCollision(c.layer1, c.layer2), c.ignored);
    }
    // The pair filter: layer bytes, collisions switched off, two meshes; a kept
    // pair's flags: a trigger's or a solid pair's, both shapes' event bits,
    // continuous detection where one shape's bits meet the other's actor kind.
    constexpr physx::PxU32 kSolid = 0x401, kTrigger = 0x414, kContinuous = 0x801, kStayEvents = 0x21C00, kEnterEvents = 0x21400;
    constexpr physx::PxU32 kTriggerBit = physx::PxFilterObjectFlag::eTRIGGER;
    struct Pair
    {
        // For each shape: the kit's object attributes, word 0 with the layer in its low byte and
        // event bits above it, and word 2 with the kFilter bits. The flags column counts only
        // where the pair meets.
        physx::PxU32 attributesA, word0a, word2a, attributesB, word0b, word2b;
        bool meets;
        physx::PxU32 flags;
    };
    // The short matrix set above is still in force, so layer 1 against layer 2 is suppressed while
    // 2 against 1 passes. A worked row: word 0 of 3 | 0x21400 against layer 4 gives 0x401 | 0x214
    // = 0x615. A continuous bit counts only if the other shape has the matching actor kind:
    // kFilterContinuousStatic needs kFilterStaticActor opposite, and kFilterContinuousDynamic
    // needs kFilterDynamicActor.
    const Pair pairs[] = {
        {0, 1, 0, 0, 2, 0, false, 0},                                               // ignored layers
        {0, 2, 0, 0, 1, 0, true, kSolid},                                           // word 2 of the short matrix is all set
        {0, 1, 0, 0, 30, 0, true, kSolid},
        {0, 1 | (0x4 << 8), 0, 0, 3, 0, true, kSolid | 0x4},                        // event bits above the layer byte
        {0, 0, kFilterCollisionsOff, 0, 0, 0, false, 0},
        {0, 0, 0, 0, 0, kFilterCollisionsOff | kFilterDynamicActor, false, 0},
        {0, 0, kFilterMeshShape, 0, 0, kFilterMeshShape, false, 0},
        {0, 0, kFilterMeshShape, 0, 0, kFilterDynamicActor, true, kSolid},
        {0, 3 | kEnterEvents, 0, 0, 4, 0, true, kSolid | 0x214},                    // one side's enter and exit, with points
        {0, 3, 0, 0, 4 | kStayEvents, 0, true, kSolid | 0x21C},                     // the other side's stay too
        {0, 3 | kEnterEvents, 0, 0, 4 | kStayEvents, 0, true, kSolid | 0x21C},      // both: their union
        {kTriggerBit, 3, 0, 0, 4, 0, true, kTrigger},                               // a trigger on either side
        {0, 3, 0, kTriggerBit, 4 | kEnterEvents, 0, true, kTrigger | 0x214},
        {kTriggerBit, 1, 0, 0, 2, 0, false, 0},                                     // a trigger on ignored layers
        {0, 0, kFilterDynamicActor | kFilterContinuousStatic, 0, 0, kFilterStaticActor, true, kSolid | kContinuous},
        {0, 0, kFilterDynamicActor, 0, 0, kFilterDynamicActor | kFilterContinuousDynamic, true, kSolid | kContinuous},
        {0, 0, kFilterDynamicActor | kFilterContinuousStatic, 0, 0, kFilterDynamicActor, true, kSolid},   // not against a body
        {0, 0, kFilterDynamicActor | kFilterContinuousDynamic, 0, 0, kFilterStaticActor, true, kSolid},   // not against a static
        {0, 0, kFilterStaticActor, 0, 0, kFilterDynamicActor | kFilterContinuousStatic, true, kSolid | kContinuous},
        {kTriggerBit, 0, kFilterDynamicActor | kFilterContinuousDynamic, 0, 0, kFilterDynamicActor, true, kTrigger | kContinuous},
    };
    for (const Pair& p : pairs)
    {
        physx::PxFilterData a, b;
        a.word0 = p.word0a;
        a.word2 = p.word2a;
        b.word0 = p.word0b;
        b.word2 = p.word2b;
        SCOPED_TRACE(std::to_string(p.attributesA) + " " + std::to_string(p.word0a) + " " + std::to_string(p.word2a) + " / " +
                     std::to_string(p.attributesB) + " " + std::to_string(p.word0b) + " " + std::to_string(p.word2b));
        // Starts as junk, so a shader that merely added bits to what it was given, or left the
        // flags alone, would fail the comparison below.
        physx::PxPairFlags flags = 0xDEAD;
        const physx::PxFilterFlags verdict = PhysicsFilterShader(p.attributesA, a, p.attributesB, b, flags);
        EXPECT_EQ(verdict == physx::PxFilterFlag::eDEFAULT, p.meets);
        // A suppressed pair is looked at again when the filter data of either object changes,
        // while a killed one stays ignored for as long as the bounds overlap.
        EXPECT_EQ(verdict == physx::PxFilterFlag::eSUPPRESS, !p.meets) << "suppressed, not killed";
        if (p.meets)
        {
            EXPECT_EQ(flags, p.flags) << std::hex << flags;
        }
    }
}

TEST_F(PhysicsManagerTest, KitScenesFollowTheSettingsAndEmptyOnesAreRecreated)
{
    struct Case
    {
        int32_t broadphase;
        int32_t subdivisions;
        size_t regions;
    };
    // With broadphase 0 no regions are made, whatever the subdivisions. With 1 the world bounds
    // are cut into a square grid, so 8 subdivisions give 8 * 8 = 64 regions. A count of 0 is
    // treated as 1 and gives a single region.
    const Case cases[] = {{0, 8, 0}, {1, 8, 64}, {1, 1, 1}, {1, 0, 1}};
    for (const Case& c : cases)
    {
        // Set before the scene is created, because the regions are checked on a scene built from
        // these settings.
        m_Manager->SetBroadphaseForLoad(c.broadphase, AABB(Vector3f(0, 0, 0), Vector3f(250, 250, 250)), c.subdivisions);
        const int32_t handle = m_Manager->CreatePhysicsScene();
        PhysicsScene* scene = PhysicsManager::FindPhysicsScene(handle);
        EXPECT_EQ(scene->GetBroadPhaseRegions().size(), c.regions) << c.broadphase << " " << c.subdivisions;
        ASSERT_NE(scene->GetSceneMaterial(), nullptr);
        // The scene's own material has other values than the kit's default one, which has a
        // restitution of 0 after a reset.
        EXPECT_EQ(scene->GetSceneMaterial()->getStaticFriction(), 1.0f);
        EXPECT_EQ(scene->GetSceneMaterial()->getRestitution(), 0.01f);
        m_Manager->DestroyPhysicsScene(handle);
    }
    m_Manager->SetBroadphaseForLoad(0, AABB(Vector3f(0, 0, 0), Vector3f(250, 250, 250)), 8);

    // After a scene unload, a scene left with no actors gets a fresh kit scene with
    // the current gravity; one with actors keeps its own.
    const int32_t emptyHandle = m_Manager->CreatePhysicsScene();
    const int32_t fullHandle = m_Manager->CreatePhysicsScene();
    PhysicsScene* empty = PhysicsManager::FindPhysicsScene(emptyHandle);
    PhysicsScene* full = PhysicsManager::FindPhysicsScene(fullHandle);
    EXPECT_TRUE(empty->IsKitSceneEmpty());
    physx::PxPhysics& physics = *GetPhysicsKitHandles().physics;
    // Made directly in the kit with no collider or body behind it: what counts as "not empty" is
    // the actors in the kit scene.
    physx::PxRigidStatic* actor = physics.createRigidStatic(physx::PxTransform(physx::PxVec3()));
    actor->createShape(physx::PxGeometry::Sphere(1), *PhysicsManager::GetDefaultKitMaterial());
    full->GetKitScene()->addActor(*actor);
    EXPECT_FALSE(full->IsKitSceneEmpty());
    physx::PxScene* fullKit = full->GetKitScene();
    // Changed on the kit scenes alone: a fresh kit scene has the manager's gravity again.
    fullKit->setGravity(physx::PxVec3(0, -5, 0));
    empty->GetKitScene()->setGravity(physx::PxVec3(0, -5, 0));
    // The callback is invoked by hand, so the reaction is checked without loading or unloading a
    // real scene.
    GetGlobalCallbacks().sceneUnloaded.Invoke(123);
    EXPECT_EQ(full->GetKitScene(), fullKit);
    EXPECT_EQ(fullKit->getGravity().y, -5.0f);
    // The PhysicsScene object and its handle survive and only the kit scene inside is replaced.
    // Gravity serves as the proof, since a new kit scene could be allocated at the address of the
    // old one and a pointer comparison would then mislead.
    EXPECT_EQ(PhysicsManager::FindPhysicsScene(emptyHandle), empty);
    EXPECT_EQ(empty->GetKitScene()->getGravity().y, -9.81f);
    actor->release();
    m_Manager->DestroyPhysicsScene(emptyHandle);
    m_Manager->DestroyPhysicsScene(fullHandle);
}

TEST_F(PhysicsManagerTest, LayersThatDoNotCollidePassThroughEachOther)
{
    // Layer 1 ignores layer 2: a box on layer 1 falls through a floor on layer 2.
    std::vector<uint32_t> matrix(32, 0xFFFFFFFFu);
    // Both halves are cleared because the filter reads the word of whichever shape the kit passes
    // first, and that order is not chosen here.
    matrix[1] &= ~(1u << 2);
    matrix[2] &= ~(1u << 1);
    m_Manager->SetLayerCollisionMatrixForLoad(matrix);
    const int32_t handle = m_Manager->CreatePhysicsScene();
    physx::PxScene* scene = PhysicsManager::FindPhysicsScene(handle)->GetKitScene();
    physx::PxPhysics& physics = *GetPhysicsKitHandles().physics;
    physx::PxMaterial* material = nullptr;
    physics.getMaterials(&material, 1);
    // Adds a box with half extents 1, 0.5, 1 at height y. The layer goes in word 0 with no event
    // bits. The filter data is set before the actor enters the scene, so the first filtering of
    // its pairs already sees the layer.
    auto add = [&](bool dynamic, float y, physx::PxU32 layer) {
        physx::PxRigidActor* actor = dynamic ? static_cast<physx::PxRigidActor*>(physics.createRigidDynamic(physx::PxTransform(physx::PxVec3(0, y, 0))))
                                             : physics.createRigidStatic(physx::PxTransform(physx::PxVec3(0, y, 0)));
        physx::PxShape* shape = actor->createShape(physx::PxGeometry::Box(physx::PxVec3(1, 0.5f, 1)), *material);
        physx::PxFilterData f;
        f.word0 = layer;
        shape->setSimulationFilterData(f);
        scene->addActor(*actor);
        return actor;
    };
    physx::PxRigidActor* floor = add(false, 0, 2);
    physx::PxRigidActor* through = add(true, 2, 1);
    physx::PxRigidActor* rests = add(true, 2, 0);
    // Both dynamic boxes are created at the same spot; this one is moved 5 units aside before the
    // first step so that they do not push each other.
    rests->setGlobalPose(physx::PxTransform(physx::PxVec3(5, 2, 0)));
    // The first floor shape reaches only 1 unit from the centre and would miss the box at x = 5.
    // Filter data belongs to the shape, so the wider replacement has to be given layer 2 again.
    floor->detachShape(*floor->getShape(0));
    floor->createShape(physx::PxGeometry::Box(physx::PxVec3(10, 0.5f, 10)), *material)->setSimulationFilterData(physx::PxFilterData{2, 0, 0, 0});
    // 100 steps of 0.02 make 2 seconds. Free fall covers about 0.5 * 9.81 * 4 = 19.6 units in that
    // time, far past the -2 checked below. The resting box should end near y = 1, half its height
    // above the floor's top at 0.5.
    for (int i = 0; i < 100; ++i)
    {
        scene->simulate(0.02f);
        // Waits for the step to finish; the kit does not accept another simulate before the
        // results of the last one are fetched.
        scene->fetchResults(true);
    }
    EXPECT_LT(through->getGlobalPose().p.y, -2.0f);
    EXPECT_GT(rests->getGlobalPose().p.y, 0.9f);
    through->release();
    rests->release();
    floor->release();
    m_Manager->DestroyPhysicsScene(handle);
}

TEST_F(PhysicsManagerTest, SettingsRefuseOrClampBadValues)
{
    gameobject_test::LogCapture log;
    // A value other than the default of 0.01 is stored first, so the checks can tell "kept the old
    // value" from "fell back to the default".
    m_Manager->SetDefaultContactOffset(0.02f);
    m_Manager->SetDefaultContactOffset(0.0f);
    EXPECT_TRUE(log.Contains("The default contact offset must be greater than zero"));
    EXPECT_EQ(m_Manager->GetDefaultContactOffset(), 0.02f);
    m_Manager->SetDefaultContactOffset(-1.0f);
    EXPECT_EQ(m_Manager->GetDefaultContactOffset(), 0.02f);

    // Each pair is the value given and the value kept. Iteration counts are clamped to 1 to 255,
    // so 300 becomes 255 and -5 becomes 1, unlike the contact offset, where a bad value is
    // refused.
    const int32_t iterations[][2] = {{0, 1}, {1, 1}, {2, 2}, {6, 6}, {255, 255}, {300, 255}, {-5, 1}};
    for (const auto& c : iterations)
    {
        m_Manager->SetDefaultSolverIterations(c[0]);
        EXPECT_EQ(m_Manager->GetDefaultSolverIterations(), c[1]) << c[0];
        m_Manager->SetDefaultSolverVelocityIterations(c[0]);
        EXPECT_EQ(m_Manager->GetDefaultSolverVelocityIterations(), c[1]) << c[0];
    }

    // Reset restores the defaults, the matrix included, and the stock default material.
    m_Manager->SetLayerCollisionMatrixForLoad({1u});
    m_Manager->Reset();
    EXPECT_EQ(m_Manager->GetLayerCollisionMatrix(), std::vector<uint32_t>(32, 0xFFFFFFFFu));
    EXPECT_EQ(m_Manager->GetDefaultContactOffset(), 0.01f);
    EXPECT_EQ(m_Manager->GetDefaultSolverIterations(), 6);
    physx::PxMaterial* first = nullptr;
    ASSERT_EQ(GetPhysicsKitHandles().physics->getMaterials(&first, 1), 1u);
    EXPECT_EQ(first->getDynamicFriction(), 0.6f);
    EXPECT_EQ(first->getRestitution(), 0.0f);

    // The cloth values are only kept; a manager destroyed takes the queued warnings with it.
    m_Manager->SetClothInterCollisionDistance(0.3f);
    m_Manager->SetClothInterCollisionStiffness(0.7f);
    EXPECT_EQ(m_Manager->GetClothInterCollisionDistance(), 0.3f);
    EXPECT_EQ(m_Manager->GetClothInterCollisionStiffness(), 0.7f);
    {
        // The entry lives on this stack frame and is linked without naming a manager. The list is
        // therefore shared, and destroying any manager empties it by unlinking the entries, not by
        // deleting them.
        DeferredWarning queued;
        queued.message = "queued";
        queued.Link();
        PhysicsManager* other = Object::Produce<PhysicsManager>();
        DeleteObjectAndUnregister(other);
        EXPECT_FALSE(queued.IsLinked());
        EXPECT_EQ(CountDeferredWarnings(), 0u);
    }

    // Gravity reaches every scene's kit scene.
    m_Manager->SetGravity(Vector3f(0, -1, 0));
    EXPECT_EQ(PhysicsManager::FindPhysicsScene(0)->GetKitScene()->getGravity().y, -1.0f);
    // The default scene is not created by this case's manager, so its gravity is put back for the
    // cases that run later.
    m_Manager->SetGravity(Vector3f(0, -9.81f, 0));
}
} // namespace

namespace
{
// Job body that adds one to the counter behind data. The counter is atomic because the two jobs
// may run on different worker threads at once.
void SetFlag(void* data)
{
    static_cast<std::atomic<int>*>(data)->fetch_add(1);
}

TEST_F(PhysicsManagerTest, PendingJobsAreCompletedAndObjectsFindTheirScene)
{
    std::atomic<int> ran{0};
    m_Manager->AddPendingJob(ScheduleJobAndReturnFence(&SetFlag, &ran));
    m_Manager->AddPendingJob(ScheduleJobAndReturnFence(&SetFlag, &ran));
    // An empty fence is a valid thing to add and must not stall or upset the completion below.
    m_Manager->AddPendingJob(JobFence());
    // The jobs hold a pointer to the local counter, so they must be finished before this function
    // returns, and before the count is read.
    m_Manager->CompletePendingJobs();
    EXPECT_EQ(ran.load(), 2);
    m_Manager->CompletePendingJobs(); // nothing left

    // An object outside any loaded scene lives in the default scene.
    const char* components[] = {"Transform"};
    GameObject& go = CreateGameObject("Loose", components, 1);
    EXPECT_EQ(PhysicsManager::GetPhysicsSceneForGameObject(go), PhysicsManager::FindPhysicsScene(0));
    DestroyObjectHighLevel(&go);

    physx::PxMaterial* first = nullptr;
    GetPhysicsKitHandles().physics->getMaterials(&first, 1);
    EXPECT_EQ(PhysicsManager::GetDefaultKitMaterial(), first);
}
} // namespace

namespace
{
TEST_F(PhysicsManagerTest, IgnoredColliderPairsAreKeptOnBothAndLeaveNothingBehind)
{
    const char* components[] = {"Transform", "BoxCollider"};
    GameObject& goA = CreateGameObject("A", components, 2);
    GameObject& goB = CreateGameObject("B", components, 2);
    GameObject& goC = CreateGameObject("C", components, 2);
    Collider* a = goA.QueryComponent<BoxCollider>();
    Collider* b = goB.QueryComponent<BoxCollider>();
    Collider* c = goC.QueryComponent<BoxCollider>();

    // Asked for on one side only; the cases below expect it to hold whichever collider comes
    // first.
    b->SetIgnoreCollision(a, true);
    b->SetIgnoreCollision(a, true); // once only
    b->SetIgnoreCollision(b, true); // not with itself
    c->SetIgnoreCollision(a, true);
    struct Case
    {
        Collider* first;
        Collider* second;
        bool ignored;
    };
    // Ignoring is mutual but does not spread: b and c both ignore a, yet still collide with each
    // other. The last row shows that the request on b with itself was dropped.
    const Case cases[] = {{a, b, true}, {b, a, true}, {a, c, true}, {b, c, false}, {b, b, false}};
    for (const Case& k : cases)
    {
        physx::PxFilterData f1, f2;
        // The collider travels in the filter data and is read back from there. This is how the
        // shader, which sees only filter data, can tell one pair of colliders from another on the
        // same layers.
        WriteColliderToFilterData(k.first, f1);
        WriteColliderToFilterData(k.second, f2);
        EXPECT_EQ(ColliderFromFilterData(f1), k.first);
        EXPECT_EQ(m_Manager->IgnoresColliderPair(f1, f2), k.ignored);
        physx::PxPairFlags flags = 0;
        EXPECT_EQ(PhysicsFilterShader(0, f1, 0, f2, flags), k.ignored ? physx::PxFilterFlags(physx::PxFilterFlag::eSUPPRESS)
                                                                        : physx::PxFilterFlags(physx::PxFilterFlag::eDEFAULT));
    }
    // The repeated call added nothing, so b holds only a, while a holds both b and c.
    EXPECT_EQ(b->GetIgnoredColliderCount(), 1u);
    EXPECT_EQ(a->GetIgnoredColliderCount(), 2u);
    // Filter data that names no collider must answer "not ignored" and not trip over the missing
    // colliders.
    physx::PxFilterData none;
    EXPECT_FALSE(m_Manager->IgnoresColliderPair(none, none));

    // Destroying the collider that was named as "other" leaves no entry in the others' sets.
    DestroyObjectHighLevel(&goA);
    EXPECT_EQ(b->GetIgnoredColliderCount(), 0u);
    EXPECT_EQ(c->GetIgnoredColliderCount(), 0u);
    // Switching the pair on and off from c has to remove the entry from b's set too, or b would
    // keep a pointer to a collider that may be destroyed first.
    c->SetIgnoreCollision(b, true);
    c->SetIgnoreCollision(b, false);
    EXPECT_EQ(b->GetIgnoredColliderCount(), 0u);
    EXPECT_EQ(c->GetIgnoredColliderCount(), 0u);
    DestroyObjectHighLevel(&goB);
    DestroyObjectHighLevel(&goC);
}
} // namespace

namespace
{
// Settings as older versions stored them: only the fields the upgrade rules touch.
struct LegacySettings
{
    int32_t version = 13;
    const char* bounceKey = "m_BounceThreshold";
    float bounce = 2.0f;
    float contactOffset = 0.01f;
    int32_t iterations = 6;
    bool triggers = true;
    bool hasPCM = false;
    bool pcm = false;
    int32_t generation = 1;
    bool hasAutoSync = false;
    bool autoSync = false;
    // While this is null the angular speed is not written at all, which stands for a file that
    // lacks the field.
    const char* angularKey = nullptr;
    float angular = 50.0f;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Only transfer functions that offer DeclareVersion are told the version; for the others
        // the call is compiled out.
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(version);
        transfer.Transfer(bounce, bounceKey);
        transfer.Transfer(contactOffset, "m_DefaultContactOffset");
        transfer.Transfer(iterations, "m_DefaultSolverIterations");
        transfer.Transfer(triggers, version == 1 ? "m_RaycastsHitTriggers" : "m_QueriesHitTriggers");
        // Pads after the bool, so the next field starts on an aligned offset.
        transfer.Align();
        if (hasPCM)
            transfer.Transfer(pcm, "m_EnablePCM");
        transfer.Align();
        transfer.Transfer(generation, "m_ContactsGeneration");
        if (hasAutoSync)
            transfer.Transfer(autoSync, "m_AutoSyncTransforms");
        transfer.Align();
        if (angularKey != nullptr)
            transfer.Transfer(angular, angularKey);
    }
};

// Writes the old settings to bytes, describes them with a type tree built from the same object,
// then lets the manager read them by field name. Matching by name is what lets renamed and absent
// fields reach the upgrade rules.
void ReadLegacy(PhysicsManager& manager, LegacySettings& legacy)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    legacy.Transfer(writer);
    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, 0);
        builder.TransferRoot(legacy, "PhysicsManager");
    }
    SafeBinaryRead reader;
    reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
    manager.ReadSafeBinary(reader);
}

TEST_F(PhysicsManagerTest, OlderStoredSettingsAreUpgradedOnLoad)
{
    struct Case
    {
        const char* what;
        LegacySettings stored;
        int32_t generation;
        bool autoSync;
        float angular;
    };
    auto make = [](int32_t version) { LegacySettings s; s.version = version; return s; };
    // The expected columns follow from the version. Version 3 takes the contacts generation from
    // the PCM switch: on gives 1 although 0 is stored, and absent gives 0 although 1 is stored. Up
    // to version 7 a missing auto-sync turns on; from 8 the manager's value stands. An angular
    // speed of 7 means nothing was read, as with the 30 stored at version 10.
    Case cases[] = {
        {"v3 with PCM on", make(3), 1, true, 7.0f},
        {"v3 without PCM", make(3), 0, true, 7.0f},
        {"v7 without auto-sync", make(7), 1, true, 7.0f},
        {"v8 without auto-sync keeps it", make(8), 1, false, 7.0f},
        {"v10 ignores a stored angular speed", make(10), 1, false, 7.0f},
        {"v12 reads the misspelt key", make(12), 1, false, 33.0f},
        {"v13 reads the right key", make(13), 1, false, 44.0f},
    };
    cases[0].stored.hasPCM = true;
    cases[0].stored.pcm = true;
    cases[0].stored.generation = 0; // not read at version 3
    cases[1].stored.generation = 1;
    cases[4].stored.angularKey = "m_DefaultMaxAngularSpeed";
    cases[4].stored.angular = 30.0f;
    cases[5].stored.angularKey = "m_DefaultMaxAngluarSpeed";
    cases[5].stored.angular = 33.0f;
    cases[6].stored.angularKey = "m_DefaultMaxAngularSpeed";
    cases[6].stored.angular = 44.0f;
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Manager->Reset();
        // Set after Reset and to false, so a true found later can only come from the upgrade.
        m_Manager->SetAutoSyncTransforms(false);
        ReadLegacy(*m_Manager, c.stored);
        EXPECT_EQ(m_Manager->GetContactsGeneration(), c.generation);
        EXPECT_EQ(m_Manager->GetAutoSyncTransforms(), c.autoSync);
        EXPECT_EQ(m_Manager->GetDefaultMaxAngularSpeed(), c.angular);
    }

    // Old names, the iteration clamp, a refused contact offset, the version-1 trigger switch.
    gameobject_test::LogCapture log;
    m_Manager->Reset();
    // Version 1 also makes LegacySettings write the trigger switch under its older key.
    LegacySettings old = make(1);
    old.bounceKey = "m_BounceTreshold";
    old.bounce = 5.0f;
    // Loading applies the same limits as the setters: 300 is clamped to 255, while the zero offset
    // is refused with a message and leaves the 0.01 from Reset.
    old.iterations = 300;
    old.contactOffset = 0.0f;
    old.triggers = false;
    ReadLegacy(*m_Manager, old);
    EXPECT_EQ(m_Manager->GetBounceThreshold(), 5.0f);
    EXPECT_EQ(m_Manager->GetDefaultSolverIterations(), 255);
    EXPECT_EQ(m_Manager->GetDefaultContactOffset(), 0.01f);
    EXPECT_TRUE(log.Contains("The default contact offset must be greater than zero"));
    EXPECT_FALSE(m_Manager->GetQueriesHitTriggers());
    old = make(13);
    old.iterations = 0;
    ReadLegacy(*m_Manager, old);
    EXPECT_EQ(m_Manager->GetDefaultSolverIterations(), 1);
    // There is no Reset since the version 1 load left this false, so the true was read from the
    // newer key.
    EXPECT_TRUE(m_Manager->GetQueriesHitTriggers());
}
TEST_F(PhysicsManagerTest, TheDefaultMaterialIsTheOneOfCollidersWithoutOne)
{
    PhysicMaterial* bouncy = Object::Produce<PhysicMaterial>();
    bouncy->Reset();
    bouncy->SetBounciness(1.0f);
    bouncy->SetBounceCombine(PhysicMaterial::kMaximum);
    m_Manager->SetDefaultMaterial(bouncy->GetInstanceID());
    EXPECT_EQ(m_Manager->GetDefaultMaterial(), bouncy);
    const char* groundParts[] = {"Transform", "BoxCollider"};
    GameObject& ground = CreateGameObject("ground", groundParts, 2);
    // The ground is 1 high and centred at the origin, so its top is at 0.5. Neither it nor the
    // ball is given a material, so both use the manager's default.
    ground.QueryComponent<BoxCollider>()->SetSize(Vector3f(10, 1, 10));
    const char* ballParts[] = {"Transform", "SphereCollider", "Rigidbody"};
    GameObject& ball = CreateGameObject("ball", ballParts, 3);
    Transform& t = *ball.QueryComponent<Transform>();
    t.SetPosition(Vector3f(0, 3, 0));
    float highest = 0;
    bool touched = false;
    // 150 steps of 0.01 make 1.5 seconds. The ball falls about 2 units in some 0.64 seconds and
    // needs as long to rise again, so the top of the first bounce, near 1.28 seconds, is within
    // the run.
    for (int i = 0; i < 150; ++i)
    {
        PhysicsManager::Simulate(0, 0.01f);
        touched = touched || t.GetPosition().y < 1.05f;
        // Heights count only after the touch, or the starting height of 3 would pass the check
        // without any bounce.
        if (touched)
            highest = std::max(highest, t.GetPosition().y);
    }
    EXPECT_GT(highest, 2.5f) << "bounced back most of the way";
    // Values changed on the default material reach the kit's first material at once.
    bouncy->SetBounciness(0.25f);
    EXPECT_EQ(PhysicsManager::GetDefaultKitMaterial()->getRestitution(), 0.25f);
    // Without one the stock values come back; so they do after Reset.
    m_Manager->SetDefaultMaterial(0);
    EXPECT_EQ(PhysicsManager::GetDefaultKitMaterial()->getRestitution(), 0.0f);
    EXPECT_EQ(PhysicsManager::GetDefaultKitMaterial()->getRestitutionCombineMode(), physx::PxCombineMode::eAVERAGE);
    m_Manager->SetDefaultMaterial(bouncy->GetInstanceID());
    m_Manager->Reset();
    EXPECT_EQ(m_Manager->GetDefaultMaterial(), nullptr);
    EXPECT_EQ(PhysicsManager::GetDefaultKitMaterial()->getRestitution(), 0.0f);
    // Its own kit material is made on demand and let go of with the others.
    ASSERT_NE(bouncy->GetKitMaterial(), nullptr);
    physx::PxPhysics& physics = *GetPhysicsKitHandles().physics;
    const physx::PxU32 count = physics.getNbMaterials();
    // Exactly one kit material goes, the one made for bouncy just above; the kit's stock first
    // material is not among those released.
    PhysicsManager::ReleaseKitMaterials();
    EXPECT_EQ(physics.getNbMaterials(), count - 1);
    DestroyObjectHighLevel(&ball);
    DestroyObjectHighLevel(&ground);
    DestroyObjectHighLevel(bouncy);
}

} // namespace
