#pragma once
// Blends its inputs as layers in input order: each layer is evaluated on top of
// the layers before it and mixed in by override or by addition with its weight.
// A single non-additive layer is evaluated straight into the output; so is
// the first layer when it overrides at full weight. A later layer blends over
// the result below it, and where nothing below animated a value, over the
// defaults.
#include <cstdint>
#include <vector>

#include "Modules/Animation/Director/AnimationPlayable.h"
#include "Modules/Animation/gaitora/RootMotion.h"

namespace gaitora { struct ValueArrayConstant; }

struct LayerRecord
{
    float weight = 0.0f;
    uint8_t reserved = 0;
    bool additive = false;
};

class AnimationLayerMixerPlayable final : public AnimationPlayable
{
public:
    ~AnimationLayerMixerPlayable() override;

    void SetInputCount(int count) override;
    // The record's weight follows, also when negative (the input weight ignores that).
    void SetInputWeight(int index, float weight) override;
    bool ConnectInput(Playable* source, int inputPort, int sourceOutputPort) override;
    void ProcessRootMotion(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input,
        AnimationNodeValues& output) override;
    void ProcessAnimation(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input,
        AnimationNodeValues& output) override;
    void CollectAnimationEvents(dynamic_array<AnimationEventSource>& events, float weight) override;
    void AllocateBindings(AnimatorPlayableDataSet& dataSet) override;
    void DeallocateBindings() override;
    const gaitora::RootMotionResult* GetRootMotionResult() const override { return &m_RootMotion; }

    void SetLayerWeight(int layer, float weight);
    void SetLayerAdditive(int layer, bool additive);
    LayerRecord* GetLayerRecord(int index) { return &m_LayerRecords[size_t(index)]; }
    const LayerRecord* GetLayerRecord(int index) const { return &m_LayerRecords[size_t(index)]; }
    void ReleaseAll() { DeallocateBindings(); }

    gaitora::RootMotionResult m_RootMotion;

private:
    void SyncLayerCount();
    bool EnsureNodeValues(const gaitora::ValueArrayConstant* values);
    void ReleaseNodeValues();

    std::vector<AnimationNodeValues*> m_NodeValues;
    const gaitora::ValueArrayConstant* m_NodeValueConstant = nullptr;
    std::vector<LayerRecord> m_LayerRecords;
};
