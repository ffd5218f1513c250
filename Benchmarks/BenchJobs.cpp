// The job system against TBB: a parallel-for over 1M light items (ranges from
// ComputeJobRanges run as one for-each group), and the overhead of scheduling
// and completing many empty jobs one by one. Both sides use the same number of
// threads (the job workers plus the waiting main thread). After the Google
// Benchmark output a table puts the figures side by side with the ratio
// (TBB time / our time: above 1 means we are faster).
//
// Repetitions are interleaved (see WithInterleavedRepetitions) and the table
// takes their medians.
//
// A third row is the processor time the threads take while a caller runs short
// parallel bursts with idle gaps between them, as a frame does: workers that
// keep spinning through the gaps take the processors from other threads (the
// software rasteriser, the rest of the machine).
//
// --background_load=N starts N busy threads of this process (each spinning on
// arithmetic, at normal priority) before the runs, so both sides are measured
// while the machine is loaded; the table says which load it ran under.
#include <benchmark/benchmark.h>

#include "Benchmarks/BenchSummary.h"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/resource.h>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Threads/Thread.h"

namespace
{
constexpr size_t kItemCount = 1000000;
constexpr int kEmptyJobCount = 1000;

struct Items
{
    std::vector<float> in;
    std::vector<float> out;
    Items() : in(kItemCount), out(kItemCount)
    {
        for (size_t i = 0; i < kItemCount; ++i)
            in[i] = float(i % 1024) * 0.5f;
    }
};

Items& GetItems()
{
    static Items items;
    return items;
}

inline void LightWork(const float* in, float* out, size_t begin, size_t end)
{
    for (size_t i = begin; i < end; ++i)
        out[i] = in[i] * 1.5f + 2.0f;
}

struct ForEachData
{
    JobRange ranges[kMaxJobRanges];
    const float* in;
    float* out;
};

void RangeJob(void* userData, unsigned index)
{
    ForEachData* data = static_cast<ForEachData*>(userData);
    const JobRange& r = data->ranges[index];
    LightWork(data->in, data->out, r.startIndex, r.startIndex + r.count);
}

void EmptyJob(void*)
{
    benchmark::ClobberMemory();
}

void ParallelFor_Jobs(benchmark::State& state)
{
    Items& items = GetItems();
    ForEachData data;
    data.in = items.in.data();
    data.out = items.out.data();
    for (auto _ : state)
    {
        const int n = ComputeJobRanges(data.ranges, kItemCount, 4096);
        JobFence fence;
        ScheduleJobForEach(fence, &RangeJob, &data, uint32_t(n));
        CompleteJobFence(fence);
        benchmark::DoNotOptimize(items.out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kItemCount));
}

void ParallelFor_TBB(benchmark::State& state)
{
    Items& items = GetItems();
    const float* in = items.in.data();
    float* out = items.out.data();
    for (auto _ : state)
    {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, kItemCount), [&](const tbb::blocked_range<size_t>& r) {
            LightWork(in, out, r.begin(), r.end());
        });
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kItemCount));
}

void ParallelFor_Serial(benchmark::State& state)
{
    Items& items = GetItems();
    for (auto _ : state)
    {
        LightWork(items.in.data(), items.out.data(), 0, kItemCount);
        benchmark::DoNotOptimize(items.out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kItemCount));
}

// Per-job overhead: schedule 1,000 empty jobs one by one, then wait for all.
void EmptyJobs_Jobs(benchmark::State& state)
{
    std::vector<JobFence> fences(kEmptyJobCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kEmptyJobCount; ++i)
            fences[i] = ScheduleJobAndReturnFence(&EmptyJob, nullptr);
        CompleteJobFences(fences.data(), kEmptyJobCount);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEmptyJobCount);
}

void EmptyJobs_TBB(benchmark::State& state)
{
    for (auto _ : state)
    {
        tbb::task_group group;
        for (int i = 0; i < kEmptyJobCount; ++i)
            group.run([] { benchmark::ClobberMemory(); });
        group.wait();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEmptyJobCount);
}

// Bursts: every millisecond a parallel-for over a quarter of the items, then
// an idle gap until the next millisecond, for one second.
constexpr size_t kBurstItems = kItemCount / 4;
constexpr int kBurstsPerRun = 1000;
constexpr auto kBurstPeriod = std::chrono::milliseconds(1);

double ProcessCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

struct BurstRun
{
    double cpuSeconds;
    double burstSeconds;  // wall time of one burst, on average
};

// Processor seconds of the whole process over one run of bursts, and how long
// a burst took (waking parked workers makes it longer).
template<class Burst>
BurstRun RunBursts(Burst burst)
{
    // The other side's workers go idle first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double before = ProcessCpuSeconds();
    auto next = std::chrono::steady_clock::now();
    std::chrono::duration<double> busy {0};
    for (int i = 0; i < kBurstsPerRun; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        burst();
        busy += std::chrono::steady_clock::now() - start;
        next += kBurstPeriod;
        std::this_thread::sleep_until(next);
    }
    return { ProcessCpuSeconds() - before, busy.count() / kBurstsPerRun };
}

void BurstOfJobs()
{
    Items& items = GetItems();
    ForEachData data;
    data.in = items.in.data();
    data.out = items.out.data();
    const int n = ComputeJobRanges(data.ranges, kBurstItems, 4096);
    JobFence fence;
    ScheduleJobForEach(fence, &RangeJob, &data, uint32_t(n));
    CompleteJobFence(fence);
}

void BurstOfTBB()
{
    Items& items = GetItems();
    const float* in = items.in.data();
    float* out = items.out.data();
    tbb::parallel_for(tbb::blocked_range<size_t>(0, kBurstItems), [&](const tbb::blocked_range<size_t>& r) {
        LightWork(in, out, r.begin(), r.end());
    });
}

void BurstSerial()
{
    Items& items = GetItems();
    LightWork(items.in.data(), items.out.data(), 0, kBurstItems);
}

struct BurstFigures
{
    double oursCpu, tbbCpu, serialCpu;
    double oursBurst, tbbBurst;
};

// Three rounds, the sides alternating; medians.
BurstFigures MeasureBursts()
{
    std::vector<double> oursCpu, tbbCpu, serialCpu, oursBurst, tbbBurst;
    for (int round = 0; round < 3; ++round)
    {
        const BurstRun ours = RunBursts(&BurstOfJobs);
        const BurstRun tbb = RunBursts(&BurstOfTBB);
        oursCpu.push_back(ours.cpuSeconds);
        oursBurst.push_back(ours.burstSeconds);
        tbbCpu.push_back(tbb.cpuSeconds);
        tbbBurst.push_back(tbb.burstSeconds);
        serialCpu.push_back(RunBursts(&BurstSerial).cpuSeconds);
    }
    return { MedianOf(oursCpu), MedianOf(tbbCpu), MedianOf(serialCpu), MedianOf(oursBurst), MedianOf(tbbBurst) };
}

BENCHMARK(ParallelFor_Jobs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ParallelFor_TBB)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ParallelFor_Serial)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(EmptyJobs_Jobs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(EmptyJobs_TBB)->Unit(benchmark::kMicrosecond)->UseRealTime();

}

namespace
{
// Busy threads competing with both job systems for the processors.
struct BackgroundLoad
{
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;

    void Start(int count)
    {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([this, i] {
                volatile uint64_t x = uint64_t(i) + 1;
                while (!stop.load(std::memory_order_relaxed))
                    for (int k = 0; k < 4096; ++k)
                        x = x * 6364136223846793005ull + 1442695040888963407ull;
            });
    }
    ~BackgroundLoad()
    {
        stop.store(true);
        for (std::thread& t : threads)
            t.join();
    }
};

// Takes --background_load=N out of the arguments (Google Benchmark refuses unknown ones).
int TakeBackgroundLoadOption(int& argc, char** argv)
{
    int load = 0;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], "--background_load=", 18) != 0)
            continue;
        load = std::atoi(argv[i] + 18);
        for (int j = i; j + 1 < argc; ++j)
            argv[j] = argv[j + 1];
        --argc;
        --i;
    }
    return load;
}

// Both sides run ten times, interleaved in random order: the machine's load
// changes from second to second, and runs of one side back to back would
// compare one load with another. Arguments given later override these.
std::vector<char*> WithInterleavedRepetitions(int argc, char** argv)
{
    static char repetitions[] = "--benchmark_repetitions=10";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args { argv[0], repetitions, interleave };
    args.insert(args.end(), argv + 1, argv + argc);
    args.push_back(nullptr);
    return args;
}
}

int main(int argc, char** argv)
{
    const int backgroundThreads = TakeBackgroundLoadOption(argc, argv);
    SetMainThread();
    GetMemoryManager().EnsureMainThreadAllocators();
    CreateJobQueue("Job", "Worker", -1);
    const int threads = GetJobWorkerCount() + 1;
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(threads));

    std::vector<char*> args = WithInterleavedRepetitions(argc, argv);
    int argCount = int(args.size()) - 1;
    benchmark::Initialize(&argCount, args.data());
    BenchSummaryReporter reporter;
    BurstFigures burst {};
    {
        BackgroundLoad load;
        load.Start(backgroundThreads);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        // Busy threads would count in the process's time: bursts run without them.
    }
    burst = MeasureBursts();

    // Other processes load the machine too: the one-minute load average says how much.
    double loadAverage[1] = {-1.0};
    getloadavg(loadAverage, 1);
    std::printf("\nJob system against TBB, %d threads each, background load: %d busy threads, machine load average %.2f "
                "(ratio = TBB time / our time; above 1: we are faster; goal for the per-job overhead: at least 0.5)\n",
        threads, backgroundThreads, loadAverage[0]);
    std::printf("%-34s %14s %14s %8s\n", "case", "ours", "TBB", "ratio");
    const double pj = reporter.RealTimeNs("ParallelFor_Jobs"), pt = reporter.RealTimeNs("ParallelFor_TBB");
    if (pj > 0 && pt > 0)
        std::printf("%-34s %11.1f us %11.1f us %8.2f\n", "parallel-for, 1M light items", pj / 1000.0, pt / 1000.0, pt / pj);
    const double ej = reporter.RealTimeNs("EmptyJobs_Jobs"), et = reporter.RealTimeNs("EmptyJobs_TBB");
    if (ej > 0 && et > 0)
        std::printf("%-34s %11.1f ns %11.1f ns %8.2f\n", "per-job overhead (1,000 empty jobs)", ej / kEmptyJobCount, et / kEmptyJobCount, et / ej);
    std::printf("%-34s %11.1f ms %11.1f ms %8.2f  (all threads over 1 s of bursts; the work alone %.1f ms)\n",
        "processor time, a burst every 1 ms", burst.oursCpu * 1000.0, burst.tbbCpu * 1000.0, burst.tbbCpu / burst.oursCpu,
        burst.serialCpu * 1000.0);
    std::printf("%-34s %11.1f us %11.1f us %8.2f\n", "one burst (250K light items)", burst.oursBurst * 1e6, burst.tbbBurst * 1e6,
        burst.tbbBurst / burst.oursBurst);

    benchmark::Shutdown();
    DestroyJobQueue();
    return 0;
}
