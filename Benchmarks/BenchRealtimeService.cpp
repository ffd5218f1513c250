// Our realtime service under many clients, as an operator would load it: the service is
// its own process (sedge-realtimeserver with the room roles, on the cores given), the
// clients are this process (on its own cores). Each client goes through the name, master
// and game servers (keys agreed, tokens encrypted) into a room of two, then raises an
// event ten times a second that the service relays to the other player. For each count
// of clients the service runs with one worker (the baseline: one thread held everything)
// and with the workers asked for; the figures are the relay latency (send to arrival at
// the other client: p50, p99, worst), events lost, the service's memory per idle client
// and how much of it is returned once the clients leave.
//
//   BenchRealtimeService --server build/bench/sedge-realtimeserver [--server-cores 11-14]
//       [--workers 4] [--clients 1000,2000,4000] [--seconds 10] [--threads 8]
//
// Goal: p99 under 20 ms at 4,000 clients with 4 workers. Ratio = clients the workers hold
// within the goal / clients one worker holds.
#include "Network/Realtime/Peer/PeerFacade.h"
#include "Network/Realtime/Peer/TransportPeerBase.h"
#include "Network/Realtime/Sockets/SocketTransport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Realtime;

namespace
{
int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr uint8_t kEventCode = 5;

// A client's UDP socket read by the thread that runs the client (through its epoll set)
// instead of a thread of its own: thousands of clients in one process, without thousands
// of threads between a datagram and its reading.
class PolledUdpLink : public SocketTransportBase
{
public:
    PolledUdpLink(TransportPeerBase& peer, int epollFd, bool* arrived)
        : SocketTransportBase(peer)
        , m_Epoll(epollFd)
        , m_Arrived(arrived)
    {
    }
    ~PolledUdpLink() override { Close(); }
    bool Connect() override
    {
        if (!SocketTransportBase::Connect())
            return false;
        m_Fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(m_Address.port);
        inet_pton(AF_INET, m_Address.host.c_str(), &to.sin_addr);
        if (m_Fd < 0 || ::connect(m_Fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0)
            return false;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.ptr = this;
        ::epoll_ctl(m_Epoll, EPOLL_CTL_ADD, m_Fd, &event);
        m_State = SocketState::Connected;
        m_Peer.OnLinkUp();
        return true;
    }
    bool Disconnect() override
    {
        Close();
        m_State = SocketState::Disconnected;
        return true;
    }
    SendOutcome Send(const uint8_t* data, int32_t length) override
    {
        if (!Connected())
            return SendOutcome::NotConnected;
        return ::send(m_Fd, data, static_cast<size_t>(length), MSG_DONTWAIT) >= 0 ? SendOutcome::Sent : SendOutcome::Failed;
    }
    void Drain()
    {
        uint8_t buffer[2048];
        for (;;)
        {
            const ssize_t got = ::recv(m_Fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (got <= 0)
                break;
            DeliverReceived(buffer, static_cast<int32_t>(got), true);
            *m_Arrived = true;
        }
    }

private:
    void Close()
    {
        if (m_Fd < 0)
            return;
        ::epoll_ctl(m_Epoll, EPOLL_CTL_DEL, m_Fd, nullptr);
        ::close(m_Fd);
        m_Fd = -1;
    }
    int m_Epoll;
    bool* m_Arrived;
    int m_Fd = -1;
};

// One client: its facade and where it is on its way into the room.
struct BenchClient : PeerListener
{
    enum class Stage
    {
        NameConnect,
        NameAuth,
        MasterConnect,
        MasterAuth,
        MasterJoin,
        GameConnect,
        GameAuth,
        GameJoin,
        InRoom,
        Failed,
    };
    PeerFacade facade{TransportProtocol::ReliableUdp};
    std::string address;
    std::string user;
    std::string room;
    Stage stage = Stage::NameConnect;
    bool connected = false, keyed = false, answered = false;
    int16_t answerCode = 0;
    std::string token;
    int64_t nextSend = 0;
    int step = 0;
    int64_t stageSince = 0;
    // A datagram for it was read since its last pass.
    bool arrived = false;
    int64_t sent = 0, received = 0;
    std::vector<int32_t>* latencies = nullptr;
    // The measured window: events sent in it are counted, wherever they arrive.
    const std::atomic<int64_t>* windowFrom = nullptr;
    const std::atomic<int64_t>* windowTo = nullptr;

    void DebugOutput(PeerDebugLevel, const std::string&) override {}
    void OperationAnswered(const OpResponse& response) override
    {
        answered = true;
        answerCode = response.AnswerCode;
        if (const auto* t = response.Params.Get(221).TryGet<std::string>())
            token = *t;
    }
    void StatusReported(int32_t status) override
    {
        connected = connected || status == PeerStatus::Connected;
        keyed = keyed || status == PeerStatus::EncryptionReady;
    }
    void EventArrived(const EventRecord& event) override
    {
        if (event.EventCode != kEventCode)
            return;
        const auto* at = event.Params.Get(245).TryGet<int64_t>();
        if (!at)
            return;
        if (*at >= windowFrom->load() && *at < windowTo->load())
        {
            ++received;
            latencies->push_back(static_cast<int32_t>((NowNs() - *at) / 1000));
        }
    }

    void Ask(uint8_t code, const ParameterTable& params)
    {
        answered = false;
        facade.SendOperation(code, &params, true, 0, true);
    }
    void Reconnect(int64_t now)
    {
        if (facade.GetPeerState() != PeerConnectionState::Offline)
            facade.Disconnect();
        connected = keyed = false;
        step = 0;
        stageSince = now;
        facade.Connect(address, "bench");
    }
    void MoveTo(Stage next, int64_t now)
    {
        stage = next;
        step = 0;
        stageSince = now;
    }

    // One step of the way in: connect, agree a key, authenticate (with the name server's
    // token at the master, the room's at the game server), join (made if missing).
    void Advance(int64_t now)
    {
        if (stage != Stage::InRoom && stageSince != 0 && now - stageSince > int64_t(20e9))
        {
            stage = Stage::Failed;
            return;
        }
        switch (stage)
        {
            case Stage::NameConnect:
                Reconnect(now);
                stage = Stage::NameAuth;
                break;
            case Stage::NameAuth:
            case Stage::MasterAuth:
            case Stage::GameAuth:
                if (step == 0 && connected)
                {
                    facade.StartEncryption();
                    step = 1;
                }
                else if (step == 1 && keyed)
                {
                    if (stage == Stage::NameAuth)
                        Ask(230, ParameterTable{{224, Value("bench")}, {225, Value(user)}});
                    else
                        Ask(230, ParameterTable{{221, Value(token)}});
                    step = 2;
                }
                else if (step == 2 && answered)
                {
                    if (answerCode != 0)
                        stage = Stage::Failed;
                    else if (stage == Stage::NameAuth)
                    {
                        Reconnect(now);
                        stage = Stage::MasterAuth;
                    }
                    else
                        MoveTo(stage == Stage::MasterAuth ? Stage::MasterJoin : Stage::GameJoin, now);
                }
                break;
            case Stage::MasterJoin:
            case Stage::GameJoin:
                if (step == 0)
                {
                    Ask(226, ParameterTable{{255, Value(room)}, {215, Value(uint8_t(1))}});
                    step = 1;
                }
                else if (answered)
                {
                    if (answerCode != 0)
                        stage = Stage::Failed;
                    else if (stage == Stage::MasterJoin)
                    {
                        Reconnect(now);
                        stage = Stage::GameAuth;
                    }
                    else
                        MoveTo(Stage::InRoom, now);
                }
                break;
            default: break;
        }
    }
};

// A slice of the clients, run by one thread.
struct Runner
{
    std::vector<BenchClient*> clients;
    std::vector<int32_t> latencies;
    std::thread thread;
    int epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    ~Runner() { ::close(epollFd); }
};

struct Level
{
    int clients = 0;
    int workers = 0;
    int inRoom = 0;
    double p50 = 0, p99 = 0, worst = 0;
    int64_t sent = 0, received = 0;
    double idleKb = 0, returned = 0;
    double serviceCores = 0, clientCores = 0;
    double seconds = 0;
};

long RssKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// The CPU seconds the process has used (user and system).
double CpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    // After the name: state, then 10 fields before utime and stime.
    for (int i = 0; i < 11 && fields >> field; ++i)
    {
    }
    fields >> user >> system;
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// The service in its own process on its cores; its port, from its first line.
pid_t StartService(const std::string& program, const std::string& cores, int workers, int clients, uint16_t& port)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0)
    {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        const std::string w = std::to_string(workers), cap = std::to_string(clients * 2 + 256);
        execlp("taskset", "taskset", "-c", cores.c_str(), program.c_str(), "--bind", "127.0.0.1", "--port", "0", "--quiet", "--app-id",
            "bench", "--workers", w.c_str(), "--max-sessions", cap.c_str(), "--max-per-address", "0", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    FILE* in = fdopen(out[0], "r");
    char line[256];
    port = 0;
    while (port == 0 && std::fgets(line, sizeof(line), in))
    {
        unsigned value = 0;
        if (std::sscanf(line, "sedge-realtimeserver listening on 127.0.0.1 udp port %u", &value) == 1)
            port = static_cast<uint16_t>(value);
    }
    // The rest of its output is not read: it prints nothing more until it stops.
    return pid;
}

void StopService(pid_t pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

double Percentile(std::vector<int32_t>& values, double p)
{
    if (values.empty())
        return 0;
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * double(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
    return values[at] / 1000.0;
}

Level RunLevel(const std::string& program, const std::string& cores, int workers, int count, int threads, double seconds)
{
    Level level;
    level.clients = count;
    level.workers = workers;
    uint16_t port = 0;
    const pid_t service = StartService(program, cores, workers, count, port);
    if (service <= 0 || port == 0)
    {
        std::fprintf(stderr, "the service did not start\n");
        return level;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long rssStart = RssKb(service);
    std::vector<std::unique_ptr<BenchClient>> clients;
    for (int i = 0; i < count; ++i)
    {
        auto client = std::make_unique<BenchClient>();
        client->facade.Listener = client.get();
        client->address = "127.0.0.1:" + std::to_string(port);
        client->user = "u" + std::to_string(i);
        client->room = "r" + std::to_string(i / 2);
        clients.push_back(std::move(client));
    }
    std::vector<Runner> runners(static_cast<size_t>(threads));
    for (int i = 0; i < count; ++i)
    {
        Runner& runner = runners[static_cast<size_t>(i % threads)];
        BenchClient* client = clients[static_cast<size_t>(i)].get();
        runner.clients.push_back(client);
        const int epollFd = runner.epollFd;
        client->facade.SocketKinds[TransportProtocol::ReliableUdp] = [epollFd, client](TransportPeerBase& peer) -> std::unique_ptr<SocketTransportBase> {
            return std::make_unique<PolledUdpLink>(peer, epollFd, &client->arrived);
        };
    }
    std::atomic<int> phase{0}; // 0 joining, 1 idle, 2 sending, 4 leaving, 5 done
    std::atomic<int64_t> windowFrom{INT64_MAX}, windowTo{INT64_MAX};
    for (auto& client : clients)
    {
        client->windowFrom = &windowFrom;
        client->windowTo = &windowTo;
    }
    for (Runner& runner : runners)
    {
        for (BenchClient* client : runner.clients)
            client->latencies = &runner.latencies;
        runner.thread = std::thread([&runner, &phase, &windowFrom, &windowTo] {
            // At most this many of the thread's clients on their way in at once.
            constexpr size_t kJoining = 24;
            epoll_event ready[256];
            bool idle = false;
            int64_t nextSweep = 0;
            while (phase.load() < 5)
            {
                // What arrived, waiting up to a millisecond when the last pass found nothing.
                const int got = ::epoll_wait(runner.epollFd, ready, 256, idle ? 1 : 0);
                for (int i = 0; i < got; ++i)
                    static_cast<PolledUdpLink*>(ready[i].data.ptr)->Drain();
                const int64_t now = NowNs();
                const int current = phase.load();
                size_t joining = 0;
                bool busy = false;
                // A client runs its passes when something arrived for it, it sends, it is on its
                // way in or out, and every 10 ms (acknowledgements, resends, keep-alives).
                const bool sweep = now >= nextSweep;
                if (sweep)
                    nextSweep = now + 10'000'000;
                for (BenchClient* client : runner.clients)
                {
                    bool active = sweep || client->arrived;
                    client->arrived = false;
                    if (client->stage != BenchClient::Stage::InRoom && client->stage != BenchClient::Stage::Failed && current == 0 &&
                        joining < kJoining)
                    {
                        ++joining;
                        client->Advance(now);
                        active = true;
                    }
                    if (client->stage == BenchClient::Stage::InRoom && current == 2 && now >= client->nextSend)
                    {
                        // Ten a second, each client on its own phase of the 100 ms.
                        client->nextSend += 100'000'000;
                        const int64_t at = NowNs();
                        ParameterTable params{{244, Value(kEventCode)}, {245, Value(at)}};
                        client->facade.SendOperation(253, &params, true);
                        if (at >= windowFrom.load() && at < windowTo.load())
                            ++client->sent;
                        active = true;
                    }
                    if (current == 4 && client->facade.GetPeerState() != PeerConnectionState::Offline)
                    {
                        client->facade.Disconnect();
                        active = true;
                    }
                    if (!active)
                        continue;
                    while (client->facade.SendOutgoing())
                        busy = true;
                    for (int i = 0; i < 64 && client->facade.DispatchIncoming(); ++i)
                        busy = true;
                }
                idle = !busy;
            }
        });
    }
    // Into the rooms (bounded), then a moment idle for the memory figure.
    const int64_t joinDeadline = NowNs() + int64_t(120e9);
    int inRoom = 0, failed = 0;
    while (NowNs() < joinDeadline)
    {
        inRoom = failed = 0;
        for (const auto& client : clients)
        {
            inRoom += client->stage == BenchClient::Stage::InRoom;
            failed += client->stage == BenchClient::Stage::Failed;
        }
        if (inRoom + failed == count)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    level.inRoom = inRoom;
    phase = 1;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long rssIdle = RssKb(service);
    // The clients' phases spread over the first 100 ms, then the measured window.
    for (size_t i = 0; i < clients.size(); ++i)
        clients[i]->nextSend = NowNs() + static_cast<int64_t>(i % 100) * 1'000'000;
    phase = 2;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const int64_t from = NowNs();
    windowTo = from + static_cast<int64_t>(seconds * 1e9);
    windowFrom = from;
    const double cpuFrom = CpuSeconds(service), ownFrom = CpuSeconds(getpid());
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    level.serviceCores = (CpuSeconds(service) - cpuFrom) / seconds;
    level.clientCores = (CpuSeconds(getpid()) - ownFrom) / seconds;
    level.seconds = seconds;
    // The events of the window still on their way arrive, then everyone leaves.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    phase = 4;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long rssAfter = RssKb(service);
    phase = 5;
    for (Runner& runner : runners)
        runner.thread.join();
    std::vector<int32_t> all;
    for (Runner& runner : runners)
        all.insert(all.end(), runner.latencies.begin(), runner.latencies.end());
    for (const auto& client : clients)
        level.sent += client->sent;
    level.received = static_cast<int64_t>(all.size());
    level.p50 = Percentile(all, 0.50);
    level.p99 = Percentile(all, 0.99);
    level.worst = all.empty() ? 0 : *std::max_element(all.begin(), all.end()) / 1000.0;
    level.idleKb = inRoom > 0 ? double(rssIdle - rssStart) / inRoom : 0;
    level.returned = rssIdle > rssStart ? double(rssIdle - rssAfter) / double(rssIdle - rssStart) : 0;
    std::printf("    %5d clients, %d worker%s: %5d in rooms; relay p50 %6.2f ms  p99 %7.2f ms  worst %7.1f ms; %lld sent, %lld arrived "
                "(%.2f%% missing); service %.2f cores, clients %.2f; %ld KB at start, %.1f KB per idle client, %.0f%% returned after they left\n",
        count, workers, workers == 1 ? " " : "s", inRoom, level.p50, level.p99, level.worst, static_cast<long long>(level.sent),
        static_cast<long long>(level.received), level.sent > 0 ? 100.0 * double(level.sent - level.received) / double(level.sent) : 0.0,
        level.serviceCores, level.clientCores, rssStart, level.idleKb, level.returned * 100);
    std::fflush(stdout);
    clients.clear();
    StopService(service);
    return level;
}
}

int main(int argc, char** argv)
{
    std::string program, cores = "11-14";
    int workers = 4, threads = 8;
    double seconds = 10;
    bool baseline = true;
    std::vector<int> counts{1000, 2000, 4000};
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--server" && i + 1 < argc)
            program = argv[++i];
        else if (arg == "--server-cores" && i + 1 < argc)
            cores = argv[++i];
        else if (arg == "--workers" && i + 1 < argc)
            workers = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--threads" && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--no-baseline")
            baseline = false;
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (arg == "--clients" && i + 1 < argc)
        {
            counts.clear();
            std::stringstream list(argv[++i]);
            std::string item;
            while (std::getline(list, item, ','))
                counts.push_back(std::max(2, std::atoi(item.c_str())));
        }
        else
        {
            std::fprintf(stderr, "usage: %s --server PROGRAM [--server-cores LIST] [--workers N] [--clients A,B,...] [--seconds S] [--threads N]\n",
                argv[0]);
            return 2;
        }
    }
    if (program.empty())
    {
        std::fprintf(stderr, "the service program (--server) is needed\n");
        return 2;
    }
    std::printf("Room events relayed by our service at 10 a second per client (service on cores %s, goal: p99 under 20 ms)\n",
        cores.c_str());
    int heldOne = 0, heldMany = 0;
    for (int count : counts)
    {
        const Level one = baseline ? RunLevel(program, cores, 1, count, threads, seconds) : Level{};
        const Level many = RunLevel(program, cores, workers, count, threads, seconds);
        const auto holds = [](const Level& level) {
            return level.inRoom == level.clients && level.p99 < 20.0 && level.sent > 0 &&
                   double(level.sent - level.received) / double(level.sent) < 0.001;
        };
        if (holds(one))
            heldOne = std::max(heldOne, count);
        if (holds(many))
            heldMany = std::max(heldMany, count);
    }
    std::printf("  clients held within the goal: %d with one worker, %d with %d workers; ratio %.2f\n", heldOne, heldMany, workers,
        heldOne > 0 ? double(heldMany) / heldOne : 0.0);
    return 0;
}
