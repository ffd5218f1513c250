// 800 running tweens (positions, scales and sprite alphas) advanced one frame by
// the tweening library, which writes through the script-side engine API, against
// a plain C++ loop evaluating the same eases and writing the same native
// transforms and sprite colours directly. Prints the ratio (goal: at most 1.5),
// measured with the two frames in turns, and the ratio of separate runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Benchmarks/BenchSummary.h"
#include "Packages/Tween/Ease.h"
#include "Packages/Tween/LeanTween.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/GameObject.h"

namespace
{
constexpr int kCount = 800;
constexpr float kDuration = 1.0e6f; // never finishes while measured
constexpr float kFrame = 1.0f / 60.0f;
const int kEases[] = {2, 3, 5, 8, 22, 26, 27, 28, 30, 32};

struct Item
{
    GameObject* object;
    Transform* transform;
    SpriteRenderer* sprite;
    int kind; // 0 position, 1 scale, 2 alpha
    int ease;
    Vector3f from, to;
    float passed;
};
std::vector<Item> g_Items;
std::vector<SedgeEngine::GameObject*> g_Wrappers;

bool Start()
{
    if (!StartScriptRuntimeForTests([] {
            SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
            sr::GetOrCreateImage("SedgeEngine.dll");
        }))
        return false;
    SetTestAssemblies({{"SedgeEngine.dll", 0}, {SedgeEngine::kCoreModuleAssembly, 2}});
    const char* components[] = {"Transform", "SpriteRenderer"};
    for (int i = 0; i < kCount; ++i)
    {
        GameObject* go = &CreateGameObject("Tweened", components, 2);
        Item item{go, go->QueryComponent<Transform>(), go->QueryComponent<SpriteRenderer>(), i % 3, kEases[i % 10],
                  Vector3f(0, 0, 0), Vector3f(float(i), 2.0f, -1.0f), 0.0f};
        if (item.transform == nullptr || item.sprite == nullptr)
            return false;
        g_Items.push_back(item);
        auto* wrapper = static_cast<SedgeEngine::GameObject*>(ManagedWrapperForObject(go));
        if (wrapper == nullptr)
            return false;
        g_Wrappers.push_back(wrapper);
    }
    return true;
}

// One frame of the plain loop: the same eases and the same native writes.
void PlainFrame()
{
    for (Item& item : g_Items)
    {
        item.passed += kFrame;
        const float k = LeanTweenEase::Evaluate(item.ease, item.passed / kDuration);
        const Vector3f v = item.from + (item.to - item.from) * k;
        if (item.kind == 0)
            item.transform->SetPosition(v);
        else if (item.kind == 1)
            item.transform->SetLocalScale(v);
        else
        {
            ColorRGBAf c = item.sprite->GetColor();
            c.a = v.x;
            item.sprite->SetColor(c);
        }
    }
    benchmark::ClobberMemory();
}

void ResetPlain()
{
    for (Item& item : g_Items)
        item.passed = 0.0f;
}

// The tweens of the same objects, set up and started (each has found its
// transform or renderer).
void StartTweens()
{
    LeanTween::reset();
    LeanTween::init(800);
    for (int i = 0; i < kCount; ++i)
    {
        const Item& item = g_Items[i];
        const SedgeEngine::Vector3 to{item.to.x, item.to.y, item.to.z};
        LTDescr* d = item.kind == 0   ? LeanTween::move(g_Wrappers[i], to, kDuration)
                     : item.kind == 1 ? LeanTween::scale(g_Wrappers[i], to, kDuration)
                                      : LeanTween::alpha(g_Wrappers[i], to.x, kDuration);
        d->setEase(item.ease);
    }
    LeanTween::update(0.0f);
}

void TweenFrame()
{
    LeanTween::update(kFrame);
    benchmark::ClobberMemory();
}

void BM_PlainLoop(benchmark::State& state)
{
    ResetPlain();
    for (auto _ : state)
        PlainFrame();
}
BENCHMARK(BM_PlainLoop);

void BM_Tweens(benchmark::State& state)
{
    StartTweens();
    for (auto _ : state)
        TweenFrame();
    state.counters["running"] = LeanTween::tweensRunning();
    LeanTween::reset();
}
BENCHMARK(BM_Tweens);

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Both frames in turns, each timed on its own, the order swapped every turn: under
// a machine load that comes and goes both see the same conditions, and the median
// of the turns' ratios passes over the turns a burst of load hit.
void BM_TweensAgainstPlain(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    ResetPlain();
    StartTweens();
    std::vector<double> ratios, tweenNs, plainNs;
    bool tweenFirst = false;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        if (tweenFirst)
            TweenFrame();
        else
            PlainFrame();
        const Clock::time_point middle = Clock::now();
        if (tweenFirst)
            PlainFrame();
        else
            TweenFrame();
        const Clock::time_point end = Clock::now();
        const double first = std::chrono::duration<double, std::nano>(middle - start).count();
        const double second = std::chrono::duration<double, std::nano>(end - middle).count();
        const double tween = tweenFirst ? first : second, plain = tweenFirst ? second : first;
        tweenNs.push_back(tween);
        plainNs.push_back(plain);
        ratios.push_back(tween / plain);
        tweenFirst = !tweenFirst;
        state.SetIterationTime((tween + plain) * 1e-9);
    }
    state.counters["ratio"] = Median(ratios);
    state.counters["tween_ns"] = Median(tweenNs);
    state.counters["plain_ns"] = Median(plainNs);
    LeanTween::reset();
}
BENCHMARK(BM_TweensAgainstPlain)->UseManualTime();
}

int main(int argc, char** argv)
{
    if (!Start())
    {
        std::fprintf(stderr, "the engine or the script runtime did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double loadAverage[1] = {-1.0};
    getloadavg(loadAverage, 1);
    const double ratio = reporter.Counter("BM_TweensAgainstPlain", "ratio");
    if (ratio > 0)
        std::printf("\n800 tweens, one frame, in turns with the plain loop: tweens %.1f us, plain loop %.1f us, ratio %.2f "
                    "(goal: at most 1.5), machine load average %.2f\n",
                    reporter.Counter("BM_TweensAgainstPlain", "tween_ns") / 1000.0,
                    reporter.Counter("BM_TweensAgainstPlain", "plain_ns") / 1000.0, ratio, loadAverage[0]);
    const double tweens = reporter.RealTimeNs("BM_Tweens"), plain = reporter.RealTimeNs("BM_PlainLoop");
    if (tweens > 0 && plain > 0)
        std::printf("800 tweens, one frame, separate runs: tweens %.1f us, plain loop %.1f us, ratio %.2f\n",
                    tweens / 1000.0, plain / 1000.0, tweens / plain);
    benchmark::Shutdown();
    return 0;
}
