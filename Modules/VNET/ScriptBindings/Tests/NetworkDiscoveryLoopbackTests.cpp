// Local discovery over the real transport, kept on loopback: the announcing
// side's broadcasts go to 127.0.0.1 (the transport's list of addresses, given
// by a transport that wraps the engine's), a listening component collects them
// in the engine's frames, and a click on the found game joins the manager's
// server there. What other peers announce is outside data: a join never
// raises from it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Modules/VNET/ScriptBindings/Tests/LoopbackBroadcasts.h"
#include "Modules/VNET/ScriptBindings/Tests/LoopbackEngine.h"
#include "Modules/VNET/ScriptBindings/Tests/LoopbackPort.h"
#include "Modules/VNET/VNETManager.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkDiscovery.h"
#include "ScriptAPI/NetworkingModule/NetworkManager.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/NetworkingModule/NetworkTransportInterface.h"

namespace
{
namespace N = SedgeEngine::Networking;
using SedgeEngine::GameObject;

struct Found
{
    std::string address;
    std::string text;
};
std::vector<Found> s_Found;

// A game's own discovery: it keeps what it was told.
struct RecordingDiscovery : N::NetworkDiscovery
{
    void OnGameDiscovered(System::String* address, System::String* text) override { s_Found.push_back({sr::ToUtf8(address), sr::ToUtf8(text)}); }
};

class NetworkDiscoveryLoopbackTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartEngineAsPlayer());
        LoopbackBroadcasts::Define();
        static bool s_Defined = false;
        if (!s_Defined)
        {
            sr::Image* image = sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly);
            sr::DefineClass<RecordingDiscovery, N::NetworkDiscovery>(image, "NetworkDiscoveryTests", "RecordingDiscovery")
                .VirtualMethod<&RecordingDiscovery::OnGameDiscovered>("OnGameDiscovered", {"senderAddress", "announcement"});
        }
        s_Defined = true;
    }
    void SetUp() override
    {
        s_Found.clear();
        N::NetworkTransportSlot::Replace(sr::New<LoopbackBroadcasts>());
        s_Manager = sr::New<GameObject>(sr::Str("manager"));
        manager = sr::As<N::NetworkManager>(s_Manager->AddComponent(sr::TypeObjectOf(sr::ClassOf<N::NetworkManager>())));
        ASSERT_NE(manager, nullptr);
        manager->set_serverAddress(sr::Str("127.0.0.1"));
        manager->set_serverPort(FreeUdpPort());
    }
    void TearDown() override
    {
        for (GameObject*& made : s_Made)
            if (SedgeEngine::Object::op_Implicit(made))
                SedgeEngine::Object::DestroyImmediate(made, false);
        s_Made.clear();
        N::NetworkManager::ShutdownManager();
        N::NetworkServer::Shutdown();
        N::NetworkClient::ShutdownAll();
        if (SedgeEngine::Object::op_Implicit(s_Manager))
            SedgeEngine::Object::DestroyImmediate(s_Manager, false);
        if (SedgeEngine::Object::op_Implicit(N::NetworkUpdateDriver::s_Placed))
            SedgeEngine::Object::DestroyImmediate(N::NetworkUpdateDriver::s_Placed->get_gameObject(), false);
        s_Manager = nullptr;
        N::NetworkTransportSlot::Replace(N::NetworkTransportSlot::NewDefaultTransport());
        N::NetworkTransport::Shutdown();
    }
    template<class D>
    static D* Discovery(const char* name, int32_t port)
    {
        auto* holder = sr::New<GameObject>(sr::Str(name));
        s_Made.push_back(holder);
        auto* discovery = sr::As<D>(holder->AddComponent(sr::TypeObjectOf(sr::ClassOf<D>())));
        discovery->set_discoveryPort(port);
        discovery->set_announceIntervalMs(20);
        return discovery;
    }
    static System::String* Announced(N::NetworkDiscovery* listener, const std::string& address)
    {
        N::DiscoveredGame* game = nullptr;
        N::NetworkDiscovery::Games* games = listener->get_discoveredGames();
        if (games == nullptr || !games->TryGetValue(sr::Str(address.c_str()), sr::Out<N::DiscoveredGame*>(game)))
            return nullptr;
        return N::NetworkDiscovery::BytesToText(game->get_data());
    }
    N::NetworkManager* manager = nullptr;
    static inline GameObject* s_Manager = nullptr;
    static inline std::vector<GameObject*> s_Made;
};
}

// A server's manager is announced; a listener finds it in the engine's frames
// and a click joins it there: the client connects to the server.
TEST_F(NetworkDiscoveryLoopbackTest, AListenerFindsTheAnnouncedServerAndAClickJoinsIt)
{
    ASSERT_TRUE(manager->LaunchServer());
    const int32_t port = FreeUdpPort();
    auto* announcer = Discovery<N::NetworkDiscovery>("announcer", port);
    announcer->set_announceManagerAddress(true);
    announcer->set_isAnnouncing(true);
    ASSERT_TRUE(announcer->Prepare());
    EXPECT_TRUE(announcer->get_isRunning());
    const std::string expected = "SedgeManager:127.0.0.1:" + std::to_string(manager->get_serverPort());
    EXPECT_EQ(sr::ToUtf8(announcer->get_announcement()), expected);

    auto* listener = Discovery<RecordingDiscovery>("listener", port);
    listener->set_announceManagerAddress(true);
    ASSERT_TRUE(listener->Prepare());
    ASSERT_TRUE(listener->StartListening());
    ASSERT_TRUE(FramesUntil([] { return s_Found.size() >= 2; }));
    // The transport names the sender in its own form (an IPv4-mapped address).
    const std::string sender = s_Found[0].address;
    EXPECT_NE(sender.find("127.0.0.1"), std::string::npos) << sender;
    EXPECT_EQ(s_Found[0].text, expected);
    EXPECT_EQ(s_Found[1].address, sender);
    // One entry per sender, the last announcement's bytes exactly.
    ASSERT_NE(Announced(listener, sender), nullptr);
    EXPECT_EQ(sr::ToUtf8(Announced(listener, sender)), expected);
    EXPECT_EQ(listener->get_discoveredGames()->get_Count(), 1);

    listener->JoinDiscoveredGame(sr::Str(sender.c_str()));
    ASSERT_NE(manager->get_activeClient(), nullptr);
    EXPECT_TRUE(FramesUntil([this] { return manager->ClientIsConnected(); }));

    // A stopped listener forgets its games and must be prepared again.
    listener->Stop();
    EXPECT_EQ(listener->get_discoveredGames(), nullptr);
    {
        TestLogCapture log;
        EXPECT_FALSE(listener->StartListening());
        EXPECT_TRUE(log.Contains("not prepared"));
    }
    announcer->Stop();
    EXPECT_EQ(announcer->get_discoveryHostId(), -1);
}

// What a found game announced decides the click: only the manager's three
// parts with a decimal 32-bit port join; a port that is not a number is
// ignored with a warning.
TEST_F(NetworkDiscoveryLoopbackTest, AClickJoinsOnlyAManagersAnnouncementWithANumericPort)
{
    struct Case
    {
        const char* text;
        bool joins;
        bool warns;
    };
    const Case cases[] = {
        {"SedgeManager:127.0.0.1:7001", true, false},
        {"SedgeManager:127.0.0.1:70x1", false, true},
        {"SedgeManager:127.0.0.1:", false, true},
        {"SedgeManager:127.0.0.1:99999999999", false, true},
        {"SedgeManager:127.0.0.1: 7001", false, true},
        {"SedgeManager:127.0.0.1", false, false},
        {"SedgeManager:127.0.0.1:7001:9", false, false},
        {"OtherGame:127.0.0.1:7001", false, false},
    };
    auto* listener = Discovery<N::NetworkDiscovery>("listener", FreeUdpPort());
    listener->set_announceManagerAddress(true);
    ASSERT_TRUE(listener->Prepare());
    for (const Case& c : cases)
    {
        manager->set_serverPort(1);
        auto* game = sr::New<N::DiscoveredGame>();
        game->m_SenderAddress = sr::Str("10.1.2.3");
        game->m_Data = N::NetworkDiscovery::TextToBytes(sr::Str(c.text));
        listener->get_discoveredGames()->set_Item(game->m_SenderAddress, game);
        TestLogCapture log;
        listener->JoinDiscoveredGame(sr::Str("10.1.2.3"));
        EXPECT_EQ(manager->get_activeClient() != nullptr, c.joins) << c.text;
        EXPECT_EQ(manager->get_serverPort(), c.joins ? 7001 : 1) << c.text;
        EXPECT_EQ(log.Contains("not a number"), c.warns) << c.text;
        manager->HaltClient();
    }
}

TEST_F(NetworkDiscoveryLoopbackTest, DamagedAnnouncementsNeverRaiseFromAClick)
{
    auto* listener = Discovery<N::NetworkDiscovery>("listener", FreeUdpPort());
    listener->set_announceManagerAddress(true);
    ASSERT_TRUE(listener->Prepare());
    const std::string good = "SedgeManager:127.0.0.1:7001";
    std::mt19937 random(1230);
    for (int round = 0; round < 1500; ++round)
    {
        sr::Array<uint8_t>* bytes = N::NetworkDiscovery::TextToBytes(sr::Str(good.c_str()));
        // The address is left whole, so a join that still parses stays on loopback.
        for (int i = 0; i < 1 + int(random() % 3); ++i)
        {
            const uint32_t at = random() % 36;
            (*bytes)[int32_t(at < 26 ? at : at + 18)] = uint8_t(random());
        }
        const int32_t kept = int32_t(random() % uint32_t(bytes->get_Length() + 1));
        auto* cut = sr::Array<uint8_t>::New(kept);
        for (int32_t i = 0; i < kept; ++i)
            (*cut)[i] = (*bytes)[i];
        auto* game = sr::New<N::DiscoveredGame>();
        game->m_SenderAddress = sr::Str("10.1.2.3");
        game->m_Data = cut;
        listener->get_discoveredGames()->set_Item(game->m_SenderAddress, game);
        EXPECT_NO_THROW(listener->JoinDiscoveredGame(sr::Str("10.1.2.3"))) << round;
        if (manager->get_activeClient() != nullptr)
            manager->HaltClient();
    }
}
