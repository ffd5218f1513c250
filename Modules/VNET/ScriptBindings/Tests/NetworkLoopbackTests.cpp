// The multiplayer package over the real transport: a server and a client on
// loopback, their frames run through the package's update driver.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Modules/VNET/ScriptBindings/Tests/LoopbackEngine.h"
#include "Modules/VNET/ScriptBindings/Tests/LoopbackPort.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkMessages.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/VNETModule/VNETModule.h"

namespace
{
namespace N = SedgeEngine::Networking;

std::vector<std::string> s_Seen;

void OnServer(N::NetworkMessage* message)
{
    std::string line = "server " + std::to_string(message->m_Type);
    if (message->m_Type == 50)
        line += " " + sr::ToUtf8(message->ReadMessage<N::TextMessage>()->m_Value);
    s_Seen.push_back(line);
}

void OnClient(N::NetworkMessage* message)
{
    std::string line = "client " + std::to_string(message->m_Type);
    if (message->m_Type == 51)
        line += " " + sr::ToUtf8(message->ReadMessage<N::TextMessage>()->m_Value);
    s_Seen.push_back(line);
}

class NetworkLoopbackTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartEngineAsPlayer());
    }
    void SetUp() override
    {
        s_Seen.clear();
        s_Driver = sr::New<N::NetworkUpdateDriver>();
    }
    void TearDown() override
    {
        N::NetworkServer::Shutdown();
        N::NetworkClient::ShutdownAll();
        s_Driver = nullptr;
        if (SedgeEngine::Object::op_Implicit(N::NetworkUpdateDriver::s_Placed))
            SedgeEngine::Object::DestroyImmediate(N::NetworkUpdateDriver::s_Placed->get_gameObject(), false);
        N::NetworkTransport::Shutdown();
    }
    // Frames until `line` was seen, at most two seconds; `engine` runs the
    // engine's script update instead of this suite's own driver.
    static bool FramesUntil(const std::string& line, bool engine = false)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until)
        {
            if (engine)
                GetBehaviourManager().Update();
            else
                s_Driver->Update();
            for (const std::string& seen : s_Seen)
                if (seen == line)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    static inline N::NetworkUpdateDriver* s_Driver = nullptr;
};

TEST_F(NetworkLoopbackTest, AClientConnectsToAServerAndTheyExchangeMessages)
{
    const int port = FreeUdpPort();
    for (int16_t type : {N::NetworkMessageType::Connected, int16_t(50)})
        N::NetworkServer::RegisterHandler(type, N::NetworkMessageDelegate::New<&OnServer>());
    ASSERT_TRUE(N::NetworkServer::Listen(sr::Str("127.0.0.1"), port));
    auto* client = sr::New<N::NetworkClient>();
    for (int16_t type : {N::NetworkMessageType::Connected, int16_t(51)})
        client->RegisterHandler(type, N::NetworkMessageDelegate::New<&OnClient>());
    client->Connect(sr::Str("127.0.0.1"), port);
    ASSERT_TRUE(FramesUntil("client 32"));
    ASSERT_TRUE(FramesUntil("server 32"));
    ASSERT_TRUE(client->Send(50, sr::New<N::TextMessage>(sr::Str("move e2"))));
    ASSERT_TRUE(FramesUntil("server 50 move e2"));
    ASSERT_TRUE(N::NetworkServer::BroadcastAll(51, sr::New<N::TextMessage>(sr::Str("ok"))));
    EXPECT_TRUE(FramesUntil("client 51 ok"));
}

// The package places its own driver and the engine's frame runs it.
TEST_F(NetworkLoopbackTest, TheEnginesFrameRunsTheDriverThePackagePlaced)
{
    const int port = FreeUdpPort();
    N::NetworkServer::RegisterHandler(N::NetworkMessageType::Connected, N::NetworkMessageDelegate::New<&OnServer>());
    ASSERT_TRUE(N::NetworkServer::Listen(sr::Str("127.0.0.1"), port));
    N::NetworkUpdateDriver* placed = N::NetworkUpdateDriver::s_Placed;
    ASSERT_TRUE(SedgeEngine::Object::op_Implicit(placed));
    SedgeEngine::GameObject* holder = placed->get_gameObject();
    EXPECT_EQ(sr::ToUtf8(holder->get_name()), "Network update");
    EXPECT_EQ(int32_t(holder->get_hideFlags()), 61);
    // A client's activation keeps the one driver.
    auto* client = sr::New<N::NetworkClient>();
    client->RegisterHandler(N::NetworkMessageType::Connected, N::NetworkMessageDelegate::New<&OnClient>());
    client->Connect(sr::Str("127.0.0.1"), port);
    EXPECT_EQ(N::NetworkUpdateDriver::s_Placed, placed);
    EXPECT_TRUE(FramesUntil("client 32", true));
    EXPECT_TRUE(FramesUntil("server 32", true));
}
}
