/*
 * Forwards timed calls, coroutines and scriptable object creation from scripts to the engine.
 * Public methods validate where needed and then go through thin wrappers around the engine calls,
 * which hold the only use of most call objects. Coroutine starts, and stops by enumerator or
 * coroutine object, pass CheckCoroutineArguments first, so bad arguments raise before the engine
 * is reached. Objects coming back from the engine are converted with FromEngine to the expected
 * type.
 */
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

#include "ScriptAPI/CoreModule/SedgeException.h"

namespace SedgeEngine
{
namespace
{
// Signatures that list SedgeEngine.MonoBehaviour belong to static engine functions, while instance
// ones such as StopAllCoroutines() leave the object out. The C++ pointer type takes the object
// first in both cases.
sr::InternalCall<void (*)(ScriptObjectPtr, System::String*, float, float)> s_InvokeDelayed(
    "SedgeEngine.MonoBehaviour::InvokeDelayed(SedgeEngine.MonoBehaviour,System.String,System.Single,System.Single)");
sr::InternalCall<void (*)(ScriptObjectPtr)> s_CancelInvokeAll("SedgeEngine.MonoBehaviour::Internal_CancelInvokeAll(SedgeEngine.MonoBehaviour)");
sr::InternalCall<bool (*)(ScriptObjectPtr)> s_IsInvokingAll("SedgeEngine.MonoBehaviour::Internal_IsInvokingAll(SedgeEngine.MonoBehaviour)");
sr::InternalCall<void (*)(ScriptObjectPtr, System::String*)> s_CancelInvoke(
    "SedgeEngine.MonoBehaviour::CancelInvoke(SedgeEngine.MonoBehaviour,System.String)");
sr::InternalCall<bool (*)(ScriptObjectPtr, System::String*)> s_IsInvoking(
    "SedgeEngine.MonoBehaviour::IsInvoking(SedgeEngine.MonoBehaviour,System.String)");
// Starts by method name with one optional argument; StartCoroutineManaged2 takes an enumerator
// object instead.
sr::InternalCall<ScriptObjectPtr (*)(ScriptObjectPtr, System::String*, ScriptObjectPtr)> s_StartCoroutineManaged(
    "SedgeEngine.MonoBehaviour::StartCoroutineManaged(System.String,System.Object)");
sr::InternalCall<ScriptObjectPtr (*)(ScriptObjectPtr, ScriptObjectPtr)> s_StartCoroutineManaged2(
    "SedgeEngine.MonoBehaviour::StartCoroutineManaged2(System.Collections.IEnumerator)");
sr::InternalCall<void (*)(ScriptObjectPtr, ScriptObjectPtr)> s_StopCoroutineFromEnumeratorManaged(
    "SedgeEngine.MonoBehaviour::StopCoroutineFromEnumeratorManaged(System.Collections.IEnumerator)");
sr::InternalCall<void (*)(ScriptObjectPtr, ScriptObjectPtr)> s_StopCoroutineManaged(
    "SedgeEngine.MonoBehaviour::StopCoroutineManaged(SedgeEngine.Coroutine)");
sr::InternalCall<void (*)(ScriptObjectPtr, System::String*)> s_StopCoroutine("SedgeEngine.MonoBehaviour::StopCoroutine(System.String)");
sr::InternalCall<void (*)(ScriptObjectPtr)> s_StopAllCoroutines("SedgeEngine.MonoBehaviour::StopAllCoroutines()");
sr::InternalCall<bool (*)(ScriptObjectPtr)> s_GetUseGUILayout("SedgeEngine.MonoBehaviour::get_useGUILayout()");
sr::InternalCall<void (*)(ScriptObjectPtr, bool)> s_SetUseGUILayout("SedgeEngine.MonoBehaviour::set_useGUILayout(System.Boolean)");
sr::InternalCall<System::String* (*)(ScriptObjectPtr)> s_GetScriptClassName("SedgeEngine.MonoBehaviour::GetScriptClassName()");
sr::InternalCall<bool (*)(ScriptObjectPtr)> s_IsObjectMonoBehaviour(
    "SedgeEngine.MonoBehaviour::IsObjectMonoBehaviour(SedgeEngine.Object)");
sr::InternalCall<void (*)(ScriptObjectPtr)> s_CreateScriptableObject(
    "SedgeEngine.ScriptableObject::CreateScriptableObject(SedgeEngine.ScriptableObject)");
// The one call here without an object as its first argument, since the instance does not exist
// yet.
sr::InternalCall<ScriptObjectPtr (*)(System::Type*, bool)> s_CreateFromType(
    "SedgeEngine.ScriptableObject::CreateScriptableObjectInstanceFromType(System.Type,System.Boolean)");

// Shared by the check below, so each failure reads the same from whichever start or stop method it
// came.
const char kNotAScriptComponent[] = "Coroutines can only be started or stopped on a MonoBehaviour.";
const char kNullRoutine[] = "The coroutine or enumerator given is null.";
const char kNullMethodName[] = "The coroutine method name is null or empty.";

// The checks every coroutine start and stop makes first, in this order.
void CheckCoroutineArguments(MonoBehaviour* self, bool routineIsNull, const char* nullMessage)
{
    // Comes before the component test, so a null routine on an object that is not a script
    // component is reported as null. The caller computes the flag, which lets one function serve
    // names, enumerators and coroutine objects.
    if (routineIsNull)
        sr::Raise<System::NullReferenceException>(nullMessage);
    // The engine decides whether the object counts as a script component; the C++ type of the
    // pointer is not taken as proof.
    if (!MonoBehaviour::IsObjectMonoBehaviour(self))
        sr::Raise<System::ArgumentException>(kNotAScriptComponent);
}
}

void MonoBehaviour::Invoke(System::String* methodName, float time)
{
    // A repeat rate of 0 means a single call after the given time.
    InvokeDelayed(this, methodName, time, 0.0f);
}

// A rate of 0.5 passes, while -1 and 1e-5 itself raise, because the comparison is strict. The
// exception comes before InvokeDelayed, so a rejected rate schedules nothing.
void MonoBehaviour::InvokeRepeating(System::String* methodName, float time, float repeatRate)
{
    // Exactly 0 schedules one call; anything else must be a real interval
    // (NaN included: it would leave a repeating call without a due time).
    if (!(repeatRate > 1e-5f) && repeatRate != 0.0f)
        sr::Raise<SedgeException>("Invoke repeat rate has to be larger than 0.00001F");
    InvokeDelayed(this, methodName, time, repeatRate);
}

void MonoBehaviour::CancelInvoke()
{
    Internal_CancelInvokeAll(this);
}

void MonoBehaviour::CancelInvoke(System::String* methodName)
{
    // The extra argument selects the static two-argument overload, so this does not call itself.
    CancelInvoke(this, methodName);
}

bool MonoBehaviour::IsInvoking()
{
    return Internal_IsInvokingAll(this);
}

bool MonoBehaviour::IsInvoking(System::String* methodName)
{
    // As with CancelInvoke, passing the object explicitly reaches the static overload and avoids
    // recursion.
    return IsInvoking(this, methodName);
}

Coroutine* MonoBehaviour::StartCoroutine(System::String* methodName)
{
    // Goes through the two-argument overload, so the name is checked there, and the method gets a
    // null value.
    return StartCoroutine(methodName, nullptr);
}

Coroutine* MonoBehaviour::StartCoroutine(System::String* methodName, System::Object* value)
{
    // An empty name is refused like a null one, both with a NullReferenceException.
    CheckCoroutineArguments(this, System::String::IsNullOrEmpty(methodName), kNullMethodName);
    return StartCoroutineManaged(methodName, value);
}

Coroutine* MonoBehaviour::StartCoroutine(System::Collections::IEnumerator* routine)
{
    // The enumerator itself is not advanced or inspected here; only its pointer is tested.
    CheckCoroutineArguments(this, routine == nullptr, kNullRoutine);
    return StartCoroutineManaged2(routine);
}

void MonoBehaviour::StopCoroutine(System::Collections::IEnumerator* routine)
{
    // The enumerator must be passed to the stop call as the same kind of object the start call
    // took, which is why both wrappers convert it with AsObject.
    CheckCoroutineArguments(this, routine == nullptr, kNullRoutine);
    StopCoroutineFromEnumeratorManaged(routine);
}

void MonoBehaviour::StopCoroutine(Coroutine* routine)
{
    // Takes the object that StartCoroutine returned, whichever overload started it.
    CheckCoroutineArguments(this, routine == nullptr, kNullRoutine);
    StopCoroutineManaged(routine);
}

void MonoBehaviour::StopCoroutine(System::String* methodName)
{
    // The name goes straight to the engine without CheckCoroutineArguments, so a null or empty
    // name raises nothing on this side.
    s_StopCoroutine()(this, methodName);
}

void MonoBehaviour::StopAllCoroutines()
{
    s_StopAllCoroutines()(this);
}

bool MonoBehaviour::get_useGUILayout()
{
    return s_GetUseGUILayout()(this);
}

void MonoBehaviour::set_useGUILayout(bool value)
{
    s_SetUseGUILayout()(this, value);
}

System::String* MonoBehaviour::GetScriptClassName()
{
    return s_GetScriptClassName()(this);
}

// Static and open to any Object, which lets the coroutine check ask about an object before relying
// on its being a script component.
bool MonoBehaviour::IsObjectMonoBehaviour(Object* obj)
{
    return s_IsObjectMonoBehaviour()(obj);
}

// Common end of Invoke and InvokeRepeating. It adds no checks, so the repeat rate has to be
// validated before this point.
void MonoBehaviour::InvokeDelayed(MonoBehaviour* self, System::String* methodName, float time, float repeatRate)
{
    s_InvokeDelayed()(self, methodName, time, repeatRate);
}

void MonoBehaviour::Internal_CancelInvokeAll(MonoBehaviour* self)
{
    s_CancelInvokeAll()(self);
}

bool MonoBehaviour::Internal_IsInvokingAll(MonoBehaviour* self)
{
    return s_IsInvokingAll()(self);
}

void MonoBehaviour::CancelInvoke(MonoBehaviour* self, System::String* methodName)
{
    s_CancelInvoke()(self, methodName);
}

bool MonoBehaviour::IsInvoking(MonoBehaviour* self, System::String* methodName)
{
    return s_IsInvoking()(self, methodName);
}

Coroutine* MonoBehaviour::StartCoroutineManaged(System::String* methodName, System::Object* value)
{
    // The engine hands back a general script object pointer; FromEngine gives it the Coroutine
    // type that callers later pass to StopCoroutine.
    return FromEngine<Coroutine>(s_StartCoroutineManaged()(this, methodName, value));
}

Coroutine* MonoBehaviour::StartCoroutineManaged2(System::Collections::IEnumerator* enumerator)
{
    // An interface pointer is not the object pointer the engine call expects, so AsObject converts
    // it first.
    return FromEngine<Coroutine>(s_StartCoroutineManaged2()(this, sr::AsObject(enumerator)));
}

void MonoBehaviour::StopCoroutineManaged(Coroutine* routine)
{
    s_StopCoroutineManaged()(this, routine);
}

void MonoBehaviour::StopCoroutineFromEnumeratorManaged(System::Collections::IEnumerator* routine)
{
    s_StopCoroutineFromEnumeratorManaged()(this, sr::AsObject(routine));
}

ScriptableObject::ScriptableObject(ScriptConstruct)
{
    // Construction from script code hands the new object to the engine; creation by type takes the
    // other route, where the engine returns the instance.
    CreateScriptableObject(this);
}

void ScriptableObject::CreateScriptableObject(ScriptableObject* self)
{
    s_CreateScriptableObject()(self);
}

// Asks for defaults and reset by passing true. Callers needing the other setting must use
// CreateScriptableObjectInstanceFromType directly.
ScriptableObject* ScriptableObject::CreateInstance(System::Type* type)
{
    return CreateScriptableObjectInstanceFromType(type, true);
}

ScriptableObject* ScriptableObject::CreateScriptableObjectInstanceFromType(System::Type* type, bool applyDefaultsAndReset)
{
    // The type is forwarded without a check here, and the result is typed only as the
    // ScriptableObject base, so callers convert it to the class they asked for.
    return FromEngine<ScriptableObject>(s_CreateFromType()(type, applyDefaultsAndReset));
}
}
