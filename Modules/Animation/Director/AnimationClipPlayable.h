#pragma once
// Plays one clip: samples it at the time its owner sets into the node values
// through the clip's entry of the animator's animation set, extracts the clip's
// root motion between two times, and reports the events a time step passes.
#include <cstdint>

#include "Modules/Animation/Director/AnimationPlayable.h"
#include "Modules/Animation/gaitora/RootMotion.h"
#include "Runtime/BaseClasses/PPtr.h"

struct AnimationSetFlatClip;
namespace gaitora { struct Clip; struct ClipMemory; struct ClipOutput; struct ClipMuscleConstant; struct ClipBindingIndices; struct StateMachineMemory; }

// A looping clip's time in its pass: std::fmod of the time (0 below 0) by the
// length, bit for bit, without the library call for the usual few thousand passes.
float LoopedClipTime(float time, float length);

class AnimationClipPlayable : public AnimationPlayable
{
public:
    explicit AnimationClipPlayable(AnimationClip* clip = nullptr);
    ~AnimationClipPlayable() override;
    sr::Class* GetScriptClass() const override { return AnimationScriptClass("AnimationClipPlayable"); }

    AnimationClip* GetAnimationClip() const;
    void SetAnimationClip(AnimationClip* clip);
    // Marks the bindings dirty only when the clip changes.
    void SetClip(AnimationClip* clip)
    {
        if (clip != GetAnimationClip() || clip != m_BoundObject)
            SetAnimationClip(clip);
    }
    // The clip's entry in the animation set of the data set it is bound to.
    void SetClipIndex(int32_t index) { m_ClipIndex = index; }
    int32_t GetClipIndex() const { return m_ClipIndex; }
    // The time sampled next, in the clip's seconds, and the previous frame's
    // (unwrapped: a looping clip's n-th pass starts at n x length).
    void SetClipTimes(float previous, float current, bool loop, bool entered);
    // The leaf's motion in the state that plays it: its speed (reported with
    // its events), a mirrored humanoid pose, and a cycle offset (a share of the
    // clip's length) that moves every time it samples and every event window.
    void SetMotion(float speed, bool mirror, float cycleOffset)
    {
        m_Speed = speed;
        m_Mirror = mirror;
        m_CycleOffset = cycleOffset;
    }
    float GetSpeed() const { return m_Speed; }
    bool GetMirror() const { return m_Mirror; }
    float GetCycleOffset() const { return m_CycleOffset; }
    // The cycle offset in the clip's seconds.
    float GetCycleOffsetTime() const { return m_CycleOffset * m_Length; }
    float GetSampleTime() const;
    float GetClipLength() const { return m_Length; }
    bool ClipLoops() const { return m_ClipLoops; }
    // The clip of the playable's binding (null while unbound).
    AnimationClip* GetBoundClip() const { return m_BoundObject; }
    float GetPreviousSampleTime() const;
    // The weight of the clip's loop blend at the sampled time (0 without it).
    float LoopBlendWeight(const gaitora::ClipMuscleConstant& muscle) const;

    // What sampling the clip as the process pass does reads; `generation`
    // changes with every binding of the playable.
    struct FlatSampling
    {
        const gaitora::Clip* clip = nullptr;
        gaitora::ClipMemory* memory = nullptr;
        const gaitora::ClipBindingIndices* bindings = nullptr;
        // The set's value pairs of the clip, shared by the animators of the set (null without).
        const AnimationSetFlatClip* lists = nullptr;
        uint32_t curveCount = 0;
        uint32_t generation = 0;
        float time = 0.0f;
        bool zero = false;
        // The root motion pass's mark, which the sample clears.
        bool extracted = false;
    };
    // False when the process pass of the clip does more than sample it into
    // the values through its bindings (not bound, due to bind again, a loop blend).
    bool GetFlatSampling(FlatSampling& sampling) const;
    // Whether what GetFlatSampling gave still holds; the time to sample and the mark then.
    bool FlatSamplingHolds(uint32_t generation, const gaitora::Clip* clip, float& time, bool& extracted) const;
    // The sample of a flat evaluation consumes the mark (only written when set).
    void ClearMotionExtracted() { m_MotionExtracted = false; }
    // Asks for the lines a frame's passes read of the playable.
    void PrefetchFrameLines() const
    {
        __builtin_prefetch(this);
        __builtin_prefetch(&m_PreviousTime, 1);
        __builtin_prefetch(&m_Length);
    }
    // The line a flat evaluation writes when the root motion pass marked the clip.
    void PrefetchSampledLine() const { __builtin_prefetch(&m_MotionExtracted, 1); }

    void ProcessRootMotion(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input,
        AnimationNodeValues& output) override;
    void ProcessAnimation(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input,
        AnimationNodeValues& output) override;
    void CollectAnimationClips(dynamic_array<AnimationClip*>& clips) override;
    void CollectClipPlayables(dynamic_array<AnimationClipPlayable*>& playables) override;
    // The frame's event window, by the weight the clip reaches the root with:
    // passed on while weighted, and once more as the weight comes to 0 (the
    // state left), clamped then to the end of the transition that left it.
    void CollectAnimationEvents(dynamic_array<AnimationEventSource>& events, float weight) override;
    void SetEventWeight(float weight) override { m_EventWeight = weight; }
    float GetEventWeight() const { return m_EventWeight; }
    // The memory of the state machine whose state plays the clip (null: none).
    void SetStateMachineMemory(const gaitora::StateMachineMemory* memory) { m_StateMachineMemory = memory; }
    void AllocateBindings(AnimatorPlayableDataSet& dataSet) override;
    void DeallocateBindings() override;
    const gaitora::RootMotionResult* GetRootMotionResult() const override { return &m_RootMotion; }

    // What every frame reads shares one line, the first after the base's; the
    // root-motion records, read only with root motion, come after it.
    alignas(64) float m_PreviousTime = 0.0f;
    float m_CurrentTime = 0.0f;
    bool m_MotionExtracted = false;
    bool m_Loop = false;
    bool m_Entered = true;
    bool m_Mirror = false;
    float m_CycleOffset = 0.0f;
    float m_Speed = 1.0f;

private:
    // The weight seen at the last event collection.
    float m_EventWeight = 0.0f;
    const gaitora::StateMachineMemory* m_StateMachineMemory = nullptr;
    void WriteGravityValues(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input,
        const gaitora::ClipMuscleConstant& muscle, const gaitora::ClipBindingIndices& bindings, gaitora::AnimationNodeValues& output) const;
    bool m_ClipLoops = false;
    // Set while bound: the clip's values of one evaluation go to the stack
    // (a clip small enough), zeroed first where no part of the clip writes.
    bool m_SampleOnStack = false;
    bool m_ZeroStackSample = false;
    uint32_t m_BindingGeneration = 0;
    // The clip and its length while bound: its owner binds again when the clip
    // changes or goes (the animator is a user of its clips).
    float m_Length = 0.0f;
    int32_t m_ClipIndex = -1;
    AnimationClip* m_BoundObject = nullptr;
    const AnimatorPlayableDataSet* m_DataSet = nullptr;
    const void* m_BoundClip = nullptr;
    gaitora::ClipMemory* m_ClipMemory = nullptr;
    gaitora::ClipOutput* m_ClipOutput = nullptr;
    PPtr<AnimationClip> m_Clip;
    gaitora::ClipMemory* m_PreviousClipMemory = nullptr;
    gaitora::ClipOutput* m_PreviousClipOutput = nullptr;

public:
    // The root motion of the frame's time step, when the animator asked for it.
    gaitora::RootMotionResult m_RootMotion;
    // The motion transforms of the last extraction; the humanoid pose's body
    // root comes from them. Set while they are this frame's.
    gaitora::ClipMotionX m_Motion;
};
