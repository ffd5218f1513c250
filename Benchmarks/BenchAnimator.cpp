// 500 animators a frame through their update and process passes against a
// plain C++ loop doing the same job in the same run (ratio = ours / plain;
// below 1 is faster). Each animator plays a controller of 2 layers: the base
// layer's state blends 5 clips by a 2D freeform (cartesian) blend tree, the
// second layer (weight 0.5) plays a sixth clip over it; every clip animates the
// local positions of the animator's 10 child transforms (30 curves). The plain
// loop evaluates the same curves (AnimationCurve::Evaluate) of the clips the
// tree weights, with the same weights, lerps the layer over them and writes the
// same transforms. The passes run with no job workers and with 1, 2, 4 and 8
// (the speed-up curve, printed with the cores available); each run
// also prints the time a frame of each half of the passes (us: the main
// thread's begin and end halves and the jobs between them).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Benchmarks/BenchSummary.h"
#include "Modules/Animation/Animator.h"
#include "Modules/Animation/AnimatorController.h"
#include "Modules/Animation/gaitora/BlendTree.h"
#include "Modules/Animation/gaitora/StateMachine.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

namespace
{
constexpr int kAnimators = 500;
constexpr int kBones = 10;
constexpr int kClips = 6;
constexpr float kFrame = 1.0f / 60.0f;
constexpr float kLayerWeight = 0.5f;

uint32_t s_State = 12345u;
float NextFloat()
{
    s_State = s_State * 1664525u + 1013904223u;
    return float(s_State >> 8) / float(1u << 24) * 2.0f - 1.0f;
}

AnimationCurveTpl<Vector3f> RandomCurve()
{
    std::vector<KeyframeTpl<Vector3f>> keys;
    for (int k = 0; k < 5; ++k)
    {
        KeyframeTpl<Vector3f> key(float(k) * 0.25f, Vector3f(NextFloat(), NextFloat(), NextFloat()));
        key.inSlope = key.outSlope = Vector3f(NextFloat(), NextFloat(), NextFloat());
        keys.push_back(key);
    }
    AnimationCurveTpl<Vector3f> curve;
    curve.Assign(keys.data(), keys.data() + keys.size());
    return curve;
}

std::string BoneName(int b)
{
    char name[16];
    std::snprintf(name, sizeof(name), "B%d", b);
    return name;
}

struct Scene
{
    AnimatorController* controller = nullptr;
    std::vector<AnimationClip*> clips;
    std::vector<GameObject*> roots;
    std::vector<std::vector<Transform*>> bones;
    // The base tree's leaves at the benchmark's parameters.
    std::vector<std::pair<int, float>> leaves;
    float time = 0.0f;
};

Scene& TheScene()
{
    static Scene s;
    return s;
}

void BuildScene()
{
    Scene& s = TheScene();
    s.controller = Object::Produce<AnimatorController>();
    for (int c = 0; c < kClips; ++c)
    {
        AnimationClip* clip = Object::Produce<AnimationClip>();
        for (int b = 0; b < kBones; ++b)
        {
            ClipVector3Curve curve;
            curve.path = BoneName(b).c_str();
            curve.curve = RandomCurve();
            clip->GetPositionCurves().push_back(curve);
        }
        clip->NotifyCurvesChanged();
        s.clips.push_back(clip);
        s.controller->AddClip(clip);
    }
    s.controller->AddParameter("X", gaitora::kFloatType);
    s.controller->AddParameter("Y", gaitora::kFloatType);
    s.controller->AddBlendTreeState("Move", {0, 1, 2, 3, 4}, {0, 1, 0, -1, 0}, {0, 0, 1, 0, -1}, "X", "Y",
        gaitora::kBlendFreeformCartesian2D, nullptr, true);
    s.controller->AddLayer("Over", kLayerWeight, false);
    s.controller->AddState("Over", 5, nullptr, true);
    // Awoken as a loaded controller is: its animators share its animation set.
    s.controller->AwakeFromLoad(kDefaultAwakeFromLoad);

    const char* rootComponents[] = {"Transform", "Animator"};
    const char* boneComponents[] = {"Transform"};
    for (int a = 0; a < kAnimators; ++a)
    {
        GameObject& root = CreateGameObject("Animated", rootComponents, 2);
        std::vector<Transform*> bones;
        for (int b = 0; b < kBones; ++b)
        {
            GameObject& bone = CreateGameObject(BoneName(b).c_str(), boneComponents, 1);
            bone.QueryComponent<Transform>()->SetParent(root.QueryComponent<Transform>(), Transform::kLocalPositionStays);
            bones.push_back(bone.QueryComponent<Transform>());
        }
        Animator& animator = *root.QueryComponent<Animator>();
        animator.SetRuntimeAnimatorController(s.controller);
        animator.SetFloat(AnimatorStringToHash("X"), 0.35f);
        animator.SetFloat(AnimatorStringToHash("Y"), 0.25f);
        s.roots.push_back(&root);
        s.bones.push_back(bones);
    }

    // The weights the tree gives at those parameters, for the plain loop.
    using namespace gaitora;
    const ControllerConstant& constant = *s.controller->GetControllerConstant();
    const StateMachineConstant& machine = *constant.m_StateMachineArray[0];
    const BlendTreeConstant& tree = *machine.m_StateConstantArray[0]->m_BlendTreeConstantArray[0];
    memory::HeapAllocator heap(kMemAnimation);
    ValueArray* parameters = CreateValueArray(constant.m_Values.Get(), heap);
    uint32_t x = 0, y = 0;
    for (const ValueConstant& v : constant.m_Values->m_ValueArray)
        (v.m_ID == AnimatorStringToHash("X") ? x : y) = v.m_Index;
    parameters->m_FloatValues[x] = 0.35f;
    parameters->m_FloatValues[y] = 0.25f;
    BlendTreeInput input;
    input.m_Values = constant.m_Values.Get();
    input.m_ValueArray = parameters;
    BlendTreeOutput* output = CreateBlendTreeOutput(GetBlendTreeLeafCount(tree), heap);
    BlendTreeWorkspace* workspace = CreateBlendTreeWorkspace(GetBlendTreeNodeCount(tree), heap);
    EvaluateBlendTree(tree, input, *output, *workspace);
    for (uint32_t i = 0; i < output->m_Capacity; ++i)
        if (output->m_Leaves[i].m_ClipID >= 0 && output->m_Leaves[i].m_Weight > 0.0f)
            s.leaves.push_back({output->m_Leaves[i].m_ClipID, output->m_Leaves[i].m_Weight});
    DestroyBlendTreeWorkspace(workspace, heap);
    DestroyBlendTreeOutput(output, heap);
    DestroyValueArray(parameters, heap);
}

// The passes with no job workers (each job runs in place) and with 8.
void RunAnimators(benchmark::State& state, int workers)
{
    if (GetJobQueue() != nullptr && (workers == 0 || GetJobWorkerCount() != workers))
        DestroyJobQueue();
    if (workers > 0 && GetJobQueue() == nullptr)
        CreateJobQueue("Animators", "Worker", workers);
    AnimatorPassTimes times;
    SetAnimatorPassTimes(&times);
    for (auto _ : state)
        UpdateAnimators(kFrame);
    SetAnimatorPassTimes(nullptr);
    state.counters["animators"] = double(GetActiveAnimatorCount());
    // Each half of the passes, microseconds a frame.
    static const char* const kNames[AnimatorPassTimes::kPhaseCount] = {"updBegin", "updJobs", "updEnd", "procBegin",
        "procJobs", "procEnd"};
    for (int p = 0; p < AnimatorPassTimes::kPhaseCount; ++p)
        state.counters[kNames[p]] = double(times.ns[p]) / 1000.0 / double(state.iterations());
}
void Animators(benchmark::State& state) { RunAnimators(state, 0); }
BENCHMARK(Animators)->UseRealTime();
// AnimatorsWorkers1, 2, 4 and 8, registered in main.

void PlainLoop(benchmark::State& state)
{
    Scene& s = TheScene();
    float weightSum = 0.0f;
    for (const auto& leaf : s.leaves)
        weightSum += leaf.second;
    for (auto _ : state)
    {
        s.time += kFrame;
        const float t = std::fmod(s.time, 1.0f);
        for (int a = 0; a < kAnimators; ++a)
            for (int b = 0; b < kBones; ++b)
            {
                Vector3f base(0, 0, 0);
                for (const auto& leaf : s.leaves)
                    base += s.clips[size_t(leaf.first)]->GetPositionCurves()[size_t(b)].curve.Evaluate(t) * leaf.second;
                base /= weightSum;
                const Vector3f over = s.clips[5]->GetPositionCurves()[size_t(b)].curve.Evaluate(t);
                s.bones[size_t(a)][size_t(b)]->SetLocalPosition(base + (over - base) * kLayerWeight);
            }
        benchmark::ClobberMemory();
    }
    state.counters["leaves"] = double(s.leaves.size());
}
BENCHMARK(PlainLoop);
}

int main(int argc, char** argv)
{
    static const char* args[] = {"bench-animator", "-batchmode"};
    SetupArgv(2, args);
    SetMainThread();
    GetMemoryManager().EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    CreateVirtualFileSystem();
    InitializeEngineNoGraphics();
    BuildScene();

    for (int n : WorkerCurveCounts())
        benchmark::RegisterBenchmark(("AnimatorsWorkers" + std::to_string(n)).c_str(), [n](benchmark::State& state) {
            RunAnimators(state, n);
        })->UseRealTime();
    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double alone = reporter.RealTimeNs("Animators"), workers = reporter.RealTimeNs("AnimatorsWorkers8");
    const double plain = reporter.RealTimeNs("PlainLoop");
    std::printf("\n%d animators a frame, 2 layers, a 5-clip blend tree (%zu clips weighted), %d curves per clip "
                "(ratio = ours / plain C++ loop)\n", kAnimators, TheScene().leaves.size(), kBones * 3);
    if (alone > 0 && plain > 0)
        std::printf("%-28s %10.1f us %10.1f us %8.2f\n", "passes, 0 workers", alone / 1000.0, plain / 1000.0, alone / plain);
    if (alone > 0 && workers > 0)
        std::printf("%-28s %10.1f us %10.1f us %8.2f (speed-up of 8 workers over 0)\n", "passes, 8 workers", workers / 1000.0,
            alone / 1000.0, alone / workers);
    std::vector<std::pair<int, double>> curve;
    for (int n : WorkerCurveCounts())
        curve.emplace_back(n, reporter.RealTimeNs("AnimatorsWorkers" + std::to_string(n)));
    PrintWorkerCurve("passes", alone, curve);
    if (GetJobQueue() != nullptr)
        DestroyJobQueue();
    return 0;
}
