/*
 * Turns a cached bone record into bone or skin matrices in one forward pass. ComposedEntries
 * starts entry 0 from a given matrix, then multiplies each later entry's local matrix onto its
 * parent's result. The two public functions differ only in that start matrix and in whether a bind
 * pose is multiplied in at the end.
 */
#include "Runtime/Transform/Graphics/CachedBoneHierarchy.h"

#include "Runtime/Allocator/MemoryMacros.h"

Matrix4x4f EntryLocalMatrix(const TransformTRS& t)
{
    // Each scale factor multiplies a whole rotation column, and the translation sits in elements
    // 12 to 14. With rotation (0, 0, 0, 1) and scale (2, 3, 4) the diagonal is 2, 3, 4, 1.
    const float x = t.rotation.x, y = t.rotation.y, z = t.rotation.z, w = t.rotation.w;
    const Vector3f& s = t.scale;
    Matrix4x4f m;
    float* d = m.m_Data;
    d[0] = s.x * (1 - 2 * y * y - 2 * z * z);
    d[1] = s.x * (2 * x * y + 2 * w * z);
    d[2] = s.x * (2 * x * z - 2 * w * y);
    d[3] = 0;
    d[4] = s.y * (2 * x * y - 2 * w * z);
    d[5] = s.y * (1 - 2 * x * x - 2 * z * z);
    d[6] = s.y * (2 * y * z + 2 * w * x);
    d[7] = 0;
    d[8] = s.z * (2 * x * z + 2 * w * y);
    d[9] = s.z * (2 * y * z - 2 * w * x);
    d[10] = s.z * (1 - 2 * x * x - 2 * y * y);
    d[11] = 0;
    d[12] = t.position.x;
    d[13] = t.position.y;
    d[14] = t.position.z;
    d[15] = 1;
    return m;
}

namespace
{
// Scratch for the composed entries: on the stack up to 31 entries, else TempAlloc.
class ComposedEntries
{
public:
    ComposedEntries(const CachedBoneHierarchy& record, const Matrix4x4f& start)
    {
        // The heap test must agree with the size of m_Stack: 31 entries give 31 * 64 + 16 = 2000,
        // which still fits, and 32 give 2064 and go to the heap.
        const uint32_t n = record.entryCount;
        if (CachedBoneScratchNeedsHeap(n))
            m_Entries = static_cast<Matrix4x4f*>(SEDGE_MALLOC_ALIGNED(kMemTempAlloc, sizeof(Matrix4x4f) * n, 16));
        // Written unconditionally, so entryCount must be at least 1.
        m_Entries[0] = start;
        // A record without a hierarchy must have entryCount 1: the loop then never reads the null
        // pointer.
        const TransformTRS* trs = record.hierarchy != nullptr ? record.hierarchy->localTransforms : nullptr;
        for (uint32_t e = 1; e < n; ++e)
        {
            const Matrix4x4f local = EntryLocalMatrix(trs[record.hierarchySlots[e]]);
            // Reads the parent's finished result, so a parent entry placed after its child would
            // supply unset data.
            MultiplyMatrices4x4_NEON(&m_Entries[record.parentEntries[e]], &local, &m_Entries[e]);
        }
    }
    ~ComposedEntries()
    {
        if (m_Entries != m_Stack)
            SEDGE_FREE(kMemTempAlloc, m_Entries);
    }
    ComposedEntries(const ComposedEntries&) = delete;
    ComposedEntries& operator=(const ComposedEntries&) = delete;
    const Matrix4x4f& operator[](uint32_t e) const { return m_Entries[e]; }
    bool OnHeap() const { return m_Entries != m_Stack; }

private:
    alignas(16) Matrix4x4f m_Stack[31];
    Matrix4x4f* m_Entries = m_Stack;
};
}

bool CalculateBoneMatricesFromCache(const CachedBoneHierarchy& record, Matrix4x4f* out, uint32_t count)
{
    if (count > record.boneCount)
        return false;
    ComposedEntries entries(record, Matrix4x4f::identity);
    for (uint32_t i = 0; i < count; ++i)
        CopyMatrix4x4_NEON(&entries[record.boneEntries[i]], &out[i]);
    // The matrices are written even when this returns false.
    return record.resultFlag;
}

bool CalculateSkinMatricesFromCache(const CachedBoneHierarchy& record, const Matrix4x4f& base,
    const Matrix4x4f* bindPoses, Matrix4x4f* out, uint32_t count)
{
    if (count > record.boneCount)
        return false;
    ComposedEntries entries(record, base);
    // The base already sits in entry 0, so a bone costs just its bind pose multiply here.
    for (uint32_t i = 0; i < count; ++i)
        MultiplyMatrices4x4_NEON(&entries[record.boneEntries[i]], &bindPoses[i], &out[i]);
    return record.resultFlag;
}
