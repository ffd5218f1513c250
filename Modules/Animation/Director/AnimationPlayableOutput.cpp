#include "Modules/Animation/Director/AnimationPlayableOutput.h"

#include "Modules/Animation/Animator.h"
#include "Runtime/Input/TimeManager.h"

AnimationPlayableOutput::AnimationPlayableOutput(PlayableGraph* graph)
    : PlayableOutput(kAnimationPlayableOutputDataKind, graph)
{
}

void AnimationPlayableOutput::GetProcessCallbacks(dynamic_array<PlayableProcessCallback>& callbacks)
{
    const Animator* animator = GetTargetAnimator();
    const bool physics = animator != nullptr && animator->GetUpdateMode() == 1;
    callbacks.push_back({&UpdateCallback, physics ? kDirectorFixedUpdate : kDirectorAnimationBegin});
    callbacks.push_back({&ProcessCallback, physics ? kDirectorFixedUpdatePostPhysics : kDirectorAnimationEnd});
}

void AnimationPlayableOutput::SetTargetAnimator(Animator* animator)
{
    m_TargetAnimator = animator != nullptr ? animator->GetInstanceID() : 0;
}

Animator* AnimationPlayableOutput::GetTargetAnimator() const
{
    Object* object = Object::IDToPointer(m_TargetAnimator);
    return object != nullptr && object->Is<Animator>() ? static_cast<Animator*>(object) : nullptr;
}

void AnimationPlayableOutput::UpdateCallback(PlayableOutput** outputs, int count)
{
    // The stage steps by the time manager's frame: without one there is no clock.
    TimeManager* time = GetTimeManagerPtr();
    if (time == nullptr)
        return;
    dynamic_array<Animator*> animators(kMemTempAlloc);
    TargetAnimators(outputs, count, animators);
    Animator::RunUpdatePasses(animators.data(), animators.size(), time->GetDeltaTime());
}

void AnimationPlayableOutput::ProcessCallback(PlayableOutput** outputs, int count)
{
    dynamic_array<Animator*> animators(kMemTempAlloc);
    TargetAnimators(outputs, count, animators);
    Animator::RunProcessPasses(animators.data(), animators.size());
}

void AnimationPlayableOutput::TargetAnimators(PlayableOutput** outputs, int count, dynamic_array<Animator*>& animators)
{
    for (int i = 0; i < count; ++i)
    {
        Animator* animator = static_cast<AnimationPlayableOutput*>(outputs[i])->GetTargetAnimator();
        if (animator != nullptr && animator->IsAddedToManagers())
            animators.push_back(animator);
    }
}
