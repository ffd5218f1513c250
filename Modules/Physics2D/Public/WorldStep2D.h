#pragma once
// The engine's own step of a 2D world, used when the job options ask for
// multithreading. Each phase is a ranged task over the step's arrays (contact
// collision, new-contact search, fixture synchronisation, trigger refresh, force
// clearing); the discrete solve gathers islands into batches by cost, each solved
// by an island solver as a chain of jobs while the search goes on; a
// time-of-impact phase follows for bullet bodies. Jobs write only their own
// items; what the islands share (the broad phase, contact making, the listener)
// changes on the calling thread, in a fixed order, so the result does not depend
// on the number of workers. The engine's own contact books are the exception:
// their pre-solve and post-solve write only the contact's own entry, so the jobs
// keep them, and the calling thread sets what pairs share.
#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <box2d/box2d.h>

#include "Runtime/Jobs/JobQueue.h"

class BatchedJobs;
struct PhysicsTuning2D;
struct ContactExtra2D;
struct ContactPair2D;
class PhysicsContacts2D;
class WorldStep2D;
class b2IslandDiscreteSolver;

// The root of the step's tasks.
class b2Task
{
public:
    virtual ~b2Task() = default;
};

// A phase's work over a run of items, cut into at most 16 job ranges; each job
// works its range in item order. The first range is worked on the calling thread
// (with no worker, the one range).
class b2RangedTask : public b2Task
{
public:
    b2RangedTask(b2World* world, int workers, int32_t minPerJob) : m_World(world), m_Workers(workers), m_MinPerJob(minPerJob) {}
    // Nothing for no items; `wait` completes the jobs at once, else Complete does.
    virtual void Execute(bool wait);
    virtual int64_t GetItemCount() const = 0;
    void Complete() { CompleteJobFence(m_Fence); }
    int GetJobCount() const { return m_JobCount; }
    const JobRange& GetJobRange(int index) const { return m_Ranges[index]; }

protected:
    virtual void ExecuteRange(const JobRange& range, unsigned index) = 0;
    b2World* m_World;
    int m_Workers;
    int32_t m_MinPerJob;
    JobFence m_Fence;
    int m_JobCount = 0;
    JobRange m_Ranges[kMaxJobRanges]; // filled before use

private:
    static void RunRange(void* data, unsigned index);
};

// One link of an island solver's chain: scheduled on the solver's batch after the
// fence it is given. Without a batch (no worker) it runs at once.
class b2BatchTask
{
public:
    virtual ~b2BatchTask() = default;
    void Bind(BatchedJobs* jobs) { m_Jobs = jobs; }
    // The task's fence, or `dependency` itself when it has nothing to do.
    virtual JobFence Schedule(const JobFence& dependency);
    // The jobs the last Schedule handed to the batch.
    int GetScheduledJobCount() const { return m_Scheduled; }
    // The jobs the task needs now (0: nothing to do).
    virtual int Plan() { return Skip() ? 0 : 1; }
    // All of the task on the calling thread, as one job of a run of one-job tasks.
    virtual void RunHere() { Run(); }

protected:
    virtual bool Skip() const { return false; }
    virtual void Run() {}
    BatchedJobs* m_Jobs = nullptr;
    JobFence m_Fence;
    int m_Scheduled = 0;

private:
    static void RunJob(void* data);
};

// A link of the chain over a run of items, cut into job ranges as b2RangedTask's.
class b2BatchRangedTask : public b2BatchTask
{
public:
    void Bind(BatchedJobs* jobs, int workers, int32_t minPerJob)
    {
        b2BatchTask::Bind(jobs);
        m_Workers = workers;
        m_MinPerJob = minPerJob;
    }
    JobFence Schedule(const JobFence& dependency) override;
    int Plan() override;
    void RunHere() override;
    virtual int64_t GetItemCount() const = 0;
    int GetJobCount() const { return m_JobCount; }
    const JobRange& GetJobRange(int index) const { return m_Ranges[index]; }

protected:
    virtual void ExecuteRange(const JobRange& range, unsigned index) = 0;
    int m_Workers = 0;
    int32_t m_MinPerJob = 1;
    int m_JobCount = 0;
    JobRange m_Ranges[kMaxJobRanges]; // filled before use

private:
    static void RunRange(void* data, unsigned index);
};

namespace step2d
{
// Scratch memory of one solve, handed out and given back in stack order. It keeps
// its buffer from solve to solve; a block past the buffer's end is one of its own
// (given back with it), and the buffer grows to the largest use once it is empty.
class b2StackAllocator
{
public:
    b2StackAllocator() = default;
    b2StackAllocator(const b2StackAllocator&) = delete;
    b2StackAllocator& operator=(const b2StackAllocator&) = delete;
    ~b2StackAllocator();
    // Room for `bytes` in the buffer, made only while nothing is handed out.
    void Reserve(size_t bytes);
    // A block of `bytes`, 16-byte aligned.
    void* Allocate(size_t bytes);
    // Gives back the top block; false, and nothing done, for any other.
    bool Free(void* block);
    size_t GetAllocation() const { return m_Allocation; }
    size_t GetCapacity() const { return m_Capacity; }
    int GetEntryCount() const { return int(m_Entries.size()); }

private:
    struct Entry
    {
        char* data;
        size_t size;
        bool own;
    };
    void Grow(size_t bytes);
    char* m_Data = nullptr;
    size_t m_Capacity = 0;
    size_t m_Index = 0;
    size_t m_Allocation = 0;
    size_t m_MaxAllocation = 0;
    std::vector<Entry> m_Entries;
};

// A run of items in one block of a stack allocator, room for a count fixed when it
// is taken, filled in order (nothing moves while jobs read it).
template <typename T>
class b2ScratchArray
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    void Take(b2StackAllocator& stack, size_t capacity)
    {
        m_Data = static_cast<T*>(stack.Allocate(capacity * sizeof(T)));
        m_Capacity = capacity;
        m_Size = 0;
    }
    // Gives the block back (the top one of the allocator).
    void Give(b2StackAllocator& stack)
    {
        if (m_Data != nullptr)
            stack.Free(m_Data);
        m_Data = nullptr;
        m_Capacity = m_Size = 0;
    }
    // What Take asks of the allocator (an empty block takes one alignment step).
    static size_t BytesFor(size_t capacity) { return capacity == 0 ? 16 : (capacity * sizeof(T) + 15) & ~size_t(15); }
    void push_back(const T& item)
    {
        if (m_Size < m_Capacity)
            new (m_Data + m_Size++) T(item);
    }
    void pop_back() { --m_Size; }
    T& back() { return m_Data[m_Size - 1]; }
    bool empty() const { return m_Size == 0; }
    void clear() { m_Size = 0; }
    size_t size() const { return m_Size; }
    T* data() const { return m_Data; }
    T& operator[](size_t i) const { return m_Data[i]; }
    T* begin() const { return m_Data; }
    T* end() const { return m_Data + m_Size; }

private:
    T* m_Data = nullptr;
    size_t m_Capacity = 0;
    size_t m_Size = 0;
};
} // namespace step2d

class WorldStep2D
{
public:
    WorldStep2D() = default;
    WorldStep2D(const WorldStep2D&) = delete;
    WorldStep2D& operator=(const WorldStep2D&) = delete;
    ~WorldStep2D();

    // A body just made asleep stays asleep when contacts are made with it, until its
    // first discrete solve (nothing is done for an awake one).
    static void MarkStartAsleep(b2Body& body);
    static bool IsStartAsleep(const b2Body& body);
    // Destroys the body's fixtures, the last first, with its mass recomputed once
    // at the end instead of over all its fixtures after each (quadratic for
    // thousands); the body ends as the library's one by one would leave it.
    static void DestroyFixtures(b2Body& body, b2Fixture* const* fixtures, size_t count);
    // The body leaves the world: its sleep time goes.
    void Forget(const b2Body* body);
    // The joint leaves the world: the impulses kept for it go (a joint made later at
    // the same address starts from none).
    void ForgetJoint(const b2Joint* joint);
    // The world goes: everything kept about its bodies, joints and contacts goes with it.
    void Clear()
    {
        m_Extra.clear();
        m_JointExtra.clear();
        m_StepComplete = true;
        DetachContacts();
    }

    // One step of `world`. `workers` < 0 uses the job queue's worker count, 0 solves
    // every island on this thread. Wheel joints are solved with the contacts; a
    // world holding a joint of another kind steps through the library.
    void Step(b2World& world, float dt, int32_t velocityIterations, int32_t positionIterations, const PhysicsTuning2D& tuning,
        int workers = -1);
    // One step of `world` by the library's serial operations (the job options'
    // fall-back); a body made asleep loses its mark with the first solve, as in our
    // step. The time-of-impact phase is the one of our step, run on this thread
    // over the same contacts: those made with a bullet (the library's own would
    // also take every body against a static or kinematic one), so that the two
    // steps give the same states.
    void LibraryStep(b2World& world, float dt, int32_t velocityIterations, int32_t positionIterations, const PhysicsTuning2D& tuning);
    // The time-of-impact queries of the last step's continuous phase.
    int GetImpactQueryCount() const { return m_ImpactQueryCount; }

    // The islands of the last step, the batches they were gathered in and the jobs
    // those were solved in (1: all on this thread).
    int GetIslandCount() const { return m_IslandCount; }
    int GetBatchCount() const { return m_SolverCount; }
    int GetJobCount() const { return m_JobCount; }
    // Whether the last step's continuous phase found no more impacts (false: the
    // world sub-steps and the next step goes on with them, without a discrete solve).
    bool GetStepComplete() const { return m_StepComplete; }
    // The impacts the last step resolved, and the largest of their islands.
    int GetImpactCount() const { return m_ImpactCount; }
    struct IslandSize
    {
        int bodies = 0, contacts = 0;
    };
    IslandSize GetLargestImpactIsland() const { return m_LargestImpactIsland; }
    // Whether the last step went through the library (a joint of another kind than the wheel).
    bool GetLastStepWasLibrary() const { return m_LastStepWasLibrary; }
    // The discrete solve's scratch memory, between steps.
    const step2d::b2StackAllocator& GetScratch() const { return m_Scratch; }

    struct SolverBody
    {
        b2Body* body;
        b2Vec2 c, c0, v, localCenter, force;
        float a, a0, w, torque;
        float invMass, invI;
        float sleepTime;
        bool moves;  // dynamic or kinematic: integrated and written back
        bool dynamic;
        bool bullet;
        bool proxiesOut; // a proxy of its fixtures needs the broad phase's move
        bool keepSleep;  // its sleep time needs books of its own (made on the calling thread)
    };
    struct SolverPoint
    {
        b2Vec2 rA, rB;
        float normalImpulse, tangentImpulse;
        float normalMass, tangentMass, velocityBias;
    };
    struct SolverContact
    {
        b2Contact* contact;
        int32_t a, b;  // the bodies' slots in the island's solver bodies
        b2Vec2 normal;
        float friction, restitution, threshold, tangentSpeed;
        float radiusA, radiusB;
        // The points the velocity pass solves: one of two when they are too alike
        // to solve together (the position pass takes every point of the manifold).
        int32_t pointCount;
        SolverPoint points[b2_maxManifoldPoints];
        // Two points: their normal masses as one matrix, and its inverse.
        b2Mat22 K, normalMass;
    };
    // What the step works out beside a contact (the contact keeps only its index):
    // the manifold made ahead for given poses, the world manifold for the listener
    // at given poses, and the manifold before this step's update.
    struct ContactSlot
    {
        const b2Contact* contact = nullptr;
        b2WorldManifold world;
        b2Transform worldA, worldB;
        b2Manifold old;
        b2Manifold ready; // only while a world of other shapes takes the library's update
        b2Transform readyA, readyB;
    };
    // What the step keeps beside a wheel joint from step to step: the impulses its
    // solve accumulated (the next step's warm start), and what it was made with, so
    // that a joint made at a freed one's address does not take its impulses.
    struct JointExtra
    {
        b2WheelJoint* joint = nullptr;
        const b2Body* bodyA = nullptr;
        const b2Body* bodyB = nullptr;
        b2Vec2 localAnchorA{0.0f, 0.0f}, localAnchorB{0.0f, 0.0f}, localAxisA{0.0f, 0.0f};
        float impulse = 0.0f, springImpulse = 0.0f, motorImpulse = 0.0f, lowerImpulse = 0.0f, upperImpulse = 0.0f;
        uint32_t seen = 0; // the last step that found it in the world
    };
    // A wheel joint's constraint in an island solve: body B's anchor held on the
    // line through body A's anchor along A's axis; along the axis a spring, a limit,
    // and about it a motor, each when the joint has one.
    struct SolverJoint
    {
        JointExtra* extra;
        int32_t a, b; // the bodies' slots in the batch's solver bodies
        b2Vec2 localAnchorA, localAnchorB, localCenterA, localCenterB, localXAxisA, localYAxisA;
        float invMassA, invMassB, invIA, invIB;
        b2Vec2 ax, ay;
        float sAx, sBx, sAy, sBy;
        float mass, axialMass, springMass, motorMass, bias, gamma;
        float impulse, springImpulse, motorImpulse, lowerImpulse, upperImpulse;
        float translation, lower, upper, motorSpeed, maxMotorImpulse;
        bool limit, motor;
    };
    struct Island
    {
        int32_t firstBody, bodyCount, firstContact, contactCount;
        float minSleepTime;
        int32_t firstMovingBody, movingBodyCount; // in the island search's list of moving bodies
        int32_t sleepsToKeep; // bodies whose sleep time needs books of their own
        bool positionSolved;
        bool sleeps;
        int32_t firstJoint, jointCount;
    };
    // A contact the island search took, its island, the indices of the body it was
    // taken from and of the other (-1 for a static one), whether the first is the
    // contact's body A, and for a contact with a static body that body and the
    // number of its copy among the island's.
    struct IslandContact
    {
        b2Contact* contact;
        int32_t island;
        int32_t staticCopy;
        int32_t self, other;
        b2Body* staticBody;
        bool selfIsA;
    };
    // A joint the island search took, as a contact.
    struct IslandJoint
    {
        JointExtra* joint;
        int32_t island;
        int32_t staticCopy;
        int32_t self, other;
        b2Body* staticBody;
        bool selfIsA;
    };

    // The contact's world manifold at its bodies' present poses: the one the workers
    // made for those poses when there is one, else worked out now.
    static void GetWorldManifold(const b2Contact& contact, b2WorldManifold& out);
    // The contact pass's books kept inside the contact, or null for contacts of
    // other shapes (edges, chains), which keep none.
    static ContactExtra2D* ExtraOf(b2Contact* contact);

    // The contacts of our kinds of the world this step works on, in the order they
    // were made (null where one went), kept as they come and go so that a step
    // lists them without walking the library's list of contacts.
    struct ContactArray
    {
        const b2World* world = nullptr;
        std::vector<ContactSlot>* slots = nullptr; // the step's table
        std::vector<b2Contact*> contacts;
        size_t gaps = 0;
        // Closes the gaps, keeping the order.
        void Compact();
    };

private:
    // The world's contacts start to be kept in the array, or stop.
    void AttachContacts(const b2World& world);
    void DetachContacts();
    struct BodyExtra
    {
        float sleepTime = 0.0f;
    };
    // Books for each wheel joint of the world, made here before the jobs read them;
    // false when a joint of another kind is in it.
    bool ListJoints(b2World& world);
    // The island search over the bodies' links; `found` (island index) is told of each island once it is complete.
    template <typename FoundIsland>
    void BuildIslands(b2World& world, int workers, FoundIsland&& found);
    // The scratch arrays the island search took, given back once the solve is done.
    void GiveBackScratch();
    // A solver body's pose, velocities, masses, force and torque from its library body.
    void FillSolverBody(SolverBody& s) const;
    // The manifolds the library's contact update is about to ask for, made on the
    // workers first; the update takes each one made for the same poses.
    void PrecomputeManifolds(b2World& world, int workers);
    // The library's collision update of every contact in jobs; what changes the
    // world's shared state (destruction, wakes, the listener) after them, in contact order.
    void CollideContacts(b2World& world, int workers);
    // The time-of-impact phase: the earliest impact of a bullet's contact, found in
    // jobs, resolved as a small island on this thread, again until none is left
    // (or one, when the world sub-steps).
    void ContinuousPhase(b2World& world, int workers);
    // The contacts made between a bullet and no sensor, in the array's order (a
    // contact stays continuous, or not, whatever its bodies' bullet flags become).
    void ListContinuousContacts(const b2World& world);
    static bool IsContinuous(const b2Contact& c);
    // The fraction of the step at which the contact's shapes first touch (1: not
    // before its end), cached in the contact; read-only on the bodies.
    float ImpactFraction(b2Contact& c) const;
    struct ContinuousBody
    {
        int32_t islandIndex;
        bool island;
    };
    ContinuousBody& ContinuousBodyOf(const b2Body& b);
    void WakeForImpact(b2Body& b);
    void AddImpactBody(b2Body& b);
    // The impact's two bodies and the contacts and bodies reached from them at `alpha`.
    void BuildImpactIsland(b2Contact& impact, float alpha, b2ContactListener* listener);
    // The impact island over the rest of the step, `h`.
    void SolveImpactIsland(float h, b2ContactListener* listener, int workers);
    void IntegrateImpactBody(SolverBody& s, float h) const;
    struct ProxyMove
    {
        int32 proxyId;
        b2AABB aabb;
        b2Vec2 displacement;
    };
    void SynchronizeImpactBody(b2Body& body, std::vector<ProxyMove>& moves);
    friend class b2ClearContinuousFlagsTask;
    friend class b2ClearContinuousBodyIslandFlagsTask;
    friend class b2ClearContinuousContactIslandFlagsTask;
    friend class b2FindMinimumContactTask;
    friend class b2SolveContinuousIslandIntegrationPositionsTask;
    friend class b2SynchronizeContinuousFixturesTask;
    friend class b2ContactsCollideTask;
    friend class b2FindNewContactsTask;
    friend class b2SynchronizeFixturesTask;
    friend class b2UpdateTriggerContactsTask;
    friend class b2ClearBodyForcesTask;
    friend class b2IslandDiscreteSolver;
    friend class b2ClearFlagsTask;
    friend class b2ClearBodyIslandFlagsTask;
    friend class b2InitializeContactSolverTask;
    friend class b2WarmStartContactSolverTask;
    friend class b2InitializeVelocityJointConstraintsTask;
    friend class b2SolveVelocityConstraintsTask;
    friend class b2StoreConstraintImpulsesTask;
    friend class b2SolveDiscreteIslandIntegratePosesTask;
    friend class b2SolvePositionConstraintsTask;
    friend class b2PrepareDiscreteIslandContactIndexTask;
    friend class b2PrepareDiscreteIslandJointIndexTask;
    friend class b2PrepareDiscreteIslandBodyIndexTask;
    friend class b2SolveDiscreteIslandVelocitiesTask;
    friend class b2InitializeVelocityConstraintsTask;
    friend class b2SolveDiscreteIslandWritePosesTask;
    friend class b2ReportPostSolveTask;
    friend class b2SolveDiscreteIslandBodySleepTask;

    // Discrete solve in job mode: islands found here, gathered into batches, each
    // batch solved by a chain of jobs while the search goes on.
    void SolveDiscrete(b2World& world, int workers);
    // The new-contact search of the moved proxies, its tests in jobs.
    void FindNewContacts(b2World& world, int workers);
    // The proxy moves the jobs listed (lists 0..`lists` - 1), sorted when asked.
    void MergeProxyMoves(b2BroadPhase& broadPhase, int lists);
    // Sensor contacts of awake bodies brought up to date with the listener at the end of the step.
    void UpdateTriggerContacts(b2World& world);
    // The solvers of a step, kept from step to step with their memory.
    b2IslandDiscreteSolver& TakeSolver();
    std::vector<b2IslandDiscreteSolver*> m_Solvers;
    int m_SolverCount = 0;
    int m_Workers = 0;
    float m_DtRatio = 1.0f;
    bool m_WarmStarting = true;
    // The step's parameters, read by the island jobs.
    b2Vec2 m_Gravity{0.0f, 0.0f};
    float m_Dt = 0.0f;
    int32_t m_VelocityIterations = 8;
    int32_t m_PositionIterations = 3;
    const PhysicsTuning2D* m_Tuning = nullptr;
    b2World* m_World = nullptr;
    const b2BroadPhase* m_BroadPhase = nullptr;

    // Its values are written by the island jobs, each for its own bodies; entries
    // are made on the calling thread only.
    mutable std::unordered_map<const b2Body*, BodyExtra> m_Extra;
    // Each wheel joint's books: found by the jobs (entries are made and removed on
    // the calling thread, between steps' jobs), written by the solve of its island.
    std::unordered_map<const b2Joint*, JointExtra> m_JointExtra;
    uint32_t m_JointStamp = 0;

    // Every body of the world this step, the moving ones first (a body keeps its
    // index in the library's island index): 0 not yet reached, 1 waiting in an
    // island's stack, 2 done; and, once in an island, its slot among the island's
    // solver bodies. The search reads its links, listed ahead in jobs.
    struct BodyState
    {
        int32_t state;
        int32_t islandSlot; // among the step's solver bodies, -1 once its solver has it
        int32_t linkList, firstLink, linkCount; // in m_Links[linkList]
        bool seed; // awake, enabled and moving: may start an island
    };
    // A contact that holds a moving body in its island (enabled, touching, no
    // sensor, a dynamic body at one end), in the order of the body's contact list;
    // then each joint to an enabled body, in the order of its joint list.
    struct Link
    {
        b2Contact* contact; // null for a joint's
        b2Body* otherBody;
        int32_t other; // the other body's index, -1 for a static one
        bool selfIsA;  // the body whose link it is is the contact's (the joint's) body A
        JointExtra* joint = nullptr;
    };
    // Walks the world's bodies into m_Bodies' order and their indices (a job of the contact update).
    void ListBodies(const b2World& world);
    // The links of a run of bodies, and whether each may start an island.
    void ListLinks(const JobRange& range, unsigned list);
    // The dynamic and kinematic bodies (the first m_MovingBodyCount), then the static ones.
    std::vector<b2Body*> m_BodyList;
    int32_t m_MovingBodyCount = 0;
    std::vector<BodyState> m_BodyStates;
    static constexpr unsigned kMaxLinkLists = 16;
    std::vector<Link> m_Links[kMaxLinkLists];
    // The discrete solve's scratch arrays, taken from m_Scratch for one solve with
    // room for the most it can need (a static body is copied once per contact it has).
    // What the island search found: the islands' moving bodies and their contacts, island after island.
    step2d::b2ScratchArray<b2Body*> m_IslandBodies;
    step2d::b2ScratchArray<IslandContact> m_IslandContactList;
    // Each solver body's library body, batch after batch.
    step2d::b2ScratchArray<b2Body*> m_BatchBodies;
    // Each island contact's bodies among its batch's solver bodies.
    struct IndexPair
    {
        int32_t first, second;
    };
    step2d::b2ScratchArray<IndexPair> m_ContactIndices;
    // The joints the search took, island after island, and their bodies among their batch's.
    step2d::b2ScratchArray<IslandJoint> m_IslandJointList;
    step2d::b2ScratchArray<IndexPair> m_JointIndices;
    // Indices of the bodies waiting in the island search.
    step2d::b2ScratchArray<int32_t> m_Stack;
    // The islands' solver bodies (positions and velocities), island after island
    // (the first m_SolverBodyCount are this step's).
    step2d::b2ScratchArray<SolverBody> m_Bodies;
    int32_t m_SolverBodyCount = 0;
    step2d::b2ScratchArray<Island> m_Islands;
    int m_IslandCount = 0;
    // Keeps its buffer from solve to solve: a steady step takes no memory.
    step2d::b2StackAllocator m_Scratch;
    // The continuous phase's books: its contacts, its state of each body (by the
    // body's index in m_BodyList), the impact island (room for 64 bodies, 32 contacts).
    static constexpr size_t kMaxImpactBodies = 64;
    static constexpr size_t kMaxImpactContacts = 32;
    std::vector<b2Contact*> m_ContinuousContacts;
    std::vector<ContinuousBody> m_ContinuousBodies;
    std::vector<b2Body*> m_ImpactBodies;
    std::vector<b2Contact*> m_ImpactContacts;
    std::vector<std::pair<int32_t, int32_t>> m_ImpactIndices; // each island contact's bodies' island slots
    std::vector<SolverBody> m_ImpactSolverBodies = std::vector<SolverBody>(kMaxImpactBodies);
    std::vector<SolverContact> m_ImpactSolverContacts = std::vector<SolverContact>(kMaxImpactContacts);
    std::vector<ProxyMove> m_ProxyMoves[kMaxJobRanges]; // one list per job range
    std::vector<ProxyMove> m_SortedMoves;
    // Candidates of the new-contact search: one list per job range.
    struct NewContact
    {
        b2FixtureProxy* a;
        b2FixtureProxy* b;
    };
    std::vector<NewContact> m_NewContacts[kMaxJobRanges];
    std::vector<NewContact> m_SortedContacts;
    // Sensor contacts the trigger refresh takes: one list per job range.
    std::vector<b2Contact*> m_Triggers[kMaxJobRanges];
    // False when the last step's sub-step left impacts to resolve (the world's own
    // flag follows it, whichever step ran).
    bool m_StepComplete = true;
    // The continuous phase's new-contact search is the library's (the serial fall-back).
    bool m_LibrarySearch = false;
    mutable std::atomic<int> m_ImpactQueryCount{0};
    int m_ImpactCount = 0;
    IslandSize m_LargestImpactIsland;
    ContactArray m_ContactArray;
    std::vector<b2Contact*> m_Narrow;
    std::vector<ContactSlot> m_Slots; // by the contact's place in m_Narrow
    std::vector<uint8_t> m_Deferred;
    // The books of the engine's own listener, when it is the world's: its
    // pre-solve and post-solve are run in the jobs (they write only their contact's
    // entry and the pair's enabled byte, which this thread sets in contact order).
    PhysicsContacts2D* m_Books = nullptr;
    std::vector<ContactPair2D*> m_EnabledPairs; // written by this thread in the contact update
    int m_JobCount = 0;
    bool m_LastStepWasLibrary = false;
};
