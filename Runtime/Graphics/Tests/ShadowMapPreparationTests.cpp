// Shadow-map preparation: map sizes and limits, cascade splits and the atlas,
// texel snapping and stable-fit sizes of the cascades, point faces and the spot
// view, the refusals (no receivers, no casters), and the preparation's jobs
// leaving nothing in the job memory.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/ShadowMapPreparation.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Threads/ThreadYield.h"

namespace
{
// A camera of fov 60, aspect 4:3, near 0.3, far 100, shadow distance 40, 800 x 600 pixels.
ShadowCullData MakeCamera(const Vector3f& position, const Quaternionf& rotation)
{
    // The matrices and planes come from the one pose and lens below, and the scalar fields repeat
    // the same numbers, so a change to the fov, aspect, near or far has to be made in both.
    ShadowCullData c;
    Matrix4x4f trs;
    trs.SetTRS(position, rotation, Vector3f(1, 1, 1));
    Matrix4x4f inverse;
    trs.InvertAffine(inverse);
    // The object looks along its own +z while view space looks down -z, so z is negated after the
    // inverse. With an identity rotation at the origin, the world point (0, 0, 5) becomes (0, 0,
    // -5), in front of the camera.
    Matrix4x4f flip = Matrix4x4f::identity;
    flip.Get(2, 2) = -1.0f;
    c.worldToCamera = flip * inverse;
    // Inverted from the finished worldToCamera, so it holds the z flip as well; trs alone would
    // not be the inverse.
    c.worldToCamera.InvertAffine(c.cameraToWorld);
    c.projection.SetPerspective(60.0f, 4.0f / 3.0f, 0.3f, 100.0f);
    c.worldToClip = c.projection * c.worldToCamera;
    ExtractProjectionPlanes(c.worldToClip, c.cameraCullingPlanes);
    c.cameraPosition = position;
    c.cameraNear = c.projectionNear = 0.3f;
    c.cameraFar = c.projectionFar = 100.0f;
    c.fieldOfView = 60.0f;
    c.aspect = 4.0f / 3.0f;
    // Prepare passes this on as the end of the last cascade, so the cascades stop at 40 although
    // the projection and its planes reach to 100.
    c.shadowDistance = 40.0f;
    c.viewportWidth = 800.0f;
    c.viewportHeight = 600.0f;
    return c;
}

// Returns a light that the caller has to Release. Type and matrices are set before Precalc runs;
// the test that turns a point light into a spot calls Precalc again for the same reason.
SharedLightData* MakeSun(const Quaternionf& rotation)
{
    SharedLightData* d = SharedLightData::Create(kMemDefault);
    d->m_Type = kLightDirectional;
    d->m_Shadows.m_Type = kShadowHard;
    Matrix4x4f l2w, w2l;
    l2w.SetTRS(Vector3f(0, 10, 0), rotation, Vector3f(1, 1, 1));
    // SetMatrices takes both directions as given, so the second has to be the inverse of the
    // first.
    l2w.InvertAffine(w2l);
    d->SetMatrices(l2w, w2l);
    d->Precalc(false);
    return d;
}

// A prepared header for a sun over a ground of casters, with the job run here.
ShadowMapJobHeader* Prepare(SharedLightData& sun, const ShadowCullData& camera, int32_t cascades, int32_t projection,
    int32_t size = 1024)
{
    // The header is allocated in job memory and belongs to the caller, who ends it with Release.
    ShadowMapJobHeader* h = SEDGE_NEW(ShadowMapJobHeader, kMemTempJobAlloc)(sun, camera);
    ShadowMapSettings settings;
    settings.shadowCascades = cascades;
    settings.shadowProjection = projection;
    // useCascadedShadowMaps keeps its default here; were it off, the count would be 1 whatever was
    // asked and the tests reading later splits would fail. The header gets the count that comes
    // back, not the one asked for.
    h->cascadeCount = ComputeShadowCascadeSplits(settings, true, false, camera.cameraNear, camera.shadowDistance,
        h->splitDistances, h->splitFractions);
    h->shadowProjection = projection;
    h->width = size;
    // Two cascades lie side by side, so half the height keeps their tiles square: 1024 x 512 gives
    // two tiles of 512 x 512. One cascade fills the square map, and four share it two by two.
    h->height = cascades == 2 ? size / 2 : size;
    h->nearPlaneOffset = 3.0f;
    h->receiverBounds = MinMaxAABB(Vector3f(-50, -1, -50), Vector3f(50, 1, 50));
    // A grid of 11 x 11 casters, 8 apart, with centres from -40 to 40 in x and z, inside the
    // receivers' -50 to 50.
    for (int x = -5; x <= 5; ++x)
        for (int z = -5; z <= 5; ++z)
            h->casterBounds.push_back(AABB(Vector3f(float(x) * 8.0f, 1.0f, float(z) * 8.0f), Vector3f(1, 1, 1)));
    // Called directly instead of being scheduled, so the splits and matrices are filled in on
    // return and the tests can read them without Complete.
    ShadowPrepareJob(*h);
    return h;
}

// The four numbers are not quite of unit length (their squares add up to 0.9929), so they are
// normalized before use as a rotation.
const Quaternionf kSunRotation = Normalize(Quaternionf(0.6f, 0.2f, 0.0f, 0.77f));
}

TEST(ShadowMapPreparation, MapSizesAndLimits)
{
    // Device sizes above the results expected in the table, so the cases show the size rules and
    // not the device's cap.
    ShadowMapDeviceLimits limits;
    limits.maxRenderTextureSize = 8192;
    limits.maxCubeMapSize = 4096;
    limits.videoMemoryMB = 512;
    ShadowCullData camera = MakeCamera(Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
    const struct
    {
        // onScreen is the light's share of the screen per axis. Each reduction step halves the
        // result, and a custom size of 0 means that none is set.
        const char* what;
        int32_t type;
        Vector2f onScreen;
        int32_t reduction, custom;
        int32_t expected;
    } cases[] = {
        {"directional, 800 x 3.8 -> 4096", kLightDirectional, Vector2f(1, 1), 0, 0, 4096},
        {"directional, reduced once", kLightDirectional, Vector2f(1, 1), 1, 0, 2048},
        {"directional, custom 100", kLightDirectional, Vector2f(1, 1), 0, 100, 128},
        {"directional, custom 10 is raised to 32", kLightDirectional, Vector2f(1, 1), 0, 10, 32},
        {"spot covering half the screen", kLightSpot, Vector2f(0.5f, 0.5f), 0, 0, 1024},
        {"spot, custom 3000 -> 4096", kLightSpot, Vector2f(0.1f, 0.1f), 0, 3000, 4096},
        {"small point light reduced thrice -> 16", kLightPoint, Vector2f(0.01f, 0.01f), 3, 0, 16},
        {"point light capped by the table", kLightPoint, Vector2f(1, 1), 0, 0, 1024},
        {"area light", kLightRectangle, Vector2f(1, 1), 0, 0, 128},
    };
    // Worked through: 800 x 3.8 is 3040, rounded up to 4096, and one reduction leaves 2048. A
    // custom 10 would round to 16 but is raised to 32, while the reduced point light may go down
    // to 16.
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, CalculateShadowMapSize(camera, c.type, c.onScreen, c.reduction, c.custom, limits)) << c.what;
    // A custom resolution is capped at the device (and 16384) only.
    limits.maxRenderTextureSize = 2048;
    // 3000 rounds up to 4096 as in the table, and the device's 2048 then cuts it.
    EXPECT_EQ(2048, CalculateShadowMapSize(camera, kLightSpot, Vector2f(0.1f, 0.1f), 0, 3000, limits));
    // From here on the device size is out of the way, so the limits that follow come from the
    // 16384 ceiling or from the video memory.
    limits.maxRenderTextureSize = 32768;
    EXPECT_EQ(16384, GetShadowMapSizeLimit(0, 1, 0, limits));
    limits.videoMemoryMB = 256;
    // With no custom size the limit follows the first argument: 1024 for 0, 2048 for 1 and 512 for
    // 2. A third argument of 1 halves it, from 2048 to 1024.
    EXPECT_EQ(1024, GetShadowMapSizeLimit(0, 0, 0, limits));
    EXPECT_EQ(2048, GetShadowMapSizeLimit(1, 0, 0, limits));
    EXPECT_EQ(1024, GetShadowMapSizeLimit(1, 0, 1, limits));
    EXPECT_EQ(512, GetShadowMapSizeLimit(2, 0, 0, limits));
    // Zero stays zero instead of becoming 1, and a number that is already a power of two is kept.
    EXPECT_EQ(0, NextPowerOfTwo(0));
    EXPECT_EQ(1, NextPowerOfTwo(1));
    EXPECT_EQ(4096, NextPowerOfTwo(3000));
}

TEST(ShadowMapPreparation, CascadeSplitsAndAtlas)
{
    ShadowMapSettings settings;
    // Four cascades have five borders: cascade i runs from entry i to entry i + 1, in distances in
    // d and in fractions of the shadow distance in f.
    float d[5], f[5];
    const struct
    {
        const char* what;
        int32_t cascades;
        bool tier, directional, orthographic;
        int32_t expected;
    } cases[] = {
        {"4 cascades", 4, true, true, false, 4},
        {"2 cascades", 2, true, true, false, 2},
        {"3 cascades draw one", 3, true, true, false, 1},
        {"5 cascades draw one", 5, true, true, false, 1},
        {"tier without cascades", 4, false, true, false, 1},
        {"orthographic camera", 4, true, true, true, 1},
        {"spot light", 4, true, false, false, 1},
    };
    for (const auto& c : cases)
    {
        // An unsupported count falls back to one cascade, not to the nearest supported count: 3
        // gives 1, not 2. A missing tier, an orthographic camera or a light that is not
        // directional does the same.
        settings.shadowCascades = c.cascades;
        settings.useCascadedShadowMaps = c.tier;
        EXPECT_EQ(c.expected, ComputeShadowCascadeSplits(settings, c.directional, c.orthographic, 0.3f, 40.0f, d, f)) << c.what;
        // The outer borders are compared exactly, because they have to be the near plane and the
        // shadow distance themselves, without rounding from the fractions.
        EXPECT_EQ(0.3f, d[0]) << c.what;
        EXPECT_EQ(40.0f, d[c.expected]) << c.what;
        EXPECT_EQ(1.0f, f[c.expected]) << c.what;
        // Borders have to rise strictly, or a cascade would be empty. With one cascade the loop
        // has nothing to compare.
        for (int i = 1; i < c.expected; ++i)
            EXPECT_GT(f[i], f[i - 1]) << c.what;
    }
    // The table leaves the settings as its last row set them, so both are set anew for the
    // two-cascade numbers.
    settings.useCascadedShadowMaps = true;
    settings.shadowCascades = 2;
    ComputeShadowCascadeSplits(settings, true, false, 0.3f, 40.0f, d, f);
    // The first border lies a third of the way from near to the shadow distance: 0.3 + 39.7 / 3 is
    // about 13.53.
    EXPECT_FLOAT_EQ(0.3f + 39.7f * 0.33333334f, d[1]);
    // Entries past the last border grow by one percent each, 40.4 and then 40.804, so the unused
    // slots stay in rising order beyond the shadow distance.
    EXPECT_FLOAT_EQ(40.0f * 1.01f, d[3]);
    EXPECT_FLOAT_EQ(40.0f * 1.01f * 1.01f, d[4]);
    EXPECT_FLOAT_EQ(1.01f, f[3]);

    int32_t columns = 0, rows = 0;
    // Each row is count, columns, rows. Counts without a layout of their own, 3 and 7, get a
    // single tile, which agrees with the splits falling back to one cascade.
    const int32_t layouts[][3] = {{1, 1, 1}, {2, 2, 1}, {3, 1, 1}, {4, 2, 2}, {7, 1, 1}};
    for (const auto& l : layouts)
    {
        GetShadowAtlasLayout(l[0], columns, rows);
        EXPECT_EQ(l[1], columns) << l[0];
        EXPECT_EQ(l[2], rows) << l[0];
    }
    Matrix4x4f p, reversed;
    p.SetPerspective(60, 1, 1, 10);
    // Reversing negates the row that yields depth and leaves the w row alone, so after the divide
    // z changes sign while x and y stay as they were.
    ApplyReversedZToProjection(true, p, reversed);
    EXPECT_EQ(-p.Get(2, 2), reversed.Get(2, 2));
    EXPECT_EQ(-p.Get(2, 3), reversed.Get(2, 3));
    EXPECT_EQ(p.Get(3, 2), reversed.Get(3, 2));
    ApplyReversedZToProjection(false, p, reversed);
    EXPECT_EQ(p, reversed);
}

TEST(ShadowMapPreparation, TexelSnappingKeepsCascadesOnWholeTexelsWhenTheCameraMoves)
{
    SharedLightData* sun = MakeSun(kSunRotation);
    // The light's own axes in world space. The distance of a cascade's origin along them, divided
    // by the texel size, is its place on the texel grid.
    const Vector3f right = Normalize(sun->m_LocalToWorld.GetAxisX()), up = Normalize(sun->m_LocalToWorld.GetAxisY());
    float firstTexel = 0;
    for (int step = 0; step < 5; ++step)
    {
        // The camera moves by uneven steps, up to x 1.48 and z 20.92 at the last one, so a cascade
        // that simply followed it would slide across the grid by parts of a texel.
        const ShadowCullData camera = MakeCamera(Vector3f(0.37f * float(step), 5, 20 + 0.23f * float(step)), Quaternionf(0, 0, 0, 1));
        ShadowMapJobHeader* h = Prepare(*sun, camera, 4, kShadowProjectionStableFit);
        for (int k = 0; k < 4; ++k)
        {
            const ShadowSplitData& s = h->splits[k];
            ASSERT_TRUE(s.valid) << k;
            const Vector3f p = s.lightMatrix.GetPosition();
            // The quotient is taken in double so that the division adds no error of its own. A
            // snapped origin gives a whole number, such as 57.0, and the check allows a fiftieth
            // of a texel for the single-precision inputs.
            const double x = double(Dot(p, right)) / double(s.texelSize.x);
            const double y = double(Dot(p, up)) / double(s.texelSize.y);
            EXPECT_NEAR(0.0, x - std::round(x), 2e-2) << "step " << step << " cascade " << k;
            EXPECT_NEAR(0.0, y - std::round(y), 2e-2) << "step " << step << " cascade " << k;
        }
        if (step == 0)
            firstTexel = h->splits[0].texelSize.x;
        // Snapping holds shadows still only if the grid keeps its scale, so the texel size must be
        // the same at each step. Step 0 compares with itself.
        EXPECT_FLOAT_EQ(firstTexel, h->splits[0].texelSize.x);
        h->Release();
    }
    sun->Release();
}

TEST(ShadowMapPreparation, StableFitSizeDoesNotChangeWhenTheCameraTurns)
{
    SharedLightData* sun = MakeSun(kSunRotation);
    float widths[4] = {};
    // No turn, about 45 degrees around y, and a tilt around all three axes.
    const Quaternionf turns[] = {Quaternionf(0, 0, 0, 1), Normalize(Quaternionf(0, 0.38f, 0, 0.92f)),
        Normalize(Quaternionf(0.2f, -0.5f, 0.1f, 0.8f))};
    for (int t = 0; t < 3; ++t)
    {
        ShadowMapJobHeader* h = Prepare(*sun, MakeCamera(Vector3f(0, 5, 0), turns[t]), 4, kShadowProjectionStableFit);
        for (int k = 0; k < 4; ++k)
        {
            const ShadowSplitData& s = h->splits[k];
            ASSERT_TRUE(s.valid);
            // An orthographic projection has 2 / width in its first entry, so dividing 2 by it
            // gives the width back: an entry of 0.1 means 20 units.
            const float width = 2.0f / s.projection.Get(0, 0);
            // The first turn sets the reference for the later ones. The tolerance is relative,
            // since later cascades are far wider than the first.
            if (t == 0)
                widths[k] = width;
            EXPECT_NEAR(widths[k], width, widths[k] * 1e-4f) << "turn " << t << " cascade " << k;
        }
        // Later cascades cover more.
        EXPECT_LT(widths[0], widths[3]);
        h->Release();
    }
    sun->Release();
}

TEST(ShadowMapPreparation, BorderAndAtlasMatrices)
{
    SharedLightData* sun = MakeSun(kSunRotation);
    const ShadowCullData camera = MakeCamera(Vector3f(0, 5, 0), Quaternionf(0, 0, 0, 1));
    // One cascade: the projection spans exactly the sphere; two: ten texels more each side in total.
    ShadowMapJobHeader* one = Prepare(*sun, camera, 1, kShadowProjectionStableFit);
    const ShadowSplitData& s1 = one->splits[0];
    // A single cascade has no neighbouring tile to keep apart from, so its width is the sphere's
    // diameter with no border.
    EXPECT_NEAR(2.0f * s1.sphereRadius, 2.0f / s1.projection.Get(0, 0), 1e-3f);
    EXPECT_EQ(1024, one->tileWidth);
    ShadowMapJobHeader* two = Prepare(*sun, camera, 2, kShadowProjectionStableFit);
    EXPECT_EQ(512, two->tileWidth);
    EXPECT_EQ(512, two->tileHeight);
    const ShadowSplitData& s2 = two->splits[0];
    // With tiles of 512 texels the border makes the width 1 + 10 / 512, about 1.0195, times the
    // diameter.
    EXPECT_NEAR(2.0f * s2.sphereRadius * (1.0f + 10.0f / 512.0f), 2.0f / s2.projection.Get(0, 0), 1e-3f);
    // The second tile lies in the right half of the texture.
    const Vector3f centre = s2.sphereCenter;
    const Vector3f second = two->splits[1].sphereCenter;
    Vector3f t;
    // worldToShadow includes the tile's place in the atlas: tile 0 covers x from 0 to 0.5 and tile
    // 1 from 0.5 to 1. The transform fails when its divide is impossible, so t is read only after
    // the assertion.
    ASSERT_TRUE(two->worldToShadow[1].PerspectiveMultiplyPoint3(second, t));
    EXPECT_GT(t.x, 0.5f);
    ASSERT_TRUE(two->worldToShadow[0].PerspectiveMultiplyPoint3(centre, t));
    EXPECT_LT(t.x, 0.5f);
    // Cascades past the count map everything to an unshadowed depth.
    EXPECT_EQ(0.0f, two->worldToShadow[3].Get(0, 0));
    // The 1 in the last corner keeps w usable; a matrix of nothing but zeros would leave the
    // divide undefined.
    EXPECT_EQ(1.0f, two->worldToShadow[3].Get(3, 3));
    // Close fit works inside the receivers and gives valid cascades too.
    ShadowMapJobHeader* close = Prepare(*sun, camera, 2, kShadowProjectionCloseFit);
    // Close fit is checked for validity alone, as its sizes depend on the receivers and on the
    // view.
    EXPECT_TRUE(close->splits[0].valid);
    EXPECT_TRUE(close->splits[1].valid);
    one->Release();
    two->Release();
    close->Release();
    sun->Release();
}

TEST(ShadowMapPreparation, PointFacesSpotViewAndRefusals)
{
    SharedLightData* point = SharedLightData::Create(kMemDefault);
    point->m_Type = kLightPoint;
    point->m_Range = 10;
    Matrix4x4f l2w = Matrix4x4f::identity, w2l = Matrix4x4f::identity;
    // The light is moved but not turned, so the inverse can be written by hand as the negated
    // position.
    l2w.SetPosition(Vector3f(1, 2, 3));
    w2l.SetPosition(Vector3f(-1, -2, -3));
    point->SetMatrices(l2w, w2l);
    const ShadowCullData camera = MakeCamera(Vector3f(0, 0, 10), Quaternionf(0, 0, 0, 1));
    ShadowMapJobHeader* h = SEDGE_NEW(ShadowMapJobHeader, kMemTempJobAlloc)(*point, camera);
    // Seen from the light at (1, 2, 3) the casters lie at (4, 0, 0) and (0, 0, -6), both within
    // the range of 10 and each well inside one face's 90 degree view.
    h->casterBounds.push_back(AABB(Vector3f(5, 2, 3), Vector3f(0.5f, 0.5f, 0.5f)));   // +X of the light
    h->casterBounds.push_back(AABB(Vector3f(1, 2, -3), Vector3f(0.5f, 0.5f, 0.5f)));  // -Z
    ShadowPrepareJob(*h);
    // Face 0 looks along +X: a point there lies straight ahead (view -z).
    const Vector3f ahead = h->faceViews[0].MultiplyPoint3(Vector3f(5, 2, 3));
    EXPECT_NEAR(0.0f, ahead.x, 1e-5f);
    EXPECT_NEAR(0.0f, ahead.y, 1e-5f);
    EXPECT_NEAR(-4.0f, ahead.z, 1e-5f);
    // Faces follow the cube map order +X, -X, +Y, -Y, +Z, -Z, and bit f of a caster's mask stands
    // for face f: the first caster gets 1, the second 1 << 5, which is 32.
    EXPECT_EQ(Vector3f(1, 0, 0), h->faceDirections[0]);
    EXPECT_EQ(Vector3f(0, 0, -1), h->faceDirections[5]);
    EXPECT_EQ(1, h->casterSplitMasks[0]);
    EXPECT_EQ(1 << 5, h->casterSplitMasks[1]);
    h->Release();

    // Spot: a point on the axis lands in the middle of the map.
    point->m_Type = kLightSpot;
    // The type has changed, so the light's derived values are computed anew before a header is
    // made from it. Its matrices stay, so the spot looks along +z from (1, 2, 3).
    point->Precalc(false);
    h = SEDGE_NEW(ShadowMapJobHeader, kMemTempJobAlloc)(*point, camera);
    h->casterBounds.push_back(AABB(Vector3f(1, 2, 6), Vector3f(0.5f, 0.5f, 0.5f)));
    ShadowPrepareJob(*h);
    Vector3f t;
    // This point is 5 in front of the light, half its range, so the depth must fall strictly
    // between 0 and 1.
    ASSERT_TRUE(h->worldToShadow[0].PerspectiveMultiplyPoint3(Vector3f(1, 2, 8), t));
    EXPECT_NEAR(0.5f, t.x, 1e-5f);
    EXPECT_NEAR(0.5f, t.y, 1e-5f);
    EXPECT_GT(t.z, 0.0f);
    EXPECT_LT(t.z, 1.0f);
    EXPECT_EQ(1, h->casterSplitMasks[0]);
    h->Release();

    // Refusals and a prepared map.
    ShadowMapSettings settings;
    ShadowMapDeviceLimits limits;
    ShadowMapRequest request;
    // The request holds plain pointers to the light, the camera and, further down, the caster box,
    // so these have to outlive the call and the job it schedules.
    request.light = point;
    request.camera = &camera;
    // Bounds left at their default count as empty. Each later call supplies what the one before
    // lacked, so one reason to refuse remains at a time.
    EXPECT_EQ(nullptr, PrepareShadowMap(request, settings, limits)) << "empty receivers";
    request.receiverBounds = MinMaxAABB(Vector3f(-1, -1, -1), Vector3f(1, 1, 1));
    EXPECT_EQ(nullptr, PrepareShadowMap(request, settings, limits)) << "no casters";
    const AABB caster(Vector3f(1, 2, 6), Vector3f(0.5f, 0.5f, 0.5f));
    request.casterBounds = &caster;
    request.casterCount = 1;
    point->m_Type = kLightPoint;
    // A point light needs a cube target, and the default limits offer neither a depth cube map nor
    // a colour format to draw into.
    EXPECT_EQ(nullptr, PrepareShadowMap(request, settings, limits)) << "no renderable cube format";
    limits.depthCubeMaps = true;
    ShadowMapJobHeader* cube = PrepareShadowMap(request, settings, limits);
    ASSERT_NE(nullptr, cube);
    // Complete waits for the preparation job; the header is read and released after that.
    cube->Complete();
    EXPECT_EQ(1, cube->cube);
    EXPECT_EQ(kShadowMapFormatShadowAuto, cube->format);
    cube->Release();
    // A directional light with two cascades: a map of size x size / 2.
    SharedLightData* sun = MakeSun(kSunRotation);
    // The receivers and the caster are kept from the earlier requests, so just the light and the
    // cascade count differ.
    request.light = sun;
    settings.shadowCascades = 2;
    ShadowMapJobHeader* wide = PrepareShadowMap(request, settings, limits);
    ASSERT_NE(nullptr, wide);
    wide->Complete();
    EXPECT_EQ(wide->width / 2, wide->height);
    EXPECT_EQ(2, wide->cascadeCount);
    wide->Release();
    sun->Release();
    point->Release();
}

TEST(ShadowMapPreparation, DeviceLimitsPickThePointLightsCubeFormat)
{
    SharedLightData* point = SharedLightData::Create(kMemDefault);
    point->m_Type = kLightPoint;
    point->m_Range = 10;
    const ShadowCullData camera = MakeCamera(Vector3f(0, 0, 10), Quaternionf(0, 0, 0, 1));
    ShadowMapRequest request;
    request.light = point;
    request.camera = &camera;
    request.receiverBounds = MinMaxAABB(Vector3f(-1, -1, -1), Vector3f(1, 1, 1));
    const AABB caster(Vector3f(1, 2, 6), Vector3f(0.5f, 0.5f, 0.5f));
    request.casterBounds = &caster;
    request.casterCount = 1;
    GraphicsCaps& caps = GetGraphicsCaps();
    RenderTextureCaps& targets = GetRenderTextureCaps();
    // The caps are globals shared with other tests, so both are copied here and put back after the
    // loop.
    const GraphicsCaps savedCaps = caps;
    const RenderTextureCaps savedTargets = targets;
    // A format counts as a render target when this bit is set in its usage word.
    const uint32_t render = 1u << 4;
    // (shadows, depth cube maps, render-target colour formats among 49, 50, 45) -> format; 0 none.
    const struct
    {
        // A depth cube map wins when shadows are supported too, even with no colour format.
        // Otherwise the first renderable one of 49, 50 and 45 is taken, and with none the
        // preparation returns null. Row five has depth cubes without shadows and falls back to 45.
        bool shadows, depthCubes;
        uint32_t render49, render50, render45;
        int32_t format;
    } cases[] = {
        {true, true, 0, 0, 0, kShadowMapFormatShadowAuto},
        {true, false, render, render, render, 49},
        {true, false, 0, render, render, 50},
        {true, false, 0, 0, render, 45},
        {false, true, 0, 0, render, 45},
        {true, false, 0, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        caps.hasShadows = c.shadows;
        targets.depthCubemaps = c.depthCubes;
        caps.formatUsage[49] = c.render49;
        caps.formatUsage[50] = c.render50;
        caps.formatUsage[45] = c.render45;
        // The limits are taken from the caps after this row's values are written, so the call
        // belongs inside the loop.
        ShadowMapJobHeader* h = PrepareShadowMap(request, ShadowMapSettings(), GetShadowMapDeviceLimits(caps));
        EXPECT_EQ(c.format, h != nullptr ? h->format : 0) << c.shadows << c.depthCubes << c.render49 << c.render50 << c.render45;
        if (h != nullptr)
        {
            h->Complete();
            h->Release();
        }
    }
    caps = savedCaps;
    targets = savedTargets;
    point->Release();
}

namespace
{
// Counts the workers that are held. Workers raise it while the main thread polls it, hence the
// atomic.
std::atomic<int> s_BlockedWorkers {0};

// Keeps a worker until its queue quits, as a loaded machine keeps the workers
// off the processors while the main thread goes on to shut the engine down.
void HoldWorkerUntilQuit(void* queue, unsigned)
{
    // Counted before the wait begins, so the main thread can tell that this worker will take no
    // other job until the queue quits.
    s_BlockedWorkers.fetch_add(1);
    while (static_cast<JobQueue*>(queue)->GetQuitState() == 0)
        ThreadYield();
}
}

TEST(ShadowMapPreparation, AMapCompletedAndReleasedLeavesNoJobMemoryWhenTheQueueStopsAtOnce)
{
    const int kWorkers = 2;
    CreateJobQueue("Job", "Worker", kWorkers);
    BaseAllocator* jobMemory = GetMemoryManager().GetAllocator(kMemTempJobAlloc);
    // Taken before the holding jobs are scheduled, so whatever they use in job memory has to be
    // given back as well by the end.
    const int before = jobMemory->GetNumberOfAllocations();
    s_BlockedWorkers.store(0);
    JobFence held;
    // One iteration per worker. An iteration does not return before the quit, so no worker can
    // take two and each of them ends up held.
    ScheduleJobForEach(held, &HoldWorkerUntilQuit, GetJobQueue(), kWorkers);
    // Polls for at least ten seconds at most (10000 waits of a millisecond), so a worker that
    // fails to start ends in a failed assertion and not in a hang.
    for (int waited = 0; s_BlockedWorkers.load() < kWorkers && waited < 10000; ++waited)
        ThreadSleep(0.001);
    // With a worker still free, the map's job could run there, and the case of a job that no
    // worker takes would not be tested.
    ASSERT_EQ(kWorkers, s_BlockedWorkers.load());

    SharedLightData* sun = MakeSun(kSunRotation);
    const ShadowCullData camera = MakeCamera(Vector3f(0, 2, 8), Quaternionf(0, 0, 0, 1));
    ShadowMapRequest request;
    request.light = sun;
    request.camera = &camera;
    request.receiverBounds = MinMaxAABB(Vector3f(-1, -1, -1), Vector3f(1, 1, 1));
    const AABB caster(Vector3f(0, 1, 0), Vector3f(0.5f, 0.5f, 0.5f));
    request.casterBounds = &caster;
    request.casterCount = 1;
    // No worker can take the job scheduled here, so Complete has to get it done from this thread.
    ShadowMapJobHeader* h = PrepareShadowMap(request, ShadowMapSettings(), ShadowMapDeviceLimits());
    ASSERT_NE(nullptr, h);
    // What a render loop does with the map when the frame is drawn; the engine
    // then stops its workers at once, dropping the jobs they have not taken.
    h->Complete();
    h->Release();
    // Stopping the queue sets the quit state that the held workers are waiting for, which lets
    // them return and be joined.
    DestroyJobQueue();
    // The queue is gone by now, so the fence is cleared and not waited on.
    held.Clear();
    EXPECT_EQ(before, jobMemory->GetNumberOfAllocations()) << "the header or its arrays are left in the job memory";
    // The sun lives in kMemDefault, outside the allocator being counted, so it can go after the
    // check.
    sun->Release();
}
