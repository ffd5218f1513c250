#pragma once
// Small steps the tutorial table's parts share: the running match, object
// tests and positions, a card view's touch switch and animator calls by name
// (the animation module may be absent).
#include "Game/GameMode.h"
#include "Game/Screens/TapRelay.h"
#include "Platform/ScriptRuntime/Exception.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"

namespace TableSupport
{
inline bool Exists(SedgeEngine::Object* o)
{
    return SedgeEngine::Object::op_Implicit(o);
}

// A missing match raises the script null-reference error instead of crashing.
inline Game::GameMode* Running()
{
    return &*sr::Ref<Game::GameMode>(Game::MatchSession::GetInstance()->game);
}

inline SedgeEngine::Transform* TransformOf(SedgeEngine::GameObject* go)
{
    return sr::Ref<SedgeEngine::GameObject>(go)->get_transform();
}

inline SedgeEngine::Vector3 PositionOf(SedgeEngine::GameObject* go)
{
    return TransformOf(go)->get_position();
}

inline void SetTouch(SedgeEngine::GameObject* view, bool on)
{
    sr::Ref<TapRelay>(SedgeEngine::Typed::GetComponent<TapRelay>(sr::Ref<SedgeEngine::GameObject>(view)))->set_enabled(on);
}

// A one-argument member of the object's animator, where it has one.
inline void CallAnimator(SedgeEngine::GameObject* go, const char* method, System::Object* argument)
{
    sr::Class* animatorClass = sr::FindClass("SedgeEngine", "Animator");
    if (animatorClass == nullptr || !Exists(go))
        return;
    System::Object* animator = go->GetComponent(sr::TypeObjectOf(animatorClass));
    if (!Exists(sr::As<SedgeEngine::Object>(animator)))
        return;
    const sr::Method* m = sr::FindMethod(animator->GetClass(), method, 1);
    if (m == nullptr)
        return;
    void* args[] = {argument};
    System::Exception* exception = nullptr;
    sr::Invoke(m, animator, args, &exception);
    if (exception != nullptr)
        sr::Raise(exception);
}
}
