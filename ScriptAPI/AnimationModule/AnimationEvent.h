#pragma once
// "SedgeEngine.AnimationModule.dll": the event record handed to clip event
// handlers, the base class of the scripts attached to controller states and the
// override controller's change callback.
#include "ScriptAPI/AnimationModule/Animation.h"
#include "ScriptAPI/AnimationModule/Animator.h"
#include "ScriptAPI/CoreModule/Attributes.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine
{
// The clip and its weight in the blend that fired an event.
struct AnimatorClipInfo
{
    int32_t m_ClipInstanceID;
    float m_Weight;

    float get_weight() const { return m_Weight; }
};
static_assert(sizeof(AnimatorClipInfo) == 8, "two 32-bit fields");

// Made by the engine when a handler takes one, or by a script; the engine fills
// it field by field (it holds a reference, so it is not copied as a block).
struct AnimationEvent : System::Object
{
    enum Source : int32_t
    {
        kSourceNone = 0,
        kSourceLegacy = 1,
        kSourceAnimator = 2,
    };

    float m_Time = 0.0f;
    System::String* m_FunctionName;
    System::String* m_StringParameter;
    Object* m_ObjectReferenceParameter = nullptr;
    float m_FloatParameter = 0.0f;
    int32_t m_IntParameter = 0;
    int32_t m_MessageOptions = 0;
    int32_t m_Source = kSourceNone;
    AnimationState* m_StateSender = nullptr;
    AnimatorStateInfo m_AnimatorStateInfo{};
    AnimatorClipInfo m_AnimatorClipInfo{};

    AnimationEvent();
    float get_time() { return m_Time; }
    System::String* get_functionName() { return m_FunctionName; }
    System::String* get_stringParameter() { return m_StringParameter; }
    Object* get_objectReferenceParameter() { return m_ObjectReferenceParameter; }
    float get_floatParameter() { return m_FloatParameter; }
    int32_t get_intParameter() { return m_IntParameter; }
    int32_t get_messageOptions() { return m_MessageOptions; }
    bool get_isFiredByLegacy() { return m_Source == kSourceLegacy; }
    bool get_isFiredByAnimator() { return m_Source == kSourceAnimator; }
    AnimationState* get_animationState();
    AnimatorStateInfo get_animatorStateInfo();
    AnimatorClipInfo get_animatorClipInfo();
};

namespace Animations
{
struct AnimatorControllerPlayable;
}

// A script attached to states of a controller. The hooks do nothing here; the
// engine calls those a derived class declares.
struct StateMachineBehaviour : ScriptableObject
{
    StateMachineBehaviour() {}
    explicit StateMachineBehaviour(ScriptConstruct c) : ScriptableObject(c) {}

    virtual void OnStateEnter(Animator*, AnimatorStateInfo, int32_t) {}
    virtual void OnStateUpdate(Animator*, AnimatorStateInfo, int32_t) {}
    virtual void OnStateExit(Animator*, AnimatorStateInfo, int32_t) {}
    virtual void OnStateMove(Animator*, AnimatorStateInfo, int32_t) {}
    virtual void OnStateIK(Animator*, AnimatorStateInfo, int32_t) {}
    virtual void OnStateMachineEnter(Animator*, int32_t) {}
    virtual void OnStateMachineExit(Animator*, int32_t) {}
};

// One instance of the behaviour class serves every animator.
struct SharedBetweenAnimatorsAttribute : System::Attribute
{
};

struct AnimatorOverrideController : RuntimeAnimatorController
{
    struct OverrideControllerDirtyCallback : sr::TypedDelegate<OverrideControllerDirtyCallback, void>
    {
    };
    OverrideControllerDirtyCallback* OnOverrideControllerDirty = nullptr;

    // Engine-called when the controller's clips changed.
    static void OnInvalidateOverrideController(AnimatorOverrideController* controller);
};

void RegisterAnimationEventClasses(sr::Image* image);
}
