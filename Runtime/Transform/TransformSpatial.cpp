/*
 * Composes world values by starting at a slot and following parentIndices until -1, putting each
 * ancestor on the left. Points, directions and rotations going from world to local space need the
 * opposite order, so those walks collect the slots in a RootToSlotChain and undo the levels root
 * first. World setters run these conversions against the parent slot and then store plain local
 * values. A store compares exactly with the old value, and a difference leads to marks for the
 * slot and its subtree through MarkTransformChanged, with queueing of the hierarchy as a separate
 * step that some setters leave out.
 */
#include "Runtime/Transform/TransformSpatial.h"

#include <cmath>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Transform/TransformChangeDispatch.h"

namespace
{
inline const TransformTRS& TRS(const TransformHierarchy& h, int32_t slot) { return h.localTransforms[slot]; }

inline Vector3f ScaleVec(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x * b.x, a.y * b.y, a.z * b.z); }

// A scale below 1e-9 in size inverts to 0 instead of a huge number or infinity, so an axis
// flattened to nothing comes back as 0 in local space.
inline float SafeInverse(float s) { return std::fabs(s) < 1e-9f ? 0.0f : 1.0f / s; }
inline Vector3f SafeInverse(const Vector3f& s) { return Vector3f(SafeInverse(s.x), SafeInverse(s.y), SafeInverse(s.z)); }

// Slots from the root down to `slot`; on the stack for ordinary depths.
class RootToSlotChain
{
public:
    // The parent links only lead upwards, so one walk counts the levels and a second fills the
    // array from its end. For slot 5 under 2 under root 0 the count is 3 and the array becomes 0,
    // 2, 5. A slot of -1 gives an empty chain.
    RootToSlotChain(const TransformHierarchy& h, int32_t slot)
    {
        for (int32_t s = slot; s != -1; s = h.parentIndices[s])
            ++m_Count;
        if (m_Count > kStack)
            m_Slots = static_cast<int32_t*>(SEDGE_MALLOC(kMemTempAlloc, sizeof(int32_t) * m_Count));
        uint32_t i = m_Count;
        for (int32_t s = slot; s != -1; s = h.parentIndices[s])
            m_Slots[--i] = s;
    }
    ~RootToSlotChain()
    {
        // m_Slots still points at the member array unless the constructor went past 64 levels, so
        // only a heap block is freed.
        if (m_Slots != m_Stack)
            SEDGE_FREE(kMemTempAlloc, m_Slots);
    }
    // A copy would hold a pointer into the other object's m_Stack, or free the same heap block a
    // second time.
    RootToSlotChain(const RootToSlotChain&) = delete;
    RootToSlotChain& operator=(const RootToSlotChain&) = delete;
    uint32_t size() const { return m_Count; }
    int32_t operator[](uint32_t i) const { return m_Slots[i]; }

private:
    enum { kStack = 64 };
    int32_t m_Stack[kStack];
    int32_t* m_Slots = m_Stack;
    uint32_t m_Count = 0;
};

Matrix3x3f RotationAndScale(const TransformTRS& t)
{
    Matrix3x3f m;
    QuaternionToMatrix(t.rotation, m);
    // Scaling the columns gives rotation x diag(scale), so scale acts first, along the local axes.
    // Scaling rows instead would stretch along the parent's axes.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            m.Get(r, c) *= t.scale[c];
    return m;
}

// Exact comparison on purpose of change detection: the smallest difference counts as a change, a
// NaN differs from everything including itself, and 0 equals -0.
inline bool SameVector(const Vector3f& a, const Vector3f& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
// Compares components, so q and -q count as different although they describe the same rotation.
inline bool SameRotation(const Quaternionf& a, const Quaternionf& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
}

// Rewrites a rotation as seen through a mirroring scale, which is the sign matrix applied on both
// sides of the rotation. With scale (-1, 1, 1) y and z are negated and x stays; with all three
// signs negative nothing changes. Applying it twice with the same scale restores q, which is why
// the world-to-local walks can use the same function. Only signs matter, and signbit counts -0 as
// negative.
Quaternionf MirrorRotation(const Quaternionf& q, const Vector3f& s)
{
    const bool nx = std::signbit(s.x), ny = std::signbit(s.y), nz = std::signbit(s.z);
    Quaternionf r = q;
    if (ny != nz)
        r.x = -r.x;
    if (nx != nz)
        r.y = -r.y;
    if (nx != ny)
        r.z = -r.z;
    return r;
}

Quaternionf NormalizeRotationForStore(const Quaternionf& q)
{
    // A NaN component makes the comparison false, so such input also ends as identity and is not
    // stored.
    const float sqr = SqrMagnitude(q);
    if (sqr > 1e-30f)
        return q / std::sqrt(sqr);
    return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
}


// Each ancestor first mirrors the rotation gathered so far by its scale signs, then rotates it.
// The slot's own scale plays no part, since it only affects what lies below the slot. The slot
// must be valid, as it is read before any test for -1.
Quaternionf GetWorldRotationAtSlot(const TransformHierarchy& h, int32_t slot)
{
    Quaternionf q = TRS(h, slot).rotation;
    for (int32_t a = h.parentIndices[slot]; a != -1; a = h.parentIndices[a])
        q = TRS(h, a).rotation * MirrorRotation(q, TRS(h, a).scale);
    return q;
}

// The position walk is GetWorldPositionAtSlot's, so both give the same bits.
void GetWorldPositionAndRotationAtSlot(const TransformHierarchy& h, int32_t slot, Vector3f& position, Quaternionf& rotation)
{
    Quaternionf q = TRS(h, slot).rotation;
#if defined(__SSE2__)
    // The aligned load takes four floats, so position has to sit on a 16-byte boundary with a
    // fourth value of 0 behind it.
    __m128 p = _mm_load_ps(&TRS(h, slot).position.x);
    for (int32_t a = h.parentIndices[slot]; a != -1; a = h.parentIndices[a])
    {
        const TransformTRS& t = TRS(h, a);
        p = transform_detail::ApplyParentTRS(t, p);
        q = t.rotation * MirrorRotation(q, t.scale);
    }
    alignas(16) float out[4];
    _mm_store_ps(out, p);
    position = Vector3f(out[0], out[1], out[2]);
    // One 16-byte store, whatever registers the walk kept q in: callers copy the rotation whole,
    // and a wide load of four narrow stores cannot be forwarded (it waits for them to retire).
    _mm_storeu_ps(&rotation.x, _mm_setr_ps(q.x, q.y, q.z, q.w));
#else
    Vector3f p = TRS(h, slot).position;
    for (int32_t a = h.parentIndices[slot]; a != -1; a = h.parentIndices[a])
    {
        const TransformTRS& t = TRS(h, a);
        p = t.position + RotateVectorByQuat(t.rotation, ScaleVec(t.scale, p));
        q = t.rotation * MirrorRotation(q, t.scale);
    }
    position = p;
    rotation = q;
#endif
}

// Multiplies the full matrices, so the skew that arises from a rotated child under a non-uniformly
// scaled parent is kept. GetWorldRotationAtSlot leaves that skew out.
Matrix3x3f GetWorldRotationAndScaleAtSlot(const TransformHierarchy& h, int32_t slot)
{
    Matrix3x3f m = RotationAndScale(TRS(h, slot));
    for (int32_t a = h.parentIndices[slot]; a != -1; a = h.parentIndices[a])
        m = RotationAndScale(TRS(h, a)) * m;
    return m;
}

Matrix3x3f GetWorldScaleMatrixAtSlot(const TransformHierarchy& h, int32_t slot)
{
    Matrix3x3f rotation;
    QuaternionToMatrix(GetWorldRotationAtSlot(h, slot), rotation);
    // The transpose stands in for the inverse, which holds while the stored rotations have unit
    // length.
    rotation.Transpose();
    return rotation * GetWorldRotationAndScaleAtSlot(h, slot);
}

// Keeps only the diagonal, so any skew in the off-diagonal elements is dropped. For a child of
// scale 1 turned 90 degrees about z under a parent scaled (2, 1, 1), the result is (1, 2, 1): the
// child's y axis lies along the parent's stretched x.
Vector3f GetLossyScaleAtSlot(const TransformHierarchy& h, int32_t slot)
{
    const Matrix3x3f m = GetWorldScaleMatrixAtSlot(h, slot);
    return Vector3f(m.Get(0, 0), m.Get(1, 1), m.Get(2, 2));
}

uint8_t GetWorldScaleFlagsAtSlot(const TransformHierarchy& h, int32_t slot)
{
    uint8_t flags = h.scaleFlags[slot];
    for (int32_t a = h.parentIndices[slot]; a != -1; a = h.parentIndices[a])
    {
        const uint8_t other = h.scaleFlags[a];
        // Mirroring combines by exclusive or, because two mirrored levels cancel out. The low two
        // bits combine by or, so one level that sets them is enough.
        flags = uint8_t(((flags ^ other) & kOddNegativeScaleTransform) | ((flags | other) & 3));
    }
    // Levels can disagree, and then both flags may have gathered; non-uniform wins, so the two are
    // not reported together.
    if (flags & kNonUniformScaleTransform)
        flags &= uint8_t(~kUniformScaleTransform);
    return flags;
}

#if defined(__SSE2__)
namespace
{
// The columns of a slot's rotation-and-scale matrix (fourth lanes 0), with the
// same operations per element as QuaternionToMatrix followed by the scaling in
// RotationAndScale, so the results are the same to the bit.
inline void RotationAndScaleColumns(const TransformTRS& t, __m128 (&col)[3])
{
    const float x = t.rotation.x, y = t.rotation.y, z = t.rotation.z, w = t.rotation.w;
    col[0] = _mm_mul_ps(_mm_setr_ps(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y), 0.0f),
        _mm_set1_ps(t.scale.x));
    col[1] = _mm_mul_ps(_mm_setr_ps(2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x), 0.0f),
        _mm_set1_ps(t.scale.y));
    col[2] = _mm_mul_ps(_mm_setr_ps(2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y), 0.0f),
        _mm_set1_ps(t.scale.z));
}

// m = a * m, column by column; each element sums its three products in the
// order of the 3x3 product.
inline void MultiplyColumnsOnLeft(const __m128 (&a)[3], __m128 (&m)[3])
{
    for (int c = 0; c < 3; ++c)
    {
        // The copy lets the column be overwritten while its old elements are still being read. The
        // arrays a and m must be distinct, since every column of a is needed for each column of m.
        const __m128 v = m[c];
        m[c] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a[0], transform_detail::Swizzle<0, 0, 0, 0>(v)),
                              _mm_mul_ps(a[1], transform_detail::Swizzle<1, 1, 1, 1>(v))),
            _mm_mul_ps(a[2], transform_detail::Swizzle<2, 2, 2, 2>(v)));
    }
}
}

// Read for every renderer that joins the scene or moves: one walk, four lanes.
Matrix4x4f GetLocalToWorldMatrixAtSlot(const TransformHierarchy& h, int32_t slot)
{
    const TransformTRS* trs = h.localTransforms;
    const int32_t* parents = h.parentIndices;
    __m128 m[3];
    RotationAndScaleColumns(trs[slot], m);
    __m128 p = _mm_load_ps(&trs[slot].position.x);
    for (int32_t a = parents[slot]; a != -1; a = parents[a])
    {
        __m128 level[3];
        RotationAndScaleColumns(trs[a], level);
        MultiplyColumnsOnLeft(level, m);
        // The matrix columns carry no translation, so the position climbs beside them through the
        // same ancestors.
        p = transform_detail::ApplyParentTRS(trs[a], p);
    }
    alignas(16) float columns[4][4];
    _mm_store_ps(columns[0], m[0]);
    _mm_store_ps(columns[1], m[1]);
    _mm_store_ps(columns[2], m[2]);
    _mm_store_ps(columns[3], p);
    // The bottom row exactly (a negative scale would leave -0 in the lanes).
    columns[0][3] = columns[1][3] = columns[2][3] = 0.0f;
    columns[3][3] = 1.0f;
    return Matrix4x4f(&columns[0][0]);
}
#else
// Takes two walks, one for the 3x3 part and one for the position.
Matrix4x4f GetLocalToWorldMatrixAtSlot(const TransformHierarchy& h, int32_t slot)
{
    Matrix4x4f m(GetWorldRotationAndScaleAtSlot(h, slot));
    m.SetPosition(GetWorldPositionAtSlot(h, slot));
    return m;
}
#endif

// The inverse of a product is the product of the inverses in reverse order. For slot 5 under 2
// under root 0 that is inverse(5) x inverse(2) x inverse(0), so walking upwards and multiplying on
// the right needs no RootToSlotChain.
Matrix4x4f GetWorldToLocalMatrixAtSlot(const TransformHierarchy& h, int32_t slot)
{
    Matrix4x4f result;
    for (int32_t a = slot; a != -1; a = h.parentIndices[a])
    {
        const TransformTRS& t = TRS(h, a);
        Matrix3x3f r;
        QuaternionToMatrix(t.rotation, r);
        r.Transpose();
        const Vector3f inv = SafeInverse(t.scale);
        // Scales rows here, not columns: the inverse of rotation x diag(scale) is diag(1 / scale)
        // x transposed rotation. A zero scale leaves a row of zeros.
        for (int c = 0; c < 3; ++c)
            for (int row = 0; row < 3; ++row)
                r.Get(row, c) *= inv[row];
        Matrix4x4f level(r);
        // r already holds the inverse rotation and scale, so the translation must be taken through
        // it before it is negated.
        level.SetPosition(-r.MultiplyVector3(t.position));
        result = result * level;
    }
    // Sets the bottom row to its exact affine values, whatever the products left there.
    result.Get(3, 0) = 0.0f;
    result.Get(3, 1) = 0.0f;
    result.Get(3, 2) = 0.0f;
    result.Get(3, 3) = 1.0f;
    return result;
}

// Only the matrix itself is free of scale. Ancestor scales still move the world position, and
// their signs still mirror the world rotation.
Matrix4x4f GetLocalToWorldMatrixNoScaleAtSlot(const TransformHierarchy& h, int32_t slot)
{
    Vector3f p;
    Quaternionf q;
    GetWorldPositionAndRotationAtSlot(h, slot, p, q);
    Matrix4x4f m;
    m.SetTranslationRotation(p, q);
    return m;
}

// Inverts the matrix of GetLocalToWorldMatrixNoScaleAtSlot, so it does not undo the slot's own
// scale as GetWorldToLocalMatrixAtSlot does.
Matrix4x4f GetWorldToLocalMatrixNoScaleAtSlot(const TransformHierarchy& h, int32_t slot)
{
    Vector3f p;
    Quaternionf q;
    GetWorldPositionAndRotationAtSlot(h, slot, p, q);
    Matrix4x4f m;
    m.SetTRInverse(p, q);
    return m;
}

// Starts at the slot itself, as p is in that slot's local space. With scale 2, no rotation and
// position (1, 0, 0), the point (3, 0, 0) becomes (7, 0, 0). A slot of -1 returns p unchanged.
Vector3f TransformPointAtSlot(const TransformHierarchy& h, int32_t slot, Vector3f p)
{
    for (int32_t a = slot; a != -1; a = h.parentIndices[a])
    {
        const TransformTRS& t = TRS(h, a);
        p = t.position + RotateVectorByQuat(t.rotation, ScaleVec(t.scale, p));
    }
    return p;
}

// Like TransformPointAtSlot without the positions, so scale still changes the length.
Vector3f TransformVectorAtSlot(const TransformHierarchy& h, int32_t slot, Vector3f v)
{
    for (int32_t a = slot; a != -1; a = h.parentIndices[a])
    {
        const TransformTRS& t = TRS(h, a);
        v = RotateVectorByQuat(t.rotation, ScaleVec(t.scale, v));
    }
    return v;
}

// Keeps the length: ancestor scales contribute only their signs, and the slot's own scale is
// ignored. Under a parent with x scale -3 a direction (1, 0, 0) turns to (-1, 0, 0) before the
// parent's rotation, not to (-3, 0, 0).
Vector3f TransformDirectionAtSlot(const TransformHierarchy& h, int32_t slot, Vector3f d)
{
    d = RotateVectorByQuat(TRS(h, slot).rotation, d);
    for (int32_t a = h.parentIndices[slot]; a != -1; a = h.parentIndices[a])
    {
        const TransformTRS& t = TRS(h, a);
        for (int i = 0; i < 3; ++i)
            if (t.scale[i] < 0.0f)
                d[i] = -d[i];
        d = RotateVectorByQuat(t.rotation, d);
    }
    return d;
}

// Undoes TransformPointAtSlot level by level, each time in the order position, rotation, scale. In
// that function's example (7, 0, 0) loses 1 and is halved, giving (3, 0, 0). The parent's levels
// must be undone before the child's, hence the chain.
Vector3f InverseTransformPointAtSlot(const TransformHierarchy& h, int32_t slot, Vector3f p)
{
    RootToSlotChain chain(h, slot);
    for (uint32_t i = 0; i < chain.size(); ++i)
    {
        const TransformTRS& t = TRS(h, chain[i]);
        p = ScaleVec(SafeInverse(t.scale), RotateVectorByQuat(Conjugate(t.rotation), p - t.position));
    }
    return p;
}

Vector3f InverseTransformDirectionAtSlot(const TransformHierarchy& h, int32_t slot, Vector3f d)
{
    const Vector4f v(d, 0.0f);
    // A mirror argument of 0 leaves out the slot's own scale signs, matching
    // TransformDirectionAtSlot.
    return TransformHierarchy::InverseTransformDirection(h, uint32_t(slot), &v, 0).xyz();
}

Quaternionf WorldToLocalRotation(const TransformHierarchy& h, int32_t slot, Quaternionf q)
{
    // The parent of a root is -1, so for a root the world rotation already is the local one.
    if (slot < 0)
        return q;
    // TransformAccess holds a non-const pointer, hence the cast; the callee only reads the
    // hierarchy.
    const TransformAccess access{const_cast<TransformHierarchy*>(&h), uint32_t(slot)};
    TransformHierarchy::InverseTransformRotation(&access, &q);
    return q;
}

// Inverts the step of GetWorldRotationAtSlot: the forward walk mirrors and then rotates, so here
// the conjugate comes first and the mirror second. The indexed slot's own scale is mirrored too,
// because the result is meant for a child of that slot.
void TransformHierarchy::InverseTransformRotation(const TransformAccess* access, Quaternionf* rotation)
{
    const TransformHierarchy& h = *access->hierarchy;
    RootToSlotChain chain(h, int32_t(access->index));
    Quaternionf q = *rotation;
    for (uint32_t i = 0; i < chain.size(); ++i)
    {
        const TransformTRS& t = TRS(h, chain[i]);
        const Quaternionf c(-t.rotation.x, -t.rotation.y, -t.rotation.z, t.rotation.w);
        // The product c x q written out; c is the inverse of the level's rotation only while that
        // rotation has unit length.
        q = Quaternionf(c.w * q.x + c.x * q.w + c.y * q.z - c.z * q.y,
                        c.w * q.y + c.y * q.w + c.z * q.x - c.x * q.z,
                        c.w * q.z + c.z * q.w + c.x * q.y - c.y * q.x,
                        c.w * q.w - c.x * q.x - c.y * q.y - c.z * q.z);
        q = MirrorRotation(q, t.scale);
    }
    *rotation = q;
}

Vector4f TransformHierarchy::InverseTransformDirection(const TransformHierarchy& h, uint32_t index, const Vector4f* direction,
    int32_t mirror)
{
    RootToSlotChain chain(h, int32_t(index));
    Vector4f v = *direction;
    for (uint32_t i = 0; i < chain.size(); ++i)
    {
        const TransformTRS& t = TRS(h, chain[i]);
        const float cx = -t.rotation.x, cy = -t.rotation.y, cz = -t.rotation.z, cw = t.rotation.w;
        // The columns of the rotation matrix of c, each less its unit vector.
        const Vector4f d0(-2.0f * (cy * cy + cz * cz), 2.0f * (cx * cy + cz * cw), 2.0f * (cx * cz - cy * cw), 0.0f);
        const Vector4f d1(2.0f * (cx * cy - cz * cw), -2.0f * (cx * cx + cz * cz), 2.0f * (cy * cz + cx * cw), 0.0f);
        const Vector4f d2(2.0f * (cx * cz + cy * cw), 2.0f * (cy * cz - cx * cw), -2.0f * (cx * cx + cy * cy), 0.0f);
        // Adding v back supplies the unit vectors left out of the columns. Their fourth elements
        // are 0, so v.w passes through.
        v = (v + d0 * v.x) + (d1 * v.y + d2 * v.z);
        // Every level above the transform mirrors; the transform itself as asked.
        if (i + 1 < chain.size() || mirror == 1)
        {
            // The signs flip after the rotation is undone, since the forward walk mirrors before
            // it rotates. A scale of 0 flips nothing.
            if (t.scale.x < 0.0f)
                v.x = -v.x;
            if (t.scale.y < 0.0f)
                v.y = -v.y;
            if (t.scale.z < 0.0f)
                v.z = -v.z;
        }
    }
    return v;
}

// Both arguments are input and output. One chain serves both conversions, and a negative slot
// leaves them as they are.
void WorldToLocalPositionAndRotation(const TransformHierarchy& h, int32_t slot, Vector3f& p, Quaternionf& q)
{
    if (slot < 0)
        return;
    RootToSlotChain chain(h, slot);
    for (uint32_t i = 0; i < chain.size(); ++i)
    {
        const TransformTRS& t = TRS(h, chain[i]);
        const Quaternionf inv = Conjugate(t.rotation);
        p = ScaleVec(SafeInverse(t.scale), RotateVectorByQuat(inv, p - t.position));
        q = MirrorRotation(inv * q, t.scale);
    }
}

namespace
{
// The caller supplies the system masks, which lets the excluding and extra variants share this
// store. An equal value returns before any write, mark or queueing.
bool StoreLocalPosition(TransformAccess a, const Vector3f& v, uint64_t self, uint64_t desc, bool queue)
{
    TransformHierarchy& h = *a.hierarchy;
    TransformTRS& t = h.localTransforms[a.index];
    if (SameVector(t.position, v))
        return false;
    t.position = v;
    // The four-lane walks load this as the fourth element of the position and count on it being 0.
    t.positionW = 0.0f;
    MarkTransformChanged(h, int32_t(a.index), self, desc);
    if (queue)
        QueueTransformHierarchy(h);
    return true;
}

bool StoreLocalRotation(TransformAccess a, const Quaternionf& q, uint64_t self, uint64_t desc, bool queue)
{
    TransformHierarchy& h = *a.hierarchy;
    TransformTRS& t = h.localTransforms[a.index];
    // Normalising comes before the comparison, so (0, 0, 0, 2) over a stored identity is no change
    // and returns false.
    const Quaternionf n = NormalizeRotationForStore(q);
    if (SameRotation(t.rotation, n))
        return false;
    t.rotation = n;
    MarkTransformChanged(h, int32_t(a.index), self, desc);
    if (queue)
        QueueTransformHierarchy(h);
    return true;
}

bool StoreLocalScale(TransformAccess a, const Vector3f& s, uint64_t self, uint64_t desc, bool queue)
{
    TransformHierarchy& h = *a.hierarchy;
    TransformTRS& t = h.localTransforms[a.index];
    if (SameVector(t.scale, s))
        return false;
    t.scale = s;
    t.scaleW = 0.0f;
    // Receives only the hierarchy and the index, so the new scale has to be stored first.
    TransformHierarchy::UpdateScaleFlags(h, a.index);
    MarkTransformChanged(h, int32_t(a.index), self, desc);
    if (queue)
        QueueTransformHierarchy(h);
    return true;
}

// Direct-change systems appear only in the masks for the slot itself, because the local values of
// its descendants stay the same.
inline uint64_t PosSelf(const TransformHierarchy& h) { return h.directChangeSystems | h.positionChangeSystems; }
inline uint64_t RotSelf(const TransformHierarchy& h) { return h.directChangeSystems | h.rotationChangeSystems; }
// Turning a slot swings its descendants around it, so their positions change as well as their
// rotations. The slot's own position does not, and RotSelf leaves it out.
inline uint64_t RotDesc(const TransformHierarchy& h) { return h.positionChangeSystems | h.rotationChangeSystems; }
inline uint64_t ScaleSelf(const TransformHierarchy& h) { return h.directChangeSystems | h.scaleChangeSystems; }
// A scale moves the descendants, can mirror their rotations through its signs and changes their
// world scale, so all three groups are told.
inline uint64_t ScaleDesc(const TransformHierarchy& h)
{
    return h.positionChangeSystems | h.rotationChangeSystems | h.scaleChangeSystems;
}
}

bool SetLocalRotationAtSlot(TransformAccess a, const Quaternionf& q, bool queue)
{
    const TransformHierarchy& h = *a.hierarchy;
    return StoreLocalRotation(a, q, RotSelf(h), RotDesc(h), queue);
}

bool SetLocalScaleAtSlot(TransformAccess a, const Vector3f& s, bool queue)
{
    const TransformHierarchy& h = *a.hierarchy;
    return StoreLocalScale(a, s, ScaleSelf(h), ScaleDesc(h), queue);
}

// On an axis where the parent chain is flattened to 0 the local value becomes 0, so the requested
// world position may not be reached there.
bool SetWorldPositionAtSlot(TransformAccess a, const Vector3f& p, bool queue)
{
    const TransformHierarchy& h = *a.hierarchy;
    const int32_t parent = h.parentIndices[a.index];
    const Vector3f local = parent == -1 ? p : InverseTransformPointAtSlot(h, parent, p);
    return SetLocalPositionAtSlot(a, local, queue);
}

bool SetWorldRotationAtSlot(TransformAccess a, const Quaternionf& q, bool queue)
{
    const TransformHierarchy& h = *a.hierarchy;
    const Quaternionf local = WorldToLocalRotation(h, h.parentIndices[a.index], q);
    return SetLocalRotationAtSlot(a, local, queue);
}

// Stores both values under one marking pass and one queueing, where two separate setters would
// walk the subtree twice. Both are converted and compared before either is written.
bool SetWorldPositionAndRotationAtSlot(TransformAccess a, const Vector3f& position, const Quaternionf& rotation,
    uint64_t excludedSystems)
{
    TransformHierarchy& h = *a.hierarchy;
    Vector3f p = position;
    Quaternionf q = rotation;
    WorldToLocalPositionAndRotation(h, h.parentIndices[a.index], p, q);
    q = NormalizeRotationForStore(q);
    TransformTRS& t = h.localTransforms[a.index];
    const bool positionChanged = !SameVector(t.position, p);
    const bool rotationChanged = !SameRotation(t.rotation, q);
    if (!positionChanged && !rotationChanged)
        return false;
    uint64_t self = h.directChangeSystems;
    uint64_t desc = 0;
    if (positionChanged)
    {
        t.position = p;
        self |= h.positionChangeSystems;
        desc |= h.positionChangeSystems;
    }
    if (rotationChanged)
    {
        t.rotation = q;
        self |= h.rotationChangeSystems;
        // Descendant positions are included even when the slot itself stayed in place. A change of
        // position alone reaches only the position systems.
        desc |= h.positionChangeSystems | h.rotationChangeSystems;
    }
    MarkTransformChanged(h, int32_t(a.index), self & ~excludedSystems, desc & ~excludedSystems);
    QueueTransformHierarchy(h);
    return true;
}

// Marks without queueing, so passing the change on is left to the caller. The excluded bits are
// removed for the slot and its descendants alike.
bool SetLocalPositionExcludingAtSlot(TransformAccess a, const Vector3f& v, uint64_t excluded)
{
    const TransformHierarchy& h = *a.hierarchy;
    return StoreLocalPosition(a, v, PosSelf(h) & ~excluded, h.positionChangeSystems & ~excluded, false);
}

// The extra systems are added for the slot and its descendants, but MarkTransformChanged still
// filters them by each slot's interest bits. The rotation and scale variants below work the same
// way, also without queueing.
bool SetLocalPositionWithExtraAtSlot(TransformAccess a, const Vector3f& v, uint64_t extra)
{
    const TransformHierarchy& h = *a.hierarchy;
    return StoreLocalPosition(a, v, PosSelf(h) | extra, h.positionChangeSystems | extra, false);
}

bool SetLocalRotationWithExtraAtSlot(TransformAccess a, const Quaternionf& q, uint64_t extra)
{
    const TransformHierarchy& h = *a.hierarchy;
    return StoreLocalRotation(a, q, RotSelf(h) | extra, RotDesc(h) | extra, false);
}

bool SetLocalScaleWithExtraAtSlot(TransformAccess a, const Vector3f& s, uint64_t extra)
{
    const TransformHierarchy& h = *a.hierarchy;
    return StoreLocalScale(a, s, ScaleSelf(h) | extra, ScaleDesc(h) | extra, false);
}

// The angle is in radians and the axis, of any length, is in world space. Only the rotation
// changes; the slot stays where it is. Axis (0, 0, 2) with angle pi gives v = (0, 0, pi) and r =
// (0, 0, 1, 0), a half turn about z.
bool RotateAroundAtSlot(TransformAccess a, const Vector3f& axis, float angle)
{
    const TransformHierarchy& h = *a.hierarchy;
    const float sqr = SqrMagnitude(axis);
    const Vector3f v = sqr > 1e-30f ? axis * (angle / std::sqrt(sqr)) : Vector3f::zero;
    const float theta = Magnitude(v);
    Quaternionf r(0.0f, 0.0f, 0.0f, 1.0f);
    // A zero axis or angle keeps r at identity and avoids dividing by zero. A negative angle has
    // already reversed v, so theta is positive here.
    if (theta > 0.0f)
    {
        const float s = std::sin(theta * 0.5f) / theta;
        r = Quaternionf(v.x * s, v.y * s, v.z * s, std::cos(theta * 0.5f));
    }
    const Quaternionf world = r * GetWorldRotationAtSlot(h, int32_t(a.index));
    return SetWorldRotationAtSlot(a, world, true);
}

void SetWorldPositionRotationAndScaleMatrixAtSlot(TransformAccess a, const Vector3f& position,
    const Quaternionf& rotation, const Matrix3x3f& rotationScale)
{
    TransformHierarchy& h = *a.hierarchy;
    const int32_t parent = h.parentIndices[a.index];
    Vector3f p = position;
    Quaternionf q = rotation;
    WorldToLocalPositionAndRotation(h, parent, p, q);
    q = NormalizeRotationForStore(q);

    TransformTRS& t = h.localTransforms[a.index];
    // The current scale is the fallback for a parent matrix that cannot be inverted, for example
    // one with a zero scale.
    Vector3f s = t.scale;
    Matrix3x3f local = rotationScale;
    bool solvable = true;
    if (parent != -1)
    {
        Matrix3x3f parentInverse = GetWorldRotationAndScaleAtSlot(h, parent);
        solvable = parentInverse.Invert();
        // Removes the parent's part from the left of the world matrix. A root skips this, as its
        // world matrix is already local.
        local = parentInverse * rotationScale;
    }
    if (solvable)
    {
        // local = R(q) diag(s): strip the rotation and keep the diagonal.
        Matrix3x3f r;
        QuaternionToMatrix(q, r);
        r.Transpose();
        const Matrix3x3f d = r * local;
        s = Vector3f(d.Get(0, 0), d.Get(1, 1), d.Get(2, 2));
    }

    // The comparisons have to come before the three stores, which overwrite the old values.
    const bool positionChanged = !SameVector(t.position, p);
    const bool rotationChanged = !SameRotation(t.rotation, q);
    const bool scaleChanged = !SameVector(t.scale, s);
    t.position = p;
    t.rotation = q;
    t.scale = s;
    TransformHierarchy::UpdateScaleFlags(h, a.index);
    uint64_t self = h.directChangeSystems;
    uint64_t desc = 0;
    if (positionChanged)
    {
        self |= h.positionChangeSystems;
        desc |= h.positionChangeSystems;
    }
    // A new scale marks the rotation systems too, and the position systems of the descendants,
    // which it moves.
    if (rotationChanged || scaleChanged)
    {
        self |= h.rotationChangeSystems;
        desc |= h.positionChangeSystems | h.rotationChangeSystems;
    }
    if (scaleChanged)
    {
        self |= h.scaleChangeSystems;
        desc |= h.scaleChangeSystems;
    }
    // Marks only; the hierarchy is not queued here.
    MarkTransformChanged(h, int32_t(a.index), self, desc);
}
