// The multiplayer package over the real transport: a server and a client on
// loopback, their frames run through the package's update driver.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <netinet/in.h>
#include <random>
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
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkMessages.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/NetworkingModule/NetworkTransform.h"
#include "ScriptAPI/NetworkingModule/NetworkWriter.h"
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

// Whether a lies within two float steps of b.
bool WithinTwoSteps(float a, float b)
{
    const float low = std::nextafter(std::nextafter(b, -INFINITY), -INFINITY);
    const float high = std::nextafter(std::nextafter(b, INFINITY), INFINITY);
    return a >= low && a <= high;
}

// A transform's changed state as the identity's update asks it of the component, with
// the engine's own conversion: its float angles are the transform's eulerAngles within
// two float steps, and quarter and half turns about one axis bit for bit.
TEST_F(NetworkLoopbackTest, AStateUpdatesFloatAnglesAreTheTransformsEulerAngles)
{
    using SedgeEngine::Quaternion;
    using SedgeEngine::Vector3;
    auto* object = sr::New<SedgeEngine::GameObject>(sr::Str("crate"));
    object->AddComponent(SedgeEngine::Typed::TypeOf<N::NetworkIdentity>());
    auto* sync = sr::As<N::NetworkTransform>(object->AddComponent(SedgeEngine::Typed::TypeOf<N::NetworkTransform>()));
    ASSERT_TRUE(sync != nullptr);
    sync->m_SyncSource = N::TransformSyncSource::SyncTransform;
    sync->m_RotationAxes = N::SyncedRotationAxes::AxesXYZ;
    sync->m_AngleEncoding = N::AngleEncoding::AngleFloat;
    SedgeEngine::Transform* transform = object->get_transform();
    struct Case
    {
        Quaternion rotation;
        bool exact;
    };
    std::vector<Case> cases;
    for (int turns = -4; turns <= 4; ++turns)
        for (const Vector3 axis : {Vector3{1, 0, 0}, Vector3{0, 1, 0}, Vector3{0, 0, 1}})
            cases.push_back({Quaternion::Euler(axis * (90.0f * float(turns))), true});
    // Whole degrees, the poles' edges and random turns.
    for (int degrees = -180; degrees <= 180; degrees += 13)
        cases.push_back({Quaternion::Euler(float(degrees) * 0.5f, float(degrees), float(-2 * degrees)), false});
    for (float pitch : {89.9f, -89.9f, 89.92f, 89.95f, 30.0f, -30.0f, 29.99f})
        cases.push_back({Quaternion::Euler(pitch, 40, -70), false});
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 500; ++i)
        cases.push_back({Quaternion{unit(random), unit(random), unit(random), unit(random)}, false});
    for (const Case& c : cases)
    {
        transform->set_rotation(c.rotation);
        sync->SetDirtyBit(1);
        auto* writer = sr::New<N::NetworkWriter>();
        ASSERT_TRUE(sync->SerializeState(writer, false));
        // The change byte, the position, then x, y and z.
        ASSERT_EQ(writer->get_Position(), 1 + 12 + 12);
        float sent[3];
        std::memcpy(sent, writer->BackingArray()->data() + 13, sizeof sent);
        const Vector3 euler = transform->get_rotation().get_eulerAngles();
        const float wanted[3] = {euler.x, euler.y, euler.z};
        const Quaternion q = c.rotation;
        for (int i = 0; i < 3; ++i)
            if (c.exact)
                EXPECT_TRUE(std::memcmp(&sent[i], &wanted[i], sizeof(float)) == 0) << q.x << " " << q.y << " " << q.z << " " << q.w << " axis " << i;
            else
                EXPECT_TRUE(WithinTwoSteps(sent[i], wanted[i])) << q.x << " " << q.y << " " << q.z << " " << q.w << " axis " << i << ": "
                                                                << sent[i] << " against " << wanted[i];
    }
    SedgeEngine::Object::DestroyImmediate(object, false);
}
}
