#pragma once
// A physic material's friction and bounce values and the kit material they go into.
#include "Modules/Physics/Kit/PxKit.h"

class PhysicMaterial
{
public:
    ~PhysicMaterial() { ReleaseKitMaterial(); }

    // Copies the values, clamped as the kit accepts them, into `target` (or the
    // material's own kit material when none is given).
    void ApplyToKitMaterial(physx::PxMaterial* target = nullptr) const;
    // The kit's first material: the one every collider without a material uses.
    void ApplyToDefaultMaterial(physx::PxPhysics& physics) const;
    void ReleaseKitMaterial();
    // Creates the material's own kit material when it has none yet.
    physx::PxMaterial* GetKitMaterial(physx::PxPhysics& physics);

    int32_t frictionCombine = 0;
    int32_t bounceCombine = 0;
    float dynamicFriction = 0.6f;
    float staticFriction = 0.6f;
    float bounciness = 0.0f;

private:
    physx::PxMaterial* m_KitMaterial = nullptr;
};
