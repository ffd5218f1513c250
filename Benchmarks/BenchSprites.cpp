// Sprite render data: the vertices and indices of 10,000 quad sprites (position
// transformed by each sprite's matrix and mirrored for its flips, the renderer's
// colour, texture coordinates) written by the sprite vertex writer that batched
// drawing uses (from the render nodes' entries), against a plain loop writing the same vertices from plain arrays
// (ratio = ours / plain loop, the goal is at most 1.5x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Benchmarks/BenchSummary.h"
#include "Runtime/2D/Renderer/SpriteRendererJobs.h"
#include "Runtime/2D/SpriteTiling/SpriteTiling.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
constexpr int kSprites = 10000;
// These channels must match the fields of Vertex, because the output pointer is advanced by
// sizeof(Vertex) after each batch.
constexpr uint32_t kChannels = (1u << kVertexChannelPosition) | (1u << kVertexChannelColor) | (1u << kVertexChannelTexCoord0);

// One output vertex of 24 bytes: 12 for the position, 4 for the colour and 8 for the texture
// coordinates.
struct Vertex
{
    Vector3f position;
    uint32_t color;
    Vector2f uv;
};

struct Scene
{
    SharedMeshData* mesh = nullptr;
    std::vector<Matrix4x4f> matrices;
    std::vector<uint32_t> flags;
    std::vector<ColorRGBA32> colors;
    // The same quad as plain arrays for the baseline.
    Vector3f positions[4];
    Vector2f uvs[4];
    // Two triangles that share the diagonal between corners 1 and 3.
    uint16_t indices[6] = {0, 3, 1, 1, 3, 2};
    std::vector<SpriteGeometryEntry> entries;
    std::vector<uint8_t> vertexOut;
    std::vector<uint16_t> indexOut;
};

// Builds the scene on the first call and returns the same one afterwards, so both benchmarks read
// the same sprites and write to the same output buffers.
Scene& GetScene()
{
    static Scene* scene = nullptr;
    if (scene != nullptr)
        return *scene;
    scene = new Scene();
    scene->mesh = new SharedMeshData(kMemSprites);
    SpriteTiling::ResizeSpriteMesh(*scene->mesh, 4, 6);
    const StridedChannel pos = scene->mesh->m_VertexData.GetChannelData(kVertexChannelPosition);
    const StridedChannel uv = scene->mesh->m_VertexData.GetChannelData(kVertexChannelTexCoord0);
    for (int v = 0; v < 4; ++v)
    {
        // The corners run from lower left through lower right and upper right to upper left.
        scene->positions[v] = Vector3f((v == 1 || v == 2) ? 0.5f : -0.5f, v >= 2 ? 0.5f : -0.5f, 0);
        scene->uvs[v] = Vector2f((v == 1 || v == 2) ? 1.0f : 0.0f, v >= 2 ? 1.0f : 0.0f);
        // Written through the channel's stride, since the mesh may interleave its channels. The
        // sizes are three floats and two floats.
        std::memcpy(pos.data + v * pos.stride, &scene->positions[v], 12);
        std::memcpy(uv.data + v * uv.stride, &scene->uvs[v], 8);
    }
    std::memcpy(scene->mesh->m_IndexBuffer.data(), scene->indices, 12);
    scene->mesh->m_SubMeshes.push_back(SubMesh());
    for (int i = 0; i < kSprites; ++i)
    {
        Matrix4x4f m;
        // Spreads the sprites over a 9 by 9 grid: sprite 100 lands at x = 1 and y = 11 % 9 = 2.
        m.SetTranslate(Vector3f(float(i % 9), float(i / 9 % 9), 0));
        scene->matrices.push_back(m);
        // Every odd sprite is mirrored, so both sides handle the flipped and the plain case.
        scene->flags.push_back(kSpriteVertices | ((i & 1) ? uint32_t(kSpriteMirrorX) : 0u));
        scene->colors.push_back(ColorRGBA32(uint8_t(i), 200, 100, 255));
        scene->entries.push_back({scene->mesh, m, scene->flags.back(), scene->colors.back()});
    }
    // Room for 40,000 vertices, or 960,000 bytes, and 60,000 indices; neither side checks these
    // limits while writing.
    scene->vertexOut.resize(size_t(kSprites) * 4 * sizeof(Vertex));
    scene->indexOut.resize(size_t(kSprites) * 6);
    return *scene;
}

void OurSpriteVertices(benchmark::State& state)
{
    Scene& s = GetScene();
    const SpriteVertexLayout layout(kChannels, *s.mesh);
    for (auto _ : state)
    {
        // Batches hold at most 65,535 vertices: one call per batch of 10,000 quads' worth.
        uint8_t* vertices = s.vertexOut.data();
        uint16_t* indices = s.indexOut.data();
        for (int first = 0; first < kSprites; first += 10000)
        {
            const uint32_t n = uint32_t(std::min(10000, kSprites - first));
            // Returns the number of vertices written, which moves the vertex pointer on, while
            // indices advance by six per sprite. With 10,000 sprites the loop runs once.
            const uint32_t written = WriteSpriteGeometry(s.entries.data() + first, n, layout, 0, vertices, indices);
            vertices += size_t(written) * sizeof(Vertex);
            indices += size_t(n) * 6;
        }
        benchmark::DoNotOptimize(s.vertexOut.data());
        // Makes the compiler treat the buffers as read here, so the writes of each iteration must
        // really take place.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSprites);
}
// Five repetitions are run and only their aggregates are reported, which evens out noise between
// single runs.
BENCHMARK(OurSpriteVertices)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void PlainLoopVertices(benchmark::State& state)
{
    Scene& s = GetScene();
    for (auto _ : state)
    {
        Vertex* vertices = reinterpret_cast<Vertex*>(s.vertexOut.data());
        uint16_t* indices = s.indexOut.data();
        uint32_t base = 0;
        for (int i = 0; i < kSprites; ++i)
        {
            const Matrix4x4f& m = s.matrices[size_t(i)];
            const float sx = (s.flags[size_t(i)] & kSpriteMirrorX) ? -1.0f : 1.0f;
            const uint32_t color = s.colors[size_t(i)].GetUInt32();
            for (int v = 0; v < 4; ++v)
            {
                // The flip is applied in the sprite's own space, before its matrix, so a mirrored
                // sprite turns about its own origin and keeps its place in the grid.
                const Vector3f p(s.positions[v].x * sx, s.positions[v].y, s.positions[v].z);
                vertices->position = m.MultiplyPoint3(p);
                vertices->color = color;
                vertices->uv = s.uvs[v];
                ++vertices;
            }
            // The quad's indices are shifted by its first vertex. The last base is 39,996, so the
            // highest index is 39,999 and still fits in 16 bits.
            for (int k = 0; k < 6; ++k)
                *indices++ = uint16_t(s.indices[k] + (base & 0xFFFF));
            base += 4;
        }
        benchmark::DoNotOptimize(s.vertexOut.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSprites);
}
BENCHMARK(PlainLoopVertices)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
} // namespace

int main(int argc, char** argv)
{
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.RealTimeNs("OurSpriteVertices"), plain = reporter.RealTimeNs("PlainLoopVertices");
    // The ratio needs both times, so it is left out when either benchmark did not run.
    if (ours > 0 && plain > 0)
        std::printf("\nSprite vertices for %d sprites: ours %.1f us, plain loop %.1f us, ratio %.2fx (goal: at most 1.5x)\n",
            kSprites, ours / 1e3, plain / 1e3, ours / plain);
    benchmark::Shutdown();
    CallRuntimeCleanups();
    return 0;
}
