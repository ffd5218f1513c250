// Scene culling of 100,000 renderers (random boxes, 32 layers, spherical layer
// cull distances on) for one camera's six frustum planes: our culling jobs with
// 4 job workers against a plain single-threaded C++ loop that tests the same
// boxes against the same planes and distances. Prints the ratio (plain time /
// our time; goal at least 2.5).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "Benchmarks/BenchSummary.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/SceneCulling.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// Builds one random set of boxes and a six-plane frustum, then times two ways of finding the
// visible boxes and prints how the times compare. Both benchmarks read the same function-local
// static scene, so whichever runs first builds it, before its timing loop starts. Each also leaves
// a visible count in its counters, and the last line prints the two side by side. The thread,
// allocators, runtime initializers and job queue must be set up before the benchmarks run, because
// the scene allocates through the engine and the culling schedules jobs.
constexpr uint32_t kRenderers = 100000;
constexpr int kWorkers = 4;

// Input shared by both benchmarks. nodes[i] and bounds[i] describe the same renderer, so the two
// vectors must keep equal length and order.
struct Scene
{
    std::vector<SceneNode> nodes;
    std::vector<AABB> bounds;
    SceneCullingParameters params;
    // One renderer object stands in for all nodes; the plain loop only checks the pointer for
    // null. The scene owns it.
    IntermediateRenderer* stand = nullptr;

    Scene()
    {
        stand = SEDGE_NEW(IntermediateRenderer, kMemRenderer)();
        // The fixed seed gives the same boxes on each run of a build, so timings can be compared
        // between runs.
        std::mt19937 rng(1234);
        std::uniform_real_distribution<float> xy(-400.0f, 400.0f);
        // Starting at -50 puts some centres behind the camera, for the near plane to reject. No
        // box reaches past 903, so the far plane at 1000 rejects none.
        std::uniform_real_distribution<float> z(-50.0f, 900.0f);
        std::uniform_real_distribution<float> ext(0.2f, 3.0f);
        nodes.resize(kRenderers);
        bounds.resize(kRenderers);
        for (uint32_t i = 0; i < kRenderers; ++i)
        {
            nodes[i].renderer = stand;
            // Must stay within 0 to 31: the layer is used both as a shift count for the culling
            // mask and as an index into layerCullDistances.
            nodes[i].layer = int32_t(rng() % 32);
            nodes[i].flags = 1u << kSceneNodeShadowCastingShift;
            bounds[i] = AABB(Vector3f(xy(rng), xy(rng), z(rng)), Vector3f(ext(rng), ext(rng), ext(rng)));
        }
        // A camera at the origin looking down +z: 60 degrees vertical, 16:9, near 0.3, far 1000.
        const float tanY = std::tan(30.0f * 3.14159265f / 180.0f), tanX = tanY * 16.0f / 9.0f;
        Plane planes[6];
        // A point is inside where normal · p + distance >= 0. Here that is x >= -tanX * z, the
        // left edge: tanX is about 1.026, so at z = 100 the view reaches to x = -102.6.
        planes[0] = Plane(Vector3f(1, 0, tanX), 0);
        planes[1] = Plane(Vector3f(-1, 0, tanX), 0);
        planes[2] = Plane(Vector3f(0, 1, tanY), 0);
        planes[3] = Plane(Vector3f(0, -1, tanY), 0);
        planes[4] = Plane(Vector3f(0, 0, 1), -0.3f);
        planes[5] = Plane(Vector3f(0, 0, -1), 1000.0f);
        for (Plane& p : planes)
            p.Normalize();
        params.SetCullingPlanes(LODParameters(), -1, 1, planes, 6);
        params.layerCullMode = kLayerCullSpherical;
        params.position = Vector3f(0, 0, 0);
        // Each fourth layer gets 0, which the plain loop takes as no limit. The others grow with
        // the layer: 220 for layer 1, 820 for layer 31.
        for (int l = 0; l < 32; ++l)
            params.layerCullDistances[l] = l % 4 == 0 ? 0.0f : 200.0f + 20.0f * float(l);
    }
    ~Scene() { SEDGE_DELETE(stand, kMemRenderer); }
};

Scene& GetScene()
{
    static Scene scene;
    return scene;
}

void CullingJobs(benchmark::State& state)
{
    Scene& scene = GetScene();
    size_t visible = 0;
    for (auto _ : state)
    {
        CullResults results;
        // Works on a copy, because the output and list pointers set below belong to this
        // iteration; the shared parameters stay as they are for the other benchmark.
        results.parameters = scene.params;
        results.parameters.output = &results.sceneCulling;
        results.parameters.rendererLists = static_cast<RendererListEntry*>(
            SEDGE_MALLOC(kMemTempJobAlloc, sizeof(RendererListEntry) * kBuiltinRendererListCount));
        // The block comes from a raw allocation, so each entry is given a default value first.
        // Only the dynamic list is then filled.
        for (int i = 0; i < kBuiltinRendererListCount; ++i)
            results.parameters.rendererLists[i] = RendererListEntry();
        results.parameters.rendererLists[kDynamicRenderers] = {scene.bounds.data(), scene.nodes.data(), kRenderers};
        results.parameters.rendererListCount = kBuiltinRendererListCount;
        results.AllocateVisibleIndexLists(results.parameters.rendererLists, kBuiltinRendererListCount);
        ScheduleSceneCulling(results.sceneCullingFence, results, results.parameters, results.sceneCulling);
        // The jobs must be done before the list size is read and before results goes out of scope
        // at the end of the iteration.
        CompleteJobFence(results.sceneCullingFence);
        visible = size_t(results.sceneCulling.lists[kDynamicRenderers].size);
        benchmark::DoNotOptimize(results.sceneCulling.lists[kDynamicRenderers].indices);
    }
    state.counters["visible"] = double(visible);
}

// The baseline: the same tests written out plainly, one box and one plane at a time.
void PlainLoop(benchmark::State& state)
{
    Scene& scene = GetScene();
    const SceneCullingParameters& p = scene.params;
    // Sized for the case where all boxes are visible, so out[n++] stays in range, and allocated
    // once outside the timing.
    std::vector<int32_t> out(kRenderers);
    size_t visible = 0;
    for (auto _ : state)
    {
        size_t n = 0;
        for (uint32_t i = 0; i < kRenderers; ++i)
        {
            const SceneNode& node = scene.nodes[i];
            const AABB& b = scene.bounds[i];
            if ((uint32_t(p.cullingMask) & (1u << node.layer)) == 0 || node.renderer == nullptr)
                continue;
            // Compares squared lengths to save a square root. The distance goes to the box's
            // centre: on layer 1 (limit 220) a box centred 221 away is dropped even if its near
            // side is closer than 220.
            const float t = p.layerCullDistances[node.layer];
            if (t != 0.0f)
            {
                const Vector3f d = b.m_Center - p.position;
                if (d.x * d.x + d.y * d.y + d.z * d.z > t * t)
                    continue;
            }
            bool inside = true;
            for (int k = 0; k < p.cullingPlaneCount && inside; ++k)
            {
                const Plane& pl = p.cullingPlanes[k];
                const float dist = pl.normal.x * b.m_Center.x + pl.normal.y * b.m_Center.y + pl.normal.z * b.m_Center.z + pl.distance;
                // Reach of the box along the plane normal. For the near plane (0, 0, 1), -0.3 and
                // a box with centre z -1 and extent z 2, dist is -1.3 and r is 2; the sum 0.7
                // keeps the box.
                const float r = std::fabs(pl.normal.x) * b.m_Extent.x + std::fabs(pl.normal.y) * b.m_Extent.y +
                                std::fabs(pl.normal.z) * b.m_Extent.z;
                inside = dist + r >= 0.0f;
            }
            if (inside)
                out[n++] = int32_t(i);
        }
        visible = n;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["visible"] = double(visible);
}

// Real time is needed here, since the CPU time of the main thread would leave out work done on the
// job workers.
BENCHMARK(CullingJobs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(PlainLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    SetMainThread();
    GetMemoryManager().EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    CreateJobQueue("Job", "Worker", kWorkers);
    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.RealTimeNs("CullingJobs"), plain = reporter.RealTimeNs("PlainLoop");
    const double oursVisible = reporter.Counter("CullingJobs", "visible"), plainVisible = reporter.Counter("PlainLoop", "visible");
    // Both times must be above zero, which also keeps the division defined.
    if (ours > 0 && plain > 0)
        std::printf("\nScene culling of %u renderers, %d workers: jobs %.1f us, plain loop %.1f us, ratio %.2fx "
                    "(plain / ours; goal at least 2.5x); visible %.0f and %.0f\n",
            kRenderers, kWorkers, ours / 1e3, plain / 1e3, plain / ours, oursVisible, plainVisible);
    benchmark::Shutdown();
    DestroyJobQueue();
    CallRuntimeCleanups();
    return 0;
}
