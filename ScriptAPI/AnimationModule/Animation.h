#pragma once
// "SedgeEngine.AnimationModule.dll": the legacy SedgeEngine.Animation component,
// its SedgeEngine.AnimationState handles and their enumeration.
#include "ScriptAPI/CoreModule/Attributes.h"
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/Component.h"

namespace SedgeEngine
{
// SedgeEngine.PlayMode: StopSameLayer 0, StopAll 4.
enum PlayMode : int32_t
{
    PlayMode_StopSameLayer = 0,
    PlayMode_StopAll = 4,
};

struct AnimationState : TrackedReference
{
};

struct Animation;

struct AnimationStateEnumerator : System::Object
{
    Animation* m_Outer = nullptr;
    int32_t m_CurrentIndex = -1;

    explicit AnimationStateEnumerator(Animation* outer) : m_Outer(outer) {}
    bool MoveNext();
    System::Object* get_Current();
    void Reset() { m_CurrentIndex = -1; }
};

struct Animation : Behaviour
{
    bool Play() { return PlayDefaultAnimation(PlayMode_StopSameLayer); }
    bool Play(int32_t mode) { return PlayDefaultAnimation(mode); }
    bool PlayDefaultAnimation(int32_t mode);
    AnimationState* GetStateAtIndex(int32_t index);
    int32_t GetStateCount();
    AnimationStateEnumerator* GetEnumerator();
};

void RegisterLegacyAnimationClasses(sr::Image* image);
}
