#pragma once
// SedgeEngine.MonoBehaviour, the base of every script component, and
// SedgeEngine.ScriptableObject, script-defined engine objects without a game object.
//
// The engine calls a script component's messages (Awake, OnEnable, Start,
// Update, FixedUpdate, LateUpdate, OnDisable, OnDestroy, ...) by name: a
// derived class declares each message it implements as a script method,
//   sr::DefineClass<Mover, SedgeEngine::MonoBehaviour>(image, "Game", "Mover")
//       .Method<&Mover::Update>("Update");
// The base declares none, so only the messages a class defines are found.
#include "ScriptAPI/CoreModule/Component.h"
#include "ScriptAPI/CoreModule/YieldInstructions.h"

namespace SedgeEngine
{
struct MonoBehaviour : Behaviour
{
    void Invoke(System::String* methodName, float time);
    void InvokeRepeating(System::String* methodName, float time, float repeatRate);
    void CancelInvoke();
    void CancelInvoke(System::String* methodName);
    bool IsInvoking();
    bool IsInvoking(System::String* methodName);

    Coroutine* StartCoroutine(System::String* methodName);
    Coroutine* StartCoroutine(System::String* methodName, System::Object* value);
    Coroutine* StartCoroutine(System::Collections::IEnumerator* routine);
    void StopCoroutine(System::Collections::IEnumerator* routine);
    void StopCoroutine(Coroutine* routine);
    void StopCoroutine(System::String* methodName);
    void StopAllCoroutines();

    bool get_useGUILayout();
    void set_useGUILayout(bool value);
    System::String* GetScriptClassName();
    static bool IsObjectMonoBehaviour(Object* obj);

    // The internal calls behind the members above.
    static void InvokeDelayed(MonoBehaviour* self, System::String* methodName, float time, float repeatRate);
    static void Internal_CancelInvokeAll(MonoBehaviour* self);
    static bool Internal_IsInvokingAll(MonoBehaviour* self);
    static void CancelInvoke(MonoBehaviour* self, System::String* methodName);
    static bool IsInvoking(MonoBehaviour* self, System::String* methodName);
    Coroutine* StartCoroutineManaged(System::String* methodName, System::Object* value);
    Coroutine* StartCoroutineManaged2(System::Collections::IEnumerator* enumerator);
    void StopCoroutineManaged(Coroutine* routine);
    void StopCoroutineFromEnumeratorManaged(System::Collections::IEnumerator* routine);
};

// Selects the script constructor of a scriptable object (see below).
struct ScriptConstruct
{
};

struct ScriptableObject : Object
{
    // The engine's constructor: it creates the wrapper for a native object
    // (by type or while loading) and binds it itself.
    ScriptableObject() {}
    // A plain constructor call from script code: the engine warns that the
    // class should be created through CreateInstance, then creates and binds
    // a native object. Derived classes forward the tag:
    //   MyAsset(SedgeEngine::ScriptConstruct c) : ScriptableObject(c) {}
    explicit ScriptableObject(ScriptConstruct);

    static void CreateScriptableObject(ScriptableObject* self);
    // A new instance of the scriptable-object type, or null.
    static ScriptableObject* CreateInstance(System::Type* type);
    static ScriptableObject* CreateScriptableObjectInstanceFromType(System::Type* type, bool applyDefaultsAndReset);
};
}
