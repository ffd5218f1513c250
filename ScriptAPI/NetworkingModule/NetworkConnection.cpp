/*
 * Carries one peer's messages both ways: outgoing messages are serialized or passed on as bytes
 * into one buffer per channel, and received packets are cut into messages and handed to the
 * handler registered for their type. Setup has to run before anything is sent, because it creates
 * the channel buffers; until then, and again after Dispose, sends are refused and the per-channel
 * calls do nothing. The connection also keeps player slots, the objects it observes and the ids of
 * those it owns, which Disconnect and Dispose release. Message objects and the send writer are
 * reused between calls, so handlers and serializers must not hold on to them.
 */
#include "ScriptAPI/NetworkingModule/NetworkConnection.h"

#include <cstring>
#include <string>

#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/NetworkingModule/ChannelBuffer.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/LogFilter.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/MessageHandlers.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/NetworkingModule/NetworkServerState.h"

namespace SedgeEngine::Networking
{
namespace
{

// Gives each byte in decimal with a comma after it, the last one included: the bytes 1 and 20
// become "1,20,". A count of zero or less gives an empty text.
std::string Traced(const uint8_t* bytes, int32_t count)
{
    std::string text;
    for (int32_t i = 0; i < count; ++i)
        text += std::to_string(bytes[i]) + ",";
    return text;
}
}

// Copies the values instead of sharing the object, which MergePacketStats relies on to keep its
// totals apart from a connection's own counts. A null source raises.
NetworkPacketStat::NetworkPacketStat(NetworkPacketStat* other)
{
    if (other == nullptr)
        sr::Raise<System::ArgumentNullException>("s");
    m_TypeCode = other->m_TypeCode;
    m_Count = other->m_Count;
    m_Bytes = other->m_Bytes;
}

System::String* NetworkPacketStat::ToString()
{
    return sr::Str((sr::ToUtf8(NetworkMessageType::Label(m_TypeCode)) + ": " + std::to_string(m_Count) + " messages, " +
                    std::to_string(m_Bytes) + " bytes")
                       .c_str());
}

// Channel buffers are not made here, as their number and sizes depend on the topology given to
// Setup. The set of owned ids is left out too and appears with the first owned object, so code
// using either has to expect null.
NetworkConnection::NetworkConnection()
    : m_DispatchMessage(sr::New<NetworkMessage>()), m_SendWriter(sr::New<NetworkWriter>()), m_InvokeMessage(sr::New<NetworkMessage>()),
      m_PacketStatsByType(sr::New<System::Collections::Generic::Dictionary<int16_t, NetworkPacketStat*>>()),
      m_PlayerSlots(sr::New<System::Collections::Generic::List<NetworkPlayerSlot*>>()),
      m_ObservedObjects(sr::New<System::Collections::Generic::HashSet<NetworkIdentity*>>())
{
}

// Stores the slot at the index equal to its id, the rule RemovePlayerSlot depends on. An existing
// entry at that index is replaced.
void NetworkConnection::SetPlayerSlot(NetworkPlayerSlot* slot)
{
    const int16_t id = sr::Ref<NetworkPlayerSlot>(slot)->m_PlayerSlotId;
    // No player has a negative slot id: nothing to keep.
    if (id < 0)
        return;
    // Gaps are filled with placeholder slots so that index and id stay equal. With an empty list
    // and id 2, three placeholders are added at 0, 1 and 2, and the last is then replaced by the
    // real slot.
    while (m_PlayerSlots->get_Count() <= id)
        m_PlayerSlots->Add(sr::New<NetworkPlayerSlot>());
    m_PlayerSlots->set_Item(id, slot);
}

// Searches by the id each entry holds and skips entries that are not valid, such as unfilled
// placeholders. The output is cleared first, so the caller gets null along with false.
bool NetworkConnection::GetPlayerSlot(int16_t id, sr::Out<NetworkPlayerSlot*> slot)
{
    slot = nullptr;
    for (int32_t i = 0; i < m_PlayerSlots->get_Count(); ++i)
    {
        NetworkPlayerSlot* entry = m_PlayerSlots->get_Item(i);
        if (entry->IsValid() && entry->m_PlayerSlotId == id)
        {
            slot = entry;
            return true;
        }
    }
    return false;
}

void NetworkConnection::RemovePlayerSlot(int16_t id)
{
    if (id >= 0 && id < m_PlayerSlots->get_Count() && m_PlayerSlots->get_Item(id)->m_PlayerSlotId == id)
    {
        // A fresh placeholder takes the place of the player. Taking the entry out of the list
        // would move every later slot down by one and break the match between index and id.
        m_PlayerSlots->set_Item(id, sr::New<NetworkPlayerSlot>());
        return;
    }
    LogNetworkError("The connection has no player in slot " + std::to_string(id) + " to remove");
}

// The Add result is not looked at, so ShowTo runs even when the object was already in the set.
void NetworkConnection::AddObserved(NetworkIdentity* identity)
{
    m_ObservedObjects->Add(identity);
    NetworkServer::ShowTo(identity, this);
}

// Pass destroyed as true when the object itself is going away: the set is still updated, but
// HideFrom is skipped.
void NetworkConnection::RemoveObserved(NetworkIdentity* identity, bool destroyed)
{
    m_ObservedObjects->Remove(identity);
    if (!destroyed)
        NetworkServer::HideFrom(identity, this);
}

// Breaks the link from both ends: each object drops this connection as an observer, then the set
// is emptied. Clearing waits until the loop is done because the set must not change while it is
// being walked.
void NetworkConnection::ForgetAllObserved()
{
    for (NetworkIdentity* identity : *m_ObservedObjects)
        identity->ForgetObserver(this);
    m_ObservedObjects->Clear();
}

// Ids are kept rather than object pointers, so Dispose can look each one up and pass over objects
// that are no longer spawned.
void NetworkConnection::AddOwnedObject(NetworkIdentity* identity)
{
    if (m_OwnedObjectIds == nullptr)
        m_OwnedObjectIds = sr::New<System::Collections::Generic::HashSet<NetworkObjectId>>();
    m_OwnedObjectIds->Add(identity->m_ObjectId);
}

void NetworkConnection::RemoveOwnedObject(NetworkIdentity* identity)
{
    if (m_OwnedObjectIds != nullptr)
        m_OwnedObjectIds->Remove(identity->m_ObjectId);
}

// Sums the counters of all channels. The outputs are zeroed before the check for missing buffers,
// so a connection without channels reports zeros and not the caller's old values.
void NetworkConnection::CollectSendStats(sr::Out<int32_t> messages, sr::Out<int32_t> bufferedMessages, sr::Out<int32_t> bytes,
    sr::Out<int32_t> lastBufferedPerSecond)
{
    messages = 0;
    bufferedMessages = 0;
    bytes = 0;
    lastBufferedPerSecond = 0;
    if (m_ChannelBuffers == nullptr)
        return;
    for (int32_t i = 0; i < m_ChannelBuffers->get_Length(); ++i)
    {
        const ChannelBuffer* buffer = (*m_ChannelBuffers)[i];
        *messages += buffer->get_messagesOut();
        *bufferedMessages += buffer->get_bufferedMessagesOut();
        *bytes += buffer->get_bytesOut();
        *lastBufferedPerSecond += buffer->get_lastBufferedPerSecond();
    }
}

void NetworkConnection::CollectReceiveStats(sr::Out<int32_t> messages, sr::Out<int32_t> bytes)
{
    messages = 0;
    bytes = 0;
    if (m_ChannelBuffers == nullptr)
        return;
    for (int32_t i = 0; i < m_ChannelBuffers->get_Length(); ++i)
    {
        *messages += (*m_ChannelBuffers)[i]->get_messagesIn();
        *bytes += (*m_ChannelBuffers)[i]->get_bytesIn();
    }
}

// Reads like "connection 0/3 ready True, channels 2", with the host id before the connection id.
// Without buffers the channel count is shown as 0.
System::String* NetworkConnection::ToString()
{
    return sr::Str(("connection " + std::to_string(m_TransportHostId) + "/" + std::to_string(m_TransportConnectionId) +
                    " ready " + (m_Ready ? "True" : "False") + ", channels " +
                    std::to_string(m_ChannelBuffers ? m_ChannelBuffers->get_Length() : 0))
                       .c_str());
}

// Binds the connection to a transport host and connection id and builds one buffer for each
// channel of the topology's default config. The address and ids are stored before the topology is
// checked, so they are already set if this raises.
void NetworkConnection::Setup(System::String* address, int32_t hostId, int32_t connectionId, HostTopology* topology)
{
    m_SendWriter = sr::New<NetworkWriter>();
    m_RemoteAddress = address;
    m_TransportHostId = hostId;
    m_TransportConnectionId = connectionId;
    if (topology == nullptr)
        sr::Raise<System::ArgumentNullException>("hostTopology");
    ConnectionConfig* config = topology->get_DefaultConfig();
    const int32_t count = config->get_ChannelCount();
    // Both topology checks come before the buffers are replaced, so a refused topology leaves
    // m_ChannelBuffers as it was.
    if (config->get_UsePlatformSpecificProtocols() && int32_t(Application::get_platform()) != kPlatformWithOwnProtocols)
        sr::Raise<System::ArgumentException>("Platform specific protocols are not supported on this platform", "hostTopology");
    m_ChannelBuffers = sr::Array<ChannelBuffer*>::New(count);
    // The index is narrowed to a byte for the config and the buffer, so channel numbers are
    // distinct only up to 256 channels.
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t kind = int32_t(config->GetChannel(uint8_t(i)));
        const bool fragmenting = kind == 1 || kind == 4;
        // Kinds 1 and 4 may carry messages split into fragments, so their limit is 128 fragments
        // instead of one packet. A fragment size of 500 gives 64000, while the other kinds get the
        // plain packet size.
        const int32_t size = fragmenting ? int32_t(config->m_FragmentSize) * 128 : int32_t(config->m_PacketSize);
        (*m_ChannelBuffers)[i] = sr::New<ChannelBuffer>(this, size, uint8_t(i), IsReliableKind(kind), IsSequencedKind(kind));
    }
}

// Keeps the table for registering and its map for lookups during dispatch. The map is fetched once
// here, so a table that later handed out a different map would have to be set again. Null clears
// both, after which no message type has a handler and registering is not possible.
void NetworkConnection::SetHandlerTable(MessageHandlerTable* table)
{
    m_HandlerTable = table;
    m_HandlerMap = table ? table->get_handlers() : nullptr;
}

void NetworkConnection::RegisterHandler(int16_t type, NetworkMessageDelegate* handler) { m_HandlerTable->Register(type, handler); }

void NetworkConnection::UnregisterHandler(int16_t type) { m_HandlerTable->Unregister(type); }

// Only tells whether the type has an entry. An entry holding null counts here, though
// DispatchReader treats it as no handler.
bool NetworkConnection::HasHandler(int16_t type) { return m_HandlerMap != nullptr && m_HandlerMap->ContainsKey(type); }

// Serializes into the connection's one shared writer. A Serialize that itself sends through this
// method on the same connection would restart that writer and spoil the outer message. EndMessage
// must come before the send so that a completed message is handed on.
bool NetworkConnection::SendOnChannel(int16_t type, NetworkMessageBase* message, int32_t channel)
{
    m_SendWriter->BeginMessage(type);
    message->Serialize(m_SendWriter);
    m_SendWriter->EndMessage();
    return SendWriter(m_SendWriter, channel);
}

// The bytes must already be framed the way DispatchReader parses them, with length and type ahead
// of the payload, since this method adds no header. Tracing happens before the channel check, so a
// refused send can still show up in the log.
bool NetworkConnection::SendBytes(Bytes* bytes, int32_t count, int32_t channel)
{
    if (m_TraceMessages)
        TraceSend(bytes, count);
    if (!IsValidChannel(channel))
        return false;
    SendSpawnBefore(channel);
    return (*m_ChannelBuffers)[channel]->SendBytes(bytes, count);
}

bool NetworkConnection::SendWriter(NetworkWriter* writer, int32_t channel)
{
    if (m_TraceMessages)
    {
        // The written bytes are copied out only when tracing is on; normal sends do without this
        // extra array.
        Bytes* written = writer->CopyWrittenBytes();
        TraceSend(written, written->get_Length());
    }
    if (!IsValidChannel(channel))
        return false;
    SendSpawnBefore(channel);
    return (*m_ChannelBuffers)[channel]->SendWriter(writer);
}

// Logs the first message in the bytes; any further ones packed behind it are not shown.
void NetworkConnection::TraceSend(Bytes* bytes, int32_t count)
{
    // The header is read through a raw pointer below, so both the stated count and the real array
    // length must cover its four bytes.
    if (bytes == nullptr || count < 4 || bytes->get_Length() < 4)
        return;
    const uint8_t* data = bytes->data();
    // Length and type are little-endian 16-bit values: the bytes 44 and 1 give 44 + 256 = 300.
    const int32_t length = data[0] | data[1] << 8;
    const int32_t type = data[2] | data[3] << 8;
    // Limits the output to what is really there: the smallest of the sent count, the array, the
    // message's stated end and the trace limit, less the four header bytes. With count 10, a
    // longer array and a stated length of 20, at most 6 payload bytes are shown. The outer max
    // keeps the result from going below zero.
    const int32_t shown = std::max(0, std::min({count, bytes->get_Length(), 4 + length, 4 + kTracedBytes}) - 4);
    Debug::Log(sr::Str(("sent by connection " + std::to_string(m_TransportConnectionId) + ", " + std::to_string(length) +
                        " bytes of type " + std::to_string(type) + " " + Traced(data + 4, shown))
                           .c_str()));
}

// Asks for the current transport on every call instead of holding a pointer, so a replaced
// transport is used from the next send on. The transport's error code goes back through the
// output.
bool NetworkConnection::TransportSend(Bytes* bytes, int32_t count, int32_t channelId, sr::Out<uint8_t> error)
{
    return NetworkTransportSlot::Current()->Send(m_TransportHostId, m_TransportConnectionId, channelId, bytes, count, error);
}

void NetworkConnection::DispatchBytes(Bytes* bytes, int32_t count, int32_t channel)
{
    // Only the bytes received: a receive buffer's stale rest is never read.
    DispatchReader(sr::New<NetworkReader>(bytes, uint32_t(std::max(0, count))), count, channel);
}

// Walks a packet holding any number of messages, each made of a 16-bit length, a 16-bit type and
// that many payload bytes. Two messages with payloads of 3 and 5 bytes take 7 + 9 = 16 bytes, so a
// count of 16 gives two rounds. The count is measured from the reader's start, not from its
// present position.
void NetworkConnection::DispatchReader(NetworkReader* reader, int32_t count, int32_t channel)
{
    // Compared in 64 bits so that a negative count stays negative and the loop does not begin.
    while (int64_t(reader->get_Position()) < count)
    {
        const uint16_t length = reader->ReadUInt16();
        const int16_t type = reader->ReadInt16();
        // Each handler reads its own payload and nothing past it.
        Bytes* payload = reader->ReadBytes(length);
        // A reader of its own keeps a handler that reads too little from shifting the start of the
        // next message, since the outer reader has already moved past the payload.
        NetworkReader* messageReader = sr::New<NetworkReader>(payload);
        if (m_TraceMessages)
            Debug::Log(sr::Str(("received by connection " + std::to_string(m_TransportConnectionId) + ", " + std::to_string(length) +
                                " bytes of type " + std::to_string(type) + " " + Traced(payload->data(), std::min<int32_t>(length, kTracedBytes + 4)))
                                   .c_str()));
        NetworkMessageDelegate* handler = nullptr;
        if (m_HandlerMap == nullptr || !m_HandlerMap->TryGetValue(type, handler) || handler == nullptr)
        {
            LogNetworkError("No handler for message type " + std::to_string(type) + " on connection " + std::to_string(m_TransportConnectionId));
            // An unknown type ends the whole packet: messages behind it are not dispatched, while
            // those before it have already been handled.
            return;
        }
        // One message object serves every dispatch, so a handler that needs its contents later
        // must copy them before it returns.
        m_DispatchMessage->m_Type = type;
        m_DispatchMessage->m_Connection = this;
        m_DispatchMessage->m_Reader = messageReader;
        m_DispatchMessage->m_Channel = channel;
        handler->Invoke(m_DispatchMessage);
        // Set after the handler returns, so a message whose handler raised does not count as
        // received here.
        m_LastReceiveTime = Time::get_time();
    }
}

// Runs a handler outside the packet loop, using a second message object. HandleFragment gets here
// from inside a handler, and reusing m_DispatchMessage would overwrite the message that outer
// handler is still working with. A type without an entry gives false without a log line, whereas
// an empty entry is logged.
bool NetworkConnection::InvokeHandler(int16_t type, NetworkReader* reader, int32_t channel)
{
    NetworkMessageDelegate* handler = nullptr;
    if (m_HandlerMap == nullptr || !m_HandlerMap->TryGetValue(type, handler))
        return false;
    m_InvokeMessage->m_Type = type;
    m_InvokeMessage->m_Connection = this;
    m_InvokeMessage->m_Reader = reader;
    m_InvokeMessage->m_Channel = channel;
    if (handler == nullptr)
    {
        LogNetworkError("The handler entry is empty for type " + std::to_string(type));
        return false;
    }
    handler->Invoke(m_InvokeMessage);
    return true;
}

// Passes the caller's message on unchanged, so its connection, reader and channel must be filled
// in beforehand.
bool NetworkConnection::InvokeMessageHandler(NetworkMessage* message)
{
    NetworkMessageDelegate* handler = nullptr;
    if (m_HandlerMap == nullptr || !m_HandlerMap->TryGetValue(message->m_Type, handler))
        return false;
    handler->Invoke(message);
    return true;
}

// Feeds one fragment to its channel's buffer and dispatches the message once the last piece has
// arrived. Fragments for a channel that does not exist are dropped without a log line.
void NetworkConnection::HandleFragment(NetworkReader* reader, int32_t channel)
{
    if (channel < 0 || m_ChannelBuffers == nullptr || channel >= m_ChannelBuffers->get_Length())
        return;
    ChannelBuffer* buffer = (*m_ChannelBuffers)[channel];
    const bool whole = buffer->HandleFragment(reader);
    // The buffer reports an oversized message through this flag. It is reset before disconnecting
    // so that one report leads to one disconnect.
    if (buffer->m_FragmentsTooLong)
    {
        buffer->m_FragmentsTooLong = false;
        Disconnect();
        return;
    }
    if (!whole)
        return;
    NetworkBuffer* assembled = buffer->fragmentBuffer;
    // The reader is bounded by the write position, as the assembled buffer's array may be larger
    // than the message in it.
    NetworkReader* payload = sr::New<NetworkReader>(assembled->m_Buffer, assembled->get_Position());
    // The first two bytes are the length field of the message header. It is skipped because the
    // reader's own bound already marks the end; the type follows.
    payload->ReadInt16();
    const int16_t type = payload->ReadInt16();
    InvokeHandler(type, payload, channel);
}

// Uses the connection stored in the message, so the same handler works for whichever connection
// received the fragment.
void NetworkConnection::OnFragmentMessage(NetworkMessage* message) { message->m_Connection->HandleFragment(message->m_Reader, message->m_Channel); }

void NetworkConnection::FlushChannels()
{
    if (m_ChannelBuffers == nullptr)
        return;
    for (int32_t i = 0; i < m_ChannelBuffers->get_Length(); ++i)
        (*m_ChannelBuffers)[i]->CheckInternalBuffer();
}

// Pushes out what the channel noted in m_SpawnChannel still holds. That field must name a channel,
// zero or above, when this is called, and it is reset before sending so the flush is done once per
// request.
void NetworkConnection::FlushSpawnChannel()
{
    const int32_t channel = m_SpawnChannel;
    m_SpawnChannel = -1;
    if (m_ChannelBuffers == nullptr || channel >= m_ChannelBuffers->get_Length())
        return;
    ChannelBuffer* buffer = (*m_ChannelBuffers)[channel];
    // The packets waiting go first, then the one being filled.
    if (buffer->PendingCount() > 0)
        buffer->SendInternalBuffer();
    // The packet being filled may go only when nothing is pending any more. If the first attempt
    // left packets waiting, sending this one now would let newer data overtake them.
    if (buffer->PendingCount() == 0 && !buffer->m_Packet->IsEmpty())
        buffer->SendInternalBuffer();
}

// Reaches only the buffers that exist now. Setup makes new ones without this value, so set the
// delay after it.
void NetworkConnection::SetMaxDelay(float seconds)
{
    if (m_ChannelBuffers == nullptr)
        return;
    for (int32_t i = 0; i < m_ChannelBuffers->get_Length(); ++i)
        (*m_ChannelBuffers)[i]->maxDelay = seconds;
}

// Unlike a send, a bad channel is answered with false alone and nothing is logged.
bool NetworkConnection::SetChannelOption(int32_t channel, int32_t option, int32_t value)
{
    if (channel < 0 || m_ChannelBuffers == nullptr || channel >= m_ChannelBuffers->get_Length())
        return false;
    return (*m_ChannelBuffers)[channel]->SetOption(ChannelOption(option), value);
}

// Tells two cases apart: having no channels yet is a matter of timing and gives a warning, subject
// to the log filter, while a number outside the range is reported as an error.
bool NetworkConnection::IsValidChannel(int32_t channel)
{
    if (m_ChannelBuffers == nullptr)
    {
        if (LogFilter::WarnEnabled())
            Debug::LogWarning(sr::Str(("A send before the connection has channels, channel " + std::to_string(channel)).c_str()));
        return false;
    }
    if (channel < 0 || channel >= m_ChannelBuffers->get_Length())
    {
        LogNetworkError("No channel " + std::to_string(channel) + " among " + std::to_string(m_ChannelBuffers->get_Length()));
        return false;
    }
    return true;
}

// Ends the link but leaves the channel buffers and owned objects to Dispose. The address, ready
// flag and spawn registry are cleared even for a connection without a transport host, marked by
// host id -1.
void NetworkConnection::Disconnect()
{
    m_RemoteAddress = sr::Str("");
    m_Ready = false;
    ClientSpawnRegistry::ForgetConnection(this);
    if (m_TransportHostId == -1)
        return;
    // The call needs somewhere to put its error code, but the result is not examined: the local
    // clean-up goes on whether or not the transport succeeded.
    uint8_t error = 0;
    NetworkTransportSlot::Current()->Disconnect(m_TransportHostId, m_TransportConnectionId, error);
    ForgetAllObserved();
}

void NetworkConnection::Dispose()
{
    Dispose(true);
    sr::SuppressFinalize(this);
}

// The flag argument has no influence. Buffers and owned ids are set to null once released, so a
// repeated call finds nothing left to do.
void NetworkConnection::Dispose(bool)
{
    if (!m_Disposed && m_ChannelBuffers != nullptr)
        for (int32_t i = 0; i < m_ChannelBuffers->get_Length(); ++i)
            (*m_ChannelBuffers)[i]->Dispose();
    m_ChannelBuffers = nullptr;
    if (m_OwnedObjectIds != nullptr)
    {
        // Objects that have despawned since they were added are not found and are skipped; the
        // others lose this connection as their authority owner.
        for (NetworkObjectId id : *m_OwnedObjectIds)
            if (NetworkIdentity* identity = NetworkServerState::FindSpawned(id))
                identity->ClearAuthorityOwner();
    }
    m_OwnedObjectIds = nullptr;
    m_Disposed = true;
}

// Adds one set of per-type counts to another. If the target has 2 messages and 40 bytes for a type
// and the source 1 and 10, the target ends with 3 and 50. A type new to the target gets a copy, so
// later additions do not change the source's numbers.
void MergePacketStats(System::Collections::Generic::Dictionary<int16_t, NetworkPacketStat*>* into,
    System::Collections::Generic::Dictionary<int16_t, NetworkPacketStat*>* from)
{
    for (auto entry : *from)
    {
        NetworkPacketStat* sum = nullptr;
        if (into->TryGetValue(entry.key, sum))
        {
            sum->m_Count += entry.value->m_Count;
            sum->m_Bytes += entry.value->m_Bytes;
        }
        else
            into->Add(entry.key, sr::New<NetworkPacketStat>(entry.value));
    }
}

// Turns a malformed packet into a false result so the caller can carry on. Only the two range
// errors are absorbed, wherever below TransportReceive they were raised; other script errors
// continue to the caller. Work done before the error is not undone.
bool ReceiveOrDrop(NetworkConnection* connection, NetworkConnection::Bytes* bytes, int32_t count, int32_t channel)
{
    try
    {
        connection->TransportReceive(bytes, count, channel);
        return true;
    }
    catch (const sr::ScriptException& e)
    {
        if (!e.Is<System::IndexOutOfRangeException>() && !e.Is<System::ArgumentOutOfRangeException>())
            throw;
        return false;
    }
}

// Makes both classes known to the script runtime by name. The strings are what scripts look up, so
// renaming a C++ member must not change them unless the scripts change as well.
void RegisterNetworkConnection(sr::Image* image)
{
    using S = NetworkPacketStat;
    sr::DefineClass<S, System::Object>(image, "SedgeEngine.Networking", "NetworkPacketStat")
        .Field("m_TypeCode", &S::m_TypeCode)
        .Field("m_Count", &S::m_Count)
        .Field("m_Bytes", &S::m_Bytes)
        .VirtualMethod<&S::ToString>("ToString");
    using C = NetworkConnection;
    // The cast at Dispose picks the overload without parameters, as the bare name would be
    // ambiguous. TransportReceive and TransportRecieve are both registered, so callers using
    // either spelling find a method.
    sr::DefineClass<C, System::Object>(image, "SedgeEngine.Networking", "NetworkConnection")
        .Field("m_ChannelBuffers", &C::m_ChannelBuffers, sr::kFieldPrivate)
        .Field("m_DispatchMessage", &C::m_DispatchMessage, sr::kFieldPrivate)
        .Field("m_SendWriter", &C::m_SendWriter, sr::kFieldPrivate)
        .Field("m_HandlerMap", &C::m_HandlerMap, sr::kFieldPrivate)
        .Field("m_HandlerTable", &C::m_HandlerTable, sr::kFieldPrivate)
        .Field("m_InvokeMessage", &C::m_InvokeMessage, sr::kFieldPrivate)
        .Field("m_LastTransportError", &C::m_LastTransportError, sr::kFieldPrivate)
        .Field("m_TransportHostId", &C::m_TransportHostId, sr::kFieldPrivate)
        .Field("m_TransportConnectionId", &C::m_TransportConnectionId, sr::kFieldPrivate)
        .Field("m_Ready", &C::m_Ready, sr::kFieldPrivate)
        .Field("m_RemoteAddress", &C::m_RemoteAddress, sr::kFieldPrivate)
        .Field("m_LastReceiveTime", &C::m_LastReceiveTime, sr::kFieldPrivate)
        .Field("m_TraceMessages", &C::m_TraceMessages, sr::kFieldPrivate)
        .Field("m_Disposed", &C::m_Disposed, sr::kFieldPrivate)
        .Field("m_PacketStatsByType", &C::m_PacketStatsByType, sr::kFieldPrivate)
        .Field("m_PlayerSlots", &C::m_PlayerSlots, sr::kFieldPrivate)
        .Field("m_ObservedObjects", &C::m_ObservedObjects, sr::kFieldPrivate)
        .Field("m_OwnedObjectIds", &C::m_OwnedObjectIds, sr::kFieldPrivate)
        .Method<&C::set_lastTransportError>("set_lastTransportError", {"value"})
        .Method<&C::get_packetStatsByType>("get_packetStatsByType")
        .Method<&C::IsConnected>("IsConnected")
        .VirtualMethod<&C::CollectSendStats>("CollectSendStats", {"messages", "bufferedMessages", "bytes", "lastBufferedPerSecond"})
        .VirtualMethod<&C::CollectReceiveStats>("CollectReceiveStats", {"messages", "bytes"})
        .VirtualMethod<&C::ToString>("ToString")
        .Method<&C::get_transportHostId>("get_transportHostId")
        .Method<&C::get_transportConnectionId>("get_transportConnectionId")
        .Method<&C::get_lastTransportError>("get_lastTransportError")
        .Method<&C::get_ready>("get_ready")
        .Method<&C::set_ready>("set_ready", {"value"})
        .Method<&C::get_remoteAddress>("get_remoteAddress")
        .Method<&C::get_lastReceiveTime>("get_lastReceiveTime")
        .Method<&C::get_traceMessages>("get_traceMessages")
        .Method<&C::set_traceMessages>("set_traceMessages", {"value"})
        .VirtualMethod<static_cast<void (C::*)()>(&C::Dispose)>("Dispose")
        .VirtualMethod<&C::Setup>("Setup", {"address", "hostId", "connectionId", "topology"})
        .VirtualMethod<&C::Send>("Send", {"type", "message"})
        .VirtualMethod<&C::SendUnreliable>("SendUnreliable", {"type", "message"})
        .VirtualMethod<&C::SendOnChannel>("SendOnChannel", {"type", "message", "channel"})
        .VirtualMethod<&C::SendBytes>("SendBytes", {"bytes", "count", "channel"})
        .VirtualMethod<&C::SendWriter>("SendWriter", {"writer", "channel"})
        .VirtualMethod<&C::TransportReceive>("TransportReceive", {"bytes", "count", "channel"})
        .VirtualMethod<&C::TransportRecieve>("TransportRecieve", {"bytes", "count", "channel"})
        .VirtualMethod<&C::TransportSend>("TransportSend", {"bytes", "count", "channel", "error"})
        .Method<&C::get_playerSlots>("get_playerSlots")
        .Method<&C::get_observedObjects>("get_observedObjects")
        .Method<&C::get_ownedObjectIds>("get_ownedObjectIds")
        .Method<&C::SetPlayerSlot>("SetPlayerSlot", {"slot"})
        .Method<&C::GetPlayerSlot>("GetPlayerSlot", {"id", "slot"})
        .Method<&C::RemovePlayerSlot>("RemovePlayerSlot", {"id"})
        .Method<&C::AddObserved>("AddObserved", {"identity"})
        .Method<&C::RemoveObserved>("RemoveObserved", {"identity", "destroyed"})
        .Method<&C::ForgetAllObserved>("ForgetAllObserved")
        .Method<&C::AddOwnedObject>("AddOwnedObject", {"identity"})
        .Method<&C::RemoveOwnedObject>("RemoveOwnedObject", {"identity"})
        .Method<&C::SetHandlerTable>("SetHandlerTable", {"handlers"})
        .Method<&C::RegisterHandler>("RegisterHandler", {"type", "handler"})
        .Method<&C::UnregisterHandler>("UnregisterHandler", {"type"})
        .Method<&C::HasHandler>("HasHandler", {"type"})
        .Method<&C::InvokeHandlerNoData>("InvokeHandlerNoData", {"type"})
        .Method<&C::InvokeHandler>("InvokeHandler", {"type", "reader", "channel"})
        .Method<&C::InvokeMessageHandler>("InvokeMessageHandler", {"message"})
        .Method<&C::HandleFragment>("HandleFragment", {"reader", "channel"})
        .Method<&C::OnFragmentMessage>("OnFragmentMessage", {"message"})
        .Method<&C::FlushChannels>("FlushChannels")
        .Method<&C::SetMaxDelay>("SetMaxDelay", {"seconds"})
        .Method<&C::SetChannelOption>("SetChannelOption", {"channel", "option", "value"})
        .Method<&C::Disconnect>("Disconnect")
        .Method<&C::IsReliableKind>("IsReliableKind", {"kind"})
        .Method<&C::IsSequencedKind>("IsSequencedKind", {"kind"})
        .Method<&C::ResetStats>("ResetStats");
}
}
