#include "Bindings/CoroutineBindings.h"
#include "Bindings/MonoBehaviourBindings.h"

#include <cstring>

#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
// A handle object's native pointer: the first field after the object header.
void* HandleNativePointer(ScriptingObjectPtr handle)
{
    void* pointer = nullptr;
    std::memcpy(&pointer, reinterpret_cast<const char*>(handle) + 16, sizeof(pointer));
    return pointer;
}

AsyncOperation& OperationOrRaise(ScriptingObjectPtr self)
{
    if (self == nullptr)
        RaiseEmptyNullReferenceException();
    void* native = HandleNativePointer(self);
    if (native == nullptr)
        RaiseManagedException(MakeArgumentNullException("_sedge_self"));
    return *static_cast<AsyncOperation*>(native);
}

ScriptingObjectPtr MonoBehaviour_StartCoroutineManaged(ScriptingObjectPtr self, System::String* name, ScriptingObjectPtr value)
{
    MonoBehaviour& behaviour = MonoBehaviourOrRaise(self);
    const core::string text = ManagedStringToNative(name);
    return behaviour.StartCoroutineManaged(text.c_str(), value);
}

ScriptingObjectPtr MonoBehaviour_StartCoroutineManaged2(ScriptingObjectPtr self, ScriptingObjectPtr enumerator)
{
    return MonoBehaviourOrRaise(self).StartCoroutineManaged2(enumerator);
}

void MonoBehaviour_StopCoroutine(ScriptingObjectPtr self, System::String* name)
{
    MonoBehaviour& behaviour = MonoBehaviourOrRaise(self);
    const core::string text = ManagedStringToNative(name);
    behaviour.StopCoroutineByName(text.c_str());
}

void MonoBehaviour_StopCoroutineManaged(ScriptingObjectPtr self, ScriptingObjectPtr coroutine)
{
    MonoBehaviour& behaviour = MonoBehaviourOrRaise(self);
    if (coroutine == nullptr)
        return;
    behaviour.StopCoroutineManaged(CoroutineFromManaged(coroutine));
}

void MonoBehaviour_StopCoroutineFromEnumeratorManaged(ScriptingObjectPtr self, ScriptingObjectPtr enumerator)
{
    MonoBehaviourOrRaise(self).StopCoroutineFromEnumerator(enumerator);
}

void MonoBehaviour_StopAllCoroutines(ScriptingObjectPtr self)
{
    MonoBehaviourOrRaise(self).StopAllCoroutines();
}

void Coroutine_ReleaseCoroutine(void* record)
{
    Coroutine::ReleaseFromScript(static_cast<Coroutine*>(record));
}

bool AsyncOperation_GetIsDone(ScriptingObjectPtr self)
{
    return OperationOrRaise(self).IsDone();
}

void AsyncOperation_SetAllowSceneActivation(ScriptingObjectPtr self, bool allow)
{
    OperationOrRaise(self).SetAllowSceneActivation(allow);
}

// The handle object's reference on the operation.
void AsyncOperation_InternalDestroy(void* operation)
{
    if (operation != nullptr)
        static_cast<AsyncOperation*>(operation)->Release();
}
}

void RegisterCoroutineBindings()
{
    AddInternalCall("SedgeEngine.MonoBehaviour::StartCoroutineManaged", &MonoBehaviour_StartCoroutineManaged);
    AddInternalCall("SedgeEngine.MonoBehaviour::StartCoroutineManaged2", &MonoBehaviour_StartCoroutineManaged2);
    AddInternalCall("SedgeEngine.MonoBehaviour::StopCoroutine", &MonoBehaviour_StopCoroutine);
    AddInternalCall("SedgeEngine.MonoBehaviour::StopCoroutineManaged", &MonoBehaviour_StopCoroutineManaged);
    AddInternalCall("SedgeEngine.MonoBehaviour::StopCoroutineFromEnumeratorManaged", &MonoBehaviour_StopCoroutineFromEnumeratorManaged);
    AddInternalCall("SedgeEngine.MonoBehaviour::StopAllCoroutines", &MonoBehaviour_StopAllCoroutines);
    AddInternalCall("SedgeEngine.Coroutine::ReleaseCoroutine", &Coroutine_ReleaseCoroutine);
    AddInternalCall("SedgeEngine.AsyncOperation::get_isDone", &AsyncOperation_GetIsDone);
    AddInternalCall("SedgeEngine.AsyncOperation::set_allowSceneActivation", &AsyncOperation_SetAllowSceneActivation);
    AddInternalCall("SedgeEngine.AsyncOperation::InternalDestroy", &AsyncOperation_InternalDestroy);
}
