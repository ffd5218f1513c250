#include "Modules/InputLegacy/LegacyInputModule.h"

#include "Bindings/ScriptingClasses/InputLegacyScriptingClasses.h"
#include "Runtime/Misc/PlayerState.h"
#include "Runtime/Modules/ModuleRegistration.h"
#include "Runtime/Player/BuildSettings.h"

namespace
{
bool s_Initialized = false;
ModuleDescriptor s_Descriptor = {nullptr, 0};

void DoNothing()
{
}

void InitializeLegacyInputModule()
{
    if (s_Initialized)
        return;
    s_Initialized = true;
    SendMouseEventsHookSlot() = &SendMouseEventsHook;
}

// The slot keeps its hook after clean-up.
void CleanupLegacyInputModule()
{
    s_Initialized = false;
}
}

SendMouseEventsHookFunction& SendMouseEventsHookSlot()
{
    static SendMouseEventsHookFunction s_Hook = nullptr;
    return s_Hook;
}

void SendMouseEventsHook()
{
    if (!IsPlayModeActiveThisFrame())
        return;
    const BuildSettings* settings = GetBuildSettings();
    if (settings == nullptr || !settings->usesOnMouseEvents)
        return;
    // An exception is logged by the invocation.
    InputLegacyScriptingClassesInvoker::SendMouseEvents_DoSendMouseEvents(1);
}

void RegisterLegacyInputModule(ModuleCallbackTable& table)
{
    RegisterModule(table, s_Descriptor, &DoNothing, &InitializeLegacyInputModule, &CleanupLegacyInputModule);
}
