// Draw calls with state changes through the threaded device client against calling
// the API device directly (threading mode 0), in one run: the client without a
// render thread (mode 1), the client writing commands for the render thread (mode 2),
// and mode 2 waiting for the render thread. The API device is the recording device
// with its log formatting off, so that the device's own work stays small and the
// client's cost shows (ratio = direct time / client time).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "Benchmarks/BenchSummary.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
constexpr int kDrawsPerIteration = 10000;

GfxDevice* MakeDevice(int32_t)
{
    GfxDeviceRecording* device = SEDGE_NEW(GfxDeviceRecording, kMemGfxDevice)();
    device->SetKeepLog(false);
    device->SetFormatLog(false);  // calls are counted, no line is made
    return device;
}

// A draw as a renderer issues it: render state that changes every few draws, a
// world matrix, then the draw.
void Draws(GfxDevice& device, GfxBuffer* vb, int count)
{
    GfxBlendState blend[2];
    blend[1].renderTarget[0].srcBlend = kBlendSrcAlpha;
    blend[1].renderTarget[0].dstBlend = kBlendOneMinusSrcAlpha;
    GfxRasterState raster[2];
    raster[1].cullMode = kCullOff;
    const DeviceBlendState* blends[2] = {device.CreateBlendState(blend[0]), device.CreateBlendState(blend[1])};
    const DeviceRasterState* rasters[2] = {device.CreateRasterState(raster[0]), device.CreateRasterState(raster[1])};
    const DeviceDepthState* depth = device.CreateDepthState(GfxDepthState());
    Matrix4x4f world;
    world.SetIdentity();
    DrawBuffersRange range;
    range.vertexCount = 3;
    const uint32_t stride = 12;
    for (int i = 0; i < count; ++i)
    {
        if ((i & 3) == 0)
        {
            device.SetBlendState(blends[(i >> 2) & 1]);
            device.SetRasterState(rasters[(i >> 3) & 1]);
            device.SetDepthState(depth);
        }
        world.m_Data[12] = float(i);
        device.SetWorldMatrix(world);
        device.DrawBuffers(nullptr, &vb, &stride, 1, &range, 1, nullptr);
    }
}

void Run(benchmark::State& state, int32_t mode, bool waitForRenderThread)
{
    RegisterGfxDeviceFactory(kGfxRendererOpenGLES3x, MakeDevice);
    SetGfxThreadingMode(mode);
    GfxDevice* device = CreateGfxDeviceForRenderer(kGfxRendererOpenGLES3x, 0);
    SetMainGfxDevice(device);
    GfxBufferDesc desc;
    desc.size = 36;
    desc.stride = 12;
    desc.target = kGfxBufferTargetVertex;
    GfxBuffer* vb = device->CreateBuffer(desc);
    for (auto _ : state)
    {
        Draws(*device, vb, kDrawsPerIteration);
        if (waitForRenderThread)
        {
            device->WaitOnCPUFence(device->InsertCPUFence());
            continue;
        }
        // The submit cost alone: the render thread drains the ring outside the timing,
        // so that a run never waits for room (10,000 draws fit the ring many times).
        state.PauseTiming();
        device->WaitOnCPUFence(device->InsertCPUFence());
        state.ResumeTiming();
    }
    device->WaitOnCPUFence(device->InsertCPUFence());
    state.SetItemsProcessed(state.iterations() * kDrawsPerIteration);
    if (device->IsThreadedClient())
        if (ThreadedStreamBuffer* ring = static_cast<GfxDeviceClient*>(device)->GetCommandRing())
        {
            state.counters["readerSleeps"] = double(ring->GetReaderSleepCount()) / double(state.iterations());
            state.counters["writerSleeps"] = double(ring->GetWriterSleepCount()) / double(state.iterations());
        }
    device->DeleteBuffer(vb);
    ShutdownGfxDevice();
    SetGfxThreadingMode(kGfxThreadingModeDirect);
}

// The worker's share alone: 1,000 recorded draws replayed on this thread.
void Draws_ReplayedOnThisThread(benchmark::State& state)
{
    RegisterGfxDeviceFactory(kGfxRendererOpenGLES3x, MakeDevice);
    SetGfxThreadingMode(kGfxThreadingModeNonThreaded);
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateGfxDeviceForRenderer(kGfxRendererOpenGLES3x, 0));
    SetMainGfxDevice(client);
    GfxBufferDesc desc;
    desc.size = 36;
    desc.stride = 12;
    desc.target = kGfxBufferTargetVertex;
    GfxBuffer* vb = client->CreateBuffer(desc);
    client->BeginRecording();
    Draws(*client, vb, kDrawsPerIteration);
    ThreadedDisplayList* list = nullptr;
    client->EndRecording(&list, nullptr);
    for (auto _ : state)
        list->Call(*client, nullptr);
    state.SetItemsProcessed(state.iterations() * kDrawsPerIteration);
    list->Release();
    client->DeleteBuffer(vb);
    ShutdownGfxDevice();
    SetGfxThreadingMode(kGfxThreadingModeDirect);
}

void Draws_Direct(benchmark::State& state) { Run(state, kGfxThreadingModeDirect, false); }
void Draws_ClientMode1(benchmark::State& state) { Run(state, kGfxThreadingModeNonThreaded, false); }
void Draws_ThreadedSubmit(benchmark::State& state) { Run(state, kGfxThreadingModeThreaded, false); }
void Draws_ThreadedEndToEnd(benchmark::State& state) { Run(state, kGfxThreadingModeThreaded, true); }

BENCHMARK(Draws_Direct)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Draws_ClientMode1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Draws_ThreadedSubmit)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Draws_ThreadedEndToEnd)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Draws_ReplayedOnThisThread)->Unit(benchmark::kMicrosecond)->UseRealTime();
}

int main(int argc, char** argv)
{
    SetMainThread();
    GetMemoryManager().EnsureMainThreadAllocators();
    CallRuntimeInitializers();

    // Each repetition makes a new device and render thread, which the scheduler may put
    // on the main thread's processor or a far one: one repetition's mode 2 time is a
    // draw of that placement, so the ratios are of medians over interleaved repetitions.
    std::vector<char*> args = WithDefaultRuns(argc, argv);
    int argCount = int(args.size()) - 1;
    benchmark::Initialize(&argCount, args.data());
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Real time, and the main thread's own processor time (what submitting costs it,
    // whatever the scheduler does with the render thread on a busy machine).
    const char* names[5] = {"Draws_Direct", "Draws_ClientMode1", "Draws_ThreadedSubmit", "Draws_ThreadedEndToEnd",
        "Draws_ReplayedOnThisThread"};
    const char* labels[5] = {"direct (mode 0)", "client without render thread (mode 1)", "threaded, main thread submitting (mode 2)",
        "threaded, waiting for the render thread", "recorded and replayed on one thread"};
    const double direct = reporter.RealTimeNs(names[0]);
    const double directCpu = reporter.CpuTimeNs(names[0]);
    std::printf("\nDraw calls with state changes on the main thread, %d per run (ratio = direct time / client time; goal 0.80 or more)\n",
        kDrawsPerIteration);
    std::printf("%-44s %14s %8s %14s %8s\n", "case", "draws/s real", "ratio", "draws/s cpu", "ratio");
    for (int i = 0; i < 5; ++i)
    {
        const double real = reporter.RealTimeNs(names[i]);
        const double cpu = reporter.CpuTimeNs(names[i]);
        if (direct <= 0 || real <= 0 || cpu <= 0)
            continue;
        std::printf("%-44s %14.0f %8.2f %14.0f %8.2f\n", labels[i], kDrawsPerIteration * 1e9 / real, direct / real,
            kDrawsPerIteration * 1e9 / cpu, directCpu / cpu);
    }

    benchmark::Shutdown();
    CallRuntimeCleanups();
    return 0;
}
