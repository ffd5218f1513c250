/*
 * Collects outgoing messages into packets, hands those to a connection's transport, and rebuilds
 * incoming fragmented payloads. Send frames a message in a shared static writer, SendWriter
 * refuses a cut-off one, and SendBytes copies it into the packet being filled or splits it when it
 * is too large. A full packet leaves from SendBytes, an aged one from CheckInternalBuffer, which
 * has to be called regularly. On reliable channels refused packets wait in a ring, and emptied
 * ones return to a static pool that the channels share without any locking here.
 */
#include "ScriptAPI/NetworkingModule/ChannelBuffer.h"

#include <cstring>
#include <string>

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/NetworkingModule/LogFilter.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"

namespace SedgeEngine::Networking
{
namespace
{
// The engine transport's "no room" error: a reliable packet is tried again.
constexpr uint8_t kNoResources = 4;

}

// The capacity is fixed for the packet's life, so a new packet size means a new packet, as
// SetOption does.
ChannelPacket::ChannelPacket(int32_t capacity, bool isReliable) : m_Buffer(Bytes::New(capacity)), m_IsReliable(isReliable) {}

// There is no bounds check here: the caller must have asked HasSpace, or know that the packet is
// empty and at least count bytes large.
void ChannelPacket::Write(Bytes* bytes, int32_t count)
{
    std::memcpy(m_Buffer->data() + m_Position, bytes->data(), size_t(count));
    m_Position += count;
}

bool ChannelPacket::SendToTransport(NetworkConnection* connection, int32_t channelId)
{
    uint8_t error = 0;
    // The array goes along whole with the length in use, since bytes past m_Position may be left
    // over from an earlier fill.
    const bool sent = connection->TransportSend(m_Buffer, int32_t(uint16_t(m_Position)), channelId, error);
    bool result = true;
    // Only a reliable packet with error 4 is worth keeping. The same error on an unreliable packet
    // takes the path of any other error: it is logged and the bytes are dropped.
    const bool retry = m_IsReliable && error == kNoResources;
    if (!sent && !retry)
    {
        LogNetworkError("A packet did not go on channel " + std::to_string(channelId) + ", bytes " + std::to_string(m_Position));
        result = false;
    }
    if (error != 0)
    {
        // Returning before m_Position is cleared is what keeps the bytes; the caller must then
        // queue this packet and not write into it as if it were empty.
        if (retry)
            return false;
        LogNetworkError("The transport refused a packet with error " + std::to_string(error) + " on channel " + std::to_string(channelId) + ", bytes " + std::to_string(m_Position));
        result = false;
    }
    // Reached after success and after a final failure alike, so the packet can be filled again in
    // both cases.
    m_Position = 0;
    return result;
}

ChannelBuffer::ChannelBuffer(NetworkConnection* connection, int32_t bufferSize, uint8_t channelId, bool isReliable, bool isSequenced)
{
    // Starting at the present time gives the first per-second window its full length.
    lastPerSecondCheck = Time::get_realtimeSinceStartup();
    fragmentBuffer = sr::New<NetworkBuffer>();
    m_Connection = connection;
    // A bufferSize of 1500 gives packets of 1400 bytes, and that is also the largest message that
    // goes unsplit.
    m_MaxPacketSize = bufferSize - 100;
    m_Packet = sr::New<ChannelPacket>(m_MaxPacketSize, isReliable);
    m_ChannelId = channelId;
    m_IsReliable = isReliable;
    // Pieces carry no index or message number, so the receiver can only join them if they arrive
    // complete and in order; that takes a channel both reliable and sequenced.
    allowFragmentation = isReliable && isSequenced;
    if (isReliable)
    {
        // Only reliable channels get a ring, so the queueing methods must not be reached on an
        // unreliable one, where the pointer stays null.
        pendingPackets = sr::Array<ChannelPacket*>::New(maxPendingPackets);
        if (freePackets == nullptr)
            freePackets = sr::Array<ChannelPacket*>::New(kMaxFreePackets);
    }
    if (sendWriter == nullptr)
        sendWriter = sr::New<NetworkWriter>();
    // The pieces need a writer of their own: while SendFragmentBytes runs, its source may be the
    // array inside sendWriter, which writing the pieces there would overwrite.
    if (fragmentWriter == nullptr)
        fragmentWriter = sr::New<NetworkWriter>();
}

bool ChannelBuffer::SetOption(ChannelOption option, int32_t value)
{
    switch (option)
    {
    case ChannelOption::MaxPendingPackets:
        if (!m_IsReliable)
            return false;
        // The unsigned comparison turns away negative values too: -1 becomes 4294967295. Accepted
        // are 0 to 511.
        if (uint32_t(value) >= uint32_t(kMaxPendingPacketsLimit))
        {
            LogNetworkError("The packets waiting on channel " + std::to_string(m_ChannelId) + " must stay below " +
                     std::to_string(kMaxPendingPacketsLimit));
            return false;
        }
        // The ring keeps its present length; PushPending enlarges it when a raised limit is really
        // used.
        maxPendingPackets = value;
        return true;
    case ChannelOption::AllowFragmentation:
        allowFragmentation = value != 0;
        return true;
    case ChannelOption::MaxPacketSize:
        // Replacing the packet would lose the bytes in it, so the size may change only while
        // nothing is collected or waiting.
        if (!m_Packet->IsEmpty() || m_PendingCount > 0)
        {
            LogNetworkError("The packet size cannot change once the channel has bytes to send");
            return false;
        }
        if (value <= 0)
        {
            LogNetworkError("The packet size must be at least 1");
            return false;
        }
        if (value > m_MaxPacketSize)
        {
            LogNetworkError("The packet size can only be lowered (now " + std::to_string(m_MaxPacketSize) + ").");
            return false;
        }
        // The packet and m_MaxPacketSize change together: SendBytes counts on an empty packet
        // having room for any message up to that size.
        m_Packet = sr::New<ChannelPacket>(value, m_IsReliable);
        m_MaxPacketSize = value;
        return true;
    }
    return false;
}

bool ChannelBuffer::Send(int16_t msgType, NetworkMessageBase* message)
{
    sendWriter->BeginMessage(msgType);
    message->Serialize(sendWriter);
    sendWriter->EndMessage();
    ++m_MessagesOut;
    // The shared writer may be reused as soon as this returns, because the bytes have by then been
    // copied into a packet or refused.
    return SendWriter(sendWriter);
}

bool ChannelBuffer::SendWriter(NetworkWriter* writer)
{
    // A field or the frame did not fit: the receiver would misread the message.
    if (writer->get_Overflowed())
    {
        LogNetworkError("A message that could not be written whole is not sent (channel " + std::to_string(m_ChannelId) + ")");
        return false;
    }
    const NetworkBuffer::Segment written = writer->WrittenSegment();
    return SendBytes(written.array, int32_t(written.count));
}

// Sizes out of range are logged and answered with false, while a null or too short array raises an
// exception. True means accepted, possibly still waiting in a packet, not delivered.
bool ChannelBuffer::SendBytes(Bytes* bytes, int32_t count)
{
    if (count > kMaxPayload)
    {
        LogNetworkError("No message may pass 65,534 bytes (limit 65535 with its length)");
        return false;
    }
    if (count <= 0)
    {
        LogNetworkError("Nothing to send: no bytes");
        return false;
    }
    if (bytes == nullptr || count > bytes->get_Length())
        sr::Raise<System::ArgumentException>("The bytes hold fewer than the count", "bytes");
    if (count > m_MaxPacketSize)
    {
        // The size test keeps the piece size in SendFragmentBytes above zero; with packets of 32
        // bytes or fewer its loop could not advance.
        if (allowFragmentation && m_MaxPacketSize > kFragmentReserve)
            return SendFragmentBytes(bytes, count);
        LogNetworkError("A message of " + std::to_string(count) + " bytes is larger than the " + std::to_string(m_MaxPacketSize) +
                 " bytes a packet of channel " + std::to_string(m_ChannelId));
        return false;
    }
    if (!m_Packet->HasSpace(count))
    {
        if (m_IsReliable)
        {
            // The transport is tried directly only while nothing waits; otherwise this packet
            // would overtake the queued ones.
            if (m_PendingCount == 0)
            {
                if (!m_Packet->SendToTransport(m_Connection, m_ChannelId))
                    QueuePacket();
            }
            else if (m_PendingCount >= maxPendingPackets)
            {
                if (!isBroken)
                    LogNetworkError("Channel queue full with " + std::to_string(m_PendingCount) + " packets waiting");
                // The flag limits the log to one line per jam. SendInternalBuffer clears it once
                // fewer than half the limit wait, which is 7 or fewer with the default of 16.
                isBroken = true;
                return false;
            }
            else
                QueuePacket();
        }
        else if (!m_Packet->SendToTransport(m_Connection, m_ChannelId))
        {
            if (LogFilter::ErrorEnabled())
                Debug::Log(sr::Str(("The transport did not take a packet on channel " + std::to_string(m_ChannelId)).c_str()));
            return false;
        }
        // The packet is empty here, either just sent or replaced by QueuePacket, and count is at
        // most m_MaxPacketSize, so the bytes fit without another check.
        m_Packet->Write(bytes, count);
        return true;
    }
    m_Packet->Write(bytes, count);
    // A maxDelay of zero turns collecting off: each message is sent at once. Append declines in
    // that case so that such messages come through here.
    if (maxDelay == 0.0f)
        return SendInternalBuffer();
    return true;
}

bool ChannelBuffer::SendFragmentBytes(Bytes* bytes, int32_t count)
{
    // The reserve leaves room in the packet for the flag byte, the count and the message framing
    // around each piece. With 1400-byte packets a piece is 1368 bytes, so 3000 bytes go as 1368,
    // 1368 and 264, followed by an end message.
    const int32_t pieceSize = m_MaxPacketSize - kFragmentReserve;
    bool sent = true;
    for (int32_t offset = 0; offset < count; offset += pieceSize)
    {
        const int32_t size = std::min(count - offset, pieceSize);
        Bytes* piece = Bytes::New(size);
        std::memcpy(piece->data(), bytes->data() + offset, size_t(size));
        fragmentWriter->BeginMessage(NetworkMessageType::Fragment);
        fragmentWriter->WriteByte(0);
        fragmentWriter->WriteBytesWithCount(piece, size);
        fragmentWriter->EndMessage();
        // A lost piece loses the message: the caller hears of it.
        sent &= SendWriter(fragmentWriter);
    }
    fragmentWriter->BeginMessage(NetworkMessageType::Fragment);
    // Flag 1 marks the end and carries no data; pieces carry flag 0. HandleFragment reads the same
    // layout, so both must change together.
    fragmentWriter->WriteByte(1);
    fragmentWriter->EndMessage();
    sent &= SendWriter(fragmentWriter);
    return sent;
}

// For a payload sent as three pieces the first three calls return false and the fourth, the end
// message, returns true. The caller must use fragmentBuffer before the next piece arrives, which
// rewinds it.
bool ChannelBuffer::HandleFragment(NetworkReader* reader)
{
    if (reader->ReadByte() != 0)
    {
        // An end without a start is not a payload: the last one is not delivered again.
        const bool whole = readingFragment;
        readingFragment = false;
        return whole;
    }
    if (!readingFragment)
    {
        // One buffer serves all payloads of the channel; rewinding makes the new one overwrite the
        // last.
        fragmentBuffer->SeekZero();
        readingFragment = true;
    }
    Bytes* piece = reader->ReadBytesWithCount();
    // No message is longer than its 16-bit length allows.
    if (fragmentBuffer->get_Position() + uint32_t(piece->get_Length()) > uint32_t(kMaxPayload))
    {
        LogNetworkError("The fragments of a message on channel " + std::to_string(m_ChannelId) + " pass " +
                 std::to_string(kMaxPayload) + " bytes");
        // Checked before the write, so the buffer never grows past the limit. Leaving the reading
        // state also makes a directly following end message return false.
        m_FragmentsTooLong = true;
        readingFragment = false;
        return false;
    }
    fragmentBuffer->WriteBytes(piece, uint16_t(piece->get_Length()));
    return false;
}

void ChannelBuffer::CheckInternalBuffer()
{
    const float now = Time::get_realtimeSinceStartup();
    // Age is measured from the last flush made here, not from the oldest byte in the packet.
    if (now - lastFlushTime > maxDelay && !m_Packet->IsEmpty())
    {
        SendInternalBuffer();
        lastFlushTime = Time::get_realtimeSinceStartup();
    }
    if (now - lastPerSecondCheck > 1.0f)
    {
        m_LastBufferedPerSecond = m_BufferedPerSecond;
        m_BufferedPerSecond = 0;
        lastPerSecondCheck = Time::get_realtimeSinceStartup();
    }
}

bool ChannelBuffer::SendInternalBuffer()
{
    if (m_IsReliable && m_PendingCount > 0)
    {
        // Waiting packets go before the one being filled. Even when the ring empties, that packet
        // stays for a later call, so the bytes it holds keep their place behind the queue.
        while (m_PendingCount > 0)
        {
            ChannelPacket* packet = PopPending();
            if (!packet->SendToTransport(m_Connection, m_ChannelId))
            {
                // Behind the others still waiting.
                PushPending(packet);
                return true;
            }
            FreePacket(packet);
            if (isBroken && m_PendingCount < maxPendingPackets / 2)
            {
                if (LogFilter::WarnEnabled())
                    Debug::LogWarning(sr::Str("A channel queue drained again; messages refused meanwhile were lost"));
                isBroken = false;
            }
        }
        return true;
    }
    return m_Packet->SendToTransport(m_Connection, m_ChannelId);
}

// Ownership of the full packet moves to the ring, and m_Packet must be replaced at once, or new
// messages would be written into a waiting packet.
void ChannelBuffer::QueuePacket()
{
    PushPending(m_Packet);
    m_Packet = AllocPacket();
}

ChannelPacket* ChannelBuffer::AllocPacket()
{
    // A spare packet smaller than this channel's packets is left for others.
    while (s_FreeCount > 0)
    {
        ChannelPacket* packet = (*freePackets)[--s_FreeCount];
        (*freePackets)[s_FreeCount] = nullptr;
        if (packet->Capacity() >= m_MaxPacketSize)
        {
            // Packets that Dispose took from the ring still have the position of their unsent
            // bytes, so a reused one has to be rewound.
            packet->Reset();
            return packet;
        }
    }
    return sr::New<ChannelPacket>(m_MaxPacketSize, m_IsReliable);
}

// Packets reach the pool only from the ring, so they all come from reliable channels and
// AllocPacket can hand them out without looking at m_IsReliable.
void ChannelBuffer::FreePacket(ChannelPacket* packet)
{
    if (freePackets == nullptr || s_FreeCount >= kMaxFreePackets)
        return;
    (*freePackets)[s_FreeCount++] = packet;
}

// The write slot is head plus count, wrapped: with length 16, head 14 and 3 waiting, the next
// packet goes into slot 1.
void ChannelBuffer::PushPending(ChannelPacket* packet)
{
    if (m_PendingCount == pendingPackets->get_Length())
    {
        // Growing also straightens the ring: with length 4, head 2 and 4 waiting, slots 2, 3, 0, 1
        // become 0 to 3 of 8, which is why the head returns to 0.
        auto* grown = sr::Array<ChannelPacket*>::New(std::max(4, m_PendingCount * 2));
        for (int32_t i = 0; i < m_PendingCount; ++i)
            (*grown)[i] = (*pendingPackets)[(m_PendingHead + i) % pendingPackets->get_Length()];
        pendingPackets = grown;
        m_PendingHead = 0;
    }
    (*pendingPackets)[(m_PendingHead + m_PendingCount) % pendingPackets->get_Length()] = packet;
    ++m_PendingCount;
}

// The ring must not be empty: there is no check, and the count would go below zero. Both callers
// test m_PendingCount first.
ChannelPacket* ChannelBuffer::PopPending()
{
    ChannelPacket* packet = (*pendingPackets)[m_PendingHead];
    (*pendingPackets)[m_PendingHead] = nullptr;
    m_PendingHead = (m_PendingHead + 1) % pendingPackets->get_Length();
    --m_PendingCount;
    return packet;
}

void ChannelBuffer::Dispose()
{
    // Packets still waiting go back to the pool unsent. A second call finds m_Disposed set and
    // skips this.
    if (!m_Disposed && pendingPackets != nullptr)
    {
        while (m_PendingCount > 0)
            FreePacket(PopPending());
    }
    m_Disposed = true;
    sr::SuppressFinalize(this);
}

// Makes the types known to the script runtime by name. A member added to the structs stays out of
// this table until it gets its own line here.
void RegisterChannelBuffer(sr::Image* image)
{
    const char* ns = "SedgeEngine.Networking";
    using P = ChannelPacket;
    sr::DefineClass<P, System::Object>(image, ns, "ChannelPacket")
        .Field("m_Position", &P::m_Position, sr::kFieldPrivate)
        .Field("m_Buffer", &P::m_Buffer, sr::kFieldPrivate)
        .Field("m_IsReliable", &P::m_IsReliable, sr::kFieldPrivate);
    sr::DefineEnum<ChannelOption>(image, ns, "ChannelOption")
        .EnumValue("MaxPendingPackets", ChannelOption::MaxPendingPackets)
        .EnumValue("AllowFragmentation", ChannelOption::AllowFragmentation)
        .EnumValue("MaxPacketSize", ChannelOption::MaxPacketSize);
    using B = ChannelBuffer;
    sr::DefineClass<B, System::Object>(image, ns, "ChannelBuffer")
        .Method<&B::get_messagesOut>("get_messagesOut")
        .Method<&B::set_messagesOut>("set_messagesOut", {"value"})
        .Method<&B::get_bufferedMessagesOut>("get_bufferedMessagesOut")
        .Method<&B::set_bufferedMessagesOut>("set_bufferedMessagesOut", {"value"})
        .Method<&B::get_bytesOut>("get_bytesOut")
        .Method<&B::set_bytesOut>("set_bytesOut", {"value"})
        .Method<&B::get_messagesIn>("get_messagesIn")
        .Method<&B::set_messagesIn>("set_messagesIn", {"value"})
        .Method<&B::get_bytesIn>("get_bytesIn")
        .Method<&B::set_bytesIn>("set_bytesIn", {"value"})
        .Method<&B::get_bufferedPerSecond>("get_bufferedPerSecond")
        .Method<&B::set_bufferedPerSecond>("set_bufferedPerSecond", {"value"})
        .Method<&B::get_lastBufferedPerSecond>("get_lastBufferedPerSecond")
        .Method<&B::set_lastBufferedPerSecond>("set_lastBufferedPerSecond", {"value"})
        .Field("m_Connection", &B::m_Connection, sr::kFieldPrivate)
        .Field("m_Packet", &B::m_Packet, sr::kFieldPrivate)
        .Field("pendingPackets", &B::pendingPackets, sr::kFieldPrivate)
        .Field("fragmentBuffer", &B::fragmentBuffer, sr::kFieldPrivate)
        .Field("maxDelay", &B::maxDelay)
        .Method<&B::SetOption>("SetOption", {"option", "value"})
        .Method<&B::Send>("Send", {"type", "message"})
        .Method<&B::SendWriter>("SendWriter", {"writer"})
        .Method<&B::SendBytes>("SendBytes", {"bytes", "count"})
        .Method<&B::CheckInternalBuffer>("CheckInternalBuffer")
        .Method<&B::SendInternalBuffer>("SendInternalBuffer")
        .Method<&B::HandleFragment>("HandleFragment", {"reader"})
        .Method<&B::Dispose>("Dispose");
}
}
