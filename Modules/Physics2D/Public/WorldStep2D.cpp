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
// A bullet's hold time is a query and a few time-of-impact tests.
constexpr uint64_t kMinBulletsPerJob = 8;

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
b2Vec2 Rotate(float angle, const b2Vec2& v)
{
    const b2Rot q(angle);
    return b2Mul(q, v);
}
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
        const b2Manifold* manifold = c->GetManifold();
        b2WorldManifold world;
        // The contact update worked it out for these poses (the engine's books leave the manifold as it is).
        if (m_Books != nullptr)
            GetWorldManifold(*c, world);
        else
            c->GetWorldManifold(&world);
        sc.normal = world.normal;
        sc.friction = c->GetFriction();
        sc.restitution = c->GetRestitution();
        sc.threshold = c->GetRestitutionThreshold();
        sc.tangentSpeed = c->GetTangentSpeed();
        sc.radiusA = c->GetFixtureA()->GetShape()->m_radius;
        sc.radiusB = c->GetFixtureB()->GetShape()->m_radius;
        sc.pointCount = manifold->pointCount;
        const SolverBody& A = bodies[sc.a];
        const SolverBody& B = bodies[sc.b];
        const b2Vec2 t(sc.normal.y, -sc.normal.x);
        for (int32_t j = 0; j < sc.pointCount; ++j)
        {
            SolverPoint& p = sc.points[j];
            p.normalImpulse = manifold->points[j].normalImpulse;
            p.tangentImpulse = manifold->points[j].tangentImpulse;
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

    // Sequential impulses: friction within the normal impulse's cone, then no pull.
    for (int32_t it = 0; it < m_VelocityIterations; ++it)
        for (int32_t k = 0; k < island.contactCount; ++k)
        {
            SolverContact& sc = contacts[k];
            SolverBody& A = bodies[sc.a];
            SolverBody& B = bodies[sc.b];
            const b2Vec2 n = sc.normal, t(n.y, -n.x);
            for (int32_t j = 0; j < sc.pointCount; ++j)
            {
                SolverPoint& p = sc.points[j];
                const b2Vec2 dv = B.v + Cross(B.w, p.rB) - A.v - Cross(A.w, p.rA);
                const float vt = b2Dot(dv, t) - sc.tangentSpeed;
                const float maxFriction = sc.friction * p.normalImpulse;
                const float newTangent = b2Clamp(p.tangentImpulse - p.tangentMass * vt, -maxFriction, maxFriction);
                ApplyImpulse(A, B, p, (newTangent - p.tangentImpulse) * t);
                p.tangentImpulse = newTangent;
            }
            for (int32_t j = 0; j < sc.pointCount; ++j)
            {
                SolverPoint& p = sc.points[j];
                const b2Vec2 dv = B.v + Cross(B.w, p.rB) - A.v - Cross(A.w, p.rA);
                const float vn = b2Dot(dv, n);
                const float newNormal = std::max(p.normalImpulse - p.normalMass * (vn - p.velocityBias), 0.0f);
                ApplyImpulse(A, B, p, (newNormal - p.normalImpulse) * n);
                p.normalImpulse = newNormal;
            }
        }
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
    {
        SolverBody& b = bodies[i];
        if (!b.moves)
            continue;
        const b2Vec2 translation = h * b.v;
        if (b2Dot(translation, translation) > tuning.maxTranslationSquared)
            b.v *= tuning.maxTranslation / translation.Length();
        const float rotation = h * b.w;
        if (rotation * rotation > tuning.maxRotationSquared)
            b.w *= tuning.maxRotation / std::fabs(rotation);
        b.c += h * b.v;
        b.a += h * b.w;
    }

    // Overlap pushed out along each contact's normal, a fraction per pass.
    for (int32_t it = 0; it < m_PositionIterations; ++it)
    {
        float minSeparation = 0.0f;
        for (int32_t k = 0; k < island.contactCount; ++k)
        {
            SolverContact& sc = contacts[k];
            SolverBody& A = bodies[sc.a];
            SolverBody& B = bodies[sc.b];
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
                const float C = b2Clamp(tuning.baumgarteScale * (separation + b2_linearSlop), -tuning.maxLinearCorrection, 0.0f);
                const float rnA = Cross(rA, normal), rnB = Cross(rB, normal);
                const float K = A.invMass + B.invMass + A.invI * rnA * rnA + B.invI * rnB * rnB;
                const b2Vec2 P = (K > 0.0f ? -C / K : 0.0f) * normal;
                A.c -= A.invMass * P;
                A.a -= A.invI * Cross(rA, P);
                B.c += B.invMass * P;
                B.a += B.invI * Cross(rB, P);
            }
        }
        if (minSeparation >= -3.0f * b2_linearSlop)
            break;
    }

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
        sweep.c0 = sweep.c;
        sweep.a0 = s.a;
        body->SetLinearVelocity(s.v);
        body->SetAngularVelocity(s.w);
        ClearForcesOf(*body);
        if (sleeps)
            body->SetAwake(false);
        s.proxiesOut = false;
        for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext())
        {
            b2FixtureProxy* proxies = f->*FixtureProxies::kProxies;
            for (int32 p = 0; p < f->*FixtureProxies::kProxyCount; ++p)
            {
                f->GetShape()->ComputeAABB(&proxies[p].aabb, xf, proxies[p].childIndex);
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

float WorldStep2D::HoldTime(const b2World& world, const SolverBody& s, std::vector<b2Fixture*>& candidates) const
{
    // Only what does not move with the bullet holds it: nothing found here moves in this phase.
    struct Near : b2QueryCallback
    {
        b2Body* self;
        std::vector<b2Fixture*>* found;
        bool ReportFixture(b2Fixture* f) override
        {
            if (f->GetBody() != self && !f->IsSensor() && f->GetBody()->GetType() != b2_dynamicBody)
                found->push_back(f);
            return true;
        }
    };
    b2Body* body = s.body;
    b2AABB box;
    box.lowerBound = b2Vec2(FLT_MAX, FLT_MAX);
    box.upperBound = b2Vec2(-FLT_MAX, -FLT_MAX);
    float smallest = FLT_MAX;
    b2Transform start;
    start.q.Set(s.a0);
    start.p = s.c0 - b2Mul(start.q, s.localCenter);
    const b2Transform end = body->GetTransform();
    for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext())
    {
        b2AABB a, b;
        f->GetShape()->ComputeAABB(&a, start, 0);
        f->GetShape()->ComputeAABB(&b, end, 0);
        box.Combine(a);
        box.Combine(b);
        const b2Vec2 extent = b.upperBound - b.lowerBound;
        smallest = std::min(smallest, std::min(extent.x, extent.y));
    }
    const b2Vec2 moved = s.c - s.c0;
    if (body->GetFixtureList() == nullptr || !(moved.Length() > 0.5f * smallest))
        return 1.0f;
    candidates.clear();
    Near near;
    near.self = body;
    near.found = &candidates;
    world.QueryAABB(&near, box);
    b2ContactFilter* filter = world.GetContactManager().m_contactFilter;
    float tMin = 1.0f;
    for (b2Fixture* mine = body->GetFixtureList(); mine != nullptr; mine = mine->GetNext())
    {
        if (mine->IsSensor())
            continue;
        for (b2Fixture* other : candidates)
        {
            if (filter != nullptr && !filter->ShouldCollide(mine, other))
                continue;
            b2TOIInput input;
            input.proxyA.Set(mine->GetShape(), 0);
            input.proxyB.Set(other->GetShape(), 0);
            input.sweepA.localCenter = s.localCenter;
            input.sweepA.c0 = s.c0;
            input.sweepA.c = s.c;
            input.sweepA.a0 = s.a0;
            input.sweepA.a = s.a;
            input.sweepA.alpha0 = 0.0f;
            const b2Body* ob = other->GetBody();
            input.sweepB.localCenter = ob->GetLocalCenter();
            input.sweepB.c0 = input.sweepB.c = ob->GetWorldCenter();
            input.sweepB.a0 = input.sweepB.a = ob->GetAngle();
            input.sweepB.alpha0 = 0.0f;
            input.tMax = 1.0f;
            b2TOIOutput output;
            b2TimeOfImpact(&output, &input);
            if (output.state == b2TOIOutput::e_touching && output.t > 0.0f && output.t < tMin)
                tMin = output.t;
        }
    }
    return tMin;
}

// Hands each job a run of the bullets to find the hold times of.
struct HoldTimeJob
{
    const WorldStep2D* step;
    const b2World* world;
    JobRange ranges[kMaxJobRanges];
    static void Run(void* data, unsigned index)
    {
        const HoldTimeJob& job = *static_cast<const HoldTimeJob*>(data);
        job.step->HoldTimesOf(*job.world, job.ranges[index], index);
    }
};

void WorldStep2D::HoldTimesOf(const b2World& world, const JobRange& range, unsigned run) const
{
    static_assert(kMaxJobRanges <= kMaxHoldTimeJobs);
    for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
        m_Bullets[size_t(i)].t = HoldTime(world, *m_Bullets[size_t(i)].solver, m_Candidates[run]);
}

void WorldStep2D::ContinuousPhase(b2World& world, int workers)
{
    // A bullet that crossed more than half its own size this step is held where it
    // first met something that does not move with it. The bullets are looked at
    // apart from each other (in jobs when there are many); they are moved in order.
    m_Bullets.clear();
    for (const SolverBody& s : SolverBodies())
        if (s.dynamic && s.bullet)
            m_Bullets.push_back(Bullet{&s, 1.0f});
    if (m_Bullets.empty())
        return;
    HoldTimeJob job;
    job.step = this;
    job.world = &world;
    const int jobs = workers > 0 && GetJobQueue() != nullptr
        ? ComputeJobRangesForWorkers(workers, job.ranges, m_Bullets.size(), kMinBulletsPerJob) : 1;
    if (jobs <= 1)
    {
        job.ranges[0] = JobRange{0, m_Bullets.size(), 1};
        HoldTimesOf(world, job.ranges[0], 0);
    }
    else
    {
        JobFence fence;
        ScheduleJobForEach(fence, &HoldTimeJob::Run, &job, uint32_t(jobs), nullptr, kSideBySide);
        CompleteJobFence(fence);
    }
    for (const Bullet& bullet : m_Bullets)
    {
        if (!(bullet.t < 1.0f))
            continue;
        const SolverBody& s = *bullet.solver;
        const float angle = s.a0 + bullet.t * (s.a - s.a0);
        const b2Vec2 centre = s.c0 + bullet.t * (s.c - s.c0);
        s.body->SetTransform(centre - Rotate(angle, s.localCenter), angle);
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
    if (dt > 0.0f)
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
        ContinuousPhase(world, workers);
        contacts.FindNewContacts();
    }
    else
        world.ClearForces();
}
