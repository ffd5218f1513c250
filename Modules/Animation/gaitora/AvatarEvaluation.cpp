/*
 * Moves an avatar's root by the frame's motion and carries a human pose through retargeting, foot
 * stabilisation and IK onto the avatar's skeleton. PredictAvatarX puts the coming root in the
 * workspace while the memory still holds the old one; StabiliseFoot compares the two, so
 * CommitAvatarX has to come after it. RetargetHumanPose fills the body pose and the goal pose,
 * SolveHumanIK adjusts them, and HumanPoseToSkeleton writes the result out. Without a human the
 * steps return early, except CommitAvatarX, which also moves generic rigs.
 */
#include "Modules/Animation/gaitora/AvatarEvaluation.h"

#include <cmath>

#include "Modules/Animation/gaitora/SkeletonPoseSpace.h"
#include "Modules/Animation/gaitora/human/HumanPoseOps.h"
#include "Modules/Animation/gaitora/human/HumanRetarget.h"
#include "Modules/Animation/gaitora/human/HumanSolver.h"

namespace gaitora
{
using namespace math;
using human::Length3;

namespace
{
const HumanConstant* HumanOf(const AvatarConstant& constant)
{
    return IsHumanAvatar(constant) ? constant.m_Human.Get() : nullptr;
}

// Applies D inside the space of X, so the order of arguments matters. With X at x = 1, scale 2 and
// no rotation, a D at z = 3 lands at (1, 0, 6).
xform Compose(const xform& X, const xform& D)
{
    xform r;
    r.t = X.t + RotateVector(X.q, X.s * D.t);
    r.q = QuatMul(X.q, D.q);
    r.s = X.s * D.s;
    return r;
}

// Lanes whose magnitude is at least 1e-9 keep 1, the others 0.
float4 NonZeroLanes(float4 v)
{
    auto lane = [](float x) { return std::fabs(x) >= 1e-9f ? 1.0f : 0.0f; };
    return float4(lane(v.x()), lane(v.y()), lane(v.z()), lane(v.w()));
}

// Turns each axis into an angle through the ratio to w, which makes q and -q give the same result.
// A quarter turn about y has y = w, so atan(1) doubled gives 1.5708. A w near 0 is replaced to
// avoid dividing by zero.
float4 Angles(float4 q)
{
    const float w = std::fabs(q.w()) < 1e-6f ? 1e-6f : q.w();
    return float4(2.0f * std::atan(q.x() / w), 2.0f * std::atan(q.y() / w), 2.0f * std::atan(q.z() / w), 0.0f);
}

float Wrap(float a)
{
    const float u = std::fabs(a) + 3.1415927f;
    return std::copysign(u - std::trunc(u / 6.2831855f) * 6.2831855f - 3.1415927f, a);
}

float4 FromAngles(float4 a)
{
    auto half = [](float x) {
        const float h = x * 0.5f;
        // The reverse of Angles: the tangents of the half angles over a w of 1, normalised. The
        // clamp stops just short of a quarter turn, where the cosine would reach 0.
        const float c = h < -1.5707954f ? -1.5707954f : (h > 1.5707954f ? 1.5707954f : h);
        return human::FastSin(c) / human::FastCos(c);
    };
    return QuatNormalize(float4(half(a.x()), half(a.y()), half(a.z()), 1.0f));
}

// The human services the steps use, under the names the evaluation knows them by.
void RetargetHumanoid(const HumanConstant& human, const HumanPose& pose, const HumanPose* source, const xform& avatarX,
    HumanPose& goalPose, SkeletonPose& local, SkeletonPose& global)
{
    HumanPoseToSkeletonPose(human, pose, source, avatarX, goalPose, local, global);
}

void SolveHumanPoseIK(const HumanConstant& human, HumanPose& pose, SkeletonPose& local, SkeletonPose& global,
    SkeletonPose& scratch)
{
    SolveHumanLookAtAndGoals(human, pose, local, global, scratch);
}

float4 GoalFromPose(const HumanConstant& human, const SkeletonPose& global, uint32_t goal)
{
    return GoalHintPosition(human, global, goal);
}

void CopySkeletonPoseByIndex(const SkeletonPose& source, SkeletonPose& destination, uint32_t count, const int32_t* index)
{
    ScatterSkeletonPose(source, destination, count, index);
}

void SetMotionOutputDeltaPosition(MotionOutput& output, const xform& delta)
{
    output.m_DX.t = delta.t;
}

void ClearGoalWeights(HumanPose& pose)
{
    for (HumanGoal& goal : pose.m_GoalArray)
        goal.m_WeightT = goal.m_WeightR = goal.m_HintWeightT = 0.0f;
    pose.m_LookAtWeight = float4s();
}
}

void PredictAvatarX(const AvatarConstant& constant, const AvatarInput& input, AvatarMemory& memory, AvatarWorkspace& workspace,
    AvatarOutput& output)
{
    const HumanConstant* human = HumanOf(constant);
    if (human == nullptr || output.m_MotionOutput == nullptr)
        return;
    MotionOutput& M = *output.m_MotionOutput;
    xform D = M.m_DX;
    const xform& L = M.m_PrevLeftFootX;
    const xform& R = M.m_PrevRightFootX;
    // Still the weight that the stored pivot was made with, so the correction compares like with
    // like; a new weight is chosen further down.
    float w = memory.m_PivotWeight;
    if (!memory.m_FirstEval)
    {
        // Both feet carried through the delta; the pivot between them stays put.
        auto carried = [&](const xform& foot, const xform& offset) {
            const xform DF = Compose(D, foot);
            return DF.t + RotateVector(DF.q, NonZeroLanes(foot.s * D.s) * RotateVector(QuatConj(offset.q), -offset.t));
        };
        const float4 left = carried(L, M.m_MotionStartX), right = carried(R, M.m_MotionStopX);
        const float4 predicted = left + (right - left) * w;
        const float k = input.m_FeetPivotCorrection * M.m_PivotFactor;
        // Corrects x and z alone and leaves the height to the motion. With a stored pivot at x =
        // 1.0, a prediction of 0.9 and k = 0.5, the shift is 0.05.
        const float4 c = (memory.m_Pivot - predicted) * float4(k, 0.0f, k, 0.0f);
        D.t = D.t + RotateVector(D.q, c);
        SetMotionOutputDeltaPosition(M, D);
    }
    if (M.m_PivotEnable != 0.0f)
    {
        // The weight leans towards the foot with the shorter offset, 0 being the left foot and 1
        // the right. Lengths 1 and 3 give 0.25 - 0.5 = -0.25, so a factor of 1 yields a weight of
        // 0.25. Two zero lengths yield 0.5.
        const float a = Length3(M.m_MotionStartX.t), b = Length3(M.m_MotionStopX.t);
        float g = 0.0f;
        if (a + b > 0.0f)
        {
            g = a / (a + b);
            g = (g < 0.0f ? 0.0f : (g > 1.0f ? 1.0f : g)) - 0.5f;
        }
        w = g * M.m_PivotFactor + 0.5f;
        memory.m_PivotWeight = w;
    }
    memory.m_Pivot = L.t + (R.t - L.t) * w;
    // Scaled in a copy: m_DX stays unscaled because CommitAvatarX applies the human's scale
    // itself.
    xform scaled = D;
    scaled.t = D.t * human->scale;
    workspace.m_AvatarX = Compose(memory.m_AvatarX, scaled);
}

void CommitAvatarX(const AvatarConstant& constant, const AvatarInput&, AvatarOutput& output, AvatarMemory& memory, AvatarWorkspace&)
{
    if (output.m_MotionOutput == nullptr)
        return;
    const HumanConstant* human = HumanOf(constant);
    xform D = output.m_MotionOutput->m_DX;
    D.t = D.t * (human != nullptr ? human->scale : 1.0f);
    memory.m_AvatarX = Compose(memory.m_AvatarX, D);
}

void RetargetHumanPose(const AvatarConstant& constant, const AvatarInput& input, AvatarOutput& output, AvatarMemory& memory,
    AvatarWorkspace& workspace, bool inPlace)
{
    const HumanConstant* human = HumanOf(constant);
    if (human == nullptr || output.m_HumanPoseBaseOutput == nullptr || workspace.m_BodySkeletonPoseWs == nullptr)
        return;
    const xform X = memory.m_AvatarX;
    HumanPose scratch;
    InitHumanPose(scratch);
    HumanPose& first = *output.m_HumanPoseBaseOutput;
    HumanPose& second = *output.m_HumanPoseOutput;
    HumanPose& third = *output.m_HumanPoseMirrorOutput;
    if (inPlace)
    {
        CopyHumanPose(first, second, 0);
        RetargetHumanoid(*human, first, nullptr, X, third, *workspace.m_BodySkeletonPoseWs, *workspace.m_BodySkeletonPoseWsA);
    }
    else
    {
        CopyHumanPose(scratch, second, 0);
        RetargetHumanoid(*human, first, &scratch, X, third, *workspace.m_BodySkeletonPoseWs, *workspace.m_BodySkeletonPoseWsA);
    }
    // Must precede StabiliseFoot, which raises the weights of the feet again; clearing later would
    // switch its goals off for SolveHumanIK.
    ClearGoalWeights(third);
    if (input.m_Flags[3] != 0)
    {
        StabiliseFoot(1, constant, input, memory, workspace, output);
        StabiliseFoot(0, constant, input, memory, workspace, output);
    }
}

void StabiliseFoot(int32_t foot, const AvatarConstant& constant, const AvatarInput& input, AvatarMemory& memory,
    AvatarWorkspace& workspace, AvatarOutput& output)
{
    const HumanConstant* human = HumanOf(constant);
    if (human == nullptr || output.m_HumanPoseMirrorOutput == nullptr)
        return;
    const bool left = foot == 1;
    HumanGoal& goal = output.m_HumanPoseMirrorOutput->m_GoalArray[left ? kLeftFootGoal : kRightFootGoal];
    xform& F = left ? memory.m_LeftFootX : memory.m_RightFootX;
    xform& G = goal.m_X;
    const xform& Xo = memory.m_AvatarX;
    const xform& Xn = workspace.m_AvatarX;
    const float dt = input.m_DeltaTime;
    goal.m_WeightT = goal.m_WeightR = 1.0f;
    // Otherwise the goal keeps its retargeted transform and gets just the sideways shift below.
    // The test on dt also guards the divisions by it.
    if (input.m_Flags[0] != 0 && !memory.m_FirstEval && dt > 0.0f)
    {
        const MotionOutput* M = output.m_MotionOutput;
        const float speedT = M != nullptr ? (left ? M->m_LeftFootSpeedT : M->m_RightFootSpeedT) : 0.0f;
        const float speedR = M != nullptr ? (left ? M->m_LeftFootSpeedR : M->m_RightFootSpeedR) : 0.0f;
        // How far the foot may follow its goal this frame: as fast as the body moves plus its own speed.
        float4 d = RotateVector(QuatConj(F.q), G.t - F.t);
        const float dl = Length3(d);
        if (dl > 0.0f)
        {
            const float m = dl / dt;
            float a = Length3(RotateVector(QuatConj(Xo.q), Xn.t - Xo.t)) / dt + speedT;
            // A speed up to 0.1 holds the foot still, and one above 1 is doubled so that the foot
            // catches up. With dt = 0.02, a goal 0.1 away needs speed 5; a body speed of 0.5 plus
            // a foot speed of 0.3 allows 0.8, so the foot moves 0.016.
            a = a <= 0.1f ? 0.0f : (a > 1.0f ? 2.0f * a : a);
            d = d * ((a < m ? a : m) / m);
        }
        float4 rho = Angles(QuatMul(QuatConj(F.q), G.q));
        float4 r = QuatIdentity();
        const float rl = Length3(rho);
        if (rl > 0.0f)
        {
            const float m = rl / dt;
            float a = Length3(Angles(QuatMul(QuatConj(Xo.q), Xn.q))) / dt + speedR;
            // The same rule for turning, with limits of 10 and 100 degrees per second in radians.
            a = a <= 0.17453292f ? 0.0f : (a > 1.7453293f ? 2.0f * a : a);
            rho = rho * ((a < m ? a : m) / m);
            rho = float4(Wrap(rho.x()), Wrap(rho.y()), Wrap(rho.z()), 0.0f);
            r = FromAngles(rho);
        }
        else
            r = FromAngles(rho);
        F.t = F.t + RotateVector(F.q, F.s * d);
        F.q = QuatMul(F.q, r);
        // The remembered foot is taken before the spacing is added, so the shift does not build up
        // from frame to frame.
        G = F;
    }
    // Moves the right foot along its goal's own +z and the left along -z, with the vertical part
    // dropped. For an unrotated goal, unit scales and a spacing of 0.1 that is z + 0.1 and z -
    // 0.1.
    const float s = foot == 0 ? 1.0f : -1.0f;
    const float4 v = RotateVector(G.q, float4(0.0f, 0.0f, s, 0.0f));
    G.t = G.t + float4(v.x(), 0.0f, v.z(), 0.0f) * Xo.s * (human->scale * human->feetSpacing);
}

void SolveHumanIK(const AvatarConstant& constant, const AvatarInput&, AvatarOutput& output, xform feetX[2], AvatarWorkspace& workspace,
    bool force)
{
    const HumanConstant* human = HumanOf(constant);
    if (human == nullptr || output.m_HumanPoseMirrorOutput == nullptr || workspace.m_BodySkeletonPoseWs == nullptr)
        return;
    HumanPose& pose = *output.m_HumanPoseMirrorOutput;
    const float4 look = pose.m_LookAtWeight.Load();
    // The look-at counts when all four weights are positive, while for the goals a single positive
    // weight is enough.
    bool active = look.x() > 0.0f && look.y() > 0.0f && look.z() > 0.0f && look.w() > 0.0f;
    for (const HumanGoal& goal : pose.m_GoalArray)
        active = active || goal.m_WeightT > 0.0f || goal.m_WeightR > 0.0f || goal.m_HintWeightT > 0.0f;
    SkeletonPose& local = *workspace.m_BodySkeletonPoseWs;
    SkeletonPose& global = *workspace.m_BodySkeletonPoseWsA;
    local.m_X[0] = pose.m_RootX;
    if (active || force)
    {
        SkeletonPoseLocalToGlobal(*human->skeleton, local, global);
        // The hints are read from the global pose before the solver gets to change it, and are
        // stored even when no goal is active.
        if (force)
            for (uint32_t g = 0; g < kHumanGoalCount; ++g)
                pose.m_GoalArray[g].m_HintT.Store(GoalFromPose(*human, global, g));
        if (active)
            SolveHumanPoseIK(*human, pose, local, global, *workspace.m_BodySkeletonPoseWsB);
    }
    feetX[0] = pose.m_GoalArray[kLeftFootGoal].m_X;
    feetX[1] = pose.m_GoalArray[kRightFootGoal].m_X;
    // The weights serve one solve, so they have to be raised again before the next.
    ClearGoalWeights(pose);
}

void HumanPoseToSkeleton(const AvatarConstant& constant, const AvatarInput&, AvatarOutput& output, const xform& rootX,
    AvatarWorkspace& workspace)
{
    const HumanConstant* human = HumanOf(constant);
    if (human == nullptr || output.m_SkeletonPoseOutput == nullptr || workspace.m_BodySkeletonPoseWs == nullptr ||
        constant.m_HumanSkeletonIndexArray.count == 0 || constant.m_AvatarSkeleton.IsNull())
        return;
    const Skeleton& humanSkeleton = *human->skeleton;
    const Skeleton& avatarSkeleton = *constant.m_AvatarSkeleton;
    SkeletonPose& P = *output.m_SkeletonPoseOutput;
    SkeletonPose& W1 = *workspace.m_BodySkeletonPoseWsA;
    SkeletonPose& W2 = *workspace.m_BodySkeletonPoseWsB;
    const int32_t h = constant.m_HumanSkeletonIndexArray[0];
    CopySkeletonPose(*workspace.m_BodySkeletonPoseWs, W1);
    // The twist of arms and legs shared along their segments.
    DistributeLimbTwist(*human, W1, W2);
    // Avatar nodes with no human counterpart keep this reference pose, since the final copy goes
    // through the index map.
    CopySkeletonPose(*constant.m_AvatarSkeletonPose, P);
    P.m_X[0] = rootX;
    if (h < 0 || humanSkeleton.m_Count < 2)
        return;
    // In place: W1's node 1 and P's chain from h become global, then local again
    // under the avatar's own node h.
    SkeletonPoseGlobalOfChain(humanSkeleton, W1, W1, 1, 1);
    SkeletonPoseGlobalOfChain(avatarSkeleton, P, P, h, 0);
    W1.m_X[0] = P.m_X[size_t(h)];
    SkeletonPoseLocalOfChain(avatarSkeleton, P, P, h, 0);
    SkeletonPoseLocalOfChain(humanSkeleton, W1, W1, 1, 1);
    // The final copy writes node 0 of W1 to avatar node h, so it is given the avatar's own local
    // there and h comes out unchanged.
    W1.m_X[0] = P.m_X[size_t(h)];
    CopySkeletonPoseByIndex(W1, P, constant.m_HumanSkeletonIndexArray.count, constant.m_HumanSkeletonIndexArray.begin());
}
}
