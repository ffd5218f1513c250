/*
 * Turns a human pose in muscle space into an avatar's local skeleton pose. HumanPoseToSkeletonPose
 * leads: it copies the pose to scratch, places root and goals in the world, poses the bones
 * starting from the reference pose, then measures the centre of mass and body rotation and sets
 * the hips against them. Muscles of absent bones are folded into their neighbours before rotations
 * are made. A second pose, if given, is applied after the hips are set, so the hips follow the
 * first.
 */
#include "Modules/Animation/gaitora/human/HumanRetarget.h"

#include "Modules/Animation/gaitora/SkeletonPoseSpace.h"
#include "Modules/Animation/gaitora/human/HumanPoseOps.h"

namespace gaitora
{
using namespace math;

namespace
{
// The muscle feeding lanes x, y, z of each bone's muscle vector; -1 for none.
const int8_t kBoneMuscles[kHumanBoneCount][3] = {
    {-1, -1, -1}, {23, 22, 21}, {31, 30, 29}, {25, -1, 24}, {33, -1, 32}, {-1, 27, 26}, {-1, 35, 34}, {2, 1, 0},
    {5, 4, 3}, {8, 7, 6}, {11, 10, 9}, {14, 13, 12}, {-1, 38, 37}, {-1, 47, 46}, {41, 40, 39}, {50, 49, 48},
    {43, -1, 42}, {52, -1, 51}, {-1, 45, 44}, {-1, 54, 53}, {-1, -1, 28}, {-1, -1, 36}, {-1, 16, 15}, {-1, 18, 17},
    {-1, 20, 19}};

void MoveMuscle(float* dof, int into, int from, float factor)
{
    dof[into] += factor * dof[from];
}

// Places a pose-space transform in the world: X o (human-scaled x).
xform PlaceInWorld(const xform& X, float scale, const xform& x, bool scaleFirst)
{
    xform r;
    r.t = X.t + RotateVector(X.q, X.s * (x.t * scale));
    r.q = QuatMul(X.q, x.q);
    r.s = scaleFirst ? X.s * x.s : x.s * X.s;
    return r;
}

void ApplyMuscles(const HumanConstant& human, HumanPose& pose, SkeletonPose& local, SkeletonPose& global)
{
    // Folding has to come first, since ApplyBoneMuscles skips absent bones and their values would
    // be lost. Offsets come last because they are placed along the rotations just made.
    FoldMissingBoneMuscles(human, pose);
    ApplyBodyMuscles(human, pose, local);
    if (human.hasTranslationDoF)
        ApplyTranslationDoF(human, pose, *human.referencePose, local, global);
}
}

int32_t HumanBoneMuscle(uint32_t bone, uint32_t lane)
{
    return bone < kHumanBoneCount && lane < 3 ? kBoneMuscles[bone][lane] : -1;
}

// The order matters: the upper chest folds before the chest, so with both absent its share travels
// on to the spine. Upper chest 0.4 and chest 0.2 make 0.2 + 0.4 * 0.5 = 0.4, which the spine then
// receives whole. Sources are cleared, so a second call adds nothing.
void FoldMissingBoneMuscles(const HumanConstant& human, HumanPose& pose)
{
    float* m = pose.m_DoFArray;
    if (!human.Has(kNeck))
        for (int i = 0; i < 3; ++i)
            MoveMuscle(m, 12 + i, 9 + i, 1.0f), m[9 + i] = 0.0f;
    if (!human.Has(kUpperChest))
        for (int i = 0; i < 3; ++i)
            MoveMuscle(m, 3 + i, 6 + i, 0.5f), m[6 + i] = 0.0f;
    if (!human.Has(kChest))
        for (int i = 0; i < 3; ++i)
            MoveMuscle(m, i, 3 + i, 1.0f), m[3 + i] = 0.0f;
    if (!human.Has(kLeftShoulder))
    {
        MoveMuscle(m, 39, 37, 0.15f);
        MoveMuscle(m, 40, 38, 0.28125f);
        m[37] = m[38] = 0.0f;
    }
    if (!human.Has(kRightShoulder))
    {
        MoveMuscle(m, 48, 46, 0.15f);
        MoveMuscle(m, 49, 47, 0.28125f);
        m[46] = m[47] = 0.0f;
    }
}

void ApplyBoneMuscles(const HumanConstant& human, const HumanPose& pose, SkeletonPose& local, uint32_t bone)
{
    if (!human.Has(bone))
        return;
    float v[3];
    for (int i = 0; i < 3; ++i)
        v[i] = kBoneMuscles[bone][i] >= 0 ? pose.m_DoFArray[kBoneMuscles[bone][i]] : 0.0f;
    MusclesToRotation(*human.skeleton, local, float4(v[0], v[1], v[2], 0.0f), human.Node(bone));
}

void ApplyBodyMuscles(const HumanConstant& human, const HumanPose& pose, SkeletonPose& local)
{
    // Bone 0, the hips, has no muscles and is placed from the centre of mass instead.
    for (uint32_t bone = 1; bone < kHumanBoneCount; ++bone)
        ApplyBoneMuscles(human, pose, local, bone);
    if (human.hasLeftHand && !human.leftHand.IsNull())
        ApplyHandMuscles(*human.leftHand, *human.skeleton, pose.m_LeftHandPose, local);
    if (human.hasRightHand && !human.rightHand.IsNull())
        ApplyHandMuscles(*human.rightHand, *human.skeleton, pose.m_RightHandPose, local);
}

void ApplyTranslationDoF(const HumanConstant& human, const HumanPose& pose, const SkeletonPose& reference, SkeletonPose& local,
    SkeletonPose& global)
{
    const Skeleton& skeleton = *human.skeleton;
    for (uint32_t i = 0; i < kHumanTranslationCount; ++i)
    {
        const uint32_t bone = uint32_t(TDoFBone(i));
        const int32_t d = human.Node(bone);
        int32_t ancestor = HumanBoneParent(bone);
        // The offset is measured in the frame of the nearest ancestor the avatar has.
        while (ancestor >= 0 && !human.Has(uint32_t(ancestor)))
            ancestor = HumanBoneParent(uint32_t(ancestor));
        const int32_t c = ancestor >= 0 ? human.Node(uint32_t(ancestor)) : -1;
        if (d == -1 || c == -1)
            continue;
        const int32_t p = skeleton.m_Node[size_t(c)].m_ParentId;
        // Works relative to c's parent by overwriting that parent's global entry, so global is no
        // finished pose after this function.
        if (p >= 0)
            global.m_X[size_t(p)] = xform();
        // Starting again from the reference translation keeps offsets from piling up when muscles
        // are applied twice.
        local.m_X[size_t(d)].t = reference.m_X[size_t(d)].t;
        ComputeGlobalChain(skeleton, local, global, d, c);
        const float4 f = BoneFrameFromRotation(human, c, global.m_X[size_t(c)].q);
        global.m_X[size_t(d)].t += RotateVector(f, global.m_X[size_t(c)].s * pose.m_TDoFArray[i].Load() * human.scale);
        ComputeLocalChain(skeleton, global, local, d, d);
    }
}

void HumanPoseToSkeletonPose(const HumanConstant& human, const HumanPose& poseA, const HumanPose* poseB, const xform& X,
    HumanPose& scratch, SkeletonPose& local, SkeletonPose& global)
{
    const Skeleton& skeleton = *human.skeleton;
    CopyHumanPose(scratch, poseA, 0);
    scratch.m_RootX = PlaceInWorld(X, human.scale, scratch.m_RootX, true);
    for (uint32_t g = 0; g < kHumanGoalCount; ++g)
    {
        const HumanPose& source = poseB != nullptr ? *poseB : poseA;
        xform& goal = scratch.m_GoalArray[g].m_X;
        goal = PlaceInWorld(X, human.scale, source.m_GoalArray[g].m_X, false);
        if (g <= kRightFootGoal)
        {
            // The foot goal stands at the ankle: back along the goal's x axis by the foot's length.
            const int32_t foot = human.Node(g == kLeftFootGoal ? kLeftFoot : kRightFoot);
            const int32_t axes = foot >= 0 ? skeleton.m_Node[size_t(foot)].m_AxesId : -1;
            const float L = axes >= 0 ? skeleton.m_AxesArray[size_t(axes)].m_Length : 0.0f;
            goal.t += RotateVector(goal.q, float4(-L * goal.s.x(), 0.0f, 0.0f, 0.0f));
        }
    }
    CopySkeletonPose(*human.referencePose, local);
    ApplyMuscles(human, scratch, local, global);
    // ApplyTranslationDoF may have left partial globals, and the mass measurements need the whole
    // pose.
    ComputeGlobalPose(skeleton, local, global);
    const float4 c = HumanCenterOfMass(human, global);
    const float4 b = HumanBodyRotation(human, global);
    const int32_t h = human.Node(kHips);
    if (h >= 0)
    {
        const xform hips = global.m_X[size_t(h)];
        // Expressed against the body's centre and rotation, so that the world root written to node
        // 0 at the end carries the centre of mass, not the hips.
        local.m_X[size_t(h)].t = RotateVector(QuatConj(b), hips.t - c);
        local.m_X[size_t(h)].q = QuatMul(QuatConj(b), hips.q);
        local.m_X[size_t(h)].s = hips.s;
    }
    if (poseB != nullptr)
    {
        // Flag 1 keeps the world-space root and goals already in scratch. The muscles are copied
        // afresh because the first pass may have folded them.
        CopyHumanPose(scratch, *poseB, 1);
        ApplyMuscles(human, scratch, local, global);
    }
    local.m_X[0] = scratch.m_RootX;
}
}
