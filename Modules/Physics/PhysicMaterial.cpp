/*
 * Keeps the friction and bounce values of a material and copies them into a PhysX material.
 * Setters, Reset and AwakeFromLoad change the plain fields first and then call ValuesChanged,
 * which pushes them to the material's own kit object and, if this is the project default, through
 * PhysicsManager to the kit's first material. The fields keep what the caller gave; clamping
 * happens on the way into the kit. The kit object is made on the first GetKitMaterial call, so
 * until then a change only touches the fields.
 */
#include "Modules/Physics/PhysicMaterial.h"

#include "Modules/Physics/PhysicsKitHandles.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(PhysicMaterial, kClassPhysicMaterial)
IMPLEMENT_OBJECT_SERIALIZE(PhysicMaterial)

namespace
{
// A finite cap: positive infinity compares greater than it and so comes out as this value.
constexpr float kMaxFriction = 3.4028233e38f;

float ClampFriction(float value)
{
    if (!(value > 0))
        return 0; // negative and NaN
    return value > kMaxFriction ? kMaxFriction : value;
}

float ClampBounce(float value)
{
    // Written as a negated test so that NaN, which fails each comparison, also gives 0; 1.5 gives
    // 1 and 0.3 stays 0.3.
    if (!(value > 0))
        return 0;
    return value > 1 ? 1 : value;
}
} // namespace

PhysicMaterial::PhysicMaterial(MemLabelId label, ObjectCreationMode mode) : Super(label, mode) {}

template<class TransferFunction>
void PhysicMaterial::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_DynamicFriction, "dynamicFriction");
    transfer.Transfer(m_StaticFriction, "staticFriction");
    transfer.Transfer(m_Bounciness, "bounciness");
    transfer.Transfer(m_FrictionCombine, "frictionCombine");
    transfer.Transfer(m_BounceCombine, "bounceCombine");
}

void PhysicMaterial::Reset()
{
    Super::Reset();
    m_DynamicFriction = 0.6f;
    m_StaticFriction = 0.6f;
    m_Bounciness = 0.0f;
    m_FrictionCombine = kAverage;
    m_BounceCombine = kAverage;
    ValuesChanged();
}

void PhysicMaterial::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    ValuesChanged();
}

void PhysicMaterial::CleanupBeforeDestroy()
{
    // The kit reference goes first; the destructor's second call then finds a null pointer and
    // does nothing.
    ReleaseKitMaterial();
    Super::CleanupBeforeDestroy();
}

void PhysicMaterial::ApplyToKitMaterial(physx::PxMaterial* target) const
{
    if (target == nullptr)
        target = m_KitMaterial;
    if (target == nullptr)
        return;
    target->setDynamicFriction(ClampFriction(m_DynamicFriction));
    target->setStaticFriction(ClampFriction(m_StaticFriction));
    target->setRestitution(ClampBounce(m_Bounciness));
    target->setFrictionCombineMode(physx::PxCombineMode(m_FrictionCombine));
    target->setRestitutionCombineMode(physx::PxCombineMode(m_BounceCombine));
}

void PhysicMaterial::ApplyToDefaultMaterial() const { ApplyToKitMaterial(PhysicsManager::GetDefaultKitMaterial()); }

physx::PxMaterial* PhysicMaterial::GetKitMaterial()
{
    physx::PxPhysics* physics = GetPhysicsKitHandles().physics;
    if (m_KitMaterial == nullptr && physics != nullptr)
    {
        // The zeros are placeholders that the next call overwrites with the clamped fields.
        m_KitMaterial = physics->createMaterial(0, 0, 0);
        ApplyToKitMaterial(m_KitMaterial);
    }
    return m_KitMaterial;
}

void PhysicMaterial::ReleaseKitMaterial()
{
    // Shapes that still use it keep it alive; this material lets go of its own hold.
    if (m_KitMaterial != nullptr)
        m_KitMaterial->release();
    m_KitMaterial = nullptr;
}

void PhysicMaterial::ValuesChanged()
{
    // Without a kit material this does nothing, and GetKitMaterial copies the current fields when
    // it makes one.
    ApplyToKitMaterial();
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        if (manager->GetDefaultMaterial() == this)
            manager->ApplyDefaultMaterial();
}

void PhysicMaterial::SetDynamicFriction(float value)
{
    m_DynamicFriction = value;
    ValuesChanged();
}

void PhysicMaterial::SetStaticFriction(float value)
{
    m_StaticFriction = value;
    ValuesChanged();
}

void PhysicMaterial::SetBounciness(float value)
{
    m_Bounciness = value;
    ValuesChanged();
}

void PhysicMaterial::SetFrictionCombine(int32_t mode)
{
    m_FrictionCombine = mode;
    ValuesChanged();
}

void PhysicMaterial::SetBounceCombine(int32_t mode)
{
    m_BounceCombine = mode;
    ValuesChanged();
}
