#pragma once
// Errors across the bridge: native code raises script exceptions into the
// calling script frame; script exceptions that come back to native code are
// logged with their message and stack trace.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"

namespace System
{
struct Exception;
}
namespace sr
{
struct Class;
}

#if defined(__GNUC__)
#define SEDGE_SCRIPT_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define SEDGE_SCRIPT_FORMAT(f, a)
#endif

// Messages are formatted into a buffer of this size; longer ones are cut.
enum { kScriptExceptionMessageBufferSize = 5120 };

System::Exception* MakeArgumentException(const char* format, ...) SEDGE_SCRIPT_FORMAT(1, 2);
System::Exception* MakeNullReferenceExceptionFormatted(const char* format, ...) SEDGE_SCRIPT_FORMAT(1, 2);
System::Exception* MakeInvalidOperationException(const char* format, ...) SEDGE_SCRIPT_FORMAT(1, 2);
System::Exception* MakeIndexOutOfRangeException(const char* format, ...) SEDGE_SCRIPT_FORMAT(1, 2);
System::Exception* MakeNullReferenceException();
System::Exception* MakeArgumentNullException(const char* parameterName);
// SedgeEngine.SedgeException of "SedgeEngine.CoreModule.dll"; null when that assembly is not loaded.
System::Exception* MakeEngineException(const char* format, ...) SEDGE_SCRIPT_FORMAT(1, 2);

// These never return: they unwind to the script frame that made the internal call.
[[noreturn]] void RaiseManagedException(System::Exception* exception);
[[noreturn]] void RaiseSystemException(const char* className, const char* format, ...) SEDGE_SCRIPT_FORMAT(2, 3);
[[noreturn]] void RaiseNullReferenceException(const char* format, ...) SEDGE_SCRIPT_FORMAT(1, 2);
[[noreturn]] void RaiseArgumentException(const char* format, ...) SEDGE_SCRIPT_FORMAT(1, 2);
[[noreturn]] void RaiseInvalidOperationException(const char* format, ...) SEDGE_SCRIPT_FORMAT(1, 2);
[[noreturn]] void RaiseEmptyNullReferenceException();
[[noreturn]] void RaiseArgumentNullException(const char* parameterName);
[[noreturn]] void RaiseIndexOutOfRangeException(const char* format, ...) SEDGE_SCRIPT_FORMAT(1, 2);
[[noreturn]] void RaiseEngineException(const char* format, ...) SEDGE_SCRIPT_FORMAT(1, 2);

struct ExceptionTexts
{
    core::string message;
    core::string processedStackTrace;
    core::string stackTrace;
    core::string file;
    int32_t line = -1;
};

// Offers the exception to the script-side log handler, else writes it to the
// engine log against the context object. True when the script handler took it.
bool LogManagedException(System::Exception* exception, int32_t contextInstanceID = 0, const char* prefix = nullptr,
    bool sendToListeners = true);
bool LogExceptionToEngineLog(System::Exception* exception, int32_t contextInstanceID, const char* prefix, bool sendToListeners);
// False (texts empty, the failure logged) when the script-side extraction threw.
bool ExceptionToStrings(System::Exception* exception, ExceptionTexts& texts);
void PostprocessStackTrace(const char* text, core::string& result);

// The log system's script stack-trace provider.
void ScriptStackTraceHook(const core::string& message, core::string& strippedStackTrace, core::string& stackTrace,
    core::string& file, int32_t& line, int32_t& column, uint32_t mode, int32_t instanceID);

void RunDefaultConstructorLogged(ScriptingObjectPtr object);
ScriptingObjectPtr NewManagedObjectConstructedLogged(sr::Class* klass);

// The text used for the file of exception log entries: the runtime has no source positions.
extern const char kExceptionFileNotAvailable[];
