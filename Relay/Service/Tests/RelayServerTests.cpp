// The relay: joins and their answers against what the matchmaker issued,
// forwarding between the nodes of a network, what a peer may not do to nodes it
// does not own (tried beside a running match), damaged datagrams, and the
// sedge-relayserver program.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Modules/VNET/VNETPacket.h"
#include "Relay/Service/RelayServer.h"
#include "Relay/Service/Tests/RelayTestSupport.h"

namespace Relay::Service
{
namespace
{
using namespace Testing;

struct RelayFixture : ::testing::Test
{
    std::vector<std::string> lines;
    std::mutex linesLock;
    IssuedNetworks issued;
    std::unique_ptr<RelayServer> relay;
    void Start(RelayLimits limits = {})
    {
        std::string error;
        ASSERT_TRUE(issued.Open(":memory:", error)) << error;
        relay = std::make_unique<RelayServer>(
            [this](const std::string& line) {
                std::lock_guard<std::mutex> lock(linesLock);
                lines.push_back(line);
            },
            limits, &issued);
        ASSERT_TRUE(relay->Start(0, error)) << error;
    }
    // As the matchmaker does: a network with its host, then each node it admits.
    void Issue(uint64_t network, uint32_t size, uint16_t hostNode, uint64_t hostSource, const char* hostAddress)
    {
        ASSERT_TRUE(issued.Issue(network, size, IssuedNode{hostNode, hostSource, At(hostAddress), true}));
    }
    void Admit(uint64_t network, uint16_t node, uint64_t source, const char* address)
    {
        ASSERT_TRUE(issued.Admit(network, IssuedNode{node, source, At(address), false}));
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
    Issue(7, 4, 1, 10, "127.0.0.2");
    Admit(7, 2, 30, "127.0.0.3");
    Issue(8, 2, 1, 40, "127.0.0.4");
    // More admitted than the size (a drop and a join the relay has not seen yet): the size holds.
    Admit(8, 2, 50, "127.0.0.5");
    Admit(8, 3, 60, "127.0.0.6");
    Peer host("127.0.0.2", relay->Port()), peer("127.0.0.3", relay->Port()), other("127.0.0.4", relay->Port());
    Peer fifth("127.0.0.5", relay->Port()), sixth("127.0.0.6", relay->Port());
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
        {"a second host", other, Join(7, 40, 3, 0), kRelayNotIssued, 0, 0},
        {"the host's node as a peer elsewhere", other, Join(7, 10, 1, 9), kRelayNotIssued, 0, 0},
        {"the host's node as a peer from its address", host, Join(7, 10, 1, 9), kRelayNodeTaken, 0, 0},
        {"the peer's node as host", peer, Join(7, 30, 2, 0), kRelayHostExists, 0, 0},
        {"a peer joins", peer, Join(7, 30, 2, 5), kRelayOk, 2, 1},
        {"its node from another address", other, Join(7, 30, 2, 6), kRelayNotIssued, 0, 0},
        {"its node with another source", peer, Join(7, 31, 2, 5), kRelayNotIssued, 0, 0},
        {"another network's host", other, Join(8, 40, 1, 0), kRelayOk, 1, 1},
        {"its one peer", fifth, Join(8, 50, 2, 1), kRelayOk, 2, 1},
        {"a peer past its size", sixth, Join(8, 60, 3, 1), kRelayFull, 0, 0},
        {"a network nobody issued", other, Join(9, 40, 1, 0), kRelayNoNetwork, 0, 0},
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
    Issue(77, 4, 1, 10, "127.0.0.2");
    Admit(77, 2, 30, "127.0.0.3");
    Issue(99, 4, 1, 90, "127.0.0.9");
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
    Issue(1, 4, 1, 10, "127.0.0.2");
    Admit(1, 2, 30, "127.0.0.3");
    Admit(1, 3, 40, "127.0.0.4");
    Issue(2, 4, 1, 10, "127.0.0.2");
    Issue(3, 4, 1, 10, "127.0.0.2");
    Issue(4, 4, 1, 40, "127.0.0.4");
    Issue(5, 4, 1, 30, "127.0.0.3");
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

// One address with many sockets tries to host every network issued to it: it
// gets its share and no more, while a match of another address goes on.
TEST_F(RelayFixture, OneAddressWithManySocketsHoldsItsShareOfNodes)
{
    RelayLimits limits;
    limits.maxNodesPerAddress = 16;
    limits.joinsPerSecond = 0; // the node cap alone is tried here
    Start(limits);
    Issue(5, 2, 1, 10, "127.0.0.2");
    Admit(5, 2, 30, "127.0.0.3");
    for (uint64_t network = 100; network < 140; ++network)
        Issue(network, 64, 1, 90, "127.0.0.9");
    Peer host("127.0.0.2", relay->Port()), peer("127.0.0.3", relay->Port());
    ASSERT_EQ(JoinReply(host, Join(5, 10, 1, 0)).error, kRelayOk);
    ASSERT_EQ(JoinReply(peer, Join(5, 30, 2, 1)).error, kRelayOk);
    std::vector<std::unique_ptr<Peer>> sockets;
    for (int i = 0; i < 20; ++i)
        sockets.push_back(std::make_unique<Peer>("127.0.0.9", relay->Port()));
    int joined = 0;
    for (uint64_t network = 100; network < 140; ++network)
        joined += JoinReply(*sockets[network % sockets.size()], Join(network, 90, 1, 0)).error == kRelayOk;
    EXPECT_EQ(joined, 16);
    peer.Send(Prefixed(2, 1, "beside the fill"));
    EXPECT_EQ(Text(host.Receive()), "beside the fill");
}

// One socket in two networks under the same node id: its second join does not
// take the first's place, and each network's packets still go where they should.
TEST_F(RelayFixture, ASocketsNodeInTwoNetworksServesBoth)
{
    Start();
    Issue(1, 4, 5, 10, "127.0.0.2");
    Admit(1, 6, 30, "127.0.0.3");
    Issue(2, 4, 7, 40, "127.0.0.4");
    Admit(2, 5, 10, "127.0.0.2");
    Peer both("127.0.0.2", relay->Port()), peerOfOne("127.0.0.3", relay->Port()), hostOfTwo("127.0.0.4", relay->Port());
    ASSERT_EQ(JoinReply(both, Join(1, 10, 5, 0)).error, kRelayOk);
    ASSERT_EQ(JoinReply(peerOfOne, Join(1, 30, 6, 1)).error, kRelayOk);
    ASSERT_EQ(JoinReply(hostOfTwo, Join(2, 40, 7, 0)).error, kRelayOk);
    ASSERT_EQ(JoinReply(both, Join(2, 10, 5, 3)).error, kRelayOk);
    both.Send(Prefixed(5, 6, "in one"));
    EXPECT_EQ(Text(peerOfOne.Receive()), "in one");
    both.Send(Prefixed(5, 7, "in two"));
    EXPECT_EQ(Text(hostOfTwo.Receive()), "in two");
    peerOfOne.Send(Prefixed(6, 5, "back in one"));
    EXPECT_EQ(Text(both.Receive()), "back in one");
    EXPECT_EQ(relay->NetworkCount(), 2u);
}

// After a restart the relay holds no node: a host's keep-alive is answered with
// its network's disconnect notice (the host hosted for nobody before); a
// stranger's keep-alive for the same node gets nothing, and a host that joins
// the new relay is served.
TEST_F(RelayFixture, AKeepAliveTheRelayCannotPlaceGetsItsNetworksEnd)
{
    Start();
    Issue(4242, 2, 3, 10, "127.0.0.2");
    Issue(77, 2, 1, 20, "127.0.0.5");
    Peer host("127.0.0.2", relay->Port()), stranger("127.0.0.9", relay->Port()), other("127.0.0.5", relay->Port());
    host.Send(NodePacket(false, 3));
    const Bytes notice = host.Receive();
    uint64_t network = 0;
    ASSERT_TRUE(VNET::ReadRelayDisconnectNotice(notice.data(), notice.size(), network)) << notice.size();
    EXPECT_EQ(network, 4242u);
    stranger.Send(NodePacket(false, 3));
    EXPECT_TRUE(stranger.Receive(200).empty());
    // Served as before: a joined host's keep-alives get no notice.
    ASSERT_EQ(JoinReply(other, Join(77, 20, 1, 0)).error, kRelayOk);
    other.Send(NodePacket(false, 1));
    EXPECT_TRUE(other.Receive(200).empty());
    EXPECT_EQ(relay->NetworkCount(), 1u);
}

// New addresses, each hosting what the matchmaker issued it and joining others'
// networks, take every network and node they may; a quarter of each is kept for
// addresses that joined before. A pair that played before hosts and plays a new
// match, a match joined before the flood keeps forwarding, and a new address is
// refused.
TEST_F(RelayFixture, AFloodOfNewAddressesKeepsNoKnownClientOut)
{
    RelayLimits limits;
    limits.maxNetworks = 16; // 4 kept
    limits.maxNodes = 40;    // 10 kept
    Start(limits);
    const auto address = [](int block, int i) { return "127.0." + std::to_string(block) + "." + std::to_string(i); };
    Issue(1, 2, 1, 10, "127.0.0.2");
    Admit(1, 2, 30, "127.0.0.3");
    Issue(2, 2, 1, 40, "127.0.0.4");
    Admit(2, 2, 50, "127.0.0.5");
    Peer host("127.0.0.2", relay->Port()), peer("127.0.0.3", relay->Port());
    Peer runningHost("127.0.0.4", relay->Port()), runningPeer("127.0.0.5", relay->Port());
    ASSERT_EQ(JoinReply(host, Join(1, 10, 1, 0)).error, kRelayOk);
    ASSERT_EQ(JoinReply(peer, Join(1, 30, 2, 1)).error, kRelayOk);
    peer.Send(Prefixed(2, 1, "first match"));
    ASSERT_EQ(Text(host.Receive()), "first match");
    host.Send(NodePacket(true, 1));
    ASSERT_EQ(JoinReply(runningHost, Join(2, 40, 1, 0)).error, kRelayOk);
    ASSERT_EQ(JoinReply(runningPeer, Join(2, 50, 2, 1)).error, kRelayOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(relay->NetworkCount(), 1u) << "the first match is over";
    peer.Drain();

    // Thirty new hosts, then eighty new peers spread over their networks.
    std::vector<std::unique_ptr<Peer>> flood;
    int hosted = 0, joined = 0;
    for (int i = 1; i <= 30; ++i)
    {
        Issue(100 + uint64_t(i), 8, 1, 1000 + uint64_t(i), address(1, i).c_str());
        flood.push_back(std::make_unique<Peer>(address(1, i).c_str(), relay->Port()));
        hosted += JoinReply(*flood.back(), Join(100 + uint64_t(i), 1000 + uint64_t(i), 1, 0)).error == kRelayOk;
    }
    for (int i = 1; i <= 80; ++i)
    {
        const uint64_t network = 100 + uint64_t(1 + i % 30);
        const uint16_t node = uint16_t(2 + i / 30);
        Admit(network, node, 2000 + uint64_t(i), address(2, i).c_str());
        flood.push_back(std::make_unique<Peer>(address(2, i).c_str(), relay->Port()));
        joined += JoinReply(*flood.back(), Join(network, 2000 + uint64_t(i), node, 1)).error == kRelayOk;
    }
    EXPECT_EQ(hosted, 11) << "12 networks for new addresses, one of them the running match's";
    EXPECT_EQ(joined, 30 - 2 - 11) << "30 nodes for new addresses, the running match's two and the hosts' among them";
    EXPECT_EQ(relay->NetworkCount(), 12u);

    runningPeer.Send(Prefixed(2, 1, "beside the flood"));
    EXPECT_EQ(Text(runningHost.Receive()), "beside the flood");
    Issue(3, 2, 1, 10, "127.0.0.2");
    Admit(3, 2, 30, "127.0.0.3");
    EXPECT_EQ(JoinReply(host, Join(3, 10, 1, 0)).error, kRelayOk) << "a host served before";
    EXPECT_EQ(JoinReply(peer, Join(3, 30, 2, 1)).error, kRelayOk) << "a peer served before";
    peer.Send(Prefixed(2, 1, "second match"));
    EXPECT_EQ(Text(host.Receive()), "second match");
    host.Send(Prefixed(1, 2, "answered"));
    EXPECT_EQ(Text(peer.Receive()), "answered");

    Issue(4, 2, 1, 60, "127.0.3.1");
    Peer stranger("127.0.3.1", relay->Port());
    EXPECT_EQ(JoinReply(stranger, Join(4, 60, 1, 0)).error, kRelayFull) << "a new address meets what new addresses hold";
    std::lock_guard<std::mutex> lock(linesLock);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                  [](const std::string& line) { return line.find("kept for addresses served before") != std::string::npos; }),
        lines.end());
}

#ifdef SEDGE_RELAY_PROGRAM
TEST(RelayProgram, ServesOnLoopbackAndLogsOneLinePerJoin)
{
    // What the matchmaker would have issued, in the file the program reads.
    const std::string store = ::testing::TempDir() + "relay-program-" + std::to_string(getpid()) + ".sqlite";
    {
        IssuedNetworks issued;
        std::string error;
        ASSERT_TRUE(issued.Open(store, error)) << error;
        ASSERT_TRUE(issued.Issue(5123456789, 2, IssuedNode{1, 1, At("127.0.0.2"), true}));
    }
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        dup2(output[1], 1);
        close(output[0]);
        execl(SEDGE_RELAY_PROGRAM, SEDGE_RELAY_PROGRAM, "--port", "0", "--issued", store.c_str(), static_cast<char*>(nullptr));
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
    EXPECT_EQ(JoinReply(host, Join(5123456789, 1, 1, 0)).error, kRelayOk);
    EXPECT_EQ(JoinReply(host, Join(77, 1, 1, 0)).error, kRelayNoNetwork);
    EXPECT_TRUE(readUntil("host join node 1 from 127.0.0.2:")) << text;
    kill(child, SIGTERM);
    EXPECT_TRUE(readUntil("stopped after")) << text;
    int status = 0;
    waitpid(child, &status, 0);
    close(output[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Network ids are what lets a stranger in: they stay out of the log.
    EXPECT_EQ(text.find("5123456789"), std::string::npos) << text;
    EXPECT_EQ(text.find(" 77"), std::string::npos) << text;
    for (const char* suffix : {"", "-wal", "-shm"})
        std::remove((store + suffix).c_str());
}
#endif
}
}
