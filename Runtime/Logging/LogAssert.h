#pragma once
// Logging and assertions: every message, warning, error, assertion failure and
// exception passes through PostLogEntry as a LogEntryData record. Logging never
// stops the program.
#include <cstdarg>
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

// Mode flags of a log entry.
enum LogMessageFlags : uint32_t
{
    kError = 0x1,
    kAssert = 0x2,
    kLog = 0x4,
    kFatal = 0x10,
    kAssetImportError = 0x40,
    kAssetImportWarning = 0x80,
    kScriptingError = 0x100,
    kScriptingWarning = 0x200,
    kScriptingLog = 0x400,
    kScriptCompileError = 0x800,
    kScriptCompileWarning = 0x1000,
    kStickyError = 0x2000,
    kMayIgnoreLineNumber = 0x4000,       // logged from script: no native file and line in the trace
    kReportBug = 0x8000,
    kDisplayPreviousErrorInStatusBar = 0x10000,
    kScriptingException = 0x20000,
    kDontExtractStacktrace = 0x40000,
    kScriptingAssertion = 0x200000,
    kStacktraceIsPostprocessed = 0x400000,
};

enum LogType : int32_t
{
    LogType_Error = 0,
    LogType_Assert = 1,
    LogType_Warning = 2,
    LogType_Log = 3,
    LogType_Exception = 4,
    LogType_Debug = 5,
    LogType_NumLevels = 6,
};

struct LogEntryData
{
    const char* message = "";
    const char* alternateMessage = "";
    const char* strippedStackTrace = "";
    const char* stackTrace = "";
    const char* file = "";
    int32_t line = 0;
    int32_t column = -1;
    uint32_t mode = 0;
    int32_t instanceID = 0;
    int32_t relatedInstanceID = 0;
    int64_t identifier64 = 0;
    bool sendToListeners = true;
};

// Options of a script-side log call.
enum LogOption : uint32_t
{
    LogOption_None = 0,
    LogOption_NoStacktrace = 1,
};

// How much stack trace a log type gets; spelled "None", "ScriptOnly", "Full" on the command line.
enum StackTraceLogType : int32_t
{
    kStackTraceLogNotForced = -1,
    kStackTraceLogNone = 0,
    kStackTraceLogScriptOnly = 1,
    kStackTraceLogFull = 2,
};

// Levels of console output.
enum ConsoleLevel : int32_t
{
    kConsoleLevelError = 0,
    kConsoleLevelAssert = 1,
    kConsoleLevelWarning = 2,
    kConsoleLevelLog = 3,
    kConsoleLevelPrint = 5,
};

// Fills the script stack trace of an entry (installed by the scripting bridge).
typedef void (*ScriptStackTraceProvider)(const core::string& message, core::string& strippedStackTrace,
    core::string& stackTrace, core::string& file, int32_t& line, int32_t& column, uint32_t mode, int32_t instanceID);

// Receives every console text; bit 0 of the result set means "also write it to standard output".
typedef int (*ConsoleHook)(int level, const char* format, va_list args);

// Log listeners in the log-message list of the global callbacks are called as
// listener(entry, type, isMainThread).
typedef void (*LogListener)(const LogEntryData& entry, LogType type, bool isMainThread);

// The single entry point of every log entry. Never fails, never stops the program.
void PostLogEntry(const LogEntryData& entry);
// Calls the log listeners and prints the entry; called by PostLogEntry only.
void DispatchLogEntry(const LogEntryData& entry);

// Posts a message with a source position and an optional context object.
void DebugStringToFile(const char* message, const char* file, int line, uint32_t mode, int32_t instanceID = 0);

LogType LogTypeForMode(uint32_t mode);
int ConsoleLevelForMode(uint32_t mode);
// "Error", "Assert", "Warning", "Log", "Exception", "Debug"; "" outside the table.
const char* LogTypeToString(int logType);

// printf-style formatting into an engine string (label String), cut at 10,239 characters.
core::string FormatText(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
core::string FormatTextV(const char* format, va_list args);

// Posts the message only the first time the triple (message, mode, instanceID) is seen.
void LogMessageOnce(const core::string& message, uint32_t mode, int32_t instanceID = 0);
void ClearLogMessagesOnce();

// Console output: PrintConsole prints at the plain print level, the companions at
// the log, warning, assert and error levels.
#if defined(__GNUC__)
#define SEDGE_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#else
#define SEDGE_PRINTF_LIKE(f, a)
#endif
void PrintConsole(const char* format, ...) SEDGE_PRINTF_LIKE(1, 2);
void PrintConsoleLog(const char* format, ...) SEDGE_PRINTF_LIKE(1, 2);
void PrintConsoleWarning(const char* format, ...) SEDGE_PRINTF_LIKE(1, 2);
void PrintConsoleAssert(const char* format, ...) SEDGE_PRINTF_LIKE(1, 2);
void PrintConsoleError(const char* format, ...) SEDGE_PRINTF_LIKE(1, 2);
void PrintConsoleAtLevel(int level, const char* format, va_list args);
// Prints a long text line by line; lines longer than maxChunk (-1: 1,023) are split.
void PrintConsoleLines(const char* text, int maxChunk = -1);

// Mode flags of an entry logged from script code with the given type and options.
uint32_t ModeForScriptLogType(LogType type, uint32_t options);

void SetScriptStackTraceProvider(ScriptStackTraceProvider provider);
ScriptStackTraceProvider GetScriptStackTraceProvider();
// Null restores plain standard output.
void SetConsoleHook(ConsoleHook hook);

void SetStackTraceLogTypeForAll(StackTraceLogType type);
void SetStackTraceLogType(LogType logType, StackTraceLogType type);
// Forced entries survive later Set calls; kStackTraceLogNotForced lifts the force.
void ForceStackTraceLogType(LogType logType, StackTraceLogType type);
StackTraceLogType GetStackTraceLogType(LogType logType);

namespace sedge_detail
{
inline const char* LogText(const char* text) { return text; }
template<class S>
inline auto LogText(const S& text) -> decltype(text.c_str()) { return text.c_str(); }

template<class O>
inline int32_t LogContextID(const O* object) { return object ? object->GetInstanceID() : 0; }
inline int32_t LogContextID(int32_t instanceID) { return instanceID; }
}

// The logging macros take a C string or an engine string; the *Msg forms format.
#define SEDGE_LOG_POST(msg, mode, ctx) \
    DebugStringToFile(sedge_detail::LogText(msg), __FILE__, __LINE__, (mode), (ctx))

#define ErrorString(msg)               SEDGE_LOG_POST(msg, kError, 0)
#define ErrorStringObject(msg, obj)    SEDGE_LOG_POST(msg, kError, sedge_detail::LogContextID(obj))
#define WarningString(msg)             SEDGE_LOG_POST(msg, kScriptingWarning, 0)
#define WarningStringObject(msg, obj)  SEDGE_LOG_POST(msg, kScriptingWarning, sedge_detail::LogContextID(obj))
#define LogString(msg)                 SEDGE_LOG_POST(msg, kLog, 0)
#define LogStringObject(msg, obj)      SEDGE_LOG_POST(msg, kLog, sedge_detail::LogContextID(obj))
#define ErrorStringMsg(...)            ErrorString(FormatText(__VA_ARGS__))
#define WarningStringMsg(...)          WarningString(FormatText(__VA_ARGS__))
#define LogStringMsg(...)              LogString(FormatText(__VA_ARGS__))

// Assertions are log entries of the assert class; they never stop the program.
#define AssertMsg(cond, ...) \
    do { if (!(cond)) SEDGE_LOG_POST(FormatText(__VA_ARGS__), kAssert, 0); } while (0)
#define Assert(cond) \
    do { if (!(cond)) SEDGE_LOG_POST("Assertion failed on expression: '" #cond "'", kAssert, 0); } while (0)
#if defined(NDEBUG)
#define DebugAssert(cond) do { } while (0)
#else
#define DebugAssert(cond) Assert(cond)
#endif
