// Loading a large serialized file of many small objects (opened, every object read,
// integrated and woken through the persistent manager) against one read of the
// same bytes from the file: the share of the disk-read bandwidth the loader keeps.
// Goal: at least 50%.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "Benchmarks/BenchSummary.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

namespace
{
const size_t kTargetBytes = 50u << 20;
const size_t kTextBytes = 64;
std::string s_Path;
size_t s_FileBytes = 0;
size_t s_ObjectCount = 0;

void WriteBenchFile()
{
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    s_Path = std::string(folder) + "/sedge-bench-" + std::to_string(getpid()) + ".assets";
    // One object stores a name, a 64-byte text and their lengths: about 100 bytes.
    const size_t count = kTargetBytes / (kTextBytes + 40);
    SerializedFileWriter writer(s_Path.c_str());
    dynamic_array<TextAsset*> objects(kMemTempAlloc);
    core::string text(kTextBytes, 'x');
    for (size_t i = 0; i < count; ++i)
    {
        TextAsset* t = Object::Produce<TextAsset>();
        t->SetName(("text " + std::to_string(i)).c_str());
        t->SetScriptText(text);
        writer.AddObject(*t, int64_t(i) + 1);
        objects.push_back(t);
    }
    if (!writer.WriteToFile(s_Path.c_str()))
        std::abort();
    for (TextAsset* t : objects)
    {
        GetPersistentManager().MakeObjectUnpersistent(t->GetInstanceID(), kDontDestroyFromFile);
        DeleteObjectAndUnregister(t);
    }
    GetPersistentManager().CloseFile(s_Path.c_str(), true);
    s_ObjectCount = count;
    FILE* f = std::fopen(s_Path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    s_FileBytes = size_t(std::ftell(f));
    std::fclose(f);
}

// The baseline: the file's bytes in one read.
void ReadBytes(benchmark::State& state)
{
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    // Touched before timing: the first-touch page faults of a fresh 50 MB buffer
    // would otherwise swing the baseline by a factor of thirty between runs.
    buffer.resize_initialized(s_FileBytes, 0);
    for (auto _ : state)
    {
        FILE* f = std::fopen(s_Path.c_str(), "rb");
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
        std::fclose(f);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s_FileBytes));
}

void LoadWholeFile(benchmark::State& state)
{
    PersistentManager& pm = GetPersistentManager();
    for (auto _ : state)
    {
        if (!pm.LoadFileCompletely(s_Path.c_str()))
            state.SkipWithError("load failed");
        state.PauseTiming();
        dynamic_array<Object*> loaded(kMemTempAlloc);
        Object::CollectObjectsOfType(TextAsset::GetTypeStatic(), loaded);
        if (loaded.size() != s_ObjectCount)
            state.SkipWithError("not every object loaded");
        for (Object* o : loaded)
            DeleteObjectAndUnregister(o);
        pm.CloseFile(s_Path.c_str(), true);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s_FileBytes));
    state.counters["objects"] = double(s_ObjectCount);
}

BENCHMARK(ReadBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}

int main(int argc, char** argv)
{
    static const char* args[] = {"bench-serialize", "-batchmode"};
    SetupArgv(2, args);
    SetMainThread();
    GetMemoryManager().EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    CreateVirtualFileSystem();
    InitializeEngineNoGraphics();
    InitializeEngineGraphics();
    WriteBenchFile();

    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto get = [&](const std::string& name) {
        const double t = reporter.RealTimeNs(name);
        return t > 0 ? t : reporter.RealTimeNs(name + "_median");
    };
    const double read = get("ReadBytes"), load = get("LoadWholeFile");
    std::printf("\nLoading %zu objects (%.1f MB) against one read of the file's bytes "
                "(ratio = read time / load time: the share of the read bandwidth kept; goal 0.50)\n",
        s_ObjectCount, double(s_FileBytes) / (1 << 20));
    if (read > 0 && load > 0)
        std::printf("%-28s %9.2f ms %9.2f ms %8.3f\n", "whole-file load", load / 1e6, read / 1e6, read / load);
    std::remove(s_Path.c_str());
    return 0;
}
