/*
 * Turns the package's messages into bytes and back, names their type codes for log lines and
 * registers the message classes with the script runtime. Each Serialize is paired with a
 * Deserialize that reads the same fields in the same order and encoding; nothing on the wire marks
 * a field, so both halves of a pair have to change together. Signed numbers sent in compact form
 * are cast to uint32_t and cast back on reading, which keeps negative values. A peer roster
 * carries its peers by calling their own Serialize and Deserialize. RegisterNetworkMessages takes
 * most classes through DefineMessage, which adds the two virtual methods, and chains their fields
 * on.
 */
#include "ScriptAPI/NetworkingModule/NetworkMessages.h"

#include <algorithm>
#include <string>
#include <vector>

namespace SedgeEngine::Networking
{
namespace
{
// Sends the first size bytes of data behind their count. With null data the count is 0 whatever
// size says, so a stale size does no harm there; otherwise size is passed on as it is, and keeping
// it within the array is up to the caller.
void WriteSized(NetworkWriter* writer, Bytes* data, int32_t size)
{
    writer->WriteBytesWithCount(data, data == nullptr ? 0 : size);
}

// A uint16 list count, or the writer marked when the list is longer.
bool WriteListCount(NetworkWriter* writer, int32_t count, const char* list)
{
    // The writer's limit for a block of bytes serves as the limit on entries here. The cast below
    // keeps the count whole only while that limit fits in 16 bits.
    if (count <= NetworkWriter::kMaxBlockBytes)
    {
        writer->WriteUInt16(uint16_t(count));
        return true;
    }
    // No count is written in this case, so the caller has to stop at false: entries without a
    // count in front could not be read back.
    writer->Overflow((std::string(list) + " of " + std::to_string(count) + " entries is too long for a message").c_str());
    return false;
}
}

namespace
{
// The position in the table is the type code, so the order has to follow the constants of
// NetworkMessageType. The thirteen empty texts hold the places of codes 19 to 31 and put
// "Connected" at 32. The size comes from HighestBuiltInCode: too many texts do not compile, but
// too few leave null pointers at the end, and Label reads the first character through the pointer
// without a test.
const char* const kLabels[NetworkMessageType::HighestBuiltInCode + 1] = {
    "None",
    "ObjectGone",
    "EventCall",
    "SpawnPrefab",
    "PlayerOwnership",
    "Command",
    "TransformUpdate",
    "ClientCall",
    "StateUpdate",
    "SyncListChange",
    "SpawnSceneObject",
    "PeerRoster",
    "SpawnPhase",
    "ObjectHide",
    "ScriptChannelTable",
    "AuthorityGrant",
    "ChildTransformUpdate",
    "Fragment",
    "PeerAuthorityChange",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "Connected",
    "Disconnected",
    "TransportError",
    "SetReady",
    "SetNotReady",
    "PlayerJoin",
    "PlayerLeave",
    "SceneChange",
    "AnimatorState",
    "AnimatorParams",
    "AnimatorTriggerFired",
    "LobbySlotReady",
    "LobbySceneLoaded",
    "LobbyPlayerRefused",
    "LobbyReturn",
    "PlayerRejoin",
};
}

System::String* NetworkMessageType::Label(int16_t code)
{
    // As an unsigned number a negative code becomes a large one, so the single comparison below
    // turns away both ends: -1 becomes 65535, which is above 47.
    const uint16_t index = uint16_t(code);
    if (index > uint16_t(HighestBuiltInCode))
        return sr::Str("");
    // An empty label marks a code inside the range that has no name; code 19 gives "message type
    // 19".
    if (kLabels[index][0] == 0)
        return sr::Str(("message type " + std::to_string(index)).c_str());
    return sr::Str(kLabels[index]);
}

// The empty bodies are what NoPayloadMessage and the classes derived from it inherit: nothing is
// written and nothing is read.
void NetworkMessageBase::Deserialize(NetworkReader*) {}
void NetworkMessageBase::Serialize(NetworkWriter*) {}

void TextMessage::Deserialize(NetworkReader* reader) { m_Value = reader->ReadString(); }
void TextMessage::Serialize(NetworkWriter* writer) { writer->WriteString(m_Value); }

// The casts keep the bit pattern: -1 is written as 4294967295 and comes back as -1. The other
// compact fields of type int32_t in these messages work the same way.
void NumberMessage::Deserialize(NetworkReader* reader) { m_Value = int32_t(reader->ReadCompactUInt32()); }
void NumberMessage::Serialize(NetworkWriter* writer) { writer->WriteCompactUInt32(uint32_t(m_Value)); }

// Read without a sign, so the code comes back between 0 and 65535; a sender's -1 arrives as 65535.
void ErrorCodeMessage::Deserialize(NetworkReader* reader) { m_Code = reader->ReadUInt16(); }
// The cast drops the high bits: 70000 goes out as 4464.
void ErrorCodeMessage::Serialize(NetworkWriter* writer) { writer->WriteUInt16(uint16_t(m_Code)); }

void PlayerJoinMessage::Deserialize(NetworkReader* reader)
{
    // The slot travels as a plain 16-bit number here and in PlayerLeaveMessage, but in compact
    // form in PlayerRejoinMessage, PlayerOwnershipMessage and the peer entries. The forms cannot
    // be swapped on one side alone.
    m_PlayerSlotId = reader->ReadInt16();
    m_Data = reader->ReadBytesWithCount();
    // Set to the whole array, so that a received message can be written again with the same data.
    // The length is taken without a null test, which relies on the reader handing back an array
    // even for an empty block.
    m_Size = m_Data->get_Length();
}

void PlayerJoinMessage::Serialize(NetworkWriter* writer)
{
    writer->WriteInt16(m_PlayerSlotId);
    // m_Size decides how much is sent, not the length of the array: a buffer of 1024 bytes with
    // m_Size 10 sends 10 bytes.
    WriteSized(writer, m_Data, m_Size);
}

void PlayerLeaveMessage::Deserialize(NetworkReader* reader) { m_PlayerSlotId = reader->ReadInt16(); }
void PlayerLeaveMessage::Serialize(NetworkWriter* writer) { writer->WriteInt16(m_PlayerSlotId); }

void PeerAuthorityChangeMessage::Deserialize(NetworkReader* reader)
{
    // The connection goes ahead of the object id, the order in which Serialize writes them.
    m_ConnectionId = int32_t(reader->ReadCompactUInt32());
    m_ObjectId = reader->ReadObjectId();
    m_HasAuthority = reader->ReadBool();
}

void PeerAuthorityChangeMessage::Serialize(NetworkWriter* writer)
{
    writer->WriteCompactUInt32(uint32_t(m_ConnectionId));
    writer->WriteObjectId(m_ObjectId);
    writer->WriteBool(m_HasAuthority);
}

void PeerDescriptionMessage::Deserialize(NetworkReader* reader)
{
    m_ConnectionId = int32_t(reader->ReadCompactUInt32());
    m_Address = reader->ReadString();
    m_Port = int32_t(reader->ReadCompactUInt32());
    m_IsHost = reader->ReadBool();
    m_IsYou = reader->ReadBool();
    const uint32_t count = reader->ReadCompactUInt32();
    // Cleared before the early return, so a message object read into a second time does not keep
    // its former players when the count is 0.
    m_Players = nullptr;
    if (count == 0)
        return;
    // Entries as they arrive: a count from the wire never sizes an allocation.
    std::vector<PeerPlayerEntry> players;
    for (uint32_t i = 0; i < count; ++i)
    {
        // The id is read in a statement of its own, ahead of the slot, because that is the order
        // on the wire.
        const NetworkObjectId id = reader->ReadObjectId();
        // A std::vector will do for collecting these, as an entry holds no pointer to a script
        // object. PeerRosterMessage, whose entries are such pointers, grows a script array
        // instead.
        players.push_back(PeerPlayerEntry{id, int16_t(reader->ReadCompactUInt32())});
    }
    // Made once the entries are in, so it has exactly their number; until then m_Players stays
    // null.
    m_Players = sr::Array<PeerPlayerEntry>::New(intptr_t(players.size()));
    std::copy(players.begin(), players.end(), m_Players->data());
}

void PeerDescriptionMessage::Serialize(NetworkWriter* writer)
{
    writer->WriteCompactUInt32(uint32_t(m_ConnectionId));
    writer->WriteString(m_Address);
    writer->WriteCompactUInt32(uint32_t(m_Port));
    writer->WriteBool(m_IsHost);
    writer->WriteBool(m_IsYou);
    // Null and an empty array both go out as 0, and Deserialize turns 0 into null, so an empty
    // array does not come back as one.
    const int32_t count = m_Players ? m_Players->get_Length() : 0;
    // A compact count has room for any array length, so this list needs no WriteListCount and no
    // limit.
    writer->WriteCompactUInt32(uint32_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        writer->WriteObjectId((*m_Players)[i].m_ObjectId);
        // The slot is widened with its sign: -1 is written as 4294967295, and the cast to int16_t
        // in Deserialize makes it -1 again.
        writer->WriteCompactUInt32(uint32_t(int32_t((*m_Players)[i].m_PlayerSlotId)));
    }
}

// Gives, for example, "peer 3 at lobby:7777 host False you True". The players are left out.
System::String* PeerDescriptionMessage::ToString()
{
    return sr::Str(("peer " + std::to_string(m_ConnectionId) + " at " + sr::ToUtf8(m_Address) + ":" +
                    std::to_string(m_Port) + " host " + (m_IsHost ? "True" : "False") + " you " + (m_IsYou ? "True" : "False"))
                       .c_str());
}

void PeerRosterMessage::Deserialize(NetworkReader* reader)
{
    m_OldServerConnectionId = int32_t(reader->ReadCompactUInt32());
    const uint16_t count = reader->ReadUInt16();
    // Room doubles as peers arrive (a script array, so that the collector sees
    // them): a count from the wire never sizes an allocation.
    m_Peers = sr::Array<PeerDescriptionMessage*>::New(0);
    // Counts the places filled, while the length of m_Peers is the room there is. With five peers
    // the room goes from 0 to 4 to 8, and read ends at 5.
    int32_t read = 0;
    for (uint16_t i = 0; i < count; ++i)
    {
        if (read == m_Peers->get_Length())
        {
            // The lower bound of 4 is needed for the first peer, when doubling 0 would still give
            // no room.
            auto* grown = sr::Array<PeerDescriptionMessage*>::New(std::max(4, read * 2));
            std::copy(m_Peers->data(), m_Peers->data() + read, grown->data());
            m_Peers = grown;
        }
        // The new peer goes into the array before it is filled, so that the collector can reach it
        // while its own address and players are being created.
        PeerDescriptionMessage* peer = sr::New<PeerDescriptionMessage>();
        (*m_Peers)[read++] = peer;
        peer->Deserialize(reader);
    }
    // Cuts the spare room off. Left in, the unused places would be null entries, at which
    // Serialize raises an error. With no peers the result is an empty array rather than null, so
    // it can be written again.
    auto* peers = sr::Array<PeerDescriptionMessage*>::New(read);
    std::copy(m_Peers->data(), m_Peers->data() + read, peers->data());
    m_Peers = peers;
}

void PeerRosterMessage::Serialize(NetworkWriter* writer)
{
    // Tested ahead of the first write, so a roster without its array leaves nothing in the writer.
    if (m_Peers == nullptr)
        sr::RaiseNullReference();
    writer->WriteCompactUInt32(uint32_t(m_OldServerConnectionId));
    // The connection id is already in the writer when this fails; the mark left by WriteListCount
    // is what stops the message.
    if (!WriteListCount(writer, m_Peers->get_Length(), "A peer roster"))
        return;
    for (int32_t i = 0; i < m_Peers->get_Length(); ++i)
    {
        // Unlike the test at the top, this one can raise with the count and earlier peers already
        // written.
        if ((*m_Peers)[i] == nullptr)
            sr::RaiseNullReference();
        (*m_Peers)[i]->Serialize(writer);
    }
}

// Carries what PlayerJoinMessage does, slot and data, together with the old connection and the
// object, but with the slot in compact form. The two layouts are not interchangeable.
void PlayerRejoinMessage::Deserialize(NetworkReader* reader)
{
    m_OldConnectionId = int32_t(reader->ReadCompactUInt32());
    m_PlayerSlotId = int16_t(reader->ReadCompactUInt32());
    m_ObjectId = reader->ReadObjectId();
    m_Data = reader->ReadBytesWithCount();
    // As in PlayerJoinMessage, the size follows the received array, and writing the message again
    // sends all of it.
    m_Size = m_Data->get_Length();
}

void PlayerRejoinMessage::Serialize(NetworkWriter* writer)
{
    writer->WriteCompactUInt32(uint32_t(m_OldConnectionId));
    writer->WriteCompactUInt32(uint32_t(int32_t(m_PlayerSlotId)));
    writer->WriteObjectId(m_ObjectId);
    WriteSized(writer, m_Data, m_Size);
}

// The rotation is optional and has to stay last, since its presence is judged by the bytes left
// after the payload: with 16 or more, four floats are read; with fewer, m_Rotation keeps the value
// it had, which is all zeros in a new message.
void SpawnPrefabMessage::Deserialize(NetworkReader* reader)
{
    m_ObjectId = reader->ReadObjectId();
    m_AssetId = reader->ReadAssetId();
    m_Position = reader->ReadVector3();
    m_Payload = reader->ReadBytesWithCount();
    // Within the bytes received; what lies beyond them is not the message's.
    if (reader->get_Length() - reader->get_Position() >= 16)
        m_Rotation = reader->ReadQuaternion();
}

void SpawnPrefabMessage::Serialize(NetworkWriter* writer)
{
    writer->WriteObjectId(m_ObjectId);
    writer->WriteAssetId(m_AssetId);
    writer->WriteVector3(m_Position);
    // The whole array is sent, as there is no size field beside it. It is read back with
    // ReadBytesWithCount, like the data written by WriteSized.
    writer->WriteByteArray(m_Payload);
    // Written every time, although the reader can do without it. A field added behind the payload
    // would count towards the 16 bytes that Deserialize looks for.
    writer->WriteQuaternion(m_Rotation);
}

// Follows SpawnPrefabMessage with a scene id in place of the asset id, and ends at the payload: no
// rotation is sent or looked for.
void SpawnSceneObjectMessage::Deserialize(NetworkReader* reader)
{
    m_ObjectId = reader->ReadObjectId();
    m_SceneId = reader->ReadSceneObjectId();
    m_Position = reader->ReadVector3();
    m_Payload = reader->ReadBytesWithCount();
}

void SpawnSceneObjectMessage::Serialize(NetworkWriter* writer)
{
    writer->WriteObjectId(m_ObjectId);
    writer->WriteSceneObjectId(m_SceneId);
    writer->WriteVector3(m_Position);
    writer->WriteByteArray(m_Payload);
}

// The state is taken as it comes; a value other than kBegin and kComplete is not turned away here.
void SpawnPhaseMessage::Deserialize(NetworkReader* reader) { m_State = reader->ReadCompactUInt32(); }
void SpawnPhaseMessage::Serialize(NetworkWriter* writer) { writer->WriteCompactUInt32(m_State); }

void ObjectGoneMessage::Deserialize(NetworkReader* reader) { m_ObjectId = reader->ReadObjectId(); }
void ObjectGoneMessage::Serialize(NetworkWriter* writer) { writer->WriteObjectId(m_ObjectId); }

void PlayerOwnershipMessage::Deserialize(NetworkReader* reader)
{
    m_ObjectId = reader->ReadObjectId();
    // The cast back to 16 bits restores a negative slot, as in the peer entries.
    m_PlayerSlotId = int16_t(reader->ReadCompactUInt32());
}

void PlayerOwnershipMessage::Serialize(NetworkWriter* writer)
{
    writer->WriteObjectId(m_ObjectId);
    writer->WriteCompactUInt32(uint32_t(int32_t(m_PlayerSlotId)));
}

void AuthorityGrantMessage::Deserialize(NetworkReader* reader)
{
    m_ObjectId = reader->ReadObjectId();
    m_HasAuthority = reader->ReadBool();
}

void AuthorityGrantMessage::Serialize(NetworkWriter* writer)
{
    writer->WriteObjectId(m_ObjectId);
    writer->WriteBool(m_HasAuthority);
}

void ForcedPlacementMessage::Deserialize(NetworkReader* reader)
{
    m_ObjectId = reader->ReadObjectId();
    m_Payload = reader->ReadBytesWithCount();
    m_Teleport = reader->ReadBool();
    // A signed time survives the compact form through the same pair of casts as NumberMessage.
    m_Time = int32_t(reader->ReadCompactUInt32());
}

void ForcedPlacementMessage::Serialize(NetworkWriter* writer)
{
    writer->WriteObjectId(m_ObjectId);
    writer->WriteByteArray(m_Payload);
    writer->WriteBool(m_Teleport);
    writer->WriteCompactUInt32(uint32_t(m_Time));
}

void AnimatorStateMessage::Deserialize(NetworkReader* reader)
{
    m_ObjectId = reader->ReadObjectId();
    // A hash may use all 32 bits, the sign bit included; the casts bring back the same bits, so it
    // can be compared with the sender's value.
    m_StateHash = int32_t(reader->ReadCompactUInt32());
    m_NormalizedTime = reader->ReadSingle();
    m_Parameters = reader->ReadBytesWithCount();
}

void AnimatorStateMessage::Serialize(NetworkWriter* writer)
{
    writer->WriteObjectId(m_ObjectId);
    writer->WriteCompactUInt32(uint32_t(m_StateHash));
    writer->WriteSingle(m_NormalizedTime);
    writer->WriteByteArray(m_Parameters);
}

void AnimatorParamsMessage::Deserialize(NetworkReader* reader)
{
    m_ObjectId = reader->ReadObjectId();
    // The bytes are passed on without being looked at; their layout is a matter between whoever
    // fills and whoever reads m_Parameters.
    m_Parameters = reader->ReadBytesWithCount();
}

void AnimatorParamsMessage::Serialize(NetworkWriter* writer)
{
    writer->WriteObjectId(m_ObjectId);
    writer->WriteByteArray(m_Parameters);
}

void AnimatorTriggerFiredMessage::Deserialize(NetworkReader* reader)
{
    m_ObjectId = reader->ReadObjectId();
    m_TriggerHash = int32_t(reader->ReadCompactUInt32());
}

void AnimatorTriggerFiredMessage::Serialize(NetworkWriter* writer)
{
    writer->WriteObjectId(m_ObjectId);
    writer->WriteCompactUInt32(uint32_t(m_TriggerHash));
}

void LobbySlotReadyMessage::Deserialize(NetworkReader* reader)
{
    // The slot is a single byte, so lobby slots run from 0 to 255.
    m_Slot = reader->ReadByte();
    m_Ready = reader->ReadBool();
}

void LobbySlotReadyMessage::Serialize(NetworkWriter* writer)
{
    writer->WriteByte(m_Slot);
    writer->WriteBool(m_Ready);
}

void ScriptChannelTableMessage::Deserialize(NetworkReader* reader)
{
    const uint16_t count = reader->ReadUInt16();
    m_Entries = sr::Array<ScriptChannelEntry*>::New(count);
    for (uint16_t i = 0; i < count; ++i)
    {
        // Placed in the table before its name is read, for the same reason as a peer in
        // PeerRosterMessage: the collector can then reach it.
        ScriptChannelEntry* entry = sr::New<ScriptChannelEntry>();
        (*m_Entries)[i] = entry;
        entry->m_ScriptName = reader->ReadString();
        entry->m_Channel = reader->ReadByte();
    }
}

void ScriptChannelTableMessage::Serialize(NetworkWriter* writer)
{
    // Null is an error, but an empty table is valid and goes out as a count of 0.
    if (m_Entries == nullptr)
        sr::RaiseNullReference();
    if (!WriteListCount(writer, m_Entries->get_Length(), "A script channel table"))
        return;
    for (int32_t i = 0; i < m_Entries->get_Length(); ++i)
    {
        ScriptChannelEntry* entry = (*m_Entries)[i];
        // Raised in the middle of the list, with the count and the entries before this one already
        // in the writer.
        if (entry == nullptr)
            sr::RaiseNullReference();
        writer->WriteString(entry->m_ScriptName);
        writer->WriteByte(entry->m_Channel);
    }
}

namespace
{
// Defines M with NetworkMessageBase as its base and returns the builder, so that the caller can
// chain the fields on.
template<class M>
sr::ClassBuilder<M> DefineMessage(sr::Image* image, const char* name)
{
    auto builder = sr::DefineClass<M, NetworkMessageBase>(image, "SedgeEngine.Networking", name);
    // The test is also true for NoPayloadMessage itself. It has no Deserialize or Serialize of its
    // own, so nothing is added and the methods registered for the base class apply.
    if constexpr (!std::is_base_of_v<NoPayloadMessage, M>)
        builder.template VirtualMethod<&M::Deserialize>("Deserialize", {"reader"})
            .template VirtualMethod<&M::Serialize>("Serialize", {"writer"});
    return builder;
}
}

// Makes the classes and their fields known to scripts under the names given here. Bases are
// defined ahead of the classes derived from them, and PeerPlayerEntry, PeerDescriptionMessage and
// ScriptChannelEntry ahead of the messages that hold them; a new class should keep to that order.
void RegisterNetworkMessages(sr::Image* image)
{
    const char* ns = "SedgeEngine.Networking";
    // Each type code is published as a literal. Code 0 has a label in kLabels but no constant, so
    // there is none to publish.
    sr::DefineClass<NetworkMessageType, System::Object>(image, ns, "NetworkMessageType")
        .StaticField("ObjectGone", &NetworkMessageType::ObjectGone, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("EventCall", &NetworkMessageType::EventCall, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("SpawnPrefab", &NetworkMessageType::SpawnPrefab, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("PlayerOwnership", &NetworkMessageType::PlayerOwnership, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("Command", &NetworkMessageType::Command, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("TransformUpdate", &NetworkMessageType::TransformUpdate, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("ClientCall", &NetworkMessageType::ClientCall, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("StateUpdate", &NetworkMessageType::StateUpdate, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("SyncListChange", &NetworkMessageType::SyncListChange, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("SpawnSceneObject", &NetworkMessageType::SpawnSceneObject, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("PeerRoster", &NetworkMessageType::PeerRoster, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("SpawnPhase", &NetworkMessageType::SpawnPhase, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("ObjectHide", &NetworkMessageType::ObjectHide, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("ScriptChannelTable", &NetworkMessageType::ScriptChannelTable, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("AuthorityGrant", &NetworkMessageType::AuthorityGrant, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("ChildTransformUpdate", &NetworkMessageType::ChildTransformUpdate, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("Fragment", &NetworkMessageType::Fragment, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("PeerAuthorityChange", &NetworkMessageType::PeerAuthorityChange, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("HighestPackageCode", &NetworkMessageType::HighestPackageCode, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("Connected", &NetworkMessageType::Connected, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("Disconnected", &NetworkMessageType::Disconnected, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("TransportError", &NetworkMessageType::TransportError, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("SetReady", &NetworkMessageType::SetReady, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("SetNotReady", &NetworkMessageType::SetNotReady, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("PlayerJoin", &NetworkMessageType::PlayerJoin, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("PlayerLeave", &NetworkMessageType::PlayerLeave, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("SceneChange", &NetworkMessageType::SceneChange, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("AnimatorState", &NetworkMessageType::AnimatorState, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("AnimatorParams", &NetworkMessageType::AnimatorParams, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("AnimatorTriggerFired", &NetworkMessageType::AnimatorTriggerFired, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("LobbySlotReady", &NetworkMessageType::LobbySlotReady, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("LobbySceneLoaded", &NetworkMessageType::LobbySceneLoaded, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("LobbyPlayerRefused", &NetworkMessageType::LobbyPlayerRefused, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("LobbyReturn", &NetworkMessageType::LobbyReturn, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("PlayerRejoin", &NetworkMessageType::PlayerRejoin, sr::kFieldPublic | sr::kFieldLiteral)
        .StaticField("HighestBuiltInCode", &NetworkMessageType::HighestBuiltInCode, sr::kFieldPublic | sr::kFieldLiteral)
        .Method<&NetworkMessageType::Label>("Label", {"code"});

    using B = NetworkMessageBase;
    // The two methods are registered as virtual here, and DefineMessage registers the overrides
    // under the same names.
    sr::DefineClass<B, System::Object>(image, ns, "NetworkMessageBase")
        .VirtualMethod<&B::Deserialize>("Deserialize", {"reader"})
        .VirtualMethod<&B::Serialize>("Serialize", {"writer"});
    DefineMessage<TextMessage>(image, "TextMessage").Field("m_Value", &TextMessage::m_Value);
    DefineMessage<NumberMessage>(image, "NumberMessage").Field("m_Value", &NumberMessage::m_Value);
    DefineMessage<NoPayloadMessage>(image, "NoPayloadMessage");
    // These two go past DefineMessage because it fixes the base to NetworkMessageBase, and theirs
    // is NoPayloadMessage.
    sr::DefineClass<SetReadyMessage, NoPayloadMessage>(image, ns, "SetReadyMessage");
    sr::DefineClass<SetNotReadyMessage, NoPayloadMessage>(image, ns, "SetNotReadyMessage");
    DefineMessage<ErrorCodeMessage>(image, "ErrorCodeMessage").Field("m_Code", &ErrorCodeMessage::m_Code);
    DefineMessage<PlayerJoinMessage>(image, "PlayerJoinMessage")
        .Field("m_PlayerSlotId", &PlayerJoinMessage::m_PlayerSlotId)
        .Field("m_Data", &PlayerJoinMessage::m_Data)
        .Field("m_Size", &PlayerJoinMessage::m_Size);
    DefineMessage<PlayerLeaveMessage>(image, "PlayerLeaveMessage").Field("m_PlayerSlotId", &PlayerLeaveMessage::m_PlayerSlotId);
    DefineMessage<PeerAuthorityChangeMessage>(image, "PeerAuthorityChangeMessage")
        .Field("m_ConnectionId", &PeerAuthorityChangeMessage::m_ConnectionId)
        .Field("m_ObjectId", &PeerAuthorityChangeMessage::m_ObjectId)
        .Field("m_HasAuthority", &PeerAuthorityChangeMessage::m_HasAuthority);
    // A value type: its entries lie in the m_Players array themselves, not behind pointers.
    sr::DefineValueType<PeerPlayerEntry>(image, ns, "PeerPlayerEntry")
        .Field("m_ObjectId", &PeerPlayerEntry::m_ObjectId)
        .Field("m_PlayerSlotId", &PeerPlayerEntry::m_PlayerSlotId);
    // ToString is added by hand, as DefineMessage covers only the reading and writing methods.
    DefineMessage<PeerDescriptionMessage>(image, "PeerDescriptionMessage")
        .Field("m_ConnectionId", &PeerDescriptionMessage::m_ConnectionId)
        .Field("m_Address", &PeerDescriptionMessage::m_Address)
        .Field("m_Port", &PeerDescriptionMessage::m_Port)
        .Field("m_IsHost", &PeerDescriptionMessage::m_IsHost)
        .Field("m_IsYou", &PeerDescriptionMessage::m_IsYou)
        .Field("m_Players", &PeerDescriptionMessage::m_Players)
        .VirtualMethod<&PeerDescriptionMessage::ToString>("ToString");
    DefineMessage<PeerRosterMessage>(image, "PeerRosterMessage")
        .Field("m_OldServerConnectionId", &PeerRosterMessage::m_OldServerConnectionId)
        .Field("m_Peers", &PeerRosterMessage::m_Peers);
    DefineMessage<PlayerRejoinMessage>(image, "PlayerRejoinMessage")
        .Field("m_OldConnectionId", &PlayerRejoinMessage::m_OldConnectionId)
        .Field("m_PlayerSlotId", &PlayerRejoinMessage::m_PlayerSlotId)
        .Field("m_ObjectId", &PlayerRejoinMessage::m_ObjectId)
        .Field("m_Data", &PlayerRejoinMessage::m_Data)
        .Field("m_Size", &PlayerRejoinMessage::m_Size);
    DefineMessage<SpawnPrefabMessage>(image, "SpawnPrefabMessage")
        .Field("m_ObjectId", &SpawnPrefabMessage::m_ObjectId)
        .Field("m_AssetId", &SpawnPrefabMessage::m_AssetId)
        .Field("m_Position", &SpawnPrefabMessage::m_Position)
        .Field("m_Payload", &SpawnPrefabMessage::m_Payload)
        .Field("m_Rotation", &SpawnPrefabMessage::m_Rotation);
    DefineMessage<SpawnSceneObjectMessage>(image, "SpawnSceneObjectMessage")
        .Field("m_ObjectId", &SpawnSceneObjectMessage::m_ObjectId)
        .Field("m_SceneId", &SpawnSceneObjectMessage::m_SceneId)
        .Field("m_Position", &SpawnSceneObjectMessage::m_Position)
        .Field("m_Payload", &SpawnSceneObjectMessage::m_Payload);
    // Only the field is registered; kBegin and kComplete stay on the native side.
    DefineMessage<SpawnPhaseMessage>(image, "SpawnPhaseMessage").Field("m_State", &SpawnPhaseMessage::m_State);
    DefineMessage<ObjectGoneMessage>(image, "ObjectGoneMessage").Field("m_ObjectId", &ObjectGoneMessage::m_ObjectId);
    DefineMessage<PlayerOwnershipMessage>(image, "PlayerOwnershipMessage")
        .Field("m_ObjectId", &PlayerOwnershipMessage::m_ObjectId)
        .Field("m_PlayerSlotId", &PlayerOwnershipMessage::m_PlayerSlotId);
    DefineMessage<AuthorityGrantMessage>(image, "AuthorityGrantMessage")
        .Field("m_ObjectId", &AuthorityGrantMessage::m_ObjectId)
        .Field("m_HasAuthority", &AuthorityGrantMessage::m_HasAuthority);
    DefineMessage<ForcedPlacementMessage>(image, "ForcedPlacementMessage")
        .Field("m_ObjectId", &ForcedPlacementMessage::m_ObjectId)
        .Field("m_Payload", &ForcedPlacementMessage::m_Payload)
        .Field("m_Teleport", &ForcedPlacementMessage::m_Teleport)
        .Field("m_Time", &ForcedPlacementMessage::m_Time);
    DefineMessage<AnimatorStateMessage>(image, "AnimatorStateMessage")
        .Field("m_ObjectId", &AnimatorStateMessage::m_ObjectId)
        .Field("m_StateHash", &AnimatorStateMessage::m_StateHash)
        .Field("m_NormalizedTime", &AnimatorStateMessage::m_NormalizedTime)
        .Field("m_Parameters", &AnimatorStateMessage::m_Parameters);
    DefineMessage<AnimatorParamsMessage>(image, "AnimatorParamsMessage")
        .Field("m_ObjectId", &AnimatorParamsMessage::m_ObjectId)
        .Field("m_Parameters", &AnimatorParamsMessage::m_Parameters);
    DefineMessage<AnimatorTriggerFiredMessage>(image, "AnimatorTriggerFiredMessage")
        .Field("m_ObjectId", &AnimatorTriggerFiredMessage::m_ObjectId)
        .Field("m_TriggerHash", &AnimatorTriggerFiredMessage::m_TriggerHash);
    DefineMessage<LobbySlotReadyMessage>(image, "LobbySlotReadyMessage")
        .Field("m_Slot", &LobbySlotReadyMessage::m_Slot)
        .Field("m_Ready", &LobbySlotReadyMessage::m_Ready);
    // Not a message but a plain object: it has no methods for the wire, and
    // ScriptChannelTableMessage reads and writes its fields.
    sr::DefineClass<ScriptChannelEntry, System::Object>(image, ns, "ScriptChannelEntry")
        .Field("m_ScriptName", &ScriptChannelEntry::m_ScriptName)
        .Field("m_Channel", &ScriptChannelEntry::m_Channel);
    DefineMessage<ScriptChannelTableMessage>(image, "ScriptChannelTableMessage")
        .Field("m_Entries", &ScriptChannelTableMessage::m_Entries);
}
}
