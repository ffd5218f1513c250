// The server's spawning, visibility, readiness and players, and the
// identity's observers, over the fake scene and a listening server.
#include <random>
#include <string>
#include <vector>

#include "ScriptAPI/NetworkingModule/Tests/FakeScene.h"
#include "ScriptAPI/NetworkingModule/Tests/RecordingTransport.h"

namespace NetworkSpawnTests
{
namespace
{
using namespace SedgeEngine;
using namespace SedgeEngine::Networking;
using namespace NetworkingTests;
using namespace NetworkingTests::FakeScene;

constexpr int32_t kMoveHash = 142;
std::vector<std::string> s_Sent;
std::vector<std::string> s_Ran;

// A connection that notes each message sent to it: its id, the type and,
// for spawns and removals, the object id.
struct Peer : NetworkConnection
{
    bool SendOnChannel(int16_t type, NetworkMessageBase* message, int32_t) override
    {
        std::string text = std::to_string(m_TransportConnectionId) + " " + std::to_string(type);
        if (auto* spawn = sr::As<SpawnPrefabMessage>(message))
            text += " #" + std::to_string(spawn->m_ObjectId.m_Value) + (spawn->m_Payload ? " +state" : "");
        if (auto* gone = sr::As<ObjectGoneMessage>(message))
            text += " #" + std::to_string(gone->m_ObjectId.m_Value);
        if (auto* phase = sr::As<SpawnPhaseMessage>(message))
            text += " phase " + std::to_string(phase->m_State);
        s_Sent.push_back(text);
        return true;
    }
};

// Sees only the connections it is told to.
struct Fence : NetworkBehaviour
{
    NetworkConnection* m_Only = nullptr;
    bool RebuildObservers(System::Collections::Generic::HashSet<NetworkConnection*>* next, bool) override
    {
        if (m_Only != nullptr)
            next->Add(m_Only);
        return true;
    }
    bool CheckObserver(NetworkConnection* connection) override { return m_Only == nullptr || connection == m_Only; }
    static void Move(NetworkBehaviour*, NetworkReader* reader) { s_Ran.push_back("move " + std::to_string(reader->ReadByte())); }
};

class NetworkSpawnTest : public SceneTest<UpdateDriverTest>
{
protected:
    static void SetUpTestSuite()
    {
        SceneTest::SetUpTestSuite();
        static bool s_Defined = false;
        if (!s_Defined)
        {
            sr::DefineClass<Peer, NetworkConnection>(CoreModuleTests::TestImage(), "NetworkSpawnTests", "Peer");
            sr::DefineClass<Fence, NetworkBehaviour>(CoreModuleTests::TestImage(), "NetworkSpawnTests", "Fence");
            NetworkBehaviour::RegisterCommandHandler(sr::ClassOf<NetworkBehaviour>(), kMoveHash, RemoteCallDelegate::New<&Fence::Move>());
        }
        s_Defined = true;
    }
    void SetUp() override
    {
        SceneTest::SetUp();
        if (this->IsSkipped())
            return;
        s_Sent.clear();
        s_Ran.clear();
        NetworkIdentity::s_NextObjectId = 1;
        ASSERT_TRUE(NetworkServer::Listen(7777));
    }
    void TearDown() override
    {
        NetworkServerState::SpawnedObjects()->Clear();
        UpdateDriverTest::TearDown();
    }
    static Peer* NewPeer(int32_t id, bool ready)
    {
        auto* peer = sr::New<Peer>();
        peer->m_TransportConnectionId = id;
        NetworkServer::AttachExternalConnection(peer);
        peer->set_ready(ready);
        return peer;
    }
    static bool Alive(SedgeEngine::Object* object) { return SedgeEngine::Object::op_Implicit(object); }
    static NetworkIdentity* Thing(const char* name, bool fenced = false)
    {
        GameObject* object = NewObject(name);
        auto* identity = Attach<NetworkIdentity>(object);
        if (fenced)
            Attach<Fence>(object);
        return identity;
    }
};
}

TEST_F(NetworkSpawnTest, ASpawnGoesToEveryReadyConnectionAndAReadyOneGetsWhatIsThere)
{
    Peer* ready = NewPeer(1, true);
    NewPeer(2, false);
    NetworkIdentity* ship = Thing("ship");
    NetworkServer::Spawn(ship->get_gameObject());
    EXPECT_EQ(ship->m_ObjectId.m_Value, 1u);
    EXPECT_EQ(NetworkServer::FindSpawned(NetworkObjectId{1}), ship->get_gameObject());
    // No state written: no payload.
    EXPECT_EQ(s_Sent, (std::vector<std::string>{"1 3 #1"}));
    ASSERT_EQ(ship->get_observers()->get_Count(), 1);
    EXPECT_EQ(ship->get_observers()->get_Item(0), ready);
    // A connection that becomes ready: the phase brackets one spawn per active object.
    NetworkIdentity* hidden = Thing("hidden");
    NetworkServer::Spawn(hidden->get_gameObject());
    hidden->get_gameObject()->SetActive(false);
    s_Sent.clear();
    Peer* late = NewPeer(3, false);
    NetworkServer::MarkReady(late);
    EXPECT_EQ(s_Sent, (std::vector<std::string>{"3 12 phase 0", "3 3 #1", "3 12 phase 1"}));
    s_Sent.clear();
    NetworkServer::MarkReady(late);
    EXPECT_TRUE(s_Sent.empty());
    // Not ready: told so, and it observes nothing.
    NetworkServer::MarkNotReady(late);
    EXPECT_EQ(s_Sent, (std::vector<std::string>{"3 36"}));
    EXPECT_EQ(late->get_observedObjects()->get_Count(), 0);
    EXPECT_EQ(ship->get_observers()->get_Count(), 1);
}

TEST_F(NetworkSpawnTest, UnspawnKeepsTheServersObjectAndDestroyDestroysIt)
{
    NewPeer(1, true);
    NetworkIdentity* kept = Thing("kept");
    NetworkIdentity* gone = Thing("gone");
    NetworkServer::Spawn(kept->get_gameObject());
    NetworkServer::Spawn(gone->get_gameObject());
    s_Sent.clear();
    NetworkServer::Unspawn(kept->get_gameObject());
    NetworkServer::Destroy(gone->get_gameObject());
    EXPECT_EQ(s_Sent, (std::vector<std::string>{"1 1 #1", "1 1 #2"}));
    EXPECT_EQ(NetworkServer::FindSpawned(NetworkObjectId{1}), nullptr);
    EXPECT_EQ(NetworkServer::FindSpawned(NetworkObjectId{2}), nullptr);
    ASSERT_EQ(s_Destroyed->get_Count(), 1);
    EXPECT_EQ(s_Destroyed->get_Item(0), gone->get_gameObject());
    EXPECT_TRUE(kept->m_ResetPending);
    EXPECT_EQ(kept->get_observers()->get_Count(), 0);
    // Spawned again, it starts clean under a new id.
    NetworkServer::Spawn(kept->get_gameObject());
    EXPECT_EQ(kept->m_ObjectId.m_Value, 3u);
}

TEST_F(NetworkSpawnTest, PlayerSlotsAreUsableFromZeroTo32)
{
    struct Case
    {
        int16_t id;
        bool usable;
        size_t warnings, errors;
    };
    const Case cases[] = {{0, true, 0, 0}, {16, true, 0, 0}, {17, true, 1, 0}, {32, true, 1, 0}, {33, false, 0, 1}, {-1, false, 0, 1}};
    for (const Case& c : cases)
    {
        WarningLines().clear();
        ErrorLines().clear();
        EXPECT_EQ(NetworkServer::IsUsablePlayerSlotId(c.id), c.usable) << c.id;
        EXPECT_EQ(WarningLines().size(), c.warnings) << c.id;
        EXPECT_EQ(ErrorLines().size(), c.errors) << c.id;
    }
}

TEST_F(NetworkSpawnTest, APlayerTakesAFreeSlotSpawnsAndIsToldToItsOwner)
{
    Peer* peer = NewPeer(1, false);
    NetworkIdentity* first = Thing("first");
    first->m_ClientAuthorityAllowed = true;
    EXPECT_TRUE(NetworkServer::AddPlayer(peer, first->get_gameObject(), 0));
    EXPECT_TRUE(peer->get_ready());
    EXPECT_EQ(first->get_playerConnection(), peer);
    EXPECT_EQ(first->get_authorityOwner(), peer);
    // Ready (no objects yet), then the player spawned to it, then its ownership.
    EXPECT_EQ(s_Sent, (std::vector<std::string>{"1 12 phase 0", "1 12 phase 1", "1 3 #1", "1 4"}));
    // The slot holds a live player: refused; once that object is gone, taken.
    NetworkIdentity* second = Thing("second");
    EXPECT_FALSE(NetworkServer::AddPlayer(peer, second->get_gameObject(), 0));
    CoreModuleTests::Unbind(first->get_gameObject());
    EXPECT_TRUE(NetworkServer::AddPlayer(peer, second->get_gameObject(), 0));
    NetworkPlayerSlot* slot = nullptr;
    ASSERT_TRUE(peer->GetPlayerSlot(0, slot));
    EXPECT_EQ(slot->m_GameObject, second->get_gameObject());
    EXPECT_FALSE(NetworkServer::AddPlayer(peer, Thing("third")->get_gameObject(), 33));
    EXPECT_FALSE(NetworkServer::AddPlayer(peer, NewObject("no identity"), 1));
}

TEST_F(NetworkSpawnTest, CommandsNeedThePlayerObjectOrTheAuthority)
{
    Peer* owner = NewPeer(1, true);
    Peer* player = NewPeer(2, true);
    Peer* stranger = NewPeer(3, true);
    NetworkIdentity* tank = Thing("tank", true);
    NetworkServer::Spawn(tank->get_gameObject());
    tank->m_ClientAuthorityAllowed = true;
    tank->GrantClientAuthority(owner);
    NetworkIdentity* avatar = Thing("avatar", true);
    NetworkServer::AddPlayer(player, avatar->get_gameObject(), 0);
    struct Case
    {
        const char* name;
        NetworkConnection* from;
        uint32_t objectId;
        bool runs;
    };
    const Case cases[] = {
        {"the authority owner", owner, tank->m_ObjectId.m_Value, true},
        {"the player of its own object", player, avatar->m_ObjectId.m_Value, true},
        {"a stranger", stranger, tank->m_ObjectId.m_Value, false},
        {"another's player object", player, tank->m_ObjectId.m_Value, false},
        {"an object not spawned", owner, 99, false},
    };
    for (const Case& c : cases)
    {
        s_Ran.clear();
        WarningLines().clear();
        auto* writer = sr::New<NetworkWriter>();
        writer->WriteCompactUInt32(kMoveHash);
        writer->WriteCompactUInt32(c.objectId);
        writer->WriteByte(7);
        auto* message = sr::New<NetworkMessage>();
        message->m_Type = NetworkMessageType::Command;
        message->m_Connection = c.from;
        message->m_Reader = sr::New<NetworkReader>(writer);
        // Through the handler the server registered for commands.
        ASSERT_TRUE(c.from->InvokeMessageHandler(message)) << c.name;
        EXPECT_EQ(s_Ran, c.runs ? std::vector<std::string>{"move 7"} : std::vector<std::string>{}) << c.name;
        EXPECT_EQ(WarningLines().size(), c.runs ? 0u : 1u) << c.name;
    }
}

// Observers a behaviour decides: shown to who it picks, hidden from who it drops.
TEST_F(NetworkSpawnTest, ABehaviourCanDecideWhoSeesTheObject)
{
    Peer* left = NewPeer(1, true);
    Peer* right = NewPeer(2, true);
    NetworkIdentity* flag = Thing("flag", true);
    auto* fence = static_cast<Fence*>(s_Components->get_Item(s_Components->get_Count() - 1));
    fence->m_Only = left;
    NetworkServer::Spawn(flag->get_gameObject());
    EXPECT_EQ(s_Sent, (std::vector<std::string>{"1 3 #1"}));
    ASSERT_EQ(flag->get_observers()->get_Count(), 1);
    s_Sent.clear();
    fence->m_Only = right;
    flag->RecomputeObservers(false);
    EXPECT_EQ(s_Sent, (std::vector<std::string>{"2 3 #1", "1 13 #1"}));
    ASSERT_EQ(flag->get_observers()->get_Count(), 1);
    EXPECT_EQ(flag->get_observers()->get_Item(0), right);
    // Nothing changed: nothing sent.
    s_Sent.clear();
    flag->RecomputeObservers(false);
    EXPECT_TRUE(s_Sent.empty());
    // A connection that becomes ready is asked about too.
    Peer* late = NewPeer(3, false);
    NetworkServer::MarkReady(late);
    EXPECT_EQ(s_Sent, (std::vector<std::string>{"3 12 phase 0", "3 12 phase 1"}));
}

// A peer's commands, ready and leave requests, damaged: each is run, refused
// with a line, or dropped as damaged; none stops the frame.
TEST_F(NetworkSpawnTest, DamagedRequestsFromAPeerAreRefusedOrDropped)
{
    RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, 4, 0, "", 0}};
    Frame();
    NetworkConnection* peer = NetworkServer::get_host()->ConnectionById(4);
    ASSERT_NE(peer, nullptr);
    NetworkIdentity* avatar = Thing("avatar", true);
    NetworkServer::AddPlayer(peer, avatar->get_gameObject(), 0);
    auto* writer = sr::New<NetworkWriter>();
    writer->WriteCompactUInt32(kMoveHash);
    writer->WriteObjectId(avatar->m_ObjectId);
    writer->WriteByte(7);
    Bytes* command = writer->CopyWrittenBytes();
    const std::string good = Wire(NetworkMessageType::Command, std::string(command->data(), command->data() + command->get_Length())) +
                             Wire(NetworkMessageType::SetReady, "") + Wire(NetworkMessageType::PlayerLeave, std::string("\x05\0", 2));
    std::mt19937 random(140);
    int ran = 0;
    for (int round = 0; round < 2000; ++round)
    {
        s_Ran.clear();
        RecordingTransport::s_Events = {{NetworkEventType::DataEvent, 4, 0, Damaged(good, random), 0},
            {NetworkEventType::DataEvent, 4, 0, Wire(NetworkMessageType::Command, std::string(command->data(), command->data() + command->get_Length())), 0}};
        ASSERT_NO_THROW(Frame()) << round;
        if (NetworkServer::get_host()->ConnectionById(4) == nullptr || !Alive(avatar->get_gameObject()))
            break;
        ASSERT_FALSE(s_Ran.empty()) << round;
        EXPECT_EQ(s_Ran.back(), "move 7") << round;
        ++ran;
    }
    EXPECT_GT(ran, 1000) << "the peer lost its player or its connection early";
}

TEST_F(NetworkSpawnTest, TheScenesNetworkedObjectsAreActivatedAndSpawned)
{
    NewPeer(1, true);
    struct Case
    {
        const char* name;
        uint32_t sceneId;
        bool hiddenAndUnsaved;
        bool spawned;
    };
    const Case cases[] = {{"placed", 4, false, true}, {"never saved", 5, true, false}, {"made at run time", 0, false, false}};
    std::vector<NetworkIdentity*> identities;
    for (const Case& c : cases)
    {
        NetworkIdentity* identity = Thing(c.name);
        identity->m_SceneObjectId = NetworkSceneObjectId{c.sceneId};
        identity->get_gameObject()->SetActive(false);
        if (c.hiddenAndUnsaved)
            s_HiddenAndUnsaved->Add(identity->get_gameObject());
        identities.push_back(identity);
    }
    EXPECT_TRUE(NetworkServer::SpawnSceneObjects());
    for (size_t i = 0; i < identities.size(); ++i)
    {
        EXPECT_EQ(identities[i]->m_ObjectId.m_Value != 0, cases[i].spawned) << cases[i].name;
        EXPECT_EQ(identities[i]->get_gameObject()->get_activeSelf(), cases[i].spawned) << cases[i].name;
    }
    EXPECT_EQ(s_Sent, (std::vector<std::string>{"1 10"}));
    EXPECT_TRUE(identities[0]->get_holdsAuthority());
    // Not listening: nothing to do, and true.
    NetworkServer::Shutdown();
    EXPECT_TRUE(NetworkServer::SpawnSceneObjects());
}
}
