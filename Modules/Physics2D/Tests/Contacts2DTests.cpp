// Contact pairs and their messages through real steps: the order of Enter,
// Stay and Exit, both sides told (a GameObject with collider and rigid body
// once), triggers carrying the other collider, sleeping pairs kept quiet,
// disabling and destroying colliders, and refusing a step from a handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/PhysicsContacts2D.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"

namespace
{
struct Heard
{
    std::string receiver; // the GameObject's name
    std::string message;
    Object* otherCollider = nullptr; // trigger messages
    ContactPair2D pair;              // collision messages: the record as delivered
};
std::vector<Heard>* s_Heard = nullptr;
std::function<void()> s_OnMessage;

void RecordMessage(Object* receiver, int messageID, MessageData& data)
{
    if (s_Heard == nullptr)
        return;
    Heard h;
    h.receiver = static_cast<Sedge::Component*>(receiver)->GetGameObject().GetName();
    h.message = MessageHandler::Get().GetMessageForID(messageID)->messageName;
    if (data.type == Collider2D::GetTypeStatic())
        h.otherCollider = data.GetData<Object*>();
    else
        h.pair = *data.GetData<ContactPair2D*>();
    s_Heard->push_back(h);
    if (s_OnMessage)
        s_OnMessage();
}

class Contacts2DTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        m_PreviousSettings = ManagerInstanceAt(kPhysics2DSettings);
        m_Settings = Object::Produce<Physics2DSettings>();
        m_Settings->Reset();
        m_Settings->m_Gravity = Vector2f(0.0f, 0.0f);
        SetManagerInstance(kPhysics2DSettings, m_Settings);
        m_Scene = GetPhysicsManager2D()->GetPhysicsScene(GetPhysicsManager2D()->GetDefaultPhysicsScene());
        m_Gravity = m_Scene->GetWorld()->GetGravity();
        m_Scene->GetWorld()->SetGravity(b2Vec2(0.0f, 0.0f));
        // A stand-in component class that records the six messages.
        m_Listener = gameobject_test::EnableTableClass<kClassAudioSource>();
        for (const MessageIdentifier* m : {&kOnCollisionEnter2D, &kOnCollisionStay2D, &kOnCollisionExit2D})
            MessageHandler::Get().SetClassMessageCallback(m_Listener, *m, &RecordMessage, m->parameterClass);
        for (const MessageIdentifier* m : {&kOnTriggerEnter2D, &kOnTriggerStay2D, &kOnTriggerExit2D})
            MessageHandler::Get().SetClassMessageCallback(m_Listener, *m, &RecordMessage, Collider2D::GetTypeStatic());
        MessageHandler::Get().ResolveCallbacks();
        s_Heard = &m_Heard;
    }
    void TearDown() override
    {
        s_Heard = nullptr;
        s_OnMessage = nullptr;
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            if (Object::IDToPointer(it->first) == it->second)
                DestroyObjectHighLevel(it->second);
        m_Scene->GetWorld()->SetGravity(m_Gravity);
        SetManagerInstance(kPhysics2DSettings, m_PreviousSettings);
        DeleteObjectAndUnregister(m_Settings);
    }
    // A unit box at (x, y); with a body type >= 0 on a rigid body of that type.
    // Without `listening` the GameObject has no component that takes the messages.
    BoxCollider2D& Box(const char* name, float x, float y, int bodyType, bool trigger = false, bool listening = true)
    {
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject(name, components, 1);
        m_Objects.push_back({go.GetInstanceID(), &go});
        go.QueryComponent<Transform>()->SetPosition(Vector3f(x, y, 0));
        if (listening)
            AddComponent(go, m_Listener, nullptr, nullptr);
        if (bodyType >= 0)
        {
            Rigidbody2D* rb = static_cast<Rigidbody2D*>(AddComponentByName(go, "Rigidbody2D", nullptr));
            rb->SetBodyType(RigidbodyType2D(bodyType));
            rb->SetGravityScale(0.0f);
        }
        BoxCollider2D* box = static_cast<BoxCollider2D*>(AddComponentByName(go, "BoxCollider2D", nullptr));
        box->SetIsTrigger(trigger);
        return *box;
    }
    // Two overlapping boxes at x and at x + dx, named so that "A" is the first
    // collider of their pair (the lower instance ID).
    std::pair<BoxCollider2D*, BoxCollider2D*> Touching(float dx = 0.9f, int typeB = 0, bool triggerB = false)
    {
        BoxCollider2D& one = Box("one", 0.0f, 0.0f, 0);
        BoxCollider2D& two = Box("two", dx, 0.0f, typeB, triggerB);
        const bool oneFirst = one.GetInstanceID() < two.GetInstanceID();
        one.GetGameObject().SetName(oneFirst ? "A" : "B");
        two.GetGameObject().SetName(oneFirst ? "B" : "A");
        return oneFirst ? std::make_pair(&one, &two) : std::make_pair(&two, &one);
    }
    static Rigidbody2D& BodyOf(BoxCollider2D& box) { return *box.GetGameObject().QueryComponent<Rigidbody2D>(); }
    bool Step() { return GetPhysicsManager2D()->Simulate(m_Scene, 0.02f); }
    std::vector<std::string> Messages()
    {
        std::vector<std::string> out;
        for (const Heard& h : m_Heard)
            out.push_back(h.receiver + ":" + h.message);
        m_Heard.clear();
        return out;
    }

    std::vector<std::pair<int32_t, GameObject*>> m_Objects;
    std::vector<Heard> m_Heard;
    const TypeRecord* m_Listener = nullptr;
    Object* m_PreviousSettings = nullptr;
    Physics2DSettings* m_Settings = nullptr;
    PhysicsScene2D* m_Scene = nullptr;
    b2Vec2 m_Gravity;
};

using Strings = std::vector<std::string>;

TEST_F(Contacts2DTest, EnterStayExitInOrderToBothSidesOnce)
{
    auto [a, b] = Touching();
    ASSERT_LT(a->GetInstanceID(), b->GetInstanceID());
    ASSERT_TRUE(Step());
    // Each GameObject holds collider and rigid body, and is told once; the lower instance ID first.
    EXPECT_EQ(Messages(), (Strings{"A:OnCollisionEnter2D", "B:OnCollisionEnter2D"}));
    ASSERT_TRUE(Step());
    EXPECT_EQ(Messages(), (Strings{"A:OnCollisionStay2D", "B:OnCollisionStay2D"}));
    BodyOf(*b).SetPosition(Vector2f(5.0f, 0.0f));
    ASSERT_TRUE(Step());
    EXPECT_EQ(Messages(), (Strings{"A:OnCollisionExit2D", "B:OnCollisionExit2D"}));
    ASSERT_TRUE(Step());
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(m_Scene->GetContacts()->GetPairCount(), 0u);
}

TEST_F(Contacts2DTest, TouchAndPartBeforeThePassSendsEnterThenExit)
{
    auto [a, b] = Touching();
    // Two world steps with no pass between them: the pair begins and ends unseen.
    m_Scene->Step(8, 3, 0.02f);
    BodyOf(*b).SetPosition(Vector2f(5.0f, 0.0f));
    m_Scene->Step(8, 3, 0.02f);
    m_Scene->ProcessContacts();
    ASSERT_EQ(m_Heard.size(), 4u);
    // The Enter still lists the contact that has ended; the Exit lists none.
    EXPECT_EQ(m_Heard[0].message, "OnCollisionEnter2D");
    EXPECT_EQ(m_Heard[0].pair.entryCount, 1);
    EXPECT_EQ(m_Heard[0].pair.receiver, a);
    EXPECT_EQ(m_Heard[1].pair.receiver, b);
    EXPECT_EQ(m_Heard[2].message, "OnCollisionExit2D");
    EXPECT_EQ(m_Heard[2].pair.entryCount, 0);
    EXPECT_EQ(Messages(), (Strings{"A:OnCollisionEnter2D", "B:OnCollisionEnter2D", "A:OnCollisionExit2D", "B:OnCollisionExit2D"}));
    EXPECT_EQ(m_Scene->GetContacts()->GetPairCount(), 0u);
}

TEST_F(Contacts2DTest, RecordNormalPointsFromSecondColliderToFirst)
{
    // Whichever fixture the library calls A, the normal points from B (higher ID) towards A.
    for (float side : {1.0f, -1.0f})
    {
        auto [a, b] = Touching(0.9f * side);
        ASSERT_TRUE(Step());
        ASSERT_GE(m_Heard.size(), 1u);
        const ContactPair2D& pair = m_Heard[0].pair;
        ASSERT_EQ(pair.entryCount, 1);
        const float fromSecondToFirst = a->GetGameObject().QueryComponent<Transform>()->GetPosition().x
            < b->GetGameObject().QueryComponent<Transform>()->GetPosition().x ? -1.0f : 1.0f;
        EXPECT_NEAR(pair.entries[0].normal.x, fromSecondToFirst, 1e-4f);
        EXPECT_EQ(pair.firstCollider, a);
        EXPECT_GT(pair.entries[0].pointCount, 0);
        m_Heard.clear();
        DestroyObjectHighLevel(&a->GetGameObject());
        DestroyObjectHighLevel(&b->GetGameObject());
    }
}

TEST_F(Contacts2DTest, TriggersCarryTheOtherCollider)
{
    auto [a, b] = Touching(0.5f, 2, true); // the zone is a static trigger
    ASSERT_TRUE(Step());
    ASSERT_EQ(m_Heard.size(), 2u);
    EXPECT_EQ(m_Heard[0].receiver, "A");
    EXPECT_EQ(m_Heard[0].otherCollider, b);
    EXPECT_EQ(m_Heard[1].receiver, "B");
    EXPECT_EQ(m_Heard[1].otherCollider, a);
    EXPECT_EQ(Messages(), (Strings{"A:OnTriggerEnter2D", "B:OnTriggerEnter2D"}));
    ASSERT_TRUE(Step());
    EXPECT_EQ(Messages(), (Strings{"A:OnTriggerStay2D", "B:OnTriggerStay2D"}));
}

TEST_F(Contacts2DTest, SleepingPairsSendNoStay)
{
    auto [a, b] = Touching();
    ASSERT_TRUE(Step());
    Messages();
    BodyOf(*a).GetBody()->SetAwake(false);
    BodyOf(*b).GetBody()->SetAwake(false);
    ASSERT_TRUE(Step());
    EXPECT_TRUE(Messages().empty());
    BodyOf(*b).GetBody()->SetAwake(true);
    ASSERT_TRUE(Step());
    EXPECT_EQ(Messages(), (Strings{"A:OnCollisionStay2D", "B:OnCollisionStay2D"}));
}

TEST_F(Contacts2DTest, DisablingSendsExitAtOnceWhenConfiguredDestroyingSendsNothing)
{
    struct Case { bool callbacksOnDisable; bool destroy; Strings atOnce; Strings nextStep; };
    const Case cases[] = {
        {true, false, {"A:OnCollisionExit2D", "B:OnCollisionExit2D"}, {}},
        {false, false, {}, {"A:OnCollisionExit2D", "B:OnCollisionExit2D"}},
        {true, true, {}, {}},
    };
    for (const Case& c : cases)
    {
        m_Settings->m_CallbacksOnDisable = c.callbacksOnDisable;
        auto [a, b] = Touching();
        GameObject& goA = a->GetGameObject();
        GameObject& goB = b->GetGameObject();
        ASSERT_TRUE(Step());
        Messages();
        if (c.destroy)
            DestroyObjectHighLevel(b);
        else
            b->SetEnabled(false);
        EXPECT_EQ(Messages(), c.atOnce);
        ASSERT_TRUE(Step());
        EXPECT_EQ(Messages(), c.nextStep);
        EXPECT_EQ(m_Scene->GetContacts()->GetPairCount(), 0u);
        DestroyObjectHighLevel(&goA);
        DestroyObjectHighLevel(&goB);
    }
}

TEST_F(Contacts2DTest, RebuildingAShapeInPlaceSendsNeitherExitNorEnter)
{
    auto [a, b] = Touching();
    (void)a;
    ASSERT_TRUE(Step());
    Messages();
    b->SetOffset(Vector2f(0.05f, 0.0f)); // rebuilds B's fixture, still touching
    ASSERT_TRUE(Step());
    EXPECT_EQ(Messages(), (Strings{"A:OnCollisionStay2D", "B:OnCollisionStay2D"}));
    b->SetOffset(Vector2f(3.0f, 0.0f)); // rebuilt where it no longer touches
    ASSERT_TRUE(Step());
    EXPECT_EQ(Messages(), (Strings{"A:OnCollisionExit2D", "B:OnCollisionExit2D"}));
}

TEST_F(Contacts2DTest, StepFromAMessageHandlerIsRefused)
{
    Touching();
    std::vector<bool> results;
    s_OnMessage = [&] { results.push_back(Step()); };
    gameobject_test::LogCapture log;
    ASSERT_TRUE(Step());
    s_OnMessage = nullptr;
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0]);
    EXPECT_FALSE(results[1]);
    EXPECT_TRUE(log.Contains("2D Physics Simulate(...) was called from a physics callback."));
}
} // namespace

namespace
{
// A handler that disables a collider runs that collider's pass inside this one.
TEST_F(Contacts2DTest, HandlerDisablingAColliderDuringThePass)
{
    m_Settings->m_CallbacksOnDisable = true;
    auto [a, b] = Touching();
    BoxCollider2D* victim = b;
    s_OnMessage = [&] {
        if (victim != nullptr)
        {
            BoxCollider2D* v = victim;
            victim = nullptr;
            v->SetEnabled(false);
        }
    };
    ASSERT_TRUE(Step());
    s_OnMessage = nullptr;
    EXPECT_FALSE(b->GetEnabled());
    (void)a;
    // The inner pass's Exit goes out at once; the outer pass then finishes its own messages.
    EXPECT_EQ(Messages(), (Strings{"A:OnCollisionEnter2D", "A:OnCollisionExit2D", "B:OnCollisionExit2D", "B:OnCollisionEnter2D"}));
}

// With the job option on, the pass splits its pairs among jobs and sends the same messages.
TEST_F(Contacts2DTest, JobParallelPassSendsWhatTheSerialPassSends)
{
    const bool ownQueue = GetJobQueue() == nullptr;
    if (ownQueue)
        CreateJobQueue("Physics2DTest", "Physics2DWorker", 4);
    ASSERT_GT(GetJobWorkerCount(), 0);
    std::vector<std::string> serial, parallel;
    for (bool jobs : {false, true})
    {
        m_Settings->m_JobOptions.useMultithreading = jobs;
        m_Settings->AwakeFromLoad(kDefaultAwakeFromLoad);
        std::vector<std::pair<BoxCollider2D*, BoxCollider2D*>> pairs;
        for (int i = 0; i < 150; ++i)
        {
            auto [a, b] = Touching();
            a->GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(0, 3.0f * float(i), 0));
            b->GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(0.9f, 3.0f * float(i), 0));
            BodyOf(*a).SetPosition(Vector2f(0, 3.0f * float(i)));
            BodyOf(*b).SetPosition(Vector2f(0.9f, 3.0f * float(i)));
            pairs.push_back({a, b});
        }
        std::vector<std::string>& out = jobs ? parallel : serial;
        for (int step = 0; step < 3; ++step)
        {
            if (step == 2)
                for (auto& p : pairs)
                    BodyOf(*p.second).SetPosition(Vector2f(50.0f, BodyOf(*p.second).GetPosition().y));
            ASSERT_TRUE(Step());
            std::vector<std::string> heard = Messages();
            std::sort(heard.begin(), heard.end());
            out.insert(out.end(), heard.begin(), heard.end());
            out.push_back("|");
        }
        EXPECT_EQ(m_Scene->GetContacts()->GetPairCount(), 0u);
        for (auto& p : pairs)
        {
            DestroyObjectHighLevel(&p.first->GetGameObject());
            DestroyObjectHighLevel(&p.second->GetGameObject());
        }
    }
    m_Settings->m_JobOptions.useMultithreading = false;
    m_Settings->AwakeFromLoad(kDefaultAwakeFromLoad);
    if (ownQueue)
        DestroyJobQueue();
    EXPECT_EQ(serial.size(), 2u * 150u * 3u + 3u);
    EXPECT_EQ(parallel, serial);
}
} // namespace

namespace
{
// A handler that destroys the other side: the rest of the batch skips what is gone.
TEST_F(Contacts2DTest, HandlerDestroyingTheOtherSideDuringThePass)
{
    for (bool trigger : {false, true})
    {
        SCOPED_TRACE(trigger ? "trigger" : "collision");
        auto [a, b] = Touching(trigger ? 0.5f : 0.9f, trigger ? 2 : 0, trigger);
        GameObject* victim = &b->GetGameObject();
        s_OnMessage = [&] {
            if (victim != nullptr)
            {
                GameObject* v = victim;
                victim = nullptr;
                DestroyObjectHighLevel(v);
            }
        };
        ASSERT_TRUE(Step());
        s_OnMessage = nullptr;
        ASSERT_EQ(m_Heard.size(), 1u);
        EXPECT_EQ(m_Heard[0].receiver, "A");
        m_Heard.clear();
        ASSERT_TRUE(Step());
        EXPECT_TRUE(Messages().empty());
        DestroyObjectHighLevel(&a->GetGameObject());
    }
}

// A handler that takes its body out from under a parent and destroys the
// parent mid-step: the steps after write the body's Transform where it now lives.
TEST_F(Contacts2DTest, AHandlerMovingItsBodyOutOfADestroyedParentLeavesTheWriteBackRight)
{
    const char* components[] = {"Transform"};
    GameObject* parent = &CreateGameObject("parent", components, 1);
    auto [a, b] = Touching();
    Transform& moved = *b->GetGameObject().QueryComponent<Transform>();
    moved.SetParent(parent->QueryComponent<Transform>());
    s_OnMessage = [&] {
        if (parent == nullptr)
            return;
        moved.SetParent(nullptr);
        GameObject* p = parent;
        parent = nullptr;
        DestroyObjectHighLevel(p);
    };
    ASSERT_TRUE(Step());
    s_OnMessage = nullptr;
    ASSERT_EQ(parent, nullptr);
    const float before = moved.GetPosition().x;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Step());
    const b2Vec2 p = BodyOf(*b).GetBody()->GetPosition();
    EXPECT_NE(p.x, before); // still being pushed apart
    EXPECT_FLOAT_EQ(moved.GetPosition().x, p.x);
    EXPECT_FLOAT_EQ(moved.GetPosition().y, p.y);
}
} // namespace

// A rigid body added on a touching collider's GameObject, or on its parent's:
// the collider's pairs end without messages and begin afresh on the new body.
TEST_F(Contacts2DTest, ARigidBodyAddedAtOrAboveATouchingColliderStartsItsPairsAfresh)
{
    for (const bool onParent : {false, true})
    {
        SCOPED_TRACE(onParent ? "on the parent" : "on its own GameObject");
        Box("moving", 0.0f, 0.0f, 0);
        BoxCollider2D& fixed = Box("fixed", 0.9f, 0.0f, -1);
        GameObject* holder = &fixed.GetGameObject();
        if (onParent)
        {
            const char* components[] = {"Transform"};
            holder = &CreateGameObject("parent", components, 1);
            m_Objects.insert(m_Objects.begin(), {holder->GetInstanceID(), holder});
            holder->QueryComponent<Transform>()->SetPosition(Vector3f(0.9f, 0.0f, 0.0f));
            fixed.GetGameObject().QueryComponent<Transform>()->SetParent(holder->QueryComponent<Transform>());
        }
        ASSERT_TRUE(Step());
        ASSERT_EQ(Messages().size(), 2u);
        ASSERT_TRUE(Step());
        Strings staying = Messages();
        std::sort(staying.begin(), staying.end());
        EXPECT_EQ(staying, (Strings{"fixed:OnCollisionStay2D", "moving:OnCollisionStay2D"}));

        auto* rb = static_cast<Rigidbody2D*>(AddComponentByName(*holder, "Rigidbody2D", nullptr));
        rb->SetBodyType(kKinematicBody2D);
        EXPECT_EQ(fixed.GetAttachedRigidbody(false), rb);
        EXPECT_EQ(m_Scene->GetContacts()->GetPairCount(), 0u) << "gone without messages";
        ASSERT_TRUE(Step());
        const Strings heard = Messages();
        EXPECT_NE(std::find(heard.begin(), heard.end(), "fixed:OnCollisionEnter2D"), heard.end());
        EXPECT_EQ(std::find(heard.begin(), heard.end(), "fixed:OnCollisionExit2D"), heard.end());
        EXPECT_EQ(std::find(heard.begin(), heard.end(), "fixed:OnCollisionStay2D"), heard.end());
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            if (Object::IDToPointer(it->first) == it->second)
                DestroyObjectHighLevel(it->second);
        m_Objects.clear();
        ASSERT_TRUE(Step());
        Messages();
    }
}

// Pairs of which only one GameObject takes the messages still deliver them all
// there, in order, collisions and triggers alike, Enter and Exit within one step too.
TEST_F(Contacts2DTest, APairWithOneListeningSideTellsThatSide)
{
    for (const int made : {0, 1, 2, 3})
    {
        // Either kind, and either side made first (the first collider of the pair).
        const bool trigger = (made & 1) != 0, deafFirst = (made & 2) != 0;
        SCOPED_TRACE(std::string(trigger ? "trigger" : "collision") + (deafFirst ? ", deaf made first" : ", deaf made second"));
        const std::string kind = trigger ? "Trigger" : "Collision";
        BoxCollider2D* made1 = &Box(deafFirst ? "deaf" : "hearing", deafFirst ? 0.0f : 0.9f, 0.0f, 0, trigger && !deafFirst, !deafFirst);
        BoxCollider2D* made2 = &Box(deafFirst ? "hearing" : "deaf", deafFirst ? 0.9f : 0.0f, 0.0f, 0, trigger && deafFirst, deafFirst);
        BoxCollider2D& deaf = *(deafFirst ? made1 : made2);
        BoxCollider2D& hearing = *(deafFirst ? made2 : made1);
        ASSERT_TRUE(Step());
        EXPECT_EQ(Messages(), (Strings{"hearing:On" + kind + "Enter2D"}));
        ASSERT_TRUE(Step());
        EXPECT_EQ(Messages(), (Strings{"hearing:On" + kind + "Stay2D"}));
        BodyOf(hearing).SetPosition(Vector2f(5.0f, 0.0f));
        ASSERT_TRUE(Step());
        EXPECT_EQ(Messages(), (Strings{"hearing:On" + kind + "Exit2D"}));
        // Touching and parting between two passes: Enter then Exit at the next.
        BodyOf(hearing).SetPosition(Vector2f(0.9f, 0.0f));
        m_Scene->Step(8, 3, 0.02f);
        BodyOf(hearing).SetPosition(Vector2f(5.0f, 0.0f));
        m_Scene->Step(8, 3, 0.02f);
        m_Scene->ProcessContacts();
        EXPECT_EQ(Messages(), (Strings{"hearing:On" + kind + "Enter2D", "hearing:On" + kind + "Exit2D"}));
        EXPECT_EQ(m_Scene->GetContacts()->GetPairCount(), 0u);
        DestroyObjectHighLevel(&deaf.GetGameObject());
        DestroyObjectHighLevel(&hearing.GetGameObject());
        m_Objects.clear();
    }
}

// Whether a pair's GameObjects take its messages follows their components from
// one step to the next: a listener added between steps (to a collider's GameObject,
// or to its rigid body's above it) is told at the next pass, one taken away is not,
// a pair beside it is left as it was, and one added by a handler during the pass
// hears the rest of that pass and every pass after.
TEST_F(Contacts2DTest, AListenerAddedOrTakenBetweenStepsIsFollowedAtTheNextPass)
{
    enum Change { kAddToFirst, kAddToBody, kTakeFromFirst, kTakeFromBoth, kAddedByHandler };
    struct Case
    {
        const char* name;
        Change change;
        bool trigger;
        Strings before; // the second step, before the change
        Strings after;  // the step after it
    };
    const Case cases[] = {
        {"added to a silent pair's first side", kAddToFirst, false, {}, {"A:OnCollisionStay2D"}},
        {"added to a silent trigger pair's first side", kAddToFirst, true, {}, {"A:OnTriggerStay2D"}},
        {"added to the rigid body's GameObject above a collider", kAddToBody, false, {}, {"body:OnCollisionStay2D"}},
        {"taken from the first side", kTakeFromFirst, false, {"A:OnCollisionStay2D", "B:OnCollisionStay2D"},
            {"B:OnCollisionStay2D"}},
        {"taken from both sides", kTakeFromBoth, true, {"A:OnTriggerStay2D", "B:OnTriggerStay2D"}, {}},
        {"added to the second side by the first side's handler", kAddedByHandler, false,
            {"A:OnCollisionStay2D", "B:OnCollisionStay2D"}, {"A:OnCollisionStay2D", "B:OnCollisionStay2D"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const bool listening = c.change == kTakeFromFirst || c.change == kTakeFromBoth;
        BoxCollider2D& one = Box("one", 0.0f, 0.0f, 0, false, listening);
        BoxCollider2D& two = Box("two", c.trigger ? 0.5f : 0.9f, 0.0f, c.change == kAddToBody ? -1 : 0, c.trigger, listening);
        BoxCollider2D* first = one.GetInstanceID() < two.GetInstanceID() ? &one : &two;
        BoxCollider2D* second = first == &one ? &two : &one;
        first->GetGameObject().SetName("A");
        second->GetGameObject().SetName("B");
        GameObject* body = nullptr;
        if (c.change == kAddToBody)
        {
            // The second collider on a child of the GameObject holding its rigid body.
            const char* components[] = {"Transform"};
            body = &CreateGameObject("body", components, 1);
            m_Objects.insert(m_Objects.begin(), {body->GetInstanceID(), body});
            body->QueryComponent<Transform>()->SetPosition(Vector3f(0.9f, 0.0f, 0.0f));
            two.GetGameObject().QueryComponent<Transform>()->SetParent(body->QueryComponent<Transform>());
            static_cast<Rigidbody2D*>(AddComponentByName(*body, "Rigidbody2D", nullptr))->SetGravityScale(0.0f);
            ASSERT_EQ(two.GetAttachedRigidbody(false)->GetGameObjectPtr(), body);
        }
        // A silent pair beside it stays silent.
        Box("far", 10.0f, 0.0f, 0, c.trigger, false);
        Box("near", c.trigger ? 10.5f : 10.9f, 0.0f, 0, false, false);
        GameObject* added = nullptr;
        if (c.change == kAddedByHandler)
            AddComponent(first->GetGameObject(), m_Listener, nullptr, nullptr);
        if (c.change == kAddedByHandler)
            s_OnMessage = [&] {
                if (added == nullptr)
                    added = &second->GetGameObject(), AddComponent(*added, m_Listener, nullptr, nullptr);
            };
        ASSERT_TRUE(Step());
        Strings entered = Messages();
        ASSERT_TRUE(Step());
        s_OnMessage = nullptr;
        EXPECT_EQ(Messages(), c.before);
        if (c.change == kAddedByHandler)
        {
            EXPECT_EQ(entered, (Strings{"A:OnCollisionEnter2D", "B:OnCollisionEnter2D"}));
            EXPECT_NE(added, nullptr);
        }
        switch (c.change)
        {
        case kAddToFirst:
            AddComponent(first->GetGameObject(), m_Listener, nullptr, nullptr);
            break;
        case kAddToBody:
            AddComponent(*body, m_Listener, nullptr, nullptr);
            break;
        case kTakeFromBoth:
            DestroyObjectHighLevel(second->GetGameObject().FindComponentExact(m_Listener));
            [[fallthrough]];
        case kTakeFromFirst:
            DestroyObjectHighLevel(first->GetGameObject().FindComponentExact(m_Listener));
            break;
        case kAddedByHandler:
            break;
        }
        ASSERT_TRUE(Step());
        EXPECT_EQ(Messages(), c.after);
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            if (Object::IDToPointer(it->first) == it->second)
                DestroyObjectHighLevel(it->second);
        m_Objects.clear();
        ASSERT_TRUE(Step());
        Messages();
    }
}

// A GameObject whose only handler takes Exit still hears the Exit of a pair that
// touched and parted between two passes, collisions and triggers alike.
TEST_F(Contacts2DTest, AnExitOnlyListenerHearsThePartingOfAPairThatTouchedWithinOneStep)
{
    const TypeRecord* exitOnly = gameobject_test::EnableTableClass<kClassAudioListener>();
    MessageHandler::Get().SetClassMessageCallback(exitOnly, kOnCollisionExit2D, &RecordMessage, kOnCollisionExit2D.parameterClass);
    MessageHandler::Get().SetClassMessageCallback(exitOnly, kOnTriggerExit2D, &RecordMessage, Collider2D::GetTypeStatic());
    MessageHandler::Get().ResolveCallbacks();
    for (const bool trigger : {false, true})
    {
        SCOPED_TRACE(trigger ? "trigger" : "collision");
        BoxCollider2D& deaf = Box("deaf", 0.0f, 0.0f, 0, false, false);
        BoxCollider2D& parting = Box("parting", 5.0f, 0.0f, 0, trigger, false);
        AddComponent(parting.GetGameObject(), exitOnly, nullptr, nullptr);
        ASSERT_TRUE(Step());
        EXPECT_TRUE(Messages().empty());
        BodyOf(parting).SetPosition(Vector2f(0.9f, 0.0f));
        m_Scene->Step(8, 3, 0.02f);
        BodyOf(parting).SetPosition(Vector2f(5.0f, 0.0f));
        m_Scene->Step(8, 3, 0.02f);
        m_Scene->ProcessContacts();
        EXPECT_EQ(Messages(), (Strings{std::string("parting:On") + (trigger ? "Trigger" : "Collision") + "Exit2D"}));
        EXPECT_EQ(m_Scene->GetContacts()->GetPairCount(), 0u);
        DestroyObjectHighLevel(&deaf.GetGameObject());
        DestroyObjectHighLevel(&parting.GetGameObject());
        m_Objects.clear();
    }
}

// A collider of many shapes touches another with a library contact a shape: the
// pair keeps an entry for each, up to its 32, past the first ones its record
// holds, and the record a message carries has them all.
TEST_F(Contacts2DTest, APairOfManyShapesKeepsAnEntryForEachTouchingShape)
{
    for (const int tiles : {1, 2, 3, 7, 40})
    {
        SCOPED_TRACE(std::to_string(tiles) + " tiles");
        // A static row of unit tiles under a box as long, overlapping each tile by 0.1.
        const char* components[] = {"Transform"};
        GameObject& row = CreateGameObject("row", components, 1);
        m_Objects.push_back({row.GetInstanceID(), &row});
        AddComponent(row, m_Listener, nullptr, nullptr);
        auto* tiled = static_cast<BoxCollider2D*>(AddComponentByName(row, "BoxCollider2D", nullptr));
        SpriteTilingProperty p;
        p.pivot = Vector2f(0.5f, 0.5f);
        p.oldSize = Vector2f(1, 1);
        p.newSize = Vector2f(float(tiles), 1);
        p.drawMode = 2;
        tiled->m_AutoTiling = true;
        tiled->SetSpriteTilingProperty(p);
        tiled->SetSize(p.newSize);
        ASSERT_EQ(tiled->GetFixtures().size(), size_t(tiles));
        BoxCollider2D& lid = Box("lid", 0.0f, 0.9f, 0);
        lid.SetSize(Vector2f(float(tiles) - 0.2f, 1.0f));

        // One step: its contacts begin before the solver pushes the lid away.
        ASSERT_TRUE(Step());
        const int kept = std::min(tiles, int(ContactPair2D::kMaxEntries));
        const ContactPair2D* pair = m_Scene->GetContacts()->FindPair(tiled, &lid);
        ASSERT_NE(pair, nullptr);
        ASSERT_EQ(pair->entryCount, kept);
        ASSERT_FALSE(m_Heard.empty());
        const ContactPair2D& told = m_Heard.back().pair;
        ASSERT_EQ(told.entryCount, kept);
        std::vector<const b2Fixture*> shapes;
        for (int32_t e = 0; e < kept; ++e)
        {
            const ContactEntry2D& entry = told.entries[e];
            EXPECT_EQ(entry.contact, pair->entries[e].contact);
            EXPECT_EQ(entry.pointCount, 2);
            shapes.push_back(pair->firstCollider == tiled ? entry.firstFixture : entry.secondFixture);
        }
        std::sort(shapes.begin(), shapes.end());
        EXPECT_EQ(std::unique(shapes.begin(), shapes.end()), shapes.end()) << "each entry is another tile's";
        m_Heard.clear();
        DestroyObjectHighLevel(&lid.GetGameObject());
        DestroyObjectHighLevel(&row);
        m_Objects.clear();
        EXPECT_EQ(m_Scene->GetContacts()->GetPairCount(), 0u);
    }
}

// A collider leaving a crowd (destroyed, disabled, rebuilt) takes exactly its
// own pairs along, and the pairs that stay are told in the order they had: a
// pass walks the pairs from the front and a removal moves the last one into the gap.
TEST_F(Contacts2DTest, AColliderLeavingACrowdTakesOnlyItsPairsTheOthersKeepTheirOrder)
{
    enum Action { kDestroy, kDisable, kDisableQuietly, kResize, kResizeApart };
    struct Case { const char* leaver; Action action; };
    const Case cases[] = {
        {"g11", kDestroy}, {"g00", kDestroy}, {"g11", kDisable}, {"g21", kDisable},
        {"g10", kDisableQuietly}, {"g11", kResize}, {"g12", kResizeApart},
    };
    using Pair = std::pair<std::string, std::string>;
    const auto told = [](const std::vector<Pair>& pairs, const std::string& message) {
        Strings out;
        for (const Pair& p : pairs)
            out.insert(out.end(), {p.first + ":" + message, p.second + ":" + message});
        return out;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.leaver) + " action " + std::to_string(c.action));
        m_Settings->m_CallbacksOnDisable = c.action != kDisableQuietly;
        // A 3 x 3 grid of frozen boxes, each overlapping its sides' and its corners' neighbours.
        std::vector<std::pair<std::string, BoxCollider2D*>> grid;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
            {
                const std::string name = "g" + std::to_string(x) + std::to_string(y);
                BoxCollider2D& box = Box(name.c_str(), float(x) * 0.9f, float(y) * 0.9f, kDynamicBody2D);
                BodyOf(box).SetConstraints(kFreezePositionX | kFreezePositionY | kFreezeRotation);
                BodyOf(box).SetSleepMode(kNeverSleep);
                grid.emplace_back(name, &box);
            }
        BoxCollider2D* leaver = std::find_if(grid.begin(), grid.end(), [&](const auto& g) { return g.first == c.leaver; })->second;
        ASSERT_TRUE(Step());
        Messages();
        ASSERT_TRUE(Step());
        const Strings stays = Messages();
        std::vector<Pair> before;
        for (size_t i = 0; i + 1 < stays.size(); i += 2)
            before.emplace_back(stays[i].substr(0, 3), stays[i + 1].substr(0, 3));
        ASSERT_EQ(before.size(), 20u) << "12 sides and 8 corners";
        ASSERT_EQ(stays, told(before, "OnCollisionStay2D"));

        // What a pass's walk meets, and what stays after it.
        std::vector<Pair> walk, gone, kept = before;
        for (size_t i = 0; i < kept.size();)
        {
            walk.push_back(kept[i]);
            if (kept[i].first != c.leaver && kept[i].second != c.leaver)
            {
                ++i;
                continue;
            }
            gone.push_back(kept[i]);
            kept[i] = kept.back();
            kept.pop_back();
        }
        // The walk's messages when the leaver's pairs exit: Exit for those, Stay for the others.
        Strings exitingWalk;
        for (const Pair& p : walk)
        {
            const bool leaves = p.first == c.leaver || p.second == c.leaver;
            const Strings m = told({p}, leaves ? "OnCollisionExit2D" : "OnCollisionStay2D");
            exitingWalk.insert(exitingWalk.end(), m.begin(), m.end());
        }

        Strings atOnce, nextStep, thenStep = told(kept, "OnCollisionStay2D");
        switch (c.action)
        {
        case kDestroy:
            DestroyObjectHighLevel(&leaver->GetGameObject());
            nextStep = thenStep;
            break;
        case kDisable:
            leaver->SetEnabled(false);
            atOnce = told(gone, "OnCollisionExit2D");
            nextStep = thenStep;
            break;
        case kDisableQuietly:
            leaver->SetEnabled(false);
            nextStep = exitingWalk;
            break;
        case kResize:
            leaver->SetSize(Vector2f(1.05f, 1.05f)); // rebuilt, still touching all
            nextStep = thenStep = told(before, "OnCollisionStay2D");
            break;
        case kResizeApart:
            leaver->SetSize(Vector2f(0.5f, 0.5f)); // rebuilt clear of every neighbour
            nextStep = exitingWalk;
            break;
        }
        EXPECT_EQ(Messages(), atOnce);
        ASSERT_TRUE(Step());
        EXPECT_EQ(Messages(), nextStep);
        ASSERT_TRUE(Step());
        EXPECT_EQ(Messages(), thenStep);
        EXPECT_EQ(m_Scene->GetContacts()->GetPairCount(), thenStep.size() / 2);
        for (const auto& [name, box] : grid)
            if (c.action != kDestroy || box != leaver)
                DestroyObjectHighLevel(&box->GetGameObject());
        m_Objects.clear();
        EXPECT_EQ(m_Scene->GetContacts()->GetPairCount(), 0u);
    }
}
