// The network manager over the real transport: it serves on a loopback port
// and its client connects there; the engine's frame alone runs the handshake
// through ready, the player request and the player's spawn on the client.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "Modules/VNET/ScriptBindings/Tests/LoopbackEngine.h"
#include "Modules/VNET/ScriptBindings/Tests/LoopbackPort.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkManager.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/VNETModule/VNETModule.h"

namespace
{
namespace N = SedgeEngine::Networking;

class NetworkManagerLoopbackTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartEngineAsPlayer());
    }
    void TearDown() override
    {
        StopManagerSuite({s_Holder, s_Template});
        s_Holder = s_Template = nullptr;
    }
    static inline SedgeEngine::GameObject* s_Holder = nullptr;
    static inline SedgeEngine::GameObject* s_Template = nullptr;
};
}

TEST_F(NetworkManagerLoopbackTest, AClientOfTheManagerGetsReadyAndItsPlayerOverLoopback)
{
    s_Template = sr::New<SedgeEngine::GameObject>(sr::Str("tank"));
    auto* identity = sr::As<N::NetworkIdentity>(s_Template->AddComponent(sr::TypeObjectOf(sr::ClassOf<N::NetworkIdentity>())));
    ASSERT_NE(identity, nullptr);
    identity->SetRuntimeAssetId(N::NetworkAssetId::FromHex(sr::Str("7a")));
    s_Holder = sr::New<SedgeEngine::GameObject>(sr::Str("manager"));
    auto* manager = sr::As<N::NetworkManager>(s_Holder->AddComponent(sr::TypeObjectOf(sr::ClassOf<N::NetworkManager>())));
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(N::NetworkManager::get_currentManager(), manager);
    manager->set_serverPort(FreeUdpPort());
    manager->set_serverAddress(sr::Str("127.0.0.1"));
    manager->set_playerTemplate(s_Template);
    ASSERT_TRUE(manager->LaunchServer());
    N::NetworkClient* client = manager->LaunchClient();
    ASSERT_NE(client, nullptr);
    // Connected, ready on both sides, and the client holds its own player.
    auto playing = [] {
        auto* players = N::ClientSpawnRegistry::get_localPlayers();
        return players->get_Count() > 0 && players->get_Item(0) != nullptr &&
               SedgeEngine::Object::op_Implicit(players->get_Item(0)->get_gameObject());
    };
    ASSERT_TRUE(FramesUntil(playing));
    EXPECT_TRUE(manager->ClientIsConnected());
    EXPECT_TRUE(N::ClientSpawnRegistry::get_isReady());
    EXPECT_EQ(manager->PlayerCount(), 1);
    SedgeEngine::GameObject* mine = N::ClientSpawnRegistry::get_localPlayers()->get_Item(0)->get_gameObject();
    EXPECT_NE(mine, s_Template);
    // The client stops: the server hears its disconnect (not the transport's
    // timeout, which the server would log as a transport error) and its
    // player goes with it.
    {
        TestLogCapture log;
        manager->HaltClient();
        EXPECT_EQ(manager->get_activeClient(), nullptr);
        EXPECT_TRUE(FramesUntil([manager] { return manager->PlayerCount() == 0; }, 6));
        EXPECT_FALSE(log.Contains("A client left with transport error"));
    }
    manager->HaltServer();
    EXPECT_FALSE(N::NetworkServer::get_active());
}
