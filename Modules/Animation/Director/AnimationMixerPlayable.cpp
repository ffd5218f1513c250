/*
 * Blends animation inputs by weight, for plain mixers, blend trees and state transitions. A pass
 * gathers the inputs taking part, then either forwards to a lone input at full weight or evaluates
 * them in turn into scratch values, accumulates those into the output and completes it. A blend
 * tree turns parameters into leaves and writes their weights onto its clip inputs, where the
 * mixer's passes read them; a cache spares the evaluation while the parameters stay the same. The
 * state machine mixer keeps the current motions, the next motions and an interrupted pose on three
 * ports and moves weight between them.
 */
#include "Modules/Animation/Director/AnimationMixerPlayable.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Modules/Animation/Director/AnimationClipPlayable.h"
#include "Modules/Animation/Director/AnimationPlayableEvaluation.h"
#include "Modules/Animation/Director/AnimationPosePlayable.h"
#include "Modules/Animation/gaitora/BlendTree.h"
#include "Modules/Animation/gaitora/ValueArray.h"
#include "Modules/Animation/gaitora/human/HumanPoseOps.h"

using namespace gaitora;

namespace
{
// The values a blend is completed from: the input's override, else the
// constant's defaults; none for an additive subtree.
const ValueArray* BlendDefaults(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input)
{
    // The pointer is untyped: whoever fills the input must store a ValueArray there, or null to
    // get the constant's defaults.
    const ValueArray* overridden = static_cast<const ValueArray*>(input.m_Pointer);
    return input.m_Reserved != 0 ? nullptr : overridden != nullptr ? overridden : constant.m_DefaultValues;
}

// Handed to EvaluateBlendTree as a callback, hence the untyped table. Without a table, or for a
// clip past its end, the length is 1, so a table of 3 lengths asked for clip 3 gives 1.
float ClipLengthOf(const void* table, uint32_t clip)
{
    const std::vector<float>* lengths = static_cast<const std::vector<float>*>(table);
    return lengths != nullptr && clip < lengths->size() ? (*lengths)[clip] : 1.0f;
}
}

AnimationMixerPlayable::~AnimationMixerPlayable()
{
    ReleaseScratch();
}

bool AnimationMixerPlayable::ConnectInput(Playable* source, int inputPort, int sourceOutputPort)
{
    if (!AnimationPlayable::ConnectInput(source, inputPort, sourceOutputPort))
        return false;
    const size_t count = size_t(GetInputCount());
    // Reserved while connecting, so that a pass with more contributors than the inline array holds
    // can fill the list without growing it.
    if (count > kInlineContributors && m_MoreContributors.capacity() < count)
        m_MoreContributors.reserve(count);
    return true;
}

void AnimationMixerPlayable::AddContributor(AnimationPlayable* input, float weight)
{
    // The first contributor past the inline array moves the inline ones over, so that all of them
    // lie in one contiguous array in input order. The count covers both storages and goes on from
    // the inline count.
    if (m_MoreContributors.empty())
        m_MoreContributors.assign(m_InlineContributors, m_InlineContributors + m_ContributorCount);
    m_MoreContributors.push_back({input, weight});
    ++m_ContributorCount;
}

// Run at the start of each pass, since weights, delays and connections may change between passes.
// The result is valid until the next call, which overwrites it.
void AnimationMixerPlayable::CollectContributors()
{
    m_ContributorCount = 0;
    m_MoreContributors.clear();
    const int count = GetInputCount();
    const PlayableInput* inputs = count != 0 ? &GetInput(0) : nullptr;
    for (int i = 0; i < count; ++i)
    {
        const PlayableInput& connection = inputs[i];
        const float weight = connection.weight;
        // Written as a negated comparison so that a NaN weight is dropped together with zero and
        // negative ones.
        if (!(weight > 0.0f))
            continue;
        // An animation playable connected straight is the usual input.
        int port = i;
        AnimationPlayable* input = connection.source != nullptr && connection.source->m_DataKind == kAnimationPlayableDataKind
                                       ? static_cast<AnimationPlayable*>(connection.source)
                                       : GetAnimationInput(this, port);
        if (input == nullptr || input->m_Delay > 0.0)
            continue;
        if (m_ContributorCount < kInlineContributors && m_MoreContributors.empty())
            m_InlineContributors[m_ContributorCount++] = {input, weight};
        else
            AddContributor(input, weight);
    }
    // Set only after the loop: the list may have reallocated while it grew, and which storage
    // holds the contributors is not known before.
    m_Contributors = m_MoreContributors.empty() ? m_InlineContributors : m_MoreContributors.data();
}

// Makes the scratch arrays for a value list, or keeps them when they already fit. False means that
// the caller cannot blend.
bool AnimationMixerPlayable::EnsureScratch(const ValueArrayConstant* values, bool humanoid)
{
    if (values == nullptr)
        return false;
    // The list is compared by address. Scratch made without a human pose is also replaced once a
    // humanoid pass needs one, as the bindings may have made it before that was known.
    if (m_ScratchValues != values || (humanoid && m_TemporaryValues != nullptr && m_TemporaryValues->m_HumanPose == nullptr))
    {
        ReleaseScratch();
        m_WeightAccumulator = CreateValueArrayWeight(values, m_Allocator);
        m_TemporaryValues = CreateAnimationNodeValues(values, humanoid, false, m_Allocator);
        m_ScratchValues = values;
    }
    return m_WeightAccumulator != nullptr && m_TemporaryValues != nullptr && m_TemporaryValues->m_Values != nullptr;
}

// The members are nulled so that DeallocateBindings and the destructor can both come here without
// destroying the arrays twice. A null m_ScratchValues makes the next EnsureScratch create them
// again.
void AnimationMixerPlayable::ReleaseScratch()
{
    DestroyValueArrayWeight(m_WeightAccumulator, m_Allocator);
    DestroyAnimationNodeValues(m_TemporaryValues, m_Allocator);
    m_WeightAccumulator = nullptr;
    m_TemporaryValues = nullptr;
    m_ScratchValues = nullptr;
}

void AnimationMixerPlayable::AllocateBindings(AnimatorPlayableDataSet& dataSet)
{
    if (m_BindingsAllocated == 0)
        EnsureScratch(dataSet.values);
    AnimationPlayable::AllocateBindings(dataSet);
}

void AnimationMixerPlayable::DeallocateBindings()
{
    ReleaseScratch();
    AnimationPlayable::DeallocateBindings();
}

void AnimationMixerPlayable::ProcessRootMotion(const AnimationPlayableEvaluationConstant& constant,
    const AnimationPlayableEvaluationInput& input, AnimationNodeValues& output)
{
    CollectContributors();
    // Done before any return, so that a pass without contributors leaves a fresh result and not
    // the motion of an earlier pass.
    InitRootMotionResult(m_RootMotion);
    if (ContributorCount() == 0)
        return;
    const HumanPoseMask mask = FullHumanPoseMask();
    if (ContributorCount() == 1 && ContributorAt(0).weight == 1.0f)
    {
        AnimationPlayable& only = *ContributorAt(0).input;
        only.ProcessRootMotion(constant, input, output);
        // The parent reads this mixer's result, not the input's, so the forwarded motion is copied
        // here.
        if (const RootMotionResult* motion = only.GetRootMotionResult())
            m_RootMotion = *motion;
        return;
    }
    // The values the pass evaluates (the root's and the floats, the gravity
    // weight among them) are each input's in the scratch values, blended by
    // the weights into the output; the motion output stays the output's own.
    const bool root = constant.m_HasRootMotion;
    const bool floats = input.m_Gravity != 0;
    // When this is false the target keeps the output's own arrays, and only the inputs' motions
    // are blended below.
    const bool blend = (root || floats) && output.m_Values != nullptr && output.m_Mask != nullptr &&
                       EnsureScratch(constant.m_Values, constant.m_Humanoid) && m_TemporaryValues->m_Mask != nullptr;
    AnimationNodeValues target = output;
    if (blend)
    {
        target.m_Values = m_TemporaryValues->m_Values;
        target.m_Mask = m_TemporaryValues->m_Mask;
        // Only the mask entries this pass blends are cleared; the output's others keep their
        // state.
        if (root)
            ClearTripleMask(constant.m_RootMotionIndices, *output.m_Mask);
        if (floats)
            SetFloatMask(*output.m_Mask, false);
    }
    // The inputs' motions, each by its weight; the elapsed time is the longest.
    ClearRootMotionForBlend(m_RootMotion, false);
    float sum = 0.0f;
    for (size_t j = 0; j < ContributorCount(); ++j)
    {
        AnimationPlayable& contributor = *ContributorAt(j).input;
        const float weight = ContributorAt(j).weight;
        if (blend)
        {
            // The scratch mask is shared by the inputs: an entry left set by the one before would
            // be accumulated again with this input's weight.
            if (root)
                ClearTripleMask(constant.m_RootMotionIndices, *target.m_Mask);
            if (floats)
                SetFloatMask(*target.m_Mask, false);
        }
        // The target is a copy of the output's fields, so the motion flag is passed in and taken
        // back around each call. Otherwise what an input sets would be lost with the copy.
        target.m_HasMotion = output.m_HasMotion;
        contributor.ProcessRootMotion(constant, input, target);
        output.m_HasMotion = target.m_HasMotion;
        if (blend && root)
            TripleBlendAccumulate(constant.m_RootMotionIndices, *target.m_Values, *target.m_Mask, *output.m_Values, *output.m_Mask,
                *m_WeightAccumulator, weight);
        if (blend && floats)
            FloatValueArrayBlendAccumulate(*target.m_Values, *target.m_Mask, *output.m_Values, *output.m_Mask, *m_WeightAccumulator, weight);
        const RootMotionResult* motion = contributor.GetRootMotionResult();
        // An input without a motion result adds nothing to the sum either. With weights 0.5 and
        // 0.25, the second having no result, the motion is normalized by 0.5 and not by 0.75.
        if (motion == nullptr)
            continue;
        AddRootMotionWeighted(m_RootMotion, *motion, false, mask, weight);
        m_RootMotion.m_ElapsedTime = std::max(m_RootMotion.m_ElapsedTime, motion->m_ElapsedTime);
        sum += weight;
    }
    NormalizeRootMotionBlend(m_RootMotion, false, mask, sum);
    if (!blend)
        return;
    // Completed from the defaults (none for an additive subtree).
    const ValueArray* defaults = BlendDefaults(constant, input);
    if (root)
        TripleBlendEnd(constant.m_RootMotionIndices, defaults, *output.m_Mask, *m_WeightAccumulator, *output.m_Values);
    if (floats)
        FloatValueArrayBlendEnd(defaults, *output.m_Mask, *m_WeightAccumulator, *output.m_Values);
}

void AnimationMixerPlayable::ProcessAnimation(const AnimationPlayableEvaluationConstant& constant,
    const AnimationPlayableEvaluationInput& input, AnimationNodeValues& output)
{
    if (output.m_Values == nullptr || output.m_Mask == nullptr)
        return;
    CollectContributors();
    if (ContributorCount() == 0)
    {
        // No input animates anything, so no entry may stay marked; the values themselves are left
        // as they are.
        SetValueArrayMask(*output.m_Mask, false);
        return;
    }
    // The weight must be exactly 1. A lone input at 0.6 goes through the blend below, where the
    // defaults complete it.
    if (ContributorCount() == 1 && ContributorAt(0).weight == 1.0f)
    {
        ContributorAt(0).input->ProcessAnimation(constant, input, output);
        return;
    }
    if (!EnsureScratch(constant.m_Values, constant.m_Humanoid))
        return;
    // The blend over the inputs' values, completed from the defaults (none for
    // an additive subtree).
    SetValueArrayMask(*output.m_Mask, false);
    ClearValueArrayWeight(*m_WeightAccumulator);
    AnimationNodeValues& temporary = *m_TemporaryValues;
    // A humanoid's inputs also blend their human poses by the same weights.
    HumanPose* human = constant.m_Humanoid && temporary.m_HumanPose != nullptr ? output.m_HumanPose : nullptr;
    float humanWeight = 0.0f;
    if (human != nullptr)
    {
        ZeroHumanPose(*human);
        output.m_HasHuman = false;
    }
    for (size_t j = 0; j < ContributorCount(); ++j)
    {
        // Both resets are needed for each input because the temporary is reused: without them an
        // input that writes less than the one before would blend that one's values or human pose
        // as its own.
        SetValueArrayMask(*temporary.m_Mask, false);
        temporary.m_HasHuman = false;
        ContributorAt(j).input->ProcessAnimation(constant, input, temporary);
        ValueArrayBlendAccumulate(*temporary.m_Values, *temporary.m_Mask, *output.m_Values, *output.m_Mask,
            *m_WeightAccumulator, ContributorAt(j).weight);
        if (human != nullptr && temporary.m_HasHuman)
        {
            AccumulateHumanPose(*human, *temporary.m_HumanPose, ContributorAt(j).weight);
            // Summed apart from the values' weights, as some inputs may have no human pose. With
            // weights 0.7 and 0.3, only the first having one, the pose is finished with 0.7.
            humanWeight += ContributorAt(j).weight;
        }
    }
    // If no input had a human pose, the output's pose stays zeroed and its flag false.
    if (human != nullptr && humanWeight > 0.0f)
    {
        FinishHumanPoseAccumulation(*human, humanWeight);
        if (output.m_SecondHumanPose != nullptr)
            *output.m_SecondHumanPose = *human;
        output.m_HasHuman = true;
    }
    ValueArrayBlendEnd(BlendDefaults(constant, input), *output.m_Mask, *m_WeightAccumulator, *output.m_Values);
}

// Gives -1 for a port out of range, which sets it apart from a connected input resting at 0.
float AnimationBlendTreePlayable::GetInputWeight(int index) const
{
    return index >= 0 && index < Playable::GetInputCount() ? Playable::GetInputWeight(index) : -1.0f;
}

void AnimationBlendTreePlayable::SetInputWeight(int index, float weight)
{
    // A weight set from outside means the inputs may no longer match the leaves, so
    // KeepMotionWeights must refuse until the next evaluation. The cached leaves themselves stay
    // valid.
    m_WeightsKept = false;
    m_Untouched = false;
    Playable::SetInputWeight(index, weight);
}

void AnimationBlendTreePlayable::ApplyLeafWeights()
{
    // Every step: the leaves' weights (above 0) straight into the inputs.
    PlayableInput* inputs = m_Connections->inputs.data();
    // The last input is the one UseDefaultValues switches, not a clip. With 4 inputs, clips 0 to 2
    // can be written and a leaf with clip 3 is skipped.
    const int clips = Playable::GetInputCount() - 1;
    for (const Leaf& leaf : m_Leaves)
        if (leaf.clipID >= 0 && leaf.clipID < clips)
            inputs[leaf.clipID].weight = leaf.weight;
}

// Finds the leaves' weights for the parameters and puts them on the inputs. The result is cached
// by tree address, leaf capacity and float parameters; when all match, the stored leaves and
// duration are returned without walking the tree.
void AnimationBlendTreePlayable::EvaluateMotionWeights(const BlendTreeConstant& tree, const StateConstant& state, BlendTreeInput& input,
    BlendTreeOutput& output, BlendTreeWorkspace& workspace, const StateMachineInput&, bool mirror, float cycleOffset)
{
    // Stored before the cache check: SetLeafMotion uses these three, and they may differ while the
    // tree and its parameters are the same.
    m_StateSpeed = state.m_Speed;
    m_StateMirror = mirror;
    m_StateCycleOffset = cycleOffset;
    const ValueArray* parameters = input.m_ValueArray;
    const uint32_t n = parameters != nullptr ? parameters->m_FloatValues.count : 0;
    // Compares bytes, so 0.0 and -0.0 count as different, and a NaN with unchanged bits counts as
    // the same.
    const bool same = m_CachedTree == &tree && m_CachedLeaves.size() == output.m_Capacity && m_CachedParameters.size() == n &&
                      (n == 0 || std::memcmp(m_CachedParameters.data(), parameters->m_FloatValues.begin(), n * sizeof(float)) == 0);
    if (same)
    {
        std::copy(m_CachedLeaves.begin(), m_CachedLeaves.end(), output.m_Leaves);
        output.m_AverageDuration = m_CachedDuration;
        // Written on a cache hit too, as ClearInputWeights or SetInputWeight may have changed the
        // inputs since the last evaluation.
        ApplyLeafWeights();
        m_WeightsKept = true;
        m_Untouched = true;
        return;
    }
    m_WeightsKept = false;
    EvaluateBlendTree(tree, input, output, workspace, m_ClipLengths, &ClipLengthOf);
    if (parameters != nullptr)
        m_CachedParameters.assign(parameters->m_FloatValues.begin(), parameters->m_FloatValues.end());
    else
        m_CachedParameters.clear();
    // The full capacity is stored, as a hit copies all of it back to the caller; m_Leaves keeps
    // just the entries that carry weight.
    m_CachedLeaves.assign(output.m_Leaves, output.m_Leaves + output.m_Capacity);
    m_CachedDuration = output.m_AverageDuration;
    m_CachedTree = &tree;
    m_Leaves.clear();
    for (uint32_t i = 0; i < output.m_Capacity; ++i)
    {
        const BlendTreeLeafInfo& leaf = output.m_Leaves[i];
        // Entries past the frame's leaves hold no clip.
        if (leaf.m_ClipID >= 0 && leaf.m_Weight > 0.0f)
            m_Leaves.push_back({leaf.m_ClipID, leaf.m_Weight, leaf.m_InverseDuration, leaf.m_CycleOffset, leaf.m_Mirror});
    }
    ApplyLeafWeights();
    m_Untouched = true;
}

void AnimationBlendTreePlayable::SetLeafMotion(const Leaf& leaf, AnimationClipPlayable& playable) const
{
    playable.SetMotion(m_StateSpeed * leaf.inverseDuration, leaf.mirror != m_StateMirror,
        leaf.cycleOffset + m_StateCycleOffset + (m_StateMirror ? 0.5f : 0.0f));
}

// The cheap test before an evaluation: true means the weights already on the inputs hold for this
// step. It writes no weights, so unlike the evaluation's cache it also needs m_Untouched. The
// state's speed, mirror and offset stay those of the last evaluation.
bool AnimationBlendTreePlayable::KeepMotionWeights(const BlendTreeConstant& tree, const ValueArray* parameters, float& duration)
{
    duration = 0.0f;
    const uint32_t n = parameters != nullptr ? parameters->m_FloatValues.count : 0;
    if (!m_Untouched || m_CachedTree != &tree || m_CachedParameters.size() != n)
        return false;
    // The bits, as the evaluation's cache compares them (a few values: no call).
    const float* cached = m_CachedParameters.data();
    const float* now = n != 0 ? parameters->m_FloatValues.begin() : nullptr;
    for (uint32_t i = 0; i < n; ++i)
        if (std::bit_cast<uint32_t>(cached[i]) != std::bit_cast<uint32_t>(now[i]))
            return false;
    duration = m_CachedDuration;
    m_WeightsKept = true;
    return true;
}

bool AnimationBlendTreePlayable::ConnectInput(Playable* source, int inputPort, int sourceOutputPort)
{
    m_Untouched = false;
    return AnimationMixerPlayable::ConnectInput(source, inputPort, sourceOutputPort);
}

void AnimationBlendTreePlayable::SetInputCount(int count)
{
    m_Untouched = false;
    AnimationMixerPlayable::SetInputCount(count);
}

// Ignores the times and only reports whether a clip input has weight; the last input, which holds
// the defaults, is not looked at.
bool AnimationBlendTreePlayable::SetMotionTimes(float, float, bool, float, float, float)
{
    // The clips' times follow the state's time in the owner's step.
    for (int i = 0; i + 1 < Playable::GetInputCount(); ++i)
        if (GetInput(i).weight > 0.0f)
            return true;
    return false;
}

void AnimationBlendTreePlayable::UseDefaultValues(bool on)
{
    const int last = Playable::GetInputCount() - 1;
    if (last < 0)
        return;
    float& weight = m_Connections->inputs[size_t(last)].weight;
    // Only a real change ends the kept state. m_Untouched stays as it is, because the leaves'
    // weights never go to this port.
    if (weight != (on ? 1.0f : 0.0f))
        m_WeightsKept = false;
    weight = on ? 1.0f : 0.0f;
}

// Counts the default values' input too, so a tree showing only defaults is active here although
// SetMotionTimes returns false for it.
bool AnimationBlendTreePlayable::HasActiveInputs() const
{
    for (const PlayableInput& input : m_Connections->inputs)
        if (input.weight != 0.0f)
            return true;
    return false;
}

void AnimationBlendTreePlayable::ClearInputWeights()
{
    m_WeightsKept = false;
    m_Untouched = false;
    for (PlayableInput& input : m_Connections->inputs)
        input.weight = 0.0f;
}

// Moves the other tree's leaves, state settings and input weights here; the other must be a
// different tree and ends without leaves.
void AnimationBlendTreePlayable::TakeMotionsOf(AnimationBlendTreePlayable& other)
{
    // Copied, not swapped: each tree's storage stays with its own allocator.
    m_Leaves.assign(other.m_Leaves.begin(), other.m_Leaves.end());
    other.m_Leaves.clear();
    m_StateSpeed = other.m_StateSpeed;
    m_StateMirror = other.m_StateMirror;
    m_StateCycleOffset = other.m_StateCycleOffset;
    // The cached key and leaves belong to this tree's former motions. A later match on them would
    // apply the taken leaves' weights while returning the old leaves to the caller.
    ForgetEvaluation();
    other.ForgetEvaluation();
    const int count = std::min(Playable::GetInputCount(), other.Playable::GetInputCount());
    for (int i = 0; i < count; ++i)
        Playable::SetInputWeight(i, other.Playable::GetInputWeight(i));
}

AnimationStateMachineMixerPlayable::AnimationStateMachineMixerPlayable()
{
    // Port 0 carries the current motions, port 1 the next ones and port 2 the pose, which rests
    // until a transition is interrupted. The current motions start at full weight.
    SetInputCount(3);
    Playable::SetInputWeight(0, 1.0f);
}

bool AnimationStateMachineMixerPlayable::ConnectInput(Playable* source, int inputPort, int sourceOutputPort)
{
    if (!AnimationMixerPlayable::ConnectInput(source, inputPort, sourceOutputPort))
        return false;
    if (inputPort >= 0 && inputPort < 3)
    {
        // The casts are done once here, so later lookups only read a pointer; a source of another
        // type leaves null.
        m_Trees[inputPort] = dynamic_cast<AnimationBlendTreePlayable*>(source);
        m_Poses[inputPort] = dynamic_cast<AnimationPosePlayable*>(source);
    }
    return true;
}

AnimationBlendTreePlayable* AnimationStateMachineMixerPlayable::GetBlendTree(bool next) const
{
    return m_Trees[next ? 1 : 0];
}

AnimationPosePlayable* AnimationStateMachineMixerPlayable::GetPosePlayable() const
{
    return m_Poses[Physical(m_PoseInputIndex)];
}

StateMotionMixer* AnimationStateMachineMixerPlayable::GetMotionMixer(bool next)
{
    // The interrupted pose has no motions of its own.
    if (!next && m_PoseInputIndex == 0)
        return nullptr;
    return GetBlendTree(next);
}

void AnimationStateMachineMixerPlayable::CaptureInterruptedPose(bool ikOnFeet, bool currentMotionsEmpty)
{
    m_CurrentMotionsEmpty = currentMotionsEmpty;
    AnimationPosePlayable* pose = GetPosePlayable();
    // With a pose already in place, a further interruption keeps the layout and weights and
    // updates only m_CurrentMotionsEmpty.
    if (pose == nullptr || m_PoseInputIndex == 0)
        return;
    pose->m_IKOnFeet = ikOnFeet;
    // The pose takes the current motions' weight; they rest as the spare input.
    const float current = Playable::GetInputWeight(0);
    Playable::SetInputWeight(0, 0.0f);
    Playable::SetInputWeight(2, current);
    m_PoseInputIndex = 0;
}

void AnimationStateMachineMixerPlayable::SetPoseCapturePending()
{
    if (AnimationPosePlayable* pose = GetPosePlayable())
        pose->m_CapturePending = true;
}

// Ends a transition: the next motions become the current ones, and ports 1 and 2 are left without
// weight.
void AnimationStateMachineMixerPlayable::PromoteNextMotions()
{
    // The mixers keep their inputs (and so their clips' playables): the next
    // state's leaves and weights move to the current mixer.
    AnimationBlendTreePlayable* current = m_Trees[0];
    AnimationBlendTreePlayable* next = m_Trees[1];
    if (current != nullptr && next != nullptr)
        current->TakeMotionsOf(*next);
    m_CurrentMotionsEmpty = false;
    if (m_PoseInputIndex == 0)
    {
        // The transition from the interrupted pose is over: back to the normal layout.
        m_PoseInputIndex = 2;
        if (AnimationPosePlayable* pose = GetPosePlayable())
            pose->m_IKOnFeet = false;
        // Must come before port 2 is zeroed below, or the weight the pose held would be lost and
        // port 0 would stay at 0.
        Playable::SetInputWeight(0, Playable::GetInputWeight(2));
    }
    Playable::SetInputWeight(1, 0.0f);
    Playable::SetInputWeight(2, 0.0f);
}
