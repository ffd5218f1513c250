#include "Modules/Animation/Director/AnimationClipPlayable.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "Modules/Animation/AnimationSetBinding.h"
#include "Modules/Animation/Director/AnimationPlayableEvaluation.h"
#include "Modules/Animation/gaitora/ClipData.h"
#include "Modules/Animation/gaitora/ClipValues.h"
#include "Modules/Animation/gaitora/human/HumanPoseOps.h"
#include "Modules/Animation/gaitora/RootMotionValues.h"
#include "Modules/Animation/gaitora/StateMachine.h"
#include "Modules/Animation/gaitora/memory/Allocator.h"
#include "Runtime/Animation/AnimationClip.h"

using namespace gaitora;

AnimationClipPlayable::AnimationClipPlayable(AnimationClip* clip) : m_Clip(clip)
{
    SetAnimationClip(clip);
}

AnimationClipPlayable::~AnimationClipPlayable()
{
    DeallocateBindings();
}

AnimationClip* AnimationClipPlayable::GetAnimationClip() const
{
    return m_Clip;
}

void AnimationClipPlayable::SetAnimationClip(AnimationClip* clip)
{
    m_Clip = clip;
    m_BoundObject = clip;
    m_Length = clip != nullptr ? clip->GetLength() : 0.0f;
    m_ClipLoops = clip != nullptr && clip->IsLooping();
    InvalidateBindings();
}

void AnimationClipPlayable::SetClipTimes(float previous, float current, bool loop, bool entered)
{
    m_PreviousTime = previous;
    m_CurrentTime = current;
    m_Loop = loop;
    m_Entered = entered;
}

namespace
{
// The most curves a clip's values for one evaluation keep on the stack.
constexpr uint32_t kStackCurves = 512;

// A looping clip wraps; one that does not holds its last values.
float WrappedTime(float length, float time, bool loop)
{
    if (length <= 0.0f)
        return 0.0f;
    return loop ? LoopedClipTime(time, length) : std::clamp(time, 0.0f, length);
}
}

float LoopedClipTime(float time, float length)
{
    const float x = std::max(0.0f, time);
    if (x < length)
        return x;
    // Below 2^29 passes the whole part of the rounded quotient is the count of
    // whole passes or one more (rounding never falls below a whole number),
    // n x length and x - n x length are exact in doubles, and the remainder
    // (a multiple of the length's last bit below the length) is a float: the
    // value fmod gives.
    const double q = double(x) / double(length);
    if (!(q < 536870912.0) || !(length > 0.0f))
        return std::fmod(x, length);
    const double n = double(int64_t(q));
    double r = double(x) - n * double(length);
    if (r < 0.0)
        r += double(length);
    return float(r);
}

float AnimationClipPlayable::GetSampleTime() const
{
    return WrappedTime(m_Length, m_CurrentTime + GetCycleOffsetTime(), m_Loop);
}

float AnimationClipPlayable::GetPreviousSampleTime() const
{
    return WrappedTime(m_Length, m_PreviousTime + GetCycleOffsetTime(), m_Loop);
}

float AnimationClipPlayable::LoopBlendWeight(const ClipMuscleConstant& muscle) const
{
    // The phase of the sample: a looping clip's stop values meet its start
    // values by adding phase x (start - stop), nothing at the start of a pass.
    if (!m_Loop || !muscle.m_LoopBlend || m_Length <= 0.0f)
        return 0.0f;
    return std::clamp(GetSampleTime() / m_Length, 0.0f, 1.0f);
}

namespace
{
std::atomic<uint32_t> s_BindingGenerations{0};

// Without its own gravity curve a clip lets gravity act when its height is
// baked into the pose (the motion then carries none).
float ClipSettingsGravityWeight(const ClipMuscleConstant& muscle, const AvatarConstant* avatar, bool humanoid)
{
    const float clipWeight = muscle.m_LoopBlendPositionY ? 1.0f : 0.0f;
    if (humanoid)
        return clipWeight;
    if (avatar == nullptr || IsHumanAvatar(*avatar) || avatar->m_RootMotionBoneIndex < 0)
        return 1.0f;
    return clipWeight;
}

// Reference values from the clip's stored start and stop values: an additive
// sample (the input's reserved byte) gives its difference to its reference
// pose, a blended loop (phase `w`) ends where it starts. With `floats` (the
// update pass's filter of them) the floats alone that it admits, else every value.
void ApplyReferencePose(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input,
    const ClipMuscleConstant& muscle, const ClipBindingIndices& bindings, float w, const uint8_t* floats, AnimationNodeValues& output)
{
    const bool additive = input.m_Reserved != 0;
    if ((!additive && w == 0.0f) || muscle.m_ValueArrayDelta.count < GetClipCurveCount(*muscle.m_Clip))
        return;
    memory::HeapAllocator temp(kMemTempJobAlloc);
    auto create = floats != nullptr ? &CreateFloatValueArray : &CreateValueArray;
    ValueArray* start = create(constant.m_Values, temp);
    ValueArray* stop = create(constant.m_Values, temp);
    ValueArray* referencePose = create(constant.m_Values, temp);
    if (start != nullptr && stop != nullptr && referencePose != nullptr)
    {
        const float* reference = muscle.m_ValueArrayReferencePose.count != 0 ? muscle.m_ValueArrayReferencePose.begin() : nullptr;
        if (floats != nullptr)
            FloatValuesFromValueDeltas(muscle.m_ValueArrayDelta.begin(), reference, bindings, floats, *start, *stop, *referencePose);
        else
            ValuesFromValueDeltas(muscle.m_ValueArrayDelta.begin(), reference, bindings, nullptr, *start, *stop, *referencePose);
        if (additive)
            (floats != nullptr ? &FloatValueArraySub : &ValueArraySub)(*referencePose, *output.m_Mask, *output.m_Values);
        else
            (floats != nullptr ? &FloatValueArrayAdditiveAdd : &ValueArrayAdditiveAdd)(*start, *stop, *output.m_Mask, *output.m_Values, w);
    }
    DestroyValueArray(referencePose, temp);
    DestroyValueArray(stop, temp);
    DestroyValueArray(start, temp);
}

// The clip's sampled "GravityWeight" value, when the pass evaluates it and the clip animates it.
bool EvaluatedGravityWeight(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input,
    const ClipBindingIndices& bindings, const float* values, float& weight)
{
    const int32_t g = constant.m_GravityWeightIndex;
    if (g < 0 || input.m_Gravity == 0 || input.m_ValueMask == nullptr || uint32_t(g) >= input.m_ValueMask->m_FloatValues.count ||
        !input.m_ValueMask->m_FloatValues[size_t(g)] || bindings.m_FloatCurveIndices == nullptr)
        return false;
    const int16_t curve = bindings.m_FloatCurveIndices[g];
    if (curve < 0)
        return false;
    weight = values[curve];
    return true;
}
}

void AnimationClipPlayable::AllocateBindings(AnimatorPlayableDataSet& dataSet)
{
    AnimationPlayable::AllocateBindings(dataSet);
    m_BindingGeneration = ++s_BindingGenerations;
    m_DataSet = &dataSet;
    AnimationClip* clip = m_Clip;
    m_BoundObject = clip;
    m_Length = clip != nullptr ? clip->GetLength() : 0.0f;
    m_ClipLoops = clip != nullptr && clip->IsLooping();
    if (clip != nullptr)
        clip->EnsureMuscleClip();
    const ClipMuscleConstant* muscle = clip != nullptr ? clip->GetValidMuscleClip() : nullptr;
    if (muscle == nullptr || muscle->m_Clip.IsNull())
        return;
    m_BoundClip = muscle->m_Clip.Get();
    // The clip's players read its streamed segments from one shared table.
    const StreamedClipSegments* shared = clip->GetStreamedSegments();
    m_ClipMemory = CreateClipMemory(*muscle->m_Clip, shared, m_Allocator);
    m_ClipOutput = CreateClipOutput(*muscle->m_Clip, m_Allocator);
    m_PreviousClipMemory = CreateClipMemory(*muscle->m_Clip, shared, m_Allocator);
    m_PreviousClipOutput = CreateClipOutput(*muscle->m_Clip, m_Allocator);
    const Clip& data = *muscle->m_Clip;
    const uint32_t curveCount = GetClipCurveCount(data);
    const uint32_t constants = curveCount - data.m_StreamedClip.curveCount - data.m_DenseClip.m_CurveCount;
    const bool denseWritten = data.m_DenseClip.m_CurveCount == 0 || data.m_DenseClip.m_FrameCount > 0;
    m_SampleOnStack = m_ClipMemory != nullptr && curveCount != 0 && curveCount <= kStackCurves;
    m_ZeroStackSample = m_ClipMemory == nullptr || !denseWritten ||
                        std::min(m_ClipMemory->m_ConstantCurveCount, data.m_ConstantClip.data.count) != constants;
}

void AnimationClipPlayable::DeallocateBindings()
{
    ReleaseClipOutput(m_ClipOutput, m_Allocator);
    ReleaseClipMemory(m_ClipMemory, m_Allocator);
    ReleaseClipOutput(m_PreviousClipOutput, m_Allocator);
    ReleaseClipMemory(m_PreviousClipMemory, m_Allocator);
    m_ClipOutput = nullptr;
    m_ClipMemory = nullptr;
    m_PreviousClipOutput = nullptr;
    m_PreviousClipMemory = nullptr;
    m_BoundClip = nullptr;
    m_DataSet = nullptr;
    m_SampleOnStack = false;
    AnimationPlayable::DeallocateBindings();
}

bool AnimationClipPlayable::GetFlatSampling(FlatSampling& sampling) const
{
    // The checks of ProcessAnimation before it samples, and its steps after.
    AnimationClip* clip = m_BoundObject;
    const ClipMuscleConstant* muscle = clip != nullptr ? clip->GetValidMuscleClip() : nullptr;
    if (muscle == nullptr || muscle->m_Clip.IsNull() || muscle->m_Clip.Get() != m_BoundClip || !m_SampleOnStack)
        return false;
    const AnimationSet* set = m_DataSet != nullptr && m_DataSet->animationSet != nullptr ? m_DataSet->animationSet->animationSet : nullptr;
    if (m_ClipMemory == nullptr || m_ClipOutput == nullptr || set == nullptr || m_ClipIndex < 0 || uint32_t(m_ClipIndex) >= set->m_ClipCount)
        return false;
    const uint32_t curveCount = GetClipCurveCount(*muscle->m_Clip);
    if (set->m_Clips[m_ClipIndex].m_CurveCount > curveCount || curveCount > kStackCurves)
        return false;
    // A loop blend may start with the next loop: the clip is left to its own pass.
    if (muscle->m_LoopBlend && muscle->m_ValueArrayDelta.count >= curveCount)
        return false;
    sampling.clip = muscle->m_Clip.Get();
    sampling.memory = m_ClipMemory;
    sampling.bindings = &set->m_Clips[m_ClipIndex].m_Bindings;
    sampling.lists = m_DataSet->animationSet->flatClips != nullptr ? &m_DataSet->animationSet->flatClips[m_ClipIndex] : nullptr;
    sampling.curveCount = curveCount;
    sampling.generation = m_BindingGeneration;
    sampling.time = GetSampleTime();
    sampling.zero = m_ZeroStackSample;
    sampling.extracted = m_MotionExtracted;
    return true;
}

bool AnimationClipPlayable::FlatSamplingHolds(uint32_t generation, const Clip* clip, float& time, bool& extracted) const
{
    if (generation != m_BindingGeneration || m_BoundObject == nullptr)
        return false;
    const ClipMuscleConstant* muscle = m_BoundObject->GetValidMuscleClip();
    if (muscle == nullptr || muscle->m_Clip.IsNull() || muscle->m_Clip.Get() != clip || clip != m_BoundClip)
        return false;
    time = GetSampleTime();
    extracted = m_MotionExtracted;
    return true;
}

// The floats the pass evaluates (the gravity weight) from the current sample,
// with the reference steps of the process pass.
void AnimationClipPlayable::WriteGravityValues(const AnimationPlayableEvaluationConstant& constant,
    const AnimationPlayableEvaluationInput& input, const ClipMuscleConstant& muscle, const ClipBindingIndices& bindings,
    AnimationNodeValues& output) const
{
    if (input.m_Gravity == 0 || input.m_ValueMask == nullptr || output.m_Values == nullptr || output.m_Mask == nullptr ||
        constant.m_DefaultValues == nullptr || input.m_ValueMask->m_FloatValues.count < output.m_Values->m_FloatValues.count)
        return;
    FloatValuesFromClip(*constant.m_DefaultValues, m_ClipOutput->m_Values, bindings, *output.m_Values, *output.m_Mask, false,
        input.m_ValueMask->m_FloatValues.begin());
    ApplyReferencePose(constant, input, muscle, bindings, LoopBlendWeight(muscle), input.m_ValueMask->m_FloatValues.begin(), output);
}

void AnimationClipPlayable::ProcessRootMotion(const AnimationPlayableEvaluationConstant& constant,
    const AnimationPlayableEvaluationInput& input, AnimationNodeValues& output)
{
    InitRootMotionResult(m_RootMotion);
    m_MotionExtracted = false;
    AnimationClip* clip = m_BoundObject;
    const ClipMuscleConstant* muscle = clip != nullptr ? clip->GetValidMuscleClip() : nullptr;
    const AnimationSet* set = m_DataSet != nullptr && m_DataSet->animationSet != nullptr ? m_DataSet->animationSet->animationSet : nullptr;
    const ValueIndexTriple& root = constant.m_RootMotionIndices;
    // Without root motion the pass still evaluates the clip's gravity weight.
    if (input.m_RootMotionUsed == 0)
    {
        if (input.m_Gravity != 0 && muscle != nullptr && !muscle->m_Clip.IsNull() && muscle->m_Clip.Get() == m_BoundClip &&
            m_ClipMemory != nullptr && m_ClipOutput != nullptr && set != nullptr && m_ClipIndex >= 0 && uint32_t(m_ClipIndex) < set->m_ClipCount &&
            set->m_Clips[m_ClipIndex].m_CurveCount <= GetClipCurveCount(*muscle->m_Clip))
        {
            EvaluateClip(*muscle->m_Clip, GetSampleTime(), *m_ClipMemory, *m_ClipOutput);
            WriteGravityValues(constant, input, *muscle, set->m_Clips[m_ClipIndex].m_Bindings, output);
        }
        return;
    }
    if (muscle == nullptr || muscle->m_Clip.IsNull() || muscle->m_Clip.Get() != m_BoundClip ||
        m_PreviousClipOutput == nullptr || set == nullptr || m_ClipIndex < 0 || uint32_t(m_ClipIndex) >= set->m_ClipCount ||
        (root.m_PositionIndex < 0 && root.m_QuaternionIndex < 0) || m_Length <= 0.0f)
        return;
    // Both ends of the frame's step: the generic root's values there, at the
    // clip's stop and start, give the delta, whole loops included.
    EvaluateClip(*muscle->m_Clip, GetPreviousSampleTime(), *m_PreviousClipMemory, *m_PreviousClipOutput);
    EvaluateClip(*muscle->m_Clip, GetSampleTime(), *m_ClipMemory, *m_ClipOutput);
    if (set->m_Clips[m_ClipIndex].m_CurveCount > GetClipCurveCount(*muscle->m_Clip))
        return;
    const ClipBindingIndices& bindings = set->m_Clips[m_ClipIndex].m_Bindings;
    RootMotionSample sample;
    RootMotionFromClip(root.m_PositionIndex, root.m_QuaternionIndex, *muscle, m_PreviousClipOutput->m_Values, m_ClipOutput->m_Values,
        bindings, sample);
    GenericRootReference reference;
    for (int i = 0; i < 4; ++i)
        reference.m_X[i] = sample.m_X[i];
    reference.m_HasPosition = sample.m_PositionFound;
    reference.m_HasRotation = sample.m_RotationFound;
    const float length = m_Length;
    ClipSampleInput sampleInput;
    sampleInput.m_NormalizedTime = m_CurrentTime / length;
    sampleInput.m_PreviousNormalizedTime = m_PreviousTime / length;
    sampleInput.m_Mirror = m_Mirror;
    sampleInput.m_CycleOffset = m_CycleOffset;
    ExtractClipRootMotion(*muscle, sampleInput, m_PreviousClipOutput->m_Values, m_ClipOutput->m_Values, &reference, m_RootMotion,
        m_Motion, constant.m_Humanoid, (m_Loop ? 1u : 0u) << kExtractLoopShift);
    if (!EvaluatedGravityWeight(constant, input, bindings, m_ClipOutput->m_Values, m_RootMotion.m_GravityWeight))
        m_RootMotion.m_GravityWeight = ClipSettingsGravityWeight(*muscle, input.m_AvatarConstant, constant.m_Humanoid);
    m_MotionExtracted = true;
    if (output.m_Values == nullptr || output.m_Mask == nullptr || constant.m_DefaultValues == nullptr)
        return;
    RootValuesFromClip(root.m_PositionIndex, root.m_QuaternionIndex, root.m_ScaleIndex, *constant.m_DefaultValues,
        m_ClipOutput->m_Values, bindings, *output.m_Values, *output.m_Mask, false);
    WriteGravityValues(constant, input, *muscle, bindings, output);
    const float w = LoopBlendWeight(*muscle);
    if (input.m_Reserved == 0 && w == 0.0f)
        return;
    // The root's share of the reference steps: its start, stop and reference
    // transforms from the clip's stored deltas.
    xform start, stop, referencePose;
    RootMotionFromValueDeltas(root.m_PositionIndex, root.m_QuaternionIndex, root.m_ScaleIndex, *muscle, bindings, nullptr, start, stop,
        referencePose);
    if (input.m_Reserved != 0)
        TripleSub(root, referencePose, *output.m_Values);
    else
        TripleAdditiveAdd(root, start, stop, *output.m_Values, w);
}

void AnimationClipPlayable::ProcessAnimation(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input,
    AnimationNodeValues& output)
{
    // The motion record of the update pass serves this evaluation only.
    struct ConsumeMotion
    {
        bool& extracted;
        ~ConsumeMotion() { extracted = false; }
    } consume{m_MotionExtracted};
    AnimationClip* clip = m_BoundObject;
    const ClipMuscleConstant* muscle = clip != nullptr ? clip->GetValidMuscleClip() : nullptr;
    // A clip whose runtime data was made anew since binding is bound again first.
    if (muscle != nullptr && !muscle->m_Clip.IsNull() && muscle->m_Clip.Get() != m_BoundClip && m_DataSet != nullptr)
    {
        AnimatorPlayableDataSet& dataSet = const_cast<AnimatorPlayableDataSet&>(*m_DataSet);
        DeallocateBindings();
        AllocateBindings(dataSet);
    }
    const AnimationSet* set = m_DataSet != nullptr && m_DataSet->animationSet != nullptr ? m_DataSet->animationSet->animationSet : nullptr;
    if (m_ClipMemory == nullptr || m_ClipOutput == nullptr || set == nullptr || m_ClipIndex < 0 || uint32_t(m_ClipIndex) >= set->m_ClipCount ||
        output.m_Values == nullptr || output.m_Mask == nullptr || constant.m_DefaultValues == nullptr)
        return;
    // Tables bound from other curves than the clip's own index nothing here.
    if (set->m_Clips[m_ClipIndex].m_CurveCount > GetClipCurveCount(*muscle->m_Clip))
        return;
    // The clip's values serve this evaluation alone: a clip of up to
    // kStackCurves curves is sampled into the stack, which stays in the cache
    // from one player to the next (zeroed where no part writes, as the
    // output's values there).
    float stackValues[kStackCurves];
    ClipOutput sampled;
    if (m_SampleOnStack)
    {
        if (m_ZeroStackSample)
            std::memset(stackValues, 0, GetClipCurveCount(*muscle->m_Clip) * sizeof(float));
        sampled.m_Values = stackValues;
    }
    else
        sampled.m_Values = m_ClipOutput->m_Values;
    EvaluateClip(*muscle->m_Clip, GetSampleTime(), *m_ClipMemory, sampled);
    const float* const values = sampled.m_Values;
    const ClipBindingIndices& bindings = set->m_Clips[m_ClipIndex].m_Bindings;
    ValuesFromClip(*constant.m_DefaultValues, values, bindings, 4, *output.m_Values, *output.m_Mask, false);
    // A humanoid's muscle curves make the clip's human pose.
    if (constant.m_Humanoid && output.m_HumanPose != nullptr)
    {
        ClipSampleInput sampleInput;
        sampleInput.m_NormalizedTime = m_Length > 0.0f ? m_CurrentTime / m_Length : 0.0f;
        sampleInput.m_PreviousNormalizedTime = m_Length > 0.0f ? m_PreviousTime / m_Length : 0.0f;
        sampleInput.m_Mirror = m_Mirror;
        sampleInput.m_CycleOffset = m_CycleOffset;
        // Without root motion this frame the body root is measured at the
        // current time alone (it does not depend on the previous one).
        if (!m_MotionExtracted)
        {
            RootMotionResult unused;
            ExtractClipRootMotion(*muscle, sampleInput, values, values, nullptr, unused, m_Motion, true,
                (m_Loop ? 1u : 0u) << kExtractLoopShift);
        }
        // A clip of muscles alone keeps the reference stance's body root (the
        // body at the humanoid's unit height), not one on the ground.
        if (!HasMotionCurves(*muscle) && !HasRootCurves(*muscle))
        {
            m_Motion.m_BodyRootX = ReadXFormFromValues(*muscle, values, 7);
            m_Motion.m_BodyRootX.t = float4(0.0f, 1.0f, 0.0f, 0.0f);
        }
        InitHumanPose(*output.m_HumanPose);
        EvaluateClipHumanPose(*muscle, sampleInput, values, m_Motion, *output.m_HumanPose, m_Loop);
        if (output.m_SecondHumanPose != nullptr)
            *output.m_SecondHumanPose = *output.m_HumanPose;
        output.m_HasHuman = true;
    }
    ApplyReferencePose(constant, input, *muscle, bindings, LoopBlendWeight(*muscle), nullptr, output);
}

void AnimationClipPlayable::CollectAnimationClips(dynamic_array<AnimationClip*>& clips)
{
    if (AnimationClip* clip = m_Clip)
        clips.push_back(clip);
}

void AnimationClipPlayable::CollectClipPlayables(dynamic_array<AnimationClipPlayable*>& playables)
{
    playables.push_back(this);
}

void AnimationClipPlayable::CollectAnimationEvents(dynamic_array<AnimationEventSource>& events, float weight)
{
    AnimationClip* clip = m_BoundObject;
    if (clip == nullptr || clip->GetEvents().empty())
        return;
    const bool entered = weight > 0.0f && m_EventWeight == 0.0f;
    const bool left = weight == 0.0f && m_EventWeight > 0.0f;
    m_EventWeight = weight;
    if (!(weight > 0.0f) && !entered && !left)
        return;
    AnimationEventSource source{this, weight};
    const float offset = GetCycleOffsetTime();
    source.from = m_PreviousTime + offset;
    source.to = m_CurrentTime + offset;
    // Coming in, an event at the very start fires too.
    if (entered)
        source.from -= m_Speed < 0.0f ? -1e-6f : 1e-6f;
    // The state left by a transition passes its events up to the transition's end only.
    if (left && m_Loop && m_StateMachineMemory != nullptr && m_Length > 0.0f)
    {
        const gaitora::StateMachineMemory& memory = *m_StateMachineMemory;
        // The exit time in the clip (a pass's end rather than the next's start), plus the duration.
        float exit = LoopedClipTime(memory.m_TransitionExitTime * m_Length + offset, m_Length);
        if (exit == 0.0f && memory.m_TransitionExitTime > 0.0f)
            exit = m_Length;
        const float within = exit + (memory.m_FixedDuration ? memory.m_TransitionDuration : memory.m_TransitionDuration * m_Length);
        // On the window's pass line: the transition ends within a frame of this window.
        float end = within + std::round((source.to - within) / m_Length) * m_Length;
        const float passes = std::round(end / m_Length);
        if (std::fabs(end - passes * m_Length) < 1e-6f)
            end = passes * m_Length;
        if (source.to >= end)
        {
            source.to = end;
            source.fire = end != passes * m_Length;
            source.from = std::min(source.from, source.to);
        }
    }
    events.push_back(source);
}
