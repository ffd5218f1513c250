// The relay: joins and their answers, forwarding between the nodes of a
// network, what a peer may not do to nodes it does not own (tried beside a
// running match), damaged datagrams, and the sedge-relayserver program.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Modules/VNET/VNETPacket.h"
#include "Relay/Service/RelayServer.h"

namespace Relay::Service
{
namespace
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

Bytes Join(uint64_t network, uint64_t source, uint16_t node, uint16_t connection)
{
    VNET::RelayServerRequestPacket request{network, source, node, connection};
    Bytes out(64);
    out.resize(VNET::WriteRelayServerRequest(out.data(), out.size(), request));
    return out;
}

Bytes NodePacket(bool leave, uint16_t node)
{
    Bytes out(16);
    out.resize(leave ? VNET::WriteRelayLeave(out.data(), out.size(), node) : VNET::WriteRelayKeepAlive(out.data(), out.size(), node));
    return out;
}

Bytes Prefixed(uint16_t local, uint16_t remote, const std::string& payload)
{
    Bytes out = {uint8_t(local >> 8), uint8_t(local), uint8_t(remote >> 8), uint8_t(remote)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::string Text(const Bytes& data) { return std::string(data.begin(), data.end()); }

// The reply to a join: error, local and remote node; error 0xFF for none.
struct Reply
{
    uint8_t error = 0xFF;
    uint16_t connection = 0, local = 0, remote = 0;
};
Reply JoinReply(Peer& peer, const Bytes& join)
{
    peer.Send(join);
    const Bytes data = peer.Receive();
    VNET::RelayServerReplyPacket reply;
    if (!VNET::ReadRelayServerReply(data.data(), data.size(), reply))
        return {};
    return {reply.error, reply.connectionId, reply.localNode, reply.remoteNode};
}

struct RelayFixture : ::testing::Test
{
    std::vector<std::string> lines;
    std::mutex linesLock;
    std::unique_ptr<RelayServer> relay;
    void Start(RelayLimits limits = {})
    {
        relay = std::make_unique<RelayServer>(
            [this](const std::string& line) {
                std::lock_guard<std::mutex> lock(linesLock);
                lines.push_back(line);
            },
            limits);
        std::string error;
        ASSERT_TRUE(relay->Start(0, error)) << error;
    }
    void TearDown() override
    {
        if (relay)
            relay->Stop();
    }
};

TEST_F(RelayFixture, JoinsAreAnsweredByWhoOwnsWhat)
{
    Start();
    Peer host("127.0.0.2", relay->Port()), peer("127.0.0.3", relay->Port()), other("127.0.0.4", relay->Port());
    struct Step
    {
        const char* what;
        Peer& from;
        Bytes join;
        uint8_t error;
        uint16_t local, remote;
    };
    const Step steps[] = {
        {"a peer before any host", peer, Join(7, 30, 2, 5), kRelayNoNetwork, 0, 0},
        {"the host joins", host, Join(7, 10, 1, 0), kRelayOk, 1, 1},
        {"the host again (a retry)", host, Join(7, 10, 1, 0), kRelayOk, 1, 1},
        {"a second host", other, Join(7, 40, 3, 0), kRelayHostExists, 0, 0},
        {"the host's node as a peer elsewhere", other, Join(7, 10, 1, 9), kRelayNodeTaken, 0, 0},
        {"a peer joins", peer, Join(7, 30, 2, 5), kRelayOk, 2, 1},
        {"its node from another address", other, Join(7, 30, 2, 6), kRelayNodeTaken, 0, 0},
        {"its node with another source", peer, Join(7, 31, 2, 5), kRelayNodeTaken, 0, 0},
        {"another network's host", other, Join(8, 40, 1, 0), kRelayOk, 1, 1},
    };
    for (const Step& step : steps)
    {
        const Reply reply = JoinReply(step.from, step.join);
        EXPECT_EQ(reply.error, step.error) << step.what;
        if (step.error == kRelayOk)
        {
            EXPECT_EQ(reply.local, step.local) << step.what;
            EXPECT_EQ(reply.remote, step.remote) << step.what;
        }
    }
    EXPECT_EQ(relay->NetworkCount(), 2u);
    // Node 0 is no node: no answer at all.
    EXPECT_EQ(JoinReply(other, Join(9, 1, 0, 0)).error, 0xFF);
}

TEST_F(RelayFixture, ForwardsWithinANetworkAndAttacksBesideItChangeNothing)
{
    Start();
    Peer host("127.0.0.2", relay->Port()), peer("127.0.0.3", relay->Port()), attacker("127.0.0.9", relay->Port());
    ASSERT_EQ(JoinReply(host, Join(77, 10, 1, 0)).error, kRelayOk);
    ASSERT_EQ(JoinReply(peer, Join(77, 30, 2, 4)).error, kRelayOk);
    ASSERT_EQ(JoinReply(attacker, Join(99, 90, 1, 0)).error, kRelayOk); // a network of its own
    auto exchange = [&](const std::string& tag) {
        peer.Send(Prefixed(2, 1, "to host " + tag));
        const std::string atHost = Text(host.Receive());
        host.Send(Prefixed(1, 2, "to peer " + tag));
        const std::string atPeer = Text(peer.Receive());
        return atHost == "to host " + tag && atPeer == "to peer " + tag;
    };
    ASSERT_TRUE(exchange("before"));

    struct Attack
    {
        const char* what;
        Bytes datagram;
    };
    const Attack attacks[] = {
        {"the peer's node, spoofed", Prefixed(2, 1, "forged")},
        {"the host's node, spoofed", Prefixed(1, 2, "forged")},
        {"its own node into another network", Prefixed(1, 2, "forged")},
        {"the host's leave", NodePacket(true, 1)},
        {"the peer's leave", NodePacket(true, 2)},
        {"the host's keep-alive", NodePacket(false, 1)},
        {"the peer's node joined", Join(77, 30, 2, 4)},
        {"a host of the match", Join(77, 90, 3, 0)},
        {"a node to itself", Prefixed(1, 1, "loop")},
        {"a prefix alone", Prefixed(1, 2, "")},
        {"a datagram past the bound", Bytes(5000, 0x41)},
    };
    for (const Attack& attack : attacks)
    {
        attacker.Send(attack.datagram);
        EXPECT_TRUE(host.Receive(100).empty()) << attack.what;
        EXPECT_TRUE(peer.Receive(100).empty()) << attack.what;
        attacker.Drain();
        EXPECT_TRUE(exchange(attack.what)) << "after " << attack.what;
    }
    // Randomly damaged datagrams, then a flood: the match goes on.
    std::mt19937 random(121);
    const Bytes seeds[] = {Join(77, 30, 2, 4), NodePacket(true, 2), NodePacket(false, 1), Prefixed(2, 1, "payload")};
    for (int round = 0; round < 5000; ++round)
    {
        Bytes datagram = seeds[round % 4];
        for (int e = 0, edits = 1 + int(random() % 4); e < edits; ++e)
        {
            const size_t at = random() % datagram.size();
            switch (random() % 3)
            {
            case 0: datagram[at] = uint8_t(random()); break;
            case 1: datagram.resize(at + 1); break;
            case 2: datagram.insert(datagram.begin() + long(at), uint8_t(random())); break;
            }
        }
        attacker.Send(datagram);
    }
    attacker.Drain();
    host.Drain();
    peer.Drain();
    EXPECT_TRUE(exchange("after the damage"));
    // (The attacker may have ended its own network with a damaged leave.)
    const size_t networks = relay->NetworkCount();
    EXPECT_GE(networks, 1u);

    // The host leaves: the peer is told, with the network's id, and the network ends.
    host.Send(NodePacket(true, 1));
    const Bytes notice = peer.Receive();
    uint64_t network = 0;
    ASSERT_TRUE(VNET::ReadRelayDisconnectNotice(notice.data(), notice.size(), network));
    EXPECT_EQ(network, 77u);
    EXPECT_EQ(relay->NetworkCount(), networks - 1);
    peer.Send(Prefixed(2, 1, "gone"));
    EXPECT_TRUE(host.Receive(200).empty());
}

TEST_F(RelayFixture, BoundsOnNodesRatesAndSilence)
{
    RelayLimits limits;
    limits.maxNodesPerNetwork = 2;
    limits.maxNodesPerAddress = 2;
    limits.maxNetworks = 3;
    limits.nodeTimeoutMs = 600;
    limits.packetsPerSecond = 50;
    limits.packetBurst = 20;
    Start(limits);
    Peer host("127.0.0.2", relay->Port()), peer("127.0.0.3", relay->Port()), third("127.0.0.4", relay->Port());
    EXPECT_EQ(JoinReply(host, Join(1, 10, 1, 0)).error, kRelayOk);
    EXPECT_EQ(JoinReply(peer, Join(1, 30, 2, 1)).error, kRelayOk);
    EXPECT_EQ(JoinReply(third, Join(1, 40, 3, 1)).error, kRelayFull);  // the network holds 2
    EXPECT_EQ(JoinReply(host, Join(2, 10, 1, 0)).error, kRelayOk);
    EXPECT_EQ(JoinReply(host, Join(3, 10, 1, 0)).error, kRelayFull);   // the address holds 2
    EXPECT_EQ(JoinReply(third, Join(4, 40, 1, 0)).error, kRelayOk);
    EXPECT_EQ(JoinReply(peer, Join(5, 30, 1, 0)).error, kRelayFull);   // 3 networks
    // Past its burst an address is not heard for a while.
    for (int i = 0; i < 40; ++i)
        peer.Send(Prefixed(2, 1, "flood"));
    int delivered = 0;
    while (!host.Receive(100).empty())
        ++delivered;
    EXPECT_GT(delivered, 0);
    EXPECT_LT(delivered, 40);
    // Silent nodes are forgotten; a host gone ends its network.
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    EXPECT_EQ(relay->NetworkCount(), 0u);
}

#ifdef SEDGE_RELAY_PROGRAM
TEST(RelayProgram, ServesOnLoopbackAndLogsOneLinePerJoin)
{
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        dup2(output[1], 1);
        close(output[0]);
        execl(SEDGE_RELAY_PROGRAM, SEDGE_RELAY_PROGRAM, "--port", "0", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(output[1]);
    std::string text;
    char chunk[512];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto readUntil = [&](const std::string& wanted) {
        while (text.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        {
            pollfd wait{output[0], POLLIN, 0};
            if (poll(&wait, 1, 200) == 1)
            {
                const ssize_t got = read(output[0], chunk, sizeof(chunk));
                if (got <= 0)
                    break;
                text.append(chunk, size_t(got));
            }
        }
        return text.find(wanted) != std::string::npos;
    };
    ASSERT_TRUE(readUntil("\n")) << text;
    const size_t at = text.find("listening on udp://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << text;
    const uint16_t port = uint16_t(std::atoi(text.c_str() + at + 29));
    Peer host("127.0.0.2", port);
    EXPECT_EQ(JoinReply(host, Join(5, 1, 1, 0)).error, kRelayOk);
    EXPECT_TRUE(readUntil("host join network 5 node 1 from 127.0.0.2:")) << text;
    kill(child, SIGTERM);
    EXPECT_TRUE(readUntil("stopped after")) << text;
    int status = 0;
    waitpid(child, &status, 0);
    close(output[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
#endif
}
}
