#include "Runtime/Scripting/RegisterStaticModules.h"

#include "Bindings/ModuleComponentRequirements.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Modules/ModuleRegistration.h"

void RegisterStaticModules()
{
    ModuleCallbackTable& table = GetModuleCallbackTable();
    RegisterModule_Core(table);
    RegisterModule_Animation(table);
    RegisterModuleComponentRequirements(table);
}
