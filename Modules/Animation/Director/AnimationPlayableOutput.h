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

enum : int32_t
{
    kAnimationPlayableOutputDataKind = 0,
};

class AnimationPlayableOutput : public PlayableOutput
{
public:
    explicit AnimationPlayableOutput(PlayableGraph* graph);

    void GetProcessCallbacks(dynamic_array<PlayableProcessCallback>& callbacks) override;
    void OnTopologyChanged() override {}

    // The Animator as an instance ID: an output outlives neither its Animator's
    // wish to play nor the object itself unnoticed.
    void SetTargetAnimator(Animator* animator);
    Animator* GetTargetAnimator() const;

    // Director entries, in the order the director lists the outputs: each
    // Animator's update pass (state machines, clip events), then at the later
    // stage its process pass (evaluation and the scene writes).
    static void UpdateCallback(PlayableOutput** outputs, int count);
    static void ProcessCallback(PlayableOutput** outputs, int count);
    // The batch's enabled animators, in output order.
    static void TargetAnimators(PlayableOutput** outputs, int count, dynamic_array<Animator*>& animators);

private:
    int32_t m_TargetAnimator = 0;
};
