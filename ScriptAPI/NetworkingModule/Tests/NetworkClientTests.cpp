// The client over a transport whose events the test scripts, driven frame by
// frame through the package's update driver.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/NetworkingModule/Tests/NetworkingTestSupport.h"
#include "ScriptAPI/NetworkingModule/Tests/RecordingTransport.h"
#include "ScriptAPI/VNETModule/VNETModule.h"

namespace NetworkClientTests
{
namespace
{
using namespace SedgeEngine;
using namespace SedgeEngine::Networking;
using namespace NetworkingTests;
using Event = RecordingTransport::Event;
using State = NetworkClientState;

// What the handlers recorded, in the order they ran, as "type:payload" or "error code". The
// handlers are plain functions with no fixture to write to, so the list is global; a test clears
// it before the stretch it wants to compare, since the comparisons are against whole lists.
std::vector<std::string> s_Seen;

// Type 40 with payload "hi" becomes "40:hi", and a message with nothing left to read ends at the
// colon, as in "33:" for a disconnect.
void Record(NetworkMessage* message) { s_Seen.push_back(std::to_string(message->m_Type) + ":" + RestOf(message)); }

void RecordError(NetworkMessage* message)
{
    // The code is read out of the message, so a transport error shows up as "error 11" and can't
    // be mistaken for the "type:" entries of Record.
    auto* code = message->ReadMessage<ErrorCodeMessage>();
    s_Seen.push_back("error " + std::to_string(code->m_Code));
}

// While true, a lookup of slow.example stays in its loop. It is atomic because the test's thread
// writes it while the lookup thread reads it.
std::atomic<bool> s_Hold{false};
// Counts finished lookups of slow.example. Nothing resets it, so a waiting test compares it with a
// value it read beforehand.
std::atomic<int> s_SlowDone{0};

// Lookups by name, as the test's resolver answers them.
HostLookupResult TestResolver(const std::string& host)
{
    if (host == "slow.example")
    {
        // Sleeps between the checks so that a held lookup doesn't keep a core busy while the test
        // runs on.
        while (s_Hold.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Raised after the hold ends and before the result is returned: a higher count says that
        // the loop was left, not that the client has the answer.
        ++s_SlowDone;
        return {{"10.0.0.9"}, 0};
    }
    // Two addresses, so that a test can tell which one is used; the client is expected to connect
    // to the first, 10.0.0.7.
    if (host == "two.example")
        return {{"10.0.0.7", "10.0.0.8"}, 0};
    // No address but an error code: the client is expected to put the number into its error line,
    // as "socket error 11001".
    if (host == "broken.example")
        return {{}, 11001};
    if (host == "throws.example")
        throw std::runtime_error("resolver crashed");
    // An int isn't derived from std::exception, so a handler for that type alone would miss it and
    // the exception would end the thread, and with it the process.
    if (host == "throws-anything.example")
        throw 42;
    // Names not listed above, such as none.example and game.example, get a default result without
    // an address, which the client must tell apart from a lookup error.
    return {};
}

class NetworkClientTest : public UpdateDriverTest
{
protected:
    void SetUp() override
    {
        UpdateDriverTest::SetUp();
        s_Seen.clear();
        // The resolver is a static of NetworkClient, shared by all clients, so it has to be in
        // place before a test's first Connect that needs a lookup.
        NetworkClient::s_Resolver = &TestResolver;
    }
    void TearDown() override
    {
        // Taken back before the base class tears down, so that the test's function doesn't stay
        // bound for whatever runs next.
        NetworkClient::s_Resolver = nullptr;
        UpdateDriverTest::TearDown();
    }
    // Frames until the client's lookup has come back (bounded).
    static void FrameAfterLookups()
    {
        // The deadline keeps a lookup that never ends from hanging the suite: after ten seconds
        // the frame runs anyway and the caller's expectations fail instead. The steady clock isn't
        // moved by changes to the system time.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (NetworkClient::PendingLookups() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The answer alone changes nothing on the client; this frame takes it up, and either
        // starts the transport connect or raises the error.
        Frame();
    }
    static NetworkClient* NewClient()
    {
        auto* client = sr::New<NetworkClient>();
        // The elements of a braced list in a range-for must share one type, hence the int16_t
        // around 40 and 41; a bare 40 would be an int and wouldn't compile beside the message
        // types.
        for (int16_t type : {NetworkMessageType::Connected, NetworkMessageType::Disconnected, int16_t(40), int16_t(41)})
            client->RegisterHandler(type, NetworkMessageDelegate::New<&Record>());
        client->RegisterHandler(NetworkMessageType::TransportError, NetworkMessageDelegate::New<&RecordError>());
        return client;
    }
    // A client whose transport connect went out and whose connect event came.
    static NetworkClient* ConnectedClient()
    {
        // The client goes through its states by frames: Connect leaves it Resolved, the first
        // Frame makes the transport connect and gives it connection 1, and the second Frame takes
        // the connect event for that connection and makes it Connected.
        NetworkClient* client = NewClient();
        client->Connect(sr::Str("127.0.0.1"), 7777);
        Frame();
        // Queued only after the first frame, when there is a connection for the event to name. The
        // last field is the transport's error code, 0 for none.
        RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, 1, 0, "", 0}};
        Frame();
        // Drops what connecting itself recorded, so that a test can compare the whole of s_Seen
        // and s_Calls with just its own steps. Expected call lists therefore start without "Init"
        // or "AddHost".
        s_Seen.clear();
        RecordingTransport::s_Calls.clear();
        return client;
    }
};
}

TEST_F(NetworkClientTest, AddressesGoToTheTransportOrToALookup)
{
    struct Case
    {
        const char* address;
        State state;
        const char* server;
    };
    const Case cases[] = {
        {"127.0.0.1", State::Resolved, "127.0.0.1"},
        {"localhost", State::Resolved, "127.0.0.1"},
        {"::1", State::Resolved, "::1"},
        {"fe80::AbCd:9", State::Resolved, "fe80::AbCd:9"},
        {"fe80::zz", State::Resolving, ""},
        {"10.0.0.5", State::Resolving, ""},
        {"abcd", State::Resolving, ""},
        {"game.example", State::Resolving, ""},
    };
    for (const Case& c : cases)
    {
        auto* client = sr::New<NetworkClient>();
        client->Connect(sr::Str(c.address), 7777);
        // Checked with no frame in between: the choice between Resolved and Resolving is made
        // inside Connect.
        EXPECT_EQ(client->get_connectState(), c.state) << c.address;
        EXPECT_EQ(sr::ToUtf8(client->get_serverAddress()), c.server) << c.address;
        EXPECT_EQ(client->get_serverPort(), 7777);
        // The requested host is kept only for a name that is being looked up; for an address used
        // directly it stays empty.
        EXPECT_EQ(sr::ToUtf8(client->get_requestedHost()), c.state == State::Resolving ? c.address : "") << c.address;
    }
    // On the platform whose transport takes any text, nothing is looked up
    // (where this suite's platform call is the one bound).
    TestPlatform() = NetworkClient::kPlatformWithOwnAddressing;
    if (int32_t(Application::get_platform()) == TestPlatform())
    {
        auto* client = sr::New<NetworkClient>();
        client->Connect(sr::Str("game.example"), 1);
        EXPECT_EQ(client->get_connectState(), State::Resolved);
        EXPECT_EQ(sr::ToUtf8(client->get_serverAddress()), "game.example");
    }
    TestPlatform() = 0;
    // These are checks of characters, not of address syntax: an empty text and a run of all the
    // hex digits pass, while a dot, a "g" or a "%" fails. That is why "abcd" above needs the
    // missing colon to count as a name.
    for (const char* text : {"", "::", "0123456789abcdefABCDEF:"})
        EXPECT_TRUE(NetworkClient::IsValidIpV6(sr::Str(text))) << text;
    for (const char* text : {"g", "1.2.3.4", "::1%eth0"})
        EXPECT_FALSE(NetworkClient::IsValidIpV6(sr::Str(text))) << text;
    // Four rows of the table started lookups that are still out. They are waited for here, before
    // TearDown takes the resolver away.
    FrameAfterLookups();
}

// What the lookup thread gives, and what the client's next frames make of it:
// a failure of any kind, thrown on that thread or not, is a connect error.
TEST_F(NetworkClientTest, LookupOutcomesBecomeAConnectOrAConnectError)
{
    struct Case
    {
        const char* host;
        const char* connect;
        std::vector<std::string> seen;
        State state;
        const char* errorText;
    };
    // All four failures end alike for the handlers, with "error 11" and no disconnect message;
    // only the text of the error line tells them apart. Just the first row reaches the transport.
    const Case cases[] = {
        {"two.example", "Connect 1 10.0.0.7 7777", {}, State::Connecting, nullptr},
        {"none.example", nullptr, {"error 11"}, State::Disconnected, "No address found for none.example"},
        {"broken.example", nullptr, {"error 11"}, State::Disconnected, "socket error 11001"},
        {"throws.example", nullptr, {"error 11"}, State::Disconnected, "resolver crashed"},
        {"throws-anything.example", nullptr, {"error 11"}, State::Disconnected, "an unknown failure"},
    };
    for (const Case& c : cases)
    {
        RecordingTransport::s_Calls.clear();
        // The check below looks at the first error line, so a line left from the previous row
        // would be taken for this one's.
        ErrorLines().clear();
        s_Seen.clear();
        NetworkClient* client = NewClient();
        client->Connect(sr::Str(c.host), 7777);
        // Holds even when the lookup thread has already answered, because an answer is applied in
        // a frame and none has run yet.
        ASSERT_EQ(client->get_connectState(), State::Resolving) << c.host;
        FrameAfterLookups();
        const auto& calls = RecordingTransport::s_Calls;
        // A row without a connect searches for an empty string, which matches no recorded call, so
        // both sides are false. The replacement is also needed because comparing a std::string
        // with a null pointer is undefined.
        EXPECT_EQ(std::find(calls.begin(), calls.end(), c.connect ? c.connect : "") != calls.end(), c.connect != nullptr) << c.host;
        EXPECT_EQ(s_Seen, c.seen) << c.host;
        EXPECT_EQ(client->get_connectState(), c.state) << c.host;
        if (c.errorText)
        {
            ASSERT_FALSE(ErrorLines().empty()) << c.host;
            EXPECT_NE(ErrorLines().front().find(c.errorText), std::string::npos) << ErrorLines().front();
        }
        else
            EXPECT_EQ(client->get_connection()->get_transportConnectionId(), 1);
        // Once Disconnected, later frames raise nothing more.
        Frame();
        EXPECT_EQ(s_Seen, c.seen) << c.host;
        // A client left running would take part in the next row's frames and could take the events
        // or add calls that belong to that row.
        client->Shutdown();
    }
}

TEST_F(NetworkClientTest, TheSimulatorSetsHostTimersAndConnectDelaysFromTheLatency)
{
    struct Case
    {
        int32_t latency;
        const char* host;
        const char* connect;
    };
    // The longest timer fits three times the latency and the delays a third of it up to the whole:
    // 30 gives 90 and 10/30. The lower values don't fall below 1: with 2, a third is 0 in integers
    // and becomes 1. With 0 the lower value stays 1 although the upper is 0, hence "1-0" and
    // "1/0".
    const Case cases[] = {
        {30, "AddHostWithSimulator 0 timers 9-90", "ConnectWithSimulator 1 127.0.0.1 9 delays 10/30 10/30"},
        {2, "AddHostWithSimulator 0 timers 1-6", "ConnectWithSimulator 1 127.0.0.1 9 delays 1/2 1/2"},
        {0, "AddHostWithSimulator 0 timers 1-0", "ConnectWithSimulator 1 127.0.0.1 9 delays 1/0 1/0"},
    };
    for (const Case& c : cases)
    {
        RecordingTransport::s_Calls.clear();
        auto* client = sr::New<NetworkClient>();
        client->ConnectWithSimulator(sr::Str("127.0.0.1"), 9, c.latency, 0.5f);
        // As with a plain Connect, the transport is asked to connect in the next frame, not in the
        // call.
        Frame();
        const auto& calls = RecordingTransport::s_Calls;
        EXPECT_NE(std::find(calls.begin(), calls.end(), c.host), calls.end()) << c.latency;
        EXPECT_NE(std::find(RecordingTransport::s_Calls.begin(), RecordingTransport::s_Calls.end(), c.connect), RecordingTransport::s_Calls.end())
            << c.latency;
        EXPECT_EQ(client->get_connectState(), State::Connecting);
        client->Shutdown();
    }
}

TEST_F(NetworkClientTest, PreparingKeepsTheFirstTopologyButOpensAHostEachTime)
{
    auto* client = sr::New<NetworkClient>();
    client->PrepareForConnect();
    // Kept as pointers so that the second PrepareForConnect can be seen to leave the same object
    // in place, not just an equal one.
    HostTopology* topology = client->get_topology();
    ConnectionConfig* config = topology->get_DefaultConfig();
    ASSERT_EQ(config->get_ChannelCount(), 2);
    // The order matters: a plain send goes on channel 0 and an unreliable one on channel 1, so
    // these kinds decide what guarantees the two get.
    EXPECT_EQ(config->GetChannel(0), QosType::ReliableSequenced);
    EXPECT_EQ(config->GetChannel(1), QosType::Unreliable);
    EXPECT_EQ(config->get_PacketSize(), 1440);
    EXPECT_EQ(config->get_FragmentSize(), 500);
    EXPECT_EQ(topology->get_MaxDefaultConnections(), 8);
    client->set_hostPort(5000);
    client->PrepareForConnect();
    EXPECT_EQ(client->get_topology(), topology);
    // Still 2: had the second call added the default channels to the kept configuration again,
    // there would be 4.
    EXPECT_EQ(config->get_ChannelCount(), 2);
    // The transport is started once, while a host is opened by both calls, the second on the port
    // set in between.
    EXPECT_EQ(RecordingTransport::s_Calls, (std::vector<std::string>{"Init", "AddHost 0 <null>", "AddHost 5000 <null>"}));
    // Ports outside 0-65535 are refused and the port stays.
    EXPECT_TRUE(CoreModuleTests::Raises<System::ArgumentOutOfRangeException>([&] { client->set_hostPort(-1); }));
    EXPECT_TRUE(CoreModuleTests::Raises<System::ArgumentOutOfRangeException>([&] { client->set_hostPort(65536); }));
    EXPECT_EQ(client->get_hostPort(), 5000);
    // Platform protocols are refused off their platform.
    auto* other = sr::New<NetworkClient>();
    EXPECT_TRUE(CoreModuleTests::Raises<System::ArgumentOutOfRangeException>([&] { other->PrepareForConnect(true); }));
    // A connection class must be a kind of NetworkConnection; NetworkWriter is a valid class but
    // not one of those, and is refused when it is set, before any connection is made from it.
    EXPECT_TRUE(CoreModuleTests::Raises<System::InvalidCastException>([&] { other->SetConnectionClass(sr::ClassOf<NetworkWriter>()); }));
}

// Transport events of a connected client, frame by frame.
TEST_F(NetworkClientTest, TransportEventsBecomeTheConnectionsMessages)
{
    struct Case
    {
        const char* name;
        std::vector<Event> events;
        std::vector<std::string> seen;
        State state;
        // Events left for the next frame.
        size_t left;
    };
    // An error on a data or connect event is reported and ends the frame, leaving the next event
    // queued and the client Connected. An unknown event is passed over and the next is still
    // taken. A disconnect with code 6 looks like a plain one, while code 5 raises its error before
    // the disconnect message.
    const Case cases[] = {
        {"data", {{NetworkEventType::DataEvent, 1, 0, Wire(40, "hi") + Wire(41, "yo"), 0}}, {"40:hi", "41:yo"}, State::Connected, 0},
        {"data error ends the frame",
            {{NetworkEventType::DataEvent, 1, 0, "", 3}, {NetworkEventType::DataEvent, 1, 0, Wire(40, "late"), 0}}, {"error 3"},
            State::Connected, 1},
        {"connect error", {{NetworkEventType::ConnectEvent, 1, 0, "", 8}, {NetworkEventType::DataEvent, 1, 0, Wire(40, "x"), 0}},
            {"error 8"}, State::Connected, 1},
        {"timeout disconnect", {{NetworkEventType::DisconnectEvent, 1, 0, "", 6}}, {"33:"}, State::Disconnected, 0},
        {"plain disconnect", {{NetworkEventType::DisconnectEvent, 1, 0, "", 0}}, {"33:"}, State::Disconnected, 0},
        {"disconnect error", {{NetworkEventType::DisconnectEvent, 1, 0, "", 5}}, {"error 5", "33:"}, State::Disconnected, 0},
        {"unknown event", {{NetworkEventType(9), 1, 0, "", 0}, {NetworkEventType::DataEvent, 1, 0, Wire(40, "on"), 0}}, {"40:on"},
            State::Connected, 0},
    };
    for (const Case& c : cases)
    {
        NetworkClient* client = ConnectedClient();
        RecordingTransport::s_Events.assign(c.events.begin(), c.events.end());
        Frame();
        EXPECT_EQ(s_Seen, c.seen) << c.name;
        EXPECT_EQ(client->get_connectState(), c.state) << c.name;
        EXPECT_EQ(RecordingTransport::s_Events.size(), c.left) << c.name;
        // Rows that end the frame early leave an event behind, which the next row's client would
        // otherwise receive.
        RecordingTransport::s_Events.clear();
        client->Disconnect();
        client->Shutdown();
    }
}

TEST_F(NetworkClientTest, AFrameTakesAtMost500Events)
{
    NetworkClient* client = ConnectedClient();
    // One message in each event, so the size of s_Seen counts events: 500 after the first frame
    // and the remaining 100 after the second. The limit postpones events and loses none.
    for (int i = 0; i < 600; ++i)
        RecordingTransport::s_Events.push_back({NetworkEventType::DataEvent, 1, 0, Wire(40, ""), 0});
    Frame();
    EXPECT_EQ(s_Seen.size(), 500u);
    Frame();
    EXPECT_EQ(s_Seen.size(), 600u);
    EXPECT_TRUE(RecordingTransport::s_Events.empty());
    EXPECT_EQ(client->get_connectState(), State::Connected);
}

TEST_F(NetworkClientTest, SendsNeedAConnectedConnection)
{
    auto* message = sr::New<TextMessage>(sr::Str("hello"));
    auto* idle = sr::New<NetworkClient>();
    EXPECT_FALSE(idle->Send(50, message));
    auto* connecting = NewClient();
    connecting->Connect(sr::Str("127.0.0.1"), 1);
    Frame();
    ASSERT_NE(connecting->get_connection(), nullptr);
    EXPECT_FALSE(connecting->SendUnreliable(50, message));
    EXPECT_EQ(ErrorLines().size(), 2u);
    // The two refusals have different texts: one client has no connection at all, the other has
    // one that isn't connected yet.
    EXPECT_NE(ErrorLines()[0], ErrorLines()[1]);
    // The recording transport's events are for whichever client asks first.
    connecting->Shutdown();
    NetworkClient* connected = ConnectedClient();
    EXPECT_TRUE(connected->Send(50, message));
    EXPECT_TRUE(connected->SendOnChannel(50, message, 1));
    // The default configuration has channels 0 and 1, so 2 is the first number past the end.
    EXPECT_FALSE(connected->SendOnChannel(50, message, 2));
    // The sends so far are only buffered. The clock is moved on before the frame that is to flush
    // them.
    CoreModuleTests::Engine().realtime = 1.0f;
    Frame();
    // Both went out with the frame's flush, one packet a channel.
    EXPECT_EQ(RecordingTransport::s_Sent, (std::vector<std::string>{Wire(50, std::string("\x05\0hello", 7)), Wire(50, std::string("\x05\0hello", 7))}));
    // Both clients give 0, so the value can't show whether the transport was asked; the recorded
    // call for host 1 and connection 1 does.
    EXPECT_EQ(connected->CurrentRtt(), 0);
    EXPECT_EQ(idle->CurrentRtt(), 0);
    EXPECT_NE(std::find(RecordingTransport::s_Calls.begin(), RecordingTransport::s_Calls.end(), "GetCurrentRTT 1 1"), RecordingTransport::s_Calls.end());
}

TEST_F(NetworkClientTest, DisconnectAndShutdownLetTheHostsGo)
{
    // Without a connection the transport host stays.
    auto* bare = sr::New<NetworkClient>();
    bare->PrepareForConnect();
    // The state becomes Disconnected, but with no connection to end the host id remains 1. This
    // client still counts in the ShutdownAll below.
    bare->Disconnect();
    EXPECT_EQ(bare->get_connectState(), State::Disconnected);
    EXPECT_EQ(bare->get_clientHostId(), 1);
    NetworkClient* client = ConnectedClient();
    NetworkConnection* connection = client->get_connection();
    client->Disconnect();
    EXPECT_TRUE(connection->m_Disposed);
    EXPECT_EQ(client->get_clientHostId(), -1);
    // The connection is ended before its host is removed, and the host id is then -1, so a later
    // shutdown has no host left to remove for this client.
    EXPECT_EQ(RecordingTransport::s_Calls, (std::vector<std::string>{"Disconnect 1 1", "RemoveHost 1"}));
    // Every client shut down: an empty list, an inactive package, the transport restarted.
    RecordingTransport::s_Calls.clear();
    for (int i = 0; i < 2; ++i)
        sr::New<NetworkClient>()->PrepareForConnect();
    EXPECT_TRUE(NetworkClient::get_active());
    // Three hosts are removed: that of the bare client and those of the two just made. The
    // disconnected client adds no fourth.
    NetworkClient::ShutdownAll();
    EXPECT_EQ(NetworkClient::get_allClients()->get_Count(), 0);
    EXPECT_FALSE(NetworkClient::get_active());
    EXPECT_EQ(RecordingTransport::s_Calls,
        (std::vector<std::string>{"AddHost 0 <null>", "AddHost 0 <null>", "RemoveHost 1", "RemoveHost 1", "RemoveHost 1", "Shutdown", "Init"}));
}

TEST_F(NetworkClientTest, AnEmptyEntryOfTheClientListIsDroppedAndTheNextClientWaitsAFrame)
{
    NetworkClient::Clients* clients = NetworkClient::get_allClients();
    NetworkClient* client = NewClient();
    client->Connect(sr::Str("127.0.0.1"), 3);
    // Put in front, so that the frame meets the empty entry first and the client moves from index
    // 1 to 0 while the list is being walked.
    clients->Insert(0, nullptr);
    Frame();
    EXPECT_EQ(clients->get_Count(), 1);
    // Not yet Connecting: the frame that dropped the entry passed this client by, and the one
    // after it makes the connect.
    EXPECT_EQ(client->get_connectState(), State::Resolved);
    Frame();
    EXPECT_EQ(client->get_connectState(), State::Connecting);
}

TEST_F(NetworkClientTest, EndPointsConnectByTheirKind)
{
    struct Case
    {
        const char* name;
        // A function rather than an end point, so that the object is created only when its row
        // runs.
        std::function<EndPoint*()> make;
        State state;
        std::vector<std::string> calls;
    };
    const uint8_t serialized[] = {16, 23, 0, 9};
    // Only an end point that is neither null nor IPv4 is put to the transport's platform question,
    // and that comes before "Init". IPv4 turns into an address and waits for a frame, while the
    // serialized one is connected within the call.
    const Case cases[] = {
        {"IPv4 as its address", [] { return IPv4EndPoint::Create(sr::Str("127.0.0.1"), 4000); }, State::Resolved, {"Init", "AddHost 0 <null>"}},
        {"none", [] { return static_cast<EndPoint*>(nullptr); }, State::Failed, {"Init", "AddHost 0 <null>"}},
        {"unspecified family", [] { return sr::New<EndPoint>(); }, State::Failed, {"DoesEndPointUsePlatformProtocols", "Init", "AddHost 0 <null>"}},
        {"serialized IPv6", [&] {
             auto* bytes = sr::Array<uint8_t>::New(4);
             std::copy(serialized, serialized + 4, bytes->data());
             return static_cast<EndPoint*>(SerializedEndPoint::Create(bytes));
         },
            State::Connecting, {"DoesEndPointUsePlatformProtocols", "Init", "AddHost 0 <null>", "ConnectEndPoint 1"}},
    };
    for (const Case& c : cases)
    {
        // Brings the package back to inactive, which is why the rows can expect an "Init" again.
        // The calls it makes itself are cleared right after.
        NetworkClient::ShutdownAll();
        RecordingTransport::s_Calls.clear();
        auto* client = sr::New<NetworkClient>();
        client->Connect(c.make());
        EXPECT_EQ(client->get_connectState(), c.state) << c.name;
        EXPECT_EQ(RecordingTransport::s_Calls, c.calls) << c.name;
    }
    // A transport that gives connection id 0 failed the connect.
    NetworkClient::ShutdownAll();
    RecordingTransport::s_ConnectionId = 0;
    auto* bytes = sr::Array<uint8_t>::New(4);
    std::copy(serialized, serialized + 4, bytes->data());
    auto* client = NewClient();
    client->Connect(SerializedEndPoint::Create(bytes));
    EXPECT_EQ(client->get_connectState(), State::Failed);
    // The failure shows in the state at once, but its error message reaches the handlers only with
    // a frame.
    Frame();
    EXPECT_EQ(s_Seen, (std::vector<std::string>{"error 11"}));
}

TEST_F(NetworkClientTest, ReconnectingNeedsAnActivePackageAndAConnection)
{
    auto* idle = sr::New<NetworkClient>();
    EXPECT_FALSE(idle->ReconnectToNewHost(sr::Str("127.0.0.1"), 9));
    // Makes the package active, so the second refusal comes from the missing connection alone.
    idle->PrepareForConnect();
    EXPECT_FALSE(idle->ReconnectToNewHost(sr::Str("127.0.0.1"), 9));
    NetworkClient* client = ConnectedClient();
    NetworkConnection* old = client->get_connection();
    // The next host gets a number other than the first one's 1, so that the calls below show which
    // host they went to.
    RecordingTransport::s_HostId = 2;
    EXPECT_TRUE(client->ReconnectToNewHost(sr::Str("localhost"), 9));
    // The old connection is let go within the call; a new one comes with the connect in the next
    // frame.
    EXPECT_EQ(client->get_connection(), nullptr);
    EXPECT_EQ(client->get_clientHostId(), 2);
    EXPECT_EQ(client->get_connectState(), State::Resolved);
    Frame();
    EXPECT_NE(client->get_connection(), old);
    EXPECT_EQ(RecordingTransport::s_Calls, (std::vector<std::string>{"Disconnect 1 1", "AddHost 0 <null>", "Connect 2 127.0.0.1 9"}));
}

// Packets from the server, damaged: handlers see what parses, the rest is
// dropped with an error line, and the frame's later events still come.
TEST_F(NetworkClientTest, DamagedPacketsFromTheServerAreDroppedAndTheFrameGoesOn)
{
    NetworkClient* client = ConnectedClient();
    client->RegisterHandlerSafe(NetworkMessageType::Fragment, NetworkMessageDelegate::New<&NetworkConnection::OnFragmentMessage>());
    // A fixed seed: the standard defines this generator's sequence, so a failing round comes back
    // with the same numbers on the next run.
    std::mt19937 random(122);
    // The lengths 5 and 1 are given because the payloads contain zero bytes, at which a string
    // made from the literal alone would stop.
    const std::string good = Wire(40, "abc") + Wire(NetworkMessageType::Fragment, std::string("\0\x02\0xy", 5)) +
                             Wire(NetworkMessageType::Fragment, std::string("\x01", 1)) + Wire(41, "");
    for (int round = 0; round < 2000; ++round)
    {
        const std::string packet = Damaged(good, random);
        s_Seen.clear();
        // The second event is intact and must arrive whatever the first one does, so "40:end" has
        // to be the last entry in every round.
        RecordingTransport::s_Events = {{NetworkEventType::DataEvent, 1, 0, packet, 0}, {NetworkEventType::DataEvent, 1, 1, Wire(40, "end"), 0}};
        ASSERT_NO_THROW(Frame()) << round;
        ASSERT_FALSE(s_Seen.empty()) << round;
        EXPECT_EQ(s_Seen.back(), "40:end") << round;
        // A client that is no longer connected can't take further rounds; the check after the loop
        // then reports it once.
        if (client->get_connectState() != State::Connected)
            break;
    }
    EXPECT_EQ(client->get_connectState(), State::Connected);
}

TEST_F(NetworkClientTest, AClientThatShutsDownLetsItsLookupGo)
{
    // Set before Connect, so that the lookup can't finish before the count of 1 is checked.
    s_Hold = true;
    const int done = s_SlowDone.load();
    auto* client = sr::New<NetworkClient>();
    client->Connect(sr::Str("slow.example"), 1);
    EXPECT_EQ(NetworkClient::PendingLookups(), 1);
    client->Shutdown();
    // The count covers lookups a client still waits for, not running threads: it is 0 here while
    // the resolver is still in its loop.
    EXPECT_EQ(NetworkClient::PendingLookups(), 0);
    // The checks above are EXPECTs for a reason: an ASSERT that failed would return before this
    // line and leave the thread looping.
    s_Hold = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (s_SlowDone.load() == done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Its answer came for nobody: the client, gone from the frames, is left as it was.
    EXPECT_EQ(NetworkClient::PendingLookups(), 0);
    Frame();
    // Neither the shutdown nor the late answer changes the state, and the frame no longer reaches
    // this client.
    EXPECT_EQ(client->get_connectState(), State::Resolving);
}
}
