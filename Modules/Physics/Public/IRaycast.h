#pragma once
// Ray casts and the particle system's batched work against the 3D world for
// engine code outside the 3D physics (GetRaycastInterface, null while the module
// is not running).
#include <cstdint>
#include <vector>

#include "Modules/Physics/RaycastHit.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Math/Vector3.h"

class Collider;
class GameObject;
class Rigidbody;

// Four particle paths side by side, one per lane (128 bytes).
struct ParticleBatch
{
    int32_t index[4];
    float startX[4], startY[4], startZ[4];
    float endX[4], endY[4], endZ[4];
    float radius[4];
};
static_assert(sizeof(ParticleBatch) == 128, "the particle system's block layout");

// The trigger module's block: the paths and a result word per lane (144 bytes).
struct ParticleTriggerBatch
{
    ParticleBatch paths;
    int32_t result[4];
};
static_assert(sizeof(ParticleTriggerBatch) == 144, "the particle system's block layout");

struct ParticleCollisionParameters
{
    int32_t layerMask = -1;
    int32_t maxCandidateShapes = 0;
    float colliderForce = 0.0f;
    bool includeDynamicColliders = true;
    bool multiplyForceBySize = false;
    bool multiplyForceBySpeed = false;
    bool multiplyForceByCollisionAngle = false;
};

// One colliding particle.
struct ParticleCollision
{
    int32_t particleIndex;
    Vector3f start;
    Vector3f direction; // unit, or zero for a path of no length
    Vector3f normal;
    Vector3f position;
    int32_t collider;
    int32_t rigidbodyOrCollider; // the collider's attached body, else the collider
};

// A push a colliding particle gives a body.
struct ParticleForce
{
    Vector3f force;
    Vector3f position;
    Rigidbody* body;
};

class IRaycast
{
public:
    // Each particle's sphere swept along its path against the shapes one overlap
    // query gathers around the batch; one record per collision, and forces for the
    // non-kinematic bodies hit. stepTimes: the time each lane's particle moved.
    virtual void CollideParticleBatches(int32_t scene, const float stepTimes[4], const dynamic_array<ParticleBatch>& batches,
        int32_t maxParticleIndex, const ParticleCollisionParameters& parameters, dynamic_array<ParticleCollision>& collisions,
        dynamic_array<ParticleForce>& forces) = 0;
    virtual void ApplyParticleForces(const dynamic_array<ParticleForce>& forces) = 0;
    // Writes 1 into a lane's result word when its path meets one of the colliders, else 0.
    virtual void TestParticleBatchesAgainstColliders(dynamic_array<ParticleTriggerBatch>& batches, Collider* const* colliders,
        int32_t colliderCount) = 0;
    // The closest hit; trigger interaction 0 the manager's setting, 1 ignore, 2 hit.
    virtual bool Raycast(int32_t scene, const Ray& ray, int32_t layerMask, int32_t triggerInteraction, RaycastHit& hit,
        float maxDistance) = 0;
    // Appends every hit to `hits`.
    virtual void RaycastAll(int32_t scene, const Ray& ray, int32_t layerMask, int32_t triggerInteraction, std::vector<RaycastHit>& hits,
        float maxDistance) = 0;
    // The object of the hit's body, or of its collider without one; null for no live collider.
    virtual GameObject* GetHitGameObject(const RaycastHit& hit) = 0;

protected:
    ~IRaycast() = default;
};
