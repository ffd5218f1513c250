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
#include "Runtime/Math/EulerAngles.h"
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
#include "ScriptAPI/NetworkingModule/NetworkServerState.h"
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

// An observer that keeps every frame it is handed, in order.
struct FrameLog : N::NetworkConnection
{
    std::vector<std::vector<uint8_t>>* m_Frames = nullptr;
    bool SendBytes(Bytes* bytes, int32_t count, int32_t) override
    {
        m_Frames->emplace_back(bytes->data(), bytes->data() + count);
        return true;
    }
};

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

// The server frame's pass converts the angles of the plain transforms it gathers
// together, float angles and whole degrees: every update it sends is byte for byte
// the one each object's own send writes with its single conversion, in the objects'
// order, over random rotations, quarter and half turns, the poles and the edges of
// the gimbal case, rotations of other lengths and degenerate ones; with the wide
// lanes and without.
TEST_F(NetworkLoopbackTest, TheServerFramesGatheredAnglesAreEachObjectsOwn)
{
    using SedgeEngine::Quaternion;
    using SedgeEngine::Vector3;
    static std::vector<std::vector<uint8_t>> s_Frames;
    static bool s_Defined = false;
    if (!s_Defined)
    {
        s_Defined = true;
        sr::DefineClass<FrameLog, N::NetworkConnection>(sr::GetOrCreateImage("NetworkLoopbackTests.dll"), "NetworkLoopbackTests", "FrameLog");
    }
    auto* config = sr::New<N::ConnectionConfig>();
    config->AddChannel(N::QosType::ReliableSequenced);
    config->AddChannel(N::QosType::Unreliable);
    N::NetworkServer::Configure(config, 8);
    N::NetworkServer::s_PacketSizeLimit = config->get_PacketSize();
    N::NetworkServerState::s_Active = true;
    auto* log = sr::New<FrameLog>();
    log->m_Frames = &s_Frames;
    log->set_ready(true);

    // 37 objects: two full gathers and a tail that is no multiple of four lanes. A few
    // send other axes, whole degrees or no rotation, so the gathering stops and starts
    // again around them.
    constexpr int kObjects = 37;
    auto* spawned = sr::New<N::NetworkIdentity::Spawned>();
    std::vector<N::NetworkIdentity*> identities;
    std::vector<N::NetworkTransform*> syncs;
    std::vector<SedgeEngine::GameObject*> objects;
    for (int i = 0; i < kObjects; ++i)
    {
        auto* object = sr::New<SedgeEngine::GameObject>(sr::Str("gathered"));
        auto* identity = sr::As<N::NetworkIdentity>(object->AddComponent(SedgeEngine::Typed::TypeOf<N::NetworkIdentity>()));
        auto* sync = sr::As<N::NetworkTransform>(object->AddComponent(SedgeEngine::Typed::TypeOf<N::NetworkTransform>()));
        ASSERT_TRUE(identity != nullptr && sync != nullptr);
        identity->m_ObjectId = N::NetworkObjectId{uint32_t(500 + i)};
        identity->m_OnServer = true;
        identity->m_Observers = sr::New<N::NetworkIdentity::Connections>();
        identity->m_Observers->Add(log);
        identity->NoteObservers();
        identity->CacheBehaviours();
        sync->m_SyncSource = N::TransformSyncSource::SyncTransform;
        sync->m_SendInterval = 0.05f;
        sync->m_RotationAxes = i == 20 ? N::SyncedRotationAxes::AxesXZ : i == 21 ? N::SyncedRotationAxes::AxisY : N::SyncedRotationAxes::AxesXYZ;
        if (i == 30)
            sync->m_RotationAxes = N::SyncedRotationAxes::AxesNone;
        object->get_transform()->set_position(Vector3{float(i), 0.5f, -2});
        spawned->Add(identity->m_ObjectId, identity);
        identities.push_back(identity);
        syncs.push_back(sync);
        objects.push_back(object);
    }

    std::vector<Quaternion> rotations;
    for (int turns = -4; turns <= 4; ++turns)
        for (const Vector3 axis : {Vector3{1, 0, 0}, Vector3{0, 1, 0}, Vector3{0, 0, 1}})
            rotations.push_back(Quaternion::Euler(axis * (90.0f * float(turns))));
    // The poles and their edges (the gimbal threshold and the arc sine's switch at 30 degrees).
    for (float pitch : {90.0f, -90.0f, 89.999f, -89.999f, 89.9f, 89.92f, 89.95f, 89.99f, 30.0f, -30.0f, 29.99f, 30.01f, 0.0f, -0.0f})
        for (float yaw : {0.0f, 40.0f, -135.0f, 180.0f})
            rotations.push_back(Quaternion::Euler(pitch, yaw, -70));
    rotations.push_back(Quaternion{0, 0, 0, 0});
    rotations.push_back(Quaternion{-0.0f, 0, -0.0f, -1});
    rotations.push_back(Quaternion{0.5f, 0.5f, 0.5f, 0.5f});
    rotations.push_back(Quaternion{0.5f, -0.5f, 0.5f, 0.5f});
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 3000; ++i)
        rotations.push_back(Quaternion{unit(random), unit(random), unit(random), unit(random)});
    // Near the gimbal case on both sides of its threshold, at other lengths too.
    std::uniform_real_distribution<float> near(-0.002f, 0.002f);
    for (int i = 0; i < 400; ++i)
    {
        const float lean = 0.7071068f + near(random);
        const float scale = i % 3 == 0 ? 3.0f : 1.0f;
        rotations.push_back(Quaternion{lean * scale, near(random) * scale, near(random) * scale, (i % 2 ? lean : -lean) * scale});
    }

    float now = 10;
    // Each object turned to its rotation of the round (every rotation in some round) and due to send.
    const auto turn = [&](size_t round) {
        for (int i = 0; i < kObjects; ++i)
        {
            objects[i]->get_transform()->set_rotation(rotations[(round + size_t(i)) % rotations.size()]);
            syncs[i]->m_LastSendTime = now - 1;
            syncs[i]->SetDirtyBit(1);
        }
    };
    // Float angles (close conversions) and whole degrees (estimates), each with one
    // object of the other encoding among them.
    for (const auto& [encoding, narrow] : {std::pair{N::AngleEncoding::AngleFloat, false}, std::pair{N::AngleEncoding::AngleFloat, true},
             std::pair{N::AngleEncoding::AngleDegrees16, false}, std::pair{N::AngleEncoding::AngleDegrees16Alt, true}})
    {
        g_EulerAxesCloseForceNarrow = narrow;
        const auto other = encoding == N::AngleEncoding::AngleFloat ? N::AngleEncoding::AngleDegrees16 : N::AngleEncoding::AngleFloat;
        for (int i = 0; i < kObjects; ++i)
            syncs[i]->m_AngleEncoding = i == 9 ? other : encoding;
        for (size_t round = 0; round < rotations.size(); round += kObjects)
        {
            now += 1;
            turn(round);
            s_Frames.clear();
            N::NetworkIdentity::SendDirtyStateOfAll(spawned, now);
            const std::vector<std::vector<uint8_t>> gathered = s_Frames;
            turn(round);
            s_Frames.clear();
            for (N::NetworkIdentity* identity : identities)
                identity->SendDirtyStateAt(now);
            ASSERT_EQ(gathered.size(), size_t(kObjects));
            ASSERT_EQ(s_Frames.size(), size_t(kObjects));
            for (int i = 0; i < kObjects; ++i)
                ASSERT_EQ(gathered[i], s_Frames[i]) << "object " << i << " in round " << round << (narrow ? ", narrow" : ", wide")
                                                    << ", encoding " << int(encoding);
        }
    }
    g_EulerAxesCloseForceNarrow = false;
    EXPECT_TRUE(EulerAxesCloseUsesWideLanes() || !__builtin_cpu_supports("avx"));
    // The observer was never shown the objects: they leave without telling it.
    for (N::NetworkIdentity* identity : identities)
    {
        identity->m_Observers = nullptr;
        identity->NoteObservers();
    }
    for (SedgeEngine::GameObject* object : objects)
        SedgeEngine::Object::DestroyImmediate(object, false);
    N::NetworkServerState::s_Active = false;
}
}
