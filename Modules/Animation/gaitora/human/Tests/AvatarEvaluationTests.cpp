// The avatar's per-frame steps on the synthetic humanoid and on a generic rig:
// prediction and commit of the avatar transform, the pivot weight, foot
// stabilisation, and the humanoid pipeline from a muscle pose through the IK
// to the avatar skeleton's pose.
#include <gtest/gtest.h>

#include <new>

#include "Modules/Animation/gaitora/AvatarEvaluation.h"
#include "Modules/Animation/gaitora/SkeletonPoseSpace.h"
#include "Modules/Animation/gaitora/Tests/CountingAllocator.h"
#include "Modules/Animation/gaitora/human/HumanPoseOps.h"
#include "Modules/Animation/gaitora/human/Tests/SyntheticHuman.h"

using namespace gaitora;

namespace
{
using gaitora_test::CountingAllocator;

// The synthetic humanoid as an avatar: its skeleton is the table's, its human the test helper's.
struct HumanoidAvatar
{
    RuntimeBaseAllocator& a;
    AvatarConstant* constant = nullptr;
    AvatarInput* input = nullptr;
    AvatarMemory* memory = nullptr;
    AvatarWorkspace* workspace = nullptr;
    AvatarOutput* output = nullptr;

    HumanoidAvatar(RuntimeBaseAllocator& allocator, bool humanoid) : a(allocator)
    {
        using synthetic_humanoid::kBones;
        const uint32_t n = synthetic_humanoid::kBoneCount;
        Skeleton* skeleton = AllocateSkeleton(n, 0, a);
        SkeletonPose* pose = AllocateSkeletonPose(*skeleton, a);
        SkeletonPose* defaults = AllocateSkeletonPose(*skeleton, a);
        for (uint32_t i = 0; i < n; ++i)
        {
            skeleton->m_ID[i] = 1000 + i;
            skeleton->m_Node[i].m_ParentId = kBones[i].parent;
            const float4 p(kBones[i].x, kBones[i].y, kBones[i].z, 0.0f);
            const float4 parent = kBones[i].parent >= 0
                ? float4(kBones[kBones[i].parent].x, kBones[kBones[i].parent].y, kBones[kBones[i].parent].z, 0.0f) : float4();
            pose->m_X[i].t = defaults->m_X[i].t = p - parent;
        }
        Human* human = nullptr;
        if (humanoid)
        {
            // The helper's human, taken over by the constant.
            gaitora_test::SyntheticHuman s(a);
            human = s.human;
            s.human = nullptr;
        }
        constant = CreateAvatarConstant(skeleton, pose, defaults, human, nullptr, -1, xform(), a);
        input = CreateAvatarInput(a);
        memory = CreateAvatarMemory(a);
        workspace = CreateAvatarWorkspace(*constant, a);
        output = CreateAvatarOutput(*constant, false, a);
        // The evaluation's motion output, released with the avatar output.
        output->m_MotionOutput = new (a.Allocate(sizeof(MotionOutput), 16)) MotionOutput();
    }
    ~HumanoidAvatar()
    {
        DestroyAvatarOutput(output, a);
        DestroyAvatarWorkspace(workspace, a);
        DestroyAvatarMemory(memory, a);
        DestroyAvatarInput(input, a);
        DestroyAvatarConstant(constant, a);
    }
};

float Distance(float4 a, float4 b) { return human::Length3(a - b); }

TEST(AvatarEvaluation, GenericRigCommitsTheDeltaAndSkipsTheHumanSteps)
{
    CountingAllocator a;
    {
        HumanoidAvatar avatar(a, false);
        ASSERT_NE(nullptr, avatar.output->m_MotionOutput);
        MotionOutput& M = *avatar.output->m_MotionOutput;
        M.m_DX.t = float4(0.0f, 0.0f, 2.0f, 0.0f);
        M.m_DX.q = float4(0.0f, 0.70710677f, 0.0f, 0.70710677f);
        M.m_PivotEnable = 1.0f;
        avatar.memory->m_AvatarX.t = float4(1.0f, 0.0f, 0.0f, 0.0f);
        const xform before = avatar.workspace->m_AvatarX;
        PredictAvatarX(*avatar.constant, *avatar.input, *avatar.memory, *avatar.workspace, *avatar.output);
        EXPECT_EQ(before.t.x(), avatar.workspace->m_AvatarX.t.x());
        EXPECT_EQ(0.5f, avatar.memory->m_PivotWeight);
        xform feet[2];
        SolveHumanIK(*avatar.constant, *avatar.input, *avatar.output, feet, *avatar.workspace, true);
        RetargetHumanPose(*avatar.constant, *avatar.input, *avatar.output, *avatar.memory, *avatar.workspace, true);
        HumanPoseToSkeleton(*avatar.constant, *avatar.input, *avatar.output, xform(), *avatar.workspace);
        CommitAvatarX(*avatar.constant, *avatar.input, *avatar.output, *avatar.memory, *avatar.workspace);
        EXPECT_NEAR(1.0f, avatar.memory->m_AvatarX.t.x(), 1e-6f);
        EXPECT_NEAR(2.0f, avatar.memory->m_AvatarX.t.z(), 1e-6f);
        EXPECT_NEAR(0.70710677f, avatar.memory->m_AvatarX.q.y(), 1e-6f);
    }
    EXPECT_TRUE(a.live.empty());
}

TEST(AvatarEvaluation, HumanoidPredictionPivotAndCommit)
{
    CountingAllocator a;
    HumanoidAvatar avatar(a, true);
    ASSERT_TRUE(IsHumanAvatar(*avatar.constant));
    const float scale = avatar.constant->m_Human->scale;
    MotionOutput& M = *avatar.output->m_MotionOutput;
    M.m_DX.t = float4(0.0f, 0.0f, 1.0f, 0.0f);
    // Pivot enabled with zero-length third and fourth positions: weight 0.5; the pivot between the feet.
    M.m_PivotEnable = 1.0f;
    M.m_PivotFactor = 1.0f;
    avatar.memory->m_PivotWeight = 0.2f;
    M.m_PrevLeftFootX.t = float4(-0.1f, 0.0f, 0.0f, 0.0f);
    M.m_PrevRightFootX.t = float4(0.1f, 0.0f, 0.4f, 0.0f);
    PredictAvatarX(*avatar.constant, *avatar.input, *avatar.memory, *avatar.workspace, *avatar.output);
    EXPECT_EQ(0.5f, avatar.memory->m_PivotWeight);
    EXPECT_NEAR(0.2f, avatar.memory->m_Pivot.z(), 1e-6f);
    EXPECT_NEAR(scale, avatar.workspace->m_AvatarX.t.z(), 1e-6f); // first frame: no pivot correction
    // Pivot disabled: the weight keeps its value. Past the first frame the pivot correction moves the delta.
    M.m_PivotEnable = 0.0f;
    avatar.memory->m_PivotWeight = 0.3f;
    avatar.memory->m_FirstEval = false;
    avatar.memory->m_Pivot = float4(0.0f, 0.0f, 0.5f, 0.0f);
    PredictAvatarX(*avatar.constant, *avatar.input, *avatar.memory, *avatar.workspace, *avatar.output);
    EXPECT_EQ(0.3f, avatar.memory->m_PivotWeight);
    EXPECT_NE(1.0f, M.m_DX.t.z());
    const float dz = M.m_DX.t.z();
    CommitAvatarX(*avatar.constant, *avatar.input, *avatar.output, *avatar.memory, *avatar.workspace);
    EXPECT_NEAR(dz * scale, avatar.memory->m_AvatarX.t.z(), 1e-6f);
}

TEST(AvatarEvaluation, FeetFollowTheirGoalsAtTheAllowedSpeed)
{
    CountingAllocator a;
    HumanoidAvatar avatar(a, true);
    HumanPose& third = *avatar.output->m_HumanPoseMirrorOutput;
    avatar.input->m_DeltaTime = 0.1f;
    avatar.input->m_Flags[0] = 1;
    // First frame: the goals get full weight, the feet are not held back.
    third.m_GoalArray[kLeftFootGoal].m_X.t = float4(1.0f, 0.0f, 0.0f, 0.0f);
    StabiliseFoot(1, *avatar.constant, *avatar.input, *avatar.memory, *avatar.workspace, *avatar.output);
    EXPECT_EQ(1.0f, third.m_GoalArray[kLeftFootGoal].m_WeightT);
    EXPECT_EQ(1.0f, third.m_GoalArray[kLeftFootGoal].m_WeightR);
    EXPECT_EQ(1.0f, third.m_GoalArray[kLeftFootGoal].m_X.t.x());
    // A standing avatar (allowed speed at or below 0.1) keeps the stored foot.
    avatar.memory->m_FirstEval = false;
    StabiliseFoot(1, *avatar.constant, *avatar.input, *avatar.memory, *avatar.workspace, *avatar.output);
    EXPECT_EQ(0.0f, third.m_GoalArray[kLeftFootGoal].m_X.t.x());
    EXPECT_EQ(0.0f, avatar.memory->m_LeftFootX.t.x());
    // Moving at 1.5 per time unit: the foot follows at up to 3 per time unit (0.3 in this frame).
    avatar.workspace->m_AvatarX.t = float4(0.15f, 0.0f, 0.0f, 0.0f);
    third.m_GoalArray[kRightFootGoal].m_X.t = float4(1.0f, 0.0f, 0.0f, 0.0f);
    StabiliseFoot(0, *avatar.constant, *avatar.input, *avatar.memory, *avatar.workspace, *avatar.output);
    EXPECT_NEAR(0.3f, avatar.memory->m_RightFootX.t.x(), 1e-5f);
    EXPECT_NEAR(0.3f, third.m_GoalArray[kRightFootGoal].m_X.t.x(), 1e-5f);
}

TEST(AvatarEvaluation, MusclePoseThroughTheIKToTheAvatarPose)
{
    CountingAllocator a;
    {
        HumanoidAvatar avatar(a, true);
        const Skeleton& skeleton = *avatar.constant->m_AvatarSkeleton;
        HumanPose& second = *avatar.output->m_HumanPoseOutput;
        InitHumanPose(second);
        second.m_RootX.t = float4(0.0f, 1.0f, 0.0f, 0.0f);
        second.m_DoFArray[39] = -0.4f; // left arm down
        second.m_DoFArray[42] = 0.5f;  // left forearm bent
        RetargetHumanPose(*avatar.constant, *avatar.input, *avatar.output, *avatar.memory, *avatar.workspace, true);
        // The owners set their goals between retargeting and solving.
        HumanPose& third = *avatar.output->m_HumanPoseMirrorOutput;
        const float4 goal(-0.3f, 1.1f, 0.35f, 0.0f);
        third.m_GoalArray[kLeftHandGoal].m_X.t = goal;
        third.m_GoalArray[kLeftHandGoal].m_WeightT = 1.0f;
        xform feet[2];
        SolveHumanIK(*avatar.constant, *avatar.input, *avatar.output, feet, *avatar.workspace, false);
        EXPECT_EQ(0.0f, third.m_GoalArray[kLeftHandGoal].m_WeightT); // cleared for the next frame
        HumanPoseToSkeleton(*avatar.constant, *avatar.input, *avatar.output, xform(), *avatar.workspace);
        SkeletonPose* world = AllocateSkeletonPose(skeleton, a);
        ComputeGlobalPose(skeleton, *avatar.output->m_SkeletonPoseOutput, *world);
        const int32_t hand = FindSkeletonNode(skeleton, 1000 + 21);
        EXPECT_LT(Distance(world->m_X[size_t(hand)].t, goal), 1e-3f);
        for (uint32_t i = 0; i < world->m_X.count; ++i)
            EXPECT_TRUE(std::isfinite(world->m_X[i].q.x()) && std::isfinite(world->m_X[i].t.y()));
        ReleaseSkeletonPose(world, a);
        // Three of four look-at weights and no goal: the solver does not run; forced, the hints are set.
        third.m_LookAtWeight.Store(float4(1.0f, 1.0f, 1.0f, 0.0f));
        third.m_GoalArray[kLeftHandGoal].m_HintT.Store(float4());
        SolveHumanIK(*avatar.constant, *avatar.input, *avatar.output, feet, *avatar.workspace, true);
        EXPECT_NE(0.0f, third.m_GoalArray[kLeftHandGoal].m_HintT.x);
        EXPECT_EQ(0.0f, third.m_LookAtWeight.x);
    }
    EXPECT_TRUE(a.live.empty());
}
}
