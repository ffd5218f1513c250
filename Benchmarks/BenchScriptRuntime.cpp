// Script runtime costs: a script method called through the runtime's invoker
// against a direct C++ virtual call (void, boxed and unboxed results),
// allocation against malloc, and the pause of a full collection with a million
// live objects. Prints the call overheads (invoke - direct; goal: void call at
// most 3 ns) and the bytes each call allocates (goal: none for an unboxed int or bool).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <gc.h>

#include "Benchmarks/BenchSummary.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace BenchGame
{
struct Counter : System::Object
{
    int32_t total;
    virtual void Tick(int32_t amount) { total += amount; }
    virtual int32_t Add(int32_t amount) { return total += amount; }
    virtual bool Positive() { return total > 0; }
};

// A value type of three floats, as the engine's vectors.
struct Vec3
{
    float x, y, z;
};

struct Mover : System::Object
{
    Vec3 position;
    virtual float Speed() { return position.x + 1.0f; }
    virtual Vec3 Step(float dt) { return position = Vec3{position.x + dt, position.y, position.z}; }
};

// Overrides of every method above, as script subclasses make: with more than
// one target the compiler cannot turn the baselines' virtual calls into inlined
// guesses, so they pay the dispatch the runtime's invoker pays.
struct DoubleCounter : Counter
{
    void Tick(int32_t amount) override { total += 2 * amount; }
    int32_t Add(int32_t amount) override { return total += 2 * amount; }
    bool Positive() override { return total >= 0; }
};

struct FastMover : Mover
{
    float Speed() override { return position.x + 2.0f; }
    Vec3 Step(float dt) override { return position = Vec3{position.x + 2.0f * dt, position.y, position.z}; }
};

struct Small : System::Object
{
    Small* next;
    int64_t value;
};

void Register()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    sr::Image* image = sr::GetOrCreateImage("Bench.dll");
    sr::DefineClass<Counter, System::Object>(image, "BenchGame", "Counter")
        .VirtualMethod<&Counter::Tick>("Tick", {"amount"})
        .VirtualMethod<&Counter::Add>("Add", {"amount"})
        .VirtualMethod<&Counter::Positive>("Positive");
    sr::DefineClass<Small, System::Object>(image, "BenchGame", "Small");
    sr::DefineValueType<Vec3>(image, "BenchGame", "Vec3");
    sr::DefineClass<Mover, System::Object>(image, "BenchGame", "Mover")
        .VirtualMethod<&Mover::Speed>("Speed")
        .VirtualMethod<&Mover::Step>("Step", {"dt"});
    sr::DefineClass<DoubleCounter, Counter>(image, "BenchGame", "DoubleCounter");
    sr::DefineClass<FastMover, Mover>(image, "BenchGame", "FastMover");
    // Both made once, so the compiler knows they exist.
    benchmark::DoNotOptimize(sr::New<DoubleCounter>());
    benchmark::DoNotOptimize(sr::New<FastMover>());
}
}

using namespace BenchGame;

// GC bytes allocated per iteration, as a counter.
struct AllocationCounter
{
    size_t start = GC_get_total_bytes();
    void Report(benchmark::State& state) const
    {
        state.counters["gc_bytes_per_call"] = double(GC_get_total_bytes() - start) / double(state.iterations());
    }
};


// Baseline: the same work as a direct C++ virtual call (through the vtable).
static void BM_DirectVirtualCall(benchmark::State& state)
{
    Counter* counter = sr::New<Counter>();
    int32_t amount = 1;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(counter);
        counter->Tick(amount);
    }
    benchmark::DoNotOptimize(counter->total);
}
BENCHMARK(BM_DirectVirtualCall);

// A message-like call (no result) through sr::Invoke with an argument block.
static void BM_InvokerCallVoid(benchmark::State& state)
{
    Counter* counter = sr::New<Counter>();
    const sr::Method* method = sr::FindMethod(sr::ClassOf<Counter>(), "Tick", 1);
    int32_t amount = 1;
    void* args[] = {&amount};
    System::Exception* exception = nullptr;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(counter);
        sr::Invoke(method, counter, args, &exception);
    }
    benchmark::DoNotOptimize(counter->total);
}
BENCHMARK(BM_InvokerCallVoid);

// A call whose Int32 result comes back boxed (one small allocation).
static void BM_InvokerCallBoxedResult(benchmark::State& state)
{
    Counter* counter = sr::New<Counter>();
    const sr::Method* method = sr::FindMethod(sr::ClassOf<Counter>(), "Add", 1);
    int32_t amount = 1;
    void* args[] = {&amount};
    System::Exception* exception = nullptr;
    AllocationCounter allocations;
    for (auto _ : state)
        benchmark::DoNotOptimize(sr::Invoke(method, counter, args, &exception));
    allocations.Report(state);
}
BENCHMARK(BM_InvokerCallBoxedResult);

// Baseline of the result calls: the same work as a direct C++ virtual call.
static void BM_DirectVirtualCallResult(benchmark::State& state)
{
    Counter* counter = sr::New<Counter>();
    int32_t amount = 1;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(counter);
        benchmark::DoNotOptimize(counter->Add(amount));
    }
}
BENCHMARK(BM_DirectVirtualCallResult);

// The Int32 result written where the caller asks: nothing boxed.
static void BM_InvokerCallIntResult(benchmark::State& state)
{
    Counter* counter = sr::New<Counter>();
    const sr::Method* method = sr::FindMethod(sr::ClassOf<Counter>(), "Add", 1);
    int32_t amount = 1;
    void* args[] = {&amount};
    System::Exception* exception = nullptr;
    AllocationCounter allocations;
    for (auto _ : state)
        benchmark::DoNotOptimize(sr::InvokeAs<int32_t>(method, counter, args, &exception));
    allocations.Report(state);
}
BENCHMARK(BM_InvokerCallIntResult);

static void BM_InvokerCallBoolResult(benchmark::State& state)
{
    Counter* counter = sr::New<Counter>();
    counter->total = 1;
    const sr::Method* method = sr::FindMethod(sr::ClassOf<Counter>(), "Positive", 0);
    System::Exception* exception = nullptr;
    AllocationCounter allocations;
    for (auto _ : state)
        benchmark::DoNotOptimize(sr::InvokeAs<bool>(method, counter, nullptr, &exception));
    allocations.Report(state);
}
BENCHMARK(BM_InvokerCallBoolResult);

// Single and vector results, unboxed.
static void BM_InvokerCallFloatResult(benchmark::State& state)
{
    Mover* mover = sr::New<Mover>();
    const sr::Method* method = sr::FindMethod(sr::ClassOf<Mover>(), "Speed", 0);
    System::Exception* exception = nullptr;
    AllocationCounter allocations;
    for (auto _ : state)
        benchmark::DoNotOptimize(sr::InvokeAs<float>(method, mover, nullptr, &exception));
    allocations.Report(state);
}
BENCHMARK(BM_InvokerCallFloatResult);

static void BM_InvokerCallVectorResult(benchmark::State& state)
{
    Mover* mover = sr::New<Mover>();
    const sr::Method* method = sr::FindMethod(sr::ClassOf<Mover>(), "Step", 1);
    float dt = 0.5f;
    void* args[] = {&dt};
    System::Exception* exception = nullptr;
    AllocationCounter allocations;
    for (auto _ : state)
        benchmark::DoNotOptimize(sr::InvokeAs<Vec3>(method, mover, args, &exception));
    allocations.Report(state);
}
BENCHMARK(BM_InvokerCallVectorResult);

// Baseline of the float and vector calls.
static void BM_DirectVirtualCallVector(benchmark::State& state)
{
    Mover* mover = sr::New<Mover>();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(mover);
        benchmark::DoNotOptimize(mover->Step(0.5f));
    }
}
BENCHMARK(BM_DirectVirtualCallVector);

// Allocation of a 32-byte script object, left to the collector.
static void BM_AllocateScriptObject(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(sr::New<Small>());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AllocateScriptObject);

// malloc and free of the same size.
static void BM_MallocFree(benchmark::State& state)
{
    for (auto _ : state)
    {
        void* p = std::malloc(sizeof(Small));
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MallocFree);

// A full collection with one million live objects (a linked list held by an array).
static void BM_FullCollection1MLive(benchmark::State& state)
{
    constexpr int kLive = 1000000;
    auto* roots = sr::Array<Small*>::New(1000);
    for (int i = 0; i < kLive; ++i)
    {
        Small* s = sr::New<Small>();
        s->value = i;
        s->next = (*roots)[i % 1000];
        (*roots)[i % 1000] = s;
    }
    sr::CollectGarbage();
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        sr::CollectGarbage();
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    int64_t live = 0;
    for (Small* head : *roots)
        for (Small* s = head; s != nullptr; s = s->next)
            ++live;
    state.counters["live_objects"] = static_cast<double>(live);
    state.counters["heap_MB"] = static_cast<double>(sr::HeapUsedSize()) / (1 << 20);
}
BENCHMARK(BM_FullCollection1MLive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    sr::Initialize();
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double loadAverage[1] = {-1.0};
    getloadavg(loadAverage, 1);
    std::printf("\nScript invoke overhead (invoke - direct C++ virtual call; goal: void call at most 3 ns, "
                "int and bool results without allocation), machine load average %.2f\n", loadAverage[0]);
    const char* pairs[6][3] = {{"BM_InvokerCallVoid", "BM_DirectVirtualCall", "void call"},
                               {"BM_InvokerCallIntResult", "BM_DirectVirtualCallResult", "Int32 result, unboxed"},
                               {"BM_InvokerCallBoolResult", "BM_DirectVirtualCallResult", "Boolean result, unboxed"},
                               {"BM_InvokerCallFloatResult", "BM_DirectVirtualCallResult", "Single result, unboxed"},
                               {"BM_InvokerCallVectorResult", "BM_DirectVirtualCallVector", "vector result, unboxed"},
                               {"BM_InvokerCallBoxedResult", "BM_DirectVirtualCallResult", "Int32 result, boxed"}};
    for (auto& p : pairs)
    {
        const double invoke = reporter.RealTimeNs(p[0]), direct = reporter.RealTimeNs(p[1]);
        if (invoke > 0 && direct > 0)
            std::printf("%-26s %7.2f ns %7.2f ns overhead %6.2f ns  collected bytes per call %.1f\n", p[2], invoke, direct,
                        invoke - direct, reporter.Counter(p[0], "gc_bytes_per_call"));
    }
    benchmark::Shutdown();
    return 0;
}
