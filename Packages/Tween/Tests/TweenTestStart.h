#pragma once
// The engine (without graphics) and the script runtime with the core module,
// started once for every tween test.
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "Packages/Tween/LeanTweenDriver.h"
#include "ScriptAPI/CoreModule/CoreModule.h"

inline bool StartTweenTests()
{
    if (!StartScriptRuntimeForTests([] {
            SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
            sr::GetOrCreateImage("SedgeEngine.dll");
            RegisterTween(sr::GetOrCreateImage(kTweenAssembly));
        }))
        return false;
    SetTestAssemblies({{"SedgeEngine.dll", 0}, {SedgeEngine::kCoreModuleAssembly, 2}, {kTweenAssembly, 2}});
    return true;
}
