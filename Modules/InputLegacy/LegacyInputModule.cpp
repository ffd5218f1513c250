/*
 * Connects the legacy mouse events to the player loop through two slots that initialisation fills:
 * the hook slot and the loop's PreUpdate/SendMouseEvents slot. The loop step reads the hook slot
 * afresh on each run, so a replaced or nulled hook takes effect at the next step. Registration
 * only hands over the callbacks; the slots change when those run.
 */
#include "Modules/InputLegacy/LegacyInputModule.h"

#include "Bindings/ScriptingClasses/InputLegacyScriptingClasses.h"
#include "Runtime/Misc/PlayerState.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Modules/ModuleRegistration.h"
#include "Runtime/Player/BuildSettings.h"

namespace
{
bool s_Initialized = false;
ModuleDescriptor s_Descriptor = {nullptr, 0};

void DoNothing()
{
}

// The player loop's mouse-event step calls whatever the hook slot holds.
void SendMouseEventsStep()
{
    if (SendMouseEventsHookFunction hook = SendMouseEventsHookSlot())
        hook();
}

PlayerLoopUpdateFunction* SendMouseEventsLoopSlot()
{
    return GetPlayerLoopSlot("PreUpdate/SendMouseEvents");
}

void InitializeLegacyInputModule()
{
    // A repeated call must not put the default hook back over one set since; clean-up resets the
    // flag, so a later initialisation fills both slots again.
    if (s_Initialized)
        return;
    s_Initialized = true;
    SendMouseEventsHookSlot() = &SendMouseEventsHook;
    if (PlayerLoopUpdateFunction* slot = SendMouseEventsLoopSlot())
        *slot = &SendMouseEventsStep;
}

// The hook slot keeps its hook after clean-up; the player loop stops calling it.
void CleanupLegacyInputModule()
{
    s_Initialized = false;
    PlayerLoopUpdateFunction* slot = SendMouseEventsLoopSlot();
    // Emptied only while it still holds this module's step, so a function installed there by other
    // code stays.
    if (slot != nullptr && *slot == &SendMouseEventsStep)
        *slot = nullptr;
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
