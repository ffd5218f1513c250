#pragma once
// Console output as usual, plus each benchmark's real time in nanoseconds for the
// side-by-side summary a program prints after the runs: the median when
// repetitions are asked for, else the single run. Names are cut at the first '/'.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <map>
#include <string>
#include <vector>

// Ten repetitions of each benchmark in random order, aggregates only; arguments given later override these.
inline std::vector<char*> WithDefaultRuns(int argc, char** argv)
{
    static char repetitions[] = "--benchmark_repetitions=10";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    std::vector<char*> args {argv[0], repetitions, interleave, aggregates};
    args.insert(args.end(), argv + 1, argv + argc);
    args.push_back(nullptr);
    return args;
}

// The middle of a set of times (the upper one of an even count); 0 for none.
inline double MedianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

class BenchSummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if ((run.run_type == Run::RT_Iteration && run.iterations > 0) ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
            {
                std::string name = run.benchmark_name();
                const size_t slash = name.find('/');
                if (slash != std::string::npos)
                    name.resize(slash);
                // An aggregate of a benchmark without arguments is named "<name>_median".
                const std::string median = "_median";
                if (run.run_type == Run::RT_Aggregate && name.size() > median.size() &&
                    name.compare(name.size() - median.size(), median.size(), median) == 0)
                    name.resize(name.size() - median.size());
                m_RealTimeNs[name] = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
                m_CpuTimeNs[name] = run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
                for (const auto& counter : run.counters)
                    m_Counters[name + "/" + counter.first] = counter.second.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }

    // 0 when the benchmark did not run.
    double RealTimeNs(const std::string& name) const
    {
        auto it = m_RealTimeNs.find(name);
        return it == m_RealTimeNs.end() ? 0.0 : it->second;
    }

    // The calling thread's processor time, same rules.
    double CpuTimeNs(const std::string& name) const
    {
        auto it = m_CpuTimeNs.find(name);
        return it == m_CpuTimeNs.end() ? 0.0 : it->second;
    }

    // A user counter of the benchmark's run (as reported); 0 when absent.
    double Counter(const std::string& name, const std::string& counter) const
    {
        auto it = m_Counters.find(name + "/" + counter);
        return it == m_Counters.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> m_RealTimeNs;
    std::map<std::string, double> m_CpuTimeNs;
    std::map<std::string, double> m_Counters;
};

// The time of the submitting loops, reported per iteration as submit_ms.
struct SubmitTimer
{
    double seconds = 0;
    std::chrono::steady_clock::time_point start;
    void Begin() { start = std::chrono::steady_clock::now(); }
    void End() { seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
    void Report(benchmark::State& state) const
    {
        state.counters["submit_ms"] = state.iterations() > 0 ? seconds * 1e3 / double(state.iterations()) : 0.0;
    }
};

// The cores this process may run on (its affinity, as taskset sets it).
inline int AvailableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

// The worker counts a speed-up is printed for.
inline const std::vector<int>& WorkerCurveCounts()
{
    static const std::vector<int> counts {1, 2, 4, 8};
    return counts;
}

// Prints the speed-up over `serialNs` of each worker count, with the cores the
// process has: N workers beside the waiting calling thread can use at most
// min(N + 1, cores) cores, so a goal stated for 8 workers is judged by the curve
// (speed-up per usable core) where fewer cores are free.
inline void PrintWorkerCurve(const char* what, double serialNs, const std::vector<std::pair<int, double>>& timesNs)
{
    const int cores = AvailableCores();
    std::printf("\n%s: speed-up over %.1f us by job workers, %d core%s available\n", what, serialNs / 1000.0, cores,
        cores == 1 ? "" : "s");
    std::printf("%8s %12s %9s %12s %14s\n", "workers", "us", "speed-up", "usable cores", "per usable core");
    for (const auto& [workers, ns] : timesNs)
    {
        if (ns <= 0.0 || serialNs <= 0.0)
            continue;
        const int usable = std::min(workers + 1, cores);
        const double speedUp = serialNs / ns;
        std::printf("%8d %12.1f %9.2f %12d %14.2f\n", workers, ns / 1000.0, speedUp, usable, speedUp / usable);
    }
}

// "--scale" (1, 4 and 16) or "--scale=1,4,16": the multiples of a benchmark's
// default size its growth table is run at. Taken out of argv; empty when absent.
inline std::vector<int> TakeScaleSwitch(int& argc, char** argv)
{
    std::vector<int> scales;
    for (int i = 1; i < argc; ++i)
    {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--scale") == 0)
            scales = {1, 4, 16};
        else if (std::strncmp(arg, "--scale=", 8) == 0)
            for (const char* p = arg + 8; *p != 0;)
            {
                char* end = nullptr;
                const long scale = std::strtol(p, &end, 10);
                if (end == p || scale < 1)
                    break;
                scales.push_back(int(scale));
                p = *end == ',' ? end + 1 : end;
            }
        else
            continue;
        for (int j = i; j + 1 <= argc; ++j)
            argv[j] = argv[j + 1];
        --argc;
        --i;
    }
    return scales;
}

// One size of a growth table: the items worked on and each side's time for them.
struct GrowthRow
{
    int scale = 1;
    double items = 0, oursNs = 0, baselineNs = 0;
};

// Each size's times, the ratio, each side's cost per item and its growth over
// the first size's. The goal: ours per item at the largest size within 1.3x of
// the first size's, or growing no more than the baseline's per-item cost.
inline void PrintGrowthTable(const char* what, const char* item, const std::vector<GrowthRow>& rows)
{
    if (rows.empty() || rows.front().items <= 0 || rows.front().oursNs <= 0 || rows.front().baselineNs <= 0)
        return;
    std::printf("\n%s: growth with the size (ratio = ours / baseline; per %s; growth = per-%s cost over the %dx row's)\n",
        what, item, item, rows.front().scale);
    std::printf("%6s %9s %12s %12s %7s %11s %11s %9s %9s\n", "scale", item, "ours ms", "baseline ms", "ratio",
        "ours ns", "base ns", "ours grw", "base grw");
    const double oursFirst = rows.front().oursNs / rows.front().items;
    const double baseFirst = rows.front().baselineNs / rows.front().items;
    for (const GrowthRow& row : rows)
    {
        if (row.items <= 0 || row.oursNs <= 0 || row.baselineNs <= 0)
            continue;
        const double ours = row.oursNs / row.items, base = row.baselineNs / row.items;
        std::printf("%5dx %9.0f %12.3f %12.3f %7.2f %11.2f %11.2f %9.2f %9.2f\n", row.scale, row.items, row.oursNs / 1e6,
            row.baselineNs / 1e6, row.oursNs / row.baselineNs, ours, base, ours / oursFirst, base / baseFirst);
    }
    const GrowthRow& last = rows.back();
    if (rows.size() > 1 && last.items > 0 && last.oursNs > 0 && last.baselineNs > 0)
    {
        const double oursGrowth = last.oursNs / last.items / oursFirst, baseGrowth = last.baselineNs / last.items / baseFirst;
        std::printf("goal at %dx (ours per %s within 1.3x of %dx, or no more than the baseline's growth %.2f): %s (%.2f)\n",
            last.scale, item, rows.front().scale, baseGrowth, oursGrowth <= 1.3 || oursGrowth <= baseGrowth ? "met" : "not met",
            oursGrowth);
    }
}
