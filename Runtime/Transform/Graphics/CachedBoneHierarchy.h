#pragma once
// The cached description of the part of a transform hierarchy that holds a skinned
// mesh's bones, and the bone and skin matrices composed from it in one forward pass
// over the hierarchy's local values. Entry 0 stands for the space the results are
// expressed in; every other entry's parent entry comes before it.
#include <cstdint>
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Transform/TransformHierarchy.h"

struct CachedBoneHierarchy
{
    bool resultFlag = false;
    int32_t rootID = 0;
    TransformHierarchy* hierarchy = nullptr;
    uint32_t entryCount = 1;
    uint32_t boneCount = 0;
    const uint32_t* parentEntries = nullptr;   // per entry
    const uint32_t* hierarchySlots = nullptr;  // per entry (entries 1 and up)
    const uint32_t* boneEntries = nullptr;     // per bone
};

// T(p) R(q) S(s) of one slot; the rotation is used as stored.
Matrix4x4f EntryLocalMatrix(const TransformTRS& trs);

// Bone matrices with entry 0 = identity: out[i] = matrix of boneEntries[i].
// False (nothing written) when count exceeds boneCount; otherwise resultFlag.
bool CalculateBoneMatricesFromCache(const CachedBoneHierarchy& record, Matrix4x4f* out, uint32_t count);
// out[i] = base x bone matrix i x bindPoses[i], composed with entry 0 = base.
bool CalculateSkinMatricesFromCache(const CachedBoneHierarchy& record, const Matrix4x4f& base,
    const Matrix4x4f* bindPoses, Matrix4x4f* out, uint32_t count);

// Whether composing a record of this many entries needs a heap scratch block.
inline bool CachedBoneScratchNeedsHeap(uint32_t entryCount) { return entryCount * 64u + 16u > 2000u; }
