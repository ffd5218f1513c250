/*
 * Turns a playback state into a sample time and gathers curve values into transforms and a
 * humanoid pose. The built-in entries have fixed slots in m_IndexArray, each holding a curve index
 * or -1, and the readers differ only in the small function that turns an index into a float.
 * Sampled, start and stop values therefore share one slot layout. EvaluateClipHumanPose expects
 * its values to be sampled already and calls ComputeClipTime just for the phase that weights the
 * loop correction.
 */
#include "Modules/Animation/gaitora/ClipReaders.h"

#include <algorithm>
#include <cmath>

#include "Modules/Animation/gaitora/ClipData.h"
#include "Modules/Animation/gaitora/SkeletonPoseSpace.h"
#include "Modules/Animation/gaitora/human/HumanPoseOps.h"

namespace gaitora
{
// With loop set, time 2.25, cycleOffset 0.5 and a clip from 1 to 3 s give 2.75: cycle 2, phase
// 0.75, sample time 2.5. A negative speed flips the phase to 0.25 and the time to 1.5. Without
// loop, cycle is 0 and cycleOffset has no effect.
float ComputeClipTime(bool loop, float& normalizedTime, float& cycle, bool negativeTime, float time, float startTime,
                      float stopTime, float cycleOffset, float speed, float frameRate)
{
    const float duration = stopTime - startTime;
    const float clamped = std::min(std::max(time, 0.0f), 1.0f);
    float whole;
    const float frac = std::modf(time + cycleOffset, &whole);
    cycle = loop ? whole : 0.0f;
    float phase = loop ? frac : clamped;
    // std::modf keeps the sign, so -0.3 leaves a fraction of -0.3; adding 1 makes it 0.7.
    if (loop && negativeTime)
        phase += 1.0f;
    if (std::signbit(speed))
        phase = 1.0f - phase;
    float sampleTime = duration * phase + startTime;
    if (frameRate > 0.0f && duration > 0.0f)
    {
        // Snapping to a frame can pass the clip's end: a clip from 0 to 0.96 s at 10 frames per
        // second snaps phase 1 to 1.0 s, so the phase derived back from it is clamped to 1.
        sampleTime = std::round(sampleTime * frameRate) / frameRate;
        normalizedTime = std::min(std::max((sampleTime - startTime) * (1.0f / duration), 0.0f), 1.0f);
    }
    else
        normalizedTime = phase;
    return sampleTime;
}

namespace
{
// The seventh slot of a transform is the quaternion's w, so a transform without curves reads as
// zero translation and identity rotation.
float Default(int32_t k, int32_t first) { return k - first == 6 ? 1.0f : 0.0f; }

template<class Read>
xform ReadXForm(const ClipMuscleConstant& constant, int32_t first, Read read)
{
    float v[7];
    for (int32_t k = 0; k < 7; ++k)
    {
        const int32_t index = constant.m_IndexArray[first + k];
        v[k] = index == -1 ? Default(first + k, first) : read(index);
    }
    xform x;
    x.t = float4(v[0], v[1], v[2], 0.0f);
    x.q = math::QuatNormalize(float4(v[3], v[4], v[5], v[6]));
    return x;
}

// Goal g takes seven slots from 14 + 7g, so goal 3 ends at 41, right before the muscles at 42.
// Here a missing muscle or translation curve reads 0, not the pose's earlier value.
template<class Read>
void ReadHumanPose(const ClipMuscleConstant& constant, HumanPose& pose, Read read)
{
    auto value = [&](int32_t k) {
        const int32_t index = constant.m_IndexArray[k];
        return index == -1 ? 0.0f : read(index);
    };
    pose.m_RootX = ReadXForm(constant, 7, read);
    for (int32_t g = 0; g < int32_t(kHumanGoalCount); ++g)
    {
        const xform goal = ReadXForm(constant, 14 + 7 * g, read);
        pose.m_GoalArray[g].m_X.t = goal.t;
        pose.m_GoalArray[g].m_X.q = goal.q;
    }
    for (int32_t j = 0; j < int32_t(kHumanMuscleCount); ++j)
        pose.m_DoFArray[j] = value(42 + j);
    for (int32_t k = 0; k < int32_t(kHandMuscleCount); ++k)
    {
        pose.m_LeftHandPose.m_DoFArray[k] = value(97 + k);
        pose.m_RightHandPose.m_DoFArray[k] = value(117 + k);
    }
    for (int32_t k = 0; k < int32_t(kHumanTranslationCount); ++k)
    {
        float3& t = pose.m_TDoFArray[k];
        t.x = value(137 + 3 * k);
        t.y = value(138 + 3 * k);
        t.z = value(139 + 3 * k);
        t.w = 0.0f;
    }
}

bool AnySet(const ClipMuscleConstant& constant, int32_t from, int32_t to)
{
    for (int32_t k = from; k <= to; ++k)
        if (constant.m_IndexArray[k] != -1)
            return true;
    return false;
}
}

xform ReadXFormFromValues(const ClipMuscleConstant& constant, const float* values, int32_t first)
{
    return ReadXForm(constant, first, [&](int32_t index) { return values[index]; });
}

xform ReadXFormFromDeltaStart(const ClipMuscleConstant& constant, int32_t first)
{
    return ReadXForm(constant, first, [&](int32_t index) { return constant.m_ValueArrayDelta[size_t(index)].m_Start; });
}

xform ReadXFormFromDeltaStop(const ClipMuscleConstant& constant, int32_t first)
{
    return ReadXForm(constant, first, [&](int32_t index) { return constant.m_ValueArrayDelta[size_t(index)].m_Stop; });
}

void ReadHumanPoseFromValues(const ClipMuscleConstant& constant, const float* values, HumanPose& pose)
{
    ReadHumanPose(constant, pose, [&](int32_t index) { return values[index]; });
}

void ReadHumanPoseFromDeltaStart(const ClipMuscleConstant& constant, HumanPose& pose)
{
    ReadHumanPose(constant, pose, [&](int32_t index) { return constant.m_ValueArrayDelta[size_t(index)].m_Start; });
}

void EvaluateClipHumanPose(const ClipMuscleConstant& constant, const ClipSampleInput& input, const float* values,
    const ClipMotionX& motion, HumanPose& pose, bool loop)
{
    float w = 0.0f, cycle = 0.0f;
    ComputeClipTime(loop, w, cycle, input.m_NormalizedTime < 0.0f, input.m_NormalizedTime, constant.m_StartTime,
        constant.m_StopTime, constant.m_CycleOffset + input.m_CycleOffset, input.m_Speed, input.m_FrameRate);
    ReadHumanPoseFromValues(constant, values, pose);
    if (loop && constant.m_LoopBlend)
    {
        HumanPose closing;
        InitHumanPose(closing);
        // The correction grows with the phase: none at w = 0, the whole delta pose at w = 1.
        WeightHumanPose(closing, constant.m_DeltaPose, w);
        AddHumanPose(pose, pose, closing);
    }
    if (constant.m_Mirror != input.m_Mirror)
        MirrorHumanPose(pose);
    // The root read from the curves is dropped here. This comes after mirroring, so the motion
    // record's root goes in as given, and before the goals, which are composed with the new root.
    pose.m_RootX = motion.m_BodyRootX;
    for (HumanGoal& goal : pose.m_GoalArray)
        goal.m_X = ComposeTransform(pose.m_RootX, goal.m_X);
}

// The ranges include both ends. Root slots 7 to 13 do not count as human curves.
bool HasMotionCurves(const ClipMuscleConstant& constant) { return AnySet(constant, 0, 6); }
bool HasRootCurves(const ClipMuscleConstant& constant) { return AnySet(constant, 7, 13); }
bool HasHumanCurves(const ClipMuscleConstant& constant) { return AnySet(constant, 14, int32_t(kClipIndexCount) - 1); }

uint32_t ClipCurveCount(const ClipMuscleConstant& constant)
{
    return constant.m_Clip.IsNull() ? 0 : GetClipCurveCount(*constant.m_Clip);
}
}
