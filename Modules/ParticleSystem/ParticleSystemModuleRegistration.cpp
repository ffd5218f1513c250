/*
 * Keeps a single module object alive between the creation and destruction hooks, through which
 * engine code can wait for the particle jobs by way of IParticleSystem. Calling either hook twice
 * in a row has no further effect, and creation after destruction starts afresh.
 */
#include "Modules/ParticleSystem/ParticleSystemModuleRegistration.h"

#include "Modules/ParticleSystem/ParticleSystemManager.h"
#include "Modules/ParticleSystem/ParticleSystemPropertyBinding.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Interfaces/IParticleSystem.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Modules/ModuleRegistration.h"

namespace
{
class ParticlesModule final : public IParticleSystem
{
public:
    void SyncAllSystems() override { SyncAllParticleSystems(); }
};

bool s_Created = false;
ParticlesModule* s_Module = nullptr;

// Fills the registration slot for which this module has no work.
void DoNothing() {}

void CreateParticlesModule()
{
    if (s_Created)
        return;
    // Set before the binding call below, so IsParticleSystemModuleInitialized already answers true
    // while that runs.
    s_Created = true;
    s_Module = SEDGE_NEW(ParticlesModule, kMemParticles)();
    SetParticleSystemInterface(s_Module);
    // The class set-up may have run before the animation module was up.
    InitializeParticleSystemPropertyBinding();
}

void DestroyParticlesModule()
{
    if (!s_Created)
        return;
    s_Created = false;
    SEDGE_DELETE(s_Module, kMemParticles);
    s_Module = nullptr;
    SetParticleSystemInterface(nullptr);
}

const ModuleDescriptor s_ParticleSystemModuleDescriptor = {nullptr, 0};
} // namespace

void RegisterParticleSystemModule(ModuleCallbackTable& table)
{
    RegisterModule(table, s_ParticleSystemModuleDescriptor, &DoNothing, &CreateParticlesModule, &DestroyParticlesModule);
}

bool IsParticleSystemModuleInitialized()
{
    return s_Created;
}
