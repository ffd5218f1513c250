// The transport through the relay: a host joins a relay network on our relay
// server, a peer connects to it through the relay, and their messages and
// disconnect travel prefixed both ways while a third address attacks beside them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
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

// What the matchmaker issues, for hosts and peers on 127.0.0.1.
struct Issued
{
    IssuedNetworks store;
    Issued()
    {
        std::string error;
        EXPECT_TRUE(store.Open(":memory:", error)) << error;
    }
    void Network(uint64_t network, uint16_t hostNode, uint64_t hostSource, uint32_t size = 8)
    {
        EXPECT_TRUE(store.Issue(network, size, IssuedNode{hostNode, hostSource, Loopback(), true}));
    }
    void Node(uint64_t network, uint16_t node, uint64_t source)
    {
        EXPECT_TRUE(store.Admit(network, IssuedNode{node, source, Loopback(), false}));
    }
    static ServiceGuard::Source Loopback() { return ServiceGuard::Source::FromIPv4(INADDR_LOOPBACK); }
};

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

// In front of the relay on 127.0.0.1: loses the first `lose` datagrams of each
// client, then forwards both ways (one socket towards the relay per client, so
// the relay tells the clients apart).
class LosingFront
{
public:
    LosingFront(uint16_t relayPort, int lose) : m_Lose(lose)
    {
        m_Relay.sin_family = AF_INET;
        m_Relay.sin_port = htons(relayPort);
        m_Relay.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_Socket = Bound();
        m_Thread = std::thread([this] { Run(); });
    }
    ~LosingFront()
    {
        m_Stop = true;
        m_Thread.join();
        close(m_Socket);
        for (auto& [key, client] : m_Clients)
            close(client.upstream);
    }
    uint16_t Port() const
    {
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }

private:
    struct Client
    {
        sockaddr_in address{};
        int upstream = -1;
        int seen = 0;
    };
    static int Bound()
    {
        const int descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        return descriptor;
    }
    void Run()
    {
        uint8_t buffer[2048];
        while (!m_Stop)
        {
            std::vector<pollfd> waits = {{m_Socket, POLLIN, 0}};
            for (auto& [key, client] : m_Clients)
                waits.push_back({client.upstream, POLLIN, 0});
            poll(waits.data(), waits.size(), 20);
            sockaddr_in from{};
            socklen_t length = sizeof(from);
            ssize_t got;
            while ((got = recvfrom(m_Socket, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length)) > 0)
            {
                const uint64_t key = uint64_t(from.sin_addr.s_addr) << 16 | from.sin_port;
                Client& client = m_Clients[key];
                if (client.upstream < 0)
                {
                    client.address = from;
                    client.upstream = Bound();
                }
                if (client.seen++ >= m_Lose)
                    sendto(client.upstream, buffer, size_t(got), 0, reinterpret_cast<const sockaddr*>(&m_Relay), sizeof(m_Relay));
                length = sizeof(from);
            }
            for (auto& [key, client] : m_Clients)
                while ((got = recv(client.upstream, buffer, sizeof(buffer), 0)) > 0)
                    sendto(m_Socket, buffer, size_t(got), 0, reinterpret_cast<const sockaddr*>(&client.address), sizeof(client.address));
        }
    }

    const int m_Lose;
    sockaddr_in m_Relay{};
    int m_Socket = -1;
    std::map<uint64_t, Client> m_Clients;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

TEST(RelayTransport, AHostAndAPeerTalkThroughTheRelayWhileAThirdAddressAttacks)
{
    Issued issued;
    issued.Network(77, 1, 10);
    issued.Node(77, 2, 30);
    RelayServer relay(nullptr, {}, &issued.store);
    std::string error;
    ASSERT_TRUE(relay.Start(0, error)) << error;
    NetLibraryManager hostSide, peerSide;
    const HostTopology topology(RelayedConfig(), 4);
    ASSERT_EQ(hostSide.AddHost(topology, "127.0.0.1", 0), 0);
    ASSERT_EQ(peerSide.AddHost(topology, "127.0.0.1", 0), 0);

    uint8_t code = 0xFF;
    hostSide.ConnectAsNetworkHost(0, "127.0.0.1", relay.Port(), 77, 10, 1, code);
    ASSERT_EQ(code, Ok);
    ASSERT_EQ(RelayEvent(hostSide), kConnectEvent);
    EXPECT_EQ(hostSide.ReceiveRelayEventFromHost(0, code), kNothingEvent); // reported once
    // Joined once: a second join is refused.
    hostSide.ConnectAsNetworkHost(0, "127.0.0.1", relay.Port(), 77, 10, 1, code);
    EXPECT_EQ(code, NoResources);

    const uint16_t toHost = peerSide.ConnectToNetworkPeer(0, "127.0.0.1", relay.Port(), 0, 1, 77, 30, 2, 0, 0, code);
    ASSERT_EQ(code, Ok);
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
    Issued issued;
    RelayServer relay(nullptr, {}, &issued.store);
    std::string error;
    ASSERT_TRUE(relay.Start(0, error)) << error;
    NetLibraryManager peerSide;
    ConnectionConfig config = RelayedConfig();
    config.MaxConnectionAttempt = 3;
    ASSERT_EQ(peerSide.AddHost(HostTopology(config, 2), "127.0.0.1", 0), 0);
    uint8_t code = 0xFF;
    // No host in network 5: the relay answers "no network", the connection ends.
    const uint16_t id = peerSide.ConnectToNetworkPeer(0, "127.0.0.1", relay.Port(), 0, 1, 5, 30, 2, 0, 0, code);
    ASSERT_EQ(code, Ok);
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
    ASSERT_EQ(code, Ok);
    EXPECT_EQ(RelayEvent(peerSide), kDisconnectEvent);
    close(silent);
}
// A relay that does not answer a host's first round of requests: a host on an
// IPv6 (dual-stack) socket tries the relay's IPv6 form with fresh attempts and
// joins; an IPv4 socket has no second form, so its host and peer give up.
TEST(RelayTransport, TheRelaysSecondAddressGetsAFreshRoundOfAttempts)
{
    struct Case
    {
        const char* bind;
        bool joins;
    };
    for (const Case& c : {Case{"", true}, Case{"127.0.0.1", false}})
    {
        Issued issued;
        issued.Network(77, 1, 10);
        issued.Node(77, 2, 30);
        RelayServer relay(nullptr, {}, &issued.store);
        std::string error;
        ASSERT_TRUE(relay.Start(0, error)) << error;
        ConnectionConfig config = RelayedConfig();
        config.MaxConnectionAttempt = 3; // two requests a round
        config.RelayRetryInterval = 100;
        const LosingFront front(relay.Port(), 2);
        NetLibraryManager hostSide, peerSide;
        ASSERT_EQ(hostSide.AddHost(HostTopology(config, 2), c.bind, 0), 0);
        ASSERT_EQ(peerSide.AddHost(HostTopology(config, 2), c.bind, 0), 0);
        uint8_t code = 0xFF;
        hostSide.ConnectAsNetworkHost(0, "127.0.0.1", front.Port(), 77, 10, 1, code);
        ASSERT_EQ(code, Ok);
        ASSERT_EQ(RelayEvent(hostSide), c.joins ? kConnectEvent : kDisconnectEvent) << "bound to '" << c.bind << "'";
        if (!c.joins)
        {
            // Joined directly, so that only the lost requests can fail the peer.
            hostSide.ConnectAsNetworkHost(0, "127.0.0.1", relay.Port(), 77, 10, 1, code);
            ASSERT_EQ(RelayEvent(hostSide), kConnectEvent);
        }
        EXPECT_EQ(relay.NetworkCount(), 1u);
        const uint16_t toHost = peerSide.ConnectToNetworkPeer(0, "127.0.0.1", front.Port(), 0, 1, 77, 30, 2, 0, 0, code);
        ASSERT_EQ(code, Ok);
        uint16_t connection = 0;
        std::string data;
        EXPECT_EQ(Next(peerSide, connection, data), c.joins ? kConnectEvent : kDisconnectEvent) << "bound to '" << c.bind << "'";
        EXPECT_EQ(connection, toHost);
    }
}

// A relay peer paced by its own rate: a rate of one byte a second holds its
// message back while peers at the configuration's or a generous rate of their
// own get through; a bucket factor of 0 leaves the configuration's rate.
TEST(RelayTransport, ARelayPeersOwnRatePacesItsConnection)
{
    Issued issued;
    issued.Network(77, 1, 10);
    for (uint16_t node = 2; node <= 4; ++node)
        issued.Node(77, node, 30 + node);
    RelayServer relay(nullptr, {}, &issued.store);
    std::string error;
    ASSERT_TRUE(relay.Start(0, error)) << error;
    NetLibraryManager hostSide;
    ASSERT_EQ(hostSide.AddHost(HostTopology(RelayedConfig(), 4), "127.0.0.1", 0), 0);
    uint8_t code = 0xFF;
    hostSide.ConnectAsNetworkHost(0, "127.0.0.1", relay.Port(), 77, 10, 1, code);
    ASSERT_EQ(RelayEvent(hostSide), kConnectEvent);
    struct Case
    {
        float factor;
        uint32_t bytesPerSec;
        const char* text;
        bool arrives;
    };
    const Case cases[] = {
        {1.0f, 1, "held back", false},
        {0.0f, 1, "the configuration's rate", true},
        {2.0f, 1000000, "its own rate", true},
    };
    std::vector<std::unique_ptr<NetLibraryManager>> peers;
    std::vector<uint16_t> ids;
    uint16_t node = 2;
    for (const Case& c : cases)
    {
        peers.push_back(std::make_unique<NetLibraryManager>());
        NetLibraryManager& peer = *peers.back();
        ASSERT_EQ(peer.AddHost(HostTopology(RelayedConfig(), 2), "127.0.0.1", 0), 0);
        ids.push_back(peer.ConnectToNetworkPeer(0, "127.0.0.1", relay.Port(), 0, 1, 77, 30 + node, node, c.factor, c.bytesPerSec, code));
        ++node;
        uint16_t connection = 0;
        std::string data;
        ASSERT_EQ(Next(peer, connection, data), kConnectEvent) << c.text;
        ASSERT_EQ(Next(hostSide, connection, data), kConnectEvent) << c.text;
    }
    for (size_t i = 0; i < peers.size(); ++i)
        ASSERT_TRUE(peers[i]->Send(0, ids[i], 0, cases[i].text, int(std::strlen(cases[i].text)), code)) << cases[i].text;
    std::vector<std::string> arrived;
    // The paced ones may come late on a loaded machine: the held-back one gets
    // at least 800 ms to show it stays back, the others up to 10 s to arrive.
    const auto sent = std::chrono::steady_clock::now();
    const auto allArrived = [&] {
        for (const Case& c : cases)
            if (c.arrives && std::find(arrived.begin(), arrived.end(), c.text) == arrived.end())
                return false;
        return true;
    };
    std::vector<uint8_t> buffer(256);
    for (auto now = sent; now < sent + std::chrono::seconds(10) && (now < sent + std::chrono::milliseconds(800) || !allArrived());
         now = std::chrono::steady_clock::now())
    {
        int host = 0;
        uint16_t connection = 0;
        uint8_t channel = 0;
        size_t received = 0;
        if (hostSide.PopData(host, connection, channel, buffer.data(), buffer.size(), received, code) == kDataEvent)
            arrived.emplace_back(reinterpret_cast<const char*>(buffer.data()), received);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (const Case& c : cases)
        EXPECT_EQ(std::find(arrived.begin(), arrived.end(), c.text) != arrived.end(), c.arrives) << c.text;
}

// A joined host keeps its relay network alive past the relay's silence
// timeout, and removing it leaves the network at once: the relay ends it
// without waiting for the host's silence, and the network id is free again.
TEST(RelayTransport, AJoinedHostKeepsItsNetworkAliveAndLeavesItWhenRemoved)
{
    RelayLimits limits;
    limits.nodeTimeoutMs = 1500;
    Issued issued;
    issued.Network(77, 1, 10);
    RelayServer relay(nullptr, limits, &issued.store);
    std::string error;
    ASSERT_TRUE(relay.Start(0, error)) << error;
    ConnectionConfig config = RelayedConfig();
    config.RelayKeepAliveInterval = 200;
    NetLibraryManager library;
    ASSERT_EQ(library.AddHost(HostTopology(config, 2), "127.0.0.1", 0), 0);
    uint8_t code = 0xFF;
    library.ConnectAsNetworkHost(0, "127.0.0.1", relay.Port(), 77, 10, 1, code);
    ASSERT_EQ(RelayEvent(library), kConnectEvent);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ASSERT_EQ(relay.NetworkCount(), 1u) << "the keep-alives hold the host's node";

    ASSERT_TRUE(library.RemoveHost(0));
    // Well within the silence timeout.
    for (int i = 0; i < 100 && relay.NetworkCount() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(relay.NetworkCount(), 0u);
    // The matchmaker issues the id again, to another host.
    issued.Network(77, 1, 11);
    NetLibraryManager next;
    ASSERT_EQ(next.AddHost(HostTopology(config, 2), "127.0.0.1", 0), 0);
    next.ConnectAsNetworkHost(0, "127.0.0.1", relay.Port(), 77, 11, 1, code);
    EXPECT_EQ(RelayEvent(next), kConnectEvent);
}

// A relay that restarts under a joined host: the host's next keep-alive is
// answered with its network's disconnect notice, so the host learns it hosts
// for nobody; a host that joins the new relay is served.
TEST(RelayTransport, AHostWhoseRelayRestartedLearnsItsNetworkEnded)
{
    Issued issued;
    issued.Network(77, 1, 10);
    auto relay = std::make_unique<RelayServer>(nullptr, RelayLimits{}, &issued.store);
    std::string error;
    ASSERT_TRUE(relay->Start(0, error)) << error;
    const uint16_t port = relay->Port();
    NetLibraryManager hostSide;
    ASSERT_EQ(hostSide.AddHost(HostTopology(RelayedConfig(), 2), "127.0.0.1", 0), 0);
    uint8_t code = 0xFF;
    hostSide.ConnectAsNetworkHost(0, "127.0.0.1", port, 77, 10, 1, code);
    ASSERT_EQ(RelayEvent(hostSide), kConnectEvent);

    relay.reset();
    relay = std::make_unique<RelayServer>(nullptr, RelayLimits{}, &issued.store);
    ASSERT_TRUE(relay->Start(port, error)) << error;
    EXPECT_EQ(RelayEvent(hostSide), kDisconnectEvent);

    issued.Network(78, 1, 11);
    NetLibraryManager next;
    ASSERT_EQ(next.AddHost(HostTopology(RelayedConfig(), 2), "127.0.0.1", 0), 0);
    next.ConnectAsNetworkHost(0, "127.0.0.1", port, 78, 11, 1, code);
    EXPECT_EQ(RelayEvent(next), kConnectEvent);
}
}
}
