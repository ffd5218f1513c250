// One internal call with two arguments made the way script code makes it (a call
// slot resolved once by the member's signature, the binding checking its
// receiver and calling the engine) against the same engine operation called
// directly from C++. Prints each pair's overhead in nanoseconds and the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "Benchmarks/BenchSummary.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/CoreModule.h"

namespace
{
GameObject* g_Object = nullptr;
ScriptingObjectPtr g_Wrapper = nullptr;

// The script side's call slots, as ScriptAPI declares them.
sr::InternalCall<void (*)(ScriptingObjectPtr, int32_t)> s_SetLayer("SedgeEngine.GameObject::set_layer(System.Int32)");
sr::InternalCall<void (*)(ScriptingObjectPtr, bool)> s_SetIsStatic("SedgeEngine.GameObject::set_isStatic(System.Boolean)");

bool Start()
{
    if (!StartScriptRuntimeForTests([] {
            SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
            sr::GetOrCreateImage("SedgeEngine.dll");
        }))
        return false;
    SetTestAssemblies({{"SedgeEngine.dll", 0}, {SedgeEngine::kCoreModuleAssembly, 2}});
    g_Object = &CreateGameObject("Bench");
    g_Wrapper = ManagedWrapperForObject(g_Object);
    return g_Wrapper != nullptr;
}

// Baseline: the engine operation itself.
void BM_DirectSetLayer(benchmark::State& state)
{
    int32_t layer = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(g_Object);
        g_Object->SetLayer(layer);
        layer = (layer + 1) & 7;
    }
}
BENCHMARK(BM_DirectSetLayer);

void BM_InternalCallSetLayer(benchmark::State& state)
{
    int32_t layer = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(g_Wrapper);
        s_SetLayer()(g_Wrapper, layer);
        layer = (layer + 1) & 7;
    }
}
BENCHMARK(BM_InternalCallSetLayer);

// A call whose engine operation does nothing: the crossing alone, against an
// empty loop with the same argument traffic.
void BM_DirectEmpty(benchmark::State& state)
{
    bool value = false;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(g_Wrapper);
        benchmark::DoNotOptimize(value);
        value = !value;
    }
}
BENCHMARK(BM_DirectEmpty);

void BM_InternalCallEmpty(benchmark::State& state)
{
    bool value = false;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(g_Wrapper);
        s_SetIsStatic()(g_Wrapper, value);
        value = !value;
    }
}
BENCHMARK(BM_InternalCallEmpty);
}

int main(int argc, char** argv)
{
    if (!Start())
    {
        std::fprintf(stderr, "the script runtime did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nInternal call with two arguments from script code against a direct C++ call "
                "(overhead = script - direct; goal: under 10 ns)\n");
    std::printf("%-34s %10s %10s %10s %8s\n", "case", "script", "direct", "overhead", "ratio");
    const char* pairs[2][3] = {{"BM_InternalCallSetLayer", "BM_DirectSetLayer", "GameObject.layer = n"},
                               {"BM_InternalCallEmpty", "BM_DirectEmpty", "GameObject.isStatic = b (no-op)"}};
    for (auto& p : pairs)
    {
        const double script = reporter.RealTimeNs(p[0]), direct = reporter.RealTimeNs(p[1]);
        if (script > 0 && direct > 0)
            std::printf("%-34s %7.2f ns %7.2f ns %7.2f ns %8.2f\n", p[2], script, direct, script - direct, script / direct);
    }
    benchmark::Shutdown();
    return 0;
}
