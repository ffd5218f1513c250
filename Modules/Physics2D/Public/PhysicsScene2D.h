#pragma once
// One 2D physics world and what the engine keeps beside it: the static ground
// body, the step counter of its contacts, and the collider pairs whose
// collisions are suppressed. The 2D physics manager creates one per game scene.
#include <cstdint>
#include <memory>
#include <unordered_set>

#include "Runtime/Allocator/MemoryMacros.h"

class b2World;
class b2Body;

typedef int32_t PhysicsSceneHandle2D;

class PhysicsScene2D
{
public:
    PhysicsScene2D(MemLabelId label, PhysicsSceneHandle2D handle);
    ~PhysicsScene2D();
    PhysicsScene2D(const PhysicsScene2D&) = delete;
    PhysicsScene2D& operator=(const PhysicsScene2D&) = delete;

    // A world with the settings' gravity ((0, 0) without settings) and its ground body.
    void CreateWorld();
    void DestroyWorld();
    // No world, or only the ground body with no fixtures and no joints.
    bool IsWorldEmpty() const;
    void Step(int32_t velocityIterations, int32_t positionIterations, float timeStep);

    // Collider pairs by instance ID; a collider is never ignored against itself.
    bool IsCollisionIgnored(int32_t colliderA, int32_t colliderB) const;
    void RemoveIgnoredPairsOf(int32_t collider);

    b2World* GetWorld() const { return m_World; }
    b2Body* GetGroundBody() const { return m_GroundBody; }
    PhysicsSceneHandle2D GetHandle() const { return m_Handle; }
    MemLabelId GetMemLabel() const { return m_Label; }
    uint32_t GetStepCount() const { return m_StepCount; }
    bool IsSimulating() const { return m_Simulating; }

private:
    static uint64_t PairKey(int32_t a, int32_t b);

    MemLabelId m_Label;
    PhysicsSceneHandle2D m_Handle;
    b2World* m_World = nullptr;
    b2Body* m_GroundBody = nullptr;
    uint32_t m_StepCount = 0;
    bool m_Simulating = false;
    std::unordered_set<uint64_t> m_IgnoredPairs;
};
