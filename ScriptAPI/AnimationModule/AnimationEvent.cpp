#include "ScriptAPI/AnimationModule/AnimationEvent.h"

namespace SedgeEngine
{
AnimationEvent::AnimationEvent() : m_FunctionName(sr::Str("")), m_StringParameter(sr::Str(""))
{
}

AnimationState* AnimationEvent::get_animationState()
{
    if (m_Source != kSourceLegacy)
        sr::Raise<System::InvalidOperationException>("AnimationEvent was not fired by Animation component.");
    return m_StateSender;
}

AnimatorStateInfo AnimationEvent::get_animatorStateInfo()
{
    if (m_Source != kSourceAnimator)
        sr::Raise<System::InvalidOperationException>("AnimationEvent was not fired by Animator component.");
    return m_AnimatorStateInfo;
}

AnimatorClipInfo AnimationEvent::get_animatorClipInfo()
{
    if (m_Source != kSourceAnimator)
        sr::Raise<System::InvalidOperationException>("AnimationEvent was not fired by Animator component.");
    return m_AnimatorClipInfo;
}

void AnimatorOverrideController::OnInvalidateOverrideController(AnimatorOverrideController* controller)
{
    if (controller == nullptr)
        sr::RaiseNullReference();
    if (OverrideControllerDirtyCallback* callback = controller->OnOverrideControllerDirty)
        callback->Invoke();
}

void RegisterAnimationEventClasses(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    const char* ns = "SedgeEngine";
    sr::DefineValueType<AnimatorClipInfo>(image, ns, "AnimatorClipInfo")
        .Field("m_ClipInstanceID", &AnimatorClipInfo::m_ClipInstanceID, sr::kFieldPrivate)
        .Field("m_Weight", &AnimatorClipInfo::m_Weight, sr::kFieldPrivate)
        .Method<&AnimatorClipInfo::get_weight>("get_weight");
    using E = AnimationEvent;
    sr::DefineClass<E, System::Object>(image, ns, "AnimationEvent")
        .Field("m_Time", &E::m_Time)
        .Field("m_FunctionName", &E::m_FunctionName)
        .Field("m_StringParameter", &E::m_StringParameter)
        .Field("m_ObjectReferenceParameter", &E::m_ObjectReferenceParameter)
        .Field("m_FloatParameter", &E::m_FloatParameter)
        .Field("m_IntParameter", &E::m_IntParameter)
        .Field("m_MessageOptions", &E::m_MessageOptions)
        .Field("m_Source", &E::m_Source)
        .Field("m_StateSender", &E::m_StateSender)
        .Field("m_AnimatorStateInfo", &E::m_AnimatorStateInfo)
        .Field("m_AnimatorClipInfo", &E::m_AnimatorClipInfo)
        .Method<&E::get_time>("get_time")
        .Method<&E::get_functionName>("get_functionName")
        .Method<&E::get_stringParameter>("get_stringParameter")
        .Method<&E::get_objectReferenceParameter>("get_objectReferenceParameter")
        .Method<&E::get_floatParameter>("get_floatParameter")
        .Method<&E::get_intParameter>("get_intParameter")
        .Method<&E::get_messageOptions>("get_messageOptions")
        .Method<&E::get_isFiredByLegacy>("get_isFiredByLegacy")
        .Method<&E::get_isFiredByAnimator>("get_isFiredByAnimator")
        .Method<&E::get_animationState>("get_animationState")
        .Method<&E::get_animatorStateInfo>("get_animatorStateInfo")
        .Method<&E::get_animatorClipInfo>("get_animatorClipInfo");

    using B = StateMachineBehaviour;
    using StateHook = void (B::*)(Animator*, AnimatorStateInfo, int32_t);
    using MachineHook = void (B::*)(Animator*, int32_t);
    sr::DefineClass<B, ScriptableObject>(image, ns, "StateMachineBehaviour")
        .Flags(sr::kClassAbstract)
        .VirtualMethod<static_cast<StateHook>(&B::OnStateEnter)>("OnStateEnter", {"animator", "stateInfo", "layerIndex"})
        .VirtualMethod<static_cast<StateHook>(&B::OnStateUpdate)>("OnStateUpdate", {"animator", "stateInfo", "layerIndex"})
        .VirtualMethod<static_cast<StateHook>(&B::OnStateExit)>("OnStateExit", {"animator", "stateInfo", "layerIndex"})
        .VirtualMethod<static_cast<StateHook>(&B::OnStateMove)>("OnStateMove", {"animator", "stateInfo", "layerIndex"})
        .VirtualMethod<static_cast<StateHook>(&B::OnStateIK)>("OnStateIK", {"animator", "stateInfo", "layerIndex"})
        .VirtualMethod<static_cast<MachineHook>(&B::OnStateMachineEnter)>("OnStateMachineEnter", {"animator", "stateMachinePathHash"})
        .VirtualMethod<static_cast<MachineHook>(&B::OnStateMachineExit)>("OnStateMachineExit", {"animator", "stateMachinePathHash"});
    sr::DefineClass<SharedBetweenAnimatorsAttribute, System::Attribute>(image, ns, "SharedBetweenAnimatorsAttribute");

    using O = AnimatorOverrideController;
    sr::DefineClass<O, RuntimeAnimatorController>(image, ns, "AnimatorOverrideController")
        .Field("OnOverrideControllerDirty", &O::OnOverrideControllerDirty, sr::kFieldPrivate)
        .Method<&O::OnInvalidateOverrideController>("OnInvalidateOverrideController", {"controller"}, sr::kMethodPrivate);
    sr::DefineClass<O::OverrideControllerDirtyCallback, System::MulticastDelegate>(image, ns, "OverrideControllerDirtyCallback")
        .NestedIn<O>()
        .Method<&O::OverrideControllerDirtyCallback::Invoke>("Invoke");
}
}
