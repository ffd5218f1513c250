#pragma once
// A thin layer over POSIX sockets for the datagram transport: UDP sockets bound
// dual-stack when the machine can, non-blocking sends and receives with
// addresses, numeric address resolution and printing, broadcast addresses and
// the classification of socket errors. Sockets never raise SIGPIPE (sends pass
// MSG_NOSIGNAL) and are closed on exec. No state beyond the socket objects; the
// error number is per thread.
#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

#include "Runtime/Core/Containers/String.h"

class Socket
{
public:
    Socket(int family, int type, int protocol);
    explicit Socket(int descriptor) : m_Descriptor(descriptor), m_Flags(0) {}
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int GetDescriptor() const { return m_Descriptor; }
    // Linux has no per-socket SO_NOSIGPIPE: every send carries MSG_NOSIGNAL instead.
    bool SetNoSigPipe(bool on);

    struct SendArguments
    {
        int flags = 0;
        const sockaddr* destination = nullptr;
        socklen_t length = 0;
    };
    struct ReceiveArguments
    {
        int flags = 0;
        sockaddr* source = nullptr;
        socklen_t length = 0;
    };
    ssize_t SendTo(const void* data, size_t length, SendArguments* arguments);
    ssize_t RecvFrom(void* buffer, size_t size, ReceiveArguments* arguments);

    // True when result is an error other than `ignoredError`; logs it with the message when given.
    static bool CheckError(ssize_t result, const char* message, int ignoredError = 0);
    static bool WouldBlock();
    static bool IsTransientError();
    static int LastError();

protected:
    int m_Descriptor;
    int m_Flags;
};

class UdpSocket : public Socket
{
public:
    // An IPv4 UDP socket, owned; left in the blocking mode the system creates it in.
    UdpSocket();
    // Adopts a descriptor (from BindUdpSocket) and makes it non-blocking.
    explicit UdpSocket(int descriptor);
    ~UdpSocket() override;

    bool SetBlocking(bool blocking);
    void Close();
    ssize_t SendTo(const void* data, size_t length, const sockaddr* destination, socklen_t addressLength);
    ssize_t RecvFrom(void* buffer, size_t size, sockaddr* source, socklen_t* addressLength);
    bool SetBroadcast();
    bool SetReceiveBufferSize(int size);
    bool IsOwned() const { return m_Owned; }
    int GetFamily() const { return m_Family; }
    void SetFamily(int family) { m_Family = family; }

private:
    bool m_Owned;
    int m_Family;
};

int CreateSocketHandle(int family, int type, int protocol);
// A bound datagram socket (IPv6 dual-stack first, then any entry), or -1.
int BindUdpSocket(const char* host, uint16_t port, int* outFamily);
// The locally bound port, 65535 when the system cannot tell.
uint16_t GetSocketPort(int descriptor);
// A numeric address of the host and port for the family (AF_INET or AF_INET6);
// its length, or -1. IPv6 falls back to the IPv4-mapped form of the text.
int ResolveAddress(const char* host, uint16_t port, void* buffer, size_t size, int family);
core::string AddressToString(const sockaddr* address, socklen_t length);
bool GetAddressNameInfo(const sockaddr* address, socklen_t length, char* host, size_t hostSize, int* port);
// Directed broadcast addresses of the up, non-loopback, non-point-to-point IPv4
// interfaces, sorted, without duplicates; -1 when the interfaces cannot be read.
int GetBroadcastAddresses(uint32_t* out, int capacity);
int IPv4ToMappedIPv6(const char* text, uint16_t port, void* buffer, size_t size);
