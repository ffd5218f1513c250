#pragma once
// Retargeting: a human pose in muscle space becomes the local skeleton pose
// of one avatar. The body root is placed in the world, the body translation
// and the goals are scaled by the human scale, every human bone takes its
// rotation from its muscles, translation offsets apply, and the hips are
// placed so that the body's centre of mass sits at the pose's root.
#include "Modules/Animation/gaitora/human/Human.h"

namespace gaitora
{
// The body muscle feeding lane 0-2 of a bone's muscle vector, -1 for none.
int32_t HumanBoneMuscle(uint32_t bone, uint32_t lane);
void FoldMissingBoneMuscles(const HumanConstant& human, HumanPose& pose);
void ApplyBoneMuscles(const HumanConstant& human, const HumanPose& pose, SkeletonPose& local, uint32_t bone);
void ApplyBodyMuscles(const HumanConstant& human, const HumanPose& pose, SkeletonPose& local);
void ApplyTranslationDoF(const HumanConstant& human, const HumanPose& pose, const SkeletonPose& reference, SkeletonPose& local,
    SkeletonPose& global);
// `poseB` (may be null) gives the limbs, hands, offsets and goals; `poseA` the body's placement and the rest.
// `scratch` keeps the root and goals in world space and the muscles applied.
void HumanPoseToSkeletonPose(const HumanConstant& human, const HumanPose& poseA, const HumanPose* poseB, const xform& avatarX,
    HumanPose& scratch, SkeletonPose& local, SkeletonPose& global);
}
