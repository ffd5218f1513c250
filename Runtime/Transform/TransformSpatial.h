#pragma once
// Spatial reads and writes over a TransformHierarchy slot: local values from the
// slot, world values composed up the parent chain on each call, conversions, and
// setters that mark the per-system changed bits of the slot and its subtree.
// Callers complete the hierarchy's fence first.
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchy.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// World values. The position walk is the hot read: inline, four lanes.
#if defined(__SSE2__)
namespace transform_detail
{
template<int X, int Y, int Z, int W>
inline __m128 Swizzle(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(W, Z, Y, X)); }

// p' = P + rotate(R, S * p) for one ancestor, four lanes (the fourth stays 0).
// rotate(q, v) = v + w t + cross(q, t) with t = 2 cross(q, v); the crosses use
// permuted copies of q made beside the dependency chain through p, so each
// level costs the chain two multiplies and no output shuffles.
inline __m128 ApplyParentTRS(const TransformTRS& t, __m128 p)
{
    const __m128 q = _mm_load_ps(&t.rotation.x);
    const __m128 q2 = _mm_add_ps(q, q);
    const __m128 qYZX = Swizzle<1, 2, 0, 3>(q), qZXY = Swizzle<2, 0, 1, 3>(q);
    const __m128 q2YZX = Swizzle<1, 2, 0, 3>(q2), q2ZXY = Swizzle<2, 0, 1, 3>(q2);
    const __m128 w = Swizzle<3, 3, 3, 3>(q);
    const __m128 v = _mm_mul_ps(_mm_load_ps(&t.scale.x), p);
    const __m128 tt = _mm_sub_ps(_mm_mul_ps(q2YZX, Swizzle<2, 0, 1, 3>(v)), _mm_mul_ps(q2ZXY, Swizzle<1, 2, 0, 3>(v)));
    const __m128 c = _mm_sub_ps(_mm_mul_ps(qYZX, Swizzle<2, 0, 1, 3>(tt)), _mm_mul_ps(qZXY, Swizzle<1, 2, 0, 3>(tt)));
    return _mm_add_ps(_mm_add_ps(_mm_load_ps(&t.position.x), _mm_add_ps(v, _mm_mul_ps(w, tt))), c);
}
}
#endif

inline Vector3f GetWorldPositionAtSlot(const TransformHierarchy& h, int32_t slot)
{
    const TransformTRS* trs = h.localTransforms;
    const int32_t* parents = h.parentIndices;
#if defined(__SSE2__)
    __m128 p = _mm_load_ps(&trs[slot].position.x);
    for (int32_t a = parents[slot]; a != -1; a = parents[a])
        p = transform_detail::ApplyParentTRS(trs[a], p);
    alignas(16) float out[4];
    _mm_store_ps(out, p);
    return Vector3f(out[0], out[1], out[2]);
#else
    Vector3f p = trs[slot].position;
    for (int32_t a = parents[slot]; a != -1; a = parents[a])
    {
        const TransformTRS& t = trs[a];
        p = t.position + RotateVectorByQuat(t.rotation, Vector3f(t.scale.x * p.x, t.scale.y * p.y, t.scale.z * p.z));
    }
    return p;
#endif
}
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
inline void MarkTransformChanged(TransformHierarchy& h, int32_t slot, uint64_t selfSystems, uint64_t descendantSystems)
{
    uint64_t* changed = h.systemChanged;
    const uint64_t* interested = h.systemInterested;
    uint64_t combined = interested[slot] & selfSystems;
    changed[slot] |= combined;
    const uint32_t n = h.deepChildCount[slot];
    if (descendantSystems != 0 && n > 1)
    {
        if (h.chainInSlotOrder)
        {
            // The subtree is a run of slots: a straight, vectorisable pass.
            const uint32_t end = uint32_t(slot) + n;
            for (uint32_t s = uint32_t(slot) + 1; s < end; ++s)
            {
                const uint64_t bits = interested[s] & descendantSystems;
                changed[s] |= bits;
                combined |= bits;
            }
        }
        else
        {
            const int32_t* next = h.nextIndices;
            int32_t s = next[slot];
            for (uint32_t i = 1; i < n; ++i, s = next[s])
            {
                const uint64_t bits = interested[s] & descendantSystems;
                changed[s] |= bits;
                combined |= bits;
            }
        }
    }
    h.combinedSystemChanged |= combined;
}

inline void QueueTransformHierarchy(TransformHierarchy& h)
{
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        dispatch->QueueHierarchy(h);
}

// Setters. Each stores, compares with the old value, and only on a change marks
// (and queues, unless told not to). They return whether something changed.
inline bool SetLocalPositionAtSlot(TransformAccess a, const Vector3f& v, bool queue = true)
{
    TransformHierarchy& h = *a.hierarchy;
    TransformTRS& t = h.localTransforms[a.index];
    if (t.position.x == v.x && t.position.y == v.y && t.position.z == v.z)
        return false;
    t.position = v;
    t.positionW = 0.0f;
    MarkTransformChanged(h, int32_t(a.index), h.directChangeSystems | h.positionChangeSystems, h.positionChangeSystems);
    if (queue)
        QueueTransformHierarchy(h);
    return true;
}
bool SetLocalRotationAtSlot(TransformAccess a, const Quaternionf& q, bool queue = true);
bool SetLocalScaleAtSlot(TransformAccess a, const Vector3f& s, bool queue = true);
bool SetWorldPositionAtSlot(TransformAccess a, const Vector3f& p, bool queue = true);
bool SetWorldRotationAtSlot(TransformAccess a, const Quaternionf& q, bool queue = true);
// The systems in `excludedSystems` are not marked: a writer that would discard its own marks at once.
bool SetWorldPositionAndRotationAtSlot(TransformAccess a, const Vector3f& p, const Quaternionf& q, uint64_t excludedSystems = 0);
bool SetLocalPositionExcludingAtSlot(TransformAccess a, const Vector3f& v, uint64_t excludedSystems);
bool SetLocalPositionWithExtraAtSlot(TransformAccess a, const Vector3f& v, uint64_t extraSystems);
bool SetLocalRotationWithExtraAtSlot(TransformAccess a, const Quaternionf& q, uint64_t extraSystems);
bool SetLocalScaleWithExtraAtSlot(TransformAccess a, const Vector3f& s, uint64_t extraSystems);
bool RotateAroundAtSlot(TransformAccess a, const Vector3f& axis, float angle);
// Stores position and rotation converted into the parent's space and the local
// scale that best reproduces the world rotation-and-scale matrix under the parent.
void SetWorldPositionRotationAndScaleMatrixAtSlot(TransformAccess a, const Vector3f& position,
    const Quaternionf& rotation, const Matrix3x3f& rotationScale);
