#pragma once
// The engine (without graphics) and the script runtime with the core module,
// started once for every tween test.
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/CoreModule.h"

inline bool StartTweenTests()
{
    if (!StartScriptRuntimeForTests([] {
            SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
            sr::GetOrCreateImage("SedgeEngine.dll");
        }))
        return false;
    SetTestAssemblies({{"SedgeEngine.dll", 0}, {SedgeEngine::kCoreModuleAssembly, 2}});
    return true;
}
