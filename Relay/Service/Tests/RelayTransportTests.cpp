// The transport through the relay: a host joins a relay network on our relay
// server, a peer connects to it through the relay, and their messages and
// disconnect travel prefixed both ways while a third address attacks beside them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Modules/VNET/VNETNetLibraryManager.h"
#include "Relay/Service/RelayServer.h"

namespace Relay::Service
{
namespace
{
using namespace VNET;

ConnectionConfig RelayedConfig()
{
    ConnectionConfig config;
    config.AddChannel(ReliableSequenced);
    config.SetAcksType(1);
    config.SendDelay = 1;
    config.RelayRetryInterval = 200;
    config.RelayKeepAliveInterval = 300;
    return config;
}

// The next event of the library other than "nothing" within five seconds.
EventType Next(NetLibraryManager& library, uint16_t& connection, std::string& data)
{
    std::vector<uint8_t> buffer(4096);
    for (int i = 0; i < 1000; ++i)
    {
        int host = 0;
        uint8_t channel = 0, error = 0;
        size_t received = 0;
        const EventType type = library.PopData(host, connection, channel, buffer.data(), buffer.size(), received, error);
        if (type != kNothingEvent)
        {
            data.assign(reinterpret_cast<const char*>(buffer.data()), received);
            return type;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return kNothingEvent;
}

EventType RelayEvent(NetLibraryManager& library)
{
    for (int i = 0; i < 1000; ++i)
    {
        uint8_t error = 0;
        const EventType type = library.ReceiveRelayEventFromHost(0, error);
        if (type != kNothingEvent)
            return type;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return kNothingEvent;
}

TEST(RelayTransport, AHostAndAPeerTalkThroughTheRelayWhileAThirdAddressAttacks)
{
    RelayServer relay(nullptr);
    std::string error;
    ASSERT_TRUE(relay.Start(0, error)) << error;
    NetLibraryManager hostSide, peerSide;
    const HostTopology topology(RelayedConfig(), 4);
    ASSERT_EQ(hostSide.AddHost(topology, "127.0.0.1", 0), 0);
    ASSERT_EQ(peerSide.AddHost(topology, "127.0.0.1", 0), 0);

    uint8_t code = 0xFF;
    hostSide.ConnectAsNetworkHost(0, "127.0.0.1", relay.Port(), 77, 10, 1, code);
    ASSERT_EQ(code, kOk);
    ASSERT_EQ(RelayEvent(hostSide), kConnectEvent);
    EXPECT_EQ(hostSide.ReceiveRelayEventFromHost(0, code), kNothingEvent); // reported once
    // Joined once: a second join is refused.
    hostSide.ConnectAsNetworkHost(0, "127.0.0.1", relay.Port(), 77, 10, 1, code);
    EXPECT_EQ(code, kNoResources);

    const uint16_t toHost = peerSide.ConnectToNetworkPeer(0, "127.0.0.1", relay.Port(), 0, 1, 77, 30, 2, code);
    ASSERT_EQ(code, kOk);
    ASSERT_GT(toHost, 0);
    uint16_t fromPeer = 0, connection = 0;
    std::string data;
    ASSERT_EQ(Next(hostSide, fromPeer, data), kConnectEvent);
    ASSERT_EQ(Next(peerSide, connection, data), kConnectEvent);
    EXPECT_EQ(connection, toHost);

    // An attacker on its own address claims the peer's node and the host's.
    const int attacker = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.9", &own.sin_addr);
    bind(attacker, reinterpret_cast<sockaddr*>(&own), sizeof(own));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(relay.Port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto attack = [&](std::vector<uint8_t> bytes) { sendto(attacker, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)); };

    for (int i = 0; i < 200; ++i)
    {
        const std::string text = "message " + std::to_string(i);
        ASSERT_TRUE(peerSide.Send(0, toHost, 0, text.data(), int(text.size()), code)) << int(code);
        if (i % 20 == 0)
        {
            // A forged user packet and disconnect in the peer's name, a forged leave of the host.
            attack({0, 2, 0, 1, uint8_t(fromPeer >> 8), uint8_t(fromPeer), 0, 9, 1, 2, 3, 4});
            attack({0, 2, 0, 1, 0, 0, 3, 0, 1, 0, 0, uint8_t(toHost >> 8), uint8_t(toHost), uint8_t(fromPeer >> 8), uint8_t(fromPeer), 0, 3, 0, 1, 0});
            attack({0, 0, 6, 0, 1});
        }
    }
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_EQ(Next(hostSide, connection, data), kDataEvent) << i;
        EXPECT_EQ(connection, fromPeer);
        EXPECT_EQ(data, "message " + std::to_string(i));
    }
    ASSERT_TRUE(hostSide.Send(0, fromPeer, 0, "reply", 5, code));
    ASSERT_EQ(Next(peerSide, connection, data), kDataEvent);
    EXPECT_EQ(data, "reply");
    EXPECT_GT(relay.Dropped(), 0u);

    std::string info;
    uint16_t port = 0, node = 0;
    uint64_t network = 0;
    info = peerSide.GetConnectionInfo(0, toHost, port, network, node, code);
    EXPECT_EQ(port, relay.Port());

    ASSERT_TRUE(peerSide.Disconnect(0, toHost, code));
    ASSERT_EQ(Next(hostSide, connection, data), kDisconnectEvent);
    EXPECT_EQ(connection, fromPeer);
    close(attacker);
}

TEST(RelayTransport, AJoinTheRelayRefusesEndsTheConnectionAndAHostWithoutARelayFails)
{
    RelayServer relay(nullptr);
    std::string error;
    ASSERT_TRUE(relay.Start(0, error)) << error;
    NetLibraryManager peerSide;
    ConnectionConfig config = RelayedConfig();
    config.MaxConnectionAttempt = 3;
    ASSERT_EQ(peerSide.AddHost(HostTopology(config, 2), "127.0.0.1", 0), 0);
    uint8_t code = 0xFF;
    // No host in network 5: the relay answers "no network", the connection ends.
    const uint16_t id = peerSide.ConnectToNetworkPeer(0, "127.0.0.1", relay.Port(), 0, 1, 5, 30, 2, code);
    ASSERT_EQ(code, kOk);
    uint16_t connection = 0;
    std::string data;
    ASSERT_EQ(Next(peerSide, connection, data), kDisconnectEvent);
    EXPECT_EQ(connection, id);

    // Nobody answers on this port: the host's join fails after its attempts.
    const int silent = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    peerSide.ConnectAsNetworkHost(0, "127.0.0.1", ntohs(address.sin_port), 6, 30, 1, code);
    ASSERT_EQ(code, kOk);
    EXPECT_EQ(RelayEvent(peerSide), kDisconnectEvent);
    close(silent);
}
}
}
