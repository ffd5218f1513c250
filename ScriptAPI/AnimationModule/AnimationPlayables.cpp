#include "ScriptAPI/AnimationModule/AnimationPlayables.h"

#include <string>

namespace SedgeEngine::Animations
{
AnimationPlayableOutput AnimationPlayableOutput::m_NullPlayableOutput{};

void CheckPlayableType(Playables::PlayableHandle& handle, sr::Class* klass)
{
    if (!handle.IsValid())
        return;
    if (handle.GetPlayableType() != sr::TypeObjectOf(klass))
        sr::Raise<System::InvalidCastException>(
            ("Incompatible handle: Trying to assign a playable data of type `" + std::string(klass->nameSpace) + "." +
                klass->name + "` that is not compatible with the PlayableHandle's type.")
                .c_str());
}

void AnimatorControllerPlayable::AssignPlayableHandle(Playables::PlayableHandle handle)
{
    if (m_Handle.IsValid())
        sr::Raise<System::InvalidOperationException>(
            "Cannot call AssignPlayableHandle on an instance that already contains a valid handle.");
    CheckPlayableType(handle, sr::ClassOf<AnimatorControllerPlayable>());
    m_Handle = handle;
}

namespace
{
template<class W>
void DefineWrapper(sr::Image* image, const char* name)
{
    sr::DefineValueType<W>(image, "SedgeEngine.Animations", name)
        .Field("m_Handle", &W::m_Handle, sr::kFieldPrivate)
        .StaticField("m_NullPlayable", &W::m_NullPlayable, sr::kFieldPrivate)
        .template Method<&W::get_Null>("get_Null")
        .template Method<&W::GetPlayableHandle>("GetPlayableHandle")
        .template Method<&W::Equals>("Equals", {"other"})
        .template ClassConstructor<&W::StaticConstructor>();
}
}

void RegisterAnimationPlayables(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    DefineWrapper<AnimationClipPlayable>(image, "AnimationClipPlayable");
    DefineWrapper<AnimationLayerMixerPlayable>(image, "AnimationLayerMixerPlayable");
    DefineWrapper<AnimationMixerPlayable>(image, "AnimationMixerPlayable");
    DefineWrapper<AnimationMotionXToDeltaPlayable>(image, "AnimationMotionXToDeltaPlayable");
    DefineWrapper<AnimationOffsetPlayable>(image, "AnimationOffsetPlayable");
    DefineWrapper<AnimationPosePlayable>(image, "AnimationPosePlayable");
    DefineWrapper<AnimationRemoveScalePlayable>(image, "AnimationRemoveScalePlayable");
    DefineWrapper<AnimationScriptPlayable>(image, "AnimationScriptPlayable");
    sr::DefineValueType<AnimatorControllerPlayable>(image, "SedgeEngine.Animations", "AnimatorControllerPlayable")
        .Field("m_Handle", &AnimatorControllerPlayable::m_Handle, sr::kFieldPrivate)
        .StaticField("m_NullPlayable", &AnimatorControllerPlayable::m_NullPlayable, sr::kFieldPrivate)
        .Method<&AnimatorControllerPlayable::get_Null>("get_Null")
        .Method<&AnimatorControllerPlayable::GetPlayableHandle>("GetPlayableHandle")
        .Method<&AnimatorControllerPlayable::AssignPlayableHandle>("AssignPlayableHandle", {"handle"})
        .Method<&AnimatorControllerPlayable::Equals>("Equals", {"other"})
        .ClassConstructor<&AnimatorControllerPlayable::StaticConstructor>();
    using O = AnimationPlayableOutput;
    sr::DefineValueType<O>(image, "SedgeEngine.Animations", "AnimationPlayableOutput")
        .Field("m_Handle", &O::m_Handle, sr::kFieldPrivate)
        .StaticField("m_NullPlayableOutput", &O::m_NullPlayableOutput, sr::kFieldPrivate)
        .Method<&O::get_Null>("get_Null")
        .Method<&O::GetPlayableHandle>("GetPlayableHandle")
        .Method<&O::Equals>("Equals", {"other"})
        .ClassConstructor<&O::StaticConstructor>();
}
}
