// A host in one process: its own client asks for readiness and a player, sends
// a command to the server, and the server's client call comes back to it on
// its next frame, over the fake scene and through the update driver.
#include <string>
#include <vector>

#include "ScriptAPI/NetworkingModule/Tests/FakeScene.h"
#include "ScriptAPI/NetworkingModule/Tests/RecordingTransport.h"

namespace NetworkHostRoundTripTests
{
namespace
{
using namespace SedgeEngine;
using namespace SedgeEngine::Networking;
using namespace NetworkingTests;
using namespace NetworkingTests::FakeScene;

constexpr int32_t kFireHash = 501;
constexpr int32_t kHitHash = 502;
std::vector<std::string> s_Ran;

struct Cannon : NetworkBehaviour
{
    static void Fire(NetworkBehaviour*, NetworkReader* reader) { s_Ran.push_back("fire " + std::to_string(reader->ReadByte())); }
    static void Hit(NetworkBehaviour*, NetworkReader* reader) { s_Ran.push_back("hit " + std::to_string(reader->ReadByte())); }
};

// A remote peer of the server that keeps the frames sent to it.
struct Remote : NetworkConnection
{
    std::vector<std::string>* m_Frames = nullptr;
    bool SendBytes(Bytes* bytes, int32_t count, int32_t) override
    {
        m_Frames->push_back(std::string(bytes->data(), bytes->data() + count));
        return true;
    }
};

std::vector<std::string> s_RemoteFrames;

class NetworkHostRoundTripTest : public SceneTest<UpdateDriverTest>
{
protected:
    static void SetUpTestSuite()
    {
        SceneTest::SetUpTestSuite();
        static bool s_Defined = false;
        if (!s_Defined)
        {
            sr::DefineClass<Cannon, NetworkBehaviour>(CoreModuleTests::TestImage(), "NetworkHostRoundTripTests", "Cannon");
            sr::DefineClass<Remote, NetworkConnection>(CoreModuleTests::TestImage(), "NetworkHostRoundTripTests", "Remote");
            NetworkBehaviour::RegisterCommandHandler(sr::ClassOf<Cannon>(), kFireHash, RemoteCallDelegate::New<&Cannon::Fire>());
            NetworkBehaviour::RegisterClientCallHandler(sr::ClassOf<Cannon>(), kHitHash, RemoteCallDelegate::New<&Cannon::Hit>());
        }
        s_Defined = true;
    }
    void SetUp() override
    {
        SceneTest::SetUp();
        if (IsSkipped())
            return;
        s_Ran.clear();
        s_RemoteFrames.clear();
        ClientSpawnRegistry::ResetAll();
        ASSERT_TRUE(NetworkServer::Listen(7777));
    }
    void TearDown() override
    {
        NetworkServerState::SpawnedObjects()->Clear();
        ClientSpawnRegistry::ResetAll();
        UpdateDriverTest::TearDown();
    }
    // A message begun as the package's remote calls are: type, hash, object id, one byte.
    static NetworkWriter* Call(int16_t type, int32_t hash, NetworkIdentity* identity, uint8_t argument)
    {
        auto* writer = sr::New<NetworkWriter>();
        writer->BeginMessage(type);
        writer->WriteCompactUInt32(uint32_t(hash));
        writer->WriteObjectId(identity->m_ObjectId);
        writer->WriteByte(argument);
        return writer;
    }
};
}

TEST_F(NetworkHostRoundTripTest, ACommandReachesTheServerAndAClientCallComesBack)
{
    GameObject* tank = NewObject("tank");
    auto* identity = Attach<NetworkIdentity>(tank);
    Cannon* cannon = Attach<Cannon>(tank);
    // A remote peer that is ready sees the object too.
    auto* remote = sr::New<Remote>();
    remote->m_Frames = &s_RemoteFrames;
    remote->m_TransportConnectionId = 3;
    NetworkServer::AttachExternalConnection(remote);
    remote->set_ready(true);

    NetworkClient* host = ClientSpawnRegistry::ConnectInProcess();
    ASSERT_TRUE(ClientSpawnRegistry::SendReady(host->get_connection()));
    NetworkConnection* local = NetworkServer::get_instance()->m_LocalConnection;
    EXPECT_TRUE(local->get_ready());
    ASSERT_TRUE(NetworkServer::AddPlayer(local, tank, 0));
    EXPECT_TRUE(identity->get_isLocalPlayerObject());
    EXPECT_EQ(ClientSpawnRegistry::FindObject(identity->m_ObjectId), tank);
    Frame();

    // The command runs on the server at once.
    cannon->SendCommand(Call(NetworkMessageType::Command, kFireHash, identity, 7), 0, sr::Str("Fire"));
    EXPECT_EQ(s_Ran, (std::vector<std::string>{"fire 7"}));
    // The client call reaches the host's own client on its next frame, and the remote peer.
    cannon->SendClientCall(Call(NetworkMessageType::ClientCall, kHitHash, identity, 9), 0, sr::Str("Hit"));
    EXPECT_EQ(s_Ran.size(), 1u);
    Frame();
    EXPECT_EQ(s_Ran, (std::vector<std::string>{"fire 7", "hit 9"}));
    ASSERT_FALSE(s_RemoteFrames.empty());
    const std::string& last = s_RemoteFrames.back();
    ASSERT_GE(last.size(), 4u);
    EXPECT_EQ(last.substr(2, 2), std::string("\x07\0", 2));
}

TEST_F(NetworkHostRoundTripTest, AnObjectSpawnedWhileTheHostsClientIsOnStartsOnThatClient)
{
    NetworkClient* host = ClientSpawnRegistry::ConnectInProcess();
    ASSERT_TRUE(ClientSpawnRegistry::SendReady(host->get_connection()));
    GameObject* crate = NewObject("crate");
    auto* identity = Attach<NetworkIdentity>(crate);
    NetworkServer::Spawn(crate);
    ASSERT_NE(identity->m_ObjectId.m_Value, 0u);
    // No spawn message brings it to the host's client: the server's start does.
    EXPECT_EQ(ClientSpawnRegistry::FindObject(identity->m_ObjectId), crate);
    EXPECT_TRUE(identity->get_onClient());
    Frame();
    EXPECT_EQ(ClientSpawnRegistry::FindObject(identity->m_ObjectId), crate);
}

TEST_F(NetworkHostRoundTripTest, SendsNeedTheirRole)
{
    GameObject* rock = NewObject("rock");
    auto* identity = Attach<NetworkIdentity>(rock);
    Cannon* cannon = Attach<Cannon>(rock);
    // Neither played nor held: the command stays home.
    WarningLines().clear();
    cannon->SendCommand(Call(NetworkMessageType::Command, kFireHash, identity, 1), 0, sr::Str("Fire"));
    EXPECT_EQ(WarningLines().size(), 1u);
    // Not on the server: no client call; no active server: no event.
    cannon->SendClientCall(Call(NetworkMessageType::ClientCall, kHitHash, identity, 1), 0, sr::Str("Hit"));
    EXPECT_EQ(WarningLines().size(), 2u);
    NetworkServer::Shutdown();
    cannon->SendEvent(Call(NetworkMessageType::EventCall, kHitHash, identity, 1), 0, sr::Str("Hit"));
    EXPECT_EQ(WarningLines().size(), 3u);
    EXPECT_TRUE(s_Ran.empty());
    // An object reference changes only with the object id.
    GameObject* target = NewObject("target");
    Attach<NetworkIdentity>(target)->m_ObjectId = NetworkObjectId{4};
    GameObject* stored = nullptr;
    NetworkObjectId storedId{0};
    cannon->SetSyncGameObject(target, stored, 2, storedId);
    EXPECT_EQ(stored, target);
    EXPECT_EQ(storedId.m_Value, 4u);
    EXPECT_EQ(cannon->get_dirtyBits(), 2u);
    cannon->ClearAllDirtyBits();
    GameObject* twin = NewObject("twin");
    Attach<NetworkIdentity>(twin)->m_ObjectId = NetworkObjectId{4};
    cannon->SetSyncGameObject(twin, stored, 2, storedId);
    EXPECT_EQ(stored, target);
    EXPECT_EQ(cannon->get_dirtyBits(), 0u);
    cannon->set_hookGuard(true);
    cannon->SetSyncGameObject(nullptr, stored, 2, storedId);
    EXPECT_EQ(stored, target);
    int32_t value = 3;
    cannon->SetSyncValue(3, value, 8);
    EXPECT_EQ(cannon->get_dirtyBits(), 0u);
    cannon->SetSyncValue(5, value, 8);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(cannon->get_dirtyBits(), 8u);
}
}
