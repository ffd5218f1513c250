#pragma once
// The rig an animator drives and the records around it: the avatar constant
// (skeleton, poses, an optional humanoid description and the root-motion
// chain), the animator's avatar input, memory, workspace and output, its
// evaluation output, and the node values every animation playable keeps.
// The constant is built at run time only; nothing stores it.
#include <cstdint>

#include "Modules/Animation/gaitora/ClipMuscleConstant.h"
#include "Modules/Animation/gaitora/Skeleton.h"
#include "Modules/Animation/gaitora/ValueArray.h"
#include "Modules/Animation/gaitora/human/Human.h"

namespace gaitora
{
// The humanoid description: its skeleton, that skeleton's reference pose and the rest.
typedef HumanConstant Human;
Human* CreateHuman(Skeleton* skeleton, SkeletonPose* pose, RuntimeBaseAllocator& allocator);
// Releases the skeleton, pose and hands with the record.
void DestroyHuman(Human* human, RuntimeBaseAllocator& allocator);
bool HasHumanNodes(const Human* human);

// The root motion of one evaluation: the frame's delta, the root at the
// sample, start and stop, and the previous root and feet (the humanoid part).
struct alignas(16) MotionOutput
{
    xform m_DX;
    xform m_MotionX;
    xform m_MotionStartX;
    xform m_MotionStopX;
    xform m_PrevRootX;
    xform m_PrevLeftFootX;
    xform m_PrevRightFootX;
    // The humanoid's pivot between the feet: non-zero enables it; its factor;
    // how fast each foot may follow its goal (translation, rotation).
    float m_PivotEnable = 0.0f;
    float m_PivotFactor = 0.0f;
    float m_LeftFootSpeedT = 0.0f;
    float m_LeftFootSpeedR = 0.0f;
    float m_RightFootSpeedT = 0.0f;
    float m_RightFootSpeedR = 0.0f;
    // How much gravity acts on the moved object (1 all, 0 the motion's own height).
    float m_GravityWeight = 1.0f;
};
static_assert(sizeof(MotionOutput) == 368, "the motion output record");
void ResetMotionOutput(MotionOutput& output);
// The delta and root transforms; with `humanoid` the feet too.
void CopyMotionOutputMasked(MotionOutput& destination, const MotionOutput& source, bool humanoid);

struct AvatarConstant
{
    OffsetPtr<Skeleton> m_AvatarSkeleton;
    OffsetPtr<SkeletonPose> m_AvatarSkeletonPose;
    OffsetPtr<SkeletonPose> m_DefaultPose;
    BlobArray<uint32_t> m_SkeletonNameIDArray;
    OffsetPtr<Human> m_Human;
    BlobArray<int32_t> m_HumanSkeletonIndexArray;
    BlobArray<int32_t> m_HumanSkeletonReverseIndexArray;
    int32_t m_RootMotionBoneIndex = -1;
    xform m_RootMotionBoneX;
    OffsetPtr<Skeleton> m_RootMotionSkeleton;
    OffsetPtr<SkeletonPose> m_RootMotionSkeletonPose;
    BlobArray<int32_t> m_RootMotionSkeletonIndexArray;
};

struct AvatarInput
{
    float m_DeltaTime = 0.0f;
    int32_t m_TargetIndex = -1;
    float m_TargetTime = 1.0f;
    float m_FeetPivotCorrection = 1.0f;
    // Byte 0: stabilise the feet; byte 3: switch the feet.
    uint8_t m_Flags[8] = {};
};

struct alignas(16) AvatarMemory
{
    xform m_AvatarX;
    xform m_LeftFootX;
    xform m_RightFootX;
    float4 m_Pivot = float4(0.0f, 0.0f, 0.0f, 0.0f);
    float m_PivotWeight = 0.5f;
    bool m_FirstEval = true;
    bool m_SkeletonPoseOutputReady = false;
};

struct alignas(16) AvatarWorkspace
{
    SkeletonPose* m_BodySkeletonPoseWs = nullptr;
    SkeletonPose* m_BodySkeletonPoseWsA = nullptr;
    SkeletonPose* m_BodySkeletonPoseWsB = nullptr;
    xform m_AvatarX;
    bool m_IKOnFeet = false;
    bool m_LeftFootIK = false;
    // Set when an animator comes into view: its passes run once more while it
    // is culled, until a frame with time passing has run.
    bool m_ForcedUpdate = false;
    // Set when the process pass wrote this frame's global skeleton pose.
    bool m_PoseWritten = false;
};

struct AvatarOutput
{
    ValueArray* m_DynamicValuesOutput = nullptr;
    ValueArrayMask* m_DynamicValuesMask = nullptr;
    SkeletonPose* m_SkeletonPoseOutput = nullptr;
    AffinePose* m_SkeletonMatrixPoseOutput = nullptr;
    MotionOutput* m_MotionOutput = nullptr;
    HumanPose* m_HumanPoseBaseOutput = nullptr;
    HumanPose* m_HumanPoseOutput = nullptr;
    HumanPose* m_HumanPoseMirrorOutput = nullptr;
};

struct AnimatorEvaluationOutput
{
    ValueArray* m_Values = nullptr;
    ValueArrayMask* m_Mask = nullptr;
    void* m_Reserved0 = nullptr;
    void* m_Reserved1 = nullptr;
    MotionOutput* m_MotionOutput = nullptr;
};

struct AnimationNodeValues
{
    ValueArray* m_Values = nullptr;
    ValueArrayMask* m_Mask = nullptr;
    MotionOutput* m_MotionOutput = nullptr;
    bool m_HasMotion = false;
    uint8_t m_Reserved[7] = {};
    HumanPose* m_HumanPose = nullptr;
    HumanPose* m_SecondHumanPose = nullptr;
    bool m_HasHuman = false;
};

// Takes the given pieces (any may be null); maps the human's skeleton onto the
// avatar's by node identifier, or the root-motion chain when there is no human.
AvatarConstant* CreateAvatarConstant(Skeleton* skeleton, SkeletonPose* skeletonPose, SkeletonPose* defaultPose, Human* human,
    Skeleton* rootMotionSkeleton, int32_t rootMotionBoneIndex, const xform& rootMotionBoneX, RuntimeBaseAllocator& allocator);
void DestroyAvatarConstant(AvatarConstant* constant, RuntimeBaseAllocator& allocator);
bool IsHumanAvatar(const AvatarConstant& constant);

AvatarInput* CreateAvatarInput(RuntimeBaseAllocator& allocator);
void DestroyAvatarInput(AvatarInput* input, RuntimeBaseAllocator& allocator);
AvatarMemory* CreateAvatarMemory(RuntimeBaseAllocator& allocator);
void DestroyAvatarMemory(AvatarMemory* memory, RuntimeBaseAllocator& allocator);
AvatarWorkspace* CreateAvatarWorkspace(const AvatarConstant& constant, RuntimeBaseAllocator& allocator);
void DestroyAvatarWorkspace(AvatarWorkspace* workspace, RuntimeBaseAllocator& allocator);
AvatarOutput* CreateAvatarOutput(const AvatarConstant& constant, bool humanoidOnly, RuntimeBaseAllocator& allocator);
void DestroyAvatarOutput(AvatarOutput* output, RuntimeBaseAllocator& allocator);

void CreateAnimatorEvaluationOutput(AnimatorEvaluationOutput& output, const ValueArrayConstant* values, RuntimeBaseAllocator& allocator);
void DestroyAnimatorEvaluationOutput(AnimatorEvaluationOutput& output, RuntimeBaseAllocator& allocator);

AnimationNodeValues* CreateAnimationNodeValues(const ValueArrayConstant* values, bool humanoid, bool singlePose,
    RuntimeBaseAllocator& allocator);
void DestroyAnimationNodeValues(AnimationNodeValues* values, RuntimeBaseAllocator& allocator);
void CopyAnimationNodeValues(const AnimationNodeValues& source, AnimationNodeValues& destination, bool humanoid,
    const ValueArrayMask* mask);
void CopyMotionOutput(const AnimationNodeValues& source, AnimationNodeValues& destination, bool humanoid);
void CopyHumanPoses(const AnimationNodeValues& source, AnimationNodeValues& destination);
void ResetNodeMotion(AnimationNodeValues& values);
void ResetNodeHumanPoses(AnimationNodeValues& values);

// The first frame lasts while the time step is 0.
void UpdateAvatarFirstFrame(AvatarMemory& memory, float deltaTime);

// Rewrites the root-motion bone's values in `values` as seen from the avatar
// root placed at `rootX`: `triples` are the avatar skeleton nodes' value
// indices, `local` and `global` poses of the root-motion skeleton.
void ComputeRootMotionNodeValues(const AvatarConstant& constant, const ValueIndexTriple* triples, const xform& rootX,
    ValueArray& values, SkeletonPose& local, SkeletonPose& global);

// The pose space conversions by the names the avatar records use.
void SkeletonPoseLocalToGlobal(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global);
void SkeletonPoseGlobalOfChain(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global, int32_t node, int32_t stop);
void SkeletonPoseLocalOfChain(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local, int32_t node, int32_t stop);
}
