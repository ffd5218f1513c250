// Small-block churn: the per-thread temporary allocator, the default heap
// allocator and the global operators new and delete against glibc malloc and mimalloc, in one run, with the ratios
// printed at the end. Throughput is alloc+free pairs per second of wall time
// summed over the threads, so that it shows how each scales from 1 to 4.
// Wall time only shows scaling when the machine has the cores free, so each
// run also counts pairs per second of its threads' own CPU time: 4 threads at
// the same rate per CPU second as 1 would reach 4x with 4 free cores, and a
// lower rate is what contention between the threads costs.
//
// mimalloc is loaded privately (dlopen, local symbols) so that it does not
// replace malloc for the process: our default heap allocator takes its memory
// from glibc here, as in the engine.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Threads/Thread.h"

namespace
{
struct Mimalloc
{
    void* (*malloc)(size_t) = nullptr;
    void (*free)(void*) = nullptr;
    Mimalloc()
    {
        void* library = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        malloc = reinterpret_cast<void* (*)(size_t)>(dlsym(library, "mi_malloc"));
        free = reinterpret_cast<void (*)(void*)>(dlsym(library, "mi_free"));
    }
};
const Mimalloc s_Mimalloc;

enum { kBlocksPerRound = 32 };

// Sizes 16..512 bytes in a fixed pseudo-random order.
struct SizeTable
{
    size_t sizes[kBlocksPerRound];
    SizeTable()
    {
        uint32_t x = 12345;
        for (size_t& size : sizes)
        {
            x = x * 1103515245u + 12345u;
            size = 16 + (x >> 8) % 497;
        }
    }
};
const SizeTable s_Sizes;

struct TempAllocPolicy
{
    static void* Alloc(size_t size) { return AllocateWithLabel(size, 16, kMemTempAlloc, 0, __FILE__, __LINE__); }
    static void Free(void* block) { FreeWithLabel(block, kMemTempAlloc); }
};
struct DefaultAllocatorPolicy
{
    static void* Alloc(size_t size) { return AllocateWithLabel(size, 16, kMemDefault, 0, __FILE__, __LINE__); }
    static void Free(void* block) { FreeWithLabel(block, kMemDefault); }
};
// The global operators: label NewDelete, over glibc.
struct NewDeletePolicy
{
    static void* Alloc(size_t size) { return ::operator new(size); }
    static void Free(void* block) { ::operator delete(block); }
};
struct GlibcPolicy
{
    static void* Alloc(size_t size) { return std::malloc(size); }
    static void Free(void* block) { std::free(block); }
};
struct MimallocPolicy
{
    static void* Alloc(size_t size) { return s_Mimalloc.malloc(size); }
    static void Free(void* block) { s_Mimalloc.free(block); }
};

double ThreadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Each round allocates 32 blocks, touches them and frees them newest first, the
// way function-local scratch memory is used.
template<class Policy>
void BM_Churn(benchmark::State& state)
{
    if (Policy::Alloc == MimallocPolicy::Alloc && s_Mimalloc.malloc == nullptr)
    {
        state.SkipWithError("libmimalloc.so.2 not found");
        return;
    }
    MemoryManager& manager = GetMemoryManager();
    const bool ownStack = manager.GetThreadTempAllocator()->GetCurrentThreadStack() == nullptr;
    if (ownStack)
        manager.InitializeThreadTempAllocator(256 * 1024);
    void* blocks[kBlocksPerRound];
    const double cpuStart = ThreadCpuSeconds();
    for (auto _ : state)
    {
        for (int i = 0; i < kBlocksPerRound; ++i)
        {
            blocks[i] = Policy::Alloc(s_Sizes.sizes[i]);
            *(volatile char*)blocks[i] = (char)i;
        }
        for (int i = kBlocksPerRound - 1; i >= 0; --i)
            Policy::Free(blocks[i]);
        benchmark::ClobberMemory();
    }
    const double cpuSeconds = ThreadCpuSeconds() - cpuStart;
    state.SetItemsProcessed(state.iterations() * kBlocksPerRound);
    if (cpuSeconds > 0)
        state.counters["pairs_per_cpu_s"]
            = benchmark::Counter(double(state.iterations() * kBlocksPerRound) / cpuSeconds, benchmark::Counter::kAvgThreads);
    if (ownStack && !IsMainThread())
        manager.ThreadCleanup();
}

BENCHMARK_TEMPLATE(BM_Churn, TempAllocPolicy)->Name("Churn/TempAlloc")->ThreadRange(1, 4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Churn, DefaultAllocatorPolicy)->Name("Churn/DefaultAllocator")->ThreadRange(1, 4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Churn, NewDeletePolicy)->Name("Churn/NewDelete")->ThreadRange(1, 4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Churn, GlibcPolicy)->Name("Churn/glibc")->ThreadRange(1, 4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Churn, MimallocPolicy)->Name("Churn/mimalloc")->ThreadRange(1, 4)->UseRealTime();

// Records the throughput of every run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> itemsPerSecond;
    std::map<std::string, double> perCpuSecond;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end())
                itemsPerSecond[run.benchmark_name()] = it->second.value;
            auto cpu = run.counters.find("pairs_per_cpu_s");
            if (cpu != run.counters.end())
                perCpuSecond[run.benchmark_name()] = cpu->second.value;
        }
    }
};
}

int main(int argc, char** argv)
{
    SetMainThread();
    GetMemoryManager().EnsureMainThreadAllocators();

    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Names look like "Churn/glibc/real_time/threads:4", with "_median" added
    // when repetitions are asked for (the median is then used).
    auto find = [&](const std::map<std::string, double>& figures, const std::string& name, int threads) {
        double single = 0.0;
        for (const auto& entry : figures)
        {
            if (entry.first.rfind("Churn/" + name + "/", 0) != 0)
                continue;
            const std::string last = entry.first.substr(entry.first.rfind('/') + 1);
            const std::string want = "threads:" + std::to_string(threads);
            if (last == want + "_median")
                return entry.second;
            if (last == want)
                single = entry.second;
        }
        return single;
    };
    auto get = [&](const std::string& name, int threads) { return find(reporter.itemsPerSecond, name, threads); };
    auto perCpu = [&](const std::string& name, int threads) { return find(reporter.perCpuSecond, name, threads); };
    std::printf("\nSmall-block churn (16-512 B, LIFO): alloc+free pairs per second of wall time, all threads together,\n"
                "and the ratio of ours to each baseline (above 1: ours is faster)\n");
    std::printf("%-8s %-18s %12s %12s %12s %9s %10s\n", "threads", "ours", "ours/s", "glibc/s", "mimalloc/s", "x glibc", "x mimalloc");
    for (int threads : { 1, 2, 4 })
    {
        for (const char* ours : { "TempAlloc", "DefaultAllocator", "NewDelete" })
        {
            const double o = get(ours, threads), g = get("glibc", threads), m = get("mimalloc", threads);
            if (o == 0.0 || g == 0.0)
                continue;
            std::printf("%-8d %-18s %12.3g %12.3g %12.3g %9.2f %10.2f\n", threads, ours, o, g, m, o / g, m > 0 ? o / m : 0.0);
        }
    }
    for (const char* name : { "TempAlloc", "DefaultAllocator", "NewDelete", "glibc", "mimalloc" })
        if (get(name, 1) > 0 && get(name, 4) > 0)
            std::printf("scaling from 1 to 4 threads, %-18s %5.2fx wall time, %5.2fx with 4 free cores (rate per CPU second)\n", name,
                        get(name, 4) / get(name, 1), perCpu(name, 1) > 0 ? 4.0 * perCpu(name, 4) / perCpu(name, 1) : 0.0);
    benchmark::Shutdown();
    return 0;
}
