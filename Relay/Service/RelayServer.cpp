/*
 * Runs a UDP relay on one thread: Run reads datagrams, Receive takes the lock, and Handle sorts
 * them into joins, keep-alives, leaves and packets to forward. Join is where a node enters and
 * RemoveNode where it goes, whether it left, fell silent or lost its host. Both must keep three
 * things in step: the node in m_Networks, its entry in m_Owners and the holds taken from m_Guard.
 * The private methods from Handle down expect m_Lock to be held, except SendTo, which needs no
 * lock of its own.
 */
#include "Relay/Service/RelayServer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "Modules/VNET/VNETPacket.h"

namespace Relay::Service
{
namespace
{
// Steady time, so that setting the system clock neither expires nodes nor keeps them alive. It has
// meaning only within this machine's current run; UnixMs supplies times for the store.
int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

uint64_t AddressKey(const sockaddr_in& address)
{
    return uint64_t(ntohl(address.sin_addr.s_addr)) << 16 | ntohs(address.sin_port);
}

uint64_t OwnerKey(const sockaddr_in& address, uint16_t node)
{
    return AddressKey(address) << 16 | node;
}

std::string AddressText(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// Drops the port, so sockets on one address share its rates and holds. Ownership of a node uses
// SameAddress instead, which includes the port.
ServiceGuard::Source SourceOf(const sockaddr_in& address)
{
    return ServiceGuard::Source::FromIPv4(ntohl(address.sin_addr.s_addr));
}

int64_t UnixMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A negative setting means a quarter: -1 of 4096 networks reserves 1024. The result stays below
// the total, so at least one place is open to new addresses: 10 reserved of 8 becomes 7, and a
// total of 0 reserves 0.
uint32_t Reserve(int reserved, size_t total)
{
    const size_t share = reserved >= 0 ? size_t(reserved) : total / 4;
    return uint32_t(std::min(share, total > 0 ? total - 1 : 0));
}

ServiceGuard::GuardLimits NodeLimits(const RelayLimits& limits)
{
    using ServiceGuard::Hold;
    ServiceGuard::GuardLimits guard;
    guard.sources = limits.trackedAddresses;
    guard.perSource[size_t(Hold::Node)] = uint32_t(limits.maxNodesPerAddress);
    guard.total[size_t(Hold::Node)] = uint32_t(limits.maxNodes);
    guard.reserve[size_t(Hold::Node)] = Reserve(limits.reservedNodes, limits.maxNodes);
    guard.total[size_t(Hold::Network)] = uint32_t(limits.maxNetworks);
    guard.reserve[size_t(Hold::Network)] = Reserve(limits.reservedNetworks, limits.maxNetworks);
    guard.requestsPerSecond = limits.packetsPerSecond;
    guard.requestBurst = limits.packetBurst;
    return guard;
}

// Sets rates but no holds, because m_Joins is only asked AllowRequest. Keeping it apart from
// m_Guard gives joins and notices a much lower rate than ordinary packets.
ServiceGuard::GuardLimits JoinLimits(const RelayLimits& limits)
{
    ServiceGuard::GuardLimits guard;
    guard.sources = limits.trackedAddresses;
    guard.requestsPerSecond = limits.joinsPerSecond;
    guard.requestBurst = limits.joinBurst;
    return guard;
}
}

// `issued` is borrowed and must outlive the server. The log function is called with m_Lock held,
// so it must not call NetworkCount, which takes the same lock and would deadlock.
RelayServer::RelayServer(Log log, RelayLimits limits, IssuedNetworks* issued)
    : m_Log(std::move(log)), m_Limits(limits), m_Issued(issued), m_Guard(NodeLimits(limits)), m_Joins(JoinLimits(limits))
{
}

RelayServer::~RelayServer() { Stop(); }

bool RelayServer::Start(uint16_t port, std::string& error)
{
    m_Socket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_Socket < 0)
    {
        error = "cannot make a UDP socket";
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // getsockname writes the bound address back into `address`, which is how the real port becomes
    // known when 0 was asked for.
    if (bind(m_Socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        error = "cannot bind 127.0.0.1:" + std::to_string(port);
        close(m_Socket);
        m_Socket = -1;
        return false;
    }
    m_Port = ntohs(address.sin_port);
    m_Wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_Stopping = false;
    // Started last, since the thread uses the socket, the wake descriptor and the stop flag at
    // once. Start must not be called again before Stop: assigning over a running std::thread
    // terminates the program.
    m_Thread = std::thread([this] { Run(); });
    return true;
}

void RelayServer::Stop()
{
    // Makes a second Stop, or the destructor's after an explicit one, do nothing. A server that
    // was never started also returns here.
    if (!m_Thread.joinable())
        return;
    // The flag is set before the wake-up, so the thread finds it when poll returns and need not
    // wait out its timeout.
    m_Stopping = true;
    const uint64_t one = 1;
    (void)!write(m_Wake, &one, sizeof(one));
    // The descriptors are closed after the join, because until then the thread may still poll or
    // send on them.
    m_Thread.join();
    close(m_Socket);
    close(m_Wake);
    m_Socket = m_Wake = -1;
}

size_t RelayServer::NetworkCount()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Networks.size();
}

void RelayServer::Run()
{
    // One byte more than the bound: a datagram that fills the buffer is too long.
    std::vector<uint8_t> buffer(m_Limits.maxDatagram + 1);
    while (!m_Stopping)
    {
        pollfd waits[2] = {{m_Socket, POLLIN, 0}, {m_Wake, POLLIN, 0}};
        // The one-second limit lets Expire run even when no packets arrive.
        poll(waits, 2, 1000);
        const int64_t now = NowMs();
        // Reads a batch per wake-up, but no more than 256, so that a steady stream cannot hold off
        // Expire or the check of m_Stopping.
        for (int i = 0; i < 256; ++i)
        {
            sockaddr_in from{};
            socklen_t length = sizeof(from);
            const ssize_t got = recvfrom(m_Socket, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
            // The socket does not block, so an error here usually means that the queue is empty;
            // either way the loop goes back to poll.
            if (got < 0)
                break;
            if (length != sizeof(from) || from.sin_family != AF_INET)
            {
                ++m_Dropped;
                continue;
            }
            Receive(buffer.data(), size_t(got), from);
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        Expire(now);
    }
}

void RelayServer::Receive(const uint8_t* data, size_t size, const sockaddr_in& from)
{
    // With the default bound of 2048 the buffer holds 2049 bytes, so a datagram of 3000 arrives
    // cut to 2049 and is dropped here instead of being forwarded incomplete.
    if (size > m_Limits.maxDatagram)
    {
        ++m_Dropped;
        return;
    }
    std::lock_guard<std::mutex> lock(m_Lock);
    Handle(data, size, from, NowMs());
}

void RelayServer::Handle(const uint8_t* data, size_t size, const sockaddr_in& from, int64_t now)
{
    // Five bytes cover the reads of data[0] to data[3] further on. The length is tested first, so
    // a packet that is too short does not count against its address's rate.
    if (size < 5 || m_Guard.AllowRequest(SourceOf(from)) != ServiceGuard::Refusal::None)
    {
        ++m_Dropped;
        return;
    }
    if (!VNET::IsSystemPacket(data, size))
    {
        Forward(data, size, from, now);
        return;
    }
    uint16_t node = 0;
    switch (data[2])
    {
    case VNET::RelayServerRequest: Join(data, size, from, now); break;
    case VNET::RelayKeepAlive:
        if (VNET::ReadRelayNode(data, size, VNET::RelayKeepAlive, node))
            Leave(node, from, true, now);
        else
            ++m_Dropped;
        break;
    case VNET::RelayLeave:
        if (VNET::ReadRelayNode(data, size, VNET::RelayLeave, node))
            Leave(node, from, false, now);
        else
            ++m_Dropped;
        break;
    default: ++m_Dropped; break;
    }
}

// Finds the node through m_Owners instead of walking the networks. One socket may hold the same
// node number in several networks, hence a list. The pointers lead into std::map entries, which
// stay put while other nodes come and go but are dead once their own node is removed.
std::vector<std::pair<uint64_t, RelayServer::Node*>> RelayServer::Owned(uint16_t node, const sockaddr_in& from)
{
    std::vector<std::pair<uint64_t, Node*>> owned;
    const auto range = m_Owners.equal_range(OwnerKey(from, node));
    for (auto owner = range.first; owner != range.second; ++owner)
    {
        auto network = m_Networks.find(owner->second);
        if (network == m_Networks.end())
            continue;
        auto it = network->second.nodes.find(node);
        if (it != network->second.nodes.end() && SameAddress(it->second.address, from))
            owned.emplace_back(owner->second, &it->second);
    }
    return owned;
}

void RelayServer::Join(const uint8_t* data, size_t size, const sockaddr_in& from, int64_t now)
{
    VNET::RelayServerRequestPacket request;
    // A malformed request, node 0 or too many joins gets no reply at all; refusals further down
    // are answered. A join has passed m_Guard's packet rate in Handle already and is now counted
    // against the join rate too.
    if (!VNET::ReadRelayServerRequest(data, size, request) || request.nodeId == 0 ||
        m_Joins.AllowRequest(SourceOf(from)) != ServiceGuard::Refusal::None)
    {
        ++m_Dropped;
        return;
    }
    VNET::RelayServerReplyPacket reply;
    reply.connectionId = request.connectionId;
    // A connection id of 0 marks a join as host; a peer's id is echoed in the reply.
    const bool asHost = request.connectionId == 0;
    // Captures `reply` by reference, so the node numbers filled in at the end of Join reach the
    // client on success, while a refusal carries their defaults.
    auto answer = [&](uint8_t error, const char* outcome) {
        reply.error = error;
        uint8_t out[16];
        const size_t length = VNET::WriteRelayServerReply(out, sizeof(out), reply);
        SendTo(out, length, from);
        if (m_Log)
            m_Log(std::string(asHost ? "host join" : "peer join") + " node " + std::to_string(request.nodeId) + " from " + AddressText(from) +
                ": " + outcome);
    };
    // What the matchmaker issued decides: the node, its source id, its address, and whether it hosts.
    IssuedNode issued;
    uint32_t issuedSize = 0;
    bool networkIssued = false;
    if (m_Issued == nullptr || !m_Issued->FindNode(request.networkId, request.nodeId, issued, issuedSize, networkIssued))
        return answer(networkIssued ? kRelayNotIssued : kRelayNoNetwork, networkIssued ? "node not issued" : "network not issued");
    // Only the IP address is compared with the issued one, since no port was recorded. The first
    // successful join fixes the port, and the SameAddress test below holds later joins to it.
    if (issued.source != request.sourceId || issued.address != SourceOf(from))
        return answer(kRelayNotIssued, "not the node's owner");
    // The role must match in both directions: the issued host joining as a peer gets
    // kRelayNodeTaken, and an issued peer joining as host gets kRelayHostExists.
    if (issued.host != asHost)
        return answer(issued.host ? kRelayNodeTaken : kRelayHostExists, issued.host ? "node is the host" : "not the host");
    auto network = m_Networks.find(request.networkId);
    Node* existing = nullptr;
    if (network != m_Networks.end())
    {
        auto it = network->second.nodes.find(request.nodeId);
        if (it != network->second.nodes.end())
        {
            if (!SameAddress(it->second.address, from))
                return answer(kRelayNodeTaken, "node taken");
            // A repeated join from the same socket takes no new holds and is answered again, so a
            // client whose reply was lost can simply retry.
            existing = &it->second;
        }
    }
    if (existing == nullptr)
    {
        if (!asHost && network == m_Networks.end())
            return answer(kRelayNoNetwork, "no host yet");
        // The bound is the issued size, at least 1 and at most maxNodesPerNetwork. With the
        // default of 64, a size of 4 refuses a fifth node, a size of 100 stops at 64 and a size of
        // 0 still has room for the host.
        if (network != m_Networks.end() &&
            network->second.nodes.size() >= std::min<size_t>(std::max<uint32_t>(issuedSize, 1), m_Limits.maxNodesPerNetwork))
            return answer(kRelayFull, "network full");
        const ServiceGuard::Source source = SourceOf(from);
        const auto refusedText = [](ServiceGuard::Refusal refusal) {
            return refusal == ServiceGuard::Refusal::SourceCap ? "address holds its share"
                                                               : "full: the rest is kept for addresses served before";
        };
        const bool newNetwork = network == m_Networks.end();
        // A new network costs its host two holds, one for the network and one for the node. If the
        // second is refused the first is given back, or the address would keep paying for a
        // network that does not exist.
        if (newNetwork)
            if (const ServiceGuard::Refusal refusal = m_Guard.Acquire(source, ServiceGuard::Hold::Network); refusal != ServiceGuard::Refusal::None)
                return answer(kRelayFull, refusedText(refusal));
        if (const ServiceGuard::Refusal refusal = m_Guard.Acquire(source, ServiceGuard::Hold::Node); refusal != ServiceGuard::Refusal::None)
        {
            if (newNetwork)
                m_Guard.Release(source, ServiceGuard::Hold::Network);
            return answer(kRelayFull, refusedText(refusal));
        }
        // A peer without a network was turned away above, so the joiner here is the host and its
        // node becomes hostNode.
        if (newNetwork)
            network = m_Networks.emplace(request.networkId, Network{request.nodeId, issuedSize, 0, {}}).first;
        Node node;
        node.address = from;
        node.source = request.sourceId;
        node.host = asHost;
        node.silence = ServiceGuard::PeerDeadline(now, m_Limits.nodeTimeoutMs, m_Limits.nodeTimeoutMs);
        existing = &network->second.nodes.emplace(request.nodeId, node).first->second;
        // Without this entry Owned would not find the node, and its packets, keep-alives and
        // leaves would be dropped.
        m_Owners.emplace(OwnerKey(from, request.nodeId), request.networkId);
    }
    reply.localNode = request.nodeId;
    reply.remoteNode = network->second.hostNode;
    existing->silence.Heard(now);
    if (asHost)
        HostHeard(request.networkId, network->second, now);
    // Served: the address may take the share kept for those who joined before.
    m_Guard.Completed(SourceOf(from));
    answer(kRelayOk, "joined");
}

// Limits store writes to one per hostHeardReportMs for each network, as this runs for every packet
// a host sends. With 10000, a report at 50000 ms is followed by the next at 60000 or later; 0 in
// reportedHeard means none was made yet. The interval is measured in steady time, but the store
// receives Unix time because another process may read it.
void RelayServer::HostHeard(uint64_t networkId, Network& network, int64_t now)
{
    if (m_Issued == nullptr || (network.reportedHeard != 0 && now - network.reportedHeard < m_Limits.hostHeardReportMs))
        return;
    network.reportedHeard = now;
    m_Issued->HostHeard(networkId, UnixMs());
}

void RelayServer::NoticeOrphan(uint16_t node, const sockaddr_in& from)
{
    // A node this relay does not hold, though the matchmaker issued it to this address: the
    // relay restarted under it. Its network is over; the notice tells it so (rated, and no
    // larger than a few keep-alives, so a forged sender gains little).
    if (m_Issued == nullptr || m_Joins.AllowRequest(SourceOf(from)) != ServiceGuard::Refusal::None)
        return;
    // Asks for at most four networks, which bounds the replies one keep-alive can cause.
    for (uint64_t networkId : m_Issued->NetworksOf(SourceOf(from), node, 4))
    {
        uint8_t notice[16];
        const size_t length = VNET::WriteRelayDisconnectNotice(notice, sizeof(notice), networkId);
        SendTo(notice, length, from);
        if (m_Log)
            m_Log("keep-alive of node " + std::to_string(node) + " from " + AddressText(from) + " for no joined node: told its network ended");
    }
}

void RelayServer::Leave(uint16_t node, const sockaddr_in& from, bool keepAlive, int64_t now)
{
    const auto owned = Owned(node, from);
    if (owned.empty())
    {
        // Counted as dropped even when a notice goes out, because the sender holds no such node
        // here.
        ++m_Dropped;
        if (keepAlive)
            NoticeOrphan(node, from);
        return;
    }
    // A keep-alive or a leave names only the node: it counts for each network the socket holds it in.
    for (const auto& [networkId, held] : owned)
    {
        if (keepAlive)
        {
            held->silence.Heard(now);
            // A keep-alive from the host also shows that its network is alive; one from a peer
            // renews that peer alone.
            if (held->host)
                HostHeard(networkId, m_Networks[networkId], now);
            continue;
        }
        if (m_Log)
            m_Log("leave node " + std::to_string(node) + " from " + AddressText(from));
        auto network = m_Networks.find(networkId);
        if (network != m_Networks.end())
            RemoveNode(networkId, network->second, node);
    }
}

// Undoes what Join set up, and for a host takes the whole network along. `network` is destroyed in
// that case, so a caller must not use it afterwards.
void RelayServer::RemoveNode(uint64_t networkId, Network& network, uint16_t node)
{
    auto it = network.nodes.find(node);
    if (it == network.nodes.end())
        return;
    const bool host = it->second.host;
    // The source and owner key are taken from the node before it is erased, since `it` is invalid
    // after that.
    const ServiceGuard::Source source = SourceOf(it->second.address);
    const auto range = m_Owners.equal_range(OwnerKey(it->second.address, node));
    for (auto owner = range.first; owner != range.second; ++owner)
        if (owner->second == networkId)
        {
            m_Owners.erase(owner);
            break;
        }
    m_Guard.Release(source, ServiceGuard::Hold::Node);
    network.nodes.erase(it);
    if (!host)
        return;
    m_Guard.Release(source, ServiceGuard::Hold::Network);
    // The host gone, the network ends: every other node hears of it.
    uint8_t notice[16];
    const size_t length = VNET::WriteRelayDisconnectNotice(notice, sizeof(notice), networkId);
    // The ids are collected first because RemoveNode erases from the map being walked. The host is
    // already out of it, so it gets no notice, and the calls for the remaining peers return before
    // the part that ends the network.
    std::vector<uint16_t> rest;
    for (auto& [id, other] : network.nodes)
    {
        SendTo(notice, length, other.address);
        rest.push_back(id);
    }
    for (uint16_t id : rest)
        RemoveNode(networkId, network, id);
    m_Networks.erase(networkId);
}

void RelayServer::Forward(const uint8_t* data, size_t size, const sockaddr_in& from, int64_t now)
{
    // Both node numbers are big-endian: the bytes 00 03 00 01 mean from node 3 to node 1.
    const uint16_t local = uint16_t(data[0] << 8 | data[1]);
    const uint16_t remote = uint16_t(data[2] << 8 | data[3]);
    // The network is the one of the sender's in which the receiver is; a packet that could be for two is dropped.
    uint64_t networkId = 0;
    Node* sender = nullptr;
    Network* network = nullptr;
    std::map<uint16_t, Node>::iterator receiver;
    size_t candidates = 0;
    // If a socket holds node 2 in two networks that both have a node 1, a packet from 2 to 1
    // counts two candidates and cannot be placed.
    for (const auto& [id, held] : Owned(local, from))
    {
        Network& in = m_Networks[id];
        auto found = in.nodes.find(remote);
        if (found == in.nodes.end())
            continue;
        ++candidates;
        networkId = id;
        sender = held;
        network = &in;
        receiver = found;
    }
    // Also drops a packet to the sender itself and one with nothing after the prefix. `receiver`,
    // `sender` and `network` are set only when a candidate was found, so this test must come
    // before their use.
    if (candidates != 1 || remote == local || size <= VNET::kRelayPrefixSize)
    {
        ++m_Dropped;
        return;
    }
    // Only a packet that will be forwarded counts as a sign of life; a dropped one does not extend
    // the sender's time.
    sender->silence.Heard(now);
    if (sender->host)
        HostHeard(networkId, *network, now);
    SendTo(data + VNET::kRelayPrefixSize, size - VNET::kRelayPrefixSize, receiver->second.address);
    ++m_Forwarded;
}

void RelayServer::Expire(int64_t now)
{
    // Run calls this after each batch, and walking all nodes that often would be costly under
    // load, so it happens at most every 500 ms.
    if (now - m_LastExpiry < 500)
        return;
    m_LastExpiry = now;
    // Silent nodes are listed before any is removed, because RemoveNode changes both maps being
    // walked.
    std::vector<std::pair<uint64_t, uint16_t>> silent;
    for (auto& [networkId, network] : m_Networks)
        for (auto& [id, node] : network.nodes)
            if (node.silence.Expired(now))
                silent.emplace_back(networkId, id);
    for (const auto& [networkId, id] : silent)
    {
        // Looked up again for each entry, since removing a silent host earlier in the list may
        // have ended the network.
        auto network = m_Networks.find(networkId);
        if (network == m_Networks.end())
            continue;
        if (m_Log)
            m_Log("timed out node " + std::to_string(id));
        RemoveNode(networkId, network->second, id);
    }
}

void RelayServer::SendTo(const uint8_t* data, size_t size, const sockaddr_in& to)
{
    // The socket is -1 for a server that was never started, so Receive can be driven without
    // sending anything.
    if (size == 0 || m_Socket < 0)
        return;
    // The result is ignored: delivery over UDP is not guaranteed, and a failed send is treated
    // like a lost packet.
    sendto(m_Socket, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}
}
