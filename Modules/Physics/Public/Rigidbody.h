#pragma once
// A simulated body: one dynamic kit actor that the colliders of its game object,
// and of children without a body of their own, put their shapes on. The fixed
// step writes the actor's pose back into the Transform.
#include "Modules/Physics/Kit/PxKit.h"
#include "Modules/Physics/PhysicsScene.h"
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Transform/TransformHierarchy.h"

class Transform;

class Rigidbody : public Sedge::Component
{
    DECLARE_OBJECT_CLASS(Rigidbody, Sedge::Component)
public:
    enum Interpolation : uint8_t
    {
        kNoInterpolation = 0,
        kInterpolate = 1,
        kExtrapolate = 2,
    };
    enum ForceMode
    {
        kForce = 0,
        kImpulse = 1,
        kVelocityChange = 2,
        kAcceleration = 5,
    };
    // Where an interpolated body was before the last step.
    struct InterpolationRecord
    {
        Vector3f previousPosition = Vector3f(0, 0, 0);
        Quaternionf previousRotation = Quaternionf(0, 0, 0, 1);
        bool reset = true;
    };

    Rigidbody(MemLabelId label, ObjectCreationMode mode) : Super(label, mode) {}
    ~Rigidbody() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void CleanupBeforeDestroy() override;
    void Deactivate(int mode) override;
    // The scripts' messages: the contact-event bits of every shape on the actor, and
    // trigger stays tracked for its colliders once "OnTriggerStay" is handled.
    void SupportedMessagesDidChange(uint32_t mask) override;

    // The actor, in or out of the scene; re-creation keeps its state and moves the shapes over.
    void Create(bool addToScene);
    void ReleaseActor(bool reattach);
    physx::PxRigidActor* GetActor() const { return m_Actor; }
    PhysicsScene* GetPhysicsScene() const { return m_PhysicsScene; }
    bool IsInScene() const { return m_InScene; }

    Vector3f GetVelocity() const;
    void SetVelocity(const Vector3f& v);
    Vector3f GetAngularVelocity() const;
    void SetAngularVelocity(const Vector3f& v);
    float GetDrag() const;
    void SetDrag(float drag);
    float GetAngularDrag() const;
    void SetAngularDrag(float drag);
    float GetMass() const { return m_Mass; }
    void SetMass(float mass);
    bool GetUseGravity() const { return m_UseGravity; }
    void SetUseGravity(bool use);
    bool GetIsKinematic() const { return m_IsKinematic; }
    void SetIsKinematic(bool kinematic);
    int GetCollisionDetectionMode() const { return m_CollisionDetection; }
    void SetCollisionDetectionMode(int mode);
    bool GetDetectCollisions() const { return m_DetectCollisions; }
    void SetDetectCollisions(bool detect);
    int GetConstraints() const { return m_Constraints; }
    void SetConstraints(int bits);
    int GetInterpolation() const { return m_Interpolate; }
    void SetInterpolation(int mode);
    float GetMaxAngularVelocity() const;
    void SetMaxAngularVelocity(float value);

    Vector3f GetPosition() const;
    Quaternionf GetRotation() const;
    void SetPosition(const Vector3f& p, bool teleport, bool fromTransform);
    void SetRotation(const Quaternionf& q, bool teleport, bool fromTransform);
    void MovePosition(const Vector3f& p);
    void MoveRotation(const Quaternionf& q);
    void AddForce(const Vector3f& force, int mode);
    void AddForceAtPosition(const Vector3f& force, const Vector3f& position, int mode);
    // A push away from a point, falling off to nothing at `radius` (0: no fall-off).
    void AddExplosionForce(float force, const Vector3f& position, float radius, float upwardsModifier, int mode);
    bool IsSleeping() const;
    void WakeUp();
    void Sleep();

    // The Transform moved: the actor goes there (a kinematic body as its target, unless teleported).
    void TransformChanged(bool teleport);
    // Mass and inertia from the shapes for "m_Mass".
    void UpdateMassDistribution();
    void UpdateInterpolationRegistration();
    InterpolationRecord* GetInterpolationRecord() { return m_HasInterpolationRecord ? &m_InterpolationRecord : nullptr; }
    bool KinematicTargetFromTransform() const { return m_KinematicTargetFromTransform; }
    Rigidbody* GetParentBody() const { return m_ParentBody; }
    void FindParentBody(Rigidbody* exclude);
    // Its link in the scene's depth bucket (unlinked outside a scene).
    PhysicsBodyLink& GetSceneLink() { return m_SceneLink; }
    // The Transform's depth may have changed: the body moves to its new bucket.
    void UpdateDepthBucket();
    // The Transform's slot for the write-back and the interpolated poses, kept in the body:
    // found again only once a slot may have moved or the body is on another GameObject.
    TransformAccess GetTransformSlot() { return m_TransformSlot.Get(GetGameObjectPtr()); }
    // Asks for the actor and the kept slot's block ahead of their use.
    void PrefetchActorAndTransformSlot() const
    {
        __builtin_prefetch(m_Actor);
        m_TransformSlot.Prefetch();
    }

private:
    Transform& OwnTransform() const;
    void ApplyContinuousFlags();
    void ForEachCollider(void (*fn)(class Collider&, Rigidbody&));
    void SyncPoseFromTransform();

    float m_Mass = 1.0f;
    float m_Drag = 0.0f;
    float m_AngularDrag = 0.05f;
    bool m_UseGravity = true;
    bool m_IsKinematic = false;
    uint8_t m_Interpolate = kNoInterpolation;
    int32_t m_Constraints = 0;
    int32_t m_CollisionDetection = 0;

    physx::PxRigidDynamic* m_Actor = nullptr;
    PhysicsScene* m_PhysicsScene = nullptr;
    bool m_InScene = false;
    bool m_DetectCollisions = true;
    bool m_KinematicTargetFromTransform = false;
    bool m_TransformTracked = false;
    bool m_HasInterpolationRecord = false;
    InterpolationRecord m_InterpolationRecord;
    Rigidbody* m_ParentBody = nullptr;
    PhysicsBodyLink m_SceneLink{this};
    KeptTransformSlot m_TransformSlot;
};
