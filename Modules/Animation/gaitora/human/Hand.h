#pragma once
// A hand of the humanoid: the skeleton nodes of its fifteen finger bones, the
// names of fingers, phalanges and finger muscles, the default hand pose, and
// the two loops that set up the finger bones' muscle frames and turn the
// twenty finger muscle values into bone rotations.
#include <cstdint>

#include "Modules/Animation/gaitora/ClipMuscleConstant.h"
#include "Modules/Animation/gaitora/human/MuscleAxes.h"

namespace gaitora
{
enum : uint32_t
{
    kFingerCount = 5,
    kPhalangeCount = 3,
    kFingerMuscleCount = 4,
    kHandBoneCount = 15,
};

const char* FingerName(uint32_t finger);
const char* PhalangeName(uint32_t phalange);
const char* FingerMuscleName(uint32_t muscle);

// Bone index = finger x 3 + phalange; -1 marks a bone the skeleton lacks.
struct Hand
{
    int32_t m_HandBoneIndex[kHandBoneCount];
};

Hand* CreateHand(RuntimeBaseAllocator& allocator);
void DestroyHand(Hand* hand, RuntimeBaseAllocator& allocator);

void HandPoseDefault(HandPose& pose);
void CopyHandDoF(const HandPose& source, HandPose& destination);

const MuscleLimitDescription& FingerBoneLimitTemplate(uint32_t bone);
void HandSetupAxes(const Hand& hand, const SkeletonPose& referenceGlobal, Skeleton& skeleton, bool left);
void HandPoseToSkeleton(const Hand& hand, const Skeleton& skeleton, const HandPose& pose, SkeletonPose& local);

// The hand as the human's description and pose code know it.
using HandConstant = Hand;
inline void ReleaseHandConstant(HandConstant* hand, RuntimeBaseAllocator& allocator) { DestroyHand(hand, allocator); }
inline void InitHandPose(HandPose& pose) { HandPoseDefault(pose); }
inline void CopyHandPoseFingers(const HandPose& source, HandPose& destination) { CopyHandDoF(source, destination); }
inline void ApplyHandMuscles(const HandConstant& hand, const Skeleton& skeleton, const HandPose& pose, SkeletonPose& local)
{
    HandPoseToSkeleton(hand, skeleton, pose, local);
}
}
