#pragma once
// The component that gives a GameObject a body in its scene's 2D world.
// Colliders on the GameObject, or below it without a rigid body of their own,
// put their shapes on this body. It owns the body's settings and creates and
// destroys the body as the GameObject comes and goes.
#include "Modules/Physics2D/Public/Physics2DSettings.h"
#include "Modules/Physics2D/Public/PhysicsScene2D.h"
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Modules/RootMotionData.h"
#include "Runtime/Transform/TransformHierarchy.h"

class b2Body;
class b2Joint;
class Collider2D;
class PhysicsScene2D;

enum RigidbodyType2D : int32_t
{
    kDynamicBody2D = 0,
    kKinematicBody2D = 1,
    kStaticBody2D = 2,
};

enum RigidbodyConstraints2D : int32_t
{
    kFreezePositionX = 1,
    kFreezePositionY = 2,
    kFreezeRotation = 4,
};

enum RigidbodySleepMode2D : int32_t
{
    kNeverSleep = 0,
    kStartAwake = 1,
    kStartAsleep = 2,
};

enum ForceMode2D : int32_t
{
    kForceMode2DForce = 0,
    kForceMode2DImpulse = 1,
};

class Rigidbody2D : public Sedge::Component
{
    DECLARE_OBJECT_CLASS(Rigidbody2D, Sedge::Component)
public:
    Rigidbody2D(MemLabelId label, ObjectCreationMode mode);
    ~Rigidbody2D() override;
    static void InitializeClass();

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void BuildTypeTree(TypeTreeBuilder& transfer) override;
    void ReadSafeBinary(SafeBinaryRead& transfer) override;
    void Deactivate(int mode) override;

    // Script operations.
    Vector2f GetPosition() const;
    void SetPosition(const Vector2f& position);
    float GetRotation() const;
    void SetRotation(float degrees);
    Vector2f GetVelocity() const;
    void SetVelocity(const Vector2f& velocity);
    float GetAngularVelocity() const;
    void SetAngularVelocity(float degrees);
    void AddForce(const Vector2f& force, ForceMode2D mode);
    // Turns the body to the angle over the next fixed step by the shortest way.
    void MoveRotation(float degrees);
    // After each world step: a pending override hands its saved velocity back.
    void RestoreLinearOverride();
    void RestoreAngularOverride();
    // "OnLayersChanged": the contact filter sees the new layer once the body is awake.
    void WakeBody();
    void ApplyRootMotion(RootMotionData& motion);
    // A body whose pose is not finite goes back to the origin at rest.
    void ResetNonFiniteBody();
    Rigidbody2DListNode& GetDepthListNode() { return m_DepthListNode; }
    InterpolationPose2D& GetInterpolationPose() { return m_Pose; }
    // The nearest rigid body on an ancestor GameObject (null for a static body),
    // skipping one that is being removed.
    Rigidbody2D* GetParentRigidbody() const { return m_ParentRigidbody; }
    void UpdateParentRigidbody(const Rigidbody2D* excluded = nullptr);
    // After the Transform was moved from outside: the body's fixtures follow it and it wakes.
    void RefreshAfterTeleport();
    // Drops the interpolation history: the next poses start where the body is now.
    void ResetInterpolationPoses();
    // The Transform's slot for the write-back and the pose writes, kept in the record:
    // found again only once a slot may have moved or the body is on another GameObject.
    TransformAccess GetTransformSlot() { return m_TransformSlot.Get(GetGameObjectPtr()); }
    // Asks for the library body and the kept slot's block ahead of their use.
    void PrefetchBodyAndTransformSlot() const
    {
        if (const char* body = reinterpret_cast<const char*>(m_Body))
        {
            __builtin_prefetch(body); // flags, pose and angle
            __builtin_prefetch(body + 64);
        }
        m_TransformSlot.Prefetch();
    }
    // The record's own lines, which the write-back reads nearly all of.
    void PrefetchRecord() const
    {
        const char* record = reinterpret_cast<const char*>(this);
        for (size_t line = 0; line * 64 <= sizeof(Rigidbody2D); ++line) // however it lies in the lines
            __builtin_prefetch(record + 64 * line);
    }

    void SetBodyType(RigidbodyType2D type, bool forced = false);
    RigidbodyType2D GetBodyType() const { return RigidbodyType2D(m_BodyType); }
    void SetMass(float mass);
    float GetMass() const { return m_Mass; }
    void SetUseAutoMass(bool value);
    void SetGravityScale(float scale);
    void SetSleepMode(RigidbodySleepMode2D mode);
    void SetConstraints(int32_t constraints);
    void SetSimulated(bool value);
    bool IsSleeping() const;

    // Runs after fixtures, mass, auto-mass or constraints change; replaces the library's own mass reset.
    void UpdateMass();
    b2Body* GetBody() const { return m_Body; }
    PhysicsScene2D* GetScene() const { return m_Scene; }
    b2Joint* GetFreezeJoint(int axis) const { return axis == 0 ? m_FreezeX : m_FreezeY; }
    PPtr<PhysicsMaterial2D> GetMaterial() const { return m_Material; }

    // The first rigid body at or above the GameObject, other than `excluded`, whose GameObject is active.
    static Rigidbody2D* FindActiveRigidbodyAtOrAbove(GameObject& go, const Rigidbody2D* excluded);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    float m_Mass;
    float m_LinearDrag;
    float m_AngularDrag;
    float m_GravityScale;
    bool m_Simulated;
    bool m_UseAutoMass;
    bool m_UseFullKinematicContacts;
    int32_t m_Constraints;
    int32_t m_Interpolate;
    int32_t m_SleepingMode;
    int32_t m_CollisionDetection;
    int32_t m_BodyType;
    PPtr<PhysicsMaterial2D> m_Material;

private:
    // `attachColliders`: the colliders at or below move onto the new body at once.
    void CreateBody(bool attachColliders);
    void DestroyBody(int deactivateMode);
    void ApplyConstraints(bool destroying);
    // Every collider at or below that joined its managers (not those of a child
    // branch with a rigid body of its own): `added` tells each that this rigid body
    // came (its pairs start afresh), else it only rebuilds its fixtures. The
    // nearest rigid body of each child branch finds its parent rigid body again.
    void ReattachCollidersBelow(bool added);
    // The nearest rigid body of each child branch finds its parent rigid body
    // again, never `excluded` (being removed).
    void UpdateChildParents(const Rigidbody2D* excluded);
    // Visits the GameObjects at or below this one, not going into a child branch
    // with a rigid body of its own, which `branch` is given instead.
    template <typename AtOrBelow, typename Branch>
    void VisitBelow(AtOrBelow&& atOrBelow, Branch&& branch);

    b2Body* m_Body;
    Rigidbody2DListNode m_DepthListNode;
    InterpolationPose2D m_Pose;
    Rigidbody2D* m_ParentRigidbody = nullptr;
    KeptTransformSlot m_TransformSlot;
    Vector2f m_SavedLinearVelocity;
    float m_SavedAngularVelocity;
    bool m_LinearOverride;
    bool m_AngularOverride;
    b2Joint* m_FreezeX;
    b2Joint* m_FreezeY;
    PhysicsScene2D* m_Scene;
};
