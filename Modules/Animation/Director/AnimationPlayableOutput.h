#pragma once
// The output that ties a playable graph to an Animator. It registers the
// Animator's update pass at the director's animation-begin stage and its
// process pass at the animation-end stage (fixed update and post-physics for
// an Animator whose update mode is physics), so the director alone owns those
// player-loop systems. The tween engine writes after both, so an object moved
// by an animator and a tween ends where the tween puts it.
#include <cstdint>

#include "Runtime/Director/Core/PlayableGraph.h"
#include "Runtime/Director/Core/PlayableOutput.h"

class Animator;
class AnimationPlayable;
class Object;

enum : int32_t
{
    kAnimationPlayableOutputDataKind = 0,
};

class AnimationPlayableOutput : public PlayableOutput
{
public:
    explicit AnimationPlayableOutput(PlayableGraph* graph);
    sr::Class* GetScriptClass() const override;
    bool IsOfScriptClass(const sr::Class* klass) const override
    {
        return klass != nullptr && (klass == GetScriptClass() || PlayableOutput::IsOfScriptClass(klass));
    }

    void GetProcessCallbacks(dynamic_array<PlayableProcessCallback>& callbacks) override;
    // Each keeps the target's list of bound outputs current.
    bool SetSourcePlayable(Playable* playable) override;
    void SetSourceOutputPort(int port) override;
    void OnTopologyChanged() override;
    void OnDestroy() override;

    // The Animator as an instance ID: an output outlives neither its Animator's
    // wish to play nor the object itself unnoticed.
    void SetTarget(Animator* animator);
    Animator* GetTarget() const;
    // The target goes: the output drives nothing from now on.
    void ReleaseTarget(Object* object);
    void SetTargetAnimator(Animator* animator) { SetTarget(animator); }
    Animator* GetTargetAnimator() const { return GetTarget(); }
    // The animation playable that feeds the output: the source, or through a
    // source of another data kind the animation playable on the chain of its
    // inputs by their ports; null for none.
    AnimationPlayable* GetAnimationSource() const { return m_AnimationSource; }
    uint32_t GetStreamMode() const { return m_StreamMode; }

    // Director entries, in the order the director lists the outputs: each
    // Animator's update pass (state machines, clip events), then at the later
    // stage its process pass (evaluation and the scene writes).
    static void UpdateCallback(PlayableOutput** outputs, int count);
    static void ProcessCallback(PlayableOutput** outputs, int count);
    // The batch's enabled animators, in output order.
    static void TargetAnimators(PlayableOutput** outputs, int count, dynamic_array<Animator*>& animators);

private:
    void ResolveAnimationSource();

    int32_t m_TargetAnimator = 0;
    AnimationPlayable* m_AnimationSource = nullptr;
    uint32_t m_StreamMode = 0;
};
