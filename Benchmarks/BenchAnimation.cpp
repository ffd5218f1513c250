// Clip sampling and value-array blending of the animation runtime against plain
// loops doing the same job in the same run (ratio = ours / baseline; below 1 is
// faster): 30 curves for 500 clips a frame, streamed and dense, against
// AnimationCurve::Evaluate on the same keys; accumulation of 100 positions and
// rotations against a glm loop.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Modules/Animation/gaitora/ClipData.h"
#include "Modules/Animation/gaitora/ValueArray.h"

using namespace gaitora;

namespace
{
// Builds two sets of random test data on first use, clips and value arrays, and times different
// ways of doing the same work on each. The clip benchmarks share one clock and write into the same
// output arrays; the blend benchmarks read the same positions and rotations from two layouts. A
// reporter keeps the fastest time of each benchmark function, and main divides the paired times.
// Both sets draw from one random sequence, so their contents depend on which is built first.
constexpr int kClips = 500;
constexpr int kCurves = 30;
constexpr int kValues = 100;

// Built on first use, inside the constructors of the static data sets, so it is complete before
// they are and destroyed after them.
memory::HeapAllocator& Heap()
{
    static memory::HeapAllocator heap(kMemAnimation);
    return heap;
}

uint32_t s_State = 12345u;
float NextFloat()
{
    s_State = s_State * 1664525u + 1013904223u;
    // The top 24 bits fit a float exactly and give [0, 1), stretched here to [-1, 1): a state of
    // 0x80000000 gives 0.5, then 0.
    return (float)(s_State >> 8) / (float)(1u << 24) * 2.0f - 1.0f;
}

// Index c stands for the same source curves in all five vectors, so the three clip benchmarks work
// on matching data.
struct ClipSet
{
    std::vector<std::vector<AnimationCurve>> curves;
    std::vector<Clip*> streamed, dense;
    std::vector<ClipMemory*> memories;
    std::vector<ClipOutput*> outputs;
    ClipSet()
    {
        curves.resize(kClips);
        for (int c = 0; c < kClips; ++c)
        {
            for (int k = 0; k < kCurves; ++k)
            {
                AnimationCurve curve;
                for (int key = 0; key < 12; ++key)
                {
                    // Keys lie at 0, 0.25 and so on to 11 * 0.25 = 2.75, the value also passed to
                    // the dense builder and the point where NextFrameTime wraps.
                    AnimationCurve::Keyframe f(key * 0.25f, NextFloat());
                    f.inSlope = f.outSlope = NextFloat();
                    curve.AddKey(f);
                }
                curves[c].push_back(curve);
            }
            Clip* s = CreateClip(Heap());
            StreamedClipBuilder builder(kCurves, kCurves * 14);
            for (int k = 0; k < kCurves; ++k)
                builder.AddFloatCurve(k, curves[c][k]);
            builder.WriteTo(s->m_StreamedClip, Heap());
            streamed.push_back(s);
            Clip* d = CreateClip(Heap());
            // This local hides the member vector of the same name, so the push below has to say
            // this->dense.
            DenseClipBuilder dense(d->m_DenseClip, kCurves, Heap(), 0.0f, 2.75f, 30.0f);
            for (int k = 0; k < kCurves; ++k)
                dense.SampleFloatCurve(k, curves[c][k]);
            this->dense.push_back(d);
            // Memory and output are created from the streamed clip; the dense and plain curve
            // benchmarks borrow only the output's m_Values.
            memories.push_back(CreateClipMemory(*s, Heap()));
            outputs.push_back(CreateClipOutput(*s, Heap()));
        }
    }
};

ClipSet& Clips()
{
    static ClipSet set;
    return set;
}

float s_Time = 0.0f;
// The clock runs on from one clip benchmark to the next and stays within the keyed range, going
// back to 0 after about 165 frames (2.75 * 60).
float NextFrameTime()
{
    s_Time += 1.0f / 60.0f;
    if (s_Time > 2.75f)
        s_Time = 0.0f;
    return s_Time;
}

void BM_ClipStreamed_Sedge(benchmark::State& state)
{
    // Fetched before the timed loop, so building the set on the first call is not measured.
    ClipSet& set = Clips();
    for (auto _ : state)
    {
        const float t = NextFrameTime();
        for (int c = 0; c < kClips; ++c)
            EvaluateClip(*set.streamed[c], t, *set.memories[c], *set.outputs[c]);
        // Makes the compiler treat the written outputs as read, so it cannot drop the evaluation.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ClipStreamed_Sedge);

void BM_ClipDense_Sedge(benchmark::State& state)
{
    ClipSet& set = Clips();
    for (auto _ : state)
    {
        const float t = NextFrameTime();
        for (int c = 0; c < kClips; ++c)
            SampleDenseClip(set.dense[c]->m_DenseClip, t, set.outputs[c]->m_Values);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ClipDense_Sedge);

void BM_ClipCurves_Baseline(benchmark::State& state)
{
    ClipSet& set = Clips();
    for (auto _ : state)
    {
        const float t = NextFrameTime();
        for (int c = 0; c < kClips; ++c)
            for (int k = 0; k < kCurves; ++k)
                set.outputs[c]->m_Values[k] = set.curves[c][k].Evaluate(t);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ClipCurves_Baseline);

struct BlendSet
{
    ValueArrayConstant* constant;
    ValueArray* inputs[2];
    ValueArray* acc;
    ValueArrayMask* mask;
    ValueArrayMask* accMask;
    ValueArrayWeight* weights;
    std::vector<glm::vec3> gp[2], gpAcc;
    std::vector<glm::quat> gq[2], gqAcc;
    BlendSet()
    {
        constant = CreateValueArrayConstant(kPositionType, kValues * 2, Heap());
        for (int i = 0; i < kValues; ++i)
        {
            // The constant starts with 200 position entries; the second half becomes quaternions
            // whose index restarts at 0, so entry 100 + i refers to m_QuaternionValues[i]. This
            // comes before the arrays and masks are created from the constant.
            constant->m_ValueArray[kValues + i].m_Type = kQuaternionType;
            constant->m_ValueArray[kValues + i].m_Index = i;
        }
        for (int k = 0; k < 2; ++k)
        {
            inputs[k] = CreateValueArray(constant, Heap());
            for (int i = 0; i < kValues; ++i)
            {
                const glm::vec3 p(NextFloat(), NextFloat(), NextFloat());
                // The first argument is w, here in [1, 3), so the length is at least 1 and
                // normalize never divides by zero.
                const glm::quat q = glm::normalize(glm::quat(NextFloat() + 2.0f, NextFloat(), NextFloat(), NextFloat()));
                inputs[k]->m_PositionValues[i] = float4s { p.x, p.y, p.z, 0 };
                inputs[k]->m_QuaternionValues[i] = float4s { q.x, q.y, q.z, q.w };
                gp[k].push_back(p);
                gq[k].push_back(q);
            }
        }
        acc = CreateValueArray(constant, Heap());
        mask = CreateValueArrayMask(constant, Heap());
        accMask = CreateValueArrayMask(constant, Heap());
        weights = CreateValueArrayWeight(constant, Heap());
        SetValueArrayMask(*mask, true);
        gpAcc.resize(kValues);
        gqAcc.resize(kValues);
    }
};

BlendSet& Blends()
{
    static BlendSet set;
    return set;
}

void BM_Blend_Sedge(benchmark::State& state)
{
    BlendSet& b = Blends();
    for (auto _ : state)
    {
        // Each frame starts a new accumulation, so the mask filled by the previous frame's blends
        // is cleared first.
        SetValueArrayMask(*b.accMask, false);
        ValueArrayBlendAccumulate(*b.inputs[0], *b.mask, *b.acc, *b.accMask, *b.weights, 0.3f);
        ValueArrayBlendAccumulate(*b.inputs[1], *b.mask, *b.acc, *b.accMask, *b.weights, 0.7f);
        ValueArrayBlendEnd(nullptr, *b.accMask, *b.weights, *b.acc);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Blend_Sedge);

void BM_Blend_Glm(benchmark::State& state)
{
    BlendSet& b = Blends();
    for (auto _ : state)
    {
        for (int i = 0; i < kValues; ++i)
        {
            b.gpAcc[i] = 0.3f * b.gp[0][i] + 0.7f * b.gp[1][i];
            glm::quat q1 = b.gq[1][i];
            // q and -q are the same rotation, so the second input is flipped into the first one's
            // hemisphere. Without this, q1 = -q0 would sum to -0.4 * q0 instead of q0.
            if (glm::dot(b.gq[0][i], q1) < 0.0f)
                q1 = -q1;
            // The weighted sum is shorter than 1 unless the inputs agree: perpendicular ones give
            // sqrt(0.09 + 0.49), about 0.76. After the flip that is also the minimum, so the
            // division is well defined.
            b.gqAcc[i] = glm::normalize(0.3f * b.gq[0][i] + 0.7f * q1);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Blend_Glm);

// Prints the usual console table and also keeps the lowest time per function, in nanoseconds, for
// main's summary.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            // The adjusted time is in the run's own unit; dividing by units per second and
            // multiplying by 1e9 gives nanoseconds, so 2.5 ms becomes 2.5 / 1e3 * 1e9 = 2500000.
            const double t = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            auto it = ns.find(run.run_name.function_name);
            if (it == ns.end() || t < it->second)
                ns[run.run_name.function_name] = t;
        }
    }
};
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const struct { const char* label; const char* ours; const char* baseline; } rows[] = {
        { "clip streamed", "BM_ClipStreamed_Sedge", "BM_ClipCurves_Baseline" },
        { "clip dense", "BM_ClipDense_Sedge", "BM_ClipCurves_Baseline" },
        { "blend 100", "BM_Blend_Sedge", "BM_Blend_Glm" },
    };
    std::printf("\nper frame (ratio = Sedge / baseline):\n%-16s %12s %12s %8s\n", "operation", "Sedge ns", "baseline ns", "ratio");
    for (const auto& r : rows)
    {
        auto a = reporter.ns.find(r.ours);
        auto b = reporter.ns.find(r.baseline);
        // A benchmark left out by a command-line filter has no entry, and its row is skipped.
        if (a != reporter.ns.end() && b != reporter.ns.end())
            std::printf("%-16s %12.0f %12.0f %8.2f\n", r.label, a->second, b->second, a->second / b->second);
    }
    benchmark::Shutdown();
    return 0;
}
