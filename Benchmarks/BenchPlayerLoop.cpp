// One frame of the player loop, in the same run as a baseline:
// - an empty frame: every system of the default loop present (the player's own
//   systems registered, nothing to do), against a flat array of 110 empty
//   function pointers called in a row, the least any frame schedule can cost;
// - a frame with 10,000 behaviours' Update: the update manager's pass inside the
//   loop, against a vector of the same 10,000 behaviours whose virtual Update is
//   called directly.
// The behaviours are native (counting their calls), so the comparison measures
// the loop and the manager, not the script runtime's invocation. With
// --scale[=1,4,16] both sides also run on those multiples of the behaviours, in
// rounds that each time every size and side (the side going first taking turns),
// and print each side's median cost per update as they grow.
#include <benchmark/benchmark.h>

#include "Benchmarks/BenchSummary.h"

#include <algorithm>
#include <chrono>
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

// The first `count` are those of a size: made once, in order, for every size and both sides.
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
void ActivateFirst(int count)
{
    EnsureBehaviours(count);
    for (size_t i = 0; i < Behaviours().size(); ++i)
        Behaviours()[i]->UpdateManagerState(int(i) < count);
}

void BehaviourFrameOf(benchmark::State& state, int count)
{
    ActivateFirst(count);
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

using Clock = std::chrono::steady_clock;

double NsSince(Clock::time_point start)
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

// Each side's time per update at one size, a round an entry.
struct ScaleTimes
{
    int count = 0;
    int frames = 0;
    std::vector<Behaviour*> plain;
    std::vector<double> ours, base;
};

// Ns per update over `frames` frames, after one untimed frame that brings the size's behaviours in.
double OursPerUpdate(const ScaleTimes& at)
{
    ActivateFirst(at.count);
    PlayerLoop();
    const Clock::time_point start = Clock::now();
    for (int f = 0; f < at.frames; ++f)
        PlayerLoop();
    return NsSince(start) / (double(at.frames) * at.count);
}

double DirectPerUpdate(const ScaleTimes& at)
{
    for (Behaviour* b : at.plain)
        b->Update();
    const Clock::time_point start = Clock::now();
    for (int f = 0; f < at.frames; ++f)
        for (Behaviour* b : at.plain)
            b->Update();
    return NsSince(start) / (double(at.frames) * at.count);
}

// Every round times each size on both sides, so a neighbour's load falls on both alike.
std::vector<ScaleTimes> RunScaleRounds(const std::vector<int>& scales, int rounds)
{
    std::vector<ScaleTimes> times(scales.size());
    for (size_t s = 0; s < scales.size(); ++s)
    {
        ScaleTimes& at = times[s];
        at.count = kBehaviours * scales[s];
        EnsureBehaviours(at.count);
        at.plain.assign(Behaviours().begin(), Behaviours().begin() + at.count);
        // About 20 ms a side a round.
        at.frames = 1;
        const double oneFrameNs = DirectPerUpdate(at) * at.count;
        at.frames = std::clamp(int(20e6 / std::max(1.0, oneFrameNs)), 3, 4000);
    }
    for (int r = 0; r < rounds; ++r)
        for (ScaleTimes& at : times)
            if (r % 2 == 0)
            {
                at.ours.push_back(OursPerUpdate(at));
                at.base.push_back(DirectPerUpdate(at));
            }
            else
            {
                at.base.push_back(DirectPerUpdate(at));
                at.ours.push_back(OursPerUpdate(at));
            }
    return times;
}

double Lowest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }
double Highest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

void PrintScaleRounds(const std::vector<ScaleTimes>& times, int rounds)
{
    if (times.empty())
        return;
    std::printf("\nBehaviours' Update by size, %d rounds (medians, lowest-highest round, ns per update)\n", rounds);
    std::printf("%9s %7s %22s %22s\n", "updates", "frames", "ours", "direct calls");
    std::vector<GrowthRow> growth;
    for (const ScaleTimes& at : times)
    {
        const double ours = MedianOf(at.ours), base = MedianOf(at.base);
        std::printf("%9d %7d %8.2f (%5.2f-%5.2f) %8.2f (%5.2f-%5.2f)\n", at.count, at.frames, ours, Lowest(at.ours),
            Highest(at.ours), base, Lowest(at.base), Highest(at.base));
        growth.push_back({at.count / kBehaviours, double(at.count), ours * at.count, base * at.count});
    }
    // The same round's sizes met the same machine: each round's growth, ours over the baseline's.
    const ScaleTimes &first = times.front(), &last = times.back();
    std::vector<double> relative;
    for (size_t r = 0; r < first.ours.size(); ++r)
        relative.push_back((last.ours[r] / first.ours[r]) / (last.base[r] / first.base[r]));
    if (times.size() > 1)
        std::printf("growth %dx over %dx, ours over the baseline's, by round: median %.2f (%.2f-%.2f)\n",
            last.count / kBehaviours, first.count / kBehaviours, MedianOf(relative), Lowest(relative), Highest(relative));
    PrintGrowthTable("a frame of behaviours' Update, the player loop against direct virtual calls", "update", growth);
}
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
    // Every size's behaviours made before any run, so each run finds the same memory.
    int most = kBehaviours;
    for (int scale : scales)
        most = std::max(most, kBehaviours * scale);
    EnsureBehaviours(most);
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
    constexpr int kScaleRounds = 21;
    if (!scales.empty())
        PrintScaleRounds(RunScaleRounds(scales, kScaleRounds), kScaleRounds);
    benchmark::Shutdown();
    return 0;
}
