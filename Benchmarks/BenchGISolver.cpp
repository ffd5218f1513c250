// One frame of the GI solver (direct light, a bounce and the output texels) for
// a 4,096-cluster system through the engine's update manager, with 1 to 8
// EnlightenWorker threads; the single worker is the baseline. The table gives
// each worker count's speed-up and the speed-up per core this process may use.
#include <benchmark/benchmark.h>

#include "Benchmarks/BenchSummary.h"
#include "Benchmarks/GIBenchScene.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Enlighten/ClusterGraph.h"
#include "Platform/Enlighten/GeoSolverInput.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GI/Enlighten/HLRTManager.h"
#include "Runtime/GI/Enlighten/HLRTThreadGroup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Thread.h"

namespace
{
using namespace gi_bench;

struct SolverSetup
{
    Geo::RadSystemCore* core = nullptr;
    HLRTManager* manager = nullptr;
    std::vector<uint32_t> atlas;

    explicit SolverSetup(int32_t workers) : atlas(size_t(kOutputSize) * kOutputSize)
    {
        const Enlighten::ClusterGraph graph = Scene();
        std::vector<uint8_t> bytes;
        Enlighten::WriteClusterGraph(graph, bytes);
        core = Geo::CreateRadSystemCore();
        Geo::RadSystemCoreHeader header {};
        header.outputWidth = graph.outputWidth;
        header.outputHeight = graph.outputHeight;
        header.clusterCount = graph.GetClusterCount();
        std::memcpy(core->header, &header, sizeof(header));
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
        // A converged system rests: every frame here is a whole solve.
        setup.manager->MarkAllForUpdate();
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
