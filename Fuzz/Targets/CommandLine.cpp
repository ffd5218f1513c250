// The command line: the input split at NUL bytes into arguments.
#include <string>
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Runtime/Utilities/Argv.h"

// Splits the input into arguments behind a fixed program name, installs them with SetupArgv,
// queries them, then installs a fixed vector so that later code does not see fuzzed options.
SEDGE_FUZZ_TARGET(CommandLine)
{
    // The argument vector is kept, not copied: it lives until the next input.
    static std::vector<std::string> s_Arguments;
    static std::vector<const char*> s_Pointers;
    s_Arguments.clear();
    s_Arguments.emplace_back("sedge-player");
    std::string current;
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0)
        {
            s_Arguments.push_back(current);
            current.clear();
        }
        else
            current.push_back(char(data[i]));
    }
    // The last argument has no NUL after it; empty input therefore gives one empty argument.
    s_Arguments.push_back(current);
    // Pointers are gathered only once s_Arguments is complete, since a growing vector moves its
    // strings and can leave earlier c_str() results dangling.
    s_Pointers.clear();
    for (const std::string& a : s_Arguments)
        s_Pointers.push_back(a.c_str());
    SetupArgv(int(s_Pointers.size()), s_Pointers.data());
    (void)HasArgument("batchmode");
    (void)GetValuesForArgument("logFile");
    (void)GetFirstValueForArgument("screen-width");
    (void)IsBatchmode();
    (void)IsHeadless();
    (void)IsNoGraphics();
    (void)IsAutomated();
    static const char* s_Default[] = {"sedge-fuzz", "-batchmode"};
    SetupArgv(2, s_Default);
    return 0;
}

SEDGE_FUZZ_SEEDS(CommandLine)
{
    const char line[] = "-batchmode\0-logFile\0out.log\0-screen-width\0640\0-nographics\0-stackTraceLogType\0Full";
    write("player-options", line, sizeof(line) - 1);
}
