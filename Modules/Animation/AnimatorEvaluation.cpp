#include "Modules/Animation/AnimatorEvaluation.h"

#include "Modules/Animation/Director/AnimationPlayable.h"
#include "Modules/Animation/Director/AnimatorControllerPlayable.h"
#include "Modules/Animation/gaitora/AvatarEvaluation.h"
#include "Modules/Animation/gaitora/RootMotion.h"
#include "Modules/Animation/gaitora/Skeleton.h"
#include "Modules/Animation/gaitora/SkeletonPoseSpace.h"
#include "Modules/Animation/gaitora/memory/Allocator.h"

using namespace gaitora;

namespace
{
void NoCallback(const AnimationPlayableEvaluationConstant&, AnimationPlayableEvaluationInput&, AnimationNodeValues&,
    const AnimationNodeValues*, float)
{
}

// Where the pass's own values are left unset, the defaults hold.
void FillDefaults(const AnimationPlayableEvaluationConstant& constant, AnimationPlayableEvaluationInput& input, AnimationNodeValues& out)
{
    if (out.m_Mask == nullptr || out.m_Values == nullptr || input.m_ValueMask == nullptr || constant.m_DefaultValues == nullptr)
        return;
    ValueArrayFillUnset(*constant.m_DefaultValues, *input.m_ValueMask, *out.m_Values, *out.m_Mask);
}

// The motion output is read after the update pass only with root motion
// (a humanoid's avatar steps read it too): without them its 368 bytes are
// left as they are, which no later step reads.
void ResetMotionForUpdate(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input,
    AnimationNodeValues& target)
{
    if (input.m_RootMotionUsed != 0 || constant.m_Humanoid)
        ResetNodeMotion(target);
    else
        target.m_HasMotion = false;
}

void UpdateBegin(const AnimationPlayableEvaluationConstant& constant, AnimationPlayableEvaluationInput& input, AnimationNodeValues& target,
    const AnimationNodeValues*, float)
{
    if (input.m_Mode != 0)
        return;
    ResetMotionForUpdate(constant, input, target);
    if ((constant.m_HasRootMotion || input.m_Gravity != 0) && target.m_Mask != nullptr)
        SetValueArrayMask(*target.m_Mask, false);
}

void UpdateEnd(const AnimationPlayableEvaluationConstant& constant, AnimationPlayableEvaluationInput& input, AnimationNodeValues& out,
    const AnimationNodeValues*, float)
{
    if (constant.m_HasRootMotion || input.m_Gravity != 0)
        FillDefaults(constant, input, out);
}

void ProcessBegin(const AnimationPlayableEvaluationConstant& constant, AnimationPlayableEvaluationInput& input,
    AnimationNodeValues& target, const AnimationNodeValues*, float)
{
    if (input.m_Mode != 0)
        return;
    if (target.m_Mask != nullptr)
        SetValueArrayMask(*target.m_Mask, false);
    if (constant.m_Humanoid)
        ResetNodeHumanPoses(target);
}

void ProcessEnd(const AnimationPlayableEvaluationConstant& constant, AnimationPlayableEvaluationInput& input, AnimationNodeValues& out,
    const AnimationNodeValues*, float)
{
    FillDefaults(constant, input, out);
}
}

void AnimatorEvaluation::PrepareInput(const AnimationPlayableEvaluationConstant& constant, TransformAccess access,
    AnimationPlayableEvaluationInput& input, bool rootMotionUsed, bool update)
{
    // The update pass's steps read the mask only with root motion or gravity;
    // without them it keeps the process pass's form from one frame to the next.
    const uint8_t form = update ? 1 : 2;
    const bool read = !update || constant.m_HasRootMotion || constant.m_GravityWeightIndex >= 0;
    if (input.m_ValueMask != nullptr && read && input.m_ValueMaskForm != form)
    {
        input.m_ValueMaskForm = form;
        SetValueArrayMask(*input.m_ValueMask, !update);
        SetTripleMask(constant.m_RootMotionIndices, *input.m_ValueMask, update);
        if (constant.m_GravityWeightIndex >= 0 && uint32_t(constant.m_GravityWeightIndex) < input.m_ValueMask->m_FloatValues.count)
            input.m_ValueMask->m_FloatValues[size_t(constant.m_GravityWeightIndex)] = update ? 1 : 0;
    }
    input.m_Gravity = constant.m_GravityWeightIndex >= 0 && update ? 1 : 0;
    input.m_Reserved = 0;
    input.m_PreviousOutput = nullptr;
    input.m_TransformAccess = access;
    input.m_RootMotionUsed = rootMotionUsed ? 1 : 0;
    input.m_Second = 0;
    input.m_Pointer = nullptr;
}

void AnimatorEvaluation::EvaluateInputs(AnimatorEvaluationRecord& record, AnimationNodeValues& output, InputCallback begin,
    InputCallback blend, InputCallback end, PlayableOperation operation)
{
    const AnimationPlayableEvaluationConstant& constant = *record.constant;
    AnimationPlayableEvaluationInput& input = *record.input;
    const bool shortcut = record.inputs.size() == 1 && record.inputs[0].weight == 1.0f;
    memory::HeapAllocator local(kMemAnimation);
    AnimationNodeValues* accumulator = nullptr;
    AnimationNodeValues* single = nullptr;
    ValueArrayWeight* weights = nullptr;
    if (!shortcut)
    {
        accumulator = CreateAnimationNodeValues(constant.m_Values, constant.m_Humanoid, false, local);
        single = CreateAnimationNodeValues(constant.m_Values, constant.m_Humanoid, false, local);
        weights = CreateValueArrayWeight(constant.m_Values, local);
        if (accumulator == nullptr || single == nullptr || weights == nullptr || accumulator->m_Mask == nullptr)
        {
            DestroyValueArrayWeight(weights, local);
            DestroyAnimationNodeValues(single, local);
            DestroyAnimationNodeValues(accumulator, local);
            return;
        }
        SetValueArrayMask(*accumulator->m_Mask, false);
    }
    bool first = true;
    for (const AnimatorPlayableInput& entry : record.inputs)
    {
        AnimationPlayable* playable = entry.playable;
        if (playable == nullptr)
            continue;
        input.m_Mode = entry.mode;
        if (playable->BindingsPending() && record.dataSet != nullptr)
            playable->PrepareBindings(*record.dataSet);
        // The update pass freezes the poses its tree asks for before it evaluates.
        if (operation == &AnimationPlayable::ProcessRootMotion && playable->m_DefaultPosePending != 0 && record.dataSet != nullptr)
        {
            AnimationNodeState state;
            playable->PrepareDefaultPose(*record.dataSet, state);
        }
        AnimationNodeValues& target = shortcut ? output : *single;
        if (!shortcut)
        {
            input.m_PreviousOutput = first ? nullptr : accumulator;
            if (entry.mode == 1 && !first)
                CopyAnimationNodeValues(*accumulator, *single, constant.m_Humanoid, nullptr);
        }
        begin(constant, input, target, nullptr, entry.weight);
        (playable->*operation)(constant, input, target);
        if (!shortcut)
        {
            blend(constant, input, *accumulator, single, entry.weight);
            if (single->m_Values != nullptr && single->m_Mask != nullptr && accumulator->m_Values != nullptr)
                ValueArrayBlendAccumulate(*single->m_Values, *single->m_Mask, *accumulator->m_Values, *accumulator->m_Mask, *weights,
                    entry.weight);
        }
        first = false;
    }
    if (!shortcut)
    {
        input.m_PreviousOutput = nullptr;
        if (output.m_Values != nullptr && accumulator->m_Values != nullptr)
        {
            ValueArrayBlendEnd(constant.m_DefaultValues, *accumulator->m_Mask, *weights, *accumulator->m_Values);
            CopyAnimationNodeValues(*accumulator, output, constant.m_Humanoid, nullptr);
        }
        DestroyValueArrayWeight(weights, local);
        DestroyAnimationNodeValues(single, local);
        DestroyAnimationNodeValues(accumulator, local);
    }
    end(constant, input, output, nullptr, 1.0f);
}

void AnimatorEvaluation::UpdateStateMachines(AnimatorEvaluationRecord& record, bool onMainThread)
{
    for (const AnimatorPlayableInput& entry : record.inputs)
    {
        if (entry.playable == nullptr)
            continue;
        // The animator's own controller (the usual lone input) collects itself alone.
        if (entry.playable == record.ownController)
        {
            AnimatorControllerPlayable* controller = static_cast<AnimatorControllerPlayable*>(entry.playable);
            if (controller->StepsOnMainThread() == onMainThread)
                controller->UpdateStateMachines(record.deltaTime, record.ownControllerID, record.ownConstant);
            continue;
        }
        // Kept per thread: the pass runs every frame on any worker.
        static thread_local dynamic_array<AnimatorControllerPlayable*> controllers(kMemAnimation);
        controllers.clear();
        entry.playable->CollectControllerPlayables(controllers);
        for (AnimatorControllerPlayable* controller : controllers)
            if (controller->StepsOnMainThread() == onMainThread)
                controller->UpdateStateMachines(record.deltaTime, controller == record.ownController ? record.ownControllerID : 0,
                    record.ownConstant);
    }
}

void AnimatorEvaluation::UpdatePass(Animator&, AnimatorEvaluationRecord& record)
{
    AnimatorRootMotionResults* results = record.rootMotion;
    if (results != nullptr && !record.rootMotionCleared)
    {
        record.rootMotionCleared = true;
        results->deltaPosition = float4(0.0f, 0.0f, 0.0f, 0.0f);
        results->deltaRotation = math::QuatIdentity();
        results->velocity = float4(0.0f, 0.0f, 0.0f, 0.0f);
        results->angularVelocity = float4(0.0f, 0.0f, 0.0f, 0.0f);
        results->gravityWeight = 1.0f;
    }
    // The controllers' state machines step first: the root motion and the
    // events of the frame come from the states they are in afterwards.
    UpdateStateMachines(record, false);
    PrepareInput(*record.constant, record.transformAccess, *record.input, record.input->m_RootMotionUsed != 0, true);
    // A lone input at full weight is evaluated into the output, which its begin step resets.
    const bool resetByBegin = record.inputs.size() == 1 && record.inputs[0].weight == 1.0f && record.inputs[0].playable != nullptr &&
                              record.inputs[0].mode == 0;
    if (!resetByBegin)
        ResetMotionForUpdate(*record.constant, *record.input, *record.output);
    // Without root motion and gravity no step of this pass reads or marks the
    // output's mask, and the lone input's process pass begins by clearing it:
    // it is left to that.
    const bool maskUnread = resetByBegin && !record.constant->m_HasRootMotion && record.input->m_Gravity == 0;
    if (record.output->m_Mask != nullptr && !maskUnread)
        SetValueArrayMask(*record.output->m_Mask, false);
    EvaluateInputs(record, *record.output, &UpdateBegin, &NoCallback, &UpdateEnd, &AnimationPlayable::ProcessRootMotion);
    if (results == nullptr || record.avatarMemory == nullptr || record.output->m_MotionOutput == nullptr || record.input->m_RootMotionUsed == 0)
        return;
    record.rootMotionCleared = false;
    // The avatar steps read the evaluation's motion output.
    AvatarOutput steps;
    if (record.avatarOutput != nullptr)
        steps = *record.avatarOutput;
    steps.m_MotionOutput = record.output->m_MotionOutput;
    AvatarInput defaultInput;
    const AvatarInput& avatarInput = record.avatarInput != nullptr ? *record.avatarInput : defaultInput;
    if (record.avatar != nullptr && record.avatarWorkspace != nullptr)
        PredictAvatarX(*record.avatar, avatarInput, *record.avatarMemory, *record.avatarWorkspace, steps);
    // A generic rig: the human scale is 1. The motion is turned into the
    // parent's space by the root's pose X, which then moves by it.
    const MotionOutput& M = *record.output->m_MotionOutput;
    xform& X = record.avatarMemory->m_AvatarX;
    const float dt = record.deltaTime;
    results->deltaPosition = RotateVector(X.q, X.s * M.m_DX.t);
    results->deltaRotation = math::QuatNormalize(M.m_DX.q);
    results->gravityWeight = M.m_GravityWeight;
    if (dt > 0.0f)
    {
        results->velocity = results->deltaPosition * (1.0f / dt);
        RootMotionResult step;
        step.m_DeltaRotation = results->deltaRotation;
        step.m_ElapsedTime = dt;
        results->angularVelocity = RotateVector(X.q, RootMotionAngularVelocity(step));
    }
    if (record.avatar != nullptr && record.avatarWorkspace != nullptr)
        CommitAvatarX(*record.avatar, avatarInput, steps, *record.avatarMemory, *record.avatarWorkspace);
    else
    {
        X.t = X.t + results->deltaPosition;
        X.q = math::QuatNormalize(math::QuatMul(X.q, results->deltaRotation));
    }
    results->pivotPosition = X.t + RotateVector(X.q, X.s * record.avatarMemory->m_Pivot);
    results->bodyPosition = X.t;
    results->bodyRotation = X.q;
}

void AnimatorEvaluation::ProcessPass(AnimatorEvaluationRecord& record)
{
    // A generic rig whose root motion comes from a bone below the root: the
    // root took the bone's motion, so the bone's values are seen from the root
    // where the motion put it (read before the blend, which may reset the
    // output's motion). Without root motion nothing of this is read.
    const AvatarConstant* avatar = record.input->m_AvatarConstant;
    AnimationNodeValues& out = *record.output;
    const Skeleton* chain = record.input->m_RootMotionUsed != 0 && avatar != nullptr ? avatar->m_RootMotionSkeleton.Get() : nullptr;
    const bool fromBone = chain != nullptr && chain->m_Count != 0 && avatar->m_RootMotionBoneIndex >= 0 && !IsHumanAvatar(*avatar) &&
                          record.nodeValueIndices != nullptr && out.m_Values != nullptr && out.m_MotionOutput != nullptr;
    const xform rootX = fromBone ? out.m_MotionOutput->m_MotionX : xform();
    PrepareInput(*record.constant, record.transformAccess, *record.input, record.input->m_RootMotionUsed != 0, false);
    EvaluateInputs(record, *record.output, &ProcessBegin, &NoCallback, &ProcessEnd, &AnimationPlayable::ProcessAnimation);
    if (!fromBone)
        return;
    memory::HeapAllocator temp(kMemTempJobAlloc);
    SkeletonPose* local = AllocateSkeletonPose(*chain, temp);
    SkeletonPose* global = AllocateSkeletonPose(*chain, temp);
    if (local != nullptr && global != nullptr)
        ComputeRootMotionNodeValues(*avatar, record.nodeValueIndices, rootX, *out.m_Values, *local, *global);
    ReleaseSkeletonPose(global, temp);
    ReleaseSkeletonPose(local, temp);
}
