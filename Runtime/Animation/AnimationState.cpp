#include "Runtime/Animation/AnimationState.h"

#include "Runtime/Animation/AnimationClip.h"

AnimationState::AnimationState(const char* name, AnimationClip* clip, int32_t layer)
    : m_Name(name ? name : "", kMemAnimation), m_Clip(clip), m_Layer(layer), m_Enabled(false), m_Time(0.0f), m_Weight(0.0f)
{
    if (clip != nullptr)
        clip->AddAnimationState(this);
}

AnimationState::~AnimationState()
{
    if (AnimationClip* clip = m_Clip)
        clip->RemoveAnimationState(this);
    // The script object outlives the state: it must see a destroyed state, not
    // an address that is about to be freed.
    if (m_ScriptHandle.HasTarget())
    {
        if (ScriptingObjectPtr object = m_ScriptHandle.Resolve())
            SetCachedPtrOnWrapper(object, nullptr);
        ManagedObjectHandle::Release(m_ScriptHandle);
    }
}

AnimationState* AnimationState::FromScriptHandleRecord(void* record)
{
    static_assert(offsetof(AnimationState, m_ScriptHandle) == 0, "the handle record starts the state");
    return static_cast<AnimationState*>(record);
}

AnimationClip* AnimationState::GetClip() const
{
    return m_Clip;
}

void AnimationState::Play()
{
    if (!m_Enabled)
        m_Time = 0.0f;
    m_Enabled = true;
    m_Weight = 1.0f;
}

void AnimationState::Stop()
{
    m_Enabled = false;
    m_Time = 0.0f;
    m_Weight = 0.0f;
}
