// One frame of the player loop, in the same run as a baseline:
// - an empty frame: every system of the default loop present (the player's own
//   systems registered, nothing to do), against a flat array of 110 empty
//   function pointers called in a row, the least any frame schedule can cost;
// - a frame with 10,000 behaviours' Update: the update manager's pass inside the
//   loop, against a vector of the same 10,000 behaviours whose virtual Update is
//   called directly.
// The behaviours are native (counting their calls), so the comparison measures
// the loop and the manager, not the script runtime's invocation. With
// --scale[=1,4,16] the behaviours' frame also runs with those multiples of the
// behaviours and prints each side's cost per update as they grow.
#include <benchmark/benchmark.h>

#include "Benchmarks/BenchSummary.h"

#include <cstdio>
#include <string>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "ScriptAPI/CoreModule/CoreModule.h"

// A behaviour whose Update counts: it joins the update manager like a script would.
class BenchBehaviour : public Behaviour
{
    DECLARE_OBJECT_CLASS(BenchBehaviour, Behaviour)
public:
    BenchBehaviour(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode), m_Node(this) {}
    void Update() override { ++m_Updates; }
    void JoinUpdateManagers() override { GetBehaviourManager().AddBehaviour(m_Node, 0); }
    void LeaveUpdateManagers() override { m_Node.RemoveFromList(); }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

    uint64_t m_Updates = 0;

private:
    BehaviourListNode m_Node;
};
IMPLEMENT_OBJECT_CLASS_WITH_BASE(BenchBehaviour, 900601, kClassBehaviour, false)
IMPLEMENT_OBJECT_SERIALIZE(BenchBehaviour)

namespace
{
constexpr int kBehaviours = 10000;

void EmptySystem() {}
void (*volatile s_Baseline[kPlayerLoopSystemCount])();

std::vector<BenchBehaviour*>& Behaviours()
{
    static std::vector<BenchBehaviour*> s_Behaviours;
    return s_Behaviours;
}

// Made as the sizes grow: the first `count` are those of a size.
void EnsureBehaviours(int count = kBehaviours)
{
    for (int i = int(Behaviours().size()); i < count; ++i)
    {
        GameObject& go = CreateGameObject("Behaviour");
        BenchBehaviour* b = Object::Produce<BenchBehaviour>();
        go.AttachComponentNoAwake(b);
        b->AwakeFromLoad(kActivateAwakeFromLoad);
        b->UpdateManagerState(true);
        Behaviours().push_back(b);
    }
}

void RemoveBehaviours()
{
    for (BenchBehaviour* b : Behaviours())
        b->UpdateManagerState(false);
}

void EmptyFrame_Ours(benchmark::State& state)
{
    RemoveBehaviours();
    for (auto _ : state)
        PlayerLoop();
}
BENCHMARK(EmptyFrame_Ours);

void EmptyFrame_FlatCalls(benchmark::State& state)
{
    for (int i = 0; i < kPlayerLoopSystemCount; ++i)
        s_Baseline[i] = &EmptySystem;
    for (auto _ : state)
        for (int i = 0; i < kPlayerLoopSystemCount; ++i)
            s_Baseline[i]();
}
BENCHMARK(EmptyFrame_FlatCalls);

// The first `count` behaviours in the update manager, the others out.
void BehaviourFrameOf(benchmark::State& state, int count)
{
    EnsureBehaviours(count);
    for (size_t i = 0; i < Behaviours().size(); ++i)
        Behaviours()[i]->UpdateManagerState(int(i) < count);
    for (auto _ : state)
        PlayerLoop();
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void DirectCallsOf(benchmark::State& state, int count)
{
    EnsureBehaviours(count);
    std::vector<Behaviour*> plain(Behaviours().begin(), Behaviours().begin() + count);
    for (auto _ : state)
        for (Behaviour* b : plain)
            b->Update();
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void BehaviourFrame_Ours(benchmark::State& state) { BehaviourFrameOf(state, kBehaviours); }
BENCHMARK(BehaviourFrame_Ours);

void BehaviourFrame_DirectCalls(benchmark::State& state) { DirectCallsOf(state, kBehaviours); }
BENCHMARK(BehaviourFrame_DirectCalls);
}

int main(int argc, char** argv)
{
    SetupArgv(argc, argv);
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    CreateVirtualFileSystem();
    // The script runtime with the engine's core classes, as the player has it: the
    // scripting manager looks them up when it wakes.
    if (!StartScriptRuntimeForTests(
            [] { SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly)); }))
    {
        std::fprintf(stderr, "The script runtime did not start.\n");
        return 1;
    }
    SetTestAssemblies({{SedgeEngine::kCoreModuleAssembly, 0}});
    RegisterPlayerLoopCallbacks();
    GetTimeManager().ResetTime();

    const std::vector<int> scales = TakeScaleSwitch(argc, argv);
    // Each size after the default runs, smallest first: its behaviours made before its runs.
    for (int scale : scales)
    {
        const int count = kBehaviours * scale;
        const std::string n = std::to_string(count);
        benchmark::RegisterBenchmark(("BehaviourFrame_Ours_" + n).c_str(), &BehaviourFrameOf, count)
            ->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("BehaviourFrame_DirectCalls_" + n).c_str(), &DirectCallsOf, count)
            ->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nPlayer loop frames against direct calls (ratio = our time / baseline time; the cost of the schedule)\n");
    std::printf("%-44s %12s %12s %8s\n", "case", "ours", "baseline", "ratio");
    const struct
    {
        const char* ours;
        const char* base;
        const char* label;
    } rows[] = {{"EmptyFrame_Ours", "EmptyFrame_FlatCalls", "empty frame, 110 systems"},
        {"BehaviourFrame_Ours", "BehaviourFrame_DirectCalls", "frame with 10,000 behaviours' Update"}};
    for (const auto& r : rows)
    {
        const double ours = reporter.RealTimeNs(r.ours), base = reporter.RealTimeNs(r.base);
        if (ours > 0 && base > 0)
            std::printf("%-44s %9.2f us %9.2f us %8.2f\n", r.label, ours / 1e3, base / 1e3, ours / base);
    }
    std::vector<GrowthRow> growth;
    for (int scale : scales)
    {
        const std::string n = std::to_string(kBehaviours * scale);
        growth.push_back({scale, double(kBehaviours * scale), reporter.RealTimeNs("BehaviourFrame_Ours_" + n),
            reporter.RealTimeNs("BehaviourFrame_DirectCalls_" + n)});
    }
    PrintGrowthTable("a frame of behaviours' Update, the player loop against direct virtual calls", "update", growth);
    benchmark::Shutdown();
    return 0;
}
