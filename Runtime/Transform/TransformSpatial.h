#pragma once
// Spatial reads and writes over a TransformHierarchy slot: local values from the
// slot, world values composed up the parent chain on each call, conversions, and
// setters that mark the per-system changed bits of the slot and its subtree.
// Callers complete the hierarchy's fence first.
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Transform/TransformHierarchy.h"

// World values.
Vector3f GetWorldPositionAtSlot(const TransformHierarchy& h, int32_t slot);
Quaternionf GetWorldRotationAtSlot(const TransformHierarchy& h, int32_t slot);
void GetWorldPositionAndRotationAtSlot(const TransformHierarchy& h, int32_t slot, Vector3f& position, Quaternionf& rotation);
// rotation x diag(scale) of the slot, times those of its ancestors on the left.
Matrix3x3f GetWorldRotationAndScaleAtSlot(const TransformHierarchy& h, int32_t slot);
// inverse(world rotation) x world rotation-and-scale.
Matrix3x3f GetWorldScaleMatrixAtSlot(const TransformHierarchy& h, int32_t slot);
Vector3f GetLossyScaleAtSlot(const TransformHierarchy& h, int32_t slot);
uint8_t GetWorldScaleFlagsAtSlot(const TransformHierarchy& h, int32_t slot);
Matrix4x4f GetLocalToWorldMatrixAtSlot(const TransformHierarchy& h, int32_t slot);
Matrix4x4f GetWorldToLocalMatrixAtSlot(const TransformHierarchy& h, int32_t slot);
Matrix4x4f GetLocalToWorldMatrixNoScaleAtSlot(const TransformHierarchy& h, int32_t slot);
Matrix4x4f GetWorldToLocalMatrixNoScaleAtSlot(const TransformHierarchy& h, int32_t slot);

// Conversions.
Vector3f TransformPointAtSlot(const TransformHierarchy& h, int32_t slot, Vector3f p);
Vector3f TransformVectorAtSlot(const TransformHierarchy& h, int32_t slot, Vector3f v);
Vector3f TransformDirectionAtSlot(const TransformHierarchy& h, int32_t slot, Vector3f d);
Vector3f InverseTransformPointAtSlot(const TransformHierarchy& h, int32_t slot, Vector3f p);
Vector3f InverseTransformDirectionAtSlot(const TransformHierarchy& h, int32_t slot, Vector3f d);
// World rotation into the space of the given slot (-1: stays world).
Quaternionf WorldToLocalRotation(const TransformHierarchy& h, int32_t slot, Quaternionf q);
void WorldToLocalPositionAndRotation(const TransformHierarchy& h, int32_t slot, Vector3f& position, Quaternionf& rotation);

// Quaternion x negated where the other two scale signs differ, and so on.
Quaternionf MirrorRotation(const Quaternionf& q, const Vector3f& scale);
// Normalised, or identity when the squared length is at most 1e-30.
Quaternionf NormalizeRotationForStore(const Quaternionf& q);

// Change marks: the slot takes its interested bits among selfSystems, the rest of
// its subtree those among descendantSystems; the hierarchy's combined mask takes
// every bit set.
void MarkTransformChanged(TransformHierarchy& h, int32_t slot, uint64_t selfSystems, uint64_t descendantSystems);
void QueueTransformHierarchy(TransformHierarchy& h);

// Setters. Each stores, compares with the old value, and only on a change marks
// (and queues, unless told not to). They return whether something changed.
bool SetLocalPositionAtSlot(TransformAccess a, const Vector3f& v, bool queue = true);
bool SetLocalRotationAtSlot(TransformAccess a, const Quaternionf& q, bool queue = true);
bool SetLocalScaleAtSlot(TransformAccess a, const Vector3f& s, bool queue = true);
bool SetWorldPositionAtSlot(TransformAccess a, const Vector3f& p, bool queue = true);
bool SetWorldRotationAtSlot(TransformAccess a, const Quaternionf& q, bool queue = true);
bool SetWorldPositionAndRotationAtSlot(TransformAccess a, const Vector3f& p, const Quaternionf& q);
bool SetLocalPositionExcludingAtSlot(TransformAccess a, const Vector3f& v, uint64_t excludedSystems);
bool SetLocalPositionWithExtraAtSlot(TransformAccess a, const Vector3f& v, uint64_t extraSystems);
bool SetLocalRotationWithExtraAtSlot(TransformAccess a, const Quaternionf& q, uint64_t extraSystems);
bool SetLocalScaleWithExtraAtSlot(TransformAccess a, const Vector3f& s, uint64_t extraSystems);
bool RotateAroundAtSlot(TransformAccess a, const Vector3f& axis, float angle);
// Stores position and rotation converted into the parent's space and the local
// scale that best reproduces the world rotation-and-scale matrix under the parent.
void SetWorldPositionRotationAndScaleMatrixAtSlot(TransformAccess a, const Vector3f& position,
    const Quaternionf& rotation, const Matrix3x3f& rotationScale);
