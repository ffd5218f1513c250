/*
 * Tests option lookup, the run-mode flags and the stack-trace options against made-up argument
 * vectors. UseArguments installs a vector through SetupArgv, and the free query functions then
 * answer from process-wide state. For that reason each test installs its vector before it asks
 * anything, and a later call replaces the earlier vector.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/Argv.h"

namespace
{
// Installs an argument vector for one test and restores the process's own
// vector and the log's stack-trace settings afterwards.
class ArgvTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_SavedArgc = GetArgc();
        m_SavedArgv = GetArgv();
        m_SavedBatchmode = IsBatchmode();
        for (int i = 0; i < LogType_NumLevels; ++i)
            m_SavedStackTrace[i] = GetStackTraceLogType(LogType(i));
    }

    void TearDown() override
    {
        for (int i = 0; i < LogType_NumLevels; ++i)
        {
            // Forced levels outlast a later setting for all, as the last test shows, so the force
            // is lifted before the saved value is put back.
            ForceStackTraceLogType(LogType(i), kStackTraceLogNotForced);
            SetStackTraceLogType(LogType(i), m_SavedStackTrace[i]);
        }
        // SetupArgv also applies the stack-trace options it finds. Running it after the loop lets
        // options on the process's own command line take effect again.
        SetupArgv(m_SavedArgc, m_SavedArgv);
        // Set after SetupArgv, so the saved value stands whatever the restored arguments say about
        // batch mode.
        SetBatchmode(m_SavedBatchmode);
        SetBootConfigHeadless(false);
    }

    // SetupArgv receives a pointer into m_Args, so the array has to stay in the member for as long
    // as the vector is installed; TearDown puts the saved one back before m_Args is destroyed. The
    // strings themselves are not copied here, so pass literals or other storage that lasts for the
    // whole test.
    void UseArguments(std::vector<const char*> args)
    {
        m_Args = std::move(args);
        SetupArgv(int(m_Args.size()), m_Args.data());
    }

    // Copies the values into standard strings, so a whole list can be compared in one check and
    // printed on failure.
    static std::vector<std::string> Values(const char* name)
    {
        std::vector<std::string> out;
        for (const core::string& v : GetValuesForArgument(name))
            out.push_back(v.c_str());
        return out;
    }

    std::vector<const char*> m_Args;
    int m_SavedArgc = 0;
    const char* const* m_SavedArgv = nullptr;
    bool m_SavedBatchmode = false;
    StackTraceLogType m_SavedStackTrace[LogType_NumLevels];
};

TEST_F(ArgvTest, HasArgumentIsCaseInsensitiveAndIncludesArgv0)
{
    // One leading dash is taken off before names are compared. So "--x" answers to "-x", and the
    // lone "-" leaves an empty name, which is why the query for "" succeeds. The query has to
    // match the whole name: neither "batch" nor "batchmodes" finds "-BatchMode".
    UseArguments({ "-player", "-BatchMode", "--x", "-" });
    EXPECT_TRUE(HasArgument("batchmode"));
    EXPECT_TRUE(HasArgument("BATCHMODE"));
    EXPECT_TRUE(HasArgument("player"));
    EXPECT_TRUE(HasArgument("-x"));
    EXPECT_FALSE(HasArgument("batch"));
    EXPECT_FALSE(HasArgument("batchmodes"));
    EXPECT_TRUE(HasArgument(""));
}

TEST_F(ArgvTest, ValuesRunToTheNextOption)
{
    // A leading dash alone does not make an option: "-2" and "-" remain values of foo, while
    // "-bar" ends its list. The first occurrence of a repeated option wins, so "z" is not in the
    // result.
    UseArguments({ "player", "-foo", "1", "-2", "-", "x", "-bar", "y", "-foo", "z" });
    EXPECT_EQ((std::vector<std::string>{ "1", "-2", "-", "x" }), Values("foo"));
    EXPECT_EQ((std::vector<std::string>{ "y" }), Values("bar"));
    EXPECT_TRUE(Values("missing").empty());
    EXPECT_STREQ("1", GetFirstValueForArgument("FOO").c_str());
    EXPECT_STREQ("", GetFirstValueForArgument("missing").c_str());

    UseArguments({ "player", "-foo", "", "a", "-empty", "-next" });
    EXPECT_TRUE(Values("foo").empty()); // an empty argument ends the list
    EXPECT_TRUE(Values("empty").empty());
    EXPECT_STREQ("", GetFirstValueForArgument("empty").c_str());

    // The option is the last argument, so the search for values must stop at the end of the
    // vector.
    UseArguments({ "player", "-last" });
    EXPECT_TRUE(Values("last").empty());
}

TEST_F(ArgvTest, RunModeFlags)
{
    UseArguments({ "player" });
    EXPECT_FALSE(IsBatchmode());
    EXPECT_FALSE(IsHeadless());
    EXPECT_FALSE(IsNoGraphics());
    EXPECT_FALSE(IsTestRun());
    EXPECT_FALSE(IsAutomated());

    UseArguments({ "player", "-batchmode", "-nographics", "-automated", "-runNativeTests" });
    EXPECT_TRUE(IsBatchmode());
    EXPECT_TRUE(IsNoGraphics());
    EXPECT_TRUE(IsAutomated());
    EXPECT_TRUE(IsTestRun());
    EXPECT_TRUE(IsHeadless()); // batch mode and no graphics together

    UseArguments({ "player", "-batchmode" });
    EXPECT_FALSE(IsHeadless());
    // The boot configuration is a second source for headless mode, independent of the arguments.
    // It is cleared again right after the check, or the later "-headless" check would pass without
    // the option doing anything.
    SetBootConfigHeadless(true);
    EXPECT_TRUE(IsHeadless());
    SetBootConfigHeadless(false);

    const char* testOptions[] = { "-runTests", "-runEditorTests", "-runNativeTests" };
    for (const char* option : testOptions)
    {
        UseArguments({ "player", option });
        EXPECT_TRUE(IsTestRun()) << option;
    }

    UseArguments({ "player", "-headless" });
    EXPECT_TRUE(IsHeadless());
    // The installed vector has no "-batchmode", so the setter alone must turn the mode on.
    SetBatchmode(true);
    EXPECT_TRUE(IsBatchmode());

    EXPECT_FALSE(IsRunningInEditorTestMode());
    EXPECT_FALSE(ShouldUseNullAudioOutput());
}

TEST_F(ArgvTest, StackTraceLogTypeOption)
{
    struct Case
    {
        const char* value;
        StackTraceLogType expected; // kStackTraceLogNotForced: unchanged
    };
    // Values are matched with their case, unlike option names: "Full" is accepted but "full"
    // changes nothing. The null entry stands for the option given without a value.
    const Case cases[] = {
        { "None", kStackTraceLogNone },
        { "ScriptOnly", kStackTraceLogScriptOnly },
        { "Full", kStackTraceLogFull },
        { "full", kStackTraceLogNotForced },
        { nullptr, kStackTraceLogNotForced },
    };
    for (const Case& c : cases)
    {
        // A marker value no option sets, so a change is visible.
        for (int i = 0; i < LogType_NumLevels; ++i)
            SetStackTraceLogType(LogType(i), kStackTraceLogScriptOnly);
        // The starting value differs from the one an accepted option should set. ScriptOnly starts
        // from Full, while None and Full start from ScriptOnly, so an option that is ignored makes
        // the check fail.
        SetStackTraceLogTypeForAll(c.expected == kStackTraceLogScriptOnly ? kStackTraceLogFull : kStackTraceLogScriptOnly);
        const StackTraceLogType before = GetStackTraceLogType(LogType_Log);
        if (c.value != nullptr)
            UseArguments({ "player", "-stackTraceLogType", c.value });
        else
            UseArguments({ "player", "-stackTraceLogType" });
        // For the two rejected cases the setting read before the arguments were installed has to
        // survive.
        const StackTraceLogType expected = c.expected == kStackTraceLogNotForced ? before : c.expected;
        for (int i = 0; i < LogType_NumLevels; ++i)
            EXPECT_EQ(expected, GetStackTraceLogType(LogType(i))) << (c.value ? c.value : "(none)");
    }
}

TEST_F(ArgvTest, ForceFullStacktraceSurvivesStackTraceLogTypeNone)
{
    // The value list of "-stackTraceLogType" ends at the next option, so it holds just "None". The
    // force then overrides that for the levels it names, Warning and Exception, and leaves Log at
    // None.
    UseArguments({ "player", "-stackTraceLogType", "None", "-forceFullStacktrace", "Warning", "Exception", "Bogus", "error" });
    EXPECT_EQ(kStackTraceLogFull, GetStackTraceLogType(LogType_Warning));
    EXPECT_EQ(kStackTraceLogFull, GetStackTraceLogType(LogType_Exception));
    EXPECT_EQ(kStackTraceLogNone, GetStackTraceLogType(LogType_Error)); // names compare byte-wise
    EXPECT_EQ(kStackTraceLogNone, GetStackTraceLogType(LogType_Log));

    // Applying a setting for all later keeps the forced entries.
    SetStackTraceLogTypeForAll(kStackTraceLogNone);
    EXPECT_EQ(kStackTraceLogFull, GetStackTraceLogType(LogType_Warning));
}
}
