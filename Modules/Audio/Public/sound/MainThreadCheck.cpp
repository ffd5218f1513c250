/*
 * Logs a sound call made off the main thread, then passes its name to a replaceable hook, kept in
 * an atomic because other threads read it.
 */
#include "Modules/Audio/Public/sound/MainThreadCheck.h"

#include <atomic>
#include <cstdlib>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Thread.h"

namespace
{
void StopProgram(const char*)
{
    std::abort();
}

std::atomic<AudioThreadViolationHook> s_Hook{ StopProgram };
} // namespace

void SetAudioThreadViolationHook(AudioThreadViolationHook hook)
{
    s_Hook = hook ? hook : StopProgram;
}

void CheckAudioMainThread(const char* function)
{
    if (IsMainThread())
        return;
    ErrorStringMsg("Function %s may only be called from main thread!", function);
    // If a replacement hook returns, the caller simply carries on.
    s_Hook.load()(function);
}
