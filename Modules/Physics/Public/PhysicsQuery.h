#pragma once
// Scene queries of one physics scene, by handle: ray casts (any hit, closest,
// all, into a caller's array), sphere overlaps and a box overlap handing each
// collider to a callback. Each runs one kit query through the cast filter.
#include <cstdint>
#include <vector>

#include "Modules/Physics/Kit/PxKit.h"
#include "Modules/Physics/RaycastHit.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

class Collider;

// The layer a cast leaves out unless its mask names it.
constexpr int32_t kIgnoreRaycastLayer = 2;
constexpr int32_t kDefaultRaycastLayers = ~(1 << kIgnoreRaycastLayer);

// What queries do with trigger colliders: the manager's setting, ignore, or hit.
enum QueryTriggerInteraction : int32_t
{
    kQueryTriggerUseGlobal = 0,
    kQueryTriggerIgnore = 1,
    kQueryTriggerCollide = 2,
};

// The kit filter of every query: the ignored actor, triggers unless asked for,
// bodies whose collisions are off, ignored collider pairs and masked layers give
// no hit; so do hits at distance 0 (a cast starting inside a shape).
class CastFilter : public physx::PxQueryFilterCallback
{
public:
    CastFilter(physx::PxQueryHitType hitType, int32_t layerMask, QueryTriggerInteraction triggers,
        const physx::PxRigidActor* ignoredActor = nullptr);
    physx::PxQueryHitType preFilter(const physx::PxFilterData& filterData, const physx::PxShape* shape, const physx::PxRigidActor* actor,
        physx::PxU32& hitFlags) override;
    physx::PxQueryHitType postFilter(const physx::PxFilterData& filterData, const physx::PxQueryHit& hit) override;

protected:
    physx::PxQueryHitType m_HitType;
    const physx::PxRigidActor* m_IgnoredActor;
    uint32_t m_LayerMask;
    bool m_HitTriggers;
};

// Receives each collider a box overlap finds.
class OverlapColliderCallback
{
public:
    virtual void Found(Collider* collider) = 0;
    virtual ~OverlapColliderCallback() = default;
};

// The hit collectors the queries hand to the kit. Each takes the kit's touches in
// rounds of its 128-hit buffer.
constexpr physx::PxU32 kQueryTouchBufferSize = 128;

// Every ray hit, converted and appended.
class RaycastCallback : public physx::PxHitCallback
{
public:
    RaycastCallback();
    bool processTouches(const physx::PxQueryHit* buffer, physx::PxU32 count) override;
    std::vector<RaycastHit> results;

private:
    physx::PxQueryHit m_Buffer[kQueryTouchBufferSize];
};

// Ray hits into the caller's array until it is full; the query stops then.
class RaycastCallbackNonAlloc : public physx::PxHitCallback
{
public:
    RaycastCallbackNonAlloc(RaycastHit* results, int capacity);
    bool processTouches(const physx::PxQueryHit* buffer, physx::PxU32 count) override;
    int GetCount() const { return m_Count; }

private:
    physx::PxQueryHit m_Buffer[kQueryTouchBufferSize];
    RaycastHit* m_Results;
    int m_Capacity;
    int m_Count = 0;
};

// Every overlapping shape's collider.
class OverlapCallback : public physx::PxHitCallback
{
public:
    OverlapCallback();
    bool processTouches(const physx::PxQueryHit* buffer, physx::PxU32 count) override;
    std::vector<Collider*> results;

private:
    physx::PxQueryHit m_Buffer[kQueryTouchBufferSize];
};

// The box overlap's collector and filter in one: its post-filter applies the cast
// filter's rules, hands the collider to the user callback and keeps no hit.
class PostFilteredUserCollector : public CastFilter
{
public:
    PostFilteredUserCollector(int32_t layerMask, QueryTriggerInteraction triggers, OverlapColliderCallback& user);
    physx::PxQueryHitType postFilter(const physx::PxFilterData& filterData, const physx::PxQueryHit& hit) override;

private:
    OverlapColliderCallback& m_User;
};

namespace PhysicsQuery
{
bool RaycastTest(int32_t scene, const Ray& ray, int32_t layerMask, QueryTriggerInteraction triggers, float maxDistance);
bool Raycast(int32_t scene, const Ray& ray, RaycastHit& hit, int32_t layerMask, QueryTriggerInteraction triggers, float maxDistance);
std::vector<RaycastHit> RaycastAll(int32_t scene, const Ray& ray, int32_t layerMask, QueryTriggerInteraction triggers, float maxDistance);
// Fills at most `capacity` records; answers how many.
int RaycastNonAlloc(int32_t scene, const Ray& ray, RaycastHit* hits, int capacity, int32_t layerMask, QueryTriggerInteraction triggers,
    float maxDistance);
// The nearest collider a sphere swept along the ray meets (a radius that is not positive meets nothing).
bool SphereCast(int32_t scene, const Ray& ray, float radius, RaycastHit& hit, int32_t layerMask, QueryTriggerInteraction triggers,
    float maxDistance);
std::vector<Collider*> OverlapSphere(int32_t scene, const Vector3f& center, float radius, int32_t layerMask, QueryTriggerInteraction triggers);
void OverlapBoxWithCallback(int32_t scene, const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation,
    int32_t layerMask, QueryTriggerInteraction triggers, OverlapColliderCallback& callback);
} // namespace PhysicsQuery

// The kit hit as scripts receive it (u and v left zero).
RaycastHit ConvertRaycastHit(const physx::PxQueryHit& hit);
