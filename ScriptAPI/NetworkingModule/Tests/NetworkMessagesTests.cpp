// Built-in messages: their payloads byte for byte, the round trip of every
// one, and what a peer's damaged payload does to them.
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ScriptAPI/NetworkingModule/Tests/NetworkingTestSupport.h"

namespace NetworkMessagesTests
{
namespace
{
using namespace SedgeEngine;
using namespace SedgeEngine::Networking;
using Wire = std::vector<uint8_t>;

// Serializes straight into a fresh writer, with no BeginMessage or EndMessage around it, so the
// result holds the message's fields alone. The copy into a vector lets tests compare, cut and
// alter the bytes freely.
Wire Payload(NetworkMessageBase* message)
{
    NetworkWriter* writer = sr::New<NetworkWriter>();
    message->Serialize(writer);
    Bytes* bytes = writer->CopyWrittenBytes();
    return Wire(bytes->data(), bytes->data() + bytes->get_Length());
}

// The array is exactly as long as the wire bytes, so a read past the last of them also goes past
// the reader's end.
NetworkReader* Over(const Wire& wire)
{
    Bytes* bytes = Bytes::New(intptr_t(wire.size()));
    std::copy(wire.begin(), wire.end(), bytes->data());
    return sr::New<NetworkReader>(bytes);
}

Bytes* B(const std::string& text)
{
    Bytes* bytes = Bytes::New(intptr_t(text.size()));
    std::copy(text.begin(), text.end(), bytes->data());
    return bytes;
}

// Null gets a text of its own, so a comparison through Fields notices when a null array comes back
// empty or the reverse.
std::string S(Bytes* bytes) { return bytes ? std::string(bytes->data(), bytes->data() + bytes->get_Length()) : "<null>"; }

// Connection 0 makes the peer a host. With an empty list m_Players stays null instead of pointing
// to an empty array, which matters for the round trip: a count of 0 is read back as null, and
// Fields prints null differently from an empty list.
PeerDescriptionMessage* Peer(int32_t connection, const char* address, std::vector<PeerPlayerEntry> players)
{
    PeerDescriptionMessage* peer = sr::New<PeerDescriptionMessage>();
    peer->m_ConnectionId = connection;
    peer->m_Address = sr::Str(address);
    peer->m_Port = 7777;
    peer->m_IsHost = connection == 0;
    peer->m_IsYou = true;
    if (!players.empty())
    {
        peer->m_Players = sr::Array<PeerPlayerEntry>::New(intptr_t(players.size()));
        std::copy(players.begin(), players.end(), peer->m_Players->data());
    }
    return peer;
}

// A message's fields as one text, to compare a message with its copy.
std::string Fields(NetworkMessageBase* m)
{
    auto id = [](NetworkObjectId id) { return std::to_string(id.m_Value); };
    auto vec = [](Vector3 v) { return std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z); };
    // The first cast that succeeds picks the text. A type added to Kinds needs a branch here as
    // well, or both sides give the empty string of the last line and compare equal whatever they
    // hold.
    if (auto* t = sr::As<TextMessage>(m))
        return sr::ToUtf8(t->m_Value);
    if (auto* n = sr::As<NumberMessage>(m))
        return std::to_string(n->m_Value);
    if (auto* e = sr::As<ErrorCodeMessage>(m))
        return std::to_string(e->m_Code);
    if (auto* j = sr::As<PlayerJoinMessage>(m))
        return std::to_string(j->m_PlayerSlotId) + " " + S(j->m_Data) + " " + std::to_string(j->m_Size);
    if (auto* l = sr::As<PlayerLeaveMessage>(m))
        return std::to_string(l->m_PlayerSlotId);
    if (auto* a = sr::As<PeerAuthorityChangeMessage>(m))
        return std::to_string(a->m_ConnectionId) + " " + id(a->m_ObjectId) + " " + std::to_string(a->m_HasAuthority);
    if (auto* p = sr::As<PeerDescriptionMessage>(m))
    {
        std::string text = sr::ToUtf8(p->ToString());
        if (!p->m_Players)
            return text + " no players";
        for (int32_t i = 0; i < p->m_Players->get_Length(); ++i)
            text += " " + id((*p->m_Players)[i].m_ObjectId) + "/" + std::to_string((*p->m_Players)[i].m_PlayerSlotId);
        return text;
    }
    if (auto* r = sr::As<PeerRosterMessage>(m))
    {
        std::string text = std::to_string(r->m_OldServerConnectionId);
        for (int32_t i = 0; i < r->m_Peers->get_Length(); ++i)
            text += " [" + Fields((*r->m_Peers)[i]) + "]";
        return text;
    }
    if (auto* j = sr::As<PlayerRejoinMessage>(m))
        return std::to_string(j->m_OldConnectionId) + " " + std::to_string(j->m_PlayerSlotId) + " " + id(j->m_ObjectId) + " " +
               S(j->m_Data) + " " + std::to_string(j->m_Size);
    // Of the rotation only x and w are shown, the two parts the sample in Kinds sets. The round
    // trip still covers y and z where it compares the payload written again.
    if (auto* s = sr::As<SpawnPrefabMessage>(m))
        return id(s->m_ObjectId) + " " + sr::ToUtf8(s->m_AssetId.ToString()) + " " + vec(s->m_Position) + " " + S(s->m_Payload) +
               " " + std::to_string(s->m_Rotation.x) + "," + std::to_string(s->m_Rotation.w);
    if (auto* s = sr::As<SpawnSceneObjectMessage>(m))
        return id(s->m_ObjectId) + " " + std::to_string(s->m_SceneId.m_Value) + " " + vec(s->m_Position) + " " + S(s->m_Payload);
    if (auto* s = sr::As<SpawnPhaseMessage>(m))
        return std::to_string(s->m_State);
    if (auto* g = sr::As<ObjectGoneMessage>(m))
        return id(g->m_ObjectId);
    if (auto* o = sr::As<PlayerOwnershipMessage>(m))
        return id(o->m_ObjectId) + " " + std::to_string(o->m_PlayerSlotId);
    if (auto* a = sr::As<AuthorityGrantMessage>(m))
        return id(a->m_ObjectId) + " " + std::to_string(a->m_HasAuthority);
    if (auto* f = sr::As<ForcedPlacementMessage>(m))
        return id(f->m_ObjectId) + " " + S(f->m_Payload) + " " + std::to_string(f->m_Teleport) + " " + std::to_string(f->m_Time);
    if (auto* a = sr::As<AnimatorStateMessage>(m))
        return id(a->m_ObjectId) + " " + std::to_string(a->m_StateHash) + " " + std::to_string(a->m_NormalizedTime) + " " +
               S(a->m_Parameters);
    if (auto* a = sr::As<AnimatorParamsMessage>(m))
        return id(a->m_ObjectId) + " " + S(a->m_Parameters);
    if (auto* a = sr::As<AnimatorTriggerFiredMessage>(m))
        return id(a->m_ObjectId) + " " + std::to_string(a->m_TriggerHash);
    if (auto* l = sr::As<LobbySlotReadyMessage>(m))
        return std::to_string(l->m_Slot) + " " + std::to_string(l->m_Ready);
    if (auto* t = sr::As<ScriptChannelTableMessage>(m))
    {
        std::string text;
        for (int32_t i = 0; i < t->m_Entries->get_Length(); ++i)
            text += sr::ToUtf8((*t->m_Entries)[i]->m_ScriptName) + ":" + std::to_string((*t->m_Entries)[i]->m_Channel) + " ";
        return text;
    }
    return "";
}

struct Kind
{
    const char* name;
    // A message with every field set, and a fresh one to read into.
    std::function<NetworkMessageBase*()> filled;
    std::function<NetworkMessageBase*()> empty;
};

// Several values sit at the edges of the encodings: 241 is the first compact integer that takes
// two bytes, and 70000 lies above 67823, the most that marker 249 with two bytes can reach (2288 +
// 65535).
std::vector<Kind> Kinds()
{
    // The spawn prefab factory copies this lambda through [=]. The factory runs after Kinds has
    // returned, when a reference to the local would dangle.
    auto asset = [] { return NetworkAssetId::FromHex(sr::Str("0102030405060708090a0b0c0d0e0f10")); };
    return {
        {"text", [] { return sr::New<TextMessage>(sr::Str("level \xC3\xA9")); }, [] { return sr::New<TextMessage>(); }},
        {"number", [] { return sr::New<NumberMessage>(-5); }, [] { return sr::New<NumberMessage>(); }},
        {"error code", [] { auto* m = sr::New<ErrorCodeMessage>(); m->m_Code = 70000; return m; }, [] { return sr::New<ErrorCodeMessage>(); }},
        {"player join", [] { auto* m = sr::New<PlayerJoinMessage>(); m->m_PlayerSlotId = 3; m->m_Data = B("abcdef"); m->m_Size = 4; return m; },
            [] { return sr::New<PlayerJoinMessage>(); }},
        {"player leave", [] { auto* m = sr::New<PlayerLeaveMessage>(); m->m_PlayerSlotId = -1; return m; }, [] { return sr::New<PlayerLeaveMessage>(); }},
        {"peer authority", [] { auto* m = sr::New<PeerAuthorityChangeMessage>(); m->m_ConnectionId = 300; m->m_ObjectId = {70000}; m->m_HasAuthority = true; return m; },
            [] { return sr::New<PeerAuthorityChangeMessage>(); }},
        {"peer", [] { return Peer(2, "10.0.0.2", {{{5}, 0}, {{6}, 1}, {{70000}, -1}}); }, [] { return sr::New<PeerDescriptionMessage>(); }},
        {"roster", [] {
             auto* m = sr::New<PeerRosterMessage>();
             m->m_OldServerConnectionId = 9;
             m->m_Peers = sr::Array<PeerDescriptionMessage*>::New(2);
             (*m->m_Peers)[0] = Peer(0, "host", {});
             (*m->m_Peers)[1] = Peer(4, "peer", {{{8}, 2}});
             return m;
         }, [] { return sr::New<PeerRosterMessage>(); }},
        {"rejoin", [] { auto* m = sr::New<PlayerRejoinMessage>(); m->m_OldConnectionId = 3; m->m_PlayerSlotId = 2; m->m_ObjectId = {12}; m->m_Data = B("xyz"); m->m_Size = 3; return m; },
            [] { return sr::New<PlayerRejoinMessage>(); }},
        {"spawn prefab", [=] {
             auto* m = sr::New<SpawnPrefabMessage>();
             m->m_ObjectId = {42};
             m->m_AssetId = asset();
             m->m_Position = {1, 2, 3};
             m->m_Payload = B("state");
             m->m_Rotation = {0.5f, 0, 0, 0.75f};
             return m;
         }, [] { return sr::New<SpawnPrefabMessage>(); }},
        {"spawn scene object", [] {
             auto* m = sr::New<SpawnSceneObjectMessage>();
             m->m_ObjectId = {43};
             m->m_SceneId = {2500};
             m->m_Position = {-1, 0, 9};
             m->m_Payload = B("");
             return m;
         }, [] { return sr::New<SpawnSceneObjectMessage>(); }},
        {"spawn phase", [] { auto* m = sr::New<SpawnPhaseMessage>(); m->m_State = SpawnPhaseMessage::kComplete; return m; }, [] { return sr::New<SpawnPhaseMessage>(); }},
        {"object gone", [] { auto* m = sr::New<ObjectGoneMessage>(); m->m_ObjectId = {241}; return m; }, [] { return sr::New<ObjectGoneMessage>(); }},
        {"ownership", [] { auto* m = sr::New<PlayerOwnershipMessage>(); m->m_ObjectId = {1}; m->m_PlayerSlotId = 7; return m; }, [] { return sr::New<PlayerOwnershipMessage>(); }},
        {"authority", [] { auto* m = sr::New<AuthorityGrantMessage>(); m->m_ObjectId = {2}; m->m_HasAuthority = true; return m; }, [] { return sr::New<AuthorityGrantMessage>(); }},
        {"placement", [] { auto* m = sr::New<ForcedPlacementMessage>(); m->m_ObjectId = {3}; m->m_Payload = B("pose"); m->m_Teleport = true; m->m_Time = 123456; return m; },
            [] { return sr::New<ForcedPlacementMessage>(); }},
        {"animator state", [] { auto* m = sr::New<AnimatorStateMessage>(); m->m_ObjectId = {4}; m->m_StateHash = -7; m->m_NormalizedTime = 0.25f; m->m_Parameters = B("p"); return m; },
            [] { return sr::New<AnimatorStateMessage>(); }},
        {"animator params", [] { auto* m = sr::New<AnimatorParamsMessage>(); m->m_ObjectId = {5}; m->m_Parameters = B("params"); return m; }, [] { return sr::New<AnimatorParamsMessage>(); }},
        {"animator trigger", [] { auto* m = sr::New<AnimatorTriggerFiredMessage>(); m->m_ObjectId = {6}; m->m_TriggerHash = 99999; return m; },
            [] { return sr::New<AnimatorTriggerFiredMessage>(); }},
        {"lobby ready", [] { auto* m = sr::New<LobbySlotReadyMessage>(); m->m_Slot = 3; m->m_Ready = true; return m; }, [] { return sr::New<LobbySlotReadyMessage>(); }},
        {"channels", [] {
             auto* m = sr::New<ScriptChannelTableMessage>();
             m->m_Entries = sr::Array<ScriptChannelEntry*>::New(2);
             for (int i = 0; i < 2; ++i)
             {
                 auto* entry = sr::New<ScriptChannelEntry>();
                 entry->m_ScriptName = sr::Str(i ? "Mover" : "Shooter");
                 entry->m_Channel = uint8_t(i + 1);
                 (*m->m_Entries)[i] = entry;
             }
             return m;
         }, [] { return sr::New<ScriptChannelTableMessage>(); }},
    };
}

using NetworkMessagesTest = NetworkingTests::NetworkingTest;
using NetworkingTests::ErrorLines;
}

// Equal fields alone would miss what Fields does not print and bytes that nobody read, so the
// reader's end position and the payload written again are compared too.
TEST_F(NetworkMessagesTest, EveryMessageReadsBackWhatItWrote)
{
    // What changes on the way: the error code keeps 16 bits, a join keeps the bytes its size named.
    const std::map<std::string, std::string> changed = {{"error code", "4464"}, {"player join", "3 abcd 4"}};
    for (const Kind& kind : Kinds())
    {
        NetworkMessageBase* sent = kind.filled();
        const Wire payload = Payload(sent);
        NetworkReader* reader = Over(payload);
        NetworkMessageBase* received = kind.empty();
        received->Deserialize(reader);
        // Error code 70000 loses 65536 and arrives as 4464. The join carries six bytes but names a
        // size of 4, so it arrives as abcd with size 4. Kinds not in the map must come back
        // unchanged.
        const auto found = changed.find(kind.name);
        EXPECT_EQ(Fields(received), found == changed.end() ? Fields(sent) : found->second) << kind.name;
        EXPECT_EQ(reader->get_Position(), payload.size()) << kind.name;
        // The copy writes the same payload again.
        if (found == changed.end())
        {
            EXPECT_EQ(Payload(received), payload) << kind.name;
        }
    }
}

// The expected lists fix the wire format itself, which the round trip cannot: a change made alike
// in Serialize and Deserialize would pass there and fail here. Such a change also keeps peers with
// the old layout from reading the message.
TEST_F(NetworkMessagesTest, PayloadsAreTheFieldsInWireOrder)
{
    struct Case
    {
        const char* name;
        std::function<NetworkMessageBase*()> make;
        Wire bytes;
    };
    // Compact integers take one byte up to 240. From 241 the first byte also holds part of the
    // value: 300 - 240 = 60 gives 241, 60. From 2288 marker 249 comes before two bytes, high byte
    // first: 7777 - 2288 = 5489, or 0x1571. Slot -1 goes as the unsigned 4294967295, marker 251
    // and four bytes of 255. Fixed 16-bit fields are the other way round, low byte first: slot
    // 0x0102 of the leave message gives 2, 1.
    const Case cases[] = {
        {"number 240", [] { return sr::New<NumberMessage>(240); }, {240}},
        {"number 241", [] { return sr::New<NumberMessage>(241); }, {241, 1}},
        {"number 2,288", [] { return sr::New<NumberMessage>(2288); }, {249, 0, 0}},
        {"null text", [] { return sr::New<TextMessage>(); }, {0, 0}},
        {"join without data", [] { auto* m = sr::New<PlayerJoinMessage>(); m->m_PlayerSlotId = 1; m->m_Size = 5; return m; }, {1, 0, 0, 0}},
        {"leave", [] { auto* m = sr::New<PlayerLeaveMessage>(); m->m_PlayerSlotId = 0x0102; return m; }, {2, 1}},
        {"ownership of slot -1", [] { auto* m = sr::New<PlayerOwnershipMessage>(); m->m_ObjectId = {300}; m->m_PlayerSlotId = -1; return m; },
            {241, 60, 251, 255, 255, 255, 255}},
        {"peer without players", [] { return Peer(1, "a", {}); }, {1, 1, 0, 'a', 249, 0x15, 0x71, 0, 1, 0}},
        {"lobby", [] { auto* m = sr::New<LobbySlotReadyMessage>(); m->m_Slot = 9; return m; }, {9, 0}},
        {"set ready", [] { return sr::New<SetReadyMessage>(); }, {}},
        {"placement", [] { auto* m = sr::New<ForcedPlacementMessage>(); m->m_ObjectId = {1}; m->m_Time = 2; return m; }, {1, 0, 0, 0, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Payload(c.make()), c.bytes) << c.name;

    // Read back: no data is an empty array of size 0; no players is no list.
    auto* join = sr::New<PlayerJoinMessage>();
    // The same four bytes that a join with null data and a size of 5 wrote above: slot 1, then a
    // count of 0. Neither the null nor the 5 survives the trip, so the receiver cannot tell
    // missing data from empty data.
    join->Deserialize(Over({1, 0, 0, 0}));
    ASSERT_NE(join->m_Data, nullptr);
    EXPECT_EQ(join->m_Data->get_Length(), 0);
    EXPECT_EQ(join->m_Size, 0);
    auto* peer = sr::New<PeerDescriptionMessage>();
    // The bytes in order: connection 1, address length 1 in two bytes, the letter a, port 7777 in
    // three bytes, not host, is you, and a player count of 0. That count gives a null m_Players,
    // so code that walks the list has to test for null first, as Fields does.
    peer->Deserialize(Over({1, 1, 0, 'a', 249, 0x15, 0x71, 0, 1, 0}));
    EXPECT_EQ(peer->m_Players, nullptr);
    EXPECT_EQ(peer->m_Port, 7777);
}

// The rotation is the last 16 bytes of the payload, four floats, and may be absent. The sent w is
// 1, so a w of 0 after reading shows that the rotation was not taken from the wire.
TEST_F(NetworkMessagesTest, ASpawnsRotationIsReadOnlyWhenItArrived)
{
    auto* sent = sr::New<SpawnPrefabMessage>();
    sent->m_ObjectId = {1};
    sent->m_Payload = B("");
    sent->m_Rotation = {0, 0, 0, 1};
    Wire payload = Payload(sent);
    struct Case
    {
        size_t cut;
        float w;
    };
    // Whole; without the rotation; with part of it (the rest is not read).
    for (const Case c : {Case{0, 1}, Case{16, 0}, Case{8, 0}})
    {
        auto* received = sr::New<SpawnPrefabMessage>();
        NetworkReader* reader = Over(Wire(payload.begin(), payload.end() - long(c.cut)));
        received->Deserialize(reader);
        EXPECT_EQ(received->m_Rotation.w, c.w) << c.cut;
        ASSERT_NE(received->m_Payload, nullptr);
        EXPECT_EQ(received->m_Payload->get_Length(), 0);
    }
    // Bytes beyond the message in a larger receive buffer are not its rotation.
    Bytes* buffer = Bytes::New(intptr_t(payload.size() + 100));
    std::copy(payload.begin(), payload.end() - 16, buffer->data());
    auto* received = sr::New<SpawnPrefabMessage>();
    // The second argument is the number of bytes received. The buffer goes on for 116 bytes beyond
    // it (the 16 left out and 100 more), so what has arrived is a question for the reader and not
    // for the array's length.
    received->Deserialize(sr::New<NetworkReader>(buffer, uint32_t(payload.size() - 16)));
    EXPECT_EQ(received->m_Rotation.w, 0);
}

TEST_F(NetworkMessagesTest, ListsTooLongOrMissingAreNotSent)
{
    ErrorLines().clear();
    auto* table = sr::New<ScriptChannelTableMessage>();
    NetworkWriter* writer = sr::New<NetworkWriter>();
    EXPECT_TRUE(CoreModuleTests::Raises<System::NullReferenceException>([&] { table->Serialize(writer); }));
    auto* roster = sr::New<PeerRosterMessage>();
    EXPECT_TRUE(CoreModuleTests::Raises<System::NullReferenceException>([&] { roster->Serialize(writer); }));

    // 65,536 entries cannot be counted in 16 bits: the writer is marked, nothing of the list is written.
    table->m_Entries = sr::Array<ScriptChannelEntry*>::New(65536);
    auto* entry = sr::New<ScriptChannelEntry>();
    for (int32_t i = 0; i < 65536; ++i)
        (*table->m_Entries)[i] = entry;
    writer->BeginMessage(int16_t(NetworkMessageType::ScriptChannelTable));
    // Cut to 16 bits, 65536 would become 0, and the peer would take a full table for an empty one.
    // The largest count that fits is 65535.
    table->Serialize(writer);
    writer->EndMessage();
    EXPECT_TRUE(writer->get_Overflowed());
    // The four bytes belong to the framing of the message; not even a count follows them. They
    // also show that nothing is left of the two calls that raised.
    EXPECT_EQ(writer->get_Position(), 4);
    ASSERT_EQ(ErrorLines().size(), 1u);
    EXPECT_NE(ErrorLines()[0].find("65536"), std::string::npos);
    // These slots are never filled, so the roster has to refuse the count before it touches a
    // peer.
    roster->m_Peers = sr::Array<PeerDescriptionMessage*>::New(65536);
    writer->BeginMessage(int16_t(NetworkMessageType::PeerRoster));
    roster->Serialize(writer);
    EXPECT_TRUE(writer->get_Overflowed());
}

// Payloads from a peer, damaged: reading gives the message or the reader's
// errors, and a count from the wire never sizes more than what arrives.
TEST_F(NetworkMessagesTest, DamagedPayloadsReadOrFailCleanly)
{
    // A fixed seed gives one build the same rounds on each run, so the kind and round in a failure
    // message can be found again. Adding or reordering kinds changes what the rounds pick.
    std::mt19937 random(137);
    const std::vector<Kind> kinds = Kinds();
    for (int round = 0; round < 4000; ++round)
    {
        const Kind& kind = kinds[random() % kinds.size()];
        Wire payload = Payload(kind.filled());
        const int damage = 1 + int(random() % 4);
        // The loop ends once the payload is empty, which the cut in case 1 can bring about,
        // because the remainders by its size below would then divide by zero.
        for (int i = 0; i < damage && !payload.empty(); ++i)
            switch (random() % 3)
            {
            case 0:
                payload[random() % payload.size()] = uint8_t(random());
                break;
            case 1:
                payload.resize(random() % payload.size());
                break;
            default:
                // The extra 1 allows a byte after the last. An inserted byte moves the fields
                // behind it by one, so counts and lengths are read from the wrong places.
                payload.insert(payload.begin() + long(random() % (payload.size() + 1)), uint8_t(random()));
            }
        NetworkReader* reader = Over(payload);
        try
        {
            kind.empty()->Deserialize(reader);
        }
        catch (const sr::ScriptException& e)
        {
            // Some damage still leaves a readable message, so a read without an exception is fine
            // too. These two are the reader's way of refusing; a null reference or another script
            // exception fails the test.
            ASSERT_TRUE(e.Is<System::IndexOutOfRangeException>() || e.Is<System::ArgumentOutOfRangeException>()) << kind.name << " " << round;
        }
        ASSERT_LE(reader->get_Position(), payload.size());
    }
    // A player count of 4,294,967,295 with nothing behind it.
    auto* peer = sr::New<PeerDescriptionMessage>();
    // Connection 1, an empty address, port 1 and two flags of 0, then marker 251 with four bytes
    // of 255 as the count. Two bytes are left for the players. The read has to run out of data; an
    // array sized by the count would ask for billions of entries first.
    EXPECT_TRUE(CoreModuleTests::Raises<System::IndexOutOfRangeException>(
        [&] { peer->Deserialize(Over({1, 0, 0, 1, 0, 0, 251, 255, 255, 255, 255, 1, 1})); }));
    auto* roster = sr::New<PeerRosterMessage>();
    // Old server connection 0, a 16-bit count of 65535 and a single byte of the first peer.
    EXPECT_TRUE(CoreModuleTests::Raises<System::IndexOutOfRangeException>([&] { roster->Deserialize(Over({0, 255, 255, 1})); }));
}
}
