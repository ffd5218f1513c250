#pragma once
// The process's argument vector and the options the core runtime understands.
// Options are written "-name" followed by their values.
#include <vector>

#include "Runtime/Core/Containers/String.h"

// Stores the vector (not copied) and evaluates the run-mode and stack-trace options.
void SetupArgv(int argc, const char* const* argv);

int GetArgc();
const char* const* GetArgv();

// True when some argument (argv[0] included) equals "-" + name, ASCII case-insensitively.
bool HasArgument(const char* name);

// The arguments after the first "-" + name, up to the first empty argument or
// option ("-" followed by something other than a digit). Negative numbers and a
// lone "-" count as values.
std::vector<core::string> GetValuesForArgument(const char* name);

// The first value of the option, or an empty string.
core::string GetFirstValueForArgument(const char* name);

bool IsBatchmode();
void SetBatchmode(bool batchmode);
// Headless when asked for ("-headless"), when both batch mode and no graphics
// are set, or when the boot configuration holds the key "headless".
bool IsHeadless();
// The player start-up reports whether its boot configuration holds "headless".
void SetBootConfigHeadless(bool headless);
bool IsNoGraphics();
bool IsTestRun();
bool IsAutomated();

// Always false on this platform.
bool IsRunningInEditorTestMode();
bool ShouldUseNullAudioOutput();
