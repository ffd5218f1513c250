// One frame of the GI solver (direct light, a bounce and the output texels) for
// a 4,096-cluster system through the engine's update manager, with 1 to 8
// EnlightenWorker threads; the single worker is the baseline. The table gives
// each worker count's speed-up and the speed-up per core this process may use.
#include <benchmark/benchmark.h>

#include "Benchmarks/BenchSummary.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Enlighten/ClusterGraph.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GI/Enlighten/HLRTManager.h"
#include "Runtime/GI/Enlighten/HLRTThreadGroup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Thread.h"

namespace
{
constexpr int32_t kClusters = 4096;
constexpr int32_t kEntriesPerCluster = 96;
constexpr int32_t kOutputSize = 128;  // four texels a cluster

// Clusters on a 64 x 64 floor facing up, each seeing kEntriesPerCluster others
// with form factors that add up to 0.9.
Enlighten::ClusterGraph Scene()
{
    Enlighten::ClusterGraph graph;
    uint32_t seed = 119;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int32_t i = 0; i < kClusters; ++i)
    {
        graph.area.push_back(1.0f);
        graph.position.insert(graph.position.end(), {float(i % 64), 0.0f, float(i / 64)});
        graph.normal.insert(graph.normal.end(), {0.0f, 1.0f, 0.0f});
        graph.skyVisibility.push_back(0.5f);
        graph.rowStart.push_back(int32_t(graph.column.size()));
        for (int32_t e = 0; e < kEntriesPerCluster; ++e)
        {
            graph.column.push_back(int32_t(next() % kClusters));
            graph.factor.push_back(0.9f / kEntriesPerCluster);
        }
    }
    graph.rowStart.push_back(int32_t(graph.column.size()));
    graph.outputWidth = graph.outputHeight = kOutputSize;
    for (int32_t y = 0; y < kOutputSize; ++y)
        for (int32_t x = 0; x < kOutputSize; ++x)
            graph.texelCluster.push_back((y / 2) * 64 + x / 2);
    return graph;
}

struct SolverSetup
{
    Geo::RadSystemCore* core = nullptr;
    HLRTManager* manager = nullptr;
    std::vector<uint32_t> atlas;

    explicit SolverSetup(int32_t workers) : atlas(size_t(kOutputSize) * kOutputSize)
    {
        std::vector<uint8_t> bytes;
        Enlighten::WriteClusterGraph(Scene(), bytes);
        core = Geo::CreateRadSystemCore();
        Geo::AssignDataBlock(core->m_RadiosityPrecomp, bytes.data(), int32_t(bytes.size()), 1, 0);
        Enlighten::UpdateManagerProperties properties;
        properties.m_ThreadGroup = HLRTThreadGroup::Create(workers);
        manager = HLRTManager::Create(properties);
        const Geo::GeoGuid id {1, 1};
        manager->AddSystem({id, core, {}});
        std::vector<float> albedo;
        for (int32_t i = 0; i < kClusters; ++i)
            albedo.insert(albedo.end(), {0.7f, 0.5f, 0.3f, 1.0f});
        manager->SetAlbedo(id, albedo);
        Enlighten::InputLight sun;
        sun.direction[0] = 0.3f;
        sun.direction[1] = -0.9f;
        manager->SetLights({sun});
        const float sky[3] = {0.2f, 0.3f, 0.5f};
        manager->SetEnvironment(sky);
        // The first update starts the threads; it is not measured.
        manager->Update();
        manager->FlushAndWait();
    }
    ~SolverSetup()
    {
        manager->Release();
        Geo::Release(core);
    }
};

void BM_SolverFrame(benchmark::State& state)
{
    SolverSetup setup(int32_t(state.range(0)));
    for (auto _ : state)
    {
        setup.manager->Update();
        setup.manager->FlushAndWait();
    }
}
BENCHMARK(BM_SolverFrame)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Names are cut at the first '/', so each worker count reports under its own name.
std::map<int, double> g_FrameNs;
class WorkerReporter : public BenchSummaryReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
            {
                const std::string name = run.benchmark_name();
                const size_t slash = name.find('/');
                if (slash != std::string::npos)
                    g_FrameNs[std::atoi(name.c_str() + slash + 1)] =
                        run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        BenchSummaryReporter::ReportRuns(runs);
    }
};

int QuietConsole(int, const char*, va_list)
{
    return 0;
}
}

int main(int argc, char** argv)
{
    SetMainThread();
    GetMemoryManager().EnsureMainThreadAllocators();
    // The worker threads' start-up lines would come once per setup.
    SetConsoleHook(QuietConsole);
    std::vector<char*> args = WithDefaultRuns(argc, argv);
    int argCount = int(args.size()) - 1;
    benchmark::Initialize(&argCount, args.data());
    WorkerReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    SetConsoleHook(nullptr);

    double loadAverage[1] = {-1.0};
    getloadavg(loadAverage, 1);
    std::printf("\nGI solver frame, %d clusters x %d form factors, %d x %d output texels; machine load average %.2f "
                "(goal: 8 workers at least 4x faster than 1)\n",
                kClusters, kEntriesPerCluster, kOutputSize, kOutputSize, loadAverage[0]);
    std::vector<std::pair<int, double>> curve;
    for (const auto& [workers, ns] : g_FrameNs)
        curve.push_back({workers, ns});
    PrintWorkerCurve("one solver frame", g_FrameNs[1], curve);
    benchmark::Shutdown();
    return 0;
}
