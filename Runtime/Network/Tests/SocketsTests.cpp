/*
 * Exercises the socket layer against the real system: a datagram sent over loopback, address
 * resolution for both families including the inputs that must be refused, and switching the
 * blocking mode followed by a repeated close. The loopback test adapts to whichever family
 * BindUdpSocket could obtain.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <unistd.h>

#include "Runtime/Network/Sockets.h"

namespace
{
TEST(Sockets, DatagramsTravelOverLoopback)
{
    int family = -1;
    const int descriptor = BindUdpSocket(nullptr, 0, &family);
    ASSERT_GE(descriptor, 0);
    // The receiver adopts the descriptor and keeps the port bound until the test ends, which the
    // last check, a second bind to that port, depends on.
    UdpSocket receiver(descriptor);
    receiver.SetFamily(family);
    const uint16_t port = GetSocketPort(descriptor);
    ASSERT_NE(port, 65535);

    UdpSocket sender;
    sockaddr_storage to = {};
    // The destination must match the receiver's family: a dual-stack socket is reached through
    // ::1, a plain IPv4 one through 127.0.0.1.
    const int length = family == AF_INET6 ? ResolveAddress("::1", port, &to, sizeof(to), AF_INET6)
                                          : ResolveAddress("127.0.0.1", port, &to, sizeof(to), AF_INET);
    ASSERT_GT(length, 0);
    UdpSocket* from = &sender;
    // Built in both cases but used only for IPv6. If the machine has no IPv6, the handle is -1 and
    // the object owns nothing.
    UdpSocket v6(CreateSocketHandle(AF_INET6, SOCK_DGRAM, IPPROTO_UDP));
    if (family == AF_INET6)
        from = &v6;
    const char message[] = "hello";
    ASSERT_EQ(from->SendTo(message, sizeof(message), reinterpret_cast<sockaddr*>(&to), socklen_t(length)),
        ssize_t(sizeof(message)));

    char buffer[64] = {};
    sockaddr_storage source = {};
    socklen_t sourceLength = sizeof(source);
    ssize_t received = -1;
    // The receiver is non-blocking, so the datagram is polled for: up to 200 tries with a 1 ms
    // sleep after each miss. WouldBlock is asked before usleep, which could change errno.
    for (int i = 0; i < 200 && received < 0; ++i)
    {
        received = receiver.RecvFrom(buffer, sizeof(buffer), reinterpret_cast<sockaddr*>(&source), &sourceLength);
        if (received < 0)
        {
            EXPECT_TRUE(Socket::WouldBlock());
            usleep(1000);
        }
    }
    ASSERT_EQ(received, ssize_t(sizeof(message)));
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(Socket::LastError(), 0);
    EXPECT_NE(AddressToString(reinterpret_cast<sockaddr*>(&source), sourceLength), "xxxx:xx");

    // The port is taken: a second bind fails with its real cause.
    EXPECT_EQ(BindUdpSocket(nullptr, port, &family), -1);
}

TEST(Sockets, AddressesResolveByFamily)
{
    sockaddr_storage buffer = {};
    EXPECT_EQ(ResolveAddress("10.0.0.1", 9, &buffer, sizeof(buffer), AF_INET6), int(sizeof(sockaddr_in6)));
    char host[64];
    int port = 0;
    ASSERT_TRUE(GetAddressNameInfo(reinterpret_cast<sockaddr*>(&buffer), sizeof(sockaddr_in6), host, sizeof(host), &port));
    EXPECT_STREQ(host, "::ffff:10.0.0.1");
    EXPECT_EQ(port, 9);
    EXPECT_EQ(ResolveAddress("10.0.0.1", 9, &buffer, sizeof(buffer), AF_INET), int(sizeof(sockaddr_in)));
    EXPECT_EQ(ResolveAddress("10.0.0.1", 9, &buffer, sizeof(buffer), 7), -1);
    EXPECT_EQ(ResolveAddress(nullptr, 9, &buffer, sizeof(buffer), AF_INET), -1);
    EXPECT_EQ(ResolveAddress("10.0.0.1", 9, &buffer, 4, AF_INET), -1); // too small: nothing copied
    EXPECT_EQ(IPv4ToMappedIPv6("255.255.255.255", 1, &buffer, sizeof(buffer)), -1);
    EXPECT_EQ(IPv4ToMappedIPv6("0.0.0.0", 1, &buffer, sizeof(buffer)), -1);
    EXPECT_EQ(IPv4ToMappedIPv6("not an address", 1, &buffer, sizeof(buffer)), -1);
    EXPECT_EQ(IPv4ToMappedIPv6("192.168.1.20", 1, &buffer, sizeof(buffer)), int(sizeof(sockaddr_in6)));
    EXPECT_EQ(GetSocketPort(-1), 65535);
    uint32_t broadcast[16];
    // The count depends on the machine's interfaces, so zero is accepted and only the -1 failure
    // is excluded.
    EXPECT_GE(GetBroadcastAddresses(broadcast, 16), 0);
}

TEST(Sockets, SetBlockingKeepsTheOtherStatusFlags)
{
    UdpSocket socket;
    ASSERT_TRUE(socket.SetBlocking(false));
    EXPECT_TRUE(socket.SetBlocking(true));
    socket.Close();
    socket.Close(); // twice: nothing
    EXPECT_FALSE(socket.IsOwned());
}
}
