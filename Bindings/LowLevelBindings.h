#pragma once
// Native memory and type queries for scripts, the job batch kick, compute
// buffers filled by scripts, the player
// connection (inert in this player) and the last-chance hook for script
// exceptions nothing caught.
#include "Runtime/Core/Containers/String.h"

void RegisterBindings_Sedge_Collections_LowLevel_Unsafe_UnsafeUtility();
void RegisterBindings_Sedge_Jobs_JobHandle();
void RegisterBindings_SedgeEngine_ComputeBuffer();
void RegisterBindings_SedgeEngine_PlayerConnectionInternal();
void RegisterBindings_SedgeEngine_UnhandledExceptionHandler();

// The texts of the script exception that ended the process, for the crash report.
struct ManagedExceptionCrashTexts
{
    core::string exceptionName;
    core::string message;
    core::string stackTrace;
    bool causedByScriptException = false;
};
ManagedExceptionCrashTexts GetManagedExceptionCrashTexts();
