#include "Modules/UI/UIModule.h"

#include "Runtime/Modules/ModuleRegistration.h"

namespace UI
{
namespace
{
// The canvas classes need no companion components of their own.
ModuleDescriptor s_Descriptor = {nullptr, 0};
bool s_Loaded = false;

void DoNothing() {}
void InitializeUIModule() { s_Loaded = true; }
void CleanupUIModule() { s_Loaded = false; }
}  // namespace

void RegisterUIModule(ModuleCallbackTable& table)
{
    RegisterModule(table, s_Descriptor, &DoNothing, &InitializeUIModule, &CleanupUIModule);
}

bool IsUIModuleLoaded() { return s_Loaded; }
}  // namespace UI
