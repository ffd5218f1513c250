// The rooms layer against our service on loopback: name, master and game
// servers, two clients meeting in a room, events between them, refusals.
#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomNetworkPeer.h"
#include "Network/RealtimeService/RealtimeService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace RoomLayer;
using Realtime::Value;

namespace
{
// One player in these tests: a peer plus a record of everything it reports. The handlers
// registered in the constructor capture this, so a Client has to stay at the address where it was
// built; the tests keep each one as a local and pass pointers to it.
struct Client
{
    // Declared ahead of peer, so it is constructed before the peer that is built from it and
    // destroyed after it.
    RoomNetworkConfig config;
    std::unique_ptr<RoomNetworkPeer> peer;
    std::vector<NetworkClientState> states;
    // Runs parallel to arguments: the receiver pushes to both in one call, so callbacks[i] was
    // raised with arguments[i].
    std::vector<NetworkCallback> callbacks;
    std::vector<CallbackArguments> arguments;
    // Pairs of event code and sender's actor number in order of arrival; contents[i] is the
    // payload of events[i].
    std::vector<std::pair<uint8_t, int32_t>> events;
    std::vector<Value> contents;

    // The port is read from the service here, so the service must already have been started when a
    // Client is built.
    Client(const RealtimeService::Service& service, const std::string& name, const std::string& appId = "sedge-test",
        Realtime::TransportProtocol transport = Realtime::TransportProtocol::ReliableUdp)
    {
        config.Settings.UseHostedRegion(appId, RegionCode::eu);
        // Set after UseHostedRegion, so the loopback host and the test's port are the values that
        // stand.
        config.Settings.NameServerHost = "127.0.0.1";
        // The service listens on separate ports for the two transports, and the name server port
        // has to match the transport handed to the peer below.
        config.Settings.NameServerPort = transport == Realtime::TransportProtocol::FramedTcp ? service.TcpPort() : service.Port();
        config.CallbackReceivers.push_back([this](NetworkCallback callback, const CallbackArguments& args) {
            callbacks.push_back(callback);
            arguments.push_back(args);
        });
        config.EventReceived.push_back([this](uint8_t code, const Value& content, int32_t sender) {
            events.emplace_back(code, sender);
            contents.push_back(content);
        });
        peer = std::make_unique<RoomNetworkPeer>(config, name, transport);
        peer->appId = appId;
        if (std::getenv("ROOMS_FLOW_LOG"))
            config.LogDetail = 2;
        // Assigned once the peer exists, so states holds only later transitions and not the state
        // the peer starts in.
        peer->StateChanged = [this](NetworkClientState state) { states.push_back(state); };
    }

    // Peers are driven from the test's own thread: the test code makes no progress for a client on
    // its own, it has to keep calling this.
    void Pump()
    {
        peer->Service();
    }
    // True if the callback was raised at any time since callbacks was last cleared. A test that
    // waits for a second occurrence therefore clears the vector first, or the old entry satisfies
    // the wait at once.
    bool Saw(NetworkCallback callback) const
    {
        return std::find(callbacks.begin(), callbacks.end(), callback) != callbacks.end();
    }
};

// Runs the clients' loops until the condition holds; bounded in time.
template<class Condition>
bool RunUntil(std::initializer_list<Client*> clients, Condition condition, int milliseconds = 5000)
{
    // steady_clock does not jump when the system time is changed, so the limit holds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        // Clients left out of the list are not serviced during the wait. Whoever has to send,
        // answer or receive for the condition to come true must be listed.
        for (Client* client : clients)
            client->Pump();
        // Tested after every round of pumping, so even a condition that is true from the start
        // costs each client one Pump.
        if (condition())
            return true;
        // Gives the service time to answer and keeps the loop from spinning at full load.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Collects error texts for the lifetime of the object. Tests declare it before the service and the
// clients, so it is destroyed after them and still receives what they log while shutting down.
struct ErrorCount
{
    std::vector<std::string> errors;
    ErrorCount()
    {
        // The sink is a single global slot that captures this; the destructor empties it so that
        // no later log line reaches a dead object.
        SetLogSink([this](LogLevel level, const std::string& text) {
            if (std::getenv("ROOMS_FLOW_LOG"))
                std::fprintf(stderr, "%d %s\n", int(level), text.c_str());
            if (level == LogLevel::Error)
                errors.push_back(text);
        });
    }
    ~ErrorCount() { SetLogSink(nullptr); }
};

// Starts one service that plays the name, master and game server roles. The caller owns it, and
// the listed application ids decide which clients it accepts.
std::unique_ptr<RealtimeService::Service> StartService(std::vector<std::string> applicationIds = {"sedge-test"}, bool tcp = false)
{
    RealtimeService::ServiceSettings settings;
    settings.roomRoles = true;
    settings.tcp = tcp;
    settings.rooms.applicationIds = std::move(applicationIds);
    auto service = std::make_unique<RealtimeService::Service>(settings);
    std::string error;
    // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and so cannot
    // be used in a function that returns one. After a failed start the test is marked failed but
    // runs on.
    EXPECT_TRUE(service->Start(&error)) << error;
    return service;
}
}

TEST(RoomsFlow, NameMasterAndGameServersInOrder)
{
    ErrorCount log;
    auto service = StartService();
    Client client(*service, "Ann");
    // Set by hand because the test calls StartForRegion on the peer directly; the single
    // OnServiceReached checked below goes with this first connect.
    client.peer->firstConnectPending = true;
    ASSERT_TRUE(client.peer->StartForRegion(RegionCode::eu));
    ASSERT_TRUE(RunUntil({&client}, [&] { return client.peer->state == NetworkClientState::MasterServerReady; }));
    using S = NetworkClientState;
    // The whole list is compared, so an extra, missing or reordered transition fails.
    // AuthenticationPending stands in it twice, once for the name server and once for the master
    // server.
    EXPECT_EQ(client.states, (std::vector<S>{S::NameServerConnecting, S::NameServerConnected, S::AuthenticationPending,
                                 S::NameServerLeaving, S::MasterServerConnecting, S::AuthenticationPending, S::MasterServerReady}));
    // The token of the name server carried the client to the master server.
    EXPECT_TRUE(client.peer->HasAuthToken());
    // One service plays both roles, so the master address has the very port the client used for
    // the name server.
    EXPECT_EQ(client.peer->masterAddress, "127.0.0.1:" + std::to_string(service->Port()));
    // Counted rather than just looked for: two servers were reached on the way, yet the callback
    // may come only once.
    EXPECT_EQ(std::count(client.callbacks.begin(), client.callbacks.end(), NetworkCallback::OnServiceReached), 1);
    EXPECT_TRUE(client.Saw(NetworkCallback::OnMasterServerReady));
    EXPECT_TRUE(client.peer->ownPlayer->UserId.has_value());

    // Cleared so that the next comparison covers only the way from the master server into the
    // room.
    client.states.clear();
    RoomEntryRequest create;
    create.RoomName = "duel";
    RoomCreationOptions options;
    options.MaxPlayers = 2;
    // The request holds a plain pointer, so options has to outlive the use of create.
    create.Options = &options;
    ASSERT_TRUE(client.peer->RequestCreate(create));
    ASSERT_TRUE(RunUntil({&client}, [&] { return client.Saw(NetworkCallback::OnRoomEntered); }));
    // The game server is a new connection with its own authentication, which is why
    // AuthenticationPending appears again before the room is entered.
    EXPECT_EQ(client.states, (std::vector<S>{S::MasterServerLeaving, S::GameServerConnecting,
                                 S::GameServerConnected, S::AuthenticationPending, S::RoomEntering, S::InRoom}));
    ASSERT_NE(client.peer->ActiveRoom(), nullptr);
    EXPECT_EQ(client.peer->ActiveRoom()->Name(), "duel");
    EXPECT_EQ(client.peer->ActiveRoom()->MaxPlayers(), 2);
    // Actor numbers start at 1 in a new room, and its first player is also its master client.
    EXPECT_EQ(client.peer->ownPlayer->ActorId(), 1);
    EXPECT_EQ(client.peer->MasterActorNumber(), 1);
    EXPECT_TRUE(client.Saw(NetworkCallback::OnRoomCreated));

    // Leaving goes back to the master server.
    client.callbacks.clear();
    ASSERT_TRUE(client.peer->SendLeaveRoom(false));
    ASSERT_TRUE(RunUntil({&client}, [&] { return client.peer->state == NetworkClientState::MasterServerReady; }));
    EXPECT_TRUE(client.Saw(NetworkCallback::OnRoomExited));
    EXPECT_FALSE(client.Saw(NetworkCallback::OnServiceReached));
    // Outside a room the local player has no actor number, which is written as -1.
    EXPECT_EQ(client.peer->ownPlayer->ActorId(), -1);

    client.peer->Disconnect();
    ASSERT_TRUE(RunUntil({&client}, [&] { return client.Saw(NetworkCallback::OnServiceDisconnected); }));
    EXPECT_EQ(client.peer->state, NetworkClientState::Idle);
    // The text after << is evaluated only when the expectation fails, so front() is not reached on
    // an empty vector.
    EXPECT_TRUE(log.errors.empty()) << log.errors.front();
}

TEST(RoomsFlow, TwoClientsMeetAndTradeEvents)
{
    ErrorCount log;
    auto service = StartService();
    Client ann(*service, "Ann"), bo(*service, "Bo");
    ASSERT_TRUE(ann.peer->StartForRegion(RegionCode::eu));
    ASSERT_TRUE(bo.peer->StartForRegion(RegionCode::eu));
    // Both clients are pumped in one loop, and the condition needs both on the master server
    // before a room is made.
    ASSERT_TRUE(RunUntil({&ann, &bo}, [&] {
        return ann.peer->state == NetworkClientState::MasterServerReady && bo.peer->state == NetworkClientState::MasterServerReady;
    }));
    RoomEntryRequest create;
    // No RoomName is set, so Bo cannot ask for this room by name and has to find it through its
    // properties.
    RoomCreationOptions options;
    options.MaxPlayers = 2;
    options.InitialCustomProperties = std::make_shared<Realtime::KeyValueTable>();
    options.InitialCustomProperties->SetItem(Value("mode"), Value("duel"));
    create.Options = &options;
    ASSERT_TRUE(ann.peer->RequestCreate(create));
    ASSERT_TRUE(RunUntil({&ann}, [&] { return ann.Saw(NetworkCallback::OnRoomEntered); }));

    RandomJoinRequest random;
    Realtime::KeyValueTable expected;
    expected.SetItem(Value("mode"), Value("duel"));
    // Acts as a filter: only a room whose mode is duel fits, and that is the one Ann just created.
    random.ExpectedCustomProperties = &expected;
    ASSERT_TRUE(bo.peer->RequestRandomJoin(random));
    // Two messages to two clients, in no fixed order. Waiting for Bo's entry alone could check
    // Ann's player list before she has heard of him.
    ASSERT_TRUE(RunUntil({&ann, &bo}, [&] { return bo.Saw(NetworkCallback::OnRoomEntered) && ann.Saw(NetworkCallback::OnPlayerArrived); }));
    EXPECT_EQ(bo.peer->ownPlayer->ActorId(), 2);
    ASSERT_NE(bo.peer->PlayerById(1), nullptr);
    EXPECT_EQ(bo.peer->PlayerById(1)->NickName(), "Ann");
    ASSERT_NE(ann.peer->PlayerById(2), nullptr);
    EXPECT_EQ(ann.peer->PlayerById(2)->NickName(), "Bo");
    EXPECT_EQ(bo.peer->MasterActorNumber(), 1);

    // A game event to the other player, and one addressed to an actor number.
    ASSERT_TRUE(ann.peer->RequestRaiseEvent(7, Value(int32_t(42)), true, nullptr));
    EventSendOptions toAnn;
    // Actor 1 is Ann, who created the room and entered it first.
    toAnn.TargetActorNumbers = std::vector<int32_t>{1};
    ASSERT_TRUE(bo.peer->RequestRaiseEvent(8, Value("hello"), true, &toAnn));
    ASSERT_TRUE(RunUntil({&ann, &bo}, [&] { return !ann.events.empty() && !bo.events.empty(); }));
    EXPECT_EQ(bo.events[0], (std::pair<uint8_t, int32_t>{7, 1}));
    EXPECT_EQ(bo.contents[0], Value(int32_t(42)));
    EXPECT_EQ(ann.events[0], (std::pair<uint8_t, int32_t>{8, 2}));

    // A player property reaches the other side.
    Realtime::KeyValueTable ready;
    ready.SetItem(Value("ready"), Value(true));
    // Player objects send through one process-wide current host. With two peers in this process it
    // must be pointed at Bo's, or his change would not go out over his connection.
    SetCurrentRoomHost(bo.peer.get());
    bo.peer->ownPlayer->UpdateCustomProperties(&ready);
    ASSERT_TRUE(RunUntil({&ann, &bo}, [&] {
        // Null once the actor is unknown, hence the test of other before its properties are read.
        PlayerRef other = ann.peer->PlayerById(2);
        return other && other->CustomProperties->ContainsKey(Value("ready"));
    }));

    // Bo leaves: Ann hears it.
    ann.callbacks.clear();
    bo.peer->Disconnect();
    ASSERT_TRUE(RunUntil({&ann, &bo}, [&] { return ann.Saw(NetworkCallback::OnPlayerDeparted); }));
    // The departed player is already gone from Ann's list by the time she has been told.
    EXPECT_EQ(ann.peer->PlayerById(2), nullptr);
    EXPECT_TRUE(log.errors.empty()) << log.errors.front();
}

TEST(RoomsFlow, RefusedAuthenticationEndsInRejectionAndDisconnect)
{
    ErrorCount log;
    // Accepts a single application id, and the client below introduces itself with a different
    // one.
    auto service = StartService({"the-only-app"});
    Client client(*service, "Ann", "another-app");
    client.peer->firstConnectPending = true;
    ASSERT_TRUE(client.peer->StartForRegion(RegionCode::eu));
    ASSERT_TRUE(RunUntil({&client}, [&] { return client.Saw(NetworkCallback::OnServiceDisconnected); }));
    // A fatal check, so the iterator found next is known to point at a real entry.
    ASSERT_TRUE(client.Saw(NetworkCallback::OnAuthRejected));
    const auto rejected = std::find(client.callbacks.begin(), client.callbacks.end(), NetworkCallback::OnAuthRejected);
    const auto disconnected = std::find(client.callbacks.begin(), client.callbacks.end(), NetworkCallback::OnServiceDisconnected);
    // Both iterators come from the same vector, so comparing them compares the order in which the
    // callbacks were raised.
    EXPECT_LT(rejected, disconnected);
    EXPECT_EQ(client.peer->state, NetworkClientState::Idle);
    EXPECT_FALSE(client.peer->HasAuthToken());
    // Unlike in the successful flows, a refusal has to leave at least one error in the log.
    EXPECT_FALSE(log.errors.empty());
}

TEST(RoomsFlow, FacadeConnectIsClosedAndClosingRefusesConnects)
{
    ErrorCount log;
    auto service = StartService();
    Client client(*service, "Ann");
    // Through the base type the call picks the facade's Connect with two strings, not the peer's
    // own overload that takes a server role. It must refuse and log one error.
    Realtime::PeerFacade& facade = *client.peer;
    EXPECT_FALSE(facade.Connect("127.0.0.1:1", "x"));
    EXPECT_EQ(log.errors.size(), 1u);
    // The state is forced by hand, with no connection behind it. The refused Connect must leave it
    // unchanged and add the second error.
    client.peer->state = NetworkClientState::ClosingConnection;
    EXPECT_FALSE(client.peer->Connect("127.0.0.1:1", ServerRole::Master));
    EXPECT_EQ(client.peer->state, NetworkClientState::ClosingConnection);
    EXPECT_EQ(log.errors.size(), 2u);
}

// The fastest region: the name server's list is pinged (our service answers the
// pings), the winner is remembered and connected to; the next run skips the pings.
TEST(RoomsFlow, FastestRegionIsPingedRememberedAndReused)
{
    ErrorCount log;
    auto service = StartService();
    // A static shared by the whole process, so the old value is kept and put back at the end.
    const uint16_t savedPort = RegionPinger::ResponderPort;
    RegionPinger::ResponderPort = service->Port();
    // With nothing stored, run 0 has no winner to fall back on and has to ping.
    RoomNetworkService::SetStoredBestRegion(RegionCode::none);
    // Run 0 pings and stores eu; run 1 uses a fresh client, finds the stored region and must
    // connect without a pinger.
    for (int run = 0; run < 2; ++run)
    {
        Client client(*service, "Ann");
        // Replaces the fixed region that the Client constructor had chosen.
        client.config.Settings.UseFastestRegion("sedge-test");
        ASSERT_TRUE(client.peer->StartAtNameServer());
        bool pinged = false;
        ASSERT_TRUE(RunUntil({&client}, [&] {
            // Remembered across rounds, since the pinger may be gone again by the time the master
            // server is ready.
            pinged = pinged || client.peer->Pinger != nullptr;
            return client.peer->state == NetworkClientState::MasterServerReady;
        }, 15000)) << run;
        EXPECT_EQ(pinged, run == 0) << run;
        EXPECT_EQ(client.peer->region, RegionCode::eu);
        EXPECT_EQ(RoomNetworkService::StoredBestRegion(), RegionCode::eu);
        client.peer->Disconnect();
        RunUntil({&client}, [&] { return client.peer->state == NetworkClientState::Idle; });
    }
    RegionPinger::ResponderPort = savedPort;
    RoomNetworkService::SetStoredBestRegion(RegionCode::none);
    EXPECT_TRUE(log.errors.empty()) << log.errors.front();
}

// The service goes away mid-room: the client reports the lost connection and
// ends idle, within its time-out; a return to the master server that times out
// as well ends the same way, and neither closes the transport a second time.
TEST(RoomsFlow, AStoppedServiceEndsTheRoomWithALostConnection)
{
    auto service = StartService();
    Client client(*service, "Ann");
    // Has to expire within the 10000 ms waits below, or they would give up before the peer notices
    // the loss.
    client.peer->ReliableTimeout = 1500;
    ASSERT_TRUE(client.peer->StartForRegion(RegionCode::eu));
    ASSERT_TRUE(RunUntil({&client}, [&] { return client.peer->state == NetworkClientState::MasterServerReady; }));
    RoomEntryRequest create;
    ASSERT_TRUE(client.peer->RequestCreate(create));
    ASSERT_TRUE(RunUntil({&client}, [&] { return client.Saw(NetworkCallback::OnRoomEntered); }));
    std::vector<std::string> closedTwice;
    // Takes the place of an ErrorCount: errors as such are not held against this test, only the
    // one message that tells of a second close.
    SetLogSink([&](LogLevel, const std::string& text) {
        if (text.find("disconnect without a connection") != std::string::npos)
            closedTwice.push_back(text);
    });
    service->Stop();
    ASSERT_TRUE(RunUntil({&client}, [&] { return client.Saw(NetworkCallback::OnServiceDisconnected); }, 10000));
    EXPECT_TRUE(client.Saw(NetworkCallback::OnConnectionLost));
    EXPECT_TRUE(client.Saw(NetworkCallback::OnRoomExited));
    EXPECT_EQ(client.peer->state, NetworkClientState::Idle);
    EXPECT_EQ(client.peer->ActiveRoom(), nullptr);
    // Back to the master server, as a recovering game asks: nobody answers.
    client.callbacks.clear();
    client.peer->viaNameServer = false;
    client.peer->firstConnectPending = false;
    ASSERT_TRUE(client.peer->ReturnToMaster());
    ASSERT_TRUE(RunUntil({&client}, [&] { return client.Saw(NetworkCallback::OnServiceDisconnected); }, 10000));
    SetLogSink(nullptr);
    EXPECT_EQ(client.peer->state, NetworkClientState::Idle);
    EXPECT_TRUE(closedTwice.empty()) << closedTwice.front();
}

// The same meeting over the framed-TCP transport: the service names its TCP address.
TEST(RoomsFlow, TwoClientsMeetOverTcp)
{
    ErrorCount log;
    // The second argument turns on the TCP listener, whose port the two clients then use as their
    // name server port.
    auto service = StartService({"sedge-test"}, true);
    Client ann(*service, "Ann", "sedge-test", Realtime::TransportProtocol::FramedTcp);
    Client bo(*service, "Bo", "sedge-test", Realtime::TransportProtocol::FramedTcp);
    ASSERT_TRUE(ann.peer->StartForRegion(RegionCode::eu));
    ASSERT_TRUE(bo.peer->StartForRegion(RegionCode::eu));
    ASSERT_TRUE(RunUntil({&ann, &bo}, [&] {
        return ann.peer->state == NetworkClientState::MasterServerReady && bo.peer->state == NetworkClientState::MasterServerReady;
    }));
    EXPECT_EQ(ann.peer->masterAddress, "127.0.0.1:" + std::to_string(service->TcpPort()));
    RoomEntryRequest join;
    join.RoomName = "tcp-room";
    // Both clients send the same request. Ann's finds no such room and creates it, hence her
    // OnRoomCreated; Bo's arrives later and joins the existing one.
    join.CreateIfMissing = true;
    ASSERT_TRUE(ann.peer->RequestJoin(join));
    ASSERT_TRUE(RunUntil({&ann}, [&] { return ann.Saw(NetworkCallback::OnRoomEntered); }));
    EXPECT_TRUE(ann.Saw(NetworkCallback::OnRoomCreated));
    ASSERT_TRUE(bo.peer->RequestJoin(join));
    ASSERT_TRUE(RunUntil({&ann, &bo}, [&] { return bo.Saw(NetworkCallback::OnRoomEntered) && ann.Saw(NetworkCallback::OnPlayerArrived); }));
    ASSERT_TRUE(bo.peer->RequestRaiseEvent(9, Value(int32_t(3)), true, nullptr));
    ASSERT_TRUE(RunUntil({&ann, &bo}, [&] { return !ann.events.empty(); }));
    // Bo entered second, so the event carries sender 2.
    EXPECT_EQ(ann.events[0], (std::pair<uint8_t, int32_t>{9, 2}));
    EXPECT_TRUE(log.errors.empty()) << log.errors.front();
}
