#pragma once
// Spatial reads and writes over a TransformHierarchy slot: local values from the
// slot, world values composed up the parent chain on each call, conversions, and
// setters that mark the per-system changed bits of the slot and its subtree.
// Callers complete the hierarchy's fence first.
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Transform/TransformHierarchy.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// World values. The position walk is the hot read: inline, four lanes.
#if defined(__SSE2__)
namespace transform_detail
{
// (a.y*b.z - a.z*b.y, a.z*b.x - a.x*b.z, a.x*b.y - a.y*b.x, 0) for lanes with w = 0.
inline __m128 Cross4(__m128 a, __m128 b)
{
    const __m128 aYZX = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 bYZX = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 c = _mm_sub_ps(_mm_mul_ps(a, bYZX), _mm_mul_ps(aYZX, b));
    return _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 0, 2, 1));
}
}
#endif

inline Vector3f GetWorldPositionAtSlot(const TransformHierarchy& h, int32_t slot)
{
    const TransformTRS* trs = h.localTransforms;
    const int32_t* parents = h.parentIndices;
#if defined(__SSE2__)
    // Four lanes per vector; the fourth lane of position and scale is kept at 0.
    // rotate(q, v) = v + w t + cross(q.xyz, t) with t = 2 cross(q.xyz, v).
    __m128 p = _mm_load_ps(&trs[slot].position.x);
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 xyzMask = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    for (int32_t a = parents[slot]; a != -1; a = parents[a])
    {
        const TransformTRS& t = trs[a];
        const __m128 q = _mm_load_ps(&t.rotation.x);
        const __m128 v = _mm_mul_ps(_mm_load_ps(&t.scale.x), p);
        const __m128 qv = _mm_and_ps(q, xyzMask);
        const __m128 w = _mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 3, 3, 3));
        const __m128 tt = _mm_mul_ps(two, transform_detail::Cross4(qv, v));
        const __m128 r = _mm_add_ps(_mm_add_ps(v, _mm_mul_ps(w, tt)), transform_detail::Cross4(qv, tt));
        p = _mm_add_ps(_mm_load_ps(&t.position.x), r);
    }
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
    if (descendantSystems != 0)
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
    h.combinedSystemChanged |= combined;
}


void QueueTransformHierarchy(TransformHierarchy& h);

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
