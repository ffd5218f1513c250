#pragma once
// Particles colliding with up to six planes or with the physics world: the stored
// settings, the planes of one update and the response every found hit receives.
#include <cstddef>

#include "Modules/ParticleSystem/Modules/ParticleSystemModule.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Random/Random.h"
#include "Runtime/Math/Vector3.h"

class Transform;
class IRaycast;
class IPhysics2D;
class ParticleSystemParticles;
struct ParticleSystemUpdateData;

// The points p with normal . p + distance = 0; the front is the positive side.
struct alignas(16) CollisionPlane
{
    Vector3f normal;
    float distance;
    int32_t instanceID;
};

// Surfaces found by earlier world queries, by voxel and main direction of travel
// (normal and point in simulation space).
struct ParticleCollisionCacheEntry
{
    Vector3f normal;
    Vector3f point;
    int32_t colliderInstanceID;
    int32_t rigidbodyInstanceID;
};
struct ParticleCollisionCache;

struct ParticleCollisionHit
{
    int32_t particleIndex;
    Vector3f position;
    Vector3f velocity;
    Vector3f normal;
    Vector3f point;
    int32_t colliderInstanceID;
    int32_t rigidbodyInstanceID;
};

class CollisionModule : public ParticleSystemModule
{
public:
    enum { kTypePlanes = 0, kTypeWorld = 1 };
    enum { kMaxPlanes = 6 };
    explicit CollisionModule(MemLabelId label) : m_Dampen(label), m_Bounce(label), m_EnergyLossOnCollision(label), random(0)
    {
        CollisionModule::ResetToDefaults();
    }
    ~CollisionModule() override;
    CollisionModule(const CollisionModule&) = delete;
    CollisionModule& operator=(const CollisionModule&) = delete;
    // Made by the first update of medium or low quality world collision; kept for the module's life.
    bool HasCache() const { return m_Cache != nullptr; }
    // The key of a world path start and direction: voxel (4 times taller than wide) and main axis.
    static uint64_t CacheKey(const Vector3f& worldStart, const Vector3f& worldDirection, float voxelSize);
    // The plane references are kept.
    void ResetToDefaults() override
    {
        ParticleSystemModule::ResetToDefaults();
        type = kTypePlanes;
        collisionMode = 0;
        colliderForce = 0.0f;
        multiplyColliderForceByCollisionAngle = true;
        multiplyColliderForceByParticleSpeed = false;
        multiplyColliderForceByParticleSize = false;
        m_Dampen.Reset(kMinMaxCurveConstant, 0.0f);
        m_Bounce.Reset(kMinMaxCurveConstant, 1.0f);
        m_EnergyLossOnCollision.Reset(kMinMaxCurveConstant, 0.0f);
        minKillSpeed = 0.0f;
        maxKillSpeed = 10000.0f;
        radiusScale = 1.0f;
        collidesWith = 0xFFFFFFFFu;
        maxCollisionShapes = 256;
        quality = 0;
        voxelSize = 0.5f;
        collisionMessages = false;
        collidesWithDynamic = true;
        interiorCollisions = false;
    }
    static const char* GetTypeString() { return "CollisionModule"; }
    // Every pass clamps each field right after it has transferred it.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Main thread, before the update job: the live planes in world space, then
    // carried into the simulation space.
    void PreparePlanes(ParticleSystemUpdateData& data) const;
    void PlanesToSimulationSpace(ParticleSystemUpdateData& data) const;
    static void ReleasePlanes(ParticleSystemUpdateData& data);
    // The collisions of [first, end) after their integration, answered in place
    // (dt per lane of four).
    void Update(ParticleSystemUpdateData& data, ParticleSystemParticles& ps, size_t first, size_t end, const float dt[4]);
    void SeedRandom(uint32_t seed) { random.SetSeed(seed); }

    int32_t type = 0, collisionMode = 0;
    float colliderForce = 0.0f;
    bool multiplyColliderForceByCollisionAngle = true, multiplyColliderForceByParticleSpeed = false,
         multiplyColliderForceByParticleSize = false;
    PPtr<Transform> planes[kMaxPlanes];
    MinMaxCurve m_Dampen, m_Bounce, m_EnergyLossOnCollision;
    float minKillSpeed = 0.0f, maxKillSpeed = 10000.0f, radiusScale = 1.0f;
    uint32_t collidesWith = 0xFFFFFFFFu;
    int32_t maxCollisionShapes = 256, quality = 0;
    float voxelSize = 0.5f;
    bool collisionMessages = false, collidesWithDynamic = true, interiorCollisions = false;
    Rand4 random;

private:
    // Particles of [from, to) answered by the surfaces cached for their voxel and direction.
    void FindCachedCollisions(dynamic_array<ParticleCollisionHit>& hits, const ParticleSystemUpdateData& data,
        const ParticleSystemParticles& ps, size_t from, size_t to, const float dt[4]) const;
    mutable ParticleCollisionCache* m_Cache = nullptr;
    // The cache while the quality uses one: a module turned to high quality after medium or
    // low keeps its cache but queries every particle over its own step again.
    ParticleCollisionCache* UsedCache() const { return quality > 0 ? m_Cache : nullptr; }
    void FindCollisions(dynamic_array<ParticleCollisionHit>& hits, ParticleSystemUpdateData& data,
        const ParticleSystemParticles& ps, size_t first, size_t end, const float dt[4]) const;
    // The slice's paths of the step, in world space, through the physics side.
    void FindWorldCollisions(dynamic_array<ParticleCollisionHit>& hits, ParticleSystemUpdateData& data,
        const ParticleSystemParticles& ps, IRaycast* raycast, IPhysics2D* physics2D, size_t first, size_t end,
        const float dt[4]) const;
    void QueryWorld(dynamic_array<ParticleCollisionHit>& hits, ParticleSystemUpdateData& data, const ParticleSystemParticles& ps,
        IRaycast* raycast, IPhysics2D* physics2D, size_t first, size_t end, const float dt[4]) const;
    void FindPlaneCollisions(dynamic_array<ParticleCollisionHit>& hits, const ParticleSystemUpdateData& data,
        const ParticleSystemParticles& ps, size_t first, size_t end, const float dt[4]) const;
    void ApplyCollisions(const dynamic_array<ParticleCollisionHit>& hits, ParticleSystemUpdateData& data,
        ParticleSystemParticles& ps, const float dt[4]);
};
