// Avatar records: an empty constant and what is made around it, the human's
// node maps, the first-frame rule, node values, and the root-motion bone's
// values rewritten from the avatar root, each released without a leak.
#include <gtest/gtest.h>

#include <set>

#include "Modules/Animation/gaitora/Avatar.h"
#include "Modules/Animation/gaitora/Tests/CountingAllocator.h"

using namespace gaitora;

namespace
{
using gaitora_test::Chain;
using gaitora_test::CountingAllocator;

// Sets just the translation; rotation and scale keep what the default xform() gives them. The w of
// 0 marks a plain offset, and the checks below never read it.
xform At(float x, float y, float z)
{
    xform t;
    t.t = float4(x, y, z, 0);
    return t;
}

TEST(Avatar, AnEmptyConstantGetsRecordsWithoutPoses)
{
    CountingAllocator a;
    // Every part may be null, and -1 stands for no root-motion bone. The later Create calls read
    // this same constant, so they too have to cope with the missing skeletons and leave the
    // matching poses null.
    AvatarConstant* constant = CreateAvatarConstant(nullptr, nullptr, nullptr, nullptr, nullptr, -1, xform(), a);
    ASSERT_NE(nullptr, constant);
    EXPECT_EQ(-1, constant->m_RootMotionBoneIndex);
    EXPECT_FALSE(IsHumanAvatar(*constant));
    AvatarWorkspace* workspace = CreateAvatarWorkspace(*constant, a);
    EXPECT_EQ(nullptr, workspace->m_BodySkeletonPoseWs);
    AvatarOutput* output = CreateAvatarOutput(*constant, false, a);
    EXPECT_EQ(nullptr, output->m_SkeletonPoseOutput);
    EXPECT_EQ(nullptr, output->m_SkeletonMatrixPoseOutput);
    EXPECT_EQ(nullptr, output->m_HumanPoseOutput);
    AvatarMemory* memory = CreateAvatarMemory(a);
    EXPECT_EQ(0.5f, memory->m_PivotWeight);
    EXPECT_TRUE(memory->m_FirstEval);
    // A fresh transform is the identity rather than zeroed memory: w is 1 in the rotation, and
    // each scale axis is 1.
    EXPECT_EQ(1.0f, memory->m_AvatarX.q.w());
    EXPECT_EQ(1.0f, memory->m_LeftFootX.s.y());
    // The first frame lasts while nothing moves, and ends for good.
    UpdateAvatarFirstFrame(*memory, 0.0f);
    EXPECT_TRUE(memory->m_FirstEval);
    UpdateAvatarFirstFrame(*memory, 0.016f);
    // The zero step follows a nonzero one on purpose: a flag worked out from the latest step alone
    // would turn true again here.
    UpdateAvatarFirstFrame(*memory, 0.0f);
    EXPECT_FALSE(memory->m_FirstEval);
    AvatarInput* input = CreateAvatarInput(a);
    EXPECT_EQ(-1, input->m_TargetIndex);
    EXPECT_EQ(1.0f, input->m_FeetPivotCorrection);
    DestroyAvatarInput(input, a);
    DestroyAvatarMemory(memory, a);
    DestroyAvatarOutput(output, a);
    DestroyAvatarWorkspace(workspace, a);
    DestroyAvatarConstant(constant, a);
    EXPECT_TRUE(a.live.empty());
}

TEST(Avatar, TheHumansNodesMapByIdentifierBothWays)
{
    CountingAllocator a;
    // The two skeletons share only identifier 11, at index 1 in the avatar and index 0 in the
    // human. The forward map is therefore {1, -1} and the reverse map {-1, 0, -1}; each is as long
    // as the skeleton it is indexed by.
    Skeleton* avatar = Chain(a, {10, 11, 12});
    Skeleton* humanSkeleton = Chain(a, {11, 99});
    Human* human = CreateHuman(humanSkeleton, AllocateSkeletonPose(*humanSkeleton, a), a);
    // The constant takes ownership of the avatar, both poses and the human, which in turn owns its
    // skeleton and pose. Nothing else here releases them, so each pose argument needs its own
    // allocation.
    AvatarConstant* constant = CreateAvatarConstant(avatar, AllocateSkeletonPose(*avatar, a), AllocateSkeletonPose(*avatar, a),
        human, nullptr, -1, xform(), a);
    ASSERT_EQ(2u, constant->m_HumanSkeletonIndexArray.count);
    EXPECT_EQ(1, constant->m_HumanSkeletonIndexArray[0]);
    EXPECT_EQ(-1, constant->m_HumanSkeletonIndexArray[1]); // 99 is not in the avatar
    ASSERT_EQ(3u, constant->m_HumanSkeletonReverseIndexArray.count);
    EXPECT_EQ(-1, constant->m_HumanSkeletonReverseIndexArray[0]);
    EXPECT_EQ(0, constant->m_HumanSkeletonReverseIndexArray[1]);
    EXPECT_EQ(-1, constant->m_HumanSkeletonReverseIndexArray[2]);
    EXPECT_TRUE(IsHumanAvatar(*constant));

    // A humanoid's workspace has poses of the human's skeleton, its output three human poses.
    AvatarWorkspace* workspace = CreateAvatarWorkspace(*constant, a);
    ASSERT_NE(nullptr, workspace->m_BodySkeletonPoseWsB);
    // 2 is the human skeleton's node count; a pose sized from the avatar would have 3.
    EXPECT_EQ(2u, workspace->m_BodySkeletonPoseWsB->m_X.count);
    AvatarOutput* full = CreateAvatarOutput(*constant, false, a);
    // The human-only flag drops the matrix pose but still keeps the skeleton pose.
    AvatarOutput* humanOnly = CreateAvatarOutput(*constant, true, a);
    EXPECT_NE(nullptr, full->m_SkeletonMatrixPoseOutput);
    EXPECT_EQ(nullptr, humanOnly->m_SkeletonMatrixPoseOutput);
    EXPECT_NE(nullptr, humanOnly->m_SkeletonPoseOutput);
    EXPECT_NE(nullptr, full->m_HumanPoseMirrorOutput);
    // Aligned 128-bit SIMD loads and stores need an address divisible by 16.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(full->m_HumanPoseOutput) % 16);
    DestroyAvatarOutput(humanOnly, a);
    DestroyAvatarOutput(full, a);
    DestroyAvatarWorkspace(workspace, a);
    DestroyAvatarConstant(constant, a);
    EXPECT_TRUE(a.live.empty());
}

TEST(Avatar, NodeValuesCopyAndReset)
{
    CountingAllocator a;
    ValueArrayConstant* list = CreateValueArrayConstant(kPositionType, 2, a);
    // The first flag asks for human poses, the second leaves out the second one. The three sets
    // cover both poses, one pose and none.
    AnimationNodeValues* source = CreateAnimationNodeValues(list, true, false, a);
    AnimationNodeValues* single = CreateAnimationNodeValues(list, true, true, a);
    AnimationNodeValues* generic = CreateAnimationNodeValues(list, false, false, a);
    EXPECT_NE(nullptr, source->m_SecondHumanPose);
    EXPECT_EQ(nullptr, single->m_SecondHumanPose);
    EXPECT_EQ(nullptr, generic->m_HumanPose);
    source->m_Values->m_PositionValues[1].Store(float4(1, 2, 3, 0));
    SetValueArrayMask(*source->m_Mask, true);
    // The two motion fields are chosen to differ: m_DX is copied for any node, the previous foot
    // transform only when the copy is humanoid.
    source->m_MotionOutput->m_DX = At(0, 0, 2);
    source->m_MotionOutput->m_PrevLeftFootX = At(5, 0, 0);
    source->m_HumanPose->m_DoFArray[3] = 0.25f;
    // The source has a second human pose and this destination has none, so the copy must handle
    // the null one. The next call passes false because generic has no human pose to receive.
    CopyAnimationNodeValues(*source, *single, true, nullptr);
    CopyAnimationNodeValues(*source, *generic, false, nullptr);
    EXPECT_EQ(3.0f, single->m_Values->m_PositionValues[1].z);
    EXPECT_EQ(1, single->m_Mask->m_PositionValues[1]);
    EXPECT_EQ(0.25f, single->m_HumanPose->m_DoFArray[3]);
    EXPECT_EQ(2.0f, generic->m_MotionOutput->m_DX.t.z());
    // Without humanoid the feet stay.
    EXPECT_EQ(0.0f, generic->m_MotionOutput->m_PrevLeftFootX.t.x());
    EXPECT_EQ(5.0f, single->m_MotionOutput->m_PrevLeftFootX.t.x());
    // Both flags are raised by hand so that the resets have something to clear; the second human
    // pose is still null when they run.
    single->m_HasMotion = single->m_HasHuman = true;
    ResetNodeMotion(*single);
    ResetNodeHumanPoses(*single);
    EXPECT_FALSE(single->m_HasMotion);
    EXPECT_FALSE(single->m_HasHuman);
    EXPECT_EQ(0.0f, single->m_MotionOutput->m_DX.t.z());
    EXPECT_EQ(0.0f, single->m_HumanPose->m_DoFArray[3]);

    AnimatorEvaluationOutput output;
    // The struct itself lives on the stack. Create allocates only what its members point to, and
    // Destroy frees that and sets m_Values back to null.
    CreateAnimatorEvaluationOutput(output, list, a);
    EXPECT_EQ(2u, output.m_Values->m_PositionValues.count);
    EXPECT_EQ(1.0f, output.m_MotionOutput->m_MotionX.q.w());
    DestroyAnimatorEvaluationOutput(output, a);
    EXPECT_EQ(nullptr, output.m_Values);
    DestroyAnimationNodeValues(generic, a);
    DestroyAnimationNodeValues(single, a);
    DestroyAnimationNodeValues(source, a);
    DestroyValueArrayConstant(list, a);
    EXPECT_TRUE(a.live.empty());
}

// Root (10) > hips (11) > bone (12); the bone's motion is seen from the root at (1, 0, 0)
// with the hips at their default pose.
TEST(Avatar, TheRootMotionBonesValuesAreSeenFromTheAvatarRoot)
{
    CountingAllocator a;
    // Both cases share one allocator, so the check after the loop covers the allocations of both.
    for (const bool oneNode : {false, true})
    {
        SCOPED_TRACE(oneNode ? "the root is the bone" : "a chain of three");
        Skeleton* avatar = Chain(a, {10, 11, 12});
        SkeletonPose* fallback = AllocateSkeletonPose(*avatar, a);
        SkeletonPose* defaults = AllocateSkeletonPose(*avatar, a);
        // Only this pose raises the hips. The fallback has the same type, so swapping the two
        // arguments would compile, but the bone's y would then no longer come out as 0.
        defaults->m_X[1] = At(0, 1, 0);
        Skeleton* chain = oneNode ? Chain(a, {10}) : Chain(a, {10, 11, 12});
        // The bone index counts nodes of the chain: 0 is its root, 2 its last node. The constant
        // also takes ownership of the chain.
        AvatarConstant* constant = CreateAvatarConstant(avatar, fallback, defaults, nullptr, chain, oneNode ? 0 : 2, xform(), a);
        ASSERT_EQ(chain->m_Count, constant->m_RootMotionSkeletonIndexArray.count);

        ValueArrayConstant* list = CreateValueArrayConstant(kPositionType, 3, a);
        ValueArray* values = CreateValueArray(list, a);
        values->m_PositionValues[1].Store(float4(0, 1, 0, 0));
        values->m_PositionValues[2].Store(float4(2, 0, 0, 0));
        // Node i reads position value i. The other two indices are -1 because the list holds
        // positions only.
        const ValueIndexTriple triples[3] = {{0, -1, -1}, {1, -1, -1}, {2, -1, -1}};
        SkeletonPose* local = AllocateSkeletonPose(*chain, a);
        SkeletonPose* global = AllocateSkeletonPose(*chain, a);
        // Traced for the chain of three: the hips at (0, 1, 0) plus the bone's (2, 0, 0) put it at
        // (2, 1, 0). Seen from the avatar root at (1, 0, 0) that is (1, 1, 0), and taking off the
        // default hips (0, 1, 0) leaves (1, 0, 0) as the bone's new local value.
        ComputeRootMotionNodeValues(*constant, triples, At(1, 0, 0), *values, *local, *global);
        if (oneNode)
            EXPECT_EQ(2.0f, values->m_PositionValues[2].x); // nothing touched
        else
        {
            // These values have been through transform arithmetic, hence the tolerance; untouched
            // values are compared exactly.
            EXPECT_NEAR(1.0f, values->m_PositionValues[2].x, 1e-6f);
            EXPECT_NEAR(0.0f, values->m_PositionValues[2].y, 1e-6f);
            EXPECT_NEAR(1.0f, values->m_PositionValues[1].y, 1e-6f);
        }
        EXPECT_EQ(0.0f, values->m_PositionValues[0].x);
        EXPECT_EQ(0.0f, local->m_X[0].t.x()); // the root's local is left as identity
        // The two scratch poses stay with the caller, unlike fallback and defaults, which go with
        // the constant.
        ReleaseSkeletonPose(global, a);
        ReleaseSkeletonPose(local, a);
        DestroyValueArray(values, a);
        DestroyValueArrayConstant(list, a);
        DestroyAvatarConstant(constant, a);
    }
    EXPECT_TRUE(a.live.empty());
}
}
