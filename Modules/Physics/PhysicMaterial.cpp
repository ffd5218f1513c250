#include "Modules/Physics/PhysicMaterial.h"

#include <cmath>

namespace
{
constexpr float kMaxFriction = 3.4028233e38f;

float ClampFriction(float value)
{
    if (!(value > 0))
        return 0; // negative and NaN
    return value > kMaxFriction ? kMaxFriction : value;
}

float ClampBounce(float value)
{
    if (!(value > 0))
        return 0;
    return value > 1 ? 1 : value;
}
} // namespace

void PhysicMaterial::ApplyToKitMaterial(physx::PxMaterial* target) const
{
    if (target == nullptr)
        target = m_KitMaterial;
    if (target == nullptr)
        return;
    target->setDynamicFriction(ClampFriction(dynamicFriction));
    target->setStaticFriction(ClampFriction(staticFriction));
    target->setRestitution(ClampBounce(bounciness));
    target->setFrictionCombineMode(physx::PxCombineMode(frictionCombine));
    target->setRestitutionCombineMode(physx::PxCombineMode(bounceCombine));
}

void PhysicMaterial::ApplyToDefaultMaterial(physx::PxPhysics& physics) const
{
    physx::PxMaterial* first = nullptr;
    if (physics.getMaterials(&first, 1) == 1)
        ApplyToKitMaterial(first);
}

physx::PxMaterial* PhysicMaterial::GetKitMaterial(physx::PxPhysics& physics)
{
    if (m_KitMaterial == nullptr)
    {
        m_KitMaterial = physics.createMaterial(0, 0, 0);
        ApplyToKitMaterial(m_KitMaterial);
    }
    return m_KitMaterial;
}

void PhysicMaterial::ReleaseKitMaterial()
{
    if (m_KitMaterial != nullptr)
        m_KitMaterial->release();
    m_KitMaterial = nullptr;
}
