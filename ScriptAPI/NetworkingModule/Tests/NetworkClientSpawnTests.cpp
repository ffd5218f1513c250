// A remote client's side of the server's messages about objects and players,
// over the fake scene: the server's frames arrive as transport data and go
// through the client's frame to the handlers the client registered.
#include <random>
#include <string>
#include <vector>

#include "ScriptAPI/NetworkingModule/Tests/FakeScene.h"
#include "ScriptAPI/NetworkingModule/Tests/RecordingTransport.h"

namespace NetworkClientSpawnTests
{
namespace
{
using namespace SedgeEngine;
using namespace SedgeEngine::Networking;
using namespace NetworkingTests;
using namespace NetworkingTests::FakeScene;

// What the handlers ran and what was sent, in order. Both lists outlive a test, so SetUp empties
// them.
std::vector<std::string> s_Ran;
std::vector<std::string> s_Sent;

// State is one byte, noted as it arrives.
struct Gauge : NetworkBehaviour
{
    // Takes exactly one byte for each call. An object with two gauges therefore needs a payload of
    // two bytes, and with only one the second gauge runs out of data.
    void DeserializeState(NetworkReader* reader, bool initial) override
    {
        s_Ran.push_back(std::string(initial ? "initial " : "update ") + std::to_string(reader->ReadByte()));
    }
    // Serves client calls, events and list changes alike, since only the arrival of its one
    // argument byte matters to the tests.
    static void Call(NetworkBehaviour*, NetworkReader* reader) { s_Ran.push_back("call " + std::to_string(reader->ReadByte())); }
};

// A connection that notes each message sent on it.
struct Outbox : NetworkConnection
{
    // Nothing goes to the transport: the message is turned into text and reported as sent. A join
    // for slot 32 is noted as "37 slot 32", and a rejoin for object 11 of old connection 4 as "47
    // was 4 #11".
    bool SendOnChannel(int16_t type, NetworkMessageBase* message, int32_t) override
    {
        std::string text = std::to_string(type);
        if (auto* join = sr::As<PlayerJoinMessage>(message))
            text += " slot " + std::to_string(join->m_PlayerSlotId);
        if (auto* rejoin = sr::As<PlayerRejoinMessage>(message))
            text += " was " + std::to_string(rejoin->m_OldConnectionId) + " #" + std::to_string(rejoin->m_ObjectId.m_Value);
        s_Sent.push_back(text);
        return true;
    }
};

// Its note at the end of s_Ran shows that the client still handled messages after a damaged
// packet.
void After(NetworkMessage*) { s_Ran.push_back("after"); }

// A spawn handler's objects (two gauges each) and what its unspawn handler was given.
std::vector<SedgeEngine::GameObject*> s_Made, s_Unspawned;

// The two gauges make a payload of one byte too short. The position and asset id play no part, and
// each object made is kept for comparison with what the unspawn handler receives.
SedgeEngine::GameObject* MakeTwoGauges(SedgeEngine::Vector3, NetworkAssetId)
{
    SedgeEngine::GameObject* made = NewObject("made");
    Attach<NetworkIdentity>(made);
    Attach<Gauge>(made);
    Attach<Gauge>(made);
    s_Made.push_back(made);
    return made;
}

void NoteUnspawn(SedgeEngine::GameObject* gameObject) { s_Unspawned.push_back(gameObject); }

// Gives the message's body alone; callers pass it to Wire together with the message type. The
// string is built from a range and not from a terminated text, so zero bytes in the body are kept.
std::string Bytes(NetworkMessageBase* message)
{
    auto* writer = sr::New<NetworkWriter>();
    message->Serialize(writer);
    // The qualifier is needed because the plain name means this function here, not the array type.
    Networking::Bytes* bytes = writer->CopyWrittenBytes();
    return std::string(bytes->data(), bytes->data() + bytes->get_Length());
}

// State 0 begins the spawn phase and 1 ends it. Objects spawned in between are started on the
// client only at the end.
std::string Phase(uint32_t state)
{
    auto* phase = sr::New<SpawnPhaseMessage>();
    phase->m_State = state;
    return Wire(NetworkMessageType::SpawnPhase, Bytes(phase));
}

// A payload that is just enough for one Gauge.
sr::Array<uint8_t>* One(uint8_t value)
{
    auto* bytes = sr::Array<uint8_t>::New(1);
    (*bytes)[0] = value;
    return bytes;
}

// The remaining bytes are zeroed, so ids made here differ in their first byte only.
NetworkAssetId Asset(uint8_t first)
{
    NetworkAssetId id{};
    id.m_Bytes[0] = first;
    return id;
}

// With a null payload the object is spawned without any DeserializeState call, which is why tests
// that expect only calls in s_Ran pass nullptr.
std::string SpawnPrefab(uint32_t id, uint8_t asset, sr::Array<uint8_t>* payload)
{
    auto* spawn = sr::New<SpawnPrefabMessage>();
    spawn->m_ObjectId = NetworkObjectId{id};
    spawn->m_AssetId = Asset(asset);
    spawn->m_Payload = payload;
    return Wire(NetworkMessageType::SpawnPrefab, Bytes(spawn));
}

// Names the object by its scene id and gives it the network id it is to be held under. No payload
// is set here; the test that needs one builds its own message.
std::string SpawnScene(uint32_t id, uint32_t sceneId)
{
    auto* spawn = sr::New<SpawnSceneObjectMessage>();
    spawn->m_ObjectId = NetworkObjectId{id};
    spawn->m_SceneId = NetworkSceneObjectId{sceneId};
    return Wire(NetworkMessageType::SpawnSceneObject, Bytes(spawn));
}

std::string Gone(uint32_t id)
{
    auto* gone = sr::New<ObjectGoneMessage>();
    gone->m_ObjectId = NetworkObjectId{id};
    return Wire(NetworkMessageType::ObjectGone, Bytes(gone));
}

// Tells the client that the object with this id is its player in the given slot. The object need
// not have arrived yet.
std::string Owner(uint32_t id, int16_t slot)
{
    auto* owner = sr::New<PlayerOwnershipMessage>();
    owner->m_ObjectId = NetworkObjectId{id};
    owner->m_PlayerSlotId = slot;
    return Wire(NetworkMessageType::PlayerOwnership, Bytes(owner));
}

// Used to put together by hand the bodies that begin with an id or a hash. The argument byte is
// then appended as a string literal, which ends at its first zero, so such a byte must not be
// zero.
std::string Compact(uint32_t value)
{
    auto* writer = sr::New<NetworkWriter>();
    writer->WriteCompactUInt32(value);
    Networking::Bytes* bytes = writer->CopyWrittenBytes();
    return std::string(bytes->data(), bytes->data() + bytes->get_Length());
}

// Keys under which Gauge's handlers are registered. A frame must carry the same value to reach its
// handler, and the three differ so that each message can find only its own.
constexpr int32_t kCallHash = 242;
constexpr int32_t kEventHash = 243;
constexpr int32_t kListHash = 244;

// Starts each test with a connected client and no memory of earlier ones. A test then passes
// frames to FromServer, which runs the client's frame, and looks at the scene, the client's table
// and s_Ran. The registries are shared by the process, hence the resets at both ends.
class NetworkClientSpawnTest : public SceneTest<UpdateDriverTest>
{
protected:
    static void SetUpTestSuite()
    {
        SceneTest::SetUpTestSuite();
        static bool s_Defined = false;
        // Classes and handlers belong to the process, so they are set up once even if the suite is
        // set up again. The classes come first because the registrations look them up.
        if (!s_Defined)
        {
            sr::Image* image = CoreModuleTests::TestImage();
            sr::DefineClass<Gauge, NetworkBehaviour>(image, "ClientSpawnTests", "Gauge");
            sr::DefineClass<Outbox, NetworkConnection>(image, "ClientSpawnTests", "Outbox");
            NetworkBehaviour::RegisterClientCallHandler(sr::ClassOf<Gauge>(), kCallHash, RemoteCallDelegate::New<&Gauge::Call>());
            NetworkBehaviour::RegisterEventHandler(sr::ClassOf<Gauge>(), kEventHash, SyncEventDelegate::New<&Gauge::Call>());
            NetworkBehaviour::RegisterListHandler(sr::ClassOf<Gauge>(), kListHash, RemoteCallDelegate::New<&Gauge::Call>());
        }
        s_Defined = true;
    }
    void SetUp() override
    {
        SceneTest::SetUp();
        // A skip in the base SetUp only leaves that function, so without this return the client
        // would be made all the same.
        if (IsSkipped())
            return;
        s_Ran.clear();
        s_Sent.clear();
        ClientSpawnRegistry::ResetAll();
        NetworkObjectTable::PrepareStatics();
        // A client whose connect went out and whose connect event came.
        s_Client = sr::New<NetworkClient>();
        client()->Connect(sr::Str("127.0.0.1"), 7777);
        Frame();
        // Set only after the first frame, so that the connect request goes out before its answer
        // arrives.
        RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, 1, 0, "", 0}};
        Frame();
    }
    void TearDown() override
    {
        // The field is static and would otherwise carry this client over into the next test.
        s_Client = nullptr;
        // A client that took over left its objects in the server's table; the scene's are gone.
        NetworkServerState::SpawnedObjects()->Clear();
        ClientSpawnRegistry::ResetAll();
        UpdateDriverTest::TearDown();
    }
    static NetworkClient* client() { return static_cast<NetworkClient*>(s_Client); }
    // The server's frames in one packet, handled in the client's next frame.
    static void FromServer(const std::string& packet, int32_t channel = 0)
    {
        // Replaces the events left by an earlier call. Frames joined in one packet are handled in
        // their order within this single frame, so their effects can be checked as soon as the
        // call returns.
        RecordingTransport::s_Events = {{NetworkEventType::DataEvent, 1, channel, packet, 0}};
        Frame();
    }
    static NetworkIdentity* Prefab(const char* name, uint8_t asset)
    {
        GameObject* prefab = NewObject(name);
        // The asset id has to be on the identity before RegisterPrefab, which is given the object
        // and no id.
        Attach<NetworkIdentity>(prefab)->m_PrefabAssetId = Asset(asset);
        Attach<Gauge>(prefab);
        NetworkObjectTable::RegisterPrefab(prefab);
        // This is the identity of the prefab itself. The copy made by a spawn is found through
        // HeldIdentity.
        return FirstIdentity(prefab);
    }
    static NetworkIdentity* FirstIdentity(GameObject* object)
    {
        return sr::As<NetworkIdentity>(object->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>())));
    }
    // Looks in the client's own table, not the server's. Null means that the client holds no
    // object with this id.
    static NetworkIdentity* HeldIdentity(uint32_t id)
    {
        NetworkIdentity* identity = nullptr;
        ClientSpawnRegistry::get_objectTable()->TryGetIdentity(NetworkObjectId{id}, identity);
        return identity;
    }
    static inline System::Object* s_Client = nullptr;
};
}

TEST_F(NetworkClientSpawnTest, ObjectsSpawnedInThePhaseStartWhenItEndsAndLaterOnesAtOnce)
{
    Prefab("ship", 1);
    FromServer(Phase(0) + SpawnPrefab(5, 1, One(9)));
    NetworkIdentity* ship = HeldIdentity(5);
    ASSERT_NE(ship, nullptr);
    EXPECT_EQ(sr::ToUtf8(ship->get_gameObject()->get_name()), "ship copy");
    // A client that takes over as host spawns its copy to the others by this id.
    EXPECT_TRUE(ship->get_prefabAssetId().Equals(Asset(1)));
    // It is already in the table with its state applied, but it does not count as started while
    // the phase is open.
    EXPECT_FALSE(ship->get_onClient());
    EXPECT_EQ(s_Ran, (std::vector<std::string>{"initial 9"}));
    // A spawn of a held object moves it and applies its state, nothing more.
    const int32_t components = s_Components->get_Count();
    FromServer(SpawnPrefab(5, 1, One(4)));
    // No component was added, so no second copy was made. The new state still goes through the
    // initial path and is noted as "initial 4", not as an update.
    EXPECT_EQ(s_Components->get_Count(), components);
    EXPECT_EQ(HeldIdentity(5), ship);
    // State updates go to the object's behaviours of the message's channel.
    FromServer(Wire(NetworkMessageType::StateUpdate, Compact(5) + "\x03"));
    EXPECT_EQ(s_Ran, (std::vector<std::string>{"initial 9", "initial 4", "update 3"}));
    FromServer(Phase(1));
    EXPECT_TRUE(ship->get_onClient());
    // The phase is over, so object 6 is started in the same frame that spawns it.
    FromServer(SpawnPrefab(6, 1, nullptr));
    ASSERT_NE(HeldIdentity(6), nullptr);
    EXPECT_TRUE(HeldIdentity(6)->get_onClient());
    // No prefab for the asset, no asset id: refused with an error line.
    ErrorLines().clear();
    // Both refusals come from one packet: the first does not keep the second frame from being
    // handled.
    FromServer(SpawnPrefab(7, 2, nullptr) + SpawnPrefab(8, 0, nullptr));
    EXPECT_EQ(HeldIdentity(7), nullptr);
    EXPECT_EQ(HeldIdentity(8), nullptr);
    EXPECT_EQ(ErrorLines().size(), 2u);
}

TEST_F(NetworkClientSpawnTest, AnOwnershipBeforeItsObjectWaitsForIt)
{
    Prefab("avatar", 1);
    // Object 7 does not exist yet, so its ownership is kept among the pending owners instead of
    // being dropped.
    FromServer(Phase(0) + Phase(1) + Owner(7, 0));
    EXPECT_EQ(ClientSpawnRegistry::get_pendingOwners()->get_Count(), 1);
    // This test sends no ready message, so the ready connection is set by hand. It must be there
    // before the spawn, which makes the avatar a local player on that connection.
    ClientSpawnRegistry::s_ReadyConnection = client()->get_connection();
    FromServer(SpawnPrefab(7, 1, nullptr));
    NetworkIdentity* avatar = HeldIdentity(7);
    ASSERT_NE(avatar, nullptr);
    EXPECT_TRUE(avatar->get_isLocalPlayerObject());
    EXPECT_EQ(avatar->get_serverConnection(), client()->get_connection());
    // The waiting entry is removed once it has been applied, so it cannot apply a second time.
    EXPECT_EQ(ClientSpawnRegistry::get_pendingOwners()->get_Count(), 0);
    NetworkPlayerSlot* slot = nullptr;
    // Slot 0 comes from the ownership message, not from the spawn.
    ASSERT_TRUE(ClientSpawnRegistry::TryGetPlayerSlot(0, slot));
    EXPECT_EQ(slot->m_Identity, avatar);
    // An ownership of a held object applies at once.
    FromServer(SpawnPrefab(8, 1, nullptr) + Owner(8, 1));
    EXPECT_TRUE(HeldIdentity(8)->get_isLocalPlayerObject());
}

TEST_F(NetworkClientSpawnTest, SceneObjectsAreCollectedSpawnedAndKeptForALaterSpawn)
{
    GameObject* door = NewObject("door");
    Attach<NetworkIdentity>(door)->m_SceneObjectId = NetworkSceneObjectId{9};
    door->SetActive(false);
    GameObject* hidden = NewObject("hidden");
    Attach<NetworkIdentity>(hidden)->m_SceneObjectId = NetworkSceneObjectId{10};
    hidden->SetActive(false);
    // Both objects are inactive and have a scene id; this listing alone is what must keep the
    // second out of the collection.
    s_HiddenAndUnsaved->Add(hidden);
    // The start of the phase gathers the scene objects that can be spawned, keyed by scene id.
    FromServer(Phase(0));
    ASSERT_NE(ClientSpawnRegistry::get_sceneObjectsToSpawn(), nullptr);
    EXPECT_TRUE(ClientSpawnRegistry::get_sceneObjectsToSpawn()->ContainsKey(NetworkSceneObjectId{9}));
    EXPECT_FALSE(ClientSpawnRegistry::get_sceneObjectsToSpawn()->ContainsKey(NetworkSceneObjectId{10}));
    // Scene id 9 finds the door, and 20 becomes its network id. The spawn activates it, and the
    // end of the phase in the same packet starts it.
    FromServer(SpawnScene(20, 9) + Phase(1));
    NetworkIdentity* identity = HeldIdentity(20);
    ASSERT_NE(identity, nullptr);
    EXPECT_TRUE(door->get_activeSelf());
    EXPECT_TRUE(identity->get_onClient());
    // Gone: deactivated, not destroyed, and ready to be spawned again.
    FromServer(Gone(20));
    EXPECT_EQ(HeldIdentity(20), nullptr);
    EXPECT_FALSE(door->get_activeSelf());
    EXPECT_EQ(s_Destroyed->get_Count(), 0);
    // The same scene object comes back under a new network id, 21, with the identity it had
    // before.
    FromServer(SpawnScene(21, 9));
    EXPECT_EQ(HeldIdentity(21), identity);
    EXPECT_TRUE(door->get_activeSelf());
    // No such scene object: an error line.
    ErrorLines().clear();
    // Scene id 10 belongs to the hidden object, which was never collected.
    FromServer(SpawnScene(22, 10));
    EXPECT_EQ(ErrorLines().size(), 1u);
}

TEST_F(NetworkClientSpawnTest, RemoteCallsReadTheirHashAndObjectInTheirOwnOrder)
{
    Prefab("gauge", 1);
    FromServer(Phase(0) + Phase(1) + SpawnPrefab(5, 1, nullptr));
    // Client and event calls carry the hash first and then the object id; a list change carries
    // the id first. Reading the list change in the other order would look for an object 244.
    FromServer(Wire(NetworkMessageType::ClientCall, Compact(kCallHash) + Compact(5) + "\x01") +
               Wire(NetworkMessageType::EventCall, Compact(kEventHash) + Compact(5) + "\x02") +
               Wire(NetworkMessageType::SyncListChange, Compact(5) + Compact(kListHash) + "\x03"));
    EXPECT_EQ(s_Ran, (std::vector<std::string>{"call 1", "call 2", "call 3"}));
    // For an object not held: a warning each, nothing runs.
    s_Ran.clear();
    WarningLines().clear();
    // Object 6 was never spawned. The two frames share a packet, so the second warning also shows
    // that the first did not end the packet.
    FromServer(Wire(NetworkMessageType::ClientCall, Compact(kCallHash) + Compact(6) + "\x01") +
               Wire(NetworkMessageType::StateUpdate, Compact(6) + "\x01"));
    EXPECT_TRUE(s_Ran.empty());
    EXPECT_EQ(WarningLines().size(), 2u);
    // A prefab instance that is gone is destroyed.
    GameObject* instance = HeldIdentity(5)->get_gameObject();
    // The instance was fetched beforehand because the table no longer gives it after this. Unlike
    // a scene object, which is only deactivated, a prefab's copy is destroyed.
    FromServer(Gone(5));
    ASSERT_EQ(s_Destroyed->get_Count(), 1);
    EXPECT_EQ(s_Destroyed->get_Item(0), instance);
}

// The connection passed in becomes the ready connection, and a null one means the connection that
// is ready already. Slots from 0 to 32 are accepted, and a pending rejoin takes the place of the
// join.
TEST_F(NetworkClientSpawnTest, PlayersAreAskedForInSlotsUpTo32OnceReady)
{
    auto* outbox = sr::New<Outbox>();
    outbox->m_TransportConnectionId = 1;
    struct Case
    {
        NetworkConnection* connection;
        int16_t id;
        bool asked;
        size_t warnings;
    };
    // The order of the rows matters. Null is refused in the first, when nothing is ready, and
    // accepted in the last, because the second has made outbox the ready connection. Slot 32 is
    // allowed but warned about, while 33 and -1 are refused without a warning.
    const Case cases[] = {{nullptr, 0, false, 0}, {outbox, 32, true, 1}, {outbox, 33, false, 0}, {outbox, -1, false, 0}, {nullptr, 0, true, 0}};
    for (const Case& c : cases)
    {
        WarningLines().clear();
        s_Sent.clear();
        EXPECT_EQ(ClientSpawnRegistry::RequestAddPlayer(c.connection, c.id), c.asked) << c.id;
        EXPECT_EQ(s_Sent, c.asked ? std::vector<std::string>{"37 slot " + std::to_string(c.id)} : std::vector<std::string>{}) << c.id;
        EXPECT_EQ(WarningLines().size(), c.warnings) << c.id;
    }
    EXPECT_EQ(ClientSpawnRegistry::get_readyConnection(), outbox);
    // Ready already: a second ready is refused and sends nothing.
    s_Sent.clear();
    EXPECT_FALSE(ClientSpawnRegistry::SendReady(outbox));
    EXPECT_TRUE(s_Sent.empty());
    // A pending rejoin asks for each player of the old connection instead.
    auto* peer = sr::New<PeerDescriptionMessage>();
    peer->m_ConnectionId = 4;
    peer->m_Players = sr::Array<PeerPlayerEntry>::New(2);
    (*peer->m_Players)[0] = PeerPlayerEntry{NetworkObjectId{11}, 0};
    (*peer->m_Players)[1] = PeerPlayerEntry{NetworkObjectId{12}, 1};
    // Has another connection id and stands first in the array, so the old connection must be found
    // by its id and not by its place.
    auto* other = sr::New<PeerDescriptionMessage>();
    other->m_ConnectionId = 5;
    auto* peers = sr::Array<PeerDescriptionMessage*>::New(2);
    (*peers)[0] = other;
    (*peers)[1] = peer;
    ClientSpawnRegistry::SetRejoinTarget(4, peers);
    // The slot asked for, 2, is not used. One rejoin goes out for each player listed for
    // connection 4, with the old connection's id and the player's object.
    EXPECT_TRUE(ClientSpawnRegistry::RequestAddPlayer(nullptr, 2));
    EXPECT_EQ(s_Sent, (std::vector<std::string>{"47 was 4 #11", "47 was 4 #12"}));
    // The rejoin is used up by that one request, so a later one would ask for a player as usual.
    EXPECT_FALSE(ClientSpawnRegistry::IsRejoinPending());
}

// The server's messages about objects, damaged: read, refused with a line,
// or dropped as damaged; none stops the client's frame.
TEST_F(NetworkClientSpawnTest, DamagedObjectMessagesFromTheServerNeverStopTheFrame)
{
    Prefab("ship", 1);
    GameObject* door = NewObject("door");
    Attach<NetworkIdentity>(door)->m_SceneObjectId = NetworkSceneObjectId{9};
    door->SetActive(false);
    auto* grant = sr::New<AuthorityGrantMessage>();
    grant->m_ObjectId = NetworkObjectId{5};
    grant->m_HasAuthority = true;
    // The whole packet makes sense in this order: objects are spawned before they are updated,
    // owned or called, and removed last. Damage can thus strike at any stage of an object's life.
    const std::string good = Phase(0) + SpawnPrefab(5, 1, One(1)) + SpawnScene(6, 9) + Phase(1) +
                             Wire(NetworkMessageType::StateUpdate, Compact(5) + "\x02") + Owner(5, 0) +
                             Wire(NetworkMessageType::AuthorityGrant, Bytes(grant)) +
                             Wire(NetworkMessageType::ClientCall, Compact(kCallHash) + Compact(5) + "\x03") +
                             Wire(NetworkMessageType::SyncListChange, Compact(5) + Compact(kListHash) + "\x04") + Gone(6) + Gone(5);
    client()->RegisterHandler(40, NetworkMessageDelegate::New<&After>());
    // A fixed seed, so that the round named in a failure can be run again.
    std::mt19937 random(106);
    // The scene and the client are not reset between rounds, so each packet also meets whatever
    // the earlier damaged ones left behind.
    for (int round = 0; round < 1500; ++round)
    {
        // The second event is intact and arrives in the same frame. Its handler can only run if
        // the damaged one neither stopped the frame nor closed the way for later data.
        RecordingTransport::s_Events = {{NetworkEventType::DataEvent, 1, 0, Damaged(good, random), 0},
            {NetworkEventType::DataEvent, 1, 0, Wire(40, "after"), 0}};
        s_Ran.clear();
        ASSERT_NO_THROW(Frame()) << round;
        // The list was emptied before the frame, so the last note belongs to this round. Checking
        // for an empty list first is required, as back() must not be called on one.
        ASSERT_FALSE(s_Ran.empty()) << round;
        ASSERT_EQ(s_Ran.back(), "after") << round;
    }
}

// A spawn whose state is shorter than its behaviours read: the object it made
// or took is not left behind outside the client's table, and the same spawn
// whole afterwards still succeeds.
TEST_F(NetworkClientSpawnTest, ASpawnWhoseStateCannotBeReadLeavesNothingBehind)
{
    enum class Kind
    {
        Prefab,
        Handler,
        Scene,
    };
    struct Case
    {
        const char* name;
        Kind kind;
    };
    // The three ways in which a spawn obtains its object. Each has its own way of undoing it:
    // destroy the copy, hand the object to the unspawn handler, or deactivate the scene object.
    const Case cases[] = {{"a prefab's copy", Kind::Prefab}, {"a handler's object", Kind::Handler}, {"a scene object", Kind::Scene}};
    // One zero byte for each of the two gauges, so a complete spawn is noted as "initial 0" twice.
    auto* two = sr::Array<uint8_t>::New(2);
    for (const Case& c : cases)
    {
        // All rows use object id 5, so what one row leaves would be taken for the next one's.
        // Clearing has to come before the prefab or handler below is registered.
        Clear();
        s_Made.clear();
        s_Unspawned.clear();
        ClientSpawnRegistry::ResetAll();
        NetworkObjectTable::ClearRegistries();
        NetworkObjectTable::PrepareStatics();
        GameObject* door = NewObject("door");
        // Prefab attaches one gauge itself; this adds the second to the prefab before any copy is
        // made of it.
        if (c.kind == Kind::Prefab)
            Attach<Gauge>(Prefab("ship", 1)->get_gameObject());
        if (c.kind == Kind::Handler)
            ClientSpawnRegistry::RegisterSpawnHandler(Asset(1), SpawnHandler::New<&MakeTwoGauges>(), UnspawnHandler::New<&NoteUnspawn>());
        if (c.kind == Kind::Scene)
        {
            Attach<NetworkIdentity>(door)->m_SceneObjectId = NetworkSceneObjectId{9};
            Attach<Gauge>(door);
            Attach<Gauge>(door);
            door->SetActive(false);
        }
        // Builds the same spawn with whichever payload is given, so the failing and the successful
        // attempt differ only in the state they carry.
        auto spawn = [&](sr::Array<uint8_t>* payload) {
            if (c.kind != Kind::Scene)
                return SpawnPrefab(5, 1, payload);
            auto* scene = sr::New<SpawnSceneObjectMessage>();
            scene->m_ObjectId = NetworkObjectId{5};
            scene->m_SceneId = NetworkSceneObjectId{9};
            scene->m_Payload = payload;
            return Wire(NetworkMessageType::SpawnSceneObject, Bytes(scene));
        };
        // Components are appended, so this count is also the index of the first one that the spawn
        // will add.
        const int32_t before = s_Components->get_Count();
        // One byte for two gauges: the first reads 1 and the second finds nothing, so the spawn
        // fails after the object exists.
        FromServer(Phase(0) + spawn(One(1)));
        EXPECT_EQ(HeldIdentity(5), nullptr) << c.name;
        switch (c.kind)
        {
        case Kind::Prefab:
            ASSERT_EQ(s_Destroyed->get_Count(), 1) << c.name;
            // The owner of the first component added is the copy, so the object destroyed was the
            // copy and not the prefab.
            EXPECT_TRUE(s_Components->get_Count() > before && s_Owners->get_Item(before) == s_Destroyed->get_Item(0)) << c.name << ": the copy";
            break;
        case Kind::Handler:
            ASSERT_EQ(s_Made.size(), 1u) << c.name;
            // Equal lists mean that the unspawn handler received the very object made, once.
            EXPECT_EQ(s_Unspawned, s_Made) << c.name;
            break;
        case Kind::Scene:
            EXPECT_FALSE(door->get_activeSelf()) << c.name;
            // The door is still listed as available, which the second attempt depends on.
            EXPECT_EQ(ClientSpawnRegistry::get_sceneObjectsToSpawn()->get_Count(), 1) << c.name;
            break;
        }
        // The failed attempt has left the first gauge's note, "initial 1".
        s_Ran.clear();
        // The phase opened by the first packet is still open, so ending it here is what starts the
        // object.
        FromServer(spawn(two) + Phase(1));
        NetworkIdentity* held = HeldIdentity(5);
        ASSERT_NE(held, nullptr) << c.name;
        EXPECT_EQ(s_Ran, (std::vector<std::string>{"initial 0", "initial 0"})) << c.name;
        EXPECT_TRUE(held->get_onClient()) << c.name;
        if (c.kind == Kind::Scene)
        {
            EXPECT_EQ(held->get_gameObject(), door) << c.name;
        }
        // The one destroyed object is the copy from the failed attempt; the successful spawn
        // destroyed nothing more.
        EXPECT_EQ(s_Destroyed->get_Count(), c.kind == Kind::Prefab ? 1 : 0) << c.name;
    }
}

// Host migration: this client's process becomes the server and keeps the ids
// of the objects it held; it joins as its own client and asks to rejoin.
TEST_F(NetworkClientSpawnTest, AClientTakesOverAsHostWithTheObjectsItHeld)
{
    Prefab("ship", 1);
    FromServer(Phase(0) + SpawnPrefab(7, 1, nullptr) + Phase(1));
    NetworkIdentity* ship = HeldIdentity(7);
    ASSERT_NE(ship, nullptr);
    auto* peer = sr::New<PeerDescriptionMessage>();
    // The same id is passed to TakeOverAsHost below, which is how this entry is known to describe
    // the client's old connection.
    peer->m_ConnectionId = 3;
    peer->m_Players = sr::Array<PeerPlayerEntry>::New(1);
    (*peer->m_Players)[0] = PeerPlayerEntry{NetworkObjectId{7}, 0};
    auto* peers = sr::Array<PeerDescriptionMessage*>::New(1);
    (*peers)[0] = peer;
    NetworkClient* old = client();
    NetworkClient* local = NetworkServer::TakeOverAsHost(old, 7777, nullptr, 3, peers);
    ASSERT_NE(local, nullptr);
    EXPECT_TRUE(NetworkServer::get_active());
    // The server's table gives the object the client already had, under its old id, not a new
    // copy.
    EXPECT_EQ(NetworkServer::FindSpawned(NetworkObjectId{7}), ship->get_gameObject());
    EXPECT_TRUE(ship->get_IsOnServer());
    // Ids given out from now on must lie above those taken over, or a new object could receive the
    // id 7 that the ship holds.
    EXPECT_GT(NetworkIdentity::s_NextObjectId, 7u);
    // The old client is replaced by the returned one, which is connected to the server in the same
    // process and needs no connect event from the transport.
    EXPECT_FALSE(NetworkClient::get_allClients()->Contains(old));
    EXPECT_TRUE(local->get_IsConnected());
    EXPECT_TRUE(NetworkServer::get_hasLocalClient());
    EXPECT_TRUE(NetworkServer::get_instance()->m_LocalConnection->get_ready());
    // The rejoin has already been asked for as part of the take-over, so nothing is left waiting.
    EXPECT_FALSE(ClientSpawnRegistry::IsRejoinPending());
    // A second take-over is refused: this process is the server now.
    EXPECT_EQ(NetworkServer::TakeOverAsHost(local, 7777, nullptr, 3, peers), nullptr);
}

// The package's frames need its driver in the running scene: the first
// activation places one on a hidden object that is never saved.
TEST_F(NetworkClientSpawnTest, ThePackagePlacesItsUpdateDriverOnceWhenItBecomesActive)
{
    // SetUp's client has already made the package active, and a driver is placed only on becoming
    // active. Shutting down and forgetting the placed driver makes the next activation a first
    // one.
    NetworkClient::ShutdownAll();
    NetworkUpdateDriver::s_Placed = nullptr;
    const int32_t before = s_Components->get_Count();
    // Preparing to connect is enough to activate the package; no connection is opened here.
    sr::New<NetworkClient>()->PrepareForConnect();
    NetworkUpdateDriver* driver = NetworkUpdateDriver::s_Placed;
    ASSERT_NE(driver, nullptr);
    // Exactly one component was added, which makes index before the driver's place in the list.
    ASSERT_EQ(s_Components->get_Count(), before + 1);
    EXPECT_EQ(s_Components->get_Item(before), driver);
    GameObject* holder = driver->get_gameObject();
    EXPECT_EQ(sr::ToUtf8(holder->get_name()), "Network update");
    EXPECT_EQ(int32_t(holder->get_hideFlags()), 61);
    // Active already, or a server listening too: no second driver.
    sr::New<NetworkClient>()->PrepareForConnect();
    ASSERT_TRUE(NetworkServer::Listen(7777));
    EXPECT_EQ(s_Components->get_Count(), before + 1);
    // The placed driver's frame is the package's frame.
    RecordingTransport::s_Calls.clear();
    driver->Update();
    // The recorded calls were emptied just before Update, so this receive call on the transport
    // was made by the driver's own frame.
    EXPECT_NE(std::find(RecordingTransport::s_Calls.begin(), RecordingTransport::s_Calls.end(), "ReceiveFromHost 1"), RecordingTransport::s_Calls.end());
}

TEST_F(NetworkClientSpawnTest, AHolderTheDriverCouldNotBeAddedToIsDestroyed)
{
    NetworkClient::ShutdownAll();
    NetworkUpdateDriver::s_Placed = nullptr;
    // The fake scene now refuses to add a component, so the holder object can be created but the
    // driver cannot be put on it.
    s_RefuseAdd = true;
    sr::New<NetworkClient>()->PrepareForConnect();
    // Switched off at once, because the flag is shared and would otherwise affect whatever adds
    // components next.
    s_RefuseAdd = false;
    EXPECT_EQ(NetworkUpdateDriver::s_Placed, nullptr);
    EXPECT_EQ(s_Refused->get_Count(), 0);
    // The holder exists before the driver is added to it, so when that fails it has to be
    // destroyed or an empty hidden object would stay in the scene.
    ASSERT_EQ(s_Destroyed->get_Count(), 1);
    EXPECT_EQ(sr::ToUtf8(s_Destroyed->get_Item(0)->get_name()), "Network update");
}
}
