// 4x4 matrix multiply and inverse: the engine's kernels against glm, in one run,
// with a side-by-side summary (ratio = our time / glm's time; below 1 is faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Runtime/Math/Matrix4x4.h"

namespace
{
constexpr int kCount = 256; // matrices per iteration: stays in L1/L2

// The one generator state behind every random value. MakeMatrices reseeds it, so a matrix set
// depends on its seed alone and not on which benchmarks ran earlier.
uint32_t s_State = 12345u;
float NextFloat()
{
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
    s_State = s_State * 1664525u + 1013904223u;
    // The top 24 bits fit a float exactly, so the result lies in [-1, 1): 0 gives -1, 2^23 gives
    // 0, and 2^24 - 1 gives just under 1.
    return (float)(s_State >> 8) / (float)(1u << 24) * 2.0f - 1.0f;
}

// Well-conditioned TRS matrices (invertible, affine), the same values for both sides.
std::vector<Matrix4x4f> MakeMatrices(uint32_t seed)
{
    s_State = seed;
    std::vector<Matrix4x4f> m(kCount);
    for (Matrix4x4f& x : m)
    {
        // Adding 2 keeps the last component in [1, 3), so the quaternion's length is at least 1
        // and Normalize never divides by something near zero.
        Quaternionf q = Normalize(Quaternionf(NextFloat(), NextFloat(), NextFloat(), NextFloat() + 2.0f));
        // Each scale falls in [0.5, 2.5). None can reach zero, which would make the matrix
        // singular.
        x.SetTRS(Vector3f(NextFloat() * 10, NextFloat() * 10, NextFloat() * 10), q,
            Vector3f(1.5f + NextFloat(), 1.5f + NextFloat(), 1.5f + NextFloat()));
    }
    return m;
}

// The same matrices with a projective last row, for the general inverse.
std::vector<Matrix4x4f> MakeGeneralMatrices(uint32_t seed)
{
    std::vector<Matrix4x4f> m = MakeMatrices(seed);
    // Continues the random sequence where MakeMatrices left it, so the same seed still yields the
    // same set. The first three entries stay within 0.1 of zero, and the last is exactly 1.
    for (Matrix4x4f& x : m)
        x.SetRow(3, Vector4f(0.1f * NextFloat(), 0.1f * NextFloat(), 0.1f * NextFloat(), 1.0f));
    return m;
}

// Copies the sixteen floats of each matrix unchanged, so glm works on bit-identical inputs.
std::vector<glm::mat4> ToGlm(const std::vector<Matrix4x4f>& m)
{
    std::vector<glm::mat4> g(m.size());
    for (size_t i = 0; i < m.size(); ++i)
        g[i] = glm::make_mat4(m[i].m_Data); // both column-major
    return g;
}

void BM_Multiply_Sedge(benchmark::State& state)
{
    // Inputs and output are allocated before the timed loop, so only the kernel calls are
    // measured. Seeds 1 and 2 must match those in BM_Multiply_Glm, or the two sides would multiply
    // different matrices.
    std::vector<Matrix4x4f> a = MakeMatrices(1), b = MakeMatrices(2), out(kCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; ++i)
            MultiplyMatrices4x4_NEON(&a[i], &b[i], &out[i]);
        // These two calls make the results count as used and memory as touched; without them the
        // optimiser could drop or hoist the work.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Multiply_Glm(benchmark::State& state)
{
    std::vector<glm::mat4> a = ToGlm(MakeMatrices(1)), b = ToGlm(MakeMatrices(2)), out(kCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; ++i)
            out[i] = a[i] * b[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_InverseGeneral_Sedge(benchmark::State& state)
{
    std::vector<Matrix4x4f> a = MakeGeneralMatrices(3), out(kCount);
    for (auto _ : state)
    {
        // One benchmark iteration inverts the whole batch of kCount matrices, so the library's
        // time per iteration is a batch time until ReportRuns divides it.
        for (int i = 0; i < kCount; ++i)
            a[i].InvertGeneral(out[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_InverseGeneral_Glm(benchmark::State& state)
{
    std::vector<glm::mat4> a = ToGlm(MakeGeneralMatrices(3)), out(kCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; ++i)
            out[i] = glm::inverse(a[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_InverseAffine_Sedge(benchmark::State& state)
{
    std::vector<Matrix4x4f> a = MakeMatrices(4), out(kCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; ++i)
            a[i].InvertAffine(out[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_InverseAffine_Glm(benchmark::State& state)
{
    std::vector<glm::mat4> a = ToGlm(MakeMatrices(4)), out(kCount);
    for (auto _ : state)
    {
        // affineInverse assumes a last row of 0, 0, 0, 1, so this pair takes its input from
        // MakeMatrices and not from MakeGeneralMatrices.
        for (int i = 0; i < kCount; ++i)
            out[i] = glm::affineInverse(a[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// Repetitions, and the summary keeps the fastest of each: robust on a busy machine.
constexpr int kRepetitions = 5;
// main finds results by name, as "BM_" + operation + "_Sedge" or "_Glm". A renamed function would
// silently lose its row in the summary.
BENCHMARK(BM_Multiply_Sedge)->Repetitions(kRepetitions);
BENCHMARK(BM_Multiply_Glm)->Repetitions(kRepetitions);
BENCHMARK(BM_InverseGeneral_Sedge)->Repetitions(kRepetitions);
BENCHMARK(BM_InverseGeneral_Glm)->Repetitions(kRepetitions);
BENCHMARK(BM_InverseAffine_Sedge)->Repetitions(kRepetitions);
BENCHMARK(BM_InverseAffine_Glm)->Repetitions(kRepetitions);

// Console output as usual, plus the fastest per-matrix time of each benchmark.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> nsPerMatrix;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            // With repetitions the library also reports aggregates such as the mean and standard
            // deviation. They are skipped, since a small deviation would otherwise be kept as the
            // fastest time.
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            // The adjusted time is per iteration in the run's own unit, and the multiplier is that
            // unit's count per second. For example, 2.56 us * 1e9 / 1e6 = 2560 ns, and over 256
            // matrices that is 10 ns each.
            double ns = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit) / kCount;
            // function_name leaves out the repetition suffix, so all repetitions of a benchmark
            // share one entry and the minimum is kept.
            auto it = nsPerMatrix.find(run.run_name.function_name);
            if (it == nsPerMatrix.end() || ns < it->second)
                nsPerMatrix[run.run_name.function_name] = ns;
        }
    }
};
}

int main(int argc, char** argv)
{
    // Initialize removes the flags it recognises from argv, so whatever the next check finds is a
    // mistyped argument.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nFastest of %d repetitions, per matrix (ratio = Sedge / glm):\n", kRepetitions);
    std::printf("%-16s %12s %12s %8s\n", "operation", "Sedge ns", "glm ns", "ratio");
    for (const char* op : {"Multiply", "InverseGeneral", "InverseAffine"})
    {
        auto ours = reporter.nsPerMatrix.find(std::string("BM_") + op + "_Sedge");
        auto theirs = reporter.nsPerMatrix.find(std::string("BM_") + op + "_Glm");
        // A benchmark filter on the command line can leave out either side; without both there is
        // no ratio to print.
        if (ours == reporter.nsPerMatrix.end() || theirs == reporter.nsPerMatrix.end())
            continue;
        std::printf("%-16s %12.2f %12.2f %8.2f\n", op, ours->second, theirs->second, ours->second / theirs->second);
    }
    benchmark::Shutdown();
    return 0;
}
