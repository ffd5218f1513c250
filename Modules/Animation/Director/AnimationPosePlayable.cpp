/*
 * Keeps its own copy of a set of animation values with their mask and writes it out in the root
 * motion and animation passes. AllocateBindings makes the buffer, and both passes do nothing
 * without it. PrepareDefaultPose fills it through CapturePose while a capture is pending, and the
 * buffer then stays as it is until another capture is asked for. The mask always comes from the
 * buffer, while the values may come from the evaluation's defaults instead.
 */
#include "Modules/Animation/Director/AnimationPosePlayable.h"

#include "Modules/Animation/Director/AnimationPlayableEvaluation.h"
#include "Modules/Animation/gaitora/ValueArray.h"

using namespace gaitora;

AnimationPosePlayable::~AnimationPosePlayable()
{
    DestroyAnimationNodeValues(m_NodeValues, m_Allocator);
}

void AnimationPosePlayable::AllocateBindings(AnimatorPlayableDataSet& dataSet)
{
    // Existing values are kept, so a repeated call does not lose a captured pose.
    if (m_BindingsAllocated == 0 && m_NodeValues == nullptr && dataSet.values != nullptr)
        m_NodeValues = CreateAnimationNodeValues(dataSet.values, false, false, m_Allocator);
    AnimationPlayable::AllocateBindings(dataSet);
}

void AnimationPosePlayable::DeallocateBindings()
{
    DestroyAnimationNodeValues(m_NodeValues, m_Allocator);
    m_NodeValues = nullptr;
    AnimationPlayable::DeallocateBindings();
}

void AnimationPosePlayable::CapturePose(const AnimationNodeValues& source)
{
    // The pending mark stays set when a buffer is absent, so a later call can still take the pose.
    if (!m_CapturePending || m_NodeValues == nullptr || source.m_Values == nullptr || source.m_Mask == nullptr)
        return;
    ValueArrayCopy(*source.m_Values, *m_NodeValues->m_Values);
    CopyValueArrayMask(*source.m_Mask, *m_NodeValues->m_Mask);
    m_CapturePending = false;
}

void AnimationPosePlayable::PrepareDefaultPose(AnimatorPlayableDataSet& dataSet, AnimationNodeState& state)
{
    if (m_CapturePending && state.source != nullptr)
        CapturePose(*state.source);
    AnimationPlayable::PrepareDefaultPose(dataSet, state);
}

void AnimationPosePlayable::ProcessRootMotion(const AnimationPlayableEvaluationConstant& constant,
    const AnimationPlayableEvaluationInput& input, AnimationNodeValues& output)
{
    if (m_NodeValues == nullptr || output.m_Mask == nullptr || output.m_Values == nullptr)
        return;
    const ValueArray* source = m_UseDefaultValues && constant.m_DefaultValues != nullptr ? constant.m_DefaultValues : m_NodeValues->m_Values;
    if (constant.m_HasRootMotion)
    {
        CopyTripleMask(constant.m_RootMotionIndices, *m_NodeValues->m_Mask, *output.m_Mask);
        CopyTripleValues(constant.m_RootMotionIndices, *source, *output.m_Values);
    }
    if (input.m_Gravity != 0)
    {
        CopyFloatValuesMasked(*source, *output.m_Values, *m_NodeValues->m_Mask);
        OrValueArrayMask(*m_NodeValues->m_Mask, *output.m_Mask);
    }
    output.m_HasMotion = input.m_RootMotionUsed != 0;
}

void AnimationPosePlayable::ProcessAnimation(const AnimationPlayableEvaluationConstant& constant,
    const AnimationPlayableEvaluationInput&, AnimationNodeValues& output)
{
    if (m_NodeValues == nullptr || output.m_Mask == nullptr || output.m_Values == nullptr)
        return;
    OrValueArrayMask(*m_NodeValues->m_Mask, *output.m_Mask);
    // The root motion channels leave the mask before the copy, so the copy below does not write
    // them.
    if (constant.m_HasRootMotion)
        SetTripleMask(constant.m_RootMotionIndices, *output.m_Mask, false);
    const ValueArray* source = m_UseDefaultValues && constant.m_DefaultValues != nullptr ? constant.m_DefaultValues : m_NodeValues->m_Values;
    // Copies by the output's mask, so channels the output had marked before this call are written
    // too.
    ValueArrayCopyMasked(*source, *output.m_Values, *output.m_Mask);
}
