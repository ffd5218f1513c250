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
        SetLogSink([this](LogLevel level, const std::string&) {
            errors += level == LogLevel::Error;
            warnings += level == LogLevel::Warning;
        });
    }
    void Start(ServerSettingsAsset settings = ServerSettingsAsset())
    {
        RoomNetwork::StartUp(settings);
        RoomNetwork::Config().CallbackReceivers.push_back(
            [this](NetworkCallback callback, const CallbackArguments&) { callbacks.push_back(callback); });
    }
    void TearDown() override
    {
        RoomNetwork::Shutdown();
        SetLogSink(nullptr);
    }
    bool Saw(NetworkCallback callback) const { return std::find(callbacks.begin(), callbacks.end(), callback) != callbacks.end(); }
};
}

TEST_F(Layer, WithoutAPeer)
{
    EXPECT_EQ(RoomNetwork::DetailedState(), NetworkClientState::NoPeer);
    EXPECT_EQ(RoomNetwork::GetLinkState(), LinkState::Disconnected);
    EXPECT_EQ(RoomNetwork::CurrentServer(), ServerRole::Name);
    EXPECT_EQ(RoomNetwork::ConnectedRegion(), RegionCode::none);
    EXPECT_FALSE(RoomNetwork::HasConnection());
    EXPECT_EQ(RoomNetwork::ActiveServerAddress(), RoomNetwork::kNotConnectedAddress);
    EXPECT_TRUE(RoomNetwork::AllPlayers().empty());
}

TEST_F(Layer, SendAndSerializationRates)
{
    Start();
    EXPECT_EQ(RoomNetwork::SendsPerSecond(), 20);
    EXPECT_EQ(RoomNetwork::SerializationsPerSecond(), 10);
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
    Start(settings);
    RoomNetwork::Peer()->SetCountersEnabled(true);
    ASSERT_TRUE(RoomNetwork::ConnectFromSettings("1.0"));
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
    EXPECT_FALSE(RoomNetwork::MakeRoom(std::string("again")));
    EXPECT_EQ(RoomNetwork::OwnPlayer()->ActorId(), 1);
    EXPECT_FALSE(RoomNetwork::RaiseRoomEvent(3, Value(), true, nullptr));

    RoomNetwork::DropConnection();
    EXPECT_TRUE(Saw(NetworkCallback::OnServiceDisconnected));
    EXPECT_EQ(RoomNetwork::DetailedState(), NetworkClientState::Idle);
    EXPECT_EQ(RoomNetwork::Peer()->GetPeerState(), Realtime::PeerConnectionState::Offline);
}

TEST_F(Layer, RefusedConnectsAndTheirPendingFlag)
{
    ServerSettingsAsset settings;
    EXPECT_EQ(settings.Hosting, HostingChoice::Unset);
    Start(settings);
    EXPECT_FALSE(RoomNetwork::ConnectFromSettings("1.0"));
    EXPECT_EQ(errors, 1);
    // A region that names none starts nothing, and nothing looks pending.
    struct Case
    {
        RegionCode region;
    };
    for (const Case c : {Case{RegionCode::none}, Case{static_cast<RegionCode>(77)}})
    {
        EXPECT_FALSE(RoomNetwork::ConnectInRegion(c.region, "1.0"));
        EXPECT_FALSE(RoomNetwork::ConnectPending());
    }
    EXPECT_FALSE(RoomNetwork::ConnectAgainToMaster());
    EXPECT_FALSE(RoomNetwork::ReconnectAndReturnToRoom());
    EXPECT_FALSE(RoomNetwork::EnterLobby());
    EXPECT_FALSE(RoomNetwork::MakeRoom(std::string("r")));
    EXPECT_FALSE(RoomNetwork::EnterRoom(""));
}

TEST_F(Layer, NullPlayersAreArgumentErrors)
{
    Start();
    EXPECT_THROW(RoomNetwork::HandOverMasterClient(nullptr), std::invalid_argument);
    EXPECT_THROW(RoomNetwork::KickPlayer(nullptr), std::invalid_argument);
}

TEST_F(Layer, ConnectsThroughTheServiceAndMeetsInARoom)
{
    RealtimeService::ServiceSettings serviceSettings;
    serviceSettings.roomRoles = true;
    serviceSettings.tcp = false;
    RealtimeService::Service service(serviceSettings);
    ASSERT_TRUE(service.Start());
    ServerSettingsAsset settings;
    settings.UseHostedRegion("sedge-test", RegionCode::eu);
    settings.NameServerHost = "127.0.0.1";
    settings.NameServerPort = service.Port();
    Start(settings);
    RoomNetwork::SetLocalNickName("Ann");
    ASSERT_TRUE(RoomNetwork::ConnectFromSettings("1.0"));
    EXPECT_TRUE(RoomNetwork::ConnectPending());
    EXPECT_FALSE(RoomNetwork::ConnectFromSettings("1.0"));
    auto runUntil = [](auto condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline)
        {
            RoomNetwork::Update();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    ASSERT_TRUE(runUntil([] { return RoomNetwork::IsReadyForOperations(); }));
    EXPECT_EQ(RoomNetwork::CurrentServer(), ServerRole::Master);
    EXPECT_EQ(RoomNetwork::ConnectedRegion(), RegionCode::eu);
    ASSERT_TRUE(RoomNetwork::EnterOrMakeRoom("lobby-room"));
    ASSERT_TRUE(runUntil([] { return RoomNetwork::IsRoomJoined(); }));
    EXPECT_TRUE(RoomNetwork::LocalIsMaster());
    EXPECT_EQ(RoomNetwork::ActiveRoom()->Name(), "lobby-room");
    EXPECT_EQ(RoomNetwork::OwnPlayer()->NickName(), "Ann");
    ASSERT_TRUE(runUntil([this] { return Saw(NetworkCallback::OnRoomEntered); }));
    ASSERT_TRUE(RoomNetwork::ExitRoom());
    ASSERT_TRUE(runUntil([this] { return Saw(NetworkCallback::OnRoomExited) && RoomNetwork::IsReadyForOperations(); }));
    RoomNetwork::DropConnection();
    ASSERT_TRUE(runUntil([this] { return Saw(NetworkCallback::OnServiceDisconnected); }));
    EXPECT_EQ(errors, 0);
}
