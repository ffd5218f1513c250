#pragma once
// From a clip's playback state to the time it samples at, and the built-in
// curves (motion, root, goals, muscles) read out of a sampled value array or
// the clip's start and stop values. A missing curve reads its default; a
// rotation whose stored values are all 0 reads as the identity.
#include <cstdint>

#include "Modules/Animation/gaitora/ClipMuscleConstant.h"

namespace gaitora
{
// The playback state the clip playable fills per evaluation.
struct ClipSampleInput
{
    float m_NormalizedTime = 0.0f;
    float m_PreviousNormalizedTime = 0.0f;
    float m_Speed = 1.0f;
    bool m_Mirror = false;
    float m_CycleOffset = 0.0f;
    bool m_AccumulateCycles = false;
    bool m_RelativeToStart = true;
    float m_FrameRate = -1.0f;
};

// One clip playable's motion transforms of the last root-motion extraction:
// what goes to the generic root transform (its position and rotation when
// the flags say so), the body root relative to the motion transform (the
// humanoid pose's root), and the current, stop and start motion transforms.
struct ClipMotionX
{
    xform m_RootX;
    xform m_BodyRootX;
    xform m_CurrentX;
    xform m_StopX;
    xform m_StartX;
    bool m_HasPosition = false;
    bool m_HasRotation = false;
};

// The sample time in seconds; normalizedTime and cycle receive the phase and
// the whole cycles (cycles only when looping).
float ComputeClipTime(bool loop, float& normalizedTime, float& cycle, bool negativeTime, float time, float startTime,
                      float stopTime, float cycleOffset, float speed, float frameRate);

// The seven built-in entries from `first` (0 motion, 7 root, 14 + 7g goal g).
xform ReadXFormFromValues(const ClipMuscleConstant& constant, const float* values, int32_t first);
xform ReadXFormFromDeltaStart(const ClipMuscleConstant& constant, int32_t first);
xform ReadXFormFromDeltaStop(const ClipMuscleConstant& constant, int32_t first);
// The curve-driven fields of a pose; the others keep what the pose held.
void ReadHumanPoseFromValues(const ClipMuscleConstant& constant, const float* values, HumanPose& pose);
void ReadHumanPoseFromDeltaStart(const ClipMuscleConstant& constant, HumanPose& pose);

// The clip's humanoid pose at the input's time: the sampled pose, its loop
// closed by the clip's delta pose, mirrored when the clip and the input
// disagree, its root the motion record's body root with the goals under it.
void EvaluateClipHumanPose(const ClipMuscleConstant& constant, const ClipSampleInput& input, const float* values,
    const ClipMotionX& motion, HumanPose& pose, bool loop);

bool HasMotionCurves(const ClipMuscleConstant& constant);
bool HasRootCurves(const ClipMuscleConstant& constant);
bool HasHumanCurves(const ClipMuscleConstant& constant);
uint32_t ClipCurveCount(const ClipMuscleConstant& constant);
}
