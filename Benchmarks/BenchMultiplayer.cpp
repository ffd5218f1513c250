// One server frame of the multiplayer package with 1,000 networked objects whose
// state changed (each object's dirty value serialised into a state update, the
// updates coalesced into packets and handed to the engine's transport, bound for a
// client on 127.0.0.1), against a loop that writes the same bytes into packets
// itself and hands them straight to the same transport, in one run (ratio =
// package / loop; the goal is at most 1.5). Before timing, one frame of each is
// captured at the transport and the bytes are compared. The client's receiving
// runs between frames, outside the timing, on both sides; each run is 2,000 frames.
#include <benchmark/benchmark.h>

#include "Benchmarks/BenchSummary.h"


#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Modules/VNET/ScriptBindings/Tests/LoopbackPort.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/NetworkingModule/ChannelBuffer.h"
#include "ScriptAPI/NetworkingModule/NetworkBehaviour.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkConnection.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/NetworkingModule/NetworkTransportInterface.h"
#include "ScriptAPI/NetworkingModule/NetworkWriter.h"
#include "ScriptAPI/VNETModule/TransportConfiguration.h"

namespace
{
using namespace SedgeEngine;
using namespace SedgeEngine::Networking;

constexpr int kObjects = 1000;
constexpr int32_t kChannel = 1;
constexpr const char* kAssembly = "BenchMultiplayer.dll";

// The default transport; while capturing, it keeps what it is handed.
struct CapturingTransport : DefaultNetworkTransport
{
    static inline bool s_Capture = false;
    static inline std::string s_Captured;
    bool Send(int32_t hostId, int32_t connectionId, int32_t channelId, Bytes* buffer, int32_t size, sr::Out<uint8_t> error) override
    {
        if (s_Capture && channelId == kChannel)
            s_Captured.append(reinterpret_cast<const char*>(buffer->data()), size_t(size));
        return DefaultNetworkTransport::Send(hostId, connectionId, channelId, buffer, size, error);
    }
};

// A networked value, sent on the unreliable channel whenever it changed.
struct Counter : NetworkBehaviour
{
    int32_t m_Value = 0;
    bool SerializeState(NetworkWriter* writer, bool initial) override
    {
        if (!initial)
            writer->WriteCompactUInt32(m_DirtyBits);
        if (!initial && (m_DirtyBits & 1u) == 0)
            return false;
        writer->WriteCompactUInt32(uint32_t(m_Value));
        return true;
    }
    void DeserializeState(NetworkReader* reader, bool initial) override
    {
        if (initial || (reader->ReadCompactUInt32() & 1u) != 0)
            m_Value = int32_t(reader->ReadCompactUInt32());
    }
    int32_t NetworkChannel() override { return kChannel; }
    // Every frame's change is sent that frame.
    float SendInterval() override { return -1.0f; }
};

SedgeEngine::GameObject* MakeCounter(Vector3, NetworkAssetId)
{
    auto* go = sr::New<SedgeEngine::GameObject>(sr::Str("counter"));
    go->AddComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>()));
    go->AddComponent(sr::TypeObjectOf(sr::ClassOf<Counter>()));
    return go;
}
void DropCounter(SedgeEngine::GameObject* go) { SedgeEngine::Object::DestroyImmediate(go, false); }

struct Setup
{
    std::vector<Counter*> counters;
    std::vector<uint32_t> ids;
    NetworkConnection* peer = nullptr;
    NetworkClient* client = nullptr;
    sr::Array<uint8_t>* packet = nullptr;
    int32_t packetSize = 0;
    bool ready = false;
};

NetworkAssetId CounterAsset() { return NetworkAssetId::FromHex(sr::Str("c0c0")); }

void PumpClient(Setup& setup)
{
    setup.client->FrameUpdate();
}

Setup& TheSetup()
{
    static Setup setup;
    if (setup.ready || setup.client != nullptr)
        return setup;
    NetworkTransportSlot::Replace(sr::New<CapturingTransport>());
    // The default channels; the bandwidth is opened up so that the transport's
    // pacing (150,000 bytes a second by default) does not decide the frame.
    auto* config = sr::New<ConnectionConfig>();
    config->AddChannel(QosType::ReliableSequenced);
    config->AddChannel(QosType::Unreliable);
    config->set_InitialBandwidth(0xFFFFFFFu);
    NetworkServer::Configure(config, 8);
    const int port = FreeUdpPort();
    if (!NetworkServer::Listen(sr::Str("127.0.0.1"), port))
        return setup;
    ClientSpawnRegistry::RegisterSpawnHandler(CounterAsset(), SpawnHandler::New<&MakeCounter>(), UnspawnHandler::New<&DropCounter>());
    for (int i = 0; i < kObjects; ++i)
    {
        SedgeEngine::GameObject* go = MakeCounter(Vector3{}, CounterAsset());
        NetworkServer::Spawn(go, CounterAsset());
        auto* counter = sr::As<Counter>(go->GetComponent(sr::TypeObjectOf(sr::ClassOf<Counter>())));
        setup.counters.push_back(counter);
        setup.ids.push_back(counter->get_objectId().m_Value);
    }
    setup.client = sr::New<NetworkClient>();
    setup.client->Configure(config, 8);
    setup.client->Connect(sr::Str("127.0.0.1"), port);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until && ClientSpawnRegistry::get_objects()->get_Count() < kObjects)
    {
        NetworkServer::FrameUpdate();
        PumpClient(setup);
        if (setup.peer == nullptr && setup.client->get_IsConnected())
            for (int32_t i = 0; i < NetworkServer::get_connections()->get_Count(); ++i)
                if (NetworkConnection* c = NetworkServer::get_connections()->get_Item(i))
                {
                    setup.peer = c;
                    NetworkServer::MarkReady(c);
                }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    setup.ready = ClientSpawnRegistry::get_objects()->get_Count() == kObjects && setup.peer != nullptr;
    if (setup.ready)
    {
        setup.packetSize = (*setup.peer->m_ChannelBuffers)[kChannel]->m_MaxPacketSize;
        setup.packet = sr::Array<uint8_t>::New(setup.packetSize);
        // Held by a strong handle: only this C++ static points at it.
        sr::NewStrongHandle(setup.packet);
    }
    return setup;
}

void Change(Setup& setup, int32_t frame)
{
    for (Counter* counter : setup.counters)
        counter->SetSyncValue(frame, counter->m_Value, 1u);
}

// The package's frame: every spawned object's dirty state to its observers, flushed.
void PackageFrame(Setup& setup, int32_t frame)
{
    Change(setup, frame);
    NetworkServer::FrameUpdate();
    // The frame's last packet goes now, as the plain loop's does.
    ChannelBuffer* buffer = (*setup.peer->m_ChannelBuffers)[kChannel];
    if (!buffer->m_Packet->IsEmpty())
        buffer->SendInternalBuffer();
}

void PutCompact(uint8_t*& out, uint32_t value)
{
    if (value <= 240)
        *out++ = uint8_t(value);
    else if (value <= 2287)
    {
        *out++ = uint8_t((value - 240) / 256 + 241);
        *out++ = uint8_t((value - 240) % 256);
    }
    else
    {
        *out++ = 249;
        *out++ = uint8_t((value - 2288) / 256);
        *out++ = uint8_t((value - 2288) % 256);
    }
}

// The same bytes, written here: frame head, object id, dirty bits, value; a
// packet goes to the transport when the next frame would not fit, the rest at the end.
void PlainFrame(Setup& setup, int32_t frame)
{
    Change(setup, frame);
    INetworkTransport* transport = NetworkTransportSlot::Current();
    uint8_t* base = setup.packet->data();
    uint8_t* out = base;
    uint8_t error = 0;
    const int32_t host = NetworkServer::get_hostId(), connection = setup.peer->m_TransportConnectionId;
    for (size_t i = 0; i < setup.counters.size(); ++i)
    {
        Counter* counter = setup.counters[i];
        uint8_t message[16];
        uint8_t* m = message + 4;
        PutCompact(m, setup.ids[i]);
        PutCompact(m, counter->m_DirtyBits);
        PutCompact(m, uint32_t(counter->m_Value));
        counter->ClearAllDirtyBits();
        const int32_t length = int32_t(m - message);
        message[0] = uint8_t(length - 4);
        message[1] = 0;
        message[2] = 8;
        message[3] = 0;
        if (out - base + length > setup.packetSize)
        {
            transport->Send(host, connection, kChannel, setup.packet, int32_t(out - base), error);
            out = base;
        }
        std::memcpy(out, message, size_t(length));
        out += length;
    }
    if (out != base)
        transport->Send(host, connection, kChannel, setup.packet, int32_t(out - base), error);
}

std::string Captured(Setup& setup, void (*frame)(Setup&, int32_t), int32_t value)
{
    CapturingTransport::s_Captured.clear();
    CapturingTransport::s_Capture = true;
    frame(setup, value);
    CapturingTransport::s_Capture = false;
    PumpClient(setup);
    return CapturingTransport::s_Captured;
}

void Run(benchmark::State& state, void (*frame)(Setup&, int32_t))
{
    Setup& setup = TheSetup();
    if (!setup.ready)
    {
        state.SkipWithError("the client did not get the objects");
        return;
    }
    int32_t value = 300;
    for (auto _ : state)
    {
        frame(setup, value++ % 5000);
        // Outside the timing: the transport's thread gets the packets out (a game's
        // frames come 60 a second, not thousands), and the client reads them.
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        PumpClient(setup);
        state.ResumeTiming();
    }
}

void Package_StateFrame(benchmark::State& state) { Run(state, &PackageFrame); }
void PlainLoop_SameBytes(benchmark::State& state) { Run(state, &PlainFrame); }

// The frame's fixed part: the transport's events taken and every object looked at, none dirty.
void IdleFrame(Setup&, int32_t) { NetworkServer::FrameUpdate(); }
void Package_IdleFrame(benchmark::State& state) { Run(state, &IdleFrame); }

BENCHMARK(Package_StateFrame)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(PlainLoop_SameBytes)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(Package_IdleFrame)->Unit(benchmark::kMicrosecond)->Iterations(2000);
}

int main(int argc, char** argv)
{
    if (!StartScriptRuntimeForTests([] {
            RegisterCoreModule(sr::GetOrCreateImage(kCoreModuleAssembly));
            RegisterBuildInternalCalls();
            sr::Image* image = sr::GetOrCreateImage(kAssembly);
            sr::DefineClass<CapturingTransport, DefaultNetworkTransport>(image, "BenchMultiplayer", "CapturingTransport");
            sr::DefineClass<Counter, NetworkBehaviour>(image, "BenchMultiplayer", "Counter");
        }))
    {
        std::fprintf(stderr, "the script runtime did not start\n");
        return 1;
    }
    SetTestAssemblies({{kCoreModuleAssembly, 2}, {kAssembly, 2}});
    Setup& setup = TheSetup();
    if (!setup.ready)
    {
        std::fprintf(stderr, "the client did not get the %d objects\n", kObjects);
        return 1;
    }
    // The two sides write the same bytes for the same values.
    const std::string package = Captured(setup, &PackageFrame, 4321);
    // A change between the two, so the loop's frame sends the same values again.
    Captured(setup, &PackageFrame, 1);
    const std::string plain = Captured(setup, &PlainFrame, 4321);
    if (package.empty() || package != plain)
    {
        std::fprintf(stderr, "the package's frame (%zu bytes) and the plain loop's (%zu bytes) differ\n", package.size(), plain.size());
        return 1;
    }
    std::vector<char*> args = WithDefaultRuns(argc, argv);
    int count = int(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.CpuTimeNs("Package_StateFrame"), plainNs = reporter.CpuTimeNs("PlainLoop_SameBytes"),
                 idle = reporter.CpuTimeNs("Package_IdleFrame");
    std::printf("\n%d networked objects' state updates in one server frame (%zu bytes), through the package against the same "
                "bytes written straight to the transport\n",
        kObjects, package.size());
    if (ours > 0 && plainNs > 0)
        std::printf("%-30s %9.1f us %9.1f us %8.2f (goal: at most 1.5)\n", "package / plain loop", ours / 1e3, plainNs / 1e3, ours / plainNs);
    if (idle > 0)
        std::printf("%-30s %9.1f us (no object dirty)\n", "the package's idle frame", idle / 1e3);
    benchmark::Shutdown();
    std::fflush(stdout);
    std::_Exit(0);
}
