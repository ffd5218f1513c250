// A canvas of 2,000 image elements (each with its own mesh, as canvas renderers
// have) over four textures, 200 of them overlapping,
// rebuilt every frame through the whole batch chain (gather, depth sort, batch
// generation, geometry fill into the mapped buffers of the recording device,
// job workers on), against a plain loop that transforms and tints the same
// vertices and rebases the same indices into one buffer
// (ratio = ours / plain loop, the goal is at most 1.5x).
//
// The machine's speed changes between runs and within one, so the two are
// compared two ways: as separate benchmarks repeated ten times in random
// order (medians), and in one benchmark that runs both in turn every
// iteration (the order swapped each time) and times each. The main thread,
// which runs the plain loop and schedules ours, stays on one core for both;
// there are no more workers than the other cores the process may use (at
// most four), unless --workers=N asks for N.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Benchmarks/BenchSummary.h"
#include "Modules/UI/UIJobs.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
constexpr int kElements = 2000;
constexpr int kOverlapping = 200;
constexpr int kMaxWorkers = 4;
int g_Workers = kMaxWorkers;

struct Scene
{
    // Each image has a mesh of its own, as every canvas renderer does.
    std::vector<SharedMeshData*> meshes;
    std::vector<UI::UIElementRenderData> elements;
    UI::CanvasBatchData batches;
    Material* material = nullptr;
    std::vector<uint8_t> vertexOut;
    std::vector<uint16_t> indexOut;
};

SharedMeshData* MakeImageMesh()
{
    SharedMeshData* mesh = new SharedMeshData(kMemGeometry);
    mesh->m_VertexData.Resize(4, (1u << kVertexChannelPosition) | (1u << kVertexChannelColor) | (1u << kVertexChannelTexCoord0), 0,
        kDefaultChannelOrder, kDefaultChannelFormats);
    mesh->m_VertexData.AllocateBuffer();
    const StridedChannel pos = mesh->m_VertexData.GetChannelData(kVertexChannelPosition);
    const StridedChannel col = mesh->m_VertexData.GetChannelData(kVertexChannelColor);
    const StridedChannel uv = mesh->m_VertexData.GetChannelData(kVertexChannelTexCoord0);
    const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int v = 0; v < 4; ++v)
    {
        const Vector3f p(corners[v][0], corners[v][1], 0);
        const Vector2f t(corners[v][0], corners[v][1]);
        const uint32_t white = 0xFFFFFFFFu;
        std::memcpy(pos.data + v * pos.stride, &p, 12);
        std::memcpy(col.data + v * col.stride, &white, 4);
        std::memcpy(uv.data + v * uv.stride, &t, 8);
    }
    const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
    mesh->m_IndexBuffer.resize_uninitialized(12);
    std::memcpy(mesh->m_IndexBuffer.data(), indices, 12);
    SubMesh sub;
    sub.indexCount = 6;
    sub.vertexCount = 4;
    mesh->m_SubMeshes.push_back(sub);
    return mesh;
}

Scene& GetScene()
{
    static Scene* scene = nullptr;
    if (scene != nullptr)
        return *scene;
    scene = new Scene();
    scene->material = Object::Produce<Material>();
    for (int i = 0; i < kElements; ++i)
    {
        SharedMeshData* mesh = MakeImageMesh();
        scene->meshes.push_back(mesh);
        UI::UIElementRenderData e;
        mesh->AddRef();
        e.meshData = mesh;
        e.subMeshes[0] = mesh->m_SubMeshes[0];
        e.usedSubMeshCount = 1;
        e.materials[0] = scene->material->GetInstanceID();
        e.mainTexture = 1 + uint32_t(i % 4);
        e.matrix.SetIdentity();
        // A 50 x 40 grid of 16-pixel images; the first 200 pile up around one spot.
        const float x = i < kOverlapping ? 300.0f + float(i % 20) : float(i % 50) * 20.0f;
        const float y = i < kOverlapping ? 300.0f + float(i / 20) : float(i / 50) * 20.0f;
        e.matrix.Get(0, 0) = e.matrix.Get(1, 1) = 16.0f;
        e.matrix.Get(0, 3) = x;
        e.matrix.Get(1, 3) = y;
        e.color = Vector4f(1.0f, 0.8f, 0.6f, 1.0f);
        e.localBounds.m_Min = Vector3f(0, 0, 0);
        e.localBounds.m_Max = Vector3f(1, 1, 0);
        e.UpdateCanvasBounds();
        scene->elements.push_back(e);
    }
    scene->vertexOut.resize(size_t(kElements) * 4 * 24);
    scene->indexOut.resize(size_t(kElements) * 6);
    return *scene;
}

void RebuildOurs(Scene& s)
{
    UI::BatchSettings settings;
    settings.cellSize = 100;
    UI::ScheduleBatchJobs(s.batches, uint32_t(kElements), s.elements.data(), kElements * 4, kElements * 6, settings);
    UI::WaitForBatchJobs(s.batches);
    benchmark::DoNotOptimize(s.batches.usedSubBatchCount);
}

void OurCanvasRebuild(benchmark::State& state)
{
    Scene& s = GetScene();
    for (auto _ : state)
        RebuildOurs(s);
    state.SetItemsProcessed(int64_t(state.iterations()) * kElements);
}
BENCHMARK(OurCanvasRebuild)->Unit(benchmark::kMicrosecond);

void PlainLoop(Scene& s)
{
    uint8_t* out = s.vertexOut.data();
    uint16_t* indices = s.indexOut.data();
    uint32_t base = 0;
    for (const UI::UIElementRenderData& e : s.elements)
    {
        // The element's own mesh, read the way any loop over a mesh would.
        const VertexData& vd = e.meshData->m_VertexData;
        const StridedChannel pos = vd.GetChannelData(kVertexChannelPosition);
        const StridedChannel col = vd.GetChannelData(kVertexChannelColor);
        const StridedChannel uv = vd.GetChannelData(kVertexChannelTexCoord0);
        const uint32_t vertexCount = e.subMeshes[0].vertexCount;
        for (uint32_t v = 0; v < vertexCount; ++v)
        {
            Vector3f local;
            std::memcpy(&local, pos.data + v * pos.stride, 12);
            const Vector3f p = e.matrix.MultiplyPoint3(local);
            std::memcpy(out, &p, 12);
            const uint8_t* c = col.data + v * col.stride;
            const uint8_t tinted[4] = {uint8_t(c[0] * e.color.x + 0.5f), uint8_t(c[1] * e.color.y + 0.5f),
                uint8_t(c[2] * e.color.z + 0.5f), uint8_t(c[3] * e.color.w + 0.5f)};
            std::memcpy(out + 12, tinted, 4);
            std::memcpy(out + 16, uv.data + v * uv.stride, 8);
            out += 24;
        }
        const uint16_t* from = reinterpret_cast<const uint16_t*>(e.meshData->m_IndexBuffer.data());
        for (uint32_t k = 0; k < e.subMeshes[0].indexCount; ++k)
            *indices++ = uint16_t(from[k] + base);
        base += vertexCount;
    }
    benchmark::DoNotOptimize(s.vertexOut.data());
    benchmark::ClobberMemory();
}

void PlainLoopCanvas(benchmark::State& state)
{
    Scene& s = GetScene();
    for (auto _ : state)
        PlainLoop(s);
    state.SetItemsProcessed(int64_t(state.iterations()) * kElements);
}
BENCHMARK(PlainLoopCanvas)->Unit(benchmark::kMicrosecond);

// Both in every iteration, each timed: a slow spell of the machine falls on both alike.
void PairedCanvasRebuild(benchmark::State& state)
{
    Scene& s = GetScene();
    using Clock = std::chrono::steady_clock;
    double oursNs = 0, plainNs = 0;
    bool oursFirst = true;
    for (auto _ : state)
    {
        for (int turn = 0; turn < 2; ++turn)
        {
            const bool ours = (turn == 0) == oursFirst;
            const Clock::time_point start = Clock::now();
            if (ours)
                RebuildOurs(s);
            else
                PlainLoop(s);
            (ours ? oursNs : plainNs) += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        }
        oursFirst = !oursFirst;
    }
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["ours_us"] = oursNs / n / 1e3;
    state.counters["plain_us"] = plainNs / n / 1e3;
    state.counters["ratio"] = plainNs > 0 ? oursNs / plainNs : 0.0;
}
BENCHMARK(PairedCanvasRebuild)->Unit(benchmark::kMicrosecond);

// --workers=N asks for N job workers (taken out of the arguments); 0: as the cores allow.
int TakeWorkersOption(int& argc, char** argv)
{
    int workers = 0;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--workers=", 10) == 0)
        {
            workers = std::max(0, std::atoi(argv[i] + 10));
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            --i;
        }
    return workers;
}

// The workers the other cores allow (at least one); the calling thread then stays on
// the first core it may use, so both sides run their main-thread part on the same core.
int WorkersForCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return kMaxWorkers;
    return std::clamp(CPU_COUNT(&allowed) - 1, 1, kMaxWorkers);
}

void PinToFirstCore()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
        {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
            return;
        }
}
}  // namespace

int main(int argc, char** argv)
{
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    InitializeEngineNoGraphics();
    const int askedWorkers = TakeWorkersOption(argc, argv);
    g_Workers = askedWorkers > 0 ? askedWorkers : WorkersForCores();
    // The workers keep every allowed core: they start before the main thread is pinned.
    CreateJobQueue("Job", "Worker", g_Workers);
    PinToFirstCore();
    GfxDeviceRecording* device = new GfxDeviceRecording();
    device->SetKeepLog(false);
    device->SetFormatLog(false);
    SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
    SetMainGfxDevice(device);
    SetApiGfxDevice(device);
    std::vector<char*> args = WithDefaultRuns(argc, argv);
    int argCount = int(args.size()) - 1;
    benchmark::Initialize(&argCount, args.data());
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double loadAverage[1] = {-1.0};
    getloadavg(loadAverage, 1);
    std::printf("\nCanvas of %d images (%d overlapping, 4 textures, %d workers), machine load average %.2f "
                "(ratio = ours / plain loop; goal: at most 1.5x)\n",
        kElements, kOverlapping, g_Workers, loadAverage[0]);
    const double ours = reporter.RealTimeNs("OurCanvasRebuild"), plain = reporter.RealTimeNs("PlainLoopCanvas");
    if (ours > 0 && plain > 0)
        std::printf("separate, interleaved: ours %.1f us, plain loop %.1f us, ratio %.2fx\n", ours / 1e3, plain / 1e3, ours / plain);
    const double pairedOurs = reporter.Counter("PairedCanvasRebuild", "ours_us"),
                 pairedPlain = reporter.Counter("PairedCanvasRebuild", "plain_us");
    if (pairedOurs > 0 && pairedPlain > 0)
        std::printf("paired, in turn:       ours %.1f us, plain loop %.1f us, ratio %.2fx\n", pairedOurs, pairedPlain,
            reporter.Counter("PairedCanvasRebuild", "ratio"));
    GetScene().batches.Release();
    for (UI::UIElementRenderData& e : GetScene().elements)
        e.meshData->Release();
    for (SharedMeshData* mesh : GetScene().meshes)
        mesh->Release();
    benchmark::Shutdown();
    return 0;
}
