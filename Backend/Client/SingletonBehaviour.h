#pragma once
// A script behaviour of which one lives at a time: the first T that comes alive
// is the instance (found among the engine's objects, else made on a game
// object named after T), kept across scene loads while playing, and its
// initialisation hook runs once; any later T destroys its own game object as
// it wakes. A destroyed instance counts as missing, so the next use makes one.
#include "Platform/ScriptRuntime/Exception.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Resources.h"

namespace Backend::Client
{
template<class T>
struct SingletonBehaviour : SedgeEngine::MonoBehaviour
{
    bool initialized;

    // The one live T, or null (a C++ static: a root of the collector).
    static inline T* s_Instance;

    // Makes sure the instance exists and returns it.
    static T* get_Instance()
    {
        SingletonInstance();
        return s_Instance;
    }

    // Finds or makes the instance, then runs its initialisation hook once.
    static void SingletonInstance()
    {
        if (SedgeEngine::Object::op_Implicit(s_Instance))
            return;
        s_Instance = sr::As<T>(SedgeEngine::Object::FindObjectOfType(SedgeEngine::Typed::TypeOf<T>()));
        if (!SedgeEngine::Object::op_Implicit(s_Instance))
        {
            auto* holder = sr::New<SedgeEngine::GameObject>(sr::Str(sr::ClassOf<T>()->name.c_str()));
            s_Instance = sr::As<T>(holder->AddComponent(SedgeEngine::Typed::TypeOf<T>()));
        }
        if (s_Instance == nullptr)
            sr::Raise<System::NullReferenceException>("The singleton behaviour could not be made.");
        if (!s_Instance->initialized)
        {
            s_Instance->OnSingletonInitialize();
            s_Instance->initialized = true;
        }
    }

    // The wake-up of a T (its Awake): the first one stays, any later one goes at once.
    void SingletonWake()
    {
        if (SedgeEngine::Application::get_isPlaying())
            SedgeEngine::Object::DontDestroyOnLoad(get_gameObject());
        if (SedgeEngine::Object::op_Implicit(s_Instance) && s_Instance != this)
            SedgeEngine::Object::DestroyImmediate(get_gameObject());
    }

    // The initialisation hook: nothing unless T has something to do.
    virtual void OnSingletonInitialize() {}
};
}
