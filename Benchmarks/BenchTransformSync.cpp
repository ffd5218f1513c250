// Transform synchronisation of 1,000 objects at 20 sends per second (send
// interval 0.05 s, 60 frames per simulated second), against sending the raw
// transforms at the same rate, in one run. Ours per frame: each object's
// change detection (its fixed step) and the server's state update pass as its
// frame update runs it (the clock read once, then each identity's dirty check,
// the component's payload, the frame to the object's observers); the raw
// baseline per frame: on a send frame, each transform's position and rotation
// (7 floats) and object id in a frame of their own, delivered as ours is (the
// server's send of a frame to the object's observers, the same one observer).
// Moving the objects is the game's work and is not timed.
// Ratios: CPU per frame ours / raw (goal: at most 1.5) and bytes per second
// (goal: fewer than raw).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "Platform/ScriptRuntime/ScriptRuntime.h"

#include "Benchmarks/BenchSummary.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/NetworkingModule/NetworkConnection.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkMessages.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/NetworkingModule/NetworkServerState.h"
#include "ScriptAPI/NetworkingModule/NetworkTransform.h"
#include "ScriptAPI/NetworkingModule/NetworkWriter.h"
#include "ScriptAPI/NetworkingModule/NetworkingModule.h"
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

void Register(sr::Image* image) { sr::DefineClass<Counter, N::NetworkConnection>(image, "BenchTransformSync", "Counter"); }

Setup& TheSetup()
{
    static Setup setup;
    if (setup.observer)
        return setup;
    sr::RegisterInternalCall("SedgeEngine.Time::get_time()", reinterpret_cast<const void*>(&Now));
    StartScriptingWithTestAssembly("BenchTransformSync.dll", &Register);
    UseTestAssemblies({"BenchTransformSync.dll", S::kNetworkingModuleAssembly});
    if (sr::ClassOf<N::HostTopology>() == nullptr)
        S::RegisterVNETModule(sr::GetOrCreateImage(N::kVNETModuleAssembly));
    // The server's channels as a listening server has them (reliable, unreliable); nothing is opened.
    auto* config = sr::New<N::ConnectionConfig>();
    config->AddChannel(N::QosType::ReliableSequenced);
    config->AddChannel(N::QosType::Unreliable);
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

void Ours(benchmark::State& state, N::SyncedRotationAxes axes, N::AngleEncoding encoding, int stride)
{
    Setup& setup = TheSetup();
    for (int i = 0; i < kObjects; ++i)
    {
        (*setup.syncs)[i]->m_RotationAxes = axes;
        (*setup.syncs)[i]->m_AngleEncoding = encoding;
    }
    const int64_t before = setup.observer->m_Bytes;
    int frame = 0;
    for (auto _ : state)
    {
        NextFrame(state, setup, ++frame, stride);
        for (int i = 0; i < kObjects; ++i)
            (*setup.syncs)[i]->FixedStep();
        // As the server's frame update does: the clock read once for every object of the frame.
        const float now = S::Time::get_time();
        int32_t channels = -1;
        for (int i = 0; i < kObjects; ++i)
            (*setup.identities)[i]->SendDirtyStateInFrame(now, channels);
    }
    Report(state, setup, before, frame);
}

// The raw transforms, every object every send interval, in the same kind of frame.
void Raw(benchmark::State& state, int stride)
{
    Setup& setup = TheSetup();
    static N::NetworkWriter* writer = sr::New<N::NetworkWriter>();
    const int64_t before = setup.observer->m_Bytes;
    int frame = 0;
    for (auto _ : state)
    {
        NextFrame(state, setup, ++frame, stride);
        if (frame % kFramesPerSend != 0)
            continue;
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
            N::NetworkServer::BroadcastFrameToObservers((*setup.identities)[i], writer, 1);
        }
    }
    Report(state, setup, before, frame);
}

void Sync_AllMoving_YawIn16Bits(benchmark::State& state) { Ours(state, N::SyncedRotationAxes::AxisY, N::AngleEncoding::AngleDegrees16, 1); }
void Sync_AllMoving_FullRotation(benchmark::State& state) { Ours(state, N::SyncedRotationAxes::AxesXYZ, N::AngleEncoding::AngleFloat, 1); }
void Sync_TenthMoving_YawIn16Bits(benchmark::State& state) { Ours(state, N::SyncedRotationAxes::AxisY, N::AngleEncoding::AngleDegrees16, 10); }
void Raw_AllMoving(benchmark::State& state) { Raw(state, 1); }
void Raw_TenthMoving(benchmark::State& state) { Raw(state, 10); }

BENCHMARK(Sync_AllMoving_YawIn16Bits)->Unit(benchmark::kMicrosecond)->Iterations(600);
BENCHMARK(Sync_AllMoving_FullRotation)->Unit(benchmark::kMicrosecond)->Iterations(600);
BENCHMARK(Sync_TenthMoving_YawIn16Bits)->Unit(benchmark::kMicrosecond)->Iterations(600);
BENCHMARK(Raw_AllMoving)->Unit(benchmark::kMicrosecond)->Iterations(600);
BENCHMARK(Raw_TenthMoving)->Unit(benchmark::kMicrosecond)->Iterations(600);
}

int main(int argc, char** argv)
{
    std::vector<char*> args = WithDefaultRuns(argc, argv);
    int count = int(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%d objects, %.0f sends per second, %.0f frames per second: CPU per frame and bytes per second against the raw transforms\n",
        kObjects, 1 / (kFrame * kFramesPerSend), 1 / kFrame);
    std::printf("%-36s %12s %12s %8s %14s %14s %8s\n", "case", "ours us", "raw us", "cpu", "ours B/s", "raw B/s", "bytes");
    struct Pair
    {
        const char* name;
        const char* ours;
        const char* raw;
    };
    const Pair pairs[] = {
        {"all moving, yaw in 16 bits", "Sync_AllMoving_YawIn16Bits", "Raw_AllMoving"},
        {"all moving, full rotation", "Sync_AllMoving_FullRotation", "Raw_AllMoving"},
        {"a tenth moving, yaw in 16 bits", "Sync_TenthMoving_YawIn16Bits", "Raw_TenthMoving"},
    };
    for (const Pair& p : pairs)
    {
        const double ours = reporter.CpuTimeNs(p.ours), raw = reporter.CpuTimeNs(p.raw);
        const double oursBytes = reporter.Counter(p.ours, "bytes_per_s"), rawBytes = reporter.Counter(p.raw, "bytes_per_s");
        if (ours > 0 && raw > 0 && rawBytes > 0)
            std::printf("%-36s %12.1f %12.1f %8.2f %14.0f %14.0f %8.2f  (goals: cpu at most 1.5, bytes below 1)\n", p.name, ours / 1e3,
                raw / 1e3, ours / raw, oursBytes, rawBytes, oursBytes / rawBytes);
    }
    benchmark::Shutdown();
    std::fflush(stdout);
    std::_Exit(0);
}
