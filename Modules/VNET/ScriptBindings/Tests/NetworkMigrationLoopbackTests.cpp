// Host migration over the real transport: a client of a server on a loopback
// port is told its peers, the server goes away without a word, the client's
// manager keeps the game, parks its player, takes over as host on a port of
// its own and its own player comes back to it there.
#include <gtest/gtest.h>

#include "Modules/VNET/ScriptBindings/Tests/LoopbackEngine.h"
#include "Modules/VNET/ScriptBindings/Tests/LoopbackPort.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkConnection.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkManager.h"
#include "ScriptAPI/NetworkingModule/NetworkMigrationManager.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/VNETModule/VNETModule.h"

namespace
{
namespace N = SedgeEngine::Networking;
namespace SE = SedgeEngine;

class NetworkMigrationLoopbackTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartEngineAsPlayer()); }
    void TearDown() override
    {
        N::NetworkIdentity::set_clientAuthorityChanged(nullptr);
        StopManagerSuite({s_Holder, s_Template});
        s_Holder = s_Template = nullptr;
    }
    static inline SE::GameObject* s_Holder = nullptr;
    static inline SE::GameObject* s_Template = nullptr;
    // A manager with host migration serving on a free loopback port, its players made from a template with this asset id.
    static N::NetworkManager* MakeGame(const char* asset, N::NetworkMigrationManager*& migration);
};

template<class T>
T* Add(SE::GameObject* go)
{
    return sr::As<T>(go->AddComponent(sr::TypeObjectOf(sr::ClassOf<T>())));
}

N::NetworkManager* NetworkMigrationLoopbackTest::MakeGame(const char* asset, N::NetworkMigrationManager*& migration)
{
    s_Template = sr::New<SE::GameObject>(sr::Str("tank"));
    Add<N::NetworkIdentity>(s_Template)->SetRuntimeAssetId(N::NetworkAssetId::FromHex(sr::Str(asset)));
    s_Holder = sr::New<SE::GameObject>(sr::Str("manager"));
    auto* manager = Add<N::NetworkManager>(s_Holder);
    migration = Add<N::NetworkMigrationManager>(s_Holder);
    manager->AttachMigration(migration);
    manager->set_serverPort(FreeUdpPort());
    manager->set_serverAddress(sr::Str("127.0.0.1"));
    manager->set_playerTemplate(s_Template);
    return manager;
}
}

TEST_F(NetworkMigrationLoopbackTest, AClientThatLosesItsServerTakesOverWithItsOwnPlayer)
{
    N::NetworkMigrationManager* migration = nullptr;
    N::NetworkManager* manager = MakeGame("7b", migration);
    ASSERT_NE(migration, nullptr);
    ASSERT_TRUE(manager->LaunchServer());
    N::NetworkClient* client = manager->LaunchClient();
    ASSERT_NE(client, nullptr);
    // The client holds its player and has heard of itself among the peers.
    auto* players = N::ClientSpawnRegistry::get_localPlayers();
    auto mine = [players]() -> SE::GameObject* {
        return players->get_Count() > 0 && players->get_Item(0) != nullptr ? players->get_Item(0)->get_gameObject() : nullptr;
    };
    ASSERT_TRUE(FramesUntil([&] {
        return SE::Object::op_Implicit(mine()) && migration->get_peers() != nullptr && migration->get_previousConnectionId() > 0;
    }));
    SE::GameObject* player = mine();
    const uint32_t playerId = sr::As<N::NetworkIdentity>(player->GetComponent(sr::TypeObjectOf(sr::ClassOf<N::NetworkIdentity>())))
                                  ->get_objectId()
                                  .m_Value;
    // The server goes away as a crashed host would: its client is not told.
    N::NetworkServer::Shutdown();
    ASSERT_TRUE(FramesUntil([&] { return migration->get_hostLost(); }, 8));
    EXPECT_FALSE(player->get_activeSelf()) << "parked";
    EXPECT_EQ(manager->get_activeClient(), client) << "the manager keeps the game";
    N::PeerDescriptionMessage* chosen = nullptr;
    bool self = false;
    ASSERT_TRUE(migration->ChooseNewHost(sr::Out<N::PeerDescriptionMessage*>(chosen), sr::Out<bool>(self)));
    EXPECT_TRUE(self);
    // The takeover is a normal step of the game: no error or warning line.
    TestLogCapture log;
    const int32_t newPort = FreeUdpPort();
    ASSERT_TRUE(migration->PromoteToHost(newPort));
    EXPECT_TRUE(N::NetworkServer::get_active());
    EXPECT_EQ(N::NetworkServer::get_port(), newPort);
    EXPECT_NE(manager->get_activeClient(), client);
    ASSERT_TRUE(FramesUntil([&] { return player->get_activeSelf() && manager->PlayerCount() == 1; }));
    // The same object, its id kept, is the player of this side's own connection.
    N::NetworkConnection* local = N::NetworkServer::get_connections()->get_Item(0);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->m_PlayerSlots->get_Item(0)->m_GameObject, player);
    EXPECT_EQ(sr::As<N::NetworkIdentity>(player->GetComponent(sr::TypeObjectOf(sr::ClassOf<N::NetworkIdentity>())))->get_objectId().m_Value,
        playerId);
    EXPECT_FALSE(migration->get_hostLost());
    // The new host tells its own client of the new roster: this side, the host.
    ASSERT_TRUE(FramesUntil([&] { return migration->get_peers() != nullptr && migration->get_previousConnectionId() == 0; }));
    EXPECT_EQ(log.messages, std::vector<std::string>{});
    manager->HaltHost();
}

// A game whose connections take settings of its own: the client that takes
// over serves with them, so another player reconnecting with the same
// settings is let in (with the transport's defaults it was turned away as a
// mismatch of configurations).
TEST_F(NetworkMigrationLoopbackTest, TheNewHostServesWithTheConnectionSettingsOfItsGame)
{
    N::NetworkMigrationManager* migration = nullptr;
    N::NetworkManager* manager = MakeGame("7c", migration);
    ASSERT_NE(migration, nullptr);
    manager->set_useCustomConfig(true);
    for (N::QosType kind : {N::QosType::ReliableSequenced, N::QosType::Unreliable})
        manager->get_channelKinds()->Add(int32_t(kind));
    N::ConnectionConfig* settings = manager->get_connectionSettings();
    settings->set_DisconnectTimeout(settings->get_DisconnectTimeout() + 500);
    ASSERT_TRUE(manager->LaunchServer());
    ASSERT_NE(manager->LaunchClient(), nullptr);
    ASSERT_TRUE(FramesUntil([&] { return migration->get_peers() != nullptr && migration->get_previousConnectionId() > 0; }));
    // The roster gives the client, which came over IPv4, in its IPv4 form.
    std::vector<std::string> others;
    for (int32_t i = 0; i < migration->get_peers()->get_Length(); ++i)
        if (!(*migration->get_peers())[i]->m_IsHost)
            others.push_back(sr::ToUtf8((*migration->get_peers())[i]->m_Address));
    EXPECT_EQ(others, std::vector<std::string>{"127.0.0.1"});
    N::NetworkServer::Shutdown();
    ASSERT_TRUE(FramesUntil([&] { return migration->get_hostLost(); }, 8));
    const int32_t newPort = FreeUdpPort();
    ASSERT_TRUE(migration->PromoteToHost(newPort));
    TestLogCapture log;
    auto* other = sr::New<N::NetworkClient>();
    other->Configure(settings, 1);
    other->Connect(sr::Str("127.0.0.1"), newPort);
    EXPECT_TRUE(FramesUntil([&] { return other->get_IsConnected(); }));
    EXPECT_EQ(log.messages, std::vector<std::string>{});
    other->Disconnect();
    other->Shutdown();
    manager->HaltHost();
}
