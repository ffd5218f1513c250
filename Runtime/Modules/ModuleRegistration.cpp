/*
 * Builds the table of module hooks and runs the one-time registration sequence over it.
 * RegisterModules adds the core runtime first, then calls the installed static-modules function,
 * then the runtime initialisers and list 3. The hooks of lists 0, 1 and 2 are only stored here;
 * other code has to invoke them.
 */
#include "Runtime/Modules/ModuleRegistration.h"

#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Utilities/RuntimeStatic.h"

ModuleCallbackTable::ModuleCallbackTable()
    : moduleDescriptors(kMemDynamicArray), registered(false)
{
}

namespace
{
RuntimeStatic<ModuleCallbackTable> s_ModuleCallbackTable(kMemManager);
RegisterStaticModulesFunction s_RegisterStaticModules = nullptr;

// Initialised marks of the core runtime and of the Core module: set by their list 0
// hook, cleared by their list 2 hook. Nothing else reads them.
unsigned char s_CoreRuntimeInitialized = 0;
unsigned char s_CoreModuleInitialized = 0;

void DoNothing() {}
void InitializeCoreRuntimeModule()
{
    if ((s_CoreRuntimeInitialized & 1) == 0)
        s_CoreRuntimeInitialized = 1;
}
void CleanupCoreRuntimeModule()
{
    if (s_CoreRuntimeInitialized == 1)
        s_CoreRuntimeInitialized = 0;
}
void InitializeCoreModule()
{
    if ((s_CoreModuleInitialized & 1) == 0)
        s_CoreModuleInitialized = 1;
}
void CleanupCoreModule()
{
    if (s_CoreModuleInitialized == 1)
        s_CoreModuleInitialized = 0;
}

const ModuleDescriptor s_CoreRuntimeDescriptor = { nullptr, 0 };
// Not const, unlike the core runtime's, because its pairs are filled in later through
// GetCoreModuleDescriptor.
ModuleDescriptor s_CoreModuleDescriptor = { nullptr, 0 };
}

ModuleCallbackTable& GetModuleCallbackTable()
{
    if (s_ModuleCallbackTable.Get() == nullptr)
        s_ModuleCallbackTable.Initialize();
    return *s_ModuleCallbackTable;
}

void RegisterModule(ModuleCallbackTable& table, const ModuleDescriptor& descriptor,
    CallbackArray<>::FunctionType secondaryHook, CallbackArray<>::FunctionType initialize,
    CallbackArray<>::FunctionType cleanup)
{
    // Only the address is kept, so the descriptor must outlive the table. The three hooks share
    // one type: swapped arguments compile and land in the wrong list.
    table.moduleDescriptors.push_back(&descriptor);
    table.secondaryModuleHook.Register(secondaryHook);
    table.initializeModule.Register(initialize);
    table.cleanupModule.Register(cleanup);
}

void SetRegisterStaticModulesFunction(RegisterStaticModulesFunction function)
{
    s_RegisterStaticModules = function;
}

void RegisterModules(ModuleCallbackTable& table)
{
    if (table.registered)
        return;
    RegisterModule_CoreRuntime(table);
    // The function must be installed before the first RegisterModules call; once the table is
    // marked, a later install has no effect on it. With none installed, this step is skipped.
    if (s_RegisterStaticModules != nullptr)
        s_RegisterStaticModules();
    CallRuntimeInitializers();
    table.afterRuntimeInitializers.Invoke();
    // Set last, so the initialisers and list 3 still see registered as false.
    table.registered = true;
}

void RegisterModule_CoreRuntime(ModuleCallbackTable& table)
{
    RegisterModule(table, s_CoreRuntimeDescriptor, &DoNothing, &InitializeCoreRuntimeModule, &CleanupCoreRuntimeModule);
}

void RegisterModule_Core(ModuleCallbackTable& table)
{
    RegisterModule(table, s_CoreModuleDescriptor, &DoNothing, &InitializeCoreModule, &CleanupCoreModule);
}

ModuleDescriptor& GetCoreModuleDescriptor()
{
    return s_CoreModuleDescriptor;
}
