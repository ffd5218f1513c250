#include "Network/Realtime/Peer/ServerPing.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <netdb.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace Realtime
{
bool ServerPing::BeginPing(const std::string&)
{
    throw std::logic_error("ServerPing.BeginPing is not implemented");
}

bool ServerPing::PollPing()
{
    throw std::logic_error("ServerPing.PollPing is not implemented");
}

void ServerPing::ReleasePing()
{
    throw std::logic_error("ServerPing.ReleasePing is not implemented");
}

UdpServerPing::UdpServerPing()
{
    static const uint8_t pattern[13] = {0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x00};
    std::memcpy(Probe, pattern, sizeof(Probe));
}

UdpServerPing::~UdpServerPing()
{
    if (m_Socket >= 0)
        ::close(m_Socket);
}

bool UdpServerPing::BeginPing(const std::string& address)
{
    PingHasResult = false;
    PingSucceeded = false;
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    PingId = static_cast<uint8_t>(ms % 255);
    ReleasePing();
    addrinfo hints{};
    hints.ai_family = address.find('.') != std::string::npos ? AF_INET : AF_INET6;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    std::string host = address;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (getaddrinfo(host.c_str(), std::to_string(Port).c_str(), &hints, &list) != 0 || !list)
    {
        std::cerr << "UdpServerPing: can't resolve " << address << '\n';
        return false;
    }
    m_Socket = ::socket(list->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    const timeval timeout{5, 0};
    bool ok = m_Socket >= 0 && ::setsockopt(m_Socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) == 0 &&
              ::connect(m_Socket, list->ai_addr, list->ai_addrlen) == 0;
    freeaddrinfo(list);
    if (ok)
    {
        Probe[12] = PingId;
        ok = ::send(m_Socket, Probe, 13, MSG_NOSIGNAL) == 13;
        // The buffer left behind never matches a reply.
        Probe[12] = static_cast<uint8_t>(PingId - 1);
    }
    if (!ok)
    {
        std::cerr << "UdpServerPing: " << std::strerror(errno) << '\n';
        ReleasePing();
    }
    return false;
}

bool UdpServerPing::PollPing()
{
    PingHasResult = true;
    if (m_Socket < 0)
        return true;
    pollfd p{m_Socket, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    const ssize_t n = ::recv(m_Socket, Probe, sizeof(Probe), MSG_DONTWAIT);
    if (Probe[12] != PingId || n != 13)
        PingNote += "A reply of " + std::to_string(n) + " bytes ending " + std::to_string(Probe[12]) + ". ";
    PingSucceeded = n == 13 && Probe[12] == PingId;
    PingHasResult = true;
    return true;
}

void UdpServerPing::ReleasePing()
{
    if (m_Socket >= 0)
        ::close(m_Socket);
    m_Socket = -1;
}
}
