// Bone and skin matrices composed from a cached bone hierarchy agree with the
// transforms' own world matrices, on the stack and past it.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Transform/Graphics/CachedBoneHierarchy.h"
#include "Runtime/Transform/TransformSpatial.h"
#include "Runtime/Transform/Tests/TransformChainForTests.h"

namespace
{
// A chain root -> 1 -> 2 ... with some rotation, scale and offset per level.
TransformHierarchy* BuildBoneChain(uint32_t n)
{
    TransformHierarchy* h = CreateChainHierarchyForTests(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        // Each level differs from its parent: x grows by 0.1 per slot and the y part of the
        // rotation cycles through 0, 0.1 and 0.2. A wrong parent or a swapped multiplication
        // therefore shows up in the result.
        TransformTRS& t = h->localTransforms[i];
        t.position = Vector3f(0.1f * float(i), 1.0f, 0.0f);
        t.rotation = NormalizeRotationForStore(Quaternionf(0.05f, 0.1f * float(i % 3), 0.0f, 1.0f));
        // Uneven scale combined with rotation produces shear, which only full matrix products
        // carry down the chain. Factors this close to 1 keep 31 levels in range: 1.01 to the power
        // 31 is about 1.36.
        t.scale = Vector3f(1.01f, 1.0f, 0.99f);
    }
    return h;
}

void ExpectNear(const Matrix4x4f& a, const Matrix4x4f& b)
{
    // The tolerance is absolute near zero and relative for large values, since rounding grows
    // along the chain: an element of 0 may be off by 0.001, one of 30 by 0.031.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], b[i], 1e-3f * (1.0f + std::fabs(b[i]))) << "element " << i;
}

// Entries 1..n map to slots 0..n-1; every entry is a bone.
void CheckChain(uint32_t slots)
{
    TransformHierarchy* h = BuildBoneChain(slots);
    // Entry 0 is the start space and has no slot of its own, hence one entry more than slots.
    const uint32_t entries = slots + 1;
    std::vector<uint32_t> parents(entries), hierarchySlots(entries), bones(slots);
    // Starts at 1 because the vectors are already zero-filled, which leaves entry 0 as its own
    // parent. Entry 1 then gets parent 0 and slot 0, and becomes bone 0.
    for (uint32_t e = 1; e < entries; ++e)
    {
        parents[e] = e - 1;
        hierarchySlots[e] = e - 1;
        bones[e - 1] = e;
    }
    CachedBoneHierarchy record;
    record.resultFlag = true;
    record.hierarchy = h;
    record.entryCount = entries;
    record.boneCount = slots;
    // The record is given raw pointers into the vectors, so these must neither grow nor go away
    // while it is in use.
    record.parentEntries = parents.data();
    record.hierarchySlots = hierarchySlots.data();
    record.boneEntries = bones.data();
    EXPECT_EQ(entries > 31, CachedBoneScratchNeedsHeap(entries));

    std::vector<Matrix4x4f> out(slots);
    ASSERT_TRUE(CalculateBoneMatricesFromCache(record, out.data(), slots));
    for (uint32_t i = 0; i < slots; ++i)
        ExpectNear(out[i], GetLocalToWorldMatrixAtSlot(*h, int32_t(i)));

    Matrix4x4f base;
    base.SetTranslate(Vector3f(5, 0, 0));
    std::vector<Matrix4x4f> bind(slots);
    for (uint32_t i = 0; i < slots; ++i)
        bind[i].SetScale(Vector3f(2, 2, 2));
    // The order is base, bone, bind. Base moves x by 5 and bind scales by 2, so with an identity
    // bone the x offset is 5, while the reverse order would give 10.
    ASSERT_TRUE(CalculateSkinMatricesFromCache(record, base, bind.data(), out.data(), slots));
    for (uint32_t i = 0; i < slots; ++i)
        ExpectNear(out[i], base * GetLocalToWorldMatrixAtSlot(*h, int32_t(i)) * bind[i]);

    // More bones than the record knows: refused, nothing written.
    Matrix4x4f untouched = Matrix4x4f::zero;
    // The buffer has room for every matrix asked for, so the refusal comes from the record's bone
    // count and not from the output size.
    std::vector<Matrix4x4f> big(slots + 1, untouched);
    EXPECT_FALSE(CalculateBoneMatricesFromCache(record, big.data(), slots + 1));
    EXPECT_EQ(untouched, big[0]);
    DestroyTransformHierarchy(h);
}

// The argument counts slots: 30 slots make 31 entries, the last size without heap scratch, and 31
// slots make 32, the first size that needs it.
TEST(CachedBoneHierarchy, ComposesOnTheStackUpTo31Entries) { CheckChain(30); }
TEST(CachedBoneHierarchy, ComposesInTempMemoryFrom32Entries) { CheckChain(31); }

TEST(CachedBoneHierarchy, SingleEntryGivesTheStartSpace)
{
    // Both bones name entry 0, so one entry has to fill two outputs. No hierarchy or slot table is
    // set, as the start space needs neither.
    const uint32_t bones[] = {0, 0};
    const uint32_t parents[] = {0};
    CachedBoneHierarchy record;
    record.entryCount = 1;
    record.boneCount = 2;
    record.boneEntries = bones;
    record.parentEntries = parents;
    Matrix4x4f out[2];
    EXPECT_FALSE(CalculateBoneMatricesFromCache(record, out, 2));  // resultFlag false
    // False here only passes on the record's flag; the matrices are still written, unlike the
    // refusal for too many bones.
    EXPECT_EQ(Matrix4x4f::identity, out[1]);
    Matrix4x4f base;
    base.SetTranslate(Vector3f(1, 2, 3));
    Matrix4x4f bind[2];
    bind[1].SetScale(Vector3f(3, 3, 3));
    record.resultFlag = true;
    EXPECT_TRUE(CalculateSkinMatricesFromCache(record, base, bind, out, 2));
    // Entry 0 adds no transform, leaving base times bind. Only bind[1] is given a value, so only
    // out[1] is compared.
    EXPECT_EQ(base * bind[1], out[1]);
}
}
