#pragma once
// The animation module as the rest of the engine reaches it: through the
// IAnimation interface published by GetAnimationInterface (Runtime/Modules/
// ModuleInterfaces.h), null while the module is not running.
#include <cstdint>

#include "Runtime/Modules/ModuleInterfaces.h"

class IAnimationBinding;
struct TypeRecord;
struct ModuleCallbackTable;

class IAnimation
{
public:
    virtual ~IAnimation() = default;
    // Registers a custom binding for a class (and its subclasses) under its fixed index.
    virtual void RegisterAnimationBinding(const TypeRecord* type, int32_t customType, IAnimationBinding* binding) = 0;
    // Withdraws a binding before its owner deletes it.
    virtual void UnregisterAnimationBinding(int32_t customType, IAnimationBinding* binding) = 0;
};

// The module's hooks: initialisation publishes the interface (once), clean-up
// destroys it and clears the slot.
void InitializeAnimationModule();
void CleanupAnimationModule();
// Adds the module's descriptor and hooks to the registration table.
void RegisterModule_Animation(ModuleCallbackTable& table);
