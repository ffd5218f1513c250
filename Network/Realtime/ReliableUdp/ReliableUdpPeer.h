#pragma once
// The transport peer over reliable UDP. Operations become commands on numbered
// channels with their own reliable and unreliable sequence numbers; messages too
// big for one datagram travel as fragments. A send pass packs acknowledgements
// and queued commands into one datagram of at most DatagramSizeLimit bytes and
// resends unacknowledged reliable commands with a time-out from the measured
// round trip; a command sent more than ResendAllowance times or unacknowledged
// ReliableTimeout ms after its first send ends the connection (1040, then 1025).
// The receive path (socket thread) checks each datagram (size, command count,
// checksum, challenge, peer id, every command's bounds and channel), handles
// acknowledgements at once and posts everything else to the dispatching thread,
// where the dispatch pass delivers at most one message per call, in order.
#include "Network/Realtime/Diagnostics/TrafficCounters.h"
#include "Network/Realtime/Peer/TransportPeerBase.h"
#include "Network/Realtime/Support/BlockPool.h"
#include "Network/Realtime/ReliableUdp/SequenceWindow.h"
#include "Network/Realtime/Support/ByteStream.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Realtime
{
class ReliableUdpPeer;

namespace UdpCommandType
{
constexpr uint8_t Ack = 1;
constexpr uint8_t Connect = 2;
constexpr uint8_t VerifyConnect = 3;
constexpr uint8_t Disconnect = 4;
constexpr uint8_t Ping = 5;
constexpr uint8_t Reliable = 6;
constexpr uint8_t Unreliable = 7;
constexpr uint8_t Fragment = 8;
constexpr uint8_t ServerTime = 12;
}

constexpr uint8_t kInternalChannel = 255;
constexpr int32_t kCommandQueueCapacity = 100;
// Bounds on what a peer may announce for one fragmented message.
constexpr int32_t kMaxFragmentedMessageLength = 512 * 1024;
constexpr int32_t kMaxFragmentCount = 2048;

struct UdpCommand
{
    uint8_t DeliveryFlags = 1;
    uint8_t CommandType = 0;
    uint8_t ChannelNumber = 0;
    uint8_t AuxByte = 4;
    int32_t ReliableSeq = 0;
    int32_t UnreliableSeq = 0;
    int32_t FragmentStartSeq = 0;
    int32_t FragmentCount = 0;
    int32_t FragmentNumber = 0;
    int32_t TotalLength = 0;
    int32_t FragmentOffset = 0;
    int32_t FragmentsMissing = 0;
    int32_t LastSendTime = 0;
    uint8_t SendCount = 0;
    int32_t ResendTimeout = 0;
    int32_t ExpiryTime = 0;
    int32_t AckedSeq = 0;
    int32_t AckedSendTime = 0;
    int32_t WireLength = 12;
    bool HasPayload = false;
    std::vector<uint8_t> Payload;

    // A command in its initial state. Dropped commands go back to a shared free list
    // with their payload buffer kept, so the hot path makes none anew.
    static std::shared_ptr<UdpCommand> Acquire();
    // An outgoing command; type 2 builds the connect payload from the facade's settings.
    static std::shared_ptr<UdpCommand> FromHeader(const ReliableUdpPeer& peer, uint8_t type, const uint8_t* payload,
        int32_t payloadLength, uint8_t channel);
    // One command at the offset, which moves on; SerializerError for a command that
    // does not fit the datagram. Adopts the assigned peer id from a verify-connect.
    static std::shared_ptr<UdpCommand> Parse(ReliableUdpPeer* peer, const uint8_t* datagram, int32_t length, int32_t& offset);
    static void ParseInto(ReliableUdpPeer* peer, const uint8_t* datagram, int32_t length, int32_t& offset, UdpCommand& parsed);
    int32_t HeaderSize() const;
    void WriteHeader(uint8_t* buffer, int32_t& offset) const;
    static void WriteAck(uint8_t* buffer, int32_t& offset, const UdpCommand& command, int32_t sendTime);
    // Fills an acquired command's header for an outgoing command (FromHeader's work).
    static void FillHeader(const ReliableUdpPeer& peer, uint8_t type, const uint8_t* payload, int32_t payloadLength,
        uint8_t channel, UdpCommand& command);
    // Back to the initial state, the payload's buffer kept for the next use.
    void ResetForReuse();
    bool IsReliable() const { return DeliveryFlags == 1; }
    std::string ToText() const;
};
using UdpCommandPtr = std::shared_ptr<UdpCommand>;
using UdpCommandMap = std::map<int32_t, UdpCommandPtr, std::less<int32_t>, PooledAllocator<std::pair<const int32_t, UdpCommandPtr>>>;

struct UdpChannel
{
    explicit UdpChannel(int32_t number) : ChannelNumber(number) {}
    int32_t ChannelNumber;
    SequenceWindow<UdpCommandPtr> IncomingReliable;
    UdpCommandMap IncomingUnreliable;
    std::deque<UdpCommandPtr> OutgoingReliable;
    std::deque<UdpCommandPtr> OutgoingUnreliable;
    int32_t LastDeliveredReliableSeq = 0;
    int32_t LastDeliveredUnreliableSeq = 0;
    int32_t LastSentReliableSeq = 0;
    int32_t LastSentUnreliableSeq = 0;

    bool HasIncomingReliable(int32_t seq) const { return IncomingReliable.Contains(seq); }
    bool HasIncomingUnreliable(int32_t seq) const { return IncomingUnreliable.count(seq) != 0; }
    UdpCommandPtr GetIncomingReliable(int32_t seq) const;
    void ClearChannel();
};

class ReliableUdpPeer : public TransportPeerBase
{
public:
    ReliableUdpPeer(PeerFacade& facade, TransportProtocol protocol);
    ~ReliableUdpPeer() override;

    bool Connect(const std::string& serverAddress, const std::string& applicationId, const Value& customInitData) override;
    void Disconnect() override;
    void RequestServerTime() override;
    bool RunSendPass() override;
    bool FlushAcknowledgements() override;
    bool RunDispatchPass() override;
    bool SubmitOperation(const ParameterTable* params, uint8_t opCode, bool reliable, uint8_t channel, bool encrypt,
        uint8_t messageType) override;
    bool TakesWrittenOperations() const override { return true; }
    bool SubmitWrittenOperation(std::span<const std::span<const uint8_t>> parts, bool reliable, uint8_t channel,
        uint8_t messageType) override;
    bool SubmitWrittenMessage(ByteStream& message, bool reliable, uint8_t channel, uint8_t messageType) override;
    void ParseDatagram(const uint8_t* data, int32_t length) override;
    void OnLinkUp() override;
    std::string AssignedPeerId() const override { return std::to_string(m_PeerId.load()); }
    int32_t ResentReliableCount() const override { return m_ReliableResent.load(); }

    // Closes the socket without sending anything and reports 1025 directly.
    void CloseLink();

    std::vector<uint8_t> BuildOperationMessage(uint8_t opCode, const ParameterTable* params, uint8_t messageType, bool encrypt);
    void BuildOperationMessageInto(std::vector<uint8_t>& message, uint8_t opCode, const ParameterTable* params, uint8_t messageType,
        bool encrypt);
    bool QueuePayloadAsCommands(uint8_t type, const uint8_t* payload, int32_t payloadLength, bool hasPayload, uint8_t channel);
    // The state and channel checks every operation passes (refusals reported).
    bool AcceptsOperation(uint8_t opCode, uint8_t channel);
    // A command holding a whole operation message: queued as it is, or in fragments when it is too long.
    bool QueueOperationCommand(UdpCommandPtr command, uint8_t type, uint8_t channel);
    // The same for a whole message the caller gives up.
    bool QueueMessage(uint8_t type, std::vector<uint8_t>&& message, uint8_t channel);
    int32_t FragmentPayloadSize() const;
    int32_t MaxDatagramPayload() const;
    int32_t HeaderSize() const;

    int16_t PeerId() const { return m_PeerId.load(); }
    bool DatagramEncryptionActive() const { return m_DatagramEncryptionActive.load(); }
    int32_t Challenge() const { return m_Challenge; }
    int32_t ReliableSentCount() const { return m_ReliableSent.load(); }
    int32_t LastOperationBytes() const { return m_LastOperationBytes; }
    size_t InFlightCount();
    // Commands waiting for their first send, on every channel.
    size_t QueuedCommandCount();
    // Payload bytes of received messages stored until their delivery.
    int64_t HeldIncomingBytes() const { return m_HeldIncoming.load(); }
    // A snapshot of a channel's numbers (for read-outs and tests).
    UdpChannel ChannelSnapshot(uint8_t channel);

protected:
    // The other side of a connection (the service's session): the client's peer id
    // and challenge, already open, over the given socket. Datagrams reach it routed
    // by the service, which checked their sender.
    void AcceptConnection(std::unique_ptr<SocketTransportBase> socket, int16_t peerId, int32_t challenge);
    // The service's side of datagram encryption: from the next send pass on, its datagrams
    // are sealed with the facade's encryptor, which the client's decryptor matches; false
    // (nothing changed) without both.
    bool StartDatagramEncryption();
    void PushReliable(UdpCommandPtr command);
    void PushUnreliable(UdpCommandPtr command);
    // Commands other than acknowledgements, on the dispatching thread, from the posted-call
    // pass only: it may hold the channel lock over a run of received messages.
    virtual void HandleCommand(const UdpCommandPtr& command);
    void HandlePostedCommand(const UdpCommandPtr& command) override;
    void PostedCommandsDone() override;
    // A reliable or unreliable message on an open connection: stored, not handled at once.
    bool StoresMessage(const UdpCommand& command) const;
    // The command whose message DeliverMessage is handling (null outside a delivery).
    const UdpCommand* DeliveringCommand() const { return m_Delivering; }

private:
    friend struct UdpCommand;

    void ResetForConnect();
    UdpChannel& ChannelFor(uint8_t number);
    // What an acknowledgement's handling needs, under UdpCommand's names (one reader fills both).
    struct ReceivedAck
    {
        int32_t AckedSeq;
        int32_t AckedSendTime;
        int32_t WireLength;
        uint8_t ChannelNumber;
    };
    // A datagram's acknowledgements, in their order, received at the tick given.
    void HandleAcknowledgements(const ReceivedAck* acks, int32_t count, int32_t receiveTick);
    // Under the channel lock.
    bool StoreIncoming(const UdpCommandPtr& command);
    void CountFragmentArrival(UdpChannel& channel, const UdpCommandPtr& fragment);
    UdpCommandPtr AssembleFragments(UdpChannel& channel, const UdpCommandPtr& first);
    void PushAck(const UdpCommand& command, int32_t sendTime);
    // Acknowledgements already written, 20 bytes each, in their order.
    void PushAcks(const uint8_t* acks, int32_t length);
    // Takes the commands over (the vector is left empty).
    void TrackInFlight(std::vector<UdpCommandPtr>& commands);
    void TrackInFlightLocked(UdpCommandPtr command);
    // What waits for its acknowledgement goes out on the next pass, its back-off started anew.
    void ResendInFlightNow();
    void QueueSingleCommand(UdpCommandPtr command);
    void FoldRttSample(int32_t sample);
    int32_t CopyAcksIntoDatagram();
    int32_t CopyQueueIntoDatagram(std::deque<UdpCommandPtr>& queue, std::vector<UdpCommandPtr>& writtenReliable);
    bool HasQueuedReliable();
    void FinishAndSendDatagram(int32_t length);
    void SealAndSendDatagram(int32_t length);
    void HandDatagramToLink(const uint8_t* bytes, int32_t length);
    void AdoptPeerId(int16_t id);
    TrafficCounters* Incoming();
    TrafficCounters* Outgoing();
    MessageCounters* Messages();

    std::atomic<int16_t> m_PeerId{-1};
    int32_t m_Challenge = 0;
    std::atomic<int32_t> m_ServerSendTime{0};
    std::atomic<int32_t> m_NextResendCheck{0};
    std::atomic<int32_t> m_LastAckReceiveTime{0};
    std::atomic<int32_t> m_LastAckSerialiseTime{0};
    std::atomic<int32_t> m_LastSample{0};
    std::atomic<int32_t> m_LowestSmoothedRtt{0};
    std::atomic<int32_t> m_HighestVariance{0};
    std::atomic<int32_t> m_ReliableSent{0};
    std::atomic<int32_t> m_ReliableResent{0};
    std::atomic<bool> m_DatagramEncryptionActive{false};
    std::atomic<int64_t> m_HeldIncoming{0};
    bool m_CheckPeerId = true;
    const UdpCommand* m_Delivering = nullptr;
    std::atomic<int32_t> m_LastOperationBytes{0};

    std::recursive_mutex m_DatagramLock;
    std::vector<uint8_t> m_Datagram;
    std::vector<uint8_t> m_SealBuffer;
    std::vector<UdpCommandPtr> m_WrittenReliable;
    int32_t m_WritePosition = 0;
    int32_t m_UsableLength = 0;
    int32_t m_CommandCount = 0;
    int32_t m_PassTime = 0;

    std::mutex m_AckLock;
    ByteStream m_AckBuffer;

    // Never taken again by its holder: a plain mutex.
    std::mutex m_InFlightLock;
    // Oldest first: acknowledgements mostly take from the front.
    std::deque<UdpCommandPtr> m_InFlight;
    // At or before the tick from which the first in-flight command is due for resending
    // (under the in-flight lock): the send passes before it skip the search of the list,
    // which for a peer that stopped answering holds every command of the last seconds.
    int32_t m_FirstResendDue = 0;

    std::recursive_mutex m_ChannelLock;
    std::vector<std::unique_ptr<UdpChannel>> m_Channels;
    // The dispatching thread's hold of the channel lock over a run of posted messages.
    std::unique_lock<std::recursive_mutex> m_RunGuard{m_ChannelLock, std::defer_lock};
};
}
