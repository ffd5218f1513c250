#pragma once
// Blends its inputs as layers in input order: each layer is evaluated on top of
// the layers before it and mixed in by override or by addition with its weight.
// A single non-additive layer is evaluated straight into the output; so is
// the first layer when it overrides at full weight. A later layer blends over
// the result below it, and where nothing below animated a value, over the
// defaults. A layer's skeleton mask keeps the transforms it gives no weight
// out of that layer (its floats still take part); its body mask limits the
// human pose it blends in. The root-motion pass blends each layer's root
// values, gravity floats and motion the same way; an additive layer adds no
// motion, nor does a masked upper layer unless its mask weights a generic
// avatar's root-motion bone.
#include <bit>
#include <cstdint>
#include <vector>

#include "Modules/Animation/Director/AnimationPlayable.h"
#include "Modules/Animation/gaitora/RootMotion.h"

namespace gaitora
{
struct AvatarConstant;
struct SkeletonMask;
struct ValueArrayConstant;
struct ValueArrayMask;
}

struct LayerRecord
{
    // An owned copy; null for none.
    gaitora::SkeletonMask* skeletonMask = nullptr;
    gaitora::HumanPoseMask bodyMask = gaitora::FullHumanPoseMask();
    float weight = 0.0f;
    uint8_t reserved = 0;
    bool additive = false;
    // The layer's evaluated pose is kept for a capture (its transition may be interrupted).
    bool keepPose = false;
    // The owner's own playable at the layer's port: an animation playable no
    // graph holds, so never delayed; while it is the input its kind and delay
    // are not read (a steady frame does not touch its lines for them).
    const Playable* internalSource = nullptr;
};

class AnimationLayerMixerPlayable final : public AnimationPlayable
{
public:
    ~AnimationLayerMixerPlayable() override;
    sr::Class* GetScriptClass() const override { return AnimationScriptClass("AnimationLayerMixerPlayable"); }

    void SetInputCount(int count) override;
    // The record's weight follows, also when negative (the input weight ignores that).
    void SetInputWeight(int index, float weight) override;
    // The input and its record hold this weight already, bit for bit: storing it again changes nothing.
    bool HoldsInputWeight(int index, float weight) const
    {
        return index >= 0 && index < GetInputCount() && m_LayerRecords.size() == size_t(GetInputCount()) &&
               std::bit_cast<uint32_t>(GetInput(index).weight) == std::bit_cast<uint32_t>(weight) &&
               std::bit_cast<uint32_t>(m_LayerRecords[size_t(index)].weight) == std::bit_cast<uint32_t>(weight);
    }
    bool ConnectInput(Playable* source, int inputPort, int sourceOutputPort) override;
    void ProcessRootMotion(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input,
        AnimationNodeValues& output) override;
    void ProcessAnimation(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input,
        AnimationNodeValues& output) override;
    // The layer blend of ProcessAnimation with each layer's values made by
    // `evaluate` (the layer's input playable into the target) in place of
    // the input's ProcessAnimation. With `evaluationMarksAll` the evaluation
    // sets every entry of the target's mask: the mask is not cleared before it.
    typedef void (*LayerEvaluation)(void* user, int layer, AnimationPlayable& source, AnimationNodeValues& target);
    void ProcessLayers(const AnimationPlayableEvaluationConstant& constant, AnimationNodeValues& output, LayerEvaluation evaluate,
        void* user, bool evaluationMarksAll = false);
    void CollectAnimationEvents(dynamic_array<AnimationEventSource>& events, float weight) override;
    void AllocateBindings(AnimatorPlayableDataSet& dataSet) override;
    void DeallocateBindings() override;
    const gaitora::RootMotionResult* GetRootMotionResult() const override { return &m_RootMotion; }

    void SetLayerWeight(int layer, float weight);
    void SetLayerAdditive(int layer, bool additive);
    void SetLayerInternalSource(int layer, const AnimationPlayable* source);
    // Stores the body mask and a copy of the skeleton mask (none for null); the bindings are made again.
    void SetLayerMasks(int layer, const gaitora::HumanPoseMask& bodyMask, const gaitora::SkeletonMask* skeletonMask);
    LayerRecord* GetLayerRecord(int index) { return &m_LayerRecords[size_t(index)]; }
    const LayerRecord* GetLayerRecord(int index) const { return &m_LayerRecords[size_t(index)]; }
    // Whether the layers blend whole values by their weights alone: none adds,
    // none has a skeleton mask, the first overrides, takes part and keeps no
    // pose. `weights` (`count`, the input count) gets each layer's weight in
    // the blend, 0 for one taking no part; the first's is not applied.
    bool GetWholeLayerWeights(float* weights, size_t count) const;
    bool LayerIsAdditive(int layer) const { return layer >= 0 && size_t(layer) < m_LayerRecords.size() && m_LayerRecords[size_t(layer)].additive; }
    void ReleaseAll();
    // Asks for the lines a frame reads of the layers' records and values.
    void PrefetchLayerRecords() const
    {
        __builtin_prefetch(m_LayerRecords.data());
        __builtin_prefetch(m_LayerMasks.data());
        __builtin_prefetch(m_NodeValues.data());
    }
    void KeepLayerPose(int layer, bool keep)
    {
        SyncLayerCount();
        if (layer >= 0 && size_t(layer) < m_LayerRecords.size())
            m_LayerRecords[size_t(layer)].keepPose = keep;
    }
    // The layer's pose of the last process pass: kept for the first layer only while asked for.
    const AnimationNodeValues* GetLayerPose(int layer) const
    {
        return layer >= 0 && size_t(layer) < m_NodeValues.size() ? m_NodeValues[size_t(layer)] : nullptr;
    }

    gaitora::RootMotionResult m_RootMotion;

private:
    // The records follow the input count (read every pass: the check stays inline).
    // The layer's animation input (null for none) and whether it is delayed.
    AnimationPlayable* LayerInput(int layer, bool& delayed) const;
    void SyncLayerCount()
    {
        if (m_LayerRecords.size() != size_t(GetInputCount()))
            ResizeLayerRecords();
    }
    void ResizeLayerRecords();
    bool EnsureNodeValues(const gaitora::ValueArrayConstant* values);
    // The layer's own node values (made on first use), null when they cannot be made.
    AnimationNodeValues* LayerValues(int layer, const AnimationPlayableEvaluationConstant& constant);
    // The evaluation input of a layer: its additive flag (the input's
    // reserved byte) and its body mask.
    void SetLayerInput(int layer, AnimationPlayableEvaluationInput& input) const;
    // A layer of the multi-layer blend: its values, input and weight, or null
    // when it takes no part (no weight, no input, delayed).
    AnimationNodeValues* LayerTakingPart(int layer, const AnimationPlayableEvaluationConstant& constant, AnimationPlayable*& input,
        float& weight);
    // Whether the layer's motion and root values reach the output: a later
    // layer's skeleton mask must weight a generic avatar's root-motion bone.
    bool LayerMovesRoot(int layer, const gaitora::AvatarConstant* avatar) const;
    void ReleaseNodeValues();
    void ReleaseLayerMasks();
    // The value masks of the layers' skeleton masks (null for a layer without
    // one), made for the value list on first use and after a mask changes.
    void EnsureLayerMasks(const gaitora::ValueArrayConstant& values)
    {
        if (m_LayerMasksChanged || m_LayerMaskConstant != &values)
            BuildLayerMasks(values);
    }
    void BuildLayerMasks(const gaitora::ValueArrayConstant& values);
    const gaitora::ValueArrayMask* LayerMask(int layer) const
    {
        return size_t(layer) < m_LayerMasks.size() ? m_LayerMasks[size_t(layer)] : nullptr;
    }

    AnimationPlayableVector<AnimationNodeValues*> m_NodeValues = MakeVector<AnimationNodeValues*>();
    AnimationPlayableVector<gaitora::ValueArrayMask*> m_LayerMasks = MakeVector<gaitora::ValueArrayMask*>();
    const gaitora::ValueArrayConstant* m_LayerMaskConstant = nullptr;
    bool m_LayerMasksChanged = true;
    const gaitora::ValueArrayConstant* m_NodeValueConstant = nullptr;
    AnimationPlayableVector<LayerRecord> m_LayerRecords = MakeVector<LayerRecord>();
};
