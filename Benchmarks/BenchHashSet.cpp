// core::hash_map (the map form of core::hash_set) against std::unordered_map and
// absl::flat_hash_map: inserting and looking up 1M 32-bit integer keys.
// After the Google Benchmark output, a table puts the three side by side with the
// ratios (baseline time / our time: above 1 means we are faster).
#include <benchmark/benchmark.h>

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Threads/Thread.h"

namespace
{
constexpr size_t kKeyCount = 1000000;

// Distinct random keys, and the same keys in another random order for lookups.
struct KeySets
{
    std::vector<uint32_t> insertOrder;
    std::vector<uint32_t> lookupOrder;
    std::vector<uint32_t> missing;

    KeySets()
    {
        std::mt19937 rng(20261216);
        std::vector<uint32_t> all;
        all.reserve(kKeyCount * 2 + kKeyCount / 4);
        while (all.size() < kKeyCount * 2 + kKeyCount / 4)
            all.push_back(rng());
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        std::shuffle(all.begin(), all.end(), rng);
        insertOrder.assign(all.begin(), all.begin() + kKeyCount);
        missing.assign(all.begin() + kKeyCount, all.begin() + 2 * kKeyCount);
        lookupOrder = insertOrder;
        std::shuffle(lookupOrder.begin(), lookupOrder.end(), rng);
    }
};

const KeySets& Keys()
{
    static KeySets keys;
    return keys;
}

template<class Map>
void Fill(Map& map)
{
    for (uint32_t key : Keys().insertOrder)
        map.insert(std::make_pair(key, key));
}

template<>
void Fill(core::hash_map<uint32_t, uint32_t>& map)
{
    for (uint32_t key : Keys().insertOrder)
        map.insert(key, key);
}

template<class Map>
void BM_Insert(benchmark::State& state)
{
    for (auto _ : state)
    {
        Map map;
        Fill(map);
        benchmark::DoNotOptimize(map.size());
        state.PauseTiming();
        { Map dying(std::move(map)); }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kKeyCount);
}

template<class Map>
void Lookup(benchmark::State& state, const std::vector<uint32_t>& keys)
{
    Map map;
    Fill(map);
    for (auto _ : state)
    {
        uint64_t sum = 0;
        for (uint32_t key : keys)
        {
            auto it = map.find(key);
            if (it != map.end())
                sum += it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * keys.size());
}

template<class Map>
void BM_LookupHit(benchmark::State& state) { Lookup<Map>(state, Keys().lookupOrder); }
template<class Map>
void BM_LookupMiss(benchmark::State& state) { Lookup<Map>(state, Keys().missing); }

typedef core::hash_map<uint32_t, uint32_t> Ours;
typedef std::unordered_map<uint32_t, uint32_t> Std;
typedef absl::flat_hash_map<uint32_t, uint32_t> Absl;

#define REGISTER_ALL(op) \
    BENCHMARK_TEMPLATE(op, Ours)->Name(#op "/core::hash_map")->Unit(benchmark::kMillisecond); \
    BENCHMARK_TEMPLATE(op, Std)->Name(#op "/std::unordered_map")->Unit(benchmark::kMillisecond); \
    BENCHMARK_TEMPLATE(op, Absl)->Name(#op "/absl::flat_hash_map")->Unit(benchmark::kMillisecond);

REGISTER_ALL(BM_Insert)
REGISTER_ALL(BM_LookupHit)
REGISTER_ALL(BM_LookupMiss)

// Console output as usual, and the real time per run kept for the summary.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With repetitions the median is used, else the single run.
        for (const Run& run : runs)
        {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration)
                times[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Time(const std::string& name) const
    {
        auto it = medians.find(name);
        if (it != medians.end())
            return it->second;
        it = times.find(name);
        return it == times.end() ? 0.0 : it->second;
    }
    std::map<std::string, double> times;
    std::map<std::string, double> medians;
};
}

int main(int argc, char** argv)
{
    // The heap as an engine program sets it up (for all three maps): the table's
    // label allocator, and large blocks kept in the heap when freed.
    SetMainThread();
    GetMemoryManager().EnsureMainThreadAllocators();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Keys();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-15s %16s %20s %21s %12s %12s\n", "1M uint32 keys", "core::hash_map", "std::unordered_map",
        "absl::flat_hash_map", "std/ours", "absl/ours");
    for (const char* op : { "BM_Insert", "BM_LookupHit", "BM_LookupMiss" })
    {
        const std::string base(op);
        auto find = [&](const char* suffix) { return reporter.Time(base + "/" + suffix); };
        const double ours = find("core::hash_map");
        const double stdTime = find("std::unordered_map");
        const double abslTime = find("absl::flat_hash_map");
        if (ours <= 0.0)
            continue;
        std::printf("%-15s %13.2f ms %17.2f ms %18.2f ms %11.2fx %11.2fx\n", op + 3, ours, stdTime, abslTime,
            stdTime / ours, abslTime / ours);
    }
    benchmark::Shutdown();
    return 0;
}
