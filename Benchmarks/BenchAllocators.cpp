// Small-block churn: the per-thread temporary allocator and the default heap
// allocator against glibc malloc and mimalloc, in one run, with the ratios
// printed at the end.
//
// The benchmark programs link mimalloc, whose shared library replaces malloc
// for the whole process; glibc's own allocator is therefore called through
// __libc_malloc / __libc_free. Note that our default heap allocator takes its
// memory from malloc, i.e. from mimalloc in this program.
#include <benchmark/benchmark.h>
#include <mimalloc.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Threads/Thread.h"

extern "C" void* __libc_malloc(size_t size);
extern "C" void __libc_free(void* block);

namespace
{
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
struct GlibcPolicy
{
    static void* Alloc(size_t size) { return __libc_malloc(size); }
    static void Free(void* block) { __libc_free(block); }
};
struct MimallocPolicy
{
    static void* Alloc(size_t size) { return mi_malloc(size); }
    static void Free(void* block) { mi_free(block); }
};

// Each round allocates 32 blocks, touches them and frees them newest first, the
// way function-local scratch memory is used.
template<class Policy>
void BM_Churn(benchmark::State& state)
{
    MemoryManager& manager = GetMemoryManager();
    const bool ownStack = manager.GetThreadTempAllocator()->GetCurrentThreadStack() == nullptr;
    if (ownStack)
        manager.InitializeThreadTempAllocator(256 * 1024);
    void* blocks[kBlocksPerRound];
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
    state.SetItemsProcessed(state.iterations() * kBlocksPerRound);
    if (ownStack && !IsMainThread())
        manager.ThreadCleanup();
}

BENCHMARK_TEMPLATE(BM_Churn, TempAllocPolicy)->Name("Churn/TempAlloc")->ThreadRange(1, 4);
BENCHMARK_TEMPLATE(BM_Churn, DefaultAllocatorPolicy)->Name("Churn/DefaultAllocator")->ThreadRange(1, 4);
BENCHMARK_TEMPLATE(BM_Churn, GlibcPolicy)->Name("Churn/glibc")->ThreadRange(1, 4);
BENCHMARK_TEMPLATE(BM_Churn, MimallocPolicy)->Name("Churn/mimalloc")->ThreadRange(1, 4);

// Records the throughput of every run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> itemsPerSecond;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end())
                itemsPerSecond[run.benchmark_name()] = it->second.value;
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

    std::printf("\nSmall-block churn (16-512 B, LIFO), alloc+free pairs per CPU second and speed-up of ours over the baselines\n");
    std::printf("%-9s %-18s %14s %14s %14s %10s %10s\n", "threads", "ours", "ours/s", "glibc/s", "mimalloc/s", "x glibc", "x mimalloc");
    for (const char* threads : { "threads:1", "threads:2", "threads:4" })
    {
        for (const char* ours : { "TempAlloc", "DefaultAllocator" })
        {
            auto get = [&](const std::string& name) {
                auto it = reporter.itemsPerSecond.find("Churn/" + name + "/" + threads);
                return it == reporter.itemsPerSecond.end() ? 0.0 : it->second;
            };
            const double o = get(ours), g = get("glibc"), m = get("mimalloc");
            if (o == 0.0 || g == 0.0 || m == 0.0)
                continue;
            std::printf("%-9s %-18s %14.3g %14.3g %14.3g %10.2f %10.2f\n", threads + 8, ours, o, g, m, o / g, o / m);
        }
    }
    benchmark::Shutdown();
    return 0;
}
