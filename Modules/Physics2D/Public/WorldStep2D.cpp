#include "Modules/Physics2D/Public/WorldStep2D.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <new>
#include <thread>

#include <box2d/b2_time_of_impact.h>

#include "Modules/Physics2D/Public/Physics2DSettings.h"
#include "Modules/Physics2D/Public/PhysicsContacts2D.h"
#include "Runtime/Jobs/JobQueue.h"

namespace
{
constexpr int kMaxJobs = 64;
// Runs per thread taking part: the calling thread follows the runs as they
// finish (the listener's calls), so short runs keep it close behind the workers
// and its own first run short.
constexpr int kRunsPerThread = 4;
constexpr uint64_t kMinContactsPerRun = 32;

// Cuts `count` contacts into runs for `workers` workers and the calling thread.
int CutRuns(JobRange* ranges, int workers, uint64_t count)
{
    uint64_t runs = std::min<uint64_t>(kMaxJobs, uint64_t(kRunsPerThread) * uint64_t(workers + 1));
    runs = std::max<uint64_t>(1, std::min(runs, count / kMinContactsPerRun));
    for (uint64_t r = 0, start = 0; r < runs; ++r)
    {
        const uint64_t end = count * (r + 1) / runs;
        ranges[r] = JobRange{start, end - start, runs};
        start = end;
    }
    return int(runs);
}
constexpr int kSpinsBeforeHelping = 32;
// The runs are meant to go at once, each to whichever worker is idle: on the job
// stack, not on this thread's own queue, where thieves leave them a while to it.
constexpr int kSideBySide = JobQueue::kImmediateMode | JobQueue::kSpreadFlag;

float Cross(const b2Vec2& a, const b2Vec2& b) { return a.x * b.y - a.y * b.x; }
b2Vec2 Cross(float s, const b2Vec2& v) { return b2Vec2(-s * v.y, s * v.x); }
// The body's frame from its centre of mass and angle.
b2Transform FrameOf(const WorldStep2D::SolverBody& b)
{
    b2Transform xf;
    xf.q.Set(b.a);
    xf.p = b.c - b2Mul(xf.q, b.localCenter);
    return xf;
}

// An impulse at one contact point: away from A, towards B.
void ApplyImpulse(WorldStep2D::SolverBody& A, WorldStep2D::SolverBody& B, const WorldStep2D::SolverPoint& p, const b2Vec2& P)
{
    A.v -= A.invMass * P;
    A.w -= A.invI * Cross(p.rA, P);
    B.v += B.invMass * P;
    B.w += B.invI * Cross(p.rB, P);
}

// A contact's constraint from its world manifold at the bodies' present poses and
// velocities: masses, the restitution's bias, and the stored impulses when `warm`.
void PrepareContact(WorldStep2D::SolverContact& sc, const b2WorldManifold& world, const WorldStep2D::SolverBody* bodies, bool warm)
{
    const b2Contact* c = sc.contact;
    const b2Manifold* manifold = c->GetManifold();
    sc.normal = world.normal;
    sc.friction = c->GetFriction();
    sc.restitution = c->GetRestitution();
    sc.threshold = c->GetRestitutionThreshold();
    sc.tangentSpeed = c->GetTangentSpeed();
    sc.radiusA = c->GetFixtureA()->GetShape()->m_radius;
    sc.radiusB = c->GetFixtureB()->GetShape()->m_radius;
    sc.pointCount = manifold->pointCount;
    const WorldStep2D::SolverBody& A = bodies[sc.a];
    const WorldStep2D::SolverBody& B = bodies[sc.b];
    const b2Vec2 t(sc.normal.y, -sc.normal.x);
    for (int32_t j = 0; j < sc.pointCount; ++j)
    {
        WorldStep2D::SolverPoint& p = sc.points[j];
        p.normalImpulse = warm ? manifold->points[j].normalImpulse : 0.0f;
        p.tangentImpulse = warm ? manifold->points[j].tangentImpulse : 0.0f;
        p.rA = world.points[j] - A.c;
        p.rB = world.points[j] - B.c;
        const float rnA = Cross(p.rA, sc.normal), rnB = Cross(p.rB, sc.normal);
        const float kNormal = A.invMass + B.invMass + A.invI * rnA * rnA + B.invI * rnB * rnB;
        p.normalMass = kNormal > 0.0f ? 1.0f / kNormal : 0.0f;
        const float rtA = Cross(p.rA, t), rtB = Cross(p.rB, t);
        const float kTangent = A.invMass + B.invMass + A.invI * rtA * rtA + B.invI * rtB * rtB;
        p.tangentMass = kTangent > 0.0f ? 1.0f / kTangent : 0.0f;
        const float vRel = b2Dot(sc.normal, B.v + Cross(B.w, p.rB) - A.v - Cross(A.w, p.rA));
        p.velocityBias = vRel < -sc.threshold ? -sc.restitution * vRel : 0.0f;
    }
}

// Sequential impulses: friction within the normal impulse's cone, then no pull.
void SolveVelocities(WorldStep2D::SolverBody* bodies, WorldStep2D::SolverContact* contacts, int32_t count, int32_t iterations)
{
    for (int32_t it = 0; it < iterations; ++it)
        for (int32_t k = 0; k < count; ++k)
        {
            WorldStep2D::SolverContact& sc = contacts[k];
            WorldStep2D::SolverBody& A = bodies[sc.a];
            WorldStep2D::SolverBody& B = bodies[sc.b];
            const b2Vec2 n = sc.normal, t(n.y, -n.x);
            for (int32_t j = 0; j < sc.pointCount; ++j)
            {
                WorldStep2D::SolverPoint& p = sc.points[j];
                const b2Vec2 dv = B.v + Cross(B.w, p.rB) - A.v - Cross(A.w, p.rA);
                const float vt = b2Dot(dv, t) - sc.tangentSpeed;
                const float maxFriction = sc.friction * p.normalImpulse;
                const float newTangent = b2Clamp(p.tangentImpulse - p.tangentMass * vt, -maxFriction, maxFriction);
                ApplyImpulse(A, B, p, (newTangent - p.tangentImpulse) * t);
                p.tangentImpulse = newTangent;
            }
            for (int32_t j = 0; j < sc.pointCount; ++j)
            {
                WorldStep2D::SolverPoint& p = sc.points[j];
                const b2Vec2 dv = B.v + Cross(B.w, p.rB) - A.v - Cross(A.w, p.rA);
                const float vn = b2Dot(dv, n);
                const float newNormal = std::max(p.normalImpulse - p.normalMass * (vn - p.velocityBias), 0.0f);
                ApplyImpulse(A, B, p, (newNormal - p.normalImpulse) * n);
                p.normalImpulse = newNormal;
            }
        }
}

// The body's move over `h`, its translation and rotation within the per-step caps of the settings.
void IntegratePose(WorldStep2D::SolverBody& b, float h, const PhysicsTuning2D& tuning)
{
    const b2Vec2 translation = h * b.v;
    if (b2Dot(translation, translation) > tuning.maxTranslationSquared)
        b.v *= tuning.maxTranslation / translation.Length();
    const float rotation = h * b.w;
    if (rotation * rotation > tuning.maxRotationSquared)
        b.w *= tuning.maxRotation / std::fabs(rotation);
    b.c += h * b.v;
    b.a += h * b.w;
}

// One pass pushing overlap out along each contact's normal by a fraction `scale`,
// at most `maxCorrection`. With `impact` >= 0 only the bodies in slots `impact`
// and `impact` + 1 move (an impact's two), the others count as fixed. Answers the
// smallest separation found.
float SolvePositions(WorldStep2D::SolverBody* bodies, WorldStep2D::SolverContact* contacts, int32_t count, float scale,
    float maxCorrection, int32_t impact)
{
    float minSeparation = 0.0f;
    for (int32_t k = 0; k < count; ++k)
    {
        WorldStep2D::SolverContact& sc = contacts[k];
        WorldStep2D::SolverBody& A = bodies[sc.a];
        WorldStep2D::SolverBody& B = bodies[sc.b];
        const bool movesA = impact < 0 || sc.a == impact || sc.a == impact + 1;
        const bool movesB = impact < 0 || sc.b == impact || sc.b == impact + 1;
        const float mA = movesA ? A.invMass : 0.0f, iA = movesA ? A.invI : 0.0f;
        const float mB = movesB ? B.invMass : 0.0f, iB = movesB ? B.invI : 0.0f;
        const b2Manifold* manifold = sc.contact->GetManifold();
        const b2Transform xfA = FrameOf(A), xfB = FrameOf(B);
        for (int32_t j = 0; j < sc.pointCount; ++j)
        {
            b2Vec2 normal, point;
            float separation;
            if (manifold->type == b2Manifold::e_circles)
            {
                const b2Vec2 pA = b2Mul(xfA, manifold->localPoint), pB = b2Mul(xfB, manifold->points[0].localPoint);
                normal = pB - pA;
                normal.Normalize();
                point = 0.5f * (pA + pB);
                separation = b2Dot(pB - pA, normal) - sc.radiusA - sc.radiusB;
            }
            else if (manifold->type == b2Manifold::e_faceA)
            {
                normal = b2Mul(xfA.q, manifold->localNormal);
                const b2Vec2 plane = b2Mul(xfA, manifold->localPoint);
                point = b2Mul(xfB, manifold->points[j].localPoint);
                separation = b2Dot(point - plane, normal) - sc.radiusA - sc.radiusB;
            }
            else
            {
                normal = b2Mul(xfB.q, manifold->localNormal);
                const b2Vec2 plane = b2Mul(xfB, manifold->localPoint);
                point = b2Mul(xfA, manifold->points[j].localPoint);
                separation = b2Dot(point - plane, normal) - sc.radiusA - sc.radiusB;
                normal = -normal;
            }
            const b2Vec2 rA = point - A.c, rB = point - B.c;
            minSeparation = std::min(minSeparation, separation);
            const float C = b2Clamp(scale * (separation + b2_linearSlop), -maxCorrection, 0.0f);
            const float rnA = Cross(rA, normal), rnB = Cross(rB, normal);
            const float K = mA + mB + iA * rnA * rnA + iB * rnB * rnB;
            const b2Vec2 P = (K > 0.0f ? -C / K : 0.0f) * normal;
            A.c -= mA * P;
            A.a -= iA * Cross(rA, P);
            B.c += mB * P;
            B.a += iB * Cross(rB, P);
        }
    }
    return minSeparation;
}

bool IsSensorPair(const b2Contact* c) { return c->GetFixtureA()->IsSensor() || c->GetFixtureB()->IsSensor(); }

b2ContactImpulse ImpulseOf(const WorldStep2D::SolverContact& sc)
{
    b2ContactImpulse impulse;
    impulse.count = sc.pointCount;
    for (int32_t j = 0; j < sc.pointCount; ++j)
    {
        impulse.normalImpulses[j] = sc.points[j].normalImpulse;
        impulse.tangentImpulses[j] = sc.points[j].tangentImpulse;
    }
    return impulse;
}

// The library's update leaves contacts between resting or static bodies as they are.
bool EitherBodyActive(const b2Contact* c)
{
    const b2Body* a = c->GetFixtureA()->GetBody();
    const b2Body* b = c->GetFixtureB()->GetBody();
    return (a->IsAwake() && a->GetType() != b2_staticBody) || (b->IsAwake() && b->GetType() != b2_staticBody);
}

// The fixture's broad-phase proxies (the library keeps them to its friends).
struct FixtureProxies : b2Fixture
{
    static constexpr b2FixtureProxy* b2Fixture::*kProxies = &FixtureProxies::m_proxies;
    static constexpr int32 b2Fixture::*kProxyCount = &FixtureProxies::m_proxyCount;
};

// The body's pose and sweep, which the library's own island solver writes
// without touching the broad phase: the island jobs write them the same way and
// the proxies that left their boxes move afterwards, on the calling thread.
// (An explicit instantiation may name the private members.)
template <typename Tag, typename Tag::Type Member>
struct LibraryMember
{
    friend typename Tag::Type MemberOf(Tag) { return Member; }
};
struct BodyPose { using Type = b2Transform b2Body::*; friend Type MemberOf(BodyPose); };
struct BodySweep { using Type = b2Sweep b2Body::*; friend Type MemberOf(BodySweep); };
template struct LibraryMember<BodyPose, &b2Body::m_xf>;
template struct LibraryMember<BodySweep, &b2Body::m_sweep>;
// The force and torque the library sums for its step.
struct BodyForce { using Type = b2Vec2 b2Body::*; friend Type MemberOf(BodyForce); };
struct BodyTorque { using Type = float b2Body::*; friend Type MemberOf(BodyTorque); };
template struct LibraryMember<BodyForce, &b2Body::m_force>;
template struct LibraryMember<BodyTorque, &b2Body::m_torque>;
// As the library's clearing after its solve (a body already clear is not written).
void ClearForcesOf(b2Body& b)
{
    b2Vec2& force = b.*MemberOf(BodyForce{});
    float& torque = b.*MemberOf(BodyTorque{});
    if (force.x != 0.0f || force.y != 0.0f || torque != 0.0f)
    {
        force.SetZero();
        torque = 0.0f;
    }
}
// The body's place in the library's island, which its step sets before each use:
// between steps our step keeps the body's place in its own table there.
struct BodyIndex { using Type = int32 b2Body::*; friend Type MemberOf(BodyIndex); };
template struct LibraryMember<BodyIndex, &b2Body::m_islandIndex>;

// Whether the broad phase's box of a proxy needs the library's move for the
// shape's new box: it left the box, or the box is far larger than it (the
// library shrinks such boxes). Called for more than it moves is harmless.
bool ProxyNeedsMove(const b2AABB& fat, const b2AABB& aabb)
{
    if (!fat.Contains(aabb))
        return true;
    const b2Vec2 r(4.0f * b2_aabbExtension, 4.0f * b2_aabbExtension);
    b2AABB large;
    large.lowerBound = aabb.lowerBound - r;
    large.upperBound = aabb.upperBound + r;
    return !large.Contains(fat);
}

// The proxy's box over the whole way from `start` to `end`.
void SweepProxyBox(const b2Fixture& f, b2FixtureProxy& proxy, const b2Transform& start, const b2Transform& end)
{
    b2AABB from, to;
    f.GetShape()->ComputeAABB(&from, start, proxy.childIndex);
    f.GetShape()->ComputeAABB(&to, end, proxy.childIndex);
    proxy.aabb.Combine(from, to);
}

// Whether the two bodies may meet (the library's own test, for worlds of our step).
bool BodiesMayCollide(const b2Body* a, const b2Body* b)
{
    if (a->GetType() != b2_dynamicBody && b->GetType() != b2_dynamicBody)
        return false;
    for (const b2JointEdge* edge = b->GetJointList(); edge != nullptr; edge = edge->next)
        if (edge->other == a && !edge->joint->GetCollideConnected())
            return false;
    return true;
}

// The worlds whose contacts are kept in arrays (contacts are made and destroyed on
// the thread that steps their world, outside the step's jobs). Never freed: a
// scene may let its world go while the program's statics are being destroyed.
std::vector<WorldStep2D::ContactArray*>& ContactArrays()
{
    static auto* arrays = new std::vector<WorldStep2D::ContactArray*>();
    return *arrays;
}

WorldStep2D::ContactArray* ArrayOf(const b2World* world)
{
    for (WorldStep2D::ContactArray* array : ContactArrays())
        if (array->world == world)
            return array;
    return nullptr;
}

// The library's contacts of circles and polygons, made here so that their manifolds
// can be worked out on the workers ahead of the library's serial contact update: the
// update then takes the manifold made for the very poses it passes, else works it
// out as the library would. The same functions give the same manifolds either way.
class PrecomputedContact2D : public b2Contact
{
public:
    using Slots = std::vector<WorldStep2D::ContactSlot>;
    PrecomputedContact2D(b2Fixture* a, b2Fixture* b) : b2Contact(a, 0, b, 0) {}

    // Takes slot `index` of the step's table for what is worked out beside it.
    WorldStep2D::ContactSlot& TakeSlot(Slots& slots, int32_t index)
    {
        m_Slot = index;
        WorldStep2D::ContactSlot& slot = slots[size_t(index)];
        slot.contact = this;
        return slot;
    }
    // The contact's slot, when the table still holds it there.
    WorldStep2D::ContactSlot* Slot() const
    {
        Slots* slots = m_Array != nullptr ? m_Array->slots : nullptr;
        if (slots == nullptr || m_Slot < 0 || size_t(m_Slot) >= slots->size())
            return nullptr;
        WorldStep2D::ContactSlot& slot = (*slots)[size_t(m_Slot)];
        return slot.contact == this ? &slot : nullptr;
    }

    void Precompute(Slots& slots, int32_t index, const b2Transform& xfA, const b2Transform& xfB)
    {
        WorldStep2D::ContactSlot& slot = TakeSlot(slots, index);
        slot.readyA = xfA;
        slot.readyB = xfB;
        Collide(&slot.ready, xfA, xfB);
        m_HasReady = true;
        slot.world.Initialize(&slot.ready, xfA, m_fixtureA->GetShape()->m_radius, xfB, m_fixtureB->GetShape()->m_radius);
        slot.worldA = xfA;
        slot.worldB = xfB;
        m_HasWorld = false;
    }
    void Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) override
    {
        // The world manifold made with the ready one holds only when that is taken.
        const WorldStep2D::ContactSlot* slot = m_HasReady ? Slot() : nullptr;
        m_HasWorld = slot != nullptr && SamePose(xfA, slot->readyA) && SamePose(xfB, slot->readyB);
        if (m_HasWorld)
            *manifold = slot->ready;
        else
            Collide(manifold, xfA, xfB);
        m_HasReady = false;
    }
    // The world manifold of the present manifold at the given poses, kept for the
    // listener (when this step gave the contact a slot).
    void PrecomputeWorld(const b2Transform& xfA, const b2Transform& xfB)
    {
        if (WorldStep2D::ContactSlot* slot = Slot())
            PrecomputeWorld(*slot, xfA, xfB);
    }
    void PrecomputeWorld(WorldStep2D::ContactSlot& slot, const b2Transform& xfA, const b2Transform& xfB)
    {
        slot.world.Initialize(&m_manifold, xfA, m_fixtureA->GetShape()->m_radius, xfB, m_fixtureB->GetShape()->m_radius);
        slot.worldA = xfA;
        slot.worldB = xfB;
        m_HasWorld = true;
    }
    bool TakeWorld(b2WorldManifold& out) const
    {
        const WorldStep2D::ContactSlot* slot = m_HasWorld ? Slot() : nullptr;
        if (slot == nullptr || !SamePose(m_fixtureA->GetBody()->GetTransform(), slot->worldA)
            || !SamePose(m_fixtureB->GetBody()->GetTransform(), slot->worldB))
            return false;
        out = slot->world;
        return true;
    }
    // Before any contact exists: the library's own table first, then ours over it.
    static bool Install();
    static bool IsOurs(const b2Contact* c)
    {
        const b2Shape::Type a = c->GetFixtureA()->GetType(), b = c->GetFixtureB()->GetType();
        return s_Installed && (a == b2Shape::e_circle || a == b2Shape::e_polygon) && (b == b2Shape::e_circle || b == b2Shape::e_polygon);
    }

    // The work a job's collision update leaves to the calling thread.
    enum Deferred : uint8_t
    {
        kDeferDestroy = 1,
        kDeferWake = 2,
        kDeferBegin = 4,
        kDeferPreSolve = 8,
        kDeferEnd = 16,
        kPreSolvedInJob = 32, // the engine's own books: pre-solve ran in the job
        kDeferEnabled = 64,   // ... and the pair's enabled byte is to follow the contact
    };
    // The library's collision update of this contact, as its serial update does it,
    // but with the wake and the listener's calls handed back instead of made (the
    // filter is asked here: it only reads). The manifold before the update stays
    // in slot `index` for the listener. With the engine's own `books` as the
    // listener, a contact that was touching and still is (no begin, no end, no
    // wake) has pre-solve's own part done here.
    uint8_t UpdateInJob(Slots& slots, int32_t index, const b2BroadPhase& broadPhase, b2ContactFilter* filter, bool listener,
        PhysicsContacts2D* books)
    {
        WorldStep2D::ContactSlot& slot = TakeSlot(slots, index);
        if ((m_flags & e_filterFlag) && !PassFilter(filter))
            return kDeferDestroy;
        if (!EitherBodyActive(this))
            return 0;
        if (!broadPhase.TestOverlap((m_fixtureA->*FixtureProxies::kProxies)[m_indexA].proxyId,
                (m_fixtureB->*FixtureProxies::kProxies)[m_indexB].proxyId))
            return kDeferDestroy;
        const b2Manifold& old = slot.old = m_manifold;
        m_flags |= e_enabledFlag;
        const bool wasTouching = (m_flags & e_touchingFlag) != 0;
        const bool sensor = IsSensorPair(this);
        const b2Transform& xfA = m_fixtureA->GetBody()->GetTransform();
        const b2Transform& xfB = m_fixtureB->GetBody()->GetTransform();
        uint8_t deferred = 0;
        bool touching;
        if (sensor)
        {
            touching = b2TestOverlap(m_fixtureA->GetShape(), m_indexA, m_fixtureB->GetShape(), m_indexB, xfA, xfB);
            m_manifold.pointCount = 0;
        }
        else
        {
            Collide(&m_manifold, xfA, xfB);
            m_HasReady = false;
            PrecomputeWorld(slot, xfA, xfB);
            touching = m_manifold.pointCount > 0;
            // The stored impulses of the same features warm the solver again.
            for (int32 i = 0; i < m_manifold.pointCount; ++i)
            {
                b2ManifoldPoint& now = m_manifold.points[i];
                now.normalImpulse = 0.0f;
                now.tangentImpulse = 0.0f;
                for (int32 j = 0; j < old.pointCount; ++j)
                    if (old.points[j].id.key == now.id.key)
                    {
                        now.normalImpulse = old.points[j].normalImpulse;
                        now.tangentImpulse = old.points[j].tangentImpulse;
                        break;
                    }
            }
            if (touching != wasTouching)
                deferred |= kDeferWake;
        }
        if (touching)
            m_flags |= e_touchingFlag;
        else
            m_flags &= ~e_touchingFlag;
        if (listener)
        {
            if (touching && !wasTouching)
                deferred |= kDeferBegin;
            if (touching && !sensor)
                deferred |= kDeferPreSolve;
            if (!touching && wasTouching)
                deferred |= kDeferEnd;
        }
        if (books != nullptr && deferred == kDeferPreSolve)
        {
            const ContactPair2D* pair = books->PreSolveEntry(this);
            deferred = kPreSolvedInJob;
            if (pair != nullptr && pair->enabled != IsEnabled())
                deferred |= kDeferEnabled;
        }
        return deferred;
    }
    // The contact's place in this step's contact order, or -1 when it has none.
    int32_t SlotIndex() const { return Slot() != nullptr ? m_Slot : -1; }
    // The filter's verdict on a contact flagged for it: false destroys the contact.
    bool PassFilter(b2ContactFilter* filter)
    {
        if (!BodiesMayCollide(m_fixtureA->GetBody(), m_fixtureB->GetBody()) ||
            (filter != nullptr && !filter->ShouldCollide(m_fixtureA, m_fixtureB)))
            return false;
        m_flags &= ~e_filterFlag;
        return true;
    }
    ContactExtra2D& Extra() { return m_Extra; }

    // Joins the array of the world the contact is made in, when one keeps it.
    void Join(WorldStep2D::ContactArray* array)
    {
        m_Array = array;
        if (array == nullptr)
            return;
        // Mostly gaps (the world steps through the library): closed before it grows.
        if (array->gaps > 64 && 2 * array->gaps > array->contacts.size())
            array->Compact();
        m_ArrayIndex = int32_t(array->contacts.size());
        array->contacts.push_back(this);
    }
    void Leave()
    {
        if (m_Array == nullptr)
            return;
        m_Array->contacts[size_t(m_ArrayIndex)] = nullptr;
        ++m_Array->gaps;
        m_Array = nullptr;
    }
    void MoveInArray(WorldStep2D::ContactArray* array, int32_t index)
    {
        m_Array = array;
        m_ArrayIndex = index;
    }

protected:
    virtual void Collide(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) const = 0;
    static bool SamePose(const b2Transform& a, const b2Transform& b)
    {
        return a.p.x == b.p.x && a.p.y == b.p.y && a.q.s == b.q.s && a.q.c == b.q.c;
    }

private:
    static bool s_Installed;
    // The library's update walks every contact each step: what our step works out
    // beside a contact lives in the step's table, so that contacts stay small.
    ContactExtra2D m_Extra;
    // The array of the world's step, whose table holds the slot.
    WorldStep2D::ContactArray* m_Array = nullptr;
    int32_t m_Slot = -1;
    int32_t m_ArrayIndex = -1;
    bool m_HasReady = false;
    bool m_HasWorld = false;
};

template<class ShapeA, class ShapeB, void (*CollideFn)(b2Manifold*, const ShapeA*, const b2Transform&, const ShapeB*, const b2Transform&)>
class PairContact2D final : public PrecomputedContact2D
{
public:
    PairContact2D(b2Fixture* a, b2Fixture* b) : PrecomputedContact2D(a, b) {}
    static b2Contact* Create(b2Fixture* a, int32, b2Fixture* b, int32, b2BlockAllocator* allocator)
    {
        auto* contact = new (allocator->Allocate(sizeof(PairContact2D))) PairContact2D(a, b);
        contact->Join(ArrayOf(a->GetBody()->GetWorld()));
        return contact;
    }
    static void Destroy(b2Contact* contact, b2BlockAllocator* allocator)
    {
        static_cast<PairContact2D*>(contact)->Leave();
        static_cast<PairContact2D*>(contact)->~PairContact2D();
        allocator->Free(contact, sizeof(PairContact2D));
    }

private:
    void Collide(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) const override
    {
        CollideFn(manifold, static_cast<const ShapeA*>(m_fixtureA->GetShape()), xfA, static_cast<const ShapeB*>(m_fixtureB->GetShape()), xfB);
    }
};

// A contact the size of the library's own ones, within one block size of them.
static_assert(sizeof(PairContact2D<b2PolygonShape, b2PolygonShape, &b2CollidePolygons>) <= 256);

bool PrecomputedContact2D::s_Installed = false;

bool PrecomputedContact2D::Install()
{
    if (!s_initialized)
    {
        InitializeRegisters();
        s_initialized = true;
    }
    using Circles = PairContact2D<b2CircleShape, b2CircleShape, &b2CollideCircles>;
    using PolygonCircle = PairContact2D<b2PolygonShape, b2CircleShape, &b2CollidePolygonAndCircle>;
    using Polygons = PairContact2D<b2PolygonShape, b2PolygonShape, &b2CollidePolygons>;
    AddType(&Circles::Create, &Circles::Destroy, b2Shape::e_circle, b2Shape::e_circle);
    AddType(&PolygonCircle::Create, &PolygonCircle::Destroy, b2Shape::e_polygon, b2Shape::e_circle);
    AddType(&Polygons::Create, &Polygons::Destroy, b2Shape::e_polygon, b2Shape::e_polygon);
    s_Installed = true;
    return true;
}

// At load time, before any world can hold a contact.
const bool s_PrecomputedContactsInstalled = PrecomputedContact2D::Install();

// Hands each job a run of the contacts to work out.
struct NarrowPhaseJob
{
    b2Contact* const* contacts;
    PrecomputedContact2D::Slots* slots;
    JobRange ranges[kMaxJobRanges];

    static void Run(void* data, unsigned index)
    {
        const NarrowPhaseJob& job = *static_cast<const NarrowPhaseJob*>(data);
        const JobRange& range = job.ranges[index];
        for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
        {
            b2Contact* c = job.contacts[i];
            static_cast<PrecomputedContact2D*>(c)->Precompute(*job.slots, int32_t(i), c->GetFixtureA()->GetBody()->GetTransform(),
                c->GetFixtureB()->GetBody()->GetTransform());
        }
    }
};
// Hands each job a run of the contacts to bring up to date.
// Each run says when it is done, so that the calling thread can hand the listener
// the earlier runs' contacts while later ones are still worked on.
struct CollideJob
{
    b2Contact* const* contacts;
    PrecomputedContact2D::Slots* slots;
    uint8_t* deferred;
    const b2BroadPhase* broadPhase;
    b2ContactFilter* filter;
    PhysicsContacts2D* books;
    bool listener;
    JobRange ranges[kMaxJobs];
    bool leftWork[kMaxJobs]; // whether the run left the calling thread anything
    std::atomic<bool> done[kMaxJobs];

    static void Run(void* data, unsigned index)
    {
        CollideJob& job = *static_cast<CollideJob*>(data);
        const JobRange& range = job.ranges[index];
        bool left = false;
        for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
        {
            const uint8_t deferred = static_cast<PrecomputedContact2D*>(job.contacts[i])->UpdateInJob(*job.slots, int32_t(i),
                *job.broadPhase, job.filter, job.listener, job.books);
            job.deferred[i] = deferred;
            left = left || (deferred & ~PrecomputedContact2D::kPreSolvedInJob) != 0;
        }
        job.leftWork[index] = left;
        job.done[index].store(true, std::memory_order_release);
    }
};

// Waits for a run of a job whose runs flag their end: a short while, then (the
// workers being held up) this thread helps with what is left and waits for all of it.
void AwaitRun(const std::atomic<bool>& done, JobFence& fence)
{
    for (int spins = 0; !done.load(std::memory_order_acquire); ++spins)
    {
        if (spins == kSpinsBeforeHelping)
        {
            CompleteJobFence(fence);
            return;
        }
        std::this_thread::yield();
    }
}

// Hands the runs after the first to the workers and works the first one here:
// its results are the first the calling thread takes.
template <typename Job>
void StartRuns(JobFence& fence, Job& job, int count)
{
    ScheduleJobForEach(fence, [](void* data, unsigned index) { Job::Run(data, index + 1); }, &job, uint32_t(count - 1), nullptr, kSideBySide);
    Job::Run(&job, 0);
}
} // namespace

void WorldStep2D::ContactArray::Compact()
{
    size_t kept = 0;
    for (b2Contact* c : contacts)
        if (c != nullptr)
        {
            static_cast<PrecomputedContact2D*>(c)->MoveInArray(this, int32_t(kept));
            contacts[kept++] = c;
        }
    contacts.resize(kept);
    gaps = 0;
}

void WorldStep2D::AttachContacts(const b2World& world)
{
    DetachContacts();
    m_ContactArray.world = &world;
    m_ContactArray.slots = &m_Slots;
    // The library's list holds the newest contact first.
    for (const b2Contact* c = world.GetContactList(); c != nullptr; c = c->GetNext())
        if (PrecomputedContact2D::IsOurs(c))
            m_ContactArray.contacts.push_back(const_cast<b2Contact*>(c));
    std::reverse(m_ContactArray.contacts.begin(), m_ContactArray.contacts.end());
    for (size_t i = 0; i < m_ContactArray.contacts.size(); ++i)
        static_cast<PrecomputedContact2D*>(m_ContactArray.contacts[i])->MoveInArray(&m_ContactArray, int32_t(i));
    ContactArrays().push_back(&m_ContactArray);
}

void WorldStep2D::DetachContacts()
{
    if (m_ContactArray.world == nullptr)
        return;
    for (b2Contact* c : m_ContactArray.contacts)
        if (c != nullptr)
            static_cast<PrecomputedContact2D*>(c)->MoveInArray(nullptr, -1);
    std::vector<ContactArray*>& arrays = ContactArrays();
    arrays.erase(std::find(arrays.begin(), arrays.end(), &m_ContactArray));
    m_ContactArray.contacts.clear();
    m_ContactArray.gaps = 0;
    m_ContactArray.world = nullptr;
    m_ContactArray.slots = nullptr;
}

ContactExtra2D* WorldStep2D::ExtraOf(b2Contact* contact)
{
    return PrecomputedContact2D::IsOurs(contact) ? &static_cast<PrecomputedContact2D*>(contact)->Extra() : nullptr;
}

void WorldStep2D::GetWorldManifold(const b2Contact& contact, b2WorldManifold& out)
{
    if (!PrecomputedContact2D::IsOurs(&contact) || !static_cast<const PrecomputedContact2D&>(contact).TakeWorld(out))
        contact.GetWorldManifold(&out);
}

// Hands each job a run of islands; each run says when it is done, so that the
// calling thread can report the earlier runs' impulses while later ones are solved.
struct WorldStep2DJob
{
    WorldStep2D* step;
    int32_t first[kMaxJobs];
    int32_t count[kMaxJobs];
    std::atomic<bool> done[kMaxJobs];

    static void Run(void* data, unsigned index)
    {
        auto* job = static_cast<WorldStep2DJob*>(data);
        for (int32_t i = 0; i < job->count[index]; ++i)
            job->step->SolveIsland(job->step->m_Islands[size_t(job->first[index] + i)]);
        job->done[index].store(true, std::memory_order_release);
    }
};

namespace
{
// One run of islands handed to the workers as soon as the search has found it.
struct IslandRun
{
    WorldStep2DJob* job;
    unsigned index;
    static void Run(void* data, unsigned)
    {
        const IslandRun& run = *static_cast<const IslandRun*>(data);
        WorldStep2DJob::Run(run.job, run.index);
    }
};
} // namespace

void WorldStep2D::Forget(const b2Body* body)
{
    m_Extra.erase(body);
}


void WorldStep2D::FillSolverBody(SolverBody& s) const
{
    const b2Body* b = s.body;
    s.c = s.c0 = b->GetWorldCenter();
    s.a = s.a0 = b->GetAngle();
    s.v = b->GetLinearVelocity();
    s.w = b->GetAngularVelocity();
    s.localCenter = b->GetLocalCenter();
    s.dynamic = b->GetType() == b2_dynamicBody;
    s.moves = b->GetType() != b2_staticBody;
    s.bullet = b->IsBullet();
    const float mass = b->GetMass();
    s.invMass = s.dynamic && mass > 0.0f ? 1.0f / mass : 0.0f;
    // The inertia about the centre of mass (the library answers it about the origin).
    const float inertia = b->GetInertia() - mass * b2Dot(s.localCenter, s.localCenter);
    s.invI = s.dynamic && inertia > 0.0f ? 1.0f / inertia : 0.0f;
    // Whatever pushed the body since the last step (scripts, particles) is in the library's sums.
    s.force = b->*MemberOf(BodyForce{});
    s.torque = b->*MemberOf(BodyTorque{});
    auto extra = m_Extra.find(b);
    s.sleepTime = extra != m_Extra.end() ? extra->second.sleepTime : 0.0f;
}

int32_t WorldStep2D::SlotOf(const b2Body* body) const
{
    return m_BodyStates[size_t(body->*MemberOf(BodyIndex{}))].islandSlot;
}

void WorldStep2D::ListBodies(const b2World& world)
{
    int32 index = 0;
    for (b2Body* b = const_cast<b2World&>(world).GetBodyList(); b != nullptr; b = b->GetNext())
    {
        b->*MemberOf(BodyIndex{}) = index;
        m_BodyList[size_t(index++)] = b;
    }
}

void WorldStep2D::ListLinks(const JobRange& range, unsigned list)
{
    std::vector<Link>& links = m_Links[list];
    for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
    {
        const b2Body* b = m_BodyList[size_t(i)];
        BodyState& state = m_BodyStates[size_t(i)];
        const bool moves = b->GetType() != b2_staticBody;
        state = BodyState{0, -1, int32_t(list), int32_t(links.size()), 0, moves && b->IsAwake() && b->IsEnabled()};
        if (!moves)
            continue;
        // Forces are cleared where the step is done with them: here for a body that
        // starts no island (asleep bodies hold none; a disabled one may), in its
        // island's job for the others.
        if (!state.seed)
            ClearForcesOf(*const_cast<b2Body*>(b));
        for (const b2ContactEdge* edge = b->GetContactList(); edge != nullptr; edge = edge->next)
        {
            b2Contact* c = edge->contact;
            if (!c->IsEnabled() || !c->IsTouching() || IsSensorPair(c))
                continue;
            const b2Body* other = edge->other;
            links.push_back(Link{c, other->GetType() == b2_staticBody ? -1 : other->*MemberOf(BodyIndex{})});
        }
        state.linkCount = int32_t(links.size()) - state.firstLink;
    }
}

// Hands each job a run of bodies whose links to list.
struct LinkJob
{
    WorldStep2D* step;
    JobRange ranges[kMaxJobRanges];
    static void Run(void* data, unsigned index)
    {
        LinkJob& job = *static_cast<LinkJob*>(data);
        job.step->ListLinks(job.ranges[index], index);
    }
};

template <typename FoundIsland>
void WorldStep2D::BuildIslands(b2World& world, int workers, FoundIsland&& found)
{
    // The links are read from contacts and bodies just written on the workers:
    // each worker lists those of a run of bodies, and the search reads the lists.
    static_assert(kMaxJobRanges <= kMaxLinkLists);
    LinkJob links;
    links.step = this;
    m_BodyStates.resize(m_BodyList.size());
    const int linkJobs = workers > 0 && GetJobQueue() != nullptr
        ? ComputeJobRangesForWorkers(workers, links.ranges, m_BodyList.size(), 64) : 1;
    for (int j = 0; j < linkJobs; ++j)
        m_Links[j].clear();
    if (linkJobs <= 1)
        ListLinks(JobRange{0, m_BodyList.size(), 1}, 0);
    else
    {
        JobFence fence;
        ScheduleJobForEach(fence, &LinkJob::Run, &links, uint32_t(linkJobs), nullptr, kSideBySide);
        CompleteJobFence(fence);
    }
    m_Islands.clear();
    m_IslandBodies.clear();
    m_IslandContactList.clear();
    // Jobs solve the islands found while the search goes on: nothing they read may
    // move. A body is in one island at most, a contact too; each static end of a
    // contact is one solver body more.
    const size_t bodies = size_t(world.GetBodyCount()), contacts = size_t(world.GetContactCount());
    m_Islands.reserve(bodies);
    m_IslandBodies.reserve(bodies);
    m_IslandContactList.reserve(contacts);
    if (m_Bodies.size() < bodies + contacts)
        m_Bodies.resize(bodies + contacts);
    if (m_Contacts.size() < contacts)
        m_Contacts.resize(contacts);

    // Only the moving bodies and the contacts are listed here: each island's job
    // makes its solver bodies and contacts from them.
    int32_t solverBodies = 0;
    for (size_t seed = 0; seed < m_BodyStates.size(); ++seed)
    {
        BodyState& seedState = m_BodyStates[seed];
        if (seedState.state != 0 || !seedState.seed)
            continue;
        Island island{solverBodies, 0, int32_t(m_IslandContactList.size()), 0, FLT_MAX, int32_t(m_IslandBodies.size()), 0, 0};
        m_Stack.clear();
        m_Stack.push_back(int32_t(seed));
        seedState.state = 1;
        int32_t staticEnds = 0;
        while (!m_Stack.empty())
        {
            const int32_t b = m_Stack.back();
            m_Stack.pop_back();
            BodyState& state = m_BodyStates[size_t(b)];
            state.islandSlot = int32_t(m_IslandBodies.size()) - island.firstMovingBody;
            m_IslandBodies.push_back(m_BodyList[size_t(b)]);
            state.state = 2;
            const Link* link = m_Links[state.linkList].data() + state.firstLink;
            for (const Link* end = link + state.linkCount; link != end; ++link)
            {
                // Islands do not reach across static bodies; a contact between two
                // moving bodies is taken from the one done first.
                if (link->other < 0)
                {
                    m_IslandContactList.push_back(link->contact);
                    ++staticEnds;
                    continue;
                }
                BodyState& o = m_BodyStates[size_t(link->other)];
                if (o.state == 2)
                    continue;
                m_IslandContactList.push_back(link->contact);
                if (o.state == 0)
                {
                    o.state = 1;
                    m_Stack.push_back(link->other);
                }
            }
        }
        island.movingBodyCount = int32_t(m_IslandBodies.size()) - island.firstMovingBody;
        // A static body joins each of its contacts as a copy of its own: it never moves.
        island.bodyCount = island.movingBodyCount + staticEnds;
        island.contactCount = int32_t(m_IslandContactList.size()) - island.firstContact;
        solverBodies += island.bodyCount;
        m_Islands.push_back(island);
        found(int32_t(m_Islands.size()) - 1);
    }
    m_SolverBodyCount = solverBodies;
}

void WorldStep2D::SolveIsland(Island& island) const
{
    const PhysicsTuning2D& tuning = *m_Tuning;
    const float h = m_Dt;
    SolverBody* bodies = m_Bodies.data() + island.firstBody;
    SolverContact* contacts = m_Contacts.data() + island.firstContact;
    for (int32_t i = 0; i < island.movingBodyCount; ++i)
    {
        bodies[i].body = m_IslandBodies[size_t(island.firstMovingBody + i)];
        FillSolverBody(bodies[i]);
    }
    // The static copies follow the moving bodies, in contact order.
    int32_t nextStatic = island.movingBodyCount;
    auto slotOf = [&](b2Body* body) {
        if (body->GetType() != b2_staticBody)
            return SlotOf(body);
        bodies[nextStatic].body = body;
        FillSolverBody(bodies[nextStatic]);
        return nextStatic++;
    };
    for (int32_t k = 0; k < island.contactCount; ++k)
    {
        SolverContact& sc = contacts[k];
        sc.contact = m_IslandContactList[size_t(island.firstContact + k)];
        sc.a = slotOf(sc.contact->GetFixtureA()->GetBody());
        sc.b = slotOf(sc.contact->GetFixtureB()->GetBody());
    }

    // Velocities: gravity, the forces told, damping.
    for (int32_t i = 0; i < island.bodyCount; ++i)
    {
        SolverBody& b = bodies[i];
        if (!b.dynamic)
            continue;
        b.v += h * (b.body->GetGravityScale() * m_Gravity + b.invMass * b.force);
        b.w += h * b.invI * b.torque;
        b.v *= 1.0f / (1.0f + h * b.body->GetLinearDamping());
        b.w *= 1.0f / (1.0f + h * b.body->GetAngularDamping());
    }

    // Contact constraints from the manifolds, warm started from the last step's impulses.
    for (int32_t k = 0; k < island.contactCount; ++k)
    {
        SolverContact& sc = contacts[k];
        b2Contact* c = sc.contact;
        b2WorldManifold world;
        // The contact update worked it out for these poses (the engine's books leave the manifold as it is).
        if (m_Books != nullptr)
            GetWorldManifold(*c, world);
        else
            c->GetWorldManifold(&world);
        PrepareContact(sc, world, bodies, true);
    }
    for (int32_t k = 0; k < island.contactCount; ++k)
    {
        SolverContact& sc = contacts[k];
        SolverBody& A = bodies[sc.a];
        SolverBody& B = bodies[sc.b];
        const b2Vec2 t(sc.normal.y, -sc.normal.x);
        for (int32_t j = 0; j < sc.pointCount; ++j)
        {
            const SolverPoint& p = sc.points[j];
            ApplyImpulse(A, B, p, p.normalImpulse * sc.normal + p.tangentImpulse * t);
        }
    }
    SolveVelocities(bodies, contacts, island.contactCount, m_VelocityIterations);
    // The impulses stay with the manifold for the next step's warm start; each
    // contact belongs to this island alone.
    for (int32_t k = 0; k < island.contactCount; ++k)
    {
        b2Manifold* manifold = contacts[k].contact->GetManifold();
        for (int32_t j = 0; j < contacts[k].pointCount; ++j)
        {
            manifold->points[j].normalImpulse = contacts[k].points[j].normalImpulse;
            manifold->points[j].tangentImpulse = contacts[k].points[j].tangentImpulse;
        }
    }

    // Positions, within the per-step caps of the settings.
    for (int32_t i = 0; i < island.bodyCount; ++i)
        if (bodies[i].moves)
            IntegratePose(bodies[i], h, tuning);

    // Overlap pushed out along each contact's normal, a fraction per pass.
    for (int32_t it = 0; it < m_PositionIterations; ++it)
        if (SolvePositions(bodies, contacts, island.contactCount, tuning.baumgarteScale, tuning.maxLinearCorrection, -1)
            >= -3.0f * b2_linearSlop)
            break;

    // Sleep: the island sleeps when every body in it has been still long enough.
    island.minSleepTime = FLT_MAX;
    const float linear2 = tuning.linearSleepTolerance * tuning.linearSleepTolerance;
    const float angular2 = tuning.angularSleepTolerance * tuning.angularSleepTolerance;
    for (int32_t i = 0; i < island.bodyCount; ++i)
    {
        SolverBody& b = bodies[i];
        if (!b.moves)
            continue;
        if (!b.body->IsSleepingAllowed() || b.w * b.w > angular2 || b2Dot(b.v, b.v) > linear2)
            b.sleepTime = 0.0f;
        else
            b.sleepTime += h;
        island.minSleepTime = std::min(island.minSleepTime, b.sleepTime);
    }

    // Poses, velocities and sleep go to the bodies: each moving body belongs to this
    // island alone and the broad phase is only read until every island is solved.
    const bool sleeps = island.minSleepTime >= tuning.timeToSleep;
    island.sleepsToKeep = 0;
    for (int32_t i = 0; i < island.bodyCount; ++i)
    {
        SolverBody& s = bodies[i];
        if (!s.moves)
            continue;
        b2Body* body = s.body;
        // The sleep time goes into the body's books, when it has them.
        s.keepSleep = false;
        if (auto extra = m_Extra.find(body); extra != m_Extra.end())
            extra->second.sleepTime = sleeps ? 0.0f : s.sleepTime;
        else if (sleeps || s.sleepTime > 0.0f)
        {
            s.keepSleep = true;
            ++island.sleepsToKeep;
        }
        if (!body->IsAwake())
            body->SetAwake(true);
        // As the library's SetTransform leaves them (a body whose centre is its origin needs no turn of it).
        b2Transform& xf = body->*MemberOf(BodyPose{});
        xf.q.Set(s.a);
        const bool centred = s.localCenter.x == 0.0f && s.localCenter.y == 0.0f;
        xf.p = centred ? s.c : s.c - b2Mul(xf.q, s.localCenter);
        b2Sweep& sweep = body->*MemberOf(BodySweep{});
        sweep.c = b2Mul(xf, sweep.localCenter);
        sweep.a = s.a;
        // The sweep keeps where the step started, for the continuous phase.
        sweep.c0 = s.c0;
        sweep.a0 = s.a0;
        body->SetLinearVelocity(s.v);
        body->SetAngularVelocity(s.w);
        ClearForcesOf(*body);
        if (sleeps)
            body->SetAwake(false);
        s.proxiesOut = false;
        // The boxes cover the whole way of the step: the continuous phase finds its
        // impacts among the contacts they make.
        b2Transform start;
        start.q.Set(s.a0);
        start.p = centred ? s.c0 : s.c0 - b2Mul(start.q, s.localCenter);
        for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext())
        {
            b2FixtureProxy* proxies = f->*FixtureProxies::kProxies;
            for (int32 p = 0; p < f->*FixtureProxies::kProxyCount; ++p)
            {
                SweepProxyBox(*f, proxies[p], start, xf);
                s.proxiesOut = s.proxiesOut || ProxyNeedsMove(m_BroadPhase->GetFatAABB(proxies[p].proxyId), proxies[p].aabb);
            }
        }
    }

    // The world manifolds the listener gets after the step, at the poses just written.
    for (int32_t k = 0; k < island.contactCount; ++k)
    {
        b2Contact* c = contacts[k].contact;
        if (PrecomputedContact2D::IsOurs(c))
            static_cast<PrecomputedContact2D*>(c)->PrecomputeWorld(c->GetFixtureA()->GetBody()->GetTransform(),
                c->GetFixtureB()->GetBody()->GetTransform());
    }
    // The engine's books take the impulses here: each contact writes its own entry.
    if (m_Books != nullptr)
        for (int32_t k = 0; k < island.contactCount; ++k)
        {
            const b2ContactImpulse impulse = ImpulseOf(contacts[k]);
            m_Books->PostSolve(contacts[k].contact, &impulse);
        }
}

namespace
{
// The library's time-of-impact state of a contact: its flag word, impact count and
// cached impact fraction (kept to the library's friends; a derived class may name them).
struct ContactToi : b2Contact
{
    static constexpr uint32 b2Contact::*kFlags = &ContactToi::m_flags;
    static constexpr int32 b2Contact::*kToiCount = &ContactToi::m_toiCount;
    static constexpr float b2Contact::*kToi = &ContactToi::m_toi;
    static constexpr uint32 kToiFlag = e_toiFlag;
    static constexpr uint32 kIslandFlag = e_islandFlag;
    // The library's update of one contact, with the listener.
    static void UpdateWith(b2Contact& c, b2ContactListener* listener) { (c.*(&ContactToi::Update))(listener); }
};

b2Sweep& SweepOf(b2Body& b) { return b.*MemberOf(BodySweep{}); }
// The body's frame from its sweep's present centre and angle.
void SynchronizeTransform(b2Body& b)
{
    const b2Sweep& sweep = SweepOf(b);
    b2Transform& xf = b.*MemberOf(BodyPose{});
    xf.q.Set(sweep.a);
    xf.p = sweep.c - b2Mul(xf.q, sweep.localCenter);
}
// The body moved to fraction `alpha` of its step, its sweep starting there.
void AdvanceBody(b2Body& b, float alpha)
{
    b2Sweep& sweep = SweepOf(b);
    sweep.Advance(alpha);
    sweep.c = sweep.c0;
    sweep.a = sweep.a0;
    SynchronizeTransform(b);
}
// A body's sweep and frame, put back to the bit when an impact comes to nothing.
struct SavedPose
{
    b2Sweep sweep;
    b2Transform xf;
    explicit SavedPose(b2Body& b) : sweep(SweepOf(b)), xf(b.GetTransform()) {}
    void Restore(b2Body& b) const
    {
        SweepOf(b) = sweep;
        b.*MemberOf(BodyPose{}) = xf;
    }
};
// The search is done once no impact comes before the end of the step.
constexpr float kLastAlpha = 1.0f - 10.0f * FLT_EPSILON;
// A contact takes part in this many impacts a step at most.
constexpr int32 kMaxImpactsPerContact = 9;
constexpr int32 kImpactPositionIterations = 20;
} // namespace

// A task over a run of items cut into jobs (one job, worked here, without workers);
// `Derived::Process(range, index)` works one range.
template <typename Derived>
struct b2RangedTask
{
    JobRange ranges[kMaxJobRanges];
    int rangeCount = 0;
    JobFence fence;

    void Execute(int workers, uint64_t count, int32_t minPerJob, bool wait)
    {
        rangeCount = 0;
        if (count == 0)
            return;
        if (workers > 0 && GetJobQueue() != nullptr)
            rangeCount = ComputeJobRangesForWorkers(workers, ranges, count, uint64_t(std::max(1, minPerJob)));
        if (rangeCount <= 1)
        {
            rangeCount = 1;
            ranges[0] = JobRange{0, count, 1};
            static_cast<Derived*>(this)->Process(ranges[0], 0);
            return;
        }
        ScheduleJobForEach(fence, &Run, this, uint32_t(rangeCount), nullptr, kSideBySide);
        if (wait)
            Complete();
    }
    void Complete() { CompleteJobFence(fence); }
    static void Run(void* data, unsigned index)
    {
        auto* task = static_cast<Derived*>(static_cast<b2RangedTask*>(data));
        task->Process(task->ranges[index], index);
    }
};

// The clearing before the first impact search of a step.
template <typename Derived>
struct b2ClearContinuousFlagsTask : b2RangedTask<Derived>
{
    WorldStep2D* step;
};

struct b2ClearContinuousBodyIslandFlagsTask : b2ClearContinuousFlagsTask<b2ClearContinuousBodyIslandFlagsTask>
{
    void Process(const JobRange& range, unsigned)
    {
        for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
        {
            step->m_ContinuousBodies[size_t(i)] = WorldStep2D::ContinuousBody{-1, false};
            SweepOf(*step->m_BodyList[size_t(i)]).alpha0 = 0.0f;
        }
    }
};

struct b2ClearContinuousContactIslandFlagsTask : b2ClearContinuousFlagsTask<b2ClearContinuousContactIslandFlagsTask>
{
    void Process(const JobRange& range, unsigned)
    {
        for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
        {
            b2Contact& c = *step->m_ContinuousContacts[size_t(i)];
            c.*ContactToi::kFlags &= ~(ContactToi::kToiFlag | ContactToi::kIslandFlag);
            c.*ContactToi::kToiCount = 0;
            c.*ContactToi::kToi = 1.0f;
        }
    }
};

// Each job keeps the earliest impact of its range: the smallest fraction, the
// first contact in the array with it.
struct b2FindMinimumContactTask : b2RangedTask<b2FindMinimumContactTask>
{
    const WorldStep2D* step;
    struct Slot
    {
        float alpha;
        int32_t contact;
    } slots[kMaxJobRanges];

    void Process(const JobRange& range, unsigned index)
    {
        Slot slot{1.0f, -1};
        for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
        {
            const float alpha = step->ImpactFraction(*step->m_ContinuousContacts[size_t(i)]);
            if (alpha < slot.alpha)
                slot = Slot{alpha, int32_t(i)};
        }
        slots[index] = slot;
    }
};

struct b2SolveContinuousIslandIntegrationPositionsTask : b2RangedTask<b2SolveContinuousIslandIntegrationPositionsTask>
{
    WorldStep2D* step;
    float h;
    void Process(const JobRange& range, unsigned)
    {
        for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
            step->IntegrateImpactBody(step->m_ImpactSolverBodies[size_t(i)], h);
    }
};

struct b2SynchronizeContinuousFixturesTask : b2RangedTask<b2SynchronizeContinuousFixturesTask>
{
    WorldStep2D* step;
    void Process(const JobRange& range, unsigned index)
    {
        std::vector<WorldStep2D::ProxyMove>& moves = step->m_ProxyMoves[index];
        moves.clear();
        for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
            step->SynchronizeImpactBody(*step->m_ImpactBodies[size_t(i)], moves);
    }
};

float WorldStep2D::ImpactFraction(b2Contact& c) const
{
    if (!c.IsEnabled() || c.*ContactToi::kToiCount >= kMaxImpactsPerContact)
        return 1.0f;
    uint32& flags = c.*ContactToi::kFlags;
    if (flags & ContactToi::kToiFlag)
        return c.*ContactToi::kToi;
    const b2Fixture* fA = c.GetFixtureA();
    const b2Fixture* fB = c.GetFixtureB();
    if (fA->IsSensor() || fB->IsSensor())
        return 1.0f;
    b2Body& bA = *const_cast<b2Fixture*>(fA)->GetBody();
    b2Body& bB = *const_cast<b2Fixture*>(fB)->GetBody();
    const bool activeA = bA.IsAwake() && bA.GetType() != b2_staticBody;
    const bool activeB = bB.IsAwake() && bB.GetType() != b2_staticBody;
    if ((!activeA && !activeB) || (!bA.IsBullet() && !bB.IsBullet()))
        return 1.0f;
    // Copies: jobs sharing a body leave its sweep as it is.
    b2TOIInput input;
    input.sweepA = SweepOf(bA);
    input.sweepB = SweepOf(bB);
    float alpha0 = input.sweepA.alpha0;
    if (input.sweepA.alpha0 < input.sweepB.alpha0)
    {
        alpha0 = input.sweepB.alpha0;
        input.sweepA.Advance(alpha0);
    }
    else if (input.sweepB.alpha0 < input.sweepA.alpha0)
        input.sweepB.Advance(alpha0);
    input.proxyA.Set(fA->GetShape(), c.GetChildIndexA());
    input.proxyB.Set(fB->GetShape(), c.GetChildIndexB());
    input.tMax = 1.0f;
    b2TOIOutput output;
    b2TimeOfImpact(&output, &input);
    const float alpha = output.state == b2TOIOutput::e_touching ? std::min(alpha0 + (1.0f - alpha0) * output.t, 1.0f) : 1.0f;
    c.*ContactToi::kToi = alpha;
    flags |= ContactToi::kToiFlag;
    return alpha;
}

void WorldStep2D::ListContinuousContacts(const b2World& world)
{
    m_ContinuousContacts.clear();
    bool bullets = false;
    for (const b2Body* b : m_BodyList)
        bullets = bullets || b->IsBullet();
    if (!bullets)
        return;
    auto add = [this](b2Contact* c) {
        if (c != nullptr && IsContinuous(*c))
            m_ContinuousContacts.push_back(c);
    };
    if (m_ContactArray.world == &world && m_ContactArray.contacts.size() - m_ContactArray.gaps == size_t(world.GetContactCount()))
        for (b2Contact* c : m_ContactArray.contacts)
            add(c);
    else
    {
        // The library's list holds the newest first.
        for (b2Contact* c = const_cast<b2World&>(world).GetContactList(); c != nullptr; c = c->GetNext())
            add(c);
        std::reverse(m_ContinuousContacts.begin(), m_ContinuousContacts.end());
    }
}

bool WorldStep2D::IsContinuous(const b2Contact& c)
{
    return !IsSensorPair(&c) && (c.GetFixtureA()->GetBody()->IsBullet() || c.GetFixtureB()->GetBody()->IsBullet());
}

WorldStep2D::ContinuousBody& WorldStep2D::ContinuousBodyOf(const b2Body& b)
{
    return m_ContinuousBodies[size_t(b.*MemberOf(BodyIndex{}))];
}

void WorldStep2D::AddImpactBody(b2Body& b)
{
    ContinuousBody& state = ContinuousBodyOf(b);
    state.island = true;
    state.islandIndex = int32_t(m_ImpactBodies.size());
    m_ImpactBodies.push_back(&b);
}

void WorldStep2D::WakeForImpact(b2Body& b)
{
    if (b.GetType() == b2_staticBody)
        return;
    b.SetAwake(true);
    if (auto extra = m_Extra.find(&b); extra != m_Extra.end())
        extra->second.sleepTime = 0.0f;
}

void WorldStep2D::BuildImpactIsland(b2Contact& impact, float alpha, b2ContactListener* listener)
{
    b2Body& A = *impact.GetFixtureA()->GetBody();
    b2Body& B = *impact.GetFixtureB()->GetBody();
    WakeForImpact(A);
    WakeForImpact(B);
    m_ImpactBodies.clear();
    m_ImpactContacts.clear();
    AddImpactBody(A);
    AddImpactBody(B);
    impact.*ContactToi::kFlags |= ContactToi::kIslandFlag;
    m_ImpactContacts.push_back(&impact);
    for (b2Body* body : {&A, &B})
    {
        if (body->GetType() != b2_dynamicBody)
            continue;
        for (b2ContactEdge* edge = body->GetContactList(); edge != nullptr; edge = edge->next)
        {
            if (m_ImpactBodies.size() == kMaxImpactBodies || m_ImpactContacts.size() == kMaxImpactContacts)
                break;
            b2Contact& c = *edge->contact;
            b2Body& other = *edge->other;
            if ((c.*ContactToi::kFlags & ContactToi::kIslandFlag) || IsSensorPair(&c)
                || (other.GetType() == b2_dynamicBody && !body->IsBullet() && !other.IsBullet()))
                continue;
            const SavedPose saved(other);
            const bool inIsland = ContinuousBodyOf(other).island;
            if (!inIsland)
                AdvanceBody(other, alpha);
            ContactToi::UpdateWith(c, listener);
            if (!c.IsEnabled() || !c.IsTouching())
            {
                saved.Restore(other);
                continue;
            }
            c.*ContactToi::kFlags |= ContactToi::kIslandFlag;
            m_ImpactContacts.push_back(&c);
            if (inIsland)
                continue;
            WakeForImpact(other);
            AddImpactBody(other);
        }
    }
}

void WorldStep2D::IntegrateImpactBody(SolverBody& s, float h) const
{
    IntegratePose(s, h, *m_Tuning);
    if (!s.moves)
        return;
    b2Body& body = *s.body;
    b2Sweep& sweep = SweepOf(body);
    sweep.c = s.c;
    sweep.a = s.a;
    body.SetLinearVelocity(s.v);
    body.SetAngularVelocity(s.w);
    SynchronizeTransform(body);
}

void WorldStep2D::SolveImpactIsland(float h, b2ContactListener* listener, int workers)
{
    const PhysicsTuning2D& tuning = *m_Tuning;
    const int32_t bodyCount = int32_t(m_ImpactBodies.size()), contactCount = int32_t(m_ImpactContacts.size());
    // The island's positions and velocities: the sweeps' present ends.
    SolverBody* bodies = m_ImpactSolverBodies.data();
    SolverContact* contacts = m_ImpactSolverContacts.data();
    for (int32_t i = 0; i < bodyCount; ++i)
    {
        bodies[i].body = m_ImpactBodies[size_t(i)];
        FillSolverBody(bodies[i]);
    }
    for (int32_t k = 0; k < contactCount; ++k)
    {
        contacts[k].contact = m_ImpactContacts[size_t(k)];
        contacts[k].a = m_ImpactIndices[size_t(k)].first;
        contacts[k].b = m_ImpactIndices[size_t(k)].second;
        contacts[k].radiusA = contacts[k].contact->GetFixtureA()->GetShape()->m_radius;
        contacts[k].radiusB = contacts[k].contact->GetFixtureB()->GetShape()->m_radius;
        contacts[k].pointCount = contacts[k].contact->GetManifold()->pointCount;
    }
    // The impact's two bodies (slots 0 and 1) are pushed apart; the others hold.
    for (int32_t it = 0; it < kImpactPositionIterations; ++it)
        if (SolvePositions(bodies, contacts, contactCount, tuning.baumgarteTimeOfImpactScale, tuning.maxLinearCorrection, 0)
            >= -1.5f * b2_linearSlop)
            break;
    for (int32_t i = 0; i < 2; ++i)
    {
        b2Sweep& sweep = SweepOf(*bodies[i].body);
        sweep.c0 = bodies[i].c;
        sweep.a0 = bodies[i].a;
    }
    for (int32_t k = 0; k < contactCount; ++k)
    {
        SolverContact& sc = contacts[k];
        b2WorldManifold world;
        world.Initialize(sc.contact->GetManifold(), FrameOf(bodies[sc.a]), sc.radiusA, FrameOf(bodies[sc.b]), sc.radiusB);
        PrepareContact(sc, world, bodies, false);
    }
    SolveVelocities(bodies, contacts, contactCount, m_VelocityIterations);
    b2SolveContinuousIslandIntegrationPositionsTask integrate;
    integrate.step = this;
    integrate.h = h;
    const int32_t perJob = tuning.jobOptions.m_IslandSolverBodiesPerJob;
    integrate.Execute(bodyCount > perJob ? workers : 0, uint64_t(bodyCount), perJob, true);
    if (listener != nullptr)
        for (int32_t k = 0; k < contactCount; ++k)
        {
            const b2ContactImpulse impulse = ImpulseOf(contacts[k]);
            listener->PostSolve(contacts[k].contact, &impulse);
        }
}

void WorldStep2D::SynchronizeImpactBody(b2Body& body, std::vector<ProxyMove>& moves)
{
    ContinuousBodyOf(body).island = false;
    if (body.GetType() != b2_dynamicBody)
        return;
    const b2Sweep& sweep = SweepOf(body);
    b2Transform start;
    start.q.Set(sweep.a0);
    start.p = sweep.c0 - b2Mul(start.q, sweep.localCenter);
    const b2Transform& end = body.GetTransform();
    for (b2Fixture* f = body.GetFixtureList(); f != nullptr; f = f->GetNext())
    {
        b2FixtureProxy* proxies = f->*FixtureProxies::kProxies;
        for (int32 p = 0; p < f->*FixtureProxies::kProxyCount; ++p)
        {
            SweepProxyBox(*f, proxies[p], start, end);
            if (!m_BroadPhase->GetFatAABB(proxies[p].proxyId).Contains(proxies[p].aabb))
                moves.push_back(ProxyMove{proxies[p].proxyId, proxies[p].aabb, end.p - start.p});
        }
    }
    // A contact between two island bodies of different jobs is cleared by both.
    for (b2ContactEdge* edge = body.GetContactList(); edge != nullptr; edge = edge->next)
        std::atomic_ref<uint32>(edge->contact->*ContactToi::kFlags).fetch_and(~(ContactToi::kToiFlag | ContactToi::kIslandFlag));
}

void WorldStep2D::ContinuousPhase(b2World& world, int workers)
{
    m_ImpactCount = 0;
    m_LargestImpactIsland = IslandSize{};
    const PhysicsJobOptions2D& options = m_Tuning->jobOptions;
    b2ContactManager& manager = const_cast<b2ContactManager&>(world.GetContactManager());
    b2ContactListener* listener = manager.m_contactListener;
    ListContinuousContacts(world);
    m_ContinuousBodies.resize(m_BodyList.size(), ContinuousBody{-1, false});
    if (m_ContinuousContacts.empty())
    {
        m_StepComplete = true;
        return;
    }
    if (m_StepComplete)
    {
        b2ClearContinuousBodyIslandFlagsTask bodies;
        b2ClearContinuousContactIslandFlagsTask contacts;
        bodies.step = contacts.step = this;
        bodies.Execute(workers, m_BodyList.size(), options.m_ClearFlagsPerJob, false);
        contacts.Execute(workers, m_ContinuousContacts.size(), options.m_ClearFlagsPerJob, false);
        bodies.Complete();
        contacts.Complete();
    }
    for (;;)
    {
        b2FindMinimumContactTask find;
        find.step = this;
        find.Execute(workers, m_ContinuousContacts.size(), options.m_FindNearestContactsPerJob, true);
        // Ties go to the contact first in the array: the first slot with the smallest fraction.
        b2FindMinimumContactTask::Slot best{1.0f, -1};
        for (int r = 0; r < find.rangeCount; ++r)
            if (find.slots[r].contact >= 0 && find.slots[r].alpha < best.alpha)
                best = find.slots[r];
        if (best.contact < 0 || best.alpha > kLastAlpha)
        {
            m_StepComplete = true;
            return;
        }
        const float alpha = best.alpha;
        b2Contact& impact = *m_ContinuousContacts[size_t(best.contact)];
        b2Body& A = *impact.GetFixtureA()->GetBody();
        b2Body& B = *impact.GetFixtureB()->GetBody();
        const SavedPose savedA(A), savedB(B);
        AdvanceBody(A, alpha);
        AdvanceBody(B, alpha);
        ContactToi::UpdateWith(impact, listener);
        impact.*ContactToi::kFlags &= ~ContactToi::kToiFlag;
        ++(impact.*ContactToi::kToiCount);
        if (!impact.IsEnabled() || !impact.IsTouching())
        {
            // Nothing to resolve here; the search passes the contact by from now on.
            impact.SetEnabled(false);
            savedA.Restore(A);
            savedB.Restore(B);
            continue;
        }
        ++m_ImpactCount;
        BuildImpactIsland(impact, alpha, listener);
        m_LargestImpactIsland.bodies = std::max(m_LargestImpactIsland.bodies, int(m_ImpactBodies.size()));
        m_LargestImpactIsland.contacts = std::max(m_LargestImpactIsland.contacts, int(m_ImpactContacts.size()));
        // The rest of the step after the impact.
        const float h = (1.0f - alpha) * m_Dt;
        m_ImpactIndices.clear();
        for (const b2Contact* c : m_ImpactContacts)
            m_ImpactIndices.emplace_back(ContinuousBodyOf(*c->GetFixtureA()->GetBody()).islandIndex,
                ContinuousBodyOf(*c->GetFixtureB()->GetBody()).islandIndex);
        for (const b2Body* b : m_ImpactBodies)
            ContinuousBodyOf(*b).islandIndex = -1;
        SolveImpactIsland(h, listener, workers);

        b2SynchronizeContinuousFixturesTask sync;
        sync.step = this;
        sync.Execute(workers, m_ImpactBodies.size(), options.m_SyncContinuousFixturesPerJob, true);
        b2BroadPhase& broadPhase = manager.m_broadPhase;
        if (options.useConsistencySorting)
        {
            m_SortedMoves.clear();
            for (int r = 0; r < sync.rangeCount; ++r)
                m_SortedMoves.insert(m_SortedMoves.end(), m_ProxyMoves[r].begin(), m_ProxyMoves[r].end());
            std::sort(m_SortedMoves.begin(), m_SortedMoves.end(),
                [](const ProxyMove& a, const ProxyMove& b) { return a.proxyId < b.proxyId; });
            for (const ProxyMove& move : m_SortedMoves)
                broadPhase.MoveProxy(move.proxyId, move.aabb, move.displacement);
        }
        else
            for (int r = 0; r < sync.rangeCount; ++r)
                for (const ProxyMove& move : m_ProxyMoves[r])
                    broadPhase.MoveProxy(move.proxyId, move.aabb, move.displacement);

        // New contacts join the library's list at its head; the continuous ones join the search.
        const b2Contact* head = world.GetContactList();
        manager.FindNewContacts();
        const size_t known = m_ContinuousContacts.size();
        for (b2Contact* c = world.GetContactList(); c != head; c = c->GetNext())
            if (IsContinuous(*c))
                m_ContinuousContacts.push_back(c);
        std::reverse(m_ContinuousContacts.begin() + std::ptrdiff_t(known), m_ContinuousContacts.end());

        if (world.GetSubStepping())
        {
            m_StepComplete = false;
            return;
        }
    }
}

void WorldStep2D::PrecomputeManifolds(b2World& world, int workers)
{
    // On one thread the update works each manifold out itself.
    if (workers <= 0 || GetJobQueue() == nullptr)
        return;
    m_Narrow.clear();
    for (b2Contact* c = world.GetContactList(); c != nullptr; c = c->GetNext())
        // The update tests sensors for overlap only.
        if (EitherBodyActive(c) && !IsSensorPair(c) && PrecomputedContact2D::IsOurs(c))
            m_Narrow.push_back(c);
    NarrowPhaseJob job;
    job.contacts = m_Narrow.data();
    job.slots = &m_Slots;
    const int jobs = ComputeJobRangesForWorkers(workers, job.ranges, m_Narrow.size(), 32);
    if (jobs <= 1)
        return;
    m_Slots.resize(m_Narrow.size());
    JobFence fence;
    ScheduleJobForEach(fence, &NarrowPhaseJob::Run, &job, uint32_t(jobs), nullptr, kSideBySide);
    CompleteJobFence(fence);
}

void WorldStep2D::CollideContacts(b2World& world, int workers)
{
    b2ContactManager& manager = const_cast<b2ContactManager&>(world.GetContactManager());
    if (m_ContactArray.world != &world)
        AttachContacts(world);
    if (m_ContactArray.gaps > 0)
        m_ContactArray.Compact();
    // Every contact is of our kinds when the array holds them all; the update goes in the library's order, newest first.
    const bool ours = m_ContactArray.contacts.size() == size_t(world.GetContactCount());
    m_Narrow.clear();
    if (ours)
        m_Narrow.assign(m_ContactArray.contacts.rbegin(), m_ContactArray.contacts.rend());
    // Contacts of other shapes: the library's serial update, its manifolds made ahead.
    if (!ours)
    {
        PrecomputeManifolds(world, workers);
        manager.Collide();
        return;
    }
    b2ContactListener* listener = manager.m_contactListener;
    m_Deferred.assign(m_Narrow.size(), 0);
    m_Slots.resize(m_Narrow.size());
    CollideJob job{};
    job.contacts = m_Narrow.data();
    job.slots = &m_Slots;
    job.deferred = m_Deferred.data();
    job.broadPhase = &manager.m_broadPhase;
    job.filter = manager.m_contactFilter;
    job.books = m_Books;
    job.listener = listener != nullptr;
    const bool jobs = workers > 0 && GetJobQueue() != nullptr;
    const int count = jobs ? CutRuns(job.ranges, workers, m_Narrow.size()) : 1;
    JobFence fence;
    // Until every run is done nothing the jobs read may change: no wake, no
    // destruction, and with the books written in the jobs, no pair.
    bool settled = count <= 1;
    if (count > 1)
        StartRuns(fence, job, count);
    else
    {
        job.ranges[0] = JobRange{0, m_Narrow.size(), 1};
        CollideJob::Run(&job, 0);
    }
    if (!settled && m_Books != nullptr)
    {
        // The jobs left this thread little: it takes runs until all are done.
        CompleteJobFence(fence);
        settled = true;
    }

    // What the jobs left, in contact order: destruction, wakes, then the listener.
    constexpr uint8_t kChangesWhatJobsRead = PrecomputedContact2D::kDeferDestroy | PrecomputedContact2D::kDeferWake;
    m_EnabledPairs.clear();
    for (int run = 0; run < count; ++run)
    {
        if (!settled)
            AwaitRun(job.done[run], fence);
        if (!job.leftWork[run])
            continue;
        const JobRange& range = job.ranges[run];
        for (size_t i = size_t(range.startIndex); i < size_t(range.startIndex + range.count); ++i)
        {
            const uint8_t deferred = m_Deferred[i];
            if ((deferred & ~PrecomputedContact2D::kPreSolvedInJob) == 0)
                continue;
            if (!settled && (deferred & kChangesWhatJobsRead))
            {
                CompleteJobFence(fence);
                settled = true;
            }
            auto* c = static_cast<PrecomputedContact2D*>(m_Narrow[i]);
            if (deferred & PrecomputedContact2D::kDeferDestroy)
            {
                manager.Destroy(c);
                continue;
            }
            if (deferred & PrecomputedContact2D::kDeferWake)
            {
                c->GetFixtureA()->GetBody()->SetAwake(true);
                c->GetFixtureB()->GetBody()->SetAwake(true);
            }
            if (deferred & PrecomputedContact2D::kDeferBegin)
                listener->BeginContact(c);
            if (deferred & PrecomputedContact2D::kDeferPreSolve)
                listener->PreSolve(c, &m_Slots[i].old);
            if (deferred & PrecomputedContact2D::kDeferEnd)
                listener->EndContact(c);
            if (m_Books == nullptr)
                continue;
            ContactPair2D* pair = m_Books->GetPairOfContact(c);
            if (pair == nullptr || !(deferred & (PrecomputedContact2D::kDeferEnabled | PrecomputedContact2D::kDeferBegin
                                                   | PrecomputedContact2D::kDeferPreSolve)))
                continue;
            if (deferred & PrecomputedContact2D::kDeferEnabled)
                pair->enabled = c->IsEnabled();
            m_EnabledPairs.push_back(pair);
        }
    }
    CompleteJobFence(fence);
    // A pair's enabled byte follows the last of its contacts pre-solved (in
    // contact order). Jobs left only the bytes they would change: where this
    // thread wrote a pair with more contacts, the last one is looked up.
    for (ContactPair2D* pair : m_EnabledPairs)
    {
        if (pair->liveContacts < 2)
            continue;
        int32_t last = -1;
        for (int32_t e = 0; e < pair->entryCount; ++e)
        {
            auto* c = static_cast<PrecomputedContact2D*>(pair->entries[e].contact);
            const int32_t index = c != nullptr && PrecomputedContact2D::IsOurs(c) ? c->SlotIndex() : -1;
            if (index > last && size_t(index) < m_Deferred.size()
                && (m_Deferred[size_t(index)] & (PrecomputedContact2D::kPreSolvedInJob | PrecomputedContact2D::kDeferPreSolve))
                && m_Books->GetPairOfContact(c) == pair)
            {
                last = index;
                pair->enabled = c->IsEnabled();
            }
        }
    }
}

void WorldStep2D::ReportImpulses(int32_t firstIsland, int32_t islandCount, b2ContactListener* listener) const
{
    if (listener == nullptr)
        return;
    for (int32_t n = firstIsland; n < firstIsland + islandCount; ++n)
    {
        const Island& island = m_Islands[size_t(n)];
        for (int32_t k = 0; k < island.contactCount; ++k)
        {
            const SolverContact& sc = m_Contacts[size_t(island.firstContact + k)];
            const b2ContactImpulse impulse = ImpulseOf(sc);
            listener->PostSolve(sc.contact, &impulse);
        }
    }
}

void WorldStep2D::MoveProxies(b2BroadPhase& broadPhase) const
{
    for (const SolverBody& s : SolverBodies())
    {
        if (!s.moves || !s.proxiesOut)
            continue;
        for (b2Fixture* f = s.body->GetFixtureList(); f != nullptr; f = f->GetNext())
        {
            const b2FixtureProxy* proxies = f->*FixtureProxies::kProxies;
            for (int32 p = 0; p < f->*FixtureProxies::kProxyCount; ++p)
                broadPhase.MoveProxy(proxies[p].proxyId, proxies[p].aabb, b2Vec2(0.0f, 0.0f));
        }
    }
}

void WorldStep2D::Step(b2World& world, float dt, int32_t velocityIterations, int32_t positionIterations, const PhysicsTuning2D& tuning,
    int workers)
{
    m_LastStepWasLibrary = world.GetJointCount() > 0;
    if (m_LastStepWasLibrary)
    {
        world.Step(dt, velocityIterations, positionIterations);
        return;
    }
    b2ContactManager& contacts = const_cast<b2ContactManager&>(world.GetContactManager());
    // New fixtures and moved proxies meet first; then every contact is brought up to date (listener on this thread).
    contacts.FindNewContacts();
    if (workers < 0)
        workers = GetJobWorkerCount();
    auto* own = dynamic_cast<WorldContactListener2D*>(contacts.m_contactListener);
    m_Books = own != nullptr ? &own->GetContacts() : nullptr;
    // The bodies are listed for the island search on a worker while the contacts
    // are brought up to date (the list and the indices are read by nothing else).
    struct ListJob
    {
        WorldStep2D* step;
        const b2World* world;
        static void Run(void* data)
        {
            const ListJob& job = *static_cast<const ListJob*>(data);
            job.step->ListBodies(*job.world);
        }
    } list{this, &world};
    JobFence listed;
    if (dt > 0.0f)
    {
        m_BodyList.resize(size_t(world.GetBodyCount()));
        if (workers > 0 && GetJobQueue() != nullptr)
            ScheduleJob(listed, &ListJob::Run, &list, kSideBySide);
        else
            ListJob::Run(&list);
    }
    CollideContacts(world, workers);
    CompleteJobFence(listed);
    m_Gravity = world.GetGravity();
    m_Dt = dt;
    m_VelocityIterations = velocityIterations;
    m_PositionIterations = positionIterations;
    m_Tuning = &tuning;
    m_BroadPhase = &contacts.m_broadPhase;
    m_JobCount = 0;
    // The last step's sub-step left impacts to resolve: this step goes on with them
    // without a discrete solve, and the forces told go with it.
    if (dt > 0.0f && !m_StepComplete)
        world.ClearForces();
    if (dt > 0.0f && m_StepComplete)
    {
        b2ContactListener* listener = m_Books != nullptr ? nullptr : contacts.m_contactListener;
        WorldStep2DJob job{};
        job.step = this;
        if (workers <= 0 || GetJobQueue() == nullptr)
        {
            BuildIslands(world, workers, [](int32_t) {});
            job.count[0] = int32_t(m_Islands.size());
            WorldStep2DJob::Run(&job, 0);
            ReportImpulses(0, job.count[0], listener);
            m_JobCount = 1;
        }
        else
        {
            // Runs of islands of about the same cost (a body counts 1, a contact 10),
            // each handed to the workers once found while the search goes on; the
            // results go back in island order, each run as soon as it is solved: a
            // run's islands share no moving body with the others.
            const int64_t estimate = int64_t(world.GetBodyCount()) + 10 * int64_t(world.GetContactCount());
            const int64_t runCost = std::max<int64_t>(1, estimate / (kRunsPerThread * (workers + 1)));
            IslandRun runs[kMaxJobs];
            JobFence fences[kMaxJobs];
            int scheduled = 0, reported = 0;
            int32_t runStart = 0;
            int64_t cost = 0;
            BuildIslands(world, workers, [&](int32_t index) {
                const Island& island = m_Islands[size_t(index)];
                cost += island.bodyCount + 10 * int64_t(island.contactCount);
                if (cost >= runCost && scheduled < kMaxJobs - 1)
                {
                    job.first[scheduled] = runStart;
                    job.count[scheduled] = index + 1 - runStart;
                    runs[scheduled] = IslandRun{&job, unsigned(scheduled)};
                    ScheduleJobForEach(fences[scheduled], &IslandRun::Run, &runs[scheduled], 1, nullptr, kSideBySide);
                    ++scheduled;
                    runStart = index + 1;
                    cost = 0;
                }
                for (; reported < scheduled && job.done[reported].load(std::memory_order_acquire); ++reported)
                    ReportImpulses(job.first[reported], job.count[reported], listener);
            });
            // The last islands found go to the workers as well while this thread
            // reports the earlier runs' impulses; with no earlier run, or no
            // impulses to report here, it solves them.
            const int32_t islandCount = int32_t(m_Islands.size());
            const bool tail = runStart < islandCount;
            const bool tailHere = tail && (scheduled == 0 || listener == nullptr);
            if (tail)
            {
                job.first[scheduled] = runStart;
                job.count[scheduled] = islandCount - runStart;
                if (tailHere)
                    WorldStep2DJob::Run(&job, unsigned(scheduled));
                else
                {
                    runs[scheduled] = IslandRun{&job, unsigned(scheduled)};
                    ScheduleJobForEach(fences[scheduled], &IslandRun::Run, &runs[scheduled], 1, nullptr, kSideBySide);
                    ++scheduled;
                }
            }
            for (; listener != nullptr && reported < scheduled; ++reported)
            {
                AwaitRun(job.done[reported], fences[reported]);
                ReportImpulses(job.first[reported], job.count[reported], listener);
            }
            if (tailHere)
                ReportImpulses(job.first[scheduled], job.count[scheduled], listener);
            for (int j = 0; j < scheduled; ++j)
                CompleteJobFence(fences[j]);
            m_JobCount = scheduled + (tailHere ? 1 : 0);
        }
        MoveProxies(contacts.m_broadPhase);
        // Books for the sleep times of bodies that had none, once every island is solved.
        for (const Island& island : m_Islands)
        {
            if (island.sleepsToKeep == 0)
                continue;
            const bool sleeps = island.minSleepTime >= tuning.timeToSleep;
            for (int32_t i = 0; i < island.bodyCount; ++i)
            {
                const SolverBody& s = m_Bodies[size_t(island.firstBody + i)];
                if (s.moves && s.keepSleep)
                    m_Extra[s.body].sleepTime = sleeps ? 0.0f : s.sleepTime;
            }
        }
        contacts.FindNewContacts();
    }
    if (dt > 0.0f && world.GetContinuousPhysics())
        ContinuousPhase(world, workers);
    else if (dt > 0.0f)
        m_StepComplete = true; // nothing is left to resume
    if (dt <= 0.0f)
        world.ClearForces();
}
