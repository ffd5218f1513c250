/*
 * Checks that adding a component, removing one and changing the layer send messages to the
 * components of a game object. The fixture registers a recording callback for these messages on
 * one listener class and leaves a second class without any, so each record can be traced to the
 * listener. The callback writes to a list reached through a static pointer, which is null outside
 * a test, and the tests clear that list before each step.
 */
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/EngineMessages.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"

using namespace gameobject_test;

namespace
{
// What the callback saw while the message was being delivered. The game object flag is stored then
// because the component may be destroyed by the time a test looks.
struct Received
{
    Object* receiver;
    int messageID;
    Sedge::Component* component;
    bool componentHadGameObject;
};
std::vector<Received>* s_Received = nullptr;

void Record(Object* receiver, int messageID, MessageData& data)
{
    // The callbacks stay registered on the class after a test, so messages that arrive with no
    // list set are ignored.
    if (s_Received == nullptr)
        return;
    // A message without a parameter has a null type, and its data must not be read as a component.
    Sedge::Component* c = data.type != nullptr ? data.GetData<Sedge::Component*>() : nullptr;
    s_Received->push_back({receiver, messageID, c, c != nullptr && c->GetGameObjectPtr() != nullptr});
}

class EngineMessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureEngine();
        m_Listener = EnableTableClass<kClassMeshFilter>();
        m_Other = EnableTableClass<kClassRigidbody>();
        MessageHandler& h = MessageHandler::Get();
        h.SetClassMessageCallback(m_Listener, kDidAddComponent, &Record, Sedge::Component::GetTypeStatic());
        h.SetClassMessageCallback(m_Listener, kDidRemoveComponent, &Record, Sedge::Component::GetTypeStatic());
        h.SetClassMessageCallback(m_Listener, kLayersChanged, &Record, nullptr);
        h.ResolveCallbacks();
        s_Received = &m_Received;
        m_Go = NewGameObject("Host");
    }
    void TearDown() override
    {
        // Comes first, so the messages caused by destroying the host aren't recorded.
        s_Received = nullptr;
        DestroyObjectHighLevel(m_Go);
    }

    const TypeRecord* m_Listener = nullptr;
    const TypeRecord* m_Other = nullptr;
    GameObject* m_Go = nullptr;
    std::vector<Received> m_Received;
};

TEST_F(EngineMessagesTest, DeclaredOnceWithTheirParameters)
{
    for (const MessageIdentifier* m : {&kLayersChanged, &kDidAddComponent, &kDidRemoveComponent})
        EXPECT_GE(m->messageID, 0) << m->messageName;
    EXPECT_EQ(kDidAddComponent.parameterClass, Sedge::Component::GetTypeStatic());
    EXPECT_EQ(kLayersChanged.parameterClass, nullptr);
}

TEST_F(EngineMessagesTest, AddRemoveAndLayerChangesReachTheComponents)
{
    Sedge::Component* listener = AddComponent(*m_Go, m_Listener, nullptr, nullptr);
    ASSERT_NE(listener, nullptr);
    // The new component already hears of its own arrival.
    ASSERT_EQ(m_Received.size(), 1u);
    EXPECT_EQ(m_Received[0].messageID, kDidAddComponent.messageID);
    EXPECT_EQ(m_Received[0].component, listener);

    m_Received.clear();
    Sedge::Component* other = AddComponent(*m_Go, m_Other, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    // One record only: the new component's class has no callback, so the listener alone reports
    // the arrival.
    ASSERT_EQ(m_Received.size(), 1u);
    EXPECT_EQ(m_Received[0].receiver, listener);
    EXPECT_EQ(m_Received[0].component, other);

    m_Received.clear();
    m_Go->SetLayer(3);
    ASSERT_EQ(m_Received.size(), 1u);
    EXPECT_EQ(m_Received[0].messageID, kLayersChanged.messageID);
    EXPECT_EQ(m_Received[0].component, nullptr);

    m_Received.clear();
    m_Go->SetLayer(40); // refused: nothing sent
    EXPECT_TRUE(m_Received.empty());

    DestroyObjectHighLevel(other);
    ASSERT_EQ(m_Received.size(), 1u);
    EXPECT_EQ(m_Received[0].messageID, kDidRemoveComponent.messageID);
    EXPECT_EQ(m_Received[0].receiver, listener);
    // Only the address is compared, as the component has been destroyed and must not be
    // dereferenced.
    EXPECT_EQ(m_Received[0].component, other);
    // The removal message goes out after the component has been detached, so a receiver can't
    // reach the game object through it.
    EXPECT_FALSE(m_Received[0].componentHadGameObject);
}
}
