// The server host over a transport whose events the test scripts.
#include <string>
#include <vector>

#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/NetworkingModule/Tests/NetworkingTestSupport.h"
#include "ScriptAPI/NetworkingModule/Tests/RecordingTransport.h"
#include "ScriptAPI/VNETModule/VNETModule.h"

namespace NetworkServerHostTests
{
namespace
{
using namespace SedgeEngine;
using namespace SedgeEngine::Networking;
using namespace NetworkingTests;
using Event = RecordingTransport::Event;


std::vector<std::string> s_Seen;

void Record(NetworkMessage* message)
{
    std::string payload;
    while (message->m_Reader && message->m_Reader->get_Position() < message->m_Reader->get_Length())
        payload += char(message->m_Reader->ReadByte());
    s_Seen.push_back(std::to_string(message->m_Connection->get_transportConnectionId()) + " " + std::to_string(message->m_Type) + ":" + payload);
}

std::string Frame(int16_t type, const std::string& payload)
{
    return std::string{char(payload.size()), char(payload.size() >> 8), char(type), char(uint16_t(type) >> 8)} + payload;
}

// A connection class of a program's own.
struct CountingConnection : NetworkConnection
{
};

class NetworkServerHostTest : public RecordingTransportTest
{
protected:
    static void SetUpTestSuite()
    {
        RecordingTransportTest::SetUpTestSuite();
        if (sr::ClassOf<CountingConnection>() == nullptr)
            sr::DefineClass<CountingConnection, NetworkConnection>(CoreModuleTests::TestImage(), "Tests", "CountingConnection");
    }
    void SetUp() override
    {
        RecordingTransportTest::SetUp();
        s_Seen.clear();
        s_Host = sr::New<NetworkServerHost>();
        host = static_cast<NetworkServerHost*>(s_Host);
        for (int16_t type : {NetworkMessageType::Connected, NetworkMessageType::Disconnected, int16_t(40)})
            host->RegisterHandlerIfFree(type, NetworkMessageDelegate::New<&Record>());
    }
    void TearDown() override
    {
        s_Host = nullptr;
        RecordingTransportTest::TearDown();
    }
    static inline System::Object* s_Host = nullptr;
    NetworkServerHost* host = nullptr;
};
}

TEST_F(NetworkServerHostTest, ListeningOpensAHostWithTheDefaultChannels)
{
    EXPECT_TRUE(host->Listen(sr::Str("127.0.0.1"), 7777));
    EXPECT_EQ(host->get_hostId(), 1);
    EXPECT_EQ(RecordingTransport::s_Calls, (std::vector<std::string>{"Init", "AddHost 7777 127.0.0.1"}));
    ConnectionConfig* config = host->get_topology()->get_DefaultConfig();
    ASSERT_EQ(config->get_ChannelCount(), 2);
    EXPECT_EQ(config->GetChannel(0), QosType::ReliableSequenced);
    EXPECT_EQ(config->GetChannel(1), QosType::Unreliable);
    EXPECT_EQ(host->get_topology()->get_MaxDefaultConnections(), 8);
    EXPECT_EQ(host->get_receiveBuffer()->get_Length(), NetworkServerHost::kReceiveBufferSize);
    // Initialised once; a web-socket host; a host the transport refuses.
    host->set_webSocketMode(true);
    EXPECT_TRUE(host->Listen(7778));
    RecordingTransport::s_HostId = -1;
    EXPECT_FALSE(host->Listen(7779));
    EXPECT_EQ(RecordingTransport::s_Calls,
        (std::vector<std::string>{"Init", "AddHost 7777 127.0.0.1", "AddWebsocketHost 7778 <null>", "AddWebsocketHost 7779 <null>"}));
    RecordingTransport::s_HostId = 1;
    host->Listen(7777);
    host->Stop();
    EXPECT_EQ(host->get_hostId(), -1);
    EXPECT_EQ(RecordingTransport::s_Calls.back(), "RemoveHost 1");
    // Stopped: no events pulled, and a second stop (or a stop of a host that never
    // listened) removes nothing.
    RecordingTransport::s_Calls.clear();
    host->Update();
    host->Stop();
    EXPECT_TRUE(RecordingTransport::s_Calls.empty());
}

TEST_F(NetworkServerHostTest, TransportEventsBecomeConnectionsAndTheirMessages)
{
    ASSERT_TRUE(host->Listen(7777));
    RecordingTransport::s_Events = {
        {NetworkEventType::ConnectEvent, 2, 0, "", 0},
        {NetworkEventType::DataEvent, 2, 0, Frame(40, "hi") + Frame(40, "yo"), 0},
        {NetworkEventType::DataEvent, 5, 0, Frame(40, "nobody"), 0},
        {NetworkEventType::DisconnectEvent, 2, 0, "", 6},
        {NetworkEventType::DisconnectEvent, 9, 0, "", 0},
    };
    host->Update();
    EXPECT_EQ(s_Seen, (std::vector<std::string>{"2 32:", "2 40:hi", "2 40:yo", "2 33:"}));
    // The timeout's error is not handed into the next receive.
    EXPECT_FALSE(RecordingTransport::s_EnteredWithError);
    // Data for an id without a connection: one error line; a disconnect for one: nothing.
    EXPECT_EQ(ErrorLines().size(), 1u);
    EXPECT_EQ(host->ConnectionById(2), nullptr);
    EXPECT_EQ(host->get_connectionsView()->get_Count(), 3);
    EXPECT_NE(std::find(RecordingTransport::s_Calls.begin(), RecordingTransport::s_Calls.end(), "Disconnect 1 2"),
        RecordingTransport::s_Calls.end());
    // A connect error is reported, no connection made.
    ErrorLines().clear();
    RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, 3, 0, "", 11}};
    host->Update();
    EXPECT_EQ(host->ConnectionById(3), nullptr);
    EXPECT_EQ(ErrorLines().size(), 1u);
}

TEST_F(NetworkServerHostTest, ADisconnectWithAnErrorClosesTheConnectionAndAReusedSlotDisposesTheOld)
{
    ASSERT_TRUE(host->Listen(7777));
    host->SetConnectionClass(sr::ClassOf<CountingConnection>());
    RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, 1, 0, "", 0}};
    host->Update();
    NetworkConnection* first = host->ConnectionById(1);
    ASSERT_NE(dynamic_cast<CountingConnection*>(first), nullptr);
    // The same id connects again before its disconnect came: the old one is let go.
    RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, 1, 0, "", 0}};
    host->Update();
    NetworkConnection* second = host->ConnectionById(1);
    EXPECT_NE(second, first);
    EXPECT_TRUE(first->m_Disposed);
    EXPECT_EQ(first->m_ChannelBuffers, nullptr);
    // A disconnect with an error other than a timeout: closed at the transport and disposed too.
    RecordingTransport::s_Calls.clear();
    ErrorLines().clear();
    RecordingTransport::s_Events = {{NetworkEventType::DisconnectEvent, 1, 0, "", 5}};
    host->Update();
    EXPECT_EQ(host->ConnectionById(1), nullptr);
    EXPECT_TRUE(second->m_Disposed);
    EXPECT_EQ(second->get_lastTransportError(), 5);
    EXPECT_EQ(RecordingTransport::s_Calls.at(1), "Disconnect 1 1");
    EXPECT_EQ(ErrorLines().size(), 2u);
    EXPECT_TRUE(CoreModuleTests::Raises<System::InvalidCastException>([&] { host->SetConnectionClass(sr::ClassOf<NetworkWriter>()); }));
}

TEST_F(NetworkServerHostTest, ConnectionsCanBeAdoptedReleasedAndDisconnected)
{
    auto* adopted = sr::New<NetworkConnection>();
    adopted->m_TransportConnectionId = 4;
    EXPECT_TRUE(host->AdoptConnection(adopted));
    EXPECT_FALSE(host->AdoptConnection(adopted));
    EXPECT_EQ(host->ConnectionById(4), adopted);
    EXPECT_EQ(adopted->m_HandlerTable, host->m_Handlers);
    EXPECT_EQ(host->ConnectionById(-1), nullptr);
    EXPECT_EQ(host->ConnectionById(5), nullptr);
    EXPECT_FALSE(host->ReleaseSlot(9));
    EXPECT_TRUE(host->ReleaseSlot(4));
    EXPECT_EQ(host->ConnectionById(4), nullptr);
    EXPECT_FALSE(adopted->m_Disposed);
    EXPECT_TRUE(host->AdoptConnection(adopted));
    adopted->m_TransportHostId = 1;
    host->DisconnectById(7);
    host->DisconnectById(4);
    EXPECT_EQ(host->ConnectionById(4), nullptr);
    EXPECT_EQ(RecordingTransport::s_Calls, (std::vector<std::string>{"Disconnect 1 4"}));
    EXPECT_TRUE(host->AdoptConnection(adopted));
    host->DisconnectAll();
    EXPECT_TRUE(adopted->m_Disposed);
    EXPECT_EQ(host->ConnectionById(4), adopted);
    // Handlers of the shared table.
    host->RegisterHandler(50, NetworkMessageDelegate::New<&Record>());
    EXPECT_TRUE(host->get_handlers()->ContainsKey(50));
    host->UnregisterHandler(50);
    EXPECT_FALSE(host->get_handlers()->ContainsKey(50));
    host->ClearHandlers();
    EXPECT_EQ(host->get_handlers()->get_Count(), 0);
}

TEST_F(NetworkServerHostTest, ARelayHostListensThroughTheRelay)
{
    host->set_port(9000);
    host->ListenThroughRelay(sr::Str("relay.example"), 8888, 7, 8, 1);
    EXPECT_EQ(RecordingTransport::s_Calls, (std::vector<std::string>{"Init", "AddHost 9000 <null>", "ReceiveFromHost 1",
        "ConnectAsNetworkHost 1 relay.example 8888"}));
    EXPECT_EQ(host->m_RelaySlot, 0);
    RecordingTransport::s_Calls.clear();
    host->Update();
    EXPECT_EQ(RecordingTransport::s_Calls, (std::vector<std::string>{"ReceiveRelayEventFromHost 1", "ReceiveFromHost 1"}));
}
}
