#pragma once
// The module registration table: each module's registration appends its descriptor
// and adds one hook to each of lists 1, 0 and 2 (in that order, no user data).
// Engine start-up runs RegisterModules and then list 0; engine clean-up runs
// RegisterModules (a no-op by then) and then list 2.
#include <cstddef>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"

struct TypeRecord;

// A component class and a class that a game object holding it must also hold.
struct ClassRequirementPair
{
    const TypeRecord* component;
    const TypeRecord* required;
};

// One static object per module.
struct ModuleDescriptor
{
    const ClassRequirementPair* pairs;
    size_t pairCount;
};

struct ModuleCallbackTable
{
    ModuleCallbackTable();

    // List 0: module initialisation hooks, run after the engine's own initialisation.
    CallbackArray<> initializeModule;
    // List 1: a second hook of each module; no step of the player runs it.
    CallbackArray<> secondaryModuleHook;
    // List 2: module clean-up hooks, run by engine clean-up.
    CallbackArray<> cleanupModule;
    // List 3: run once inside RegisterModules, right after the runtime initialisers.
    CallbackArray<> afterRuntimeInitializers;
    // Descriptors in registration order.
    dynamic_array<const ModuleDescriptor*> moduleDescriptors;
    bool registered;
};

// The table, created on first use (a runtime static destroyed by the runtime clean-up).
ModuleCallbackTable& GetModuleCallbackTable();

// The one shape of every module registration.
void RegisterModule(ModuleCallbackTable& table, const ModuleDescriptor& descriptor,
    CallbackArray<>::FunctionType secondaryHook, CallbackArray<>::FunctionType initialize,
    CallbackArray<>::FunctionType cleanup);

// The statically linked modules' registrations, in their fixed order, beginning
// with the Core module. The scripting bridge installs it; the core library cannot
// reach the module libraries itself.
typedef void (*RegisterStaticModulesFunction)();
void SetRegisterStaticModulesFunction(RegisterStaticModulesFunction function);

// When not yet registered: the core runtime's own registration, the static modules,
// the runtime initialisers, list 3; then marks the table registered.
void RegisterModules(ModuleCallbackTable& table);

// The core runtime's own registration and the Core module's registration.
void RegisterModule_CoreRuntime(ModuleCallbackTable& table);
void RegisterModule_Core(ModuleCallbackTable& table);

// The Core module's descriptor. Its class requirement pairs reference the type
// records of the object model and are installed when those exist.
ModuleDescriptor& GetCoreModuleDescriptor();
