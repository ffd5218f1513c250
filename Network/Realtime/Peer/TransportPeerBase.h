#pragma once
// What both transport peers (reliable UDP, framed TCP) share: the back reference
// to their facade, the connection state, the queue of calls the socket threads
// hand to the dispatching thread, the common receive path of a complete message
// (DeliverMessage) and the init request. A transport peer reads the facade's
// settings live; a setting changed between connections takes effect at the next.
#include "Network/Realtime/Crypto/KeyExchange.h"
#include "Network/Realtime/Diagnostics/CommandTrace.h"
#include "Network/Realtime/Peer/PeerTypes.h"
#include "Network/Realtime/Protocol/TypeCodedSerializer.h"
#include "Network/Realtime/Simulation/LinkSimulation.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace Realtime
{
class PeerFacade;
class SocketTransportBase;
struct UdpCommand;

class TransportPeerBase
{
public:
    TransportPeerBase(PeerFacade& facade, TransportProtocol protocol, int32_t headerBytesPerDatagram);
    virtual ~TransportPeerBase();

    virtual bool Connect(const std::string& serverAddress, const std::string& applicationId, const Value& customInitData) = 0;
    virtual void Disconnect() = 0;
    virtual void RequestServerTime() = 0;
    virtual bool RunSendPass() = 0;
    virtual bool FlushAcknowledgements() { return false; }
    virtual bool RunDispatchPass() = 0;
    virtual bool SubmitOperation(const ParameterTable* params, uint8_t opCode, bool reliable, uint8_t channel, bool encrypt,
        uint8_t messageType) = 0;
    // An operation written already (its code and parameter table as the serializer writes them, in parts
    // laid end to end), sent unencrypted. Only a transport that takes written operations is given one.
    virtual bool TakesWrittenOperations() const { return false; }
    virtual bool SubmitWrittenOperation(std::span<const std::span<const uint8_t>> parts, bool reliable, uint8_t channel,
        uint8_t messageType)
    {
        static_cast<void>(parts), static_cast<void>(reliable), static_cast<void>(channel), static_cast<void>(messageType);
        return false;
    }
    // The same written by the sender straight into `message`, after kWrittenMessageHead bytes of room
    // for the transport's head: the command takes the buffer over, and `message` is left empty with
    // the command's former buffer. False (message as it was) when refused.
    static constexpr int32_t kWrittenMessageHead = 2;
    virtual bool SubmitWrittenMessage(ByteStream& message, bool reliable, uint8_t channel, uint8_t messageType)
    {
        static_cast<void>(message), static_cast<void>(reliable), static_cast<void>(channel), static_cast<void>(messageType);
        return false;
    }
    // Received bytes from the socket's receive thread.
    virtual void ParseDatagram(const uint8_t* data, int32_t length) = 0;
    // The socket is connected (called on its connect thread).
    virtual void OnLinkUp() = 0;
    virtual std::string AssignedPeerId() const { return "-1"; }
    virtual int32_t ResentReliableCount() const { return 0; }

    // Starts a key exchange: the public key queued as internal operation 0 (under the lock when given).
    bool ExchangeKeys(std::recursive_mutex* lock);
    // The server's answer to the exchange: 1048 posted when it gave a usable key, else 1049.
    void CompleteKeyExchange(const OpResponse& response);
    void InstallReadyKey(std::vector<uint8_t> key);
    const KeyExchangeProvider* KeyProvider() const { return m_KeyProvider.get(); }

    // One complete message: parse it and call the listener (on the dispatching thread).
    virtual bool DeliverMessage(const uint8_t* message, int32_t length);
    void OnInitResponse();
    std::vector<uint8_t> BuildInitRequest(const std::string& serverAddress, const std::string& applicationId, const Value& customInitData);

    // Calls for the dispatching thread, run in order by the next dispatch pass.
    void PostToDispatch(std::function<void()> action);
    // A received command for HandlePostedCommand, in the same order as the actions
    // (without a call object to make for each). The batch is taken over and left empty.
    void PostCommand(std::shared_ptr<UdpCommand> command);
    void PostCommands(std::vector<std::shared_ptr<UdpCommand>>& commands);
    void PostDebugOutput(PeerDebugLevel level, std::string text);
    void PostStatus(int32_t statusCode);
    // Straight to the listener, on the calling thread.
    void ReportDebug(PeerDebugLevel level, const std::string& text);
    void ReportStatus(int32_t statusCode);
    bool IsDebugLevelOn(PeerDebugLevel level) const;
    // Runs the posted calls; actions posted meanwhile run in the same pass.
    void RunPostedActions();
    // True once the facade has put another peer in this one's place (a callback
    // of this peer's dispatch pass connected again): the pass stops there.
    bool Replaced() const;

    PeerFacade& Facade() { return m_Facade; }
    const PeerFacade& Facade() const { return m_Facade; }
    TransportProtocol Protocol() const { return m_Protocol; }
    PeerConnectionState State() const { return m_State.load(); }
    void SetState(PeerConnectionState state) { m_State.store(state); }
    bool ApplicationInitialised() const { return m_ApplicationInitialised.load(); }
    bool EncryptionAvailable() const { return m_EncryptionAvailable.load(); }
    const std::string& ServerAddress() const { return m_ServerAddress; }
    SocketTransportBase* Socket() { return m_Socket.get(); }
    bool SocketIsIpv6() const;

    int32_t PeerTime() const;
    int32_t SmoothedRtt() const { return m_SmoothedRtt.load(); }
    int32_t RttVariance() const { return m_RttVariance.load(); }
    int32_t LastReceiveTick() const { return m_LastReceiveTick.load(); }
    int32_t ServerTime() const;
    int32_t LastSendPassTime() const { return m_LastSendPassTime.load(); }
    int32_t DroppedDatagramCount() const { return m_BadChecksumDrops.load(); }
    // Sealed datagrams dropped as seen before or sent by this side.
    int32_t ReplayedDatagramCount() const { return m_ReplayDrops.load(); }
    int32_t WrongChallengeDrops() const { return m_WrongChallengeDrops.load(); }
    int32_t HeaderBytesPerDatagram() const { return m_HeaderBytesPerDatagram; }
    void SetDispatchByteCount(int32_t count) { m_DeliveryBytes = count; }
    CommandTraces& Traces() { return m_Traces; }
    LinkSimulationSettings& SimulationSettings() { return *m_Simulation; }
    bool SimulationEnabled() const { return m_Simulation->Enabled(); }

protected:
    virtual void HandlePostedCommand(const std::shared_ptr<UdpCommand>&) {}
    // A run of posted commands ended: an action is next, or the pass returns or throws.
    virtual void PostedCommandsDone() {}
    // The common part of a reset for a new connection.
    void ResetBase();
    // The socket of the facade's selected kind, or null.
    std::unique_ptr<SocketTransportBase> MakeSelectedSocket();

    PeerFacade& m_Facade;
    const TransportProtocol m_Protocol;
    const int32_t m_HeaderBytesPerDatagram;
    std::atomic<PeerConnectionState> m_State{PeerConnectionState::Offline};
    std::atomic<bool> m_ApplicationInitialised{false};
    std::atomic<bool> m_EncryptionAvailable{false};
    std::string m_ServerAddress;
    std::string m_ApplicationId;
    Value m_CustomInitData;
    std::unique_ptr<TypeCodedSerializer> m_Serializer;
    std::unique_ptr<SocketTransportBase> m_Socket;

    std::atomic<int32_t> m_TimeBase{0};
    std::atomic<int32_t> m_SmoothedRtt{300};
    std::atomic<int32_t> m_RttVariance{0};
    std::atomic<int32_t> m_LastReceiveTick{0};
    std::atomic<int32_t> m_LastSendPassTime{0};
    std::atomic<int32_t> m_ServerTimeOffset{0};
    std::atomic<bool> m_ServerTimeKnown{false};
    std::atomic<int32_t> m_BadChecksumDrops{0};
    std::atomic<int32_t> m_ReplayDrops{0};
    std::atomic<int32_t> m_WrongChallengeDrops{0};
    std::atomic<int64_t> m_BytesSent{0};
    std::atomic<int64_t> m_BytesReceived{0};
    int32_t m_DeliveryBytes = 0;
    CommandTraces m_Traces;
    std::unique_ptr<LinkSimulationSettings> m_Simulation;
    std::unique_ptr<KeyExchangeProvider> m_KeyProvider;
    ByteStream m_ReadStream;
    OpResponse m_Response;
    bool m_AnsweringResponse = false;

private:
    struct PostedAction
    {
        std::function<void()> action;
        std::shared_ptr<UdpCommand> command;
    };
    std::mutex m_DispatchQueueLock;
    // Two vectors swapped round keep their storage: posting allocates nothing once warm.
    std::vector<PostedAction> m_DispatchQueue;
    // Set with each post (under the lock), cleared when the queue is taken.
    std::atomic<bool> m_DispatchQueued{false};
    std::vector<PostedAction> m_DispatchBatch;
};
}
