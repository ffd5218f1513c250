#pragma once
// The UI back end's entry in the engine's module list.
struct ModuleCallbackTable;

namespace UI
{
void RegisterUIModule(ModuleCallbackTable& table);
// Set by the module's initialisation, cleared by its clean-up.
bool IsUIModuleLoaded();
}  // namespace UI
