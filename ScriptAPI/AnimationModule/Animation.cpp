#include "ScriptAPI/AnimationModule/Animation.h"

namespace SedgeEngine
{
namespace
{
sr::InternalCall<bool (*)(ScriptObjectPtr, int32_t)> s_PlayDefaultAnimation(
    "SedgeEngine.Animation::PlayDefaultAnimation(SedgeEngine.PlayMode)");
sr::InternalCall<ScriptObjectPtr (*)(ScriptObjectPtr, int32_t)> s_GetStateAtIndex(
    "SedgeEngine.Animation::GetStateAtIndex(System.Int32)");
sr::InternalCall<int32_t (*)(ScriptObjectPtr)> s_GetStateCount("SedgeEngine.Animation::GetStateCount()");
}

bool Animation::PlayDefaultAnimation(int32_t mode) { return s_PlayDefaultAnimation()(this, mode); }
AnimationState* Animation::GetStateAtIndex(int32_t index)
{
    return static_cast<AnimationState*>(s_GetStateAtIndex()(this, index));
}
int32_t Animation::GetStateCount() { return s_GetStateCount()(this); }
AnimationStateEnumerator* Animation::GetEnumerator() { return sr::New<AnimationStateEnumerator>(this); }

bool AnimationStateEnumerator::MoveNext()
{
    if (m_Outer == nullptr)
        sr::RaiseNullReference();
    const int32_t count = m_Outer->GetStateCount();
    ++m_CurrentIndex;
    return m_CurrentIndex < count;
}

System::Object* AnimationStateEnumerator::get_Current()
{
    if (m_Outer == nullptr)
        sr::RaiseNullReference();
    return m_Outer->GetStateAtIndex(m_CurrentIndex);
}

void RegisterLegacyAnimationClasses(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    const char* ns = "SedgeEngine";
    constexpr uint32_t kInternal = sr::kMethodPrivate;

    sr::DefineClass<AnimationState, TrackedReference>(image, ns, "AnimationState");
    using E = AnimationStateEnumerator;
    sr::DefineClass<E, System::Object>(image, ns, "AnimationStateEnumerator")
        .Field("m_Outer", &E::m_Outer, sr::kFieldPrivate)
        .Field("m_CurrentIndex", &E::m_CurrentIndex, sr::kFieldPrivate)
        .Method<&E::MoveNext>("MoveNext")
        .Method<&E::get_Current>("get_Current")
        .Method<&E::Reset>("Reset");
    using A = Animation;
    using NoMode = bool (A::*)();
    using WithMode = bool (A::*)(int32_t);
    sr::DefineClass<A, Behaviour>(image, ns, "Animation")
        .Method<static_cast<NoMode>(&A::Play)>("Play")
        .Method<static_cast<WithMode>(&A::Play)>("Play", {"mode"})
        .Method<&A::PlayDefaultAnimation>("PlayDefaultAnimation", {"mode"}, kInternal)
        .Method<&A::GetStateAtIndex>("GetStateAtIndex", {"index"}, kInternal)
        .Method<&A::GetStateCount>("GetStateCount", {}, kInternal)
        .Method<&A::GetEnumerator>("GetEnumerator");
}
}
