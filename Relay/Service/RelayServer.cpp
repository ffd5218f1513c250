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
}

RelayServer::RelayServer(Log log, RelayLimits limits) : m_Log(std::move(log)), m_Limits(limits) {}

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
    m_Thread = std::thread([this] { Run(); });
    return true;
}

void RelayServer::Stop()
{
    if (!m_Thread.joinable())
        return;
    m_Stopping = true;
    const uint64_t one = 1;
    (void)!write(m_Wake, &one, sizeof(one));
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
        poll(waits, 2, 1000);
        const int64_t now = NowMs();
        for (int i = 0; i < 256; ++i)
        {
            sockaddr_in from{};
            socklen_t length = sizeof(from);
            const ssize_t got = recvfrom(m_Socket, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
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
    if (size > m_Limits.maxDatagram)
    {
        ++m_Dropped;
        return;
    }
    std::lock_guard<std::mutex> lock(m_Lock);
    Handle(data, size, from, NowMs());
}

bool RelayServer::Allow(const sockaddr_in& from, int64_t now)
{
    const uint64_t key = AddressKey(from);
    auto it = m_Addresses.find(key);
    if (it == m_Addresses.end())
    {
        // What is tracked stays bounded: a flood of new addresses forgets the idle ones.
        if (m_Addresses.size() >= 4 * m_Limits.maxNetworks * m_Limits.maxNodesPerNetwork / 16 + 1024)
            for (auto at = m_Addresses.begin(); at != m_Addresses.end();)
                at = at->second.nodes == 0 ? m_Addresses.erase(at) : std::next(at);
        it = m_Addresses.emplace(key, Bucket{m_Limits.packetBurst, now, 0}).first;
    }
    Bucket& bucket = it->second;
    bucket.tokens = std::min(m_Limits.packetBurst, bucket.tokens + double(now - bucket.at) * m_Limits.packetsPerSecond / 1000.0);
    bucket.at = now;
    if (bucket.tokens < 1.0)
        return false;
    bucket.tokens -= 1.0;
    return true;
}

void RelayServer::Handle(const uint8_t* data, size_t size, const sockaddr_in& from, int64_t now)
{
    if (size < 5 || !Allow(from, now))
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
    case VNET::kRelayServerRequest: Join(data, size, from, now); break;
    case VNET::kRelayKeepAlive:
        if (VNET::ReadRelayNode(data, size, VNET::kRelayKeepAlive, node))
            Leave(node, from, true, now);
        else
            ++m_Dropped;
        break;
    case VNET::kRelayLeave:
        if (VNET::ReadRelayNode(data, size, VNET::kRelayLeave, node))
            Leave(node, from, false, now);
        else
            ++m_Dropped;
        break;
    default: ++m_Dropped; break;
    }
}

RelayServer::Node* RelayServer::Owned(uint16_t node, const sockaddr_in& from, uint64_t* networkId)
{
    auto owner = m_Owners.find(OwnerKey(from, node));
    if (owner == m_Owners.end())
        return nullptr;
    auto network = m_Networks.find(owner->second);
    if (network == m_Networks.end())
        return nullptr;
    auto it = network->second.nodes.find(node);
    if (it == network->second.nodes.end() || !SameAddress(it->second.address, from))
        return nullptr;
    *networkId = owner->second;
    return &it->second;
}

void RelayServer::Join(const uint8_t* data, size_t size, const sockaddr_in& from, int64_t now)
{
    VNET::RelayServerRequestPacket request;
    if (!VNET::ReadRelayServerRequest(data, size, request) || request.nodeId == 0)
    {
        ++m_Dropped;
        return;
    }
    VNET::RelayServerReplyPacket reply;
    reply.connectionId = request.connectionId;
    const bool asHost = request.connectionId == 0;
    auto network = m_Networks.find(request.networkId);
    Bucket& fromAddress = m_Addresses[AddressKey(from)];
    auto answer = [&](uint8_t error, const char* outcome) {
        reply.error = error;
        uint8_t out[16];
        const size_t length = VNET::WriteRelayServerReply(out, sizeof(out), reply);
        SendTo(out, length, from);
        if (!m_Log)
            return;
        std::string line = asHost ? "host join" : "peer join";
        line += " network ";
        line += std::to_string(request.networkId);
        line += " node ";
        line += std::to_string(request.nodeId);
        line += " from ";
        line += AddressText(from);
        line += ": ";
        line += outcome;
        m_Log(line);
    };
    Node* existing = nullptr;
    if (network != m_Networks.end())
    {
        auto it = network->second.nodes.find(request.nodeId);
        if (it != network->second.nodes.end())
        {
            if (!SameAddress(it->second.address, from) || it->second.source != request.sourceId)
                return answer(kRelayNodeTaken, "node taken");
            existing = &it->second;
        }
    }
    if (asHost)
    {
        if (network != m_Networks.end() && network->second.hostNode != request.nodeId)
            return answer(kRelayHostExists, "host exists");
        if (existing == nullptr &&
            ((network == m_Networks.end() && m_Networks.size() >= m_Limits.maxNetworks) || fromAddress.nodes >= m_Limits.maxNodesPerAddress))
            return answer(kRelayFull, "full");
        if (network == m_Networks.end())
            network = m_Networks.emplace(request.networkId, Network{request.nodeId, {}}).first;
        reply.localNode = reply.remoteNode = request.nodeId;
    }
    else
    {
        if (network == m_Networks.end())
            return answer(kRelayNoNetwork, "no network");
        if (existing != nullptr && existing->host)
            return answer(kRelayNodeTaken, "node is the host");
        if (existing == nullptr &&
            (network->second.nodes.size() >= m_Limits.maxNodesPerNetwork || fromAddress.nodes >= m_Limits.maxNodesPerAddress))
            return answer(kRelayFull, "full");
        reply.localNode = request.nodeId;
        reply.remoteNode = network->second.hostNode;
    }
    if (existing == nullptr)
    {
        Node node;
        node.address = from;
        node.source = request.sourceId;
        node.host = asHost;
        existing = &network->second.nodes.emplace(request.nodeId, node).first->second;
        m_Owners[OwnerKey(from, request.nodeId)] = request.networkId;
        ++fromAddress.nodes;
    }
    existing->lastHeard = now;
    answer(kRelayOk, "joined");
}

void RelayServer::Leave(uint16_t node, const sockaddr_in& from, bool keepAlive, int64_t now)
{
    uint64_t networkId = 0;
    Node* owned = Owned(node, from, &networkId);
    if (owned == nullptr)
    {
        ++m_Dropped;
        return;
    }
    if (keepAlive)
    {
        owned->lastHeard = now;
        return;
    }
    if (m_Log)
        m_Log("leave network " + std::to_string(networkId) + " node " + std::to_string(node));
    RemoveNode(networkId, m_Networks[networkId], node);
}

void RelayServer::RemoveNode(uint64_t networkId, Network& network, uint16_t node)
{
    auto it = network.nodes.find(node);
    if (it == network.nodes.end())
        return;
    const bool host = it->second.host;
    m_Owners.erase(OwnerKey(it->second.address, node));
    Bucket& fromAddress = m_Addresses[AddressKey(it->second.address)];
    fromAddress.nodes -= fromAddress.nodes > 0;
    network.nodes.erase(it);
    if (!host)
        return;
    // The host gone, the network ends: every other node hears of it.
    uint8_t notice[16];
    const size_t length = VNET::WriteRelayDisconnectNotice(notice, sizeof(notice), networkId);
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
    const uint16_t local = uint16_t(data[0] << 8 | data[1]);
    const uint16_t remote = uint16_t(data[2] << 8 | data[3]);
    uint64_t networkId = 0;
    Node* sender = Owned(local, from, &networkId);
    if (sender == nullptr || size <= VNET::kRelayPrefixSize)
    {
        ++m_Dropped;
        return;
    }
    Network& network = m_Networks[networkId];
    auto receiver = network.nodes.find(remote);
    if (receiver == network.nodes.end() || remote == local)
    {
        ++m_Dropped;
        return;
    }
    sender->lastHeard = now;
    SendTo(data + VNET::kRelayPrefixSize, size - VNET::kRelayPrefixSize, receiver->second.address);
    ++m_Forwarded;
}

void RelayServer::Expire(int64_t now)
{
    if (now - m_LastExpiry < 500)
        return;
    m_LastExpiry = now;
    std::vector<std::pair<uint64_t, uint16_t>> silent;
    for (auto& [networkId, network] : m_Networks)
        for (auto& [id, node] : network.nodes)
            if (now - node.lastHeard > m_Limits.nodeTimeoutMs)
                silent.emplace_back(networkId, id);
    for (const auto& [networkId, id] : silent)
    {
        auto network = m_Networks.find(networkId);
        if (network == m_Networks.end())
            continue;
        if (m_Log)
            m_Log("timed out network " + std::to_string(networkId) + " node " + std::to_string(id));
        RemoveNode(networkId, network->second, id);
    }
}

void RelayServer::SendTo(const uint8_t* data, size_t size, const sockaddr_in& to)
{
    if (size == 0 || m_Socket < 0)
        return;
    sendto(m_Socket, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}
}
