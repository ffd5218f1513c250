/*
 * Drives the static RoomNetwork facade through its states: without a peer, idle, offline,
 * connected through a local service, and dropped. The fixture counts logged errors and warnings
 * and records callbacks, and the tests compare these with what the facade itself reports. Start
 * must come before whatever needs a peer. Online progress is made by calls to Update, which
 * RunUntil repeats until a condition holds. The facade is shared by the whole process, so TearDown
 * shuts it down after each test.
 */
#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomNetwork.h"
#include "Network/RealtimeService/RealtimeService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace RoomLayer;
using Realtime::Value;

namespace
{
// A fresh layer per test, with its callbacks recorded and its log read.
struct Layer : ::testing::Test
{
    std::vector<NetworkCallback> callbacks;
    int errors = 0, warnings = 0;

    void SetUp() override
    {
        // The sink captures the fixture, so it has to be removed before the fixture is destroyed.
        // Each comparison adds 0 or 1 to its counter.
        SetLogSink([this](LogLevel level, const std::string&) {
            errors += level == LogLevel::Error;
            warnings += level == LogLevel::Warning;
        });
    }
    void Start(ServerSettingsAsset settings = ServerSettingsAsset())
    {
        RoomNetwork::StartUp(settings);
        // The receiver goes in after StartUp, into the configuration of the layer just started. It
        // captures the fixture too, so it must not be called once the test is over.
        RoomNetwork::Config().CallbackReceivers.push_back(
            [this](NetworkCallback callback, const CallbackArguments&) { callbacks.push_back(callback); });
    }
    void TearDown() override
    {
        // Shutdown runs while the sink is still set, so whatever it logs goes to a live fixture.
        // Only then is the sink taken away.
        RoomNetwork::Shutdown();
        SetLogSink(nullptr);
    }
    bool Saw(NetworkCallback callback) const { return std::find(callbacks.begin(), callbacks.end(), callback) != callbacks.end(); }
    // Runs the service loop until the condition holds, at most five seconds.
    template <typename Condition>
    static bool RunUntil(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline)
        {
            // Update runs before the condition is looked at, so even a condition that already
            // holds costs one update. On a time-out the result is false, and the ASSERT_TRUE
            // around the call ends the test.
            RoomNetwork::Update();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    static ServerSettingsAsset SettingsFor(const RealtimeService::Service& service)
    {
        ServerSettingsAsset settings;
        settings.UseHostedRegion("sedge-test", RegionCode::eu);
        // The region is set up as a hosted one, but the name server is pointed at the local
        // service. The port is read here, so the tests start the service before they call this.
        settings.NameServerHost = "127.0.0.1";
        settings.NameServerPort = service.Port();
        return settings;
    }
    static RealtimeService::ServiceSettings RoomService()
    {
        RealtimeService::ServiceSettings serviceSettings;
        serviceSettings.roomRoles = true;
        serviceSettings.tcp = false;
        return serviceSettings;
    }
};
}

TEST_F(Layer, WithoutAPeer)
{
    // Start is not called, so there is no peer. Plain queries answer with fixed fallbacks instead
    // of failing, and only the calls at the end throw.
    EXPECT_EQ(RoomNetwork::DetailedState(), NetworkClientState::NoPeer);
    EXPECT_EQ(RoomNetwork::GetLinkState(), LinkState::Disconnected);
    EXPECT_EQ(RoomNetwork::CurrentServer(), ServerRole::Name);
    EXPECT_EQ(RoomNetwork::ConnectedRegion(), RegionCode::none);
    EXPECT_FALSE(RoomNetwork::HasConnection());
    EXPECT_EQ(RoomNetwork::ActiveServerAddress(), RoomNetwork::kNotConnectedAddress);
    EXPECT_TRUE(RoomNetwork::AllPlayers().empty());
    EXPECT_TRUE(RoomNetwork::RoomList().empty());
    EXPECT_EQ(RoomNetwork::FriendsAgeMs(), 0);
    EXPECT_EQ(RoomNetwork::TrafficSummary(), RoomNetwork::kNoTrafficSummary);
    // The facade's pass-throughs have nothing to pass to.
    EXPECT_THROW(RoomNetwork::RoundTripMs(), std::logic_error);
    EXPECT_THROW(RoomNetwork::SetResendAllowance(5), std::logic_error);
    EXPECT_THROW(RoomNetwork::LobbyEntered(), std::logic_error);
}

// The player's quit drops what it has; an idle peer has nothing to drop and says nothing.
TEST_F(Layer, QuittingWithoutAConnectionWarnsOfNothing)
{
    Start();
    ASSERT_EQ(RoomNetwork::DetailedState(), NetworkClientState::Idle);
    RoomNetworkService::OnApplicationQuit();
    EXPECT_EQ(warnings, 0);
    EXPECT_EQ(errors, 0);
    // The flag is static and is not part of the fixture. Left set, it would still say in later
    // tests that the application is quitting.
    RoomNetworkService::AppQuitting = false;
}

TEST_F(Layer, FacadeSettingsAreClampedToTheirRanges)
{
    Start();
    struct Case
    {
        int32_t asked, resends, fastResends;
    };
    // Each number is given to both setters. Resends are held to 3 to 10 and fast resends to 0 to
    // 3, so 20 becomes 10 and 3, while -4 becomes 3 and 0.
    for (const Case c : {Case{1, 3, 1}, Case{7, 7, 3}, Case{20, 10, 3}, Case{-4, 3, 0}})
    {
        RoomNetwork::SetResendAllowance(c.asked);
        RoomNetwork::SetFastResendLimit(c.asked);
        EXPECT_EQ(RoomNetwork::ResendAllowance(), c.resends) << c.asked;
        EXPECT_EQ(RoomNetwork::FastResendLimit(), c.fastResends) << c.asked;
    }
    RoomNetwork::SetUnreliableBacklogLimit(12);
    EXPECT_EQ(RoomNetwork::UnreliableBacklogLimit(), 12);
    RoomNetwork::SetDatagramChecksum(true);
    EXPECT_TRUE(RoomNetwork::DatagramChecksum());
    // The intervals are the starting rates turned round: 1000 / 20 sends = 50 ms, and 1000 / 10
    // serializations = 100 ms.
    EXPECT_EQ(RoomNetwork::SendIntervalMs(), 50);
    EXPECT_EQ(RoomNetwork::SerializeIntervalMs(), 100);
    EXPECT_FLOAT_EQ(RoomNetwork::BackgroundDisconnectSeconds(), 60.0f);

    // The total is the sum of the two tallies, 3 + 4 = 7. They are set on the peer by hand because
    // no server reports them here.
    RoomNetwork::Peer()->masterPlayerTally = 3;
    RoomNetwork::Peer()->roomPlayerTally = 4;
    EXPECT_EQ(RoomNetwork::TotalPlayerCount(), 7);
}

// Properties kept while outside a room are removed locally, by key or all at once.
TEST_F(Layer, LocalPlayerPropertiesAreRemovedByKeyOrAll)
{
    Start();
    Realtime::KeyValueTable properties;
    properties.SetItem(Value(std::string("colour")), Value(std::string("green")));
    properties.SetItem(Value(std::string("level")), Value(int32_t(4)));
    RoomNetwork::SetLocalPlayerProperties(&properties);
    const auto& own = RoomNetwork::OwnPlayer()->CustomProperties;
    ASSERT_EQ(own->Count(), 2u);
    // A key the player does not have is passed over without harm to the others: colour goes and
    // level stays.
    const std::vector<Value> keys{Value(std::string("colour")), Value(std::string("absent"))};
    RoomNetwork::RemoveLocalPlayerProperties(&keys);
    EXPECT_FALSE(RoomNetwork::OwnPlayer()->CustomProperties->ContainsKey(Value(std::string("colour"))));
    EXPECT_TRUE(RoomNetwork::OwnPlayer()->CustomProperties->ContainsKey(Value(std::string("level"))));
    // A null list means all properties, not none of them.
    RoomNetwork::RemoveLocalPlayerProperties(nullptr);
    EXPECT_EQ(RoomNetwork::OwnPlayer()->CustomProperties->Count(), 0u);
}

TEST_F(Layer, SendAndSerializationRates)
{
    Start();
    EXPECT_EQ(RoomNetwork::SendsPerSecond(), 20);
    EXPECT_EQ(RoomNetwork::SerializationsPerSecond(), 10);
    // Serialization may not outpace sending. Lowering sends to 5 pulls serialization down from 10
    // to 5, and asking for 30 afterwards logs one error and leaves it at 5.
    RoomNetwork::SetSendsPerSecond(5);
    EXPECT_EQ(RoomNetwork::SerializationsPerSecond(), 5);
    RoomNetwork::SetSerializationsPerSecond(30);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(RoomNetwork::SerializationsPerSecond(), 5);
}

// Offline mode from the settings: the master-ready callback, no traffic at all.
TEST_F(Layer, OfflineFromSettingsRaisesMasterReadyWithoutTraffic)
{
    ServerSettingsAsset settings;
    settings.Hosting = HostingChoice::OfflineOnly;
    settings.ApplicationId = "  sedge-offline \t";
    Start(settings);
    // The counters are switched on before the connect, so traffic caused by the connect itself
    // would be counted too.
    RoomNetwork::Peer()->SetCountersEnabled(true);
    // Blanks around the application id and the version are cut off. The callbacks checked below
    // are raised inside the calls themselves: this test never runs Update.
    ASSERT_TRUE(RoomNetwork::ConnectFromSettings(" 2.5 "));
    EXPECT_EQ(RoomNetwork::Peer()->appId, "sedge-offline");
    EXPECT_EQ(RoomNetwork::ClientVersion(), "2.5");
    EXPECT_TRUE(Saw(NetworkCallback::OnMasterServerReady));
    EXPECT_EQ(RoomNetwork::DetailedState(), NetworkClientState::MasterServerReady);
    EXPECT_TRUE(RoomNetwork::HasConnection());
    EXPECT_TRUE(RoomNetwork::LocalIsMaster());
    EXPECT_EQ(RoomNetwork::GetLinkState(), LinkState::Connected);
    EXPECT_EQ(RoomNetwork::Peer()->GetPeerState(), Realtime::PeerConnectionState::Offline);

    ASSERT_TRUE(RoomNetwork::MakeRoom(std::string("solo")));
    EXPECT_TRUE(Saw(NetworkCallback::OnRoomCreated));
    EXPECT_TRUE(Saw(NetworkCallback::OnRoomEntered));
    EXPECT_TRUE(RoomNetwork::IsRoomJoined());
    // A second room is refused while the player is still in the first.
    EXPECT_FALSE(RoomNetwork::MakeRoom(std::string("again")));
    ASSERT_TRUE(RoomNetwork::OfflineRoom());
    EXPECT_EQ(RoomNetwork::ActiveRoom(), RoomNetwork::OfflineRoom().get());
    EXPECT_TRUE(RoomNetwork::RoomList().empty());
    EXPECT_EQ(RoomNetwork::TrafficSummary(), RoomNetwork::kNoTrafficSummary);
    const int errorsBefore = errors;
    EXPECT_FALSE(RoomNetwork::ReturnToRoom("solo"));
    EXPECT_EQ(errors, errorsBefore + 1);
    // The refused return logs exactly one error. The count is put back so that this expected error
    // is not carried along.
    errors = errorsBefore;
    EXPECT_EQ(RoomNetwork::OwnPlayer()->ActorId(), 1);
    EXPECT_FALSE(RoomNetwork::RaiseRoomEvent(3, Value(), true, nullptr));

    // One call ends both the room and the offline connection. The layer goes back to Idle, while
    // the peer state still reads Offline.
    RoomNetwork::DropConnection();
    EXPECT_TRUE(Saw(NetworkCallback::OnServiceDisconnected));
    EXPECT_EQ(RoomNetwork::DetailedState(), NetworkClientState::Idle);
    EXPECT_EQ(RoomNetwork::Peer()->GetPeerState(), Realtime::PeerConnectionState::Offline);
    // Nothing of it went out or came in.
    const RoomNetworkPeer& peer = *RoomNetwork::Peer();
    // These are asserted first because the checks below read through the pointers.
    ASSERT_TRUE(peer.OutgoingTraffic && peer.IncomingTraffic && peer.MessageTraffic);
    EXPECT_EQ(peer.OutgoingTraffic->DatagramCount, 0);
    EXPECT_EQ(peer.OutgoingTraffic->CommandBytesTotal(), 0);
    EXPECT_EQ(peer.IncomingTraffic->DatagramCount, 0);
    EXPECT_EQ(peer.MessageTraffic->OperationsSent, 0);
}

TEST_F(Layer, RefusedConnectsAndTheirPendingFlag)
{
    ServerSettingsAsset settings;
    EXPECT_EQ(settings.Hosting, HostingChoice::Unset);
    Start(settings);
    // Without a hosting choice there is nothing to connect to, which is reported as one error.
    EXPECT_FALSE(RoomNetwork::ConnectFromSettings("1.0"));
    EXPECT_EQ(errors, 1);
    // A region that names none starts nothing, and nothing looks pending.
    struct Case
    {
        RegionCode region;
    };
    // The number 77 is cast in to check that an unlisted value is refused like none. A pending
    // flag left behind would matter, because a connect is refused while another one is pending.
    for (const Case c : {Case{RegionCode::none}, Case{static_cast<RegionCode>(77)}})
    {
        EXPECT_FALSE(RoomNetwork::ConnectInRegion(c.region, "1.0"));
        EXPECT_FALSE(RoomNetwork::ConnectPending());
    }
    // With no connection, these requests return false. They neither throw nor wait for a later
    // connect.
    EXPECT_FALSE(RoomNetwork::ConnectAgainToMaster());
    EXPECT_FALSE(RoomNetwork::ReconnectAndReturnToRoom());
    EXPECT_FALSE(RoomNetwork::EnterLobby());
    EXPECT_FALSE(RoomNetwork::MakeRoom(std::string("r")));
    EXPECT_FALSE(RoomNetwork::EnterRoom(""));
}

TEST_F(Layer, NullPlayersAreArgumentErrors)
{
    Start();
    // The layer is only idle here, so the null argument is reported ahead of the missing
    // connection.
    EXPECT_THROW(RoomNetwork::HandOverMasterClient(nullptr), std::invalid_argument);
    EXPECT_THROW(RoomNetwork::KickPlayer(nullptr), std::invalid_argument);
}

TEST_F(Layer, ConnectsThroughTheServiceAndMeetsInARoom)
{
    // The service lives in the test body and is destroyed before TearDown runs, so the test drops
    // its connection while the service is still there.
    RealtimeService::Service service(RoomService());
    ASSERT_TRUE(service.Start());
    Start(SettingsFor(service));
    RoomNetwork::SetLocalNickName("Ann");
    ASSERT_TRUE(RoomNetwork::ConnectFromSettings("1.0"));
    EXPECT_TRUE(RoomNetwork::ConnectPending());
    // This refusal logs no error: the count checked after ReturnToRoom below is 1, and that one
    // belongs to ReturnToRoom.
    EXPECT_FALSE(RoomNetwork::ConnectFromSettings("1.0"));
    ASSERT_TRUE(RunUntil([] { return RoomNetwork::IsReadyForOperations(); }));
    EXPECT_EQ(RoomNetwork::CurrentServer(), ServerRole::Master);
    EXPECT_EQ(RoomNetwork::ConnectedRegion(), RegionCode::eu);
    EXPECT_NE(RoomNetwork::TrafficSummary(), RoomNetwork::kNoTrafficSummary);
    // Measured: the estimate starts at 300 ms and loopback answers at once.
    EXPECT_LT(RoomNetwork::RoundTripMs(), 300);
    // The lobby, and a room asked for without a lobby of its own goes to it.
    EXPECT_FALSE(RoomNetwork::LobbyEntered());
    ASSERT_TRUE(RoomNetwork::EnterLobby());
    ASSERT_TRUE(RunUntil([] { return RoomNetwork::LobbyEntered(); }));
    EXPECT_EQ(RoomNetwork::ActiveLobby().Name, LobbyRef::DefaultLobby.Name);
    EXPECT_FALSE(RoomNetwork::ReturnToRoom(""));
    EXPECT_EQ(errors, 1);
    // Cleared so that the check at the end covers everything from here on.
    errors = 0;
    ASSERT_TRUE(RoomNetwork::EnterOrMakeRoom("lobby-room"));
    ASSERT_TRUE(RunUntil([] { return RoomNetwork::IsRoomJoined(); }));
    EXPECT_TRUE(RoomNetwork::LocalIsMaster());
    EXPECT_EQ(RoomNetwork::ActiveRoom()->Name(), "lobby-room");
    EXPECT_EQ(RoomNetwork::OwnPlayer()->NickName(), "Ann");
    // The joined state and its callback are waited for separately, so the test does not depend on
    // both showing in the same update.
    ASSERT_TRUE(RunUntil([this] { return Saw(NetworkCallback::OnRoomEntered); }));
    ASSERT_TRUE(RoomNetwork::ExitRoom());
    // The exit callback alone is not enough. The client must also accept operations again before
    // the test goes on.
    ASSERT_TRUE(RunUntil([this] { return Saw(NetworkCallback::OnRoomExited) && RoomNetwork::IsReadyForOperations(); }));
    RoomNetwork::DropConnection();
    ASSERT_TRUE(RunUntil([this] { return Saw(NetworkCallback::OnServiceDisconnected); }));
    EXPECT_EQ(errors, 0);
}

// The background timer: a short stay in the background keeps the connection, a stay
// past the limit drops it from the tick's thread, and the main loop hears of it on return.
TEST_F(Layer, ALongStayInTheBackgroundDropsTheConnection)
{
    RealtimeService::Service service(RoomService());
    ASSERT_TRUE(service.Start());
    Start(SettingsFor(service));
    ASSERT_TRUE(RoomNetwork::ConnectFromSettings("1.0"));
    ASSERT_TRUE(RunUntil([] { return RoomNetwork::IsReadyForOperations(); }));
    RoomNetwork::SetBackgroundDisconnectSeconds(0.4f);

    // The first stay of 150 ms is within the 400 ms limit. With the 500 ms after the return, 650
    // ms have passed since the pause, so a timer that ran on after the return would have dropped
    // the connection by now.
    RoomNetworkService::OnApplicationPause(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    RoomNetworkService::OnApplicationPause(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(RoomNetwork::DroppedInBackground());
    // Some 200 ms of updates give a late disconnect time to surface before the connection is
    // called intact.
    for (int frame = 0; frame < 50; ++frame)
    {
        RoomNetwork::Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    EXPECT_FALSE(Saw(NetworkCallback::OnServiceDisconnected));
    EXPECT_TRUE(RoomNetwork::IsReadyForOperations());

    RoomNetworkService::OnApplicationPause(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Update is not called in this wait, so the drop has to come from the background tick. The
    // callback must stay silent until the main loop runs again.
    while (!RoomNetwork::DroppedInBackground() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(RoomNetwork::DroppedInBackground());
    EXPECT_FALSE(Saw(NetworkCallback::OnServiceDisconnected));
    RoomNetworkService::OnApplicationPause(false);
    ASSERT_TRUE(RunUntil([this] { return Saw(NetworkCallback::OnServiceDisconnected); }));
    EXPECT_EQ(RoomNetwork::DetailedState(), NetworkClientState::Idle);
    EXPECT_EQ(errors, 0);
}
