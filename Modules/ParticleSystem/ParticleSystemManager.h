#pragma once
// The registry of the particle systems that must be updated this frame, the
// automatic seeds, and the two player-loop steps around the frame's update jobs:
// the begin-update step schedules one job per root system (a sub-emitter child's
// job runs after its parent's), the end-update step waits for them and retires
// the systems that have stopped and emptied.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Random/Random.h"

class ParticleSystem;

class ParticleSystemManager
{
public:
    ParticleSystemManager();
    void Add(ParticleSystem& system);
    void Remove(ParticleSystem& system);
    bool Contains(const ParticleSystem& system) const;
    // The next automatic random seed.
    uint32_t NextSeed();

    dynamic_array<ParticleSystem*> systems;
    Rand seedRandom;
};

ParticleSystemManager* GetParticleSystemManagerPtr();
void CreateParticleSystemManager();
void DestroyParticleSystemManager();

// The player loop's steps ("PreLateUpdate/ParticleSystemBeginUpdateAll",
// "PostLateUpdate/ParticleSystemEndUpdateAll").
void ParticleSystemBeginUpdateAll();
void ParticleSystemEndUpdateAll();
// Waits for every listed system's job.
void SyncAllParticleSystems();
// The emitter frames of the listed systems that take theirs from another
// transform (a target renderer, a custom space) or whose frame is stale, before
// the update and again before drawing; a changed simulation space or scaling
// mode also moves the renderer's bounds.
void SyncSystemTransforms();
