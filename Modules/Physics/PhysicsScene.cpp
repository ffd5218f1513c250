/*
 * Builds and tears down one kit scene and keeps the lists its step works from. The filter function
 * decides during simulation which shape pairs meet; trigger reports then fill the pair list, from
 * which the stay messages are drawn. Bodies sit in rings by Transform depth, flattened on demand
 * for the write-back of poses. The lists hold plain pointers and own nothing, so colliders and
 * bodies must be taken out before they are destroyed.
 */
#include "Modules/Physics/PhysicsScene.h"

#include <algorithm>

#include "Modules/Physics/PhysicsKitHandles.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/PhysicsMessages.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics/Public/Rigidbody.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Transform/Transform.h"

// The continuous bits 0x4 and 0x8 lie two places above the actor bits 0x1 and 0x2, so a shift by
// two lines one shape's request up with the other's kind. A word2 of 0xA against 0x2 gives 0xA >>
// 2 = 0x2, a match; against 0x1 it gives 0. The mask 0x3FF3 clears bits 2 and 3, where a shifted
// mesh bit (0x20 >> 2 = 0x8) would pass for a continuous one.
physx::PxFilterFlags PhysicsFilterShader(physx::PxFilterObjectAttributes attributes0, const physx::PxFilterData& data0,
    physx::PxFilterObjectAttributes attributes1, const physx::PxFilterData& data1, physx::PxPairFlags& pairFlags)
{
    pairFlags = 0;
    // Collisions off on one shape is enough, but the mesh bit has to be set on both: a mesh still
    // meets a shape without it.
    if ((data0.word2 & kFilterCollisionsOff) || (data1.word2 & kFilterCollisionsOff) || ((data0.word2 & data1.word2) & kFilterMeshShape))
        return physx::PxFilterFlag::eSUPPRESS;
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        if (manager->GetIgnoreLayerCollision(int(data0.word0 & 0xFF), int(data1.word0 & 0xFF)) || manager->IgnoresColliderPair(data0, data1))
            return physx::PxFilterFlag::eSUPPRESS;
    if (((attributes0 | attributes1) & physx::PxFilterObjectFlag::eTRIGGER) != 0)
        pairFlags = physx::eNOTIFY_TOUCH_FOUND | physx::eNOTIFY_TOUCH_LOST | physx::eDETECT_DISCRETE_CONTACT;
    else
        pairFlags = physx::eSOLVE_CONTACT | physx::eDETECT_DISCRETE_CONTACT;
    // The reports the shapes' objects listen for.
    pairFlags |= (data0.word0 | data1.word0) >> 8;
    // One shape's continuous-detection bits meeting the other's actor kind.
    if ((((data0.word2 & (data1.word2 >> 2)) | (data1.word2 & (data0.word2 >> 2))) & 0x3FF3) != 0)
        pairFlags |= physx::eSOLVE_CONTACT | physx::eDETECT_CCD_CONTACT;
    return physx::PxFilterFlag::eDEFAULT;
}

bool PhysicsScene::CreateKitScene()
{
    // Must come first: it drops the old scene and empties the region list that is filled again
    // below. After a failure no kit scene is left.
    ReleaseKitScene();
    physx::PxPhysics* physics = GetPhysicsKitHandles().physics;
    if (physics == nullptr)
        return false;
    PhysicsManager* manager = GetPhysicsManagerPtr();
    physx::PxSceneDesc desc;
    desc.gravity = physx::PxVec3(0.0f, -9.81f, 0.0f);
    if (manager != nullptr)
    {
        const Vector3f& g = manager->GetGravity();
        desc.gravity = physx::PxVec3(g.x, g.y, g.z);
        desc.broadPhaseType = manager->GetBroadphaseType() == 1 ? physx::PxBroadPhaseType::eMBP : physx::PxBroadPhaseType::eSAP;
    }
    desc.filterShader = &PhysicsFilterShader;
    desc.cpuDispatcher = &GetPhysicsKitHandles().dispatcher;
    m_KitScene = physics->createScene(desc);
    if (m_KitScene == nullptr)
    {
        ErrorString("The physics scene could not be created");
        return false;
    }
    // The kit's default bounce threshold: the manager's reaches the scenes on its AwakeFromLoad.
    m_KitScene->setBounceThresholdVelocity(0.2f * physics->getTolerancesScale().speed);
    if (manager != nullptr && desc.broadPhaseType == physx::PxBroadPhaseType::eMBP)
    {
        // The world bounds split into subdivisions² regions on the up axis.
        const AABB& bounds = manager->GetWorldBounds();
        // Zero or a negative number counts as one, which also keeps the divisions below from
        // dividing by zero.
        const int n = manager->GetWorldSubdivisions() > 0 ? manager->GetWorldSubdivisions() : 1;
        const Vector3f lo = bounds.GetMin(), hi = bounds.GetMax();
        // With bounds from -100 to 100 and n = 4, dx is 50 and i = 1 covers x from -50 to 0. That
        // makes 16 regions, each of full height.
        const float dx = (hi.x - lo.x) / float(n), dz = (hi.z - lo.z) / float(n);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < n; ++k)
            {
                physx::PxBounds3 region;
                region.minimum = physx::PxVec3(lo.x + dx * float(i), lo.y, lo.z + dz * float(k));
                region.maximum = physx::PxVec3(lo.x + dx * float(i + 1), hi.y, lo.z + dz * float(k + 1));
                m_BroadPhaseRegions.push_back(m_KitScene->addBroadPhaseRegion(region));
            }
    }
    if (manager != nullptr)
    {
        const int32_t friction = manager->GetFrictionType();
        m_KitScene->setFrictionType(friction == 1 ? physx::PxFrictionType::eONE_DIRECTIONAL
                                    : friction == 2 ? physx::PxFrictionType::eTWO_DIRECTIONAL
                                                    : physx::PxFrictionType::ePATCH);
    }
    m_SceneMaterial = physics->createMaterial(1.0f, 1.0f, 0.01f);
    m_ControllerManager = physx::PxCreateControllerManager(*physics, *m_KitScene, false);
    return true;
}

// The controller manager goes before the scene its controllers live in. Each pointer is nulled, so
// a second call releases nothing twice.
void PhysicsScene::ReleaseKitScene()
{
    if (m_SceneMaterial != nullptr)
        m_SceneMaterial->release();
    m_SceneMaterial = nullptr;
    if (m_ControllerManager != nullptr)
        m_ControllerManager->release();
    m_ControllerManager = nullptr;
    m_BroadPhaseRegions.clear();
    if (m_KitScene != nullptr)
        m_KitScene->release();
    m_KitScene = nullptr;
}

bool PhysicsScene::IsKitSceneEmpty() const
{
    if (m_KitScene == nullptr)
        return false;
    physx::PxSimulationStatistics stats;
    m_KitScene->getSimulationStatistics(stats);
    return stats.nbStaticBodies == 0 && stats.nbDynamicBodies == 0;
}

// The pair is ordered: (a, b) and (b, a) are two entries. A repeated report adds nothing.
void PhysicsScene::AddTriggerPair(Collider* trigger, Collider* other)
{
    const TriggerPair pair{trigger, other};
    if (std::find(m_TriggerPairs.begin(), m_TriggerPairs.end(), pair) == m_TriggerPairs.end())
        m_TriggerPairs.push_back(pair);
}

// Both lists are cleaned together, so that no stay outlives its pair. A pair that is not there is
// ignored.
void PhysicsScene::RemoveTriggerPair(Collider* trigger, Collider* other)
{
    const TriggerPair pair{trigger, other};
    m_TriggerPairs.erase(std::remove(m_TriggerPairs.begin(), m_TriggerPairs.end(), pair), m_TriggerPairs.end());
    m_TriggerStays.erase(std::remove(m_TriggerStays.begin(), m_TriggerStays.end(), pair), m_TriggerStays.end());
}

// Has to run while the collider still exists: TrackStaysForBody and the stay messages dereference
// the pointers kept here.
void PhysicsScene::ForgetColliderTriggerPairs(Collider& collider)
{
    auto involves = [&](const TriggerPair& p) { return p.trigger == &collider || p.other == &collider; };
    m_TriggerPairs.erase(std::remove_if(m_TriggerPairs.begin(), m_TriggerPairs.end(), involves), m_TriggerPairs.end());
    m_TriggerStays.erase(std::remove_if(m_TriggerStays.begin(), m_TriggerStays.end(), involves), m_TriggerStays.end());
}

void PhysicsScene::TrackStaysForCollider(Collider& collider)
{
    for (const TriggerPair& p : m_TriggerPairs)
        if ((p.trigger == &collider || p.other == &collider) &&
            std::find(m_TriggerStays.begin(), m_TriggerStays.end(), p) == m_TriggerStays.end())
            m_TriggerStays.push_back(p);
}

// Finds the colliders through the actor's shapes, so it must be called before these are released
// or detached. Without an actor nothing is forgotten.
void PhysicsScene::ForgetBodyTriggerPairs(Rigidbody& body)
{
    physx::PxRigidActor* actor = body.GetActor();
    if (actor == nullptr)
        return;
    for (physx::PxU32 i = 0; i < actor->getNbShapes(); ++i)
        if (Collider* c = static_cast<Collider*>(actor->getShape(i)->userData))
            ForgetColliderTriggerPairs(*c);
}

void PhysicsScene::TrackStaysForBody(Rigidbody& body)
{
    for (const TriggerPair& p : m_TriggerPairs)
        if ((p.trigger->GetAttachedRigidbody() == &body || p.other->GetAttachedRigidbody() == &body) &&
            std::find(m_TriggerStays.begin(), m_TriggerStays.end(), p) == m_TriggerStays.end())
            m_TriggerStays.push_back(p);
}

// A root, or a body without a Transform, gets depth 0 and three ancestors give 3. From 63
// ancestors on the count stops at 63, the last bucket.
void PhysicsScene::MoveBodyToDepthBucket(Rigidbody& body)
{
    int depth = 0;
    if (GameObject* go = body.GetGameObjectPtr())
        if (Transform* t = go->QueryComponent<Transform>())
            for (Transform* p = t->GetParent(); p != nullptr && depth < kDepthBucketCount - 1; p = p->GetParent())
                ++depth;
    // InsertAfter unlinks first, so a body added or moved again still sits in one bucket only.
    body.GetSceneLink().InsertAfter(m_DepthBuckets[depth]);
    m_BodiesChanged = true;
}

void PhysicsScene::RemoveBody(Rigidbody& body)
{
    body.GetSceneLink().Unlink();
    m_BodiesChanged = true;
}

// Const, yet it refills the cached vector in place on the first call after a change. Iterators
// into the result do not survive that, so a loop over it must not change the buckets and call this
// again.
const std::vector<Rigidbody*>& PhysicsScene::GetBodies() const
{
    if (!m_BodiesChanged)
        return m_Bodies;
    m_Bodies.clear();
    for (const PhysicsBodyLink& head : m_DepthBuckets)
        for (const PhysicsBodyLink* l = head.next; l != &head; l = l->next)
            m_Bodies.push_back(l->body);
    m_BodiesChanged = false;
    return m_Bodies;
}

// Newest first. The insert may move the storage, so it must not run while the previous-pose job,
// which reads this array by raw pointer, is under way.
void PhysicsScene::AddInterpolatedBody(Rigidbody& body)
{
    if (std::find(m_Interpolated.begin(), m_Interpolated.end(), &body) == m_Interpolated.end())
        m_Interpolated.insert(m_Interpolated.begin(), &body);
}

void PhysicsScene::RemoveInterpolatedBody(Rigidbody& body)
{
    m_Interpolated.erase(std::remove(m_Interpolated.begin(), m_Interpolated.end(), &body), m_Interpolated.end());
}
