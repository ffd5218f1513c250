// Making and freeing many small objects the way a load and its unload do: each
// object is three blocks (the object under its label, its name and its text
// as strings), all made, then all freed in the order they were made. Ours
// through the labelled entry points against glibc malloc/free on the same
// sizes, in the same run; the make and the free are timed apart, and the
// ratios (our time / malloc's) are printed at the end.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Benchmarks/BenchSummary.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Threads/Thread.h"

namespace
{
const int kObjects = 200000;
const int kBlocksPerObject = 3;

struct Piece
{
    size_t size;
    MemLabelId label;
};
// An object of a small class, a short name and a 64-byte text.
const Piece kPieces[kBlocksPerObject] = { { 120, kMemBaseObject }, { 14, kMemString }, { 65, kMemString } };

struct Ours
{
    static void* Alloc(const Piece& piece) { return AllocateWithLabel(piece.size, 16, piece.label, 0, __FILE__, __LINE__); }
    static void Free(void* block, const Piece& piece) { FreeWithLabel(block, piece.label); }
};
struct Malloc
{
    static void* Alloc(const Piece& piece) { return std::malloc(piece.size); }
    static void Free(void* block, const Piece&) { std::free(block); }
};

template<class Policy>
void MakeAll(std::vector<void*>& blocks)
{
    for (int i = 0; i < kObjects; ++i)
        for (int p = 0; p < kBlocksPerObject; ++p)
        {
            void* block = Policy::Alloc(kPieces[p]);
            *(volatile char*)block = (char)i;
            blocks[(size_t)i * kBlocksPerObject + p] = block;
        }
}

template<class Policy>
void FreeAll(std::vector<void*>& blocks)
{
    for (int i = 0; i < kObjects; ++i)
        for (int p = 0; p < kBlocksPerObject; ++p)
            Policy::Free(blocks[(size_t)i * kBlocksPerObject + p], kPieces[p]);
}

template<class Policy>
void Make(benchmark::State& state)
{
    std::vector<void*> blocks((size_t)kObjects * kBlocksPerObject);
    for (auto _ : state)
    {
        MakeAll<Policy>(blocks);
        state.PauseTiming();
        FreeAll<Policy>(blocks);
        state.ResumeTiming();
    }
    state.counters["objects"] = double(kObjects);
}

template<class Policy>
void Free(benchmark::State& state)
{
    std::vector<void*> blocks((size_t)kObjects * kBlocksPerObject);
    for (auto _ : state)
    {
        state.PauseTiming();
        MakeAll<Policy>(blocks);
        state.ResumeTiming();
        FreeAll<Policy>(blocks);
    }
    state.counters["objects"] = double(kObjects);
}

BENCHMARK_TEMPLATE(Make, Ours)->Name("MakeOurs")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(Make, Malloc)->Name("MakeMalloc")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(Free, Ours)->Name("FreeOurs")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(Free, Malloc)->Name("FreeMalloc")->Unit(benchmark::kMillisecond)->UseRealTime();
}

int main(int argc, char** argv)
{
    SetMainThread();
    GetMemoryManager().EnsureMainThreadAllocators();

    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%d objects of %d blocks (%zu, %zu, %zu bytes), made then freed in order, per object "
                "(ratio = our time / malloc's)\n",
        kObjects, kBlocksPerObject, kPieces[0].size, kPieces[1].size, kPieces[2].size);
    for (const char* phase : { "Make", "Free" })
    {
        const double ours = reporter.RealTimeNs(std::string(phase) + "Ours"), plain = reporter.RealTimeNs(std::string(phase) + "Malloc");
        if (ours > 0 && plain > 0)
            std::printf("%-6s %9.1f ns %9.1f ns %8.2f\n", phase, ours / kObjects, plain / kObjects, ours / plain);
    }
    benchmark::Shutdown();
    return 0;
}
