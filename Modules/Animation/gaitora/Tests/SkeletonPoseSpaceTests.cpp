// Pose space conversions: whole poses and chains agree and round-trip, tiny
// parent scales divide to 0, zero rotations stay defined, negative scales flip
// signs in pairs, and affine rows follow the transforms.
#include <gtest/gtest.h>

#include <cmath>

#include "Modules/Animation/gaitora/SkeletonPoseSpace.h"

using namespace gaitora;

namespace
{
float4 AxisAngle(float x, float y, float z, float angle)
{
    const float s = std::sin(angle * 0.5f);
    return float4(x * s, y * s, z * s, std::cos(angle * 0.5f));
}

void ExpectNear(float4 a, float4 b, float tolerance, const char* what)
{
    EXPECT_NEAR(a.x(), b.x(), tolerance) << what;
    EXPECT_NEAR(a.y(), b.y(), tolerance) << what;
    EXPECT_NEAR(a.z(), b.z(), tolerance) << what;
    EXPECT_NEAR(a.w(), b.w(), tolerance) << what;
}

struct Fixture
{
    memory::HeapAllocator heap{kMemAnimation};
    Skeleton* skeleton = nullptr;
    SkeletonPose* local = nullptr;
    SkeletonPose* global = nullptr;
    SkeletonPose* back = nullptr;
    // 0 <- 1 <- 2 <- 3, and 4 hangs off 0.
    Fixture()
    {
        skeleton = AllocateSkeleton(5, 0, heap);
        const int32_t parents[5] = {-1, 0, 1, 2, 0};
        for (int i = 0; i < 5; ++i)
            skeleton->m_Node[i].m_ParentId = parents[i];
        local = AllocateSkeletonPose(*skeleton, heap);
        global = AllocateSkeletonPose(*skeleton, heap);
        back = AllocateSkeletonPose(*skeleton, heap);
        for (int i = 0; i < 5; ++i)
        {
            xform& x = local->m_X[i];
            x.t = float4(0.5f * i, 1.0f, -0.25f * i, 0.0f);
            x.q = AxisAngle(0.0f, 0.6f, 0.8f, 0.3f * (i + 1));
            x.s = float4(1.0f + 0.1f * i, 1.0f + 0.1f * i, 1.0f + 0.1f * i, 1.0f);
        }
    }
    ~Fixture()
    {
        ReleaseSkeletonPose(local, heap);
        ReleaseSkeletonPose(global, heap);
        ReleaseSkeletonPose(back, heap);
        ReleaseSkeleton(skeleton, heap);
    }
};

TEST(SkeletonPoseSpace, WholePosesAndChainsAgreeAndRoundTrip)
{
    Fixture f;
    ComputeGlobalPose(*f.skeleton, *f.local, *f.global);
    ComputeLocalPose(*f.skeleton, *f.global, *f.back);
    for (int i = 0; i < 5; ++i)
    {
        ExpectNear(f.local->m_X[i].t, f.back->m_X[i].t, 1e-5f, "translation");
        ExpectNear(f.local->m_X[i].q, f.back->m_X[i].q, 1e-5f, "rotation");
        ExpectNear(f.local->m_X[i].s, f.back->m_X[i].s, 1e-5f, "scale");
    }
    // A chain from node 3 to the root gives the whole pose's entries.
    SkeletonPose* chain = AllocateSkeletonPose(*f.skeleton, f.heap);
    ComputeGlobalChain(*f.skeleton, *f.local, *chain, 3, 0);
    ExpectNear(f.global->m_X[3].t, chain->m_X[3].t, 1e-6f, "chain translation");
    // A stop node off the path runs up to the root; node = stop recomputes one node.
    SkeletonPose* other = AllocateSkeletonPose(*f.skeleton, f.heap);
    ComputeGlobalChain(*f.skeleton, *f.local, *other, 3, 4);
    ExpectNear(f.global->m_X[3].t, other->m_X[3].t, 1e-6f, "stop off the path");
    other->m_X[2] = f.global->m_X[2];
    other->m_X[3] = xform();
    ComputeGlobalChain(*f.skeleton, *f.local, *other, 3, 3);
    ExpectNear(f.global->m_X[3].q, other->m_X[3].q, 1e-6f, "single node");
    // Local chain back from the global pose.
    SkeletonPose* localChain = AllocateSkeletonPose(*f.skeleton, f.heap);
    ComputeLocalChain(*f.skeleton, *f.global, *localChain, 3, 1);
    ExpectNear(f.local->m_X[2].t, localChain->m_X[2].t, 1e-5f, "local chain");
    EXPECT_EQ(0.0f, localChain->m_X[0].t.x()); // past the stop node: untouched
    // Rotation-only chains.
    SkeletonPose* rotations = AllocateSkeletonPose(*f.skeleton, f.heap);
    ComputeGlobalRotationChain(*f.skeleton, *f.local, *rotations, 3, 0);
    ExpectNear(f.global->m_X[3].q, rotations->m_X[3].q, 1e-5f, "rotation chain");
    ComputeLocalRotationChain(*f.skeleton, *f.global, *rotations, 3, 0);
    ExpectNear(f.local->m_X[3].q, rotations->m_X[3].q, 1e-5f, "local rotation chain");
    // Affine rows composed like the transforms (uniform scales).
    AffinePose* affineLocal = AllocateAffinePose(*f.skeleton, f.heap);
    AffinePose* affineGlobal = AllocateAffinePose(*f.skeleton, f.heap);
    AffinePose* expected = AllocateAffinePose(*f.skeleton, f.heap);
    SkeletonPoseToAffine(*f.local, *affineLocal);
    ComputeGlobalAffinePose(*f.skeleton, *affineLocal, *affineGlobal);
    SkeletonPoseToAffine(*f.global, *expected);
    for (int k = 0; k < 4; ++k)
        ExpectNear(expected->m_X[3].m_Rows[k], affineGlobal->m_X[3].m_Rows[k], 1e-5f, "affine row");
    for (SkeletonPose* p : {chain, other, localChain, rotations})
        ReleaseSkeletonPose(p, f.heap);
    for (AffinePose* p : {affineLocal, affineGlobal, expected})
        ReleaseAffinePose(p, f.heap);
}

TEST(SkeletonPoseSpace, DegenerateInputsStayDefined)
{
    Fixture f;
    // A parent scale component below 1e-9 divides to 0.
    f.global->m_X[0] = xform();
    f.global->m_X[0].s = float4(1e-10f, 1.0f, 1.0f, 1.0f);
    f.global->m_X[4].t = float4(3.0f, 2.0f, 1.0f, 0.0f);
    ComputeLocalPose(*f.skeleton, *f.global, *f.back);
    EXPECT_EQ(0.0f, f.back->m_X[4].t.x());
    EXPECT_EQ(0.0f, f.back->m_X[4].s.x());
    EXPECT_FLOAT_EQ(2.0f, f.back->m_X[4].t.y());
    // A zero rotation in a rotation-only chain gives the identity, not NaN.
    f.local->m_X[1].q = float4(0.0f, 0.0f, 0.0f, 0.0f);
    SkeletonPose* rotations = AllocateSkeletonPose(*f.skeleton, f.heap);
    ComputeGlobalRotationChain(*f.skeleton, *f.local, *rotations, 1, 0);
    ExpectNear(math::QuatIdentity(), rotations->m_X[1].q, 0.0f, "zero rotation");
    f.global->m_X[1].q = float4(0.0f, 0.0f, 0.0f, 0.0f);
    ComputeLocalRotationChain(*f.skeleton, *f.global, *rotations, 1, 1);
    ExpectNear(math::QuatIdentity(), rotations->m_X[1].q, 0.0f, "zero global rotation");
    ReleaseSkeletonPose(rotations, f.heap);
}

TEST(SkeletonPoseSpace, NegativeScalesFlipRotationSignsInPairs)
{
    Fixture f;
    // Two ancestors with scale (-1, 1, 1): the flips cancel (the ancestor
    // between them turns about x, which a flip of y and z leaves alone).
    f.local->m_X[2].q = AxisAngle(1.0f, 0.0f, 0.0f, 0.4f);
    f.local->m_X[1].s = float4(-1.0f, 1.0f, 1.0f, 1.0f);
    f.local->m_X[2].s = float4(-1.0f, 1.0f, 1.0f, 1.0f);
    f.local->m_X[0].s = float4(1.0f, 1.0f, 1.0f, 1.0f);
    const float4 plain = math::QuatMul(f.local->m_X[0].q, math::QuatMul(f.local->m_X[1].q, math::QuatMul(f.local->m_X[2].q, f.local->m_X[3].q)));
    ExpectNear(plain, ComputeSignedGlobalRotation(*f.skeleton, *f.local, 3), 1e-6f, "two flips");
    // One such ancestor flips y and z of the child's rotation before the product.
    f.local->m_X[1].s = float4(1.0f, 1.0f, 1.0f, 1.0f);
    const float4 q3 = f.local->m_X[3].q;
    const float4 flipped(q3.x(), -q3.y(), -q3.z(), q3.w());
    const float4 expected = math::QuatMul(f.local->m_X[0].q, math::QuatMul(f.local->m_X[1].q, math::QuatMul(f.local->m_X[2].q, flipped)));
    ExpectNear(expected, ComputeSignedGlobalRotation(*f.skeleton, *f.local, 3), 1e-6f, "one flip");
}
}
