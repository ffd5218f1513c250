// The particle system's batched work against the 3D world: the shapes around a
// batch of particle paths come from one overlap query, then each particle's
// sphere is swept against those shapes alone, without touching the scene again.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/PhysicsModule.h"
#include "Modules/Physics/PhysicsScene.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics/Public/PhysicsQuery.h"
#include "Modules/Physics/Public/Rigidbody.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Object.h"

namespace
{
physx::PxVec3 ToPx(const Vector3f& v) { return physx::PxVec3(v.x, v.y, v.z); }
Vector3f FromPx(const physx::PxVec3& v) { return Vector3f(v.x, v.y, v.z); }

// An axis-aligned box held as centre and half extents, so that two boxes compare by one distance
// and one sum per axis.
struct Box
{
    Vector3f center;
    Vector3f half;
};

// Boxes that share just a face count. With half widths of 1 and centres 2 apart, 2 <= 2 passes
// here but the same pair fails in StrictlyOverlap.
bool Touch(const Box& a, const Box& b)
{
    return std::fabs(a.center.x - b.center.x) <= a.half.x + b.half.x && std::fabs(a.center.y - b.center.y) <= a.half.y + b.half.y &&
           std::fabs(a.center.z - b.center.z) <= a.half.z + b.half.z;
}

bool StrictlyOverlap(const Box& a, const Box& b)
{
    return std::fabs(a.center.x - b.center.x) < a.half.x + b.half.x && std::fabs(a.center.y - b.center.y) < a.half.y + b.half.y &&
           std::fabs(a.center.z - b.center.z) < a.half.z + b.half.z;
}

// A batch keeps each coordinate in its own array; k, from 0 to 3, picks the particle's lane.
Vector3f Start(const ParticleBatch& b, int k) { return Vector3f(b.startX[k], b.startY[k], b.startZ[k]); }
Vector3f End(const ParticleBatch& b, int k) { return Vector3f(b.endX[k], b.endY[k], b.endZ[k]); }

// Every lane's start and end, widened by the largest radius.
template<class Batch, class PathsOf>
Box BatchBox(const dynamic_array<Batch>& batches, PathsOf paths)
{
    // The bounds start inside out, so that the first point replaces both. Without batches they
    // would stay so, which is why both callers return early on an empty list.
    Vector3f lo(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
    Vector3f hi = -lo;
    float radius = 0.0f;
    for (const Batch& batch : batches)
    {
        const ParticleBatch& b = paths(batch);
        // All four lanes count, even those a caller skips later, so a stray position in such a
        // lane widens the box.
        for (int k = 0; k < 4; ++k)
        {
            for (const Vector3f& p : {Start(b, k), End(b, k)})
            {
                lo = Vector3f(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
                hi = Vector3f(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
            }
            radius = std::max(radius, b.radius[k]);
        }
    }
    // The margin keeps the box from being flat when nothing moves and the radii are zero. Paths
    // from x = 0 to 4 with radius 0.5 give a centre of 2 and a half width of 2.50001.
    const float grow = radius + 1e-5f;
    return Box{(lo + hi) * 0.5f, (hi - lo) * 0.5f + Vector3f(grow, grow, grow)};
}

// The box around the sphere's whole path. A slanted path leaves its corners empty, so touching the
// box merely admits a shape to the exact sweep. From x = 0 to 4 with radius 0.5, the half extents
// are 2.5, 0.5 and 0.5.
Box PathBox(const ParticleBatch& b, int k)
{
    const Vector3f s = Start(b, k), e = End(b, k);
    const Vector3f d = e - s;
    const float r = b.radius[k];
    return Box{(s + e) * 0.5f, Vector3f(std::fabs(d.x) * 0.5f + r, std::fabs(d.y) * 0.5f + r, std::fabs(d.z) * 0.5f + r)};
}

// The shape's pose is relative to its actor, so the actor's comes first; the other order would
// misplace shapes with an offset on turned actors.
physx::PxTransform WorldPose(const physx::PxShape& shape, const physx::PxRigidActor& actor)
{
    return physx::PxMultiply(actor.getGlobalPose(), shape.getLocalPose());
}

// The factor 1.0 leaves the bounds as they are. The small margin gives flat shapes some thickness.
Box ShapeBox(const physx::PxShape& shape, const physx::PxRigidActor& actor)
{
    const physx::PxBounds3 b = physx::PxGeometryQuery::getWorldBounds(shape.getGeometry(), WorldPose(shape, actor), 1.0f);
    const Vector3f lo = FromPx(b.minimum), hi = FromPx(b.maximum);
    return Box{(lo + hi) * 0.5f, (hi - lo) * 0.5f + Vector3f(1e-5f, 1e-5f, 1e-5f)};
}

// The pointers are borrowed, so a candidate is good only while its actor and shape exist; the
// lists here last for one call.
struct Candidate
{
    const physx::PxRigidActor* actor;
    const physx::PxShape* shape;
    int32_t index;
};

// A cast filter that gathers the shapes it passes, up to a capacity, and reports none.
class CollectBroadphaseTerrain : public CastFilter
{
public:
    // Keeps a reference to `out` and throws away its old content. The capacity is cast to an
    // unsigned type, so it must not be negative; CollideParticleBatches returns early on zero or
    // less.
    CollectBroadphaseTerrain(dynamic_array<Candidate>& out, int32_t capacity, int32_t layerMask)
        : CastFilter(physx::PxQueryHitType::eTOUCH, layerMask, kQueryTriggerUseGlobal), m_Out(out), m_Capacity(size_t(capacity))
    {
        m_Out.clear();
        m_Out.reserve(m_Capacity);
    }
    // The answer eNONE keeps the query's own hit buffer empty; the result is what was pushed to
    // m_Out. Once that is full, later shapes are dropped in the order the query offers them, not
    // by distance.
    physx::PxQueryHitType preFilter(const physx::PxFilterData& filterData, const physx::PxShape* shape, const physx::PxRigidActor* actor,
        physx::PxU32& hitFlags) override
    {
        // The kit has no height fields: every shape is an ordinary candidate.
        if (CastFilter::preFilter(filterData, shape, actor, hitFlags) != physx::PxQueryHitType::eNONE && m_Out.size() < m_Capacity)
            m_Out.push_back(Candidate{actor, shape, -1});
        return physx::PxQueryHitType::eNONE;
    }

private:
    dynamic_array<Candidate>& m_Out;
    size_t m_Capacity;
};

// The particle's sphere against the candidates its path box touches; the last accepted hit's collider.
Collider* SweepParticle(const Vector3f& start, const Vector3f& direction, float length, float radius, const Box& path,
    const dynamic_array<Candidate>& candidates, const dynamic_array<Box>& boxes, ParticleCollision& record)
{
    // The sweep uses a thinner sphere, 0.849 of the radius, on a path longer by e, so a particle
    // resting against a surface starts clear of it. With radius 1, head-on to a face 5 ahead, the
    // thin sphere meets it at 4.151 and d is 4, where the full sphere would.
    const float e = 0.151f * radius;
    const physx::PxGeometry sphere = physx::PxGeometry::Sphere(std::max(radius - e, 1e-6f));
    const physx::PxTransform from(ToPx(start));
    float best = std::numeric_limits<float>::infinity();
    Collider* result = nullptr;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        // boxes[i] belongs to candidates[i], so neither list may be reordered alone.
        if (!Touch(path, boxes[i]))
            continue;
        const Candidate& c = candidates[i];
        physx::PxQueryHit hit;
        if (!physx::PxGeometryQuery::sweep(ToPx(direction), length + e, sphere, from, c.shape->getGeometry(), WorldPose(*c.shape, *c.actor),
                hit, physx::eNORMAL | physx::eDISTANCE | physx::eMTD))
            continue;
        Vector3f normal = FromPx(hit.normal);
        // A normal that is not finite is replaced by the direction from the centre of the shape's
        // box to the hit, or by +z when the two nearly coincide.
        if (!std::isfinite(normal.x) || !std::isfinite(normal.y) || !std::isfinite(normal.z))
        {
            const Vector3f away = FromPx(hit.position) - boxes[i].center;
            const float l = Magnitude(away);
            normal = l > 1e-5f ? away / l : Vector3f(0, 0, 1);
        }
        const float d = hit.distance - e;
        // The cast is unchecked: userData has to hold a Collider or null.
        auto* collider = static_cast<Collider*>(c.shape->userData);
        // The negated comparison refuses a NaN distance too. Candidates are not sorted by
        // distance, so a nearer hit overwrites the record of a farther one. Triggers are refused
        // whatever the collector let through.
        if (!(d < best) || collider == nullptr || (collider->SupportsIsTrigger() && collider->GetIsTrigger()))
            continue;
        Rigidbody* body = collider->GetAttachedRigidbody();
        // Filled before the two starting cases below are told apart, so the record means something
        // only when a collider is returned.
        record.collider = collider->GetInstanceID();
        record.rigidbodyOrCollider = body != nullptr ? body->GetInstanceID() : collider->GetInstanceID();
        record.start = start;
        record.direction = direction;
        record.normal = normal;
        result = collider;
        // This ends the whole sweep and also discards a hit accepted from an earlier candidate.
        if (hit.distance == 0.0f)
            return nullptr; // touching at the start: no collision
        // The first such shape in list order ends the search. With radius 1 and a distance of
        // -0.3, d is -0.451, so the position lies 0.451 from the start.
        if (hit.distance < 0.0f)
        {
            // Inside at the start: pushed out along the reversed normal.
            record.position = start - normal * d;
            record.normal = -normal;
            return result;
        }
        // Ranking uses the head-on correction; the angle affects the position alone.
        best = d;
        // The thinner sphere meets a face e / cos(angle) further along a slanted path
        // than the particle's own sphere does (e only head-on): the contact is that much back.
        const float approach = -Dot(direction, normal);
        // At 60 degrees from the normal, approach is 0.5 and the contact moves back by 2e. The
        // floor of 0.25 caps that at 4e for grazing paths, and the outer floor keeps the contact
        // from falling behind the start.
        record.position = start + direction * std::max(hit.distance - e / std::max(approach, 0.25f), 0.0f);
    }
    return result;
}
} // namespace

// New entries are appended to `collisions` and `forces`; neither is cleared, and an early return
// leaves both as they were. Forces are just recorded here and act when ApplyParticleForces is
// called.
void PhysXRaycast::CollideParticleBatches(int32_t sceneHandle, const float stepTimes[4], const dynamic_array<ParticleBatch>& batches,
    int32_t maxParticleIndex, const ParticleCollisionParameters& parameters, dynamic_array<ParticleCollision>& collisions,
    dynamic_array<ParticleForce>& forces)
{
    PhysicsScene* scene = PhysicsManager::FindPhysicsScene(sceneHandle);
    if (scene == nullptr || scene->GetKitScene() == nullptr || parameters.maxCandidateShapes <= 0 || batches.empty())
        return;
    // The written return type makes the lambda hand back a reference; a deduced one would copy
    // each batch.
    const Box all = BatchBox(batches, [](const ParticleBatch& b) -> const ParticleBatch& { return b; });

    dynamic_array<Candidate> candidates(kMemTempAlloc);
    CollectBroadphaseTerrain collector(candidates, parameters.maxCandidateShapes, parameters.layerMask);
    physx::PxHitBuffer none;
    physx::PxQueryFilterData filter;
    // ePREFILTER makes the query consult the collector, which does all the gathering.
    filter.flags = parameters.includeDynamicColliders ? (physx::eSTATIC | physx::eDYNAMIC | physx::ePREFILTER)
                                                      : (physx::eSTATIC | physx::ePREFILTER);
    scene->GetKitScene()->overlap(physx::PxGeometry::Box(ToPx(all.half)), physx::PxTransform(ToPx(all.center)), none, filter, &collector);
    if (candidates.empty())
        return;
    // World boxes are computed once, in the order of the candidates, because every batch is tested
    // against them.
    dynamic_array<Box> boxes(kMemTempAlloc);
    boxes.reserve(candidates.size());
    for (const Candidate& c : candidates)
        boxes.push_back(ShapeBox(*c.shape, *c.actor));

    const bool playing = IsPlayModeActive();
    for (const ParticleBatch& b : batches)
    {
        Box paths[4];
        bool any = false;
        for (int k = 0; k < 4; ++k)
            paths[k] = PathBox(b, k);
        // A batch whose four paths stay clear of every box is dropped before any sweep.
        for (size_t i = 0; i < boxes.size() && !any; ++i)
            for (int k = 0; k < 4 && !any; ++k)
                any = Touch(paths[k], boxes[i]);
        if (!any)
            continue;
        for (int k = 0; k < 4; ++k)
        {
            // The negated test refuses a NaN step too, and the step is a divisor further down.
            // With a maxParticleIndex of 6, a lane holding index 6 or above is skipped.
            if (!(stepTimes[k] >= 1e-6f) || b.index[k] >= maxParticleIndex)
                continue;
            const Vector3f start = Start(b, k), end = End(b, k);
            const float length = Magnitude(end - start);
            // A path too short to divide by gets a zero direction instead of a wild or NaN one.
            const Vector3f direction = length > 1e-6f ? (end - start) / length : Vector3f(0, 0, 0);
            ParticleCollision record{};
            record.particleIndex = b.index[k];
            Collider* hit = SweepParticle(start, direction, length, b.radius[k], paths[k], candidates, boxes, record);
            if (hit == nullptr)
                continue;
            collisions.push_back(record);
            Rigidbody* body = hit->GetAttachedRigidbody();
            // The collision is already recorded, so it is still reported outside play mode, for
            // colliders without a body and for kinematic bodies; they just get no force.
            if (!playing || body == nullptr || body->GetIsKinematic() || !(parameters.colliderForce > 0.0f))
                continue;
            const Vector3f velocity = (end - start) / stepTimes[k];
            const float speed = Magnitude(velocity);
            const Vector3f n = speed > 0.0f ? velocity / speed : Vector3f(0, 0, 0);
            float f = parameters.colliderForce;
            // The factor is 1 head-on, 0.5 at 60 degrees from the normal, and 0 when moving away
            // from the surface.
            if (parameters.multiplyForceByCollisionAngle)
                f *= std::max(0.0f, -Dot(n, record.normal));
            if (parameters.multiplyForceBySpeed)
                f *= speed;
            // Grows with the cube of the radius: 0.5 gives a factor of about 0.524. With a
            // colliderForce of 2, a speed of 3 and all three options on, a head-on hit ends at
            // about 3.14.
            if (parameters.multiplyForceBySize)
                f *= b.radius[k] * b.radius[k] * b.radius[k] * 4.1887903f;
            // The force points along the particle's motion, not along the surface normal.
            forces.push_back(ParticleForce{n * f, record.position, body});
        }
    }
}

// The bodies are plain pointers taken during collection, so this has to run before any of them is
// destroyed.
void PhysXRaycast::ApplyParticleForces(const dynamic_array<ParticleForce>& forces)
{
    for (const ParticleForce& f : forces)
        if (f.body != nullptr)
            f.body->AddForceAtPosition(f.force, f.position, 0);
}

// Tells for each path whether it meets one of the given colliders, triggers included. A batch's
// results are written only if one of its path boxes touches a collider's box; otherwise, and on an
// early return, they keep their old values, so a caller that needs zeros sets them first.
void PhysXRaycast::TestParticleBatchesAgainstColliders(dynamic_array<ParticleTriggerBatch>& batches, Collider* const* colliders,
    int32_t colliderCount)
{
    if (batches.empty() || colliders == nullptr || colliderCount <= 0)
        return;
    const Box all = BatchBox(batches, [](const ParticleTriggerBatch& b) -> const ParticleBatch& { return b.paths; });
    dynamic_array<Candidate> kept(kMemTempAlloc);
    dynamic_array<Box> boxes(kMemTempAlloc);
    for (int32_t i = 0; i < colliderCount; ++i)
    {
        Collider* c = colliders[i];
        const physx::PxShape* shape = c != nullptr ? c->GetShape() : nullptr;
        // A collider without a shape or an actor, or on an inactive object, is left out without an
        // error.
        if (shape == nullptr || shape->getActor() == nullptr || c->GetGameObjectPtr() == nullptr || !c->GetGameObject().IsActiveInHierarchy())
            continue;
        const Box box = ShapeBox(*shape, *shape->getActor());
        if (!StrictlyOverlap(box, all))
            continue;
        // Pushed together with its box, so that the same index serves both lists.
        kept.push_back(Candidate{shape->getActor(), shape, -1});
        boxes.push_back(box);
    }
    if (kept.empty())
        return;
    for (ParticleTriggerBatch& batch : batches)
    {
        const ParticleBatch& b = batch.paths;
        Box paths[4];
        bool any = false;
        for (int k = 0; k < 4; ++k)
            paths[k] = PathBox(b, k);
        for (size_t i = 0; i < boxes.size() && !any; ++i)
            for (int k = 0; k < 4 && !any; ++k)
                any = Touch(paths[k], boxes[i]);
        if (!any)
            continue;
        for (int k = 0; k < 4; ++k)
        {
            // Unlike in CollideParticleBatches, no lane is skipped for its index or step time.
            const Vector3f start = Start(b, k), end = End(b, k);
            const float length = Magnitude(end - start);
            const Vector3f direction = length > 1e-6f ? (end - start) / length : Vector3f(0, 1, 0);
            // The full radius is used, since no contact point is worked out here.
            const physx::PxGeometry sphere = physx::PxGeometry::Sphere(b.radius[k]);
            int32_t met = 0;
            // Stops at the first collider met, so the result says whether there was one, not
            // which.
            for (size_t i = 0; i < kept.size() && met == 0; ++i)
            {
                if (!Touch(paths[k], boxes[i]))
                    continue;
                const physx::PxTransform pose = WorldPose(*kept[i].shape, *kept[i].actor);
                physx::PxQueryHit hit;
                // A path of no length is an overlap test.
                met = length > 1e-6f ? physx::PxGeometryQuery::sweep(ToPx(direction), length, sphere, physx::PxTransform(ToPx(start)),
                                           kept[i].shape->getGeometry(), pose, hit)
                                     : physx::PxGeometryQuery::overlap(sphere, physx::PxTransform(ToPx(start)), kept[i].shape->getGeometry(), pose);
            }
            batch.result[k] = met;
        }
    }
}
