// Network identities over a small fake scene: ids, the starts on either side,
// local players, authority and its grants, reset; the connection's player
// slots and its observed and owned objects; the behaviour base's dirty state.
#include <string>
#include <vector>

#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/NetworkingModule/Tests/FakeScene.h"
#include "ScriptAPI/NetworkingModule/Tests/NetworkingTestSupport.h"

namespace NetworkIdentityTests
{
namespace
{
using namespace SedgeEngine;
using namespace SedgeEngine::Networking;
using NetworkingTests::ErrorLines;
using NetworkingTests::WarningLines;
using namespace NetworkingTests::FakeScene;

// Filled by Recorder::Note and emptied by Hooks() and Fresh(). All recorders of a test share it,
// so the order of entries shows how hooks of several behaviours interleave.
std::vector<std::string> s_Hooks;

// Constant on purpose: tests of elapsed time move a behaviour's m_LastSendTime back instead of
// moving the clock.
float StillClock() { return 2.5f; }

// A behaviour that writes each hook it gets into s_Hooks; one may throw.
struct Recorder : NetworkBehaviour
{
    // Tells recorders on one object apart in s_Hooks; Networked numbers them from 1 in the order
    // they are attached.
    int32_t m_Tag = 0;
    bool m_Throws = false;
    // Returned by NetworkChannel, and so the value DirtyChannel is expected to report once a send
    // is due.
    int32_t m_Channel = 0;

    void Note(const char* hook)
    {
        // The entry is written before the throw, so a failing hook still shows up in the recorded
        // order, e.g. "2:server" from a behaviour that then raises.
        s_Hooks.push_back(std::to_string(m_Tag) + ":" + hook);
        if (m_Throws)
            sr::Raise<System::InvalidOperationException>("hook failed on purpose");
    }
    void BeforeClientStart() override { Note("pre"); }
    void OnNetworkDestroyed() override { Note("destroy"); }
    void ServerStarted() override { Note("server"); }
    void ClientStarted() override { Note("client"); }
    void LocalPlayerStarted() override { Note("local"); }
    void AuthorityStarted() override { Note("auth+"); }
    void AuthorityStopped() override { Note("auth-"); }
    int32_t NetworkChannel() override { return m_Channel; }
};

// Remembers what is sent instead of sending it.
struct SentRecord : NetworkConnection
{
    // Has to be set before the first send, because SendOnChannel uses it without a null check.
    // Peer() points it at s_Sent.
    std::vector<std::string>* m_Sent = nullptr;
    bool SendOnChannel(int16_t type, NetworkMessageBase* message, int32_t channel) override
    {
        // Builds "type@channel" and adds the object id and a sign for authority messages only:
        // type 15 on channel 0 granting object 1 gives "15@0 id 1 +", and the revoke ends in "-".
        std::string text = std::to_string(type) + "@" + std::to_string(channel);
        if (auto* grant = sr::As<AuthorityGrantMessage>(message))
            text += " id " + std::to_string(grant->m_ObjectId.m_Value) + (grant->m_HasAuthority ? " +" : " -");
        m_Sent->push_back(text);
        return true;
    }
};

std::vector<std::string> s_Sent;
// Calls of the authority callback as "connection id, object id, sign", e.g. "1 1 +". Kept apart
// from s_Sent because a grant both sends a message and tells the server's listener.
std::vector<std::string> s_Told;

void Told(NetworkConnection* connection, NetworkIdentity* identity, bool authority)
{
    s_Told.push_back(std::to_string(connection->m_TransportConnectionId) + " " + std::to_string(identity->m_ObjectId.m_Value) +
                     (authority ? " +" : " -"));
}

// Runs the identity code against the fake scene with server state set by hand: no server listens
// here, s_Active is simply switched on. The server state and the id counter are statics, so
// Fresh() and TearDown() have to put them back between tests.
class NetworkIdentityTest : public NetworkingTests::FakeScene::SceneTest<NetworkingTests::NetworkingTest>
{
protected:
    static void SetUpTestSuite()
    {
        SceneTest::SetUpTestSuite();
        // The suite can be set up more than once in a process, while the two script classes are to
        // be defined a single time.
        static bool s_Defined = false;
        if (!s_Defined)
        {
            sr::DefineClass<Recorder, NetworkBehaviour>(CoreModuleTests::TestImage(), "NetworkIdentityTests", "Recorder");
            sr::DefineClass<SentRecord, NetworkConnection>(CoreModuleTests::TestImage(), "NetworkIdentityTests", "SentRecord");
        }
        s_Defined = true;
        auto reg = [](const char* name, auto fn) { sr::RegisterInternalCall(name, reinterpret_cast<const void*>(fn)); };
        // A clock for the behaviours unless another suite brought one.
        if (sr::ResolveInternalCall("SedgeEngine.Time::get_time()") == nullptr)
            reg("SedgeEngine.Time::get_time()", &StillClock);
    }
    void SetUp() override
    {
        SceneTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be asked for here
        // before the runtime state is touched.
        if (IsSkipped())
            return;
        Fresh();
    }
    // An empty scene, no spawned objects, an active server, ids from 1.
    static void Fresh()
    {
        // Also called at the top of some table loops, so that a row sees neither the log lines,
        // hooks nor ids of the row before it.
        ErrorLines().clear();
        WarningLines().clear();
        NetworkingTests::FakeScene::Clear();
        s_Hooks.clear();
        s_Sent.clear();
        s_Told.clear();
        // Lets the tests name ids literally: the first object started after this gets 1, the next
        // 2.
        NetworkIdentity::s_NextObjectId = 1;
        NetworkIdentity::s_ClientAuthorityChanged = nullptr;
        NetworkServerState::s_Active = true;
        // Host mode is off by default; a test that wants it has to set the flag after calling
        // Fresh().
        NetworkServerState::s_HasLocalClient = false;
        NetworkServerState::SpawnedObjects()->Clear();
    }
    void TearDown() override
    {
        // Switched off again so that code running after this test does not find an active server.
        NetworkServerState::s_Active = false;
        NetworkServerState::SpawnedObjects()->Clear();
        NetworkIdentity::s_ClientAuthorityChanged = nullptr;
        NetworkingTest::TearDown();
    }

    // An object with an identity and `behaviours` recorders tagged 1, 2, ...
    static NetworkIdentity* Networked(const char* name, int behaviours, bool clientAuthority = false)
    {
        GameObject* object = NewObject(name);
        auto* identity = Attach<NetworkIdentity>(object);
        // Decides who gets authority when the server starts the object: with false the server
        // takes it, with true it is left for a client.
        identity->m_ClientAuthorityAllowed = clientAuthority;
        for (int i = 1; i <= behaviours; ++i)
            Attach<Recorder>(object)->m_Tag = i;
        return identity;
    }
    // The index counts from 0 but the tags from 1, so index 1 is the recorder tagged 2.
    static Recorder* BehaviourOf(NetworkIdentity* identity, int index)
    {
        // m_Behaviours is null until it is cached, so this has to come before the indexing. The
        // unchecked cast holds because Networked attaches no behaviours other than Recorders.
        identity->CacheBehaviours();
        return static_cast<Recorder*>((*identity->m_Behaviours)[index]);
    }
    // All peers write to the same s_Sent, so the record tells what was sent but not to whom; tests
    // check the receiver through s_Told or the owner.
    static SentRecord* Peer(int32_t id)
    {
        auto* connection = sr::New<SentRecord>();
        connection->m_Sent = &s_Sent;
        connection->m_TransportConnectionId = id;
        return connection;
    }
    // Joins the recorded hooks with spaces and empties the list, so a second call returns "".
    // Tests also call it and drop the result, to discard hooks from their preparation.
    static std::string Hooks()
    {
        std::string text;
        for (const std::string& hook : s_Hooks)
            text += (text.empty() ? "" : " ") + hook;
        s_Hooks.clear();
        return text;
    }
};

// Reserving an id moves the counter past it but never back: after 10 and then 5 the next id is
// still 11. Reserving 0 changes nothing, and 4294967294 leaves the largest 32-bit value as the
// next id.
TEST_F(NetworkIdentityTest, TheServerHandsOutIdsFromOneAndNeverAReservedOne)
{
    struct Case
    {
        std::vector<uint32_t> reserved;
        uint32_t next;
    };
    const Case cases[] = {
        {{}, 1},
        {{10}, 11},
        {{10, 5}, 11},
        {{0}, 1},
        {{4294967294u}, 4294967295u},
    };
    for (const Case& c : cases)
    {
        // Only the counter is reset here, not the spawned table. Ids 1 and 11 therefore each come
        // up twice, and the lookup below has to return the identity started last.
        NetworkIdentity::s_NextObjectId = 1;
        for (uint32_t id : c.reserved)
            NetworkIdentity::ReserveObjectId(id);
        NetworkIdentity* identity = Networked("spawned", 0);
        identity->StartOnServer(false);
        EXPECT_EQ(identity->m_ObjectId.m_Value, c.next) << c.reserved.size();
        EXPECT_EQ(NetworkServerState::FindSpawned(identity->m_ObjectId), identity);
    }
}

// A preset id is kept only if the caller allows it. The refused row still ends with m_OnServer
// set, authority held and an observer list, but it is not registered, runs no hooks and logs one
// error.
TEST_F(NetworkIdentityTest, StartingOnTheServerGivesAuthorityUnlessAClientMayHoldIt)
{
    struct Case
    {
        bool clientAuthority;
        uint32_t presetId;
        bool allowPreset;
        uint32_t id;
        bool registered;
        const char* hooks;
        size_t errors;
    };
    const Case cases[] = {
        {false, 0, false, 1, true, "1:server 2:server 1:auth+ 2:auth+", 0},
        {true, 0, false, 1, true, "1:server 2:server", 0},
        {false, 7, true, 7, true, "1:server 2:server 1:auth+ 2:auth+", 0},
        {false, 7, false, 7, false, "", 1},
    };
    for (const Case& c : cases)
    {
        Fresh();
        NetworkIdentity* identity = Networked("box", 2, c.clientAuthority);
        identity->m_ObjectId = NetworkObjectId{c.presetId};
        identity->StartOnServer(c.allowPreset);
        // Repeated on purpose: a second start must add no hooks, no new id and no further error,
        // so the expected values are those of one start.
        identity->StartOnServer(c.allowPreset);
        EXPECT_EQ(identity->m_ObjectId.m_Value, c.id);
        EXPECT_TRUE(identity->m_OnServer);
        EXPECT_EQ(identity->m_HoldsAuthority, !c.clientAuthority);
        EXPECT_EQ(NetworkServerState::FindSpawned(identity->m_ObjectId) == identity, c.registered);
        EXPECT_NE(identity->m_Observers, nullptr);
        EXPECT_EQ(Hooks(), c.hooks) << c.presetId << c.clientAuthority;
        EXPECT_EQ(ErrorLines().size(), c.errors);
    }
}

// An exception from a hook is logged and does not stop the loop over the behaviours. Index 1 is
// the recorder tagged 2.
TEST_F(NetworkIdentityTest, AFailingHookLeavesTheOtherBehavioursRunning)
{
    NetworkIdentity* identity = Networked("box", 3);
    BehaviourOf(identity, 1)->m_Throws = true;
    identity->StartOnServer(false);
    EXPECT_EQ(Hooks(), "1:server 2:server 3:server 1:auth+ 2:auth+ 3:auth+");
    // Behaviour 2 throws twice, in its server hook and again in its authority hook, and each throw
    // gives one error line.
    ASSERT_EQ(ErrorLines().size(), 2u);
    EXPECT_NE(ErrorLines()[0].find("hook failed on purpose"), std::string::npos);
    identity->StartOnClient();
    // On the client both hooks run for one behaviour before the next one has its turn. Behaviour 2
    // throws in the first, so its "client" hook is left out, while behaviour 3 still gets both.
    EXPECT_EQ(Hooks(), "1:pre 1:client 2:pre 3:pre 3:client");
    EXPECT_TRUE(identity->m_OnClient);
}

TEST_F(NetworkIdentityTest, AuthorityHooksRunOnlyOnAChange)
{
    NetworkIdentity* identity = Networked("box", 2, true);
    // Authority is set here without a start, so the list of behaviours that get the hooks is
    // filled by hand.
    identity->CacheBehaviours();
    // Repeating the current value must give no hooks, hence the empty strings after the first true
    // and the first false.
    const std::pair<bool, const char*> steps[] = {
        {true, "1:auth+ 2:auth+"}, {true, ""}, {false, "1:auth- 2:auth-"}, {false, ""}, {true, "1:auth+ 2:auth+"}};
    for (const auto& [authority, hooks] : steps)
    {
        identity->SetAuthority(authority);
        EXPECT_EQ(Hooks(), hooks);
        EXPECT_EQ(identity->m_HoldsAuthority, authority);
    }
    // From the server: only for objects that allow client authority.
    NetworkIdentity* fixed = Networked("fixed", 1, false);
    // Cached so that an empty hook list below means the message was refused, not that there was no
    // behaviour to call.
    fixed->CacheBehaviours();
    fixed->ApplyAuthorityMessage(true);
    EXPECT_FALSE(fixed->m_HoldsAuthority);
    EXPECT_EQ(Hooks(), "");
    EXPECT_EQ(ErrorLines().size(), 1u);
    // This identity allows client authority and still holds it from the last step, so the same
    // kind of message is applied and the stop hooks run.
    identity->ApplyAuthorityMessage(false);
    EXPECT_EQ(Hooks(), "1:auth- 2:auth-");
}

// Becoming the local player runs the local hook and, if authority is newly gained, the authority
// hook, behaviour by behaviour. Authority already held gives no second authority hook. Clearing
// the player takes authority away, except in host mode, where the row expects it to stay.
TEST_F(NetworkIdentityTest, ALocalPlayerTakesAuthorityOnlyWhereAClientMayHoldIt)
{
    struct Case
    {
        bool clientAuthority;
        bool heldBefore;
        bool hostMode;
        const char* hooks;
        bool holdsAfterClear;
    };
    const Case cases[] = {
        {true, false, false, "1:local 1:auth+ 2:local 2:auth+", false},
        {true, true, false, "1:local 2:local", false},
        {false, false, false, "1:local 2:local", false},
        {true, false, true, "1:local 1:auth+ 2:local 2:auth+", true},
    };
    for (const Case& c : cases)
    {
        Fresh();
        // Has to follow Fresh(), which turns the flag off.
        NetworkServerState::s_HasLocalClient = c.hostMode;
        NetworkIdentity* identity = Networked("player", 2, c.clientAuthority);
        // Written directly, so no authority hook is recorded for what the object held before.
        identity->m_HoldsAuthority = c.heldBefore;
        identity->MakeLocalPlayer(3);
        EXPECT_TRUE(identity->m_IsLocalPlayerObject);
        EXPECT_EQ(identity->m_PlayerSlotId, 3);
        EXPECT_EQ(identity->m_HoldsAuthority, c.clientAuthority || c.heldBefore);
        EXPECT_EQ(Hooks(), c.hooks);
        identity->ClearLocalPlayer();
        EXPECT_FALSE(identity->m_IsLocalPlayerObject);
        // The last column alone is not enough: authority can only remain if the object had it
        // after becoming the player.
        EXPECT_EQ(identity->m_HoldsAuthority, c.holdsAfterClear && (c.clientAuthority || c.heldBefore));
    }
}

// The steps build on each other: the grant gives the crate an owner, which the following refusals
// and the revoke depend on. Reordering them changes the expected results.
TEST_F(NetworkIdentityTest, ClientAuthorityIsGrantedAndRevokedByTheRules)
{
    NetworkIdentity::set_clientAuthorityChanged(ClientAuthorityCallback::New<&Told>());
    SentRecord* first = Peer(1);
    SentRecord* second = Peer(2);
    NetworkIdentity* shared = Networked("crate", 1, true);
    NetworkIdentity* fixed = Networked("wall", 1, false);
    NetworkIdentity* player = Networked("player", 1, true);
    NetworkIdentity* idle = Networked("idle", 1, true);
    // The order gives the ids: shared is 1, fixed 2, player 3. The idle object is left out, so it
    // is not on the server and a grant for it is refused.
    for (NetworkIdentity* identity : {shared, fixed, player})
        identity->StartOnServer(false);
    // Gives the player object a player connection; the last step expects its authority not to be
    // revocable even by that connection.
    player->SetPlayerConnection(first, 0);
    // Drops the start hooks, so that the check at the end sees only what the grants and revokes
    // caused.
    Hooks();
    struct Step
    {
        const char* what;
        NetworkIdentity* identity;
        bool grant;
        SentRecord* connection;
        bool result;
        const char* sent;
    };
    const Step steps[] = {
        {"not allowed", fixed, true, first, false, ""},
        {"not on the server", idle, true, first, false, ""},
        {"no connection", shared, true, nullptr, false, ""},
        {"grant", shared, true, first, true, "15@0 id 1 +"},
        {"grant to the owner again", shared, true, first, true, "15@0 id 1 +"},
        {"grant to another", shared, true, second, false, ""},
        {"revoke by another", shared, false, second, false, ""},
        {"revoke", shared, false, first, true, "15@0 id 1 -"},
        {"revoke without owner", shared, false, first, false, ""},
        {"revoke a player's", player, false, first, false, ""},
    };
    for (const Step& s : steps)
    {
        // Errors and sends are counted per step, so both are emptied here. s_Told is left to grow,
        // because it is compared as a whole after the loop.
        ErrorLines().clear();
        s_Sent.clear();
        const bool result = s.grant ? s.identity->GrantClientAuthority(s.connection) : s.identity->RevokeClientAuthority(s.connection);
        EXPECT_EQ(result, s.result) << s.what;
        EXPECT_EQ(s_Sent.empty() ? std::string() : s_Sent.back(), s.sent) << s.what;
        // Tests the first character: an empty expected string means that nothing at all may be
        // sent, not even a message of another kind.
        EXPECT_EQ(s_Sent.size(), *s.sent ? 1u : 0u) << s.what;
        // A refusal logs exactly one error and a success none, so the expected result also gives
        // the expected count.
        EXPECT_EQ(ErrorLines().size(), s.result ? 0u : 1u) << s.what;
    }
    // Granting again to the owner succeeds and is reported again, hence two equal entries; the
    // refused steps do not reach the callback.
    EXPECT_EQ((std::vector<std::string>{"1 1 +", "1 1 +", "1 1 -"}), s_Told);
    // The server never held it (a client may): it takes it at the revoke.
    EXPECT_EQ(Hooks(), "1:auth+");
    EXPECT_TRUE(shared->m_HoldsAuthority);
    EXPECT_EQ(shared->m_AuthorityOwner, nullptr);
    // The crate was granted twice but revoked once, so the repeated grant must not have left an
    // entry behind.
    EXPECT_EQ(first->m_OwnedObjectIds->get_Count(), 0);
    // The server is not active: nothing is granted.
    NetworkServerState::s_Active = false;
    // The crate is on the server, allows client authority and has no owner, so the inactive server
    // is the only reason left for the refusal.
    EXPECT_FALSE(shared->GrantClientAuthority(first));
}

// Disposing a connection has to clear the owner on the objects it was granted, as well as drop its
// own set of owned ids.
TEST_F(NetworkIdentityTest, AGrantedObjectLosesItsOwnerWhenTheConnectionIsDisposed)
{
    SentRecord* peer = Peer(4);
    NetworkIdentity* crate = Networked("crate", 0, true);
    crate->StartOnServer(false);
    ASSERT_TRUE(crate->GrantClientAuthority(peer));
    EXPECT_EQ(crate->m_AuthorityOwner, peer);
    peer->Dispose();
    EXPECT_EQ(crate->m_AuthorityOwner, nullptr);
    EXPECT_EQ(peer->m_OwnedObjectIds, nullptr);
    // A second owner is taken, with an error.
    SentRecord* other = Peer(5);
    // Raises no error, because the dispose left the crate without an owner. Only the next call
    // replaces an existing owner, and it accounts for the single error line.
    crate->SetAuthorityOwner(peer);
    crate->SetAuthorityOwner(other);
    EXPECT_EQ(crate->m_AuthorityOwner, other);
    EXPECT_EQ(ErrorLines().size(), 1u);
}

// A reset needs RequestReset first; without it ResetIfRequested leaves everything in place. What
// the object got at run time goes back to unassigned, while the scene id, the template id and the
// permission for client authority are kept.
TEST_F(NetworkIdentityTest, AResetReturnsTheIdentityToUnassignedOnlyWhenAsked)
{
    NetworkIdentity* identity = Networked("box", 1, true);
    identity->m_SceneObjectId = NetworkSceneObjectId{9};
    identity->SetRuntimeAssetId(NetworkAssetId::FromHex(sr::Str("0a")));
    identity->StartOnServer(false);
    identity->MakeLocalPlayer(2);
    identity->SetPlayerConnection(Peer(1), 2);
    identity->ResetIfRequested();
    EXPECT_EQ(identity->m_ObjectId.m_Value, 1u);
    EXPECT_EQ(identity->m_PlayerSlotId, 2);
    identity->RequestReset();
    identity->ResetIfRequested();
    EXPECT_EQ(identity->m_ObjectId.m_Value, 0u);
    // -1 is the unassigned slot, since 0 is a valid player slot.
    EXPECT_EQ(identity->m_PlayerSlotId, -1);
    EXPECT_FALSE(identity->m_OnServer || identity->m_OnClient || identity->m_HoldsAuthority || identity->m_IsLocalPlayerObject);
    EXPECT_EQ(identity->m_PlayerConnection, nullptr);
    // Back to null, so the behaviours have to be cached again before they are used.
    EXPECT_EQ(identity->m_Behaviours, nullptr);
    EXPECT_EQ(identity->m_SceneObjectId.m_Value, 9u);
    EXPECT_TRUE(identity->m_PrefabAssetId.Equals(NetworkAssetId::FromHex(sr::Str("0a"))));
    EXPECT_TRUE(identity->m_ClientAuthorityAllowed);
    // A template id once set stays; the same one again is no conflict.
    identity->SetRuntimeAssetId(NetworkAssetId::FromHex(sr::Str("0b")));
    identity->SetRuntimeAssetId(NetworkAssetId::FromHex(sr::Str("0a")));
    EXPECT_TRUE(identity->m_PrefabAssetId.Equals(NetworkAssetId::FromHex(sr::Str("0a"))));
    // One warning for the attempt to change 0a to 0b; setting 0a once more adds none.
    EXPECT_EQ(WarningLines().size(), 1u);
    // An id of 0 takes the object off the server.
    identity->StartOnServer(false);
    identity->AssignObjectId(NetworkObjectId{0});
    EXPECT_FALSE(identity->m_OnServer);
}

TEST_F(NetworkIdentityTest, DestroyingTheComponentOnAnActiveServerDestroysTheNetworkedObject)
{
    NetworkIdentity* identity = Networked("box", 2);
    identity->StartOnServer(false);
    SentRecord* watcher = Peer(3);
    // Observation is recorded on both sides: the identity lists the connection and its id, and the
    // connection lists the identity. The test fills all three by hand and then expects the
    // destruction to empty both ends.
    identity->m_Observers->Add(watcher);
    identity->m_ObserverConnectionIds->Add(3);
    watcher->AddObserved(identity);
    Hooks();
    identity->OnDestroy();
    EXPECT_EQ(Hooks(), "1:destroy 2:destroy");
    EXPECT_FALSE(identity->m_OnServer);
    EXPECT_EQ(NetworkServerState::FindSpawned(NetworkObjectId{1}), nullptr);
    EXPECT_EQ(identity->m_Observers->get_Count(), 0);
    EXPECT_EQ(watcher->m_ObservedObjects->get_Count(), 0);
    // Not on the server (any more): nothing.
    identity->OnDestroy();
    EXPECT_EQ(Hooks(), "");
}

// A player slot sits in the list at the index equal to its id. Setting slot 3 after slot 0 fills 1
// and 2 with entries of id -1, and removing slot 0 leaves such an entry in its place, so the list
// does not shrink and slot 3 keeps its index.
TEST_F(NetworkIdentityTest, AConnectionKeepsItsPlayerSlotsByTheirIds)
{
    NetworkConnection* connection = Peer(1);
    NetworkIdentity* hero = Networked("hero", 0);
    GameObject* bare = NewObject("bare");
    struct Step
    {
        // The object is used by 's' steps only; 'r' rows pass null.
        char op; // s: set, r: remove
        int16_t id;
        GameObject* object;
        size_t errors;
        std::vector<int16_t> slots; // the list after the step
    };
    const Step steps[] = {
        {'s', 0, hero->get_gameObject(), 0, {0}},
        {'s', 3, bare, 0, {0, -1, -1, 3}},
        {'r', 4, nullptr, 1, {0, -1, -1, 3}},
        {'r', -1, nullptr, 1, {0, -1, -1, 3}},
        {'r', 1, nullptr, 1, {0, -1, -1, 3}},
        {'r', 0, nullptr, 0, {-1, -1, -1, 3}},
    };
    // All steps act on the same connection, so the expected list includes what earlier steps left.
    // Removing past the end, at -1 or at an empty entry logs an error and changes nothing.
    for (const Step& s : steps)
    {
        ErrorLines().clear();
        if (s.op == 's')
            connection->SetPlayerSlot(sr::New<NetworkPlayerSlot>(s.object, s.id));
        else
            connection->RemovePlayerSlot(s.id);
        std::vector<int16_t> slots;
        for (int32_t i = 0; i < connection->m_PlayerSlots->get_Count(); ++i)
            slots.push_back(connection->m_PlayerSlots->get_Item(i)->m_PlayerSlotId);
        EXPECT_EQ(slots, s.slots) << s.op << s.id;
        EXPECT_EQ(ErrorLines().size(), s.errors) << s.op << s.id;
    }
    NetworkPlayerSlot* found = nullptr;
    EXPECT_TRUE(connection->GetPlayerSlot(3, found));
    EXPECT_EQ(found->m_GameObject, bare);
    // An object without an identity can still fill a slot; validity depends on neither the
    // identity nor an object id, and the text then shows "(none)".
    EXPECT_EQ(found->m_Identity, nullptr);
    EXPECT_TRUE(found->IsValid());
    EXPECT_EQ(sr::ToUtf8(found->ToString()), "player slot 3, object id (none), object bare");
    // Covers a removed slot, a filler entry, an index past the end and a negative one. The output
    // must be set to null on failure, since it still points at slot 3 before the loop.
    for (int16_t missing : {0, 1, 4, -1})
    {
        EXPECT_FALSE(connection->GetPlayerSlot(missing, found)) << missing;
        EXPECT_EQ(found, nullptr);
    }
    auto* heroSlot = sr::New<NetworkPlayerSlot>(hero->get_gameObject(), int16_t(0));
    EXPECT_EQ(heroSlot->m_Identity, hero);
    // The hero has an identity but was never started, so its id prints as 0 rather than "(none)".
    EXPECT_EQ(sr::ToUtf8(heroSlot->ToString()), "player slot 0, object id 0, object hero");
    EXPECT_FALSE(sr::New<NetworkPlayerSlot>()->IsValid());
}

TEST_F(NetworkIdentityTest, AConnectionForgetsWhatItObservedAndOwned)
{
    SentRecord* connection = Peer(6);
    NetworkIdentity* a = Networked("a", 0, true);
    NetworkIdentity* b = Networked("b", 0, true);
    a->StartOnServer(false);
    b->StartOnServer(false);
    // Removing from a connection that has owned nothing must not create the set, which stays null
    // until the first AddOwnedObject.
    connection->RemoveOwnedObject(a);
    EXPECT_EQ(connection->m_OwnedObjectIds, nullptr);
    connection->AddOwnedObject(a);
    connection->AddOwnedObject(b);
    connection->RemoveOwnedObject(a);
    EXPECT_FALSE(connection->m_OwnedObjectIds->Contains(a->m_ObjectId));
    EXPECT_TRUE(connection->m_OwnedObjectIds->Contains(b->m_ObjectId));
    for (NetworkIdentity* identity : {a, b})
    {
        identity->m_Observers->Add(connection);
        identity->m_ObserverConnectionIds->Add(6);
        connection->AddObserved(identity);
    }
    // A duplicate: the count has to stay at 2.
    connection->AddObserved(a);
    EXPECT_EQ(connection->m_ObservedObjects->get_Count(), 2);
    connection->RemoveObserved(a, true);
    EXPECT_EQ(connection->m_ObservedObjects->get_Count(), 1);
    // Unlike the single removal above, this also takes the connection out of the observer list and
    // id set of what it still observes, here only b.
    connection->ForgetAllObserved();
    EXPECT_EQ(connection->m_ObservedObjects->get_Count(), 0);
    EXPECT_EQ(b->m_Observers->get_Count(), 0);
    EXPECT_FALSE(b->m_ObserverConnectionIds->Contains(6));
    // a was dropped by the connection alone; it still lists the connection.
    EXPECT_EQ(a->m_Observers->get_Count(), 1);
}

TEST_F(NetworkIdentityTest, ABehaviourReportsItsChannelOnceItsIntervalHasPassedWithValuesDirty)
{
    NetworkIdentity* identity = Networked("box", 1);
    Recorder* behaviour = BehaviourOf(identity, 0);
    behaviour->m_Channel = 2;
    // Whichever clock the process's tests installed: it stands still between calls.
    const float now = Time::get_time();
    struct Case
    {
        float elapsed;
        uint32_t dirty;
        int32_t channel;
    };
    const Case cases[] = {{0.05f, 1, -1}, {0.2f, 0, -1}, {0.2f, 4, 2}, {0.09f, 5, -1}, {1.0f, 0x80000000u, 2}};
    for (const Case& c : cases)
    {
        // Simulates the elapsed time: for 0.2 the last send is placed 0.2 seconds before the fixed
        // clock value.
        behaviour->m_LastSendTime = now - c.elapsed;
        // Each row starts without bits, so that those of the previous row cannot make it dirty.
        behaviour->m_DirtyBits = 0;
        behaviour->SetDirtyBit(c.dirty);
        EXPECT_EQ(behaviour->DirtyChannel(), c.channel) << c.elapsed << " " << c.dirty;
    }
    behaviour->SetDirtyBit(3);
    // Clearing also stamps the send time with the current clock, which starts the interval anew.
    // The exact float comparison below works because the clock does not move.
    behaviour->ClearAllDirtyBits();
    EXPECT_EQ(behaviour->m_DirtyBits, 0u);
    EXPECT_EQ(behaviour->m_LastSendTime, now);
    EXPECT_EQ(behaviour->get_Identity(), identity);
    EXPECT_EQ(behaviour->get_objectId().m_Value, 0u);
    // A behaviour on an object without identity says so.
    Recorder* stray = Attach<Recorder>(NewObject("stray"));
    EXPECT_EQ(stray->get_Identity(), nullptr);
    EXPECT_EQ(ErrorLines().size(), 1u);
}

// A player is found by the object in a slot whose id is valid; the connection comes back through
// the second argument. After a full search without a match that argument holds the last connection
// looked at, here the remote one, so only the returned bool tells whether the player was found.
TEST_F(NetworkIdentityTest, AConnectionArrayFindsTheConnectionOfAPlayer)
{
    auto* array = sr::New<NetworkConnectionArray>();
    SentRecord* remote = Peer(0);
    SentRecord* local = Peer(0);
    array->Add(1, remote);
    array->AddLocal(local);
    GameObject* hero = NewObject("hero");
    GameObject* guest = NewObject("guest");
    GameObject* gone = NewObject("gone");
    GameObject* stranger = NewObject("stranger");
    remote->SetPlayerSlot(sr::New<NetworkPlayerSlot>(hero, int16_t(2)));
    remote->SetPlayerSlot(sr::New<NetworkPlayerSlot>(gone, int16_t(0)));
    // The slot entry stays in the list with id -1, so the search has to pass over it.
    remote->RemovePlayerSlot(0);
    local->SetPlayerSlot(sr::New<NetworkPlayerSlot>(guest, int16_t(0)));
    // An entry that is no player, though it names an object.
    GameObject* ghost = NewObject("ghost");
    remote->m_PlayerSlots->Add(sr::New<NetworkPlayerSlot>(ghost, int16_t(-1)));
    struct Case
    {
        GameObject* player;
        bool found;
        NetworkConnection* connection;
    };
    const Case cases[] = {
        {hero, true, remote},
        {guest, true, local},
        {gone, false, remote},
        {ghost, false, remote},
        {stranger, false, remote},
        {nullptr, false, nullptr},
    };
    for (const Case& c : cases)
    {
        // Starts as the local connection, so the remote and null results in the table can only
        // come from the call itself.
        NetworkConnection* connection = local;
        EXPECT_EQ(array->ContainsPlayer(c.player, connection), c.found);
        EXPECT_EQ(connection, c.connection);
    }
}

// A reference goes out as the compact object id, with 0 for none. Ids up to 240 fit in one byte,
// so 7 is written as 7, while 300 is 240 + 60 and becomes 241, 60.
TEST_F(NetworkIdentityTest, ReferencesToNetworkedObjectsAreWrittenAsTheirObjectIds)
{
    NetworkIdentity* near = Networked("near", 0);
    near->m_ObjectId = NetworkObjectId{7};
    NetworkIdentity* far = Networked("far", 0);
    far->m_ObjectId = NetworkObjectId{300};
    GameObject* plain = NewObject("plain");
    auto* nearTransform = Attach<Transform>(near->get_gameObject());
    auto* plainTransform = Attach<Transform>(plain);
    // Never bound to an engine object: as good as destroyed.
    auto* gone = sr::New<NetworkIdentity>();
    // The id is set so that a 0 in the output proves the destroyed state was checked before the id
    // was used.
    gone->m_ObjectId = NetworkObjectId{9};
    using Wire = std::vector<uint8_t>;
    struct Case
    {
        const char* what;
        // Gives the three write methods one signature, so they fit in one table. The lambdas below
        // cast without a check, so a row's value must have the type its writer expects.
        void (*write)(NetworkWriter*, System::Object*);
        System::Object* value;
        Wire bytes;
        // Null is an ordinary value and gives no warning; a live object or transform without an
        // identity cannot be referred to and gives one.
        size_t warnings;
    };
    auto identity = [](NetworkWriter* w, System::Object* v) { w->WriteIdentityRef(static_cast<NetworkIdentity*>(v)); };
    auto object = [](NetworkWriter* w, System::Object* v) { w->WriteGameObjectRef(static_cast<GameObject*>(v)); };
    auto transform = [](NetworkWriter* w, System::Object* v) { w->WriteTransformRef(static_cast<Transform*>(v)); };
    const Case cases[] = {
        {"identity", identity, near, {7}, 0},
        {"identity past one byte", identity, far, {241, 60}, 0},
        {"no identity", identity, nullptr, {0}, 0},
        {"destroyed identity", identity, gone, {0}, 0},
        {"game object", object, far->get_gameObject(), {241, 60}, 0},
        {"game object without identity", object, plain, {0}, 1},
        {"no game object", object, nullptr, {0}, 0},
        {"transform", transform, nearTransform, {7}, 0},
        {"transform without identity", transform, plainTransform, {0}, 1},
        {"no transform", transform, nullptr, {0}, 0},
    };
    for (const Case& c : cases)
    {
        WarningLines().clear();
        auto* writer = sr::New<NetworkWriter>();
        c.write(writer, c.value);
        sr::Array<uint8_t>* bytes = writer->CopyWrittenBytes();
        EXPECT_EQ(Wire(bytes->data(), bytes->data() + bytes->get_Length()), c.bytes) << c.what;
        EXPECT_EQ(WarningLines().size(), c.warnings) << c.what;
    }
}

TEST_F(NetworkIdentityTest, TheEngineStartUpRegistersThePackage)
{
    // The image is only the place to look in; the class lookups below are what show that the
    // package was registered.
    sr::Image* image = sr::GetOrCreateImage(kNetworkingModuleAssembly);
    for (const char* name : {"NetworkIdentity", "NetworkBehaviour", "NetworkConnection", "NetworkPlayerSlot", "NetworkWriter"})
        EXPECT_NE(sr::FindClass(image, "SedgeEngine.Networking", name), nullptr) << name;
}
}
}
