// Script runtime costs: a script method called through the runtime's invoker
// against a direct C++ virtual call, allocation against malloc, and the pause
// of a full collection with a million live objects.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace BenchGame
{
struct Counter : System::Object
{
    int32_t total;
    virtual void Tick(int32_t amount) { total += amount; }
    virtual int32_t Add(int32_t amount) { return total += amount; }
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
        .VirtualMethod<&Counter::Add>("Add", {"amount"});
    sr::DefineClass<Small, System::Object>(image, "BenchGame", "Small");
}
}

using namespace BenchGame;

// Baseline: the same work as a direct C++ virtual call.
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
    for (auto _ : state)
        benchmark::DoNotOptimize(sr::Invoke(method, counter, args, &exception));
}
BENCHMARK(BM_InvokerCallBoxedResult);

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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
