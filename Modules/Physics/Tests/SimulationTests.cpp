// The fixed step with bodies: a box falls onto a static box, rests and sleeps,
// and the objects get "OnCollisionEnter", then "OnCollisionStay", then
// "OnCollisionExit" when it is lifted away; a trigger sends only enter and exit;
// the step's refusals; body settings read back as the kit holds them; physic
// materials give the contacts their bounce and friction.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Modules/Physics/PhysicMaterial.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/PhysicsMessages.h"
#include "Modules/Physics/PhysicsScene.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics/Public/Joint.h"
#include "Modules/Physics/Public/Rigidbody.h"
#include "Modules/Physics/RaycastHit.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Transform/Transform.h"

namespace
{
std::vector<std::string>* s_Messages = nullptr;
// Run after a message is recorded, with the receiving game object.
std::function<void(GameObject&)> s_AfterMessage;

void Record(Object* receiver, int messageID, MessageData&)
{
    if (s_Messages == nullptr)
        return;
    const MessageIdentifier* m = MessageHandler::Get().GetMessageForID(messageID);
    GameObject& go = static_cast<Sedge::Component*>(receiver)->GetGameObject();
    s_Messages->push_back(go.GetName() + std::string(" ") + (m != nullptr ? m->messageName : "?"));
    if (s_AfterMessage)
        s_AfterMessage(go);
}

// The recording listener: a native component that declares the collision
// messages it handles in its object's supported-message mask, as a script does,
// so that the colliders ask the kit for their reports.
class Listener : public gameobject_test::TableComponent
{
public:
    using TableComponent::TableComponent;
    uint32_t GetSupportedMessages() override { return handled; }
    static uint32_t AllCollisionMessages()
    {
        return SupportedMessageBit(kCollisionEnterMessage) | SupportedMessageBit(kCollisionStayMessage) |
               SupportedMessageBit(kCollisionExitMessage);
    }
    uint32_t handled = AllCollisionMessages();
    static const TypeRecord* GetTypeStatic() { return FindTypeRecordByClassID(kClassMeshFilter); }
};

Object* ProduceListener(MemLabelId label, ObjectCreationMode)
{
    return SEDGE_NEW(Listener, label)(label, FindTypeRecordByClassID(kClassMeshFilter));
}

class SimulationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        static const TypeRecord* listener = nullptr;
        if (listener == nullptr)
        {
            listener = gameobject_test::EnableTableClass<kClassMeshFilter>();
            const_cast<TypeRecord*>(listener)->factory = &ProduceListener;
            MessageHandler& h = MessageHandler::Get();
            for (MessageIdentifier* m : {&kCollisionEnterMessage, &kCollisionStayMessage, &kCollisionExitMessage, &kTriggerEnterMessage,
                     &kTriggerExitMessage, &kJointBreakMessage})
                h.SetClassMessageCallback(listener, *m, &Record, m->parameterClass);
            h.ResolveCallbacks();
        }
        s_Messages = &m_Messages;
    }
    void TearDown() override
    {
        s_Messages = nullptr;
        s_AfterMessage = nullptr;
        DestroyObjects();
    }
    void DestroyObjects()
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
        m_Objects.clear();
    }
    GameObject& Make(const char* name, std::vector<const char*> components, const Vector3f& at)
    {
        GameObject& go = CreateGameObject(name, components.data(), int(components.size()));
        m_Objects.push_back(&go);
        go.QueryComponent<Transform>()->SetPosition(at);
        return go;
    }
    static void Steps(int n)
    {
        for (int i = 0; i < n; ++i)
            PhysicsManager::Simulate(0, 0.02f);
    }
    int Count(const std::string& message) const { return int(std::count(m_Messages.begin(), m_Messages.end(), message)); }
    // A handler's destruction: the object's box collider, or the whole object.
    void DestroyColliderOrObject(GameObject& go, bool wholeObject)
    {
        if (!wholeObject)
        {
            DestroyObjectHighLevel(go.QueryComponent<BoxCollider>());
            return;
        }
        m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), &go));
        DestroyObjectHighLevel(&go);
    }
    std::vector<std::string> m_Messages;
    std::vector<GameObject*> m_Objects;
};

TEST_F(SimulationTest, AFallingBoxRestsSleepsAndReportsEnterStayThenExit)
{
    GameObject& ground = Make("ground", {"Transform", "BoxCollider", "MeshFilter"}, Vector3f(0, 0, 0));
    ground.QueryComponent<BoxCollider>()->SetSize(Vector3f(10, 1, 10));
    GameObject& box = Make("box", {"Transform", "BoxCollider", "Rigidbody", "MeshFilter"}, Vector3f(0, 3, 0));
    Rigidbody* body = box.QueryComponent<Rigidbody>();
    BoxCollider* collider = box.QueryComponent<BoxCollider>();
    ASSERT_NE(body->GetActor(), nullptr);
    ASSERT_NE(collider->GetShape(), nullptr);
    EXPECT_EQ(collider->GetAttachedRigidbody(), body) << "the collider stands on the body's actor";
    EXPECT_EQ(collider->GetShape()->getActor(), body->GetActor());

    Transform& t = *box.QueryComponent<Transform>();
    Steps(5);
    EXPECT_LT(t.GetPosition().y, 3.0f) << "the step writes the pose back";
    EXPECT_TRUE(m_Messages.empty());
    Steps(400);
    EXPECT_NEAR(t.GetPosition().y, 1.0f, 0.05f) << "resting on the ground";
    EXPECT_TRUE(body->IsSleeping());
    ASSERT_GE(m_Messages.size(), 4u);
    EXPECT_EQ(m_Messages[0].substr(m_Messages[0].find(' ') + 1), "OnCollisionEnter");
    EXPECT_EQ(Count("box OnCollisionEnter"), 1);
    EXPECT_EQ(Count("ground OnCollisionEnter"), 1);
    EXPECT_GE(Count("box OnCollisionStay"), 1);
    EXPECT_EQ(Count("box OnCollisionExit"), 0);

    // Lifted away: one exit, then nothing.
    m_Messages.clear();
    t.SetPosition(Vector3f(0, 6, 0));
    Steps(2);
    EXPECT_EQ(Count("box OnCollisionExit"), 1);
    EXPECT_EQ(Count("ground OnCollisionExit"), 1);
    EXPECT_EQ(Count("box OnCollisionStay"), 0);
    EXPECT_GT(t.GetPosition().y, 5.0f);
}

TEST_F(SimulationTest, AFirstSideThatDestroysTheOtherColliderLeavesItUntold)
{
    // Whichever side hears first destroys the other side's collider, or its whole
    // object: the other side is neither told nor reached through a freed pointer.
    for (const bool wholeObject : {false, true})
    {
        GameObject& ground = Make("ground", {"Transform", "BoxCollider", "MeshFilter"}, Vector3f(0, 0, 0));
        ground.QueryComponent<BoxCollider>()->SetSize(Vector3f(10, 1, 10));
        GameObject& box = Make("box", {"Transform", "BoxCollider", "Rigidbody", "MeshFilter"}, Vector3f(0, 3, 0));
        bool done = false;
        s_AfterMessage = [&](GameObject& receiver) {
            if (std::exchange(done, true))
                return;
            DestroyColliderOrObject(&receiver == &box ? ground : box, wholeObject);
        };
        m_Messages.clear();
        Steps(200);
        ASSERT_EQ(m_Messages.size(), 1u) << (wholeObject ? "whole object" : "collider only");
        EXPECT_EQ(m_Messages[0].substr(m_Messages[0].find(' ') + 1), "OnCollisionEnter");
        s_AfterMessage = nullptr;
        for (GameObject* go : {&ground, &box})
            if (std::find(m_Objects.begin(), m_Objects.end(), go) != m_Objects.end())
            {
                m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), go));
                DestroyObjectHighLevel(go);
            }
    }
}

TEST_F(SimulationTest, AHandlerThatDestroysALaterPairsColliderLeavesThatPairUntold)
{
    // Two boxes land on the ground in the same step. Once the first pair has told
    // both its sides, the box of the other pair loses its collider, or its whole
    // object: that pair is not told, nor reached through a freed pointer.
    for (const bool wholeObject : {false, true})
    {
        SCOPED_TRACE(wholeObject ? "whole object" : "collider only");
        GameObject& ground = Make("ground", {"Transform", "BoxCollider", "MeshFilter"}, Vector3f(0, 0, 0));
        ground.QueryComponent<BoxCollider>()->SetSize(Vector3f(20, 1, 20));
        GameObject* boxes[2] = {&Make("left", {"Transform", "BoxCollider", "Rigidbody", "MeshFilter"}, Vector3f(-3, 3, 0)),
            &Make("right", {"Transform", "BoxCollider", "Rigidbody", "MeshFilter"}, Vector3f(3, 3, 0))};
        std::string untold;
        s_AfterMessage = [&](GameObject&) {
            if (m_Messages.size() != 2)
                return;
            GameObject* other = Count("left OnCollisionEnter") == 1 ? boxes[1] : boxes[0];
            untold = other->GetName();
            DestroyColliderOrObject(*other, wholeObject);
        };
        m_Messages.clear();
        Steps(200);
        ASSERT_FALSE(untold.empty()) << "the boxes never landed";
        EXPECT_EQ(Count("ground OnCollisionEnter"), 1);
        EXPECT_EQ(Count((untold == "left" ? "right" : "left") + std::string(" OnCollisionEnter")), 1);
        EXPECT_EQ(Count(untold + " OnCollisionEnter"), 0);
        s_AfterMessage = nullptr;
        for (GameObject* go : m_Objects)
            DestroyObjectHighLevel(go);
        m_Objects.clear();
    }
}

TEST_F(SimulationTest, AFirstSideThatDestroysTheOtherBodyMovesTheOtherSidesMessage)
{
    // Two bodies whose colliders stand on children touch. Whichever side hears
    // first ends the other side's body: its message goes to the child that now
    // stands alone, or to nobody when the body's object went with its child.
    // Or it gives the other side's child a body of its own, nothing leaving:
    // the message goes to the child all the same.
    enum class Ending
    {
        eBodyOnly,
        eBodysObject,
        eChildGivenABody,
    };
    struct Case
    {
        const char* name;
        Ending ending;
        std::vector<std::string> otherSideHears; // by the other side's prefix
    };
    for (const Case& c : {Case{"the body only", Ending::eBodyOnly, {"Part OnCollisionEnter"}}, Case{"the body's object", Ending::eBodysObject, {}},
             Case{"the child given a body", Ending::eChildGivenABody, {"Part OnCollisionEnter"}}})
    {
        struct Compound
        {
            GameObject* body;
            GameObject* part;
        };
        auto compound = [&](const char* prefix, const Vector3f& at, bool kinematic) {
            GameObject& body = Make((std::string(prefix) + "Body").c_str(), {"Transform", "Rigidbody", "MeshFilter"}, at);
            GameObject& part = Make((std::string(prefix) + "Part").c_str(), {"Transform", "BoxCollider", "MeshFilter"}, at);
            part.QueryComponent<Transform>()->SetParent(body.QueryComponent<Transform>());
            body.QueryComponent<Rigidbody>()->SetIsKinematic(kinematic);
            return Compound{&body, &part};
        };
        const Compound lower = compound("lower", Vector3f(0, 0, 0), true);
        const Compound upper = compound("upper", Vector3f(0, 1.5f, 0), false);
        std::string otherPrefix;
        bool done = false;
        s_AfterMessage = [&](GameObject& receiver) {
            if (std::exchange(done, true))
                return;
            const Compound& other = &receiver == lower.body ? upper : lower;
            otherPrefix = &other == &upper ? "upper" : "lower";
            if (c.ending == Ending::eChildGivenABody)
            {
                AddComponentByName(*other.part, "Rigidbody", nullptr);
                return;
            }
            if (c.ending == Ending::eBodyOnly)
            {
                DestroyObjectHighLevel(other.body->QueryComponent<Rigidbody>());
                return;
            }
            for (GameObject* go : {other.part, other.body})
                m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), go));
            DestroyObjectHighLevel(other.body);
        };
        m_Messages.clear();
        for (int i = 0; i < 100 && !done; ++i)
            Steps(1);
        s_AfterMessage = nullptr;
        ASSERT_TRUE(done) << c.name;
        ASSERT_FALSE(m_Messages.empty());
        EXPECT_EQ(m_Messages[0], (otherPrefix == "upper" ? "lowerBody" : "upperBody") + std::string(" OnCollisionEnter")) << c.name;
        std::vector<std::string> expected{m_Messages[0]};
        for (const std::string& m : c.otherSideHears)
            expected.push_back(otherPrefix + m);
        EXPECT_EQ(m_Messages, expected) << c.name << ": the step's messages, the other side's after the first";
        DestroyObjects();
    }
}

TEST_F(SimulationTest, ALaterPairsMessageGoesWhereItsColliderStandsWhenItIsSent)
{
    // Two compounds (a body, its collider on a child) land on the ground in the
    // same step. Once the first pair has told both its sides, the other
    // compound's collider changes hands without any object leaving: that pair's
    // message goes to where the collider stands now, not where it stood when
    // the step reported it.
    struct Case
    {
        const char* name;
        std::function<void(GameObject& body, GameObject& part, GameObject& carrier)> change;
        const char* hears; // the other compound's side of its pair, by prefix ("" for the carrier)
    };
    const Case cases[] = {
        {"moved to another body",
            [](GameObject&, GameObject& part, GameObject& carrier) {
                part.QueryComponent<Transform>()->SetParent(carrier.QueryComponent<Transform>());
            },
            ""},
        {"given a body of its own", [](GameObject&, GameObject& part, GameObject&) { AddComponentByName(part, "Rigidbody", nullptr); }, "Part"},
        {"its body removed", [](GameObject& body, GameObject&, GameObject&) { DestroyObjectHighLevel(body.QueryComponent<Rigidbody>()); },
            "Part"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject& ground = Make("ground", {"Transform", "BoxCollider", "MeshFilter"}, Vector3f(0, 0, 0));
        ground.QueryComponent<BoxCollider>()->SetSize(Vector3f(20, 1, 20));
        GameObject& carrier = Make("carrier", {"Transform", "Rigidbody", "MeshFilter"}, Vector3f(0, 10, 20));
        carrier.QueryComponent<Rigidbody>()->SetIsKinematic(true);
        GameObject* bodies[2];
        GameObject* parts[2];
        const char* prefixes[2] = {"left", "right"};
        for (int i = 0; i < 2; ++i)
        {
            const Vector3f at(i == 0 ? -3.0f : 3.0f, 3.0f, 0.0f);
            bodies[i] = &Make((std::string(prefixes[i]) + "Body").c_str(), {"Transform", "Rigidbody", "MeshFilter"}, at);
            parts[i] = &Make((std::string(prefixes[i]) + "Part").c_str(), {"Transform", "BoxCollider", "MeshFilter"}, at);
            parts[i]->QueryComponent<Transform>()->SetParent(bodies[i]->QueryComponent<Transform>());
        }
        int other = -1;
        s_AfterMessage = [&](GameObject&) {
            if (m_Messages.size() != 2)
                return;
            other = Count("leftBody OnCollisionEnter") == 1 ? 1 : 0;
            c.change(*bodies[other], *parts[other], carrier);
        };
        m_Messages.clear();
        for (int i = 0; i < 200 && other < 0; ++i)
            Steps(1);
        s_AfterMessage = nullptr;
        ASSERT_GE(other, 0) << "the compounds never landed";
        const std::string told = std::string(prefixes[1 - other]) + "Body OnCollisionEnter";
        const std::string hears = *c.hears == 0 ? "carrier OnCollisionEnter" : prefixes[other] + std::string(c.hears) + " OnCollisionEnter";
        EXPECT_EQ(Count(told), 1);
        EXPECT_EQ(Count("ground OnCollisionEnter"), 2) << "the ground's side of both pairs";
        EXPECT_EQ(Count(hears), 1) << "the landing step's messages: " << ::testing::PrintToString(m_Messages);
        EXPECT_EQ(Count(prefixes[other] + std::string("Body OnCollisionEnter")), 0) << "the collider no longer stands on it";
        DestroyObjects();
    }
}

// Whether or not the objects handle collision messages: a trigger's reports do not hang on them.
TEST_F(SimulationTest, ATriggerSendsOnlyEnterAndExit)
{
    for (const uint32_t handled : {Listener::AllCollisionMessages(), 0u})
    {
        SCOPED_TRACE(handled);
        m_Messages.clear();
        GameObject& zone = Make("zone", {"Transform", "BoxCollider", "MeshFilter"}, Vector3f(0, 0, 0));
        zone.QueryComponent<BoxCollider>()->SetSize(Vector3f(4, 1, 4));
        zone.QueryComponent<BoxCollider>()->SetIsTrigger(true);
        GameObject& ball = Make("ball", {"Transform", "SphereCollider", "Rigidbody", "MeshFilter"}, Vector3f(0, 2, 0));
        for (GameObject* go : {&zone, &ball})
        {
            go->QueryComponent<Listener>()->handled = handled;
            go->RefreshSupportedMessages();
        }
        Steps(150); // through the zone and out below it
        EXPECT_LT(ball.QueryComponent<Transform>()->GetPosition().y, -2.0f) << "a trigger does not stop a body";
        EXPECT_EQ(m_Messages, (std::vector<std::string>{"zone OnTriggerEnter", "ball OnTriggerEnter", "zone OnTriggerExit", "ball OnTriggerExit"}));
        EXPECT_TRUE(PhysicsManager::FindPhysicsScene(0)->GetTriggerPairs().empty());
        DestroyObjects();
    }
}

// A pair is reported only for the messages its objects handle: enter and exit
// for either of those, stay only for a stay handler; a pair nobody listens to is
// solved all the same and reaches no one, not even a listener of the class.
TEST_F(SimulationTest, CollisionReportsGoOnlyWhereAnObjectHandlesThem)
{
    const uint32_t enter = SupportedMessageBit(kCollisionEnterMessage), exit = SupportedMessageBit(kCollisionExitMessage),
                   stay = SupportedMessageBit(kCollisionStayMessage);
    struct Case
    {
        const char* name;
        uint32_t box, ground;
        bool childCollider; // the box's collider on a child object without a listener
        int enters, exits;
        bool stays;
    };
    const Case cases[] = {
        {"nobody", 0, 0, false, 0, 0, false},
        {"the box's enter", enter, 0, false, 1, 1, false},
        {"the ground's exit", 0, exit, false, 1, 1, false},
        {"the box's stay", stay, 0, false, 1, 1, true},
        {"the ground's stay", 0, stay, false, 1, 1, true},
        {"the body's enter over a child collider", enter, 0, true, 1, 1, false},
        {"the body's stay over a child collider", stay | enter, 0, true, 1, 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Messages.clear();
        GameObject& ground = Make("ground", {"Transform", "BoxCollider", "MeshFilter"}, Vector3f(0, 0, 0));
        ground.QueryComponent<BoxCollider>()->SetSize(Vector3f(10, 1, 10));
        ground.QueryComponent<Listener>()->handled = c.ground;
        ground.RefreshSupportedMessages();
        GameObject& box = c.childCollider ? Make("box", {"Transform", "Rigidbody", "MeshFilter"}, Vector3f(0, 3, 0))
                                          : Make("box", {"Transform", "BoxCollider", "Rigidbody", "MeshFilter"}, Vector3f(0, 3, 0));
        box.QueryComponent<Listener>()->handled = c.box;
        box.RefreshSupportedMessages();
        if (c.childCollider)
        {
            // Made after its body knows its messages: the shape takes them from the body's object.
            GameObject& part = Make("part", {"Transform", "BoxCollider"}, Vector3f(0, 3, 0));
            part.QueryComponent<Transform>()->SetParent(box.QueryComponent<Transform>());
            ASSERT_EQ(part.QueryComponent<BoxCollider>()->GetAttachedRigidbody(), box.QueryComponent<Rigidbody>());
        }
        Transform& t = *box.QueryComponent<Transform>();
        Steps(300);
        EXPECT_NEAR(t.GetPosition().y, 1.0f, 0.05f) << "resting on the ground, reported or not";
        t.SetPosition(Vector3f(0, 6, 0));
        Steps(2);
        for (const char* side : {"box", "ground"})
        {
            EXPECT_EQ(Count(std::string(side) + " OnCollisionEnter"), c.enters) << side;
            EXPECT_EQ(Count(std::string(side) + " OnCollisionExit"), c.exits) << side;
            EXPECT_EQ(Count(std::string(side) + " OnCollisionStay") > 0, c.stays) << side;
        }
        DestroyObjects();
    }
}

// A handler that comes while the bodies rest asks for the pair's reports from the
// next step on, whether on the body's object or on a collider without a body; a
// layer change keeps them.
TEST_F(SimulationTest, AHandlerAddedAtRunTimeStartsTheReportsAtTheNextStep)
{
    struct Case
    {
        const char* name;
        bool onGround;
        bool stay;
    };
    for (const Case& c : {Case{"the body's enter", false, false}, Case{"the body's stay", false, true},
             Case{"the ground's enter", true, false}, Case{"the ground's stay", true, true}})
    {
        SCOPED_TRACE(c.name);
        m_Messages.clear();
        GameObject& ground = Make("ground", {"Transform", "BoxCollider", "MeshFilter"}, Vector3f(0, 0, 0));
        ground.QueryComponent<BoxCollider>()->SetSize(Vector3f(10, 1, 10));
        GameObject& box = Make("box", {"Transform", "BoxCollider", "Rigidbody", "MeshFilter"}, Vector3f(0, 3, 0));
        for (GameObject* go : {&ground, &box})
        {
            go->QueryComponent<Listener>()->handled = 0;
            go->RefreshSupportedMessages();
        }
        Steps(300);
        ASSERT_TRUE(m_Messages.empty()) << m_Messages.front();

        GameObject& handler = c.onGround ? ground : box;
        handler.QueryComponent<Listener>()->handled =
            c.stay ? SupportedMessageBit(kCollisionStayMessage) : SupportedMessageBit(kCollisionEnterMessage);
        handler.RefreshSupportedMessages();
        Steps(1);
        // Which side of the pair hears first is the kit's order, not this test's.
        std::vector<std::string> heard = m_Messages;
        std::sort(heard.begin(), heard.end());
        EXPECT_EQ(heard, (std::vector<std::string>{"box OnCollisionEnter", "ground OnCollisionEnter"}));
        m_Messages.clear();
        Steps(2);
        EXPECT_EQ(Count("box OnCollisionStay"), c.stay ? 2 : 0);
        EXPECT_EQ(Count("box OnCollisionEnter"), 0);
        m_Messages.clear();
        box.SetLayer(3);
        ground.SetLayer(4);
        Steps(2);
        EXPECT_EQ(Count("box OnCollisionStay"), c.stay ? 2 : 0) << "the layers changed, the reports did not";
        EXPECT_EQ(Count("box OnCollisionEnter"), 0);
        DestroyObjects();
    }
}

// A filter change while the pair is held is judged at the next step: a pair
// suppressed now goes (the box falls through the ground), and one let through
// again a step later meets again (the box stays on the ground).
TEST_F(SimulationTest, AFilterChangeWhileAPairIsHeldIsJudgedAtTheNextStep)
{
    struct Case
    {
        const char* name;
        std::function<void(GameObject& box, GameObject& ground, bool apart)> set;
    };
    const Case cases[] = {
        {"collisions off", [](GameObject& box, GameObject&, bool apart) { box.QueryComponent<Rigidbody>()->SetDetectCollisions(!apart); }},
        {"colliders ignoring each other",
            [](GameObject& box, GameObject& ground, bool apart) {
                box.QueryComponent<BoxCollider>()->SetIgnoreCollision(ground.QueryComponent<BoxCollider>(), apart);
            }},
        {"layers that do not collide", [](GameObject& box, GameObject&, bool apart) { box.SetLayer(apart ? 9 : 0); }},
    };
    // A manager of layers 0 and 9 that do not collide.
    Object* previous = ManagerInstanceAt(kPhysicsManager);
    PhysicsManager* manager = Object::Produce<PhysicsManager>();
    manager->Reset();
    SetManagerInstance(kPhysicsManager, manager);
    std::vector<uint32_t> matrix(32, 0xFFFFFFFFu);
    matrix[0] &= ~(1u << 9);
    matrix[9] &= ~1u;
    manager->SetLayerCollisionMatrixForLoad(matrix);
    for (const Case& c : cases)
        for (const bool undone : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (undone ? ", undone after a step" : ""));
            GameObject& ground = Make("ground", {"Transform", "BoxCollider"}, Vector3f(0, 0, 0));
            ground.QueryComponent<BoxCollider>()->SetSize(Vector3f(10, 1, 10));
            GameObject& box = Make("box", {"Transform", "BoxCollider", "Rigidbody"}, Vector3f(0, 3, 0));
            Transform& t = *box.QueryComponent<Transform>();
            Steps(60);
            ASSERT_NEAR(t.GetPosition().y, 1.0f, 0.05f);
            c.set(box, ground, true);
            box.QueryComponent<Rigidbody>()->WakeUp();
            Steps(1);
            if (undone)
                c.set(box, ground, false);
            Steps(60);
            if (undone)
            {
                EXPECT_NEAR(t.GetPosition().y, 1.0f, 0.05f);
            }
            else
            {
                EXPECT_LT(t.GetPosition().y, -1.0f);
            }
            DestroyObjects();
        }
    SetManagerInstance(kPhysicsManager, previous);
    DeleteObjectAndUnregister(manager);
}

// Landing on a floor below the zone keeps the ball near it, with the floor's
// contacts (and their materials) in the same steps.
TEST_F(SimulationTest, ABodyAtRestBelowATriggerHasLeftIt)
{
    GameObject& floor = Make("floor", {"Transform", "BoxCollider", "MeshFilter"}, Vector3f(0, -0.5f, 0));
    floor.QueryComponent<BoxCollider>()->SetSize(Vector3f(60, 1, 60));
    // Other bodies resting on the floor: many pairs in the broadphase.
    for (int i = 0; i < 40; ++i)
        Make("crate", {"Transform", "BoxCollider", "Rigidbody", "MeshFilter"}, Vector3f(-20.0f + float(i % 10) * 2.0f, 0.5f, 5.0f + float(i / 10) * 2.0f));
    GameObject& zone = Make("zone", {"Transform", "BoxCollider", "MeshFilter"}, Vector3f(0, 2, 0));
    zone.QueryComponent<BoxCollider>()->SetSize(Vector3f(2, 1, 2));
    zone.QueryComponent<BoxCollider>()->SetIsTrigger(true);
    GameObject& ball = Make("ball", {"Transform", "SphereCollider", "Rigidbody", "MeshFilter"}, Vector3f(0, 4, 0));
    Steps(200);
    EXPECT_NEAR(ball.QueryComponent<Transform>()->GetPosition().y, 0.5f, 0.05f);
    EXPECT_EQ(Count("zone OnTriggerEnter"), 1);
    EXPECT_EQ(Count("zone OnTriggerExit"), 1);
    EXPECT_EQ(Count("ball OnTriggerExit"), 1);
    EXPECT_TRUE(PhysicsManager::FindPhysicsScene(0)->GetTriggerPairs().empty());
}

TEST_F(SimulationTest, TheStepRefusesBadCallsAndHooksIntoTheFixedUpdate)
{
    gameobject_test::LogCapture log;
    PhysicsManager::Simulate(12345, 0.02f);
    EXPECT_TRUE(log.Contains("called with an invalid scene handle"));
    PhysicsManager::Simulate(0, 0.0f);
    EXPECT_TRUE(log.Contains("called with a negative time"));
    PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot("FixedUpdate/PhysicsFixedUpdate");
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(*slot, nullptr);

    // The player loop's fixed update steps the default scene.
    GameObject& box = Make("box", {"Transform", "BoxCollider", "Rigidbody"}, Vector3f(0, 10, 0));
    (*slot)();
    EXPECT_LT(box.QueryComponent<Transform>()->GetPosition().y, 10.0f);
}

TEST_F(SimulationTest, BodySettingsReadBackAsTheKitHoldsThem)
{
    GameObject& go = Make("body", {"Transform", "SphereCollider", "Rigidbody"}, Vector3f(0, 0, 0));
    Rigidbody& body = *go.QueryComponent<Rigidbody>();
    struct Case
    {
        float set, got;
    } masses[] = {{2.0f, 2.0f}, {0.0f, 1e-7f}, {-5.0f, 1e-7f}, {1e12f, 1e9f}, {NAN, 1e-7f}};
    for (const Case& c : masses)
    {
        body.SetMass(c.set);
        EXPECT_EQ(body.GetMass(), c.got);
        EXPECT_EQ(body.GetActor()->getMass(), c.got);
    }
    body.SetDrag(0.5f);
    body.SetAngularDrag(0.25f);
    EXPECT_EQ(body.GetDrag(), 0.5f);
    EXPECT_EQ(body.GetAngularDrag(), 0.25f);
    body.SetUseGravity(false);
    EXPECT_TRUE(body.GetActor()->isGravityDisabled());
    body.SetVelocity(Vector3f(1, 2, 3));
    EXPECT_EQ(body.GetVelocity(), Vector3f(1, 2, 3));
    body.SetConstraints(2 | 8);
    EXPECT_EQ(body.GetVelocity(), Vector3f(0, 2, 0)) << "frozen axes lose their motion";
    body.SetConstraints(0);
    body.SetIsKinematic(true);
    EXPECT_TRUE(body.GetActor()->isKinematic());
    gameobject_test::LogCapture log;
    body.SetCollisionDetectionMode(1);
    EXPECT_TRUE(log.Contains("Kinematic body only supports Speculative Continuous collision detection"));
    EXPECT_EQ(body.GetCollisionDetectionMode(), 3);
    body.SetIsKinematic(false);
    EXPECT_FALSE(body.GetActor()->isKinematic());

    // Removing the body leaves its collider standing on its own.
    SphereCollider& sphere = *go.QueryComponent<SphereCollider>();
    DestroyObjectHighLevel(&body);
    ASSERT_NE(sphere.GetShape(), nullptr);
    EXPECT_EQ(sphere.GetAttachedRigidbody(), nullptr);
    EXPECT_EQ(sphere.GetShape()->getActor()->getType(), physx::PxActorType::eRIGID_STATIC);
}
TEST_F(SimulationTest, InterpolatedBodiesArePosedBetweenTheirLastTwoSteps)
{
    GameObject& go = Make("body", {"Transform", "SphereCollider", "Rigidbody"}, Vector3f(0, 10, 0));
    Rigidbody& body = *go.QueryComponent<Rigidbody>();
    body.SetInterpolation(Rigidbody::kInterpolate);
    Rigidbody::InterpolationRecord* record = body.GetInterpolationRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->reset) << "a new record waits for the first step";
    Steps(3);
    ASSERT_FALSE(record->reset);
    const float before = record->previousPosition.y, after = body.GetActor()->getGlobalPose().p.y;
    ASSERT_LT(after, before) << "falling";
    Transform& t = *go.QueryComponent<Transform>();
    // A 60 Hz frame over a 50 Hz step lands between the two poses, in proportion.
    for (float f : {0.0f, 0.25f, 0.5f, 1.0f})
    {
        PhysicsManager::InterpolateBody(body, f, f * 0.02f);
        EXPECT_NEAR(t.GetPosition().y, before + (after - before) * f, 1e-4f) << f;
    }
    // Moved by a script after the step, the body is left where it was put until the next step.
    body.SetPosition(Vector3f(0, 20, 0), true, false);
    t.SetPosition(Vector3f(0, 20, 0));
    PhysicsManager::InterpolateBody(body, 0.5f, 0.01f);
    EXPECT_EQ(t.GetPosition().y, 20.0f);
    // Extrapolation carries the pose on by the velocity.
    Steps(1);
    body.SetInterpolation(Rigidbody::kExtrapolate);
    Rigidbody::InterpolationRecord* extrapolated = body.GetInterpolationRecord();
    ASSERT_NE(extrapolated, nullptr);
    extrapolated->reset = false;
    const float y = body.GetActor()->getGlobalPose().p.y, v = body.GetVelocity().y;
    PhysicsManager::InterpolateBody(body, 1.0f, 0.01f);
    EXPECT_NEAR(t.GetPosition().y, y + v * 0.01f, 1e-4f);
}

TEST_F(SimulationTest, ASpringJointPassesItsRangeInOrderAndBreaksPastItsForce)
{
    GameObject& go = Make("weight", {"Transform", "SphereCollider", "Rigidbody", "SpringJoint", "MeshFilter"}, Vector3f(0, 5, 0));
    auto& joint = *go.QueryComponent<Sedge::SpringJoint>();
    physx::PxDistanceJoint* kit = joint.GetKitJoint();
    ASSERT_NE(kit, nullptr);
    EXPECT_EQ(kit->getMinDistance(), 0.0f);
    EXPECT_EQ(kit->getMaxDistance(), 0.0f);
    EXPECT_EQ(kit->getStiffness(), 10.0f);
    EXPECT_FLOAT_EQ(kit->getDamping(), 0.2f);
    EXPECT_FLOAT_EQ(kit->getTolerance(), 0.025f);
    EXPECT_EQ(kit->getDistanceJointFlags() & 14u, 14u);

    joint.SetSpring(-5.0f);
    EXPECT_EQ(joint.GetSpring(), 0.0f);
    joint.SetSpring(INFINITY);
    EXPECT_EQ(joint.GetSpring(), 3.4028233e38f);
    // Stored out of order, passed in order.
    joint.SetMinDistance(3.0f);
    joint.SetMaxDistance(2.0f);
    EXPECT_EQ(joint.GetMinDistance(), 3.0f);
    EXPECT_EQ(joint.GetMaxDistance(), 2.0f);
    EXPECT_EQ(kit->getMinDistance(), 2.0f);
    EXPECT_EQ(kit->getMaxDistance(), 3.0f);
    joint.SetTolerance(0.0f);
    EXPECT_EQ(joint.GetTolerance(), 1.00000005e-20f);

    // Hung from the world point where it stands, the weight falls until the spring holds it.
    joint.SetSpring(50.0f);
    joint.SetMinDistance(0.0f);
    joint.SetMaxDistance(0.0f);
    joint.SetAutoConfigureConnectedAnchor(true);
    EXPECT_EQ(joint.GetConnectedAnchor(), Vector3f(0, 5, 0)) << "the world point of the anchor";
    joint.SetAutoConfigureConnectedAnchor(false);
    Transform& t = *go.QueryComponent<Transform>();
    Steps(300);
    EXPECT_GT(t.GetPosition().y, 4.0f) << "the spring holds the weight";
    EXPECT_LT(t.GetPosition().y, 5.0f);
    EXPECT_EQ(Count("weight OnJointBreak"), 0);

    // Pulled far below the anchor, the spring's force passes its break force: one message, and the joint goes.
    joint.SetBreakForce(100.0f);
    t.SetPosition(Vector3f(0, -5, 0));
    Steps(1);
    EXPECT_EQ(Count("weight OnJointBreak"), 1);
    EXPECT_EQ(go.QueryComponent<Sedge::SpringJoint>(), nullptr);
    Steps(40);
    EXPECT_LT(t.GetPosition().y, -5.0f) << "nothing holds it now";
    EXPECT_EQ(Count("weight OnJointBreak"), 1);
}
PhysicMaterial* MakeMaterial(float friction, float bounciness, int frictionCombine, int bounceCombine)
{
    PhysicMaterial* material = Object::Produce<PhysicMaterial>();
    material->Reset();
    material->SetDynamicFriction(friction);
    material->SetStaticFriction(friction);
    material->SetBounciness(bounciness);
    material->SetFrictionCombine(frictionCombine);
    material->SetBounceCombine(bounceCombine);
    return material;
}

// The highest point of the body's centre after its first touch of the ground.
float ReboundHeight(Transform& t, float restY)
{
    float lowest = 1e9f, highest = -1e9f;
    bool touched = false;
    for (int i = 0; i < 150; ++i)
    {
        PhysicsManager::Simulate(0, 0.01f);
        const float y = t.GetPosition().y;
        touched = touched || y < restY + 0.05f;
        if (touched)
            highest = std::max(highest, y);
        lowest = std::min(lowest, y);
    }
    return touched ? highest - restY : -1.0f;
}

TEST_F(SimulationTest, PhysicMaterialsGiveContactsTheirBounceByTheStrongerCombineMode)
{
    using M = PhysicMaterial;
    struct Case
    {
        bool groundMaterial;
        float groundBounce;
        int groundMode;
        float ballBounce;
        int ballMode;
        float restitution; // what the contact should use
    } cases[] = {
        {false, 0, M::kAverage, 0, M::kAverage, 0.0f},   // neither has one: the default, no bounce
        {true, 0, M::kAverage, 1, M::kAverage, 0.5f},    // average
        {true, 0, M::kAverage, 1, M::kMaximum, 1.0f},    // the ball's maximum wins over the average
        {true, 0, M::kMinimum, 1, M::kAverage, 0.0f},    // the ground's minimum wins
        {true, 0.8f, M::kMultiply, 0.5f, M::kAverage, 0.4f},
        {false, 0, M::kAverage, 1, M::kAverage, 0.5f},   // against the default material
    };
    const float drop = 2.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "ground " << c.groundBounce << "/" << c.groundMode << " ball " << c.ballBounce << "/" << c.ballMode);
        GameObject& ground = Make("ground", {"Transform", "BoxCollider"}, Vector3f(0, 0, 0));
        ground.QueryComponent<BoxCollider>()->SetSize(Vector3f(10, 1, 10));
        PhysicMaterial* groundMaterial = c.groundMaterial ? MakeMaterial(0.6f, c.groundBounce, M::kAverage, c.groundMode) : nullptr;
        if (groundMaterial != nullptr)
            ground.QueryComponent<BoxCollider>()->SetMaterial(groundMaterial->GetInstanceID());
        GameObject& ball = Make("ball", {"Transform", "SphereCollider", "Rigidbody"}, Vector3f(0, 1.0f + drop, 0));
        PhysicMaterial* ballMaterial = c.ballBounce > 0 || c.groundMaterial ? MakeMaterial(0.6f, c.ballBounce, M::kAverage, c.ballMode) : nullptr;
        if (ballMaterial != nullptr)
            ball.QueryComponent<SphereCollider>()->SetMaterial(ballMaterial->GetInstanceID());
        const float rebound = ReboundHeight(*ball.QueryComponent<Transform>(), 1.0f);
        // A bounce with restitution r climbs back r squared of the drop.
        const float expected = c.restitution * c.restitution * drop;
        EXPECT_NEAR(rebound, expected, 0.1f + 0.2f * expected);
        for (GameObject* go : m_Objects)
            DestroyObjectHighLevel(go);
        m_Objects.clear();
        for (PhysicMaterial* material : {groundMaterial, ballMaterial})
            if (material != nullptr)
                DestroyObjectHighLevel(material);
    }
}

TEST_F(SimulationTest, PhysicMaterialsSetTheSlidingFrictionAndTheirChangesReachShapesInUse)
{
    using M = PhysicMaterial;
    PhysicMaterial* rough = MakeMaterial(1.0f, 0, M::kAverage, M::kAverage);
    PhysicMaterial* ice = MakeMaterial(0.0f, 0, M::kAverage, M::kAverage);
    GameObject* ground = nullptr;
    BoxCollider* boxCollider = nullptr;
    // A box settles on the ground, then slides from 5 m/s for a second: friction mu
    // stops it after v*v / (2 mu g). `change` runs between the settling and the push.
    const auto slide = [&](PhysicMaterial* groundMaterial, PhysicMaterial* boxMaterial, const std::function<void()>& change = {}) {
        for (GameObject* go : m_Objects)
            DestroyObjectHighLevel(go);
        m_Objects.clear();
        ground = &Make("ground", {"Transform", "BoxCollider"}, Vector3f(0, 0, 0));
        ground->QueryComponent<BoxCollider>()->SetSize(Vector3f(100, 1, 100));
        ground->QueryComponent<BoxCollider>()->SetMaterial(groundMaterial != nullptr ? groundMaterial->GetInstanceID() : 0);
        GameObject& box = Make("box", {"Transform", "BoxCollider", "Rigidbody"}, Vector3f(0, 1.0f, 0));
        boxCollider = box.QueryComponent<BoxCollider>();
        boxCollider->SetMaterial(boxMaterial != nullptr ? boxMaterial->GetInstanceID() : 0);
        Steps(10);
        if (change)
            change();
        box.QueryComponent<Rigidbody>()->SetVelocity(Vector3f(5, 0, 0));
        Steps(50);
        return box.QueryComponent<Transform>()->GetPosition().x;
    };
    const auto stopping = [](float mu) { return 25.0f / (2 * mu * 9.81f); };
    struct Case
    {
        PhysicMaterial* ground;
        PhysicMaterial* box;
        int boxMode;
        float mu; // 0: still sliding after the second
    } cases[] = {
        {nullptr, nullptr, M::kAverage, 0.6f}, // the default material
        {ice, ice, M::kAverage, 0},
        {rough, ice, M::kAverage, 0.5f},
        {rough, ice, M::kMaximum, 1.0f},
        {rough, ice, M::kMinimum, 0},
        {rough, rough, M::kMultiply, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "box mode " << c.boxMode << " mu " << c.mu);
        if (c.box != nullptr)
            c.box->SetFrictionCombine(c.boxMode);
        const float x = slide(c.ground, c.box);
        if (c.mu == 0)
            EXPECT_GT(x, 4.5f) << "hardly slowed";
        else
            EXPECT_NEAR(x, stopping(c.mu), 0.25f * stopping(c.mu));
    }
    rough->SetFrictionCombine(M::kAverage);

    // A change of a material in use reaches its shapes' next contacts.
    EXPECT_GT(slide(rough, rough, [&] { rough->SetDynamicFriction(0.0f); }), 4.5f);
    rough->SetDynamicFriction(1.0f);
    // A destroyed material leaves its shapes sliding on the values they had, not on freed memory.
    EXPECT_NEAR(slide(rough, rough, [&] { DestroyObjectHighLevel(rough); }), stopping(1.0f), 0.25f * stopping(1.0f));
    EXPECT_NE(boxCollider->GetMaterial(), 0);
    DestroyObjectHighLevel(ice);
}

// Each change lands while the box already rests on the ground, so only the
// contact's next points can show it: the box slides from 5 m/s (friction) or is
// thrown down at 5 m/s (bounce) right after.
TEST_F(SimulationTest, AMaterialChangedMidContactReachesTheNextStep)
{
    using M = PhysicMaterial;
    PhysicMaterial* rough = MakeMaterial(1.0f, 0, M::kAverage, M::kAverage);
    PhysicMaterial* ice = MakeMaterial(0.0f, 0, M::kAverage, M::kAverage);
    PhysicMaterial* own = MakeMaterial(1.0f, 0, M::kAverage, M::kAverage); // the box's alone
    PhysicMaterial* bouncy = MakeMaterial(0.6f, 1.0f, M::kAverage, M::kMaximum);
    struct Ctx
    {
        BoxCollider* ground;
        BoxCollider* box;
    };
    struct Case
    {
        const char* what;
        PhysicMaterial* ground;
        PhysicMaterial* box;
        std::function<void(Ctx&)> change;
        float mu; // the friction the slide should show; 0: still sliding after the second
        bool thrown = false, bounces = false; // thrown down instead of pushed: whether it climbs back
    } cases[] = {
        {"the box's collider takes another material", ice, ice, [&](Ctx& c) { c.box->SetMaterial(rough->GetInstanceID()); }, 0.5f, false},
        {"the ground's collider takes another material", ice, ice, [&](Ctx& c) { c.ground->SetMaterial(rough->GetInstanceID()); }, 0.5f,
            false},
        {"the box's material loses its friction", rough, own, [&](Ctx&) { own->SetDynamicFriction(0.0f); }, 0.5f, false},
        {"the box's material takes the minimum", rough, own,
            [&](Ctx&) {
                own->SetDynamicFriction(0.0f);
                own->SetFrictionCombine(M::kMinimum);
            },
            0, false},
        {"the ground's material takes the maximum", rough, own,
            [&](Ctx&) {
                own->SetDynamicFriction(0.0f);
                rough->SetFrictionCombine(M::kMaximum);
            },
            1.0f, false},
        {"the box's collider takes a bouncy material", rough, own, [&](Ctx& c) { c.box->SetMaterial(bouncy->GetInstanceID()); }, 0, true, true},
        {"the box's material gains its bounce", rough, own,
            [&](Ctx&) {
                own->SetBounciness(1.0f);
                own->SetBounceCombine(M::kMaximum);
            },
            0, true, true},
        {"the ground's material gains its bounce", rough, own,
            [&](Ctx&) {
                rough->SetBounciness(1.0f);
                rough->SetBounceCombine(M::kMaximum);
            },
            0, true, true},
        {"nothing changes: no bounce", rough, own, [&](Ctx&) {}, 0, true, false},
        {"the ground's material gains a bounce the box's minimum refuses", rough, own,
            [&](Ctx&) {
                rough->SetBounciness(1.0f);
                own->SetBounceCombine(M::kMinimum);
            },
            0, true, false},
    };
    const auto stopping = [](float mu) { return 25.0f / (2 * mu * 9.81f); };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (PhysicMaterial* m : {rough, ice, own, bouncy})
            m->SetFrictionCombine(M::kAverage);
        rough->SetDynamicFriction(1.0f);
        rough->SetBounciness(0.0f);
        rough->SetBounceCombine(M::kAverage);
        own->SetDynamicFriction(1.0f);
        own->SetBounciness(0.0f);
        own->SetBounceCombine(M::kAverage);
        GameObject& ground = Make("ground", {"Transform", "BoxCollider"}, Vector3f(0, 0, 0));
        GameObject& box = Make("box", {"Transform", "BoxCollider", "Rigidbody"}, Vector3f(0, 1.0f, 0));
        Ctx ctx{ground.QueryComponent<BoxCollider>(), box.QueryComponent<BoxCollider>()};
        ctx.ground->SetSize(Vector3f(100, 1, 100));
        ctx.ground->SetMaterial(c.ground->GetInstanceID());
        ctx.box->SetMaterial(c.box->GetInstanceID());
        Steps(10);
        c.change(ctx);
        Transform& t = *box.QueryComponent<Transform>();
        if (c.thrown)
        {
            box.QueryComponent<Rigidbody>()->SetVelocity(Vector3f(0, -5, 0));
            float highest = -1e9f;
            for (int i = 0; i < 40; ++i)
            {
                Steps(1);
                highest = std::max(highest, t.GetPosition().y);
            }
            if (c.bounces)
                EXPECT_GT(highest - 1.0f, 0.4f) << "hardly bounced";
            else
                EXPECT_LT(highest - 1.0f, 0.1f) << "bounced";
        }
        else
        {
            box.QueryComponent<Rigidbody>()->SetVelocity(Vector3f(5, 0, 0));
            Steps(50);
            const float x = t.GetPosition().x;
            if (c.mu == 0)
                EXPECT_GT(x, 4.5f) << "hardly slowed";
            else
                EXPECT_NEAR(x, stopping(c.mu), 0.25f * stopping(c.mu));
        }
        for (GameObject* go : m_Objects)
            DestroyObjectHighLevel(go);
        m_Objects.clear();
    }
    for (PhysicMaterial* m : {rough, ice, own, bouncy})
        DestroyObjectHighLevel(m);
}

} // namespace

TEST_F(SimulationTest, BodiesAreKeptByTransformDepthAndWrittenBackParentsFirst)
{
    PhysicsScene* scene = PhysicsManager::FindPhysicsScene(0);
    ASSERT_NE(scene, nullptr);
    // The child's body joins the scene before its parent's: the write-back still goes parent first.
    GameObject& child = Make("child", {"Transform", "SphereCollider", "Rigidbody"}, Vector3f(5, 12, 0));
    GameObject& parent = Make("parent", {"Transform", "SphereCollider", "Rigidbody"}, Vector3f(5, 10, 0));
    Transform& childT = *child.QueryComponent<Transform>();
    childT.SetParent(parent.QueryComponent<Transform>());
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), &child)); // it goes with its parent
    Rigidbody& childBody = *child.QueryComponent<Rigidbody>();
    Rigidbody& parentBody = *parent.QueryComponent<Rigidbody>();
    auto bucketOf = [&](Rigidbody& body) {
        for (int d = 0; d < PhysicsScene::kDepthBucketCount; ++d)
        {
            const PhysicsBodyLink& head = scene->GetDepthBucket(d);
            for (const PhysicsBodyLink* l = head.next; l != &head; l = l->next)
                if (l->body == &body)
                    return d;
        }
        return -1;
    };
    EXPECT_EQ(bucketOf(parentBody), 0);
    EXPECT_EQ(bucketOf(childBody), 1) << "a parent change moves the body to its new depth";
    const std::vector<Rigidbody*> order = scene->GetBodies();
    const auto at = [&](Rigidbody* b) { return std::find(order.begin(), order.end(), b) - order.begin(); };
    EXPECT_LT(at(&parentBody), at(&childBody));

    // A body 70 ancestors down lives in the last bucket; cut loose it goes back to the first.
    GameObject* above = nullptr;
    for (int i = 0; i < 70; ++i)
    {
        GameObject& link = Make("link", {"Transform"}, Vector3f(20, 0, 0));
        if (above != nullptr)
            link.QueryComponent<Transform>()->SetParent(above->QueryComponent<Transform>());
        above = &link;
    }
    GameObject& deep = Make("deep", {"Transform", "SphereCollider", "Rigidbody"}, Vector3f(20, 5, 0));
    deep.QueryComponent<Transform>()->SetParent(above->QueryComponent<Transform>());
    Rigidbody& deepBody = *deep.QueryComponent<Rigidbody>();
    EXPECT_EQ(bucketOf(deepBody), PhysicsScene::kDepthBucketCount - 1);
    deep.QueryComponent<Transform>()->SetParent(nullptr);
    EXPECT_EQ(bucketOf(deepBody), 0);

    // A body that leaves the scene leaves its bucket; the step writes the others back.
    const size_t bodies = scene->GetBodies().size();
    DestroyObjectHighLevel(&deep);
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), &deep));
    EXPECT_EQ(scene->GetBodies().size(), bodies - 1);
    Steps(2);
    EXPECT_LT(parent.QueryComponent<Transform>()->GetPosition().y, 10.0f) << "written back after the step";
}

// The write-back's order is kept between steps: bodies filed, nested or destroyed
// since the last step are written back by the next as the buckets now have them.
TEST_F(SimulationTest, BodiesFiledBetweenStepsAreWrittenBackByTheNextStep)
{
    GameObject& first = Make("first", {"Transform", "SphereCollider", "Rigidbody"}, Vector3f(40, 10, 0));
    Steps(1);
    GameObject& later = Make("later", {"Transform", "SphereCollider", "Rigidbody"}, Vector3f(44, 10, 0));
    GameObject& nested = Make("nested", {"Transform", "SphereCollider", "Rigidbody"}, Vector3f(48, 10, 0));
    GameObject& gone = Make("gone", {"Transform", "SphereCollider", "Rigidbody"}, Vector3f(52, 10, 0));
    Steps(1);
    // Nested under a falling body after its first step: it is written after its parent,
    // which would otherwise carry it off its own pose.
    nested.QueryComponent<Transform>()->SetParent(first.QueryComponent<Transform>());
    DestroyObjectHighLevel(&gone);
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), &gone));
    Steps(3);
    EXPECT_LT(later.QueryComponent<Transform>()->GetPosition().y, 10.0f) << "a body added after a step falls";
    const physx::PxTransform pose = nested.QueryComponent<Rigidbody>()->GetActor()->getGlobalPose();
    const Vector3f at = nested.QueryComponent<Transform>()->GetPosition();
    EXPECT_NEAR(at.x, pose.p.x, 1e-4f);
    EXPECT_NEAR(at.y, pose.p.y, 1e-4f) << "the nested body stands where the kit has it";
    EXPECT_LT(at.y, 10.0f);
}

// A body keeps its Transform's slot between steps. Whatever moved that slot or
// freed its block since, or took the body to another object, the next step (or
// interpolated pose) writes the body's own Transform and leaves alone the Transforms made or moved
// afterwards, which may sit where it was.
TEST_F(SimulationTest, TheWriteBackFollowsATransformWhoseSlotMoved)
{
    std::vector<GameObject*> made; // every object of a case, destroyed with its root
    const auto node = [&](const Vector3f& at, Transform* parent, bool body) -> Transform& {
        std::vector<const char*> components = {"Transform"};
        if (body)
            components.push_back("Rigidbody");
        GameObject& go = CreateGameObject("node", components.data(), int(components.size()));
        made.push_back(&go);
        Transform& t = *go.QueryComponent<Transform>();
        if (parent != nullptr)
            t.SetParent(parent);
        t.SetPosition(at);
        return t;
    };
    struct Scene
    {
        Transform& body;
        Transform& parent;
        Transform& visitor; // a child of another root, made before the first step
        GameObject* carrier; // where the body is after the event
        std::vector<Transform*> kept; // nodes made or brought in that must stay where they are
    };
    struct Case
    {
        const char* event;
        bool belowParent; // the body starts below a root without a body
        std::function<void(Scene&)> apply;
    };
    const Case cases[] = {
        {"reparented under another root", false,
            [&](Scene& s) {
                Transform& other = node(Vector3f(120, 0, 0), nullptr, false);
                s.body.SetParent(&other);
                s.kept = {&other, &node(Vector3f(130, 5, 0), nullptr, false)};
            }},
        {"taken out of its parent's block", true,
            [&](Scene& s) {
                s.body.SetParent(nullptr);
                // Moved in from another block: it takes the freed slot, and no block is freed.
                s.visitor.SetParent(&s.parent);
                s.kept = {&s.visitor};
            }},
        {"its block regrown by new siblings", true,
            [&](Scene& s) {
                for (int i = 0; i < 40; ++i)
                    s.kept.push_back(&node(Vector3f(float(i), -20, 0), &s.parent, false));
            }},
        {"its parent's block cleared and rebuilt", true,
            [](Scene& s) {
                s.parent.ClearHierarchy();
                s.parent.RebuildHierarchyForRoot();
            }},
        {"its Transform replaced by a RectTransform", true,
            [](Scene& s) { ASSERT_NE(AddComponentByName(s.body.GetGameObject(), "RectTransform", nullptr), nullptr); }},
        {"a sibling before it destroyed and its slot taken", true,
            [&](Scene& s) {
                GameObject* elder = &s.parent.GetChild(0).GetGameObject();
                made.erase(std::find(made.begin(), made.end(), elder));
                DestroyObjectHighLevel(elder);
                s.kept = {&node(Vector3f(104, -4, 0), &s.parent, false)};
            }},
        {"moved with its body to another object", false,
            [&](Scene& s) {
                GameObject& from = s.body.GetGameObject();
                Rigidbody* body = from.QueryComponent<Rigidbody>();
                for (int i = 0; i < from.GetComponentCount(); ++i)
                    if (&from.GetComponentAtIndex(i) == body)
                    {
                        from.RemoveComponentAtIndex(i);
                        break;
                    }
                // No slot is given up: the slot the body kept still addresses its old object.
                Transform& to = node(Vector3f(140, 10, 0), nullptr, false);
                to.GetGameObject().AppendComponent(body);
                s.carrier = &to.GetGameObject();
                s.kept = {&s.body};
            }},
    };
    // The step's write-back, or an interpolated pose given before any step since.
    for (const bool interpolated : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.event) + (interpolated ? ", interpolated" : ""));
            Transform& parent = node(Vector3f(100, 0, 0), nullptr, false);
            node(Vector3f(97, 0, 0), &parent, false); // an elder sibling of the body
            Transform& moved = node(Vector3f(102, 10, 0), c.belowParent ? &parent : nullptr, true);
            if (interpolated)
                moved.GetGameObject().QueryComponent<Rigidbody>()->SetInterpolation(Rigidbody::kInterpolate);
            Transform& host = node(Vector3f(91, 0, 0), nullptr, false);
            Scene scene{moved, parent, node(Vector3f(93, 3, 0), &host, false), &moved.GetGameObject(), {}};
            Steps(1);
            c.apply(scene);
            std::vector<Vector3f> placed;
            for (Transform* t : scene.kept)
                placed.push_back(t->GetPosition());
            const float startY = scene.carrier->QueryComponent<Transform>()->GetPosition().y;
            Rigidbody* body = scene.carrier->QueryComponent<Rigidbody>();
            ASSERT_NE(body, nullptr);
            if (interpolated)
            {
                Rigidbody::InterpolationRecord* record = body->GetInterpolationRecord();
                ASSERT_NE(record, nullptr);
                record->reset = false; // posed as the frame after the step would
                PhysicsManager::InterpolateBody(*body, 1.0f, 0.02f);
            }
            else
                Steps(3);
            const physx::PxTransform pose = body->GetActor()->getGlobalPose();
            const Vector3f at = scene.carrier->QueryComponent<Transform>()->GetPosition();
            if (!interpolated)
            {
                EXPECT_LT(pose.p.y, startY) << "the body fell";
            }
            EXPECT_NEAR(at.x, pose.p.x, 1e-4f);
            EXPECT_NEAR(at.y, pose.p.y, 1e-4f) << "its own Transform stands where the kit has it";
            for (size_t i = 0; i < scene.kept.size(); ++i)
                EXPECT_EQ(scene.kept[i]->GetPosition(), placed[i]) << "node " << i << " made or moved after the event moved";
            std::vector<GameObject*> roots;
            for (GameObject* go : made)
                if (go->QueryComponent<Transform>()->GetParent() == nullptr)
                    roots.push_back(go);
            for (GameObject* go : roots)
                DestroyObjectHighLevel(go);
            made.clear();
        }
}

// A Transform that only moved gives the body its position and keeps the kit's
// rotation, one that only turned the reverse; a scale reaches the collider alone.
TEST_F(SimulationTest, ATransformChangeReachesTheKitAsAMoveATurnOrBoth)
{
    const Quaternionf kitTurn = AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.5f);
    const Quaternionf userTurn = AxisAngleToQuaternion(Vector3f(1, 0, 0), 0.25f);
    struct Case
    {
        const char* name;
        bool kinematic, move, turn, scale;
        Vector3f position;
        Quaternionf rotation;
        float halfExtent;
    } cases[] = {
        {"move", false, true, false, false, Vector3f(3, 5, 0), kitTurn, 0.5f},
        {"turn", false, false, true, false, Vector3f(0, 9, 0), userTurn, 0.5f},
        {"both", false, true, true, false, Vector3f(3, 5, 0), userTurn, 0.5f},
        {"kinematic move", true, true, false, false, Vector3f(3, 5, 0), kitTurn, 0.5f},
        {"kinematic turn", true, false, true, false, Vector3f(0, 9, 0), userTurn, 0.5f},
        {"scale", false, false, false, true, Vector3f(0, 9, 0), kitTurn, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject& go = Make(c.name, {"Transform", "BoxCollider", "Rigidbody"}, Vector3f(0, 5, 0));
        Rigidbody& body = *go.QueryComponent<Rigidbody>();
        body.SetIsKinematic(c.kinematic);
        PhysicsManager::SyncTransforms();
        // The kit's pose differs from the Transform's until something is pushed.
        physx::PxRigidActor* actor = body.GetActor();
        ASSERT_NE(actor, nullptr);
        actor->setGlobalPose(physx::PxTransform(physx::PxVec3(0, 9, 0), physx::PxQuat(kitTurn.x, kitTurn.y, kitTurn.z, kitTurn.w)));
        Transform& t = *go.QueryComponent<Transform>();
        if (c.move)
            t.SetPosition(Vector3f(3, 5, 0));
        if (c.turn)
            t.SetRotation(userTurn);
        if (c.scale)
            t.SetLocalScale(Vector3f(2, 2, 2));
        PhysicsManager::SyncTransforms();
        const physx::PxTransform pose = actor->getGlobalPose();
        EXPECT_NEAR(pose.p.x, c.position.x, 1e-5f);
        EXPECT_NEAR(pose.p.y, c.position.y, 1e-5f);
        EXPECT_NEAR(std::fabs(pose.q.x * c.rotation.x + pose.q.y * c.rotation.y + pose.q.z * c.rotation.z + pose.q.w * c.rotation.w), 1.0f, 1e-5f);
        physx::PxShape* shape = go.QueryComponent<Collider>()->GetShape();
        ASSERT_NE(shape, nullptr);
        EXPECT_FLOAT_EQ(shape->getGeometry().halfExtents.x, c.halfExtent);
    }
}

// Tracking is counted per GameObject: a second collider keeps the moves coming
// after the first is gone.
TEST_F(SimulationTest, MovesReachTheLastColliderOfAGameObject)
{
    GameObject& go = Make("pair", {"Transform", "BoxCollider", "SphereCollider"}, Vector3f(0, 0, 0));
    PhysicsManager::SyncTransforms();
    Transform& t = *go.QueryComponent<Transform>();
    EXPECT_EQ(PhysicsManager::GetTransformTrackingCount(t), 2);
    go.QueryComponent<BoxCollider>()->SetEnabled(false);
    EXPECT_EQ(PhysicsManager::GetTransformTrackingCount(t), 1);
    t.SetPosition(Vector3f(0, 0, 7));
    PhysicsManager::SyncTransforms();
    SphereCollider& sphere = *go.QueryComponent<SphereCollider>();
    ASSERT_NE(sphere.GetShape(), nullptr);
    RaycastHit hit{};
    EXPECT_TRUE(sphere.Raycast(Ray(Vector3f(0, 10, 7), Vector3f(0, -1, 0)), hit, 100.0f));
    go.QueryComponent<SphereCollider>()->SetEnabled(false);
    EXPECT_EQ(PhysicsManager::GetTransformTrackingCount(t), 0);
}

// The poses before a step become the previous poses of every interpolated body,
// however the list is split between jobs.
TEST_F(SimulationTest, EveryInterpolatedBodyKeepsItsPoseFromBeforeTheStep)
{
    // Workers of our own when the program has no job queue.
    const bool ownQueue = GetJobQueue() == nullptr;
    if (ownQueue)
        CreateJobQueue("SimulationTest", "SimulationWorker", 4);
    for (int count : {1, 257})
    {
        SCOPED_TRACE(count);
        std::vector<Rigidbody*> bodies;
        for (int i = 0; i < count; ++i)
        {
            GameObject& go = Make("body", {"Transform", "SphereCollider", "Rigidbody"}, Vector3f(3.0f * float(i), 10.0f + float(i % 7), 0));
            bodies.push_back(go.QueryComponent<Rigidbody>());
            bodies.back()->SetInterpolation(i % 5 == 4 ? Rigidbody::kExtrapolate : Rigidbody::kInterpolate);
        }
        Steps(1);
        std::vector<float> before;
        for (Rigidbody* body : bodies)
            before.push_back(body->GetActor()->getGlobalPose().p.y);
        Steps(1);
        for (int i = 0; i < count; ++i)
        {
            Rigidbody::InterpolationRecord* record = bodies[size_t(i)]->GetInterpolationRecord();
            ASSERT_NE(record, nullptr);
            EXPECT_FALSE(record->reset) << i;
            if (i % 5 != 4)
            {
                EXPECT_EQ(record->previousPosition.y, before[size_t(i)]) << i;
            }
            EXPECT_LT(bodies[size_t(i)]->GetActor()->getGlobalPose().p.y, before[size_t(i)]) << i;
        }
        for (GameObject* go : m_Objects)
            DestroyObjectHighLevel(go);
        m_Objects.clear();
    }
    if (ownQueue)
        DestroyJobQueue();
}

TEST_F(SimulationTest, ANewBodyEntersTheWorldOnceWhateverHowManyThereAre)
{
    physx::PxScene* kit = PhysicsManager::FindPhysicsScene(0)->GetKitScene();
    auto taken = [kit] {
        physx::PxSimulationStatistics stats;
        kit->getSimulationStatistics(stats);
        return std::pair<physx::PxU32, physx::PxU32>(stats.nbBroadPhaseAdds, stats.nbBroadPhaseRemoves);
    };
    // A world with something in it steps: what went before each round is counted by its first step.
    GameObject& ground = CreateGameObject("ground", std::vector<const char*>{"Transform", "BoxCollider"}.data(), 2);
    ground.QueryComponent<Transform>()->SetPosition(Vector3f(0, -100, 0));
    for (int count : {4, 64, 512})
    {
        SCOPED_TRACE(count);
        Steps(1);
        // Spheres in a block whose bounds overlap their neighbours': every body has pairs.
        std::vector<Rigidbody*> bodies;
        for (int i = 0; i < count; ++i)
        {
            GameObject& go = Make("body", {"Transform", "SphereCollider", "Rigidbody"}, Vector3f(float(i % 8), float(i / 64), float(i / 8 % 8)));
            bodies.push_back(go.QueryComponent<Rigidbody>());
            bodies.back()->SetMass(2.0f);
        }
        Steps(1);
        EXPECT_EQ(taken(), std::make_pair(physx::PxU32(count), physx::PxU32(0)));
        // A live body's mass and gravity change in place.
        for (Rigidbody* body : bodies)
        {
            body->SetMass(3.0f);
            body->SetUseGravity(false);
            body->SetUseGravity(true);
        }
        Steps(1);
        EXPECT_EQ(taken(), std::make_pair(physx::PxU32(0), physx::PxU32(0)));
        // A new shape leaves the world once and comes back once, however many changes it had.
        SphereCollider* sphere = bodies[0]->GetGameObject().QueryComponent<SphereCollider>();
        sphere->SetRadius(0.4f);
        sphere->SetRadius(0.45f);
        Steps(1);
        EXPECT_EQ(taken(), std::make_pair(physx::PxU32(1), physx::PxU32(1)));
        for (GameObject* go : m_Objects)
            DestroyObjectHighLevel(go);
        m_Objects.clear();
    }
    DestroyObjectHighLevel(&ground);
}
