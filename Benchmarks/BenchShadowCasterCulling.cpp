// Shadow caster culling and cascade assignment of 20,000 casters under a
// directional light with 4 cascades and 4 point lights, with no job workers:
// our caster culling (record preparation, culling, compaction) and split masks
// against a plain C++ loop that runs the same plane, sphere and capsule tests
// per caster. Prints the ratio (ours / plain; goal at most 1.0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "Benchmarks/BenchSummary.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/ShadowCasterCulling.h"
#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
constexpr uint32_t kCasters = 20000;
constexpr int kPointLights = 4;
// Each cascade takes one bit of a uint8_t caster mask, so more than 8 would not fit.
constexpr int kCascades = 4;

// A camera at the origin looking down -z (fov 60, aspect 1.5, near 0.3, far 100, shadow distance 40).
void FillShadowCullData(ShadowCullData& scd)
{
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.5f, 0.3f, 100.0f);
    // The camera sits at the origin without rotation, so the view matrix is the identity and the
    // projection alone maps world to clip space.
    scd.worldToClip = projection;
    scd.viewDir = Vector3f(0, 0, -1);
    scd.cameraPosition = Vector3f(0, 0, 0);
    scd.cameraNear = scd.projectionNear = 0.3f;
    scd.cameraFar = scd.projectionFar = 100.0f;
    scd.fieldOfView = 60.0f;
    scd.aspect = 1.5f;
    scd.shadowDistance = 40.0f;
    Matrix4x4f range;
    // A second projection that ends at the shadow distance. The shadow planes and the
    // clip-to-world matrix come from it and stop at 40, while the camera planes reach 100.
    range.SetPerspective(60.0f, 1.5f, 0.3f, 40.0f);
    range.InvertGeneral(scd.shadowRangeClipToWorld);
    scd.shadowRangeFar = 40.0f;
    ExtractProjectionPlanes(range, scd.shadowPlanes);
    ExtractProjectionPlanes(projection, scd.cameraCullingPlanes);
    scd.viewPlaneDistance = 0.0f;
}

// Builds a right-angled basis whose z axis is the light's forward direction; both benchmarks later
// read the axes back from this matrix.
Matrix4x4f LightMatrix(const Vector3f& position, const Vector3f& forward)
{
    Matrix4x4f l2w;
    const Vector3f z = Normalize(forward);
    // The helper axis switches from Y to X when forward is nearly vertical, because the cross
    // product of parallel vectors is zero and can't be normalized. The sun's direction has a
    // normalized y of about -0.94, so it uses X; the point lights face +z and use Y, which gives
    // the identity basis.
    const Vector3f x = Normalize(Cross(std::fabs(z.y) < 0.9f ? Vector3f(0, 1, 0) : Vector3f(1, 0, 0), z));
    l2w.SetPositionAndBasis(position, x, Cross(z, x), z);
    return l2w;
}

// Input shared by both benchmarks. The list points into nodes and bounds, and each node points to
// a renderer, so these vectors must not grow once the constructor is done.
struct Scene
{
    // Held by pointer so that a renderer keeps its address while the vector grows, since the nodes
    // store raw pointers.
    std::vector<std::unique_ptr<IntermediateRenderer>> renderers;
    std::vector<SceneNode> nodes;
    std::vector<AABB> bounds;
    RendererListEntry list;
    ShadowCullData scd;
    // Entry 0 is the sun and entries 1 to 4 are the point lights; both benchmarks index by this
    // order. Each entry holds a reference that the destructor releases.
    std::vector<SharedLightData*> lights;
    ShadowCascadeSplit splits[kCascades];

    Scene()
    {
        // A fixed seed gives both sides, and repeated runs of a build, the same casters.
        std::mt19937 rng(136);
        std::uniform_real_distribution<float> pos(-60.0f, 60.0f), ext(0.1f, 3.0f);
        for (uint32_t i = 0; i < kCasters; ++i)
        {
            const AABB box(Vector3f(pos(rng), pos(rng), pos(rng) - 20.0f), Vector3f(ext(rng), ext(rng), ext(rng)));
            renderers.push_back(std::make_unique<IntermediateRenderer>());
            TransformInfo& info = renderers.back()->GetWritableTransformInfo();
            // The matrix only translates and the local box is centred on zero, so the renderer's
            // world box is the same as the one stored in bounds.
            info.worldMatrix = Matrix4x4f::identity;
            info.worldMatrix.SetPosition(box.m_Center);
            info.localAABB = AABB(Vector3f(0, 0, 0), box.m_Extent);
            SceneNode node;
            node.renderer = renderers.back().get();
            node.layer = 0;
            node.flags = 1u << kSceneNodeShadowCastingShift;
            nodes.push_back(node);
            bounds.push_back(box);
        }
        // Taken after the loop, since push_back can move the storage and leave earlier pointers
        // dangling.
        list.nodes = nodes.data();
        list.bounds = bounds.data();
        list.count = kCasters;
        FillShadowCullData(scd);
        AddLight(kLightDirectional, Vector3f(0, 0, 0), Vector3f(0.3f, -1.0f, -0.2f), 10.0f);
        const Vector3f points[kPointLights] = {{-4, 0, -20}, {6, 2, -10}, {0, -3, -30}, {-10, 4, -5}};
        for (const Vector3f& p : points)
            AddLight(kLightPoint, p, Vector3f(0, 0, 1), 12.0f);
        const float edges[kCascades + 1] = {0.3f, 5.0f, 12.0f, 25.0f, 40.0f};
        for (int j = 0; j < kCascades; ++j)
        {
            splits[j].used = true;
            splits[j].nearDistance = edges[j];
            splits[j].farDistance = edges[j + 1];
            const float mid = 0.5f * (edges[j] + edges[j + 1]);
            splits[j].sphereCenter = Vector3f(0, 0, -mid);
            // The first split runs from 0.3 to 5, so its centre lies 2.65 in front of the camera
            // and its radius is 0.6 * 4.7 + 0.6 * 5 = 5.82. The last, from 25 to 40, gets centre
            // depth 32.5 and radius 33, so neighbouring spheres overlap.
            splits[j].sphereRadius = 0.6f * (edges[j + 1] - edges[j]) + 0.6f * edges[j + 1];
        }
    }
    ~Scene()
    {
        for (SharedLightData* d : lights)
            d->Release();
    }
    void AddLight(LightType type, const Vector3f& position, const Vector3f& forward, float range)
    {
        SharedLightData* d = SharedLightData::Create(kMemDefault);
        d->m_Type = type;
        d->m_Range = range;
        d->m_Shadows.m_Type = kShadowHard;
        const Matrix4x4f l2w = LightMatrix(position, forward);
        Matrix4x4f w2l;
        l2w.InvertAffine(w2l);
        d->SetMatrices(l2w, w2l);
        // Comes last because the type, range and matrices it may draw on are set by then.
        d->Precalc(false);
        lights.push_back(d);
    }
};

Scene& GetScene()
{
    // Built on the first call, which both benchmarks make before their timed loop, so scene set-up
    // is not measured.
    static Scene scene;
    return scene;
}

// Each iteration sets up a fresh CullResults, culls for the sun and the point lights, then gathers
// the sun's surviving bounds and computes their cascade masks. All of this is inside the timing.
void OursCullingAndCascades(benchmark::State& state)
{
    Scene& scene = GetScene();
    size_t kept = 0;
    // Sized for the worst case in which all casters survive, so nothing is resized in the loop.
    std::vector<uint8_t> masks(kCasters);
    std::vector<AABB> keptBounds(kCasters);
    for (auto _ : state)
    {
        CullResults results;
        // A copy per pass, because the cascade mask call below writes the split planes into it and
        // the scene's own data must stay unchanged.
        ShadowCullData* scd = SEDGE_NEW(ShadowCullData, kMemTempJobAlloc)(scene.scd);
        results.shadowCullingCamera = scd;
        results.parameters.rendererLists = &scene.list;
        results.parameters.rendererListCount = 1;
        results.parameters.renderingPath = 1;
        results.parameters.cullingMask = -1;
        for (SharedLightData* d : scene.lights)
        {
            ActiveLight& a = results.activeLights.lights.emplace_back();
            a.light = d;
            a.type = LightType(d->m_Type);
            a.cullingMask = -1;
            a.boundingSphere = Sphere(d->m_LocalToWorld.GetPosition(), d->m_Range);
        }
        const int32_t count = int32_t(scene.lights.size());
        // Must come before the records are added. Record i belongs to light i, so record 0 is the
        // sun's.
        results.AllocateShadowCullingRecords(count);
        for (int32_t i = 0; i < count; ++i)
            AddShadowedLightRecord(results, i);
        // The lights are split by position: the first one is directional and those from 1 up to
        // count are local. This relies on the scene adding the sun first.
        CullDirectionalShadowCasters(1, results);
        CullLocalShadowCasters(1, count, results);
        kept = 0;
        for (int32_t i = 0; i < count; ++i)
        {
            ShadowCasterCullingRecord& r = results.shadowCullingRecords[i];
            // The caster lists may be read only after this fence is complete. They are in lists[0]
            // because a single renderer list was passed in.
            CompleteJobFence(r.casterCullingFence);
            kept += size_t(r.casters.lists[0].size);
        }
        const IndexList& sun = results.shadowCullingRecords[0].casters.lists[0];
        // Packs the bounds so that they run parallel to the kept list: if sun.indices[2] is 17,
        // keptBounds[2] is caster 17's box and masks[2] its cascades.
        for (int32_t i = 0; i < sun.size; ++i)
            keptBounds[size_t(i)] = scene.bounds[size_t(sun.indices[i])];
        CalculateCascadeCasterMasks(masks.data(), keptBounds.data(), sun.size, scene.splits, kCascades,
            scene.lights[0]->m_LocalToWorld, *scd, 1);
        benchmark::DoNotOptimize(masks.data());
        // Jobs must be finished before results goes out of scope at the end of the iteration.
        results.CompleteAllJobs();
        results.parameters.rendererLists = nullptr;  // the scene's, not the pass's
    }
    state.counters["kept"] = double(kept);
}

// Tells whether some part of the box is on or in front of the plane. d is the centre's signed
// distance and r the box's reach along the normal: with normal (1, 0, 0), distance 0 and centre x
// = -2, an extent of 1 gives -1 and fails, while 3 gives 1 and passes.
bool InFront(const Plane& p, const AABB& b)
{
    const float d = p.normal.x * b.m_Center.x + p.normal.y * b.m_Center.y + p.normal.z * b.m_Center.z + p.distance;
    const float r = std::fabs(p.normal.x) * b.m_Extent.x + std::fabs(p.normal.y) * b.m_Extent.y +
                    std::fabs(p.normal.z) * b.m_Extent.z;
    return d + r >= 0.0f;
}

// The baseline: the same plane, sphere and capsule tests written out plainly.
void PlainLoop(benchmark::State& state)
{
    Scene& scene = GetScene();
    const ShadowCullData& scd = scene.scd;
    // Planes are set up once; ours builds them per pass, which is a few hundred operations.
    const SharedLightData& sun = *scene.lights[0];
    const Vector3f right = sun.m_LocalToWorld.GetAxisX(), up = sun.m_LocalToWorld.GetAxisY(),
                   forward = sun.m_LocalToWorld.GetAxisZ();
    ShadowCasterPlanes sunPlanes;
    CalculateShadowCasterCullingPlanes(false, scd.shadowPlanes, scd.shadowRangeClipToWorld, scd.cameraPosition,
        kLightDirectional, forward, sunPlanes, nullptr, 1.0f, 1.0f);
    ShadowCasterPlanes pointPlanes[kPointLights];
    for (int l = 0; l < kPointLights; ++l)
        CalculateShadowCasterCullingPlanes(false, scd.shadowPlanes, scd.shadowRangeClipToWorld, scd.cameraPosition,
            kLightPoint, scene.lights[size_t(1 + l)]->m_LocalToWorld.GetPosition(), pointPlanes[l], nullptr, 1.0f, 1.0f);
    // Run for one caster on a copy, just to have the split planes filled in; the mask it returns
    // is thrown away. The loop then reads casterPlaneCounts and casterPlanes from the copy.
    ShadowCullData filled = scd;
    {
        std::vector<uint8_t> scratch(1);
        const AABB one = scene.bounds[0];
        CalculateCascadeCasterMasks(scratch.data(), &one, 1, scene.splits, kCascades, sun.m_LocalToWorld, filled, 1);
    }
    // Split centres expressed in the sun's axes, so the loop can separate sideways distance (x, y)
    // from depth along the light (z).
    Vector3f splitLight[kCascades];
    for (int j = 0; j < kCascades; ++j)
        splitLight[j] = Vector3f(Dot(scene.splits[j].sphereCenter, right), Dot(scene.splits[j].sphereCenter, up),
            Dot(scene.splits[j].sphereCenter, forward));

    // One list for the sun and one for each point light, at full size up front, so the loop writes
    // by index without growing anything.
    std::vector<int32_t> out[1 + kPointLights];
    for (auto& o : out)
        o.resize(kCasters);
    std::vector<uint8_t> masks(kCasters);
    size_t kept = 0;
    for (auto _ : state)
    {
        size_t n[1 + kPointLights] = {};
        for (uint32_t i = 0; i < kCasters; ++i)
        {
            const AABB& b = scene.bounds[i];
            bool inSun = true;
            // Stops at the first plane that has the whole box behind it; the point lights below do
            // the same.
            for (int32_t p = 0; p < sunPlanes.count && inSun; ++p)
                inSun = InFront(sunPlanes.planes[p], b);
            if (inSun)
                out[0][n[0]++] = int32_t(i);
            for (int l = 0; l < kPointLights; ++l)
            {
                bool inside = true;
                for (int32_t p = 0; p < pointPlanes[l].count && inside; ++p)
                    inside = InFront(pointPlanes[l].planes[p], b);
                if (!inside)
                    continue;
                const SharedLightData& light = *scene.lights[size_t(1 + l)];
                const Vector3f c = light.m_LocalToWorld.GetPosition();
                // Clamping the light's position to the box gives the box point nearest to it. For
                // a light at x = -4 and a box from 0 to 2, that is x = 0. Squared lengths are
                // compared to avoid a square root.
                const Vector3f closest(std::clamp(c.x, b.GetMin().x, b.GetMax().x), std::clamp(c.y, b.GetMin().y, b.GetMax().y),
                    std::clamp(c.z, b.GetMin().z, b.GetMax().z));
                if (SqrMagnitude(closest - c) <= light.m_Range * light.m_Range)
                    out[1 + l][n[1 + l]++] = int32_t(i);
            }
        }
        // Cascades: the caster's shadow capsule against each split sphere, then the split's planes.
        for (size_t k = 0; k < n[0]; ++k)
        {
            const AABB& b = scene.bounds[size_t(out[0][k])];
            const Vector3f& centre = b.m_Center;
            // Radius of the sphere around the box; swept along the light by the extrusion, it
            // forms the shadow capsule.
            const float u = Magnitude(b.m_Extent);
            const float extrusion = CalculateCasterExtrusion(forward, b, scd.shadowPlanes, kShadowPlaneCount, u);
            const Vector3f ends[2] = {centre, centre + forward * extrusion};
            const float cx = Dot(centre, right), cy = Dot(centre, up), cz = Dot(centre, forward);
            uint8_t mask = 0;
            for (int j = 0; j < kCascades; ++j)
            {
                const ShadowCascadeSplit& s = scene.splits[j];
                const float x = cx - splitLight[j].x, y = cy - splitLight[j].y;
                const float r = u + s.sphereRadius, side = x * x + y * y;
                // A hit needs a sideways distance within the summed radii and a start no deeper
                // than the split sphere's far side. With r = 5 and x = 3, y = 0, side is 9, so the
                // caster may start up to 4 past the centre. The first test also keeps the square
                // root's argument from going negative.
                if (side <= r * r && cz <= splitLight[j].z + std::sqrt(r * r - side))
                    mask |= uint8_t(1u << j);
                bool inside = true;
                for (const Vector3f& e : ends)
                    inside &= s.sphereRadius * s.sphereRadius > u * u + SqrMagnitude(e - s.sphereCenter);
                // When both capsule ends pass the test for this split, the later ones are not
                // tried and their bits stay clear. A split radius of 10 and u = 6 allow an end up
                // to 8 from the centre.
                if (inside)
                    break;
            }
            for (int j = 0; j < kCascades; ++j)
            {
                // The planes can only clear bits set by the sphere test, so splits that already
                // missed are skipped.
                if ((mask & (1u << j)) == 0)
                    continue;
                for (int32_t p = 0; p < filled.casterPlaneCounts[j]; ++p)
                    if (!InFront(filled.casterPlanes[j][p], b))
                    {
                        mask &= uint8_t(~(1u << j));
                        break;
                    }
            }
            masks[k] = mask;
        }
        // Summed over all five lights, as in the other benchmark, so the two counters can be
        // compared.
        kept = 0;
        for (size_t c : n)
            kept += c;
        benchmark::DoNotOptimize(masks.data());
        benchmark::DoNotOptimize(out[0].data());
    }
    state.counters["kept"] = double(kept);
}

BENCHMARK(OursCullingAndCascades)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(PlainLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    SetMainThread();
    GetMemoryManager().EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.RealTimeNs("OursCullingAndCascades"), plain = reporter.RealTimeNs("PlainLoop");
    // Needs a time from both sides, so a filtered run prints no ratio. The two kept counts are
    // printed side by side to show whether both did the same amount of culling.
    if (ours > 0 && plain > 0)
        std::printf("\nShadow casters: %u casters, %d cascades, %d point lights, 0 workers: ours %.1f us, plain loop "
                    "%.1f us, ratio %.2fx (ours / plain; goal at most 1.0x); kept %.0f and %.0f\n",
            kCasters, kCascades, kPointLights, ours / 1e3, plain / 1e3, ours / plain,
            reporter.Counter("OursCullingAndCascades", "kept"), reporter.Counter("PlainLoop", "kept"));
    benchmark::Shutdown();
    CallRuntimeCleanups();
    return 0;
}
