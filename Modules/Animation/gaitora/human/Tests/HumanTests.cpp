// The humanoid maths on the data builder's synthetic humanoid: bone masses and
// the body frame, muscle frames and conversions, human pose arithmetic, hands,
// retargeting round trips, the two-bone solver's guarded cases, goals, hints,
// twist and the look-at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Modules/Animation/gaitora/RootMotion.h"
#include "Modules/Animation/gaitora/SkeletonPoseSpace.h"
#include "Modules/Animation/gaitora/Tests/CountingAllocator.h"
#include "Modules/Animation/gaitora/human/HumanPoseOps.h"
#include "Modules/Animation/gaitora/human/HumanRetarget.h"
#include "Modules/Animation/gaitora/human/HumanSolver.h"
#include "Modules/Animation/gaitora/human/Tests/SyntheticHuman.h"

using namespace gaitora;

namespace
{
using gaitora_test::CountingAllocator;
using gaitora_test::SyntheticHuman;

bool Finite(float4 v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()) && std::isfinite(v.w());
}

bool FinitePose(const SkeletonPose& pose)
{
    for (uint32_t i = 0; i < pose.m_X.count; ++i)
        if (!Finite(pose.m_X[i].t) || !Finite(pose.m_X[i].q) || !Finite(pose.m_X[i].s))
            return false;
    return true;
}

float Distance(float4 a, float4 b)
{
    return human::Length3(a - b);
}

// |cos| of the angle between two quaternions, lengths divided out exactly
// (the runtime normalises to its reciprocal square root's precision): 1 for the same rotation.
float SameRotation(float4 a, float4 b)
{
    const double ab = double(a.x()) * b.x() + double(a.y()) * b.y() + double(a.z()) * b.z() + double(a.w()) * b.w();
    const double aa = double(a.x()) * a.x() + double(a.y()) * a.y() + double(a.z()) * a.z() + double(a.w()) * a.w();
    const double bb = double(b.x()) * b.x() + double(b.y()) * b.y() + double(b.z()) * b.z() + double(b.w()) * b.w();
    return float(std::fabs(ab) / std::sqrt(aa * bb));
}

float4 AxisAngle(float x, float y, float z, float radians)
{
    const float s = std::sin(radians * 0.5f);
    return float4(x * s, y * s, z * s, std::cos(radians * 0.5f));
}

TEST(HumanBones, MassTablesAndFolding)
{
    float mass[kHumanBoneCount] = {};
    EXPECT_FLOAT_EQ(82.5f, SumHumanBoneMass(0, mass));
    float part[kHumanBoneCount] = {};
    EXPECT_FLOAT_EQ(5.0f, SumHumanBoneMass(3, part));
    EXPECT_FLOAT_EQ(0.8f + 0.2f, part[5]);
    EXPECT_FLOAT_EQ(0.2f, part[20]);
    EXPECT_EQ(0.0f, part[4]);

    CountingAllocator a;
    HumanConstant* h = CreateHumanConstant(nullptr, nullptr, a);
    float sum = 0.0f;
    for (float m : h->boneMass)
        sum += m;
    EXPECT_NEAR(1.0f, sum, 1e-6f);
    EXPECT_FLOAT_EQ(12.0f / 82.5f, h->boneMass[kHips]);
    EXPECT_EQ(0.0f, h->boneMass[kJaw]);
    EXPECT_EQ(-1, h->boneIndex[kHips]);
    // Neck, both shoulders and the upper chest absent: their masses end in the chest; without a chest, in the spine.
    for (uint32_t b = 0; b < kHumanBoneCount; ++b)
        h->boneIndex[b] = int32_t(b);
    for (uint32_t b : {kNeck, kLeftShoulder, kRightShoulder, kUpperChest})
        h->boneIndex[b] = -1;
    FoldMissingBoneMass(*h);
    EXPECT_FLOAT_EQ((12.0f + 12.0f + 1.0f + 0.5f + 0.5f) / 82.5f, h->boneMass[kChest]);
    EXPECT_EQ(0.0f, h->boneMass[kNeck]);
    InitHumanConstant(*h);
    for (uint32_t b = 0; b < kHumanBoneCount; ++b)
        h->boneIndex[b] = int32_t(b);
    for (uint32_t b : {kNeck, kLeftShoulder, kRightShoulder, kUpperChest, kChest})
        h->boneIndex[b] = -1;
    FoldMissingBoneMass(*h);
    EXPECT_FLOAT_EQ((2.5f + 12.0f + 12.0f + 1.0f + 0.5f + 0.5f) / 82.5f, h->boneMass[kSpine]);
    DestroyHumanConstant(h, a);
    DestroyHumanConstant(nullptr, a);
    EXPECT_TRUE(a.live.empty());
}

TEST(HumanBones, ReferencePoseGivesTheBodyFrame)
{
    CountingAllocator a;
    {
        SyntheticHuman s(a);
        const HumanConstant& h = *s.human;
        // The body rotation of the reference pose, relative to the root set up from it, is the identity.
        const float4 b = HumanBodyRotation(h, *s.referenceGlobal);
        // (to the precision of the runtime's reciprocal square root)
        EXPECT_NEAR(1.0f, b.w(), 1e-5f);
        EXPECT_NEAR(1.0f, SameRotation(h.rootX.q, math::QuatIdentity()), 1e-5f); // T-pose facing +z
        // The scale is the centre of mass's height; the left forearm's mass point averages the
        // upper arm with the hand, so a symmetric body's centre lies a little to the right.
        const float4 c = HumanCenterOfMass(h, *s.referenceGlobal);
        EXPECT_FLOAT_EQ(c.y(), h.scale);
        EXPECT_GT(c.x(), 0.0f);
        EXPECT_LT(c.x(), 0.01f);
        EXPECT_FLOAT_EQ(c.x(), h.rootX.t.x());
        // Every human bone has its frame; a foot's length is its height above the ground.
        const MuscleAxes& foot = s.skeleton().m_AxesArray[size_t(s.skeleton().m_Node[size_t(s.node(kLeftFoot))].m_AxesId)];
        EXPECT_NEAR(0.08f, foot.m_Length, 1e-6f);
        const MuscleAxes& upperArm =
            s.skeleton().m_AxesArray[size_t(s.skeleton().m_Node[size_t(s.node(kLeftUpperArm))].m_AxesId)];
        EXPECT_NEAR(std::sqrt(0.27f * 0.27f + 0.02f * 0.02f), upperArm.m_Length, 1e-6f);
    }
    EXPECT_TRUE(a.live.empty());
}

TEST(MuscleAxesTest, ConversionsAtTheLimits)
{
    CountingAllocator a;
    Skeleton* skeleton = gaitora_test::Chain(a, {1, 2});
    ReleaseSkeleton(skeleton, a);
    skeleton = AllocateSkeleton(2, 1, a);
    skeleton->m_Node[1].m_ParentId = 0;
    skeleton->m_Node[1].m_AxesId = 0;
    SkeletonPose* local = AllocateSkeletonPose(*skeleton, a);
    MuscleAxes& axes = skeleton->m_AxesArray[0];

    // Default axes: type 3, inverted limits: the Euler angles in radians, both ways (glm composes qz qy qx).
    const float ex = 0.3f, ey = -0.2f, ez = 0.5f;
    MusclesToRotation(*skeleton, *local, float4(ex, ey, ez, 0.0f), 1);
    const glm::quat g = glm::angleAxis(ez, glm::vec3(0, 0, 1)) * glm::angleAxis(ey, glm::vec3(0, 1, 0)) *
                        glm::angleAxis(ex, glm::vec3(1, 0, 0));
    EXPECT_NEAR(1.0f, SameRotation(local->m_X[1].q, float4(g.x, g.y, g.z, g.w)), 1e-5f);
    const float4 back = RotationToMuscles(*skeleton, *local, 1);
    EXPECT_NEAR(ex, back.x(), 1e-4f);
    EXPECT_NEAR(ey, back.y(), 1e-4f);
    EXPECT_NEAR(ez, back.z(), 1e-4f);

    // Type 1 with +-40 degrees: -20 degrees about the frame's X is -0.5, +40 is +1.
    axes.m_Type = 1;
    axes.m_LimitMin = float4(-40.0f, -40.0f, -40.0f, 0.0f) * human::kDegToRad;
    axes.m_LimitMax = float4(40.0f, 40.0f, 40.0f, 0.0f) * human::kDegToRad;
    struct Case
    {
        float degrees, muscle;
    } cases[] = {{-20.0f, -0.5f}, {40.0f, 1.0f}, {10.0f, 0.25f}};
    for (const Case& c : cases)
    {
        local->m_X[1].q = AxisAngle(1, 0, 0, c.degrees * human::kDegToRad);
        EXPECT_NEAR(c.muscle, RotationToMuscles(*skeleton, *local, 1).x(), 1e-5f) << c.degrees;
    }
    // Type 1 round trip over the three lanes, beyond the limits too; the wrap keeps every half angle inside pi/2.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> u(-1.2f, 1.2f);
    for (int i = 0; i < 50; ++i)
    {
        const float4 m(u(random), u(random), u(random), 0.0f);
        MusclesToRotation(*skeleton, *local, m, 1);
        const float4 r = RotationToMuscles(*skeleton, *local, 1);
        EXPECT_NEAR(m.x(), r.x(), 1e-4f);
        EXPECT_NEAR(m.y(), r.y(), 1e-4f);
        EXPECT_NEAR(m.z(), r.z(), 1e-4f);
    }
    MusclesToRotation(*skeleton, *local, float4(40.0f, 0.0f, 0.0f, 0.0f), 1);
    EXPECT_TRUE(Finite(local->m_X[1].q));

    // A mirror flag of 0 negates sign x and z and the base rotation's w.
    SkeletonPose* global = AllocateSkeletonPose(*skeleton, a);
    global->m_X[1].t = float4(0.0f, 1.0f, 0.0f, 0.0f);
    MuscleLimitDescription d = HumanBoneLimitTemplate(kLeftUpperArm);
    SetupMuscleAxes(*skeleton, *global, d, 1, 0, 0, float4(1.0f));
    EXPECT_EQ(-1.0f, axes.m_Sgn.x()); // (1, 1, -1) mirrored
    EXPECT_EQ(1.0f, axes.m_Sgn.y());
    EXPECT_EQ(1.0f, axes.m_Sgn.z());
    EXPECT_NEAR(1.0f, axes.m_Length, 1e-6f);
    // No axes: the factor comes back and nothing changes.
    skeleton->m_Node[1].m_AxesId = -1;
    EXPECT_EQ(0.25f, SetupMuscleAxes(*skeleton, *global, d, 1, 0, 1, float4(0.25f)).x());
    ReleaseSkeletonPose(global, a);
    ReleaseSkeletonPose(local, a);
    ReleaseSkeleton(skeleton, a);
    EXPECT_TRUE(a.live.empty());
}

TEST(HumanPoseArithmetic, CopiesBlendsAccumulationAndMirror)
{
    HumanPose a, b, d;
    InitHumanPose(a);
    InitHumanPose(b);
    a.m_RootX.t = float4(1.0f, 2.0f, 3.0f, 0.0f);
    a.m_RootX.q = AxisAngle(0, 1, 0, 0.4f);
    a.m_LookAtWeight.x = 0.7f;
    a.m_GoalArray[2].m_WeightT = 1.0f;
    a.m_GoalArray[2].m_X.t = float4(0.5f, 1.0f, 0.0f, 0.0f);
    a.m_GoalArray[0].m_X.q = AxisAngle(1, 0, 0, 0.3f);
    for (uint32_t i = 0; i < kHumanMuscleCount; ++i)
        a.m_DoFArray[i] = 0.01f * float(i);
    a.m_LeftHandPose.m_DoFArray[3] = 0.5f;
    a.m_TDoFArray[20].Store(float4(1.0f, 0.0f, 0.0f, 0.0f));

    // A full mask copies everything a copy does; bit 82 clear copies no look-at nor goal weight and zeroes offset 20.
    InitHumanPose(d);
    CopyHumanPoseMasked(d, a, FullHumanPoseMask());
    EXPECT_EQ(0.7f, d.m_LookAtWeight.x);
    EXPECT_EQ(1.0f, d.m_GoalArray[2].m_WeightT);
    HumanPoseMask partial = FullHumanPoseMask();
    SetHumanPoseMaskBit(partial, 82, false);
    InitHumanPose(d);
    d.m_TDoFArray[20].Store(float4(5.0f, 5.0f, 5.0f, 0.0f));
    CopyHumanPoseMasked(d, a, partial);
    EXPECT_EQ(0.0f, d.m_LookAtWeight.x);
    EXPECT_EQ(0.0f, d.m_GoalArray[2].m_WeightT);
    EXPECT_EQ(0.0f, d.m_TDoFArray[20].x);
    EXPECT_EQ(a.m_DoFArray[54], d.m_DoFArray[54]);

    // Blend: w = 1 copies exactly, w = 0 or -0.5 changes nothing.
    InitHumanPose(d);
    for (float w : {0.0f, -0.5f})
    {
        BlendHumanPose(d, a, FullHumanPoseMask(), w);
        EXPECT_EQ(0.0f, d.m_DoFArray[10]);
        EXPECT_EQ(1.0f, d.m_RootX.q.w());
    }
    BlendHumanPose(d, a, FullHumanPoseMask(), 1.0f);
    EXPECT_EQ(a.m_RootX.q.y(), d.m_RootX.q.y());
    EXPECT_EQ(a.m_DoFArray[10], d.m_DoFArray[10]);

    // The difference composed onto b gives a back.
    b.m_RootX.t = float4(-1.0f, 0.5f, 0.0f, 0.0f);
    b.m_RootX.q = AxisAngle(0, 0, 1, -0.7f);
    HumanPose diff, sum;
    SubtractHumanPose(diff, a, b);
    AddHumanPose(sum, b, diff);
    EXPECT_NEAR(0.0f, Distance(sum.m_RootX.t, a.m_RootX.t), 1e-5f);
    EXPECT_NEAR(1.0f, SameRotation(sum.m_RootX.q, a.m_RootX.q), 1e-6f);
    EXPECT_NEAR(a.m_DoFArray[30], sum.m_DoFArray[30], 1e-6f);

    // Accumulation: a weight sum of 0 gives identities; q then -q at 0.5 each keeps full length.
    HumanPose acc;
    ZeroHumanPose(acc);
    FinishHumanPoseAccumulation(acc, 0.0f);
    EXPECT_NEAR(1.0f, acc.m_RootX.q.w(), 1e-5f);
    EXPECT_EQ(0.0f, acc.m_RootX.t.x());
    ZeroHumanPose(acc);
    HumanPose negated = a;
    negated.m_RootX.q = -a.m_RootX.q;
    AccumulateHumanPose(acc, a, 0.5f);
    AccumulateHumanPose(acc, negated, 0.5f);
    FinishHumanPoseAccumulation(acc, 1.0f);
    EXPECT_NEAR(1.0f, SameRotation(acc.m_RootX.q, a.m_RootX.q), 1e-5f);
    EXPECT_NEAR(a.m_DoFArray[20], acc.m_DoFArray[20], 1e-6f);

    // Mirroring twice restores the pose (w lanes of positions become 0).
    HumanPose m = a;
    MirrorHumanPose(m);
    EXPECT_EQ(a.m_DoFArray[37], m.m_DoFArray[46]);
    EXPECT_EQ(-a.m_RootX.t.x(), m.m_RootX.t.x());
    EXPECT_EQ(0.5f, m.m_RightHandPose.m_DoFArray[3]);
    EXPECT_EQ(1.0f, m.m_GoalArray[2].m_WeightT); // weights stay with their index
    MirrorHumanPose(m);
    for (uint32_t i = 0; i < kHumanMuscleCount; ++i)
        EXPECT_EQ(a.m_DoFArray[i], m.m_DoFArray[i]) << i;
    for (uint32_t g = 0; g < kHumanGoalCount; ++g)
    {
        EXPECT_NEAR(0.0f, Distance(a.m_GoalArray[g].m_X.t, m.m_GoalArray[g].m_X.t), 1e-6f);
        EXPECT_NEAR(1.0f, SameRotation(a.m_GoalArray[g].m_X.q, m.m_GoalArray[g].m_X.q), 1e-5f);
    }
    EXPECT_EQ(1.0f, m.m_TDoFArray[20].x);

    // Reset keeps goal weights; zero keeps look-at values.
    HumanPose r = a;
    ResetHumanPose(r);
    EXPECT_EQ(1.0f, r.m_GoalArray[2].m_WeightT);
    EXPECT_EQ(0.0f, r.m_LookAtWeight.x);
    r = a;
    ZeroHumanPose(r);
    EXPECT_EQ(0.7f, r.m_LookAtWeight.x);
    EXPECT_EQ(0.0f, r.m_RootX.q.w());
}

TEST(HandTest, NamesLoopsAndSpread)
{
    EXPECT_STREQ("Little", FingerName(4));
    EXPECT_STREQ("Intermediate", PhalangeName(1));
    EXPECT_STREQ("3 Stretched", FingerMuscleName(3));
    CountingAllocator a;
    {
        SyntheticHuman s(a);
        const Hand& left = *s.human->leftHand;
        EXPECT_EQ(-1, left.m_HandBoneIndex[0]);
        EXPECT_EQ(s.node(kLeftHand) + 1, left.m_HandBoneIndex[3]);
        // Spread turns the proximal phalange only.
        HandPose pose;
        HandPoseDefault(pose);
        HandPoseToSkeleton(left, s.skeleton(), pose, *s.local);
        const std::vector<xform> zero(s.local->m_X.begin(), s.local->m_X.end()); // the zero-muscle rotations
        pose.m_DoFArray[1 * 4 + 1] = 0.8f;
        HandPoseToSkeleton(left, s.skeleton(), pose, *s.local);
        EXPECT_LT(SameRotation(zero[size_t(left.m_HandBoneIndex[3])].q, s.local->m_X[size_t(left.m_HandBoneIndex[3])].q), 0.999f);
        for (int p : {4, 5})
            EXPECT_NEAR(1.0f, SameRotation(zero[size_t(left.m_HandBoneIndex[p])].q,
                s.local->m_X[size_t(left.m_HandBoneIndex[p])].q), 1e-5f);
        // The finger muscles come back from the rotations.
        pose.m_DoFArray[4] = -0.3f;
        pose.m_DoFArray[6] = 0.6f;
        pose.m_DoFArray[7] = -0.9f;
        HandPoseToSkeleton(left, s.skeleton(), pose, *s.local);
        EXPECT_NEAR(-0.3f, RotationToMuscles(s.skeleton(), *s.local, left.m_HandBoneIndex[3]).z(), 1e-4f);
        EXPECT_NEAR(0.8f, RotationToMuscles(s.skeleton(), *s.local, left.m_HandBoneIndex[3]).y(), 1e-4f);
        EXPECT_NEAR(0.6f, RotationToMuscles(s.skeleton(), *s.local, left.m_HandBoneIndex[4]).z(), 1e-4f);
        EXPECT_NEAR(-0.9f, RotationToMuscles(s.skeleton(), *s.local, left.m_HandBoneIndex[5]).z(), 1e-4f);
        // A distal phalange continues its parent's direction; its length is |factor| times the scaled distance.
        const Skeleton& k = s.skeleton();
        const MuscleAxes& distal = k.m_AxesArray[size_t(k.m_Node[size_t(left.m_HandBoneIndex[5])].m_AxesId)];
        EXPECT_NEAR(0.75f * 0.75f * 0.03f, distal.m_Length, 1e-5f);
    }
    Hand* fresh = CreateHand(a);
    for (int32_t i : fresh->m_HandBoneIndex)
        EXPECT_EQ(-1, i);
    DestroyHand(fresh, a);
    EXPECT_TRUE(a.live.empty());
}

// A muscle pose through the skeleton pose and back: every body muscle within 1e-4.
TEST(HumanRetargetTest, MusclePoseRoundTrips)
{
    CountingAllocator a;
    {
        SyntheticHuman s(a);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (int round = 0; round < 5; ++round)
        {
            HumanPose pose, scratch;
            InitHumanPose(pose);
            for (float& m : pose.m_DoFArray)
                m = u(random);
            for (float& m : pose.m_LeftHandPose.m_DoFArray)
                m = u(random);
            pose.m_RootX.t = float4(0.2f, 0.9f, -0.1f, 0.0f);
            pose.m_RootX.q = AxisAngle(0, 1, 0, 0.5f);
            HumanPoseToSkeletonPose(*s.human, pose, nullptr, xform(), scratch, *s.local, *s.global);
            ASSERT_TRUE(FinitePose(*s.local));
            for (uint32_t bone = 1; bone < kHumanBoneCount; ++bone)
            {
                const float4 m = RotationToMuscles(s.skeleton(), *s.local, s.node(bone));
                const float got[3] = {m.x(), m.y(), m.z()};
                for (int lane = 0; lane < 3; ++lane)
                {
                    const int32_t muscle = HumanBoneMuscle(bone, uint32_t(lane));
                    if (muscle >= 0)
                    {
                        EXPECT_NEAR(pose.m_DoFArray[muscle], got[lane], 1e-4f) << HumanBoneName(bone) << " " << lane;
                    }
                }
            }
            // The body's centre of mass sits at the pose's root (scaled by the human scale).
            ComputeGlobalPose(s.skeleton(), *s.local, *s.global);
            const float4 c = HumanCenterOfMass(*s.human, *s.global);
            EXPECT_NEAR(0.0f, Distance(c, scratch.m_RootX.t), 1e-4f);
            EXPECT_NEAR(0.9f * s.human->scale, scratch.m_RootX.t.y(), 1e-6f);
            EXPECT_NEAR(1.0f, SameRotation(HumanBodyRotation(*s.human, *s.global), scratch.m_RootX.q), 1e-3f);
        }
        // All muscles 0: every bone takes its zero-muscle rotation, pre (x) conj(post).
        HumanPose zero, scratch;
        InitHumanPose(zero);
        HumanPoseToSkeletonPose(*s.human, zero, nullptr, xform(), scratch, *s.local, *s.global);
        for (uint32_t bone = 1; bone < kHumanBoneCount; ++bone)
        {
            const MuscleAxes& axes = s.skeleton().m_AxesArray[size_t(s.skeleton().m_Node[size_t(s.node(bone))].m_AxesId)];
            const float4 rest = math::QuatNormalize(math::QuatMul(axes.m_PreQ, math::QuatConj(axes.m_PostQ)));
            EXPECT_NEAR(1.0f, SameRotation(rest, s.local->m_X[size_t(s.node(bone))].q), 1e-5f) << HumanBoneName(bone);
        }
    }
    EXPECT_TRUE(a.live.empty());
}

TEST(HumanRetargetTest, MissingBonesFoldTheirMuscles)
{
    CountingAllocator a;
    SyntheticHuman s(a);
    HumanConstant h = *s.human; // an unset copy only for the folding rules (offset pointers re-based)
    h.boneIndex[kNeck] = h.boneIndex[kUpperChest] = h.boneIndex[kLeftShoulder] = -1;
    HumanPose pose;
    InitHumanPose(pose);
    pose.m_DoFArray[9] = 0.3f;
    pose.m_DoFArray[6] = 0.4f;
    pose.m_DoFArray[37] = 1.0f;
    FoldMissingBoneMuscles(h, pose);
    EXPECT_FLOAT_EQ(0.3f, pose.m_DoFArray[12]);
    EXPECT_FLOAT_EQ(0.2f, pose.m_DoFArray[3]);
    EXPECT_FLOAT_EQ(0.15f, pose.m_DoFArray[39]);
    EXPECT_EQ(0.0f, pose.m_DoFArray[9]);
    EXPECT_EQ(0.0f, pose.m_DoFArray[37]);
}

// The limb solver's cases: reachable goals land, far goals straighten, degenerate limbs stay finite.
TEST(LimbSolverTest, GoalsAndGuardedCases)
{
    CountingAllocator a;
    SyntheticHuman s(a);
    const Skeleton& k = s.skeleton();
    const int32_t root = s.node(kLeftUpperArm), mid = s.node(kLeftLowerArm), end = s.node(kLeftHand);
    const float4 R = s.global->m_X[size_t(root)].t;
    struct Case
    {
        const char* name;
        float4 goal;
        float weight;
        bool lands;
    } cases[] = {
        {"in front", R + float4(-0.2f, -0.1f, 0.3f, 0.0f), 1.0f, true},
        {"below", R + float4(0.0f, -0.45f, 0.05f, 0.0f), 1.0f, true},
        {"close", R + float4(-0.1f, 0.0f, 0.1f, 0.0f), 1.0f, true},
        {"out of reach", R + float4(-2.0f, 0.0f, 0.0f, 0.0f), 1.0f, false},
        {"weight 0", R + float4(0.0f, -0.3f, 0.2f, 0.0f), 0.0f, false},
    };
    for (const Case& c : cases)
    {
        CopySkeletonPose(*s.human->referencePose, *s.local);
        ComputeGlobalPose(k, *s.local, *s.global);
        const float4 q0root = s.local->m_X[size_t(root)].q, q0mid = s.local->m_X[size_t(mid)].q;
        xform goal;
        goal.t = c.goal;
        SolveLimbToGoal(k, root, mid, end, goal, *s.local, *s.global, c.weight);
        ComputeGlobalPose(k, *s.local, *s.global);
        ASSERT_TRUE(FinitePose(*s.local)) << c.name;
        const float4 E = s.global->m_X[size_t(end)].t, M = s.global->m_X[size_t(mid)].t;
        if (c.lands)
            EXPECT_LT(Distance(E, c.goal), 1e-3f) << c.name;
        else if (c.weight == 0.0f)
        {
            EXPECT_NEAR(1.0f, SameRotation(q0root, s.local->m_X[size_t(root)].q), 1e-5f);
            EXPECT_NEAR(1.0f, SameRotation(q0mid, s.local->m_X[size_t(mid)].q), 1e-5f);
        }
        else
        {
            // Straightened towards the goal: the segments line up.
            const float4 u = (M - R) * (1.0f / Distance(M, R)), v = (E - M) * (1.0f / Distance(E, M));
            EXPECT_GT(human::Dot3(u, v), 0.999f) << c.name;
            EXPECT_GT(human::Dot3(u, (c.goal - R) * (1.0f / Distance(c.goal, R))), 0.999f);
        }
    }

    // A zero-length segment leaves the limb unchanged; a straight limb swings without NaN.
    CopySkeletonPose(*s.human->referencePose, *s.local);
    const float4 savedMid = s.local->m_X[size_t(mid)].t;
    s.local->m_X[size_t(mid)].t = float4();
    ComputeGlobalPose(k, *s.local, *s.global);
    xform goal;
    goal.t = R + float4(0.0f, -0.3f, 0.1f, 0.0f);
    const float4 before = s.local->m_X[size_t(root)].q;
    SolveLimbToGoal(k, root, mid, end, goal, *s.local, *s.global, 1.0f);
    EXPECT_TRUE(FinitePose(*s.local));
    EXPECT_EQ(before.x(), s.local->m_X[size_t(root)].q.x());
    s.local->m_X[size_t(mid)].t = savedMid;
    s.local->m_X[size_t(end)].t = savedMid * 0.9f; // end straight on from the mid joint
    ComputeGlobalPose(k, *s.local, *s.global);
    SolveLimbToGoal(k, root, mid, end, goal, *s.local, *s.global, 1.0f);
    EXPECT_TRUE(FinitePose(*s.local));
    StretchLimbToGoal(k, root, mid, end, R, float4(0.05f), *s.local, *s.global);
    EXPECT_TRUE(FinitePose(*s.local));

    // Stretch: r = 1.05 with s = 0.05 scales by 1.05; r = 0.94 does nothing.
    CopySkeletonPose(*s.human->referencePose, *s.local);
    ComputeGlobalPose(k, *s.local, *s.global);
    const float length = Distance(s.global->m_X[size_t(mid)].t, R) + Distance(s.global->m_X[size_t(end)].t, s.global->m_X[size_t(mid)].t);
    const float4 along(-1.0f, 0.0f, 0.0f, 0.0f);
    const float4 localMid = s.local->m_X[size_t(mid)].t;
    StretchLimbToGoal(k, root, mid, end, R + along * (0.94f * length), float4(0.05f), *s.local, *s.global);
    EXPECT_EQ(localMid.x(), s.local->m_X[size_t(mid)].t.x());
    StretchLimbToGoal(k, root, mid, end, R + along * (1.05f * length), float4(0.05f), *s.local, *s.global);
    EXPECT_NEAR(localMid.x() * 1.05f, s.local->m_X[size_t(mid)].t.x(), 1e-5f);
}

TEST(LimbSolverTest, HintTurnsTheElbowWithAFade)
{
    CountingAllocator a;
    SyntheticHuman s(a);
    const Skeleton& k = s.skeleton();
    const int32_t root = s.node(kLeftUpperArm), mid = s.node(kLeftLowerArm), end = s.node(kLeftHand);
    // The elbow sits 0.02 behind the shoulder-hand line: about 3.8% of the limb's length, under the 5% threshold doubled.
    const float4 hint = s.global->m_X[size_t(mid)].t + float4(0.0f, 0.5f, 0.0f, 0.0f);
    const float4 before = s.local->m_X[size_t(root)].q;
    TurnLimbToHint(k, root, mid, end, hint, *s.local, *s.global, 1.0f, 0.05f);
    EXPECT_EQ(before.x(), s.local->m_X[size_t(root)].q.x()); // within 5%: no turn
    TurnLimbToHint(k, root, mid, end, hint, *s.local, *s.global, 1.0f, 0.01f);
    ComputeGlobalPose(k, *s.local, *s.global);
    // The elbow now points up at the hint, the hand stays on the line.
    const float4 elbow = s.global->m_X[size_t(mid)].t - s.global->m_X[size_t(root)].t;
    EXPECT_GT(elbow.y(), 0.019f);
    EXPECT_NEAR(0.0f, Distance(s.global->m_X[size_t(end)].t, s.referenceGlobal->m_X[size_t(end)].t), 1e-5f);
}

TEST(HumanSolverTest, HandGoalIsReachedWithItsRotation)
{
    CountingAllocator a;
    SyntheticHuman s(a);
    const Skeleton& k = s.skeleton();
    HumanPose pose;
    InitHumanPose(pose);
    HumanGoal& goal = pose.m_GoalArray[kLeftHandGoal];
    goal.m_X.t = float4(-0.35f, 1.2f, 0.3f, 0.0f);
    goal.m_X.q = math::QuatNormalize(float4(0.2f, -0.3f, 0.1f, 0.9f));
    goal.m_WeightT = 1.0f;
    goal.m_WeightR = 1.0f;
    goal.m_HintT.Store(float4(-0.6f, 1.3f, -0.3f, 0.0f));
    goal.m_HintWeightT = 1.0f;
    SolveHumanLookAtAndGoals(*s.human, pose, *s.local, *s.global, *s.scratch);
    ComputeGlobalPose(k, *s.local, *s.global);
    ASSERT_TRUE(FinitePose(*s.local));
    const int32_t hand = s.node(kLeftHand);
    EXPECT_LT(Distance(s.global->m_X[size_t(hand)].t, goal.m_X.t), 1e-3f);
    // The hand's frame is the goal rotation.
    EXPECT_NEAR(1.0f, SameRotation(BoneFrameFromRotation(*s.human, hand, s.global->m_X[size_t(hand)].q), goal.m_X.q), 1e-4f);
    // The hint turned the elbow's offset from the shoulder-hand line onto the hint's.
    {
        const float4 R = s.global->m_X[size_t(s.node(kLeftUpperArm))].t, M = s.global->m_X[size_t(s.node(kLeftLowerArm))].t;
        const float4 E = s.global->m_X[size_t(hand)].t, H = goal.m_HintT.Load();
        const float4 u = (E - R) * (1.0f / Distance(E, R));
        const float4 gp = (M - R) - u * human::Dot3(u, M - R), hp = (H - R) - u * human::Dot3(u, H - R);
        EXPECT_GT(human::Dot3(gp, hp) / (human::Length3(gp) * human::Length3(hp)), 0.999f);
    }

    // A weight above 1 behaves as 1; a foot goal too.
    CopySkeletonPose(*s.human->referencePose, *s.local);
    ComputeGlobalPose(k, *s.local, *s.global);
    InitHumanPose(pose);
    pose.m_GoalArray[kRightFootGoal].m_X.t = float4(0.15f, 0.25f, 0.2f, 0.0f);
    pose.m_GoalArray[kRightFootGoal].m_WeightT = 3.0f;
    SolveHumanLookAtAndGoals(*s.human, pose, *s.local, *s.global, *s.scratch);
    ComputeGlobalPose(k, *s.local, *s.global);
    EXPECT_LT(Distance(s.global->m_X[size_t(s.node(kRightFoot))].t, pose.m_GoalArray[kRightFootGoal].m_X.t), 1e-3f);

    // All weights 0: nothing changes.
    CopySkeletonPose(*s.human->referencePose, *s.local);
    ComputeGlobalPose(k, *s.local, *s.global);
    InitHumanPose(pose);
    SolveHumanLookAtAndGoals(*s.human, pose, *s.local, *s.global, *s.scratch);
    for (uint32_t i = 0; i < s.local->m_X.count; ++i)
        EXPECT_EQ(s.human->referencePose->m_X[i].q.w(), s.local->m_X[i].q.w());
}

// The head's look direction: its frame's -Y.
float4 LookDirection(const SyntheticHuman& s)
{
    const int32_t head = s.node(kHead);
    return RotateVector(BoneFrameFromRotation(*s.human, head, s.global->m_X[size_t(head)].q), float4(0.0f, -1.0f, 0.0f, 0.0f));
}

TEST(HumanSolverTest, LookAtTurnsTheHeadWithinItsLimits)
{
    CountingAllocator a;
    SyntheticHuman s(a);
    const Skeleton& k = s.skeleton();
    EXPECT_NEAR(1.0f, LookDirection(s).z(), 1e-5f); // the T-pose looks along +z
    const float4 right(1.0f, 1.65f, 1.0f, 0.0f); // 45 degrees to the right
    const float4 behind(0.0f, 1.65f, -1.0f, 0.0f);
    struct Case
    {
        float4 target;
        float clamp, body, head, eyes;
        float minDot, maxDot; // of the final look direction with the direction to the target
    } cases[] = {
        {right, 0.0f, 0.0f, 1.0f, 0.0f, 0.99f, 1.01f},  // the head and neck turn to the target
        {right, 0.0f, 1.0f, 1.0f, 1.0f, 0.99f, 1.01f},  // with the body and eyes
        {right, 0.0f, 0.0f, 0.5f, 0.0f, 0.75f, 0.999f}, // half weight: part of the way
        {behind, 1.0f, 1.0f, 1.0f, 0.0f, -1.01f, -0.999f}, // clamp 1, straight behind: no turn at all
    };
    for (const Case& c : cases)
    {
        const float4 target = c.target;
        CopySkeletonPose(*s.human->referencePose, *s.local);
        ComputeGlobalPose(k, *s.local, *s.global);
        HumanPose pose;
        InitHumanPose(pose);
        pose.m_LookAtPosition.Store(target);
        pose.m_LookAtWeight.Store(float4(c.clamp, c.body, c.head, c.eyes));
        SolveHumanLookAtAndGoals(*s.human, pose, *s.local, *s.global, *s.scratch);
        ASSERT_TRUE(FinitePose(*s.local));
        ComputeGlobalPose(k, *s.local, *s.global);
        const int32_t head = s.node(kHead);
        float4 toTarget = target - s.global->m_X[size_t(head)].t;
        toTarget = toTarget * (1.0f / human::Length3(toTarget));
        const float d = human::Dot3(LookDirection(s), toTarget);
        EXPECT_GE(d, c.minDot) << c.clamp << " " << c.head;
        EXPECT_LE(d, c.maxDot) << c.clamp << " " << c.head;
        // The neck and the head stay within their muscle limits.
        for (uint32_t bone : {kNeck, kHead})
        {
            const float4 m = RotationToMuscles(k, *s.local, s.node(bone));
            EXPECT_LE(std::fabs(m.x()), 1.0f);
            EXPECT_LE(std::fabs(m.y()), 1.0f);
            EXPECT_LE(std::fabs(m.z()), 1.0f);
        }
    }
}

TEST(HumanSolverTest, TwistMovesAlongTheLimbKeepingTheChain)
{
    CountingAllocator a;
    SyntheticHuman s(a);
    const Skeleton& k = s.skeleton();
    HumanPose pose, scratch;
    InitHumanPose(pose);
    pose.m_DoFArray[43] = 0.8f; // left forearm twist
    pose.m_DoFArray[41] = -0.5f; // left arm twist
    pose.m_DoFArray[44] = 0.3f;
    HumanPoseToSkeletonPose(*s.human, pose, nullptr, xform(), scratch, *s.local, *s.global);
    const int32_t upper = s.node(kLeftUpperArm), lower = s.node(kLeftLowerArm), hand = s.node(kLeftHand);
    ComputeGlobalPose(k, *s.local, *s.global);
    const float4 handBefore = s.global->m_X[size_t(hand)].q;
    const float4 lowerBefore = s.global->m_X[size_t(lower)].t;
    DistributeLimbTwist(*s.human, *s.local, *s.scratch);
    ComputeGlobalPose(k, *s.local, *s.global);
    EXPECT_TRUE(FinitePose(*s.local));
    EXPECT_NEAR(1.0f, SameRotation(handBefore, s.global->m_X[size_t(hand)].q), 1e-5f);
    EXPECT_NEAR(0.0f, Distance(lowerBefore, s.global->m_X[size_t(lower)].t), 1e-5f);
    EXPECT_NEAR(0.4f, RotationToMuscles(k, *s.local, lower).x(), 0.15f); // about half of the forearm's twist is kept
    (void)upper;

    // A goal rotation moves the hand's twist into the forearm; the hand ends at the goal rotation.
    const float4 r = math::QuatNormalize(math::QuatMul(AxisAngle(1, 0, 0, 1.2f), s.global->m_X[size_t(hand)].q));
    ApplyGoalRotation(*s.human, r, kLeftHandGoal, *s.local, *s.global, *s.scratch);
    ComputeGlobalPose(k, *s.local, *s.global);
    EXPECT_NEAR(1.0f, SameRotation(r, s.global->m_X[size_t(hand)].q), 1e-4f);
    EXPECT_NEAR(0.0f, Distance(lowerBefore, s.global->m_X[size_t(lower)].t), 1e-5f);

    // Aim with weight 0 is the identity; the goal frames and hints of the table.
    xform pivot;
    EXPECT_NEAR(1.0f, AimBoneRotation(pivot, float4(0, 1, 0, 0), math::QuatIdentity(), float4(0, 1, 0, 0), float4(1, 0, 0, 0),
        float4(0.0f)).w(), 1e-5f);
    EXPECT_EQ(0x3F3504F7u, [] { float h = GoalFrameOffset(2).x(); uint32_t u; std::memcpy(&u, &h, 4); return u; }());
    const float4 elbow = GoalHintPosition(*s.human, *s.global, kLeftHandGoal);
    EXPECT_EQ(s.global->m_X[size_t(lower)].t.x(), elbow.x());
    const float4 knee = GoalHintPosition(*s.human, *s.global, kLeftFootGoal);
    EXPECT_TRUE(Finite(knee));
}

TEST(HumanSolverTest, FastApproximations)
{
    for (float angle : {-3.0f, -1.0f, 0.0f, 0.5f, 1.5707964f, 2.5f, 6.0f})
    {
        EXPECT_NEAR(std::cos(angle), human::FastCos(angle), 2e-6f) << angle;
        EXPECT_NEAR(std::sin(angle), human::FastSin(angle), 2e-6f) << angle;
    }
    for (float c : {-1.0f, -0.7f, 0.0f, 0.3f, 0.999f, 1.0f})
        EXPECT_NEAR(std::acos(c), human::FastAcos(c), 1e-5f) << c;
    EXPECT_NEAR(std::pow(0.5f, 4.0f), human::FastPow4(0.5f), 1e-3f);
    EXPECT_EQ(0.0f, human::FastPow4(0.0f));
    EXPECT_NEAR(1.0f, human::FastPow4(1.0f), 1e-3f);
}
}

namespace
{
// Without a chest the spine takes the body's whole look-at weight and the
// chest's muscles; the masses fold into the spine.
TEST(HumanSolverTest, AMissingChestHandsItsShareToTheSpine)
{
    CountingAllocator a;
    SyntheticHuman s(a, false);
    ASSERT_EQ(-1, s.node(kChest));
    EXPECT_EQ(0.0f, s.human->boneMass[kChest]);
    EXPECT_NEAR((2.5f + 12.0f) / 82.5f, s.human->boneMass[kSpine], 1e-6f);
    const Skeleton& k = s.skeleton();
    HumanPose pose;
    InitHumanPose(pose);
    pose.m_LookAtPosition.Store(float4(1.0f, 1.65f, 1.0f, 0.0f));
    pose.m_LookAtWeight.Store(float4(0.0f, 1.0f, 0.0f, 0.0f));
    const float4 spineBefore = s.local->m_X[size_t(s.node(kSpine))].q;
    SolveHumanLookAtAndGoals(*s.human, pose, *s.local, *s.global, *s.scratch);
    ASSERT_TRUE(FinitePose(*s.local));
    EXPECT_LT(SameRotation(spineBefore, s.local->m_X[size_t(s.node(kSpine))].q), 0.9999f);
    // The chest's bend folds into the spine's.
    HumanPose bend, scratch;
    InitHumanPose(bend);
    bend.m_DoFArray[3] = 0.5f;
    HumanPoseToSkeletonPose(*s.human, bend, nullptr, xform(), scratch, *s.local, *s.global);
    EXPECT_NEAR(0.5f, RotationToMuscles(k, *s.local, s.node(kSpine)).z(), 1e-4f);
}
}
