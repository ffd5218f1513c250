#pragma once
// One physics scene: a handle and the kit scene that simulates it.
#include <cstdint>

#include "Modules/Physics/Kit/PxKit.h"

class PhysicsScene
{
public:
    explicit PhysicsScene(int32_t handle) : m_Handle(handle) {}
    ~PhysicsScene() { ReleaseKitScene(); }
    PhysicsScene(const PhysicsScene&) = delete;
    PhysicsScene& operator=(const PhysicsScene&) = delete;

    int32_t GetHandle() const { return m_Handle; }
    physx::PxScene* GetKitScene() const { return m_KitScene; }
    // A fresh kit scene with the physics manager's current settings (or the defaults).
    bool CreateKitScene();
    void ReleaseKitScene();
    // No static and no dynamic actor.
    bool IsEmpty() const;

private:
    int32_t m_Handle;
    physx::PxScene* m_KitScene = nullptr;
};

// Whether the pair meets: the layer test of the layer collision matrix (word 0
// of each filter carries its shape's layer bit).
bool PhysicsFilterShader(const physx::PxFilterData& a, const physx::PxFilterData& b);
