#pragma once
// sedge-relayserver: forwards the datagram transport's packets between the
// nodes of a relay network on one UDP socket. A host joins a network as its
// host node, peers join it as further nodes; a packet that starts with a relay
// prefix (its sender's node, its receiver's node) goes to the receiver's
// address without the prefix. A node belongs to the address that joined it:
// packets, keep-alives and leaves that claim a node from any other address are
// dropped, so a peer changes only what it owns. Counts and rates are bounded.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <thread>
#include <unordered_map>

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
};

struct RelayLimits
{
    size_t maxNetworks = 4096;
    size_t maxNodesPerNetwork = 64;
    size_t maxNodesPerAddress = 16;
    size_t maxDatagram = 2048;
    int nodeTimeoutMs = 30000;       // a node silent this long is forgotten
    double packetsPerSecond = 4000;  // from one address
    double packetBurst = 8000;
};

class RelayServer
{
public:
    using Log = std::function<void(const std::string&)>;
    RelayServer(Log log, RelayLimits limits = {});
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
        int64_t lastHeard = 0;
        bool host = false;
    };
    struct Network
    {
        uint16_t hostNode = 0;
        std::map<uint16_t, Node> nodes;
    };
    struct Bucket
    {
        double tokens = 0;
        int64_t at = 0;
        size_t nodes = 0;
    };

    void Run();
    void Handle(const uint8_t* data, size_t size, const sockaddr_in& from, int64_t now);
    void Join(const uint8_t* data, size_t size, const sockaddr_in& from, int64_t now);
    void Leave(uint16_t node, const sockaddr_in& from, bool keepAlive, int64_t now);
    void Forward(const uint8_t* data, size_t size, const sockaddr_in& from, int64_t now);
    void Expire(int64_t now);
    void RemoveNode(uint64_t networkId, Network& network, uint16_t node);
    bool Allow(const sockaddr_in& from, int64_t now);
    void SendTo(const uint8_t* data, size_t size, const sockaddr_in& to);
    // The network and node an address holds for `node`, else null.
    Node* Owned(uint16_t node, const sockaddr_in& from, uint64_t* networkId);

    Log m_Log;
    RelayLimits m_Limits;
    int m_Socket = -1;
    int m_Wake = -1;
    uint16_t m_Port = 0;
    std::atomic<bool> m_Stopping{false};
    std::thread m_Thread;
    std::mutex m_Lock;
    std::unordered_map<uint64_t, Network> m_Networks;
    std::unordered_map<uint64_t, Bucket> m_Addresses;
    // (address, port, node) -> the network the node belongs to.
    std::unordered_map<uint64_t, uint64_t> m_Owners;
    std::atomic<uint64_t> m_Forwarded{0};
    std::atomic<uint64_t> m_Dropped{0};
    int64_t m_LastExpiry = 0;
};
}
