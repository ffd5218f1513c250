#pragma once
// One connection between this process and a peer over the package's transport:
// a channel buffer per transport channel, typed messages framed by its own
// writer, and received packets split into messages that go to the handler of
// their type code.
#include <cstdint>

#include "Platform/ScriptRuntime/Delegate.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/NetworkingModule/NetworkMessages.h"
#include "ScriptAPI/NetworkingModule/NetworkTransportInterface.h"

namespace SedgeEngine::Networking
{
struct ChannelBuffer;
struct MessageHandlerTable;
struct NetworkIdentity;
struct NetworkMessage;
struct NetworkMessageDelegate;
struct NetworkPlayerSlot;

// Messages and bytes of one type code.
struct NetworkPacketStat : System::Object
{
    int16_t m_TypeCode = 0;
    int32_t m_Count = 0;
    int32_t m_Bytes = 0;

    NetworkPacketStat() = default;
    explicit NetworkPacketStat(NetworkPacketStat* other);
    System::String* ToString() override;
};

struct NetworkConnection : System::Object
{
    using Bytes = sr::Array<uint8_t>;
    using HandlerMap = System::Collections::Generic::Dictionary<int16_t, NetworkMessageDelegate*>;
    // The one platform on which a configuration may ask for its own protocols.
    static constexpr int32_t kPlatformWithOwnProtocols = 25;
    // Bytes of a message a trace line shows.
    static constexpr int32_t kTracedBytes = 148;

    sr::Array<ChannelBuffer*>* m_ChannelBuffers = nullptr;
    NetworkMessage* m_DispatchMessage = nullptr;
    NetworkWriter* m_SendWriter = nullptr;
    HandlerMap* m_HandlerMap = nullptr;
    MessageHandlerTable* m_HandlerTable = nullptr;
    NetworkMessage* m_InvokeMessage = nullptr;
    int32_t m_LastTransportError = 0;
    // -1: none.
    int32_t m_TransportHostId = -1;
    int32_t m_TransportConnectionId = -1;
    bool m_Ready = false;
    System::String* m_RemoteAddress = nullptr;
    float m_LastReceiveTime = 0;
    bool m_TraceMessages = false;
    bool m_Disposed = false;
    // The channel whose packet holds a spawn not yet handed to the transport; -1: none.
    int32_t m_SpawnChannel = -1;
    System::Collections::Generic::Dictionary<int16_t, NetworkPacketStat*>* m_PacketStatsByType = nullptr;
    // Entry i: the local player with slot id i, or an empty slot.
    System::Collections::Generic::List<NetworkPlayerSlot*>* m_PlayerSlots = nullptr;
    System::Collections::Generic::HashSet<NetworkIdentity*>* m_ObservedObjects = nullptr;
    // Made at the first grant.
    System::Collections::Generic::HashSet<NetworkObjectId>* m_OwnedObjectIds = nullptr;

    NetworkConnection();

    int32_t get_transportHostId() const { return m_TransportHostId; }
    int32_t get_transportConnectionId() const { return m_TransportConnectionId; }
    int32_t get_lastTransportError() const { return m_LastTransportError; }
    void set_lastTransportError(int32_t value) { m_LastTransportError = value; }
    System::Collections::Generic::Dictionary<int16_t, NetworkPacketStat*>* get_packetStatsByType() const { return m_PacketStatsByType; }
    bool IsConnected() const { return m_TransportHostId != -1; }
    System::Collections::Generic::List<NetworkPlayerSlot*>* get_playerSlots() const { return m_PlayerSlots; }
    System::Collections::Generic::HashSet<NetworkIdentity*>* get_observedObjects() const { return m_ObservedObjects; }
    System::Collections::Generic::HashSet<NetworkObjectId>* get_ownedObjectIds() const { return m_OwnedObjectIds; }
    void SetPlayerSlot(NetworkPlayerSlot* slot);
    bool GetPlayerSlot(int16_t id, sr::Out<NetworkPlayerSlot*> slot);
    void RemovePlayerSlot(int16_t id);
    void AddObserved(NetworkIdentity* identity);
    void RemoveObserved(NetworkIdentity* identity, bool destroyed);
    // Every observed object forgets this connection.
    void ForgetAllObserved();
    void AddOwnedObject(NetworkIdentity* identity);
    void RemoveOwnedObject(NetworkIdentity* identity);
    // Sums over the channel buffers; 0 without them.
    virtual void CollectSendStats(sr::Out<int32_t> messages, sr::Out<int32_t> bufferedMessages, sr::Out<int32_t> bytes,
        sr::Out<int32_t> lastBufferedPerSecond);
    virtual void CollectReceiveStats(sr::Out<int32_t> messages, sr::Out<int32_t> bytes);
    System::String* ToString() override;
    bool get_ready() const { return m_Ready; }
    void set_ready(bool value) { m_Ready = value; }
    System::String* get_remoteAddress() const { return m_RemoteAddress; }
    float get_lastReceiveTime() const { return m_LastReceiveTime; }
    bool get_traceMessages() const { return m_TraceMessages; }
    void set_traceMessages(bool value) { m_TraceMessages = value; }

    // Channel buffers as the topology's default configuration says; a
    // configuration asking for platform protocols elsewhere: argument error.
    virtual void Setup(System::String* address, int32_t hostId, int32_t connectionId, HostTopology* topology);
    virtual void Dispose();
    virtual bool Send(int16_t type, NetworkMessageBase* message) { return SendOnChannel(type, message, 0); }
    virtual bool SendUnreliable(int16_t type, NetworkMessageBase* message) { return SendOnChannel(type, message, 1); }
    virtual bool SendOnChannel(int16_t type, NetworkMessageBase* message, int32_t channel);
    virtual bool SendBytes(Bytes* bytes, int32_t count, int32_t channel);
    virtual bool SendWriter(NetworkWriter* writer, int32_t channel);
    // What SendBytes does when the frame fits the channel's packet being filled
    // and nothing else is due (defined with the channel buffer); false: nothing
    // done, SendBytes decides.
    bool AppendFrame(const uint8_t* bytes, int32_t count, int32_t channel);
    // A spawn went into the channel's packet: whatever is sent after it on
    // another channel goes to the transport after it, so the peer has the
    // object before any state or call of it.
    void NoteSpawnWritten(int32_t channel) { m_SpawnChannel = channel; }
    void SendSpawnBefore(int32_t channel)
    {
        if (m_SpawnChannel >= 0 && m_SpawnChannel != channel)
            FlushSpawnChannel();
    }
    // A packet from the peer: its messages to their handlers.
    virtual void TransportReceive(Bytes* bytes, int32_t count, int32_t channel) { DispatchBytes(bytes, count, channel); }
    virtual void TransportRecieve(Bytes* bytes, int32_t count, int32_t channel) { TransportReceive(bytes, count, channel); }
    // One packet to the peer on a channel, through the current transport.
    virtual bool TransportSend(Bytes* bytes, int32_t count, int32_t channelId, sr::Out<uint8_t> error);

    void SetHandlerTable(MessageHandlerTable* table);
    void RegisterHandler(int16_t type, NetworkMessageDelegate* handler);
    void UnregisterHandler(int16_t type);
    bool HasHandler(int16_t type);
    // The first `count` bytes of the array, frame after frame.
    void DispatchBytes(Bytes* bytes, int32_t count, int32_t channel);
    void DispatchReader(NetworkReader* reader, int32_t count, int32_t channel);
    bool InvokeHandler(int16_t type, NetworkReader* reader, int32_t channel);
    bool InvokeHandlerNoData(int16_t type) { return InvokeHandler(type, nullptr, 0); }
    bool InvokeMessageHandler(NetworkMessage* message);
    // A peer whose fragments pass the largest message is disconnected.
    void HandleFragment(NetworkReader* reader, int32_t channel);
    static void OnFragmentMessage(NetworkMessage* message);
    void FlushChannels();
    void FlushSpawnChannel();
    void SetMaxDelay(float seconds);
    bool SetChannelOption(int32_t channel, int32_t option, int32_t value);
    bool IsValidChannel(int32_t channel);
    void Disconnect();
    static bool IsReliableKind(int32_t kind) { return kind == 3 || kind == 4 || kind == 5 || kind == 7; }
    static bool IsSequencedKind(int32_t kind) { return kind == 2 || kind == 5; }
    void ResetStats() {}

protected:
    virtual void Dispose(bool disposing);

private:
    void TraceSend(Bytes* bytes, int32_t count);
};

// Each statistic of `from` added to its type's entry of `into`; a type new
// there gets a copy.
void MergePacketStats(System::Collections::Generic::Dictionary<int16_t, NetworkPacketStat*>* into,
    System::Collections::Generic::Dictionary<int16_t, NetworkPacketStat*>* from);

// A peer's packet to the connection; false when it ended inside a message (the
// reader's range errors), the rest of the packet dropped.
bool ReceiveOrDrop(NetworkConnection* connection, NetworkConnection::Bytes* bytes, int32_t count, int32_t channel);

void RegisterNetworkConnection(sr::Image* image);
}
