// The realtime client's two hot paths against the libraries that do the same job.
//
// 1. The type-coded serializer writing and reading back a parameter table of mixed
//    values (integers of four widths, floats, texts, a byte array, an integer array,
//    a nested table) against msgpack-c packing and unpacking the same values.
//    Ratio = msgpack time / ours. Goal: at least 0.80.
// 2. Reliable sequenced 64-byte messages client -> service -> client on 127.0.0.1,
//    200 in flight: our client and service against ENet's client and server. Both
//    sides do the same work: the message is a request with one 53-byte array, which
//    the server reads and answers with the same parameters, and the client reads the
//    answer (ours in our value format, ENet's in msgpack). Both idle the same way (a
//    50 us sleep when a pass found nothing). Each side runs for a few seconds a round
//    (a stable rate), five rounds alternating; the medians of the rates and of the
//    process CPU per 10,000 messages. Ratio = our rate / ENet's. Goal: at least 0.80.
#include "Network/Realtime/Peer/PeerFacade.h"
#include "Network/Realtime/Protocol/TypeCodedSerializer.h"
#include "Network/RealtimeService/RealtimeService.h"

#include <enet/enet.h>
#include <msgpack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

using namespace Realtime;

namespace
{
double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- 1. Values ----

ParameterTable MixedTable()
{
    auto nested = std::make_shared<KeyValueTable>();
    nested->SetItem(Value("name"), Value("Player One"));
    nested->SetItem(Value(uint8_t(255)), Value(int32_t(1500)));
    nested->SetItem(Value(uint8_t(254)), Value(true));
    std::vector<Value> ints;
    for (int32_t i = 0; i < 16; ++i)
        ints.emplace_back(i * 1000);
    ParameterTable table;
    table.Set(1, Value(uint8_t(7)));
    table.Set(2, Value(int16_t(-300)));
    table.Set(3, Value(int32_t(123456789)));
    table.Set(4, Value(int64_t(1) << 40));
    table.Set(5, Value(3.5f));
    table.Set(6, Value(2.25));
    table.Set(7, Value("a room name of some length"));
    table.Set(8, Value(Value::Bytes(64, 0xAB)));
    table.Set(9, Value(ArrayValue::Of('i', ints)));
    table.Set(10, Value(nested));
    table.Set(11, Value(false));
    table.Set(12, Value("event"));
    return table;
}

size_t OursValues(int rounds)
{
    const ParameterTable table = MixedTable();
    TypeCodedSerializer serializer;
    ByteStream stream(256);
    size_t check = 0;
    for (int r = 0; r < rounds; ++r)
    {
        stream.SetLength(0);
        stream.SetPosition(0);
        serializer.WriteParameterTable(stream, &table);
        stream.SetPosition(0);
        const ParameterTable back = serializer.ReadParameterTable(stream);
        check += back.Count();
    }
    return check;
}

size_t MsgpackValues(int rounds)
{
    msgpack_sbuffer buffer;
    msgpack_sbuffer_init(&buffer);
    msgpack_packer packer;
    msgpack_packer_init(&packer, &buffer, msgpack_sbuffer_write);
    const unsigned char bytes[64] = {0xAB};
    size_t check = 0;
    msgpack_unpacked unpacked;
    msgpack_unpacked_init(&unpacked);
    for (int r = 0; r < rounds; ++r)
    {
        msgpack_sbuffer_clear(&buffer);
        msgpack_pack_map(&packer, 12);
        msgpack_pack_uint8(&packer, 1), msgpack_pack_uint8(&packer, 7);
        msgpack_pack_uint8(&packer, 2), msgpack_pack_int16(&packer, -300);
        msgpack_pack_uint8(&packer, 3), msgpack_pack_int32(&packer, 123456789);
        msgpack_pack_uint8(&packer, 4), msgpack_pack_int64(&packer, int64_t(1) << 40);
        msgpack_pack_uint8(&packer, 5), msgpack_pack_float(&packer, 3.5f);
        msgpack_pack_uint8(&packer, 6), msgpack_pack_double(&packer, 2.25);
        msgpack_pack_uint8(&packer, 7), msgpack_pack_str_with_body(&packer, "a room name of some length", 26);
        msgpack_pack_uint8(&packer, 8), msgpack_pack_bin_with_body(&packer, bytes, 64);
        msgpack_pack_uint8(&packer, 9);
        msgpack_pack_array(&packer, 16);
        for (int32_t i = 0; i < 16; ++i)
            msgpack_pack_int32(&packer, i * 1000);
        msgpack_pack_uint8(&packer, 10);
        msgpack_pack_map(&packer, 3);
        msgpack_pack_str_with_body(&packer, "name", 4), msgpack_pack_str_with_body(&packer, "Player One", 10);
        msgpack_pack_uint8(&packer, 255), msgpack_pack_int32(&packer, 1500);
        msgpack_pack_uint8(&packer, 254), msgpack_pack_true(&packer);
        msgpack_pack_uint8(&packer, 11), msgpack_pack_false(&packer);
        msgpack_pack_uint8(&packer, 12), msgpack_pack_str_with_body(&packer, "event", 5);
        size_t offset = 0;
        if (msgpack_unpack_next(&unpacked, buffer.data, buffer.size, &offset) == MSGPACK_UNPACK_SUCCESS)
            check += unpacked.data.via.map.size;
    }
    msgpack_unpacked_destroy(&unpacked);
    msgpack_sbuffer_destroy(&buffer);
    return check;
}

// ---- 2. Reliable messages ----

constexpr int kInFlight = 200;
// A round runs this long after its warm-up.
constexpr double kRoundSeconds = 3.0;
constexpr int kRounds = 5;

struct EchoClient : PeerListener
{
    PeerFacade facade{TransportProtocol::ReliableUdp};
    int answered = 0;
    bool connected = false;
    EchoClient() { facade.Listener = this; }
    void DebugOutput(PeerDebugLevel, const std::string&) override {}
    void OperationAnswered(const OpResponse&) override { ++answered; }
    void StatusReported(int32_t code) override { connected = connected || code == PeerStatus::Connected; }
    void EventArrived(const EventRecord&) override {}
};

struct RunResult
{
    double seconds = 0, cpuSeconds = 0;
    int messages = 0;
    double Rate() const { return seconds > 0 ? messages / seconds : 0; }
    double CpuPer10k() const { return messages > 0 ? cpuSeconds / messages * 1e4 * 1e3 : 0; }
};

// A warm-up second, then the measured round: Running says whether to go on, and at the
// end of the warm-up takes the count of answers the round starts from.
struct RoundClock
{
    double start = Now(), cpuStart = ProcessCpuSeconds();
    bool warm = false;
    int from = 0;
    bool Running(int answered)
    {
        if (!warm && Now() - start >= 1.0)
        {
            warm = true;
            start = Now();
            cpuStart = ProcessCpuSeconds();
            from = answered;
        }
        return !warm || Now() - start < kRoundSeconds;
    }
    RunResult Result(int answered) const { return RunResult{Now() - start, ProcessCpuSeconds() - cpuStart, answered - from}; }
};

// The ENet side's request and answer: a map of one 53-byte array, read on arrival.
std::vector<uint8_t> PackRequest(const unsigned char* bytes, size_t count)
{
    msgpack_sbuffer buffer;
    msgpack_sbuffer_init(&buffer);
    msgpack_packer packer;
    msgpack_packer_init(&packer, &buffer, msgpack_sbuffer_write);
    msgpack_pack_map(&packer, 1);
    msgpack_pack_uint8(&packer, 1);
    msgpack_pack_bin_with_body(&packer, bytes, count);
    std::vector<uint8_t> out(buffer.data, buffer.data + buffer.size);
    msgpack_sbuffer_destroy(&buffer);
    return out;
}

// The array of a request or answer, or none when it does not read.
bool UnpackArray(const uint8_t* data, size_t size, std::vector<uint8_t>& array)
{
    msgpack_unpacked unpacked;
    msgpack_unpacked_init(&unpacked);
    size_t offset = 0;
    bool ok = msgpack_unpack_next(&unpacked, reinterpret_cast<const char*>(data), size, &offset) == MSGPACK_UNPACK_SUCCESS &&
              unpacked.data.type == MSGPACK_OBJECT_MAP && unpacked.data.via.map.size == 1 &&
              unpacked.data.via.map.ptr[0].val.type == MSGPACK_OBJECT_BIN;
    if (ok)
    {
        const msgpack_object_bin& bin = unpacked.data.via.map.ptr[0].val.via.bin;
        array.assign(reinterpret_cast<const uint8_t*>(bin.ptr), reinterpret_cast<const uint8_t*>(bin.ptr) + bin.size);
    }
    msgpack_unpacked_destroy(&unpacked);
    return ok;
}

RunResult OursMessages()
{
    RealtimeService::ServiceSettings settings;
    settings.tcp = false;
    RealtimeService::Service service(settings);
    service.Start();
    EchoClient client;
    client.facade.Connect("127.0.0.1:" + std::to_string(service.Port()), "bench");
    const double connectDeadline = Now() + 5;
    while (!client.connected && Now() < connectDeadline)
    {
        client.facade.DispatchIncoming();
        client.facade.SendOutgoing();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    // Operation code, one byte array: 2 + 1 + 2 + 1 + 1 + 4 + 53 = 64 bytes of message.
    ParameterTable params{{1, Value(Value::Bytes(53, 0x42))}};
    RoundClock round;
    int sent = 0;
    while (round.Running(client.answered))
    {
        while (sent - client.answered < kInFlight)
        {
            client.facade.SendOperation(10, &params, true);
            ++sent;
        }
        bool busy = false;
        while (client.facade.SendOutgoing())
            busy = true;
        const int before = client.answered;
        while (client.facade.DispatchIncoming())
        {
        }
        busy = busy || client.answered != before;
        if (!busy)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const RunResult result = round.Result(client.answered);
    client.facade.Disconnect();
    service.Stop();
    return result;
}

RunResult EnetMessages()
{
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 0;
    ENetHost* server = enet_host_create(&address, 4, 1, 0, 0);
    ENetAddress bound{};
    enet_socket_get_address(server->socket, &bound);
    std::atomic<bool> running{true};
    std::thread serverThread([&] {
        // The echo side idles as our service does: a short wait for the socket.
        while (running.load())
        {
            ENetEvent event;
            std::vector<uint8_t> array;
            while (enet_host_service(server, &event, 2) > 0)
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    // Read the request and answer with its parameters, as our service does.
                    if (UnpackArray(event.packet->data, event.packet->dataLength, array))
                    {
                        const std::vector<uint8_t> answer = PackRequest(array.data(), array.size());
                        enet_peer_send(event.peer, 0, enet_packet_create(answer.data(), answer.size(), ENET_PACKET_FLAG_RELIABLE));
                    }
                    enet_packet_destroy(event.packet);
                }
            enet_host_flush(server);
        }
    });
    ENetHost* clientHost = enet_host_create(nullptr, 1, 1, 0, 0);
    ENetAddress to{};
    enet_address_set_host(&to, "127.0.0.1");
    to.port = bound.port;
    ENetPeer* peer = enet_host_connect(clientHost, &to, 1, 0);
    bool connected = false;
    const double connectDeadline = Now() + 5;
    while (!connected && Now() < connectDeadline)
    {
        ENetEvent event;
        if (enet_host_service(clientHost, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
            connected = true;
    }
    unsigned char array[53];
    std::memset(array, 0x42, sizeof(array));
    int sent = 0, answered = 0;
    std::vector<uint8_t> back;
    RoundClock round;
    while (round.Running(answered))
    {
        while (sent - answered < kInFlight)
        {
            const std::vector<uint8_t> request = PackRequest(array, sizeof(array));
            enet_peer_send(peer, 0, enet_packet_create(request.data(), request.size(), ENET_PACKET_FLAG_RELIABLE));
            ++sent;
        }
        bool busy = false;
        ENetEvent event;
        while (enet_host_service(clientHost, &event, 0) > 0)
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                answered += UnpackArray(event.packet->data, event.packet->dataLength, back) ? 1 : 0;
                busy = true;
                enet_packet_destroy(event.packet);
            }
        enet_host_flush(clientHost);
        if (!busy)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const RunResult result = round.Result(answered);
    enet_peer_disconnect_now(peer, 0);
    running = false;
    serverThread.join();
    enet_host_destroy(clientHost);
    enet_host_destroy(server);
    return result;
}
}

// "values" or "messages" runs that part alone; "ours" or "enet" one side of the
// messages (for counting a side's instructions under a profiler).
int main(int argc, char** argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    enet_initialize();
    if (only == "ours" || only == "enet")
    {
        const RunResult run = only == "ours" ? OursMessages() : EnetMessages();
        std::printf("%s: %d messages in %.3f s\n", only.c_str(), run.messages, run.seconds);
        enet_deinitialize();
        return 0;
    }
    const int rounds = only == "messages" ? 0 : 200000;
    OursValues(1000);
    MsgpackValues(1000);
    double t = Now();
    const size_t oursCheck = OursValues(rounds);
    const double ours = Now() - t;
    t = Now();
    const size_t msgpackCheck = MsgpackValues(rounds);
    const double msgpack = Now() - t;
    if (rounds > 0)
    {
        std::printf("Mixed table written and read back, %d rounds (ratio = msgpack time / ours; goal 0.80)\n", rounds);
        std::printf("  ours %8.1f ns/round   msgpack-c %8.1f ns/round   ratio %.3f   (%zu/%zu entries)\n", ours / rounds * 1e9,
            msgpack / rounds * 1e9, msgpack / ours, oursCheck / rounds, msgpackCheck / rounds);
    }

    if (only == "values")
    {
        enet_deinitialize();
        return 0;
    }
    // Rounds alternate so that a change in the machine's load falls on both sides.
    std::vector<double> ourRates, enetRates, ourCpu, enetCpu;
    for (int round = 0; round < kRounds; ++round)
    {
        const RunResult our = OursMessages();
        const RunResult enet = EnetMessages();
        ourRates.push_back(our.Rate());
        enetRates.push_back(enet.Rate());
        ourCpu.push_back(our.CpuPer10k());
        enetCpu.push_back(enet.CpuPer10k());
        std::printf("  round %d: ours %9.0f msg/s   ENet %9.0f msg/s\n", round + 1, our.Rate(), enet.Rate());
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const double ourRate = median(ourRates), enetRate = median(enetRates);
    std::printf("Reliable sequenced 64-byte requests and answers client -> service -> client on loopback, %d in flight, %d rounds of "
                "%.0f s a side (medians)\n",
        kInFlight, kRounds, kRoundSeconds);
    std::printf("  ours %9.0f msg/s, %6.1f ms CPU per 10,000   ENet %9.0f msg/s, %6.1f ms CPU per 10,000   rate ratio %.3f (goal 0.80)\n",
        ourRate, median(ourCpu), enetRate, median(enetCpu), ourRate / enetRate);
    enet_deinitialize();
    return 0;
}
