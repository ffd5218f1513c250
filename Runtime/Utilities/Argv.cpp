/*
 * Keeps a pointer to the process's argument vector and answers option queries by scanning it.
 * SetupArgv has to run first: until then the count is zero and the pointer null, so lookups find
 * nothing. It stores the vector before it evaluates the options, because HasArgument and the value
 * getters read that same stored state. Value queries rescan the vector on each call, while the
 * run-mode getters return flags that were cached at set-up or changed through a setter.
 */
#include "Runtime/Utilities/Argv.h"

#include <cstring>

#include "Runtime/Logging/LogAssert.h"

namespace
{
int s_Argc = 0;
const char* const* s_Argv = nullptr;

bool s_IsBatchmode = false;
bool s_IsHeadless = false;
bool s_IsNoGraphics = false;
bool s_IsTestRun = false;
bool s_IsAutomated = false;
bool s_BootConfigHeadless = false;

inline char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// arg == "-" + name, ASCII case-insensitively.
bool IsOption(const char* arg, const char* name)
{
    if (arg == nullptr || arg[0] != '-')
        return false;
    const char* a = arg + 1;
    const char* n = name;
    // The loop ends with the shorter text, so the final check must see both at their end;
    // otherwise "-batch" would match "batchmode".
    while (*a != '\0' && *n != '\0')
    {
        if (AsciiLower(*a) != AsciiLower(*n))
            return false;
        ++a;
        ++n;
    }
    return *a == '\0' && *n == '\0';
}

// An empty argument, or "-" followed by something other than a digit, ends a value list.
bool EndsValueList(const char* arg)
{
    if (arg == nullptr || arg[0] == '\0')
        return true;
    if (arg[0] != '-')
        return false;
    // "-5" and a lone "-" stay values, but "-.5" ends the list because '.' is not a digit.
    const char next = arg[1];
    return next != '\0' && !(next >= '0' && next <= '9');
}

// The first match wins, so the values of a repeated option are taken from its first occurrence
// only.
int FindOption(const char* name)
{
    if (name == nullptr || s_Argv == nullptr)
        return -1;
    for (int i = 0; i < s_Argc; ++i)
    {
        if (IsOption(s_Argv[i], name))
            return i;
    }
    return -1;
}
}

void SetupArgv(int argc, const char* const* argv)
{
    // A null vector or a negative count becomes zero arguments, which keeps the index loops from
    // touching the pointer.
    s_Argc = argv != nullptr && argc > 0 ? argc : 0;
    s_Argv = argv;

    s_IsBatchmode = HasArgument("batchmode");
    s_IsHeadless = HasArgument("headless");
    s_IsNoGraphics = HasArgument("nographics");
    s_IsTestRun = HasArgument("runTests") || HasArgument("runEditorTests") || HasArgument("runNativeTests");
    s_IsAutomated = HasArgument("automated");

    if (HasArgument("stackTraceLogType"))
    {
        // Unlike option names, values are compared case-sensitively; a missing or unknown value
        // leaves the stack-trace setting as it was.
        const core::string value = GetFirstValueForArgument("stackTraceLogType");
        if (value == "None")
            SetStackTraceLogTypeForAll(kStackTraceLogNone);
        else if (value == "ScriptOnly")
            SetStackTraceLogTypeForAll(kStackTraceLogScriptOnly);
        else if (value == "Full")
            SetStackTraceLogTypeForAll(kStackTraceLogFull);
    }

    if (HasArgument("forceFullStacktrace"))
    {
        // A name's position is cast to LogType, so this order must stay in step with that enum's
        // values.
        static const char* const kLogTypeNames[] = { "Error", "Assert", "Warning", "Log", "Exception", "Debug" };
        const std::vector<core::string> values = GetValuesForArgument("forceFullStacktrace");
        for (const core::string& value : values)
        {
            for (int type = 0; type < int(sizeof(kLogTypeNames) / sizeof(kLogTypeNames[0])); ++type)
            {
                if (value == kLogTypeNames[type])
                    ForceStackTraceLogType(LogType(type), kStackTraceLogFull);
            }
        }
    }
}

int GetArgc()
{
    return s_Argc;
}

const char* const* GetArgv()
{
    return s_Argv;
}

bool HasArgument(const char* name)
{
    return FindOption(name) >= 0;
}

std::vector<core::string> GetValuesForArgument(const char* name)
{
    std::vector<core::string> values;
    const int option = FindOption(name);
    if (option < 0)
        return values;
    values.reserve(size_t(s_Argc));
    for (int i = option + 1; i < s_Argc; ++i)
    {
        const char* arg = s_Argv[i];
        if (EndsValueList(arg))
            break;
        values.emplace_back(arg);
    }
    return values;
}

core::string GetFirstValueForArgument(const char* name)
{
    const int option = FindOption(name);
    // The bounds test comes before the element is read, since the option may be the last argument.
    if (option < 0 || option + 1 >= s_Argc || EndsValueList(s_Argv[option + 1]))
        return core::string();
    return core::string(s_Argv[option + 1]);
}

bool IsBatchmode()
{
    return s_IsBatchmode;
}

void SetBatchmode(bool batchmode)
{
    s_IsBatchmode = batchmode;
}

bool IsHeadless()
{
    // Computed on each call, so a later SetBatchmode can change the answer.
    return s_IsHeadless || (s_IsBatchmode && s_IsNoGraphics) || s_BootConfigHeadless;
}

void SetBootConfigHeadless(bool headless)
{
    s_BootConfigHeadless = headless;
}

bool IsNoGraphics()
{
    return s_IsNoGraphics;
}

bool IsTestRun()
{
    return s_IsTestRun;
}

bool IsAutomated()
{
    return s_IsAutomated;
}

bool IsRunningInEditorTestMode()
{
    return false;
}

bool ShouldUseNullAudioOutput()
{
    return false;
}
