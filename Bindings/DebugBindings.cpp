/*
 * Connects script logging and the engine log in both directions. Script messages are turned into
 * log entries and posted; the other way, ForwardLogToScripts listens on the global log callback
 * and invokes a script method for each entry it lets through. The two directions can feed each
 * other, so a per-thread flag stops entries logged during a forward from being forwarded again.
 * The drawing and profiling calls are bound to functions without effect, so scripts that use them
 * still find their targets.
 */
#include "Bindings/DebugBindings.h"

#include <atomic>
#include <cstring>

#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/SedgeVersion.h"

namespace
{
const char kDebugBindingsFile[] = "./Runtime/Export/Debug/Debug.bindings";
const char kCoreModuleFile[] = "SedgeEngine.CoreModule.dll";

// Mode bits of a script log type; anything outside 0-4 logs as an assert.
uint32_t ModeOfScriptLogType(int32_t logType)
{
    // Indexed by the script's log type, so the order is fixed: 2 gives kScriptingWarning, while -1
    // or 7 falls back to kScriptingAssertion.
    static const uint32_t kModes[] = {kScriptingError, kScriptingAssertion, kScriptingWarning, kScriptingLog, kScriptingException};
    return logType >= 0 && logType <= 4 ? kModes[logType] : kScriptingAssertion;
}

// The context's instance ID counts only on the main thread.
int32_t ContextInstanceID(ScriptingObjectPtr context)
{
    return context != nullptr && IsMainThread() ? InstanceIDOfArgument(context) : 0;
}

void SedgeLogWriter_WriteStringToSedgeLogImpl(System::String* text)
{
    MarshalledString s(text);
    // A null string prints nothing. The text is passed as an argument to "%s", so a percent sign
    // in it is not read as a format.
    if (!s.IsNull())
        PrintConsole("%s", s.CStr());
}

void DebugLogHandler_Internal_Log(int32_t logType, int32_t options, System::String* message, ScriptingObjectPtr context)
{
    MarshalledString text(message);
    LogEntryData entry;
    entry.message = text.ToCore().c_str();
    entry.file = kDebugBindingsFile;
    entry.line = 0;
    // Only the lowest option bit is read. Log type 2 with options 1 gives kScriptingWarning,
    // kDontExtractStacktrace and kMayIgnoreLineNumber together.
    entry.mode = ModeOfScriptLogType(logType) | ((options & 1) ? kDontExtractStacktrace : 0u) | kMayIgnoreLineNumber;
    entry.instanceID = ContextInstanceID(context);
    PostLogEntry(entry);
}

void DebugLogHandler_Internal_LogException(System::Exception* exception, ScriptingObjectPtr context)
{
    // Logged natively; no script handler is consulted on this path.
    LogExceptionToEngineLog(exception, ContextInstanceID(context), nullptr, true);
}

void Debug_DrawLine_Injected(const Vector3f*, const Vector3f*, const ColorRGBAf*, float, bool)
{
}

bool Debug_get_isDebugBuild()
{
    // The build type is compared as text, case included; any other string gives false.
    return std::strcmp(GetSedgeBuildType(), "Development") == 0;
}

// Gizmos draw nothing in the player, and their colour is not kept.
void Gizmos_DrawTwoVectors(const Vector3f*, const Vector3f*)
{
}

void Gizmos_DrawSphere(const Vector3f*, float)
{
}

// Gives opaque white whatever colour a script set before.
void Gizmos_get_color_Injected(ColorRGBAf* ret)
{
    *ret = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
}

void Gizmos_set_color_Injected(const ColorRGBAf*)
{
}

void Profiler_BeginSampleImpl(System::String* name, ScriptingObjectPtr)
{
    MarshalledString dropped(name);
    // The name is converted although no sample is recorded, and the result is dropped on return.
    dropped.EnsureConverted();
}

void Profiler_EndSample()
{
}

// Returns the list's live storage, not a copy. Its length is the list's capacity, so slots past
// Count may be present, and the list moves to another array when it grows.
ScriptingObjectPtr NoAllocHelpers_ExtractArrayFromList(ScriptingObjectPtr list)
{
    // The list's backing array is its first field, after the object header.
    return static_cast<ScriptingObjectPtr>(FirstFieldPointer(list));
}

// --- the forwarder of log messages to Application.CallLogCallback

std::atomic<const sr::Method*> g_CallLogCallback{nullptr};
// Per thread, so a forward running on one thread does not swallow messages logged on another.
thread_local bool t_Forwarding = false;

const sr::Method* CallLogCallbackMethod()
{
    const sr::Method* method = g_CallLogCallback.load(std::memory_order_acquire);
    if (method == nullptr)
    {
        // Threads arriving together may each do this lookup and store its result. A failed lookup
        // stores null, so the next message tries again.
        method = FindManagedMethodByName(kCoreModuleFile, "SedgeEngine", "Application", "CallLogCallback");
        g_CallLogCallback.store(method, std::memory_order_release);
    }
    return method;
}

void ForwardLogToScripts(const LogEntryData& entry, LogType type, bool isMainThread)
{
    // An exception the callback raises is logged below; that entry must not come back here.
    if (t_Forwarding || !sr::IsInitialized() || !IsManagedThreadAttached())
        return;
    const sr::Method* method = CallLogCallbackMethod();
    if (method == nullptr)
        return;
    struct Guard
    {
        // The guard lives to the end of the function and so still covers the exception logged in
        // the last step.
        Guard() { t_Forwarding = true; }
        ~Guard() { t_Forwarding = false; }
    } guard;
    ScriptingInvocation invocation(method);
    // Null texts become empty strings, so the callback gets a string in both places. The arguments
    // are added in the order of its parameters.
    invocation.AddString(entry.message != nullptr ? entry.message : "");
    invocation.AddString(entry.stackTrace != nullptr ? entry.stackTrace : "");
    invocation.AddEnum(type);
    invocation.AddBoolean(isMainThread);
    // The invocation is told not to log; the exception comes back through Invoke and is logged
    // below while the flag is still set.
    invocation.SetLogException(false);
    System::Exception* exception = nullptr;
    invocation.Invoke(&exception);
    if (exception != nullptr)
        LogExceptionToEngineLog(exception, 0, nullptr, true);
}
}

void Application_SetLogCallbackDefined(bool defined)
{
    CallbackArray<const LogEntryData&, LogType, bool>& listeners = GetGlobalCallbacks().logMessage;
    if (defined)
    {
        // Checked first so that repeated calls with true leave a single registration.
        if (!listeners.IsRegistered(&ForwardLogToScripts))
            listeners.Register(&ForwardLogToScripts);
    }
    else
        listeners.Unregister(&ForwardLogToScripts);
}

void RegisterBindings_SedgeEngine_SedgeLogWriter()
{
    AddInternalCall("SedgeEngine.SedgeLogWriter::WriteStringToSedgeLogImpl", &SedgeLogWriter_WriteStringToSedgeLogImpl);
}

void RegisterBindings_SedgeEngine_DebugLogHandler()
{
    AddInternalCall("SedgeEngine.DebugLogHandler::Internal_Log", &DebugLogHandler_Internal_Log);
    AddInternalCall("SedgeEngine.DebugLogHandler::Internal_LogException", &DebugLogHandler_Internal_LogException);
}

void RegisterBindings_SedgeEngine_Debug()
{
    AddInternalCall("SedgeEngine.Debug::DrawLine_Injected", &Debug_DrawLine_Injected);
    AddInternalCall("SedgeEngine.Debug::get_isDebugBuild", &Debug_get_isDebugBuild);
}

void RegisterBindings_SedgeEngine_Gizmos()
{
    // One empty function can serve several names because only the parameters have to fit: line,
    // wire cube and cube each pass two vectors.
    AddInternalCall("SedgeEngine.Gizmos::DrawLine_Injected", &Gizmos_DrawTwoVectors);
    AddInternalCall("SedgeEngine.Gizmos::DrawWireSphere_Injected", &Gizmos_DrawSphere);
    AddInternalCall("SedgeEngine.Gizmos::DrawSphere_Injected", &Gizmos_DrawSphere);
    AddInternalCall("SedgeEngine.Gizmos::DrawWireCube_Injected", &Gizmos_DrawTwoVectors);
    AddInternalCall("SedgeEngine.Gizmos::DrawCube_Injected", &Gizmos_DrawTwoVectors);
    AddInternalCall("SedgeEngine.Gizmos::get_color_Injected", &Gizmos_get_color_Injected);
    AddInternalCall("SedgeEngine.Gizmos::set_color_Injected", &Gizmos_set_color_Injected);
}

void RegisterBindings_SedgeEngine_NoAllocHelpers()
{
    AddInternalCall("SedgeEngine.NoAllocHelpers::ExtractArrayFromList", &NoAllocHelpers_ExtractArrayFromList);
}

void RegisterBindings_SedgeEngine_Profiling_Profiler()
{
    AddInternalCall("SedgeEngine.Profiling.Profiler::BeginSampleImpl", &Profiler_BeginSampleImpl);
    AddInternalCall("SedgeEngine.Profiling.Profiler::EndSample", &Profiler_EndSample);
}
