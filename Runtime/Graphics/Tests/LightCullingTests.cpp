// Light culling of one pass: the main directional light and its ties, local
// lights on screen, fading within two radii or gone, the fixed order of the
// active lights, lights added by other modules, and identical results with and
// without job workers.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Geometry/Frustum.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// The tests fill this by position in braces, so the order of the fields matters: type, position,
// range, intensity, shadows, render mode.
struct LightSpec
{
    LightType type;
    Vector3f position;
    float range;
    float intensity;
    int32_t shadows;
    int32_t renderMode;
};

struct LightCullingTest : texturetest::TextureDeviceTest
{
    // Builds a game object with a transform and a light and notes its instance ID in the fixture's
    // created list. The returned reference lets a test change the light further or compare its
    // shared data with the culling result.
    Light& AddLight(const LightSpec& s, const char* name = "Light")
    {
        const char* components[] = {"Transform", "Light"};
        GameObject& go = CreateGameObject(name, components, 2);
        created.push_back(go.GetInstanceID());
        Light& light = *go.QueryComponent<Light>();
        go.QueryTransform()->SetPosition(s.position);
        light.SetType(s.type);
        light.SetRange(s.range);
        light.SetIntensity(s.intensity);
        light.SetShadows(s.shadows);
        light.SetRenderMode(s.renderMode);
        return light;
    }

    // A camera at the origin looking down -z, 90 degrees, near 0.3, far 100.
    ShadowCullData Camera()
    {
        ShadowCullData scd;
        Matrix4x4f projection;
        projection.SetPerspective(90.0f, 1.0f, 0.3f, 100.0f);
        // With the camera at the origin looking down -z the view matrix is the identity, so the
        // projection alone takes world to clip space.
        scd.worldToClip = projection;
        scd.cameraNear = 0.3f;
        scd.cameraFar = 100.0f;
        // Fills the fixture's planes as a side effect. A test that points its parameters at them
        // must call Camera() before Cull().
        CalculateCullingPlanes(projection, planes);
        return scd;
    }

    // Runs one complete culling pass. The results can be read as soon as it returns.
    void Cull(const LightCullingParameters& parameters, const ShadowCullData& scd, ActiveLights& out,
        dynamic_array<int32_t>* order = nullptr)
    {
        // Takes in the changes made through the light setters since the last pass; culling comes
        // after it so that it works on current positions and settings.
        GetLightManager().UpdateChangedLights();
        JobFence fence;
        CullLights(parameters, scd, out, order, fence);
        // Culling may still be running in jobs that write to out, so the fence must be completed
        // before the caller reads it and before the local fence goes out of scope.
        CompleteJobFence(fence);
    }

    // A member rather than a local of Camera(), because the culling parameters keep just a pointer
    // to the planes.
    Plane planes[6];
};

// Every member the render loops read, one line per active light.
std::string Describe(const ActiveLights& a)
{
    std::string s;
    char line[512];
    // The counts are cast to match %llu whatever the width of their type.
    std::snprintf(line, sizeof(line), "main=%d dir=%llu vis=%llu,%llu,%llu fade=%llu,%llu,%llu shadows=%d mask=%d,%d\n",
        a.hasMainLight, (unsigned long long)a.directionalCount, (unsigned long long)a.visibleCounts[0],
        (unsigned long long)a.visibleCounts[1], (unsigned long long)a.visibleCounts[2],
        (unsigned long long)a.fadingCounts[0], (unsigned long long)a.fadingCounts[1],
        (unsigned long long)a.fadingCounts[2], a.anyDirectionalShadows, a.directionalShadowmask, a.localShadowmask);
    s += line;
    for (const ActiveLight& l : a.lights)
    {
        // Values are rounded to the printed decimals, so smaller differences don't show in a
        // comparison. The light's data pointer is left out; position and range serve to tell
        // lights apart.
        std::snprintf(line, sizeof(line),
            "type=%d on=%d fading=%d fade=%.6f pos=(%.3f %.3f %.3f) range=%.3f rect=(%.5f %.5f %.5f %.5f) "
            "near=%d far=%d shadows=%d box=(%.4f %.4f %.4f / %.4f %.4f %.4f) lum=%.4f\n",
            l.type, l.onScreen, l.isFading, l.fade, l.position.x, l.position.y, l.position.z, l.range,
            l.screenRects[0].x, l.screenRects[0].y, l.screenRects[0].width, l.screenRects[0].height, l.crossesNearPlane,
            l.crossesFarPlane, l.castsShadows, l.bounds.m_Center.x, l.bounds.m_Center.y, l.bounds.m_Center.z,
            l.bounds.m_Extent.x, l.bounds.m_Extent.y, l.bounds.m_Extent.z, l.luminance);
        s += line;
    }
    return s;
}
}

TEST_F(LightCullingTest, WithoutLightsNothingIsCulled)
{
    // Guards the premise: a light left over from elsewhere would make the empty result below
    // meaningless.
    ASSERT_FALSE(GetLightManager().HasLights());
    ActiveLights out;
    LightCullingParameters p;
    Cull(p, Camera(), out);
    EXPECT_EQ(0u, out.directionalCount);
    EXPECT_EQ(0, out.hasMainLight);
    EXPECT_TRUE(out.lights.empty());
}

TEST_F(LightCullingTest, MainDirectionalLightTiesShadowsAndVertexOnlyLights)
{
    // A light's score is its intensity, times sixteen with shadows: 0.25 with hard shadows counts
    // as 4 and beats a plain 1. A vertex-only light of intensity 5 still loses to a normal light
    // of 1, and alone it leaves the pass without a main light though it stays in the list.
    struct Case
    {
        const char* what;
        std::vector<LightSpec> lights;
        int main;  // index of the main light, -1 none
        // Expected output order, as indices into lights. Where there is a main light, its index
        // comes first.
        std::vector<int> order;
    } cases[] = {
        {"equal scores keep the earlier light",
            {{kLightDirectional, {}, 10, 1, 0, 0}, {kLightDirectional, {}, 10, 1, 0, 0}}, 0, {0, 1}},
        {"the brighter light leads", {{kLightDirectional, {}, 10, 1, 0, 0}, {kLightDirectional, {}, 10, 2, 0, 0}}, 1, {1, 0}},
        {"shadows count sixteen times",
            {{kLightDirectional, {}, 10, 1, 0, 0}, {kLightDirectional, {}, 10, 0.25f, kShadowHard, 0}}, 1, {1, 0}},
        {"a vertex-only light is never main",
            {{kLightDirectional, {}, 10, 5, 0, kLightRenderNotImportant}, {kLightDirectional, {}, 10, 1, 0, 0}}, 1, {1, 0}},
        {"only a vertex-only light", {{kLightDirectional, {}, 10, 5, 0, kLightRenderNotImportant}}, -1, {0}},
    };
    for (const Case& c : cases)
    {
        std::vector<Light*> lights;
        for (const LightSpec& s : c.lights)
            lights.push_back(&AddLight(s));
        ActiveLights out;
        LightCullingParameters p;
        Cull(p, Camera(), out);
        EXPECT_EQ(c.main >= 0 ? 1 : 0, out.hasMainLight) << c.what;
        ASSERT_EQ(c.order.size(), out.lights.size()) << c.what;
        EXPECT_EQ(c.order.size(), out.directionalCount) << c.what;
        // Compared by the address of the shared data, since the first case has two lights with
        // equal values that could not be told apart otherwise.
        for (size_t i = 0; i < c.order.size(); ++i)
            EXPECT_EQ(&lights[c.order[i]]->GetLightData(), out.lights[i].light) << c.what << " at " << i;
        // Directional lights have no place on the screen: each is on screen at full fade with a
        // rectangle covering the whole view.
        for (const ActiveLight& l : out.lights)
        {
            EXPECT_EQ(1, l.onScreen);
            EXPECT_EQ(1.0f, l.fade);
            EXPECT_EQ(Rectf(0, 0, 1, 1), l.screenRects[0]);
        }
        // The lights go at the end of each round, so the next case culls its own lights alone.
        for (Light* l : lights)
            TextureDeviceTest::Destroy(l->GetGameObject().GetInstanceID());
    }
}

TEST_F(LightCullingTest, LocalLightsFadeWithinTwoRadiiOfTheView)
{
    // One plane: x >= 0 is inside. Point lights of range 1.
    const Plane inside(Vector3f(1, 0, 0), 0);
    // Fade falls from 1 at one radius outside the plane to 0 at two. With range 1, x = -1.5 gives
    // 2 - 1.5 = 0.5 and x = -1.9 gives 0.1.
    struct Case
    {
        float x;
        bool onScreen;
        bool fading;
        float fade;
    } cases[] = {
        {0.5f, true, false, 1.0f},
        {-0.5f, true, false, 1.0f},   // touches the view within its radius
        {-1.5f, false, true, 0.5f},
        {-1.9f, false, true, 0.1f},
        {-2.5f, false, false, 0.0f},  // beyond two radii: gone
    };
    // All five lights share one scene and are culled in one pass, added in table order.
    for (const Case& c : cases)
        AddLight({kLightPoint, Vector3f(c.x, 0, -5), 1, 1, 0, 0});
    ActiveLights out;
    LightCullingParameters p;
    p.cullingPlanes = &inside;
    p.planeCount = 1;
    ShadowCullData scd = Camera();
    // Full-screen rectangles take the projected box out of the result, so the single plane alone
    // decides what is visible or fading.
    scd.fullScreenLightRects = true;
    Cull(p, scd, out);
    // Index 1 counts point lights; index 0, used in the tests below, counts spot lights.
    EXPECT_EQ(2u, out.visibleCounts[1]);
    EXPECT_EQ(2u, out.fadingCounts[1]);
    ASSERT_EQ(4u, out.lights.size());
    // Walks the output in step with the table, advancing just for lights that are listed. This
    // works because visible lights come before fading ones and the table has them in that order
    // too; keep it so when adding cases.
    size_t next = 0;
    for (const Case& c : cases)
    {
        if (!c.onScreen && !c.fading)
            continue;
        const ActiveLight& l = out.lights[next++];
        EXPECT_EQ(c.x, l.position.x);
        EXPECT_EQ(c.onScreen ? 1 : 0, l.onScreen) << c.x;
        EXPECT_EQ(c.fading ? 1 : 0, l.isFading) << c.x;
        EXPECT_NEAR(c.fade, l.fade, 1e-5f) << c.x;
        // A fading light gets an empty rectangle even when full-screen rectangles are requested.
        EXPECT_EQ(c.onScreen ? Rectf(0, 0, 1, 1) : Rectf(), l.screenRects[0]) << c.x;
    }
}

TEST_F(LightCullingTest, LightsOffTheScreenOrBeyondTheFarPlane)
{
    // Behind the camera: passes (no planes) but its projected box is empty: fading with fade 1.
    AddLight({kLightPoint, Vector3f(0, 0, 10), 1, 1, 0, 0});
    // A spot light beyond the far distance, full-screen rectangles: listed but not on screen.
    Light& far = AddLight({kLightSpot, Vector3f(0, 0, -300), 5, 1, 0, 0});
    ActiveLights out;
    LightCullingParameters p;
    ShadowCullData scd = Camera();
    Cull(p, scd, out);
    ASSERT_EQ(1u, out.fadingCounts[1]);
    // Fading lights follow the visible ones, spot lights before point lights. Skipping the fading
    // spot lights therefore lands on the first fading point light.
    const ActiveLight& behind = out.lights[out.GetFadingStart() + out.fadingCounts[0]];
    EXPECT_EQ(kLightPoint, behind.type);
    EXPECT_EQ(1.0f, behind.fade);
    EXPECT_EQ(0, behind.onScreen);

    ActiveLights full;
    // The same scene is culled again with one setting changed, so the differences come from the
    // full-screen rectangles.
    scd.fullScreenLightRects = true;
    Cull(p, scd, full);
    // The spot light reaches no nearer than 300 - 5 = 295, past the far distance of 100. It still
    // counts as visible, so a visible count does not tell how many lights have onScreen set.
    ASSERT_EQ(1u, full.visibleCounts[0]);
    EXPECT_EQ(&far.GetLightData(), full.lights[0].light);
    EXPECT_EQ(0, full.lights[0].onScreen);
    EXPECT_EQ(Rectf(), full.lights[0].screenRects[0]);
    // Index 1 because visible spot lights precede visible point lights.
    EXPECT_EQ(Rectf(0, 0, 1, 1), full.lights[1].screenRects[0]);  // the point light, visible with full rectangles
}

TEST_F(LightCullingTest, UnsupportedTypesAreReportedAndLeftOut)
{
    Light& odd = AddLight({kLightPoint, Vector3f(0, 0, -5), 1, 1, 0, 0});
    // The type is written straight into the light's data, not through SetType, after the light was
    // set up as an ordinary point light.
    odd.GetWritableLightData().m_Type = 5;
    // Capturing starts after the light is set up, so the messages come from the culling pass and
    // the light update before it.
    gameobject_test::LogCapture log;
    ActiveLights out;
    LightCullingParameters p;
    Cull(p, Camera(), out);
    EXPECT_TRUE(out.lights.empty());
    // Culling reports it, and so does the light's shader-data precompute when its moved transform is taken in.
    ASSERT_GE(log.messages.size(), 1u);
    // At least one message is required rather than an exact number, because more than one place
    // reports the type; but each message must be this one.
    for (const auto& message : log.messages)
        EXPECT_EQ("Unsupported light type", message);
}

namespace
{
// Culling calls this with a light type. It answers for spot lights and ignores the rest, so a pass
// gains one extra light.
void AddOneSpot(LightCullingData&, ActiveLights& extra, uint32_t* count, int32_t type)
{
    if (type != kLightSpot)
        return;
    // Created on the first call and kept for later ones. Each added light takes a reference of its
    // own, so the static pointer's reference is not the one a list gives up.
    static SharedLightData* s_Data = nullptr;
    if (s_Data == nullptr)
        s_Data = SharedLightData::Create(kMemDefault);
    ActiveLight& a = extra.lights.emplace_back();
    s_Data->AddRef();
    a.light = s_Data;
    a.type = kLightSpot;
    a.onScreen = 1;
    a.position = Vector3f(9, 9, 9);
    // The count must grow with the list, or the number of visible spot lights would not cover the
    // added one.
    ++*count;
}
}

TEST_F(LightCullingTest, OtherModulesAddLightsAfterTheCulledOnesOfTheirType)
{
    AddLight({kLightSpot, Vector3f(0, 0, -5), 2, 1, 0, 0});
    AddLight({kLightPoint, Vector3f(0, 1, -5), 2, 1, 0, 0});
    AddLight({kLightDirectional, {}, 1, 1, 0, 0});
    ASSERT_TRUE(RegisterAddCulledLightsCallback(&AddOneSpot));
    ActiveLights out;
    dynamic_array<int32_t> order(kMemTempAlloc);
    LightCullingParameters p;
    // Only the address is stored here; Camera() fills the array below, before Cull() reads it.
    p.cullingPlanes = planes;
    p.planeCount = 6;
    ShadowCullData scd = Camera();
    p.planeCount = 6;
    Cull(p, scd, out, &order);
    // Unregistered before the first assertion: a failed ASSERT returns at once, and the callback
    // would otherwise go on adding lights in later tests.
    UnregisterAddCulledLightsCallback(&AddOneSpot);
    // Expected layout: the directional light at 0, the culled spot light at 1, the added one at 2
    // and the point light at 3. The added light sits directly behind the culled lights of its
    // type, ahead of the next type.
    ASSERT_EQ(4u, out.lights.size());
    EXPECT_EQ(1u, out.directionalCount);
    EXPECT_EQ(2u, out.visibleCounts[0]);
    EXPECT_EQ(1u, out.visibleCounts[1]);
    EXPECT_EQ(kLightSpot, out.lights[1].type);
    EXPECT_EQ(Vector3f(9, 9, 9), out.lights[2].position);
    EXPECT_EQ(kLightPoint, out.lights[3].type);
    // Three gathered lights and the added one, in identity order.
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3}), std::vector<int32_t>(order.begin(), order.end()));
}

TEST_F(LightCullingTest, NoWorkersAndEightWorkersGiveTheSameLights)
{
    // A fixed seed, so repeated runs use the same scene.
    std::mt19937 random(34);
    std::uniform_real_distribution<float> coord(-30.0f, 30.0f);
    // Makes 50 spot and 100 point lights with ranges from 2 to 8 and z between -60 and 0. They
    // spread across and beyond the view, which gives visible, fading and dropped lights.
    for (int i = 0; i < 150; ++i)
    {
        const LightType type = i % 3 == 0 ? kLightSpot : kLightPoint;
        Light& l = AddLight({type, Vector3f(coord(random), coord(random), coord(random) - 30.0f), 2.0f + float(i % 7),
            0.5f + float(i % 5), i % 4 == 0 ? int32_t(kShadowHard) : 0, 0});
        // The rotation turns the spot lights' cones in different directions. The quaternion is
        // normalized because its parts are not of unit length.
        l.GetGameObject().QueryTransform()->SetRotation(Normalize(Quaternionf(0.1f * float(i % 9), 0.3f, 0.0f, 1.0f)));
    }
    LightCullingParameters p;
    p.cullingPlanes = planes;
    p.planeCount = 6;
    ShadowCullData scd = Camera();
    scd.shadowDistance = 40.0f;

    // The serial pass has to run before any job queue exists, so the test is skipped if one is
    // already there.
    if (GetJobQueue() != nullptr)
        GTEST_SKIP() << "a job queue already runs: no run without workers to compare with";
    ActiveLights serial;
    Cull(p, scd, serial);
    CreateJobQueue("Job", "Worker", 8);
    ASSERT_EQ(8, GetJobWorkerCount());
    ActiveLights parallel;
    Cull(p, scd, parallel);
    // The queue is taken down before the comparisons, leaving later tests without workers as this
    // one found them.
    DestroyJobQueue();
    // Two empty results would also be equal, so the scene must first prove to have a fair number
    // of visible lights and some fading ones.
    EXPECT_GT(serial.visibleCounts[0] + serial.visibleCounts[1], 10u);
    EXPECT_GT(serial.fadingCounts[0] + serial.fadingCounts[1], 0u);
    // Comparing text checks the order of the lights as well as their values, and a failure shows
    // the line that differs.
    EXPECT_EQ(Describe(serial), Describe(parallel));
}

TEST_F(LightCullingTest, LocalLightsCastShadowsWithinTheShadowDistanceAndCullSphere)
{
    AddLight({kLightPoint, Vector3f(0, 0, -10), 2, 1, kShadowHard, 0});
    AddLight({kLightPoint, Vector3f(0, 0, -60), 2, 1, kShadowHard, 0});
    LightCullingParameters p;
    ShadowCullData scd = Camera();
    scd.fullScreenLightRects = true;
    // The lights stand 10 and 60 in front of the camera, so a shadow distance of 40 takes in the
    // first and leaves out the second.
    scd.shadowDistance = 40.0f;
    // With radius 20 the sphere around z = -10 spans -30 to 10 and holds the near light, which
    // spans -12 to -8. Around z = 30 it spans 10 to 50 and touches neither light.
    struct Case
    {
        bool useSphere;
        Vector3f centre;
        bool nearCasts, farCasts;
    } cases[] = {
        {false, {}, true, false},
        {true, Vector3f(0, 0, -10), true, false},
        {true, Vector3f(0, 0, 30), false, false},  // the sphere lies behind the camera
    };
    for (const Case& c : cases)
    {
        // The same cull data serves every round, so all the sphere's fields are set again each
        // time. The inner radius is given squared: 100 stands for 10, half the outer radius.
        scd.useCullSphere = c.useSphere;
        scd.cullSphereCenter = c.centre;
        scd.cullSphereRadius = 20.0f;
        scd.cullSphereInnerRadiusSq = 100.0f;
        ActiveLights out;
        Cull(p, scd, out);
        // Both lights stay visible in every case; the distance and the sphere decide about shadows
        // alone.
        ASSERT_EQ(2u, out.visibleCounts[1]);
        EXPECT_EQ(c.nearCasts ? 1 : 0, out.lights[0].castsShadows) << c.centre.z;
        EXPECT_EQ(c.farCasts ? 1 : 0, out.lights[1].castsShadows) << c.centre.z;
        // The near light begins 8 in front of the camera, well past the near distance of 0.3.
        EXPECT_EQ(0, out.lights[0].crossesNearPlane);
    }
}

// One shadow byte per local candidate, in candidate order, whether or not the
// light ends up on screen: 1 only for shadows at full strength. Directional and
// left-out lights get none.
TEST_F(LightCullingTest, ShadowFlagsFollowTheLocalCandidates)
{
    AddLight({kLightDirectional, Vector3f(0, 0, 0), 1, 1, kShadowHard, 0});
    AddLight({kLightSpot, Vector3f(0, 0, -10), 5, 1, kShadowHard, 0});
    Light& weak = AddLight({kLightPoint, Vector3f(0, 0, -10), 5, 1, kShadowSoft, 0});
    // Half strength makes this light's flag 0 although soft shadows are switched on.
    weak.GetWritableLightData().m_Shadows.m_Strength = 0.5f;
    AddLight({kLightPoint, Vector3f(0, 0, -10), 5, 1, kShadowNone, 0});
    AddLight({kLightPoint, Vector3f(0, 0, 500), 2, 1, kShadowSoft, 0});   // far behind: culled, still a candidate
    AddLight({kLightPoint, Vector3f(0, 0, -10), 5, 0, kShadowHard, 0});   // too dim: no candidate
    AddLight({kLightRectangle, Vector3f(0, 0, -10), 5, 1, kShadowHard, 0});  // baked only: no candidate
    LightCullingParameters p;
    dynamic_array<uint8_t> flags;
    flags.push_back(7);  // whatever a previous pass left goes
    p.shadowFlags = &flags;
    ActiveLights out;
    Cull(p, Camera(), out);
    // Four of the seven lights are candidates: the spot light (1), the half-strength point light
    // (0), the one without shadows (0) and the one far behind the camera (1). The leading 7 must
    // be gone, so the flags are rebuilt, not appended to.
    const std::vector<uint8_t> expected = {1, 0, 0, 1};
    EXPECT_EQ(expected, std::vector<uint8_t>(flags.begin(), flags.end()));
}
