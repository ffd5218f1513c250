#pragma once
// The humanoid description of an avatar: which skeleton node plays each of
// the 25 human bones, the body's mass shares, limb twist shares and stretch
// allowances, the reference pose's root (centre of mass, body rotation) and
// the human scale; with the built-in bone and muscle name tables.
#include <cstdint>

#include "Modules/Animation/gaitora/human/Hand.h"

namespace gaitora
{
enum HumanBoneId : uint32_t
{
    kHips = 0, kLeftUpperLeg, kRightUpperLeg, kLeftLowerLeg, kRightLowerLeg, kLeftFoot, kRightFoot, kSpine, kChest,
    kUpperChest, kNeck, kHead, kLeftShoulder, kRightShoulder, kLeftUpperArm, kRightUpperArm, kLeftLowerArm,
    kRightLowerArm, kLeftHand, kRightHand, kLeftToes, kRightToes, kLeftEye, kRightEye, kJaw,
};

enum HumanGoalIndex : uint32_t
{
    kLeftFootGoal = 0, kRightFootGoal, kLeftHandGoal, kRightHandGoal,
};

// The human parent of a bone, -1 for the hips. The names are the built-in curve table's.
int32_t HumanBoneParent(uint32_t bone);

struct alignas(16) HumanConstant
{
    xform rootX;
    OffsetPtr<Skeleton> skeleton;
    // The reference pose, in local space.
    OffsetPtr<SkeletonPose> referencePose;
    OffsetPtr<Hand> leftHand;
    OffsetPtr<Hand> rightHand;
    int32_t boneIndex[kHumanBoneCount];
    float boneMass[kHumanBoneCount];
    float scale = 1.0f;
    float upperArmTwist = 0.5f;
    float foreArmTwist = 0.5f;
    float upperLegTwist = 0.5f;
    float lowerLegTwist = 0.5f;
    float armStretch = 0.05f;
    float legStretch = 0.05f;
    float feetSpacing = 0.0f;
    bool hasLeftHand = false;
    bool hasRightHand = false;
    bool hasTranslationDoF = false;

    bool Has(uint32_t bone) const { return boneIndex[bone] >= 0; }
    int32_t Node(uint32_t bone) const { return boneIndex[bone]; }
};

void InitHumanConstant(HumanConstant& human);
HumanConstant* CreateHumanConstant(Skeleton* skeleton, SkeletonPose* referencePose, RuntimeBaseAllocator& allocator);
// Releases the skeleton, the reference pose and both hands with the record; null does nothing.
void DestroyHumanConstant(HumanConstant* human, RuntimeBaseAllocator& allocator);

void FoldMissingBoneMass(HumanConstant& human);
float4 BoneMassPoint(const HumanConstant& human, const SkeletonPose& global, uint32_t bone);
float4 HumanCenterOfMass(const HumanConstant& human, const SkeletonPose& global);
float4 HumanBodyRotation(const HumanConstant& human, const SkeletonPose& global);
void SetupHumanFromPose(HumanConstant& human, const SkeletonPose& global);
float4 BoneFrameFromRotation(const HumanConstant& human, int32_t node, float4 rotation);
float4 RotationFromBoneFrame(const HumanConstant& human, int32_t node, float4 frame);
}
