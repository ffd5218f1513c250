/*
 * Finds where particles meet planes or scene colliders and answers each hit by bouncing, slowing,
 * ageing or killing the particle. For planes, the list is built first, moved into simulation
 * space, used by the update and then released. World collision spends a budget held in the system
 * state on physics queries, and the surfaces found go into a cache keyed by cell and direction
 * that serves the particles not queried. Plane, 3D, 2D and cached hits share one record type, so a
 * single routine applies them all.
 */
#include "Modules/ParticleSystem/Modules/CollisionModule.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "Modules/ParticleSystem/ParticleSystemCollisionEvents.h"
#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystemState.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Modules/ParticleSystem/ParticleSystemUpdate.h"
#include "Modules/ParticleSystem/ParticleVectorMath.h"
#include "Modules/Physics/Public/IPhysics.h"
#include "Modules/Physics/Public/IRaycast.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Interfaces/IPhysics2D.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// A 32-bit layer mask as stored.
struct LayerBits
{
    uint32_t m_Bits = 0;
    // The type name and the nested m_Bits field belong to the stored layout, so renaming either
    // would stop existing data from matching.
    static const char* GetTypeString() { return "BitField"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.Transfer(m_Bits, "m_Bits"); }
};

// These are stored property names, and the index here must match the slot in the planes array.
const char* const kPlaneNames[CollisionModule::kMaxPlanes] = {"plane0", "plane1", "plane2", "plane3", "plane4", "plane5"};

template<class TransferFunction>
void TransferOldScalar(TransferFunction& transfer, MinMaxCurve& curve, const char* name, float hi)
{
    // Older data kept a plain value; without one the curve keeps what it has.
    float value = curve.scalar;
    transfer.Transfer(value, name);
    if (!transfer.DidReadLastProperty())
        return;
    curve.scalar = value;
    curve.ClampScalars(0.0f, hi);
}

// Tiny components count as 0; a normal of nothing but those becomes up.
void NormalizePlane(Vector3f& n, float& distance)
{
    for (float* c : {&n.x, &n.y, &n.z})
        if (std::fabs(*c) <= 0.00001f)
            *c = 0.0f;
    const float length = std::sqrt(Dot(n, n));
    // The exact comparison is enough because components up to 0.00001 were zeroed above, so what
    // remains has a length clearly above zero.
    if (length == 0.0f)
    {
        n = Vector3f(0.0f, 1.0f, 0.0f);
        distance = 0.0f;
        return;
    }
    n = Vector3f(n.x / length, n.y / length, n.z / length);
    // The distance is divided along with the normal so that the plane stays where it was: normal
    // (0, 2, 0) with distance 6 becomes (0, 1, 0) with distance 3.
    distance /= length;
}

Vector3f Read3(const ParticleFloatArray* a, size_t i)
{
    return Vector3f(a[0][i], a[1][i], a[2][i]);
}

// The velocity a particle really moves with: its own plus the animated part, times the speed
// modifier if that channel exists. ApplyCollisions undoes these steps in reverse when it stores
// the result, so the two must change together.
Vector3f TotalVelocity(const ParticleSystemParticles& ps, size_t i)
{
    Vector3f v(ps.velocity[0][i] + ps.animatedVelocity[0][i], ps.velocity[1][i] + ps.animatedVelocity[1][i],
        ps.velocity[2][i] + ps.animatedVelocity[2][i]);
    if (ps.Has(kParticleChannelSpeedModifier))
    {
        const float m = ps.speedModifier[i];
        v = Vector3f(v.x * m, v.y * m, v.z * m);
    }
    return v;
}

// Reflected about n, the whole scaled by keep, then keepNormal of the normal part removed.
Vector3f Respond(const Vector3f& v, const Vector3f& n, float keep, float keepNormal)
{
    // With v = (3, -4, 0), n up, keep 0.5 and keepNormal 0.5, the reflection is (3, 4, 0), scaling
    // gives (1.5, 2, 0), and removing half of the normal part leaves (1.5, 1, 0).
    const float along = 2.0f * Dot(v, n);
    Vector3f w(keep * (v.x - along * n.x), keep * (v.y - along * n.y), keep * (v.z - along * n.z));
    const float normalPart = keepNormal * Dot(n, w);
    return Vector3f(w.x - normalPart * n.x, w.y - normalPart * n.y, w.z - normalPart * n.z);
}

// CityHash64WithSeed(voxel, 12, 0) written out for its 12 bytes: the lookup of every
// particle not queried in a frame computes one.
inline uint64_t VoxelHash(const int32_t voxel[3])
{
    // The 24 added to k2 is twice the 12-byte length, so this form fits no other input size.
    constexpr uint64_t k2 = 0x9AE16A3B2F90404Full, kMul = 0x9DDFEA08EB382D69ull, mul = k2 + 24;
    const auto mix = [](uint64_t u, uint64_t v, uint64_t m) {
        uint64_t a = (u ^ v) * m;
        a ^= a >> 47;
        uint64_t b = (v ^ a) * m;
        b ^= b >> 47;
        return b * m;
    };
    const auto rotate = [](uint64_t x, int r) { return (x >> r) | (x << (64 - r)); };
    // The two overlapping little-endian words of the 12 bytes, made in registers: read
    // back from memory they would wait for the three stores of the voxel.
    const uint64_t x = uint32_t(voxel[0]), y = uint32_t(voxel[1]), z = uint32_t(voxel[2]);
    // The first word holds x and y, the last y and z. The casts to uint32_t above keep a negative
    // coordinate's sign bits out of the upper half.
    const uint64_t first = x | (y << 32), last = y | (z << 32);
    const uint64_t a = first + k2;
    const uint64_t c = rotate(last, 37) * mul + a;
    const uint64_t d = (rotate(a, 25) + last) * mul;
    return mix(mix(c, d, mul) - k2, 0, kMul);
}

// floor(q) as an integer without a branch; out of the integer range (and NaN) the
// conversion's own answer, the same for storing and for looking up.
inline int32_t FloorToInt(float q)
{
    const __m128 v = _mm_set_ss(q);
    const __m128i t = _mm_cvttps_epi32(v);
    // The comparison yields all ones, which is -1 as an integer, where truncation went above q:
    // -1.5 truncates to -1 and is corrected to -2, while 1.5 truncates to 1 and stays.
    return _mm_cvtsi128_si32(_mm_add_epi32(t, _mm_castps_si128(_mm_cmpgt_ss(_mm_cvtepi32_ps(t), v))));
}

// Combines the cell of the start point with the main direction of movement, so that opposite sides
// of a thin wall, approached from either side, get separate entries.
inline uint64_t Key(const Vector3f& start, const Vector3f& d, float size)
{
    // Cells are four times as tall as they are wide. With size 0.5, a start of (1.2, 3, -0.1)
    // falls in cell (2, 1, -1).
    const int32_t voxel[3] = {FloorToInt(start.x / size), FloorToInt(start.y / (4.0f * size)), FloorToInt(start.z / size)};
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    const bool xLeads = ax >= ay && ax >= az;
    const bool yLeads = !xLeads && ay >= az;
    const float lead = xLeads ? d.x : yLeads ? d.y : d.z;
    // Codes 0 to 5 stand for +x, -x, +y, -y, +z and -z of the largest component, with ties going
    // to x, then y. A move of (0.1, -2, 0.3) gets 3, and a zero move gets 1.
    const uint64_t code = (xLeads ? 0u : yLeads ? 2u : 4u) + (lead > 0.0f ? 0u : 1u);
    return VoxelHash(voxel) ^ code;
}

// The keys are hashes already.
struct CacheKeyHash
{
    // Folds the upper half into the lower one so that all 64 bits still count in the 32-bit
    // result.
    uint32_t operator()(uint64_t key) const { return uint32_t(key ^ (key >> 32)); }
};
} // namespace

// Surfaces found by earlier world queries. A key holds one surface, and a later hit with the same
// key replaces it.
struct ParticleCollisionCache
{
    core::hash_map<uint64_t, ParticleCollisionCacheEntry, CacheKeyHash> entries;
};

CollisionModule::~CollisionModule()
{
    // The module owns the cache; deleting a null pointer does nothing, so a module that never
    // built one needs no test.
    delete m_Cache;
}

// QueryWorld stores through this function while FindCachedCollisions calls Key directly, so it
// must remain a plain forward or lookups would miss what was stored.
uint64_t CollisionModule::CacheKey(const Vector3f& start, const Vector3f& d, float size)
{
    return Key(start, d, size);
}

template<class TransferFunction>
void CollisionModule::Transfer(TransferFunction& transfer)
{
    using namespace particle_transfer;
    TransferEnabled(transfer);
    // The stored-version tests at the end of this method depend on this number; a change of layout
    // needs a new version and its own test there.
    DeclareVersion(transfer, 3);
    transfer.Transfer(type, "type");
    // Folds any stored integer into one of the two known types: positive values mean world, the
    // rest planes.
    type = type > 0 ? kTypeWorld : kTypePlanes;
    transfer.Transfer(collisionMode, "collisionMode");
    collisionMode = collisionMode > 0 ? 1 : 0;
    transfer.Transfer(colliderForce, "colliderForce");
    colliderForce = AtLeast(colliderForce, 0.0f);
    transfer.Transfer(multiplyColliderForceByParticleSize, "multiplyColliderForceByParticleSize");
    transfer.Transfer(multiplyColliderForceByParticleSpeed, "multiplyColliderForceByParticleSpeed");
    transfer.Transfer(multiplyColliderForceByCollisionAngle, "multiplyColliderForceByCollisionAngle");
    transfer.Align();
    for (int i = 0; i < kMaxPlanes; ++i)
        transfer.Transfer(planes[i], kPlaneNames[i]);
    transfer.Transfer(m_Dampen, "m_Dampen");
    m_Dampen.ClampScalars(0.0f, 1.0f);
    transfer.Transfer(m_Bounce, "m_Bounce");
    // A bounce above 1 adds speed along the normal: at 2, ApplyCollisions passes 1 - 2 = -1 as
    // keepNormal and the normal part doubles.
    m_Bounce.ClampScalars(0.0f, 2.0f);
    transfer.Transfer(m_EnergyLossOnCollision, "m_EnergyLossOnCollision");
    m_EnergyLossOnCollision.ClampScalars(0.0f, 1.0f);
    transfer.Transfer(minKillSpeed, "minKillSpeed");
    minKillSpeed = AtLeast(minKillSpeed, 0.0f);
    transfer.Transfer(maxKillSpeed, "maxKillSpeed");
    maxKillSpeed = AtLeast(maxKillSpeed, 0.0f);
    transfer.Transfer(radiusScale, "radiusScale");
    radiusScale = AtLeast(radiusScale, 0.0001f);
    LayerBits mask;
    // Loading the current mask first means that data without this property keeps the value already
    // set.
    mask.m_Bits = collidesWith;
    transfer.Transfer(mask, "collidesWith");
    collidesWith = mask.m_Bits;
    transfer.Transfer(maxCollisionShapes, "maxCollisionShapes");
    maxCollisionShapes = std::max(maxCollisionShapes, 0);
    transfer.Transfer(quality, "quality");
    quality = ClampInt(quality, 0, 2);
    transfer.Transfer(voxelSize, "voxelSize");
    // Key divides by the voxel size, so it must stay above zero.
    voxelSize = AtLeast(voxelSize, 0.0001f);
    transfer.Transfer(collisionMessages, "collisionMessages");
    transfer.Transfer(collidesWithDynamic, "collidesWithDynamic");
    transfer.Transfer(interiorCollisions, "interiorCollisions");
    transfer.Align();
    // The old names are read after the current ones, so a scalar found in old data replaces what
    // the curve held by then.
    if (StoredVersionAtMost(transfer, 1))
    {
        TransferOldScalar(transfer, m_Dampen, "dampen", 1.0f);
        TransferOldScalar(transfer, m_Bounce, "bounce", 2.0f);
        TransferOldScalar(transfer, m_EnergyLossOnCollision, "energyLossOnCollision", 1.0f);
    }
    // Older 3D world collision measured particles by a much smaller radius.
    if (StoredVersionAtMost(transfer, 2) && type == kTypeWorld && collisionMode == 0)
        radiusScale = 0.01f;
}

INSTANTIATE_PARTICLE_TRANSFER(CollisionModule)

void CollisionModule::PreparePlanes(ParticleSystemUpdateData& data) const
{
    // The cache is built at first need and then kept across updates, which is what lets later
    // frames reuse its surfaces. Quality 0 builds none.
    if (type == kTypeWorld && m_Cache == nullptr && quality > 0)
        m_Cache = new ParticleCollisionCache();
    if (type != kTypePlanes)
        return;
    Transform* live[kMaxPlanes];
    int count = 0;
    // Empty slots and references that no longer resolve are skipped and the rest packed together,
    // so an index in the list need not equal the slot number.
    for (const PPtr<Transform>& plane : planes)
        if (Transform* t = plane.Get())
            live[count++] = t;
    if (count == 0)
        return;
    // The update data holds this block from here on, and ReleasePlanes must free it with the same
    // allocator label.
    CollisionPlane* out =
        static_cast<CollisionPlane*>(SEDGE_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(CollisionPlane) * size_t(count), 16));
    for (int i = 0; i < count; ++i)
    {
        const Vector3f p = live[i]->GetPosition();
        CollisionPlane& plane = out[i];
        plane.normal = RotateVectorByQuat(live[i]->GetRotation(), Vector3f(0.0f, 1.0f, 0.0f));
        // Chosen so that distance + Dot(normal, point) is the signed height above the plane: a
        // plane facing up at height 3 stores -3, and a point at height 5 gets 2.
        plane.distance = -Dot(plane.normal, p);
        NormalizePlane(plane.normal, plane.distance);
        plane.instanceID = live[i]->GetInstanceID();
    }
    data.collisionPlanes = out;
    data.collisionPlaneCount = count;
}

// Must run once, after PreparePlanes and before Update. The planes are overwritten in place, so a
// second call would transform them again.
void CollisionModule::PlanesToSimulationSpace(ParticleSystemUpdateData& data) const
{
    if (type != kTypePlanes || data.settings->moveWithTransform == kSimulationSpaceWorld)
        return;
    const Matrix4x4f& toSimulation = data.state->worldToSimulation;
    for (int i = 0; i < data.collisionPlaneCount; ++i)
    {
        CollisionPlane& plane = data.collisionPlanes[i];
        // A distance cannot be transformed by itself, so a point on the plane is carried across
        // instead: normal (0, 1, 0) with distance -3 gives (0, 3, 0).
        const Vector3f onPlane(-plane.distance * plane.normal.x, -plane.distance * plane.normal.y, -plane.distance * plane.normal.z);
        Vector3f n = toSimulation.MultiplyVector3(plane.normal);
        const Vector3f point = toSimulation.MultiplyPoint3(onPlane);
        const float length = std::sqrt(Dot(n, n));
        // A matrix that flattens the normal to almost nothing leaves no direction to keep, so the
        // z axis stands in and avoids a division by zero.
        n = length > 0.00001f ? Vector3f(n.x / length, n.y / length, n.z / length) : Vector3f(0.0f, 0.0f, 1.0f);
        plane.normal = n;
        plane.distance = -Dot(point, n);
        NormalizePlane(plane.normal, plane.distance);
    }
}

// Clearing the pointer and the count makes a repeated call, or one for a system without planes, do
// nothing.
void CollisionModule::ReleasePlanes(ParticleSystemUpdateData& data)
{
    if (data.collisionPlanes != nullptr)
        SEDGE_FREE(kMemTempJobAlloc, data.collisionPlanes);
    data.collisionPlanes = nullptr;
    data.collisionPlaneCount = 0;
}

void CollisionModule::Update(ParticleSystemUpdateData& data, ParticleSystemParticles& ps, size_t first, size_t end, const float dt[4])
{
    if (first >= end)
        return;
    // With messages on, the list is not emptied here, so events from several slices of the same
    // particles add up.
    if (!collisionMessages)
        ps.collisionEvents.resize_uninitialized(0);
    dynamic_array<ParticleCollisionHit> hits(kMemTempJobAlloc);
    hits.reserve(std::min<size_t>(end - first, 32));
    // Finding and applying are separate passes: the search reads the particles without changing
    // them, and all changes follow once the hit list is complete.
    FindCollisions(hits, data, ps, first, end, dt);
    if (hits.empty())
        return;
    ApplyCollisions(hits, data, ps, dt);
    // Sorts the whole list, including events that were there before this slice.
    if (collisionMessages)
        SortCollisionEvents(ps.collisionEvents);
}

void CollisionModule::FindCollisions(dynamic_array<ParticleCollisionHit>& hits, ParticleSystemUpdateData& data,
    const ParticleSystemParticles& ps, size_t first, size_t end, const float dt[4]) const
{
    if (type == kTypePlanes)
    {
        FindPlaneCollisions(hits, data, ps, first, end, dt);
        return;
    }
    // Without the physics side of the chosen kind registered there is nothing to hit.
    IRaycast* raycast = collisionMode == 0 ? GetRaycastInterface() : nullptr;
    IPhysics2D* physics2D = collisionMode == 1 ? GetPhysics2DInterface() : nullptr;
    if (raycast != nullptr || physics2D != nullptr)
        FindWorldCollisions(hits, data, ps, raycast, physics2D, first, end, dt);
}

void CollisionModule::FindWorldCollisions(dynamic_array<ParticleCollisionHit>& hits, ParticleSystemUpdateData& data,
    const ParticleSystemParticles& ps, IRaycast* raycast, IPhysics2D* physics2D, size_t first, size_t end,
    const float dt[4]) const
{
    ParticleSystemState& state = *data.state;
    const bool cached = UsedCache() != nullptr;
    // A cached search resumes where the last one stopped if that lies inside this slice. For slice
    // 0 to 100 with start 40 and budget 16, particles 40 to 55 are queried and the others go to
    // the cache.
    const size_t queryFrom = !cached ? first
                                     : (state.raycastStart >= first && state.raycastStart < end ? size_t(state.raycastStart) : first);
    const uint64_t budget = !cached ? uint64_t(end - first) : state.raycastBudget4;
    const size_t queryTo = size_t(std::min<uint64_t>(uint64_t(queryFrom) + budget, end));
    if (cached)
    {
        // Stored without capping at the slice's end; a later slice that does not contain this
        // index begins at its own first particle.
        state.raycastStart = uint64_t(queryFrom) + budget;
        const uint64_t left = budget - (queryTo - queryFrom);
        // Queries run in groups of four, so what is left is rounded up to a multiple of four: 6
        // becomes 8, and 0 stays 0.
        state.raycastBudget4 = (left + 3) & ~uint64_t(3);
    }
    if (queryFrom < queryTo)
        QueryWorld(hits, data, ps, raycast, physics2D, queryFrom, queryTo, dt);
    // The rest of the slice from the surfaces found so far, this query's included.
    FindCachedCollisions(hits, data, ps, first, queryFrom, dt);
    // Without a cache the query covers the whole slice, so both of these ranges are empty.
    FindCachedCollisions(hits, data, ps, queryTo, end, dt);
}

void CollisionModule::QueryWorld(dynamic_array<ParticleCollisionHit>& hits, ParticleSystemUpdateData& data,
    const ParticleSystemParticles& ps, IRaycast* raycast, IPhysics2D* physics2D, size_t first, size_t end,
    const float dt[4]) const
{
    ParticleCollisionCache* const cache = UsedCache();
    // With a positive voxel size this is the cell's height, its longest side: 2 for a size of 0.5.
    const float castLength = std::max(voxelSize, 4.0f * voxelSize);
    const size_t count = end - first;
    const size_t groups = (count + 3) / 4;
    dynamic_array<ParticleBatch> batches(kMemTempAlloc);
    // Can stay uninitialized because the loop below fills all four lanes of each group, the spare
    // ones included.
    batches.resize_uninitialized(groups);
    // Sizes are diameters, hence the half: a size of 2 with a radius scale of 1 gives a radius of
    // 1.
    const float radiusFactor = radiusScale * 0.5f;
    const bool size3D = ps.Has(kParticleChannel3DSize);
    const ParticleFloatArray* sizes = ps.Has(kParticleChannelSize) ? ps.size : ps.startSize;
    const bool toWorld = data.settings->moveWithTransform != kSimulationSpaceWorld;
    const Matrix4x4f& simulationToWorld = data.state->simulationToWorld;
    for (size_t g = 0; g < groups; ++g)
    {
        ParticleBatch& b = batches[g];
        for (int lane = 0; lane < 4; ++lane)
        {
            const size_t at = first + 4 * g + size_t(lane);
            // Lanes past the range copy lane 0 and carry the range's end, which the physics side ignores.
            const size_t i = at < end ? at : first + 4 * g;
            const Vector3f v = TotalVelocity(ps, i);
            const float step = dt[i & 3];
            Vector3f end3 = Read3(ps.position, i);
            // The stored position already includes this step's movement, so going back by velocity
            // times step recovers where the step began.
            Vector3f start(end3.x - v.x * step, end3.y - v.y * step, end3.z - v.z * step);
            if (cache != nullptr)
            {
                // A fixed cast length, so one answer covers a voxel's worth of later movement.
                const Vector3f path = end3 - start;
                const float length2 = Dot(path, path);
                // A particle that hardly moves has no direction to stretch, so its cast shrinks to
                // a point.
                end3 = length2 > kTinySquaredLength ? start + path * (castLength / std::sqrt(length2)) : start;
            }
            if (toWorld)
            {
                start = simulationToWorld.MultiplyPoint3(start);
                end3 = simulationToWorld.MultiplyPoint3(end3);
            }
            const float s = size3D ? std::max({sizes[0][i], sizes[1][i], sizes[2][i]}) : sizes[0][i];
            b.index[lane] = int32_t(at < end ? at : end);
            b.startX[lane] = start.x;
            b.startY[lane] = start.y;
            b.startZ[lane] = start.z;
            b.endX[lane] = end3.x;
            b.endY[lane] = end3.y;
            b.endZ[lane] = end3.z;
            b.radius[lane] = s * radiusFactor;
        }
    }
    // Marks where this query's hits begin, so that the conversion at the end leaves earlier
    // entries in the list alone.
    const size_t before = hits.size();
    GameObject* go = data.system != nullptr ? data.system->GetGameObjectPtr() : nullptr;
    if (raycast != nullptr)
    {
        IPhysics* physics = GetPhysicsInterface();
        const int32_t scene = physics != nullptr && go != nullptr ? physics->GetPhysicsSceneHandleForGameObject(*go) : -1;
        ParticleCollisionParameters query;
        query.layerMask = int32_t(collidesWith);
        query.maxCandidateShapes = maxCollisionShapes;
        query.colliderForce = colliderForce;
        // Moving colliders take part at quality 0 alone, since a cached surface would stay in
        // place after its collider had moved on.
        query.includeDynamicColliders = collidesWithDynamic && quality == 0;
        query.multiplyForceBySize = multiplyColliderForceByParticleSize;
        query.multiplyForceBySpeed = multiplyColliderForceByParticleSpeed;
        query.multiplyForceByCollisionAngle = multiplyColliderForceByCollisionAngle;
        dynamic_array<ParticleCollision> found(kMemTempAlloc);
        raycast->CollideParticleBatches(scene, dt, batches, int32_t(end), query, found, data.state->collisionForces);
        for (const ParticleCollision& c : found)
            hits.push_back(ParticleCollisionHit{c.particleIndex, c.start, c.direction, c.normal, c.position, c.collider, c.rigidbodyOrCollider});
    }
    else
    {
        const PhysicsSceneHandle2D world = go != nullptr ? physics2D->GetPhysicsSceneHandle(go) : -1;
        dynamic_array<ParticleBlock2D> blocks(kMemTempAlloc);
        blocks.resize_initialized(groups);
        for (size_t g = 0; g < groups; ++g)
            for (int lane = 0; lane < 4; ++lane)
            {
                const ParticleBatch& b = batches[g];
                ParticleBlock2D& q = blocks[g];
                q.index[lane] = b.index[lane];
                q.startX[lane] = b.startX[lane];
                q.startY[lane] = b.startY[lane];
                // A 2D cast has a single depth, taken from the start point; it comes back as c.z
                // to complete the 3D contact point.
                q.z[lane] = b.startZ[lane];
                q.endX[lane] = b.endX[lane];
                q.endY[lane] = b.endY[lane];
                q.radius[lane] = b.radius[lane];
            }
        ParticleCollisionSettings2D settings;
        settings.collidesWith = int32_t(collidesWith);
        settings.maxCollisionShapes = maxCollisionShapes;
        settings.colliderForce = colliderForce;
        settings.collidesWithDynamic = collidesWithDynamic && quality == 0;
        settings.multiplyColliderForceByParticleSize = multiplyColliderForceByParticleSize;
        settings.multiplyColliderForceByParticleSpeed = multiplyColliderForceByParticleSpeed;
        settings.multiplyColliderForceByCollisionAngle = multiplyColliderForceByCollisionAngle;
        dynamic_array<ParticleCollision2D> found(kMemTempAlloc);
        physics2D->FindParticleCollisions(world, dt, blocks.data(), int(groups), int32_t(end), settings, found,
            data.state->collisionForces2D);
        for (const ParticleCollision2D& c : found)
            hits.push_back(ParticleCollisionHit{
                c.index, c.start, c.direction, c.normal, Vector3f(c.position.x, c.position.y, c.z), c.collider, c.rigidbodyOrCollider});
    }
    const Matrix4x4f& worldToSimulation = data.state->worldToSimulation;
    for (size_t k = before; k < hits.size(); ++k)
    {
        ParticleCollisionHit& hit = hits[k];
        if (toWorld)
        {
            // Point and normal go back to simulation space, where ApplyCollisions works. The hit's
            // start and direction stay in world space because the cache key below is made from
            // them.
            hit.point = worldToSimulation.MultiplyPoint3(hit.point);
            Vector3f n = worldToSimulation.MultiplyVector3(hit.normal);
            const float length2 = Dot(n, n);
            hit.normal = length2 > kTinySquaredLength ? n / std::sqrt(length2) : Vector3f(0.0f, 0.0f, 0.0f);
        }
        // A fresh result overwrites the older surface under the same key, so repeated queries keep
        // the cache current.
        if (cache != nullptr)
            cache->entries.insert_or_assign(CacheKey(hit.position, hit.velocity, voxelSize),
                ParticleCollisionCacheEntry{hit.normal, hit.point, hit.colliderInstanceID, hit.rigidbodyInstanceID});
    }
}

void CollisionModule::FindCachedCollisions(dynamic_array<ParticleCollisionHit>& hits, const ParticleSystemUpdateData& data,
    const ParticleSystemParticles& ps, size_t from, size_t to, const float dt[4]) const
{
    const ParticleCollisionCache* cache = UsedCache();
    // Returning early on an empty cache saves computing a hash for each particle.
    if (cache == nullptr || cache->entries.empty())
        return;
    const bool toWorld = data.settings->moveWithTransform != kSimulationSpaceWorld;
    const Matrix4x4f& simulationToWorld = data.state->simulationToWorld;
    const auto& entries = cache->entries;
    // Four keys first, then their four lookups: the hashes and the table reads of a
    // group overlap.
    for (size_t group = from; group < to; group += 4)
    {
        const size_t n = std::min<size_t>(4, to - group);
        Vector3f starts[4], moves[4];
        uint64_t keys[4];
        for (size_t k = 0; k < n; ++k)
        {
            const size_t i = group + k;
            const Vector3f v = TotalVelocity(ps, i);
            Vector3f position = Read3(ps.position, i);
            Vector3f start = position - v * dt[i & 3];
            if (toWorld)
            {
                start = simulationToWorld.MultiplyPoint3(start);
                position = simulationToWorld.MultiplyPoint3(position);
            }
            starts[k] = start;
            moves[k] = position - start;
            // The key must be built as in QueryWorld, from the world-space start and voxel size.
            // It takes just the main axis and sign from the move, so the length of the move does
            // not matter.
            keys[k] = Key(start, moves[k], voxelSize);
        }
        for (size_t k = 0; k < n; ++k)
        {
            const auto found = entries.find(keys[k]);
            if (found == entries.end())
                continue;
            const ParticleCollisionCacheEntry& e = found->second;
            // This is only a candidate: the entry may belong to another part of the cell, and
            // ApplyCollisions decides whether the step really crosses the surface.
            hits.push_back(ParticleCollisionHit{
                int32_t(group + k), starts[k], moves[k], e.normal, e.point, e.colliderInstanceID, e.rigidbodyInstanceID});
        }
    }
}

void CollisionModule::FindPlaneCollisions(dynamic_array<ParticleCollisionHit>& hits, const ParticleSystemUpdateData& data,
    const ParticleSystemParticles& ps, size_t first, size_t end, const float dt[4]) const
{
    if (data.collisionPlaneCount == 0)
        return;
    const float radiusFactor = radiusScale * 0.5f;
    const bool sizeComputed = ps.Has(kParticleChannelSize);
    const bool size3D = ps.Has(kParticleChannel3DSize);
    const ParticleFloatArray* sizes = sizeComputed ? ps.size : ps.startSize;
    for (size_t i = first; i < end; ++i)
    {
        // A lane with practically no time step did not move, so its particles are not tested.
        if (dt[i & 3] < 0.000001f)
            continue;
        const Vector3f p = Read3(ps.position, i);
        const Vector3f v = TotalVelocity(ps, i);
        const float s = size3D ? std::max({sizes[0][i], sizes[1][i], sizes[2][i]}) : sizes[0][i];
        const float r = s * radiusFactor;
        for (int k = 0; k < data.collisionPlaneCount; ++k)
        {
            const CollisionPlane& plane = data.collisionPlanes[k];
            const float d = plane.distance + Dot(plane.normal, p);
            // Only particles farther in front than their radius are passed over; those touching
            // the plane or anywhere behind it go on to the next test.
            if (d > r)
                continue;
            const float approach = Dot(v, plane.normal);
            // Movement parallel to the plane has no contact time, and the division below would be
            // by zero.
            if (approach == 0.0f)
                continue;
            // The time, relative to now, at which the sphere just touches the plane. With d = 0.2,
            // r = 0.5 and approach = -3 it is -0.1, where the height was 0.2 + 0.3 = 0.5.
            const float u = -(d - r) / approach;
            ParticleCollisionHit& hit = hits.emplace_back();
            hit.particleIndex = int32_t(i);
            hit.position = p;
            hit.velocity = v;
            hit.normal = plane.normal;
            hit.point = Vector3f(p.x + v.x * u, p.y + v.y * u, p.z + v.z * u);
            hit.colliderInstanceID = hit.rigidbodyInstanceID = plane.instanceID;
            // A particle gets at most one plane hit: the first match in list order wins, even if
            // another plane is nearer.
            break;
        }
    }
}

void CollisionModule::ApplyCollisions(const dynamic_array<ParticleCollisionHit>& hits, ParticleSystemUpdateData& data,
    ParticleSystemParticles& ps, const float dt[4])
{
    const size_t n = hits.size();
    // Draws are made four at a time, so the arrays need room for whole groups: 5 hits take 8
    // floats each.
    const size_t rounded = ParticleSystemParticles::RoundUp4(n);
    constexpr size_t kStackFloats = 1984 / sizeof(float);
    alignas(16) float stack[3][kStackFloats];
    dynamic_array<float, 16> heap(kMemTempAlloc);
    // Each hit's three draws, taken in hit order; the curves are evaluated only for the
    // hits that are answered (most cached ones are not).
    float* bounceDraw = stack[0];
    float* lossDraw = stack[1];
    float* dampenDraw = stack[2];
    // Up to 496 hits fit on the stack. Beyond that, one heap block holds the three arrays in a
    // row, and the rounded length keeps each aligned to 16 bytes, as _mm_store_ps requires.
    if (rounded > kStackFloats)
    {
        heap.resize_uninitialized(rounded * 3);
        bounceDraw = heap.data();
        lossDraw = bounceDraw + rounded;
        dampenDraw = lossDraw + rounded;
    }
    // The mask keeps 23 bits, 0 to 8388607, and this factor is one float step above 2^-23, so the
    // largest draw rounds to exactly 1.
    const __m128 kUnit = _mm_set1_ps(std::bit_cast<float>(0x34000001u));
    const __m128i kMantissa = _mm_set1_epi32(0x7FFFFF);
    // Each group advances the generator three times, for bounce, loss and dampen in that order.
    // Hits skipped later have used their draws too, so the sequence depends on the hit count
    // alone.
    for (size_t group = 0; group < rounded; group += 4)
        for (float* draws : {bounceDraw, lossDraw, dampenDraw})
            _mm_store_ps(draws + group, _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(random.Get(), kMantissa)), kUnit));
    const float minKill2 = minKillSpeed * minKillSpeed;
    const float maxKill2 = maxKillSpeed * maxKillSpeed;
    const bool inWorld = data.settings->moveWithTransform == kSimulationSpaceWorld;
    const bool speedModified = ps.Has(kParticleChannelSpeedModifier);
    const bool cached = UsedCache() != nullptr;
    // Hits are answered from last to first, and testing before decrementing lets the unsigned
    // counter stop at 0 without wrapping inside the body.
    for (size_t k = n; k-- > 0;)
    {
        const ParticleCollisionHit& hit = hits[k];
        const size_t i = size_t(hit.particleIndex);
        // Read afresh from the particle, because the position and velocity kept in the hit can be
        // in world space.
        const Vector3f p = Read3(ps.position, i);
        const Vector3f v = TotalVelocity(ps, i);
        const Vector3f& normal = hit.normal;
        Vector3f c = hit.point;
        if (cached)
        {
            // Cached surfaces answer only where this step's movement crosses them.
            const Vector3f m = v * dt[i & 3];
            const float e = Dot(normal, m);
            // A particle moving away from the surface or along it cannot hit it, and the small
            // threshold also guards the division below.
            if (e >= 0.0f || std::fabs(e) < 1.1920929e-7f)
                continue;
            const Vector3f from = p - m;
            // The fraction of the step at which the surface is crossed. From height 1 with a
            // movement of -2 and a surface at height 0, it is -1 / -2 = 0.5; outside 0 to 1 the
            // step does not reach it.
            const float u = Dot(normal, c - from) / e;
            if (u < 0.0f || u > 1.0f)
                continue;
            c = from + m * u;
        }
        const float keepNormal = 1.0f - m_Bounce.Evaluate(0.0f, bounceDraw[k]);
        const float keep = 1.0f - m_Dampen.Evaluate(0.0f, dampenDraw[k]);
        const float ageBefore = ps.agePercent[i];
        // The loss is a share of the whole lifetime: 0.25 adds 25 points, so a particle at 80
        // reaches 105 and dies.
        float age = ageBefore + m_EnergyLossOnCollision.Evaluate(0.0f, lossDraw[k]) * 100.0f;
        const float speed2 = Dot(v, v);
        // The kill limits are compared as squares, which avoids a root; the speed tested is the
        // one before the bounce.
        if (age > 100.0f || speed2 < minKill2 || speed2 > maxKill2)
            age = kParticleDeadAge;
        ps.agePercent[i] = age;
        // The movement past the contact point gets the same response as the velocity: a particle 1
        // below a floor ends 1 above it at full bounce without dampening.
        const Vector3f o = Respond(Vector3f(p.x - c.x, p.y - c.y, p.z - c.z), normal, keep, keepNormal);
        ps.position[0][i] = c.x + o.x;
        ps.position[1][i] = c.y + o.y;
        ps.position[2][i] = c.z + o.z;
        Vector3f w = Respond(v, normal, keep, keepNormal);
        if (speedModified)
        {
            // Undoes TotalVelocity: first the modifier is divided out, then the animated part is
            // subtracted, so that the next total equals the responded velocity.
            const float m = ps.speedModifier[i];
            w = Vector3f(w.x / m, w.y / m, w.z / m);
        }
        for (int a = 0; a < 3; ++a)
            ps.velocity[a][i] = w[a] - ps.animatedVelocity[a][i];
        // A particle already past its lifetime before this hit sends nothing more, whereas one
        // killed by the hit still triggers its sub-emitters and its event.
        if (!(ageBefore <= 100.0f))
            continue;
        if (data.subEmitterCache.typeCount[kSubEmitterCollision] > 0)
        {
            // The age may be the dead marker by now, so it is clamped to the lifetime. Dividing by
            // the inverse lifetime gives elapsed time: 0.5 / 0.25 = 2.
            const float t = std::clamp(age * 0.01f, 0.0f, 1.0f);
            EmitCollisionSubEmitters(data, i, t / ps.invStartLifetime[i], t);
        }
        if (collisionMessages && hit.colliderInstanceID != 0)
        {
            ParticleCollisionEvent& e = ps.collisionEvents.emplace_back();
            e.intersection = c;
            e.normal = normal;
            // The event reports the velocity on impact, not the one after the response.
            e.velocity = v;
            // Events are stored in world space, so results from a simulation in another space are
            // converted first.
            if (!inWorld)
            {
                const Matrix4x4f& toWorld = data.state->simulationToWorld;
                e.intersection = toWorld.MultiplyPoint3(c);
                e.normal = toWorld.MultiplyVector3(normal);
                e.velocity = toWorld.MultiplyVector3(v);
            }
            e.colliderInstanceID = hit.colliderInstanceID;
            e.receiverInstanceID = hit.rigidbodyInstanceID;
        }
    }
}
