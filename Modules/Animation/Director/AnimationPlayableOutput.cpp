/*
 * Ties a playable graph output to an Animator and runs that Animator's passes from the director's
 * stages. The target is held by instance ID, and the animation playable behind the source is
 * cached. Changing the target, source or port unbinds the Animator, changes the link, resolves the
 * cache again and then binds. The static callbacks turn a batch of outputs into a list of
 * Animators and run the update or process passes over it.
 */
#include "Modules/Animation/Director/AnimationPlayableOutput.h"

#include "Modules/Animation/Animator.h"

#include <algorithm>

#include "Modules/Animation/Director/AnimationPlayable.h"
#include "Runtime/Input/TimeManager.h"

sr::Class* AnimationPlayableOutput::GetScriptClass() const
{
    return AnimationPlayable::AnimationScriptClass("AnimationPlayableOutput");
}

AnimationPlayableOutput::AnimationPlayableOutput(PlayableGraph* graph)
    : PlayableOutput(kAnimationPlayableOutputDataKind, graph)
{
}

void AnimationPlayableOutput::GetProcessCallbacks(dynamic_array<PlayableProcessCallback>& callbacks)
{
    const Animator* animator = GetTarget();
    // The stages follow the animator's mode at the time of this call; without a target the output
    // takes the animation stages.
    const bool physics = animator != nullptr && animator->GetUpdateMode() == 1;
    callbacks.push_back({&UpdateCallback, physics ? kDirectorFixedUpdate : kDirectorAnimationBegin});
    callbacks.push_back({&ProcessCallback, physics ? kDirectorFixedUpdatePostPhysics : kDirectorAnimationEnd});
}

void AnimationPlayableOutput::SetTarget(Animator* animator)
{
    // The old animator has to be unbound before the ID changes, since GetTarget looks it up by
    // that ID. BindOutput comes last, when the new ID and source are in place.
    if (Animator* current = GetTarget())
        current->UnbindOutput(*this);
    m_TargetAnimator = animator != nullptr ? animator->GetInstanceID() : 0;
    ResolveAnimationSource();
    if (animator != nullptr)
        animator->BindOutput(*this);
}

Animator* AnimationPlayableOutput::GetTarget() const
{
    Object* object = Object::IDToPointer(m_TargetAnimator);
    // An ID that resolves to nothing or to an object of another type gives null, so callers test
    // the result on each use.
    return object != nullptr && object->Is<Animator>() ? static_cast<Animator*>(object) : nullptr;
}

void AnimationPlayableOutput::ReleaseTarget(Object* object)
{
    if (object != nullptr && object->GetInstanceID() == m_TargetAnimator)
        SetTarget(nullptr);
}

bool AnimationPlayableOutput::SetSourcePlayable(Playable* playable)
{
    Animator* target = GetTarget();
    if (target != nullptr)
        target->UnbindOutput(*this);
    const bool result = PlayableOutput::SetSourcePlayable(playable);
    ResolveAnimationSource();
    // Binding again does not depend on `result`: a refused source must not leave the animator
    // unbound.
    if (target != nullptr)
        target->BindOutput(*this);
    return result;
}

void AnimationPlayableOutput::SetSourceOutputPort(int port)
{
    Animator* target = GetTarget();
    if (target != nullptr)
        target->UnbindOutput(*this);
    PlayableOutput::SetSourceOutputPort(port);
    ResolveAnimationSource();
    if (target != nullptr)
        target->BindOutput(*this);
}

void AnimationPlayableOutput::OnTopologyChanged()
{
    ResolveAnimationSource();
    if (Animator* target = GetTarget())
        target->OnOutputSourceChanged(*this, GetSourceOutputPort());
}

void AnimationPlayableOutput::OnDestroy()
{
    if (Animator* target = GetTarget())
        target->UnbindOutput(*this);
}

void AnimationPlayableOutput::ResolveAnimationSource()
{
    Playable* p = GetSourcePlayable();
    if (p == nullptr || p->m_DataKind == kAnimationPlayableDataKind)
    {
        m_AnimationSource = static_cast<AnimationPlayable*>(p);
        return;
    }
    // Through playables of other kinds by their ports; negative ports count as 0.
    int index = std::max(0, GetSourceOutputPort());
    // The port picks the input to follow at each hop: an output on port 1 of a script playable
    // looks at that playable's input 1. A port past the inputs, or a chain still going after 4096
    // hops, such as a loop, ends with no source.
    for (int guard = 0; guard < 4096; ++guard)
    {
        if (index >= p->GetInputCount())
            break;
        const PlayableInput& input = p->GetInput(index);
        Playable* q = input.source;
        if (q == nullptr || q->m_DataKind == kAnimationPlayableDataKind)
        {
            m_AnimationSource = static_cast<AnimationPlayable*>(q);
            return;
        }
        index = input.sourceOutputPort;
        p = q;
    }
    m_AnimationSource = nullptr;
}

void AnimationPlayableOutput::UpdateCallback(PlayableOutput** outputs, int count)
{
    // The stage steps by the time manager's frame: without one there is no clock.
    TimeManager* time = GetTimeManagerPtr();
    if (time == nullptr)
        return;
    dynamic_array<Animator*> animators(kMemTempAlloc);
    TargetAnimators(outputs, count, animators);
    Animator::RunUpdatePasses(animators.data(), animators.size(), time->GetDeltaTime(), time->GetUnscaledDeltaTime());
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
        // The cast relies on the callbacks being registered by this output type. Animators keep
        // the order of the outputs, and one targeted by two outputs is listed twice.
        Animator* animator = static_cast<AnimationPlayableOutput*>(outputs[i])->GetTarget();
        if (animator != nullptr && animator->IsAddedToManagers())
            animators.push_back(animator);
    }
}
