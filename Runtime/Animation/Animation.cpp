#include "Runtime/Animation/Animation.h"

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(Animation, kClassAnimation)

namespace
{
void InitializeAnimationClass()
{
    AnimationClip::SetClipChangedCallback(&Animation::OnClipChanged);
}

void CleanupAnimationClass()
{
    AnimationClip::SetClipChangedCallback(nullptr);
}
}

IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassAnimation, &InitializeAnimationClass, nullptr, &CleanupAnimationClass)

void Animation::OnClipChanged(AnimationClip* clip, dynamic_array<AnimationState*>& states)
{
    if (clip != nullptr)
        return;
    for (AnimationState* state : states)
        state->ForgetClip();
}

Animation::Animation(MemLabelId label, ObjectCreationMode mode)
    : Behaviour(label, mode)
    , m_Animations(kMemAnimation)
    , m_WrapMode(0)
    , m_PlayAutomatically(1)
    , m_StatesBuilt(false)
    , m_AnimationStates(kMemAnimation)
{
}

Animation::~Animation()
{
    ReleaseAnimationStates();
}

void Animation::ReleaseAnimationStates()
{
    for (AnimationState* state : m_AnimationStates)
        SEDGE_DELETE(state, kMemAnimation);
    m_AnimationStates.clear();
    m_StatesBuilt = false;
}

AnimationClip* Animation::GetClip() const
{
    return m_Animation;
}

void Animation::SetClip(AnimationClip* clip)
{
    m_Animation = clip;
}

void Animation::AddClip(AnimationClip* clip)
{
    if (clip == nullptr)
        return;
    m_Animations.push_back(PPtr<AnimationClip>(clip));
    if (m_StatesBuilt && FindAnimationStateWithClip(clip) == nullptr)
        AddState(clip);
}

AnimationState* Animation::AddState(AnimationClip* clip)
{
    AnimationState* state = SEDGE_NEW(AnimationState, kMemAnimation)(clip->GetName(), clip, 0);
    m_AnimationStates.push_back(state);
    return state;
}

void Animation::BuildAnimationStates()
{
    if (m_StatesBuilt)
        return;
    m_StatesBuilt = true;
    for (const PPtr<AnimationClip>& reference : m_Animations)
    {
        AnimationClip* clip = reference;
        if (clip != nullptr && FindAnimationStateWithClip(clip) == nullptr)
            AddState(clip);
    }
}

size_t Animation::GetAnimationStateCount()
{
    BuildAnimationStates();
    return m_AnimationStates.size();
}

AnimationState* Animation::GetAnimationStateAtIndex(size_t index)
{
    BuildAnimationStates();
    return index < m_AnimationStates.size() ? m_AnimationStates[index] : nullptr;
}

AnimationState* Animation::FindAnimationStateWithClip(const AnimationClip* clip)
{
    for (AnimationState* state : m_AnimationStates)
        if (state->GetClip() == clip)
            return state;
    return nullptr;
}

bool Animation::PlayDefaultAnimation(int mode)
{
    AnimationClip* clip = m_Animation;
    if (clip == nullptr)
        return false;
    BuildAnimationStates();
    AnimationState* state = FindAnimationStateWithClip(clip);
    if (state == nullptr)
        state = AddState(clip); // a default clip missing from the list still plays
    Play(*state, mode);
    return true;
}

void Animation::Play(AnimationState& state, int mode)
{
    for (AnimationState* other : m_AnimationStates)
    {
        if (other == &state)
            continue;
        if (mode == kStopAll || other->GetLayer() == state.GetLayer())
            other->Stop();
    }
    state.Play();
}

bool Animation::IsPlaying()
{
    for (AnimationState* state : m_AnimationStates)
        if (state->GetEnabled())
            return true;
    return false;
}

template<class TransferFunction>
void Animation::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Animation, "m_Animation");
    transfer.Transfer(m_Animations, "m_Animations");
    transfer.Transfer(m_WrapMode, "m_WrapMode");
    transfer.Transfer(m_PlayAutomatically, "m_PlayAutomatically");
    if constexpr (requires { transfer.Align(); })
        transfer.Align();
    // A clip list read anew makes new states on next use.
    if constexpr (TransferFunction::IsReading())
        ReleaseAnimationStates();
}

IMPLEMENT_OBJECT_SERIALIZE(Animation)
