/*
 * Declares the type codes, the message classes and the function that registers them with the
 * script runtime. The messages are script objects derived from one base, with a default for their
 * fields, so that a new one can be created empty and filled by Deserialize. A message does not
 * write its own type code: its payload holds just the fields, so the code has to travel beside it
 * and the receiver has to choose the class from it. Arrays and strings are held by pointer,
 * without a copy being made here.
 */
#pragma once
// The package's built-in messages: each writes its fields into a writer and
// reads them back from a reader, in wire order; and the type codes they go by.
// A list too long for its count is not written: the writer is marked and the
// message is not sent. Reading never makes room for more entries than arrive.
#include <cstdint>

#include "ScriptAPI/NetworkingModule/NetworkReader.h"
#include "ScriptAPI/NetworkingModule/NetworkWriter.h"

namespace SedgeEngine::Networking
{
// The type codes of the package's messages; 32 to 34 are raised locally and never sent.
struct NetworkMessageType : System::Object
{
    // The values go over the wire, so changing one breaks the exchange with a peer that uses the
    // old one. They also index the label table behind Label.
    static inline const int16_t ObjectGone = 1;
    static inline const int16_t EventCall = 2;
    static inline const int16_t SpawnPrefab = 3;
    static inline const int16_t PlayerOwnership = 4;
    static inline const int16_t Command = 5;
    static inline const int16_t TransformUpdate = 6;
    static inline const int16_t ClientCall = 7;
    static inline const int16_t StateUpdate = 8;
    static inline const int16_t SyncListChange = 9;
    static inline const int16_t SpawnSceneObject = 10;
    static inline const int16_t PeerRoster = 11;
    static inline const int16_t SpawnPhase = 12;
    static inline const int16_t ObjectHide = 13;
    static inline const int16_t ScriptChannelTable = 14;
    static inline const int16_t AuthorityGrant = 15;
    static inline const int16_t ChildTransformUpdate = 16;
    static inline const int16_t Fragment = 17;
    static inline const int16_t PeerAuthorityChange = 18;
    // Codes up to here belong to the package.
    static inline const int16_t HighestPackageCode = 31;
    static inline const int16_t Connected = 32;
    static inline const int16_t Disconnected = 33;
    static inline const int16_t TransportError = 34;
    static inline const int16_t SetReady = 35;
    static inline const int16_t SetNotReady = 36;
    static inline const int16_t PlayerJoin = 37;
    static inline const int16_t PlayerLeave = 38;
    static inline const int16_t SceneChange = 39;
    static inline const int16_t AnimatorState = 40;
    static inline const int16_t AnimatorParams = 41;
    static inline const int16_t AnimatorTriggerFired = 42;
    static inline const int16_t LobbySlotReady = 43;
    static inline const int16_t LobbySceneLoaded = 44;
    static inline const int16_t LobbyPlayerRefused = 45;
    static inline const int16_t LobbyReturn = 46;
    static inline const int16_t PlayerRejoin = 47;
    // Sets the size of the label table and the upper limit in Label. A code added above 47 has to
    // raise this and bring its label along.
    static inline const int16_t HighestBuiltInCode = 47;

    // A text naming the code, for log lines; codes 19-31 read "message type <code>",
    // codes outside 0-47 the empty text.
    static System::String* Label(int16_t code);
};

// The methods have empty bodies rather than being pure, so a message without fields needs no
// override. A class with fields overrides both, reading in exactly the order and encoding in which
// it writes.
struct NetworkMessageBase : System::Object
{
    virtual void Deserialize(NetworkReader* reader);
    virtual void Serialize(NetworkWriter* writer);
};

using Bytes = sr::Array<uint8_t>;

struct TextMessage : NetworkMessageBase
{
    System::String* m_Value = nullptr;
    TextMessage() = default;
    // Keeps the pointer it is given; the text is not copied.
    explicit TextMessage(System::String* value) : m_Value(value) {}
    void Deserialize(NetworkReader* reader) override;
    void Serialize(NetworkWriter* writer) override;
};

// Carries any int32_t, negative numbers included.
struct NumberMessage : NetworkMessageBase
{
    int32_t m_Value = 0;
    NumberMessage() = default;
    explicit NumberMessage(int32_t value) : m_Value(value) {}
    void Deserialize(NetworkReader* reader) override;
    void Serialize(NetworkWriter* writer) override;
};

// For messages whose type code says everything. DefineMessage also recognises this base and
// registers no reading or writing methods for it.
struct NoPayloadMessage : NetworkMessageBase
{
};

// Adds nothing to its base; it differs from SetNotReadyMessage by its type alone.
struct SetReadyMessage : NoPayloadMessage
{
};

struct SetNotReadyMessage : NoPayloadMessage
{
};

struct ErrorCodeMessage : NetworkMessageBase
{
    // Its low 16 bits travel.
    int32_t m_Code = 0;
    void Deserialize(NetworkReader* reader) override;
    void Serialize(NetworkWriter* writer) override;
};

struct PlayerJoinMessage : NetworkMessageBase
{
    int16_t m_PlayerSlotId = 0;
    // The first m_Size bytes of m_Data travel.
    Bytes* m_Data = nullptr;
    // Has to be set along with m_Data and must not exceed its length; left at 0, no data is sent.
    // Reading sets it to the full length, and with m_Data null it is ignored.
    int32_t m_Size = 0;
    void Deserialize(NetworkReader* reader) override;
    void Serialize(NetworkWriter* writer) override;
};

struct PlayerLeaveMessage : NetworkMessageBase
{
    int16_t m_PlayerSlotId = 0;
    void Deserialize(NetworkReader* reader) override;
    void Serialize(NetworkWriter* writer) override;
};

struct PeerAuthorityChangeMessage : NetworkMessageBase
{
    int32_t m_ConnectionId = 0;
    NetworkObjectId m_ObjectId{0};
    bool m_HasAuthority = false;
    void Deserialize(NetworkReader* reader) override;
    void Serialize(NetworkWriter* writer) override;
};

// One player of a peer. The fields have no defaults, so an entry has to be created with both
// values, as PeerDescriptionMessage does on reading.
struct PeerPlayerEntry
{
    NetworkObjectId m_ObjectId;
    int16_t m_PlayerSlotId;
    // States that the entry holds no pointer to a script object. A field of that kind would make
    // this untrue, and PeerDescriptionMessage could no longer gather entries in a std::vector
    // while reading.
    static constexpr bool kPointerFree = true;
};

// One peer within a PeerRosterMessage, which calls these methods for each of its entries.
struct PeerDescriptionMessage : NetworkMessageBase
{
    int32_t m_ConnectionId = 0;
    System::String* m_Address = nullptr;
    // Sent as a compact 32-bit number, with no check against the range of ports.
    int32_t m_Port = 0;
    bool m_IsHost = false;
    bool m_IsYou = false;
    // Null when the peer has no player.
    sr::Array<PeerPlayerEntry>* m_Players = nullptr;
    void Deserialize(NetworkReader* reader) override;
    void Serialize(NetworkWriter* writer) override;
    System::String* ToString() override;
};

struct PeerRosterMessage : NetworkMessageBase
{
    int32_t m_OldServerConnectionId = 0;
    // Required: writing without it is a null-reference error.
    sr::Array<PeerDescriptionMessage*>* m_Peers = nullptr;
    void Deserialize(NetworkReader* reader) override;
    void Serialize(NetworkWriter* writer) override;
};

struct PlayerRejoinMessage : NetworkMessageBase
{
    int32_t m_OldConnectionId = 0;
    int16_t m_PlayerSlotId = 0;
    NetworkObjectId m_ObjectId{0};
    Bytes* m_Data = nullptr;
    // Counts the bytes of m_Data to send, under the same rules as in PlayerJoinMessage.
    int32_t m_Size = 0;
    void Deserialize(NetworkReader* reader) override;
    void Serialize(NetworkWriter* writer) override;
};

struct SpawnPrefabMessage : NetworkMessageBase
{
    NetworkObjectId m_ObjectId{0};
    NetworkAssetId m_AssetId{};
    Vector3 m_Position{};
    // Sent in full: without a size field beside it, an array with spare room at its end would send
    // that room too.
    Bytes* m_Payload = nullptr;
    // Read only when its 16 bytes arrived after the payload.
    Quaternion m_Rotation{};
    void Deserialize(NetworkReader* reader) override;
    void Serialize(NetworkWriter* writer) override;
};

// The counterpart of SpawnPrefabMessage for an object known by a scene id; it carries a position
// but no rotation.
struct SpawnSceneObjectMessage : NetworkMessageBase
{
    NetworkObjectId m_ObjectId{0};
    NetworkSceneObjectId m_SceneId{0};
    Vector3 m_Position{};
    Bytes* m_Payload = nullptr;
    void Deserialize(NetworkReader* reader) override;
    void Serialize(NetworkWriter* writer) override;
};

struct SpawnPhaseMessage : NetworkMessageBase
{
    static constexpr uint32_t kBegin = 0;
    static constexpr uint32_t kComplete = 1;
    // Any number can travel here; the two constants are the values this class names.
    uint32_t m_State = kBegin;
    void Deserialize(NetworkReader* reader) override;
    void Serialize(NetworkWriter* writer) override;
};

struct ObjectGoneMessage : NetworkMessageBase
{
    NetworkObjectId m_ObjectId{0};
    void Deserialize(NetworkReader* reader) override;
    void Serialize(NetworkWriter* writer) override;
};

struct PlayerOwnershipMessage : NetworkMessageBase
{
    NetworkObjectId m_ObjectId{0};
    // Widened to 32 bits for the compact form and cut back to 16 on reading, which keeps its sign.
    int16_t m_PlayerSlotId = 0;
    void Deserialize(NetworkReader* reader) override;
    void Serialize(NetworkWriter* writer) override;
};

struct AuthorityGrantMessage : NetworkMessageBase
{
    NetworkObjectId m_ObjectId{0};
    bool m_HasAuthority = false;
    void Deserialize(NetworkReader* reader) override;
    void Serialize(NetworkWriter* writer) override;
};

struct ForcedPlacementMessage : NetworkMessageBase
{
    NetworkObjectId m_ObjectId{0};
    Bytes* m_Payload = nullptr;
    bool m_Teleport = false;
    int32_t m_Time = 0;
    void Deserialize(NetworkReader* reader) override;
    void Serialize(NetworkWriter* writer) override;
};

struct AnimatorStateMessage : NetworkMessageBase
{
    NetworkObjectId m_ObjectId{0};
    // A full 32-bit hash, so a negative value is normal.
    int32_t m_StateHash = 0;
    float m_NormalizedTime = 0;
    Bytes* m_Parameters = nullptr;
    void Deserialize(NetworkReader* reader) override;
    void Serialize(NetworkWriter* writer) override;
};

struct AnimatorParamsMessage : NetworkMessageBase
{
    NetworkObjectId m_ObjectId{0};
    Bytes* m_Parameters = nullptr;
    void Deserialize(NetworkReader* reader) override;
    void Serialize(NetworkWriter* writer) override;
};

struct AnimatorTriggerFiredMessage : NetworkMessageBase
{
    NetworkObjectId m_ObjectId{0};
    int32_t m_TriggerHash = 0;
    void Deserialize(NetworkReader* reader) override;
    void Serialize(NetworkWriter* writer) override;
};

struct LobbySlotReadyMessage : NetworkMessageBase
{
    // One byte on the wire, which limits slots to 0 to 255.
    uint8_t m_Slot = 0;
    bool m_Ready = false;
    void Deserialize(NetworkReader* reader) override;
    void Serialize(NetworkWriter* writer) override;
};

// An element of ScriptChannelTableMessage, which writes the name and then the channel as one byte.
struct ScriptChannelEntry : System::Object
{
    System::String* m_ScriptName = nullptr;
    uint8_t m_Channel = 0;
};

struct ScriptChannelTableMessage : NetworkMessageBase
{
    // Required: writing without it is a null-reference error.
    sr::Array<ScriptChannelEntry*>* m_Entries = nullptr;
    void Deserialize(NetworkReader* reader) override;
    void Serialize(NetworkWriter* writer) override;
};

// A field added to a message above also needs its line in this function, besides its place in
// Serialize and Deserialize, before it is registered with the image.
void RegisterNetworkMessages(sr::Image* image);
}
