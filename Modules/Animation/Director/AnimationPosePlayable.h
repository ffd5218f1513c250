#pragma once
// Holds one captured pose and plays it back: a blend tree's default-values
// input, and the frozen pose of an interrupted transition. With use-default-
// values set it plays the defaults where its pose is marked.
#include "Modules/Animation/Director/AnimationPlayable.h"

class AnimationPosePlayable final : public AnimationPlayable
{
public:
    ~AnimationPosePlayable() override;
    sr::Class* GetScriptClass() const override { return AnimationScriptClass("AnimationPosePlayable"); }

    void ProcessRootMotion(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input,
        AnimationNodeValues& output) override;
    void ProcessAnimation(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input,
        AnimationNodeValues& output) override;
    // Freezes `source` into the pose when a capture is pending.
    void CapturePose(const AnimationNodeValues& source);
    // A pending capture freezes the state's source pose.
    void PrepareDefaultPose(AnimatorPlayableDataSet& dataSet, AnimationNodeState& state) override;
    void AllocateBindings(AnimatorPlayableDataSet& dataSet) override;
    void DeallocateBindings() override;

    AnimationNodeValues* m_NodeValues = nullptr;
    bool m_CapturePending = false;
    bool m_UseDefaultValues = false;
    bool m_IKOnFeet = false;
};
