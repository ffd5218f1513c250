#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Modules/VNET/VNETHostState.h"
#include "Modules/VNET/VNETVirtualUserHost.h"
#include "Modules/VNET/VNETReactor.h"
#include "Runtime/Network/Sockets.h"

extern char** environ;

using namespace VNET;

namespace
{
typedef std::chrono::steady_clock Clock;

struct Received
{
    EventType type;
    uint16_t connection;
    uint8_t channel;
    uint8_t error;
    std::string data;
};

// The next event other than "nothing", or a nothing event after the time allowed.
Received Next(VirtualUserHost& host, int milliseconds = 5000)
{
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    static std::vector<uint8_t> buffer(70000);
    for (;;)
    {
        Received r{};
        size_t size = 0;
        r.type = host.Receive(r.connection, r.channel, buffer.data(), buffer.size(), size, r.error);
        if (r.type != kNothingEvent)
        {
            r.data.assign(reinterpret_cast<const char*>(buffer.data()), size);
            return r;
        }
        if (Clock::now() > until)
            return r;
        host.WaitForEvent(5);
    }
}

ConnectionConfig Config(std::vector<uint8_t> channels)
{
    ConnectionConfig config;
    for (uint8_t qos : channels)
        config.AddChannel(qos);
    config.SetAcksType(2);
    config.PingTimeout = 100;
    config.ReducedPingTimeout = 30;
    config.ConnectTimeout = 200;
    config.DisconnectTimeout = 2000;
    config.SendDelay = 1;
    return config;
}

struct Peer
{
    explicit Peer(const ConnectionConfig& config, uint16_t connections = 4, const GlobalConfig& global = GlobalConfig(),
        Reactor* reactor = nullptr, const char* address = "127.0.0.1")
        : host(HostTopology(config, connections), global, 0, reactor)
    {
        EXPECT_TRUE(host.Open(address, 0));
        port = host.GetPort();
    }
    VirtualUserHost host;
    uint16_t port = 0;
};

// Connects a client to a server; the ids each side gave the connection.
std::pair<uint16_t, uint16_t> ConnectPair(Peer& client, Peer& server)
{
    uint8_t error = 0;
    const uint16_t id = client.host.Connect("127.0.0.1", server.port, error);
    EXPECT_NE(id, 0);
    const Received accepted = Next(server.host);
    EXPECT_EQ(accepted.type, kConnectEvent);
    const Received connected = Next(client.host);
    EXPECT_EQ(connected.type, kConnectEvent);
    EXPECT_EQ(connected.connection, id);
    return {id, accepted.connection};
}

// The next event of `host` is a message of that text.
void ExpectArrives(VirtualUserHost& host, const std::string& text)
{
    const Received r = Next(host);
    EXPECT_EQ(r.type, kDataEvent);
    EXPECT_EQ(r.data, text);
}

// A connect call the server refuses: the client's user sees the reason.
void ExpectRefused(Peer& client, uint16_t serverPort, uint8_t reason)
{
    uint8_t error = 0;
    ASSERT_NE(client.host.Connect("127.0.0.1", serverPort, error), 0);
    const Received refused = Next(client.host);
    EXPECT_EQ(refused.type, kDisconnectEvent);
    EXPECT_EQ(refused.error, reason);
}

enum Channels : uint8_t
{
    kReliableSequencedChannel,
    kFragmentedChannel,
    kUnreliableChannel,
    kStateChannel,
    kReliableChannel,
    kAllCostChannel,
};

ConnectionConfig AllKinds()
{
    return Config({ReliableSequenced, ReliableFragmentedSequenced, Unreliable, StateUpdate, Reliable, AllCost});
}

TEST(VNETHost, MessagesOfEveryKindArriveAndDisconnectReachesThePeer)
{
    Peer server(AllKinds()), client(AllKinds());
    const auto ids = ConnectPair(client, server);
    uint8_t error = 0;
    std::string address;
    uint16_t port = 0;
    ASSERT_TRUE(client.host.GetConnectionInfo(ids.first, address, port, error));
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(port, server.port);
    ASSERT_TRUE(server.host.GetConnectionInfo(ids.second, address, port, error));
    EXPECT_EQ(port, client.port);
    // The host offers a free slot from a place its connect cookie picks: another of its four is unused.
    const uint16_t unused = uint16_t(ids.second % 4 + 1);
    EXPECT_FALSE(server.host.GetConnectionInfo(unused, address, port, error));
    EXPECT_EQ(error, BadConnection);
    std::string large(60000, 0);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = char('a' + i % 23);
    struct Case
    {
        uint8_t channel;
        std::string data;
    };
    const Case cases[] = {
        {kReliableSequencedChannel, "first"},
        {kReliableChannel, "reliable"},
        {kAllCostChannel, "all cost"},
        {kFragmentedChannel, large},
        {kReliableSequencedChannel, "second"},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(client.host.Send(ids.first, c.channel, c.data.data(), uint32_t(c.data.size()), error)) << int(c.channel);
    std::vector<std::pair<int, std::string>> got;
    while (got.size() < 5)
    {
        const Received r = Next(server.host);
        ASSERT_EQ(r.type, kDataEvent);
        EXPECT_EQ(r.connection, ids.second);
        got.emplace_back(r.channel, r.data);
    }
    for (const Case& c : cases)
        EXPECT_NE(std::find(got.begin(), got.end(), std::make_pair(int(c.channel), c.data)), got.end()) << int(c.channel);
    // In its channel, the sequenced order holds.
    std::vector<std::string> sequenced;
    for (const auto& g : got)
        if (g.first == kReliableSequencedChannel)
            sequenced.push_back(g.second);
    EXPECT_EQ(sequenced, (std::vector<std::string>{"first", "second"}));

    // Unreliable and state messages over loopback, the newest state at least.
    ASSERT_TRUE(server.host.Send(ids.second, kUnreliableChannel, "u", 1, error));
    ASSERT_TRUE(server.host.Send(ids.second, kStateChannel, "s", 1, error));
    std::vector<std::string> back;
    for (int i = 0; i < 2; ++i)
    {
        const Received r = Next(client.host);
        ASSERT_EQ(r.type, kDataEvent);
        back.push_back(r.data);
    }
    std::sort(back.begin(), back.end());
    EXPECT_EQ(back, (std::vector<std::string>{"s", "u"}));

    EXPECT_TRUE(client.host.Disconnect(ids.first, error));
    Received closed = Next(client.host);
    EXPECT_EQ(closed.type, kDisconnectEvent);
    EXPECT_EQ(closed.error, Ok);
    closed = Next(server.host);
    EXPECT_EQ(closed.type, kDisconnectEvent);
    EXPECT_EQ(closed.connection, ids.second);
    EXPECT_EQ(closed.error, Ok);
    // The slot is free again: the next connection gets it.
    EXPECT_EQ(ConnectPair(client, server).first, ids.first);
}

TEST(VNETHost, SmallMessagesOfARoundTravelCombined)
{
    ConnectionConfig config = AllKinds();
    config.SendDelay = 30;
    Peer server(config), client(config);
    const auto ids = ConnectPair(client, server);
    const uint64_t before = server.host.GetStatistics().packetsReceived.load();
    uint8_t error = 0;
    std::vector<std::string> sent[2];
    for (int i = 0; i < 40; ++i)
        for (uint8_t channel : {kUnreliableChannel, kReliableChannel})
        {
            const std::string text = std::to_string(channel) + ":" + std::to_string(i);
            ASSERT_TRUE(client.host.Send(ids.first, channel, text.data(), uint32_t(text.size()), error));
            sent[channel == kReliableChannel].push_back(text);
        }
    std::vector<std::string> got[2];
    while (got[0].size() + got[1].size() < 80)
    {
        const Received r = Next(server.host);
        ASSERT_EQ(r.type, kDataEvent);
        got[r.channel == kReliableChannel].push_back(r.data);
    }
    // One by one, in the order sent, though they shared a packet or two.
    EXPECT_EQ(got[0], sent[0]);
    EXPECT_EQ(got[1], sent[1]);
    EXPECT_LT(server.host.GetStatistics().packetsReceived.load() - before, 10u);

    // Two states of one round: only the newer reaches the user.
    ASSERT_TRUE(client.host.Send(ids.first, kStateChannel, "older", 5, error));
    ASSERT_TRUE(client.host.Send(ids.first, kStateChannel, "newer", 5, error));
    const Received state = Next(server.host);
    EXPECT_EQ(state.type, kDataEvent);
    EXPECT_EQ(state.data, "newer");
    EXPECT_EQ(Next(server.host, 150).type, kNothingEvent);
}

TEST(VNETHost, RefusedCallsSetTheirErrors)
{
    Peer server(AllKinds()), client(AllKinds());
    const auto ids = ConnectPair(client, server);
    struct Case
    {
        uint16_t connection;
        uint8_t channel;
        uint32_t length;
        uint8_t error;
    };
    const std::vector<char> data(70000, 'x');
    const Case cases[] = {
        {ids.first, 0, 0, MalformedPacket},
        {ids.first, 0, 65528, MessageTooLong},
        {ids.first, 9, 1, BadChannel},
        {77, 0, 1, BadConnection},
        {ids.first, kReliableChannel, 2000, MessageTooLong},
    };
    for (const Case& c : cases)
    {
        uint8_t error = 0;
        EXPECT_FALSE(client.host.Send(c.connection, c.channel, data.data(), c.length, error));
        EXPECT_EQ(error, c.error) << c.connection << " " << int(c.channel) << " " << c.length;
    }
    uint8_t error = 0;
    EXPECT_EQ(client.host.Connect("", 1, error), 0);
    EXPECT_EQ(error, BadArgument);
    EXPECT_EQ(client.host.Connect("not an address", 1, error), 0);
    EXPECT_EQ(error, BadArgument);
    EXPECT_FALSE(client.host.Disconnect(3, error));
    EXPECT_EQ(error, BadConnection);
    // A receive buffer too small keeps the message for the next call.
    ASSERT_TRUE(client.host.Send(ids.first, kReliableChannel, "twelve bytes", 12, error));
    char small[4];
    size_t received = 0;
    uint16_t connection = 0;
    uint8_t channel = 0;
    EventType type = kNothingEvent;
    for (int i = 0; i < 500 && type == kNothingEvent; ++i)
    {
        server.host.WaitForEvent(10);
        error = 0;
        type = server.host.Receive(connection, channel, small, sizeof(small), received, error);
    }
    EXPECT_EQ(type, kDataEvent);
    EXPECT_EQ(error, MessageTooLong);
    EXPECT_EQ(received, 12u);
    const Received again = Next(server.host);
    EXPECT_EQ(again.data, "twelve bytes");
}

TEST(VNETHost, AFullHostAnswersNoResources)
{
    Peer server(AllKinds(), 1), first(AllKinds()), second(AllKinds());
    ConnectPair(first, server);
    ExpectRefused(second, server.port, NoResources);
}

TEST(VNETHost, SilenceDropsTheConnectionWithTimeout)
{
    ConnectionConfig config = AllKinds();
    config.DisconnectTimeout = 300;
    Peer client(config);
    std::unique_ptr<Peer> server(new Peer(config));
    const auto ids = ConnectPair(client, *server);
    server.reset();
    const Received dropped = Next(client.host, 3000);
    EXPECT_EQ(dropped.type, kDisconnectEvent);
    EXPECT_EQ(dropped.connection, ids.first);
    EXPECT_EQ(dropped.error, Timeout);
}

TEST(VNETHost, ConnectingToNobodyGivesUpWithTimeout)
{
    ConnectionConfig config = AllKinds();
    config.ConnectTimeout = 20;
    config.MaxConnectionAttempt = 3;
    Peer client(config);
    // A bound socket that never answers.
    int family = 0;
    UdpSocket silent(BindUdpSocket("127.0.0.1", 0, &family));
    uint8_t error = 0;
    ASSERT_NE(client.host.Connect("127.0.0.1", GetSocketPort(silent.GetDescriptor()), error), 0);
    const Received failed = Next(client.host, 2000);
    EXPECT_EQ(failed.type, kDisconnectEvent);
    EXPECT_EQ(failed.error, Timeout);
    // Two requests went out (attempts - 1), and no more.
    char buffer[64];
    sockaddr_storage from;
    socklen_t length = sizeof(from);
    int requests = 0;
    while (silent.RecvFrom(buffer, sizeof(buffer), reinterpret_cast<sockaddr*>(&from), &length) > 0)
        ++requests;
    EXPECT_EQ(requests, 2);
}

TEST(VNETHost, DiscoveryFindsAHostThroughTheGivenAddresses)
{
    Peer listener(AllKinds()), announcer(AllKinds()), stranger(AllKinds());
    listener.host.SetBroadcastCredentials(11, 2, 3);
    const std::vector<std::string> loopback = {"127.0.0.1"};
    uint8_t error = 0;
    ASSERT_TRUE(announcer.host.StartBroadcastDiscovery(listener.port, 11, 2, 3, "match me", 8, 30, error, &loopback));
    EXPECT_FALSE(announcer.host.StartBroadcastDiscovery(listener.port, 11, 2, 3, "again", 5, 30, error, &loopback));
    EXPECT_EQ(error, BadArgument);
    ASSERT_TRUE(stranger.host.StartBroadcastDiscovery(listener.port, 12, 2, 3, "", 0, 30, error, &loopback));

    const Received found = Next(listener.host, 2000);
    ASSERT_EQ(found.type, kBroadcastEvent);
    std::string address;
    uint16_t port = 0;
    ASSERT_TRUE(listener.host.GetBroadcastConnectionInfo(address, port, error));
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(port, announcer.port);
    char message[16];
    size_t length = 0;
    EXPECT_FALSE(listener.host.GetBroadcastConnectionMessage(message, 4, length, error));
    EXPECT_EQ(error, MessageTooLong);
    ASSERT_TRUE(listener.host.GetBroadcastConnectionMessage(message, sizeof(message), length, error));
    EXPECT_EQ(std::string(message, length), "match me");

    // What was found is where the host listens: connecting to it works.
    announcer.host.StopBroadcastDiscovery();
    stranger.host.StopBroadcastDiscovery();
    uint16_t id = listener.host.Connect(address.c_str(), port, error);
    ASSERT_NE(id, 0);
    Received r = Next(announcer.host);
    while (r.type == kBroadcastEvent)
        r = Next(announcer.host);
    EXPECT_EQ(r.type, kConnectEvent);

    // Nothing from the stranger's wrong key; the broadcast is gone after the next receive.
    bool strangerSeen = false;
    for (Received more = Next(listener.host, 200); more.type != kNothingEvent; more = Next(listener.host, 200))
        if (more.type == kBroadcastEvent && listener.host.GetBroadcastConnectionInfo(address, port, error))
            strangerSeen = strangerSeen || port == stranger.port;
    EXPECT_FALSE(strangerSeen);
    EXPECT_FALSE(listener.host.GetBroadcastConnectionInfo(address, port, error));
    EXPECT_EQ(error, BadArgument);

    struct Case
    {
        uint16_t port;
        int32_t key;
        uint32_t length;
        uint8_t error;
    };
    const std::vector<char> big(3000, 'b');
    for (const Case& c : {Case{0, 1, 1, BadArgument}, Case{65535, 1, 1, BadArgument}, Case{1000, -1, 1, BadArgument},
             Case{1000, 1, 1952, MessageTooLong}})
    {
        EXPECT_FALSE(stranger.host.StartBroadcastDiscovery(c.port, c.key, 0, 0, big.data(), c.length, 30, error, &loopback));
        EXPECT_EQ(error, c.error) << c.port << " " << c.key << " " << c.length;
    }
}

// A raw socket speaking to the host as a peer or an attacker would.
struct RawPeer
{
    RawPeer(uint16_t serverPort)
    {
        int family = 0;
        socket.reset(new UdpSocket(BindUdpSocket("127.0.0.1", 0, &family)));
        length = ResolveAddress("127.0.0.1", serverPort, &server, sizeof(server), AF_INET);
    }
    void Send(const uint8_t* data, size_t size)
    {
        socket->SendTo(data, size, reinterpret_cast<sockaddr*>(&server), socklen_t(length));
    }
    // The datagrams the host sent back within the time.
    std::vector<std::vector<uint8_t>> Collect(int milliseconds)
    {
        std::vector<std::vector<uint8_t>> got;
        const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (Clock::now() < until)
        {
            uint8_t buffer[2048];
            sockaddr_storage from;
            socklen_t fromLength = sizeof(from);
            const ssize_t size = socket->RecvFrom(buffer, sizeof(buffer), reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (size > 0)
                got.emplace_back(buffer, buffer + size);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return got;
    }
    std::unique_ptr<UdpSocket> socket;
    sockaddr_storage server = {};
    int length = 0;
};

// A peer's first connect request for the configuration: session 0x0101, its own slot 5.
ConnectRequestPacket FirstConnectRequest(const ConnectionConfig& config)
{
    PreparedConnectionConfig prepared;
    EXPECT_TRUE(prepared.Prepare(config));
    ConnectRequestPacket request;
    request.header.type = ConnectRequest;
    request.header.packetId = 10;
    request.header.session = 0x0101;
    request.header.senderConnection = 5;
    request.version = kVNETLibraryVersion;
    request.checksum = prepared.checksum;
    return request;
}

// The answers' cookie is the same only within one window of the cookie's
// clock: start the exchanges where the window has time left for them all.
void StartInAFreshCookieWindow()
{
    const int64_t left = kConnectCookieWindowMs - ServiceGuard::SteadyMs() % kConnectCookieWindowMs;
    if (left < 3000)
        std::this_thread::sleep_for(std::chrono::milliseconds(left + 10));
}

// The answer to a connect request keeps nothing: a request repeated is
// answered again, naming the same slot, and every slot stays free.
TEST(VNETHost, ARepeatedConnectRequestTakesNoSlot)
{
    const ConnectionConfig config = AllKinds();
    StartInAFreshCookieWindow();
    Peer server(config, 2);
    RawPeer raw(server.port);
    ConnectRequestPacket request = FirstConnectRequest(config);
    // Its checksum in the other byte order, which is accepted too.
    request.checksum = __builtin_bswap32(request.checksum);
    uint8_t bytes[64];
    const size_t size = WriteConnectRequest(bytes, sizeof(bytes), request);
    raw.Send(bytes, size);
    raw.Send(bytes, size);
    std::vector<PingPacket> answers;
    for (const auto& datagram : raw.Collect(150))
    {
        PingPacket ping;
        if (ReadPing(datagram.data(), datagram.size(), ping))
            answers.push_back(ping);
    }
    ASSERT_EQ(answers.size(), 2u);
    // The same slot and cookie; the second ping newer than the first, as a request
    // sent again (its packet id one on) is answered.
    EXPECT_EQ(answers[0].header.senderConnection, answers[1].header.senderConnection);
    EXPECT_EQ(answers[0].sendTime, answers[1].sendTime);
    EXPECT_EQ(answers[0].receiverSession, request.header.session);
    request.header.packetId++;
    raw.Send(bytes, WriteConnectRequest(bytes, sizeof(bytes), request));
    for (const auto& datagram : raw.Collect(150))
    {
        PingPacket ping;
        if (ReadPing(datagram.data(), datagram.size(), ping))
        {
            EXPECT_EQ(ping.header.packetId, uint16_t(answers[0].header.packetId + 1));
            EXPECT_EQ(ping.sendTime, answers[0].sendTime);
        }
    }
    EXPECT_EQ(Next(server.host, 100).type, kNothingEvent);

    // Both slots are still there, for clients of two addresses (one address holds all but one).
    Peer a(config), b(config, 4, GlobalConfig(), nullptr, "127.0.0.2");
    ConnectPair(a, server);
    ConnectPair(b, server);
}

// What a requester that reads our answers sends back: a ping to the slot the
// answer named, echoing its send time, as a peer of the packet format does.
size_t EchoPing(uint8_t* out, size_t capacity, const ConnectRequestPacket& request, const PingPacket& answer, uint16_t packetId)
{
    PingPacket ping;
    ping.header.type = Ping;
    ping.header.packetId = packetId;
    ping.header.session = request.header.session;
    ping.header.senderConnection = request.header.senderConnection;
    ping.header.receiverConnection = answer.header.senderConnection;
    ping.echo = answer.sendTime;
    ping.receiverSession = answer.header.session;
    return WritePing(out, capacity, ping);
}

// The connect flood of one UDP port: requests of ever new sessions and ids,
// again every 200 ms, that never answer. None of them takes a slot, and a real
// client's exchange beside the flood completes.
TEST(VNETHost, AConnectFloodFromOnePortKeepsNoClientOut)
{
    const ConnectionConfig config = AllKinds();
    Peer server(config, 16);
    RawPeer flood(server.port);
    std::atomic<bool> flooding{true};
    std::thread flooder;
    // Stopped however the test ends.
    struct Stop
    {
        std::atomic<bool>& flag;
        std::thread& thread;
        ~Stop()
        {
            flag = false;
            if (thread.joinable())
                thread.join();
        }
    } stop{flooding, flooder};
    flooder = std::thread([&] {
        for (uint16_t round = 0; flooding.load(); ++round)
        {
            for (uint16_t i = 0; i < 16; ++i)
            {
                ConnectRequestPacket request = FirstConnectRequest(config);
                request.header.session = uint16_t(0x0101 + 2 * (round * 16 + i));
                request.header.senderConnection = uint16_t(1 + i);
                uint8_t bytes[64];
                flood.Send(bytes, WriteConnectRequest(bytes, sizeof(bytes), request));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Peer client(config);
    const auto ids = ConnectPair(client, server);
    uint8_t error = 0;
    ASSERT_TRUE(client.host.Send(ids.first, kReliableChannel, "hello", 5, error));
    ExpectArrives(server.host, "hello");
    ASSERT_TRUE(server.host.Send(ids.second, kReliableChannel, "and back", 8, error));
    ExpectArrives(client.host, "and back");
    // The flood's requests made no connection.
    EXPECT_EQ(Next(server.host, 200).type, kNothingEvent);
}

// A requester that does echo its cookies is one address: it gets all slots but
// one, and a client of another address still gets in.
TEST(VNETHost, OneAddressHoldsAllSlotsButOne)
{
    const ConnectionConfig config = AllKinds();
    Peer server(config, 4);
    RawPeer raw(server.port);
    int refused = 0;
    for (uint16_t i = 0; i < 4; ++i)
    {
        ConnectRequestPacket request = FirstConnectRequest(config);
        request.header.session = uint16_t(0x0101 + 2 * i);
        request.header.senderConnection = uint16_t(1 + i);
        uint8_t bytes[64];
        raw.Send(bytes, WriteConnectRequest(bytes, sizeof(bytes), request));
        bool echoed = false;
        for (const auto& datagram : raw.Collect(100))
        {
            PingPacket answer;
            DisconnectPacket notice;
            if (!echoed && ReadPing(datagram.data(), datagram.size(), answer)
                && answer.header.receiverConnection == request.header.senderConnection)
            {
                raw.Send(bytes, EchoPing(bytes, sizeof(bytes), request, answer, 20));
                echoed = true;
            }
            else if (ReadDisconnect(datagram.data(), datagram.size(), notice) && notice.reason == NoResources)
                ++refused;
        }
        raw.Collect(50);
    }
    int connected = 0;
    for (Received r = Next(server.host, 300); r.type != kNothingEvent; r = Next(server.host, 300))
        connected += r.type == kConnectEvent;
    EXPECT_EQ(connected, 3);
    EXPECT_EQ(refused, 1);
    Peer other(config, 4, GlobalConfig(), nullptr, "127.0.0.2");
    ConnectPair(other, server);
}

// The acknowledgement top a peer sends is compared with the sent window's end
// by the serial rule: one the rule calls older is stale and ignored, one it
// calls newer acknowledges what was never sent and closes the connection.
TEST(VNETHost, AcknowledgementTopsAtHalfTheRangeFollowTheNewerRule)
{
    const ConnectionConfig config = AllKinds();
    // A fresh connection's sent window ends at its capacity: 64 ids with AcksType 2.
    const uint16_t end = 64;
    struct Case
    {
        uint16_t top;
        bool kept;
    };
    const Case cases[] = {
        {end, true},
        {uint16_t(end - 1), true},
        {uint16_t(end - 32767), true},
        {uint16_t(end + 32768), true}, // half the range above: older by the rule
        {uint16_t(end + 1), false},
        {uint16_t(end + 32767), false},
    };
    for (const Case& c : cases)
    {
        Peer server(config, 2);
        RawPeer raw(server.port);
        uint8_t bytes[128];
        const ConnectRequestPacket request = FirstConnectRequest(config);
        raw.Send(bytes, WriteConnectRequest(bytes, sizeof(bytes), request));
        PingPacket answer;
        for (const auto& datagram : raw.Collect(100))
            ReadPing(datagram.data(), datagram.size(), answer);
        const uint16_t slot = answer.header.senderConnection;
        ASSERT_NE(slot, 0);
        raw.Send(bytes, EchoPing(bytes, sizeof(bytes), request, answer, 11));
        raw.Collect(50);
        // The connection stands before its first user packet, however slow the host runs.
        ASSERT_EQ(Next(server.host).type, kConnectEvent) << c.top;
        UserPacketHeader header;
        header.connectionId = slot;
        header.packetId = 12;
        header.session = 0x0101;
        header.ackTop = c.top;
        const size_t headerSize = WriteUserHeader(bytes, sizeof(bytes), header, 2);
        MessageStreamWriter stream(bytes + headerSize, sizeof(bytes) - headerSize);
        ASSERT_TRUE(stream.AppendMessage(kUnreliableChannel, reinterpret_cast<const uint8_t*>("hello"), 5));
        raw.Send(bytes, headerSize + stream.Size());

        std::string data;
        int disconnects = 0;
        // The outcome may take a while on a loaded machine; after it, a short quiet spell shows nothing else came.
        for (Received r = Next(server.host); r.type != kNothingEvent;
             r = Next(server.host, data.empty() && disconnects == 0 ? 5000 : 300))
        {
            if (r.type == kDataEvent)
                data += r.data;
            if (r.type == kDisconnectEvent)
            {
                ++disconnects;
                EXPECT_EQ(r.error, MalformedPacket) << c.top;
            }
        }
        EXPECT_EQ(data, c.kept ? "hello" : "") << c.top;
        EXPECT_EQ(disconnects, c.kept ? 0 : 1) << c.top;
    }
}

// A reliable block that comes again (the sender resent it before our
// acknowledgement reached it) is taken once: its id is already in the window.
TEST(VNETHost, AReliableBlockReceivedTwiceIsDeliveredOnce)
{
    const ConnectionConfig config = AllKinds();
    Peer server(config, 2);
    RawPeer raw(server.port);
    uint8_t bytes[128];
    const ConnectRequestPacket request = FirstConnectRequest(config);
    raw.Send(bytes, WriteConnectRequest(bytes, sizeof(bytes), request));
    PingPacket answer;
    for (const auto& datagram : raw.Collect(100))
        ReadPing(datagram.data(), datagram.size(), answer);
    ASSERT_NE(answer.header.senderConnection, 0);
    raw.Send(bytes, EchoPing(bytes, sizeof(bytes), request, answer, 11));
    raw.Collect(50);
    ASSERT_EQ(Next(server.host).type, kConnectEvent);
    for (uint16_t packetId : {12, 13})
    {
        UserPacketHeader header;
        header.connectionId = answer.header.senderConnection;
        header.packetId = packetId;
        header.session = request.header.session;
        header.ackTop = 64;
        const size_t headerSize = WriteUserHeader(bytes, sizeof(bytes), header, 2);
        MessageStreamWriter stream(bytes + headerSize, sizeof(bytes) - headerSize);
        ASSERT_TRUE(stream.BeginReliableBlock(1));
        ASSERT_TRUE(stream.AppendMessage(kReliableChannel, reinterpret_cast<const uint8_t*>("once"), 4));
        ASSERT_TRUE(stream.EndReliableBlock());
        raw.Send(bytes, headerSize + stream.Size());
    }
    int delivered = 0;
    for (Received r = Next(server.host); r.type != kNothingEvent; r = Next(server.host, delivered == 0 ? 5000 : 300))
        delivered += r.type == kDataEvent && r.data == "once";
    EXPECT_EQ(delivered, 1);
}

TEST(VNETHost, ConfigurationMismatchIsRefused)
{
    Peer server(AllKinds());
    Peer client(Config({Unreliable}));
    ExpectRefused(client, server.port, ConfigMismatch);
    EXPECT_EQ(Next(server.host, 100).type, kNothingEvent);
}

TEST(VNETHost, SpoofedPacketsCloseNothing)
{
    Peer server(AllKinds()), client(AllKinds());
    const auto ids = ConnectPair(client, server);
    RawPeer attacker(server.port);
    std::mt19937 random(121);
    for (uint16_t session = 0; session < 64; ++session)
    {
        // Wrong sessions, from another address.
        DisconnectPacket disconnect;
        disconnect.header.type = DisconnectNotice;
        disconnect.header.session = uint16_t(random());
        disconnect.header.senderConnection = ids.first;
        disconnect.header.receiverConnection = ids.second;
        disconnect.reason = Ok;
        uint8_t bytes[32];
        attacker.Send(bytes, WriteDisconnect(bytes, sizeof(bytes), disconnect));
        uint8_t user[16] = {0, uint8_t(ids.second), 0, uint8_t(session), uint8_t(random()), uint8_t(random()), 0xFF};
        attacker.Send(user, sizeof(user));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    uint8_t error = 0;
    ASSERT_TRUE(client.host.Send(ids.first, kReliableSequencedChannel, "still here", 10, error));
    const Received r = Next(server.host);
    EXPECT_EQ(r.type, kDataEvent);
    EXPECT_EQ(r.data, "still here");
}

// Seeded damage of the datagrams a real peer sends, aimed at a connected host:
// it must neither crash nor lose the connection to packets that fail its checks.
TEST(VNETHost, RandomDamage)
{
    Peer server(AllKinds()), client(AllKinds());
    const auto ids = ConnectPair(client, server);
    RawPeer raw(server.port);
    std::mt19937 random(7);
    std::vector<std::vector<uint8_t>> valid;
    ConnectRequestPacket request;
    request.header.type = ConnectRequest;
    uint8_t bytes[2048];
    valid.emplace_back(bytes, bytes + WriteConnectRequest(bytes, sizeof(bytes), request));
    PingPacket ping;
    ping.header.type = Ping;
    ping.header.receiverConnection = ids.second;
    valid.emplace_back(bytes, bytes + WritePing(bytes, sizeof(bytes), ping));
    UserPacketHeader header;
    header.connectionId = ids.second;
    const size_t headerSize = WriteUserHeader(bytes, sizeof(bytes), header, 2);
    MessageStreamWriter writer(bytes + headerSize, sizeof(bytes) - headerSize);
    const uint8_t message[] = {1, 'x', 'y'};
    writer.AppendMessage(kReliableSequencedChannel, message, 3);
    writer.BeginReliableBlock(1);
    writer.AppendMessage(kReliableChannel, message, 3);
    writer.EndReliableBlock();
    valid.emplace_back(bytes, bytes + headerSize + writer.Size());
    for (int round = 0; round < 3000; ++round)
    {
        std::vector<uint8_t> datagram = valid[random() % valid.size()];
        for (int flips = 1 + random() % 6; flips > 0; --flips)
            datagram[random() % datagram.size()] ^= uint8_t(1u << (random() % 8));
        if (random() % 4 == 0)
            datagram.resize(random() % (datagram.size() + 1));
        if (!datagram.empty())
            raw.Send(datagram.data(), datagram.size());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    uint8_t error = 0;
    ASSERT_TRUE(client.host.Send(ids.first, kReliableSequencedChannel, "after", 5, error));
    Received r = Next(server.host);
    while (r.type == kConnectEvent || r.type == kDisconnectEvent)
        r = Next(server.host);
    EXPECT_EQ(r.type, kDataEvent);
    EXPECT_EQ(r.data, "after");
}

// Between a client and its server, losing, repeating and reordering datagrams.
class LossyProxy
{
public:
    LossyProxy(uint16_t serverPort, unsigned seed, bool lossy = true, uint8_t acksType = 2)
        : m_Random(seed), m_Lossy(lossy), m_AcksType(acksType)
    {
        int family = 0;
        m_Socket.reset(new UdpSocket(BindUdpSocket("127.0.0.1", 0, &family)));
        m_ServerLength = ResolveAddress("127.0.0.1", serverPort, &m_Server, sizeof(m_Server), AF_INET);
        m_Thread = std::thread([this] { Run(); });
    }
    ~LossyProxy()
    {
        m_Stop = true;
        m_Thread.join();
    }
    uint16_t Port() const { return GetSocketPort(m_Socket->GetDescriptor()); }
    // From now on every datagram passes once and in order (or is lost, repeated and reordered again).
    void SetLossy(bool lossy) { m_Lossy = lossy; }
    std::atomic<int> dropped{0}, repeated{0}, reordered{0};
    // The client's user packets through the proxy that carry messages for the
    // first time: no pings, no empty packets, no resent reliable block (a
    // slowed run pays those, not the messages' own numbering).
    std::atomic<size_t> clientDataBytes{0};
    // The highest receive-overflow percentage the server's pings reported.
    std::atomic<int> serverOverflow{0};
    // Pings lost on purpose: the client's next so many, the server's after so
    // many have passed (negative: all pass).
    std::atomic<int> clientPingsToDrop{0}, serverPingsToPass{-1}, droppedPings{0};

private:
    void Run()
    {
        std::vector<uint8_t> held;
        sockaddr_storage heldTo = {};
        socklen_t heldLength = 0;
        while (!m_Stop)
        {
            uint8_t buffer[4096];
            sockaddr_storage from;
            socklen_t fromLength = sizeof(from);
            const ssize_t size = m_Socket->RecvFrom(buffer, sizeof(buffer), reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (size <= 0)
            {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            const bool fromServer = fromLength == socklen_t(m_ServerLength) && std::memcmp(&from, &m_Server, fromLength) == 0;
            if (!fromServer)
            {
                m_Client = from;
                m_ClientLength = fromLength;
                if (CarriesNewMessages(buffer, size_t(size)))
                    clientDataBytes += size_t(size);
            }
            const sockaddr_storage& to = fromServer ? m_Client : m_Server;
            const socklen_t toLength = fromServer ? m_ClientLength : socklen_t(m_ServerLength);
            const bool ping = size == 27 && buffer[0] == 0 && buffer[1] == 0 && buffer[2] == 4;
            if (fromServer && ping)
                serverOverflow = std::max<int>(serverOverflow, buffer[23]);
            if (ping && (fromServer ? serverPingsToPass == 0 : clientPingsToDrop > 0))
            {
                if (!fromServer)
                    --clientPingsToDrop;
                ++droppedPings;
                continue;
            }
            if (ping && fromServer && serverPingsToPass > 0)
                --serverPingsToPass;
            const unsigned roll = m_Lossy ? m_Random() % 100 : 99;
            if (roll < 10)
            {
                ++dropped;
                continue;
            }
            if (roll < 15 && held.empty())
            {
                held.assign(buffer, buffer + size);
                heldTo = to;
                heldLength = toLength;
                ++reordered;
                continue;
            }
            Forward(buffer, size_t(size), to, toLength);
            if (roll < 20)
            {
                Forward(buffer, size_t(size), to, toLength);
                ++repeated;
            }
            if (!held.empty())
            {
                Forward(held.data(), held.size(), heldTo, heldLength);
                held.clear();
            }
        }
    }
    bool CarriesNewMessages(const uint8_t* data, size_t size)
    {
        const size_t header = UserHeaderSize(m_AcksType);
        if (IsSystemPacket(data, size) || size <= header)
            return false;
        MessageStreamReader reader(data + header, size - header, 255);
        MessageStreamReader::Item item;
        if (reader.Next(item) != MessageStreamReader::kReliableBlock)
            return true;
        // A resend goes alone in its packet, with the block's id of the first time.
        return m_SentBlocks.insert(item.reliableId).second;
    }
    void Forward(const uint8_t* data, size_t size, const sockaddr_storage& to, socklen_t length)
    {
        if (length)
            m_Socket->SendTo(data, size, reinterpret_cast<const sockaddr*>(&to), length);
    }

    std::unique_ptr<UdpSocket> m_Socket;
    sockaddr_storage m_Server = {};
    int m_ServerLength = 0;
    sockaddr_storage m_Client = {};
    socklen_t m_ClientLength = 0;
    std::mt19937 m_Random;
    std::atomic<bool> m_Lossy;
    const uint8_t m_AcksType;
    std::set<uint16_t> m_SentBlocks;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

// A host that answers once and then never takes the slot (its cookie echoes
// lost for good, or a spoofed answer): the requester echoes the answer's send
// time again and again, is never connected, and gives up with a timeout one
// DisconnectTimeout after the answer.
TEST(VNETHost, AnAnswerNeverConfirmedEndsTheConnectWithATimeout)
{
    const ConnectionConfig config = AllKinds();
    Peer client(config);
    RawPeer host(client.port);
    uint8_t error = 0;
    const uint16_t id = client.host.Connect("127.0.0.1", GetSocketPort(host.socket->GetDescriptor()), error);
    ASSERT_NE(id, 0);
    ConnectRequestPacket request;
    bool asked = false;
    for (const auto& datagram : host.Collect(100))
        asked = asked || ReadConnectRequest(datagram.data(), datagram.size(), request);
    ASSERT_TRUE(asked);
    PingPacket answer;
    answer.header.type = Ping;
    answer.header.packetId = 100;
    answer.header.session = 0x0303;
    answer.header.senderConnection = 2;
    answer.header.receiverConnection = request.header.senderConnection;
    answer.sendTime = 0x5EED1234;
    answer.receiverSession = request.header.session;
    uint8_t bytes[64];
    host.Send(bytes, WritePing(bytes, sizeof(bytes), answer));
    const auto answered = Clock::now();
    int echoes = 0;
    for (const auto& datagram : host.Collect(300))
    {
        PingPacket ping;
        if (ReadPing(datagram.data(), datagram.size(), ping) && ping.header.receiverConnection == 2 && ping.receiverSession == 0x0303)
            echoes += ping.echo == answer.sendTime;
    }
    // At once, then every ReducedPingTimeout (30 ms here).
    EXPECT_GE(echoes, 5);
    const Received ended = Next(client.host, 3000);
    EXPECT_EQ(ended.type, kDisconnectEvent);
    EXPECT_EQ(ended.error, Timeout);
    EXPECT_GE(Clock::now() - answered, std::chrono::milliseconds(config.DisconnectTimeout));
}

// A connect over a link that loses the requester's echoes of the answer, or
// every ping of the host's after its answer: the requester counts itself
// connected only once the host holds its slot, and what either side sends at
// once arrives.
TEST(VNETHost, ALinkLosingTheConnectsPingsHoldsThroughTheConnect)
{
    struct Case
    {
        const char* name;
        int clientPingsToDrop;
        int serverPingsToPass;
    };
    for (const Case c : {Case{"the requester's first three pings lost", 3, -1}, Case{"the host's pings after its answer lost", 0, 1}})
    {
        SCOPED_TRACE(c.name);
        const ConnectionConfig config = AllKinds();
        Peer server(config);
        LossyProxy proxy(server.port, 1, false);
        proxy.clientPingsToDrop = c.clientPingsToDrop;
        proxy.serverPingsToPass = c.serverPingsToPass;
        Peer client(config);
        uint8_t error = 0;
        const uint16_t id = client.host.Connect("127.0.0.1", proxy.Port(), error);
        ASSERT_NE(id, 0);
        uint16_t accepted = 0;
        bool connected = false;
        const auto acceptedAt = [&](int milliseconds) {
            const Received r = Next(server.host, milliseconds);
            if (r.type != kConnectEvent)
                return false;
            accepted = r.connection;
            // The host's user sends at once.
            EXPECT_TRUE(server.host.Send(accepted, kReliableChannel, "first", 5, error));
            return true;
        };
        for (const auto until = Clock::now() + std::chrono::seconds(5); !connected && Clock::now() < until;)
        {
            if (accepted == 0)
                acceptedAt(0);
            const Received r = Next(client.host, 5);
            if (r.type == kNothingEvent)
                continue;
            ASSERT_EQ(r.type, kConnectEvent);
            connected = true;
            // The host held the slot before the requester was told.
            if (accepted == 0)
            {
                EXPECT_TRUE(acceptedAt(0));
            }
        }
        ASSERT_TRUE(connected);
        ASSERT_NE(accepted, 0);
        EXPECT_GT(proxy.droppedPings.load(), 0);
        ASSERT_TRUE(client.host.Send(id, kReliableChannel, "hello", 5, error));
        ExpectArrives(server.host, "hello");
        ExpectArrives(client.host, "first");
    }
}

ConnectionConfig EchoConfig()
{
    ConnectionConfig config = Config({ReliableSequenced, ReliableFragmentedSequenced});
    config.DisconnectTimeout = 5000;
    config.MaxSentMessageQueueSize = 4096;
    return config;
}

TEST(VNETHost, PingsReportTheReceiveOverflow)
{
    struct Case
    {
        uint16_t limit;
        bool overflows;
    };
    for (const Case c : {Case{0, false}, Case{1, true}})
    {
        SCOPED_TRACE(c.limit);
        GlobalConfig global;
        global.ReactorMaximumReceivedMessages = c.limit;
        VirtualUserHost server(HostTopology(Config({Reliable}), 2), global);
        ASSERT_TRUE(server.Open("127.0.0.1", 0));
        LossyProxy proxy(server.GetPort(), 1, false);
        Peer client(Config({Reliable}));
        uint8_t error = 0;
        const uint16_t id = client.host.Connect("127.0.0.1", proxy.Port(), error);
        ASSERT_NE(id, 0);
        ASSERT_EQ(Next(server, 5000).type, kConnectEvent);
        ASSERT_EQ(Next(client.host, 5000).type, kConnectEvent);
        // The server's reader takes nothing more; the client keeps sending for
        // longer than a measuring period and a few pings.
        const auto until = Clock::now() + std::chrono::milliseconds(2500);
        for (uint32_t i = 0; Clock::now() < until; ++i)
        {
            client.host.Send(id, 0, &i, sizeof(i), error);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(proxy.serverOverflow.load() > 0, c.overflows) << proxy.serverOverflow.load();
        EXPECT_EQ(server.GetStatistics().receiveOverflows.load() > 0, c.overflows);
    }
}

TEST(VNETHost, SmallMessagesOfARoundShareOneNumberOrFragmentId)
{
    for (uint8_t qos : {ReliableSequenced, UnreliableSequenced, ReliableFragmentedSequenced, ReliableFragmented, UnreliableFragmented,
             UnreliableFragmentedSequenced})
    {
        SCOPED_TRACE(int(qos));
        ConnectionConfig config = Config({qos});
        config.SendDelay = 30;
        Peer server(config);
        LossyProxy proxy(server.port, 1, false);
        Peer client(config);
        uint8_t error = 0;
        const uint16_t id = client.host.Connect("127.0.0.1", proxy.Port(), error);
        ASSERT_NE(id, 0);
        ASSERT_EQ(Next(server.host, 5000).type, kConnectEvent);
        ASSERT_EQ(Next(client.host, 5000).type, kConnectEvent);
        // 400 messages of 1-3 bytes in one round: numbered one by one each
        // costs 3 bytes of headers (2,290 bytes in all; 5 with a fragment
        // header), combined 1 (1,490).
        std::vector<std::string> burst, arrived;
        const size_t before = proxy.clientDataBytes.load();
        for (int i = 0; i < 400; ++i)
        {
            burst.push_back(std::to_string(i));
            ASSERT_TRUE(client.host.Send(id, 0, burst.back().data(), uint32_t(burst.back().size()), error));
        }
        while (arrived.size() < burst.size())
        {
            const Received r = Next(server.host);
            ASSERT_EQ(r.type, kDataEvent) << arrived.size() << " arrived";
            arrived.push_back(r.data);
        }
        EXPECT_EQ(arrived, burst);
        EXPECT_LT(proxy.clientDataBytes.load() - before, 1900u);
    }
}

// A connection's queue holds MaxSentMessageQueueSize messages until a send
// round takes them: one more is refused, and once a round took them the queue
// takes as many again.
TEST(VNETHost, AFullSendQueueTakesMessagesAgainOnceARoundTookThem)
{
    for (uint16_t size : {uint16_t(1), uint16_t(8)})
    {
        SCOPED_TRACE(size);
        ConnectionConfig config = Config({Reliable});
        config.SendDelay = 500;
        config.MaxSentMessageQueueSize = size;
        Peer server(config), client(config);
        const auto ids = ConnectPair(client, server);
        uint8_t error = 0;
        for (int batch = 0; batch < 2; ++batch)
        {
            for (uint16_t i = 0; i < size; ++i)
                ASSERT_TRUE(client.host.Send(ids.first, 0, "m", 1, error)) << "batch " << batch << ", message " << i;
            EXPECT_FALSE(client.host.Send(ids.first, 0, "m", 1, error));
            EXPECT_EQ(error, NoResources);
            for (uint16_t i = 0; i < size; ++i)
                ASSERT_EQ(Next(server.host).type, kDataEvent);
        }
    }
}

// Reliable packets read together are answered once all of them are taken: a
// burst one thread sends to a host on the same thread gets one packet back at
// once (from the second packet on; a single one waits for the timer).
TEST(VNETHost, ReliablePacketsReadTogetherAreAnsweredOnce)
{
    struct Case
    {
        int packets;
        uint64_t answers;
    };
    for (const Case c : {Case{1, 0}, Case{2, 1}, Case{20, 1}})
    {
        SCOPED_TRACE(c.packets);
        GlobalConfig global;
        Reactor reactor(global);
        ConnectionConfig config = Config({Reliable});
        // One round takes the whole burst; the timer's answers come after the test.
        config.SendDelay = 50;
        config.AckDelay = 2000;
        config.InitialBandwidth = 100000000;
        Peer server(config, 4, global, &reactor), client(config, 4, global, &reactor);
        const auto ids = ConnectPair(client, server);
        auto answered = [&] { return server.host.GetStatistics().packetsSentBy[VirtualUserHost::kSentOnArrival].load(); };
        const uint64_t before = answered();
        // One to a packet.
        const std::string message(1000, 'r');
        uint8_t error = 0;
        for (int i = 0; i < c.packets; ++i)
            ASSERT_TRUE(client.host.Send(ids.first, 0, message.data(), uint32_t(message.size()), error));
        for (int i = 0; i < c.packets; ++i)
            ASSERT_EQ(Next(server.host).type, kDataEvent);
        // The answer follows the last message's event.
        const auto until = Clock::now() + std::chrono::milliseconds(500);
        while (answered() - before < c.answers && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(answered() - before, c.answers);
    }
}

TEST(VNETHost, UserPacketsAreCountedByWhatSentThem)
{
    struct Case
    {
        uint32_t sendDelay;
        VirtualUserHost::SendCause cause;
    };
    for (const Case c : {Case{0, VirtualUserHost::kSentForUser}, Case{20, VirtualUserHost::kSentBySendTimer}})
    {
        SCOPED_TRACE(c.sendDelay);
        ConnectionConfig config = Config({Reliable});
        config.SendDelay = c.sendDelay;
        config.AckDelay = 20;
        config.ResendTimeout = 40;
        std::unique_ptr<Peer> server(new Peer(config));
        Peer client(config);
        const auto ids = ConnectPair(client, *server);
        auto sentBy = [](const Peer& peer, VirtualUserHost::SendCause cause) { return peer.host.GetStatistics().packetsSentBy[cause].load(); };
        const uint64_t before = sentBy(client, c.cause);
        uint8_t error = 0;
        ASSERT_TRUE(client.host.Send(ids.first, 0, "one", 3, error));
        ASSERT_EQ(Next(server->host).data, "one");
        EXPECT_EQ(sentBy(client, c.cause), before + 1);
        // One reliable packet is acknowledged when the acknowledgement timer runs.
        const auto until = Clock::now() + std::chrono::seconds(2);
        while (sentBy(*server, VirtualUserHost::kSentByAckTimer) == 0 && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_GT(sentBy(*server, VirtualUserHost::kSentByAckTimer), 0u);
        // With the server gone nothing is acknowledged: the resend timer sends again.
        server.reset();
        ASSERT_TRUE(client.host.Send(ids.first, 0, "two", 3, error));
        while (sentBy(client, VirtualUserHost::kSentByResendTimer) == 0 && Clock::now() < until + std::chrono::seconds(2))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_GT(sentBy(client, VirtualUserHost::kSentByResendTimer), 0u);
    }
}

// Each connection counts what it sent: a user message once however it travels
// (combined, in a reliable block, numbered alone, as fragments), its payload
// bytes, and its packets with the IP and UDP headers when this end opened it.
TEST(VNETHost, ConnectionsCountWhatTheySent)
{
    struct Case
    {
        uint8_t channel;
        std::vector<size_t> sizes;
        uint64_t messages, bytes;
    };
    const Case cases[] = {
        {kUnreliableChannel, {5, 5, 5}, 3, 15},
        {kReliableChannel, {10, 20}, 2, 30},
        {kAllCostChannel, {7}, 1, 7},
        {kReliableSequencedChannel, {1, 2, 3}, 3, 6},
        {kFragmentedChannel, {3000}, 1, 3000},
        {kFragmentedChannel, {10, 2500}, 2, 2510},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.channel));
        ConnectionConfig config = AllKinds();
        config.FragmentSize = 1000;
        Peer server(config), client(config);
        const auto ids = ConnectPair(client, server);
        uint8_t error = 0;
        VirtualUserHost::Traffic before;
        ASSERT_TRUE(client.host.GetConnectionTraffic(ids.first, before, error));
        for (size_t size : c.sizes)
        {
            const std::string data(size, 'x');
            ASSERT_TRUE(client.host.Send(ids.first, c.channel, data.data(), uint32_t(size), error));
        }
        for (size_t i = 0; i < c.sizes.size(); ++i)
            ASSERT_EQ(Next(server.host).type, kDataEvent);
        VirtualUserHost::Traffic after, accepted;
        ASSERT_TRUE(client.host.GetConnectionTraffic(ids.first, after, error));
        ASSERT_TRUE(server.host.GetConnectionTraffic(ids.second, accepted, error));
        EXPECT_EQ(after.messages - before.messages, c.messages);
        EXPECT_EQ(after.messageBytes - before.messageBytes, c.bytes);
        EXPECT_GT(after.packets, before.packets);
        EXPECT_GE(after.packetBytes - before.packetBytes, c.bytes);
        EXPECT_EQ(after.packetBytesWithOverhead - after.packetBytes, 28 * after.packets);
        EXPECT_GT(accepted.packets, 0u);
        EXPECT_EQ(accepted.packetBytesWithOverhead, accepted.packetBytes);
        EXPECT_EQ(accepted.messages, 0u);
        // One connection: the host's sums are its own.
        const VirtualUserHost::Traffic host = client.host.GetStatistics().sent.Read();
        EXPECT_EQ(host.messages, after.messages);
        EXPECT_EQ(host.packetBytes, after.packetBytes);
    }
    Peer lone(AllKinds());
    VirtualUserHost::Traffic traffic;
    uint8_t error = 0;
    for (uint16_t id : {uint16_t(0), uint16_t(5), uint16_t(0xFFFF)})
    {
        EXPECT_FALSE(lone.host.GetConnectionTraffic(id, traffic, error)) << id;
        EXPECT_EQ(error, BadConnection);
    }
}

// The fixed-rate model serves its hosts once a period: what was sent between two
// pulses leaves together; the select model sends each message as it comes.
// Neither bound rests on how the threads are scheduled: the select model's sender
// waits for each message before the next (its period would outlast the wait by
// far), and the fixed-rate bound counts the pulses the sends could have spanned.
TEST(VNETHost, TheFixedRateModelSendsWhatCameBetweenTwoPulsesTogether)
{
    struct Case
    {
        uint8_t model;
        uint32_t period;
        bool waitForEach;
    };
    for (const Case c : {Case{0, 60000, true}, Case{1, 300, false}})
    {
        SCOPED_TRACE(int(c.model));
        GlobalConfig global;
        global.ReactorModel = c.model;
        global.ThreadAwakeTimeout = c.period;
        ConnectionConfig config = Config({Unreliable});
        config.SendDelay = 0;
        config.PingTimeout = 1000;
        Peer server(config, 4, global), client(config, 4, global);
        const auto ids = ConnectPair(client, server);
        const uint64_t before = client.host.GetStatistics().packetsSentBy[VirtualUserHost::kSentForUser].load();
        uint8_t error = 0;
        const auto first = Clock::now();
        for (int i = 0; i < 10; ++i)
        {
            const std::string text = "m" + std::to_string(i);
            ASSERT_TRUE(client.host.Send(ids.first, 0, text.data(), uint32_t(text.size()), error));
            if (c.waitForEach)
            {
                ASSERT_EQ(Next(server.host).data, text);
            }
            else
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(12));
            }
        }
        const auto last = Clock::now();
        for (int i = 0; !c.waitForEach && i < 10; ++i)
            EXPECT_EQ(Next(server.host).data, "m" + std::to_string(i));
        const uint64_t packets = client.host.GetStatistics().packetsSentBy[VirtualUserHost::kSentForUser].load() - before;
        if (c.waitForEach)
        {
            EXPECT_EQ(packets, 10u);
            continue;
        }
        // Passes start a period apart at the least, and each takes the commands once:
        // the passes begun while the sends went on, the one running as they began,
        // and the one after the last.
        const uint64_t spanned = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(last - first).count()) / c.period;
        EXPECT_GE(packets, 1u);
        EXPECT_LE(packets, spanned + 3) << "sends spanned " << spanned << " periods";
    }
}

TEST(VNETHost, FragmentIdsRunOnThroughTheirWrap)
{
    for (uint8_t qos : {ReliableFragmentedSequenced, ReliableFragmented})
    {
        SCOPED_TRACE(int(qos));
        ConnectionConfig config = Config({qos});
        config.FragmentSize = 300;
        Peer server(config), client(config);
        const auto ids = ConnectPair(client, server);
        // Two fragments each: every message takes an id of its own, 300 of them.
        std::vector<std::string> sent;
        uint8_t error = 0;
        for (int i = 0; i < 300; ++i)
        {
            sent.push_back(std::to_string(i) + std::string(500, 'f'));
            while (!client.host.Send(ids.first, 0, sent.back().data(), uint32_t(sent.back().size()), error))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::vector<std::string> order;
        while (order.size() < sent.size())
        {
            const Received r = Next(server.host);
            ASSERT_EQ(r.type, kDataEvent) << order.size() << " arrived";
            order.push_back(r.data);
        }
        if (qos == ReliableFragmentedSequenced)
        {
            EXPECT_EQ(order, sent);
        }
        EXPECT_EQ(std::multiset<std::string>(order.begin(), order.end()), std::multiset<std::string>(sent.begin(), sent.end()));
    }
}

// A sender of 500-byte packets and a receiver whose library reassembles in
// 600 x 128 + 176 = 76,976 bytes.
struct SmallReassembly
{
    static ConnectionConfig Packets(uint8_t qos)
    {
        ConnectionConfig config = Config({qos});
        config.SetPacketSize(500);
        config.FragmentSize = 400;
        return config;
    }
    static GlobalConfig Receiver()
    {
        GlobalConfig global;
        global.MaxPacketSize = 600;
        return global;
    }
    explicit SmallReassembly(uint8_t qos) : server(Packets(qos), 4, Receiver()), client(Packets(qos)), ids(ConnectPair(client, server)) {}
    bool Send(const std::string& message)
    {
        uint8_t error = 0;
        return client.host.Send(ids.first, 0, message.data(), uint32_t(message.size()), error);
    }
    Peer server, client;
    std::pair<uint16_t, uint16_t> ids;
};

TEST(VNETHost, AReliableMessageWithoutMemoryToReassembleClosesBothEnds)
{
    for (uint8_t qos : {ReliableFragmentedSequenced, ReliableFragmented})
    {
        SCOPED_TRACE(int(qos));
        SmallReassembly peers(qos);
        // Unread, two messages of 30,000 bytes fit, a third does not.
        for (char fill : {'a', 'b', 'c'})
            ASSERT_TRUE(peers.Send(std::string(30000, fill)));
        // The sender learns that its message went nowhere.
        const Received closed = Next(peers.client.host);
        EXPECT_EQ(closed.type, kDisconnectEvent);
        EXPECT_EQ(closed.error, NoResources);
        // So does the reader (what it left unread goes with the connection, as at any end).
        const Received ended = Next(peers.server.host);
        EXPECT_EQ(ended.type, kDisconnectEvent);
        EXPECT_EQ(ended.error, NoResources);
    }

    // Read as they come, messages that the memory holds only one at a time
    // pass: each message's memory goes back once it is read.
    SmallReassembly peers(ReliableFragmentedSequenced);
    for (int i = 0; i < 4; ++i)
    {
        const std::string message(50000, char('a' + i));
        ASSERT_TRUE(peers.Send(message));
        const Received r = Next(peers.server.host);
        ASSERT_EQ(r.type, kDataEvent);
        EXPECT_EQ(r.data, message);
    }
}

TEST(VNETHost, CommandsWaitingForTheReactorAreBoundedByTheirAllocator)
{
    // One command record, taken by the reactor once a second.
    GlobalConfig global;
    global.ReactorModel = 1;
    global.ThreadAwakeTimeout = 1000;
    global.ReactorMaximumSentMessages = 1;
    const ConnectionConfig config = Config({Reliable});
    Peer server(config), client(config, 8, global);
    uint8_t error = 0;
    uint16_t first = 0, second = 0;
    // A pulse between two calls takes the first's command: then they go again.
    for (int attempt = 0; attempt < 3 && (first == 0 || second != 0); ++attempt)
    {
        first = client.host.Connect("127.0.0.1", server.port, error);
        second = client.host.Connect("127.0.0.1", server.port, error);
    }
    ASSERT_NE(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(error, NoResources);
    // Once the reactor took the first command, its record serves again.
    const Received connected = Next(client.host);
    EXPECT_EQ(connected.type, kConnectEvent);
    EXPECT_NE(client.host.Connect("127.0.0.1", server.port, error), 0);
    EXPECT_EQ(error, Ok);
}

// The other process of the two-process test: echoes every message on its channel
// until its peer disconnects (with its notice: the goodbye crosses a clean link),
// for at most a minute.
TEST(VNETHostPeer, EchoServer)
{
    const char* portFile = getenv("SEDGE_VNET_ECHO_PORT_FILE");
    if (!portFile)
        GTEST_SKIP() << "runs as the peer process of the two-process test";
    Peer server(EchoConfig());
    {
        std::ofstream(std::string(portFile) + ".tmp") << server.port << "\n";
        rename((std::string(portFile) + ".tmp").c_str(), portFile);
    }
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until)
    {
        const Received r = Next(server.host, 100);
        if (r.type == kDisconnectEvent)
        {
            EXPECT_EQ(r.error, Ok) << "the peer's notice did not arrive";
            return;
        }
        if (r.type != kDataEvent)
            continue;
        uint8_t error = 0;
        // A full queue waits for the sender to drain it.
        while (!server.host.Send(r.connection, r.channel, r.data.data(), uint32_t(r.data.size()), error) && error == NoResources
               && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "no disconnect in a minute";
}

pid_t StartEchoPeer(const std::string& portFile)
{
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.push_back(*e);
    environment.push_back("SEDGE_VNET_ECHO_PORT_FILE=" + portFile);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=VNETHostPeer.EchoServer";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    return pid;
}

TEST(VNETHost, TwoProcessesOverALossyLinkDeliverInOrderExactlyOnce)
{
    const char* tmp = getenv("SEDGE_TEST_TMP");
    const std::string dir = tmp ? tmp : "/tmp";
    std::string mk = "mkdir -p '" + dir + "'";
    ASSERT_EQ(system(mk.c_str()), 0);
    const std::string portFile = dir + "/vnet-echo-port-" + std::to_string(getpid());
    unlink(portFile.c_str());
    const pid_t peer = StartEchoPeer(portFile);
    ASSERT_GT(peer, 0);
    uint16_t serverPort = 0;
    for (int i = 0; i < 500 && serverPort == 0; ++i)
    {
        std::ifstream in(portFile);
        in >> serverPort;
        if (!serverPort)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    unlink(portFile.c_str());
    ASSERT_NE(serverPort, 0);

    int status = 0;
    {
        LossyProxy proxy(serverPort, 121);
        Peer client(EchoConfig());
        uint8_t error = 0;
        const uint16_t id = client.host.Connect("127.0.0.1", proxy.Port(), error);
        ASSERT_NE(id, 0);
        ASSERT_EQ(Next(client.host, 5000).type, kConnectEvent);

        constexpr int kMessages = 10000;
        std::string large(60000, 0);
        for (size_t i = 0; i < large.size(); ++i)
            large[i] = char(i * 7 % 251);
        int sent = 0, next = 0, largeBack = 0, largeSent = 0;
        bool inOrder = true;
        const auto until = Clock::now() + std::chrono::seconds(90);
        while ((next < kMessages || largeBack < 2) && Clock::now() < until)
        {
            while (sent < kMessages)
            {
                // A long message waits for room for all its fragments in the queue.
                if (largeSent < (sent >= kMessages / 2 ? 2 : sent >= 1 ? 1 : 0))
                {
                    if (!client.host.Send(id, 1, large.data(), uint32_t(large.size()), error))
                        break;
                    ++largeSent;
                }
                const std::string text = std::to_string(sent);
                if (!client.host.Send(id, 0, text.data(), uint32_t(text.size()), error))
                    break;
                ++sent;
            }
            const Received r = Next(client.host, 20);
            if (r.type == kNothingEvent)
                continue;
            ASSERT_EQ(r.type, kDataEvent) << "error " << int(r.error) << " after " << next << " messages";
            if (r.channel == 1)
            {
                EXPECT_EQ(r.data, large);
                ++largeBack;
                continue;
            }
            inOrder = inOrder && r.data == std::to_string(next);
            ++next;
        }
        EXPECT_TRUE(inOrder);
        EXPECT_EQ(next, kMessages);
        EXPECT_EQ(largeBack, 2);
        EXPECT_GT(proxy.dropped.load(), 0);
        EXPECT_GT(proxy.repeated.load(), 0);
        EXPECT_GT(proxy.reordered.load(), 0);
        EXPECT_GT(client.host.GetStatistics().resends.load(), 0u);
        // The notice is sent once and never resent: a lost one leaves the peer to its
        // own timeout. The goodbye goes over a clean link that stays until the peer
        // has ended, so the peer hears it.
        proxy.SetLossy(false);
        EXPECT_TRUE(client.host.Disconnect(id, error)) << int(error);
        const Received closed = Next(client.host, 2000);
        EXPECT_EQ(closed.type, kDisconnectEvent);
        // It ends by itself: on the notice, at the latest one DisconnectTimeout after it.
        const auto deadline = Clock::now() + std::chrono::milliseconds(EchoConfig().DisconnectTimeout + 2000);
        while (waitpid(peer, &status, WNOHANG) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (waitpid(peer, &status, WNOHANG) == 0)
    {
        kill(peer, SIGKILL);
        waitpid(peer, &status, 0);
        ADD_FAILURE() << "the peer process did not end";
    }
    else
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the peer process failed: status " << status;
}
}
