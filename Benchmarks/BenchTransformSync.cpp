// Transform synchronisation of 1,000 objects at 20 sends per second (send
// interval 0.05 s, 60 frames per simulated second), against sending the raw
// transforms at the same rate, in one run. Ours per frame: each object's
// change detection (its fixed step) and the server's state update pass as its
// frame update runs it (the clock read once, then each identity's dirty check,
// the component's payload, the frame to the object's observers); the raw
// baseline per frame: on a send frame, each transform's position and rotation
// (7 floats) and object id in a frame of their own, delivered as ours is.
// Moving the objects is the game's work and is not timed.
// Two tables, the same three cases in each, both sides delivering the same way:
// - "the sync's own work": the one observer counts the bytes it is handed and
//   sends nothing (frames back to back, the calling thread's CPU time).
// - "real delivery": the one observer is the server-side connection of a
//   listening server (the engine's transport, 127.0.0.1, ephemeral port) to one
//   client in a child process of this program (so none of the client's
//   receiving, its transport thread's included, is counted). Frames come at the
//   simulated rate in real time (a listening server's 60 a second), each one the
//   server's frame update (the transport's events, each connection's channel
//   flush as its delay says) and then the sends: the frames go into the
//   connection's channel buffer (ours by the sole observer's packet append, the
//   raw baseline by the same step), whole packets to the transport. The server's
//   CPU per frame is the main thread's over the timed part plus every other
//   thread's (the transport's "VNET" thread sending the datagrams) over the whole
//   run. Each side's bytes and packets are counted where the server hands them
//   to the transport and where the client takes them; a packet missing at the
//   client is reported as lost.
// The client runs on the last processor the program may use, the server on the
// others.
// A third table splits the real delivery's figure: each side's own work at the
// same pace in real time (to the counting observer: what sleeping between frames
// does to the caches is the same in both), the rest of the main thread's timed
// part, and the other threads; and the transport thread's CPU per frame while
// the client is connected and nothing is sent.
// Ratios: CPU per frame ours / raw (goal: at most 1.5) and bytes per second
// (goal: fewer than raw).
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Platform/ScriptRuntime/ScriptRuntime.h"

#include "Benchmarks/BenchSummary.h"
#include "Modules/VNET/ScriptBindings/Tests/LoopbackPort.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/NetworkingModule/ChannelBuffer.h"
#include "ScriptAPI/NetworkingModule/DirtyStateFrame.h"
#include "ScriptAPI/NetworkingModule/NetworkConnection.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkMessages.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/NetworkingModule/NetworkServerState.h"
#include "ScriptAPI/NetworkingModule/NetworkTransform.h"
#include "ScriptAPI/NetworkingModule/NetworkTransportInterface.h"
#include "ScriptAPI/NetworkingModule/NetworkWriter.h"
#include "ScriptAPI/NetworkingModule/NetworkingModule.h"
#include "ScriptAPI/VNETModule/NetworkTransport.h"
#include "ScriptAPI/VNETModule/TransportConfiguration.h"
#include "ScriptAPI/VNETModule/VNETModule.h"

namespace
{
namespace S = SedgeEngine;
namespace N = SedgeEngine::Networking;

constexpr int kObjects = 1000;
constexpr float kFrame = 1.0f / 60.0f;
constexpr int kFramesPerSend = 3;
// Just below 3 frames, so the float clock's rounding cannot make a send wait a fourth frame.
constexpr float kSendInterval = 0.049f;
// The channel the component sends on, and the raw baseline with it.
constexpr int32_t kChannel = 1;
// The transport's pacing opened up (its default, 150,000 bytes a second, is a
// fifth of what the raw baseline sends), so every frame is delivered on both sides.
constexpr uint32_t kBandwidth = 0xFFFFFFFu;
constexpr char kClientFlag[] = "--transform-sync-client";

// The simulated clock the component and the identity read.
float s_Now = 1;
float Now() { return s_Now; }

// The one ready observer: counts what reaches it.
struct Counter : N::NetworkConnection
{
    int64_t m_Bytes = 0;
    bool SendBytes(Bytes*, int32_t count, int32_t) override
    {
        m_Bytes += count;
        return true;
    }
};

// Script arrays held by a static, so the collector sees them.
struct Setup
{
    sr::Array<N::NetworkIdentity*>* identities = nullptr;
    sr::Array<N::NetworkTransform*>* syncs = nullptr;
    sr::Array<S::Transform*>* transforms = nullptr;
    Counter* observer = nullptr;
};

// The engine's transport, counting the packets and bytes handed to it on the sync's channel.
struct CountingTransport : N::DefaultNetworkTransport
{
    static inline int64_t s_Packets = 0;
    static inline int64_t s_Bytes = 0;
    bool Send(int32_t hostId, int32_t connectionId, int32_t channelId, Bytes* buffer, int32_t size, sr::Out<uint8_t> error) override
    {
        if (channelId == kChannel)
        {
            ++s_Packets;
            s_Bytes += size;
        }
        return N::DefaultNetworkTransport::Send(hostId, connectionId, channelId, buffer, size, error);
    }
};

void Register(sr::Image* image)
{
    sr::DefineClass<Counter, N::NetworkConnection>(image, "BenchTransformSync", "Counter");
    sr::DefineClass<CountingTransport, N::DefaultNetworkTransport>(image, "BenchTransformSync", "CountingTransport");
}

// The scripting start both processes make.
void StartScripting()
{
    StartScriptingWithTestAssembly("BenchTransformSync.dll", &Register);
    UseTestAssemblies({"BenchTransformSync.dll", S::kNetworkingModuleAssembly});
    if (sr::ClassOf<N::HostTopology>() == nullptr)
        S::RegisterVNETModule(sr::GetOrCreateImage(N::kVNETModuleAssembly));
}

// The server's channels as a listening server has them (reliable, unreliable).
N::ConnectionConfig* Channels()
{
    auto* config = sr::New<N::ConnectionConfig>();
    config->AddChannel(N::QosType::ReliableSequenced);
    config->AddChannel(N::QosType::Unreliable);
    return config;
}

// Every identity's one observer, noted by the identity as any change of its
// observers is. Set here, as showing the objects to a client would send it
// their spawns.
void Observe(sr::Array<N::NetworkIdentity*>* identities, N::NetworkConnection* observer)
{
    for (int i = 0; i < identities->get_Length(); ++i)
    {
        N::NetworkIdentity* identity = (*identities)[i];
        identity->m_Observers->Clear();
        identity->m_Observers->Add(observer);
        identity->NoteObservers();
    }
}

Setup& TheSetup()
{
    static Setup setup;
    if (setup.observer)
        return setup;
    sr::RegisterInternalCall("SedgeEngine.Time::get_time()", reinterpret_cast<const void*>(&Now));
    StartScripting();
    // Nothing is opened until a case with real delivery runs.
    N::ConnectionConfig* config = Channels();
    N::NetworkServer::Configure(config, 8);
    N::NetworkServer::s_PacketSizeLimit = config->get_PacketSize();
    N::NetworkServerState::s_Active = true;
    setup.observer = sr::New<Counter>();
    setup.observer->set_ready(true);
    setup.identities = sr::Array<N::NetworkIdentity*>::New(kObjects);
    setup.syncs = sr::Array<N::NetworkTransform*>::New(kObjects);
    setup.transforms = sr::Array<S::Transform*>::New(kObjects);
    for (int i = 0; i < kObjects; ++i)
    {
        const char* components[] = {"Transform"};
        ::GameObject& go = CreateGameObject("moving", components, 1);
        auto* identity = AddScriptForTests<N::NetworkIdentity>(go, S::kNetworkingModuleAssembly, "SedgeEngine.Networking", "NetworkIdentity");
        auto* sync = AddScriptForTests<N::NetworkTransform>(go, S::kNetworkingModuleAssembly, "SedgeEngine.Networking", "NetworkTransform");
        identity->m_ObjectId = N::NetworkObjectId{uint32_t(100 + i)};
        identity->m_OnServer = true;
        identity->m_Observers = sr::New<N::NetworkIdentity::Connections>();
        identity->m_Observers->Add(setup.observer);
        sync->m_SyncSource = N::TransformSyncSource::SyncTransform;
        sync->m_SendInterval = kSendInterval;
        S::Transform* transform = sync->get_gameObject()->get_transform();
        transform->set_position(S::Vector3{float(i), 0, 0});
        sync->Setup();
        (*setup.identities)[i] = identity;
        (*setup.syncs)[i] = sync;
        (*setup.transforms)[i] = transform;
    }
    return setup;
}

// The game moves every `stride`-th object a little along x and turns it about y.
void Move(Setup& setup, int frame, int stride)
{
    for (int i = 0; i < kObjects; i += stride)
    {
        S::Transform* transform = (*setup.transforms)[i];
        transform->set_position(S::Vector3{float(i) + 0.05f * float(frame), 0, 0});
        transform->set_rotation(S::Quaternion::Euler(0, float(frame % 360), 0));
    }
}

// The clock advances and the game moves its objects, outside the timing.
void NextFrame(benchmark::State& state, Setup& setup, int frame, int stride)
{
    state.PauseTiming();
    s_Now += kFrame;
    Move(setup, frame, stride);
    state.ResumeTiming();
}

void Report(benchmark::State& state, Setup& setup, int64_t bytesBefore, int frames)
{
    const double seconds = double(frames) * kFrame;
    state.counters["bytes_per_s"] = seconds > 0 ? double(setup.observer->m_Bytes - bytesBefore) / seconds : 0.0;
}

void SetEncoding(Setup& setup, N::SyncedRotationAxes axes, N::AngleEncoding encoding)
{
    for (int i = 0; i < kObjects; ++i)
    {
        (*setup.syncs)[i]->m_RotationAxes = axes;
        (*setup.syncs)[i]->m_AngleEncoding = encoding;
    }
}

// Ours' work of one frame.
inline void OursFrame(Setup& setup)
{
    for (int i = 0; i < kObjects; ++i)
        (*setup.syncs)[i]->FixedStep();
    // As the server's frame update does: one pass for every object of the frame.
    N::DirtyStateFrame frame(S::Time::get_time());
    for (int i = 0; i < kObjects; ++i)
        (*setup.identities)[i]->SendDirtyStateInFrame(frame);
    frame.Flush();
}

// The step ours takes once its frame is written: the sole observer's packet
// takes the frame when it has room, else the server sends it to the observers.
inline void DeliverAsOurs(N::NetworkIdentity* identity, N::NetworkWriter* writer)
{
    const N::NetworkBuffer* buffer = writer->m_Buffer;
    if (N::NetworkConnection* sole = identity->m_SoleObserver; sole != nullptr && sole->get_ready() && !writer->get_Overflowed() &&
        buffer->m_Pos <= uint32_t(N::NetworkServer::kMaxFrameBytes) && sole->AppendFrame(buffer->m_Buffer->data(), int32_t(buffer->m_Pos), kChannel))
        return;
    N::NetworkServer::BroadcastFrameToObservers(identity, writer, kChannel);
}

// The raw baseline's work of one frame; `sameStep`: delivered by ours' step
// after its frame, else by the server's send to the observers.
inline void RawFrame(Setup& setup, N::NetworkWriter* writer, int frame, bool sameStep)
{
    if (frame % kFramesPerSend != 0)
        return;
    for (int i = 0; i < kObjects; ++i)
    {
        writer->BeginMessage(N::NetworkMessageType::StateUpdate);
        writer->WriteObjectId((*setup.identities)[i]->m_ObjectId);
        S::Vector3 p;
        S::Quaternion q;
        (*setup.transforms)[i]->GetPositionAndRotation(p, q);
        writer->WriteVector3(p);
        writer->WriteSingle(q.x);
        writer->WriteSingle(q.y);
        writer->WriteSingle(q.z);
        writer->WriteSingle(q.w);
        writer->EndMessage();
        if (sameStep)
            DeliverAsOurs((*setup.identities)[i], writer);
        else
            N::NetworkServer::BroadcastFrameToObservers((*setup.identities)[i], writer, kChannel);
    }
}

N::NetworkWriter* RawWriter()
{
    static N::NetworkWriter* writer = sr::New<N::NetworkWriter>();
    return writer;
}

void Ours(benchmark::State& state, N::SyncedRotationAxes axes, N::AngleEncoding encoding, int stride)
{
    Setup& setup = TheSetup();
    SetEncoding(setup, axes, encoding);
    Observe(setup.identities, setup.observer);
    const int64_t before = setup.observer->m_Bytes;
    int frame = 0;
    for (auto _ : state)
    {
        NextFrame(state, setup, ++frame, stride);
        OursFrame(setup);
    }
    Report(state, setup, before, frame);
}

// The raw transforms, every object every send interval, in the same kind of frame.
void Raw(benchmark::State& state, int stride)
{
    Setup& setup = TheSetup();
    N::NetworkWriter* writer = RawWriter();
    Observe(setup.identities, setup.observer);
    const int64_t before = setup.observer->m_Bytes;
    int frame = 0;
    for (auto _ : state)
    {
        NextFrame(state, setup, ++frame, stride);
        RawFrame(setup, writer, frame, false);
    }
    Report(state, setup, before, frame);
}

// Real delivery.

int64_t Nanoseconds(clockid_t clock)
{
    timespec t = {};
    clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Another thread's CPU clock by its id (the kernel's per-thread clock numbering).
clockid_t ThreadClock(pid_t tid) { return clockid_t((~uint32_t(tid) << 3) | 6u); }

// The process's threads: id and name.
std::vector<std::pair<pid_t, std::string>> Threads()
{
    std::vector<std::pair<pid_t, std::string>> threads;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return threads;
    while (dirent* entry = readdir(dir))
    {
        const pid_t tid = pid_t(std::atoi(entry->d_name));
        if (tid <= 0)
            continue;
        std::string name;
        if (FILE* file = std::fopen(("/proc/self/task/" + std::to_string(tid) + "/comm").c_str(), "r"))
        {
            char text[64] = {};
            if (std::fgets(text, sizeof(text), file))
                name = text;
            std::fclose(file);
        }
        while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
            name.pop_back();
        threads.emplace_back(tid, name);
    }
    closedir(dir);
    return threads;
}

// What the client has taken on the sync's channel so far.
struct Taken
{
    long long packets = 0, bytes = 0, messages = 0, broken = 0;
};

struct Server
{
    N::NetworkConnection* connection = nullptr;
    pid_t client = -1;
    int toClient = -1, fromClient = -1;
    pid_t transportThread = 0;
    bool ready = false;
};

bool Ask(Server& server, Taken& taken)
{
    if (write(server.toClient, "?", 1) != 1)
        return false;
    std::string line;
    for (;;)
    {
        pollfd in = {server.fromClient, POLLIN, 0};
        char c = 0;
        if (poll(&in, 1, 2000) != 1 || read(server.fromClient, &c, 1) != 1)
            return false;
        if (c == '\n')
            break;
        line += c;
    }
    return std::sscanf(line.c_str(), "%lld %lld %lld %lld", &taken.packets, &taken.bytes, &taken.messages, &taken.broken) == 4;
}

Server s_Server;
bool s_ServerTried = false;
// The processor the client runs on (the last one this process may use); -1: shared.
int s_ClientProcessor = -1;

// The client gets the last of the processors this process may use and the
// server (every thread it has now, and those it makes later) the others, so
// that the client's waking does not share the server's processors and caches.
void SplitProcessors()
{
    cpu_set_t all;
    CPU_ZERO(&all);
    if (sched_getaffinity(0, sizeof(all), &all) != 0 || CPU_COUNT(&all) < 2)
        return;
    int last = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all))
            last = cpu;
    cpu_set_t server = all;
    CPU_CLR(last, &server);
    bool allMoved = true;
    for (const auto& thread : Threads())
        allMoved = sched_setaffinity(thread.first, sizeof(server), &server) == 0 && allMoved;
    if (allMoved)
        s_ClientProcessor = last;
}

// "name (processors)" of a thread of this process.
std::string Described(pid_t tid, const std::string& name)
{
    std::string processors;
    if (FILE* file = std::fopen(("/proc/self/task/" + std::to_string(tid) + "/status").c_str(), "r"))
    {
        char line[256];
        while (std::fgets(line, sizeof(line), file))
            if (std::strncmp(line, "Cpus_allowed_list:", 18) == 0)
            {
                processors = line + 18;
                processors.erase(0, processors.find_first_not_of(" \t"));
                while (!processors.empty() && (processors.back() == '\n' || processors.back() == ' '))
                    processors.pop_back();
            }
        std::fclose(file);
    }
    return name + " (" + processors + ")";
}

// The listening server and its one client, made at the first case that needs them.
Server& TheServer()
{
    Server& server = s_Server;
    if (s_ServerTried)
        return server;
    s_ServerTried = true;
    TheSetup();
    N::NetworkTransportSlot::Replace(sr::New<CountingTransport>());
    N::NetworkServer::get_topology()->get_DefaultConfig()->set_InitialBandwidth(kBandwidth);
    const int port = FreeUdpPort();
    if (!N::NetworkServer::Listen(sr::Str("127.0.0.1"), port))
        return server;
    SplitProcessors();
    int toClient[2], fromClient[2];
    if (pipe2(toClient, O_CLOEXEC) != 0 || pipe2(fromClient, O_CLOEXEC) != 0)
        return server;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toClient[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromClient[1], 1);
    std::string self = "/proc/self/exe", flag = kClientFlag, portText = std::to_string(port), processor = std::to_string(s_ClientProcessor);
    char* arguments[] = {self.data(), flag.data(), portText.data(), processor.data(), nullptr};
    const int spawned = posix_spawn(&server.client, self.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toClient[0]);
    close(fromClient[1]);
    server.toClient = toClient[1];
    server.fromClient = fromClient[0];
    if (spawned != 0)
    {
        server.client = -1;
        return server;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.connection == nullptr && std::chrono::steady_clock::now() < until)
    {
        N::NetworkServer::FrameUpdate();
        for (int32_t i = 0; i < N::NetworkServer::get_connections()->get_Count(); ++i)
            if (N::NetworkConnection* c = N::NetworkServer::get_connections()->get_Item(i))
                server.connection = c;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (server.connection == nullptr)
        return server;
    N::NetworkServer::MarkReady(server.connection);
    for (const auto& [tid, name] : Threads())
        if (name == "VNET")
            server.transportThread = tid;
    Taken taken;
    server.ready = server.transportThread != 0 && Ask(server, taken);
    return server;
}

void StopClient()
{
    Server& server = s_Server;
    if (server.client <= 0)
        return;
    close(server.toClient);
    int status = 0;
    waitpid(server.client, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "error: the client process ended with status %d\n", status);
}

// Frames at the simulated rate in real time. Delivered: each the server's frame
// update and then `send`, the server's CPU (every thread), bytes and packets
// counted. Else (the pacing's own effect, as a control): `send` alone to the
// counting observer, the main thread's CPU counted.
template <class Send>
void Paced(benchmark::State& state, int stride, bool delivered, Send send)
{
    Server& server = TheServer();
    if (!server.ready)
    {
        state.SkipWithError("the server has no client");
        return;
    }
    Setup& setup = TheSetup();
    Observe(setup.identities, delivered ? server.connection : setup.observer);
    const auto period = std::chrono::nanoseconds(int64_t(double(kFrame) * 1e9));
    auto tick = std::chrono::steady_clock::now();
    int frame = 0;
    // Two send intervals first, not counted: the objects the case before moved
    // and this one does not are sent once more, which a case of one second would
    // otherwise count as its own.
    for (int settling = 0; settling < 2 * kFramesPerSend; ++settling)
    {
        tick += period;
        std::this_thread::sleep_until(tick);
        s_Now += kFrame;
        Move(setup, ++frame, stride);
        if (delivered)
            N::NetworkServer::FrameUpdate();
        send(frame);
    }
    tick += period;
    std::this_thread::sleep_until(tick);
    Taken before, after;
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (Ask(server, before) && before.packets < CountingTransport::s_Packets && std::chrono::steady_clock::now() < settled)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const int64_t sentPackets = CountingTransport::s_Packets, sentBytes = CountingTransport::s_Bytes;
    const clockid_t transport = ThreadClock(server.transportThread);
    // Read process first and last, so the other threads' remainder is not below 0.
    const int64_t process0 = Nanoseconds(CLOCK_PROCESS_CPUTIME_ID), main0 = Nanoseconds(CLOCK_THREAD_CPUTIME_ID),
                  transport0 = Nanoseconds(transport);
    tick = std::chrono::steady_clock::now();
    int64_t timed = 0;
    const int first = frame;
    for (auto _ : state)
    {
        state.PauseTiming();
        tick += period;
        std::this_thread::sleep_until(tick);
        s_Now += kFrame;
        Move(setup, ++frame, stride);
        state.ResumeTiming();
        const int64_t start = Nanoseconds(CLOCK_THREAD_CPUTIME_ID);
        // The server's frame update: the transport's events, then each connection's flush.
        if (delivered)
            N::NetworkServer::FrameUpdate();
        send(frame);
        timed += Nanoseconds(CLOCK_THREAD_CPUTIME_ID) - start;
    }
    // One frame more, for the transport's thread to finish the last frame's datagrams.
    tick += period;
    std::this_thread::sleep_until(tick);
    const int64_t mainNs = Nanoseconds(CLOCK_THREAD_CPUTIME_ID) - main0, transportNs = Nanoseconds(transport) - transport0;
    const int64_t othersNs = Nanoseconds(CLOCK_PROCESS_CPUTIME_ID) - process0 - mainNs - transportNs;
    // The packet still being filled goes now (outside the count), then the client has had everything.
    N::ChannelBuffer* buffer = (*server.connection->m_ChannelBuffers)[kChannel];
    if (!buffer->m_Packet->IsEmpty())
        buffer->SendInternalBuffer();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (Ask(server, after) && after.packets < CountingTransport::s_Packets && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double frames = frame > first ? double(frame - first) : 1.0, seconds = frames * double(kFrame);
    state.counters["main_us"] = double(timed) / frames / 1e3;
    // Without sends, what the connection alone costs the transport's thread.
    state.counters["transport_us"] = double(transportNs) / frames / 1e3;
    state.counters["other_us"] = double(othersNs) / frames / 1e3;
    if (!delivered)
        return;
    state.counters["server_us"] = double(timed + transportNs + othersNs) / frames / 1e3;
    state.counters["sent_B_per_s"] = double(CountingTransport::s_Bytes - sentBytes) / seconds;
    state.counters["sent_packets_per_s"] = double(CountingTransport::s_Packets - sentPackets) / seconds;
    state.counters["taken_B_per_s"] = double(after.bytes - before.bytes) / seconds;
    state.counters["taken_packets_per_s"] = double(after.packets - before.packets) / seconds;
    state.counters["taken_messages_per_s"] = double(after.messages - before.messages) / seconds;
    state.counters["lost_packets"] = double((CountingTransport::s_Packets - sentPackets) - (after.packets - before.packets));
    state.counters["broken_packets"] = double(after.broken - before.broken);
}

void OursPaced(benchmark::State& state, N::SyncedRotationAxes axes, N::AngleEncoding encoding, int stride, bool delivered)
{
    Setup& setup = TheSetup();
    SetEncoding(setup, axes, encoding);
    Paced(state, stride, delivered, [&](int) { OursFrame(setup); });
}

void RawPaced(benchmark::State& state, int stride, bool delivered)
{
    Setup& setup = TheSetup();
    N::NetworkWriter* writer = RawWriter();
    Paced(state, stride, delivered, [&](int frame) { RawFrame(setup, writer, frame, true); });
}

// The client: connects from its own host on 127.0.0.1 and takes every event;
// a byte on its input asks for the counts (a line on its output); the end of its input ends it.
int RunClient(int port, int processor)
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (processor >= 0)
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(processor, &one);
        sched_setaffinity(0, sizeof(one), &one);
    }
    StartScripting();
    static N::HostTopology* topology = sr::New<N::HostTopology>(Channels(), 1);
    topology->get_DefaultConfig()->set_InitialBandwidth(kBandwidth);
    static N::NetworkConnection::Bytes* buffer = N::NetworkConnection::Bytes::New(65535);
    N::NetworkTransport::Init();
    const int host = N::NetworkTransport::AddHost(topology, 0, sr::Str("127.0.0.1"));
    uint8_t error = 0;
    const int connection = host < 0 ? -1 : N::NetworkTransport::Connect(host, sr::Str("127.0.0.1"), port, 0, error);
    if (connection <= 0 || error != 0)
    {
        std::fprintf(stderr, "error: the client did not connect to port %d (error %d)\n", port, int(error));
        return 1;
    }
    Taken taken;
    for (;;)
    {
        for (;;)
        {
            int32_t from = 0, channel = 0, received = 0;
            error = 0;
            const N::NetworkEventType type = N::NetworkTransport::ReceiveFromHost(host, from, channel, buffer, buffer->get_Length(), received, error);
            if (type == N::NetworkEventType::Nothing)
                break;
            if (type == N::NetworkEventType::DisconnectEvent)
            {
                std::fprintf(stderr, "error: the server closed the connection (error %d)\n", int(error));
                return 1;
            }
            if (type != N::NetworkEventType::DataEvent || channel != kChannel)
                continue;
            ++taken.packets;
            taken.bytes += received;
            // Frames back to back: a 16-bit length, a 16-bit type, the payload.
            const uint8_t* bytes = buffer->data();
            int32_t at = 0;
            while (at + 4 <= received)
            {
                at += 4 + (bytes[at] | bytes[at + 1] << 8);
                ++taken.messages;
            }
            taken.broken += at != received ? 1 : 0;
        }
        pollfd in = {0, POLLIN, 0};
        if (poll(&in, 1, 1) == 1)
        {
            char c = 0;
            if (read(0, &c, 1) != 1)
                return 0;
            const std::string line = std::to_string(taken.packets) + " " + std::to_string(taken.bytes) + " " +
                std::to_string(taken.messages) + " " + std::to_string(taken.broken) + "\n";
            if (write(1, line.data(), line.size()) != ssize_t(line.size()))
                return 1;
        }
    }
}

void Sync_AllMoving_YawIn16Bits(benchmark::State& state) { Ours(state, N::SyncedRotationAxes::AxisY, N::AngleEncoding::AngleDegrees16, 1); }
void Sync_AllMoving_FullRotation(benchmark::State& state) { Ours(state, N::SyncedRotationAxes::AxesXYZ, N::AngleEncoding::AngleFloat, 1); }
void Sync_TenthMoving_YawIn16Bits(benchmark::State& state) { Ours(state, N::SyncedRotationAxes::AxisY, N::AngleEncoding::AngleDegrees16, 10); }
void Raw_AllMoving(benchmark::State& state) { Raw(state, 1); }
void Raw_TenthMoving(benchmark::State& state) { Raw(state, 10); }
constexpr auto kYaw = N::SyncedRotationAxes::AxisY;
constexpr auto kYaw16 = N::AngleEncoding::AngleDegrees16;
constexpr auto kFull = N::SyncedRotationAxes::AxesXYZ;
constexpr auto kFloat = N::AngleEncoding::AngleFloat;
void Delivered_Sync_AllMoving_YawIn16Bits(benchmark::State& state) { OursPaced(state, kYaw, kYaw16, 1, true); }
void Delivered_Sync_AllMoving_FullRotation(benchmark::State& state) { OursPaced(state, kFull, kFloat, 1, true); }
void Delivered_Sync_TenthMoving_YawIn16Bits(benchmark::State& state) { OursPaced(state, kYaw, kYaw16, 10, true); }
void Delivered_Raw_AllMoving(benchmark::State& state) { RawPaced(state, 1, true); }
void Delivered_Raw_TenthMoving(benchmark::State& state) { RawPaced(state, 10, true); }
void Paced_Sync_AllMoving_YawIn16Bits(benchmark::State& state) { OursPaced(state, kYaw, kYaw16, 1, false); }
void Paced_Sync_AllMoving_FullRotation(benchmark::State& state) { OursPaced(state, kFull, kFloat, 1, false); }
void Paced_Sync_TenthMoving_YawIn16Bits(benchmark::State& state) { OursPaced(state, kYaw, kYaw16, 10, false); }
void Paced_Raw_AllMoving(benchmark::State& state) { RawPaced(state, 1, false); }
void Paced_Raw_TenthMoving(benchmark::State& state) { RawPaced(state, 10, false); }

BENCHMARK(Sync_AllMoving_YawIn16Bits)->Unit(benchmark::kMicrosecond)->Iterations(600);
BENCHMARK(Sync_AllMoving_FullRotation)->Unit(benchmark::kMicrosecond)->Iterations(600);
BENCHMARK(Sync_TenthMoving_YawIn16Bits)->Unit(benchmark::kMicrosecond)->Iterations(600);
BENCHMARK(Raw_AllMoving)->Unit(benchmark::kMicrosecond)->Iterations(600);
BENCHMARK(Raw_TenthMoving)->Unit(benchmark::kMicrosecond)->Iterations(600);
// One simulated second each (20 sends), in real time.
BENCHMARK(Delivered_Sync_AllMoving_YawIn16Bits)->Unit(benchmark::kMicrosecond)->Iterations(60);
BENCHMARK(Delivered_Sync_AllMoving_FullRotation)->Unit(benchmark::kMicrosecond)->Iterations(60);
BENCHMARK(Delivered_Sync_TenthMoving_YawIn16Bits)->Unit(benchmark::kMicrosecond)->Iterations(60);
BENCHMARK(Delivered_Raw_AllMoving)->Unit(benchmark::kMicrosecond)->Iterations(60);
BENCHMARK(Delivered_Raw_TenthMoving)->Unit(benchmark::kMicrosecond)->Iterations(60);
BENCHMARK(Paced_Sync_AllMoving_YawIn16Bits)->Unit(benchmark::kMicrosecond)->Iterations(60);
BENCHMARK(Paced_Sync_AllMoving_FullRotation)->Unit(benchmark::kMicrosecond)->Iterations(60);
BENCHMARK(Paced_Sync_TenthMoving_YawIn16Bits)->Unit(benchmark::kMicrosecond)->Iterations(60);
BENCHMARK(Paced_Raw_AllMoving)->Unit(benchmark::kMicrosecond)->Iterations(60);
BENCHMARK(Paced_Raw_TenthMoving)->Unit(benchmark::kMicrosecond)->Iterations(60);

struct Pair
{
    const char* name;
    const char* ours;
    const char* raw;
};
const Pair kPairs[] = {
    {"all moving, yaw in 16 bits", "AllMoving_YawIn16Bits", "AllMoving"},
    {"all moving, full rotation", "AllMoving_FullRotation", "AllMoving"},
    {"a tenth moving, yaw in 16 bits", "TenthMoving_YawIn16Bits", "TenthMoving"},
};

void PrintDelivered(const BenchSummaryReporter& reporter)
{
    if (s_Server.client <= 0)
        return;
    // Named once each, with the processors they may use.
    std::string threads;
    for (const auto& [tid, name] : Threads())
        if (name.rfind("GC-marker-", 0) != 0 || name == "GC-marker-0")
            threads += (threads.empty() ? "" : ", ") + Described(tid, name == "GC-marker-0" ? "GC-marker-0.." : name);
    int markers = 0;
    for (const auto& thread : Threads())
        markers += thread.second.rfind("GC-marker-", 0) == 0 ? 1 : 0;
    threads += "; " + std::to_string(markers) + " collector markers; the client on processor " + std::to_string(s_ClientProcessor);
    std::printf("\nReal delivery: a listening server's connection to one client on 127.0.0.1 (in a child process, not counted), "
                "%.0f frames a second in real time; the server's CPU per frame: the main thread's timed part and every other "
                "thread's whole run (threads: %s)\n",
        1 / kFrame, threads.c_str());
    std::printf("%-36s %9s %9s %7s %10s %10s %10s %10s %9s\n", "case", "ours us", "raw us", "cpu", "ours main", "ours VNET", "raw main",
        "raw VNET", "main cpu");
    for (const Pair& p : kPairs)
    {
        const std::string ours = std::string("Delivered_Sync_") + p.ours, raw = std::string("Delivered_Raw_") + p.raw;
        const double o = reporter.Counter(ours, "server_us"), r = reporter.Counter(raw, "server_us");
        const double oMain = reporter.Counter(ours, "main_us"), rMain = reporter.Counter(raw, "main_us");
        if (o > 0 && r > 0 && rMain > 0)
            std::printf("%-36s %9.1f %9.1f %7.2f %10.1f %10.1f %10.1f %10.1f %9.2f  (goal: cpu at most 1.5; other threads %.1f, %.1f us)\n",
                p.name, o, r, o / r, oMain, reporter.Counter(ours, "transport_us"), rMain, reporter.Counter(raw, "transport_us"), oMain / rMain,
                reporter.Counter(ours, "other_us"), reporter.Counter(raw, "other_us"));
    }
    std::printf("\n%-36s %12s %12s %12s %12s %6s %9s %9s %9s %9s %9s\n", "a second, sent by the server / taken", "ours sent B",
        "ours taken B", "raw sent B", "raw taken B", "bytes", "ours pkts", "taken", "raw pkts", "taken", "lost, bad");
    for (const Pair& p : kPairs)
    {
        const std::string ours = std::string("Delivered_Sync_") + p.ours, raw = std::string("Delivered_Raw_") + p.raw;
        const double oursSent = reporter.Counter(ours, "sent_B_per_s"), rawSent = reporter.Counter(raw, "sent_B_per_s");
        if (oursSent > 0 && rawSent > 0)
            std::printf("%-36s %12.0f %12.0f %12.0f %12.0f %6.2f %9.0f %9.0f %9.0f %9.0f %5.0f, %.0f  (goal: bytes below 1)\n", p.name,
                oursSent, reporter.Counter(ours, "taken_B_per_s"), rawSent, reporter.Counter(raw, "taken_B_per_s"), oursSent / rawSent,
                reporter.Counter(ours, "sent_packets_per_s"), reporter.Counter(ours, "taken_packets_per_s"),
                reporter.Counter(raw, "sent_packets_per_s"), reporter.Counter(raw, "taken_packets_per_s"),
                reporter.Counter(ours, "lost_packets") + reporter.Counter(raw, "lost_packets"),
                reporter.Counter(ours, "broken_packets") + reporter.Counter(raw, "broken_packets"));
    }
    std::printf("\nPer frame, us: the side's own work at the same pace (to the counting observer), the delivery on the main thread "
                "(the rest of its timed part), the delivery on the other threads; the delivery's share of the whole\n");
    std::printf("%-36s %9s %9s %9s %7s %9s %9s %9s %7s %9s\n", "case", "ours own", "main", "others", "share", "raw own", "main", "others",
        "share", "idle VNET");
    for (const Pair& p : kPairs)
    {
        const std::string ours = std::string("Delivered_Sync_") + p.ours, raw = std::string("Delivered_Raw_") + p.raw;
        const double o = reporter.Counter(ours, "server_us"), r = reporter.Counter(raw, "server_us");
        const double oOwn = reporter.Counter(std::string("Paced_Sync_") + p.ours, "main_us"),
                     rOwn = reporter.Counter(std::string("Paced_Raw_") + p.raw, "main_us");
        if (o > 0 && r > 0 && oOwn > 0 && rOwn > 0)
            std::printf("%-36s %9.1f %9.1f %9.1f %6.0f%% %9.1f %9.1f %9.1f %6.0f%% %9.1f\n", p.name, oOwn, reporter.Counter(ours, "main_us") - oOwn,
                o - reporter.Counter(ours, "main_us"), 100 * (o - oOwn) / o, rOwn, reporter.Counter(raw, "main_us") - rOwn,
                r - reporter.Counter(raw, "main_us"), 100 * (r - rOwn) / r,
                reporter.Counter(std::string("Paced_Sync_") + p.ours, "transport_us"));
    }
}
}

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], kClientFlag) == 0)
    {
        const int status = RunClient(std::atoi(argv[2]), std::atoi(argv[3]));
        std::fflush(stderr);
        std::_Exit(status);
    }
    std::vector<char*> args = WithDefaultRuns(argc, argv);
    int count = int(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%d objects, %.0f sends per second, %.0f frames per second: CPU per frame and bytes per second against the raw transforms\n",
        kObjects, 1 / (kFrame * kFramesPerSend), 1 / kFrame);
    std::printf("The sync's own work: the one observer counts the bytes it is handed and sends nothing\n");
    std::printf("%-36s %12s %12s %8s %14s %14s %8s\n", "case", "ours us", "raw us", "cpu", "ours B/s", "raw B/s", "bytes");
    for (const Pair& p : kPairs)
    {
        const std::string oursName = std::string("Sync_") + p.ours, rawName = std::string("Raw_") + p.raw;
        const double ours = reporter.CpuTimeNs(oursName), raw = reporter.CpuTimeNs(rawName);
        const double oursBytes = reporter.Counter(oursName, "bytes_per_s"), rawBytes = reporter.Counter(rawName, "bytes_per_s");
        if (ours > 0 && raw > 0 && rawBytes > 0)
            std::printf("%-36s %12.1f %12.1f %8.2f %14.0f %14.0f %8.2f  (goals: cpu at most 1.5, bytes below 1)\n", p.name, ours / 1e3,
                raw / 1e3, ours / raw, oursBytes, rawBytes, oursBytes / rawBytes);
    }
    PrintDelivered(reporter);
    StopClient();
    benchmark::Shutdown();
    std::fflush(stdout);
    std::_Exit(0);
}
