/*
 * Binds the one call that gives a coroutine record back to Coroutine::ReleaseFromScript, casting
 * the untyped pointer unchecked.
 */
#include "Bindings/CoroutineBindings.h"

#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
void Coroutine_ReleaseCoroutine(void* record)
{
    Coroutine::ReleaseFromScript(static_cast<Coroutine*>(record));
}
}

void RegisterBindings_SedgeEngine_Coroutine()
{
    AddInternalCall("SedgeEngine.Coroutine::ReleaseCoroutine", &Coroutine_ReleaseCoroutine);
}
