#pragma once
// One system's update: the record a job works on, the step loop that turns time
// into sub-steps, the module passes over the particles, spawning under the particle
// cap (with the ring-buffer modes), the emission batches of the procedural mode and
// the sub-emitter emission from parent particles.
//
// Everything here runs inside the system's update job (or on the main thread for
// Simulate). It reads engine state only through what the record copied on the main
// thread when it was made.
#include <cstdint>

#include "Modules/ParticleSystem/Modules/SubModule.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

class ParticleSystem;
class ParticleSystemParticles;
class ParticleSystemReadOnlyState;
struct ParticleSystemState;
struct ParticleSystemModules;
struct EmissionOverrides;
struct NewParticleTimes;

enum UpdateFlags
{
    kUpdateFixedStep = 1,  // steps of the fixed time step (0.02 outside play mode)
    kUpdateProcedural = 2, // emission queued as batches, spawned at the end of the update
    kUpdateNoCatchUp = 4,  // the long-step rule of the step loop is off
};

struct ParticleSystemUpdateData;
struct CollisionPlane;
struct ForceSource;

struct SubEmitterCacheEntry
{
    int32_t properties;
    float emitProbability;
    ParticleSystem* system;
    ParticleSystemUpdateData* childData;
    // The child's record belongs to this entry; another entry of the same parent
    // naming the same child (under another type) shares it.
    bool ownsChildData;
};

// The sub-emitter children of one update, grouped by type in type order (job-temporary memory).
struct SubEmitterCache
{
    SubEmitterCacheEntry* entries;
    int count;
    int typeStart[kSubEmitterTypeCount];
    int typeCount[kSubEmitterTypeCount];
};

struct ParticleSystemUpdateData
{
    ParticleSystem* system;
    ParticleSystemReadOnlyState* settings;
    ParticleSystemState* state;
    ParticleSystemParticles* particles;
    ParticleSystemModules* modules;
    float dt;
    uint32_t flags;
    bool synchronous;
    // Copied from the time manager on the main thread.
    bool playMode;
    float fixedDeltaTime;
    float maximumParticleDeltaTime;
    double currentTime;
    SubEmitterCache subEmitterCache;
    // Whether some setting reads current particle sizes during the step.
    bool sizesDuringStep;
    // The collision planes of this update, in simulation space (job-temporary memory).
    CollisionPlane* collisionPlanes;
    int collisionPlaneCount;
    // The external forces' sources of this update (job-temporary memory) and the
    // scene time their wind pulses at.
    ForceSource* forceSources;
    int forceSourceCount;
    int forceSourceCapacity;
    float forceTime;
};

// A sub-emitter's emission request from one parent particle.
struct SubEmitterRequest
{
    Vector3f position;
    Vector3f velocity;
    const EmissionOverrides* overrides;
    bool noDirection;
    uint32_t count;
    uint64_t spreadCount;
    float stepTime;
    float t0, t1;
    float elapsed;
    float spacing;
    float offset;
};

// Made on the main thread with the engine's view of the system (module preparation
// included); destroyed when the job (or the synchronous update) ends.
ParticleSystemUpdateData* CreateUpdateJobData(ParticleSystem& system, float dt, uint32_t flags, bool synchronous);
void DestroyUpdateJobData(ParticleSystemUpdateData* data);
// The job body of one system, and the job entry that runs it and frees its record.
void UpdateParticleSystem(ParticleSystemUpdateData& data);
void UpdateParticleSystemJob(void* data);

// The steps below, exposed for the update and the tests.
float TimeStepFor(const ParticleSystemUpdateData& data, float stepDt);
void StepSimulation(ParticleSystemUpdateData& data, float requestedStep);
// Ages, kills (with death sub-emitters) and moves particles [first, end); end shrinks with kills.
void AgeKillIntegrate(ParticleSystemUpdateData& data, size_t first, size_t& end, float dt, size_t* counter = nullptr);
void SimulateStep(ParticleSystemUpdateData& data, size_t first, size_t end, float dt);
// Grants room for up to count new particles under the cap; returns the aligned start.
size_t AddNewParticles(ParticleSystemUpdateData& data, size_t& count, size_t& firstNew);
void Spawn(ParticleSystemUpdateData& data, size_t count, uint64_t spreadCount, float t, float dt, float extraTime);
void FinishSpawn(ParticleSystemUpdateData& data, size_t alignedStart, size_t firstNew, size_t added);
void QueueEmissionBatch(ParticleSystemUpdateData& data, float cycleTime, float emissionTime, uint64_t n, uint64_t rateCount);
void SpawnQueuedEmissions(ParticleSystemUpdateData& data);
void KillParticle(ParticleSystemUpdateData& data, size_t index);
void EmitDeathSubEmitters(ParticleSystemUpdateData& data, size_t index);
// A collision of particle index at ageSeconds of its life, t of it.
void EmitCollisionSubEmitters(ParticleSystemUpdateData& data, size_t index, float ageSeconds, float t);
// A trigger action on particle index at ageSeconds of its life, t of it.
void EmitTriggerSubEmitters(ParticleSystemUpdateData& data, size_t index, float ageSeconds, float t);
// Births of particle index into birth entry entryIndex between the child's local
// times a and b (seconds since the child started for this parent), at `normalizedTime`
// of the parent's life.
void EmitBirthSubEmitter(ParticleSystemUpdateData& data, int entryIndex, size_t index, float previousLocalTime,
    float localTime, float normalizedTime);
void EmitFromParent(ParticleSystem& child, ParticleSystemUpdateData* childData, const SubEmitterRequest& request,
    uint32_t parentSeed);
void ComputeCurrentSizes(ParticleSystemUpdateData& data, size_t from, size_t to);
// Whether any enabled setting reads particle sizes during the step.
bool SizesNeededDuringStep(const ParticleSystemModules& modules);
