// The GI runtime manager's own work in a frame (input hashes and light
// comparison, albedo issue, the atlas upload through the OpenGL ES device),
// measured on the main thread, against the solve it starts: one solver frame
// of the same 4,096-cluster system on its update thread (1 worker). The goal:
// the engine's part at most 10% of the solve.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Benchmarks/BenchGLESDevice.h"
#include "Benchmarks/BenchSummary.h"
#include "Benchmarks/GIBenchScene.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/GI/Enlighten/EnlightenRuntimeManager.h"
#include "Runtime/GI/Enlighten/HLRTManager.h"
#include "Runtime/GI/GISystemBuilder.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

namespace
{
// Writes the data of one GI system to a temporary folder, loads it through the runtime manager,
// then times the manager's update on the main thread and a full solver frame. Both benchmarks
// share one setup, built on first use and deleted while the graphics device and file system still
// exist. Each iteration marks all systems for update and waits for the solve before the next
// starts, so solves don't pile up. A failed setup step prints its reason to stderr and ends the
// process with code 1.
[[noreturn]] void Quit(const char* why)
{
    std::fprintf(stderr, "BenchGIRuntime: %s\n", why);
    std::exit(1);
}

// Owns the folder, the settings object and the running GI module, from construction to
// destruction.
struct RuntimeSetup
{
    std::string folder;
    LightmapSettings* settings = nullptr;
    EnlightenRuntimeManager* manager = nullptr;

    RuntimeSetup()
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/sedge-bench-gi-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            Quit("no temporary folder");
        folder = pattern;
        // The files are written under this hash, and the scene mapping below must carry the same
        // value as radiositySystemHash. In the same way source.id and inputSystemHash use the same
        // two numbers.
        const Hash128 hash(0xB0C5, 0x119);
        GISystemSource source;
        source.id = {0x119, 0x1};
        source.graph = gi_bench::Scene();
        const int32_t half = gi_bench::kOutputSize / 2;
        // Gives each texel of a half-size albedo grid its cluster, at 64 clusters a row: texel x =
        // 3, y = 2 belongs to cluster 2 * 64 + 3 = 131.
        for (int32_t y = 0; y < half; ++y)
            for (int32_t x = 0; x < half; ++x)
            {
                source.albedo.push_back(0xFF4D80B3u);
                source.albedoClusters.push_back(y * 64 + x);
            }
        GISystemFiles files;
        if (!BuildSystemFiles(source, files))
            Quit("the system's data could not be built");
        if (!WriteSystemFiles(folder.c_str(), hash, files))
            Quit("the system's files could not be written");
        files.Release();

        settings = Object::Produce<LightmapSettings>();
        settings->Reset();
        SetManagerInstance(kLightmapSettings, settings);
        EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
        EnlightenSystemInformation system;
        system.inputSystemHash = Hash128(0x119, 0x1);
        system.radiositySystemHash = hash;
        mapping.GetSystems().push_back(system);
        EnlightenSystemAtlasInformation atlas;
        atlas.atlasSize = gi_bench::kOutputSize;
        atlas.atlasHash = Hash128(0xA71A5, 1);
        mapping.GetSystemAtlases().push_back(atlas);
        // Comes after the systems and atlases are added, so that the index is built from the full
        // mapping.
        mapping.RebuildRendererIndex();

        InitializeEnlightenModule();
        manager = GetEnlightenRuntimeManager();
        manager->LoadSceneGIData(1, folder.c_str(), mapping);
        manager->SyncToSceneMapping(1, folder.c_str(), mapping);
        // A sun from above and to the side.
        uint8_t record[88] = {};
        const float colour[4] = {1.0f, 0.9f, 0.8f, 2.0f};
        // A quaternion of unit length: 0.36 + 0.04 + 0 + 0.60 = 1. Changed values should keep
        // that.
        const float rotation[4] = {0.6f, 0.2f, 0.0f, 0.7746f};
        std::memcpy(record + 20, colour, 16);
        std::memcpy(record + 36, rotation, 16);
        manager->SetSceneLightRecords(record, 1);
        // Runs a few full frames up front, so loading and the first solves stay out of the
        // timings, then checks that the system has reached the solver.
        for (int frame = 0; frame < 4; ++frame)
            Frame();
        if (manager->GetUpdateManager()->FindSystem(source.id) == nullptr)
            Quit("the system did not reach the solver");
    }
    // The module goes down first, while its settings still exist; the settings are unregistered
    // before they are destroyed, and the folder goes last.
    ~RuntimeSetup()
    {
        CleanupEnlightenModule();
        SetManagerInstance(kLightmapSettings, nullptr);
        DestroyObjectImmediate(settings);
        std::filesystem::remove_all(folder);
    }
    // Update starts the frame's work and FlushAndWait blocks until the solver has finished it.
    void Frame()
    {
        manager->Update();
        manager->GetUpdateManager()->FlushAndWait();
    }
};

RuntimeSetup& Setup()
{
    static RuntimeSetup* setup = new RuntimeSetup();
    return *setup;
}

// The manager's main-thread part of a frame whose solve left new output to upload.
void EngineFrame(benchmark::State& state)
{
    RuntimeSetup& setup = Setup();
    for (auto _ : state)
    {
        // Done before the clock starts, so that the update has a solve to start without the
        // marking being timed.
        setup.manager->GetUpdateManager()->MarkAllForUpdate();
        const auto start = std::chrono::steady_clock::now();
        setup.manager->Update();
        const auto end = std::chrono::steady_clock::now();
        // Takes seconds, which is what a duration<double> counts by default. Only the manager's
        // Update lies between the two clock readings.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // Finishes the solve outside the timed part, so the next Update has new output to upload
        // and no solve running beside it.
        setup.manager->GetUpdateManager()->FlushAndWait();
    }
}
// Each iteration also waits for its solve: a fixed count keeps the run short.
BENCHMARK(EngineFrame)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

// The solve alone, on the same update manager.
void SolverFrame(benchmark::State& state)
{
    RuntimeSetup& setup = Setup();
    HLRTManager* solver = setup.manager->GetUpdateManager();
    for (auto _ : state)
    {
        solver->MarkAllForUpdate();
        // Calls the solver directly, past the runtime manager. The wait that follows is timed
        // here, so the result includes the work on the update thread.
        solver->Update();
        solver->FlushAndWait();
    }
}
BENCHMARK(SolverFrame)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Ignores the message. It is hooked in only around the benchmark run and taken off before the
// results are printed.
int QuietConsole(int, const char*, va_list)
{
    return 0;
}
}

int main(int argc, char** argv)
{
    SetMainThread();
    GetMemoryManager().EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    CreateVirtualFileSystem();
    InitializeEngineNoGraphics();
    // The atlas uploads go to the OpenGL ES device.
    SetTextureGfxDevice(&BenchGLESDevice());
    SetConsoleHook(QuietConsole);
    std::vector<char*> args = WithDefaultRuns(argc, argv);
    // argCount leaves out the last element of the vector.
    int argCount = int(args.size()) - 1;
    benchmark::Initialize(&argCount, args.data());
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    SetConsoleHook(nullptr);
    const double engine = reporter.RealTimeNs("EngineFrame"), solve = reporter.RealTimeNs("SolverFrame");
    // Keeps -1 if the load average can't be read, so a printed -1.00 means there was no reading.
    double loadAverage[1] = {-1.0};
    getloadavg(loadAverage, 1);
    if (engine > 0 && solve > 0)
        std::printf("\nGI runtime frame, %d clusters, %d x %d atlas: engine part %.1f us, solve %.1f us (1 worker), "
                    "engine / solve %.1f%% (goal at most 10%%); machine load average %.2f\n",
                    gi_bench::kClusters, gi_bench::kOutputSize, gi_bench::kOutputSize, engine / 1e3, solve / 1e3,
                    engine / solve * 100.0, loadAverage[0]);
    benchmark::Shutdown();
    // Must come before the device and file system are shut down, since the destructor still cleans
    // up the GI module.
    delete &Setup();
    SetTextureGfxDevice(nullptr);
    ShutdownGfxDevice();
    DestroyVirtualFileSystem();
    CallRuntimeCleanups();
    return 0;
}
