// The datagram transport against ENet on the same machine in the same run: 64-byte
// reliable messages from a client host to a server host over loopback, as
// messages per second (all of them sent as fast as the sender takes them) and as
// the round trip of one message echoed back; and first the memory of one host
// holding 1,000 idle connections. Ours runs twice: each host with a thread of
// its own, and both hosts on one thread as a library's hosts are. Rounds
// alternate so that a change in the machine's load falls on all sides.
#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Modules/VNET/VNETVirtualUserHost.h"
#include "Modules/VNET/VNETReactor.h"

using namespace VNET;

namespace
{
constexpr int kMessages = 100000;
constexpr int kRoundTrips = 2000;
constexpr int kRounds = 5;
constexpr size_t kMessageSize = 64;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct Result
{
    double rate = 0;
    double roundTripUs = 0;
    // Echoes over a millisecond, and the user packets sent during them by cause.
    int slowEchoes = 0;
    // Sender's resends during the throughput phase (datagrams lost on the way).
    uint64_t resends = 0;
    uint64_t slowSentBy[VirtualUserHost::kSendCauseCount] = {};
};

ConnectionConfig BenchConfig()
{
    ConnectionConfig config;
    config.AddChannel(ReliableSequenced);
    config.AddChannel(Reliable);
    config.SetAcksType(4);
    config.PacketSize = 1400;
    // ENet queues without a bound: the sender here is held back as little as the
    // configuration allows, so that it waits for room rarely.
    config.MaxSentMessageQueueSize = 65535;
    config.SendDelay = 0;
    config.DisconnectTimeout = 10000;
    // ENet paces nothing unless asked: neither side is limited here.
    config.InitialBandwidth = 200000000;
    // Acknowledgements as soon as they are owed: a sequenced channel has at most
    // its window of messages in flight, so its rate is the window per acknowledgement.
    config.AckDelay = 2;
    // ENet's hosts ask for 256 KB socket buffers; the system's default (208 KB
    // here) overflows when one thread serves both ends and sends a whole window
    // before it reads the other socket: 800 of 5,500 packets lost and resent.
    config.UdpSocketReceiveBufferMaxSize = 256 * 1024;
    return config;
}


bool Pump(VirtualUserHost& host, EventType want, uint16_t& connection, std::vector<uint8_t>& buffer, int waitMs)
{
    uint8_t channel = 0, error = 0;
    size_t size = 0;
    const EventType type = host.Receive(connection, channel, buffer.data(), buffer.size(), size, error);
    if (type == want)
        return true;
    if (type == kNothingEvent && waitMs > 0)
        host.WaitForEvent(uint32_t(waitMs));
    return false;
}

Result Ours(uint8_t channel, bool oneThread)
{
    Result result;
    // The sender may hold as many messages as its queue takes (ENet holds any number).
    GlobalConfig global;
    global.ReactorMaximumSentMessages = 0;
    std::unique_ptr<Reactor> shared(oneThread ? new Reactor(global) : nullptr);
    VirtualUserHost server(HostTopology(BenchConfig(), 4), global, 0, shared.get());
    VirtualUserHost client(HostTopology(BenchConfig(), 4), global, 1, shared.get());
    if (!server.Open("127.0.0.1", 0) || !client.Open("127.0.0.1", 0))
        return result;
    uint8_t error = 0;
    const uint16_t id = client.Connect("127.0.0.1", server.GetPort(), error);
    std::vector<uint8_t> buffer(2048);
    uint16_t serverSide = 0, clientSide = 0;
    while (!Pump(server, kConnectEvent, serverSide, buffer, 5))
    {
    }
    while (!Pump(client, kConnectEvent, clientSide, buffer, 5))
    {
    }
    std::vector<uint8_t> message(kMessageSize, 0x5A);

    // Throughput: the server counts what arrives on its own thread.
    std::atomic<int> arrived{0};
    std::thread counter([&] {
        std::vector<uint8_t> in(2048);
        uint16_t from = 0;
        while (arrived.load() < kMessages)
            if (Pump(server, kDataEvent, from, in, 2))
                arrived.fetch_add(1);
    });
    const double start = Now();
    for (int sent = 0; sent < kMessages;)
        if (client.Send(id, channel, message.data(), uint32_t(message.size()), error))
            ++sent;
        else
            std::this_thread::yield();
    counter.join();
    result.rate = kMessages / (Now() - start);
    result.resends = client.GetStatistics().resends.load();

    // Round trips: one message out, its echo back. For an echo slower than a
    // millisecond, what sent the user packets of both hosts meanwhile: a
    // protocol timer, or the send and the arrival themselves (then the time went
    // to waiting for a thread).
    const double tripStart = Now();
    for (int trip = 0; trip < kRoundTrips; ++trip)
    {
        uint64_t sentBy[VirtualUserHost::kSendCauseCount];
        for (int cause = 0; cause < VirtualUserHost::kSendCauseCount; ++cause)
            sentBy[cause] = client.GetStatistics().packetsSentBy[cause].load() + server.GetStatistics().packetsSentBy[cause].load();
        const double sentAt = Now();
        client.Send(id, channel, message.data(), uint32_t(message.size()), error);
        uint16_t from = 0;
        while (!Pump(server, kDataEvent, from, buffer, 1))
        {
        }
        server.Send(from, channel, message.data(), uint32_t(message.size()), error);
        while (!Pump(client, kDataEvent, from, buffer, 1))
        {
        }
        if (Now() - sentAt < 1e-3)
            continue;
        ++result.slowEchoes;
        for (int cause = 0; cause < VirtualUserHost::kSendCauseCount; ++cause)
            result.slowSentBy[cause] +=
                client.GetStatistics().packetsSentBy[cause].load() + server.GetStatistics().packetsSentBy[cause].load() - sentBy[cause];
    }
    result.roundTripUs = (Now() - tripStart) / kRoundTrips * 1e6;
    return result;
}

Result Enet()
{
    Result result;
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 0;
    ENetHost* server = enet_host_create(&address, 4, 1, 0, 0);
    ENetAddress bound;
    enet_socket_get_address(server->socket, &bound);
    ENetHost* client = enet_host_create(nullptr, 1, 1, 0, 0);
    ENetAddress to;
    enet_address_set_host(&to, "127.0.0.1");
    to.port = bound.port;
    ENetPeer* peer = enet_host_connect(client, &to, 1, 0);
    ENetEvent event;
    ENetPeer* serverPeer = nullptr;
    bool connected = false;
    while (!connected || !serverPeer)
    {
        if (enet_host_service(client, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
            connected = true;
        if (enet_host_service(server, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
            serverPeer = event.peer;
    }
    std::vector<uint8_t> message(kMessageSize, 0x5A);

    std::atomic<int> arrived{0};
    std::atomic<bool> done{false};
    std::thread counter([&] {
        ENetEvent in;
        while (arrived.load() < kMessages)
            while (enet_host_service(server, &in, 1) > 0)
                if (in.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    arrived.fetch_add(1);
                    enet_packet_destroy(in.packet);
                }
        done = true;
    });
    const double start = Now();
    for (int sent = 0; sent < kMessages; ++sent)
    {
        enet_peer_send(peer, 0, enet_packet_create(message.data(), message.size(), ENET_PACKET_FLAG_RELIABLE));
        if (sent % 64 == 63)
            enet_host_service(client, &event, 0);
    }
    while (!done.load())
        enet_host_service(client, &event, 1);
    counter.join();
    result.rate = kMessages / (Now() - start);

    const double tripStart = Now();
    for (int trip = 0; trip < kRoundTrips; ++trip)
    {
        enet_peer_send(peer, 0, enet_packet_create(message.data(), message.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(client);
        bool echoed = false;
        while (!echoed)
        {
            if (enet_host_service(server, &event, 0) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                enet_packet_destroy(event.packet);
                enet_peer_send(serverPeer, 0, enet_packet_create(message.data(), message.size(), ENET_PACKET_FLAG_RELIABLE));
                enet_host_flush(server);
            }
            if (enet_host_service(client, &event, 0) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                enet_packet_destroy(event.packet);
                echoed = true;
            }
        }
    }
    result.roundTripUs = (Now() - tripStart) / kRoundTrips * 1e6;
    enet_peer_disconnect_now(peer, 0);
    enet_host_destroy(client);
    enet_host_destroy(server);
    return result;
}

long ResidentKilobytes()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    long kilobytes = 0;
    while (std::fgets(line, sizeof(line), status))
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kilobytes = std::atol(line + 6);
    std::fclose(status);
    return kilobytes;
}

// One server host and 1,000 connections to it; the growth of the process.
void IdleConnections()
{
    constexpr int kConnections = 1000;
    const long before = ResidentKilobytes();
    ConnectionConfig config = BenchConfig();
    config.PingTimeout = 500;
    VirtualUserHost server(HostTopology(config, kConnections), GlobalConfig());
    server.Open("127.0.0.1", 0);
    const long serverOnly = ResidentKilobytes();
    VirtualUserHost client(HostTopology(config, kConnections), GlobalConfig());
    client.Open("127.0.0.1", 0);
    uint8_t error = 0;
    for (int i = 0; i < kConnections; ++i)
        client.Connect("127.0.0.1", server.GetPort(), error);
    std::vector<uint8_t> buffer(256);
    int accepted = 0;
    const double until = Now() + 30;
    while (accepted < kConnections && Now() < until)
    {
        uint16_t id = 0;
        if (Pump(server, kConnectEvent, id, buffer, 2))
            ++accepted;
        Pump(client, kConnectEvent, id, buffer, 0);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long after = ResidentKilobytes();
    std::printf("1,000 idle connections: %d accepted; server host %.1f MB with its slots, both hosts and all connections %.1f MB (goal: one host under 100 MB)\n",
        accepted, (serverOnly - before) / 1024.0, (after - before) / 1024.0);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
}

int main()
{
    enet_initialize();
    // First, while the heap holds nothing freed by the rounds that would hide the growth.
    IdleConnections();
    // Sequenced and unordered, each with a thread per host and with one thread for both.
    const char* const kinds[] = {"sequenced, thread per host", "unordered, thread per host", "sequenced, one thread", "unordered, one thread"};
    std::vector<double> rates[4], trips[4], enetRates, enetTrips;
    for (int round = 0; round < kRounds; ++round)
    {
        for (int kind = 0; kind < 4; ++kind)
        {
            const Result ours = Ours(uint8_t(kind % 2), kind >= 2);
            rates[kind].push_back(ours.rate);
            trips[kind].push_back(ours.roundTripUs);
            std::printf("round %d: ours %-28s %9.0f msg/s (%d resent) %7.1f us; %d echoes over 1 ms, their packets sent by user %d, arrival %d, "
                        "send timer %d, ack timer %d, resend timer %d\n",
                round, kinds[kind], ours.rate, int(ours.resends), ours.roundTripUs, ours.slowEchoes, int(ours.slowSentBy[VirtualUserHost::kSentForUser]),
                int(ours.slowSentBy[VirtualUserHost::kSentOnArrival]), int(ours.slowSentBy[VirtualUserHost::kSentBySendTimer]),
                int(ours.slowSentBy[VirtualUserHost::kSentByAckTimer]), int(ours.slowSentBy[VirtualUserHost::kSentByResendTimer]));
        }
        const Result enet = Enet();
        enetRates.push_back(enet.rate);
        enetTrips.push_back(enet.roundTripUs);
        std::printf("round %d: ENet %-28s %9.0f msg/s %7.1f us\n", round, "", enet.rate, enet.roundTripUs);
    }
    const double enetRate = Median(enetRates), enetTrip = Median(enetTrips);
    std::printf("\n64-byte reliable messages over loopback, median of %d rounds (ENet: reliable, ordered): ENet %9.0f msg/s, round trip %7.1f us; goal 0.80\n",
        kRounds, enetRate, enetTrip);
    for (int kind = 0; kind < 4; ++kind)
        std::printf("  ours %-28s %9.0f msg/s (ratio %.3f)   round trip %7.1f us (ratio ENet / ours %.3f)\n", kinds[kind], Median(rates[kind]),
            Median(rates[kind]) / enetRate, Median(trips[kind]), enetTrip / Median(trips[kind]));
    enet_deinitialize();
    return 0;
}
