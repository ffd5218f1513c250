// Vertex kernels against a plain glm loop and against memcpy over the same bytes.
// After the Google Benchmark output, a table puts each kernel beside its two
// baselines from the same run, with the ratios (goals: kernel >= glm, kernel >= 50%
// of memcpy bandwidth).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/VertexKernels.h"

namespace
{
// Influence indices are taken modulo this count, so they stay inside both bone arrays.
const int kBones = 64;

// Gives the same matrix for the same index, so the kernel and the glm loop work on equal
// transforms. Index 5 moves by (5, 1, -2) and turns 0.5 about the normalized (1, 2, 2), since 5 %
// 3 is 2.
Matrix4x4f MakeMatrix(int i)
{
    Matrix4x4f m;
    m.SetTRS(Vector3f(float(i), 1.0f, -2.0f), AxisAngleToQuaternion(Normalize(Vector3f(1.0f, 2.0f, float(i % 3))), 0.1f * i),
        Vector3f(1.0f, 1.5f, 0.5f));
    return m;
}

// glm indexes by column first and Get takes the row first, so the indices swap places while each
// element keeps its position in the matrix.
glm::mat4 ToGlm(const Matrix4x4f& m)
{
    glm::mat4 g;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            g[c][r] = m.Get(r, c);
    return g;
}

// The input and output of one benchmark. It is built before the timed loop, so filling it costs
// the measurement nothing.
struct Streams
{
    std::vector<float> src, dst;
    // A four-bone record is eight words: the bits of four weights, then four bone indices. The
    // vector stays empty when a benchmark asks for no bones.
    std::vector<uint32_t> influences; // one-bone records, or four-bone records (weights as bits)
    std::vector<Matrix4x4f> bones;
    std::vector<glm::mat4> glmBones;

    Streams(size_t vertices, int floatsPerVertex, int bonesPerVertex)
        : src(vertices * floatsPerVertex), dst(vertices * floatsPerVertex)
    {
        // The values run from -3.0 to 21.0 in steps of 0.25 and repeat after 97 floats, so the
        // arithmetic meets neither denormals nor infinities.
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = float(i % 97) * 0.25f - 3.0f;
        // Both palettes are filled in step: one index means the same transform in either.
        for (int b = 0; b < kBones; ++b)
        {
            bones.push_back(MakeMatrix(b));
            glmBones.push_back(ToGlm(bones.back()));
        }
        if (bonesPerVertex == 1)
        {
            // 7 and 64 share no factor, so 64 vertices in a row use 64 different bones; vertex 10
            // gets 70 % 64 = 6.
            for (size_t v = 0; v < vertices; ++v)
                influences.push_back(uint32_t((v * 7) % kBones));
        }
        else if (bonesPerVertex == 4)
        {
            for (size_t v = 0; v < vertices; ++v)
            {
                // The weights add up to 1, which keeps the blended matrix an average of the four
                // bones.
                const float w[4] = { 0.4f, 0.3f, 0.2f, 0.1f };
                for (int k = 0; k < 4; ++k)
                {
                    // The bits are copied, not the value: converting 0.4f to an integer would
                    // store 0.
                    uint32_t bits;
                    std::memcpy(&bits, &w[k], 4);
                    influences.push_back(bits);
                }
                // The step of 13 keeps a vertex's four bones apart: vertex 10 gets 6, 19, 32 and
                // 45.
                for (int k = 0; k < 4; ++k)
                    influences.push_back(uint32_t((v * 7 + k * 13) % kBones));
            }
        }
    }
};

// Counts the source bytes once, not the bytes read plus those written. The three sides of a
// comparison count the same way, so their rates can be divided by each other.
void SetBytes(benchmark::State& state, size_t bytesPerIteration)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytesPerIteration));
}

// --- point transform: 12-byte positions

void BM_Points_Kernel(benchmark::State& state)
{
    Streams s(state.range(0), 3, 0);
    const Matrix4x4f m = MakeMatrix(5);
    for (auto _ : state)
    {
        s_TransformVertices_Strided_XYZ_0_NEON(s.src.data(), s.src.data() + s.src.size(), nullptr, &m, s.dst.data(), 12);
        // These two calls make the compiler treat the output as read and memory as changed;
        // without them it could drop or merge the writes of repeated iterations.
        benchmark::DoNotOptimize(s.dst.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, s.src.size() * 4);
}

void BM_Points_Glm(benchmark::State& state)
{
    Streams s(state.range(0), 3, 0);
    const glm::mat4 m = ToGlm(MakeMatrix(5));
    const size_t n = state.range(0);
    for (auto _ : state)
    {
        // Reading the floats as vec3 relies on glm's default vec3 being three packed floats, 12
        // bytes with no padding.
        const glm::vec3* in = reinterpret_cast<const glm::vec3*>(s.src.data());
        glm::vec3* out = reinterpret_cast<glm::vec3*>(s.dst.data());
        // A w of 1 lets the translation act on the position; the result's w is dropped without a
        // divide.
        for (size_t i = 0; i < n; ++i)
            out[i] = glm::vec3(m * glm::vec4(in[i], 1.0f));
        benchmark::DoNotOptimize(s.dst.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, s.src.size() * 4);
}

// --- one-bone skinning with normals: 24-byte vertices

void BM_Skin1_Kernel(benchmark::State& state)
{
    Streams s(state.range(0), 6, 1);
    for (auto _ : state)
    {
        s_SkinVertices_NEON(s.bones.data(), s.src.data(), s.src.data() + s.src.size(), s.influences.data(), s.dst.data());
        benchmark::DoNotOptimize(s.dst.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, s.src.size() * 4);
}

void BM_Skin1_Glm(benchmark::State& state)
{
    Streams s(state.range(0), 6, 1);
    const size_t n = state.range(0);
    for (auto _ : state)
    {
        // A vertex is two vec3 here: the position at the even index and the normal at the odd one
        // after it.
        const glm::vec3* in = reinterpret_cast<const glm::vec3*>(s.src.data());
        glm::vec3* out = reinterpret_cast<glm::vec3*>(s.dst.data());
        for (size_t i = 0; i < n; ++i)
        {
            // Held by reference, so the 64-byte matrix is not copied per vertex. The normal below
            // takes w = 0, which leaves the translation out, and is not normalized again.
            const glm::mat4& b = s.glmBones[s.influences[i]];
            out[i * 2] = glm::vec3(b * glm::vec4(in[i * 2], 1.0f));
            out[i * 2 + 1] = glm::vec3(b * glm::vec4(in[i * 2 + 1], 0.0f));
        }
        benchmark::DoNotOptimize(s.dst.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, s.src.size() * 4);
}

// --- four-bone skinning with normals and tangents: 40-byte vertices

void BM_Skin4_Kernel(benchmark::State& state)
{
    Streams s(state.range(0), 10, 4);
    for (auto _ : state)
    {
        s_SkinVertices4Bones_Tangents_NEON(s.bones.data(), s.src.data(), s.src.data() + s.src.size(), s.influences.data(), s.dst.data());
        benchmark::DoNotOptimize(s.dst.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, s.src.size() * 4);
}

void BM_Skin4_Glm(benchmark::State& state)
{
    Streams s(state.range(0), 10, 4);
    const size_t n = state.range(0);
    for (auto _ : state)
    {
        const float* in = s.src.data();
        float* out = s.dst.data();
        for (size_t i = 0; i < n; ++i, in += 10, out += 10)
        {
            // Eight words per vertex, so vertex 2 starts at word 16; words 0 to 3 are weights and
            // 4 to 7 are bones.
            const uint32_t* rec = s.influences.data() + i * 8;
            float w[4];
            std::memcpy(w, rec, 16);
            // The matrices are blended once and the result serves position, normal and tangent,
            // which costs less than transforming each vector by four bones.
            const glm::mat4 b = s.glmBones[rec[4]] * w[0] + s.glmBones[rec[5]] * w[1] + s.glmBones[rec[6]] * w[2] +
                s.glmBones[rec[7]] * w[3];
            const glm::vec3 p = glm::vec3(b * glm::vec4(in[0], in[1], in[2], 1.0f));
            const glm::vec3 nn = glm::vec3(b * glm::vec4(in[3], in[4], in[5], 0.0f));
            const glm::vec3 t = glm::vec3(b * glm::vec4(in[6], in[7], in[8], 0.0f));
            std::memcpy(out, &p, 12);
            std::memcpy(out + 3, &nn, 12);
            std::memcpy(out + 6, &t, 12);
            // The tenth float passes through untransformed.
            out[9] = in[9];
        }
        benchmark::DoNotOptimize(s.dst.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, s.src.size() * 4);
}

// --- memcpy of the same vertex bytes

void BM_Memcpy(benchmark::State& state, int floatsPerVertex)
{
    Streams s(state.range(0), floatsPerVertex, 0);
    for (auto _ : state)
    {
        std::memcpy(s.dst.data(), s.src.data(), s.src.size() * 4);
        benchmark::DoNotOptimize(s.dst.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, s.src.size() * 4);
}
// The wrappers fix the floats per vertex to those of the matching kernel and give each run a name
// that main can put together from its parts.
void BM_Points_Memcpy(benchmark::State& state) { BM_Memcpy(state, 3); }
void BM_Skin1_Memcpy(benchmark::State& state) { BM_Memcpy(state, 6); }
void BM_Skin4_Memcpy(benchmark::State& state) { BM_Memcpy(state, 10); }

// 16K vertices stay in the caches; 1M vertices stream from memory.
#define SEDGE_SIZES ->Arg(16 << 10)->Arg(1 << 20)
// The registered name is the function's name plus the argument, as in BM_Points_Kernel/16384. The
// table in main builds the same strings, so a renamed function or a changed size has to change
// there too.
BENCHMARK(BM_Points_Kernel) SEDGE_SIZES;
BENCHMARK(BM_Points_Glm) SEDGE_SIZES;
BENCHMARK(BM_Points_Memcpy) SEDGE_SIZES;
BENCHMARK(BM_Skin1_Kernel) SEDGE_SIZES;
BENCHMARK(BM_Skin1_Glm) SEDGE_SIZES;
BENCHMARK(BM_Skin1_Memcpy) SEDGE_SIZES;
BENCHMARK(BM_Skin4_Kernel) SEDGE_SIZES;
BENCHMARK(BM_Skin4_Glm) SEDGE_SIZES;
BENCHMARK(BM_Skin4_Memcpy) SEDGE_SIZES;

// Keeps each run's bandwidth for the comparison table.
class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> bytesPerSecond;

    // Stores the rates, then hands the runs to the base class, which prints the usual output.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            auto it = run.counters.find("bytes_per_second");
            // Aggregates such as means are left out. With repetitions, runs of one name overwrite
            // each other and the last stays.
            if (it != run.counters.end() && run.run_type == Run::RT_Iteration)
                bytesPerSecond[run.benchmark_name()] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};
}

int main(int argc, char** argv)
{
    // Initialize takes the flags it knows out of argv, so what remains for the next check is
    // unrecognized.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-10s %9s %12s %12s %12s %10s %12s\n", "kernel", "vertices", "ours GB/s", "glm GB/s", "memcpy GB/s",
        "ours/glm", "ours/memcpy");
    const char* names[] = { "Points", "Skin1", "Skin4" };
    const char* sizes[] = { "16384", "1048576" };
    for (const char* name : names)
        for (const char* size : sizes)
        {
            const std::string suffix = std::string("/") + size;
            // operator[] adds 0.0 for a name that did not run, and the test below relies on that
            // zero to skip the row before any division.
            const double ours = reporter.bytesPerSecond[std::string("BM_") + name + "_Kernel" + suffix];
            const double glmRate = reporter.bytesPerSecond[std::string("BM_") + name + "_Glm" + suffix];
            const double copy = reporter.bytesPerSecond[std::string("BM_") + name + "_Memcpy" + suffix];
            if (ours == 0.0 || glmRate == 0.0 || copy == 0.0)
                continue; // filtered out
            std::printf("%-10s %9s %12.2f %12.2f %12.2f %10.2f %11.0f%%\n", name, size, ours / 1e9, glmRate / 1e9, copy / 1e9,
                ours / glmRate, 100.0 * ours / copy);
        }
    benchmark::Shutdown();
    return 0;
}
