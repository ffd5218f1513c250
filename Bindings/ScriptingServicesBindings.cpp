#include "Bindings/ScriptingServicesBindings.h"

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Scripting/ScriptingServices.h"

namespace
{
enum SendMessageOptions : int32_t
{
    kRequireReceiver = 0,
    kDontRequireReceiver = 1,
};

// Messages by name from script code. A missing receiver is reported unless
// the caller said none is required.
void SendOrBroadcast(GameObject& gameObject, System::String* methodName, ScriptingObjectPtr value, int32_t options,
    bool broadcast)
{
    MarshalledString name(methodName);
    const char* text = name.CStr() != nullptr ? name.CStr() : "";
    // Kept for the report: a receiver may destroy the object.
    const core::string objectName(gameObject.GetName());
    const int32_t objectID = gameObject.GetInstanceID();
    const bool received = broadcast ? BroadcastMessageToHierarchy(gameObject, text, value, kCallFromScript)
                                    : SendMessageToGameObject(gameObject, text, value, kCallFromScript);
    if (!received && options == kRequireReceiver)
        ErrorStringObject(FormatText("SendMessage: object %s does not have receiver for function %s!\n", objectName.c_str(), text),
            Object::IDToPointer(objectID));
}

GameObject& GameObjectOfComponentOrRaise(ScriptingObjectPtr self)
{
    Sedge::Component* component = NativeFromManagedOrRaise<Sedge::Component>(self);
    GameObject* gameObject = component->GetGameObjectPtr();
    if (gameObject == nullptr)
        RaiseNullReferenceException("The component is not attached to any game object!");
    return *gameObject;
}

void GameObject_SendMessage(ScriptingObjectPtr self, System::String* methodName, ScriptingObjectPtr value, int32_t options)
{
    SendOrBroadcast(*NativeFromManagedOrRaise<GameObject>(self), methodName, value, options, false);
}

void GameObject_BroadcastMessage(ScriptingObjectPtr self, System::String* methodName, ScriptingObjectPtr value, int32_t options)
{
    SendOrBroadcast(*NativeFromManagedOrRaise<GameObject>(self), methodName, value, options, true);
}

void Component_SendMessage(ScriptingObjectPtr self, System::String* methodName, ScriptingObjectPtr value, int32_t options)
{
    SendOrBroadcast(GameObjectOfComponentOrRaise(self), methodName, value, options, false);
}

void Component_BroadcastMessage(ScriptingObjectPtr self, System::String* methodName, ScriptingObjectPtr value, int32_t options)
{
    SendOrBroadcast(GameObjectOfComponentOrRaise(self), methodName, value, options, true);
}

// --- SedgeEngine.Object

void Object_Destroy(ScriptingObjectPtr object, float delay)
{
    const int32_t id = InstanceIDOfManagedObject(object);
    if (id != 0)
        DestroyObjectDelayed(id, delay);
}

void Object_DestroyImmediate(ScriptingObjectPtr object, bool /*allowDestroyingAssets*/)
{
    Object* native = object != nullptr ? static_cast<Object*>(NativeFromManaged(object)) : nullptr;
    if (native == nullptr)
        return;
    System::Exception* exception = nullptr;
    DestroyObjectImmediateChecked(native, &exception);
    if (exception != nullptr)
        RaiseManagedException(exception);
}

ScriptingObjectPtr Object_FindObjectsOfType(System::Type* type)
{
    return FindObjectsOfType(type, kFindSceneObjects);
}

// --- SedgeEngine.MonoBehaviour: the Invoke family (behaviour first)

MonoBehaviour& BehaviourOrRaise(ScriptingObjectPtr self)
{
    Object* native = NativeFromManagedOrRaise<Object>(self);
    if (!native->Is<MonoBehaviour>())
        RaiseArgumentException("The object is not a script component.");
    return static_cast<MonoBehaviour&>(*native);
}

void MonoBehaviour_InvokeDelayed(ScriptingObjectPtr self, System::String* methodName, float time, float repeatRate)
{
    MonoBehaviour& behaviour = BehaviourOrRaise(self);
    MarshalledString name(methodName);
    InvokeDelayed(behaviour, name.CStr(), time, repeatRate);
}

void MonoBehaviour_CancelInvokeAll(ScriptingObjectPtr self)
{
    CancelInvokeAll(BehaviourOrRaise(self));
}

bool MonoBehaviour_IsInvokingAll(ScriptingObjectPtr self)
{
    return IsInvokingAll(BehaviourOrRaise(self));
}

void MonoBehaviour_CancelInvoke(ScriptingObjectPtr self, System::String* methodName)
{
    MonoBehaviour& behaviour = BehaviourOrRaise(self);
    MarshalledString name(methodName);
    CancelInvoke(behaviour, name.CStr());
}

bool MonoBehaviour_IsInvoking(ScriptingObjectPtr self, System::String* methodName)
{
    MonoBehaviour& behaviour = BehaviourOrRaise(self);
    MarshalledString name(methodName);
    return IsInvoking(behaviour, name.CStr());
}
}

void RegisterScriptingServicesBindings()
{
    AddInternalCall("SedgeEngine.GameObject::SendMessage", &GameObject_SendMessage);
    AddInternalCall("SedgeEngine.GameObject::BroadcastMessage", &GameObject_BroadcastMessage);
    AddInternalCall("SedgeEngine.Component::SendMessage", &Component_SendMessage);
    AddInternalCall("SedgeEngine.Component::BroadcastMessage", &Component_BroadcastMessage);
    AddInternalCall("SedgeEngine.Object::Destroy", &Object_Destroy);
    AddInternalCall("SedgeEngine.Object::DestroyImmediate", &Object_DestroyImmediate);
    AddInternalCall("SedgeEngine.Object::FindObjectsOfType", &Object_FindObjectsOfType);
    AddInternalCall("SedgeEngine.MonoBehaviour::InvokeDelayed", &MonoBehaviour_InvokeDelayed);
    AddInternalCall("SedgeEngine.MonoBehaviour::Internal_CancelInvokeAll", &MonoBehaviour_CancelInvokeAll);
    AddInternalCall("SedgeEngine.MonoBehaviour::Internal_IsInvokingAll", &MonoBehaviour_IsInvokingAll);
    AddInternalCall("SedgeEngine.MonoBehaviour::CancelInvoke", &MonoBehaviour_CancelInvoke);
    AddInternalCall("SedgeEngine.MonoBehaviour::IsInvoking", &MonoBehaviour_IsInvoking);
}
