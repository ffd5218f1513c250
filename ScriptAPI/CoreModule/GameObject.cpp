/*
 * Forwards the script-facing game object operations to native engine functions that are looked up
 * by signature string. Calling one of the s_ entries yields a function pointer, which is then
 * called with this wrapper as its first argument, except for the static lookup by name. Object
 * results come back as ScriptObjectPtr and pass through FromEngine to get their script type, while
 * numbers and flags are returned as they are. Shorter overloads fill in default arguments and
 * funnel into the longest one, so each engine entry has a single call site. Nothing is cached on
 * the C++ side, so every getter asks the engine again.
 */
#include "ScriptAPI/CoreModule/GameObject.h"

namespace SedgeEngine
{
namespace
{
// The signature strings are the lookup keys, and the pointer type beside each must agree with its
// string, because the compiler can't compare the two. Instance methods take the wrapper as an
// extra leading ScriptObjectPtr that the string doesn't list: get_layer() has no parameters in its
// string but one in its pointer type. Static methods such as this one list every argument.
sr::InternalCall<void (*)(ScriptObjectPtr, System::String*)> s_CreateGameObject(
    "SedgeEngine.GameObject::Internal_CreateGameObject(SedgeEngine.GameObject,System.String)");
sr::InternalCall<ScriptObjectPtr (*)(ScriptObjectPtr, System::Type*)> s_AddComponentWithType(
    "SedgeEngine.GameObject::Internal_AddComponentWithType(System.Type)");
sr::InternalCall<ScriptObjectPtr (*)(ScriptObjectPtr, System::Type*)> s_GetComponent("SedgeEngine.GameObject::GetComponent(System.Type)");
sr::InternalCall<ScriptObjectPtr (*)(ScriptObjectPtr, System::Type*, bool)> s_GetComponentInChildren(
    "SedgeEngine.GameObject::GetComponentInChildren(System.Type,System.Boolean)");
sr::InternalCall<ScriptObjectPtr (*)(ScriptObjectPtr, System::Type*)> s_GetComponentInParent(
    "SedgeEngine.GameObject::GetComponentInParent(System.Type)");
// Returns void: a result can only come back through the raw pointer, which the signature calls
// System.IntPtr.
sr::InternalCall<void (*)(ScriptObjectPtr, System::Type*, void*)> s_GetComponentFastPath(
    "SedgeEngine.GameObject::GetComponentFastPath(System.Type,System.IntPtr)");
// The four bools are, in order, useSearchTypeAsArrayReturnType, recursive, includeInactive and
// reverse. Swapping two of them would still compile.
sr::InternalCall<ScriptObjectPtr (*)(ScriptObjectPtr, System::Type*, bool, bool, bool, bool, ScriptObjectPtr)> s_GetComponentsInternal(
    "SedgeEngine.GameObject::GetComponentsInternal(System.Type,System.Boolean,System.Boolean,System.Boolean,System.Boolean,System.Object)");
sr::InternalCall<void (*)(ScriptObjectPtr, System::String*, ScriptObjectPtr, SendMessageOptions)> s_SendMessage(
    "SedgeEngine.GameObject::SendMessage(System.String,System.Object,SedgeEngine.SendMessageOptions)");
sr::InternalCall<void (*)(ScriptObjectPtr, System::String*, ScriptObjectPtr, SendMessageOptions)> s_BroadcastMessage(
    "SedgeEngine.GameObject::BroadcastMessage(System.String,System.Object,SedgeEngine.SendMessageOptions)");
sr::InternalCall<ScriptObjectPtr (*)(ScriptObjectPtr)> s_GetTransform("SedgeEngine.GameObject::get_transform()");
sr::InternalCall<int32_t (*)(ScriptObjectPtr)> s_GetLayer("SedgeEngine.GameObject::get_layer()");
sr::InternalCall<void (*)(ScriptObjectPtr, int32_t)> s_SetLayer("SedgeEngine.GameObject::set_layer(System.Int32)");
sr::InternalCall<void (*)(ScriptObjectPtr, bool)> s_SetActive("SedgeEngine.GameObject::SetActive(System.Boolean)");
sr::InternalCall<bool (*)(ScriptObjectPtr)> s_GetActiveSelf("SedgeEngine.GameObject::get_activeSelf()");
sr::InternalCall<bool (*)(ScriptObjectPtr)> s_GetActiveInHierarchy("SedgeEngine.GameObject::get_activeInHierarchy()");
sr::InternalCall<void (*)(ScriptObjectPtr, bool)> s_SetIsStatic("SedgeEngine.GameObject::set_isStatic(System.Boolean)");
sr::InternalCall<ScriptObjectPtr (*)(System::String*)> s_Find("SedgeEngine.GameObject::Find(System.String)");
}

GameObject::GameObject(System::String* name)
{
    Internal_CreateGameObject(this, name);
}

GameObject::GameObject(System::String* name, sr::Array<System::Type*>* components)
{
    // Creation has to come first, since AddComponent hands this wrapper to the engine, which needs
    // a native object behind it.
    Internal_CreateGameObject(this, name);
    // sr::Ref turns a null array into a script exception instead of a bad read. An empty array
    // adds nothing, and a type listed twice is passed to the engine twice.
    for (System::Type* type : *sr::Ref<sr::Array<System::Type*>>(components))
        AddComponent(type);
}

Component* GameObject::AddComponent(System::Type* componentType)
{
    return Internal_AddComponentWithType(componentType);
}

Component* GameObject::Internal_AddComponentWithType(System::Type* componentType)
{
    // The static type is just Component, whatever componentType asks for, so callers cast to the
    // concrete class themselves.
    return FromEngine<Component>(s_AddComponentWithType()(this, componentType));
}

Component* GameObject::GetComponent(System::Type* type)
{
    return FromEngine<Component>(s_GetComponent()(this, type));
}

Component* GameObject::GetComponentInChildren(System::Type* type, bool includeInactive)
{
    return FromEngine<Component>(s_GetComponentInChildren()(this, type, includeInactive));
}

Component* GameObject::GetComponentInParent(System::Type* type)
{
    return FromEngine<Component>(s_GetComponentInParent()(this, type));
}

void GameObject::GetComponentFastPath(System::Type* type, void* oneFurtherThanResultValue)
{
    s_GetComponentFastPath()(this, type, oneFurtherThanResultValue);
}

System::Array* GameObject::GetComponentsInternal(System::Type* type, bool useSearchTypeAsArrayReturnType, bool recursive,
                                                 bool includeInactive, bool reverse, System::Object* resultList)
{
    return FromEngine<System::Array>(
        s_GetComponentsInternal()(this, type, useSearchTypeAsArrayReturnType, recursive, includeInactive, reverse, resultList));
}

void GameObject::SendMessage(System::String* methodName, SendMessageOptions options)
{
    // The form without a value sends null as the argument.
    SendMessage(methodName, nullptr, options);
}

void GameObject::SendMessage(System::String* methodName, System::Object* value, SendMessageOptions options)
{
    s_SendMessage()(this, methodName, value, options);
}

void GameObject::BroadcastMessage(System::String* methodName)
{
    // With no options given, the broadcast uses RequireReceiver; pass options explicitly to choose
    // another behaviour.
    BroadcastMessage(methodName, nullptr, SendMessageOptions::RequireReceiver);
}

void GameObject::BroadcastMessage(System::String* methodName, SendMessageOptions options)
{
    BroadcastMessage(methodName, nullptr, options);
}

void GameObject::BroadcastMessage(System::String* methodName, System::Object* parameter, SendMessageOptions options)
{
    s_BroadcastMessage()(this, methodName, parameter, options);
}

Transform* GameObject::get_transform()
{
    return FromEngine<Transform>(s_GetTransform()(this));
}

int32_t GameObject::get_layer()
{
    return s_GetLayer()(this);
}

void GameObject::set_layer(int32_t value)
{
    s_SetLayer()(this, value);
}

void GameObject::SetActive(bool value)
{
    s_SetActive()(this, value);
}

bool GameObject::get_activeSelf()
{
    return s_GetActiveSelf()(this);
}

bool GameObject::get_activeInHierarchy()
{
    return s_GetActiveInHierarchy()(this);
}

void GameObject::set_isStatic(bool value)
{
    s_SetIsStatic()(this, value);
}

GameObject* GameObject::Find(System::String* name)
{
    // Static, so no wrapper is passed and the name is the only input.
    return FromEngine<GameObject>(s_Find()(name));
}

void GameObject::Internal_CreateGameObject(GameObject* self, System::String* name)
{
    // The new wrapper travels as an ordinary argument because this method is static; the engine
    // binds the native object to it, so nothing is returned.
    s_CreateGameObject()(self, name);
}
}
