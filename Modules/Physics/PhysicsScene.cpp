#include "Modules/Physics/PhysicsScene.h"

#include "Modules/Physics/PhysicsKitHandles.h"
#include "Modules/Physics/PhysicsManager.h"

namespace
{
int LayerOfBit(uint32_t bit)
{
    return bit == 0 ? -1 : __builtin_ctz(bit);
}
} // namespace

bool PhysicsFilterShader(const physx::PxFilterData& a, const physx::PxFilterData& b)
{
    const int layerA = LayerOfBit(a.word0);
    const int layerB = LayerOfBit(b.word0);
    if (layerA < 0 || layerB < 0)
        return true;
    PhysicsManager* manager = GetPhysicsManagerPtr();
    return manager == nullptr || manager->LayersCollide(layerA, layerB);
}

bool PhysicsScene::CreateKitScene()
{
    ReleaseKitScene();
    physx::PxPhysics* physics = GetPhysicsKitHandles().physics;
    if (physics == nullptr)
        return false;
    PhysicsManager* manager = GetPhysicsManagerPtr();
    physx::PxSceneDesc desc;
    if (manager != nullptr)
    {
        const Vector3f& g = manager->GetGravity();
        desc.gravity = physx::PxVec3(g.x, g.y, g.z);
        desc.broadPhaseType = physx::PxBroadPhaseType(manager->GetBroadphaseType() == 1 ? 1 : 0);
    }
    desc.filterShader = &PhysicsFilterShader;
    desc.cpuDispatcher = &GetPhysicsKitHandles().dispatcher;
    m_KitScene = physics->createScene(desc);
    if (m_KitScene == nullptr)
        return false;
    if (manager != nullptr)
    {
        m_KitScene->setBounceThresholdVelocity(manager->GetBounceThreshold());
        m_KitScene->setFrictionType(physx::PxFrictionType(manager->GetFrictionType() == 1 ? 1 : manager->GetFrictionType() == 2 ? 2 : 0));
    }
    return true;
}

void PhysicsScene::ReleaseKitScene()
{
    if (m_KitScene != nullptr)
        m_KitScene->release();
    m_KitScene = nullptr;
}

bool PhysicsScene::IsEmpty() const
{
    if (m_KitScene == nullptr)
        return true;
    physx::PxSimulationStatistics stats;
    m_KitScene->getSimulationStatistics(stats);
    return stats.nbStaticBodies == 0 && stats.nbDynamicBodies == 0;
}
