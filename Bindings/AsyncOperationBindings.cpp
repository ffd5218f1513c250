/*
 * Bridges script calls on an asynchronous operation to the native object, with the registrar at
 * the end publishing each function under its script name.
 */
#include "Bindings/AsyncOperationBindings.h"

#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
void AsyncOperation_InternalDestroy(void* operation)
{
    // Destruction takes the raw native pointer, not a wrapper, so a null one is simply ignored.
    if (operation == nullptr)
        return;
    // The handle first: the operation must not keep pointing at a wrapper being finalized.
    static_cast<AsyncOperation*>(operation)->ReleaseScriptWrapper();
    // This drops the wrapper's reference and comes last, because the operation may not outlive it.
    static_cast<AsyncOperation*>(operation)->Release();
}

bool AsyncOperation_get_isDone(ScriptingObjectPtr self)
{
    return OwnedValueOrRaise<AsyncOperation>(self).IsDone();
}

void AsyncOperation_set_allowSceneActivation(ScriptingObjectPtr self, bool allow)
{
    OwnedValueOrRaise<AsyncOperation>(self).SetAllowSceneActivation(allow);
}
}

void RegisterBindings_SedgeEngine_AsyncOperation()
{
    AddInternalCall("SedgeEngine.AsyncOperation::InternalDestroy", &AsyncOperation_InternalDestroy);
    AddInternalCall("SedgeEngine.AsyncOperation::get_isDone", &AsyncOperation_get_isDone);
    AddInternalCall("SedgeEngine.AsyncOperation::set_allowSceneActivation", &AsyncOperation_set_allowSceneActivation);
}
