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

#include "Modules/VNET/ScriptBindings/Tests/LoopbackPort.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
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
        ASSERT_TRUE(StartScriptRuntimeForTests([] {
            SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
            RegisterBuildInternalCalls();
        }));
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
        N::NetworkTransport::Shutdown();
    }
    // Frames until `line` was seen, at most two seconds.
    static bool FramesUntil(const std::string& line)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until)
        {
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
}
