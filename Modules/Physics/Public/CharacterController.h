#pragma once
// A capsule collider moved by explicit displacements instead of simulated: it
// slides along obstacles, climbs steps up to its step offset and refuses slopes
// steeper than its limit. It never stands on a body.
#include "Modules/Physics/Public/Collider.h"

struct RootMotionData;

class CharacterController : public Collider
{
    DECLARE_OBJECT_CLASS(CharacterController, Collider)
public:
    CharacterController(MemLabelId label, ObjectCreationMode mode) : Super(label, mode) {}
    ~CharacterController() override;
    static void InitializeClass();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void Reset() override;
    void ResetFromContext() override;
    void SetIsTrigger(bool trigger) override;
    AABB GetBounds() override;
    AABB GetBoundsAt(Transform& transform) override;
    void Create(Rigidbody* ignore) override;
    void Cleanup() override;
    bool ReattachIfBodyChanged() override { return false; }
    void ScaleChanged() override;
    void UpdatePose(bool updateMass) override;
    bool SupportsMaterial() const override { return false; }

    // Moves the capsule and its Transform; answers the collision flags (1 sides, 2 above, 4 below).
    uint8_t Move(const Vector3f& displacement);
    // An animator's root motion (when enabled): its horizontal move, and a vertical
    // one that falls with gravity by the motion's gravity weight; the Transform
    // takes the target rotation, and the motion is marked applied.
    void ApplyRootMotion(RootMotionData& motion);
    Vector3f GetVelocity() const { return m_Velocity; }
    int GetCollisionFlags() const { return m_CollisionFlags; }
    bool IsGrounded() const { return (m_CollisionFlags & 4) != 0; }
    void SetRadius(float radius);
    float GetRadius() const { return m_Radius; }
    void SetHeight(float height);
    float GetHeight() const { return m_Height; }
    void SetSlopeLimit(float degrees);
    float GetSlopeLimit() const { return m_SlopeLimit; }
    void SetStepOffset(float offset);
    float GetStepOffset() const { return m_StepOffset; }
    void SetSkinWidth(float width) { m_SkinWidth = width; }
    void SetCenter(const Vector3f& center);
    const Vector3f& GetCenter() const { return m_Center; }
    physx::PxCapsuleController* GetKitController() const { return m_Controller; }

private:
    float ScaledRadius();
    float ScaledCylinderHeight();
    // Logs what is wrong with the settings; false when something is.
    bool ValidateSettings();

    float m_MinMoveDistance = 0.001f;
    float m_SkinWidth = 0.08f;
    float m_SlopeLimit = 45.0f;
    float m_StepOffset = 0.3f;
    float m_Height = 2.0f;
    float m_Radius = 0.3f;
    Vector3f m_Center = Vector3f(0, 0, 0);
    bool m_DetectCollisions = true;
    float m_FallingSpeed = 0.0f;
    Vector3f m_Velocity = Vector3f(0, 0, 0);
    int32_t m_CollisionFlags = 0;
    double m_LastMoveTime = 0.0;
    physx::PxCapsuleController* m_Controller = nullptr;
};
