/*
 * Defines the core script class table and puts it to two uses. During static initialisation a
 * lookup function is handed to the player loop, which can then find its types by nested name among
 * the table's entries. The invoker functions give native code typed calls to script methods: each
 * takes its method from the table and passes on the address where an exception is to be reported.
 * The table is read at the moment of each call, so its slots must be filled by then.
 */
#include "Bindings/ScriptingClasses/CoreScriptingClasses.h"

#include <cstring>

#include "Runtime/Modules/PlayerLoopSystemTypes.h"

SEDGE_DEFINE_SCRIPTING_CLASSES(Core, SEDGE_CORE_SCRIPTING_CLASSES, "SedgeEngine.CoreModule.dll")

namespace
{
// The player loop takes its phase and system types from this table's entries of
// "SedgeEngine.Experimental.PlayerLoop", by their nested names.
ScriptingClassPtr PlayerLoopClass(const char* nestedName)
{
    // Description and table run in parallel: entry i describes the pointer in slots[i]. Reading
    // the table struct as a plain array works only while each row of the list makes exactly one
    // pointer-sized member, in list order.
    const ScriptingClassesTableDescription& d = GetCoreScriptingClassesDescription();
    void* const* slots = reinterpret_cast<void* const*>(GetCoreScriptingClasses());
    for (size_t i = 0; i < d.count; ++i)
    {
        const ScriptingClassesEntry& e = d.entries[i];
        // Rows with a method name are skipped, since their slot holds a method and the cast below
        // would pass it off as a class.
        if (e.methodName == nullptr && std::strcmp(e.nameSpace, "SedgeEngine.Experimental.PlayerLoop") == 0 &&
            std::strcmp(e.className, nestedName) == 0)
            return static_cast<ScriptingClassPtr>(slots[i]);
    }
    return nullptr;
}

// The comma expression makes the registration run while this constant is initialised, and the
// attribute keeps the otherwise unread constant from being dropped. Only the function's address is
// handed over; the table is not read until a lookup is made.
[[gnu::used]] const bool s_PlayerLoopClassLookup = (SetPlayerLoopClassLookup(&PlayerLoopClass), true);
}

namespace CoreScriptingClassesInvoker
{
namespace
{
const CoreScriptingClasses& Table()
{
    return *GetCoreScriptingClasses();
}
}

// The nullptr stands where a target object would go, as in the other InvokeScriptingClassesMethod
// calls here. Callers should look at the exception before they use the answer.
bool Application_Internal_ApplicationWantsToQuit(System::Exception** exception)
{
    return InvokeScriptingClassesMethod<bool>(Table().Application_Internal_ApplicationWantsToQuit, nullptr, exception);
}

void Application_Internal_ApplicationQuit(System::Exception** exception)
{
    InvokeScriptingClassesMethod<void>(Table().Application_Internal_ApplicationQuit, nullptr, exception);
}

void Application_InvokeDeepLinkActivated(const char* url, System::Exception** exception)
{
    InvokeScriptingClassesMethod<void>(Table().Application_InvokeDeepLinkActivated, nullptr, exception, url);
}

void Application_InvokeFocusChanged(bool focus, System::Exception** exception)
{
    InvokeScriptingClassesMethod<void>(Table().Application_InvokeFocusChanged, nullptr, exception, focus);
}

bool Debug_CallOverridenDebugHandler(ScriptingObjectPtr exceptionObject, ScriptingObjectPtr context, System::Exception** exception)
{
    // Two different exceptions meet here: exceptionObject is an argument for the script's handler,
    // while exception receives what the call itself throws.
    return InvokeScriptingClassesMethod<bool>(Table().Debug_CallOverridenDebugHandler, nullptr, exception, exceptionObject, context);
}

void Lightmapping_RequestLights(System::Array* lights, void* output, int32_t count, System::Exception** exception)
{
    InvokeScriptingClassesMethod<void>(Table().Lightmapping_RequestLights, nullptr, exception, lights, output, count);
}

ScriptingObjectPtr BuiltinRuntimeReflectionSystem_New(System::Exception** exception)
{
    return InvokeScriptingClassesMethod<ScriptingObjectPtr>(
        Table().BuiltinRuntimeReflectionSystem_Internal_BuiltinRuntimeReflectionSystem_New, nullptr, exception);
}

void ScriptableRuntimeReflectionSystemSettings_set_system(ScriptingObjectPtr system, System::Exception** exception)
{
    InvokeScriptingClassesMethod<void>(
        Table().ScriptableRuntimeReflectionSystemSettings_set_Internal_ScriptableRuntimeReflectionSystemSettings_system, nullptr,
        exception, system);
}

ScriptingObjectPtr ScriptableRuntimeReflectionSystemSettings_get_instance(System::Exception** exception)
{
    return InvokeScriptingClassesMethod<ScriptingObjectPtr>(
        Table().ScriptableRuntimeReflectionSystemSettings_get_Internal_ScriptableRuntimeReflectionSystemSettings_instance,
        nullptr, exception);
}

bool ScriptableRuntimeReflectionSystemWrapper_TickRealtimeProbes(ScriptingObjectPtr wrapper, bool* result,
    System::Exception** exception)
{
    // Unlike the other invokers this one passes a target object, the wrapper, and it uses a helper
    // of its own because the script method takes a bool by reference. That bool comes back through
    // result, apart from the returned value.
    return InvokeScriptingClassesMethodWithBoolReference(
        Table().ScriptableRuntimeReflectionSystemWrapper_Internal_ScriptableRuntimeReflectionSystemWrapper_TickRealtimeProbes,
        wrapper, result, exception);
}

void BatchRendererGroup_InvokeOnPerformCulling(ScriptingObjectPtr group, void* cullingContext, void* cullingOutput,
    System::Exception** exception)
{
    // The group is an ordinary argument and not the target. ScriptingStructArgument marks the two
    // pointers as addresses of structs, to keep them apart from a bare pointer such as output in
    // Lightmapping_RequestLights.
    InvokeScriptingClassesMethod<void>(Table().BatchRendererGroup_InvokeOnPerformCulling, nullptr, exception, group,
        ScriptingStructArgument{cullingContext}, ScriptingStructArgument{cullingOutput});
}

void SupportedRenderingFeatures_IsLightmapBakeTypeSupportedByRef(int32_t bakeType, void* answer, System::Exception** exception)
{
    // The wrapper type marks bakeType as an enum, which a plain int32_t such as count in
    // Lightmapping_RequestLights would not show. The reply comes through the answer pointer, so
    // nothing is returned.
    InvokeScriptingClassesMethod<void>(Table().SupportedRenderingFeatures_IsLightmapBakeTypeSupportedByRef, nullptr, exception,
        ScriptingEnumArgument{bakeType}, answer);
}

void SedgeSynchronizationContext_ExecuteTasks(System::Exception** exception)
{
    InvokeScriptingClassesMethod<void>(Table().SedgeSynchronizationContext_ExecuteTasks, nullptr, exception);
}

void SedgeSynchronizationContext_InitializeSynchronizationContext(System::Exception** exception)
{
    InvokeScriptingClassesMethod<void>(Table().SedgeSynchronizationContext_InitializeSynchronizationContext, nullptr, exception);
}
}
