/*
 * Holds the settings that the constraint job builders copy into plain records. The base class
 * carries what all kinds share: weight, active state, sources, evaluation mode and the manager's
 * list node. Each derived class adds values at rest, offsets and axis bits for what it drives.
 * Setters for the active state and the sources notify the manager; the other setters only store,
 * and their values take effect when a record is next built.
 */
#pragma once
// The animation constraints: components that move, turn or scale their own game
// object's transform toward a weighted set of source transforms. While enabled
// and active in the hierarchy each one is a member of the constraint manager,
// which evaluates them all once a frame after the animation.
#include <cstdint>
#include "Runtime/Containers/dynamic_array.h"

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Vector3.h"

class Transform;

// With several sources the weights count relative to their sum, so they need not add up to 1.
struct ConstraintSource
{
    PPtr<Transform> sourceTransform;
    float weight = 1.0f;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Axis bits of the constraints' axis fields.
enum ConstraintAxis : int32_t
{
    // Bits combine: X and Z together are 1 | 4 = 5. An axis whose bit is clear keeps the
    // transform's current value.
    kConstraintAxisNone = 0,
    kConstraintAxisX = 1,
    kConstraintAxisY = 2,
    kConstraintAxisZ = 4,
    kConstraintAxisAll = 7,
};

class ConstraintBase : public Behaviour
{
    DECLARE_OBJECT_CLASS(ConstraintBase, Behaviour)
public:
    ConstraintBase(MemLabelId label, ObjectCreationMode mode);

    // The job builder reads the shared state through these virtual getters, so an override changes
    // what is evaluated.
    virtual float GetWeight() const { return m_Weight; }
    virtual bool IsActive() const { return m_Active; }
    virtual bool HasOffsets() const { return m_HasOffsets; }
    virtual const dynamic_array<ConstraintSource>& GetSources() const { return m_Sources; }
    // 0 normal; 2 full weight; 3 offsets even without HasOffsets; any non-zero
    // value drops the at-rest values and frees all axes.
    virtual int32_t GetEvaluationMode() const { return m_EvaluationMode; }

    // Stores any value. The builders limit it to 0..1, apart from the look-at builder, and
    // evaluation mode 2 replaces it by 1.
    void SetWeight(float weight) { m_Weight = weight; }
    void SetActive(bool active);
    void SetHasOffsets(bool hasOffsets) { m_HasOffsets = hasOffsets; }
    void SetEvaluationMode(int32_t mode) { m_EvaluationMode = mode; }
    void SetSources(dynamic_array<ConstraintSource> sources);
    void AddSource(Transform* source, float weight);

    void JoinUpdateManagers() override;
    void LeaveUpdateManagers() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

protected:
    float m_Weight = 1.0f;
    bool m_Active = true;
    // When false in mode 0, the single offset is dropped and the axis bits are ignored, so all
    // axes are driven.
    bool m_HasOffsets = true;
    int32_t m_EvaluationMode = 0;  // not stored
    dynamic_array<ConstraintSource> m_Sources;
    // Links this component into the manager's list without a separate allocation.
    BehaviourListNode m_ManagerNode;
};

class PositionConstraint final : public ConstraintBase
{
    DECLARE_OBJECT_CLASS(PositionConstraint, ConstraintBase)
public:
    PositionConstraint(MemLabelId label, ObjectCreationMode mode) : ConstraintBase(label, mode) {}
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Local to the parent. It is the position written when no source counts, and the start of the
    // blend by m_Weight.
    Vector3f m_TranslationAtRest = Vector3f::zero;
    // Added after the target has been brought into the parent's space, so it follows the parent's
    // axes.
    Vector3f m_TranslationOffset = Vector3f::zero;
    int32_t m_TranslationAxis = kConstraintAxisAll;
};

class RotationConstraint final : public ConstraintBase
{
    DECLARE_OBJECT_CLASS(RotationConstraint, ConstraintBase)
public:
    RotationConstraint(MemLabelId label, ObjectCreationMode mode) : ConstraintBase(label, mode) {}
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    Vector3f m_RotationAtRest = Vector3f::zero;  // Euler degrees
    Vector3f m_RotationOffset = Vector3f::zero;
    int32_t m_RotationAxis = kConstraintAxisAll;
};

class ScaleConstraint final : public ConstraintBase
{
    DECLARE_OBJECT_CLASS(ScaleConstraint, ConstraintBase)
public:
    ScaleConstraint(MemLabelId label, ObjectCreationMode mode) : ConstraintBase(label, mode) {}
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    Vector3f m_ScaleAtRest = Vector3f::one;
    // A factor, not a sum, hence the neutral value of one.
    Vector3f m_ScaleOffset = Vector3f::one;
    int32_t m_ScalingAxis = kConstraintAxisAll;
};

class ParentConstraint final : public ConstraintBase
{
    DECLARE_OBJECT_CLASS(ParentConstraint, ConstraintBase)
public:
    ParentConstraint(MemLabelId label, ObjectCreationMode mode) : ConstraintBase(label, mode) {}
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    Vector3f m_TranslationAtRest = Vector3f::zero;
    Vector3f m_RotationAtRest = Vector3f::zero;
    // One of each per source, in the sources' order.
    dynamic_array<Vector3f> m_TranslationOffsets;
    // Euler degrees, applied on top of the source's own rotation. The translation offsets turn
    // with their source.
    dynamic_array<Vector3f> m_RotationOffsets;
    // Bits 0-2 translation, bits 3-5 rotation.
    int32_t m_AffectAxes = kConstraintAxisAll | (kConstraintAxisAll << 3);
};

class AimConstraint final : public ConstraintBase
{
    DECLARE_OBJECT_CLASS(AimConstraint, ConstraintBase)
public:
    // How the aim finds its up direction.
    enum WorldUpType : int32_t
    {
        // World +Y.
        kSceneUp = 0,
        // From the constrained object toward the up object.
        kObjectUp = 1,
        // m_WorldUpVector turned by the up object's rotation, or taken as it is when there is no
        // such object.
        kObjectRotationUp = 2,
        kVector = 3,
        // No roll correction after aiming.
        kNone = 4,
    };
    AimConstraint(MemLabelId label, ObjectCreationMode mode) : ConstraintBase(label, mode) {}
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    Vector3f m_RotationAtRest = Vector3f::zero;
    Vector3f m_RotationOffset = Vector3f::zero;
    int32_t m_AffectRotation = kConstraintAxisAll;
    // In the object's own space; the evaluation normalises it, so its length does not matter.
    Vector3f m_AimVector = Vector3f(0.0f, 0.0f, 1.0f);
    Vector3f m_UpVector = Vector3f(0.0f, 1.0f, 0.0f);
    Vector3f m_WorldUpVector = Vector3f(0.0f, 1.0f, 0.0f);
    PPtr<Transform> m_WorldUpObject;
    int32_t m_UpType = kSceneUp;
};

// Evaluated as an aim constraint with a fixed +Z aim vector and all axes driven.
class LookAtConstraint final : public ConstraintBase
{
    DECLARE_OBJECT_CLASS(LookAtConstraint, ConstraintBase)
public:
    LookAtConstraint(MemLabelId label, ObjectCreationMode mode) : ConstraintBase(label, mode) {}
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    Vector3f m_RotationAtRest = Vector3f::zero;
    Vector3f m_RotationOffset = Vector3f::zero;
    Vector3f m_UpAxis = Vector3f(0.0f, 1.0f, 0.0f);
    PPtr<Transform> m_WorldUpObject;
    bool m_UseUpObject = false;
};
