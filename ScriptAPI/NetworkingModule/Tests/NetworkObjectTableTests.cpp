// One side's table of networked objects, the prefab and spawn-handler
// registries, and the reader's object references resolved through the tables,
// over the package's fake scene.
#include <string>
#include <vector>

#include "ScriptAPI/NetworkingModule/Tests/FakeScene.h"
#include "ScriptAPI/NetworkingModule/Tests/NetworkingTestSupport.h"
#include "ScriptAPI/NetworkingModule/Tests/RecordingTransport.h"

namespace NetworkObjectTableTests
{
namespace
{
using namespace SedgeEngine;
using namespace SedgeEngine::Networking;
using namespace NetworkingTests;
using namespace NetworkingTests::FakeScene;

// Names the unspawn handler received, in call order. It is a global because the handlers are plain
// functions without a place for state; SetUp empties it for each test.
std::vector<std::string> s_Unspawned;

void Unspawn(GameObject* gameObject) { s_Unspawned.push_back(sr::ToUtf8(gameObject->get_name())); }
// The tests register this handler and compare pointers to it. Returning null would matter only if
// something spawned through it.
GameObject* Spawn(Vector3, NetworkAssetId) { return nullptr; }

// Ids with different first bytes are different assets. Asset(0) leaves all bytes zero, which the
// registries do not accept as a prefab's id.
NetworkAssetId Asset(uint8_t first)
{
    NetworkAssetId id{};
    id.m_Bytes[0] = first;
    return id;
}

// The registries, the server's state and the client's table are static and outlive a test, so
// TearDown has to undo what a test put in them. The table under test is new for each test.
class NetworkObjectTableTest : public SceneTest<RecordingTransportTest>
{
protected:
    static void SetUpTestSuite()
    {
        SceneTest::SetUpTestSuite();
    }
    void SetUp() override
    {
        SceneTest::SetUp();
        // A skip in the base SetUp only returns from that function; without this check the code
        // below would still run, on a scene that may not be set up.
        if (this->IsSkipped())
            return;
        s_Table = sr::New<NetworkObjectTable>();
        table = static_cast<NetworkObjectTable*>(s_Table);
        NetworkObjectTable::PrepareStatics();
        s_Unspawned.clear();
    }
    void TearDown() override
    {
        s_Table = nullptr;
        NetworkObjectTable::ClearRegistries();
        // The flag decides which side's table references are read from, so a true left behind
        // would send the next test to the server's table.
        NetworkServerState::s_Active = false;
        NetworkServerState::SpawnedObjects()->Clear();
        ClientSpawnRegistry::get_objects()->Clear();
        NetworkServer::Shutdown();
        NetworkServerState::s_HasLocalClient = false;
        RecordingTransportTest::TearDown();
    }
    // An object with an identity (and a transform) in the fake scene.
    static NetworkIdentity* Networked(const char* name, uint8_t asset = 0)
    {
        // Without an asset argument the identity has no valid asset id, as the prefabs named plain
        // and zero need. The transform is there for the references read as a Transform.
        GameObject* object = NewObject(name);
        auto* identity = Attach<NetworkIdentity>(object);
        Attach<Transform>(object);
        identity->m_PrefabAssetId = Asset(asset);
        return identity;
    }
    static inline System::Object* s_Table = nullptr;
    NetworkObjectTable* table = nullptr;
};
}

TEST_F(NetworkObjectTableTest, PuttingAnObjectRecordsItsIdentityAndOnlyEverSetsItsRoles)
{
    NetworkIdentity* identity = Networked("ship");
    GameObject* ship = identity->get_gameObject();
    struct Step
    {
        bool onClient, onServer;
        bool client, server;
    };
    // Roles add up: after the server put and the client put both are true, and the last put, with
    // neither, takes none away. All three go to the same id, which still finds the same object.
    const Step steps[] = {{false, true, false, true}, {true, false, true, true}, {false, false, true, true}};
    for (const Step& s : steps)
    {
        table->PutObject(NetworkObjectId{4}, ship, s.onClient, s.onServer);
        EXPECT_EQ(identity->get_onClient(), s.client);
        EXPECT_EQ(identity->m_OnServer, s.server);
    }
    EXPECT_EQ(table->FindObject(NetworkObjectId{4}), ship);
    NetworkIdentity* found = nullptr;
    EXPECT_TRUE(table->TryGetIdentity(NetworkObjectId{4}, found));
    EXPECT_EQ(found, identity);
    // A destroyed object: the id stays, with no identity.
    GameObject* gone = Networked("gone")->get_gameObject();
    // Unbind makes the object count as destroyed before it is put, so the table has an id but
    // nothing to get an identity from.
    CoreModuleTests::Unbind(gone);
    table->PutObject(NetworkObjectId{7}, gone, true, false);
    EXPECT_EQ(table->FindObject(NetworkObjectId{7}), nullptr);
    EXPECT_FALSE(table->TryGetIdentity(NetworkObjectId{7}, found));
    // The variable still held the ship's identity, so a failed lookup has to write null and not
    // leave it alone.
    EXPECT_EQ(found, nullptr);
    // True because the id was in the table, although its object cannot be found.
    EXPECT_TRUE(table->RemoveObject(NetworkObjectId{7}));
    EXPECT_FALSE(table->RemoveObject(NetworkObjectId{7}));
    // Removing with its object: the engine destroys the object.
    EXPECT_TRUE(table->RemoveAndDestroyObject(NetworkObjectId{4}));
    ASSERT_EQ(s_Destroyed->get_Count(), 1);
    EXPECT_EQ(s_Destroyed->get_Item(0), ship);
    EXPECT_FALSE(table->RemoveAndDestroyObject(NetworkObjectId{4}));
}

TEST_F(NetworkObjectTableTest, PrefabsAreFoundByAValidAssetIdWhileTheyLive)
{
    struct Case
    {
        const char* name;
        uint8_t asset;
        bool identity;
        bool secondIdentity;
        bool destroyed;
        bool found;
        // Log lines expected from registering and looking up. A prefab without an identity is an
        // error; one with two identities is a warning and is registered all the same.
        size_t errors, warnings;
    };
    const Case cases[] = {
        {"registered", 3, true, false, false, true, 0, 0},
        {"all-zero asset id", 0, true, false, false, false, 0, 0},
        {"no identity", 4, false, false, false, false, 1, 0},
        {"two identities", 5, true, true, false, true, 0, 1},
        {"destroyed since", 6, true, false, true, false, 0, 0},
    };
    // The registry is not cleared between cases, so each has an asset id of its own; a shared one
    // would let a failing case find an earlier prefab.
    for (const Case& c : cases)
    {
        ErrorLines().clear();
        WarningLines().clear();
        GameObject* prefab = NewObject(c.name);
        if (c.identity)
            Attach<NetworkIdentity>(prefab)->m_PrefabAssetId = Asset(c.asset);
        // The second identity gets no asset id, so finding the prefab under Asset(5) shows that
        // the first identity's id was used.
        if (c.secondIdentity)
            Attach<NetworkIdentity>(prefab);
        NetworkObjectTable::RegisterPrefab(prefab);
        if (c.destroyed)
            CoreModuleTests::Unbind(prefab);
        GameObject* found = nullptr;
        EXPECT_EQ(NetworkObjectTable::TryGetPrefab(Asset(c.asset), found), c.found) << c.name;
        EXPECT_EQ(found, c.found ? prefab : nullptr) << c.name;
        EXPECT_EQ(ErrorLines().size(), c.errors) << c.name;
        EXPECT_EQ(WarningLines().size(), c.warnings) << c.name;
    }
    // A given asset id is the prefab's unless it has a valid one of its own.
    NetworkIdentity* plain = Networked("plain");
    NetworkObjectTable::RegisterPrefabWithAssetId(plain->get_gameObject(), Asset(9));
    EXPECT_TRUE(plain->m_PrefabAssetId.Equals(Asset(9)));
    NetworkIdentity* own = Networked("own", 8);
    // This prefab keeps its 8 and the given 10 is dropped, so it is found under 8 alone.
    NetworkObjectTable::RegisterPrefabWithAssetId(own->get_gameObject(), Asset(10));
    GameObject* found = nullptr;
    EXPECT_TRUE(NetworkObjectTable::TryGetPrefab(Asset(8), found));
    EXPECT_EQ(found, own->get_gameObject());
    EXPECT_FALSE(NetworkObjectTable::TryGetPrefab(Asset(10), found));
}

TEST_F(NetworkObjectTableTest, SpawnHandlersComeInPairs)
{
    auto* spawn = SpawnHandler::New<&Spawn>();
    auto* unspawn = UnspawnHandler::New<&Unspawn>();
    SpawnHandler* handler = nullptr;
    NetworkObjectTable::RegisterSpawnHandlers(Asset(1), spawn, nullptr);
    NetworkObjectTable::RegisterSpawnHandlers(Asset(1), nullptr, unspawn);
    // Half a pair is refused with an error, whichever half is missing, and leaves no spawn handler
    // behind.
    EXPECT_FALSE(NetworkObjectTable::TryGetSpawnHandler(Asset(1), handler));
    EXPECT_EQ(ErrorLines().size(), 2u);
    NetworkObjectTable::RegisterSpawnHandlers(Asset(1), spawn, unspawn);
    EXPECT_TRUE(NetworkObjectTable::TryGetSpawnHandler(Asset(1), handler));
    EXPECT_EQ(handler, spawn);
    GameObject* thing = NewObject("thing");
    EXPECT_TRUE(NetworkObjectTable::RunUnspawnHandler(Asset(1), thing));
    // Asset(2) has no handler, so this returns false without running one, and the list below holds
    // a single name.
    EXPECT_FALSE(NetworkObjectTable::RunUnspawnHandler(Asset(2), thing));
    EXPECT_EQ(s_Unspawned, (std::vector<std::string>{"thing"}));
    // A prefab's handlers need its valid asset id; removing them keeps the prefab.
    NetworkIdentity* zero = Networked("zero");
    NetworkObjectTable::RegisterPrefabWithHandlers(zero->get_gameObject(), spawn, unspawn);
    EXPECT_FALSE(NetworkObjectTable::TryGetSpawnHandler(Asset(0), handler));
    EXPECT_EQ(ErrorLines().size(), 3u);
    NetworkIdentity* rocket = Networked("rocket", 7);
    NetworkObjectTable::RegisterPrefab(rocket->get_gameObject());
    NetworkObjectTable::RegisterPrefabWithHandlers(rocket->get_gameObject(), spawn, unspawn);
    EXPECT_TRUE(NetworkObjectTable::TryGetSpawnHandler(Asset(7), handler));
    NetworkObjectTable::RemovePrefabHandlers(rocket->get_gameObject());
    EXPECT_FALSE(NetworkObjectTable::TryGetSpawnHandler(Asset(7), handler));
    // Removing takes both halves of the pair, so an unspawn of this asset finds no handler either.
    EXPECT_FALSE(NetworkObjectTable::RunUnspawnHandler(Asset(7), thing));
    GameObject* prefab = nullptr;
    EXPECT_TRUE(NetworkObjectTable::TryGetPrefab(Asset(7), prefab));
    // An asset's name in log lines: its prefab's, its spawn handler's, or none.
    EXPECT_EQ(sr::ToUtf8(ClientSpawnRegistry::AssetIdText(Asset(7))), "rocket");
    // A spawn handler made of a plain function has no declared method name.
    ClientSpawnRegistry::RegisterSpawnHandler(Asset(11), spawn, unspawn);
    EXPECT_EQ(sr::ToUtf8(ClientSpawnRegistry::AssetIdText(Asset(11))), "");
    EXPECT_EQ(sr::ToUtf8(ClientSpawnRegistry::AssetIdText(Asset(12))), "unknown asset");
}

TEST_F(NetworkObjectTableTest, AStoppingClientUnspawnsDestroysOrResetsEachObject)
{
    NetworkObjectTable::RegisterSpawnHandlers(Asset(2), SpawnHandler::New<&Spawn>(), UnspawnHandler::New<&Unspawn>());
    NetworkIdentity* handled = Networked("handled", 2);
    NetworkIdentity* made = Networked("made", 3);
    NetworkIdentity* placed = Networked("placed", 4);
    // A scene object id marks an object that was placed in a scene. When the client stops it is
    // deactivated and marked for reset, where the object named made, without such an id, is
    // destroyed.
    placed->m_SceneObjectId = NetworkSceneObjectId{5};
    NetworkIdentity* dead = Networked("dead", 2);
    uint32_t id = 1;
    for (NetworkIdentity* identity : {handled, made, placed, dead})
        table->PutObject(NetworkObjectId{id++}, identity->get_gameObject(), true, false);
    // Unbound after it entered the table, so the clean-up meets a dead object. Its asset has an
    // unspawn handler, yet the handler is not called for it.
    CoreModuleTests::Unbind(dead);
    table->DestroyAllClientObjects();
    EXPECT_EQ(s_Unspawned, (std::vector<std::string>{"handled"}));
    ASSERT_EQ(s_Destroyed->get_Count(), 1);
    EXPECT_EQ(s_Destroyed->get_Item(0), made->get_gameObject());
    ASSERT_EQ(s_Deactivated->get_Count(), 1);
    EXPECT_EQ(s_Deactivated->get_Item(0), placed->get_gameObject());
    EXPECT_TRUE(placed->m_ResetPending);
    EXPECT_FALSE(made->m_ResetPending);
    EXPECT_EQ(table->get_objects()->get_Count(), 0);
}

// References read back through the table of the side that reads them.
TEST_F(NetworkObjectTableTest, ReferencesResolveInTheReadingSidesTable)
{
    NetworkIdentity* onServer = Networked("on server");
    NetworkIdentity* onClient = Networked("on client");
    NetworkIdentity* gone = Networked("gone");
    // Id 3 is put in the server's table only and 4 in the client's only, so looking in the wrong
    // table gives null and not a wrong object.
    NetworkServerState::Table()->PutObject(NetworkObjectId{3}, onServer->get_gameObject(), false, true);
    ClientSpawnRegistry::get_objectTable()->PutObject(NetworkObjectId{4}, onClient->get_gameObject(), true, false);
    ClientSpawnRegistry::get_objectTable()->PutObject(NetworkObjectId{5}, gone->get_gameObject(), true, false);
    CoreModuleTests::Unbind(gone);
    struct Case
    {
        bool serverActive;
        uint32_t id;
        NetworkIdentity* found;
    };
    const Case cases[] = {
        {true, 3, onServer},
        {true, 4, nullptr},
        {false, 4, onClient},
        {false, 3, nullptr},
        {false, 0, nullptr},
        {false, 99, nullptr},
        {false, 5, nullptr},
    };
    for (const Case& c : cases)
    {
        // The reader is given no table; this flag picks one: the server's while it is active,
        // otherwise the client's.
        NetworkServerState::s_Active = c.serverActive;
        auto* writer = sr::New<NetworkWriter>();
        // Each of the three reads below consumes one id.
        for (int i = 0; i < 3; ++i)
            writer->WriteCompactUInt32(c.id);
        auto* reader = sr::New<NetworkReader>(writer);
        const std::string name = std::to_string(c.id) + (c.serverActive ? " server" : " client");
        EXPECT_EQ(reader->ReadGameObjectRef(), c.found ? c.found->get_gameObject() : nullptr) << name;
        EXPECT_EQ(reader->ReadIdentityRef(), c.found) << name;
        Transform* transform = reader->ReadTransformRef();
        EXPECT_EQ(transform, c.found ? c.found->get_gameObject()->get_transform() : nullptr) << name;
    }
}

TEST_F(NetworkObjectTableTest, AHostsOwnClientStartsTheServersObjectsOnce)
{
    NetworkIdentity* early = Networked("early");
    NetworkIdentity* started = Networked("started");
    // Already started on the client, so it is passed over: its id does not appear in the client's
    // table, while early gets the client role and an entry there.
    started->m_OnClient = true;
    NetworkServerState::Table()->PutObject(NetworkObjectId{1}, early->get_gameObject(), false, true);
    NetworkServerState::Table()->PutObject(NetworkObjectId{2}, started->get_gameObject(), false, true);
    NetworkServer::get_instance()->StartLocalClientObjects();
    EXPECT_TRUE(NetworkServer::get_hasLocalClient());
    EXPECT_TRUE(early->get_onClient());
    EXPECT_EQ(ClientSpawnRegistry::FindObject(NetworkObjectId{1}), early->get_gameObject());
    EXPECT_EQ(ClientSpawnRegistry::FindObject(NetworkObjectId{2}), nullptr);
    // A later object waits for the next local client.
    NetworkIdentity* late = Networked("late");
    NetworkServerState::Table()->PutObject(NetworkObjectId{3}, late->get_gameObject(), false, true);
    // The first call already marked the local client as present, so this one starts no further
    // objects, and late stays without the client role.
    NetworkServer::get_instance()->StartLocalClientObjects();
    EXPECT_FALSE(late->get_onClient());
}
}
