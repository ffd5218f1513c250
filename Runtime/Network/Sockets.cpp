/*
 * Creates and binds datagram sockets, moves data through them, and converts numeric addresses to
 * socket addresses and back. A receiver can start with BindUdpSocket, which returns a bare
 * descriptor, and pass it to a UdpSocket that adopts it and makes it non-blocking. UdpSocket packs
 * its arguments into structs and hands them to Socket, which makes the system calls. Outcomes
 * travel as return values plus errno, so WouldBlock, IsTransientError and LastError belong
 * directly after the call they ask about.
 */
#include "Runtime/Network/Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <set>
#include <unistd.h>

#include "Runtime/Logging/LogAssert.h"

namespace
{
void LogSocketError(const char* message, int error)
{
    DebugStringToFile(FormatText("Socket: %s, error: %s(%d)", message, std::strerror(error), error).c_str(),
        "Runtime/Network/Sockets", 0, kError);
}

// Clearing IPV6_V6ONLY lets an IPv6 socket carry IPv4 traffic too, with peers shown as mapped
// addresses such as ::ffff:10.0.0.1. It has to be done before bind.
bool SetDualStack(int descriptor)
{
    int off = 0;
    return setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off)) == 0;
}
}

Socket::Socket(int family, int type, int protocol) : m_Descriptor(CreateSocketHandle(family, type, protocol)), m_Flags(0)
{
    if (m_Descriptor < 0)
        LogSocketError("unable to create socket", errno);
    else
        SetNoSigPipe(true);
}

Socket::~Socket()
{
    if (m_Descriptor >= 0)
        close(m_Descriptor);
}

bool Socket::SetNoSigPipe(bool on)
{
    // Passing false clears only the stored bit: SendTo adds MSG_NOSIGNAL to its calls regardless.
    if (on)
        m_Flags |= MSG_NOSIGNAL;
    else
        m_Flags &= ~MSG_NOSIGNAL;
    return true;
}

ssize_t Socket::SendTo(const void* data, size_t length, SendArguments* arguments)
{
    const ssize_t result = arguments != nullptr
        ? sendto(m_Descriptor, data, length, arguments->flags | m_Flags | MSG_NOSIGNAL, arguments->destination, arguments->length)
        : send(m_Descriptor, data, length, m_Flags | MSG_NOSIGNAL);
    // A successful system call need not reset errno, so an old error would linger; clearing it
    // makes LastError return 0 after a good transfer.
    if (result >= 0)
        errno = 0;
    return result;
}

ssize_t Socket::RecvFrom(void* buffer, size_t size, ReceiveArguments* arguments)
{
    ssize_t result;
    if (arguments != nullptr)
        result = recvfrom(m_Descriptor, buffer, size, arguments->flags | m_Flags, arguments->source, &arguments->length);
    else
        result = recv(m_Descriptor, buffer, size, m_Flags);
    if (result >= 0)
        errno = 0;
    return result;
}

bool Socket::CheckError(ssize_t result, const char* message, int ignoredError)
{
    if (result >= 0)
    {
        errno = 0;
        return false;
    }
    // Copied first because logging may overwrite errno. With the default ignoredError of 0 no
    // failure is filtered out, since a failed system call sets a non-zero errno.
    const int error = errno;
    if (error == ignoredError)
        return false;
    if (message != nullptr)
        LogSocketError(message, error);
    return true;
}

bool Socket::WouldBlock()
{
    const int e = errno;
    return e == EAGAIN || e == EWOULDBLOCK || e == EINPROGRESS || e == EINTR;
}

bool Socket::IsTransientError()
{
    const int e = errno;
    return e == EMSGSIZE || e == ENETRESET || e == ECONNRESET || e == EHOSTDOWN || e == EHOSTUNREACH;
}

int Socket::LastError()
{
    return errno;
}

UdpSocket::UdpSocket() : Socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP), m_Owned(true), m_Family(AF_INET)
{
}

UdpSocket::UdpSocket(int descriptor) : Socket(descriptor), m_Owned(descriptor != -1), m_Family(0)
{
    SetNoSigPipe(true);
    if (!SetBlocking(false))
    {
        // Closing here and dropping ownership makes the destructor reset the descriptor to -1, so
        // the base class doesn't close the same number again when it may already belong to another
        // file.
        if (m_Owned && m_Descriptor >= 0)
            close(m_Descriptor);
        m_Owned = false;
        PrintConsole("Error: cannot set socket in non block mode\n");
    }
}

UdpSocket::~UdpSocket()
{
    // Runs before ~Socket, which closes a descriptor that isn't negative. Setting -1 protects one
    // this object doesn't own; an owned one is left for the base class to close.
    if (!m_Owned)
        m_Descriptor = -1;
}

bool UdpSocket::SetBlocking(bool blocking)
{
    // The other status flags are kept: only O_NONBLOCK changes.
    const int flags = fcntl(m_Descriptor, F_GETFL, 0);
    if (flags < 0 || fcntl(m_Descriptor, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) < 0)
    {
        LogSocketError("failed to set blocking mode", errno);
        return false;
    }
    return true;
}

void UdpSocket::Close()
{
    if (m_Owned && m_Descriptor >= 0)
        close(m_Descriptor);
    // Resetting both fields leaves a second Close, or the destructor, with nothing to close.
    m_Owned = false;
    m_Descriptor = -1;
}

ssize_t UdpSocket::SendTo(const void* data, size_t length, const sockaddr* destination, socklen_t addressLength)
{
    SendArguments arguments;
    arguments.destination = destination;
    arguments.length = addressLength;
    return Socket::SendTo(data, length, &arguments);
}

ssize_t UdpSocket::RecvFrom(void* buffer, size_t size, sockaddr* source, socklen_t* addressLength)
{
    ReceiveArguments arguments;
    arguments.source = source;
    // The caller's capacity goes in and the size of the sender's address comes out through the
    // same pointer. Null means a capacity of 0, so no address bytes are stored.
    arguments.length = addressLength != nullptr ? *addressLength : 0;
    const ssize_t result = Socket::RecvFrom(buffer, size, &arguments);
    if (addressLength != nullptr)
        *addressLength = arguments.length;
    return result;
}

bool UdpSocket::SetBroadcast()
{
    int on = 1;
    return setsockopt(m_Descriptor, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) == 0;
}

bool UdpSocket::SetReceiveBufferSize(int size)
{
    return setsockopt(m_Descriptor, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) == 0;
}

int CreateSocketHandle(int family, int type, int protocol)
{
    // SOCK_CLOEXEC is part of the creation call, leaving no gap in which another thread could fork
    // and exec a program that inherits the descriptor.
    return socket(family, type | SOCK_CLOEXEC, protocol);
}

int BindUdpSocket(const char* host, uint16_t port, int* outFamily)
{
    char service[8];
    std::snprintf(service, sizeof(service), "%hu", port);
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* results = nullptr;
    const int resolved = getaddrinfo(host, service, &hints, &results);
    if (resolved != 0)
    {
        PrintConsole("getaddrinfo: %s\n", gai_strerror(resolved));
        return -1;
    }
    int descriptor = -1;
    const addrinfo* chosen = nullptr;
    // The first pass looks at IPv6 entries only, wherever the resolver put them in the list, and
    // stops at the first whose socket accepts dual-stack mode. Rejected descriptors are closed at
    // once.
    for (const addrinfo* a = results; a != nullptr && chosen == nullptr; a = a->ai_next)
    {
        if (a->ai_family != AF_INET6)
            continue;
        const int d = CreateSocketHandle(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (d < 0)
            continue;
        if (SetDualStack(d))
        {
            descriptor = d;
            chosen = a;
        }
        else
        {
            PrintConsole("Cannot switch socket in dual mode");
            close(d);
        }
    }
    // The second pass does nothing if an entry was already chosen. An IPv4 entry needs no
    // dual-stack switch, so it is taken as soon as its socket opens, as on a machine without IPv6.
    for (const addrinfo* a = results; a != nullptr && chosen == nullptr; a = a->ai_next)
    {
        const int d = CreateSocketHandle(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (d < 0)
            continue;
        if (a->ai_family == AF_INET || SetDualStack(d))
        {
            descriptor = d;
            chosen = a;
        }
        else
        {
            PrintConsole("Cannot switch socket in dual mode");
            close(d);
        }
    }
    if (chosen == nullptr)
    {
        PrintConsole("Error: cannot bind socket\n");
        freeaddrinfo(results);
        return -1;
    }
    // Only the chosen entry is bound. It points into the results list, so the list must stay
    // allocated until bind and outFamily have used it.
    if (bind(descriptor, chosen->ai_addr, chosen->ai_addrlen) != 0)
    {
        // The real cause, not a guess at one.
        const int error = errno;
        PrintConsole("Socket: bind failed, error: %s(%d)\n", std::strerror(error), error);
        close(descriptor);
        freeaddrinfo(results);
        return -1;
    }
    if (outFamily != nullptr)
        *outFamily = chosen->ai_family;
    freeaddrinfo(results);
    return descriptor;
}

uint16_t GetSocketPort(int descriptor)
{
    sockaddr_storage address = {};
    socklen_t length = sizeof(address);
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 65535;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return 65535;
}

int ResolveAddress(const char* host, uint16_t port, void* buffer, size_t size, int family)
{
    if (host == nullptr)
        return -1;
    if (family != AF_INET && family != AF_INET6)
    {
        PrintConsole("invalid address {%s} or port {%d}\n", host, int(port));
        return -1;
    }
    char service[8];
    std::snprintf(service, sizeof(service), "%hu", port);
    addrinfo hints = {};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* results = nullptr;
    int resolved = getaddrinfo(host, service, &hints, &results);
    if (resolved != 0 && family == AF_INET6)
    {
        char mapped[64];
        std::snprintf(mapped, sizeof(mapped), "::FFFF:%.45s", host);
        resolved = getaddrinfo(mapped, service, &hints, &results);
    }
    if (resolved != 0)
    {
        PrintConsole("getaddrinfo: %s\n", gai_strerror(resolved));
        return -1;
    }
    int result = -1;
    // The size is checked before anything is written, so a buffer that is too small stays
    // untouched and the result is -1. Otherwise the whole buffer is zeroed, leaving no old bytes
    // behind a shorter address.
    if (results != nullptr && buffer != nullptr && results->ai_addrlen <= size)
    {
        std::memset(buffer, 0, size);
        std::memcpy(buffer, results->ai_addr, results->ai_addrlen);
        result = int(results->ai_addrlen);
    }
    freeaddrinfo(results);
    return result;
}

bool GetAddressNameInfo(const sockaddr* address, socklen_t length, char* host, size_t hostSize, int* port)
{
    char service[16];
    const int r = getnameinfo(address, length, host, socklen_t(hostSize), service, sizeof(service),
        NI_NUMERICHOST | NI_NUMERICSERV);
    if (r != 0)
    {
        PrintConsole("getnameinfo: %s\n", gai_strerror(r));
        if (port != nullptr)
            *port = -1;
        return false;
    }
    if (port != nullptr)
        *port = std::atoi(service);
    return true;
}

core::string AddressToString(const sockaddr* address, socklen_t length)
{
    char host[NI_MAXHOST];
    int port = 0;
    if (!GetAddressNameInfo(address, length, host, sizeof(host), &port))
        return core::string("xxxx:xx");
    return FormatText("%s:%d", host, port);
}

int GetBroadcastAddresses(uint32_t* out, int capacity)
{
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return -1;
    std::set<uint32_t> addresses;
    for (const ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next)
    {
        if (i->ifa_addr == nullptr || i->ifa_netmask == nullptr || i->ifa_addr->sa_family != AF_INET)
            continue;
        if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0 || (i->ifa_flags & IFF_POINTOPOINT) != 0)
            continue;
        const uint32_t a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
        const uint32_t m = reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr;
        addresses.insert(a | ~m);
    }
    freeifaddrs(interfaces);
    int n = 0;
    // The set removes duplicates and orders by the raw network-order integer, not by dotted text.
    // Addresses beyond capacity are dropped without an error.
    for (uint32_t a : addresses)
    {
        if (n >= capacity)
            break;
        out[n++] = a;
    }
    return n;
}

int IPv4ToMappedIPv6(const char* text, uint16_t port, void* buffer, size_t size)
{
    in_addr parsed = {};
    if (text == nullptr || inet_pton(AF_INET, text, &parsed) != 1 || parsed.s_addr == 0 || parsed.s_addr == 0xFFFFFFFFu)
    {
        DebugStringToFile(FormatText("Wrong ipv4 address {%s}", text != nullptr ? text : "").c_str(),
            "Runtime/Network/Sockets", 0, kError);
        return -1;
    }
    char mapped[64];
    std::snprintf(mapped, sizeof(mapped), "::ffff:%s", text);
    return ResolveAddress(mapped, port, buffer, size, AF_INET6);
}
