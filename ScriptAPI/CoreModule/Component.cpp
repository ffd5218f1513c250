/*
 * Connects components and behaviours to the engine. Methods take one of two routes: the
 * GetComponent lookups first fetch the owning game object and ask it, while transform access, the
 * fast path, list filling, messages and the enabled state call the engine with the component
 * itself as receiver. The shorter message overloads supply defaults and end in the fullest one, so
 * each kind of message has a single engine call.
 */
#include "ScriptAPI/CoreModule/Component.h"

#include "ScriptAPI/CoreModule/GameObject.h"

namespace SedgeEngine
{
namespace
{
sr::InternalCall<ScriptObjectPtr (*)(ScriptObjectPtr)> s_GetTransform("SedgeEngine.Component::get_transform()");
sr::InternalCall<ScriptObjectPtr (*)(ScriptObjectPtr)> s_GetGameObject("SedgeEngine.Component::get_gameObject()");
// The last argument is a raw address, written as System.IntPtr in the text, so the compiler knows
// nothing of the type behind it.
sr::InternalCall<void (*)(ScriptObjectPtr, System::Type*, void*)> s_GetComponentFastPath(
    "SedgeEngine.Component::GetComponentFastPath(System.Type,System.IntPtr)");
sr::InternalCall<void (*)(ScriptObjectPtr, System::Type*, ScriptObjectPtr)> s_GetComponentsForListInternal(
    "SedgeEngine.Component::GetComponentsForListInternal(System.Type,System.Object)");
sr::InternalCall<void (*)(ScriptObjectPtr, System::String*, ScriptObjectPtr, SendMessageOptions)> s_SendMessage(
    "SedgeEngine.Component::SendMessage(System.String,System.Object,SedgeEngine.SendMessageOptions)");
sr::InternalCall<void (*)(ScriptObjectPtr, System::String*, ScriptObjectPtr, SendMessageOptions)> s_BroadcastMessage(
    "SedgeEngine.Component::BroadcastMessage(System.String,System.Object,SedgeEngine.SendMessageOptions)");
sr::InternalCall<bool (*)(ScriptObjectPtr)> s_GetEnabled("SedgeEngine.Behaviour::get_enabled()");
sr::InternalCall<void (*)(ScriptObjectPtr, bool)> s_SetEnabled("SedgeEngine.Behaviour::set_enabled(System.Boolean)");
sr::InternalCall<bool (*)(ScriptObjectPtr)> s_GetIsActiveAndEnabled("SedgeEngine.Behaviour::get_isActiveAndEnabled()");
}

Transform* Component::get_transform()
{
    // The engine returns an untyped script pointer; FromEngine gives it the wrapper type, here and
    // in get_gameObject.
    return FromEngine<Transform>(s_GetTransform()(this));
}

GameObject* Component::get_gameObject()
{
    return FromEngine<GameObject>(s_GetGameObject()(this));
}

// The component lookups go through the game object; a component without one is
// a null reference here (a destroyed game object still reaches the engine).
Component* Component::GetComponent(System::Type* type)
{
    // The owner is fetched anew on each call, so a lookup costs an engine call before the game
    // object's own work starts.
    return sr::Ref<GameObject>(get_gameObject())->GetComponent(type);
}

// Unlike GetComponent, this does not visit the game object: the component is the receiver. The
// address is passed on untouched, so the caller must keep it valid for the call.
void Component::GetComponentFastPath(System::Type* type, void* oneFurtherThanResultValue)
{
    s_GetComponentFastPath()(this, type, oneFurtherThanResultValue);
}

Component* Component::GetComponentInChildren(System::Type* t, bool includeInactive)
{
    return sr::Ref<GameObject>(get_gameObject())->GetComponentInChildren(t, includeInactive);
}

Component* Component::GetComponentInParent(System::Type* t)
{
    return sr::Ref<GameObject>(get_gameObject())->GetComponentInParent(t);
}

// The list is typed as a plain Object to match the entry's System.Object parameter. Nothing here
// checks that it is a list, so that is up to the caller; GetComponents is the typed way in.
void Component::GetComponentsForListInternal(System::Type* searchType, System::Object* resultList)
{
    s_GetComponentsForListInternal()(this, searchType, resultList);
}

void Component::GetComponents(System::Type* type, System::Collections::Generic::List<Component*>* results)
{
    GetComponentsForListInternal(type, results);
}

void Component::SendMessage(System::String* methodName)
{
    // A null value stands for no argument, and RequireReceiver is the default when the caller
    // gives no options.
    SendMessage(methodName, nullptr, SendMessageOptions::RequireReceiver);
}

void Component::SendMessage(System::String* methodName, System::Object* value)
{
    SendMessage(methodName, value, SendMessageOptions::RequireReceiver);
}

void Component::SendMessage(System::String* methodName, System::Object* value, SendMessageOptions options)
{
    // The common end of the SendMessage overloads; the name, value and options arrive here
    // complete and go on unchecked.
    s_SendMessage()(this, methodName, value, options);
}

void Component::BroadcastMessage(System::String* methodName, SendMessageOptions options)
{
    // Fills in a null parameter. The options have no default here, so the caller has to choose
    // them.
    BroadcastMessage(methodName, nullptr, options);
}

void Component::BroadcastMessage(System::String* methodName, System::Object* parameter, SendMessageOptions options)
{
    s_BroadcastMessage()(this, methodName, parameter, options);
}

bool Behaviour::get_enabled()
{
    return s_GetEnabled()(this);
}

// Sets the behaviour's own flag, while get_isActiveAndEnabled below is a separate question with
// its own engine call.
void Behaviour::set_enabled(bool value)
{
    s_SetEnabled()(this, value);
}

bool Behaviour::get_isActiveAndEnabled()
{
    return s_GetIsActiveAndEnabled()(this);
}
}
