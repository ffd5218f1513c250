/*
 * Creates the animation interface object, publishes it to the engine and takes it down again
 * through the hooks given to the module table. The object keeps no state: binding calls go
 * straight on to the generic animation binding cache. One flag pairs the two hooks, so a repeated
 * initialisation or clean-up does nothing.
 */
#include "Runtime/Animation/AnimationModule.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Animation/GenericAnimationBindingCache.h"
#include "Runtime/Modules/ModuleRegistration.h"

namespace
{
class GaitoraAnimation final : public IAnimation
{
public:
    void RegisterAnimationBinding(const TypeRecord* type, int32_t customType, IAnimationBinding* binding) override
    {
        GetGenericAnimationBindingCache().RegisterIAnimationBinding(type, customType, binding);
    }
    void UnregisterAnimationBinding(int32_t customType, IAnimationBinding* binding) override
    {
        GetGenericAnimationBindingCache().UnregisterIAnimationBinding(customType, binding);
    }
    // This build has no skeletons (no avatars): no hash is ever found.
    bool GetSkeletonIndicesFromHashes(Sedge::Component&, const uint32_t*, uint32_t count, int32_t*) override
    {
        return count == 0;
    }
};

bool s_AnimationModuleInitialized = false;
GaitoraAnimation* s_AnimationModule = nullptr;

void DoNothing() {}

const ModuleDescriptor s_AnimationModuleDescriptor = {nullptr, 0};
}

void InitializeAnimationModule()
{
    if (s_AnimationModuleInitialized)
        return;
    s_AnimationModuleInitialized = true;
    s_AnimationModule = SEDGE_NEW_ALIGNED(GaitoraAnimation, kMemAnimation, 16)();
    SetAnimationInterface(s_AnimationModule);
}

void CleanupAnimationModule()
{
    if (!s_AnimationModuleInitialized)
        return;
    s_AnimationModuleInitialized = false;
    // The slot is cleared before the delete so that no caller can fetch a freed object, and only
    // if it still holds this one: an interface published by other code stays in place.
    if (GetAnimationInterface() == s_AnimationModule)
        SetAnimationInterface(nullptr);
    SEDGE_DELETE(s_AnimationModule, kMemAnimation);
    s_AnimationModule = nullptr;
}

void RegisterModule_Animation(ModuleCallbackTable& table)
{
    RegisterModule(table, s_AnimationModuleDescriptor, &DoNothing, &InitializeAnimationModule, &CleanupAnimationModule);
}
