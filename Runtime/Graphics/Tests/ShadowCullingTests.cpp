// Shadow culling data of a pass: the cull sphere, the shadow fade values, the
// caster culling planes (checked against a brute-force sweep of boxes along
// the light) and which lights leave lightmapped casters out.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/Camera/SceneNodeFilters.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/ScriptableRenderLoop/ScriptableCullingParameters.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// A camera at the origin looking down -z: fov 60, aspect 1.5, near 0.3, far 20.
struct View
{
    // The projection alone serves as world to clip, because a camera at the origin looking down -z
    // has an identity view matrix.
    Matrix4x4f worldToClip;
    Matrix4x4f clipToWorld;
    Plane planes[6];
    View(bool orthographic = false)
    {
        if (orthographic)
            worldToClip.SetOrtho(-6, 6, -4, 4, 0.3f, 20.0f);
        else
            worldToClip.SetPerspective(60.0f, 1.5f, 0.3f, 20.0f);
        worldToClip.InvertGeneral(clipToWorld);
        ExtractProjectionPlanes(worldToClip, planes);
    }
    // Plane normals point into the view, so a negative distance means outside. The small tolerance
    // counts points on a plane as inside despite rounding.
    bool Inside(const Vector3f& p) const
    {
        for (const Plane& plane : planes)
            if (Dot(plane.normal, p) + plane.distance < -1e-4f)
                return false;
        return true;
    }
};

// Does any sample of the box, moved along its shadow ray, enter the view?
bool CastsIntoView(const View& view, const AABB& box, bool directional, const Vector3f& light)
{
    // Walks a 3x3x3 grid over the box: corners, edge and face midpoints, and the centre. For
    // example i = 5 gives (1, 0, -1), and i = 13 gives (0, 0, 0), the centre.
    for (int i = 0; i < 27; ++i)
    {
        const Vector3f f(float(i % 3 - 1), float(i / 3 % 3 - 1), float(i / 9 - 1));
        const Vector3f p = box.m_Center + Vector3f(f.x * box.m_Extent.x, f.y * box.m_Extent.y, f.z * box.m_Extent.z);
        // For a directional light the vector is the direction itself; for a point light the shadow
        // runs from the light through the sample and onwards.
        Vector3f dir = directional ? light : p - light;
        const float length = Magnitude(dir);
        // A sample at the point light's own position has no direction, and dividing by its length
        // would spoil the ray.
        if (length < 1e-6f)
            continue;
        dir = dir / length;
        // Starts at 0, so a sample already in view counts. The sweep is only a sampling: true
        // proves that the box casts into the view, but false does not prove that it never does.
        for (float t = 0.0f; t < 60.0f; t += 0.05f)
            if (view.Inside(p + dir * t))
                return true;
    }
    return false;
}

// A single plane with the box behind it is enough to reject the box. With no planes every box is
// kept.
bool InsideAll(const ShadowCasterPlanes& planes, const AABB& box)
{
    for (int i = 0; i < planes.count; ++i)
        if (!IsBoxInFrontOfPlane(planes.planes[i], box))
            return false;
    return true;
}

struct ShadowCullTest : texturetest::TextureDeviceTest
{
    Camera& MakeCamera()
    {
        const char* components[] = {"Transform", "Camera"};
        GameObject& go = CreateGameObject("Eye", components, 2);
        created.push_back(go.GetInstanceID());
        return *go.QueryComponent<Camera>();
    }
};
}

TEST(ShadowCulling, CasterPlanesNeverDropACasterOfTheBruteForceSweep)
{
    // The fixed seed repeats the same sequence on each run. The generator is shared by all the
    // light cases, so adding or reordering cases gives the later ones other boxes.
    std::mt19937 random(133);
    std::uniform_real_distribution<float> position(-30.0f, 30.0f), size(0.1f, 2.0f);
    // The vector holds the light's direction when directional is true and its position otherwise,
    // which is how both the plane builder and the sweep receive it.
    struct LightCase
    {
        const char* what;
        bool directional;
        Vector3f vector;
        bool orthographic;
    } lights[] = {
        {"sun from above and behind", true, Normalize(Vector3f(0.3f, -1.0f, -0.4f)), false},
        {"sun towards the camera", true, Normalize(Vector3f(0.1f, -0.2f, 1.0f)), false},
        {"sun along the view", true, Normalize(Vector3f(0.0f, -0.3f, -1.0f)), false},
        {"sun over an orthographic view", true, Normalize(Vector3f(0.5f, -1.0f, 0.2f)), true},
        {"point light inside the view", false, Vector3f(1, 1, -8), false},
        {"point light behind the camera", false, Vector3f(0, 3, 6), false},
        {"point light off to the side", false, Vector3f(25, 0, -10), false},
    };
    for (const LightCase& light : lights)
    {
        const View view(light.orthographic);
        ShadowCasterPlanes planes;
        const int32_t count = CalculateShadowCasterCullingPlanes(light.orthographic, view.planes, view.clipToWorld,
            Vector3f(0, 0, 0), light.directional ? kLightDirectional : kLightPoint, light.vector, planes, nullptr,
            1.0f, 1.0f);
        EXPECT_EQ(count, planes.count);
        EXPECT_GE(count, 1) << light.what;
        EXPECT_LE(count, 10) << light.what;
        // Both counters guard against an empty pass: without casting boxes the check in the loop
        // would never run, and without rejected ones a plane set that keeps everything would pass.
        int casting = 0, rejected = 0;
        for (int i = 0; i < 400; ++i)
        {
            const AABB box(Vector3f(position(random), position(random), position(random)),
                Vector3f(size(random), size(random), size(random)));
            const bool inside = InsideAll(planes, box);
            // Only one direction is an error. A caster that reaches the view must be kept, while a
            // kept box that casts nothing into it merely costs time, so it is not reported.
            if (CastsIntoView(view, box, light.directional, light.vector))
            {
                ++casting;
                EXPECT_TRUE(inside) << light.what << " box at " << box.m_Center.x << "," << box.m_Center.y << ","
                                    << box.m_Center.z;
            }
            else if (!inside)
                ++rejected;
        }
        EXPECT_GT(casting, 0) << light.what;
        EXPECT_GT(rejected, 0) << light.what;
    }
}

TEST(ShadowCulling, PlaneUsabilityAndTheTenPlaneLimit)
{
    const View view;
    // A point light 0.005 behind the near plane keeps it, moved through the light.
    const Vector3f light(0, 0, -0.3f + 0.005f);
    ShadowCasterPlanes planes;
    CalculateShadowCasterCullingPlanes(false, view.planes, view.clipToWorld, Vector3f(0, 0, 0), kLightPoint, light,
        planes, nullptr, 1.0f, 1.0f);
    bool foundNear = false;
    // The near plane is recognised by its normal, which points down -z into the view. Its own
    // distance is -0.3; moved through the light at z = -0.295 it becomes -0.295, a shift well
    // above the 1e-5 tolerance.
    for (int i = 0; i < planes.count; ++i)
        if (planes.planes[i].normal.z < -0.99f)
        {
            foundNear = true;
            EXPECT_NEAR(0.0f, Dot(planes.planes[i].normal, light) + planes.planes[i].distance, 1e-5f);
        }
    EXPECT_TRUE(foundNear);
    // Masked planes are left out; so are the silhouette edges they start.
    const bool skipAll[6] = {true, true, true, true, true, true};
    CalculateShadowCasterCullingPlanes(false, view.planes, view.clipToWorld, Vector3f(0, 0, 0), kLightDirectional,
        Normalize(Vector3f(0.3f, -1, -0.2f)), planes, skipAll, 1.0f, 1.0f);
    // The same planes object was filled by the call before, so a count of 0 also shows that each
    // call replaces the old result.
    EXPECT_EQ(0, planes.count);
    // Many directions: never more than ten planes.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> axis(-1.0f, 1.0f);
    for (int i = 0; i < 200; ++i)
    {
        // The small z offset keeps an all-zero draw from reaching Normalize.
        const Vector3f d = Normalize(Vector3f(axis(random), axis(random), axis(random)) + Vector3f(0, 0, 1e-3f));
        EXPECT_LE(CalculateShadowCasterCullingPlanes(false, view.planes, view.clipToWorld, Vector3f(0, 0, 0),
                      kLightDirectional, d, planes, nullptr, 1.0f, 1.0f),
            10);
    }
}

TEST(ShadowCulling, LightShadowDataAndFade)
{
    // Expected x is 1 - strength and y is far / distance. z and w form a ramp d * z + w: with
    // distance 50 and fade 50 it is 0 at d = 40 and 1 at d = 50, and with fade 40 it runs from 30
    // to 40. A distance of 0 or below gives an infinite y and a ramp that is 1 everywhere.
    const struct
    {
        float far, strength, distance, fade;
        Vector4f expected;
    } cases[] = {
        {100, 0.75f, 50, 50, Vector4f(0.25f, 2.0f, 0.1f, -4.0f)},
        {100, 1.0f, 50, 40, Vector4f(0.0f, 2.0f, 0.1f, -3.0f)},
        {100, 0.5f, 0, 10, Vector4f(0.5f, std::numeric_limits<float>::infinity(), 0.0f, 1.0f)},
        {100, 0.5f, -1, 10, Vector4f(0.5f, std::numeric_limits<float>::infinity(), 0.0f, 1.0f)},
    };
    for (const auto& c : cases)
    {
        const Vector4f v = CalculateLightShadowData(c.far, c.strength, c.distance, c.fade);
        EXPECT_FLOAT_EQ(c.expected.x, v.x) << c.distance;
        EXPECT_FLOAT_EQ(c.expected.y, v.y) << c.distance;
        EXPECT_FLOAT_EQ(c.expected.z, v.z) << c.distance;
        EXPECT_FLOAT_EQ(c.expected.w, v.w) << c.distance;
    }
    ShadowCullData data;
    data.shadowDistance = 40;
    data.useCullSphere = true;
    data.cullSphereCenter = Vector3f(1, 2, 3);
    data.cullSphereRadius = 24;
    Vector4f center;
    float distance = 0, fade = 0;
    // With a cull sphere, w of the centre is 1 and the fade distance is the sphere's radius, 24,
    // while the shadow distance stays 40.
    GetShadowFadeParams(data, center, distance, fade);
    EXPECT_EQ(1.0f, center.w);
    EXPECT_EQ(40.0f, distance);
    EXPECT_EQ(24.0f, fade);
    // Only the flag changes. The radius of 24 is still set, so a fade of 40 shows that it is
    // ignored and the shadow distance is used.
    data.useCullSphere = false;
    GetShadowFadeParams(data, center, distance, fade);
    EXPECT_EQ(0.0f, center.w);
    EXPECT_EQ(40.0f, fade);
}

TEST_F(ShadowCullTest, CullSphereFromTheCamera)
{
    // An orthographic view has a fixed ratio of 0.4. A perspective one shrinks with the field of
    // view as 0.4 * (1 - fov / 180): 60 gives about 0.267 and 180 gives 0. At 200 the formula
    // would turn negative, so the result has to be held at 0.
    EXPECT_FLOAT_EQ(0.4f, CalculateShadowCullSphereRatio(true, 60));
    EXPECT_FLOAT_EQ(0.0f, CalculateShadowCullSphereRatio(false, 180));
    EXPECT_FLOAT_EQ(0.0f, CalculateShadowCullSphereRatio(false, 200));
    EXPECT_FLOAT_EQ(0.4f * (1.0f - 60.0f / 180.0f), CalculateShadowCullSphereRatio(false, 60));

    Camera& camera = MakeCamera();
    // Raised off the origin so that planes or a sphere built without the camera's position would
    // show in the y values below.
    camera.GetGameObject().QueryTransform()->SetPosition(Vector3f(0, 1, 0));
    QualitySettings* quality = Make<QualitySettings>();
    texturetest::ManagerSlotScope qualitySlot(kQualitySettings, quality);
    ASSERT_FALSE(quality->GetLevels().empty());
    // Written to the current level, with the same 50 that is passed to SetupShadowCullData below.
    quality->GetLevelsForWriting()[size_t(quality->GetCurrentIndex())].shadowDistance = 50.0f;
    ScriptableCullingParameters parameters;
    ASSERT_TRUE(GetCullingParameters(camera, false, parameters));
    ShadowCullData data;
    SetupShadowCullData(parameters, nullptr, 0, nullptr, 0, data, 50.0f);
    EXPECT_FALSE(data.useCullSphere);
    // Without a sphere the radius is huge but finite, and its stored square matches it: 1e15
    // squared is 1e30, which still fits a float.
    EXPECT_EQ(1e15f, data.cullSphereRadius);
    EXPECT_FLOAT_EQ(1e30f, data.cullSphereRadiusSq);
    EXPECT_EQ(50.0f, data.shadowRangeFar);
    // The far shadow plane lies at the shadow distance, the near one at the near clip.
    EXPECT_NEAR(0.0f, Dot(data.shadowPlanes[kShadowPlaneFar].normal, Vector3f(0, 1, 50)) + data.shadowPlanes[kShadowPlaneFar].distance, 1e-4f);
    EXPECT_NEAR(0.0f, Dot(data.shadowPlanes[kShadowPlaneNear].normal, Vector3f(0, 1, camera.GetNear())) + data.shadowPlanes[kShadowPlaneNear].distance, 1e-4f);
    // The shadow range ends at the shadow distance: the far corners of clip space lie 50 away.
    Vector3f farCenter;
    // The point (0, 0, 1) is the centre of the far face in clip space. The camera stands at z = 0
    // and looks along +z, so its world z is the shadow distance itself.
    ASSERT_TRUE(data.shadowRangeClipToWorld.PerspectiveMultiplyPoint3(Vector3f(0, 0, 1), farCenter));
    EXPECT_NEAR(50.0f, farCenter.z, 1e-2f);
    EXPECT_NEAR(camera.GetNear(), data.projectionNear, 1e-4f);
    EXPECT_NEAR(camera.GetFar(), data.projectionFar, 0.5f);  // single precision at 1000

    // The fifth argument, now 1 instead of 0, is the only change from the first call, and it
    // switches the cull sphere on.
    SetupShadowCullData(parameters, nullptr, 0, nullptr, 1, data, 50.0f);
    const float g = CalculateShadowCullSphereRatio(false, camera.GetFieldOfView());
    EXPECT_TRUE(data.useCullSphere);
    // Radius and centre offset add up to the shadow distance, so the sphere ends exactly there
    // along the view. With a field of view of 60 the radius is about 36.7 and the centre lies
    // about 13.3 ahead.
    EXPECT_FLOAT_EQ((1.0f - g) * 50.0f, data.cullSphereRadius);
    EXPECT_NEAR(g * 50.0f, data.cullSphereCenter.z, 1e-4f);  // along the view direction (+z here)
    EXPECT_NEAR(1.0f, data.cullSphereCenter.y, 1e-5f);
}

TEST(ShadowCulling, LightmappedCastersByBakeAndCasterMode)
{
    // The disc light and the baked light give true although the default is false, and the realtime
    // point light gives false even with caster mode 1. For mixed lights the caster mode decides: 0
    // follows the default, while 1 and 2 force true and false against it.
    const struct
    {
        int32_t type, bakeType, mixedMode, channel, casterMode;
        bool defaultValue, expected;
    } cases[] = {
        {kLightDisc, kLightmapBakeRealtime, 2, -1, 0, false, true},
        {kLightPoint, kLightmapBakeBaked, 2, -1, 0, false, true},
        {kLightPoint, kLightmapBakeRealtime, 2, -1, 1, false, false},
        {kLightPoint, kLightmapBakeMixed, 2, 0, 0, true, true},
        {kLightPoint, kLightmapBakeMixed, 2, 0, 0, false, false},
        {kLightPoint, kLightmapBakeMixed, 2, 0, 1, false, true},
        {kLightPoint, kLightmapBakeMixed, 2, 0, 2, true, false},
    };
    for (const auto& c : cases)
    {
        SharedLightData* d = SharedLightData::Create(kMemDefault);
        d->m_Type = c.type;
        d->m_BakingOutput.isBaked = c.bakeType != kLightmapBakeRealtime;
        d->m_BakingOutput.lightmapBakeMode.lightmapBakeType = c.bakeType;
        d->m_BakingOutput.lightmapBakeMode.mixedLightingMode = c.mixedMode;
        d->m_BakingOutput.occlusionMaskChannel = c.channel;
        d->m_LightShadowCasterMode = c.casterMode;
        EXPECT_EQ(c.expected, ShouldExcludeLightmappedCasters(*d, c.defaultValue))
            << c.type << " " << c.bakeType << " " << c.casterMode;
        // This light is in no list that would release it, so the loop does so itself. EXPECT_EQ
        // does not leave the loop on failure, so the release is still reached.
        d->Release();
    }
}
