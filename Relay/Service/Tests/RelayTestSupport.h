#pragma once
// UDP peers of the relay on loopback addresses of their own, and the datagrams
// a client sends it: what the relay's tests and the matchmaker's tests with the
// relay beside it share.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Modules/VNET/VNETPacket.h"
#include "Network/ServiceGuard/ServiceGuard.h"

namespace Relay::Service::Testing
{
using Bytes = std::vector<uint8_t>;

// A UDP peer on its own loopback address.
class Peer
{
public:
    Peer(const char* address, uint16_t relayPort)
    {
        m_Socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, address, &local.sin_addr);
        bind(m_Socket, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        m_Relay.sin_family = AF_INET;
        m_Relay.sin_port = htons(relayPort);
        m_Relay.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~Peer() { close(m_Socket); }
    void Send(const Bytes& data) { sendto(m_Socket, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&m_Relay), sizeof(m_Relay)); }
    // The next datagram within `milliseconds`, else empty.
    Bytes Receive(int milliseconds = 1000)
    {
        pollfd wait{m_Socket, POLLIN, 0};
        if (poll(&wait, 1, milliseconds) != 1)
            return {};
        Bytes data(4096);
        const ssize_t got = recv(m_Socket, data.data(), data.size(), 0);
        data.resize(got > 0 ? size_t(got) : 0);
        return data;
    }
    // Drains what is waiting.
    void Drain()
    {
        while (!Receive(50).empty())
        {
        }
    }

private:
    int m_Socket = -1;
    sockaddr_in m_Relay{};
};

inline Bytes Join(uint64_t network, uint64_t source, uint16_t node, uint16_t connection)
{
    VNET::RelayServerRequestPacket request{network, source, node, connection};
    Bytes out(64);
    out.resize(VNET::WriteRelayServerRequest(out.data(), out.size(), request));
    return out;
}

inline Bytes NodePacket(bool leave, uint16_t node)
{
    Bytes out(16);
    out.resize(leave ? VNET::WriteRelayLeave(out.data(), out.size(), node) : VNET::WriteRelayKeepAlive(out.data(), out.size(), node));
    return out;
}

inline Bytes Prefixed(uint16_t local, uint16_t remote, const std::string& payload)
{
    Bytes out = {uint8_t(local >> 8), uint8_t(local), uint8_t(remote >> 8), uint8_t(remote)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

inline std::string Text(const Bytes& data) { return std::string(data.begin(), data.end()); }

// The reply to a join: error, local and remote node; error 0xFF for none.
struct Reply
{
    uint8_t error = 0xFF;
    uint16_t connection = 0, local = 0, remote = 0;
};
inline Reply JoinReply(Peer& peer, const Bytes& join)
{
    peer.Send(join);
    const Bytes data = peer.Receive();
    VNET::RelayServerReplyPacket reply;
    if (!VNET::ReadRelayServerReply(data.data(), data.size(), reply))
        return {};
    return {reply.error, reply.connectionId, reply.localNode, reply.remoteNode};
}

inline ServiceGuard::Source At(const char* address)
{
    ServiceGuard::Source source;
    ServiceGuard::Source::FromText(address, source);
    return source;
}
}
