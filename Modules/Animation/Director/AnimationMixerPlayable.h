#pragma once
// Mixers of animation playables. AnimationMixerPlayable blends its weighted
// inputs into one result in both passes; an input of weight 0 or one still
// delayed is skipped before any sampling, and a single input of full weight is
// evaluated straight into the mixer's output. AnimationBlendTreePlayable plays
// one state's blend tree for the state machine: its inputs are clip playables
// (one per clip of the controller, by clip ID) followed by one default-values
// pose input; the tree's leaf weights become the input weights.
// AnimationStateMachineMixerPlayable mixes a layer's current state (input 0),
// its next state (input 1) and a captured pose (input 2).
#include <cstdint>
#include <vector>

#include "Modules/Animation/Director/AnimationPlayable.h"
#include "Modules/Animation/gaitora/RootMotion.h"
#include "Modules/Animation/gaitora/StateMachineEvaluation.h"

namespace gaitora
{
struct ValueArrayConstant;
struct ValueArrayWeight;
}
class AnimationPosePlayable;

class AnimationMixerPlayable : public AnimationPlayable
{
public:
    AnimationMixerPlayable() = default;
    ~AnimationMixerPlayable() override;
    // The blend trees and the state machine mixers show themselves to scripts as mixers.
    sr::Class* GetScriptClass() const override { return AnimationScriptClass("AnimationMixerPlayable"); }

    bool ConnectInput(Playable* source, int inputPort, int sourceOutputPort) override;
    void ProcessRootMotion(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input,
        AnimationNodeValues& output) override;
    void ProcessAnimation(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input,
        AnimationNodeValues& output) override;
    void AllocateBindings(AnimatorPlayableDataSet& dataSet) override;
    void DeallocateBindings() override;
    const gaitora::RootMotionResult* GetRootMotionResult() const override { return &m_RootMotion; }

protected:
    // The inputs that take part this pass, with their weights.
    void CollectContributors();
    // The scratch records of the blend, made for the value list on first use.
    // `humanoid`: the scratch values carry a human pose too.
    bool EnsureScratch(const gaitora::ValueArrayConstant* values, bool humanoid = false);
    void ReleaseScratch();

    struct Contributor
    {
        AnimationPlayable* input;
        float weight;
    };
    size_t ContributorCount() const { return m_ContributorCount; }
    const Contributor& ContributorAt(size_t j) const { return m_Contributors[j]; }

private:
    void AddContributor(AnimationPlayable* input, float weight);
    // What a blend reads of the mixer every pass shares the line after the
    // base's; the contributors follow, the root-motion record last.
    alignas(64) uint32_t m_ContributorCount = 0;
    const Contributor* m_Contributors = m_InlineContributors;
    AnimationPlayableVector<Contributor> m_MoreContributors = MakeVector<Contributor>();

protected:
    gaitora::ValueArrayWeight* m_WeightAccumulator = nullptr;
    AnimationNodeValues* m_TemporaryValues = nullptr;
    const gaitora::ValueArrayConstant* m_ScratchValues = nullptr;

private:
    // The usual blend's few contributors stay in the mixer itself; more go to
    // the vector (reserved for every input at connection, so the jobs never allocate).
    static constexpr size_t kInlineContributors = 6;
    Contributor m_InlineContributors[kInlineContributors];

public:
    // The blend of the inputs' root motion of the last root-motion pass.
    gaitora::RootMotionResult m_RootMotion;
};

class AnimationClipPlayable;

class AnimationBlendTreePlayable final : public AnimationMixerPlayable, public gaitora::StateMotionMixer
{
public:
    // A leaf of the last evaluation with its own speed factor (its clip's
    // inverse duration), mirror and cycle offset.
    struct Leaf
    {
        int32_t clipID;
        float weight;
        float inverseDuration = 1.0f;
        float cycleOffset = 0.0f;
        bool mirror = false;
    };

    // `clipLengths` by clip ID, read by the tree's duration; the inputs are
    // connected by the owner (clip playables by clip ID, then the pose).
    explicit AnimationBlendTreePlayable(const std::vector<float>* clipLengths) : m_ClipLengths(clipLengths) {}

    int GetInputCount() const override { return Playable::GetInputCount(); }
    float GetInputWeight(int index) const override;
    void SetInputWeight(int index, float weight) override;
    void BindBlendTree(const gaitora::BlendTreeConstant*, const gaitora::StateConstant&, const gaitora::AnimationSet*) override {}
    void EvaluateMotionWeights(const gaitora::BlendTreeConstant& tree, const gaitora::StateConstant& state,
        gaitora::BlendTreeInput& input, gaitora::BlendTreeOutput& output, gaitora::BlendTreeWorkspace& workspace,
        const gaitora::StateMachineInput& in, bool mirror, float cycleOffset) override;
    // True when a clip input has a weight above 0.
    bool SetMotionTimes(float duration, float speedParameter, bool timeByParameter, float motionTime, float stateTime,
        float previousStateTime) override;
    // The default-values input (the last) plays at full weight while on.
    void UseDefaultValues(bool on) override;
    bool HasActiveInputs() const override;
    void ClearInputWeights() override;
    bool KeepMotionWeights(const gaitora::BlendTreeConstant& tree, const gaitora::ValueArray* parameters,
        float& duration) override;
    bool ConnectInput(Playable* source, int inputPort, int sourceOutputPort) override;
    void SetInputCount(int count) override;

    // Room for a tree of that many leaves under that many float parameters,
    // taken while the owner builds: the lists then sit beside the playable.
    void ReserveLists(uint32_t leafCount, uint32_t parameterCount)
    {
        m_Leaves.reserve(leafCount);
        m_CachedParameters.reserve(parameterCount);
        m_CachedLeaves.reserve(leafCount);
    }
    // The leaves of the tree's last evaluation with a weight above 0.
    const AnimationPlayableVector<Leaf>& GetLeaves() const { return m_Leaves; }
    // What the leaf's clip playable plays with in the state of the last
    // evaluation: the state's speed by the leaf's, the leaf's mirror flipped by
    // the state's, and the cycle offsets added (half a cycle more mirrored).
    void SetLeafMotion(const Leaf& leaf, AnimationClipPlayable& playable) const;
    // Takes the leaves and input weights of `other` (the next state's motions
    // becoming the current ones); `other` keeps its weights.
    void TakeMotionsOf(AnimationBlendTreePlayable& other);
    void ForgetEvaluation()
    {
        m_CachedTree = nullptr;
        m_WeightsKept = false;
        m_Untouched = false;
    }
    // Whether the inputs' weights are the ones of the step before: since the
    // last ClearInputWeights the tree's last evaluation was applied again.
    bool WeightsKept() const { return m_WeightsKept; }

private:
    void ApplyLeafWeights();

    const std::vector<float>* m_ClipLengths;
    AnimationPlayableVector<Leaf> m_Leaves = MakeVector<Leaf>();
    // The tree's last evaluation: its weights are a function of the tree and
    // the parameters alone, so the same tree under the same parameter bits
    // (the usual frame) takes them from here.
    const gaitora::BlendTreeConstant* m_CachedTree = nullptr;
    AnimationPlayableVector<float> m_CachedParameters = MakeVector<float>();
    AnimationPlayableVector<gaitora::BlendTreeLeafInfo> m_CachedLeaves = MakeVector<gaitora::BlendTreeLeafInfo>();
    float m_CachedDuration = 0.0f;
    // The state's speed, mirror and cycle offset at the last evaluation.
    float m_StateSpeed = 1.0f;
    float m_StateCycleOffset = 0.0f;
    bool m_StateMirror = false;
    bool m_WeightsKept = false;
    // Whether the inputs' weights are still the ones the last evaluation set.
    bool m_Untouched = false;
};

class AnimationStateMachineMixerPlayable final : public AnimationMixerPlayable, public gaitora::StateMachineMixer
{
public:
    // Inputs 0 and 1 the current and next state's motions, 2 the pose.
    AnimationStateMachineMixerPlayable();

    // While an interrupted pose is shown the pose stands for the current
    // state's motions: the weight of input 0 goes to it, the current motions
    // are the spare input.
    // Set twice per layer every step: in place, as Playable::SetInputWeight sets it.
    void SetInputWeight(int index, float weight) override
    {
        const int input = Physical(index);
        if (!(weight < 0.0f) && input >= 0 && input < Playable::GetInputCount())
            m_Connections->inputs[size_t(input)].weight = weight;
    }
    // Keeps what it connects by kind: the state machine asks for the motions every step.
    bool ConnectInput(Playable* source, int inputPort, int sourceOutputPort) override;
    gaitora::StateMotionMixer* GetMotionMixer(bool next) override;
    void CaptureInterruptedPose(bool ikOnFeet, bool currentMotionsEmpty) override;
    bool IsCurrentMotionsEmpty() const override { return m_CurrentMotionsEmpty; }
    void SetPoseCapturePending() override;
    // The next state's motions become the current ones.
    void PromoteNextMotions() override;
    void PromoteNextStateMotions() { PromoteNextMotions(); }

    AnimationBlendTreePlayable* GetBlendTree(bool next) const;
    AnimationPosePlayable* GetPosePlayable() const;
    void SetPoseInputIndex(int32_t n) { m_PoseInputIndex = ((n % 3) + 3) % 3; }
    int32_t GetPoseInputIndex() const { return m_PoseInputIndex; }

private:
    // The inputs stay where they were connected (the clip playables with
    // them); the layouts exchange the roles of inputs 0 and 2.
    int Physical(int index) const { return m_PoseInputIndex == 0 && (index == 0 || index == 2) ? 2 - index : index; }

    int32_t m_PoseInputIndex = 2;
    bool m_CurrentMotionsEmpty = false;
    AnimationBlendTreePlayable* m_Trees[3] = {nullptr, nullptr, nullptr};
    AnimationPosePlayable* m_Poses[3] = {nullptr, nullptr, nullptr};
};
