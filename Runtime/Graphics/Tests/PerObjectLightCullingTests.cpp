// Per-object light and reflection-probe lists: ranking by importance with the
// render-mode bonus, the second-group bit, the deferred path's empty lists, the
// lightmapped skip, spot cones, probe identifiers and overlaps, and identical
// lists with and without job workers.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Runtime/Camera/Culling/PerObjectLightCulling.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/Quaternion.h"

namespace
{
// Lights and renderers are known by the order in which they are added: the numbers in the expected
// lists of these tests are positions in `lights.lights`, and row i of a result belongs to
// `nodes[i]`.
struct Fixture
{
    ActiveLights lights;
    std::vector<RenderNode> nodes;

    // A light of the bucket its position in `lights` falls in; the caller keeps buckets in order.
    ActiveLight& Add(LightType type, const Vector3f& position, float range, float luminance, int32_t renderMode = 0,
        bool fading = false, int32_t bakeClass = 0)
    {
        SharedLightData* data = SharedLightData::Create(kMemDefault);
        data->m_Type = type;
        data->m_Range = range;
        data->m_SpotAngle = 30.0f;
        data->Precalc(false);
        // The rotation is the identity, so a spot light made here points along +z. The spot box
        // set further down relies on that, and so does the cone test.
        Matrix4x4f m;
        m.SetTRS(position, Quaternionf::identity(), Vector3f(1, 1, 1));
        Matrix4x4f inverse;
        m.InvertGeneral(inverse);
        data->SetMatrices(m, inverse);
        ActiveLight& a = lights.lights.emplace_back();
        a.light = data;
        a.type = type;
        a.position = position;
        a.range = range;
        a.luminance = luminance;
        a.renderMode = renderMode;
        a.cullingMask = -1;
        a.bakeClass = bakeClass;
        a.isFading = fading ? 1 : 0;
        a.boundingSphere = Sphere(position, range);
        a.bounds = AABB(position, Vector3f(range, range, range));
        // A spot box covers z from the light to its range and the full range sideways. With range
        // 10 at the origin that is x and y from -10 to 10 and z from 0 to 10, much wider than the
        // cone, so a renderer can pass the box and still miss the light.
        if (type == kLightSpot)
            a.bounds = AABB(position + Vector3f(0, 0, range * 0.5f), Vector3f(range, range, range * 0.5f));
        // The counters have to match the array. Slot 0 counts spots, slot 1 points and slot 2
        // other types, separately for visible and fading lights, while a directional light goes to
        // its single counter whatever `fading` says.
        if (type == kLightDirectional)
            ++lights.directionalCount;
        else
            ++(fading ? lights.fadingCounts : lights.visibleCounts)[type == kLightSpot ? 0 : type == kLightPoint ? 1 : 2];
        return a;
    }

    RenderNode& Node(const Vector3f& centre, float extent = 0.5f)
    {
        RenderNode& n = nodes.emplace_back();
        // With a translation alone, the local box around the origin and the world box around
        // `centre` describe the same cube, `extent` being half its side.
        n.worldMatrix.SetTranslate(centre);
        n.worldAABB = AABB(centre, Vector3f(extent, extent, extent));
        n.localAABB = AABB(Vector3f(0, 0, 0), Vector3f(extent, extent, extent));
        return n;
    }

    // The result points into the storage of `nodes`, so take it after the last call to Node:
    // another renderer can make the vector move its elements.
    PerObjectCullingNodes Nodes() const
    {
        PerObjectCullingNodes n;
        n.nodes = nodes.data();
        n.count = uint32_t(nodes.size());
        return n;
    }

    void Cull(int32_t path, PerObjectLightCullingOutput& out)
    {
        // The lists may still be in the making when the schedule call returns, so the fence is
        // completed before a test reads them. The tests pass path 1 for forward and 3 for
        // deferred.
        SchedulePerObjectLightCulling(path, Nodes(), lights, out);
        CompleteJobFence(out.fence);
    }

    // Active-light indices of renderer i, in list order.
    static std::vector<uint32_t> List(const PerObjectLightCullingOutput& out, size_t i)
    {
        std::vector<uint32_t> r;
        // Renderer i owns the entries from its own offset up to the next one, which is why there
        // is one offset more than renderers. Both ends are masked because bit 31 can carry the
        // second-group flag, and an unmasked flag would turn the offset into a huge index.
        for (uint32_t k = out.offsets[i] & kPerObjectLightOffsetMask; k < (out.offsets[i + 1] & kPerObjectLightOffsetMask); ++k)
            r.push_back(out.lights[k].lightIndex);
        return r;
    }
};
}

TEST(PerObjectLightCulling, ScoresFollowBrightnessDistanceShadowsAndRenderMode)
{
    // A point light scores luminance / (1 + 25 d² / range²). At distance 2 with range 10 the
    // divisor is 1 + 25 * 4 / 100 = 2, so luminance 2 gives 1. The render mode then adds or
    // subtracts 1000, giving 1001 for the important light there and -998 for the unimportant one
    // at distance 0.
    Fixture f;
    ActiveLight& dir = f.Add(kLightDirectional, Vector3f(0, 0, 0), 1, 0.5f);
    // Soft shadows raise the directional light from luminance 0.5 to a score of 8, and the centre
    // 100 units away shows that distance does not lower it.
    dir.light->m_Shadows.m_Type = kShadowSoft;
    ActiveLight& point = f.Add(kLightPoint, Vector3f(0, 0, 0), 10, 2.0f);
    ActiveLight& important = f.Add(kLightPoint, Vector3f(0, 0, 0), 10, 2.0f, kLightRenderImportant);
    ActiveLight& vertex = f.Add(kLightPoint, Vector3f(0, 0, 0), 10, 2.0f, kLightRenderNotImportant);
    struct Case
    {
        const ActiveLight* light;
        Vector3f centre;
        float expected;
    } cases[] = {
        {&dir, {100, 0, 0}, 8.0f},
        {&point, {0, 0, 0}, 2.0f},
        {&point, {2, 0, 0}, 2.0f / (1.0f + 25.0f * 4.0f / 100.0f)},
        {&important, {2, 0, 0}, 1000.0f + 2.0f / 2.0f},
        {&vertex, {0, 0, 0}, 2.0f - 1000.0f},
    };
    // Floats near 1000 lie about 0.00006 apart, so the tolerance of 0.0001 leaves room for little
    // more than one rounding step in the case with the bonus.
    for (const Case& c : cases)
        EXPECT_NEAR(c.expected, ComputePerObjectLightScore(*c.light, c.centre), 1e-4f);
}

TEST(PerObjectLightCulling, AnImportantFarLightOutranksABrightUnimportantNearOne)
{
    Fixture f;
    // By the score formula this light gets 50 - 1000 = -950, the important one 1000 + 0.1 / 21.25,
    // about 1000.005, and the automatic one 1 / (1 + 25 / 9), about 0.26. That gives the order 1,
    // 2, 0.
    f.Add(kLightPoint, Vector3f(0, 0, 0), 3, 50.0f, kLightRenderNotImportant);  // next to the renderer
    f.Add(kLightPoint, Vector3f(9, 0, 0), 10, 0.1f, kLightRenderImportant);     // far, dim
    f.Add(kLightPoint, Vector3f(1, 0, 0), 3, 1.0f);                             // near, automatic
    f.Node(Vector3f(0, 0, 0));
    PerObjectLightCullingOutput out;
    f.Cull(1, out);
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 0}), Fixture::List(out, 0));
    EXPECT_EQ(0u, out.offsets[0] & kPerObjectLightSecondGroupBit);
    // The closing offset is the total number of entries and is compared unmasked, so a flag on it
    // would fail here too.
    EXPECT_EQ(3u, out.offsets[1]);
}

TEST(PerObjectLightCulling, TheSecondGroupSetsBit31)
{
    Fixture f;
    // The three lists hold 2, 2 and 1 entries, so the masked offsets are 0, 2, 4 and 5. The flag
    // sits on the offset where a renderer's own list starts, here on the 2 of renderer 1, whose
    // list contains the fading light.
    f.Add(kLightDirectional, Vector3f(0, 0, 0), 1, 1.0f);
    f.Add(kLightPoint, Vector3f(0, 0, 0), 2, 2.0f);
    f.Add(kLightPoint, Vector3f(20, 0, 0), 2, 2.0f, 0, true);  // fading
    f.Node(Vector3f(0, 0, 0));   // first-group lights only
    f.Node(Vector3f(20, 0, 0));  // the directional and the fading light
    f.Node(Vector3f(50, 0, 0));  // the directional light only
    PerObjectLightCullingOutput out;
    f.Cull(1, out);
    ASSERT_EQ(4u, out.offsets.size());
    EXPECT_EQ(0u, out.offsets[0] & kPerObjectLightSecondGroupBit);
    EXPECT_NE(0u, out.offsets[1] & kPerObjectLightSecondGroupBit);
    // A directional light alone does not set the flag, and the flag of the renderer before does
    // not carry over.
    EXPECT_EQ(0u, out.offsets[2] & kPerObjectLightSecondGroupBit);
    EXPECT_EQ((std::vector<uint32_t>{1, 0}), Fixture::List(out, 0));
    EXPECT_EQ((std::vector<uint32_t>{2, 0}), Fixture::List(out, 1));
    EXPECT_EQ((std::vector<uint32_t>{0}), Fixture::List(out, 2));
    EXPECT_EQ(5u, out.offsets[3]);  // the total, without the flag
}

TEST(PerObjectLightCulling, RenderPathsLightmapsLayersAndSpotCones)
{
    Fixture f;
    f.Add(kLightSpot, Vector3f(0, 0, 0), 10, 1.0f);                      // looks down +z
    f.Add(kLightPoint, Vector3f(0, 20, 0), 3, 1.0f, 0, false, 1);        // already in the lightmaps
    ActiveLight& masked = f.Add(kLightPoint, Vector3f(0, -20, 0), 3, 1.0f);
    // Clearing bit 4 hides the light from layer 4 and leaves layer 3 lit. Renderers 4 and 5 share
    // one position, so the layer alone decides between them.
    masked.cullingMask = ~(1 << 4);
    f.Node(Vector3f(0, 0, 5));                        // 0: in the cone
    // Seen from the light, this centre lies about 76 degrees off the +z axis, far outside a 30
    // degree spot.
    f.Node(Vector3f(8, 0, 2));                        // 1: inside the spot's box, outside its cone
    // Renderers 2 and 3 also share a position and differ in the lightmap index alone, so distance
    // cannot explain the different lists.
    f.Node(Vector3f(0, 20, 0)).lightmapIndex = 0;     // 2: lightmapped: skips the baked light
    f.Node(Vector3f(0, 20, 0)).lightmapIndex = 0xFFFE;  // 3: not lightmapped for the skip
    f.Node(Vector3f(0, -20, 0)).layer = 4;            // 4: on a masked layer
    f.Node(Vector3f(0, -20, 0)).layer = 3;            // 5
    RenderNode& probeLit = f.Node(Vector3f(0, 0, 5)); // 6: deferred, lit through light probes
    // Bit 15 is the one difference from renderer 0, which makes the two a direct comparison in the
    // deferred run.
    probeLit.rendererFlags = 1u << 15;

    PerObjectLightCullingOutput forward;
    f.Cull(1, forward);
    const std::vector<std::vector<uint32_t>> expected = {{0}, {}, {}, {1}, {}, {2}, {0}};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(expected[i], Fixture::List(forward, i)) << i;

    // Deferred: opaque renderers without lightmaps or probes get empty lists.
    PerObjectLightCullingOutput deferred;
    // Renderers 0 and 5 had a light each in the forward run, so their empty lists here come from
    // the path and not from missing a light.
    f.Cull(3, deferred);
    EXPECT_EQ(std::vector<uint32_t>{}, Fixture::List(deferred, 0));
    EXPECT_EQ(std::vector<uint32_t>{}, Fixture::List(deferred, 5));
    EXPECT_EQ(std::vector<uint32_t>{0}, Fixture::List(deferred, 6));
}

TEST(PerObjectLightCulling, NothingIsScheduledWithoutRenderersOrLights)
{
    // With nothing to cull, `offsets` stays empty and does not even hold a single 0. Code that
    // reads the lists has to check for that before it looks up a renderer's range.
    Fixture f;
    PerObjectLightCullingOutput out;
    f.Cull(1, out);
    EXPECT_TRUE(out.offsets.empty());
    f.Node(Vector3f(0, 0, 0));
    f.Cull(1, out);
    EXPECT_TRUE(out.offsets.empty());
}

TEST(PerObjectLightCulling, NoWorkersAndEightWorkersGiveTheSameLists)
{
    Fixture f;
    // The seed is fixed, but C++ leaves the order of the three coordinate draws in one argument
    // list to the compiler. Positions may therefore differ between compilers, which does no harm
    // because both runs cull the same scene.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coord(-20.0f, 20.0f);
    f.Add(kLightDirectional, Vector3f(0, 0, 0), 1, 1.0f);
    for (int i = 0; i < 12; ++i)
        f.Add(i % 3 == 0 ? kLightSpot : kLightPoint, Vector3f(coord(random), coord(random), coord(random)), 6, 1.0f + i);
    for (int i = 0; i < 6; ++i)
        f.Add(kLightPoint, Vector3f(coord(random), coord(random), coord(random)), 4, 0.5f, 0, true);
    for (int i = 0; i < 1000; ++i)
        f.Node(Vector3f(coord(random), coord(random), coord(random)), 0.5f + float(i % 3));

    if (GetJobQueue() != nullptr)
        GTEST_SKIP() << "a job queue already runs: no run without workers to compare with";
    // This run has to come before CreateJobQueue, as it is the one without workers.
    PerObjectLightCullingOutput serial;
    f.Cull(1, serial);
    CreateJobQueue("Job", "Worker", 8);
    PerObjectLightCullingOutput parallel;
    f.Cull(1, parallel);
    // The queue is destroyed before the checks: a failing ASSERT leaves the test at once and would
    // otherwise keep the workers running into later tests.
    DestroyJobQueue();
    ASSERT_EQ(serial.offsets.size(), parallel.offsets.size());
    // Raw offsets are compared, so the second-group flags must agree as well. The size check
    // before it matters because std::equal reads as many elements from the parallel run as the
    // serial one has.
    EXPECT_TRUE(std::equal(serial.offsets.begin(), serial.offsets.end(), parallel.offsets.begin()));
    ASSERT_EQ(serial.lights.size(), parallel.lights.size());
    // The directional light alone can supply 1000 entries, one per renderer, so a larger total
    // proves that local lights were hit as well.
    EXPECT_GT(serial.lights.size(), 1000u);
    for (size_t i = 0; i < serial.lights.size(); ++i)
        EXPECT_EQ(serial.lights[i].lightIndex, parallel.lights[i].lightIndex) << i;
}

TEST(PerObjectReflectionProbes, IdentifiersOverlapsAndUsage)
{
    Fixture f;
    // Along x the boxes cover -2 to 2, 9 to 11 and -1 to 3. The expected lists hold positions in
    // this array, not the identifiers 3, 7 and -2.
    const ReflectionProbeCullingInfo probes[] = {
        {3, AABB(Vector3f(0, 0, 0), Vector3f(2, 2, 2))},
        {7, AABB(Vector3f(10, 0, 0), Vector3f(1, 1, 1))},
        {-2, AABB(Vector3f(1, 0, 0), Vector3f(2, 2, 2))},
    };
    std::vector<uint16_t> ids;
    // Identifiers live in an array parallel to the renderers, so both are appended together to
    // keep index i the same in each.
    auto node = [&](const Vector3f& c, uint16_t id, uint32_t usage) {
        f.Node(c).rendererFlags = usage << 13;
        ids.push_back(id);
    };
    node(Vector3f(0, 0, 0), 0xFFFF, 1);   // 0: overlaps probes 0 and 2
    // The box of this renderer does not overlap probe 7, yet it gets that probe: a matching
    // identifier replaces the overlap test.
    node(Vector3f(0, 0, 0), 7, 1);        // 1: bound to probe 7 only
    node(Vector3f(0, 0, 0), 9, 1);        // 2: no probe 9: falls back to overlaps
    // Read as unsigned, 0xFFFE would be 65534 and match no probe, and the overlap fallback would
    // give {0, 2} in place of {2}.
    node(Vector3f(0, 0, 0), 0xFFFE, 1);   // 3: identifier -2 after sign extension
    node(Vector3f(0, 0, 0), 0xFFFF, 0);   // 4: probes off
    // The renderer's box starts at x = 3, exactly where probe 2 ends, and shared faces do not
    // count as an overlap.
    node(Vector3f(3.5f, 0, 0), 0xFFFF, 2); // 5: touches probe 2's face only
    PerObjectCullingNodes nodes = f.Nodes();
    // Both arrays are complete by now, so the pointers taken here and in the line before stay
    // valid through the culling.
    nodes.reflectionProbeIDs = ids.data();
    ReflectionProbeCullingOutput out;
    SchedulePerObjectReflectionProbeCulling(nodes, probes, 3, out);
    CompleteJobFence(out.fence);
    const std::vector<std::vector<uint32_t>> expected = {{0, 2}, {1}, {0, 2}, {2}, {}, {}};
    ASSERT_EQ(expected.size() + 1, out.offsets.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(expected[i], std::vector<uint32_t>(out.probes.begin() + out.offsets[i], out.probes.begin() + out.offsets[i + 1])) << i;
}

TEST(PerObjectLightCulling, BoundsAgainstTheShadowCullingVolume)
{
    ShadowCullingVolume sphere;
    sphere.useSphere = true;
    sphere.sphereCenter = Vector3f(0, 0, 0);
    sphere.sphereRadius = 10;
    // This is a squared radius: a centre nearer than 2 passes, as the first case does with a
    // squared distance of 1.
    sphere.innerRadiusSq = 4;
    ShadowCullingVolume plane;
    // A point's signed distance is 5 - z. The box at z = 7 with half-size 2 reaches down to 5,
    // distance 0, and counts as inside, while the one at 7.5 stops at 5.5 and is out. Touching is
    // enough here, unlike in the probe overlaps.
    plane.plane = Plane(Vector3f(0, 0, -1), 5);  // z <= 5 is inside
    struct Case
    {
        const ShadowCullingVolume* volume;
        AABB box;
        bool inside;
    } cases[] = {
        {&sphere, AABB(Vector3f(1, 0, 0), Vector3f(0, 0, 0)), true},     // centre within the inner radius
        {&sphere, AABB(Vector3f(12, 0, 0), Vector3f(3, 3, 3)), true},    // reaches the sphere
        {&sphere, AABB(Vector3f(14, 0, 0), Vector3f(3, 3, 3)), false},   // 11 from the centre
        {&plane, AABB(Vector3f(0, 0, 7), Vector3f(2, 2, 2)), true},      // touches the plane
        {&plane, AABB(Vector3f(0, 0, 7.5f), Vector3f(2, 2, 2)), false},
        {&plane, AABB(Vector3f(0, 0, -100), Vector3f(1, 1, 1)), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.inside, IsBoundsInCullingVolume(*c.volume, c.box)) << c.box.m_Center.x << "," << c.box.m_Center.z;
}
