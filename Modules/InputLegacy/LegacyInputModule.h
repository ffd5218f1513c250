#pragma once
// The legacy input module: while a game plays and the build says the project
// uses mouse events, the hook has the script side send its mouse events.
struct ModuleCallbackTable;

typedef void (*SendMouseEventsHookFunction)();
// Set by the module's initialisation; the player calls it when it is set.
SendMouseEventsHookFunction& SendMouseEventsHookSlot();
void SendMouseEventsHook();

void RegisterLegacyInputModule(ModuleCallbackTable& table);
