// Draw calls through the threaded device client, replayed by the render thread
// onto the recording device, against calling the recording device directly
// (threading mode 0), in one run (ratio = threaded throughput / direct throughput).
#include <benchmark/benchmark.h>

#include <cstdio>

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
constexpr int kDrawsPerIteration = 1000;

GfxDevice* MakeDevice(int32_t)
{
    GfxDeviceRecording* device = SEDGE_NEW(GfxDeviceRecording, kMemGfxDevice)();
    device->SetKeepLog(false);  // lines are made (the device's work) but not stored
    return device;
}

// A draw as a renderer issues it: a world matrix, then the draw.
void Draws(GfxDevice& device, GfxBuffer* vb, int count)
{
    Matrix4x4f world;
    world.SetIdentity();
    DrawBuffersRange range;
    range.vertexCount = 3;
    const uint32_t stride = 12;
    for (int i = 0; i < count; ++i)
    {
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
            device->WaitOnCPUFence(device->InsertCPUFence());
    }
    device->WaitOnCPUFence(device->InsertCPUFence());
    state.SetItemsProcessed(state.iterations() * kDrawsPerIteration);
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
void Draws_ThreadedSubmit(benchmark::State& state) { Run(state, kGfxThreadingModeThreaded, false); }
void Draws_ThreadedEndToEnd(benchmark::State& state) { Run(state, kGfxThreadingModeThreaded, true); }

BENCHMARK(Draws_Direct)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Draws_ThreadedSubmit)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Draws_ThreadedEndToEnd)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Draws_ReplayedOnThisThread)->Unit(benchmark::kMicrosecond)->UseRealTime();
}

int main(int argc, char** argv)
{
    SetMainThread();
    GetMemoryManager().EnsureMainThreadAllocators();
    CallRuntimeInitializers();

    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double direct = reporter.RealTimeNs("Draws_Direct");
    const double submit = reporter.RealTimeNs("Draws_ThreadedSubmit");
    const double endToEnd = reporter.RealTimeNs("Draws_ThreadedEndToEnd");
    const double replay = reporter.RealTimeNs("Draws_ReplayedOnThisThread");
    std::printf("\nDraw calls per second on the main thread (ratio = threaded / direct; goal 0.80 or more)\n");
    std::printf("%-40s %14s %8s\n", "case", "draws/s", "ratio");
    if (direct > 0)
        std::printf("%-40s %14.0f %8.2f\n", "direct (mode 0)", kDrawsPerIteration * 1e9 / direct, 1.0);
    if (direct > 0 && submit > 0)
        std::printf("%-40s %14.0f %8.2f\n", "threaded, main thread submitting", kDrawsPerIteration * 1e9 / submit, direct / submit);
    if (direct > 0 && endToEnd > 0)
        std::printf("%-40s %14.0f %8.2f\n", "threaded, waiting for the render thread", kDrawsPerIteration * 1e9 / endToEnd, direct / endToEnd);
    if (direct > 0 && replay > 0)
        std::printf("%-40s %14.0f %8.2f\n", "recorded and replayed on one thread", kDrawsPerIteration * 1e9 / replay, direct / replay);

    benchmark::Shutdown();
    CallRuntimeCleanups();
    return 0;
}
