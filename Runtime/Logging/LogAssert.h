#pragma once
// Logging and assertions: every message, warning, error, assertion failure and
// exception passes through PostLogEntry as a LogEntryData record. Logging never
// stops the program.
#include <cstdint>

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

void PostLogEntry(const LogEntryData& entry);

// Posts a message with a source position and an optional context object.
void DebugStringToFile(const char* message, const char* file, int line, uint32_t mode, int32_t instanceID = 0);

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
