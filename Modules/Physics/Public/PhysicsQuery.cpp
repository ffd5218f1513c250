/*
 * Runs ray, sphere and box queries against one physics scene. A query gets its kit scene from
 * KitSceneFor, brings any ray to unit length, and hands the kit a CastFilter that accepts or drops
 * each shape. Blocking filters give a single hit, read from the hit buffer; touching ones can give
 * many, which the kit passes to a collector's processTouches in rounds. ConvertRaycastHit turns
 * ray and sweep hits into the records callers receive. An unknown scene or unusable ray gives an
 * empty result.
 */
#include "Modules/Physics/Public/PhysicsQuery.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/PhysicsScene.h"
#include "Modules/Physics/Public/Collider.h"

namespace
{
physx::PxVec3 ToPx(const Vector3f& v) { return physx::PxVec3(v.x, v.y, v.z); }

// The scene's kit scene after the optional push of moved Transforms; null for no scene.
physx::PxScene* KitSceneFor(int32_t handle)
{
    PhysicsScene* scene = PhysicsManager::FindPhysicsScene(handle);
    if (scene == nullptr || scene->GetKitScene() == nullptr)
        return nullptr;
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->AutoSyncTransforms();
    return scene->GetKitScene();
}

// An infinite range becomes the largest finite float, so the kit is given a finite distance.
float KitDistance(float maxDistance) { return std::isinf(maxDistance) ? FLT_MAX : maxDistance; }

// Scripts' rays are of unit length; others are brought to it.
bool UnitRay(const Ray& ray, physx::PxVec3& origin, physx::PxVec3& direction)
{
    const Vector3f& d = ray.GetDirection();
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The negated comparison refuses a NaN length as well as a near-zero one. Direction (0, 3, 4)
    // has length 5 and becomes (0, 0.6, 0.8); maxDistance is not rescaled with it, so it stays in
    // world units.
    if (!(length > 1e-6f) || !std::isfinite(length))
        return false;
    origin = ToPx(ray.GetOrigin());
    direction = physx::PxVec3(d.x / length, d.y / length, d.z / length);
    return true;
}

constexpr physx::PxU32 kStaticDynamic = physx::eSTATIC | physx::eDYNAMIC;
} // namespace

// ---- filter ----

CastFilter::CastFilter(physx::PxQueryHitType hitType, int32_t layerMask, QueryTriggerInteraction triggers, const physx::PxRigidActor* ignoredActor)
    : m_HitType(hitType), m_IgnoredActor(ignoredActor), m_LayerMask(uint32_t(layerMask))
{
    if (triggers == kQueryTriggerCollide)
        m_HitTriggers = true;
    else if (triggers == kQueryTriggerIgnore)
        m_HitTriggers = false;
    else
    {
        // The setting is read once, so a filter keeps the same trigger rule for its whole query.
        // With no manager to ask, triggers are hit.
        PhysicsManager* manager = GetPhysicsManagerPtr();
        m_HitTriggers = manager == nullptr || manager->GetQueriesHitTriggers();
    }
}

physx::PxQueryHitType CastFilter::preFilter(const physx::PxFilterData& filterData, const physx::PxShape* shape,
    const physx::PxRigidActor* actor, physx::PxU32&)
{
    // The null test has to come first, since the tests below read the shape.
    if (shape == nullptr || actor == m_IgnoredActor)
        return physx::PxQueryHitType::eNONE;
    if ((shape->getFlags() & physx::eTRIGGER_SHAPE) && !m_HitTriggers)
        return physx::PxQueryHitType::eNONE;
    // A body whose collisions are off answers no query.
    if (shape->getSimulationFilterData().word2 & kFilterCollisionsOff)
        return physx::PxQueryHitType::eNONE;
    const physx::PxFilterData& data = shape->getQueryFilterData();
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (manager != nullptr && manager->IgnoresColliderPair(filterData, data))
        return physx::PxQueryHitType::eNONE;
    // word0 picks one bit of the mask, and % 32 keeps the shift in range. For a value of 2,
    // kDefaultRaycastLayers has bit 2 clear and the shape is dropped; a mask of -1 has all 32 bits
    // set and drops nothing here.
    if ((m_LayerMask & (1u << (data.word0 % 32))) == 0)
        return physx::PxQueryHitType::eNONE;
    return m_HitType;
}

physx::PxQueryHitType CastFilter::postFilter(const physx::PxFilterData&, const physx::PxQueryHit& hit)
{
    // Dropping a start inside a shape does not end the query, so a collider farther along can
    // still be hit.
    return hit.distance > 0.0f ? m_HitType : physx::PxQueryHitType::eNONE;
}

// ---- collectors ----

RaycastCallback::RaycastCallback() : PxHitCallback(m_Buffer, kQueryTouchBufferSize) { results.reserve(kQueryTouchBufferSize); }

bool RaycastCallback::processTouches(const physx::PxQueryHit* buffer, physx::PxU32 count)
{
    results.reserve(results.size() + count);
    for (physx::PxU32 i = 0; i < count; ++i)
        results.push_back(ConvertRaycastHit(buffer[i]));
    // True asks the kit for the next round: 300 touches arrive as 128, 128 and 44.
    return true;
}

RaycastCallbackNonAlloc::RaycastCallbackNonAlloc(RaycastHit* results, int capacity)
    : PxHitCallback(m_Buffer, kQueryTouchBufferSize), m_Results(results), m_Capacity(capacity)
{
}

bool RaycastCallbackNonAlloc::processTouches(const physx::PxQueryHit* buffer, physx::PxU32 count)
{
    for (physx::PxU32 i = 0; i < count && m_Count < m_Capacity; ++i)
        m_Results[m_Count++] = ConvertRaycastHit(buffer[i]);
    // False tells the kit to stop. With a capacity of 200, a full first round of 128 returns true;
    // the second stores 72 more, m_Count reaches 200 and the query ends, leaving out the rest of
    // that round.
    return m_Count < m_Capacity;
}

OverlapCallback::OverlapCallback() : PxHitCallback(m_Buffer, kQueryTouchBufferSize) { results.reserve(kQueryTouchBufferSize); }

bool OverlapCallback::processTouches(const physx::PxQueryHit* buffer, physx::PxU32 count)
{
    // A shape without userData has no Collider to report and is skipped. One entry is added per
    // shape, with no check for repeats.
    for (physx::PxU32 i = 0; i < count; ++i)
        if (buffer[i].shape != nullptr && buffer[i].shape->userData != nullptr)
            results.push_back(static_cast<Collider*>(buffer[i].shape->userData));
    return true;
}

PostFilteredUserCollector::PostFilteredUserCollector(int32_t layerMask, QueryTriggerInteraction triggers, OverlapColliderCallback& user)
    : CastFilter(physx::PxQueryHitType::eTOUCH, layerMask, triggers), m_User(user)
{
}

// Found is called while the kit is still inside its query. Answering eNONE even for an accepted
// shape keeps it out of the hit buffer, so the search goes on to the next one.
physx::PxQueryHitType PostFilteredUserCollector::postFilter(const physx::PxFilterData& filterData, const physx::PxQueryHit& hit)
{
    // The caller's mask and trigger rule apply before the user sees the collider.
    physx::PxU32 flags = 0;
    if (hit.shape != nullptr && hit.shape->userData != nullptr &&
        preFilter(filterData, hit.shape, hit.actor, flags) != physx::PxQueryHitType::eNONE)
        m_User.Found(static_cast<Collider*>(hit.shape->userData));
    return physx::PxQueryHitType::eNONE;
}

// ---- queries ----

RaycastHit ConvertRaycastHit(const physx::PxQueryHit& hit)
{
    RaycastHit out{};
    const Collider* collider = hit.shape != nullptr ? static_cast<const Collider*>(hit.shape->userData) : nullptr;
    out.collider = collider != nullptr ? collider->GetInstanceID() : 0;
    out.point = Vector3f(hit.position.x, hit.position.y, hit.position.z);
    out.normal = Vector3f(hit.normal.x, hit.normal.y, hit.normal.z);
    out.distance = hit.distance;
    // Only triangle meshes have faces: the triangle's index in its source mesh.
    out.faceID = 0xFFFFFFFFu;
    if (hit.shape != nullptr && hit.shape->getGeometry().type == physx::PxGeometryType::eTRIANGLEMESH && hit.faceIndex != 0xFFFFFFFFu)
    {
        // The remap leads from the cooked triangle index to the source one: with a remap of {2, 0,
        // 1}, faceIndex 0 gives faceID 2. An empty remap means the index is used as it is; an
        // index past the table gives 0xFFFFFFFF, meaning no face.
        const std::vector<physx::PxU32>& remap = hit.shape->getGeometry().triangleMesh->getTrianglesRemap();
        out.faceID = remap.empty() ? hit.faceIndex : hit.faceIndex < remap.size() ? remap[hit.faceIndex] : 0xFFFFFFFFu;
    }
    return out;
}

namespace PhysicsQuery
{
bool RaycastTest(int32_t handle, const Ray& ray, int32_t layerMask, QueryTriggerInteraction triggers, float maxDistance)
{
    physx::PxScene* scene = KitSceneFor(handle);
    physx::PxVec3 origin, direction;
    if (scene == nullptr || !UnitRay(ray, origin, direction))
        return false;
    CastFilter filter(physx::PxQueryHitType::eBLOCK, layerMask, triggers);
    physx::PxQueryFilterData data;
    // eANY_HIT lets the kit stop at the first accepted hit, which need not be the nearest, so only
    // hasBlock is read afterwards.
    data.flags = kStaticDynamic | physx::ePREFILTER | physx::ePOSTFILTER | physx::eANY_HIT;
    physx::PxHitBuffer hits;
    scene->raycast(origin, direction, KitDistance(maxDistance), hits, data, &filter);
    return hits.hasBlock;
}

bool Raycast(int32_t handle, const Ray& ray, RaycastHit& hit, int32_t layerMask, QueryTriggerInteraction triggers, float maxDistance)
{
    physx::PxScene* scene = KitSceneFor(handle);
    physx::PxVec3 origin, direction;
    if (scene == nullptr || !UnitRay(ray, origin, direction))
        return false;
    // eBLOCK makes the kit keep the nearest accepted hit. The caller's hit is written only on
    // success, so a miss leaves it as it was.
    CastFilter filter(physx::PxQueryHitType::eBLOCK, layerMask, triggers);
    physx::PxQueryFilterData data;
    data.flags = kStaticDynamic | physx::ePREFILTER | physx::ePOSTFILTER;
    physx::PxHitBuffer hits;
    scene->raycast(origin, direction, KitDistance(maxDistance), hits, data, &filter);
    if (!hits.hasBlock)
        return false;
    hit = ConvertRaycastHit(hits.block);
    hit.uv = Vector2f(0.0f, 0.0f);
    return true;
}

std::vector<RaycastHit> RaycastAll(int32_t handle, const Ray& ray, int32_t layerMask, QueryTriggerInteraction triggers, float maxDistance)
{
    physx::PxScene* scene = KitSceneFor(handle);
    physx::PxVec3 origin, direction;
    if (scene == nullptr || !UnitRay(ray, origin, direction))
        return {};
    // eTOUCH lets the ray go on through each collider instead of ending at the first. Nothing here
    // sorts the hits, so callers cannot count on near-to-far order.
    CastFilter filter(physx::PxQueryHitType::eTOUCH, layerMask, triggers);
    physx::PxQueryFilterData data;
    data.flags = kStaticDynamic | physx::ePREFILTER | physx::ePOSTFILTER;
    RaycastCallback hits;
    scene->raycast(origin, direction, KitDistance(maxDistance), hits, data, &filter);
    // A member of a local object is not moved by a plain return; std::move saves copying the whole
    // array.
    return std::move(hits.results);
}

int RaycastNonAlloc(int32_t handle, const Ray& ray, RaycastHit* results, int capacity, int32_t layerMask, QueryTriggerInteraction triggers,
    float maxDistance)
{
    // Tested before KitSceneFor, so a call with no room for hits does not set off a Transform
    // sync.
    if (capacity <= 0 || results == nullptr)
        return 0;
    physx::PxScene* scene = KitSceneFor(handle);
    physx::PxVec3 origin, direction;
    if (scene == nullptr || !UnitRay(ray, origin, direction))
        return 0;
    CastFilter filter(physx::PxQueryHitType::eTOUCH, layerMask, triggers);
    physx::PxQueryFilterData data;
    data.flags = kStaticDynamic | physx::ePREFILTER | physx::ePOSTFILTER;
    RaycastCallbackNonAlloc hits(results, capacity);
    scene->raycast(origin, direction, KitDistance(maxDistance), hits, data, &filter);
    return hits.GetCount();
}

bool SphereCast(int32_t handle, const Ray& ray, float radius, RaycastHit& hit, int32_t layerMask, QueryTriggerInteraction triggers,
    float maxDistance)
{
    physx::PxScene* scene = KitSceneFor(handle);
    physx::PxVec3 origin, direction;
    // The negated test also refuses a NaN radius. A collider the sphere already overlaps at its
    // start comes back at distance 0 and is dropped by postFilter.
    if (scene == nullptr || !(radius > 0.0f) || !std::isfinite(radius) || !UnitRay(ray, origin, direction))
        return false;
    CastFilter filter(physx::PxQueryHitType::eBLOCK, layerMask, triggers);
    physx::PxQueryFilterData data;
    data.flags = kStaticDynamic | physx::ePREFILTER | physx::ePOSTFILTER;
    physx::PxHitBuffer hits;
    scene->sweep(physx::PxGeometry::Sphere(radius), physx::PxTransform(origin), direction, KitDistance(maxDistance), hits, data, &filter);
    if (!hits.hasBlock)
        return false;
    hit = ConvertRaycastHit(hits.block);
    hit.uv = Vector2f(0.0f, 0.0f);
    return true;
}

std::vector<Collider*> OverlapSphere(int32_t handle, const Vector3f& center, float radius, int32_t layerMask, QueryTriggerInteraction triggers)
{
    physx::PxScene* scene = KitSceneFor(handle);
    if (scene == nullptr)
        return {};
    CastFilter filter(physx::PxQueryHitType::eTOUCH, layerMask, triggers);
    physx::PxQueryFilterData data;
    // ePOSTFILTER is left out because CastFilter::postFilter wants a distance above 0, and an
    // overlap has no travel distance to offer.
    data.flags = kStaticDynamic | physx::ePREFILTER;
    OverlapCallback hits;
    scene->overlap(physx::PxGeometry::Sphere(std::min(radius, 1.5811388e16f)), physx::PxTransform(ToPx(center)), hits, data, &filter);
    return std::move(hits.results);
}

void OverlapBoxWithCallback(int32_t handle, const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation,
    int32_t layerMask, QueryTriggerInteraction triggers, OverlapColliderCallback& callback)
{
    physx::PxScene* scene = KitSceneFor(handle);
    if (scene == nullptr)
        return;
    PostFilteredUserCollector collector(layerMask, triggers, callback);
    physx::PxQueryFilterData data;
    // Without ePREFILTER the layer and trigger rules are applied only in the collector's
    // postFilter. Results reach the caller through the callback alone; single receives no hits.
    data.flags = kStaticDynamic | physx::ePOSTFILTER;
    physx::PxHitBuffer single;
    single.maxTouches = 1;
    scene->overlap(physx::PxGeometry::Box(ToPx(halfExtents)),
        physx::PxTransform(ToPx(center), physx::PxQuat(orientation.x, orientation.y, orientation.z, orientation.w)), single, data, &collector);
}
} // namespace PhysicsQuery
