// Shadow caster culling as jobs (the same casters with no workers and with
// eight, the caster planes, spot frusta and overrides, the per-layer distance
// rule), then the split masks of cascades and cube faces and the per-split lists.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/SceneNodeFilters.h"
#include "Runtime/Camera/ShadowCasterCulling.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Jobs/JobQueue.h"

namespace
{
// A camera at the origin looking down -z (fov 60, aspect 1.5, near 0.3, far 100,
// shadow distance 40) as its cull step leaves the shadow data.
void FillShadowCullData(ShadowCullData& scd)
{
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.5f, 0.3f, 100.0f);
    scd.worldToClip = projection;
    scd.viewDir = Vector3f(0, 0, -1);
    scd.cameraPosition = Vector3f(0, 0, 0);
    scd.cameraNear = scd.projectionNear = 0.3f;
    scd.cameraFar = scd.projectionFar = 100.0f;
    scd.fieldOfView = 60.0f;
    scd.aspect = 1.5f;
    scd.shadowDistance = 40.0f;
    Matrix4x4f range;
    range.SetPerspective(60.0f, 1.5f, 0.3f, 40.0f);
    range.InvertGeneral(scd.shadowRangeClipToWorld);
    scd.shadowRangeFar = 40.0f;
    ExtractProjectionPlanes(range, scd.shadowPlanes);
    ExtractProjectionPlanes(projection, scd.cameraCullingPlanes);
    scd.viewPlaneDistance = 0.0f;
}

struct CasterScene
{
    // One renderer per node whose transform matches its box (the spot frustum test reads it).
    std::vector<std::unique_ptr<IntermediateRenderer>> renderers;
    std::vector<SceneNode> nodes[2];
    std::vector<AABB> bounds[2];
    RendererListEntry lists[2];

    explicit CasterScene(uint32_t seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> pos(-60.0f, 60.0f), ext(0.1f, 3.0f);
        const uint32_t counts[2] = {20000, 3000};
        for (int l = 0; l < 2; ++l)
        {
            for (uint32_t i = 0; i < counts[l]; ++i)
            {
                const AABB box(Vector3f(pos(rng), pos(rng), pos(rng) - 20.0f), Vector3f(ext(rng), ext(rng), ext(rng)));
                renderers.push_back(std::make_unique<IntermediateRenderer>());
                TransformInfo& info = renderers.back()->GetWritableTransformInfo();
                info.worldMatrix = Matrix4x4f::identity;
                info.worldMatrix.SetPosition(box.m_Center);
                info.localAABB = AABB(Vector3f(0, 0, 0), box.m_Extent);
                SceneNode node;
                node.renderer = renderers.back().get();
                node.layer = int32_t(rng() % 4);
                node.flags = uint32_t(1 + rng() % 3) << kSceneNodeShadowCastingShift;  // casting
                nodes[l].push_back(node);
                bounds[l].push_back(box);
            }
            lists[l].nodes = nodes[l].data();
            lists[l].bounds = bounds[l].data();
            lists[l].count = uint32_t(nodes[l].size());
        }
    }
};

struct CasterCullingTest : texturetest::TextureDeviceTest
{
    CasterScene scene {62};
    CullResults results;
    ShadowCullData* scd = nullptr;

    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        scd = SEDGE_NEW(ShadowCullData, kMemTempJobAlloc)();
        FillShadowCullData(*scd);
        results.shadowCullingCamera = scd;
        results.parameters.rendererLists = scene.lists;
        results.parameters.rendererListCount = 2;
        results.parameters.renderingPath = 1;
        results.parameters.cullingMask = -1;
    }
    void TearDown() override
    {
        results.CompleteAllJobs();
        results.parameters.rendererLists = nullptr;  // the scene's, not the pass's
        TextureDeviceTest::TearDown();
    }
    int32_t AddLight(LightType type, const Vector3f& position, const Vector3f& forward, float range = 15.0f)
    {
        SharedLightData* d = SharedLightData::Create(kMemDefault);
        d->m_Type = type;
        d->m_Range = range;
        d->m_SpotAngle = 50.0f;
        d->m_Shadows.m_Type = kShadowHard;
        Matrix4x4f l2w;
        const Vector3f z = Normalize(forward);
        const Vector3f x = Normalize(Cross(std::fabs(z.y) < 0.9f ? Vector3f(0, 1, 0) : Vector3f(1, 0, 0), z));
        const Vector3f y = Cross(z, x);
        l2w.SetPositionAndBasis(position, x, y, z);
        Matrix4x4f w2l;
        l2w.InvertAffine(w2l);
        d->SetMatrices(l2w, w2l);
        d->Precalc(false);
        ActiveLight& a = results.activeLights.lights.emplace_back();
        a.light = d;
        a.type = type;
        a.cullingMask = -1;
        a.boundingSphere = Sphere(position, range);
        return int32_t(results.activeLights.lights.size() - 1);
    }
    // The kept (list, node) pairs of a record, sorted.
    static std::set<std::pair<int, int>> Kept(ShadowCasterCullingRecord& record)
    {
        CompleteJobFence(record.casterCullingFence);
        std::set<std::pair<int, int>> out;
        for (int32_t l = 0; l < record.casters.listCount; ++l)
            for (int32_t i = 0; i < record.casters.lists[l].size; ++i)
                out.insert({l, record.casters.lists[l].indices[i]});
        return out;
    }
    // Culls the lights: the first `directional` records with the main-thread entry.
    std::vector<std::set<std::pair<int, int>>> Cull(int32_t directional, bool bounds = false)
    {
        const int32_t count = int32_t(results.activeLights.lights.size());
        results.parameters.wantCasterBounds = bounds ? 1 : 0;
        results.AllocateShadowCullingRecords(count);
        for (int32_t i = 0; i < count; ++i)
            AddShadowedLightRecord(results, i);
        CullDirectionalShadowCasters(directional, results);
        CullLocalShadowCasters(directional, count, results);
        std::vector<std::set<std::pair<int, int>>> out;
        for (int32_t i = 0; i < count; ++i)
        {
            ShadowCasterCullingRecord& r = results.shadowCullingRecords[i];
            out.push_back(Kept(r));
            if (bounds)
                for (const auto& kept : out.back())
                {
                    const AABB& b = scene.bounds[kept.first][size_t(kept.second)];
                    EXPECT_LE(r.casterBounds.m_Min.x, b.GetMin().x);
                    EXPECT_GE(r.casterBounds.m_Max.y, b.GetMax().y);
                }
        }
        return out;
    }
};
}

TEST(ShadowCasterCulling, LayerDistancesTakeTheSmallerLimit)
{
    const struct
    {
        float camera, light, expected;
    } cases[] = {{0, 50, 50}, {30, 50, 30}, {0, 0, 0}, {50, 30, 30}, {20, 0, 20}};
    for (const auto& c : cases)
    {
        float camera[32] = {}, light[32] = {}, out[32];
        camera[5] = c.camera;
        light[5] = c.light;
        CombineLayerCullDistances(camera, light, out);
        EXPECT_EQ(c.expected, out[5]) << c.camera << "/" << c.light;
        EXPECT_EQ(0.0f, out[4]);
    }
    float camera[32] = {}, out[32];
    camera[3] = 7;
    CombineLayerCullDistances(camera, nullptr, out);  // a light without its own distances
    EXPECT_EQ(7.0f, out[3]);
}

TEST_F(CasterCullingTest, NoWorkersAndEightWorkersKeepTheSameCasters)
{
    AddLight(kLightDirectional, Vector3f(0, 0, 0), Vector3f(0.3f, -1.0f, -0.2f));
    AddLight(kLightSpot, Vector3f(3, 5, -15), Vector3f(0, -1, -0.2f));
    AddLight(kLightPoint, Vector3f(-4, 0, -20), Vector3f(0, 0, 1));
    if (GetJobQueue() != nullptr)
        GTEST_SKIP() << "a job queue already runs: no run without workers to compare with";
    const auto serial = Cull(1, true);
    CreateJobQueue("Job", "Worker", 8);
    const auto parallel = Cull(1, true);
    DestroyJobQueue();
    ASSERT_EQ(serial.size(), parallel.size());
    for (size_t i = 0; i < serial.size(); ++i)
    {
        EXPECT_EQ(serial[i], parallel[i]) << "light " << i;
        EXPECT_GT(serial[i].size(), 10u) << "light " << i;
    }
    // The directional light reaches far more casters than the local ones.
    EXPECT_GT(serial[0].size(), serial[1].size());
    EXPECT_GT(serial[0].size(), serial[2].size());
}

TEST_F(CasterCullingTest, KeptCastersMatchAPlainLoop)
{
    const int32_t sun = AddLight(kLightDirectional, Vector3f(0, 0, 0), Vector3f(0.3f, -1.0f, -0.2f));
    const int32_t point = AddLight(kLightPoint, Vector3f(-4, 0, -20), Vector3f(0, 0, 1));
    const auto kept = Cull(1);
    const SharedLightData& sunData = *results.activeLights.lights[size_t(sun)].light;
    ShadowCasterPlanes planes;
    CalculateShadowCasterCullingPlanes(false, scd->shadowPlanes, scd->shadowRangeClipToWorld, scd->cameraPosition,
        kLightDirectional, sunData.m_LocalToWorld.GetAxisZ(), planes, nullptr, 1.0f, 1.0f);
    const Sphere& sphere = results.activeLights.lights[size_t(point)].boundingSphere;
    std::set<std::pair<int, int>> expectedSun, expectedPoint;
    for (int l = 0; l < 2; ++l)
        for (size_t i = 0; i < scene.nodes[l].size(); ++i)
        {
            const AABB& b = scene.bounds[l][i];
            bool insideSun = true, insidePoint = true;
            for (int32_t p = 0; p < planes.count; ++p)
                insideSun &= IsBoxInFrontOfPlane(planes.planes[p], b);
            expectedSun.insert({l, int(i)});
            if (!insideSun)
                expectedSun.erase({l, int(i)});
            // Point light: its own caster planes from the camera volume, then its sphere.
            ShadowCasterPlanes pointPlanes;
            CalculateShadowCasterCullingPlanes(false, scd->shadowPlanes, scd->shadowRangeClipToWorld, scd->cameraPosition,
                kLightPoint, sphere.GetCenter(), pointPlanes, nullptr, 1.0f, 1.0f);
            for (int32_t p = 0; p < pointPlanes.count; ++p)
                insidePoint &= IsBoxInFrontOfPlane(pointPlanes.planes[p], b);
            const Vector3f closest(std::clamp(sphere.GetCenter().x, b.GetMin().x, b.GetMax().x),
                std::clamp(sphere.GetCenter().y, b.GetMin().y, b.GetMax().y),
                std::clamp(sphere.GetCenter().z, b.GetMin().z, b.GetMax().z));
            insidePoint &= SqrMagnitude(closest - sphere.GetCenter()) <= sphere.GetRadius() * sphere.GetRadius();
            if (insidePoint)
                expectedPoint.insert({l, int(i)});
        }
    EXPECT_EQ(expectedSun, kept[0]);
    EXPECT_EQ(expectedPoint, kept[1]);
}

TEST_F(CasterCullingTest, SpotFrustumOverridesAndEmptyPasses)
{
    const int32_t spot = AddLight(kLightSpot, Vector3f(3, 5, -15), Vector3f(0, -1, -0.2f));
    const auto plain = Cull(0);
    // An override matrix that sees nothing of the scene leaves no casters.
    SharedLightData& d = *results.activeLights.lights[size_t(spot)].light;
    d.m_Shadows.m_UseCullingMatrixOverride = true;
    Matrix4x4f away;
    away.SetPerspective(10.0f, 1.0f, 500.0f, 501.0f);
    d.m_Shadows.m_CullingMatrixOverride = away;
    const auto overridden = Cull(0);
    EXPECT_GT(plain[0].size(), 0u);
    EXPECT_TRUE(overridden[0].empty());
    // A point light with an override is culled by the override too.
    d.m_Type = kLightPoint;
    EXPECT_TRUE(Cull(0)[0].empty());

    // Rendering path 0: no directional casters are culled.
    results.activeLights.ReleaseLights();
    AddLight(kLightDirectional, Vector3f(0, 0, 0), Vector3f(0, -1, 0));
    results.parameters.renderingPath = 0;
    results.AllocateShadowCullingRecords(1);
    AddShadowedLightRecord(results, 0);
    CullDirectionalShadowCasters(1, results);
    EXPECT_EQ(0, results.shadowCullingRecords[0].casters.listCount);
    // Empty renderer lists: a local light's caster fence is the scene culling fence, and no job runs.
    results.parameters.renderingPath = 1;
    scene.lists[0].count = scene.lists[1].count = 0;
    results.activeLights.ReleaseLights();
    AddLight(kLightPoint, Vector3f(0, 0, -5), Vector3f(0, 0, 1));
    results.AllocateShadowCullingRecords(1);
    AddShadowedLightRecord(results, 0);
    ScheduleJobDepends(results.sceneCullingFence, [](void*) {}, nullptr, JobFence());
    CullLocalShadowCasters(0, 1, results);
    const ShadowCasterCullingRecord& local = results.shadowCullingRecords[0];
    EXPECT_TRUE(local.casterCullingFence == results.sceneCullingFence);
    for (int32_t l = 0; l < local.casters.listCount; ++l)
        EXPECT_EQ(0, local.casters.lists[l].size);
}

namespace
{
struct SplitFixture
{
    ShadowCullData scd;
    Matrix4x4f light;  // the sun shining down and away from the camera
    Vector3f forward;
    SplitFixture()
    {
        FillShadowCullData(scd);
        forward = Normalize(Vector3f(0, -1, -0.5f));
        light.SetPositionAndBasis(Vector3f(0, 0, 0), Vector3f(1, 0, 0), Cross(forward, Vector3f(1, 0, 0)), forward);
    }
};
}

TEST(ShadowSplits, CascadeMasksBySpheresAndPlanes)
{
    SplitFixture f;
    // One cascade without split spheres: the masks are left alone.
    ShadowCascadeSplit one[1];
    one[0].used = true;
    one[0].sphereCenter = Vector3f(0, 0, -5);
    one[0].sphereRadius = 5;
    const Vector3f c = one[0].sphereCenter;
    const AABB boxes[3] = {AABB(c + f.forward * 20.0f, Vector3f(0.5f, 0.5f, 0.5f)),
        AABB(c - f.forward * 20.0f, Vector3f(0.5f, 0.5f, 0.5f)), AABB(c, Vector3f(0.5f, 0.5f, 0.5f))};
    uint8_t masks[3] = {0xAA, 0xAA, 0xAA};
    CalculateCascadeCasterMasks(masks, boxes, 3, one, 1, f.light, f.scd, 0);
    EXPECT_EQ(0xAA, masks[0]);
    // With split spheres the one cascade is still tested: the caster below the
    // sphere (further along the light) casts nothing into it; the one above does.
    CalculateCascadeCasterMasks(masks, boxes, 3, one, 1, f.light, f.scd, 1);
    EXPECT_EQ(0, masks[0]);
    EXPECT_EQ(1, masks[1]);
    EXPECT_EQ(1, masks[2]);

    // A caster whose shadow stays inside cascade 0's sphere gets bit 0 only, though it touches cascade 1's.
    ShadowCascadeSplit two[2];
    two[0] = one[0];
    two[0].sphereRadius = 8;
    two[0].nearDistance = 0.3f;
    two[0].farDistance = 10;
    two[1].used = true;
    two[1].sphereCenter = Vector3f(0, 0, -10);
    two[1].sphereRadius = 15;
    two[1].nearDistance = 10;
    two[1].farDistance = 40;
    uint8_t inner = 0;
    CalculateCascadeCasterMasks(&inner, &boxes[2], 1, two, 2, f.light, f.scd, 1);
    EXPECT_EQ(1, inner);
    // The caster planes of the first split (its far plane at 10) were kept in the shadow data.
    EXPECT_GT(f.scd.casterPlaneCounts[0], 0);
    // Without spheres, a caster far beyond the first split's range loses bit 0 through its planes.
    const AABB deep(Vector3f(0, 0, -35), Vector3f(0.5f, 0.5f, 0.5f));
    uint8_t deepMask = 0;
    CalculateCascadeCasterMasks(&deepMask, &deep, 1, two, 2, f.light, f.scd, 0);
    EXPECT_EQ(2, deepMask);
}

TEST(ShadowSplits, ExtrusionAndSplitMaskRules)
{
    SplitFixture f;
    const AABB box(Vector3f(0, 0, -5), Vector3f(0.5f, 0.5f, 0.5f));
    // No plane hit: no extrusion.
    EXPECT_EQ(0.0f, CalculateCasterExtrusion(Vector3f(0, -1, 0), box, nullptr, 0, 1.0f));
    // Straight down from (0, 0, -5) the bottom plane is 5 tan 30 away; the radius adds to that.
    const float a = CalculateCasterExtrusion(Vector3f(0, -1, 0), box, f.scd.shadowPlanes, 6, Magnitude(box.GetExtent()));
    EXPECT_GT(a, 5.0f * std::tan(30.0f * 3.14159265f / 180.0f));
    EXPECT_LT(a, 5.0f);
    // Fewer than two tests: no plane test even when a plane would reject the box.
    ShadowSplitTest test;
    test.bit = 1;
    test.planes[0] = Plane(Vector3f(0, 0, -1), -100.0f);  // inside only below z = -100: the box is behind it
    test.planeCount = 1;
    EXPECT_EQ(1, CalculateCasterSplitMask(1, box, &test, 1, Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, -1, 0),
                     f.scd.shadowPlanes, false));
    ShadowSplitTest tests[2] = {test, test};
    tests[1].bit = 2;
    tests[1].planeCount = 0;
    EXPECT_EQ(2, CalculateCasterSplitMask(3, box, tests, 2, Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, -1, 0),
                     f.scd.shadowPlanes, false));
}

TEST(ShadowSplits, CubeFacesIgnoreNearAndFar)
{
    const Vector3f forward[6] = {Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, -1, 0),
        Vector3f(0, 0, 1), Vector3f(0, 0, -1)};
    const Vector3f up[6] = {Vector3f(0, -1, 0), Vector3f(0, -1, 0), Vector3f(0, 0, 1), Vector3f(0, 0, -1),
        Vector3f(0, -1, 0), Vector3f(0, -1, 0)};
    Matrix4x4f views[6], projections[6];
    for (int i = 0; i < 6; ++i)
    {
        // A camera at the light looking along the face's axis (view space looks down -z).
        const Vector3f z = -forward[i];
        const Vector3f x = Normalize(Cross(up[i], z));
        const Vector3f y = Cross(z, x);
        Matrix4x4f cameraToWorld;
        cameraToWorld.SetPositionAndBasis(Vector3f(0, 0, 0), x, y, z);
        cameraToWorld.InvertAffine(views[i]);
        projections[i].SetPerspective(90.0f, 1.0f, 0.5f, 10.0f);
    }
    const AABB boxes[3] = {
        AABB(Vector3f(50, 0, 0), Vector3f(1, 1, 1)),     // beyond the far plane of +x
        AABB(Vector3f(0.3f, 0, 0), Vector3f(0.05f, 0.05f, 0.05f)),  // before the near plane of +x
        AABB(Vector3f(5, 5, 0), Vector3f(0.5f, 0.5f, 0.5f)),  // on the +x/+y diagonal
    };
    uint8_t masks[3];
    ShadowCullData scd;
    CalculateCubeFaceCasterMasks(masks, boxes, 3, views, projections, &scd);
    EXPECT_EQ(1, masks[0]);
    EXPECT_EQ(1, masks[1]);
    EXPECT_EQ(1 | 4, masks[2]);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(6, scd.casterPlaneCounts[i]);

    dynamic_array<dynamic_array<int32_t>> lists(kMemTempAlloc);
    const int32_t indices[3] = {10, 20, 30};
    SplitCasterIndicesByMask(lists, masks, indices, 3, 3);
    ASSERT_EQ(3u, lists.size());
    EXPECT_EQ(3u, lists[0].size());
    EXPECT_EQ(0u, lists[1].size());
    ASSERT_EQ(1u, lists[2].size());
    EXPECT_EQ(30, lists[2][0]);
}
