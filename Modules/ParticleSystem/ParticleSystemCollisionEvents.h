#pragma once
// What the main thread does with the collision and trigger results of the update
// jobs: the script messages, the query of one game object's collision events, the
// world-collision query budget the systems share each frame, and the hand-off of
// the particle forces the jobs collected to the physics.
#include <cstddef>
#include <cstdint>

#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Runtime/Math/Vector3.h"

class ParticleSystem;

// The script-side event: the stored one without its receiver (40 bytes).
struct ScriptParticleCollisionEvent
{
    Vector3f intersection;
    Vector3f normal;
    Vector3f velocity;
    int32_t colliderInstanceID;
};
static_assert(sizeof(ScriptParticleCollisionEvent) == 40, "the script collision record is 40 bytes");

// Orders the events by receiver, so that each receiver's events form one run.
void SortCollisionEvents(dynamic_array<ParticleCollisionEvent>& events);

// "OnParticleCollision" per receiver run both ways, "OnParticleTrigger", then the
// trigger lists emptied; run by the post-update of the system.
void SendCollisionAndTriggerMessages(ParticleSystem& system);

int GetCollisionEventCount(ParticleSystem& system);
// The first run of events whose receiver is on the game object, at most capacity.
int GetCollisionEvents(ParticleSystem& system, int32_t gameObjectInstanceID, ScriptParticleCollisionEvent* out, int capacity);

bool UsesWorldCollisionThisFrame(const ParticleSystem& system);
// Each system's collision queries for this frame: high quality queries every
// particle, the others share `budget` (the quality level's particle raycast budget).
void UpdateCollisionQueryBudget(ParticleSystem* const* systems, size_t count, int32_t budget);
// The particle forces the jobs collected go to the 2D or the 3D physics.
void ReleaseCollisionQueries(ParticleSystem* const* systems, size_t count);
