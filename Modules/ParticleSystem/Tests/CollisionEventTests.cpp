// The main thread's side of particle collisions and triggers: the messages of a
// system's post-update, the query of one game object's events, the world-query
// budget the begin-update step shares out, and the forces it hands to physics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemCollisionEvents.h"
#include "Modules/ParticleSystem/ParticleSystemManager.h"
#include "Modules/ParticleSystem/Tests/ParticleSystemFixture.h"
#include "Modules/Physics/Public/IRaycast.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Transform/Transform.h"

// These two identifiers are linked in by name, while the stop message is found at run time by
// StoppedMessage. The fixture registers Record for all three.
extern MessageIdentifier kParticleCollisionMessage;
extern MessageIdentifier kParticleTriggerMessage;

namespace
{
// Record stays registered after the first test, but a log lives only as long as its test. This
// pointer links the two: SetUp aims it at the current log and TearDown sets it back to null.
std::vector<std::string>* s_Log = nullptr;

// "receiver message argument" for each delivered message.
void Record(Object* receiver, int messageID, MessageData& data)
{
    // A message that arrives between tests has no log to go to and is dropped.
    if (s_Log == nullptr)
        return;
    const MessageIdentifier* m = MessageHandler::Get().GetMessageForID(messageID);
    // A null type marks a message without an argument, such as the trigger message. Reading an
    // object from it would be wrong, so its line ends after the message name.
    Object* argument = data.type != nullptr ? data.GetData<Object*>() : nullptr;
    // The cast to Component relies on the registration in SetUp, which is for Transform, and the
    // argument is taken to be a game object. A collision line reads "Sparks OnParticleCollision
    // A".
    s_Log->push_back(static_cast<Sedge::Component*>(receiver)->GetGameObject().GetName() + std::string(" ") +
        (m != nullptr ? m->messageName : "?") +
        (argument != nullptr ? std::string(" ") + static_cast<GameObject*>(argument)->GetName() : std::string()));
}

// A physics interface that finds no hits and keeps a record of the forces handed to it, so a test
// can see what the begin step passes on.
class FakeRaycast final : public IRaycast
{
public:
    void CollideParticleBatches(int32_t, const float[4], const dynamic_array<ParticleBatch>&, int32_t,
        const ParticleCollisionParameters&, dynamic_array<ParticleCollision>&, dynamic_array<ParticleForce>&) override {}
    void ApplyParticleForces(const dynamic_array<ParticleForce>& forces) override
    {
        // The x part is enough to tell the test's forces apart, and appending keeps the order in
        // which they came.
        for (const ParticleForce& f : forces)
            applied.push_back(f.force.x);
    }
    void TestParticleBatchesAgainstColliders(dynamic_array<ParticleTriggerBatch>&, Collider* const*, int32_t) override {}
    bool Raycast(int32_t, const Ray&, int32_t, int32_t, RaycastHit&, float) override { return false; }
    void RaycastAll(int32_t, const Ray&, int32_t, int32_t, std::vector<RaycastHit>&, float) override {}
    GameObject* GetHitGameObject(const RaycastHit&) override { return nullptr; }
    std::vector<float> applied;
};

// Walks the table of message identifiers and compares names as std::string, since comparing the
// char pointers would compare addresses. Gives null when no entry has the name.
MessageIdentifier* StoppedMessage()
{
    size_t count = 0;
    MessageIdentifier** all = GetMessageIdentifiers(count);
    for (size_t i = 0; i < count; ++i)
        if (std::string(all[i]->messageName) == "OnParticleSystemStopped")
            return all[i];
    return nullptr;
}

class ParticleCollisionTest : public ParticleSystemFixture
{
protected:
    void SetUp() override
    {
        ParticleSystemFixture::SetUp();
        // Registration outlasts a test, so it is done once for the whole run. Later tests change
        // only the log pointer.
        static bool s_Listening = false;
        if (!s_Listening)
        {
            // Every game object's Transform hears the particle messages.
            s_Listening = true;
            MessageHandler& h = MessageHandler::Get();
            for (MessageIdentifier* m : {&kParticleCollisionMessage, &kParticleTriggerMessage, StoppedMessage()})
                h.SetClassMessageCallback(Transform::GetTypeStatic(), *m, &Record, m->parameterClass);
            // Comes after the loop so that all three callbacks are in place when they are
            // resolved.
            h.ResolveCallbacks();
        }
        s_Log = &m_Log;
    }
    void TearDown() override
    {
        // Cleared before the base fixture tears down, so messages sent while objects go away are
        // not logged and the pointer does not outlive m_Log.
        s_Log = nullptr;
        ParticleSystemFixture::TearDown();
    }
    // A stopped system that emits only what a test emits.
    ParticleSystem& MakeQuiet(const char* name)
    {
        ParticleSystem& ps = Make(name);
        ps.GetModules().emission.enabled = false;
        return ps;
    }
    // A playing system colliding with the world at that quality, holding n particles.
    ParticleSystem& MakeColliding(const char* name, int32_t quality, int n, int32_t type = 1)
    {
        // Emission is off, so the Emit call alone sets the particle count. The budget tests
        // compute their expected shares from that count, which is why it is checked here.
        ParticleSystem& ps = MakeQuiet(name);
        CollisionModule& c = ps.GetModules().collision;
        c.enabled = true;
        c.type = type;
        c.quality = quality;
        ps.Play();
        ps.Emit(n);
        EXPECT_EQ(ps.GetParticleCount(), size_t(n));
        return ps;
    }
    static ParticleCollisionEvent Event(const Object& receiver, float x)
    {
        // Writes x into the intersection and -x into the velocity, so a copied event can be traced
        // back to the one pushed. The collider id 77 is kept apart from the receiver's id, which
        // would reveal a mix-up of the two.
        return ParticleCollisionEvent{Vector3f(x, 0, 0), Vector3f(0, 1, 0), Vector3f(0, -x, 0), 77, receiver.GetInstanceID()};
    }
    int Count(const std::string& line) const { return int(std::count(m_Log.begin(), m_Log.end(), line)); }
    std::vector<std::string> m_Log;
};

TEST_F(ParticleCollisionTest, EachReceiverRunIsToldOnceEachWayAndTriggersClampTheAges)
{
    ParticleSystem& ps = MakeQuiet("Sparks");
    ParticleSystem& a = MakeQuiet("A");
    ParticleSystem& b = MakeQuiet("B");
    ps.Emit(2);
    ParticleSystemParticles& particles = ps.GetParticles();
    dynamic_array<ParticleCollisionEvent>& events = particles.collisionEvents;
    const Transform& at = *a.GetGameObject().QueryComponent<Transform>();
    const Transform& bt = *b.GetGameObject().QueryComponent<Transform>();
    // A receiver that is gone is passed over.
    ParticleCollisionEvent gone = Event(at, 9.0f);
    gone.receiverInstanceID = 0x7ffffff0;
    // Makes three runs of equal receivers: A twice, B once, and the missing one. Nothing sorts the
    // list in this test, so equal receivers have to be pushed next to each other.
    for (const ParticleCollisionEvent& e : {Event(at, 1.0f), Event(at, 2.0f), Event(bt, 3.0f), gone})
        events.push_back(e);
    particles.triggerLists[kTriggerEnter].push_back(1);
    // Past the dead age on purpose: the post-update has to bring it down to kParticleDeadAge,
    // checked after the loop.
    particles.agePercent[1] = 250.0f;

    struct Case
    {
        bool collision, messages, trigger;
        int toSparks, toA, toB, triggers;
    };
    // In the first row Sparks hears of A and of B, and A and B hear of Sparks once each, 4
    // messages for 3 live events. The next two rows show that the module and its message flag must
    // both be on.
    const Case cases[] = {
        {true, true, false, 2, 1, 1, 0},
        {true, false, false, 0, 0, 0, 0},
        {false, true, false, 0, 0, 0, 0},
        {false, false, true, 0, 0, 0, 1},
    };
    for (const Case& c : cases)
    {
        // The rows share one system and its events, so the log has to start empty for the counts
        // to belong to this row.
        m_Log.clear();
        ps.GetModules().collision.enabled = c.collision;
        ps.GetModules().collision.collisionMessages = c.messages;
        ps.GetModules().trigger.enabled = c.trigger;
        ps.PostUpdate();
        SCOPED_TRACE(testing::Message() << c.collision << c.messages << c.trigger);
        EXPECT_EQ(Count("Sparks OnParticleCollision A") + Count("Sparks OnParticleCollision B"), c.toSparks);
        EXPECT_EQ(Count("A OnParticleCollision Sparks"), c.toA);
        EXPECT_EQ(Count("B OnParticleCollision Sparks"), c.toB);
        EXPECT_EQ(Count("Sparks OnParticleTrigger"), c.triggers);
        // The total catches messages that the named counts would miss, such as one for the
        // receiver that is gone.
        EXPECT_EQ(int(m_Log.size()), c.toSparks + c.toA + c.toB + c.triggers);
        // The list is filled once before the loop and emptied in the first row, even with the
        // trigger module off. The last row still expects its message, so that does not depend on
        // entries in this list.
        EXPECT_TRUE(particles.triggerLists[kTriggerEnter].empty());
    }
    EXPECT_EQ(particles.agePercent[1], kParticleDeadAge);
    // Four post-updates leave the events in place, so GetCollisionEvents can still read them
    // afterwards.
    EXPECT_EQ(events.size(), 4u);
}

TEST_F(ParticleCollisionTest, TheCallbackStopActionTellsTheGameObject)
{
    ASSERT_NE(StoppedMessage(), nullptr);
    ParticleSystem& ps = MakeQuiet("Done");
    // The system can finish only if it doesn't loop: 0.5 s of playing and particles that live 0.3
    // s.
    ps.GetMainSettings().looping = false;
    ps.GetMainSettings().lengthInSec = 0.5f;
    ps.GetMainSettings().stopAction = kStopActionCallback;
    ps.GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 0.3f);
    ps.Play();
    ps.Emit(3);
    // Ten frames of 0.25 s make 2.5 s, well past the end of the system. The spare frames would
    // show a message sent more than once.
    for (int f = 0; f < 10; ++f)
    {
        GetTimeManager().NextFrame(0.25);
        (*GetPlayerLoopSlot("PreLateUpdate/ParticleSystemBeginUpdateAll"))();
        (*GetPlayerLoopSlot("PostLateUpdate/ParticleSystemEndUpdateAll"))();
    }
    EXPECT_EQ(Count("Done OnParticleSystemStopped"), 1);
    EXPECT_TRUE(ps.IsStopped());
}

TEST_F(ParticleCollisionTest, TheQueryCopiesTheFirstRunOnTheGameObject)
{
    ParticleSystem& ps = MakeQuiet("Sparks");
    ParticleSystem& a = MakeQuiet("A");
    ParticleSystem& b = MakeQuiet("B");
    GameObject& other = a.GetGameObject();
    const Transform& at = *other.QueryComponent<Transform>();
    const Transform& bt = *b.GetGameObject().QueryComponent<Transform>();
    dynamic_array<ParticleCollisionEvent>& events = ps.GetParticles().collisionEvents;
    // Out of order; A's particle system is a second receiver on A's game object.
    for (const ParticleCollisionEvent& e : {Event(a, 5.0f), Event(at, 1.0f), Event(bt, 3.0f), Event(at, 2.0f)})
        events.push_back(e);
    // Sorting brings the events of one receiver together, which the query needs to copy a run.
    // Events with the same receiver keep their order: 1 stays before 2 in the expected lists.
    SortCollisionEvents(events);
    for (size_t i = 1; i < events.size(); ++i)
        EXPECT_LE(events[i - 1].receiverInstanceID, events[i].receiverInstanceID);
    EXPECT_EQ(GetCollisionEventCount(ps), 4);

    // The sort puts the lower instance id first, and which of A's two components has it is not
    // fixed here. The expected values follow the ids: 1 and 2 for the Transform, 5 for the
    // particle system.
    const bool transformFirst = at.GetInstanceID() < a.GetInstanceID();
    struct Case
    {
        const GameObject* go;
        int capacity;
        std::vector<float> xs;
    };
    // Capacity 1 cuts the Transform's run of two short, capacity 0 copies nothing, and a game
    // object without events gives 0.
    const Case cases[] = {
        {&other, 1, {transformFirst ? 1.0f : 5.0f}},
        {&other, 8, transformFirst ? std::vector<float>{1.0f, 2.0f} : std::vector<float>{5.0f}},
        {&b.GetGameObject(), 8, {3.0f}},
        {&ps.GetGameObject(), 8, {}},
        {&other, 0, {}},
    };
    for (const Case& c : cases)
    {
        ScriptParticleCollisionEvent out[8] = {};
        const int n = GetCollisionEvents(ps, c.go->GetInstanceID(), out, c.capacity);
        // Has to stop the test on a mismatch, because the loop below indexes xs by n.
        ASSERT_EQ(n, int(c.xs.size())) << c.go->GetName() << " " << c.capacity;
        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ(out[i].intersection.x, c.xs[size_t(i)]);
            EXPECT_EQ(out[i].velocity.y, -c.xs[size_t(i)]);
            EXPECT_EQ(out[i].colliderInstanceID, 77);
        }
    }
}

TEST_F(ParticleCollisionTest, TheSharedBudgetGoesOutInTwoPasses)
{
    struct Case
    {
        int32_t budget;
        std::vector<int32_t> qualities, types;
        std::vector<int> counts;
        std::vector<int32_t> expected;
    };
    // In the first row an equal share of 100 is 33, so the first pass gives 10, 33 and 33. The
    // second hands out the remaining 24 in order: 17 more make 50, and the last 7 make 40. In the
    // last row the share is 2, giving 1, 2 and 2, and the remaining 2 go to the second system. A
    // negative budget gives out nothing.
    const Case cases[] = {
        {100, {1, 1, 1}, {1, 1, 1}, {10, 50, 200}, {10, 50, 40}},
        // High quality queries every particle, outside the shared budget.
        {100, {0, 2, 1}, {1, 1, 1}, {70, 10, 200}, {70, 0, 100}},
        {100, {0, 1, 1}, {1, 1, 1}, {70, 10, 200}, {70, 10, 90}},
        // Plane collisions query nothing.
        {100, {1, 1}, {0, 1}, {30, 30}, {0, 30}},
        {-5, {1, 1}, {1, 1}, {30, 30}, {0, 0}},
        {7, {1, 1, 1}, {1, 1, 1}, {1, 9, 9}, {1, 4, 2}},
    };
    for (const Case& c : cases)
    {
        std::vector<ParticleSystem*> systems;
        for (size_t i = 0; i < c.counts.size(); ++i)
            systems.push_back(&MakeColliding("S", c.qualities[i], c.counts[i], c.types[i]));
        UpdateCollisionQueryBudget(systems.data(), systems.size(), c.budget);
        for (size_t i = 0; i < systems.size(); ++i)
            EXPECT_EQ(systems[i]->m_RaycastBudget, c.expected[i]) << "budget " << c.budget << ", system " << i;
    }
}

TEST_F(ParticleCollisionTest, MediumQualityQueriesEveryFifthFrameUntilTheQualityChanges)
{
    ParticleSystem& ps = MakeColliding("S", 2, 8);
    ParticleSystem* list[] = {&ps};
    std::string seen;
    for (int frame = 0; frame < 12; ++frame)
    {
        // Quality 2 is queried on frames 4 and 9 and would next be due on frame 14. Changing to 1
        // has to take effect at once, so frames 10 and 11 are queried too.
        if (frame == 10)
            ps.GetModules().collision.quality = 1;
        // The budget of 100 far exceeds the 8 particles, so a frame with 0 means that it was not
        // the system's turn.
        UpdateCollisionQueryBudget(list, 1, 100);
        seen += ps.m_RaycastBudget > 0 ? 'q' : '.';
    }
    EXPECT_EQ(seen, "....q....qqq");
}

TEST_F(ParticleCollisionTest, TheBeginStepBudgetsTheJobAndHandsTheForcesToPhysics)
{
    FakeRaycast fake;
    // The registered object lives on this test's stack, so the former interface is kept here and
    // put back at the end.
    IRaycast* before = GetRaycastInterface();
    SetRaycastInterface(&fake);
    ParticleSystem& world = MakeColliding("World", 0, 10);
    ParticleSystem& flat = MakeColliding("Flat", 0, 10);
    flat.GetModules().collision.collisionMode = 1;
    // Pushed by hand as if an earlier job had left them. The 3D and the 2D lists are separate, and
    // the begin step has to empty both.
    world.GetState().collisionForces.push_back(ParticleForce{Vector3f(4, 0, 0), Vector3f(0, 0, 0), nullptr});
    world.GetState().collisionForces.push_back(ParticleForce{Vector3f(6, 0, 0), Vector3f(0, 0, 0), nullptr});
    flat.GetState().collisionForces2D.push_back(ParticleForce2D{Vector3f(1, 0, 0), Vector3f(0, 0, 0), nullptr});
    GetTimeManager().NextFrame(0.02);
    (*GetPlayerLoopSlot("PreLateUpdate/ParticleSystemBeginUpdateAll"))();
    // World colliders are queried in the job: it is over when the step returns.
    EXPECT_FALSE(world.m_JobInFlight);
    // The 10 particles are rounded up to whole groups of four, hence 12.
    EXPECT_EQ(world.GetState().raycastBudget4, 12u);
    // The 3D forces arrive once and in their order. The 2D force with x 1 must not show up at this
    // interface.
    EXPECT_EQ(fake.applied, (std::vector<float>{4.0f, 6.0f}));
    EXPECT_TRUE(world.GetState().collisionForces.empty());
    EXPECT_TRUE(flat.GetState().collisionForces2D.empty());
    (*GetPlayerLoopSlot("PostLateUpdate/ParticleSystemEndUpdateAll"))();
    SetRaycastInterface(before);
}
} // namespace
