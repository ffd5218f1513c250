// The physics kit over Bullet: start-up, contact and trigger reports in order,
// queries with layers, triggers and the caller's filters; the kit callbacks
// (log entries, tasks as jobs) and the cooked-data stream and material values.
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Modules/Physics/Kit/PxKit.h"
#include "Modules/Physics/PhysicMaterial.h"
#include "Modules/Physics/PhysicsKitHandles.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/nxmemorystream.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Misc/GameObjectUtility.h"

using namespace physx;

namespace
{
// Every log entry: its text, mode, file and line.
struct Entry
{
    std::string message;
    uint32_t mode;
    std::string file;
    int line;
};

// Collects log entries for as long as it lives. The registered listener is a static function and
// finds its capture through s_Current, so two captures must not overlap: the later one would take
// the entries, and the first to end would clear the pointer.
class EntryCapture
{
public:
    EntryCapture() { GetGlobalCallbacks().logMessage.Register(&Listener); s_Current = this; }
    ~EntryCapture() { GetGlobalCallbacks().logMessage.Unregister(&Listener); s_Current = nullptr; }
    std::vector<Entry> entries;

private:
    static void Listener(const LogEntryData& entry, LogType, bool)
    {
        // Registration comes before s_Current is set, and an entry arriving in between is dropped
        // here.
        if (s_Current != nullptr)
            s_Current->entries.push_back({entry.message, entry.mode, entry.file, entry.line});
    }
    static inline EntryCapture* s_Current = nullptr;
};

// The kit the physics manager started with the engine (one foundation per process).
struct Kit
{
    PxFoundation* foundation = nullptr;
    PxPhysics* physics = nullptr;
    PxMaterial* material = nullptr;
    static Kit& Get()
    {
        // The object is static but its fields are read again from the handles on each call, so a
        // caller gets the handles as they are now.
        static Kit kit;
        PhysicsKitHandles& h = GetPhysicsKitHandles();
        kit.foundation = h.foundation;
        kit.physics = h.physics;
        // Asks for one material at most, which is the kit's first, the default one. Shapes made
        // through Add use it, so a test that changes it must put it back.
        if (kit.physics != nullptr)
            kit.physics->getMaterials(&kit.material, 1);
        return kit;
    }
};

// Records every report as one line, in the order the callback gets them.
struct Recorder : PxSimulationEventCallback
{
    std::vector<std::string> log;
    void onConstraintBreak(PxConstraintInfo*, PxU32 count) override { log.push_back("break " + std::to_string(count)); }
    void onContact(const PxContactPairHeader& header, const PxContactPair* pairs, PxU32 count) override
    {
        for (PxU32 i = 0; i < count; ++i)
        {
            // The events are compared as a whole value, not as bits, and whatever is neither found
            // nor persists is written as lost.
            const char* what = pairs[i].events == eNOTIFY_TOUCH_FOUND ? "found" : pairs[i].events == eNOTIFY_TOUCH_PERSISTS ? "persists" : "lost";
            std::string line = std::string("contact ") + what;
            // A missing actor or a touching pair without points adds a word to the line. The line
            // then no longer equals the text a test expects, so the fault shows without a check in
            // each test.
            if (header.actors[0] == nullptr || header.actors[1] == nullptr)
                line += " no-actor";
            // A lost pair has nothing left to touch, so it may come without points.
            if (pairs[i].events != eNOTIFY_TOUCH_LOST && pairs[i].points.empty())
                line += " no-points";
            log.push_back(line);
        }
    }
    // The trigger shape's userData is read as a C string, so shapes that reach this callback must
    // carry a name. Add sets one, empty by default.
    void onTrigger(PxTriggerPair* pairs, PxU32 count) override
    {
        for (PxU32 i = 0; i < count; ++i)
            log.push_back(std::string("trigger ") + (pairs[i].status == eNOTIFY_TOUCH_FOUND ? "found" : "lost") + " " +
                static_cast<const char*>(pairs[i].triggerShape->userData));
    }
    // Runs of the same line collapse to one, so that the order reads plainly.
    std::vector<std::string> Runs() const
    {
        // Found, persists, persists, lost becomes found, persists, lost. A line that comes back
        // after another one starts a new run and is kept.
        std::vector<std::string> runs;
        for (const std::string& l : log)
            if (runs.empty() || runs.back() != l)
                runs.push_back(l);
        return runs;
    }
};

// Gives each test a scene of its own on the shared kit, with the recorder as its callback. Actors
// made through Add are released in TearDown; those a test makes directly are its own to release.
class PhysicsKitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        m_Kit = &Kit::Get();
        ASSERT_NE(m_Kit->physics, nullptr);
        PxSceneDesc desc;
        // The scene's tasks go to the engine's job dispatcher, the same one the callback tests
        // below use.
        desc.cpuDispatcher = &GetPhysicsKitHandles().dispatcher;
        m_Scene = m_Kit->physics->createScene(desc);
        m_Scene->setSimulationEventCallback(&m_Recorder);
    }
    void TearDown() override
    {
        // Actors are released before the scene that holds them.
        for (PxRigidActor* a : m_Actors)
            a->release();
        m_Scene->release();
    }
    // Makes an actor with one shape, puts it in the scene and keeps it for TearDown. The layer
    // becomes a single bit in word 0, so layer 2 is stored as 4 and can be tested against a
    // query's mask.
    PxRigidActor* Add(bool dynamic, const PxVec3& at, const PxGeometry& g, PxU32 layer = 0, bool trigger = false, const char* name = "")
    {
        PxRigidActor* actor = dynamic ? static_cast<PxRigidActor*>(m_Kit->physics->createRigidDynamic(PxTransform(at)))
                                      : m_Kit->physics->createRigidStatic(PxTransform(at));
        // A shape is either a trigger or a simulated one, never both; either kind can be found by
        // queries.
        PxShape* shape = actor->createShape(g, *m_Kit->material,
            trigger ? (eTRIGGER_SHAPE | eSCENE_QUERY_SHAPE) : (eSIMULATION_SHAPE | eSCENE_QUERY_SHAPE));
        EXPECT_NE(shape, nullptr);
        PxFilterData f;
        f.word0 = 1u << layer;
        shape->setQueryFilterData(f);
        shape->setSimulationFilterData(f);
        // The pointer itself is stored, so the name must outlive the shape. The tests pass string
        // literals.
        shape->userData = const_cast<char*>(name);
        m_Scene->addActor(*actor);
        m_Actors.push_back(actor);
        return actor;
    }
    // Runs steps of 0.02 seconds, so 50 make a second. fetchResults(true) waits for the step to
    // end, and the next one starts after that.
    void Step(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            m_Scene->simulate(0.02f);
            m_Scene->fetchResults(true);
        }
    }
    Kit* m_Kit = nullptr;
    PxScene* m_Scene = nullptr;
    Recorder m_Recorder;
    std::vector<PxRigidActor*> m_Actors;
};

TEST_F(PhysicsKitTest, StartUpRefusesWrongVersionsAndBadShapes)
{
    EntryCapture capture;
    PhysicsKitHandles& h = GetPhysicsKitHandles();
    EXPECT_EQ(PxCreateFoundation(0x01000001, h.allocator, h.errors), nullptr);
    // A second foundation is refused while the first lives.
    EXPECT_EQ(PxCreateFoundation(PX_FOUNDATION_VERSION, h.allocator, h.errors), nullptr);
    EXPECT_EQ(PxCreatePhysics(0x03030000, *m_Kit->foundation, PxTolerancesScale()), nullptr);
    EXPECT_TRUE(PxInitExtensions(*m_Kit->physics));
    // This actor never enters a scene. It is there to be offered the bad shapes and must still
    // have none at the end.
    PxRigidStatic* actor = m_Kit->physics->createRigidStatic(PxTransform(PxVec3()));
    // One bad value in each: a zero extent, a negative radius, a half height that is not a number,
    // and an infinite extent.
    const PxGeometry bad[] = {PxGeometry::Box(PxVec3(0, 1, 1)), PxGeometry::Sphere(-1), PxGeometry::Capsule(0.5f, NAN),
        PxGeometry::Box(PxVec3(INFINITY, 1, 1))};
    for (const PxGeometry& g : bad)
        EXPECT_EQ(actor->createShape(g, *m_Kit->material), nullptr);
    EXPECT_EQ(actor->getNbShapes(), 0u);
    actor->release();
    // Seven refusals, one entry for each: three from the calls that create a foundation or the
    // physics object, and four from the shapes. PxInitExtensions succeeds and adds none.
    ASSERT_EQ(capture.entries.size(), 7u);
    for (const Entry& e : capture.entries)
    {
        EXPECT_EQ(e.mode, uint32_t(kError)) << e.message;
        // Searching backwards from position 0 can match at the very start alone, so this checks
        // the prefix.
        EXPECT_EQ(e.message.rfind("[Physics.PhysX] ", 0), 0u) << e.message;
    }
}

TEST_F(PhysicsKitTest, AFallingBoxReportsFoundThenPersistsThenLostAndSleeps)
{
    Add(false, PxVec3(0, 0, 0), PxGeometry::Box(PxVec3(5, 0.5f, 5)));
    PxRigidActor* box = Add(true, PxVec3(0, 2, 0), PxGeometry::Box(PxVec3(0.5f, 0.5f, 0.5f)));
    PxSimulationStatistics stats;
    m_Scene->getSimulationStatistics(stats);
    EXPECT_EQ(stats.nbStaticBodies, 1u);
    EXPECT_EQ(stats.nbDynamicBodies, 1u);
    EXPECT_EQ(m_Scene->getNbActors(), 2u);

    // Six seconds, enough for the fall, the settling and the wait before sleep.
    Step(300);
    EXPECT_TRUE(box->isSleeping());
    // The floor's top is at 0.5 and the box's half height is 0.5, so its centre rests at 1.
    EXPECT_NEAR(box->getGlobalPose().p.y, 1.0f, 0.05f);
    EXPECT_GE(m_Recorder.log.size(), 2u);
    // Lifted clear of the floor, the pair is lost once.
    box->setGlobalPose(PxTransform(PxVec3(0, 5, 0)));
    Step(1);
    // The number of persists lines depends on when the box falls asleep, so the runs are compared
    // and not the raw log.
    EXPECT_EQ(m_Recorder.Runs(), (std::vector<std::string>{"contact found", "contact persists", "contact lost"}));
    // Setting the pose of a sleeping body has to wake it, or it would hang in the air.
    EXPECT_FALSE(box->isSleeping());
}

// Each of many pairs is told against its own last step: the pairs that go on, those
// that end (told last) and those that begin, interleaved among the floor's pairs.
TEST_F(PhysicsKitTest, ManyPairsEachKeepTheirOwnEvents)
{
    // The floor's top is at 0.5 and the boxes start at 0.98 with a half height of 0.5, so they
    // begin 0.02 deep in it and touch from the first step. They stand 3 apart and do not meet each
    // other.
    Add(false, PxVec3(0, 0, 0), PxGeometry::Box(PxVec3(20, 0.5f, 20)));
    std::vector<PxRigidActor*> boxes;
    for (int i = 0; i < 6; ++i)
        boxes.push_back(Add(true, PxVec3(3.0f * float(i), 0.98f, 0), PxGeometry::Box(PxVec3(0.5f, 0.5f, 0.5f))));
    // Takes the six pairs past their found reports, so that the next step has persists alone.
    Step(5);
    // Clears the log, runs one step and counts the equal lines, which gives the events of that
    // step without the earlier ones.
    const auto stepCounts = [this] {
        m_Recorder.log.clear();
        Step(1);
        std::map<std::string, int> counts;
        for (const std::string& line : m_Recorder.log)
            ++counts[line];
        return counts;
    };
    EXPECT_EQ(stepCounts(), (std::map<std::string, int>{{"contact persists", 6}}));

    // Boxes 0, 2 and 4 are lifted, so lost pairs lie between ones that go on.
    for (int i = 0; i < 6; i += 2)
        boxes[i]->setGlobalPose(PxTransform(PxVec3(3.0f * float(i), 8.0f, 0)));
    // The new boxes stand at x 1.5 and 7.5 and at z 4, clear of the old row, so each makes one
    // pair, with the floor.
    for (int i = 0; i < 2; ++i)
        Add(true, PxVec3(1.5f + 6.0f * float(i), 0.98f, 4.0f), PxGeometry::Box(PxVec3(0.5f, 0.5f, 0.5f)));
    EXPECT_EQ(stepCounts(), (std::map<std::string, int>{{"contact found", 2}, {"contact lost", 3}, {"contact persists", 3}}));
    // From the first lost line to the end, the count of lost lines must equal the count of all
    // lines, so no other event may follow.
    const auto firstLost = std::find(m_Recorder.log.begin(), m_Recorder.log.end(), "contact lost");
    EXPECT_EQ(std::count(firstLost, m_Recorder.log.end(), "contact lost"), m_Recorder.log.end() - firstLost) << "ended pairs come last";
}

TEST_F(PhysicsKitTest, ATriggerReportsOnlyFoundAndLostWithTheTriggerShapeFirst)
{
    Add(false, PxVec3(0, 0, 0), PxGeometry::Box(PxVec3(1, 1, 1)), 0, true, "zone");
    PxRigidActor* ball = Add(true, PxVec3(0, 3, 0), PxGeometry::Sphere(0.25f), 0, false, "ball");
    // Without gravity the ball keeps its speed of 5: in 100 steps, or 2 seconds, it covers about
    // 10 from y 3, well through the zone between -1 and 1.
    m_Scene->setGravity(PxVec3(0, 0, 0));
    ball->setLinearVelocity(PxVec3(0, -5, 0));
    Step(100);
    // The ball passed through: a trigger has no response.
    EXPECT_LT(ball->getGlobalPose().p.y, -2.0f);
    // The raw log is compared here, not its runs, so a repeated found or a report while the ball
    // is inside would fail.
    EXPECT_EQ(m_Recorder.log, (std::vector<std::string>{"trigger found zone", "trigger lost zone"}));
}

TEST_F(PhysicsKitTest, RemovingAnActorEndsItsPairsWithoutReports)
{
    Add(false, PxVec3(0, 0, 0), PxGeometry::Box(PxVec3(5, 0.5f, 5)));
    PxRigidActor* box = Add(true, PxVec3(0, 1, 0), PxGeometry::Box(PxVec3(0.5f, 0.5f, 0.5f)));
    Step(5);
    ASSERT_FALSE(m_Recorder.log.empty());
    // The box leaves the scene but is not released, as it is still in m_Actors and TearDown does
    // that.
    m_Scene->removeActor(*box);
    // Cleared after the removal, so the check covers the two steps that follow: neither may report
    // the old pair as lost.
    m_Recorder.log.clear();
    Step(2);
    EXPECT_TRUE(m_Recorder.log.empty());
    EXPECT_EQ(m_Scene->getNbActors(), 1u);
}

TEST_F(PhysicsKitTest, AScenesActorCountsAndKinematicTargetsFollowItsActorsComingAndGoing)
{
    // A kinematic body reaches its target over the step of the scene it stands in
    // when the step runs, wherever it was when the target was set; a body gone
    // before the step leaves the step alone. The statistics count the actors as
    // they come and go.
    enum class Before
    {
        // What happens to the body around the setting of its target and the step. The loop below
        // acts on it in three places, before the target is set, right after it, and at the checks.
        eNothing,
        eEnteredAfterTheTarget,
        eMovedToTheOtherScene,
        eRemovedAndReleased,
    };
    struct Case
    {
        const char* name;
        Before before;
        bool steppedInOther; // the target is reached in the other scene's step
    };
    const Case cases[] = {
        {"in its scene", Before::eNothing, false},
        {"entering the scene after its target", Before::eEnteredAfterTheTarget, false},
        {"moved to another scene after its target", Before::eMovedToTheOtherScene, true},
        {"removed and released after its target", Before::eRemovedAndReleased, false},
    };
    PxSceneDesc desc;
    desc.cpuDispatcher = &GetPhysicsKitHandles().dispatcher;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PxScene* other = m_Kit->physics->createScene(desc);
        // Made directly and not through Add, since one case releases the body midway and TearDown
        // would release it a second time.
        PxRigidDynamic* body = m_Kit->physics->createRigidDynamic(PxTransform(PxVec3(0, 5, 0)));
        body->createShape(PxGeometry::Box(PxVec3(0.5f, 0.5f, 0.5f)), *m_Kit->material);
        body->setKinematic(true);
        PxRigidActor* ground = m_Kit->physics->createRigidStatic(PxTransform(PxVec3(0, -1, 0)));
        ground->createShape(PxGeometry::Box(PxVec3(5, 0.5f, 5)), *m_Kit->material);
        m_Scene->addActor(*ground);
        // In the entering case the target is set while the body is in no scene at all, and must be
        // kept until it enters one.
        if (c.before != Before::eEnteredAfterTheTarget)
            m_Scene->addActor(*body);
        const PxVec3 target(2, 5, 0);
        body->setKinematicTarget(PxTransform(target));
        if (c.before == Before::eEnteredAfterTheTarget)
            m_Scene->addActor(*body);
        // The body is not taken out of m_Scene first: adding it to the other scene moves it, which
        // the two counts below check.
        if (c.before == Before::eMovedToTheOtherScene)
            other->addActor(*body);
        if (c.before == Before::eRemovedAndReleased)
        {
            m_Scene->removeActor(*body);
            body->release();
            // Null marks the body as gone for the counts, the pose check and the release below.
            body = nullptr;
        }
        PxSimulationStatistics stats;
        m_Scene->getSimulationStatistics(stats);
        EXPECT_EQ(stats.nbStaticBodies, 1u);
        EXPECT_EQ(stats.nbDynamicBodies, body != nullptr && !c.steppedInOther ? 1u : 0u);
        other->getSimulationStatistics(stats);
        EXPECT_EQ(stats.nbDynamicBodies, c.steppedInOther ? 1u : 0u);
        // Both scenes step in every case, so a target left behind in the scene the body has quit
        // would be met there, even after the body's release.
        Step(1);
        other->simulate(0.02f);
        other->fetchResults(true);
        if (body != nullptr)
        {
            // One step takes the body the whole way from x 0 to x 2.
            EXPECT_NEAR(body->getGlobalPose().p.x, target.x, 1e-4f);
            body->release();
        }
        // Neither body nor ground is removed by hand before its release, so the empty counts show
        // that release also takes an actor out of its scene.
        ground->release();
        m_Scene->getSimulationStatistics(stats);
        EXPECT_EQ(stats.nbStaticBodies + stats.nbDynamicBodies, 0u) << "every actor gone";
        other->getSimulationStatistics(stats);
        EXPECT_EQ(stats.nbStaticBodies + stats.nbDynamicBodies, 0u);
        other->release();
    }
}

// The friction and bounce the contact points of a resting box took, read from
// Bullet's manifolds: a change of either shape's material reaches the points the
// step after it finds. Bullet keeps a point it does not find again as it was, so
// the ones refreshed show it, and a stale value shows in all.
TEST_F(PhysicsKitTest, AContactCombinesItsShapesMaterialsAsTheyAreAtItsStep)
{
    // The expected values come from ground friction 0.4 and bounce 0, and box friction 0.8 and
    // bounce 0.6. The average is the default: friction (0.4 + 0.8) / 2 = 0.6 and bounce 0.3. With
    // ground friction 0.2 it is 0.5. A mode set on one of the two materials wins over the other's
    // average: the minimum friction is 0.4, the maximum bounce 0.6.
    struct Case
    {
        const char* what;
        // A std::function and not a plain function pointer, because the last case captures the
        // fixture to step its scene.
        std::function<void(PxMaterial& ground, PxMaterial& box, PxMaterial& other, PxRigidActor& body)> change;
        float friction, restitution;
    } cases[] = {
        {"nothing changes", [](PxMaterial&, PxMaterial&, PxMaterial&, PxRigidActor&) {}, 0.6f, 0.3f},
        {"the ground's friction", [](PxMaterial& g, PxMaterial&, PxMaterial&, PxRigidActor&) { g.setDynamicFriction(0.2f); }, 0.5f, 0.3f},
        {"the box's bounce", [](PxMaterial&, PxMaterial& b, PxMaterial&, PxRigidActor&) { b.setRestitution(0.2f); }, 0.6f, 0.1f},
        {"the box's friction mode", [](PxMaterial&, PxMaterial& b, PxMaterial&, PxRigidActor&) { b.setFrictionCombineMode(PxCombineMode::eMIN); },
            0.4f, 0.3f},
        {"the ground's bounce mode",
            [](PxMaterial& g, PxMaterial&, PxMaterial&, PxRigidActor&) { g.setRestitutionCombineMode(PxCombineMode::eMAX); }, 0.6f, 0.6f},
        {"the box's shape takes another material",
            [](PxMaterial&, PxMaterial&, PxMaterial& o, PxRigidActor& body) {
                // The other material has friction 0 and bounce 1, so the averages with the ground
                // become 0.2 and 0.5.
                PxMaterial* m = &o;
                body.getShape(0)->setMaterials(&m, 1);
            },
            0.2f, 0.5f},
        {"the box's friction while it is out of the scene",
            [this](PxMaterial&, PxMaterial& b, PxMaterial&, PxRigidActor& body) {
                m_Scene->removeActor(body);
                b.setDynamicFriction(0.0f);
                // This step runs with the body away, so the material changes while no contact of
                // the box exists. The body is back before the step that is checked.
                Step(1);
                m_Scene->addActor(body);
            },
            0.2f, 0.3f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PxMaterial* ground = m_Kit->physics->createMaterial(0.4f, 0.4f, 0.0f);
        PxMaterial* box = m_Kit->physics->createMaterial(0.8f, 0.8f, 0.6f);
        PxMaterial* other = m_Kit->physics->createMaterial(0.0f, 0.0f, 1.0f);
        PxRigidActor* floor = m_Kit->physics->createRigidStatic(PxTransform(PxVec3(0, 0, 0)));
        floor->createShape(PxGeometry::Box(PxVec3(5, 0.5f, 5)), *ground);
        PxRigidActor* body = m_Kit->physics->createRigidDynamic(PxTransform(PxVec3(0, 1, 0)));
        body->createShape(PxGeometry::Box(PxVec3(0.5f, 0.5f, 0.5f)), *box);
        m_Scene->addActor(*floor);
        m_Scene->addActor(*body);
        // Lets the contact points form with the old values first; otherwise the change would meet
        // no existing points.
        Step(5);
        c.change(*ground, *box, *other, *body);
        Step(1);
        // The combined values are read from Bullet's own world, since the kit's contact reports
        // are not kept here with them.
        auto& world = *static_cast<btCollisionWorld*>(m_Scene->getNativeWorld());
        // points counts the contact points seen and taken those that carry both expected values.
        int points = 0, taken = 0;
        for (int i = 0; i < world.getDispatcher()->getNumManifolds(); ++i)
        {
            const btPersistentManifold* manifold = world.getDispatcher()->getManifoldByIndexInternal(i);
            for (int p = 0; p < manifold->getNumContacts(); ++p, ++points)
            {
                const btManifoldPoint& point = manifold->getContactPoint(p);
                // The comparison counts as 1 or 0. Friction and bounce must both match on the same
                // point.
                taken += std::fabs(point.m_combinedFriction - c.friction) < 1e-5f && std::fabs(point.m_combinedRestitution - c.restitution) < 1e-5f;
            }
        }
        EXPECT_GT(points, 0);
        // One matching point is enough, as points that were not refreshed may still hold the old
        // values.
        EXPECT_GT(taken, 0) << "of " << points << " points";
        floor->release();
        body->release();
        // The materials go after the actors whose shapes use them.
        for (PxMaterial* m : {ground, box, other})
            m->release();
    }
}

TEST_F(PhysicsKitTest, ABodyMadeAfterEnteringTheSceneStepsAsOneMadeBefore)
{
    // The same pile made twice: each body built whole before it enters the scene, and
    // entered first, then shaped, weighed (in place) and posed in separate calls.
    PxSceneDesc desc;
    desc.cpuDispatcher = &GetPhysicsKitHandles().dispatcher;
    PxScene* other = m_Kit->physics->createScene(desc);
    std::vector<PxRigidActor*> whole, piecemeal;
    // Spheres and boxes alternate, with masses from 1 to 4 and small sideways offsets, so the pile
    // topples and a small difference between the two scenes would grow until it shows.
    for (int i = 0; i < 40; ++i)
    {
        const PxTransform pose(PxVec3(0.3f * float(i % 3), 1.0f + 1.1f * float(i), 0.2f * float(i % 2)));
        const PxGeometry g = i % 2 ? PxGeometry::Sphere(0.5f) : PxGeometry::Box(PxVec3(0.5f, 0.4f, 0.5f));
        const float mass = 1.0f + float(i % 4);
        PxRigidDynamic* a = m_Kit->physics->createRigidDynamic(pose);
        // The mass is set before the shape exists, so the body is complete by the time it enters
        // its scene.
        a->setMass(mass);
        a->createShape(g, *m_Kit->material); // built with its mass
        m_Scene->addActor(*a);
        whole.push_back(a);
        PxRigidDynamic* b = m_Kit->physics->createRigidDynamic(PxTransform(PxVec3()));
        other->addActor(*b);
        // A wrong mass comes first and is replaced below while the body is already in the scene,
        // with gravity off. Nothing of the 7 or of the switched gravity may remain when the step
        // runs.
        b->setMass(7.0f);
        b->createShape(g, *m_Kit->material);
        b->setGravityDisabled(true);
        b->setMass(mass);
        b->setGravityDisabled(false);
        b->setGlobalPose(pose);
        piecemeal.push_back(b);
    }
    // This ground belongs to m_Scene and is released by TearDown; its twin for the other scene is
    // made by hand and released below.
    Add(false, PxVec3(0, -0.5f, 0), PxGeometry::Box(PxVec3(10, 0.5f, 10)));
    PxRigidStatic* ground = m_Kit->physics->createRigidStatic(PxTransform(PxVec3(0, -0.5f, 0)));
    ground->createShape(PxGeometry::Box(PxVec3(10, 0.5f, 10)), *m_Kit->material);
    other->addActor(*ground);
    // A body that leaves before any step never enters the world.
    PxRigidDynamic* gone = m_Kit->physics->createRigidDynamic(PxTransform(PxVec3(0, 3, 0)));
    gone->createShape(PxGeometry::Sphere(0.5f), *m_Kit->material);
    other->addActor(*gone);
    // Released between entering and the first step, so this body must leave no trace in the other
    // scene's counts or in its pile.
    gone->release();

    for (int step = 0; step < 120; ++step)
    {
        m_Scene->simulate(0.02f);
        m_Scene->fetchResults(true);
        other->simulate(0.02f);
        other->fetchResults(true);
        if (step == 0)
        {
            PxSimulationStatistics a, b;
            m_Scene->getSimulationStatistics(a);
            other->getSimulationStatistics(b);
            // Forty bodies and one ground. The released sphere would make the second scene's count
            // 42, or add a removal, if it had entered the world.
            EXPECT_EQ(a.nbBroadPhaseAdds, 41u);
            EXPECT_EQ(b.nbBroadPhaseAdds, 41u);
            EXPECT_EQ(b.nbBroadPhaseRemoves, 0u);
        }
    }
    for (size_t i = 0; i < whole.size(); ++i)
    {
        const PxTransform p = whole[i]->getGlobalPose(), q = piecemeal[i]->getGlobalPose();
        // The poses are compared byte for byte with no tolerance, since the order of the set-up
        // calls must not change the result at all.
        EXPECT_EQ(std::memcmp(&p, &q, sizeof(p)), 0) << i << ": " << p.p.y << " against " << q.p.y;
    }
    // The last body starts at 1 + 1.1 * 39 = 43.9, so this rules out two piles that agree because
    // neither moved.
    EXPECT_LT(whole.back()->getGlobalPose().p.y, 20.0f); // the pile fell
    for (size_t i = 0; i < whole.size(); ++i)
    {
        whole[i]->release();
        piecemeal[i]->release();
    }
    ground->release();
    other->release();
}

// Passes shapes whose layer is in the caller's mask (word 0); triggers only when asked.
struct LayerFilter : PxQueryFilterCallback
{
    bool hitTriggers = false;
    std::vector<std::string> postFiltered;
    // The filter data f is the caller's, with the mask in word 0, while the shape's own word 0
    // holds its layer bit. A mask of 0 therefore lets nothing through, whatever hitTriggers says.
    PxQueryHitType preFilter(const PxFilterData& f, const PxShape* shape, const PxRigidActor*, PxU32&) override
    {
        if ((shape->getQueryFilterData().word0 & f.word0) == 0)
            return PxQueryHitType::eNONE;
        if ((shape->getFlags() & eTRIGGER_SHAPE) && !hitTriggers)
            return PxQueryHitType::eNONE;
        return PxQueryHitType::eBLOCK;
    }
    // Notes the name of each candidate it is asked about, then decides again: a trigger that came
    // through the pre-filter as a block becomes a touch and no longer stops the ray.
    PxQueryHitType postFilter(const PxFilterData&, const PxQueryHit& hit) override
    {
        postFiltered.push_back(static_cast<const char*>(hit.shape->userData));
        return (hit.shape->getFlags() & eTRIGGER_SHAPE) ? PxQueryHitType::eTOUCH : PxQueryHitType::eBLOCK;
    }
};

TEST_F(PhysicsKitTest, QueriesFindTheNearestShapeOnTheMaskedLayers)
{
    // Along +z: a trigger, a sphere on layer 1, a capsule on layer 2, a box on layer 0.
    Add(false, PxVec3(0, 0, 2), PxGeometry::Box(PxVec3(1, 1, 0.1f)), 0, true, "trigger");
    // The sphere's near side is at z 3.5, the point the ray's distance is measured to further
    // down.
    Add(false, PxVec3(0, 0, 4), PxGeometry::Sphere(0.5f), 1, false, "sphere");
    Add(true, PxVec3(0, 0, 6), PxGeometry::Capsule(0.5f, 1.0f), 2, false, "capsule");
    Add(false, PxVec3(0, 0, 8), PxGeometry::Box(PxVec3(1, 1, 0.5f)), 0, false, "box");
    // Stands off the line, from x 4 to 6, and must turn up in none of the queries.
    Add(false, PxVec3(5, 0, 4), PxGeometry::Box(PxVec3(1, 1, 1)), 0, false, "aside");

    struct Case
    {
        const char* what;
        PxU32 mask;
        bool triggers;
        PxU32 flags;
        const char* ray;     // blocking hit of the ray, "" for none
        const char* sweep;   // of a 0.2 sphere along the same line
        std::vector<std::string> overlap; // of a box 1 wide around z = 5
    };
    // The trigger is on layer 0 too, so with layer 0 only the ray reaches the box because
    // hitTriggers is false. The overlap reaches from z 3.8 to 6.2: it meets the sphere and the
    // capsule but neither the trigger near 2 nor the box that starts at 7.5.
    const Case cases[] = {
        {"every layer", ~0u, false, eSTATIC | eDYNAMIC, "sphere", "sphere", {"sphere", "capsule"}},
        {"with triggers", ~0u, true, eSTATIC | eDYNAMIC, "trigger", "trigger", {"sphere", "capsule"}},
        {"layer 2 only", 1u << 2, false, eSTATIC | eDYNAMIC, "capsule", "capsule", {"capsule"}},
        {"layer 0 only", 1u << 0, false, eSTATIC | eDYNAMIC, "box", "box", {}},
        {"statics only", ~0u, false, eSTATIC, "sphere", "sphere", {"sphere"}},
        {"dynamics only", ~0u, false, eDYNAMIC, "capsule", "capsule", {"capsule"}},
        {"no layer", 0u, true, eSTATIC | eDYNAMIC, "", "", {}},
    };
    // Gives the name of the blocking shape, or an empty string when nothing blocks, to match the
    // table's "" entries.
    auto nameOf = [](const PxHitBuffer& b) { return b.hasBlock ? std::string(static_cast<const char*>(b.block.shape->userData)) : std::string(); };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LayerFilter filter;
        filter.hitTriggers = c.triggers;
        PxQueryFilterData fd;
        fd.data.word0 = c.mask;
        // Without ePREFILTER the filter's preFilter would not be asked and the mask would have no
        // effect.
        fd.flags = c.flags | ePREFILTER;
        PxHitBuffer ray;
        m_Scene->raycast(PxVec3(0, 0, -5), PxVec3(0, 0, 1), 100, ray, fd, &filter);
        EXPECT_EQ(nameOf(ray), c.ray);
        PxHitBuffer sweep;
        m_Scene->sweep(PxGeometry::Sphere(0.2f), PxTransform(PxVec3(0, 0, -5)), PxVec3(0, 0, 1), 100, sweep, fd, &filter);
        EXPECT_EQ(nameOf(sweep), c.sweep);
        if (ray.hasBlock && sweep.hasBlock)
        {
            // Both run along the same line, and the sphere's surface is 0.2 ahead of its centre.
            EXPECT_LT(sweep.block.distance, ray.block.distance); // the sphere meets it earlier
        }
        PxHitBuffer over;
        // The overlap's shapes are read from the touches, so the buffer needs room for them; the
        // largest expected set has two.
        over.maxTouches = 8;
        m_Scene->overlap(PxGeometry::Box(PxVec3(0.5f, 0.5f, 1.2f)), PxTransform(PxVec3(0, 0, 5)), over, fd, &filter);
        std::vector<std::string> names;
        for (const PxQueryHit& h : over.touches)
            names.push_back(static_cast<const char*>(h.shape->userData));
        // The order in which an overlap finds its shapes is not part of the check, so both lists
        // are sorted.
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = c.overlap;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }

    // Touching hits nearer than the block are kept; the post-filter sees each candidate
    // and has the last word (here: triggers touch).
    LayerFilter touch;
    touch.hitTriggers = true;
    PxQueryFilterData fd;
    fd.data.word0 = ~0u;
    // Both filter stages are on here. The pre-filter calls the trigger a block, and the
    // post-filter's answer is the one that counts.
    fd.flags = eSTATIC | eDYNAMIC | ePREFILTER | ePOSTFILTER;
    PxHitBuffer ray;
    ray.maxTouches = 4;
    ASSERT_TRUE(m_Scene->raycast(PxVec3(0, 0, -5), PxVec3(0, 0, 1), 100, ray, fd, &touch));
    // The trigger is the one touch: the sphere blocks behind it, and what lies further on is not
    // kept as a hit.
    ASSERT_EQ(ray.getNbTouches(), 1u);
    EXPECT_STREQ(static_cast<const char*>(ray.touches[0].shape->userData), "trigger");
    EXPECT_EQ(nameOf(ray), "sphere");
    // The ray starts at z -5 and meets the sphere at 3.5, which makes 8.5.
    EXPECT_NEAR(ray.block.distance, 8.5f, 0.01f);
    // The capsule and the box are shown to the post-filter although they lie behind the sphere
    // that ends up as the block.
    EXPECT_EQ(touch.postFiltered.size(), 4u); // trigger, sphere, capsule, box along the ray

    // Rays of no length or from nowhere find nothing.
    PxHitBuffer none;
    EXPECT_FALSE(m_Scene->raycast(PxVec3(0, 0, -5), PxVec3(0, 0, 1), 0, none));
    EXPECT_FALSE(m_Scene->raycast(PxVec3(NAN, 0, -5), PxVec3(0, 0, 1), 10, none));
}

// ---- kit callbacks ----

TEST(PhysicsKitCallbacks, ErrorReportsBecomeLogEntriesByCode)
{
    gameobject_test::EnsureEngine();
    // The flag belongs to the whole process and the engine may already have set it, so it is put
    // back at the end.
    const bool wasInitialized = IsPhysicsRuntimeInitialized();
    ErrorStream errors;
    struct Case
    {
        PxErrorCode code;
        bool initialized;
        bool report;
        int expectedMode; // -1 for no entry
    };
    // Once the runtime is initialized an error is logged if reporting is on; before that it is
    // logged even with reporting off. The two warning codes give no entry, and debug information
    // becomes a plain log entry.
    const Case cases[] = {
        {eDEBUG_INFO, false, true, kLog},
        {eDEBUG_WARNING, false, true, -1},
        {ePERF_WARNING, false, true, -1},
        {eINVALID_PARAMETER, false, true, kError},
        {eINTERNAL_ERROR, true, true, kError},
        {eINVALID_OPERATION, true, false, -1},
        {eINVALID_OPERATION, false, false, kError}, // start-up reports always reach the log
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.code));
        SetPhysicsRuntimeInitialized(c.initialized);
        SetReportKitErrors(c.report);
        // A new capture for each case, so the entries of one case do not count in the next.
        EntryCapture capture;
        errors.reportError(c.code, "the text", "KitFile.cpp", 42);
        if (c.expectedMode < 0)
        {
            EXPECT_TRUE(capture.entries.empty());
            continue;
        }
        ASSERT_EQ(capture.entries.size(), 1u);
        EXPECT_EQ(capture.entries[0].message, "[Physics.PhysX] the text");
        EXPECT_EQ(capture.entries[0].mode, uint32_t(c.expectedMode));
        // The source file and line are checked for errors and left open for the debug information.
        if (c.code != eDEBUG_INFO)
        {
            EXPECT_EQ(capture.entries[0].file, "KitFile.cpp");
            EXPECT_EQ(capture.entries[0].line, 42);
        }
    }
    SetPhysicsRuntimeInitialized(false);
    SetReportKitErrors(true);

    // A long message is cut to fit the buffer with its terminator.
    EntryCapture capture;
    // Longer than the buffer, so the text has to be cut.
    const std::string longText(10300, 'x');
    errors.reportError(eINVALID_PARAMETER, longText.c_str(), "f", 1);
    ASSERT_EQ(capture.entries.size(), 1u);
    // The size covers the whole entry, prefix included, and one place of the buffer goes to the
    // terminator.
    EXPECT_EQ(capture.entries[0].message.size(), kKitErrorBufferSize - 1);
    SetPhysicsRuntimeInitialized(wasInitialized);
}

// Writes its name when it runs and raises done when it is released. The list has no lock, which is
// enough because the continuation keeps the two tasks from running at the same time.
struct CountingTask : PxLightCpuTask
{
    std::vector<std::string>* order = nullptr;
    const char* name = "";
    std::atomic<bool> done{false};
    void run() override { order->push_back(name); }
    const char* getName() const override { return name; }
    void release() override
    {
        // The base class still uses the task while it hands on to the continuation, so done is set
        // after it. The test waits on that flag before its tasks, which live on the stack, go out
        // of scope.
        PxLightCpuTask::release();
        done.store(true);
    }
};

TEST(PhysicsKitCallbacks, DispatchedTasksRunAsJobsThenHandOnToTheirContinuation)
{
    gameobject_test::EnsureEngine();
    PhysxJobDispatcher& dispatcher = GetPhysicsKitHandles().dispatcher;
    // One more than the number of job workers, so the count is at least 1 even when there are
    // none.
    EXPECT_EQ(dispatcher.getWorkerCount(), PxU32(GetJobWorkerCount() + 1));
    EXPECT_GE(dispatcher.getWorkerCount(), 1u);

    std::vector<std::string> order;
    CountingTask last, first;
    last.order = first.order = &order;
    last.name = "last";
    first.name = "first";
    // Setting a continuation gives the task one reference of its own, which holds it back until
    // the test removes it.
    last.setContinuation(dispatcher, nullptr);
    first.setContinuation(dispatcher, &last); // last now waits on first
    // One reference of its own and one held by first, its predecessor.
    EXPECT_EQ(last.getReference(), 2);
    last.removeReference(); // only first's reference is left
    EXPECT_EQ(last.getReference(), 1);
    first.removeReference(); // first goes to the dispatcher
    // The waiting thread runs jobs itself, so the loop ends even when there are no workers; it
    // yields when there is nothing to take.
    while (!last.done.load())
        if (!ExecuteOneJob())
            std::this_thread::yield();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "last"}));
}

TEST(PhysicsKitCallbacks, TheAllocatorHandsOutAlignedPhysicsMemory)
{
    NovodexAllocator allocator;
    void* block = allocator.allocate(100, "type", "file", 1);
    ASSERT_NE(block, nullptr);
    // The 100 bytes asked for are no multiple of 16, so the alignment must come from the
    // allocator.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    // Writes to the whole block, to show that all 100 bytes can be used.
    std::memset(block, 0xAB, 100);
    allocator.deallocate(block);
}

// ---- memory stream and material values ----

TEST(PhysicsKitStream, WritesGrowTheBlockAndReadsStopAtTheData)
{
    struct Case
    {
        uint32_t capacity;
        uint32_t write;
        uint32_t expectedCapacity;
    };
    // A write that just fills the block already makes it grow: 99 bytes into 100 fit, 100 bytes do
    // not. The block grows by 4096, to 4196 or from 10 to 4106, unless that is still too small:
    // 5000 bytes into an empty block make it twice 5000. Even a write of nothing gives an empty
    // stream 4096.
    const Case cases[] = {{100, 100, 4196}, {0, 5000, 10000}, {100, 99, 100}, {10, 4096, 4106}, {0, 0, 4096}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.write);
        // With no memory passed in, the stream starts empty on a block of its own with the given
        // capacity.
        MemoryStream stream(nullptr, c.capacity, kMemPhysics);
        std::vector<uint8_t> bytes(c.write);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 7 + 1);
        EXPECT_EQ(stream.write(bytes.data(), c.write), c.write);
        EXPECT_EQ(stream.GetCapacity(), c.expectedCapacity);
        EXPECT_EQ(stream.GetSize(), c.write);
        // Read back: exactly what was written, then the end.
        std::vector<uint8_t> back(c.expectedCapacity + 16, 0);
        // Asks for 16 bytes more than the whole capacity. The answer must be the size of the data,
        // not that of the block, and reading starts at the first byte although writing has moved
        // on.
        EXPECT_EQ(stream.read(back.data(), PxU32(back.size())), c.write);
        // With nothing written the vector may have no storage, so the comparison is left out.
        if (c.write > 0)
        {
            EXPECT_EQ(std::memcmp(back.data(), bytes.data(), c.write), 0);
        }
        EXPECT_EQ(stream.read(back.data(), 1), 0u);
    }

    // Wrapped memory reads up to its length.
    uint8_t block[100];
    for (int i = 0; i < 100; ++i)
        block[i] = uint8_t(i);
    MemoryStream wrapped(block, sizeof(block), kMemPhysics);
    uint8_t skip[95];
    EXPECT_EQ(wrapped.read(skip, 95), 95u);
    uint8_t tail[10] = {};
    // Five of the hundred bytes are left, 95 to 99, so a request for ten gets five.
    EXPECT_EQ(wrapped.read(tail, 10), 5u);
    EXPECT_EQ(tail[0], 95);
    EXPECT_EQ(tail[4], 99);
    EXPECT_EQ(wrapped.read(tail, 10), 0u);

    // Writing past wrapped memory moves the data into a block of the stream's own.
    MemoryStream grows(block, 10, kMemPhysics);
    const uint8_t more[3] = {200, 201, 202};
    grows.write(more, 3);
    // The ten wrapped bytes count as data already there, and the write is added behind them.
    EXPECT_EQ(grows.GetSize(), 13u);
    // The array goes on past the ten bytes that were wrapped, so a write in place would have put
    // 200 here.
    EXPECT_EQ(block[10], 10); // the caller's memory is left alone
    uint8_t all[13];
    EXPECT_EQ(grows.read(all, 13), 13u);
    // The last of the bytes carried over from the wrapped memory, followed up to index 12 by the
    // three new ones.
    EXPECT_EQ(all[9], 9);
    EXPECT_EQ(all[12], 202);
}

TEST(PhysicsKitMaterial, ValuesReachTheKitClamped)
{
    gameobject_test::EnsureEngine();
    Kit& kit = Kit::Get();
    struct Case
    {
        float dynamicFriction, staticFriction, bounciness;
        float kitDynamic, kitStatic, kitRestitution;
    };
    // Friction has a lower limit of 0 but may pass 1, as the 2.0 shows, while bounce is held
    // between 0 and 1. A value that is not a number becomes 0, and infinity becomes a finite value
    // just under the largest float.
    const Case cases[] = {
        {0.4f, 0.5f, 0.25f, 0.4f, 0.5f, 0.25f},
        {-0.2f, 2.0f, 1.5f, 0.0f, 2.0f, 1.0f},
        {NAN, INFINITY, -1.0f, 0.0f, 3.4028233e38f, 0.0f},
    };
    PhysicMaterial& material = *Object::Produce<PhysicMaterial>();
    material.Reset();
    for (const Case& c : cases)
    {
        material.SetDynamicFriction(c.dynamicFriction);
        material.SetStaticFriction(c.staticFriction);
        material.SetBounciness(c.bounciness);
        material.SetFrictionCombine(PhysicMaterial::kMaximum);
        material.SetBounceCombine(PhysicMaterial::kMinimum);
        // A new target for each case, starting from zeros, so no value can be left over from the
        // case before.
        PxMaterial* target = kit.physics->createMaterial(0, 0, 0);
        material.ApplyToKitMaterial(target);
        EXPECT_EQ(target->getDynamicFriction(), c.kitDynamic);
        EXPECT_EQ(target->getStaticFriction(), c.kitStatic);
        EXPECT_EQ(target->getRestitution(), c.kitRestitution);
        EXPECT_EQ(target->getFrictionCombineMode(), PxCombineMode::eMAX);
        EXPECT_EQ(target->getRestitutionCombineMode(), PxCombineMode::eMIN);
        target->release();
    }

    // The default material is the kit's first; an own kit material is released with it.
    const PxU32 before = kit.physics->getNbMaterials();
    PxMaterial* first = nullptr;
    ASSERT_EQ(kit.physics->getMaterials(&first, 1), 1u);
    // A copy of the whole default material. Other tests build their shapes with it, so it is
    // written back in the last statement.
    const PxMaterial stock = *first;
    material.SetBounciness(0.75f);
    material.ApplyToDefaultMaterial();
    EXPECT_EQ(first->getRestitution(), 0.75f);
    ASSERT_NE(material.GetKitMaterial(), nullptr);
    // By now the material also has a kit material of its own, apart from the default one it has
    // changed, and that adds one to the count.
    EXPECT_EQ(kit.physics->getNbMaterials(), before + 1);
    material.ReleaseKitMaterial();
    EXPECT_EQ(kit.physics->getNbMaterials(), before);
    // Its kit material is gone and no target is passed, so the call must come back without doing
    // anything.
    material.ApplyToKitMaterial(); // no target: nothing
    DestroyObjectHighLevel(&material);
    *first = stock;
}
} // namespace

// The kit's tasks of a scene reach its dispatcher: what it ran and on which threads.
class RecordingDispatcher : public PhysxJobDispatcher
{
public:
    // Counts the task and then passes it on, so the work still runs as it would on the engine's
    // dispatcher.
    void submitTask(PxBaseTask& task) override
    {
        ++submitted;
        PhysxJobDispatcher::submitTask(task);
    }
    // Atomic, so tasks may be submitted from more than one thread.
    std::atomic<int> submitted{0};
};

// Separate piles are separate islands: the step solves them as tasks on the
// scene's dispatcher, and every pile ends the same, bit for bit, on 0, 1, 2 or 4
// workers. Two of the piles lean on one kinematic body.
TEST_F(PhysicsKitTest, TheStepsIslandsRunOnTheDispatchersWorkersAndEndTheSameOnAny)
{
    // The test replaces the process's job queue, so its state is noted here and restored after the
    // last run.
    const bool hadQueue = GetJobQueue() != nullptr;
    const int hadWorkers = GetJobWorkerCount();
    std::vector<std::vector<float>> results;
    std::vector<int> submittedPerStep;
    for (int workers : {0, 1, 2, 4})
    {
        SCOPED_TRACE(workers);
        DestroyJobQueue();
        // For 0 workers there is no queue at all during the run, not a queue without threads.
        if (workers > 0)
            CreateJobQueue("IslandTest", "IslandWorker", workers);
        // Each run has its own count. The dispatcher is declared before the scene is made and
        // outlives it, as the scene is released within the loop's body.
        RecordingDispatcher dispatcher;
        PxSceneDesc desc;
        desc.cpuDispatcher = &dispatcher;
        PxScene* scene = m_Kit->physics->createScene(desc);
        std::vector<PxRigidActor*> made;
        PxRigidStatic* ground = m_Kit->physics->createRigidStatic(PxTransform(PxVec3(0, -0.5f, 0)));
        ground->createShape(PxGeometry::Box(PxVec3(100, 0.5f, 100)), *m_Kit->material);
        scene->addActor(*ground);
        made.push_back(ground);
        // The block reaches from x 2.5 to 3.5. The first two piles, at x 2 and 4 with half width
        // 0.5, start right against its sides.
        PxRigidDynamic* kinematic = m_Kit->physics->createRigidDynamic(PxTransform(PxVec3(3, 0.5f, 0)));
        kinematic->createShape(PxGeometry::Box(PxVec3(0.5f, 0.5f, 0.5f)), *m_Kit->material);
        kinematic->setKinematic(true);
        scene->addActor(*kinematic);
        made.push_back(kinematic);
        std::vector<PxRigidDynamic*> bodies;
        for (int pile = 0; pile < 8; ++pile)
            for (int level = 0; level < 4; ++level)
            {
                // Piles 0 and 1 stand at either side of the kinematic block, against it.
                const float x = pile < 2 ? 3.0f + (pile == 0 ? -1.0f : 1.0f) : 10.0f * float(pile);
                // Each level is set 0.05 further along x and 0.01 above the one below, so the
                // piles have to settle and the solver has real work in every run.
                PxRigidDynamic* body = m_Kit->physics->createRigidDynamic(
                    PxTransform(PxVec3(x + 0.05f * float(level), 0.5f + 1.01f * float(level), 0.1f * float(pile % 3))));
                body->createShape(PxGeometry::Box(PxVec3(0.5f, 0.5f, 0.5f)), *m_Kit->material);
                body->setMass(1.0f + float(level));
                scene->addActor(*body);
                bodies.push_back(body);
                made.push_back(body);
            }
        for (int step = 0; step < 40; ++step)
        {
            scene->simulate(0.02f);
            scene->fetchResults(true);
        }
        // The average over the 40 steps: with 4 workers, 160 tasks give 4.
        submittedPerStep.push_back(dispatcher.submitted.load() / 40);
        std::vector<float> poses;
        for (PxRigidDynamic* body : bodies)
        {
            const PxTransform t = body->getGlobalPose();
            // Seven floats for a body, in the order of making. The top of the last pile is body 7
            // * 4 + 3 = 31, so its height is at 7 * 31 + 1 = 218, which the last check reads.
            poses.insert(poses.end(), {t.p.x, t.p.y, t.p.z, t.q.x, t.q.y, t.q.z, t.q.w});
        }
        results.push_back(poses);
        // The actors go first, then the scene, and the dispatcher last at the end of the loop's
        // body.
        for (PxRigidActor* a : made)
            a->release();
        scene->release();
    }
    // The last run's queue goes in any case; a new one is made if the test found one, with the
    // same number of workers.
    DestroyJobQueue();
    if (hadQueue)
        CreateJobQueue("Job", "Worker", hadWorkers);
    // Without workers the islands are solved inline; with n workers the step
    // hands n of its n + 1 batches to the dispatcher and solves one itself.
    EXPECT_EQ(std::vector<int>({0, 1, 2, 4}), submittedPerStep);
    // The floats are compared for equality with no tolerance, against the run without workers.
    for (size_t run = 1; run < results.size(); ++run)
        EXPECT_TRUE(results[run] == results[0]) << "run " << run;
    // The piles settled and stand: the top of a far pile rests three and a half metres up.
    EXPECT_NEAR(3.5f, results[0][7 * 31 + 1], 0.1f);
}
