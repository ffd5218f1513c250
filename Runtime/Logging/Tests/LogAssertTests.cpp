/*
 * Drives the logging functions and checks the text and level that reach the console, plus the
 * calls that reach listeners. A fixture installs a console hook that formats each text and appends
 * it to a shared vector; the tests post entries, then read a copy of that vector. The fixture
 * saves the stack trace settings and the provider before each test and puts them back afterwards.
 * The hook locks the vector because one test posts from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
struct ConsoleLine
{
    int level;
    std::string text;
};

std::mutex g_CaptureMutex;
std::vector<ConsoleLine> g_Captured;
int g_HookResult = 0;
void (*g_OnConsole)(const std::string&) = nullptr;

// Stores the text under the lock, then runs g_OnConsole after the lock's scope has closed. That
// callback may log and so re-enter this hook on the same thread, and std::mutex cannot be locked
// twice by one thread.
int CapturingHook(int level, const char* format, va_list args)
{
    char buffer[16384];
    vsnprintf(buffer, sizeof(buffer), format, args);
    {
        std::lock_guard<std::mutex> lock(g_CaptureMutex);
        g_Captured.push_back({ level, buffer });
    }
    if (g_OnConsole)
        g_OnConsole(buffer);
    return g_HookResult;
}

// Captures console output through the console hook and restores every global
// setting the tests touch.
class LogAssertTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Captured.clear();
        g_HookResult = 0;
        g_OnConsole = nullptr;
        for (int i = 0; i < LogType_NumLevels; ++i)
            m_SavedStackTrace[i] = GetStackTraceLogType(static_cast<LogType>(i));
        m_SavedProvider = GetScriptStackTraceProvider();
        // With no provider the expected texts do not depend on a scripting bridge.
        SetScriptStackTraceProvider(nullptr);
        SetConsoleHook(CapturingHook);
    }

    void TearDown() override
    {
        SetConsoleHook(nullptr);
        SetScriptStackTraceProvider(m_SavedProvider);
        for (int i = 0; i < LogType_NumLevels; ++i)
        {
            // The force is lifted first, because a forced entry ignores Set calls and the saved
            // value would not take hold.
            ForceStackTraceLogType(static_cast<LogType>(i), kStackTraceLogNotForced);
            SetStackTraceLogType(static_cast<LogType>(i), m_SavedStackTrace[i]);
        }
        // Triples recorded by one test would otherwise silence the same messages in a later one.
        ClearLogMessagesOnce();
        g_OnConsole = nullptr;
    }

    static void Post(const char* message, uint32_t mode, const char* file = "./Runtime/Test/File", int line = 12)
    {
        LogEntryData entry;
        entry.message = message;
        entry.file = file;
        entry.line = line;
        entry.mode = mode;
        PostLogEntry(entry);
    }

    // Returns a copy taken under the lock, so a test can inspect it while the hook goes on
    // appending.
    static std::vector<ConsoleLine> Captured()
    {
        std::lock_guard<std::mutex> lock(g_CaptureMutex);
        return g_Captured;
    }

    StackTraceLogType m_SavedStackTrace[LogType_NumLevels];
    ScriptStackTraceProvider m_SavedProvider = nullptr;
};

// Type and level are worked out separately and can differ: mode 0 is a Log by type but prints at
// the error level, and an exception combined with error, assert and warning flags stays an
// Exception by type while its level is warning. Code must not derive one from the other.
TEST_F(LogAssertTest, LogTypeAndConsoleLevelFromMode)
{
    struct Case { uint32_t mode; LogType type; int level; };
    const Case cases[] = {
        { 0, LogType_Log, kConsoleLevelError },
        { kLog, LogType_Log, kConsoleLevelLog },
        { kError, LogType_Error, kConsoleLevelError },
        { kError | kFatal | kReportBug, LogType_Error, kConsoleLevelError },
        { kScriptingError | kDontExtractStacktrace, LogType_Error, kConsoleLevelError },
        { kAssert, LogType_Assert, kConsoleLevelAssert },
        { kScriptingAssertion, LogType_Assert, kConsoleLevelAssert },
        { kScriptingWarning, LogType_Warning, kConsoleLevelWarning },
        { kScriptCompileWarning, LogType_Warning, kConsoleLevelError },
        { kScriptingLog | kLog, LogType_Log, kConsoleLevelLog },
        { kScriptingException, LogType_Exception, kConsoleLevelError },
        { kScriptingException | kError | kAssert | kScriptingWarning, LogType_Exception, kConsoleLevelWarning },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.type, LogTypeForMode(c.mode)) << std::hex << c.mode;
        EXPECT_EQ(c.level, ConsoleLevelForMode(c.mode)) << std::hex << c.mode;
    }
}

TEST_F(LogAssertTest, PlainLogPrintsTheShortForm)
{
    Post("hello", kLog);
    const auto lines = Captured();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(kConsoleLevelLog, lines[0].level);
    EXPECT_EQ("hello\n", lines[0].text);
}

// The long form is message, newline, trace, space, newline, then the position; an empty trace
// leaves a line holding just a space.
TEST_F(LogAssertTest, ErrorWithoutProviderPrintsTheLongFormWithEmptyTrace)
{
    Post("broken", kError, "./Runtime/Test/File", 12);
    const auto lines = Captured();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(kConsoleLevelError, lines[0].level);
    EXPECT_EQ("broken\n \n(Filename: ./Runtime/Test/File Line: 12)\n\n", lines[0].text);
}

TEST_F(LogAssertTest, FullSettingAttachesTheUnsupportedText)
{
    SetStackTraceLogType(LogType_Warning, kStackTraceLogFull);
    Post("careful", kScriptingWarning, "f.cpp", 3);
    const auto lines = Captured();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(kConsoleLevelWarning, lines[0].level);
    EXPECT_EQ("careful\nStacktrace is not supported on this platform. \n(Filename: f.cpp Line: 3)\n\n", lines[0].text);
}

// With traces switched off and 0x40000 set, the script error still prints its position while the
// native error shrinks to the short form.
TEST_F(LogAssertTest, ScriptErrorWithoutTraceStillPrintsTheLongForm)
{
    SetStackTraceLogTypeForAll(kStackTraceLogNone);
    Post("script failed", kScriptingError | kDontExtractStacktrace, "Assets/Game.cs", 7);
    Post("plain error", kError | kDontExtractStacktrace);
    const auto lines = Captured();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("script failed\n \n(Filename: Assets/Game.cs Line: 7)\n\n", lines[0].text);
    EXPECT_EQ("plain error\n", lines[1].text);
}

// Both setters must leave the forced Warning entry at Full: the first call covers all types, the
// second names Warning itself.
TEST_F(LogAssertTest, ForcedSettingsSurviveSetForAll)
{
    ForceStackTraceLogType(LogType_Warning, kStackTraceLogFull);
    SetStackTraceLogTypeForAll(kStackTraceLogNone);
    for (int i = 0; i < LogType_NumLevels; ++i)
        EXPECT_EQ(i == LogType_Warning ? kStackTraceLogFull : kStackTraceLogNone, GetStackTraceLogType(static_cast<LogType>(i)));
    SetStackTraceLogType(LogType_Warning, kStackTraceLogScriptOnly);
    EXPECT_EQ(kStackTraceLogFull, GetStackTraceLogType(LogType_Warning));
}

struct ProviderCalls
{
    int count = 0;
    std::string message;
    std::string file;
    uint32_t mode = 0;
};
ProviderCalls g_ProviderCalls;

// Plays the part of the scripting bridge. The file and line arguments arrive with the native
// position and leave with the script one, so the trace is formatted before they are overwritten.
void TestProvider(const core::string& message, core::string& stripped, core::string& stack, core::string& file,
    int32_t& line, int32_t&, uint32_t mode, int32_t)
{
    ++g_ProviderCalls.count;
    g_ProviderCalls.message = message.c_str();
    g_ProviderCalls.file = file.c_str();
    g_ProviderCalls.mode = mode;
    stack = FormatText("Game.Update ()\n[%s line %d]", file.c_str(), line);
    stripped = "Game.Update ()";
    file = "Assets/Game.cs";
    line = 99;
}

TEST_F(LogAssertTest, ScriptOnlySettingAsksTheProvider)
{
    g_ProviderCalls = ProviderCalls();
    SetScriptStackTraceProvider(TestProvider);
    Post("oops", kError, "./Runtime/Native", 5);
    EXPECT_EQ(1, g_ProviderCalls.count);
    EXPECT_EQ("oops", g_ProviderCalls.message);
    EXPECT_EQ("./Runtime/Native", g_ProviderCalls.file);
    const auto lines = Captured();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("oops\nGame.Update ()\n[./Runtime/Native line 5] \n(Filename: Assets/Game.cs Line: 99)\n\n", lines[0].text);

    // Plain logs get no trace by default, and 0x400000 skips the step entirely.
    Post("quiet", kLog);
    Post("postprocessed", kError | kStacktraceIsPostprocessed);
    EXPECT_EQ(1, g_ProviderCalls.count);
}

// Result 1 sends the text to standard output as well, result 0 keeps it in the hook; both texts
// are captured, hence two lines.
TEST_F(LogAssertTest, HookResultBitZeroAlsoWritesStandardOutput)
{
    g_HookResult = 1;
    ::testing::internal::CaptureStdout();
    PrintConsole("to both %d\n", 1);
    g_HookResult = 0;
    PrintConsole("hook only\n");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ("to both 1\n", out);
    EXPECT_EQ(2u, Captured().size());
    EXPECT_EQ(kConsoleLevelPrint, Captured()[0].level);
}

TEST_F(LogAssertTest, EntriesPostedFromConsoleOutputNestOneLevel)
{
    static int depth = 0;
    g_OnConsole = [](const std::string&) {
        // The output of "outer" triggers "nested", whose own output triggers a third post that is
        // dropped, giving two lines. The counter stops the recursion should that drop ever fail.
        if (depth++ < 3)
            LogString("nested");
    };
    Post("outer", kLog);
    g_OnConsole = nullptr;
    // The counter is static, so a repeated run of the test needs it back at zero.
    depth = 0;
    const auto lines = Captured();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("outer\n", lines[0].text);
    EXPECT_EQ("nested\n", lines[1].text);
}

struct ListenerCall
{
    std::string message;
    std::string stackTrace;
    LogType type;
    bool isMainThread;
};
std::vector<ListenerCall> g_ListenerCalls;

void RecordingListener(const LogEntryData& entry, LogType type, bool isMainThread)
{
    g_ListenerCalls.push_back({ entry.message, entry.stackTrace, type, isMainThread });
    // Posts from inside a listener, to show that the inner entry is printed but not dispatched to
    // listeners again.
    if (std::strcmp(entry.message, "post from listener") == 0)
        LogString("inner");
}

// Five entries are posted, counting "inner", and five are printed; listeners get three, since
// "inner" is nested and "silent" has sendToListeners off.
TEST_F(LogAssertTest, ListenersSeeOuterEntriesOnly)
{
    g_ListenerCalls.clear();
    GetGlobalCallbacks().logMessage.Register(RecordingListener);
    SetStackTraceLogType(LogType_Error, kStackTraceLogFull);
    Post("full", kError);
    Post("post from listener", kScriptingWarning);
    Post("postprocessed", kError | kStacktraceIsPostprocessed);
    LogEntryData silent;
    silent.message = "silent";
    silent.mode = kLog;
    silent.sendToListeners = false;
    PostLogEntry(silent);
    // Unregistered before the checks, because a failing ASSERT returns at once and would leave the
    // listener installed.
    GetGlobalCallbacks().logMessage.Unregister(RecordingListener);

    ASSERT_EQ(3u, g_ListenerCalls.size());
    EXPECT_EQ("full", g_ListenerCalls[0].message);
    EXPECT_EQ("Stacktrace is not supported on this platform.", g_ListenerCalls[0].stackTrace);
    EXPECT_EQ(LogType_Error, g_ListenerCalls[0].type);
    EXPECT_EQ(LogType_Warning, g_ListenerCalls[1].type);
    EXPECT_EQ("postprocessed", g_ListenerCalls[2].message);
    EXPECT_EQ("", g_ListenerCalls[2].stackTrace);  // dispatched unchanged, no trace computed

    // The entry posted by the listener is printed, before its parent.
    const auto lines = Captured();
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ("inner\n", lines[1].text);
    EXPECT_EQ(0u, lines[2].text.find("post from listener\n"));
    EXPECT_EQ("silent\n", lines[4].text);
}

TEST_F(LogAssertTest, PrintConsoleLinesSplitsLinesAndLongRuns)
{
    PrintConsoleLines("\r\nfirst\r\n\r\nsecond\r\n");
    auto lines = Captured();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("first\n", lines[0].text);
    EXPECT_EQ("second\n", lines[1].text);

    g_Captured.clear();
    const std::string longLine(3000, 'L');
    PrintConsoleLines(longLine.c_str(), -1);
    lines = Captured();
    // At 1,023 characters a chunk, 3,000 becomes 1,023 + 1,023 + 954, each with a newline added:
    // 1,024, 1,024 and 955.
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(1024u, lines[0].text.size());
    EXPECT_EQ(1024u, lines[1].text.size());
    EXPECT_EQ(955u, lines[2].text.size());

    g_Captured.clear();
    PrintConsoleLines("abcdef\nxy", 4);
    lines = Captured();
    // The count restarts at a newline, so "ef" and "xy" are not joined into one chunk of four.
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("abcd\n", lines[0].text);
    EXPECT_EQ("ef\n", lines[1].text);
    EXPECT_EQ("xy\n", lines[2].text);
}

TEST_F(LogAssertTest, FormatTextCutsAndLabels)
{
    const std::string longArg(12000, 'q');
    const core::string cut = FormatText("%s", longArg.c_str());
    EXPECT_EQ(10239u, cut.size());
    EXPECT_TRUE(cut.get_memory_label() == MemLabelId(kMemString));
    EXPECT_EQ("a=1 b=two", FormatText("a=%d b=%s", 1, "two"));
    EXPECT_TRUE(FormatText("%s", "").empty());
}

TEST_F(LogAssertTest, ModeForScriptLogType)
{
    EXPECT_EQ(0x100u, ModeForScriptLogType(LogType_Error, LogOption_None));
    EXPECT_EQ(0x200000u, ModeForScriptLogType(LogType_Assert, LogOption_None));
    EXPECT_EQ(0x200u, ModeForScriptLogType(LogType_Warning, LogOption_None));
    EXPECT_EQ(0x400u, ModeForScriptLogType(LogType_Log, LogOption_None));
    EXPECT_EQ(0x20000u, ModeForScriptLogType(LogType_Exception, LogOption_None));
    // A type outside the known ones falls back to the script assertion flag.
    EXPECT_EQ(0x200000u, ModeForScriptLogType(static_cast<LogType>(9), LogOption_None));
    // 0x400 for the log type joined with 0x40000 for no stack trace.
    EXPECT_EQ(0x40400u, ModeForScriptLogType(LogType_Log, LogOption_NoStacktrace));
}

TEST_F(LogAssertTest, MacrosPostWithFileAndLine)
{
    // Must stay directly above the macro call, whose __LINE__ it predicts.
    const int line = __LINE__ + 1;
    ErrorString(core::string("from macro"));
    AssertMsg(1 + 1 == 3, "math is %s", "hard");
    const auto lines = Captured();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(FormatText("from macro\n \n(Filename: %s Line: %d)\n\n", __FILE__, line).c_str(), lines[0].text);
    EXPECT_EQ(kConsoleLevelAssert, lines[1].level);
    EXPECT_EQ(0u, lines[1].text.find("math is hard\n"));
}

// The "LogMessages" static is built by the runtime start-up; run any initialiser
// still pending (nothing, when the test runtime already started up).
void EnsureRuntimeInitialized()
{
    CallRuntimeInitializers();
}

TEST_F(LogAssertTest, LogMessageOnceLogsEachTripleOnce)
{
    EnsureRuntimeInitialized();
    LogMessageOnce(core::string("once"), kLog, 1);
    LogMessageOnce(core::string("once"), kLog, 1);
    LogMessageOnce(core::string("once"), kLog, 2);
    LogMessageOnce(core::string("once"), kError, 1);
    // Four calls hold three distinct triples: the second repeats the first, the others change the
    // instance or the mode.
    EXPECT_EQ(3u, Captured().size());
    ClearLogMessagesOnce();
    LogMessageOnce(core::string("once"), kLog, 1);
    EXPECT_EQ(4u, Captured().size());
}

TEST_F(LogAssertTest, LogMessageOnceFromManyThreads)
{
    EnsureRuntimeInitialized();
    const int kThreads = 8;
    const int kMessages = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([] {
            for (int i = 0; i < kMessages; ++i)
                LogMessageOnce(FormatText("message %d", i), kLog, 0);
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Eight threads make 400 calls with the same 50 texts; losing threads find the triple
    // recorded, so 50 lines remain.
    EXPECT_EQ(static_cast<size_t>(kMessages), Captured().size());
}
}
