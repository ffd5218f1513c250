#pragma once
// sedge-relayserver: forwards the datagram transport's packets between the
// nodes of a relay network on one UDP socket. It admits only what the
// matchmaker issued (IssuedNetworks): a network it created, a node it admitted
// to it, from the address the matchmaker saw and with the source id the client
// gave it, the host node only as host and no more nodes than the network's size.
// The join carries no secret (its format is the client's), so those are the
// checks. A packet that starts with a relay prefix (its sender's node, its
// receiver's node) goes to the receiver's address without the prefix. A node
// belongs to the socket that joined it: packets, keep-alives and leaves that
// claim a node from any other are dropped, so a peer changes only what it owns;
// a keep-alive for a node the relay does not hold (it restarted) is answered
// with the network's disconnect notice. Nodes, networks, packets and joins per
// source address are the service guard's, with a share of the networks and nodes
// kept for addresses that joined before. Network ids never reach the log.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Network/ServiceGuard/ServiceGuard.h"
#include "Relay/Service/IssuedNetworks.h"

namespace Relay::Service
{
// Error codes of a join reply.
enum RelayError : uint8_t
{
    kRelayOk = 0,
    kRelayNoNetwork = 1,     // a peer joined a network without a host
    kRelayNodeTaken = 2,     // the node belongs to another address
    kRelayFull = 3,          // past the networks, nodes or addresses bound
    kRelayHostExists = 4,    // a second host for the network
    kRelayNotIssued = 5,     // a node the matchmaker did not admit, or not from its address
};

struct RelayLimits
{
    size_t maxNetworks = 4096;
    size_t maxNodesPerNetwork = 64;
    size_t maxNodes = 16384;         // in all networks together
    size_t maxNodesPerAddress = 16;  // of one IP address, whatever its ports
    // Of the networks and of the nodes, how many are kept for addresses that joined
    // before (a flood of new addresses keeps them out); -1: a quarter.
    int reservedNetworks = -1;
    int reservedNodes = -1;
    size_t trackedAddresses = 1 << 16;
    size_t maxDatagram = 2048;
    int nodeTimeoutMs = 30000;       // a node silent this long is forgotten
    double packetsPerSecond = 4000;  // from one address
    double packetBurst = 8000;
    double joinsPerSecond = 20;      // joins and notices to one address
    double joinBurst = 40;
    int hostHeardReportMs = 10000;   // how often the matchmaker hears that a host is alive
};

class RelayServer
{
public:
    using Log = std::function<void(const std::string&)>;
    // Without `issued` every join is refused.
    RelayServer(Log log, RelayLimits limits = {}, IssuedNetworks* issued = nullptr);
    ~RelayServer();
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    // Binds 127.0.0.1 (port 0: one the system picks) and starts the thread; false with `error`.
    bool Start(uint16_t port, std::string& error);
    void Stop();
    uint16_t Port() const { return m_Port; }

    // One datagram as the socket delivered it (the thread's own path; a fuzz
    // target feeds a server that was never started).
    void Receive(const uint8_t* data, size_t size, const sockaddr_in& from);

    uint64_t Forwarded() const { return m_Forwarded.load(); }
    uint64_t Dropped() const { return m_Dropped.load(); }
    size_t NetworkCount();

private:
    struct Node
    {
        sockaddr_in address{};
        uint64_t source = 0;
        ServiceGuard::PeerDeadline silence;
        bool host = false;
    };
    struct Network
    {
        uint16_t hostNode = 0;
        uint32_t size = 0;
        int64_t reportedHeard = 0;
        std::map<uint16_t, Node> nodes;
    };

    void Run();
    void Handle(const uint8_t* data, size_t size, const sockaddr_in& from, int64_t now);
    void Join(const uint8_t* data, size_t size, const sockaddr_in& from, int64_t now);
    void Leave(uint16_t node, const sockaddr_in& from, bool keepAlive, int64_t now);
    void Forward(const uint8_t* data, size_t size, const sockaddr_in& from, int64_t now);
    void Expire(int64_t now);
    void RemoveNode(uint64_t networkId, Network& network, uint16_t node);
    void NoticeOrphan(uint16_t node, const sockaddr_in& from);
    void HostHeard(uint64_t networkId, Network& network, int64_t now);
    void SendTo(const uint8_t* data, size_t size, const sockaddr_in& to);
    // The networks in which the socket holds `node`, with the node.
    std::vector<std::pair<uint64_t, Node*>> Owned(uint16_t node, const sockaddr_in& from);

    Log m_Log;
    RelayLimits m_Limits;
    IssuedNetworks* m_Issued;
    // Nodes and packets per source address; joins and notices per source address.
    ServiceGuard::Guard m_Guard;
    ServiceGuard::Guard m_Joins;
    int m_Socket = -1;
    int m_Wake = -1;
    uint16_t m_Port = 0;
    std::atomic<bool> m_Stopping{false};
    std::thread m_Thread;
    std::mutex m_Lock;
    std::unordered_map<uint64_t, Network> m_Networks;
    // (address, port, node) -> each network the socket holds that node in.
    std::unordered_multimap<uint64_t, uint64_t> m_Owners;
    std::atomic<uint64_t> m_Forwarded{0};
    std::atomic<uint64_t> m_Dropped{0};
    int64_t m_LastExpiry = 0;
};
}
