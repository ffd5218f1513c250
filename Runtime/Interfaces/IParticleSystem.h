#pragma once
// How engine code outside the particle module reaches it (GetParticleSystemInterface,
// null while the module is not initialised).
class IParticleSystem
{
public:
    virtual ~IParticleSystem() = default;
    // Completes the pending update of every listed particle system.
    virtual void SyncAllSystems() = 0;
};
