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
class OverlapCallback
{
public:
    virtual void Found(Collider* collider) = 0;
    virtual ~OverlapCallback() = default;
};

namespace PhysicsQuery
{
bool RaycastTest(int32_t scene, const Ray& ray, int32_t layerMask, QueryTriggerInteraction triggers, float maxDistance);
bool Raycast(int32_t scene, const Ray& ray, RaycastHit& hit, int32_t layerMask, QueryTriggerInteraction triggers, float maxDistance);
std::vector<RaycastHit> RaycastAll(int32_t scene, const Ray& ray, int32_t layerMask, QueryTriggerInteraction triggers, float maxDistance);
// Fills at most `capacity` records; answers how many.
int RaycastNonAlloc(int32_t scene, const Ray& ray, RaycastHit* hits, int capacity, int32_t layerMask, QueryTriggerInteraction triggers,
    float maxDistance);
std::vector<Collider*> OverlapSphere(int32_t scene, const Vector3f& center, float radius, int32_t layerMask, QueryTriggerInteraction triggers);
void OverlapBoxWithCallback(int32_t scene, const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation,
    int32_t layerMask, QueryTriggerInteraction triggers, OverlapCallback& callback);
} // namespace PhysicsQuery

// The kit hit as scripts receive it (u and v left zero).
RaycastHit ConvertRaycastHit(const physx::PxQueryHit& hit);
