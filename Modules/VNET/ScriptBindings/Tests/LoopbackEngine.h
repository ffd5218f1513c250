#pragma once
// The script runtime started as the player starts it, for the suites that run
// the multiplayer package over the real transport.
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/CoreModule.h"

inline bool StartEngineAsPlayer()
{
    const bool started = StartScriptRuntimeForTests([] {
        SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
        RegisterBuildInternalCalls();
    });
    // As in the player: the scripting manager knows the core module's
    // classes, so the package's components are script components.
    SetTestAssemblies({{SedgeEngine::kCoreModuleAssembly, 2}});
    return started;
}
