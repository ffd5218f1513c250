// A packet from a peer of the multiplayer package: a connection splits it into
// messages, each read by the built-in message of its type code, and its
// reliable sequenced channel reassembles fragments.
#include <cstring>

#include "Fuzz/FuzzTarget.h"
#include "Platform/ScriptRuntime/Runtime.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/NetworkingModule/NetworkingModule.h"

namespace
{
using namespace SedgeEngine::Networking;
using Bytes = sr::Array<uint8_t>;

// Bound to both time calls in Start, so script code that asks for the time gets 0 and a run
// depends on the packet's bytes, not on when it happens.
float NoTime() { return 0; }

// The handler table every input's connection uses (a C++ static: a collector root).
System::Object* s_Handlers = nullptr;

// Reads the body as M and drops the result: the parse itself is what gets exercised, and nothing
// acts on the message.
template<class M>
void ReadAs(NetworkMessage* message)
{
    message->ReadMessage<M>();
}

// Ties a type code to the ReadAs instance for M. The class and the code are separate arguments, so
// one class can serve several codes, as ObjectGoneMessage does for ObjectGone and ObjectHide.
template<class M>
void Handle(MessageHandlerTable* table, int16_t type)
{
    table->RegisterIfAbsent(type, NetworkMessageDelegate::New<&ReadAs<M>>());
}

// Called at the head of the init, the target and the seeds, so whichever runs first sets up the
// runtime and the later calls return at once.
void Start()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    // Has to come first: the image, the internal calls and the objects made with sr::New below all
    // belong to the runtime it brings up.
    sr::Initialize();
    SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
    sr::RegisterInternalCall("SedgeEngine.Time::get_time()", &NoTime);
    sr::RegisterInternalCall("SedgeEngine.Time::get_realtimeSinceStartup", &NoTime);
    // Damaged packets make error lines by the thousand: none is written.
    LogFilter::set_currentLogLevel(LogFilter::kFatal + 1);
    auto* table = sr::New<MessageHandlerTable>();
    // Stored before the delegates below are made, so the table is already reachable from a root if
    // the collector runs during the registrations.
    s_Handlers = table;
    // The one code that does not go through ReadAs: a fragment has to reach the connection's own
    // handler for its bytes to be put together.
    table->RegisterIfAbsent(NetworkMessageType::Fragment, NetworkMessageDelegate::New<&NetworkConnection::OnFragmentMessage>());
    Handle<ObjectGoneMessage>(table, NetworkMessageType::ObjectGone);
    Handle<SpawnPrefabMessage>(table, NetworkMessageType::SpawnPrefab);
    Handle<PlayerOwnershipMessage>(table, NetworkMessageType::PlayerOwnership);
    Handle<SpawnSceneObjectMessage>(table, NetworkMessageType::SpawnSceneObject);
    Handle<PeerRosterMessage>(table, NetworkMessageType::PeerRoster);
    Handle<SpawnPhaseMessage>(table, NetworkMessageType::SpawnPhase);
    Handle<ObjectGoneMessage>(table, NetworkMessageType::ObjectHide);
    Handle<ScriptChannelTableMessage>(table, NetworkMessageType::ScriptChannelTable);
    Handle<AuthorityGrantMessage>(table, NetworkMessageType::AuthorityGrant);
    Handle<PeerAuthorityChangeMessage>(table, NetworkMessageType::PeerAuthorityChange);
    Handle<ErrorCodeMessage>(table, NetworkMessageType::TransportError);
    Handle<SetReadyMessage>(table, NetworkMessageType::SetReady);
    Handle<SetNotReadyMessage>(table, NetworkMessageType::SetNotReady);
    Handle<PlayerJoinMessage>(table, NetworkMessageType::PlayerJoin);
    Handle<PlayerLeaveMessage>(table, NetworkMessageType::PlayerLeave);
    Handle<TextMessage>(table, NetworkMessageType::SceneChange);
    Handle<AnimatorStateMessage>(table, NetworkMessageType::AnimatorState);
    Handle<AnimatorParamsMessage>(table, NetworkMessageType::AnimatorParams);
    Handle<AnimatorTriggerFiredMessage>(table, NetworkMessageType::AnimatorTriggerFired);
    Handle<LobbySlotReadyMessage>(table, NetworkMessageType::LobbySlotReady);
    Handle<NumberMessage>(table, NetworkMessageType::LobbySceneLoaded);
    Handle<PlayerRejoinMessage>(table, NetworkMessageType::PlayerRejoin);
    // Messages the Parts send under codes of their own users.
    Handle<ForcedPlacementMessage>(table, 48);
    // The last seed frame of "roster-channels-peer" is written under this same number, so the two
    // must change together. The class is also read nested, inside a PeerRosterMessage.
    Handle<PeerDescriptionMessage>(table, 49);
}

// Serializes the message into a writer of its own, closes the frame, then appends just the written
// part, since the backing array may be longer than the position. Repeated calls lay frames back to
// back in one packet.
void AddFrame(NetworkWriter* packet, int16_t type, NetworkMessageBase* message)
{
    NetworkWriter* frame = sr::New<NetworkWriter>();
    frame->BeginMessage(type);
    message->Serialize(frame);
    frame->EndMessage();
    packet->WriteBytes(frame->BackingArray(), frame->get_Position());
}

void WriteSeed(const FuzzSeedWriter& write, const char* name, NetworkWriter* packet)
{
    // Going through uint16_t keeps a position past 32767 from being widened as a negative number:
    // a 16-bit -25536 becomes 40000 bytes, not a huge size_t.
    write(name, packet->BackingArray()->data(), size_t(uint16_t(packet->get_Position())));
}
}

SEDGE_FUZZ_INIT(NetworkPacket)
{
    Start();
}

SEDGE_FUZZ_TARGET(NetworkPacket)
{
    Start();
    // Checked before anything is allocated. The bound also keeps the size + 64 allocation small
    // and the cast of size to int32_t exact.
    if (size > 65535)
        return 0;
    // A new connection for each input, so fragments left incomplete by one packet cannot join
    // those of the next. Just the handler table is shared.
    auto* connection = sr::New<NetworkConnection>();
    connection->SetHandlerTable(static_cast<MessageHandlerTable*>(s_Handlers));
    // One channel, at index 0, which is the channel number TransportReceive is given below.
    connection->m_ChannelBuffers = sr::Array<ChannelBuffer*>::New(1);
    (*connection->m_ChannelBuffers)[0] = sr::New<ChannelBuffer>(connection, 1500, uint8_t(0), true, true);
    // In a receive buffer with room to spare: only the packet's bytes are read.
    Bytes* bytes = Bytes::New(intptr_t(size + 64));
    // An empty input may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size != 0)
        std::memcpy(bytes->data(), data, size);
    // Script exceptions alone are an expected outcome of a damaged packet; other C++ exceptions
    // still leave the target and show up as failures.
    try
    {
        connection->TransportReceive(bytes, int32_t(size), 0);
    }
    catch (const sr::ScriptException&)
    {
        // A length or count past the packet: the rest of it is dropped.
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(NetworkPacket)
{
    Start();
    NetworkWriter* packet = sr::New<NetworkWriter>();
    // A spawn with a three-byte payload and the identity rotation, followed by two more frames, so
    // the connection has to find where each message ends to reach the next.
    auto* spawn = sr::New<SpawnPrefabMessage>();
    spawn->m_ObjectId = {7};
    spawn->m_Payload = Bytes::New(3);
    spawn->m_Rotation = {0, 0, 0, 1};
    AddFrame(packet, NetworkMessageType::SpawnPrefab, spawn);
    AddFrame(packet, NetworkMessageType::SetReady, sr::New<SetReadyMessage>());
    AddFrame(packet, NetworkMessageType::SceneChange, sr::New<TextMessage>(sr::Str("Arena")));
    WriteSeed(write, "spawn-ready-scene", packet);

    packet = sr::New<NetworkWriter>();
    // This peer is used twice: as the roster's single entry and, further down, as a message of its
    // own.
    auto* peer = sr::New<PeerDescriptionMessage>();
    peer->m_Address = sr::Str("10.0.0.2");
    peer->m_Players = sr::Array<PeerPlayerEntry>::New(2);
    auto* roster = sr::New<PeerRosterMessage>();
    roster->m_Peers = sr::Array<PeerDescriptionMessage*>::New(1);
    (*roster->m_Peers)[0] = peer;
    AddFrame(packet, NetworkMessageType::PeerRoster, roster);
    auto* channels = sr::New<ScriptChannelTableMessage>();
    channels->m_Entries = sr::Array<ScriptChannelEntry*>::New(1);
    (*channels->m_Entries)[0] = sr::New<ScriptChannelEntry>();
    (*channels->m_Entries)[0]->m_ScriptName = sr::Str("Mover");
    AddFrame(packet, NetworkMessageType::ScriptChannelTable, channels);
    AddFrame(packet, 49, peer);
    WriteSeed(write, "roster-channels-peer", packet);

    // A message in two fragments and its end marker, in one packet.
    packet = sr::New<NetworkWriter>();
    // Framed as a complete message first, header included, because the fragments carry slices of
    // the whole frame and not of its body.
    NetworkWriter* whole = sr::New<NetworkWriter>();
    whole->BeginMessage(NetworkMessageType::LobbySceneLoaded);
    whole->WriteCompactUInt32(2288);
    whole->EndMessage();
    const int32_t length = whole->get_Position();
    for (int32_t part = 0; part < 2; ++part)
    {
        // The first part takes bytes 0 to 3 and the second takes the rest: a length of 7 gives
        // counts of 4 and 3. The frame must stay at least 4 bytes long, or the second count turns
        // negative.
        const int32_t from = part == 0 ? 0 : 4, count = part == 0 ? 4 : length - 4;
        Bytes* piece = Bytes::New(count);
        std::memcpy(piece->data(), whole->BackingArray()->data() + from, size_t(count));
        NetworkWriter* frame = sr::New<NetworkWriter>();
        frame->BeginMessage(NetworkMessageType::Fragment);
        // A leading 0 announces a piece, followed by its counted bytes. The end marker below has a
        // leading 1 and nothing after it.
        frame->WriteByte(0);
        frame->WriteBytesWithCount(piece, count);
        frame->EndMessage();
        packet->WriteBytes(frame->BackingArray(), frame->get_Position());
    }
    NetworkWriter* end = sr::New<NetworkWriter>();
    end->BeginMessage(NetworkMessageType::Fragment);
    end->WriteByte(1);
    end->EndMessage();
    packet->WriteBytes(end->BackingArray(), end->get_Position());
    WriteSeed(write, "fragments", packet);
}
