#pragma once
// The one object through which an application uses the realtime client: it holds
// the connection settings, creates the transport peer of the chosen protocol at
// every Connect, queues operations, and runs the two halves of the service loop
// (SendOutgoing, DispatchIncoming) that the owner calls from its own loop. What
// the transports learn reaches the owner through its PeerListener.
//
// Locks: DispatchLock guards every dispatch pass, SendLock every send pass,
// EnqueueLock the queuing of operations; Connect and Disconnect take DispatchLock
// then SendLock, and nothing takes them the other way round.
#include "Network/Realtime/Crypto/PayloadCipher.h"
#include "Network/Realtime/Diagnostics/TrafficCounters.h"
#include "Network/Realtime/Peer/TransportPeerBase.h"
#include "Network/Realtime/Support/SupportRoutines.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace Realtime
{
class PeerFacade
{
public:
    // Makes the socket transport of a protocol for a transport peer.
    using SocketKind = std::function<std::unique_ptr<SocketTransportBase>(TransportPeerBase& peer)>;

    explicit PeerFacade(TransportProtocol transport);
    virtual ~PeerFacade();
    PeerFacade(const PeerFacade&) = delete;
    PeerFacade& operator=(const PeerFacade&) = delete;

    // True when the attempt started; the outcome arrives as a status.
    virtual bool Connect(const std::string& serverAddress, const std::string& applicationName, const Value& customInitData = Value());
    virtual void Disconnect();
    virtual void RequestServerTime();
    virtual bool SendOutgoing();
    virtual bool SendAcknowledgementsOnly();
    virtual bool DispatchIncoming();
    // False when the transport refuses (not Open, channel out of range: status 1030).
    // Encryption asked for before it is available raises std::invalid_argument.
    virtual bool SendOperation(uint8_t opCode, const ParameterTable* params, bool reliable, uint8_t channel = 0, bool encrypt = false);
    // An operation written already (code and parameter table, in parts laid end to end), unencrypted: for
    // senders that hold their content as bytes, on a transport that takes written operations.
    bool TakesWrittenOperations() const;
    virtual bool SendWrittenOperation(std::span<const std::span<const uint8_t>> parts, bool reliable, uint8_t channel = 0);
    // The same written into `message` after TransportPeerBase::kWrittenMessageHead bytes of room: it goes
    // without a copy, and `message` comes back empty, with a buffer to write the next one into.
    virtual bool SendWrittenMessage(ByteStream& message, bool reliable, uint8_t channel = 0);

    // The key exchange for encrypted message bodies; 1048 or 1049 arrives later.
    bool StartEncryption();
    void SetPayloadSecret(std::vector<uint8_t> secret) { PayloadSecret = std::move(secret); }
    // Whole-datagram encryption with the two secrets (both directions alike); false when either is unusable.
    bool SetupDatagramEncryption(const std::vector<uint8_t>& secret, const std::vector<uint8_t>& hmacSecret);
    // Where the errors of failed decryptions and sends are written (standard error).
    std::ostream& ErrorLog();

    PeerConnectionState GetPeerState() const;
    std::string AssignedPeerId() const;
    std::string ServerAddress() const;
    TransportProtocol UsedTransport() const;
    int32_t SmoothedRtt() const;
    int32_t RttVariance() const;
    int32_t LastReceiveTick() const;
    int32_t ServerTime() const;
    int32_t PeerTime() const;
    int32_t LastSendPassTime() const;
    int32_t DroppedDatagramCount() const;
    int32_t ResentReliableCount() const;
    bool EncryptionAvailable() const;
    LinkSimulationSettings& SimulationSettings() { return m_TransportPeer->SimulationSettings(); }
    bool SimulationEnabled() const { return m_TransportPeer->SimulationEnabled(); }
    // Under SendLock.
    void SetSimulationEnabled(bool enabled);

    // Counting (off by default).
    bool CountersEnabled() const { return m_CountersEnabled; }
    void SetCountersEnabled(bool enabled);
    void ResetCounters();
    void InitializeCounters();
    int64_t CountersElapsedMs() const;
    std::string StatsSummaryText(bool full) const;

    bool DatagramChecksum() const { return m_DatagramChecksum; }
    // std::logic_error when changed while not Offline.
    void SetDatagramChecksum(bool value);
    uint8_t FastResendLimit() const { return m_FastResendLimit; }
    void SetFastResendLimit(uint8_t value) { m_FastResendLimit = value < 4 ? value : 4; }
    // Replaces the process-wide clock; std::logic_error unless Offline.
    void SetLocalClock(TickFunction clock);
    static bool RegisterCustomType(std::type_index type, uint8_t code, CustomStreamEncoder encoder, CustomStreamDecoder decoder);
    std::string LibraryVersionText();

    TransportPeerBase& TransportPeer() { return *m_TransportPeer; }
    const TransportPeerBase& TransportPeer() const { return *m_TransportPeer; }

    // Settings, read live by the transport peer.
    uint8_t SdkIdentifier = 15;
    int32_t ValueProtocolKind = 0;
    std::map<TransportProtocol, SocketKind> SocketKinds;
    PeerDebugLevel DebugThreshold = PeerDebugLevel::Errors;
    PeerListener* Listener = nullptr;
    std::unique_ptr<TrafficCounters> IncomingTraffic;
    std::unique_ptr<TrafficCounters> OutgoingTraffic;
    std::unique_ptr<MessageCounters> MessageTraffic;
    int32_t CommandHistorySize = 0;
    bool AlternateInitialPeerId = false;
    int32_t UnreliableBacklogLimit = 0;
    // Reliable numbers further than this ahead of the last delivered one on their channel
    // are dropped unacknowledged (the sender sends them again later), so what a peer
    // makes this side hold waiting for a gap is bounded.
    int32_t ReliableWindow = 4096;
    uint8_t UserChannelCount = 2;
    int32_t ResendAllowance = 7;
    int32_t KeepAliveInterval = 1000;
    int32_t ReliableTimeout = 10000;
    TransportProtocol Transport;
    int32_t DatagramSizeLimit = 1200;
    bool AcksOnly = false;
    std::vector<uint8_t> PayloadSecret;
    // The earlier key exchange (the 768-bit group, bodies under a zero IV) and sealed
    // datagrams without their replay counter, for a service that speaks nothing else.
    bool LegacyKeyExchange = false;
    // This side is the service's (its sealed datagrams' counters are the service's).
    bool ServerSide = false;
    std::unique_ptr<PayloadEncryptor> DatagramEncryptor;
    std::unique_ptr<PayloadDecryptor> DatagramDecryptor;
    // Whether StartEncryption runs the exchange on a background call.
    static inline std::atomic<bool> BackgroundKeyExchange{false};
    std::recursive_mutex SendLock;
    std::recursive_mutex DispatchLock;
    std::mutex EnqueueLock;

protected:
    void CreateTransportPeer();
    // Puts another transport peer in place (the service's sessions use their own kind).
    void InstallTransportPeer(std::unique_ptr<TransportPeerBase> peer) { m_TransportPeer = std::move(peer); }

private:
    std::unique_ptr<TransportPeerBase> m_TransportPeer;
    // Peers replaced while a dispatch pass ran on them (a callback connected
    // again): they live until the outermost pass has returned.
    std::vector<std::unique_ptr<TransportPeerBase>> m_RetiredPeers;
    int32_t m_DispatchDepth = 0;
    std::optional<SocketKind> m_SelectedSocketKind;
    bool m_CountersEnabled = false;
    std::optional<std::chrono::steady_clock::time_point> m_CountersStart;
    int64_t m_CountersAccumulatedMs = 0;
    bool m_HasStopwatch = false;
    bool m_DatagramChecksum = false;
    uint8_t m_FastResendLimit = 0;
    std::string m_LibraryVersionText;

    friend class TransportPeerBase;
};
}
