/*
 * Connects script-side calls on script components and scriptable objects to the engine's native
 * functions. The component functions first turn the managed wrapper into a native reference with
 * SelfOrRaise, then convert a method name if there is one, and pass the work on to the behaviour
 * or to a free function that takes it. No state is kept here; timers and coroutines belong to the
 * code being called. The two Register functions tie the native functions to their script names,
 * and scripts can reach them once those have run.
 */
#include "Bindings/MonoBehaviourBindings.h"

#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingServices.h"

namespace
{
// --- delayed invocation by name

void MonoBehaviour_InvokeDelayed(ScriptingObjectPtr self, System::String* methodName, float time, float repeatRate)
{
    // The component is resolved before the name is converted, so a self that cannot be resolved
    // raises before any string work. The other calls that take a method name keep this order. The
    // converted name is a local, so its text outlasts the call it is passed to.
    MonoBehaviour& behaviour = SelfOrRaise<MonoBehaviour>(self);
    MarshalledString name(methodName);
    InvokeDelayed(behaviour, name.CStr(), time, repeatRate);
}

void MonoBehaviour_CancelInvoke(ScriptingObjectPtr self, System::String* methodName)
{
    MonoBehaviour& behaviour = SelfOrRaise<MonoBehaviour>(self);
    MarshalledString name(methodName);
    CancelInvoke(behaviour, name.CStr());
}

void MonoBehaviour_Internal_CancelInvokeAll(ScriptingObjectPtr self)
{
    CancelInvokeAll(SelfOrRaise<MonoBehaviour>(self));
}

bool MonoBehaviour_IsInvoking(ScriptingObjectPtr self, System::String* methodName)
{
    MonoBehaviour& behaviour = SelfOrRaise<MonoBehaviour>(self);
    MarshalledString name(methodName);
    return IsInvoking(behaviour, name.CStr());
}

bool MonoBehaviour_Internal_IsInvokingAll(ScriptingObjectPtr self)
{
    return IsInvokingAll(SelfOrRaise<MonoBehaviour>(self));
}

// --- coroutines

ScriptingObjectPtr MonoBehaviour_StartCoroutineManaged(ScriptingObjectPtr self, System::String* methodName, ScriptingObjectPtr value)
{
    MonoBehaviour& behaviour = SelfOrRaise<MonoBehaviour>(self);
    MarshalledString name(methodName);
    // The text pointer is taken inside the call expression, so even if ToCore returns a temporary,
    // it lives until StartCoroutineManaged returns. Storing the pointer in a variable first would
    // lose that guarantee.
    return behaviour.StartCoroutineManaged(name.ToCore().c_str(), value);
}

ScriptingObjectPtr MonoBehaviour_StartCoroutineManaged2(ScriptingObjectPtr self, ScriptingObjectPtr enumerator)
{
    return SelfOrRaise<MonoBehaviour>(self).StartCoroutineManaged2(enumerator);
}

void MonoBehaviour_StopCoroutine(ScriptingObjectPtr self, System::String* methodName)
{
    MonoBehaviour& behaviour = SelfOrRaise<MonoBehaviour>(self);
    MarshalledString name(methodName);
    behaviour.StopCoroutineByName(name.ToCore().c_str());
}

void MonoBehaviour_StopCoroutineManaged(ScriptingObjectPtr self, ScriptingObjectPtr coroutine)
{
    MonoBehaviour& behaviour = SelfOrRaise<MonoBehaviour>(self);
    // A managed coroutine with no native record behind it is ignored, so the request does nothing;
    // self is still resolved first and can raise.
    if (Coroutine* record = CoroutineFromManaged(coroutine))
        behaviour.StopCoroutineManaged(record);
}

void MonoBehaviour_StopCoroutineFromEnumeratorManaged(ScriptingObjectPtr self, ScriptingObjectPtr enumerator)
{
    MonoBehaviour& behaviour = SelfOrRaise<MonoBehaviour>(self);
    // A null enumerator is ignored rather than raised as an error, after self has been resolved.
    if (enumerator != nullptr)
        behaviour.StopCoroutineFromEnumerator(enumerator);
}

void MonoBehaviour_StopAllCoroutines(ScriptingObjectPtr self)
{
    SelfOrRaise<MonoBehaviour>(self).StopAllCoroutines();
}

// --- flags and names

bool MonoBehaviour_get_useGUILayout(ScriptingObjectPtr self)
{
    return SelfOrRaise<MonoBehaviour>(self).GetUseGUILayout();
}

void MonoBehaviour_set_useGUILayout(ScriptingObjectPtr self, bool value)
{
    SelfOrRaise<MonoBehaviour>(self).SetUseGUILayout(value);
}

bool MonoBehaviour_IsObjectMonoBehaviour(ScriptingObjectPtr object)
{
    // Resolves the argument as the base Object and then tests its type, so an engine object of
    // another kind gets the answer false.
    return SelfOrRaise<Object>(object).Is<MonoBehaviour>();
}

System::String* MonoBehaviour_GetScriptClassName(ScriptingObjectPtr self)
{
    return ScriptingStringFromCore(SelfOrRaise<MonoBehaviour>(self).GetScriptReference().GetScriptClassName());
}

// --- SedgeEngine.ScriptableObject

void ScriptableObject_CreateScriptableObject(ScriptingObjectPtr self)
{
    // The managed object goes on as it is, without SelfOrRaise: this call is the one that creates
    // the native side, so there is none to resolve yet.
    CreateScriptableObject(self);
}

ScriptingObjectPtr ScriptableObject_CreateScriptableObjectInstanceFromType(System::Type* type, bool applyDefaultsAndReset)
{
    return CreateScriptableObjectInstanceFromType(type, applyDefaultsAndReset);
}
}

void RegisterBindings_SedgeEngine_MonoBehaviour()
{
    // The key is the managed type, two colons and the method name. It does not include the
    // parameters, so a change to a native signature here must be matched by the script
    // declaration. Renaming a native function is free, as its pointer is what gets registered.
    AddInternalCall("SedgeEngine.MonoBehaviour::InvokeDelayed", &MonoBehaviour_InvokeDelayed);
    AddInternalCall("SedgeEngine.MonoBehaviour::CancelInvoke", &MonoBehaviour_CancelInvoke);
    AddInternalCall("SedgeEngine.MonoBehaviour::Internal_CancelInvokeAll", &MonoBehaviour_Internal_CancelInvokeAll);
    AddInternalCall("SedgeEngine.MonoBehaviour::IsInvoking", &MonoBehaviour_IsInvoking);
    AddInternalCall("SedgeEngine.MonoBehaviour::Internal_IsInvokingAll", &MonoBehaviour_Internal_IsInvokingAll);
    AddInternalCall("SedgeEngine.MonoBehaviour::StartCoroutineManaged", &MonoBehaviour_StartCoroutineManaged);
    AddInternalCall("SedgeEngine.MonoBehaviour::StartCoroutineManaged2", &MonoBehaviour_StartCoroutineManaged2);
    AddInternalCall("SedgeEngine.MonoBehaviour::StopCoroutine", &MonoBehaviour_StopCoroutine);
    AddInternalCall("SedgeEngine.MonoBehaviour::StopCoroutineManaged", &MonoBehaviour_StopCoroutineManaged);
    AddInternalCall("SedgeEngine.MonoBehaviour::StopCoroutineFromEnumeratorManaged", &MonoBehaviour_StopCoroutineFromEnumeratorManaged);
    AddInternalCall("SedgeEngine.MonoBehaviour::StopAllCoroutines", &MonoBehaviour_StopAllCoroutines);
    AddInternalCall("SedgeEngine.MonoBehaviour::get_useGUILayout", &MonoBehaviour_get_useGUILayout);
    AddInternalCall("SedgeEngine.MonoBehaviour::set_useGUILayout", &MonoBehaviour_set_useGUILayout);
    AddInternalCall("SedgeEngine.MonoBehaviour::IsObjectMonoBehaviour", &MonoBehaviour_IsObjectMonoBehaviour);
    AddInternalCall("SedgeEngine.MonoBehaviour::GetScriptClassName", &MonoBehaviour_GetScriptClassName);
}

void RegisterBindings_SedgeEngine_ScriptableObject()
{
    AddInternalCall("SedgeEngine.ScriptableObject::CreateScriptableObject", &ScriptableObject_CreateScriptableObject);
    AddInternalCall("SedgeEngine.ScriptableObject::CreateScriptableObjectInstanceFromType",
        &ScriptableObject_CreateScriptableObjectInstanceFromType);
}
