#pragma once
// Between a connection's framed messages and its transport: one per channel.
// Whole frames are packed back to back into a packet that goes when full or
// old enough; a reliable channel queues what the transport cannot take yet;
// a payload larger than a packet goes as fragment messages, reassembled on
// the other side up to the largest payload a message can carry.
#include <cstdint>
#include <cstring>

#include "ScriptAPI/NetworkingModule/NetworkConnection.h"
#include "ScriptAPI/NetworkingModule/NetworkMessages.h"

namespace SedgeEngine::Networking
{
struct ChannelPacket : System::Object
{
    using Bytes = sr::Array<uint8_t>;

    int32_t m_Position = 0;
    Bytes* m_Buffer = nullptr;
    bool m_IsReliable = false;

    ChannelPacket(int32_t capacity, bool isReliable);
    void Reset() { m_Position = 0; }
    bool IsEmpty() const { return m_Position == 0; }
    int32_t Capacity() const { return m_Buffer->get_Length(); }
    void Write(Bytes* bytes, int32_t count);
    bool HasSpace(int32_t count) const { return Capacity() >= m_Position + count; }
    // False when the bytes did not go; a reliable packet the transport had no
    // room for (error 4) keeps them for a later try, any other packet drops them.
    bool SendToTransport(NetworkConnection* connection, int32_t channelId);
};

enum class ChannelOption : int32_t
{
    MaxPendingPackets = 1,
    AllowFragmentation = 2,
    MaxPacketSize = 3,
};

struct ChannelBuffer : System::Object
{
    using Bytes = sr::Array<uint8_t>;
    static constexpr int32_t kMaxFreePackets = 512;
    static constexpr int32_t kMaxPendingPacketsLimit = 512;
    // The largest payload a run of messages may have, sent whole or in fragments.
    static constexpr int32_t kMaxPayload = 65534;
    static constexpr int32_t kFragmentReserve = 32;

    NetworkConnection* m_Connection = nullptr;
    ChannelPacket* m_Packet = nullptr;
    float lastFlushTime = 0;
    uint8_t m_ChannelId = 0;
    int32_t m_MaxPacketSize = 0;
    bool m_IsReliable = false;
    bool allowFragmentation = false;
    bool isBroken = false;
    int32_t maxPendingPackets = 16;
    // A ring of the packets waiting, head first; none on an unreliable channel.
    sr::Array<ChannelPacket*>* pendingPackets = nullptr;
    int32_t m_PendingHead = 0;
    int32_t m_PendingCount = 0;
    float maxDelay = 0.01f;
    float lastPerSecondCheck = 0;
    int32_t m_MessagesOut = 0;
    int32_t m_BufferedMessagesOut = 0;
    int32_t m_BytesOut = 0;
    int32_t m_MessagesIn = 0;
    int32_t m_BytesIn = 0;
    int32_t m_BufferedPerSecond = 0;
    int32_t m_LastBufferedPerSecond = 0;
    bool m_Disposed = false;
    NetworkBuffer* fragmentBuffer = nullptr;
    bool readingFragment = false;
    // The peer's fragments outgrew a message: the connection drops it.
    bool m_FragmentsTooLong = false;

    static inline sr::Array<ChannelPacket*>* freePackets = nullptr;
    static inline int32_t s_FreeCount = 0;
    static inline NetworkWriter* sendWriter = nullptr;
    static inline NetworkWriter* fragmentWriter = nullptr;

    ChannelBuffer(NetworkConnection* connection, int32_t bufferSize, uint8_t channelId, bool isReliable, bool isSequenced);

    int32_t get_messagesOut() const { return m_MessagesOut; }
    void set_messagesOut(int32_t value) { m_MessagesOut = value; }
    int32_t get_bufferedMessagesOut() const { return m_BufferedMessagesOut; }
    void set_bufferedMessagesOut(int32_t value) { m_BufferedMessagesOut = value; }
    int32_t get_bytesOut() const { return m_BytesOut; }
    void set_bytesOut(int32_t value) { m_BytesOut = value; }
    int32_t get_messagesIn() const { return m_MessagesIn; }
    void set_messagesIn(int32_t value) { m_MessagesIn = value; }
    int32_t get_bytesIn() const { return m_BytesIn; }
    void set_bytesIn(int32_t value) { m_BytesIn = value; }
    int32_t get_bufferedPerSecond() const { return m_BufferedPerSecond; }
    void set_bufferedPerSecond(int32_t value) { m_BufferedPerSecond = value; }
    int32_t get_lastBufferedPerSecond() const { return m_LastBufferedPerSecond; }
    void set_lastBufferedPerSecond(int32_t value) { m_LastBufferedPerSecond = value; }

    bool SetOption(ChannelOption option, int32_t value);
    bool Send(int16_t msgType, NetworkMessageBase* message);
    // What the writer wrote (0 to its position); a writer marked overflowed is refused.
    bool SendWriter(NetworkWriter* writer);
    bool SendBytes(Bytes* bytes, int32_t count);
    void CheckInternalBuffer();
    bool SendInternalBuffer();
    // One fragment message, the reader after its head: true when the payload
    // is whole in fragmentBuffer (0 to its position).
    bool HandleFragment(NetworkReader* reader);
    void Dispose();

    int32_t PendingCount() const { return m_PendingCount; }
    // SendBytes's common case: a frame the packet being filled has room for, no
    // flush due after it. False: nothing done.
    bool Append(const uint8_t* bytes, int32_t count)
    {
        ChannelPacket* packet = m_Packet;
        if (count <= 0 || count > m_MaxPacketSize || count > kMaxPayload || maxDelay == 0.0f || !packet->HasSpace(count))
            return false;
        uint8_t* to = packet->m_Buffer->data() + packet->m_Position;
        packet->m_Position += count;
        // A state update is a few bytes: two overlapping words instead of a call.
        if (count >= 8 && count <= 16)
        {
            std::memcpy(to, bytes, 8);
            std::memcpy(to + count - 8, bytes + count - 8, 8);
        }
        else if (count >= 4 && count < 8)
        {
            std::memcpy(to, bytes, 4);
            std::memcpy(to + count - 4, bytes + count - 4, 4);
        }
        else
            std::memcpy(to, bytes, size_t(count));
        return true;
    }

private:
    bool SendFragmentBytes(Bytes* bytes, int32_t count);
    void QueuePacket();
    ChannelPacket* AllocPacket();
    static void FreePacket(ChannelPacket* packet);
    void PushPending(ChannelPacket* packet);
    ChannelPacket* PopPending();
};

inline bool NetworkConnection::AppendFrame(const uint8_t* bytes, int32_t count, int32_t channel)
{
    if (m_TraceMessages || m_ChannelBuffers == nullptr || channel < 0 || channel >= m_ChannelBuffers->get_Length() ||
        (m_SpawnChannel >= 0 && m_SpawnChannel != channel))
        return false;
    return m_ChannelBuffers->data()[channel]->Append(bytes, count);
}

void RegisterChannelBuffer(sr::Image* image);
}
