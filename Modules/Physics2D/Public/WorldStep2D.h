#pragma once
// The engine's own step of a 2D world, used when the job options ask for
// multithreading: the library's contact update, then islands of touching bodies
// solved by our contact solver (island batches in jobs), sleep kept per body, a
// time-of-impact phase for bullet bodies, and forces cleared. The island jobs write
// their own bodies' poses and velocities; what the islands share (the broad phase,
// the listener) changes on the calling thread, in island order, so the result
// does not depend on the number of workers. The engine's own contact books are
// the exception: their pre-solve and post-solve write only the contact's own
// entry, so the jobs keep them, and the calling thread sets what pairs share.
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include <box2d/box2d.h>

struct JobRange;
struct PhysicsTuning2D;
struct ContactExtra2D;
struct ContactPair2D;
class PhysicsContacts2D;

class WorldStep2D
{
public:
    WorldStep2D() = default;
    WorldStep2D(const WorldStep2D&) = delete;
    WorldStep2D& operator=(const WorldStep2D&) = delete;
    ~WorldStep2D() { DetachContacts(); }

    // The body leaves the world: its sleep time goes.
    void Forget(const b2Body* body);
    // The world goes: everything kept about its bodies and contacts goes with it.
    void Clear()
    {
        m_Extra.clear();
        m_StepComplete = true;
        DetachContacts();
    }

    // One step of `world`. `workers` < 0 uses the job queue's worker count, 0 solves
    // every island on this thread. A world with joints steps through the library
    // (joints are solved only inside its own step).
    void Step(b2World& world, float dt, int32_t velocityIterations, int32_t positionIterations, const PhysicsTuning2D& tuning,
        int workers = -1);

    // The islands of the last step and the jobs they were solved in.
    int GetIslandCount() const { return int(m_Islands.size()); }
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
    // Whether the last step went through the library (a world with joints).
    bool GetLastStepWasLibrary() const { return m_LastStepWasLibrary; }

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
        int32_t pointCount;
        SolverPoint points[b2_maxManifoldPoints];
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
    struct Island
    {
        int32_t firstBody, bodyCount, firstContact, contactCount;
        float minSleepTime;
        int32_t firstMovingBody, movingBodyCount; // in the island search's list of moving bodies
        int32_t sleepsToKeep; // bodies whose sleep time needs books of their own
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
    // The island search over the bodies' links; `found` (island index) is told of each island once it is complete.
    template <typename FoundIsland>
    void BuildIslands(b2World& world, int workers, FoundIsland&& found);
    // A solver body's pose, velocities, masses, force and torque from its library body.
    void FillSolverBody(SolverBody& s) const;
    // The manifolds the library's contact update is about to ask for, made on the
    // workers first; the update takes each one made for the same poses.
    void PrecomputeManifolds(b2World& world, int workers);
    // The library's collision update of every contact in jobs; what changes the
    // world's shared state (destruction, wakes, the listener) after them, in contact order.
    void CollideContacts(b2World& world, int workers);
    void SolveIsland(Island& island) const;
    // The listener's impulses of a run of solved islands (none when the books took them in the jobs).
    void ReportImpulses(int32_t firstIsland, int32_t islandCount, b2ContactListener* listener) const;
    // The broad-phase moves of the proxies the island jobs found out of their boxes, in island order.
    void MoveProxies(b2BroadPhase& broadPhase) const;
    // The time-of-impact phase: the earliest impact of a bullet's contact, found in
    // jobs, resolved as a small island on this thread, again until none is left
    // (or one, when the world sub-steps).
    void ContinuousPhase(b2World& world, int workers);
    // The contacts that involve a bullet and no sensor, in the array's order.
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
    friend struct b2ClearContinuousBodyIslandFlagsTask;
    friend struct b2ClearContinuousContactIslandFlagsTask;
    friend struct b2FindMinimumContactTask;
    friend struct b2SolveContinuousIslandIntegrationPositionsTask;
    friend struct b2SynchronizeContinuousFixturesTask;

    friend struct WorldStep2DJob;
    // The step's parameters, read by the island jobs.
    b2Vec2 m_Gravity{0.0f, 0.0f};
    float m_Dt = 0.0f;
    int32_t m_VelocityIterations = 8;
    int32_t m_PositionIterations = 3;
    const PhysicsTuning2D* m_Tuning = nullptr;
    const b2BroadPhase* m_BroadPhase = nullptr;

    // Its values are written by the island jobs, each for its own bodies; entries
    // are made on the calling thread only.
    mutable std::unordered_map<const b2Body*, BodyExtra> m_Extra;

    // Every body of the world this step, in the world's order (a body keeps its
    // index in the library's island index): 0 not yet reached, 1 waiting in an
    // island's stack, 2 done; and, once in an island, its slot among the island's
    // solver bodies. The search reads its links, listed ahead in jobs.
    struct BodyState
    {
        int32_t state;
        int32_t islandSlot;
        int32_t linkList, firstLink, linkCount; // in m_Links[linkList]
        bool seed; // awake, enabled and moving: may start an island
    };
    // A contact that holds a moving body in its island (enabled, touching, no
    // sensor), in the order of the body's contact list.
    struct Link
    {
        b2Contact* contact;
        int32_t other; // the other body's index, -1 for a static one
    };
    // Walks the world's bodies into m_Bodies' order and their indices (a job of the contact update).
    void ListBodies(const b2World& world);
    // The links of a run of bodies, and whether each may start an island.
    void ListLinks(const JobRange& range, unsigned list);
    friend struct LinkJob;
    std::vector<b2Body*> m_BodyList;
    std::vector<BodyState> m_BodyStates;
    static constexpr unsigned kMaxLinkLists = 16;
    std::vector<Link> m_Links[kMaxLinkLists];
    // The island slot of a body the island search reached (read by the island jobs).
    int32_t SlotOf(const b2Body* body) const;
    // What the island search found: the islands' moving bodies and their contacts, island after island.
    std::vector<b2Body*> m_IslandBodies;
    std::vector<b2Contact*> m_IslandContactList;
    // Indices of the bodies waiting in the island search.
    std::vector<int32_t> m_Stack;
    // The islands' bodies and contacts, island after island (room for the most a
    // step can have; the first m_SolverBodyCount bodies are this step's).
    mutable std::vector<SolverBody> m_Bodies;
    mutable std::vector<SolverContact> m_Contacts;
    int32_t m_SolverBodyCount = 0;
    struct SolverBodyRange
    {
        const SolverBody *first, *last;
        const SolverBody* begin() const { return first; }
        const SolverBody* end() const { return last; }
    };
    SolverBodyRange SolverBodies() const { return {m_Bodies.data(), m_Bodies.data() + m_SolverBodyCount}; }
    std::vector<Island> m_Islands;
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
    std::vector<ProxyMove> m_ProxyMoves[16]; // one list per job range
    std::vector<ProxyMove> m_SortedMoves;
    // False when the last step's sub-step left impacts to resolve.
    bool m_StepComplete = true;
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
