/*
 * Times repeated memcpy calls over a 1 MiB buffer and reports bytes per second, passing the
 * destination to DoNotOptimize so the copies can't be optimized away.
 */
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

// Baseline: memcpy bandwidth, the ceiling for the streaming kernels.
static void BM_MemcpyBandwidth(benchmark::State& state)
{
    std::vector<char> src(state.range(0), 1), dst(state.range(0));
    for (auto _ : state)
    {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MemcpyBandwidth)->Arg(1 << 20);
BENCHMARK_MAIN();
