/*
 * Turns log calls from engine code and scripts into entries that are shown to registered listeners
 * and then written to the console. DebugStringToFile builds an entry, PostLogEntry attaches stack
 * traces according to the per-type settings, and DispatchLogEntry notifies listeners and prints.
 * The bits in an entry's mode decide both its LogType and its console level, through two separate
 * mappings. Settings, the script trace provider and the console hook are process-wide atomics, so
 * posting reads them without a lock; only listener calls are serialised. Console output goes
 * through PrintConsoleAtLevel, where an installed hook sees the text before stdout does.
 */
#include "Runtime/Logging/LogAssert.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Runtime/Threads/Thread.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"

namespace
{
// Indexed by LogType, so the order here has to follow the enum, as it does in the two setting
// arrays below.
const char* const kLogTypeNames[LogType_NumLevels] = { "Error", "Assert", "Warning", "Log", "Exception", "Debug" };

// Written during start-up (command line, player settings), read by every post.
std::atomic<int32_t> s_StackTraceCurrent[LogType_NumLevels] = { 1, 1, 1, 0, 1, 1 };
// An entry other than kStackTraceLogNotForced overrides whatever the ordinary setters ask for.
std::atomic<int32_t> s_StackTraceForced[LogType_NumLevels] = { -1, -1, -1, -1, -1, -1 };

// Both pointers are stored with release and loaded with acquire, so data prepared before
// installing a callback is visible to the thread that calls it.
std::atomic<ScriptStackTraceProvider> s_ScriptStackTraceProvider{ nullptr };
std::atomic<ConsoleHook> s_ConsoleHook{ nullptr };

// Depth of DispatchLogEntry calls on this thread: entries posted from listeners or
// console output are printed once more, deeper ones are dropped.
thread_local int t_DispatchDepth = 0;

inline bool IsValidLogType(int logType) { return logType >= 0 && logType < LogType_NumLevels; }

inline const char* NonNull(const char* text) { return text ? text : ""; }

// Any thread may log; the listener list keeps its invoke state unsynchronised, so
// invocations take turns. Recursive: a listener may log again on its own thread.
std::recursive_mutex s_ListenerMutex;

// The lock is held for the whole invocation, so a slow listener delays other threads that are
// about to notify.
void InvokeLogListeners(const LogEntryData& entry, LogType type, bool isMainThread)
{
    std::lock_guard<std::recursive_mutex> lock(s_ListenerMutex);
    GetGlobalCallbacks().logMessage.Invoke(entry, type, isMainThread);
}

void PrintConsoleAtLevelF(int level, const char* format, ...) SEDGE_PRINTF_LIKE(2, 3);
void PrintConsoleAtLevelF(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintConsoleAtLevel(level, format, args);
    va_end(args);
}
}

// The order of the tests is the precedence when several bits are set: kScriptingError |
// kScriptingWarning gives LogType_Error. A mode with none of the tested bits counts as a plain
// log.
LogType LogTypeForMode(uint32_t mode)
{
    if (mode & kScriptingException)
        return LogType_Exception;
    if (mode & (kError | kFatal | kAssetImportError | kScriptingError | kScriptCompileError))
        return LogType_Error;
    if (mode & (kAssert | kScriptingAssertion))
        return LogType_Assert;
    if (mode & (kAssetImportWarning | kScriptingWarning | kScriptCompileWarning))
        return LogType_Warning;
    return LogType_Log;
}

// Precedence differs from LogTypeForMode: log bits are tested first and win over the rest, and the
// fallback is the error level. Errors and exceptions have no test of their own and reach their
// level through that fallback.
int ConsoleLevelForMode(uint32_t mode)
{
    if (mode & (kLog | kScriptingLog))
        return kConsoleLevelLog;
    if (mode & (kAssetImportWarning | kScriptingWarning))
        return kConsoleLevelWarning;
    if (mode & (kAssert | kScriptingAssertion))
        return kConsoleLevelAssert;
    return kConsoleLevelError;
}

const char* LogTypeToString(int logType)
{
    return IsValidLogType(logType) ? kLogTypeNames[logType] : "";
}

// --- stack-trace settings ------------------------------------------------------

void SetStackTraceLogTypeForAll(StackTraceLogType type)
{
    // A forced type keeps its forced value; the requested one is dropped for it, not remembered
    // for later.
    for (int i = 0; i < LogType_NumLevels; ++i)
    {
        const int32_t forced = s_StackTraceForced[i].load(std::memory_order_relaxed);
        s_StackTraceCurrent[i].store(forced != kStackTraceLogNotForced ? forced : type, std::memory_order_relaxed);
    }
}

void SetStackTraceLogType(LogType logType, StackTraceLogType type)
{
    if (!IsValidLogType(logType))
        return;
    const int32_t forced = s_StackTraceForced[logType].load(std::memory_order_relaxed);
    s_StackTraceCurrent[logType].store(forced != kStackTraceLogNotForced ? forced : type, std::memory_order_relaxed);
}

void ForceStackTraceLogType(LogType logType, StackTraceLogType type)
{
    if (!IsValidLogType(logType))
        return;
    // Forcing takes effect at once. Passing kStackTraceLogNotForced only lifts the override: the
    // current value stays until a setter next changes it.
    s_StackTraceForced[logType].store(type, std::memory_order_relaxed);
    if (type != kStackTraceLogNotForced)
        s_StackTraceCurrent[logType].store(type, std::memory_order_relaxed);
}

StackTraceLogType GetStackTraceLogType(LogType logType)
{
    if (!IsValidLogType(logType))
        return kStackTraceLogNone;
    return static_cast<StackTraceLogType>(s_StackTraceCurrent[logType].load(std::memory_order_relaxed));
}

void SetScriptStackTraceProvider(ScriptStackTraceProvider provider)
{
    s_ScriptStackTraceProvider.store(provider, std::memory_order_release);
}

ScriptStackTraceProvider GetScriptStackTraceProvider()
{
    return s_ScriptStackTraceProvider.load(std::memory_order_acquire);
}

void SetConsoleHook(ConsoleHook hook)
{
    s_ConsoleHook.store(hook, std::memory_order_release);
}

// --- formatting ----------------------------------------------------------------

core::string FormatTextV(const char* format, va_list args)
{
    enum { kBufferSize = 10240 };
    char buffer[kBufferSize];
    const int length = std::vsnprintf(buffer, sizeof(buffer), format, args);
    if (length <= 0)
        return core::string(kMemString);
    // vsnprintf returns the length the full text would have had, not what it stored. A
    // 12000-character result is therefore cut to 10239 characters, the buffer less its terminator.
    const size_t n = length < kBufferSize ? static_cast<size_t>(length) : static_cast<size_t>(kBufferSize - 1);
    return core::string(buffer, n, kMemString);
}

core::string FormatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    core::string result = FormatTextV(format, args);
    va_end(args);
    return result;
}

// --- console -------------------------------------------------------------------

void PrintConsoleAtLevel(int level, const char* format, va_list args)
{
    // Loaded once into a local, so the pointer tested is the pointer called even if another thread
    // replaces the hook meanwhile.
    if (ConsoleHook hook = s_ConsoleHook.load(std::memory_order_acquire))
    {
        // The hook gets its own copy because reading a va_list uses it up, and vfprintf may still
        // need args afterwards.
        va_list copy;
        va_copy(copy, args);
        const int result = hook(level, format, copy);
        va_end(copy);
        // Bit 0 of the hook's result asks for normal output as well: 1 also prints to stdout, 0 or
        // 2 ends here.
        if ((result & 1) == 0)
            return;
    }
    std::vfprintf(stdout, format, args);
    // Flushed on every call so that text already printed isn't lost in the stdio buffer if the
    // process dies.
    std::fflush(stdout);
}

#define SEDGE_DEFINE_PRINT_CONSOLE(name, level) \
    void name(const char* format, ...)          \
    {                                           \
        va_list args;                           \
        va_start(args, format);                 \
        PrintConsoleAtLevel(level, format, args); \
        va_end(args);                           \
    }

SEDGE_DEFINE_PRINT_CONSOLE(PrintConsole, kConsoleLevelPrint)
SEDGE_DEFINE_PRINT_CONSOLE(PrintConsoleLog, kConsoleLevelLog)
SEDGE_DEFINE_PRINT_CONSOLE(PrintConsoleWarning, kConsoleLevelWarning)
SEDGE_DEFINE_PRINT_CONSOLE(PrintConsoleAssert, kConsoleLevelAssert)
SEDGE_DEFINE_PRINT_CONSOLE(PrintConsoleError, kConsoleLevelError)
#undef SEDGE_DEFINE_PRINT_CONSOLE

void PrintConsoleLines(const char* text, int maxChunk)
{
    if (text == nullptr)
        return;
    // A negative maxChunk selects 1023, which with the terminator just fills the stack buffer.
    // Zero becomes 1, since a zero-length chunk would never advance p and the loop would not end.
    const size_t chunk = maxChunk < 0 ? 1023 : (maxChunk == 0 ? 1 : static_cast<size_t>(maxChunk));
    char buffer[1024];
    core::string heapBuffer(kMemTempAlloc);
    char* out = buffer;
    if (chunk >= sizeof(buffer))
    {
        heapBuffer.resize(chunk);
        out = heapBuffer.data();
    }

    const char* p = text;
    while (*p == '\r' || *p == '\n')
        ++p;
    while (*p != '\0')
    {
        // Takes up to chunk characters or up to the line end. With maxChunk 3, "ab\n\ncdefg"
        // prints as "ab", "cde" and "fg": long lines are split and blank lines vanish.
        size_t n = 0;
        while (n < chunk && p[n] != '\0' && p[n] != '\r' && p[n] != '\n')
            ++n;
        std::memcpy(out, p, n);
        out[n] = '\0';
        PrintConsole("%s\n", out);
        p += n;
        while (*p == '\r' || *p == '\n')
            ++p;
    }
}

// --- posting -------------------------------------------------------------------

uint32_t ModeForScriptLogType(LogType type, uint32_t options)
{
    static const uint32_t kModes[] = { kScriptingError, kScriptingAssertion, kScriptingWarning, kScriptingLog, kScriptingException };
    // The table is indexed by LogType and ends at LogType_Exception; a negative or later type is
    // posted as a scripting assertion.
    const uint32_t base = (type >= 0 && type <= LogType_Exception) ? kModes[type] : kScriptingAssertion;
    return base | ((options & LogOption_NoStacktrace) ? kDontExtractStacktrace : 0u);
}

void PostLogEntry(const LogEntryData& entry)
{
    // Such an entry already carries its traces, so it is forwarded untouched and the stack-trace
    // settings are not consulted.
    if (entry.mode & kStacktraceIsPostprocessed)
    {
        DispatchLogEntry(entry);
        return;
    }

    LogEntryData copy = entry;
    // copy will hold raw pointers into these strings, so they must outlive the DispatchLogEntry
    // call at the end.
    core::string stackTrace(kMemTempAlloc);
    core::string strippedStackTrace(kMemTempAlloc);
    core::string file(kMemTempAlloc);

    const LogType type = LogTypeForMode(entry.mode);
    const int32_t setting = s_StackTraceCurrent[type].load(std::memory_order_relaxed);

    if ((entry.mode & kDontExtractStacktrace) || setting == kStackTraceLogNone)
    {
        // Both traces stay empty.
    }
    else if (setting == kStackTraceLogScriptOnly)
    {
        if (ScriptStackTraceProvider provider = GetScriptStackTraceProvider())
        {
            file = NonNull(entry.file);
            core::string message(NonNull(entry.message), kMemTempAlloc);
            provider(message, strippedStackTrace, stackTrace, file, copy.line, copy.column, entry.mode, entry.instanceID);
            // Taken only after the provider has run, since a change to the string could move its
            // buffer.
            copy.file = file.c_str();
        }
    }
    else if (setting == kStackTraceLogFull)
    {
        stackTrace = "Stacktrace is not supported on this platform.";
        strippedStackTrace = stackTrace;
    }

    copy.strippedStackTrace = strippedStackTrace.c_str();
    copy.stackTrace = stackTrace.c_str();
    DispatchLogEntry(copy);
}

void DispatchLogEntry(const LogEntryData& entry)
{
    // The first level notifies and prints, the second only prints, the third returns at once. This
    // stops a listener that logs from recursing without end. Every return path has to undo the
    // increment, or later entries on this thread would be dropped.
    const int depth = ++t_DispatchDepth;
    if (depth > 2)
    {
        --t_DispatchDepth;
        return;
    }

    const LogType type = LogTypeForMode(entry.mode);
    if (depth == 1 && entry.sendToListeners)
        InvokeLogListeners(entry, type, IsMainThread());

    const char* message = NonNull(entry.message);
    const char* stackTrace = NonNull(entry.stackTrace);
    const int level = ConsoleLevelForMode(entry.mode);
    const uint32_t scriptErrorOrWarning = entry.mode & (kScriptingError | kScriptingWarning);
    // Nonzero selects the layout with trace, file and line. Scripting errors and warnings use it
    // even with kDontExtractStacktrace set, while a plain log under the default setting of 0
    // prints its message alone.
    const uint32_t longForm = (entry.mode & kDontExtractStacktrace)
        ? scriptErrorOrWarning
        : static_cast<uint32_t>(s_StackTraceCurrent[type].load(std::memory_order_relaxed)) | scriptErrorOrWarning;
    if (longForm != 0)
    {
        core::string text(kMemTempAlloc);
        const size_t messageLength = std::strlen(message);
        const size_t stackLength = std::strlen(stackTrace);
        text.reserve(messageLength + 1 + stackLength);
        text.append(message, messageLength);
        text.push_back('\n');
        text.append(stackTrace, stackLength);
        // The message is passed as an argument, never as the format, so a percent sign in it is
        // printed literally.
        PrintConsoleAtLevelF(level, "%s %s(Filename: %s Line: %i)%s", text.c_str(), "\n", NonNull(entry.file), entry.line, "\n\n");
    }
    else
    {
        PrintConsoleAtLevelF(level, "%s\n", message);
    }

    --t_DispatchDepth;
}

// Null strings become empty and the column is set to -1. No traces are supplied here; PostLogEntry
// fills them in unless mode marks them as already processed.
void DebugStringToFile(const char* message, const char* file, int line, uint32_t mode, int32_t instanceID)
{
    LogEntryData entry;
    entry.message = NonNull(message);
    entry.file = NonNull(file);
    entry.line = line;
    entry.column = -1;
    entry.mode = mode;
    entry.instanceID = instanceID;
    PostLogEntry(entry);
}
