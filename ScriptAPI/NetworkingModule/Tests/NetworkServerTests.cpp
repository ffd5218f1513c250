// The server and a host's own client in this process, over a transport whose
// events the test scripts, driven frame by frame through the update driver.
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/NetworkingModule/Tests/NetworkingTestSupport.h"
#include "ScriptAPI/NetworkingModule/Tests/RecordingTransport.h"
#include "ScriptAPI/VNETModule/VNETModule.h"

namespace NetworkServerTests
{
namespace
{
using namespace SedgeEngine;
using namespace SedgeEngine::Networking;
using namespace NetworkingTests;


std::vector<std::string> s_Seen;

void OnServer(NetworkMessage* message)
{
    s_Seen.push_back("server " + std::to_string(message->m_Connection ? message->m_Connection->get_transportConnectionId() : -1) + " " +
                     std::to_string(message->m_Type) + ":" + RestOf(message));
}

void OnClient(NetworkMessage* message) { s_Seen.push_back("client " + std::to_string(message->m_Type) + ":" + RestOf(message)); }

void OnServerError(NetworkMessage* message)
{
    s_Seen.push_back("server error " + std::to_string(message->ReadMessage<ErrorCodeMessage>()->m_Code) + " on " +
                     std::to_string(message->m_Connection ? message->m_Connection->get_transportConnectionId() : -1));
}

// A client handler that answers with a frame of its own.
void Echo(NetworkMessage* message)
{
    s_Seen.push_back("client 50:" + RestOf(message));
    NetworkServer::SendToConnection(0, 51, sr::New<TextMessage>(sr::Str("again")));
}

sr::Array<uint8_t>* B(const std::string& text)
{
    auto* bytes = sr::Array<uint8_t>::New(int32_t(text.size()));
    std::copy(text.begin(), text.end(), bytes->data());
    return bytes;
}

class NetworkServerTest : public UpdateDriverTest
{
protected:
    void SetUp() override
    {
        UpdateDriverTest::SetUp();
        s_Seen.clear();
        for (int16_t type : {NetworkMessageType::Connected, NetworkMessageType::Disconnected, int16_t(50), int16_t(51)})
            NetworkServer::RegisterHandler(type, NetworkMessageDelegate::New<&OnServer>());
    }
    void TearDown() override
    {
        NetworkServerState::SpawnedObjects()->Clear();
        NetworkScriptChannelTable::set_checkEnabled(false);
        UpdateDriverTest::TearDown();
    }
    // A host's own client whose handlers record what reaches it.
    static LocalNetworkClient* HostClient(bool notify = true)
    {
        auto* client = static_cast<LocalNetworkClient*>(notify ? ClientSpawnRegistry::ConnectInProcess() : ClientSpawnRegistry::ReconnectInProcess());
        for (int16_t type : {NetworkMessageType::Connected, NetworkMessageType::Disconnected, int16_t(50), int16_t(51), int16_t(52)})
            client->RegisterHandler(type, NetworkMessageDelegate::New<&OnClient>());
        return client;
    }
};
}

TEST_F(NetworkServerTest, ListeningOpensTheHostOrOnlyInitialisesIt)
{
    struct Case
    {
        const char* name;
        bool skipHost;
        int32_t hostId;
        bool listens;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"transport host", false, 1, true, {"Init", "Init", "AddHost 7777 <null>"}},
        {"no transport host", true, 1, true, {"Init", "Init"}},
        {"refused", false, -1, false, {"Init", "Init", "AddHost 7777 <null>"}},
    };
    for (const Case& c : cases)
    {
        NetworkServer::Shutdown();
        RecordingTransport::s_Calls.clear();
        RecordingTransport::s_HostId = c.hostId;
        NetworkServer::set_skipTransportHost(c.skipHost);
        EXPECT_EQ(NetworkServer::Listen(7777), c.listens) << c.name;
        EXPECT_EQ(NetworkServer::get_active(), c.listens) << c.name;
        EXPECT_EQ(NetworkServer::get_handlers()->ContainsKey(NetworkMessageType::Fragment), c.listens) << c.name;
        EXPECT_EQ(NetworkServer::get_packetSizeLimit(), c.listens ? 1440 : 0) << c.name;
        EXPECT_EQ(RecordingTransport::s_Calls, c.calls) << c.name;
        // Shut down: no instance, nothing listening, the flag cleared.
        NetworkServer::Shutdown();
        EXPECT_FALSE(NetworkServer::get_active());
        EXPECT_FALSE(NetworkServer::get_skipTransportHost());
        EXPECT_EQ(NetworkServer::s_Instance, nullptr);
        NetworkServer::s_PacketSizeLimit = 0;
    }
}

TEST_F(NetworkServerTest, RemoteConnectionsOpenCloseAndReportErrors)
{
    NetworkServer::RegisterHandler(NetworkMessageType::TransportError, NetworkMessageDelegate::New<&OnServerError>());
    ASSERT_TRUE(NetworkServer::Listen(7777));
    NetworkServer::set_flushDelay(0.05f);
    NetworkScriptChannelTable::set_checkEnabled(true);
    RecordingTransport::s_Events = {
        {NetworkEventType::ConnectEvent, 2, 0, "", 0},
        {NetworkEventType::DataEvent, 2, 0, Wire(50, "hi"), 0},
        {NetworkEventType::ConnectEvent, 3, 0, "", 7},
        {NetworkEventType::DataEvent, 2, 0, "", 4},
    };
    CoreModuleTests::Engine().realtime = 1.0f;
    Frame();
    NetworkConnection* connection = NetworkServer::get_host()->ConnectionById(2);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(s_Seen, (std::vector<std::string>{"server 2 32:", "server 2 50:hi", "server error 7 on -1", "server error 4 on 2"}));
    // The script table went to the new connection; the flush delay is the server's.
    ASSERT_EQ(RecordingTransport::s_Sent.size(), 1u);
    EXPECT_EQ(RecordingTransport::s_Sent[0].substr(2, 2), std::string("\x0e\0", 2));
    EXPECT_FLOAT_EQ((*connection->m_ChannelBuffers)[1]->maxDelay, 0.05f);
    NetworkServer::set_flushDelay(0.2f);
    EXPECT_FLOAT_EQ((*connection->m_ChannelBuffers)[0]->maxDelay, 0.2f);
    // With the check off, a new connection gets no table.
    NetworkScriptChannelTable::set_checkEnabled(false);
    RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, 4, 0, "", 0}};
    Frame();
    EXPECT_EQ(RecordingTransport::s_Sent.size(), 1u);
    s_Seen.clear();
    RecordingTransport::s_Events = {{NetworkEventType::DisconnectEvent, 2, 0, "", 0}, {NetworkEventType::DisconnectEvent, 4, 0, "", 5}};
    Frame();
    EXPECT_EQ(s_Seen, (std::vector<std::string>{"server 2 33:", "server error 5 on 4"}));
    EXPECT_TRUE(connection->m_Disposed);
    EXPECT_EQ(NetworkServer::get_host()->ConnectionById(2), nullptr);
}

TEST_F(NetworkServerTest, TheSweepDropsObjectsThatAreGoneEveryHundredUpdates)
{
    ASSERT_TRUE(NetworkServer::Listen(7777));
    Frame();
    auto* gone = sr::New<NetworkIdentity>();
    gone->m_ObjectId = NetworkObjectId{5};
    NetworkServerState::RegisterSpawned(gone);
    for (int update = 2; update <= 100; ++update)
        Frame();
    EXPECT_NE(NetworkServerState::FindSpawned(NetworkObjectId{5}), nullptr);
    Frame();
    EXPECT_EQ(NetworkServerState::FindSpawned(NetworkObjectId{5}), nullptr);
}

TEST_F(NetworkServerTest, TheHostsOwnClientGetsTheServersMessagesOnItsNextUpdate)
{
    ASSERT_TRUE(NetworkServer::Listen(7777));
    LocalNetworkClient* client = HostClient();
    NetworkServer* server = NetworkServer::get_instance();
    ASSERT_NE(server->m_LocalConnection, nullptr);
    EXPECT_EQ(NetworkServer::get_host()->ConnectionById(0), server->m_LocalConnection);
    EXPECT_TRUE(NetworkServer::get_hasLocalClient());
    EXPECT_TRUE(client->get_IsConnected());
    // The server saw the connect at once; the client sees it on its update.
    EXPECT_EQ(s_Seen, (std::vector<std::string>{"server 0 32:"}));
    EXPECT_TRUE(NetworkServer::BroadcastAll(50, sr::New<TextMessage>(sr::Str("hi"))));
    // No handler on the client: still sent (the queue checks nothing).
    EXPECT_TRUE(NetworkServer::SendToConnection(0, 60, sr::New<TextMessage>(sr::Str("lost"))));
    EXPECT_EQ(s_Seen.size(), 1u);
    Frame();
    EXPECT_EQ(s_Seen, (std::vector<std::string>{"server 0 32:", "client 32:", "client 50:" + std::string("\x02\0hi", 4)}));
    // A second local client is refused.
    EXPECT_EQ(server->AttachLocalClient(client), -1);
    EXPECT_EQ(ErrorLines().size(), 1u);
    // Statistics of both in-process connections are zero.
    int32_t messages = 9, buffered = 9, bytes = 9, perSecond = 9;
    server->m_LocalConnection->CollectSendStats(messages, buffered, bytes, perSecond);
    EXPECT_EQ(messages + buffered + bytes + perSecond, 0);
    client->get_connection()->CollectReceiveStats(messages, bytes);
    EXPECT_EQ(messages + bytes, 0);
    // Leaving: the client sees its disconnect on its next update, the server lets slot 0 go.
    s_Seen.clear();
    client->Disconnect();
    EXPECT_EQ(NetworkServer::get_host()->ConnectionById(0), nullptr);
    EXPECT_FALSE(NetworkServer::get_hasLocalClient());
    EXPECT_EQ(server->m_InProcessConnections->get_Count(), 0);
    EXPECT_TRUE(s_Seen.empty());
    Frame();
    EXPECT_EQ(s_Seen, (std::vector<std::string>{"client 33:"}));
}

TEST_F(NetworkServerTest, AClientReconnectedInProcessGetsNoConnectNotification)
{
    ASSERT_TRUE(NetworkServer::Listen(7777));
    HostClient(false);
    Frame();
    Frame();
    EXPECT_EQ(s_Seen, (std::vector<std::string>{"server 0 32:"}));
}

TEST_F(NetworkServerTest, TheHostsOwnClientSendsStraightToTheServersHandlers)
{
    struct Case
    {
        const char* name;
        std::function<bool(NetworkConnection*)> send;
        bool result;
        std::vector<std::string> seen;
    };
    auto* hello = sr::New<TextMessage>(sr::Str("yo"));
    const Case cases[] = {
        {"typed", [&](NetworkConnection* c) { return c->Send(50, hello); }, true, {"server 0 50:" + std::string("\x02\0yo", 4)}},
        {"typed, unreliable", [&](NetworkConnection* c) { return c->SendUnreliable(51, hello); }, true, {"server 0 51:" + std::string("\x02\0yo", 4)}},
        {"typed, no handler", [&](NetworkConnection* c) { return c->Send(70, hello); }, false, {}},
        {"bytes, only the first frame", [&](NetworkConnection* c) {
             const std::string two = Wire(50, "ab") + Wire(51, "cd");
             return c->SendBytes(B(two), int32_t(two.size()), 0);
         },
            true, {"server 0 50:ab"}},
        {"bytes, count 0", [&](NetworkConnection* c) { return c->SendBytes(B(Wire(50, "ab")), 0, 0); }, false, {}},
        {"bytes, no handler", [&](NetworkConnection* c) { return c->SendBytes(B(Wire(70, "ab")), 6, 0); }, false, {}},
        {"bytes, shorter than a head", [&](NetworkConnection* c) { return c->SendBytes(B(std::string("\x02\0", 2)), 2, 0); }, false, {}},
        {"bytes, past the array", [&](NetworkConnection* c) { return c->SendBytes(B(Wire(50, "ab")), 9, 0); }, false, {}},
        {"writer", [&](NetworkConnection* c) {
             auto* writer = sr::New<NetworkWriter>();
             writer->BeginMessage(51);
             writer->WriteString(sr::Str("w"));
             writer->EndMessage();
             return c->SendWriter(writer, 1);
         },
            true, {"server 0 51:" + std::string("\x01\0w", 3)}},
    };
    ASSERT_TRUE(NetworkServer::Listen(7777));
    LocalNetworkClient* client = HostClient();
    for (const Case& c : cases)
    {
        s_Seen.clear();
        ErrorLines().clear();
        EXPECT_EQ(c.send(client->get_connection()), c.result) << c.name;
        EXPECT_EQ(s_Seen, c.seen) << c.name;
        EXPECT_EQ(ErrorLines().empty(), c.result || std::string(c.name) == "bytes, no handler") << c.name;
    }
    // The client-level send needs the connected state, which an in-process client has.
    EXPECT_TRUE(client->Send(50, hello));
}

TEST_F(NetworkServerTest, FramesPostedDuringDispatchWaitForTheNextUpdate)
{
    ASSERT_TRUE(NetworkServer::Listen(7777));
    LocalNetworkClient* client = HostClient(false);
    client->RegisterHandler(50, NetworkMessageDelegate::New<&Echo>());
    s_Seen.clear();
    NetworkServer::SendToConnection(0, 50, sr::New<TextMessage>(sr::Str("ping")));
    // Two frames in one array: only the first is the client's.
    const std::string two = Wire(52, "one") + Wire(52, "two");
    client->DeliverBytes(B(two), 0);
    Frame();
    EXPECT_EQ(s_Seen, (std::vector<std::string>{"client 50:" + std::string("\x04\0ping", 6), "client 52:one"}));
    Frame();
    EXPECT_EQ(s_Seen.back(), "client 51:" + std::string("\x05\0again", 7));
    Frame();
    EXPECT_EQ(s_Seen.size(), 3u);
}

TEST_F(NetworkServerTest, ExternalConnectionsTakeTheirOwnSlots)
{
    auto* connection = sr::New<NetworkConnection>();
    connection->m_TransportConnectionId = 3;
    EXPECT_TRUE(NetworkServer::AttachExternalConnection(connection));
    EXPECT_EQ(NetworkServer::get_connections()->get_Count(), 4);
    EXPECT_EQ(s_Seen, (std::vector<std::string>{"server 3 32:"}));
    EXPECT_FALSE(NetworkServer::AttachExternalConnection(connection));
    auto* negative = sr::New<NetworkConnection>();
    negative->m_TransportConnectionId = -2;
    EXPECT_FALSE(NetworkServer::AttachExternalConnection(negative));
    EXPECT_EQ(ErrorLines().size(), 1u);
    EXPECT_TRUE(NetworkServer::DetachExternalConnection(3));
    EXPECT_EQ(NetworkServer::get_host()->ConnectionById(3), nullptr);
    EXPECT_FALSE(NetworkServer::DetachExternalConnection(3));
    EXPECT_EQ(ErrorLines().size(), 2u);
    // The class the server makes connections of: only a connection class.
    EXPECT_TRUE(CoreModuleTests::Raises<System::InvalidCastException>([] { NetworkServer::SetConnectionClass(sr::ClassOf<NetworkWriter>()); }));
    NetworkServer::SetConnectionClass(sr::ClassOf<InProcessConnection>());
    EXPECT_EQ(NetworkServer::get_connectionClass(), sr::ClassOf<InProcessConnection>());
}

// Sends to ready connections and to an object's observers.
TEST_F(NetworkServerTest, ReadyAndObserverBroadcastsFollowTheObjectsState)
{
    ASSERT_TRUE(NetworkServer::Listen(7777));
    RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, 1, 0, "", 0}};
    Frame();
    NetworkConnection* good = NetworkServer::get_host()->ConnectionById(1);
    // A connection without channels: every send to it fails.
    auto* failing = sr::New<NetworkConnection>();
    failing->m_TransportConnectionId = 2;
    NetworkServer::AttachExternalConnection(failing);
    good->set_ready(true);
    failing->set_ready(true);
    auto* message = sr::New<TextMessage>(sr::Str("x"));
    // Without an object: true even with a failed send.
    EXPECT_TRUE(NetworkServer::BroadcastReady(nullptr, 50, message));
    EXPECT_FALSE(NetworkServer::BroadcastAll(50, message));

    auto* object = sr::New<GameObject>();
    CoreModuleTests::Bind(object, "thing");
    auto* identity = sr::New<NetworkIdentity>();
    CoreModuleTests::Bind(identity, "identity");
    struct Case
    {
        const char* name;
        bool hasIdentity;
        std::vector<NetworkConnection*>* observers;
        bool ready;
        bool observersResult;
    };
    std::vector<NetworkConnection*> none, both{good, failing}, onlyGood{good};
    const Case cases[] = {
        {"no identity", false, nullptr, false, false},
        {"not spawned", true, nullptr, false, false},
        {"no observers", true, &none, true, true},
        {"a failing observer", true, &both, false, false},
        {"a good observer", true, &onlyGood, true, true},
    };
    for (const Case& c : cases)
    {
        CoreModuleTests::g_Answer = c.hasIdentity ? identity : nullptr;
        identity->m_Observers = nullptr;
        if (c.observers)
        {
            identity->m_Observers = sr::New<NetworkIdentity::Connections>();
            for (NetworkConnection* observer : *c.observers)
                identity->m_Observers->Add(observer);
        }
        EXPECT_EQ(NetworkServer::BroadcastReady(object, 50, message), c.ready) << c.name;
        EXPECT_EQ(NetworkServer::BroadcastObservers(object, 50, message), c.observersResult) << c.name;
    }
    // Observers that are not ready get nothing from a ready broadcast.
    failing->set_ready(false);
    identity->m_Observers->Add(failing);
    CoreModuleTests::g_Answer = identity;
    EXPECT_TRUE(NetworkServer::BroadcastReady(object, 50, message));
    // A frame broadcast holds at most 32,767 bytes.
    auto* writer = sr::New<NetworkWriter>();
    writer->WriteBytes(sr::Array<uint8_t>::New(40000), 40000);
    EXPECT_TRUE(CoreModuleTests::Raises<System::ArgumentOutOfRangeException>([&] { NetworkServer::BroadcastFrameToReady(nullptr, writer, 0); }));
    EXPECT_FALSE(NetworkServer::SendToConnection(9, 50, message));
    CoreModuleTests::g_Answer = nullptr;
}

// Packets from a peer, damaged: the server's handlers see what parses, the rest
// is dropped with an error line, and the frame's later events still come.
TEST_F(NetworkServerTest, DamagedPacketsFromAPeerAreDroppedAndTheFrameGoesOn)
{
    ASSERT_TRUE(NetworkServer::Listen(7777));
    RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, 1, 0, "", 0}};
    Frame();
    std::mt19937 random(139);
    const std::string good = Wire(50, "abc") + Wire(NetworkMessageType::Fragment, std::string("\0\x02\0xy", 5)) +
                             Wire(NetworkMessageType::Fragment, std::string("\x01", 1)) + Wire(51, "");
    for (int round = 0; round < 2000; ++round)
    {
        const std::string packet = Damaged(good, random);
        s_Seen.clear();
        RecordingTransport::s_Events = {{NetworkEventType::DataEvent, 1, 0, packet, 0}, {NetworkEventType::DataEvent, 1, 1, Wire(50, "end"), 0}};
        ASSERT_NO_THROW(Frame()) << round;
        if (NetworkServer::get_host()->ConnectionById(1) == nullptr)
            break;
        ASSERT_FALSE(s_Seen.empty()) << round;
        EXPECT_EQ(s_Seen.back(), "server 1 50:end") << round;
    }
}
}
