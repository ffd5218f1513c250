/*
 * Builds script exceptions from printf-style text, raises them into the calling script frame, and
 * logs exceptions that reach native code. The raising functions format into a stack buffer, make
 * the exception and hand it to sr::Raise, which does not come back. Logging runs the other way:
 * LogManagedException offers the exception to a script-side handler first, and otherwise
 * ExceptionToStrings extracts message and trace for a log entry. These steps call script methods
 * that can throw in turn, so nested logging is switched off or cut short by a per-thread flag,
 * which keeps logging from calling itself without end.
 */
#include "Runtime/Scripting/ScriptingExceptions.h"

#include <cstdarg>
#include <cstdio>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"

// A namespace-scope const is local to its source file by default; the extern declaration in the
// included header is what makes this one visible elsewhere.
const char kExceptionFileNotAvailable[] = "<file name not available on this runtime>";

namespace
{
const char kCoreModule[] = "SedgeEngine.CoreModule.dll";

// Formats into the fixed message buffer; longer messages are cut.
#define FORMAT_EXCEPTION_MESSAGE(buffer, format)                    \
    char buffer[kScriptExceptionMessageBufferSize];               \
    {                                                             \
        va_list args;                                             \
        va_start(args, format);                                   \
        std::vsnprintf(buffer, sizeof(buffer), format, args);     \
        va_end(args);                                             \
    }

// Can return null for a class name that is not found, which is why RaiseSystemException keeps a
// fallback.
System::Exception* MakeSystemException(const char* className, const char* message)
{
    return sr::NewException("mscorlib.dll", "System", className, message);
}

sr::Method* StackTraceUtilityMethod(const char* name)
{
    return FindManagedMethodByName(kCoreModule, "SedgeEngine", "StackTraceUtility", name);
}
}

System::Exception* MakeArgumentException(const char* format, ...)
{
    // The macro declares message in this function's scope, since va_start has to run inside the
    // variadic function itself. The buffer holds 5120 bytes with the terminator, so a
    // 6000-character message keeps its first 5119.
    FORMAT_EXCEPTION_MESSAGE(message, format);
    return MakeSystemException("ArgumentException", message);
}
System::Exception* MakeNullReferenceExceptionFormatted(const char* format, ...)
{
    FORMAT_EXCEPTION_MESSAGE(message, format);
    return MakeSystemException("NullReferenceException", message);
}
System::Exception* MakeInvalidOperationException(const char* format, ...)
{
    FORMAT_EXCEPTION_MESSAGE(message, format);
    return MakeSystemException("InvalidOperationException", message);
}
System::Exception* MakeIndexOutOfRangeException(const char* format, ...)
{
    FORMAT_EXCEPTION_MESSAGE(message, format);
    return MakeSystemException("IndexOutOfRangeException", message);
}
System::Exception* MakeNullReferenceException() { return MakeSystemException("NullReferenceException", ""); }
System::Exception* MakeArgumentNullException(const char* parameterName)
{
    return sr::NewArgumentNullException(parameterName);
}

// Finds the core module among the loaded assemblies by name. Null comes back when there is no
// manager, no such assembly or no image for it, so callers must be ready for null.
System::Exception* MakeEngineException(const char* format, ...)
{
    FORMAT_EXCEPTION_MESSAGE(message, format);
    const MonoManager* manager = MonoManagerInstanceOrNull();
    if (manager == nullptr)
        return nullptr;
    for (int i = 0; i < manager->GetAssemblyCount(); ++i)
    {
        if (manager->GetAssemblyName(i) == kCoreModule)
        {
            const sr::Image* image = manager->GetAssemblyImage(i);
            return image ? sr::NewException(image->name.c_str(), "SedgeEngine", "SedgeException", message) : nullptr;
        }
    }
    return nullptr;
}

void RaiseManagedException(System::Exception* exception)
{
    sr::Raise(exception);
}

void RaiseSystemException(const char* className, const char* format, ...)
{
    FORMAT_EXCEPTION_MESSAGE(message, format);
    System::Exception* exception = MakeSystemException(className, message);
    // An unknown class name still raises: as a plain system exception.
    sr::Raise(exception ? exception : MakeSystemException("SystemException", message));
}
void RaiseNullReferenceException(const char* format, ...)
{
    FORMAT_EXCEPTION_MESSAGE(message, format);
    sr::Raise(MakeSystemException("NullReferenceException", message));
}
void RaiseArgumentException(const char* format, ...)
{
    FORMAT_EXCEPTION_MESSAGE(message, format);
    sr::Raise(MakeSystemException("ArgumentException", message));
}
void RaiseInvalidOperationException(const char* format, ...)
{
    FORMAT_EXCEPTION_MESSAGE(message, format);
    sr::Raise(MakeSystemException("InvalidOperationException", message));
}
void RaiseEmptyNullReferenceException()
{
    sr::Raise(MakeNullReferenceException());
}
void RaiseArgumentNullException(const char* parameterName)
{
    sr::Raise(MakeArgumentNullException(parameterName));
}
void RaiseIndexOutOfRangeException(const char* format, ...)
{
    FORMAT_EXCEPTION_MESSAGE(message, format);
    sr::Raise(MakeSystemException("IndexOutOfRangeException", message));
}
void RaiseEngineException(const char* format, ...)
{
    FORMAT_EXCEPTION_MESSAGE(message, format);
    // The text is already formatted, so it goes through "%s": a percent sign in it, as in "50%
    // done", would otherwise be read as a format directive.
    System::Exception* exception = MakeEngineException("%s", message);
    // Without the core module the script still gets the message, under a plain system exception
    // type.
    sr::Raise(exception ? exception : MakeSystemException("SystemException", message));
}

// --- logging

void PostprocessStackTrace(const char* text, core::string& result)
{
    // The result is written only on success. Callers therefore fill it with the raw trace
    // beforehand, and that stays in place when the helper is missing or throws.
    sr::Method* method = StackTraceUtilityMethod("PostprocessStacktrace");
    if (method == nullptr)
        return;
    ScriptingInvocation invocation(method);
    invocation.AddCString(text);
    invocation.AddBoolean(true);
    // With logging on, a throw here would reach LogManagedException, which postprocesses a trace
    // again and could fail the same way.
    invocation.SetLogException(false);
    System::Exception* exception = nullptr;
    System::String* processed = invocation.InvokeReturningString(&exception);
    if (exception != nullptr)
    {
        // Goes to the console because the log's own stack-trace hook calls this function too.
        PrintConsole("Failed to postprocess stacktrace\n");
        return;
    }
    result = ManagedStringToNative(processed);
}

bool ExceptionToStrings(System::Exception* exception, ExceptionTexts& texts)
{
    // Cleared first, so a false return leaves no texts of an earlier exception behind.
    texts = ExceptionTexts();
    sr::Method* extract = StackTraceUtilityMethod("ExtractStringFromExceptionInternal");
    core::string stackTrace(kMemString);
    if (extract != nullptr)
    {
        ScriptingObjectPtr message = nullptr;
        ScriptingObjectPtr trace = nullptr;
        ScriptingInvocation invocation(extract);
        invocation.AddObject(exception);
        // The script method writes its two results through these addresses, so both locals have to
        // outlive the Invoke below.
        invocation.AddOutReference(&message);
        invocation.AddOutReference(&trace);
        // A failing extraction is reported once below, not logged again (it would recurse).
        invocation.SetLogException(false);
        System::Exception* second = nullptr;
        invocation.Invoke(&second);
        if (second != nullptr)
        {
            const sr::Class* klass = ManagedObjectClass(second);
            ErrorString(FormatText("Couldn't extract exception string from exception (another exception of class '%s' was "
                                   "thrown while processing the stack trace)",
                klass ? klass->name.c_str() : ""));
            return false;
        }
        texts.message = ManagedStringToNative(static_cast<System::String*>(message));
        stackTrace = ManagedStringToNative(static_cast<System::String*>(trace));
    }
    else
    {
        // Without the script-side helper the runtime's own texts keep the entry readable.
        const sr::Class* klass = ManagedObjectClass(exception);
        // For an ArgumentException with the message "bad index" this gives "ArgumentException: bad
        // index".
        texts.message = FormatText("%s: %s", klass ? klass->name.c_str() : "Exception", sr::ExceptionMessage(exception).c_str());
        stackTrace = ManagedStringToNative(exception->get_StackTrace());
    }
    texts.stackTrace = stackTrace;
    // Preset with the raw trace, which remains if postprocessing fails.
    texts.processedStackTrace = stackTrace;
    PostprocessStackTrace(stackTrace.c_str(), texts.processedStackTrace);
    texts.file = kExceptionFileNotAvailable;
    texts.line = -1;
    return true;
}

// Returns false on both paths, so LogManagedException can pass the value on as "the script handler
// did not take it".
bool LogExceptionToEngineLog(System::Exception* exception, int32_t contextInstanceID, const char* prefix, bool sendToListeners)
{
    ExceptionTexts texts;
    // A failed extraction was reported in place of the exception's own entry.
    if (!ExceptionToStrings(exception, texts))
        return false;
    core::string message = prefix ? core::string(prefix, kMemString) + texts.message : texts.message;
    const sr::Class* klass = ManagedObjectClass(exception);
    LogEntryData entry;
    // The entry only borrows these character pointers. They belong to the local strings, which
    // must stay alive and unchanged until PostLogEntry returns.
    entry.message = message.c_str();
    entry.alternateMessage = klass ? klass->name.c_str() : "";
    entry.strippedStackTrace = texts.processedStackTrace.c_str();
    entry.stackTrace = texts.stackTrace.c_str();
    entry.file = texts.file.c_str();
    entry.line = -1;
    entry.mode = kStacktraceIsPostprocessed | kScriptingException | kScriptingError;
    entry.instanceID = contextInstanceID;
    entry.sendToListeners = sendToListeners;
    PostLogEntry(entry);
    return false;
}

bool LogManagedException(System::Exception* exception, int32_t contextInstanceID, const char* prefix, bool sendToListeners)
{
    if (exception == nullptr)
        return false;
    ScriptingObjectPtr context = ManagedWrapperForInstanceID(contextInstanceID);
    // An exception thrown by the handler itself is logged without the handler.
    static thread_local bool s_InHandler = false;
    // The flag is per thread, so a handler running on one thread does not keep exceptions of other
    // threads from being offered to it.
    sr::Method* handler = s_InHandler ? nullptr
                                      : FindManagedMethodByName(kCoreModule, "SedgeEngine", "Debug", "CallOverridenDebugHandler");
    if (handler != nullptr)
    {
        // Clears the flag on every way out of this block, including the early return, and before
        // the engine log is written below.
        struct Guard
        {
            Guard() { s_InHandler = true; }
            ~Guard() { s_InHandler = false; }
        } guard;
        ScriptingInvocation invocation(handler);
        invocation.AddObject(exception);
        invocation.AddObject(context);
        System::Exception* second = nullptr;
        // If the handler throws, the invocation logs that second exception through this function,
        // which now skips the handler. The call then yields false and the first exception is
        // logged as well, giving two entries: the handler's, then the original.
        if (invocation.InvokeReturningBool(&second))
            return true;
    }
    return LogExceptionToEngineLog(exception, contextInstanceID, prefix, sendToListeners);
}

void ScriptStackTraceHook(const core::string& /*message*/, core::string& strippedStackTrace, core::string& stackTrace,
    core::string& file, int32_t& line, int32_t& /*column*/, uint32_t mode, int32_t /*instanceID*/)
{
    if (mode & kDontExtractStacktrace)
        return;
    // Extracting the trace runs script code, which needs a thread attached to the runtime.
    if (!IsManagedThreadAttached())
        return;
    sr::Class* utility = FindManagedClass("SedgeEngine.dll", "SedgeEngine", "StackTraceUtility");
    sr::Method* extract = utility ? FindManagedMethod(utility, "ExtractStackTrace", 0) : nullptr;
    if (extract == nullptr)
        return;
    ScriptingInvocation invocation(extract);
    // A logged failure would produce another log message while this one is still gathering its
    // trace.
    invocation.SetLogException(false);
    System::Exception* exception = nullptr;
    System::String* trace = invocation.InvokeReturningString(&exception);
    if (exception != nullptr)
    {
        PrintConsole("Failed to extract the script stack trace of a log message\n");
        return;
    }
    // From here on stackTrace is replaced even by an empty trace; the earlier returns leave all
    // the caller's strings untouched.
    stackTrace = ManagedStringToNative(trace);
    if (stackTrace.empty())
        return;
    if (!(mode & kMayIgnoreLineNumber))
        stackTrace = FormatText("%s\n[%s line %d]", stackTrace.c_str(), file.c_str(), line);
    strippedStackTrace = stackTrace;
    PostprocessStackTrace(stackTrace.c_str(), strippedStackTrace);
}

void RunDefaultConstructorLogged(ScriptingObjectPtr object)
{
    if (object == nullptr)
        return;
    // Looks only at the object's own class. If that declares no parameterless constructor, nothing
    // runs.
    sr::Method* ctor = FindManagedMethod(ManagedObjectClass(object), ".ctor", 0, kSearchDeclaredOnly);
    if (ctor == nullptr)
        return;
    ScriptingInvocation invocation(object, ctor);
    // Logging is on by default in an invocation, so a throwing constructor is reported without an
    // exception slot here.
    invocation.Invoke();
}

ScriptingObjectPtr NewManagedObjectConstructedLogged(sr::Class* klass)
{
    System::Exception* exception = nullptr;
    ScriptingObjectPtr object = NewManagedObjectConstructed(klass, &exception);
    if (exception != nullptr)
        LogManagedException(exception, 0, nullptr, true);
    // The object is returned even when its constructor threw, so a non-null result does not prove
    // that construction finished.
    return object;
}
