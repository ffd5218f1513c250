#pragma once
// Joints between the body of their object and a connected body (or the world).
// The base keeps what every kind shares; the spring joint is the one kind.
#include "Modules/Physics/Kit/PxKit.h"
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/Math/Vector3.h"

class Rigidbody;

namespace Sedge
{
class Joint : public Sedge::Component
{
    DECLARE_OBJECT_CLASS(Joint, Sedge::Component)
public:
    Joint(MemLabelId label, ObjectCreationMode mode) : Super(label, mode) {}

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // The fields stored before and after the kind's own.
    template<class TransferFunction>
    void TransferFirstGroup(TransferFunction& transfer);
    template<class TransferFunction>
    void TransferSecondGroup(TransferFunction& transfer);

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void Deactivate(int mode) override;
    void CleanupBeforeDestroy() override;

    virtual void Create() = 0;
    virtual void ApplyFrames(int flags) = 0;

    void SetConnectedBody(int32_t rigidbodyInstanceID);
    Rigidbody* GetConnectedBody() const;
    void SetAnchor(const Vector3f& anchor);
    const Vector3f& GetAnchor() const { return m_Anchor; }
    void SetConnectedAnchor(const Vector3f& anchor);
    const Vector3f& GetConnectedAnchor() const { return m_ConnectedAnchor; }
    void SetAutoConfigureConnectedAnchor(bool value);
    void SetAxis(const Vector3f& axis);
    void SetBreakForce(float force);
    float GetBreakForce() const { return m_BreakForce; }
    void SetBreakTorque(float torque);
    void SetEnableCollision(bool value);
    void SetEnablePreprocessing(bool value);
    void SetMassScale(float scale);
    float GetMassScale() const { return m_MassScale; }
    void SetConnectedMassScale(float scale);

    bool IsIntact() const { return m_KitJoint != nullptr && (m_KitJoint->getConstraintFlags() & physx::eBROKEN) == 0; }
    physx::PxDistanceJoint* GetKitJoint() const { return m_KitJoint; }
    void GetCurrentForces(Vector3f& linear, Vector3f& angular) const;
    Vector3f GetGlobalConnectedAnchor(bool autoConfigure);
    // The anchor in the world, and the axis with a normal to it, turned with the object.
    void CalculateGlobalFrame(Vector3f& anchor, Vector3f& axis, Vector3f& normal);
    void SetLocalFrames(int flags);
    void SetupKitJoint(int index);
    void DestroyKitJoint();

protected:
    physx::PxDistanceJoint* m_KitJoint = nullptr;
    bool m_AutoConfigureConnectedAnchor = true;
    Vector3f m_Anchor = Vector3f(0, 0, 0);
    Vector3f m_ConnectedAnchor = Vector3f(0, 0, 0);
    Vector3f m_Axis = Vector3f(1, 0, 0);
    bool m_FramesPending = true;
    float m_BreakForce = INFINITY;
    float m_BreakTorque = INFINITY;
    bool m_EnableCollision = false;
    bool m_EnablePreprocessing = true;
    float m_MassScale = 1.0f;
    float m_ConnectedMassScale = 1.0f;
    int32_t m_ConnectedBody = 0;
};

// Keeps two anchors within a distance range, pulling like a damped spring outside it.
class SpringJoint : public Joint
{
    DECLARE_OBJECT_CLASS(SpringJoint, Joint)
public:
    SpringJoint(MemLabelId label, ObjectCreationMode mode) : Super(label, mode) {}

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void CheckConsistency() override;
    void Reset() override;
    void Create() override;
    void ApplyFrames(int flags) override;

    void SetSpring(float spring);
    float GetSpring() const { return m_Spring; }
    void SetDamper(float damper);
    float GetDamper() const { return m_Damper; }
    void SetMinDistance(float distance);
    float GetMinDistance() const { return m_MinDistance; }
    void SetMaxDistance(float distance);
    float GetMaxDistance() const { return m_MaxDistance; }
    void SetTolerance(float tolerance);
    float GetTolerance() const { return m_Tolerance; }

private:
    // The kit takes the smaller distance as its minimum whatever the stored order.
    void PushDistances();

    float m_MinDistance = 0.0f;
    float m_MaxDistance = 0.0f;
    float m_Spring = 10.0f;
    float m_Damper = 0.2f;
    float m_Tolerance = 0.025f;
};
} // namespace Sedge
