/*
 * Blends the outputs of a stack of layer playables, bottom to top, into one set of values, a human
 * pose and a root motion. Per-layer settings live in m_LayerRecords, which must match the input
 * count, so the setters and passes call SyncLayerCount before indexing them. Skeleton masks in the
 * records are the source data; BuildLayerMasks turns them into per-value flags for one value
 * layout. Both passes draw layer buffers from m_NodeValues: ProcessRootMotion blends the root
 * values, floats and motion, while ProcessAnimation goes through ProcessLayers, which accepts
 * another evaluation callback in place of the playables' own.
 */
#include "Modules/Animation/Director/AnimationLayerMixerPlayable.h"

#include "Modules/Animation/Director/AnimationPlayableEvaluation.h"
#include "Modules/Animation/gaitora/Avatar.h"
#include "Modules/Animation/gaitora/Skeleton.h"
#include "Modules/Animation/gaitora/ValueArray.h"
#include "Modules/Animation/gaitora/human/HumanPoseOps.h"

using namespace gaitora;

namespace
{
// The heap here must match the one SetLayerMasks copies with; the mixer's own m_Allocator holds
// just the derived masks and node values. Clearing the pointer afterwards keeps a later release
// from freeing the same mask twice.
void ReleaseRecordMask(LayerRecord& record)
{
    memory::HeapAllocator heap(kMemAnimation);
    ReleaseSkeletonMask(record.skeletonMask, heap);
    record.skeletonMask = nullptr;
}

// Entries may be null, for unmasked layers or buffers not created yet, and are handed to `release`
// as they are.
template<class T, class F>
void ReleaseEach(AnimationPlayableVector<T*>& records, F&& release)
{
    for (T* record : records)
        release(record);
    records.clear();
}

// Whether the skeleton mask lets the layer animate the transform value of `id`.
bool MaskAdmits(const SkeletonMask& mask, uint32_t id)
{
    // An element of weight 0 admits nothing, and id 0 passes as soon as one element has a positive
    // weight. With elements A at 0 and B at 1, id A is refused while B and 0 are admitted.
    for (const SkeletonMaskElement& element : mask.m_Data)
        if (element.m_Weight > 0.0f && (id == 0 || element.m_PathHash == id))
            return true;
    return false;
}
}

AnimationLayerMixerPlayable::~AnimationLayerMixerPlayable()
{
    ReleaseNodeValues();
    ReleaseLayerMasks();
    for (LayerRecord& record : m_LayerRecords)
        ReleaseRecordMask(record);
}

// The records themselves stay with their flags and weights; what goes is their skeleton masks and,
// through DeallocateBindings, the buffers derived from the value layout.
void AnimationLayerMixerPlayable::ReleaseAll()
{
    for (LayerRecord& record : m_LayerRecords)
        ReleaseRecordMask(record);
    DeallocateBindings();
}

void AnimationLayerMixerPlayable::ResizeLayerRecords()
{
    const size_t count = size_t(GetInputCount());
    // Records about to be cut off give back their masks while they can still be reached. Going
    // from 4 inputs to 2 releases records 2 and 3; when growing, the loop does not run.
    for (size_t i = count; i < m_LayerRecords.size(); ++i)
        ReleaseRecordMask(m_LayerRecords[i]);
    m_LayerRecords.resize(count);
    // m_LayerMasks is indexed by layer, so a new count makes the built masks stale even when no
    // mask was edited.
    m_LayerMasksChanged = true;
    InvalidateBindings();
}

// Registers a source that LayerInput may return directly. The record holds the bare pointer and
// does not own it.
void AnimationLayerMixerPlayable::SetLayerInternalSource(int layer, const AnimationPlayable* source)
{
    SyncLayerCount();
    if (layer >= 0 && size_t(layer) < m_LayerRecords.size())
        m_LayerRecords[size_t(layer)].internalSource = source;
}

AnimationPlayable* AnimationLayerMixerPlayable::LayerInput(int layer, bool& delayed) const
{
    delayed = false;
    Playable* source = GetInput(layer).source;
    // The cast is valid because the pointer equals one stored as an AnimationPlayable. This path
    // leaves `delayed` false whatever the source's own delay, whereas an input found through
    // GetAnimationInput counts as delayed when its m_Delay is above 0.
    if (source != nullptr && size_t(layer) < m_LayerRecords.size() && source == m_LayerRecords[size_t(layer)].internalSource)
        return static_cast<AnimationPlayable*>(source);
    int port = layer;
    AnimationPlayable* input = GetAnimationInput(this, port);
    delayed = input != nullptr && input->m_Delay > 0.0;
    return input;
}

// Fills `weights` for a caller that blends whole layers itself. On false the array may be partly
// written, as layers below the refusing one are already stored, so its content counts only when
// true is returned.
bool AnimationLayerMixerPlayable::GetWholeLayerWeights(float* weights, size_t count) const
{
    // The conditions under which ProcessLayers blends no mask into the values.
    const int n = GetInputCount();
    if (n == 0 || size_t(n) != count || m_LayerRecords.size() != count || m_LayerRecords[0].keepPose)
        return false;
    for (int i = 0; i < n; ++i)
    {
        const LayerRecord& record = m_LayerRecords[size_t(i)];
        if (record.additive || (record.skeletonMask != nullptr && record.skeletonMask->m_Data.count != 0))
            return false;
        bool delayed = false;
        const float weight = GetInputWeight(i);
        // Mirrors the rule of ProcessLayers: a lone layer plays whatever its weight and delay,
        // others need a positive weight and no delay. A lone layer at weight 0 is accepted and
        // stored as 0; with two layers, weight 0 on the first refuses the frame. Upper layers that
        // do not play are stored as 0.
        const bool part = LayerInput(i, delayed) != nullptr && ((i == 0 && n == 1) || (weight > 0.0f && !delayed));
        if (i == 0 && !part)
            return false;
        weights[i] = part ? weight : 0.0f;
    }
    return true;
}

void AnimationLayerMixerPlayable::SetInputCount(int count)
{
    AnimationPlayable::SetInputCount(count);
    SyncLayerCount();
}

// The weight is kept twice: the blends read the input's, while CollectAnimationEvents tests the
// record's to decide whether a layer takes part.
void AnimationLayerMixerPlayable::SetInputWeight(int index, float weight)
{
    SyncLayerCount();
    AnimationPlayable::SetInputWeight(index, weight);
    if (index >= 0 && size_t(index) < m_LayerRecords.size())
        m_LayerRecords[size_t(index)].weight = weight;
}

// m_InputsChanged is raised even when the connection fails, but the records are synchronised only
// after a success.
bool AnimationLayerMixerPlayable::ConnectInput(Playable* source, int inputPort, int sourceOutputPort)
{
    const bool connected = AnimationPlayable::ConnectInput(source, inputPort, sourceOutputPort);
    m_InputsChanged = 1;
    if (connected)
        SyncLayerCount();
    return connected;
}

// Changes just the record's weight, and with it whether the layer's events are collected; the
// input weight that the blends read stays as it was.
void AnimationLayerMixerPlayable::SetLayerWeight(int layer, float weight)
{
    SyncLayerCount();
    if (layer >= 0 && size_t(layer) < m_LayerRecords.size())
        m_LayerRecords[size_t(layer)].weight = weight;
}

void AnimationLayerMixerPlayable::SetLayerAdditive(int layer, bool additive)
{
    SyncLayerCount();
    if (layer >= 0 && size_t(layer) < m_LayerRecords.size())
        m_LayerRecords[size_t(layer)].additive = additive;
}

void AnimationLayerMixerPlayable::SetLayerMasks(int layer, const HumanPoseMask& bodyMask, const SkeletonMask* skeletonMask)
{
    SyncLayerCount();
    if (layer < 0 || size_t(layer) >= m_LayerRecords.size())
        return;
    LayerRecord& record = m_LayerRecords[size_t(layer)];
    record.bodyMask = bodyMask;
    // The old mask is freed before the new one is copied, so `skeletonMask` must not point to this
    // record's own mask. The argument is copied and remains the caller's; null leaves the layer
    // unmasked.
    ReleaseRecordMask(record);
    if (skeletonMask != nullptr)
    {
        memory::HeapAllocator heap(kMemAnimation);
        record.skeletonMask = CopySkeletonMask(skeletonMask->m_Data.count, skeletonMask->m_Data.begin(), heap);
    }
    // Value flags derived from the skeleton mask must be rebuilt. The body mask needs no such
    // step, being read from the record as each layer is evaluated or blended.
    m_LayerMasksChanged = true;
    InvalidateBindings();
}

void AnimationLayerMixerPlayable::ReleaseLayerMasks()
{
    ReleaseEach(m_LayerMasks, [this](ValueArrayMask* mask) { DestroyValueArrayMask(mask, m_Allocator); });
    m_LayerMaskConstant = nullptr;
}

// A null entry in the result means that the layer is not masked: it has no skeleton mask, an empty
// one, or its value mask could not be created. The passes test for null before they apply it.
void AnimationLayerMixerPlayable::BuildLayerMasks(const ValueArrayConstant& values)
{
    ReleaseLayerMasks();
    m_LayerMasksChanged = false;
    // The address identifies the layout the masks were built for; ReleaseLayerMasks clears it
    // along with the masks.
    m_LayerMaskConstant = &values;
    m_LayerMasks.assign(m_LayerRecords.size(), nullptr);
    for (size_t i = 0; i < m_LayerRecords.size(); ++i)
    {
        const SkeletonMask* skeleton = m_LayerRecords[i].skeletonMask;
        if (skeleton == nullptr || skeleton->m_Data.count == 0)
            continue;
        ValueArrayMask* mask = CreateValueArrayMask(&values, m_Allocator);
        if (mask == nullptr)
            continue;
        SetValueArrayMask(*mask, true);
        // Floats (and bools) take part whatever the mask; transform and integer values by their path.
        for (const ValueConstant& value : values.m_ValueArray)
        {
            BlobArray<uint8_t>* flags = value.m_Type == kPositionType     ? &mask->m_PositionValues
                                        : value.m_Type == kQuaternionType ? &mask->m_QuaternionValues
                                        : value.m_Type == kScaleType      ? &mask->m_ScaleValues
                                        : value.m_Type == kInt32Type      ? &mask->m_IntValues
                                                                          : nullptr;
            // m_Index counts within its own kind, so position 0 and scale 0 are different flags.
            // An index past the end of its flag array is skipped.
            if (flags != nullptr && value.m_Index < flags->count)
                (*flags)[value.m_Index] = MaskAdmits(*skeleton, value.m_ID) ? 1 : 0;
        }
        m_LayerMasks[i] = mask;
    }
}

// Prepares one empty slot per input, without creating buffers; LayerValues and the kept pose
// create theirs on first use. False means there is no value layout, and m_NodeValues must not be
// indexed then.
bool AnimationLayerMixerPlayable::EnsureNodeValues(const ValueArrayConstant* values)
{
    if (values == nullptr)
        return false;
    // Layouts are compared by address. A different one, or another input count, drops all buffers,
    // since their arrays were sized for the old layout.
    if (m_NodeValueConstant != values || m_NodeValues.size() != size_t(GetInputCount()))
    {
        ReleaseNodeValues();
        m_NodeValues.assign(size_t(GetInputCount()), nullptr);
        m_NodeValueConstant = values;
    }
    return true;
}

void AnimationLayerMixerPlayable::ReleaseNodeValues()
{
    ReleaseEach(m_NodeValues, [this](AnimationNodeValues* values) { DestroyAnimationNodeValues(values, m_Allocator); });
    m_NodeValueConstant = nullptr;
}

void AnimationLayerMixerPlayable::AllocateBindings(AnimatorPlayableDataSet& dataSet)
{
    SyncLayerCount();
    // The result can be ignored, as the process passes call EnsureNodeValues again before they use
    // the slots.
    if (m_BindingsAllocated == 0)
        EnsureNodeValues(dataSet.values);
    AnimationPlayable::AllocateBindings(dataSet);
}

void AnimationLayerMixerPlayable::DeallocateBindings()
{
    // The records keep their skeleton masks, so the value masks can be built again after the next
    // allocation.
    ReleaseNodeValues();
    ReleaseLayerMasks();
    AnimationPlayable::DeallocateBindings();
}

void AnimationLayerMixerPlayable::CollectAnimationEvents(dynamic_array<AnimationEventSource>& events, float weight)
{
    for (int i = 0; i < GetInputCount() && size_t(i) < m_LayerRecords.size(); ++i)
    {
        // The record's weight decides whether the layer is asked, but the input's weight scales
        // what it reports: with 0.5 passed in and an input weight of 0.4, the layer collects at
        // 0.2. The negated test also skips a NaN weight.
        if (!(m_LayerRecords[size_t(i)].weight > 0.0f))
            continue;
        int port = i;
        if (AnimationPlayable* input = GetAnimationInput(this, port))
            input->CollectAnimationEvents(events, weight * GetInputWeight(i));
    }
}

bool AnimationLayerMixerPlayable::LayerMovesRoot(int layer, const AvatarConstant* avatar) const
{
    const SkeletonMask* skeleton = m_LayerRecords[size_t(layer)].skeletonMask;
    // The bottom layer and unmasked layers always move the root; only masked upper layers need the
    // avatar examined. For those, a missing or human avatar or an invalid bone index gives false.
    if (layer == 0 || skeleton == nullptr || skeleton->m_Data.count == 0)
        return true;
    // A masked layer moves a generic root only when its mask weights the root-motion bone.
    if (avatar == nullptr || avatar->m_RootMotionBoneIndex < 0 || avatar->m_AvatarSkeleton.IsNull() || IsHumanAvatar(*avatar))
        return false;
    const Skeleton& nodes = *avatar->m_AvatarSkeleton;
    if (uint32_t(avatar->m_RootMotionBoneIndex) >= nodes.m_Count || nodes.m_ID.IsNull())
        return false;
    const uint32_t bone = nodes.m_ID.Get()[avatar->m_RootMotionBoneIndex];
    // Unlike MaskAdmits, id 0 has no special meaning here: the element must carry the bone's own
    // hash and a positive weight.
    for (const SkeletonMaskElement& element : skeleton->m_Data)
        if (element.m_PathHash == bone && element.m_Weight > 0.0f)
            return true;
    return false;
}

void AnimationLayerMixerPlayable::ProcessRootMotion(const AnimationPlayableEvaluationConstant& constant,
    const AnimationPlayableEvaluationInput& input, AnimationNodeValues& output)
{
    // Reset before any early return, so a frame without a playing layer does not keep the last
    // frame's motion.
    InitRootMotionResult(m_RootMotion);
    SyncLayerCount();
    const int n = GetInputCount();
    const bool root = constant.m_HasRootMotion;
    const bool floats = input.m_Gravity != 0;
    const bool values = (root || floats) && output.m_Values != nullptr && output.m_Mask != nullptr;
    if (constant.m_Values != nullptr)
        EnsureLayerMasks(*constant.m_Values);
    // Each layer is evaluated over the layers below it.
    AnimationPlayableEvaluationInput layerInput = input;
    layerInput.m_PreviousOutput = &output;
    auto forLayer = [&](int i) { SetLayerInput(i, layerInput); };
    bool delayed = false;
    // The single additive layer is excluded because it has to be blended over the defaults in the
    // loop below.
    if (n == 1 && !m_LayerRecords[0].additive)
    {
        // A lone overriding layer is the output, whatever its weight and delay.
        AnimationPlayable* only = LayerInput(0, delayed);
        if (only == nullptr)
            return;
        forLayer(0);
        only->ProcessRootMotion(constant, layerInput, output);
        // The layer's motion is taken over as it is, without a weight or body mask.
        if (const RootMotionResult* motion = only->GetRootMotionResult())
            m_RootMotion = *motion;
        if (const ValueArrayMask* mask = LayerMask(0); values && mask != nullptr)
            AndValueArrayMask(*mask, *output.m_Mask);
        return;
    }
    // From here the output is built up by blending, so its marks start cleared and are set as
    // layers contribute.
    output.m_HasMotion = false;
    if (output.m_Mask != nullptr)
        SetValueArrayMask(*output.m_Mask, false);
    if (n == 0 || !EnsureNodeValues(constant.m_Values))
        return;
    // Where nothing below set a value, a layer blends over the defaults.
    const ValueArray* overridden = static_cast<const ValueArray*>(input.m_Pointer);
    const ValueArray* defaults = overridden != nullptr ? overridden : constant.m_DefaultValues;
    const HumanPoseMask full = FullHumanPoseMask();
    for (int i = 0; i < n; ++i)
    {
        float weight = 0.0f;
        AnimationPlayable* layer = nullptr;
        AnimationNodeValues* target = LayerTakingPart(i, constant, layer, weight);
        if (target == nullptr)
            continue;
        const LayerRecord& record = m_LayerRecords[size_t(i)];
        if (values)
        {
            // Layer buffers persist between frames and are shared with ProcessAnimation, so old
            // marks would pass for values written now. Just the kinds blended in this pass are
            // cleared.
            if (root)
                ClearTripleMask(constant.m_RootMotionIndices, *target->m_Mask);
            if (floats)
                SetFloatMask(*target->m_Mask, false);
        }
        target->m_HasMotion = false;
        forLayer(i);
        layer->ProcessRootMotion(constant, layerInput, *target);
        const bool movesRoot = LayerMovesRoot(i, input.m_AvatarConstant);
        if (values)
        {
            if (const ValueArrayMask* mask = LayerMask(i))
                AndValueArrayMask(*mask, *target->m_Mask);
            // With neither an override nor defaults, the output's current values serve as the
            // base.
            const ValueArray& base = defaults != nullptr ? *defaults : *output.m_Values;
            // With m_Second at 0 the root values blend for any playing layer. Otherwise the layer
            // must move the root and, on a humanoid, have the lowest bit of its body mask set:
            // word0 of 6 fails, 7 passes.
            if (root && (input.m_Second == 0 || (movesRoot && (!constant.m_Humanoid || (record.bodyMask.word0 & 1u) != 0))))
                TripleLayerBlend(constant.m_RootMotionIndices, base, *target->m_Values, *target->m_Mask, record.additive,
                    *output.m_Values, weight, *output.m_Mask);
            if (floats)
                FloatValueArrayLayerBlend(base, *target->m_Values, *target->m_Mask, record.additive, *output.m_Values,
                    *output.m_Mask, weight);
        }
        const RootMotionResult* motion = layer->GetRootMotionResult();
        if (motion == nullptr)
            continue;
        if (input.m_RootMotionUsed != 0 && !record.additive && movesRoot)
        {
            // Additive layers leave m_RootMotion alone. The elapsed time is not weighted but takes
            // the longest: 0.2 and then 0.5 gives 0.5.
            LerpRootMotion(m_RootMotion, *motion, constant.m_Humanoid, constant.m_Humanoid ? record.bodyMask : full, weight);
            m_RootMotion.m_ElapsedTime = std::max(m_RootMotion.m_ElapsedTime, motion->m_ElapsedTime);
        }
        output.m_HasMotion = output.m_HasMotion || target->m_HasMotion;
    }
}

void AnimationLayerMixerPlayable::SetLayerInput(int layer, AnimationPlayableEvaluationInput& input) const
{
    const LayerRecord& record = m_LayerRecords[size_t(layer)];
    input.m_Reserved = record.additive ? 1 : 0;
    // Packs three 32-bit words into two 64-bit ones; word0 of 1 and word1 of 2 give 0x200000001.
    // Word1 is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    input.m_HumanPoseMask[0] = uint64_t(record.bodyMask.word0) | uint64_t(record.bodyMask.word1) << 32;
    input.m_HumanPoseMask[1] = record.bodyMask.word2;
}

// Null means that the layer is skipped this frame. EnsureNodeValues must have succeeded first,
// because LayerValues indexes the slots it made. A layer that does not play never reaches
// LayerValues here, so it costs no buffer.
AnimationNodeValues* AnimationLayerMixerPlayable::LayerTakingPart(int layer, const AnimationPlayableEvaluationConstant& constant,
    AnimationPlayable*& input, float& weight)
{
    bool delayed = false;
    weight = GetInputWeight(layer);
    input = LayerInput(layer, delayed);
    return weight > 0.0f && input != nullptr && !delayed ? LayerValues(layer, constant) : nullptr;
}

AnimationNodeValues* AnimationLayerMixerPlayable::LayerValues(int layer, const AnimationPlayableEvaluationConstant& constant)
{
    // Held by reference so that a new buffer lands in its slot. If creation fails the slot stays
    // null, the layer is skipped, and the next call tries again.
    AnimationNodeValues*& values = m_NodeValues[size_t(layer)];
    if (values == nullptr)
        values = CreateAnimationNodeValues(constant.m_Values, constant.m_Humanoid, false, m_Allocator);
    return values != nullptr && values->m_Values != nullptr && values->m_Mask != nullptr ? values : nullptr;
}

void AnimationLayerMixerPlayable::ProcessAnimation(const AnimationPlayableEvaluationConstant& constant,
    const AnimationPlayableEvaluationInput& input, AnimationNodeValues& output)
{
    // Each layer is evaluated with its own additive flag and body mask.
    struct Pass
    {
        AnimationLayerMixerPlayable& mixer;
        const AnimationPlayableEvaluationConstant& constant;
        // A copy, because SetLayerInput overwrites the additive flag and body mask for each layer
        // while the caller's input is const. The callback captures nothing and reaches this state
        // through `user`.
        AnimationPlayableEvaluationInput input;
    } pass{*this, constant, input};
    ProcessLayers(constant, output, [](void* user, int layer, AnimationPlayable& source, AnimationNodeValues& target) {
        Pass& p = *static_cast<Pass*>(user);
        p.mixer.SetLayerInput(layer, p.input);
        source.ProcessAnimation(p.constant, p.input, target);
    }, &pass);
}

void AnimationLayerMixerPlayable::ProcessLayers(const AnimationPlayableEvaluationConstant& constant, AnimationNodeValues& output,
    LayerEvaluation evaluate, void* user, bool evaluationMarksAll)
{
    SyncLayerCount();
    if (output.m_Values == nullptr || output.m_Mask == nullptr)
        return;
    const int n = GetInputCount();
    output.m_HasHuman = false;
    if (n == 0)
    {
        SetValueArrayMask(*output.m_Mask, false);
        return;
    }
    if (constant.m_Values != nullptr)
        EnsureLayerMasks(*constant.m_Values);
    // One overriding layer (or a first one at full weight) is the output.
    bool delayed = false;
    AnimationPlayable* first = LayerInput(0, delayed);
    // The first layer writes straight into the output, without its weight being applied: at 0.3
    // under other layers it still lands in full. An additive first layer is not evaluated in this
    // method.
    const bool firstEvaluated = first != nullptr && !m_LayerRecords[0].additive && ((n == 1) || (GetInputWeight(0) > 0.0f && !delayed));
    // Clearing may be skipped just when the first layer runs and its evaluation sets every mark
    // itself; otherwise marks of an earlier frame would survive.
    if (!firstEvaluated || !evaluationMarksAll)
        SetValueArrayMask(*output.m_Mask, false);
    // A lone layer is evaluated whatever its weight and delay.
    if (firstEvaluated)
    {
        evaluate(user, 0, *first, output);
        // What the first layer's mask keeps out is left to the defaults.
        if (const ValueArrayMask* mask = LayerMask(0))
            AndValueArrayMask(*mask, *output.m_Mask);
    }
    // Taken after the first layer's mask and before upper layers blend in, so the copy holds the
    // bottom layer's pose alone. Slot 0 is free for it in this pass, as the first layer needs no
    // buffer of its own.
    if (m_LayerRecords[0].keepPose && EnsureNodeValues(constant.m_Values))
    {
        AnimationNodeValues*& kept = m_NodeValues[0];
        if (kept == nullptr)
            kept = CreateAnimationNodeValues(constant.m_Values, constant.m_Humanoid, false, m_Allocator);
        if (kept != nullptr && kept->m_Values != nullptr)
            CopyAnimationNodeValues(output, *kept, constant.m_Humanoid, nullptr);
    }
    // A lone layer ends here, and values it left unmarked are not filled from the defaults.
    if (n == 1 || !EnsureNodeValues(constant.m_Values))
        return;
    bool baseFilled = false;
    for (int i = 1; i < n; ++i)
    {
        float weight = 0.0f;
        AnimationPlayable* layer = nullptr;
        AnimationNodeValues* values = LayerTakingPart(i, constant, layer, weight);
        if (values == nullptr)
            continue;
        // An additive layer's values are completed from the defaults too, as
        // the additive blend below takes them against the layers under it.
        if (!evaluationMarksAll)
            SetValueArrayMask(*values->m_Mask, false);
        // The buffer is reused between frames, so a layer that writes no human pose this time must
        // not present its old one.
        values->m_HasHuman = false;
        evaluate(user, i, *layer, *values);
        if (const ValueArrayMask* mask = LayerMask(i))
            AndValueArrayMask(*mask, *values->m_Mask);
        // Done once, when the first upper layer plays, and before the blend that reads the output
        // as its base. If no upper layer plays, unset values stay unset.
        if (!baseFilled && constant.m_DefaultValues != nullptr)
        {
            // A layer blends over the values below it; where those animate
            // nothing, over the defaults.
            ValueArrayFillUnsetAll(*constant.m_DefaultValues, *output.m_Values, *output.m_Mask);
            baseFilled = true;
        }
        ValueArrayLayerBlend(*output.m_Values, *values->m_Values, *values->m_Mask, m_LayerRecords[size_t(i)].additive,
            *output.m_Values, *output.m_Mask, weight);
        // The layer's human pose over the poses below it, by the same rule.
        if (values->m_HasHuman && output.m_HumanPose != nullptr && values->m_HumanPose != nullptr)
        {
            const HumanPoseMask& mask = m_LayerRecords[size_t(i)].bodyMask;
            // With no pose below to blend with, the layer's pose is copied whole, whatever its
            // weight and body mask. Later layers then find m_HasHuman set and blend over it.
            if (!output.m_HasHuman)
                CopyHumanPose(*output.m_HumanPose, *values->m_HumanPose, 0);
            else if (m_LayerRecords[size_t(i)].additive)
                BlendHumanPoseAdditive(*output.m_HumanPose, *values->m_HumanPose, mask, weight);
            else
                BlendHumanPose(*output.m_HumanPose, *values->m_HumanPose, mask, weight);
            // The second pose follows the blended one after each contributing layer, so both are
            // equal when the loop ends if any layer gave a pose.
            if (output.m_SecondHumanPose != nullptr)
                *output.m_SecondHumanPose = *output.m_HumanPose;
            output.m_HasHuman = true;
        }
    }
}
