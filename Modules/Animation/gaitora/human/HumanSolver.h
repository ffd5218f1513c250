#pragma once
// The humanoid's inverse kinematics: goal frames and hints, the weighted aim
// of a bone, twist shared along a limb, the two-bone limb solver (stretch,
// bend and swing, hint roll) and the look-at and goal pass over a skeleton
// pose. Everything works on caller-owned poses of the human's skeleton.
#include "Modules/Animation/gaitora/human/Human.h"

namespace gaitora
{
float4 GoalFrameOffset(uint32_t goal);
float4 GoalHintPosition(const HumanConstant& human, const SkeletonPose& global, uint32_t goal);
float4 AimBoneRotation(const xform& pivot, float4 origin, float4 frame, float4 axis, float4 target, float4 weight);
void ShareBoneTwist(const HumanConstant& human, SkeletonPose& local, SkeletonPose& scratch, uint32_t bone, uint32_t child,
    float4 share);
void ApplyGoalRotation(const HumanConstant& human, float4 rotation, uint32_t goal, SkeletonPose& local, const SkeletonPose& global,
    SkeletonPose& scratch);
void TransferEndTwistToMid(const HumanConstant& human, SkeletonPose& local, SkeletonPose& scratch, uint32_t mid, uint32_t end,
    int32_t iterations, float thresholdDegrees);

// The limb solver, on the root, mid and end nodes of one limb.
void StretchLimbToGoal(const Skeleton& skeleton, int32_t root, int32_t mid, int32_t end, float4 reach, float4 stretch,
    SkeletonPose& local, SkeletonPose& global);
// A zero-length segment leaves the limb as it is; a straight limb swings without bending.
void SolveLimbToGoal(const Skeleton& skeleton, int32_t root, int32_t mid, int32_t end, const xform& goal, SkeletonPose& local,
    SkeletonPose& global, float weight);
void TurnLimbToHint(const Skeleton& skeleton, int32_t root, int32_t mid, int32_t end, float4 hint, SkeletonPose& local,
    SkeletonPose& global, float weight, float threshold);

void SolveHumanLookAtAndGoals(const HumanConstant& human, const HumanPose& pose, SkeletonPose& local, SkeletonPose& global,
    SkeletonPose& scratch);
// The limbs' twist shared along their segments down to the hands, which keep
// their rotations.
void DistributeLimbTwist(const HumanConstant& human, SkeletonPose& local, SkeletonPose& scratch);

namespace human
{
float FastAcos(float c);
float FastPow4(float v);
}
}
