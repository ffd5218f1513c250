#pragma once
// "SedgeEngine.AnimationModule.dll", SedgeEngine.Animations: the value wrappers
// of the animation playables and of the animation output. A wrapper made from a
// valid handle of another playable type raises InvalidCastException.
#include "ScriptAPI/CoreModule/Playables.h"

namespace SedgeEngine::Animations
{
// Raises InvalidCastException when `handle` is valid and its playable is not of `klass`.
void CheckPlayableType(Playables::PlayableHandle& handle, sr::Class* klass);

template<class Self>
struct AnimationPlayableWrapper
{
    Playables::PlayableHandle m_Handle;

    static constexpr bool kPointerFree = true;
    static inline Self m_NullPlayable{};

    static Self FromHandle(Playables::PlayableHandle handle)
    {
        CheckPlayableType(handle, sr::ClassOf<Self>());
        Self self{};
        self.m_Handle = handle;
        return self;
    }
    static void StaticConstructor() { m_NullPlayable.m_Handle = Playables::PlayableHandle::get_Null(); }
    static Self get_Null()
    {
        sr::RunClassConstructor(sr::ClassOf<Self>());
        return m_NullPlayable;
    }
    Playables::PlayableHandle GetPlayableHandle() const { return m_Handle; }
    bool Equals(Self other) const { return Playables::PlayableHandle::CompareVersion(m_Handle, other.m_Handle); }
};

struct AnimationClipPlayable : AnimationPlayableWrapper<AnimationClipPlayable>
{
};
struct AnimationLayerMixerPlayable : AnimationPlayableWrapper<AnimationLayerMixerPlayable>
{
};
struct AnimationMixerPlayable : AnimationPlayableWrapper<AnimationMixerPlayable>
{
};
struct AnimationMotionXToDeltaPlayable : AnimationPlayableWrapper<AnimationMotionXToDeltaPlayable>
{
};
struct AnimationOffsetPlayable : AnimationPlayableWrapper<AnimationOffsetPlayable>
{
};
struct AnimationPosePlayable : AnimationPlayableWrapper<AnimationPosePlayable>
{
};
struct AnimationRemoveScalePlayable : AnimationPlayableWrapper<AnimationRemoveScalePlayable>
{
};
struct AnimationScriptPlayable : AnimationPlayableWrapper<AnimationScriptPlayable>
{
};

// Stores its handle through AssignPlayableHandle, which refuses a second valid one.
struct AnimatorControllerPlayable : AnimationPlayableWrapper<AnimatorControllerPlayable>
{
    static AnimatorControllerPlayable FromHandle(Playables::PlayableHandle handle)
    {
        AnimatorControllerPlayable self{};
        self.m_Handle = Playables::PlayableHandle::get_Null();
        self.AssignPlayableHandle(handle);
        return self;
    }
    void AssignPlayableHandle(Playables::PlayableHandle handle);
};

struct AnimationPlayableOutput
{
    Playables::PlayableOutputHandle m_Handle;

    static constexpr bool kPointerFree = true;
    static AnimationPlayableOutput m_NullPlayableOutput;

    static void StaticConstructor() { m_NullPlayableOutput.m_Handle = Playables::PlayableOutputHandle::get_Null(); }
    static AnimationPlayableOutput get_Null()
    {
        sr::RunClassConstructor(sr::ClassOf<AnimationPlayableOutput>());
        return m_NullPlayableOutput;
    }
    Playables::PlayableOutputHandle GetPlayableHandle() const { return m_Handle; }
    bool Equals(AnimationPlayableOutput other) const
    {
        return Playables::PlayableOutputHandle::CompareVersion(m_Handle, other.m_Handle);
    }
};

void RegisterAnimationPlayables(sr::Image* image);
}
