#pragma once
// Arithmetic on human poses as the mixers, layer mixers and clip evaluators
// use it: construction, reset, copies, composition and difference,
// weighting, weighted accumulation, masked blending and mirroring. Every
// operation works in place on caller-owned records and allocates nothing.
#include <cstdint>

#include "Modules/Animation/gaitora/ClipMuscleConstant.h"
#include "Modules/Animation/gaitora/ControllerConstant.h"

namespace gaitora
{
// Mask bits: 0 root, 1-55 body muscles, 56-59 goals, 60/61 left/right hand,
// 62-82 translation offsets; bit k is bit k mod 32 of word k / 32.
bool HumanPoseMaskBit(const HumanPoseMask& mask, uint32_t bit);
void SetHumanPoseMaskBit(HumanPoseMask& mask, uint32_t bit, bool on);
bool IsFullHumanPoseMask(const HumanPoseMask& mask);

enum : uint32_t
{
    kMaskRootBit = 0,
    kMaskDoFBit = 1,
    kMaskGoalBit = 56,
    kMaskLeftHandBit = 60,
    kMaskRightHandBit = 61,
    kMaskTDoFBit = 62,
};

void InitHumanPose(HumanPose& pose);
void ResetHumanPose(HumanPose& pose);
void ZeroHumanPose(HumanPose& pose);
// Flag bit 0: only the muscles, finger values and translation offsets.
void CopyHumanPose(HumanPose& destination, const HumanPose& source, uint32_t flags);
void CopyHumanPoseMasked(HumanPose& destination, const HumanPose& source, const HumanPoseMask& mask);
void ResetHumanPoseMasked(HumanPose& pose, const HumanPoseMask& mask);
void AddHumanPose(HumanPose& destination, const HumanPose& a, const HumanPose& b);
void SubtractHumanPose(HumanPose& destination, const HumanPose& a, const HumanPose& b);
void WeightHumanPose(HumanPose& destination, const HumanPose& source, float weight);
void AccumulateHumanPose(HumanPose& accumulator, const HumanPose& pose, float weight);
void FinishHumanPoseAccumulation(HumanPose& accumulator, float weightSum);
void BlendHumanPose(HumanPose& destination, const HumanPose& source, const HumanPoseMask& mask, float weight);
void BlendHumanPoseAdditive(HumanPose& destination, const HumanPose& source, const HumanPoseMask& mask, float weight);
void MirrorHumanPose(HumanPose& pose);
}
