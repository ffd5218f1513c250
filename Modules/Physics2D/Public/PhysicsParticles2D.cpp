// The particle system's 2D services of the 2D physics manager.
#include <algorithm>
#include <cmath>

#include <box2d/b2_distance.h>
#include <box2d/b2_time_of_impact.h>
#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/Collider2D.h"
#include "Modules/Physics2D/Public/Physics2DSettings.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Object.h"

namespace
{
constexpr float kPi = 3.14159265f;

// The fixture's user data carries its Collider2D as an integer. The result may be null, so the
// broad-phase callback drops such fixtures and later code can use the pointer unchecked.
Collider2D* ColliderOf(b2Fixture* fixture)
{
    return reinterpret_cast<Collider2D*>(fixture->GetUserData().pointer);
}

// One child of a fixture's shape that the particles might hit. The box and child index stay fixed
// after the query, while the lane flags are rewritten for each particle block and mean nothing
// outside it.
struct Candidate
{
    b2AABB box;
    b2Fixture* fixture;
    int32_t child;
    bool lanes[4];
};

// Broad-phase candidates for the particles' swept box.
class FindParticleCollisions : public b2QueryCallback
{
public:
    FindParticleCollisions(const ParticleCollisionSettings2D& settings, dynamic_array<Candidate>& out)
        : m_Settings(settings), m_Out(out)
    {
    }
    // The box is stored before the world query because ReportFixture reads it back during that
    // call.
    void Query(b2World* world, const b2AABB& box)
    {
        m_Box = box;
        world->QueryAABB(this, box);
    }
    // Returning true carries on with the next fixture, also for a rejected one; returning false
    // ends the whole world query.
    bool ReportFixture(b2Fixture* fixture) override
    {
        if (fixture->IsSensor())
            return true;
        if (!m_Settings.collidesWithDynamic && fixture->GetBody()->GetType() == b2_dynamicBody)
            return true;
        Collider2D* collider = ColliderOf(fixture);
        if (collider == nullptr || collider->GetGameObjectPtr() == nullptr)
            return true;
        // Masking the layer with 31 keeps the shift inside 32 bits; layer 5, for example, tests
        // bit 32 of the mask value.
        if ((uint32_t(m_Settings.collidesWith) & (1u << (collider->GetGameObject().GetLayer() & 31))) == 0)
            return true;
        // One candidate per shape child whose box meets the query box.
        for (int32 child = 0; child < fixture->GetShape()->GetChildCount(); ++child)
        {
            // The broad phase works with enlarged boxes and on whole fixtures, so each child's own
            // box is tested again here.
            const b2AABB& box = fixture->GetAABB(child);
            if (!b2TestOverlap(box, m_Box))
                continue;
            m_Out.push_back(Candidate{box, fixture, child, {false, false, false, false}});
            // The cap is checked after the push, so a limit of 1 still yields one candidate. The
            // caller has to rule out limits of zero or less beforehand.
            if (int32_t(m_Out.size()) >= m_Settings.maxCollisionShapes)
                return false;
        }
        return true;
    }

private:
    const ParticleCollisionSettings2D& m_Settings;
    dynamic_array<Candidate>& m_Out;
    b2AABB m_Box;
};

// The manifold of the particle's circle against one shape child, the shape as A.
bool CollideCircle(const b2Shape* shape, int32 child, const b2Transform& xfShape, const b2CircleShape& circle,
    const b2Transform& xfCircle, b2Manifold& manifold)
{
    // A count of zero stands for no contact, which is also the answer for a shape type the switch
    // doesn't handle.
    manifold.pointCount = 0;
    switch (shape->GetType())
    {
    case b2Shape::e_circle:
        b2CollideCircles(&manifold, static_cast<const b2CircleShape*>(shape), xfShape, &circle, xfCircle);
        break;
    case b2Shape::e_polygon:
        b2CollidePolygonAndCircle(&manifold, static_cast<const b2PolygonShape*>(shape), xfShape, &circle, xfCircle);
        break;
    case b2Shape::e_edge:
        b2CollideEdgeAndCircle(&manifold, static_cast<const b2EdgeShape*>(shape), xfShape, &circle, xfCircle);
        break;
    case b2Shape::e_chain:
    {
        // Box2D has no chain-against-circle routine, so the one segment is copied into a temporary
        // edge and collided as such.
        b2EdgeShape edge;
        static_cast<const b2ChainShape*>(shape)->GetChildEdge(&edge, child);
        b2CollideEdgeAndCircle(&manifold, &edge, xfShape, &circle, xfCircle);
        break;
    }
    default:
        break;
    }
    return manifold.pointCount > 0;
}
} // namespace

// Works in three stages: one world query around all the sweeps gathers candidates, each block
// marks which candidates its lanes can reach, and each particle then takes its earliest impact. A
// particle yields at most one collision and one force. Both output arrays are appended to, never
// cleared here.
void PhysicsManager2D::FindParticleCollisions(PhysicsSceneHandle2D handle, const float timeSteps[4],
    const ParticleBlock2D* blocks, int blockCount, int32_t endIndex, const ParticleCollisionSettings2D& settings,
    dynamic_array<ParticleCollision2D>& collisions, dynamic_array<ParticleForce2D>& forces)
{
    PhysicsScene2D* scene = GetPhysicsScene(handle);
    if (scene == nullptr || scene->IsWorldEmpty() || settings.maxCollisionShapes <= 0 || blockCount <= 0)
        return;
    // Everything the particles sweep this step.
    float loX = INFINITY, loY = INFINITY, hiX = -INFINITY, hiY = -INFINITY, largest = 0.0f;
    for (int b = 0; b < blockCount; ++b)
        for (int l = 0; l < 4; ++l)
        {
            // All four lanes widen the box, even those at or past endIndex that are skipped later,
            // so unused lanes need finite values too.
            const ParticleBlock2D& k = blocks[b];
            loX = std::min({loX, k.startX[l], k.endX[l]});
            loY = std::min({loY, k.startY[l], k.endY[l]});
            hiX = std::max({hiX, k.startX[l], k.endX[l]});
            hiY = std::max({hiY, k.startY[l], k.endY[l]});
            largest = std::max(largest, k.radius[l]);
        }
    const float grow = largest + 0.00001f;
    b2AABB box;
    box.lowerBound.Set(loX - grow, loY - grow);
    box.upperBound.Set(hiX + grow, hiY + grow);
    // An infinite coordinate or radius makes the bounds invalid, and the whole call then ends
    // without collisions.
    if (!box.IsValid())
        return;
    dynamic_array<Candidate> candidates(kMemTempAlloc);
    // Reserved up to the cap, which the query never exceeds. Nothing is added afterwards, so
    // pointers to candidates stay good while particles are tested.
    candidates.reserve(size_t(settings.maxCollisionShapes));
    ::FindParticleCollisions query(settings, candidates);
    query.Query(scene->GetWorld(), box);
    if (candidates.empty())
        return;

    const PhysicsTuning2D& tuning = GetPhysicsTuning2D();
    for (int b = 0; b < blockCount; ++b)
    {
        const ParticleBlock2D& k = blocks[b];
        // The block's largest radius serves all four lanes. Smaller particles get a box that is
        // too generous, which costs an extra exact test but misses nothing.
        const float r = std::max({k.radius[0], k.radius[1], k.radius[2], k.radius[3]});
        bool any = false;
        for (Candidate& c : candidates)
            for (int l = 0; l < 4; ++l)
            {
                b2AABB lane;
                lane.lowerBound.Set(std::min(k.startX[l], k.endX[l]) - r, std::min(k.startY[l], k.endY[l]) - r);
                lane.upperBound.Set(std::max(k.startX[l], k.endX[l]) + r, std::max(k.startY[l], k.endY[l]) + r);
                c.lanes[l] = b2TestOverlap(lane, c.box);
                any = any || c.lanes[l];
            }
        if (!any)
            continue;
        for (int l = 0; l < 4; ++l)
        {
            const float radius = k.radius[l];
            // Skips lanes without a particle and degenerate ones. The time step limit also
            // protects the division that later turns the movement into a velocity.
            if (timeSteps[l] < 0.000001f || k.index[l] >= endIndex || radius <= 0.0001f)
                continue;
            const b2Vec2 start(k.startX[l], k.startY[l]), end(k.endX[l], k.endY[l]);
            b2CircleShape circle;
            circle.m_radius = radius;
            b2DistanceProxy particle;
            particle.Set(&circle, 0);
            b2Sweep moving;
            moving.localCenter.SetZero();
            moving.c0 = start;
            moving.c = end;
            moving.a0 = moving.a = 0.0f;
            moving.alpha0 = 0.0f;
            const Candidate* winner = nullptr;
            float best = INFINITY;
            for (const Candidate& c : candidates)
            {
                if (!c.lanes[l])
                    continue;
                const b2Body* body = c.fixture->GetBody();
                b2TOIInput input;
                input.proxyA.Set(c.fixture->GetShape(), c.child);
                input.proxyB = particle;
                // The collider is held still at its current pose for the whole sweep. With a zero
                // local centre, the sweep's centre is the body origin, so the transform's position
                // can be used directly instead of the centre of mass.
                input.sweepA.localCenter.SetZero();
                input.sweepA.c0 = input.sweepA.c = body->GetTransform().p;
                input.sweepA.a0 = input.sweepA.a = body->GetAngle();
                input.sweepA.alpha0 = 0.0f;
                input.sweepB = moving;
                input.tMax = 1.0f;
                b2TOIOutput output;
                b2TimeOfImpact(&output, &input);
                // Overlapped means the particle already starts inside, touching means it arrives
                // on the way. Separated and failed results count as no hit.
                if (output.state != b2TOIOutput::e_overlapped && output.state != b2TOIOutput::e_touching)
                    continue;
                // With equal times the later candidate wins: a particle that starts inside two
                // colliders gets time 0 from both and reports the second.
                if (output.t <= best)
                {
                    best = output.t;
                    winner = &c;
                }
            }
            if (winner == nullptr)
                continue;
            const float t = best;
            // The impact time is a fraction of the sweep, not seconds: from (0, 0) to (2, 0) with
            // t = 0.25 the particle stops at (0.5, 0).
            const b2Vec2 at = (1.0f - t) * start + t * end;
            b2Transform xfCircle;
            xfCircle.Set(at, 0.0f);
            const b2Transform& xfShape = winner->fixture->GetBody()->GetTransform();
            b2Manifold manifold;
            // The time of impact gives no normal, so the circle is collided once more at the
            // impact position to get one. If that finds no point, the particle reports nothing.
            if (!CollideCircle(winner->fixture->GetShape(), winner->child, xfShape, circle, xfCircle, manifold))
                continue;
            b2WorldManifold world;
            world.Initialize(&manifold, xfShape, winner->fixture->GetShape()->m_radius, xfCircle, circle.m_radius);
            const b2Vec2 normal = world.normal; // from the collider (A) towards the particle (B)
            const float s = world.separations[0];
            b2Vec2 position = at;
            if (s < 1.1920929e-6f)
            {
                // Pushed out of the collider as the solver would correct it.
                const float c = std::max(std::min((s + 0.005f) * tuning.baumgarteScale, 0.0f), -tuning.maxLinearCorrection);
                position -= c * normal;
            }
            Collider2D* collider = ColliderOf(winner->fixture);
            Rigidbody2D* rigidbody = collider->GetAttachedRigidbody(false);
            ParticleCollision2D record;
            record.index = k.index[l];
            record.start = Vector3f(start.x, start.y, k.z[l]);
            const b2Vec2 move = end - start;
            const float length = move.Length();
            record.direction = length > 0.00001f ? Vector3f(move.x / length, move.y / length, 0.0f) : Vector3f(0.0f, 0.0f, 0.0f);
            record.normal = Vector3f(normal.x, normal.y, 0.0f);
            record.position = Vector2f(position.x, position.y);
            record.z = k.z[l];
            record.collider = collider->GetInstanceID();
            // Falls back to the collider's own id when no rigid body is attached, so the field
            // always names something.
            record.rigidbodyOrCollider = rigidbody != nullptr ? rigidbody->GetInstanceID() : collider->GetInstanceID();
            collisions.push_back(record);

            // The collision is already recorded at this point; only the push is left out for
            // bodies that aren't dynamic, outside play mode, or without a positive collider force.
            if (rigidbody == nullptr || rigidbody->m_BodyType != kDynamicBody2D || !IsPlayModeActive()
                || !(settings.colliderForce > 0.0f))
                continue;
            // Velocity comes from the movement over this lane's step: 0.2 units in 0.02 seconds is
            // a speed of 10.
            const b2Vec2 v = (1.0f / timeSteps[l]) * move;
            const float speed = v.Length();
            const b2Vec2 unit = speed > 0.0f ? (1.0f / speed) * v : b2Vec2(0.0f, 0.0f);
            float f = settings.colliderForce;
            // The normal points at the particle, so an approach has a negative dot product.
            // Head-on keeps the full force, 60 degrees off the normal halves it, and moving away
            // gives zero.
            if (settings.multiplyColliderForceByCollisionAngle)
                f *= std::max(0.0f, -b2Dot(unit, normal));
            if (settings.multiplyColliderForceByParticleSpeed)
                f *= speed;
            if (settings.multiplyColliderForceByParticleSize)
                f *= kPi * radius * radius;
            // The point on the particle's rim that faces the collider, taken from the impact
            // position and not from the corrected one.
            const b2Vec2 point = at - radius * normal;
            // The record keeps a plain pointer to the rigid body, so it has to be applied while
            // that body still exists.
            forces.push_back(ParticleForce2D{Vector3f(unit.x * f, unit.y * f, 0.0f), Vector3f(point.x, point.y, 0.0f), rigidbody});
        }
    }
}

// Treats each particle as a point moving along a segment; its radius plays no part. Results are
// only ever set to 1, so the caller must clear them beforehand.
void PhysicsManager2D::TestParticleTriggers(ParticleTriggerBlock2D* blocks, int blockCount, Collider2D* const* colliders,
    int colliderCount)
{
    for (int b = 0; b < blockCount; ++b)
        for (int l = 0; l < 4; ++l)
        {
            const b2Vec2 start(blocks[b].startX[l], blocks[b].startY[l]), end(blocks[b].endX[l], blocks[b].endY[l]);
            for (int c = 0; c < colliderCount; ++c)
            {
                Collider2D* collider = colliders[c];
                if (collider == nullptr || collider->GetIsTrigger())
                    continue;
                for (b2Fixture* fixture : collider->GetFixtures())
                {
                    const b2Transform& xf = fixture->GetBody()->GetTransform();
                    b2RayCastInput input;
                    input.p1 = start;
                    input.p2 = end;
                    input.maxFraction = 1.0f;
                    b2RayCastOutput output;
                    // The point test is needed beside the ray because a ray that starts inside a
                    // circle or polygon reports no hit.
                    if (fixture->GetShape()->TestPoint(xf, start) || fixture->GetShape()->RayCast(&output, input, xf, 0))
                    {
                        blocks[b].result[l] = 1;
                        // One hit settles this collider, so its other fixtures are skipped; the
                        // remaining colliders are still visited.
                        break;
                    }
                }
            }
        }
}

void PhysicsManager2D::ApplyParticleForces(const dynamic_array<ParticleForce2D>& forces)
{
    for (const ParticleForce2D& f : forces)
    {
        // The body is looked up and its type tested again, since either may have changed after the
        // force was recorded.
        b2Body* body = f.rigidbody != nullptr ? f.rigidbody->GetBody() : nullptr;
        if (body == nullptr || body->GetType() != b2_dynamicBody)
            continue;
        // Applying the force at the contact point can also turn the body, and the last argument
        // wakes it if it sleeps. Box2D accumulates the force and uses it in the next world step.
        body->ApplyForce(b2Vec2(f.force.x, f.force.y), b2Vec2(f.point.x, f.point.y), true);
    }
}
