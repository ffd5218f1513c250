#pragma once
// A physic material: the friction and bounce values of the colliders that name it,
// and the kit material those values go into (made when a collider first needs it).
#include "Modules/Physics/Kit/PxKit.h"
#include "Runtime/BaseClasses/NamedObject.h"

class PhysicMaterial : public NamedObject
{
    DECLARE_OBJECT_CLASS(PhysicMaterial, NamedObject)
public:
    // How the values of two touching materials make the contact's; the larger mode wins.
    enum CombineMode : int32_t
    {
        kAverage = 0,
        kMinimum = 1,
        kMultiply = 2,
        kMaximum = 3,
    };

    PhysicMaterial(MemLabelId label, ObjectCreationMode mode);
    ~PhysicMaterial() override { ReleaseKitMaterial(); }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void Reset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;

    // Copies the values, clamped as the kit accepts them, into `target` (or the
    // material's own kit material when none is given).
    void ApplyToKitMaterial(physx::PxMaterial* target = nullptr) const;
    // The kit's first material: the one every collider without a material uses.
    void ApplyToDefaultMaterial() const;
    void ReleaseKitMaterial();
    // The material's own kit material, made when it has none yet (null before the kit starts).
    physx::PxMaterial* GetKitMaterial();

    float GetDynamicFriction() const { return m_DynamicFriction; }
    float GetStaticFriction() const { return m_StaticFriction; }
    float GetBounciness() const { return m_Bounciness; }
    int32_t GetFrictionCombine() const { return m_FrictionCombine; }
    int32_t GetBounceCombine() const { return m_BounceCombine; }
    void SetDynamicFriction(float value);
    void SetStaticFriction(float value);
    void SetBounciness(float value);
    void SetFrictionCombine(int32_t mode);
    void SetBounceCombine(int32_t mode);

private:
    // The new values reach the kit material and, when this is the project's default, the kit's first.
    void ValuesChanged();

    int32_t m_FrictionCombine = kAverage;
    int32_t m_BounceCombine = kAverage;
    float m_DynamicFriction = 0.6f;
    float m_StaticFriction = 0.6f;
    float m_Bounciness = 0.0f;
    physx::PxMaterial* m_KitMaterial = nullptr;
};
