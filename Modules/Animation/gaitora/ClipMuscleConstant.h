#pragma once
// A clip's runtime constant: its sampled data, a humanoid delta pose, start,
// stop and foot transforms, timing values, an index table, per-value deltas and
// reference values, and its loop settings; with the human pose records inside
// it. In memory and in a blob every record has one layout; the sequential
// stored form is the clip's "m_MuscleClip".
#include <cstdint>
#include <vector>

#include "Modules/Animation/gaitora/ClipData.h"
#include "Modules/Animation/gaitora/ClipValues.h"

namespace gaitora
{
enum : uint32_t
{
    kHumanGoalCount = 4,
    kHumanMuscleCount = 55,
    kHumanTranslationCount = 21,
    kHandMuscleCount = 20,
    kClipIndexCount = 200,
};

struct HumanGoal
{
    xform m_X;
    float m_WeightT = 0.0f;
    float m_WeightR = 0.0f;
    float3 m_HintT;
    float m_HintWeightT = 0.0f;
};

struct HandPose
{
    xform m_GrabX;
    float m_DoFArray[kHandMuscleCount] = {};
    float m_Override = 0.0f;
    float m_CloseOpen = 0.0f;
    float m_InOut = 0.0f;
    float m_Grab = 0.0f;
};

struct HumanPose
{
    xform m_RootX;
    float3 m_LookAtPosition;
    float4s m_LookAtWeight;
    HumanGoal m_GoalArray[kHumanGoalCount];
    HandPose m_LeftHandPose;
    HandPose m_RightHandPose;
    float m_DoFArray[kHumanMuscleCount] = {};
    float3 m_TDoFArray[kHumanTranslationCount];
};

struct ClipMuscleConstant
{
    ClipMuscleConstant();

    HumanPose m_DeltaPose;
    xform m_StartX;
    xform m_StopX;
    xform m_LeftFootStartX;
    xform m_RightFootStartX;
    float3 m_AverageSpeed;
    OffsetPtr<Clip> m_Clip;
    float m_StartTime = 0.0f;
    float m_StopTime = 1.0f;
    float m_OrientationOffsetY = 0.0f;
    float m_Level = 0.0f;
    float m_CycleOffset = 0.0f;
    float m_AverageAngularSpeed = 0.0f;
    int32_t m_IndexArray[kClipIndexCount];
    BlobArray<ValueDelta> m_ValueArrayDelta;
    BlobArray<float> m_ValueArrayReferencePose;
    bool m_Mirror = false;
    bool m_LoopTime = false;
    bool m_LoopBlend = false;
    bool m_LoopBlendOrientation = false;
    bool m_LoopBlendPositionY = false;
    bool m_LoopBlendPositionXZ = false;
    bool m_StartAtOrigin = true;
    bool m_KeepOriginalOrientation = false;
    bool m_KeepOriginalPositionY = true;
    bool m_KeepOriginalPositionXZ = false;
    bool m_HeightFromFeet = false;
};
static_assert(sizeof(xform) == 48 && sizeof(HumanGoal) == 96 && sizeof(HandPose) == 144 && sizeof(HumanPose) == 1312 &&
              sizeof(ClipMuscleConstant) == 2400, "the muscle clip's blob records");

// A default constant (2400 bytes at 16) from the allocator; null when it runs out.
ClipMuscleConstant* CreateClipMuscleConstant(RuntimeBaseAllocator& allocator);

// Samples the clip at its start and stop times: every curve's value pair (the
// array taken from `allocator`), the body root at both ends and, for a
// humanoid clip, the pose from stop to start and the feet at the start.
void PrecomputeClipStartStop(ClipMuscleConstant& constant, bool human, RuntimeBaseAllocator& allocator);
// The root's average speed and angular speed over `sampleCount` steps between
// the start and stop times; zero for a clip whose times are equal.
void PrecomputeClipAverageSpeed(ClipMuscleConstant& constant, int sampleCount);

// Sequential stored form. The writer gives every fixed array its full capacity
// and an empty clip to a constant without one.
void WriteClipMuscleConstantStream(const ClipMuscleConstant& constant, std::vector<uint8_t>& stream);
// Reads into `constant`, its pieces from the allocator; false (with the reason)
// for a truncated stream, a fixed array longer than its capacity, or clip data
// the validator refuses.
bool ReadClipMuscleConstantStream(const uint8_t* data, size_t size, size_t& consumed, ClipMuscleConstant& constant,
    RuntimeBaseAllocator& allocator, const char** error = nullptr);

// Blob write pass: the record, then the clip and the two arrays' elements.
size_t WriteClipMuscleConstantBlob(BlobWriter& writer, const ClipMuscleConstant& constant);
// The byte count of the constant's blob image (the clip's "m_MuscleClipSize").
size_t ComputeMuscleClipSize(const ClipMuscleConstant& constant);

// Upgrades of older stored versions, for the readers that know the version.
// Version 1 and lower: the loop time follows the loop blend.
void UpgradeClipMuscleConstantLoopTime(ClipMuscleConstant& constant);
// Version 2 and lower: index entries 48 to 196 move up by three.
void UpgradeClipMuscleConstantIndexArray(ClipMuscleConstant& constant);
// Pose version 1 and lower with `entriesRead` translation entries (at most 20).
void UpgradeHumanPoseTDoF(HumanPose& pose, uint32_t entriesRead);
}
