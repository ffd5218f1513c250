#include "Network/Realtime/Sockets/SocketTransport.h"

#include "Network/Realtime/Peer/PeerFacade.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Realtime
{
namespace
{
struct ResolvedAddress
{
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = 0;
};

// A numeric address as it stands; otherwise the first IPv6 address of the lookup, else the first IPv4 one.
bool ResolveHostAddress(const std::string& hostText, uint16_t port, ResolvedAddress* out)
{
    std::string host = hostText;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0 || !list)
        return false;
    const addrinfo* chosen = nullptr;
    for (const addrinfo* a = list; a; a = a->ai_next)
        if (a->ai_family == AF_INET6)
        {
            chosen = a;
            break;
        }
    if (!chosen)
        for (const addrinfo* a = list; a; a = a->ai_next)
            if (a->ai_family == AF_INET)
            {
                chosen = a;
                break;
            }
    if (chosen)
    {
        std::memcpy(&out->address, chosen->ai_addr, chosen->ai_addrlen);
        out->length = chosen->ai_addrlen;
        out->family = chosen->ai_family;
    }
    freeaddrinfo(list);
    return chosen != nullptr;
}

const char* StateName(SocketState state)
{
    switch (state)
    {
        case SocketState::Disconnected: return "Disconnected";
        case SocketState::Connecting: return "Connecting";
        case SocketState::Connected: return "Connected";
        case SocketState::Disconnecting: return "Disconnecting";
    }
    return "?";
}
}

SocketTransportBase::SocketTransportBase(TransportPeerBase& peer)
    : m_Peer(peer)
    , m_Protocol(peer.Protocol())
{
}

bool SocketTransportBase::IsDebugLevelOn(PeerDebugLevel level) const
{
    return m_Peer.IsDebugLevelOn(level);
}

void SocketTransportBase::QueueDebugLine(PeerDebugLevel level, std::string text)
{
    m_Peer.PostDebugOutput(level, std::move(text));
}

bool SocketTransportBase::Connect()
{
    if (State() != SocketState::Disconnected)
    {
        m_Peer.ReportDebug(PeerDebugLevel::Errors, std::string("Connect() failed: the socket is ") + StateName(State()));
        return false;
    }
    if (m_Protocol != m_Peer.Protocol())
        return false;
    ServerAddressParts parts;
    if (!ParseServerAddress(m_Peer.ServerAddress(), &parts))
    {
        m_Peer.ReportDebug(PeerDebugLevel::Errors, "Connect() failed: can't parse the address " + m_Peer.ServerAddress());
        return false;
    }
    m_Address = parts;
    m_Peer.ReportDebug(PeerDebugLevel::Verbose,
        "Connecting to " + parts.host + ":" + std::to_string(parts.port) + " over protocol " +
            std::to_string(static_cast<int>(m_Protocol)));
    return true;
}

void SocketTransportBase::DeliverReceived(const uint8_t* data, int32_t length, bool)
{
    // The peer copies what it keeps; the simulation takes its own copy.
    if (m_Peer.SimulationEnabled() && m_Peer.SimulationSettings().SimulatedReceive(std::vector<uint8_t>(data, data + length)))
        return;
    m_Peer.ParseDatagram(data, length);
}

void SocketTransportBase::FailConnection(int32_t statusCode)
{
    m_State.store(SocketState::Disconnecting);
    m_Peer.PostStatus(statusCode);
    TransportPeerBase* peer = &m_Peer;
    m_Peer.PostToDispatch([peer] { peer->Disconnect(); });
}

UdpSocketTransport::UdpSocketTransport(TransportPeerBase& peer)
    : SocketTransportBase(peer)
{
    peer.ReportDebug(PeerDebugLevel::Verbose, "Using the UDP socket transport");
}

UdpSocketTransport::~UdpSocketTransport()
{
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_State.store(SocketState::Disconnecting);
    }
    if (m_ConnectThread.joinable())
        m_ConnectThread.join();
    if (m_ReceiveThread.joinable())
        m_ReceiveThread.join();
    std::lock_guard<std::mutex> guard(m_Lock);
    CloseSocket();
    m_State.store(SocketState::Disconnected);
}

bool UdpSocketTransport::Connect()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!SocketTransportBase::Connect())
        return false;
    // A transport connects once; every connection of a peer makes a new one.
    if (m_ConnectThread.joinable())
        return false;
    m_State.store(SocketState::Connecting);
    m_ConnectThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "RealtimeConnect");
        ResolveAndConnect();
    });
    return true;
}

void UdpSocketTransport::ResolveAndConnect()
{
    ResolvedAddress resolved;
    if (!ResolveHostAddress(m_Address.host, m_Address.port, &resolved))
    {
        m_Peer.ReportDebug(PeerDebugLevel::Errors, "Connect to " + m_Address.host + " failed: the host does not resolve");
        FailConnection(PeerStatus::SocketConnectFailed);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // A disconnect that came first wins.
        const SocketState state = State();
        if (state == SocketState::Disconnected || state == SocketState::Disconnecting)
            return;
        const int fd = ::socket(resolved.family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&resolved.address), resolved.length) != 0)
        {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            m_Peer.ReportDebug(PeerDebugLevel::Errors,
                "Connect to " + m_Address.host + " (" + (resolved.family == AF_INET6 ? "IPv6" : "IPv4") + ") failed: " +
                    std::strerror(error));
            FailConnection(error == EACCES || error == EPERM ? PeerStatus::SocketSecurityRefused : PeerStatus::SocketConnectFailed);
            return;
        }
        m_Socket = fd;
        m_ResolvedAsIpv6.store(resolved.family == AF_INET6);
        m_State.store(SocketState::Connected);
    }
    m_Peer.OnLinkUp();
    std::lock_guard<std::mutex> guard(m_Lock);
    if (State() != SocketState::Connected)
        return;
    m_ReceiveThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "RealtimeReceive");
        RunReceiveLoop();
    });
}

void UdpSocketTransport::RunReceiveLoop()
{
    std::vector<uint8_t> buffer(static_cast<size_t>(m_Peer.Facade().DatagramSizeLimit > 0 ? m_Peer.Facade().DatagramSizeLimit : 1200));
    int fd;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        fd = m_Socket;
    }
    while (State() == SocketState::Connected)
    {
        // A short poll, so a closed transport ends the loop without a blocked receive.
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 50);
        if (ready == 0)
            continue;
        ssize_t received = -1;
        if (ready > 0)
            received = ::recv(fd, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT);
        if (ready < 0 || received < 0)
        {
            const int error = errno;
            // ECONNREFUSED: an ICMP "port unreachable" for an earlier datagram. UDP has no
            // connection to lose; the reliable layer's time-outs decide whether the server is gone.
            if (error == EINTR || error == EAGAIN || error == ECONNREFUSED)
                continue;
            const SocketState state = State();
            if (state == SocketState::Disconnected || state == SocketState::Disconnecting)
                break;
            QueueDebugLine(PeerDebugLevel::Errors, "Receive from " + m_Address.host + " failed in state " + StateName(state) +
                                                       ": error " + std::to_string(error) + " " + std::strerror(error));
            FailConnection(PeerStatus::ReceiveFailed);
            break;
        }
        if (static_cast<size_t>(received) > buffer.size())
        {
            // Larger than any datagram of the protocol: dropped whole.
            QueueDebugLine(PeerDebugLevel::Warnings, "Dropped a datagram of " + std::to_string(received) + " bytes");
            continue;
        }
        DeliverReceived(buffer.data(), static_cast<int32_t>(received), true);
    }
    if (State() == SocketState::Connected)
        Disconnect();
}

void UdpSocketTransport::CloseSocket()
{
    if (m_Socket >= 0)
    {
        ::shutdown(m_Socket, SHUT_RDWR);
        ::close(m_Socket);
        m_Socket = -1;
    }
}

bool UdpSocketTransport::Disconnect()
{
    QueueDebugLine(PeerDebugLevel::Information, "Closing the UDP socket");
    std::thread receiver;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_State.store(SocketState::Disconnecting);
        if (m_ReceiveThread.joinable() && m_ReceiveThread.get_id() != std::this_thread::get_id())
            receiver = std::move(m_ReceiveThread);
    }
    // The receive loop ends at its next short poll; the socket closes after it.
    if (receiver.joinable())
        receiver.join();
    std::lock_guard<std::mutex> guard(m_Lock);
    CloseSocket();
    m_State.store(SocketState::Disconnected);
    return true;
}

SendOutcome UdpSocketTransport::Send(const uint8_t* data, int32_t length)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_Socket < 0 || State() != SocketState::Connected)
        return SendOutcome::NotConnected;
    if (::send(m_Socket, data, static_cast<size_t>(length), MSG_NOSIGNAL) < 0)
    {
        const int error = errno;
        // Nobody listening (yet, or any more) is for the time-outs to judge, not an error of this send.
        const PeerDebugLevel level = error == ECONNREFUSED ? PeerDebugLevel::Information : PeerDebugLevel::Errors;
        if (IsDebugLevelOn(level))
            QueueDebugLine(level, "Send to " + m_Address.host + " failed: " + std::strerror(error));
        return SendOutcome::Failed;
    }
    return SendOutcome::Sent;
}
}
