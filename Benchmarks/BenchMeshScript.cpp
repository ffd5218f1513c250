// Filling a 65,000-vertex mesh from script code (vertices, normals and uvs from
// lists, triangles from a list, bounds recalculated) against the same mesh
// operations called from C++ on plain arrays. Prints both times and the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "Benchmarks/BenchSummary.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/Mesh.h"

namespace
{
namespace S = SedgeEngine;
template<class T>
using List = System::Collections::Generic::List<T>;

// The largest vertex index is 65,024, which still fits in 16 bits.
constexpr int kSide = 255; // 255 x 255 = 65,025 vertices
constexpr int kVertices = kSide * kSide;

struct Grid
{
    std::vector<Vector3f> positions, normals;
    std::vector<Vector2f> uvs;
    std::vector<uint32_t> triangles;
};

// Built once, on the first call, and shared by both benchmarks. Each fetches it before its timed
// loop, so the construction isn't measured.
const Grid& TheGrid()
{
    static const Grid grid = [] {
        Grid g;
        g.positions.reserve(kVertices);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
            {
                // The height takes one of eleven steps from 0 to 1, so the bounds have some extent
                // on every axis: x = 2, y = 1 gives 17 % 11 = 6, a height of 0.6.
                g.positions.emplace_back(float(x), float((x * 7 + y * 3) % 11) * 0.1f, float(y));
                g.normals.emplace_back(0.0f, 1.0f, 0.0f);
                g.uvs.emplace_back(float(x) / kSide, float(y) / kSide);
            }
        // Cells stop one short of the last row and column because each uses its right and next-row
        // neighbours. That makes 254 x 254 cells of two triangles, or 387,096 indices.
        for (int y = 0; y + 1 < kSide; ++y)
            for (int x = 0; x + 1 < kSide; ++x)
            {
                const uint32_t i = uint32_t(y * kSide + x);
                // The cell at the origin gives 0, 255, 1 and 1, 255, 256: the two triangles share
                // an edge and wind the same way.
                g.triangles.insert(g.triangles.end(), {i, i + kSide, i + 1, i + 1, i + kSide, i + kSide + 1});
            }
        return g;
    }();
    return grid;
}

Mesh* NewMesh()
{
    Mesh* mesh = Object::Produce<Mesh>();
    mesh->Reset();
    mesh->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return mesh;
}

// One mesh is refilled on every iteration, so the timing is mostly of overwriting a filled mesh
// and not of creating one. The mesh belongs to this function, which destroys it after the loop.
void BM_NativeFill(benchmark::State& state)
{
    const Grid& g = TheGrid();
    Mesh* mesh = NewMesh();
    for (auto _ : state)
    {
        mesh->SetVertices(g.positions.data(), g.positions.size());
        mesh->SetNormals(g.normals.data(), g.normals.size());
        // The uvs are passed as a plain float pointer with two components each, which relies on
        // Vector2f being two packed floats.
        mesh->SetUv(0, &g.uvs[0].x, 2, g.uvs.size());
        mesh->SetIndices(g.triangles.data(), uint32_t(g.triangles.size()), 0, 0, true, 0);
        mesh->RecalculateBounds();
        benchmark::DoNotOptimize(mesh);
    }
    DestroyObjectImmediate(mesh);
}
BENCHMARK(BM_NativeFill)->Unit(benchmark::kMicrosecond);

// The lists are filled before timing starts, so the cost of Add stays out of the ratio; the loop
// measures only the calls that take the finished lists.
void BM_ScriptFill(benchmark::State& state)
{
    const Grid& g = TheGrid();
    auto* vertices = sr::New<List<S::Vector3>>(kVertices);
    auto* normals = sr::New<List<S::Vector3>>(kVertices);
    auto* uvs = sr::New<List<S::Vector2>>(kVertices);
    auto* triangles = sr::New<List<int32_t>>(int32_t(g.triangles.size()));
    for (int i = 0; i < kVertices; ++i)
    {
        vertices->Add(S::Vector3{g.positions[i].x, g.positions[i].y, g.positions[i].z});
        normals->Add(S::Vector3{g.normals[i].x, g.normals[i].y, g.normals[i].z});
        uvs->Add(S::Vector2{g.uvs[i].x, g.uvs[i].y});
    }
    // The cast to signed loses nothing, as no index exceeds 65,024.
    for (uint32_t index : g.triangles)
        triangles->Add(int32_t(index));
    // Held by strong handles: the collector may run while the loop allocates nothing of its own.
    const sr::GCHandle keep[4] = {sr::NewStrongHandle(vertices), sr::NewStrongHandle(normals), sr::NewStrongHandle(uvs),
        sr::NewStrongHandle(triangles)};
    auto* mesh = sr::New<S::Mesh>(S::ScriptConstruct{});
    const sr::GCHandle keepMesh = sr::NewStrongHandle(mesh);
    for (auto _ : state)
    {
        // The same five steps in the same order as BM_NativeFill. A step added to one side must be
        // added to the other, or the ratio no longer compares equal work.
        mesh->SetVertices(vertices);
        mesh->SetNormals(normals);
        mesh->SetUVs(0, uvs);
        mesh->SetTriangles(triangles, 0);
        mesh->RecalculateBounds();
        benchmark::DoNotOptimize(mesh);
    }
    // The mesh is destroyed while its handle still holds the script object; only then are the
    // handles released, each exactly once.
    S::Object::DestroyImmediate(mesh);
    sr::FreeHandle(keepMesh);
    for (sr::GCHandle h : keep)
        sr::FreeHandle(h);
}
BENCHMARK(BM_ScriptFill)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
    // The runtime has to be running before any benchmark does, because BM_ScriptFill allocates
    // script objects. The callback registers the core module and creates the second image named in
    // SetTestAssemblies below.
    if (!StartScriptRuntimeForTests([] {
            SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
            sr::GetOrCreateImage("SedgeEngine.dll");
        }))
    {
        std::fprintf(stderr, "the script runtime did not start\n");
        return 1;
    }
    SetTestAssemblies({{"SedgeEngine.dll", 0}, {SedgeEngine::kCoreModuleAssembly, 2}});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double script = reporter.RealTimeNs("BM_ScriptFill"), native = reporter.RealTimeNs("BM_NativeFill");
    // Printed only when both times are positive, which also keeps the division from a zero
    // divisor. Times arrive in nanoseconds: 1,200,000 against 1,000,000 prints 1200.0 us, 1000.0
    // us and a ratio of 1.20, just meeting the goal.
    if (script > 0 && native > 0)
        std::printf("\nFilling a %d-vertex mesh: script %.1f us, C++ %.1f us, ratio %.2f (goal: at most 1.2)\n", kVertices,
            script / 1000.0, native / 1000.0, script / native);
    benchmark::Shutdown();
    return 0;
}
