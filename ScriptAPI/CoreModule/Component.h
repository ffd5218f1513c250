/*
 * Declares the base of everything that can be attached to a game object. The wrappers add no
 * fields of their own; they offer lookups, messages and the on-off state, and the engine answers
 * them.
 */
#pragma once
// SedgeEngine.Component (everything attached to a game object), Behaviour (a
// component that can be switched on and off) and the Transform wrapper.
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/CoreModule/Object.h"

namespace SedgeEngine
{
// Declarations are enough here, as the members below use just pointers. The Transform header comes
// in at the end of the file, when Component is already a complete type.
struct GameObject;
struct Transform;

// Passed to the engine as int32_t, so the numbers are part of the call and must stay as they are.
enum class SendMessageOptions : int32_t
{
    RequireReceiver = 0,
    DontRequireReceiver = 1,
};

struct Component : Object
{
    Transform* get_transform();
    GameObject* get_gameObject();

    Component* GetComponent(System::Type* type);
    void GetComponentFastPath(System::Type* type, void* oneFurtherThanResultValue);
    Component* GetComponentInChildren(System::Type* t, bool includeInactive);
    Component* GetComponentInParent(System::Type* t);
    void GetComponentsForListInternal(System::Type* searchType, System::Object* resultList);
    void GetComponents(System::Type* type, System::Collections::Generic::List<Component*>* results);

    void SendMessage(System::String* methodName);
    void SendMessage(System::String* methodName, System::Object* value);
    void SendMessage(System::String* methodName, System::Object* value, SendMessageOptions options);
    // The second argument is the options, not a value for the receiver; a value needs the
    // three-argument overload.
    void BroadcastMessage(System::String* methodName, SendMessageOptions options);
    void BroadcastMessage(System::String* methodName, System::Object* parameter, SendMessageOptions options);
};

struct Behaviour : Component
{
    bool get_enabled();
    void set_enabled(bool value);
    bool get_isActiveAndEnabled();
};
}

#include "ScriptAPI/CoreModule/Transform.h"
