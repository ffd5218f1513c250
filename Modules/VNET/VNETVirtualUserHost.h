#pragma once
// The user's half of one transport host: its connection slots, with the
// network half (a Host: the UDP socket, whose work the reactor's thread does).
// The user thread connects, sends, receives and disconnects through the calls
// below; they never touch the socket, they post commands and read events
// through single-producer queues. The reactor's thread sleeps until a datagram,
// a due timer or a command arrives.
//
// What the caller may rely on: messages of a reliable channel arrive once each,
// and in order on a sequenced one, whatever the network loses, repeats or
// reorders; a packet or system packet whose session does not match its
// connection changes nothing; a second connect request from the same peer and
// session is answered on the slot it already has; bad datagrams close at most
// the connection they claim to belong to, never the process.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "Modules/VNET/VNETConfiguration.h"
#include "Modules/VNET/VNETPacket.h"

namespace VNET
{
enum EventType : int
{
    kDataEvent = 0,
    kConnectEvent = 1,
    kDisconnectEvent = 2,
    kNothingEvent = 3,
    kBroadcastEvent = 4,
};

enum ConnectionState : uint32_t
{
    kAllocating = 0,
    kFree = 1,
    kDisconnectRequested = 2,
    kDisconnectedPending = 3,
    kConnecting = 4,
    kConnectedPending = 8,
    kConnected = 12,
    kAccepted = 20,
    kDroppedPending = 32,
    kDropSeen = 64,
};

constexpr uint32_t kMaxSendLength = 65527;

class Reactor;
struct Host;

// The milliseconds of a monotonic clock, wrapping at 32 bits.
uint32_t NowMilliseconds();

class VirtualUserHost
{
public:
    // `id` is the host's number in its library, given to the event callback.
    // The hosts of a library share its reactor; a host made alone has its own.
    VirtualUserHost(const HostTopology& topology, const GlobalConfig& global, int id = 0, Reactor* reactor = nullptr);
    ~VirtualUserHost();
    VirtualUserHost(const VirtualUserHost&) = delete;
    VirtualUserHost& operator=(const VirtualUserHost&) = delete;

    // Binds the socket (null or empty address: every interface) and joins the
    // reactor; false, logged, when the socket cannot be opened.
    bool Open(const char* address, uint16_t port);
    uint16_t GetPort() const;

    // The connection id, or 0 with the error set. A wanted id names one of the
    // slots of the special configurations (1 to their count); 0 takes any other.
    uint16_t Connect(const char* address, uint16_t port, uint8_t& error, uint16_t wanted = 0);
    // As Connect, to a socket address (IPv4 or IPv6).
    uint16_t ConnectSockAddr(const sockaddr* address, socklen_t length, uint8_t& error, uint16_t wanted = 0);
    // Through a relay server: a connection to the network's node `remoteNode`
    // (this end is `node`), joined through the relay at `address` first. A
    // non-zero rate and bucket factor pace it instead of its configuration.
    uint16_t ConnectToNetworkPeer(const char* address, uint16_t port, uint16_t wanted, uint16_t remoteNode, uint64_t network,
        uint64_t source, uint16_t node, float bucketFactor, uint32_t bytesPerSec, uint8_t& error);
    // This host joins the relay network as its node `node`; PopRelayHostData
    // reports the outcome once: connect (joined), disconnect (failed or left), nothing.
    void ConnectAsNetworkHost(const char* address, uint16_t port, uint64_t network, uint64_t source, uint16_t node, uint8_t& error);
    EventType PopRelayHostData();
    bool Disconnect(uint16_t connectionId, uint8_t& error);
    bool Send(uint16_t connectionId, uint8_t channel, const void* data, uint32_t length, uint8_t& error);
    // The next event; data is copied into the buffer. A buffer too small gives
    // error 7 with the length needed in `received`, and the event stays.
    EventType Receive(uint16_t& connectionId, uint8_t& channel, void* buffer, size_t size, size_t& received, uint8_t& error);
    uint32_t GetCurrentRTT(uint16_t connectionId, uint8_t& error) const;
    // The peer's numeric address and port of a connected connection.
    bool GetConnectionInfo(uint16_t connectionId, std::string& address, uint16_t& port, uint8_t& error) const;
    // Waits up to `milliseconds` for the reactor to post an event of this host.
    void WaitForEvent(uint32_t milliseconds);

    // Announces this host every interval at the port of each address: the
    // device's broadcast addresses, or the numeric IPv4 addresses given (so that
    // a test stays on loopback). The first announcement leaves one interval later.
    bool StartBroadcastDiscovery(uint16_t port, int32_t key, int32_t version, int32_t subversion, const void* data,
        uint32_t length, uint32_t interval, uint8_t& error, const std::vector<std::string>* addresses = nullptr);
    void StopBroadcastDiscovery();
    // Announcements with other credentials are ignored; 0, 0, 0 until set.
    void SetBroadcastCredentials(int32_t key, int32_t version, int32_t subversion);
    // Of the announcement the last Receive returned (a broadcast event): the
    // sender's address and the port of its host.
    bool GetBroadcastConnectionInfo(std::string& address, uint16_t& port, uint8_t& error) const;
    bool GetBroadcastConnectionMessage(void* buffer, size_t size, size_t& received, uint8_t& error) const;

    // What made the reactor send a user packet.
    enum SendCause : uint8_t
    {
        kSentForUser,
        kSentOnArrival,
        kSentBySendTimer,
        kSentByAckTimer,
        kSentByResendTimer,
        kSendCauseCount,
    };

    // What went to peers: packets with their bytes (and with the IP and UDP
    // headers of the connections this host opened), and user messages with
    // their payload (a fragmented message counts once, its fragments' bytes each).
    struct Traffic
    {
        uint64_t packets = 0;
        uint64_t messages = 0;
        uint64_t messageBytes = 0;
        uint64_t packetBytes = 0;
        uint64_t packetBytesWithOverhead = 0;
    };
    // Each set on lines of its own: the host's thread writes them while other
    // threads read what lies beside them.
    struct alignas(64) TrafficCounters
    {
        std::atomic<uint64_t> packets{0};
        std::atomic<uint64_t> messages{0};
        std::atomic<uint64_t> messageBytes{0};
        std::atomic<uint64_t> packetBytes{0};
        std::atomic<uint64_t> packetBytesWithOverhead{0};
        Traffic Read() const;
        void Clear();
    };

    struct alignas(64) Statistics
    {
        std::atomic<uint64_t> packetsSent{0};
        // User packets by what sent them: tells a slow answer waiting for a
        // protocol timer from one waiting for the thread.
        std::atomic<uint64_t> packetsSentBy[kSendCauseCount] = {};
        std::atomic<uint64_t> packetsReceived{0};
        std::atomic<uint64_t> resends{0};
        // User packets ignored while the reader held its limit of unread messages.
        std::atomic<uint64_t> receiveOverflows{0};
        // Of all connections together.
        TrafficCounters sent;
    };
    const Statistics& GetStatistics() const { return m_Statistics; }
    // Of one connection since its slot was last taken; error 2 for a slot that
    // does not exist.
    bool GetConnectionTraffic(uint16_t connectionId, Traffic& traffic, uint8_t& error) const;

    struct Impl;

private:
    // The network half counts into the statistics.
    friend struct Host;
    std::unique_ptr<Impl> m_Impl;
    Reactor* m_Reactor;
    Statistics m_Statistics;
};
}
