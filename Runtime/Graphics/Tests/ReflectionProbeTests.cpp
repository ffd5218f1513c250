// Reflection probes: the component's settings, stored form and texture choice;
// the manager's refresh scheduling, render-target pool and probe arrays; the
// culling of probes for a pass and the per-object choice of two probes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/Camera/ReflectionProbe.h"
#include "Runtime/Camera/ReflectionProbeCulling.h"
#include "Runtime/Camera/ReflectionProbes.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/StoredLayoutTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Starts the probe manager on top of the texture device fixture and lets realtime probes run for
// the length of a test. Settings that are changed for a test are saved in the fixture and put back
// in TearDown.
struct ReflectionProbeTest : texturetest::TextureDeviceTest
{
    void SetUp() override
    {
        // The device fixture is set up first and torn down last, so the manager's textures and
        // pooled targets are made and released while the device fixture is up.
        TextureDeviceTest::SetUp();
        ReflectionProbes::Initialize();
        // Realtime probes run only where the quality level allows them.
        if (QualitySettings* quality = GetQualitySettingsIfLoaded())
        {
            // TearDown writes this value back to whichever quality level is current at that time,
            // so a test must not switch levels in between.
            savedRealtime = quality->GetCurrent().realtimeReflectionProbes;
            quality->GetLevelsForWriting()[size_t(quality->GetCurrentIndex())].realtimeReflectionProbes = true;
        }
    }
    void TearDown() override
    {
        if (QualitySettings* quality = GetQualitySettingsIfLoaded())
            quality->GetLevelsForWriting()[size_t(quality->GetCurrentIndex())].realtimeReflectionProbes = savedRealtime;
        // The previous render settings go back only if SetBounces replaced them; otherwise the
        // null in previousRenderSettings would wipe out the manager's instance.
        if (renderSettingsSet)
            SetManagerInstance(kRenderSettings, previousRenderSettings);
        // The shared probe camera and pooled targets do not outlive the test.
        if (Object* camera = Object::IDToPointer(Manager().GetProbeCameraInstanceID()))
            DestroyObjectImmediate(&static_cast<Camera*>(camera)->GetGameObject());
        // The forced release drops pool entries marked available. A test that takes render data by
        // hand therefore has to mark it available again before it ends.
        Manager().ReleaseUnusedRenderData(true);
        TextureDeviceTest::TearDown();
    }
    // The probe sits on a GameObject with a Transform, which is what gets it enabled in the
    // manager. Tests that need a probe unknown to the manager call Make<ReflectionProbe>()
    // instead. The object's ID goes into created, so the object is tracked for the test's cleanup.
    ReflectionProbe& MakeProbe(const char* name = "Probe")
    {
        const char* components[] = {"Transform", "ReflectionProbe"};
        GameObject& go = CreateGameObject(name, components, 2);
        created.push_back(go.GetInstanceID());
        return *go.QueryComponent<ReflectionProbe>();
    }
    ReflectionProbe& MakeRealtimeProbe(int32_t refresh, int32_t slicing, const char* name = "Realtime")
    {
        ReflectionProbe& probe = MakeProbe(name);
        probe.m_Mode = kReflectionProbeRealtime;
        probe.m_RefreshMode = refresh;
        probe.m_TimeSlicingMode = slicing;
        // 16 is the smallest size CreateProbeTexture accepts without clamping, so renders stay
        // small and log no resolution warning.
        probe.m_Resolution = 16;
        return probe;
    }
    // The first call swaps in fresh render settings and remembers the old ones; later calls just
    // change the count. The guard keeps a second call from saving the test's own settings as the
    // previous ones.
    void SetBounces(int32_t bounces)
    {
        if (!renderSettingsSet)
        {
            previousRenderSettings = ManagerInstanceAtOrNull(kRenderSettings);
            SetManagerInstance(kRenderSettings, Make<RenderSettings>());
            renderSettingsSet = true;
        }
        GetRenderSettings()->m_ReflectionBounces = bounces;
    }
    static ReflectionProbes& Manager() { return GetReflectionProbes(); }

    bool savedRealtime = false;
    bool renderSettingsSet = false;
    Object* previousRenderSettings = nullptr;
};

// A probe as version 1 stored it: the intensity was linear.
struct OldProbe
{
    float intensity = 1.0f;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The version is declared only for transfer types that have DeclareVersion, so one
        // Transfer body compiles for the others too.
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(1);
        // The stored name has to match the current component's field, or the upgrade would find no
        // intensity to convert.
        transfer.Transfer(intensity, "m_IntensityMultiplier");
    }
};

// The last three arguments are half sizes: Box(0, 0, 0, 1, 1, 1) runs from -1 to 1 on each axis
// and has a volume of 8.
AABB Box(float x, float y, float z, float ex, float ey, float ez)
{
    return AABB(Vector3f(x, y, z), Vector3f(ex, ey, ez));
}

// The texture ID doubles as the probe's label: the selection tests read it back from the output to
// tell which probe was chosen.
VisibleReflectionProbe ProbeAt(const AABB& bounds, int32_t importance, int32_t textureID, bool boxProjection = false)
{
    VisibleReflectionProbe p;
    p.bounds = bounds;
    p.probeData.importance = importance;
    p.probeData.textureID = textureID;
    p.probeData.boxProjection = boxProjection ? 1 : 0;
    p.isVisible = 1;
    return p;
}

// The IDs 900 and 901 and the factor 0.25 differ from those of the probes in the node test, so a
// fallback to the defaults can't be mistaken for a chosen probe.
PerObjectReflectionProbeData Defaults()
{
    PerObjectReflectionProbeData d;
    d.entries[0].textureID = 900;
    d.entries[1].textureID = 901;
    d.blendFactor = 0.25f;
    return d;
}

// The usage sits in the node's flags from bit 13 up: usage 1 becomes 8192 and usage 3 becomes
// 24576.
uint32_t UsageFlags(int usage) { return uint32_t(usage) << 13; }
}

// Each row breaks one rule, or keeps them, and then looks at what CheckConsistency left. The far
// plane must lie beyond the near plane: with both at 2 it moves to 2.00001, a gap a float can
// still hold at that size. NaN has its own row because it compares false with everything, so a
// plain "below 0" test would let it through.
TEST_F(ReflectionProbeTest, ValidationClampsSettingsTable)
{
    struct Case
    {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers and the table
        // needs no other storage.
        void (*change)(ReflectionProbe&);
        bool (*check)(const ReflectionProbe&);
    } cases[] = {
        {"resolution below 2", [](ReflectionProbe& p) { p.m_Resolution = 1; },
            [](const ReflectionProbe& p) { return p.m_Resolution == 2; }},
        {"near plane at 0", [](ReflectionProbe& p) { p.m_NearClip = 0.0f; },
            [](const ReflectionProbe& p) { return p.m_NearClip == 0.01f; }},
        {"far equal to near", [](ReflectionProbe& p) { p.m_NearClip = 2.0f; p.m_FarClip = 2.0f; },
            [](const ReflectionProbe& p) { return p.m_FarClip == 2.0f + 0.00001f; }},
        {"negative amounts", [](ReflectionProbe& p) { p.m_IntensityMultiplier = -1; p.m_BlendDistance = -2; p.m_Importance = -3; p.m_ShadowDistance = -4; },
            [](const ReflectionProbe& p) { return p.m_IntensityMultiplier == 0 && p.m_BlendDistance == 0 && p.m_Importance == 0 && p.m_ShadowDistance == 0; }},
        {"NaN intensity", [](ReflectionProbe& p) { p.m_IntensityMultiplier = std::numeric_limits<float>::quiet_NaN(); },
            [](const ReflectionProbe& p) { return p.m_IntensityMultiplier == 0; }},
        {"update frequency below 0", [](ReflectionProbe& p) { p.m_UpdateFrequency = -5; },
            [](const ReflectionProbe& p) { return p.m_UpdateFrequency == 0; }},
        {"valid settings stay", [](ReflectionProbe& p) { p.m_Resolution = 64; p.m_NearClip = 0.5f; p.m_FarClip = 30; },
            [](const ReflectionProbe& p) { return p.m_Resolution == 64 && p.m_NearClip == 0.5f && p.m_FarClip == 30; }},
    };
    for (const Case& c : cases)
    {
        // A fresh probe for each row keeps one row's change from reaching the next.
        ReflectionProbe* probe = Make<ReflectionProbe>();
        c.change(*probe);
        probe->CheckConsistency();
        EXPECT_TRUE(c.check(*probe)) << c.name;
    }
}

TEST_F(ReflectionProbeTest, CustomProbeDropsATextureThatIsNotACube)
{
    ReflectionProbe& probe = MakeProbe("Custom");
    probe.m_Mode = kReflectionProbeCustom;
    Texture2D* flat = Make<Texture2D>();
    // The texture gets real pixel storage, so it is turned down for its shape and not for being
    // empty.
    ASSERT_TRUE(flat->CreatePixelStorage(8, 8, kTexFormatRGBA32, 0, 1, 1));
    probe.m_CustomBakedTexture = PPtr<Texture>(flat);
    ClearLogMessagesOnce();
    gameobject_test::LogCapture log;
    // Validation clears the reference to ID 0 and logs a message that carries the probe's name,
    // which is why the probe is made with the name "Custom".
    probe.CheckConsistency();
    EXPECT_EQ(0, probe.m_CustomBakedTexture.GetInstanceID());
    EXPECT_TRUE(log.Contains("Cannot assign a custom reflection texture to Reflection Probe \"Custom\". The Texture "
                             "Shape of the source texture must be \"Cube\"."));

    Cubemap* cube = Make<Cubemap>();
    probe.m_CustomBakedTexture = PPtr<Texture>(cube);
    // The same check leaves a cubemap alone, and in custom mode GetTexture then returns it.
    probe.CheckConsistency();
    EXPECT_EQ(cube->GetInstanceID(), probe.m_CustomBakedTexture.GetInstanceID());
    EXPECT_EQ(cube->GetInstanceID(), probe.GetTexture());
}

TEST_F(ReflectionProbeTest, StoredFormRoundTripsAndUpgradesVersionOneIntensity)
{
    ReflectionProbe* probe = Make<ReflectionProbe>();
    probe->m_Mode = kReflectionProbeRealtime;
    probe->m_RefreshMode = 2;
    probe->m_TimeSlicingMode = 1;
    probe->m_Resolution = 256;
    probe->m_Importance = 7;
    probe->m_BoxSize = Vector3f(1, 2, 3);
    probe->m_BoxOffset = Vector3f(4, 5, 6);
    probe->m_CullingMask = 0x30;
    probe->m_BackGroundColor = ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f);
    probe->m_IntensityMultiplier = 0.5f;
    probe->m_BoxProjection = true;
    probe->m_HDR = false;
    Cubemap* cube = Make<Cubemap>();
    probe->m_BakedTexture = PPtr<Texture>(cube);
    // The probe is written in the current layout and read into a second object, so the checks
    // below see what went through the bytes and not leftovers of the first probe.
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(*probe);
    ReflectionProbe* copy = Make<ReflectionProbe>();
    texturetest::ReadStored(*copy, bytes.data(), bytes.size());
    EXPECT_EQ(kReflectionProbeRealtime, copy->m_Mode);
    EXPECT_EQ(2, copy->m_RefreshMode);
    EXPECT_EQ(1, copy->m_TimeSlicingMode);
    EXPECT_EQ(256, copy->m_Resolution);
    EXPECT_EQ(7, copy->m_Importance);
    EXPECT_EQ(Vector3f(1, 2, 3), copy->m_BoxSize);
    EXPECT_EQ(Vector3f(4, 5, 6), copy->m_BoxOffset);
    EXPECT_EQ(0x30u, copy->m_CullingMask);
    EXPECT_EQ(0.4f, copy->m_BackGroundColor.a);
    EXPECT_EQ(0.5f, copy->m_IntensityMultiplier);  // the current version keeps it
    EXPECT_TRUE(copy->m_BoxProjection);
    EXPECT_FALSE(copy->m_HDR);
    EXPECT_EQ(cube->GetInstanceID(), copy->m_BakedTexture.GetInstanceID());

    // Version one intensities are linear and are upgraded to gamma space. 0.5 gives 1.055 *
    // 0.5^(1/2.4) - 0.055 = 0.7353569; 0.001 lies on the straight part near zero and is multiplied
    // by 12.92; 4 lies above 1 and uses the power 1/2.2, giving 1.8778618. 0 and 1 stay as they
    // are.
    const struct
    {
        float stored;
        float expected;
    } versionOne[] = {{1.0f, 1.0f}, {0.5f, 0.7353569f}, {0.0f, 0.0f}, {0.001f, 0.01292f}, {4.0f, 1.8778618f}};
    for (const auto& c : versionOne)
    {
        OldProbe old;
        old.intensity = c.stored;
        ReflectionProbe* upgraded = Make<ReflectionProbe>();
        // The old layout is read under the current component's type name, so the version it
        // declares is what starts the conversion.
        storedlayouttest::ReadOldLayout(old, "ReflectionProbe", *upgraded);
        EXPECT_NEAR(c.expected, upgraded->m_IntensityMultiplier, 1e-4f) << c.stored;
    }
}

// Loads 300 damaged copies of one stored probe. Whatever the bytes hold, CheckConsistency has to
// bring the fields back into the ranges that the rest of the probe code relies on.
TEST_F(ReflectionProbeTest, DamagedStoredProbesLoadWithoutHarm)
{
    ReflectionProbe* probe = Make<ReflectionProbe>();
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(*probe);
    TypeTree tree;
    {
        // The type tree is built once from the undamaged probe and passed to each read, so the
        // damage lies in the data and not in the layout description.
        TypeTreeBuilder builder(tree, kPerformObjectCopy);
        probe->BuildTypeTree(builder);
    }
    // The fixed seed makes the rounds repeat, so a failing round can be run again with the same
    // damage.
    std::mt19937 random(132);
    for (int round = 0; round < 300; ++round)
    {
        const dynamic_array<uint8_t> damaged = texturetest::DamageStored(bytes, round, random);
        ReflectionProbe* loaded = Make<ReflectionProbe>();
        storedlayouttest::ReadStoredByRound(uint32_t(round), *loaded, damaged.data(), damaged.size(), tree);
        loaded->CheckConsistency();
        EXPECT_GE(loaded->m_Resolution, 2);
        EXPECT_FALSE(loaded->m_IntensityMultiplier < 0.0f);
        // The comparison is strict: equal planes would give the capture a depth range of zero.
        EXPECT_GT(loaded->m_FarClip, loaded->m_NearClip);
        // This probe was not made on a GameObject, so GetWorldBounds also has to give a finite box
        // without a Transform.
        const AABB bounds = loaded->GetWorldBounds();
        EXPECT_TRUE(std::isfinite(bounds.m_Extent.x));
    }
}

// Walks through the order in which GetTexture chooses. In realtime mode the target texture comes
// first, then the probe's own texture once it is marked valid, then the baked one.
TEST_F(ReflectionProbeTest, TextureFollowsTheModeAndTheRealtimeState)
{
    ReflectionProbe& probe = MakeProbe();
    Cubemap* baked = Make<Cubemap>();
    Cubemap* target = Make<Cubemap>();
    // Made with Produce and not with the fixture's Make because the probe takes it over:
    // LeaveUpdateManagers destroys it at the end of the test.
    RenderTexture* realtime = Object::Produce<RenderTexture>();
    realtime->Reset();
    // The ID is kept because the pointer is dangling once the probe has destroyed the texture;
    // looking up the ID is the way to check that it is gone.
    const int32_t realtimeID = realtime->GetInstanceID();
    probe.m_BakedTexture = PPtr<Texture>(baked);
    EXPECT_EQ(baked->GetInstanceID(), probe.GetTexture());

    probe.m_Mode = kReflectionProbeRealtime;
    EXPECT_EQ(baked->GetInstanceID(), probe.GetTexture()) << "never rendered: the baked texture";
    probe.realtimeTexture = realtime;
    EXPECT_EQ(baked->GetInstanceID(), probe.GetTexture()) << "not completed yet";
    // Holding a texture is not enough. Until this flag is set GetTexture returns the baked one, so
    // a half-rendered cube is not shown.
    probe.realtimeTextureValid = 1;
    EXPECT_EQ(realtime->GetInstanceID(), probe.GetTexture());
    // The target wins although the realtime texture is valid at this point.
    probe.targetTexture = PPtr<Texture>(target);
    EXPECT_EQ(target->GetInstanceID(), probe.GetTexture());

    // A mode outside the known ones gives ID 0 and an error in the log instead of falling back to
    // the baked texture.
    probe.m_Mode = 7;
    gameobject_test::LogCapture log;
    EXPECT_EQ(0, probe.GetTexture());
    EXPECT_TRUE(log.Contains("Unknown probe mode: 7"));
    probe.m_Mode = kReflectionProbeBaked;
    // Leaving the manager destroys the probe's own realtime texture.
    probe.LeaveUpdateManagers();
    EXPECT_EQ(nullptr, probe.realtimeTexture);
    EXPECT_EQ(nullptr, Object::IDToPointer(realtimeID));
}

TEST_F(ReflectionProbeTest, BoxOffsetStaysInWorldAxes)
{
    ReflectionProbe& probe = MakeProbe();
    Transform& t = *probe.GetGameObject().QueryTransform();
    t.SetPosition(Vector3f(1, 2, 3));
    // A quarter turn about y would carry the offset (1, 0, 0) to (0, 0, -1), and the scale would
    // double it. The expected centre is simply (1, 2, 3) + (1, 0, 0) = (2, 2, 3), so neither is
    // applied.
    t.SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707964f));
    t.SetLocalScale(Vector3f(2, 2, 2));
    probe.m_BoxOffset = Vector3f(1, 0, 0);
    // The extent is half the absolute size, untouched by the scale of 2: (-4, 2, 6) gives (2, 1,
    // 3). A negative size must not turn the box inside out.
    probe.m_BoxSize = Vector3f(-4, 2, 6);
    const AABB bounds = probe.GetWorldBounds();
    EXPECT_NEAR(2.0f, bounds.m_Center.x, 1e-5f);
    EXPECT_NEAR(2.0f, bounds.m_Center.y, 1e-5f);
    EXPECT_NEAR(3.0f, bounds.m_Center.z, 1e-5f);
    EXPECT_EQ(Vector3f(2, 1, 3), bounds.m_Extent);
}

// Counts the updates a refresh needs in each slicing mode. With all faces at once it is three
// requests served one per update; with single faces it takes eight updates; without slicing it is
// one request in a separate queue, finished in one update.
TEST_F(ReflectionProbeTest, TimeSlicedRefreshTakesEightUpdatesAndAllStepsOne)
{
    ReflectionProbe& sliced = MakeRealtimeProbe(kReflectionProbeRefreshViaScripting, kReflectionProbeIndividualFaces, "Sliced");
    // Checked first because a request for a disabled probe is ignored, and the loop below would
    // then have nothing to count.
    ASSERT_TRUE(Manager().IsEnabled(sliced));
    Manager().RequestRefresh(sliced, sliced.m_TimeSlicingMode, 0, false);
    EXPECT_TRUE(sliced.refreshInProgress);
    int updates = 0;
    bool lastStepSeen = false;
    // The limit of 20 ends the loop if a refresh never finishes; the count check then fails
    // instead of the test hanging.
    while (sliced.refreshInProgress && updates < 20)
    {
        // Overwritten in each round, so after the loop it holds the result of the update that
        // finished the refresh.
        lastStepSeen = Manager().Update();
        ++updates;
    }
    EXPECT_EQ(8, updates);
    EXPECT_TRUE(lastStepSeen) << "the update that finished reports its last filtering step";
    EXPECT_TRUE(Manager().GetTimeSlicedRequests().empty());

    ReflectionProbe& atOnce = MakeRealtimeProbe(kReflectionProbeRefreshViaScripting, kReflectionProbeAllFacesAtOnce, "AtOnce");
    Manager().RequestRefresh(atOnce, atOnce.m_TimeSlicingMode, 0, false);
    updates = 0;
    while (atOnce.refreshInProgress && updates < 20)
    {
        Manager().Update();
        ++updates;
    }
    EXPECT_EQ(3, updates);

    ReflectionProbe& whole = MakeRealtimeProbe(kReflectionProbeRefreshViaScripting, kReflectionProbeNoTimeSlicing, "Whole");
    // Unsliced work goes to the immediate queue, which one Update empties.
    Manager().RequestRefresh(whole, whole.m_TimeSlicingMode, 0, false);
    EXPECT_EQ(1u, Manager().GetImmediateRequests().size());
    Manager().Update();
    EXPECT_FALSE(whole.refreshInProgress);
    EXPECT_TRUE(Manager().GetImmediateRequests().empty());
}

TEST_F(ReflectionProbeTest, RequestsWhileRefreshingAndDuplicatesAreRefused)
{
    ReflectionProbe& probe = MakeRealtimeProbe(kReflectionProbeRefreshViaScripting, kReflectionProbeAllFacesAtOnce);
    const int32_t first = Manager().RequestRefresh(probe, probe.m_TimeSlicingMode, 0, false);
    EXPECT_EQ(3u, Manager().GetTimeSlicedRequests().size());
    // A made-up ID is planted so that the next call shows where its result comes from: a refused
    // request returns the renderId already on the probe and queues nothing.
    probe.renderId = 1234;
    EXPECT_EQ(1234, Manager().RequestRefresh(probe, probe.m_TimeSlicingMode, 0, false)) << "still refreshing";
    EXPECT_EQ(3u, Manager().GetTimeSlicedRequests().size());
    // A forced request skips the check for a running refresh. It returns what the first call
    // returned, and its three steps join the three already waiting, which makes six.
    EXPECT_EQ(first, Manager().RequestRefresh(probe, probe.m_TimeSlicingMode, 0, true)) << "forced";
    EXPECT_EQ(6u, Manager().GetTimeSlicedRequests().size());

    Manager().ScheduleRequest(ReflectionProbeRequest::kAllSteps, probe, 63);
    // The second request has the same kind, probe and last argument as the first, so the queue
    // keeps one entry.
    Manager().ScheduleRequest(ReflectionProbeRequest::kAllSteps, probe, 63);
    EXPECT_EQ(1u, Manager().GetImmediateRequests().size());

    // A disabled probe's requests are dropped with a warning.
    ReflectionProbe* loose = Make<ReflectionProbe>();
    gameobject_test::LogCapture log;
    Manager().RequestRefresh(*loose, 0, 0, false);
    EXPECT_TRUE(log.Contains("Attempting to update a disabled Reflection Probe. Action will be ignored."));
    EXPECT_EQ(6u, Manager().GetTimeSlicedRequests().size());
}

TEST_F(ReflectionProbeTest, RemovingAProbeDropsOnlyItsRequests)
{
    ReflectionProbe& a = MakeRealtimeProbe(kReflectionProbeRefreshViaScripting, kReflectionProbeAllFacesAtOnce, "A");
    ReflectionProbe& b = MakeRealtimeProbe(kReflectionProbeRefreshViaScripting, kReflectionProbeAllFacesAtOnce, "B");
    Manager().RequestRefresh(a, 0, 0, false);
    Manager().RequestRefresh(b, 0, 0, false);
    // The forced request puts A's steps on both sides of B's: A, A, A, B, B, B, A, A, A. Removal
    // therefore has to take entries from the front and the back of the queue, not just one block.
    Manager().RequestRefresh(a, 0, 0, true);
    // Deactivating the object takes the probe out of the manager. Its dataIndex becomes -1, and no
    // request may keep a pointer to it.
    a.GetGameObject().Deactivate(0);
    EXPECT_FALSE(Manager().IsEnabled(a));
    EXPECT_EQ(-1, a.dataIndex);
    const std::deque<ReflectionProbeRequest>& left = Manager().GetTimeSlicedRequests();
    ASSERT_EQ(3u, left.size());
    // B's three steps must stay in their order, because the later ones work on what the earlier
    // ones rendered.
    const int32_t kinds[] = {0, 1, 2};
    for (size_t i = 0; i < left.size(); ++i)
    {
        EXPECT_EQ(&b, left[i].probe);
        EXPECT_EQ(kinds[i], left[i].kind);
    }
}

TEST_F(ReflectionProbeTest, EveryFrameProbesAndBounces)
{
    // Slicing 0: a new refresh only once the previous one is done.
    ReflectionProbe& every = MakeRealtimeProbe(kReflectionProbeRefreshEveryFrame, kReflectionProbeAllFacesAtOnce, "Every");
    // One Update both queues the refresh and runs its first step, so two of the three requests are
    // left.
    Manager().Update();
    EXPECT_EQ(2u, Manager().GetTimeSlicedRequests().size());
    Manager().Update();
    Manager().Update();
    EXPECT_FALSE(every.refreshInProgress);
    // The two updates before this one finished the first refresh; this one queues three new steps
    // and runs the first of them, leaving two again.
    Manager().Update();
    EXPECT_EQ(2u, Manager().GetTimeSlicedRequests().size()) << "a fresh refresh started";
    // Deactivated so that its requests in each update do not mix with those of the next probe.
    every.GetGameObject().Deactivate(0);

    // Slicing 2: a whole refresh in every update.
    ReflectionProbe& whole = MakeRealtimeProbe(kReflectionProbeRefreshEveryFrame, kReflectionProbeNoTimeSlicing, "Whole");
    for (int i = 0; i < 3; ++i)
    {
        // The refresh is queued and finished within the same Update, so the probe is idle and the
        // queue empty after each round.
        Manager().Update();
        EXPECT_FALSE(whole.refreshInProgress);
        EXPECT_TRUE(Manager().GetImmediateRequests().empty());
    }
    whole.GetGameObject().Deactivate(0);

    // No bounces render nothing, but the request is over: the probe may ask again.
    SetBounces(0);
    // This probe refreshes on request, so Update queues nothing by itself and the queue length
    // shows what the two requests did.
    ReflectionProbe& none = MakeRealtimeProbe(kReflectionProbeRefreshViaScripting, kReflectionProbeNoTimeSlicing, "None");
    Manager().RequestRefresh(none, none.m_TimeSlicingMode, 0, false);
    Manager().Update();
    EXPECT_FALSE(none.refreshInProgress);
    // Nothing was rendered, so the texture must not be marked valid even though the request has
    // ended.
    EXPECT_FALSE(none.realtimeTextureValid);
    Manager().RequestRefresh(none, none.m_TimeSlicingMode, 0, false);
    EXPECT_EQ(1u, Manager().GetImmediateRequests().size());
}

TEST_F(ReflectionProbeTest, FailedFilteringLeavesTheTextureInvalid)
{
    // The recording device has no cube filter shaders: the filtering fails.
    ReflectionProbe& probe = MakeRealtimeProbe(kReflectionProbeRefreshViaScripting, kReflectionProbeNoTimeSlicing);
    // A baked texture is set so that the fallback can be seen: with the realtime texture invalid,
    // GetTexture returns this one.
    Cubemap* baked = Make<Cubemap>();
    probe.m_BakedTexture = PPtr<Texture>(baked);
    Manager().RequestRefresh(probe, probe.m_TimeSlicingMode, 0, false);
    Manager().Update();
    EXPECT_FALSE(probe.refreshInProgress);
    EXPECT_FALSE(probe.realtimeTextureValid);
    EXPECT_EQ(baked->GetInstanceID(), probe.GetTexture());
    // The render data went back to the pool.
    ASSERT_FALSE(Manager().GetRenderDataPool().empty());
    // The probe must drop its pointer when the entry goes back, since another probe with the same
    // key may take the entry next.
    EXPECT_EQ(nullptr, probe.renderData);
}

// Pool entries are found by a key made from the probe's target shape. Probes with equal keys can
// use the same entry one after the other, but not at the same time.
TEST_F(ReflectionProbeTest, PoolKeysShareTargetsOfTheSameShape)
{
    ReflectionProbe& a = MakeRealtimeProbe(2, 0, "A");
    ReflectionProbe& b = MakeRealtimeProbe(2, 0, "B");
    ReflectionProbe& c = MakeRealtimeProbe(2, 0, "C");
    c.m_Resolution = 32;
    EXPECT_EQ(Manager().ComputeRenderDataKey(a), Manager().ComputeRenderDataKey(b));
    EXPECT_NE(Manager().ComputeRenderDataKey(a), Manager().ComputeRenderDataKey(c));
    // The resolution goes back to 16 first, so the type is the only thing that differs in the next
    // comparison.
    c.m_Resolution = 16;
    c.m_Type = 1;
    EXPECT_NE(Manager().ComputeRenderDataKey(a), Manager().ComputeRenderDataKey(c));

    ReflectionProbeRenderData* first = Manager().AcquireRenderData(a);
    ReflectionProbeRenderData* second = Manager().AcquireRenderData(b);
    EXPECT_NE(first, second) << "a taken entry is not shared";
    // An entry is handed back by hand in two steps: mark it available, and clear the probe's
    // pointer to it.
    first->available = 1;
    a.renderData = nullptr;
    // The entry is taken for whichever probe holds none. As b still has the second entry, a asks
    // again and gets the first one back.
    ReflectionProbeRenderData* reused = Manager().AcquireRenderData(b.renderData == second ? a : b);
    EXPECT_EQ(first, reused);
    second->available = 1;
    b.renderData = nullptr;
    // The second entry is free and is dropped here. The reused one is still taken by a and has to
    // survive a forced release.
    Manager().ReleaseUnusedRenderData(true);
    for (ReflectionProbeRenderData* data : Manager().GetRenderDataPool())
        EXPECT_FALSE(data->available);
    // The last entry is handed back as well, so the final release leaves nothing of this test in
    // the pool.
    reused->available = 1;
    a.renderData = nullptr;
    Manager().ReleaseUnusedRenderData(true);
}

TEST_F(ReflectionProbeTest, ProbeTexturesClampTheirResolution)
{
    // Sizes are held between 16 and 2048, with a warning at each end: 8 becomes 16, 4096 becomes
    // 2048, and 64 passes silently.
    const struct
    {
        int32_t resolution;
        int32_t size;
        const char* warning;
    } cases[] = {{8, 16, "The minimum cubemap resolution is 16. The Reflection Probe 'Sized' will use this resolution"},
        {4096, 2048, "The maximum cubemap resolution is 2048. The Reflection Probe 'Sized' will use this resolution"},
        {64, 64, nullptr}};
    for (const auto& c : cases)
    {
        ReflectionProbe& probe = MakeProbe("Sized");
        // Set on the field without CheckConsistency, which accepts sizes down to 2; the limits
        // seen here are applied by CreateProbeTexture itself.
        probe.m_Resolution = c.resolution;
        gameobject_test::LogCapture log;
        RenderTexture* texture = Manager().CreateProbeTexture(probe, false);
        // The caller owns the new texture, so it is added to the objects the fixture tracks.
        created.push_back(texture->GetInstanceID());
        EXPECT_EQ(c.size, texture->GetDataWidth());
        EXPECT_EQ(kTexDimCube, texture->GetDimension());
        if (c.warning != nullptr)
            EXPECT_TRUE(log.Contains(c.warning)) << c.resolution;
        else
            EXPECT_FALSE(log.Contains("cubemap resolution")) << c.resolution;
    }
}

TEST_F(ReflectionProbeTest, ProbeArraysHoldCubeProbesAndTheSky)
{
    ReflectionProbe& cube = MakeProbe("Cube");
    ReflectionProbe& card = MakeProbe("Card");
    card.m_Type = 1;
    cube.GetGameObject().QueryTransform()->SetPosition(Vector3f(5, 0, 0));
    cube.m_BoxSize = Vector3f(2, 4, 6);
    cube.m_Importance = 3;
    // The arrays are rebuilt from the components, so changes to position, size or importance have
    // to come before this call to show up below.
    Manager().RebuildProbeData();
    ASSERT_EQ(1u, Manager().GetProbeData().size());
    EXPECT_EQ(0, cube.dataIndex);
    // Both probes report index 0, so an index of 0 alone does not prove that a probe has an entry;
    // the type has to be looked at too.
    EXPECT_EQ(0, card.dataIndex) << "a non-cube probe gets index 0 and no entry";
    const AABB& bounds = Manager().GetProbeBounds()[0];
    EXPECT_EQ(Vector3f(5, 0, 0), bounds.m_Center);
    // The bounds hold half of the box size (2, 4, 6).
    EXPECT_EQ(Vector3f(1, 2, 3), bounds.m_Extent);
    const ReflectionProbeData& data = Manager().GetProbeData()[0];
    EXPECT_EQ(3, data.importance);
    EXPECT_EQ(cube.GetInstanceID(), data.probeInstanceID);
    EXPECT_EQ(0, data.textureInstanceID) << "no texture: the built-in default";
    EXPECT_EQ(Vector3f(5, 0, 0), data.localToWorld.GetPosition());
    EXPECT_EQ(-1, data.cullingMask);
    EXPECT_NE(0u, data.sceneCullingMask);

    // The second argument ends up in the x component of the default probe's decode values. It is
    // set back to 1 at the end because the manager is shared and the value would stay for later
    // users.
    Manager().SetDefaultReflection(0, 2.0f);
    EXPECT_EQ(2.0f, Manager().GetDefaultProbeData().hdrDecode.x);
    Manager().SetDefaultReflection(0, 1.0f);
}

TEST_F(ReflectionProbeTest, CaptureBackgroundIsRoundedToBytesWithFullAlpha)
{
    // Colours go to the nearest of 255 steps: 0.5 * 255 = 127.5 becomes 128, and 0.25 * 255 =
    // 63.75 becomes 64. The alpha of 0.3 is replaced by 1.
    const ColorRGBAf c = ReflectionProbeCaptureBackground(ColorRGBAf(0.5f, 0.25f, 1.0f, 0.3f));
    EXPECT_FLOAT_EQ(128.0f / 255.0f, c.r);
    EXPECT_FLOAT_EQ(64.0f / 255.0f, c.g);
    EXPECT_FLOAT_EQ(1.0f, c.b);
    EXPECT_FLOAT_EQ(1.0f, c.a);
}

TEST_F(ReflectionProbeTest, CullingListsEveryScenedProbeWithItsVisibility)
{
    ReflectionProbe& inside = MakeProbe("Inside");
    ReflectionProbe& outside = MakeProbe("Outside");
    inside.GetGameObject().QueryTransform()->SetPosition(Vector3f(0, 0, 0));
    outside.GetGameObject().QueryTransform()->SetPosition(Vector3f(100, 0, 0));
    // Culling works on the manager's arrays and not on the components, so the new positions count
    // only after a rebuild; it also sets the dataIndex used below.
    Manager().RebuildProbeData();

    // A box view of [-10, 10] on every axis.
    SceneCullingParameters params;
    const Vector3f normals[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // The normals point inward, and a point is inside a plane while normal * point + 10 is not
    // negative. The probe at x = 100 gives -100 + 10 = -90 against (-1, 0, 0) and is culled by
    // that plane.
    for (int i = 0; i < 6; ++i)
        params.cullingPlanes[i] = Plane(normals[i], 10.0f);
    params.cullingPlaneCount = 6;
    const int32_t candidates[] = {0, 1};
    int32_t visibleIndices[2] = {-1, -1};
    int32_t visibleCount = -1;
    JobFence fence;
    // The job writes visibleIndices and visibleCount, so both must stay alive and unread until the
    // fence completes.
    ScheduleReflectionProbeCulling(fence, params, Manager(), candidates, 2, visibleIndices, &visibleCount);
    CompleteJobFence(fence);
    ASSERT_EQ(1, visibleCount);
    dynamic_array<VisibleReflectionProbe> visible(kMemTempAlloc);
    // Each candidate gets a record, and visibleIndices only decides its isVisible flag: two
    // records come out although one probe was visible.
    BuildVisibleReflectionProbes(visible, Manager(), candidates, 2, visibleIndices, visibleCount);
    ASSERT_EQ(2u, visible.size());
    const int64_t insideIndex = inside.dataIndex;
    // Records are matched by probeIndex, so the check does not depend on their order.
    for (const VisibleReflectionProbe& v : visible)
        EXPECT_EQ(v.probeIndex == insideIndex, v.isVisible != 0) << v.probeIndex;

    // No candidate: no job and an empty list.
    visibleCount = -1;
    ScheduleReflectionProbeCulling(fence, params, Manager(), candidates, 0, visibleIndices, &visibleCount);
    CompleteJobFence(fence);
    // The count is not written when there are no candidates. A caller must set it beforehand or
    // skip reading it.
    EXPECT_EQ(-1, visibleCount);
}

TEST_F(ReflectionProbeTest, AnchorsAreSharedAndPinRenderersToTheirProbe)
{
    ReflectionProbeAnchorManager& anchors = *GetReflectionProbeAnchorManagerPtr();
    ReflectionProbe& probe = MakeProbe("Anchor");
    Transform& t = *probe.GetGameObject().QueryTransform();
    t.SetPosition(Vector3f(3, 4, 5));
    const int32_t id = t.GetInstanceID();
    anchors.AddAnchor(id);
    // The second add of the same ID raises the count of the one record, so it takes two removals
    // to drop it.
    anchors.AddAnchor(id);
    ASSERT_NE(nullptr, anchors.FindRecord(id));
    EXPECT_EQ(2, anchors.FindRecord(id)->refCount);
    anchors.RemoveAnchor(id);
    ASSERT_NE(nullptr, anchors.FindRecord(id));
    EXPECT_EQ(Vector3f(3, 4, 5), anchors.GetAnchorPosition(t));

    // A registered cube probe on the anchor pins the renderer and keeps its bounds.
    Manager().RebuildProbeData();
    // Importance is changed after the rebuild, yet 9 is expected below: it comes from the
    // component and not from the rebuilt arrays.
    probe.m_Importance = 9;
    const AABB bounds = Box(0, 0, 0, 1, 1, 1);
    AABB out;
    int16_t index = 0, value = 0;
    // With a probe on the anchor, the node's own bounds come back unchanged, together with the
    // probe's index and importance.
    EXPECT_EQ(&probe, anchors.GetProbeAnchorBounds(&t, bounds, out, index, value));
    EXPECT_EQ(bounds, out);
    EXPECT_EQ(int16_t(probe.dataIndex), index);
    EXPECT_EQ(9, value);
    // Without a probe the bounds move to the anchor.
    probe.GetGameObject().Deactivate(0);
    // Without an enabled probe the result is null and the index -1, and the box is centred on the
    // anchor at (3, 4, 5), so probes are then chosen by where the anchor stands.
    EXPECT_EQ(nullptr, anchors.GetProbeAnchorBounds(&t, bounds, out, index, value));
    EXPECT_EQ(Vector3f(3, 4, 5), out.m_Center);
    EXPECT_EQ(-1, index);
    anchors.RemoveAnchor(id);
    EXPECT_EQ(nullptr, anchors.FindRecord(id));

    // An anchor that resolves to nothing waits; its last user takes it out of the wait list.
    const int32_t missing = 987654321;
    // The ID belongs to no object, so the anchor is marked dirty. Update can't resolve it and has
    // to leave it waiting instead of dropping it.
    anchors.AddAnchor(missing);
    EXPECT_TRUE(anchors.IsDirty(missing));
    anchors.Update();
    EXPECT_TRUE(anchors.IsDirty(missing));
    anchors.RemoveAnchor(missing);
    EXPECT_FALSE(anchors.IsDirty(missing));
    EXPECT_EQ(nullptr, anchors.FindRecord(missing));
}

TEST(ReflectionProbeSelection, OverlapAndBlendTable)
{
    const AABB node = Box(0, 0, 0, 1, 1, 1);  // volume 8
    // The node lies wholly inside the bigger box, so the overlap is its own volume, 2 * 2 * 2 = 8.
    EXPECT_FLOAT_EQ(8.0f, ReflectionProbeOverlapVolume(node, Box(0, 0, 0, 5, 5, 5)));
    // Boxes that merely touch have an overlap of zero but get a tiny positive value, while a real
    // miss gives -1. The sign alone then tells whether a probe counts.
    EXPECT_FLOAT_EQ(0.00001f, ReflectionProbeOverlapVolume(node, Box(2, 0, 0, 1, 1, 1))) << "touching";
    EXPECT_EQ(-1.0f, ReflectionProbeOverlapVolume(node, Box(3, 0, 0, 1, 1, 1)));

    // With one probe, usage 1 takes it whole, while usage 2 gives it the part of the node it
    // covers, 4 / 8 = 0.5. In the two-probe rows the weights add up to the node's volume of 8, so
    // the first probe's share is 2 / 8 = 0.25 or 6 / 8 = 0.75.
    const struct
    {
        const char* name;
        int32_t i0, i1;
        AABB b0, b1;
        int32_t usage;
        float w0, w1, expected;
    } cases[] = {
        {"single probe, usage 1", 1, -1, Box(0, 0, 0, 1, 1, 1), AABB(), 1, 4, 0, 1.0f},
        {"single probe, usage 2, half the node", 1, -1, Box(0, 0, 0, 1, 1, 1), AABB(), 2, 4, 0, 0.5f},
        {"more important first", 2, 1, Box(0, 0, 0, 9, 9, 9), Box(0, 0, 0, 8, 8, 8), 1, 2, 6, 0.25f},
        {"less important first", 1, 2, Box(0, 0, 0, 9, 9, 9), Box(0, 0, 0, 8, 8, 8), 1, 6, 2, 0.75f},
        {"first inside the second", 1, 1, Box(0, 0, 0, 1, 1, 1), Box(0, 0, 0, 8, 8, 8), 1, 2, 6, 0.25f},
        {"second inside the first", 1, 1, Box(0, 0, 0, 8, 8, 8), Box(0, 0, 0, 1, 1, 1), 1, 6, 2, 0.75f},
        {"shares of the overlap", 1, 1, Box(-2, 0, 0, 3, 3, 3), Box(2, 0, 0, 3, 3, 3), 1, 6, 2, 0.75f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c.expected, ReflectionProbeBlendFactor(c.i0, c.b0, c.i1, c.b1, node, c.usage, c.w0, c.w1)) << c.name;
}

TEST(ReflectionProbeSelection, NodesGetTwoProbesOrDefaults)
{
    const PerObjectReflectionProbeData defaults = Defaults();
    const AABB node = Box(0, 0, 0, 1, 1, 1);
    // Overlaps 6 and 2 with equal importance, neither box inside the other.
    const VisibleReflectionProbe probes[] = {
        ProbeAt(Box(-1.0f, 0, 0, 0.5f, 1, 1), 1, 11),   // overlap 2
        ProbeAt(Box(1.0f, 0, 0, 1.5f, 1, 1), 1, 12),    // overlap 6
        ProbeAt(Box(20, 0, 0, 1, 1, 1), 5, 13),         // misses
        ProbeAt(Box(0, 0, 0, 0.5f, 0.5f, 0.5f), 0, 14, true),  // box projected, inside the node
    };
    // The same record is reused by the calls below, so each call has to overwrite the earlier
    // result, including when it falls back to the defaults.
    PerObjectReflectionProbeData out;
    const uint32_t two[] = {0, 1, 2};
    // Probe 1 covers more of the node and comes first although it is listed second; probe 2 misses
    // and is left out. The blend is 6 / (6 + 2) = 0.75.
    SampleReflectionProbesForNode(defaults, probes, node, UsageFlags(1), -1, -1, two, 3, out);
    EXPECT_EQ(12, out.entries[0].textureID);
    EXPECT_EQ(11, out.entries[1].textureID);
    EXPECT_FLOAT_EQ(0.75f, out.blendFactor);

    const uint32_t miss[] = {2};
    SampleReflectionProbesForNode(defaults, probes, node, UsageFlags(1), -1, -1, miss, 1, out);
    EXPECT_EQ(900, out.entries[0].textureID);
    EXPECT_EQ(901, out.entries[1].textureID);
    EXPECT_EQ(0.25f, out.blendFactor) << "the default blend factor too";
    // An empty list may be passed as a null pointer with a count of 0 and gives the defaults, like
    // a list in which nothing overlaps.
    SampleReflectionProbesForNode(defaults, probes, node, UsageFlags(1), -1, -1, nullptr, 0, out);
    EXPECT_EQ(900, out.entries[0].textureID);

    // Usage 3 takes the first probe whole; with an anchor, entry 1 is the default.
    SampleReflectionProbesForNode(defaults, probes, node, UsageFlags(3), -1, -1, two, 2, out);
    EXPECT_EQ(12, out.entries[0].textureID);
    EXPECT_EQ(11, out.entries[1].textureID);
    EXPECT_EQ(1.0f, out.blendFactor);
    // The arguments 2 and 7 name the anchor's probe by index and give its importance. Probe 2 is
    // used whole even though its box at x = 20 does not reach the node.
    SampleReflectionProbesForNode(defaults, probes, node, UsageFlags(1), 2, 7, two, 3, out);
    EXPECT_EQ(13, out.entries[0].textureID) << "the anchor's probe, overlap or not";
    EXPECT_EQ(901, out.entries[1].textureID);
    EXPECT_EQ(1.0f, out.blendFactor);

    // A box-projected probe smaller than the node is widened to contain it.
    const uint32_t projected[] = {3};
    // The probe's extent of 0.5 grows to the node's 1, so the node's surface does not lie outside
    // the box used for projection.
    SampleReflectionProbesForNode(defaults, probes, node, UsageFlags(1), -1, -1, projected, 1, out);
    EXPECT_EQ(14, out.entries[0].textureID);
    EXPECT_EQ(Vector3f(0, 0, 0), out.entries[0].boxCenter);
    EXPECT_EQ(Vector3f(1, 1, 1), out.entries[0].boxExtent);
}

TEST(ReflectionProbeSelection, NearlyEqualWeightsAreOrderedByDistance)
{
    const AABB node = Box(0, 0, 0, 1, 1, 1);
    // The first probe stands 5 away from the node and the second 1 away, so distance and weight
    // can be set against each other.
    const VisibleReflectionProbe probes[] = {ProbeAt(Box(5, 0, 0, 1, 1, 1), 1, 1), ProbeAt(Box(1, 0, 0, 1, 1, 1), 1, 2)};
    // With equal weights the nearer second probe goes first. A lead of 0.01 is enough for the
    // farther one to win on weight, and a clear difference as in 3 against 4 is decided by weight
    // too.
    const struct
    {
        float wa, wb;
        bool aFirst;
    } cases[] = {{4.0f, 4.003f, false}, {4.0f, 4.0f, false}, {4.01f, 4.0f, true}, {3.0f, 4.0f, false}};
    for (const auto& c : cases)
    {
        const ReflectionProbeCandidate a{0, c.wa, 1};
        const ReflectionProbeCandidate b{1, c.wb, 1};
        EXPECT_EQ(c.aFirst, CompareReflectionProbeCandidates(node, probes, a, b)) << c.wa << " " << c.wb;
    }
    // Importance is compared before weight: 0.1 with importance 2 goes ahead of 8 with importance
    // 1.
    const ReflectionProbeCandidate important{0, 0.1f, 2};
    const ReflectionProbeCandidate heavy{1, 8.0f, 1};
    EXPECT_TRUE(CompareReflectionProbeCandidates(node, probes, important, heavy));
}

TEST_F(ReflectionProbeTest, CapturesSetTheSharedCameraFromTheProbe)
{
    ReflectionProbe& card = MakeProbe("Card");
    card.m_Type = 1;
    card.m_NearClip = 0.5f;
    card.m_FarClip = 80.0f;
    card.m_ClearFlags = 2;
    card.m_CullingMask = 0x6;
    card.m_BackGroundColor = ColorRGBAf(0.5f, 0.25f, 1.0f, 0.3f);
    Transform& t = *card.GetGameObject().QueryTransform();
    t.SetPosition(Vector3f(0, 2, 0));
    // A height of 0 would give an empty view and a division by zero in the aspect. The
    // orthographic size stops at 0.01, and the aspect becomes 4 / 0.01 = 400.
    t.SetLocalScale(Vector3f(4, 0, 1));
    RenderTexture* target = Make<RenderTexture>();
    target->SetWidth(16);
    target->SetHeight(16);
    // Read before the capture, so the check after it can show that the quality level has its own
    // shadow distance again.
    const float shadowDistance = GetQualitySettingsIfLoaded() != nullptr ? GetQualitySettingsIfLoaded()->GetCurrent().shadowDistance : 0.0f;
    CaptureReflectionProbe(&card, target, 63, false);
    // The manager has one camera for its captures, and it keeps the last capture's settings; that
    // is how they can be checked after the render.
    Camera& camera = *Manager().GetProbeCamera();
    EXPECT_TRUE(camera.GetOrthographic());
    EXPECT_FLOAT_EQ(0.01f, camera.GetOrthographicSize());
    EXPECT_FLOAT_EQ(400.0f, camera.GetAspect());
    EXPECT_EQ(0.5f, camera.GetNear());
    EXPECT_EQ(80.0f, camera.GetFar());
    EXPECT_EQ(2u, camera.GetClearFlags());
    EXPECT_EQ(0x6u, camera.GetCullingMask());
    // The background passes through the rounding to bytes: 0.5 arrives as 128 / 255, and the alpha
    // of 0.3 arrives as 1.
    EXPECT_FLOAT_EQ(128.0f / 255.0f, camera.GetBackgroundColor().r);
    EXPECT_FLOAT_EQ(1.0f, camera.GetBackgroundColor().a);
    EXPECT_FALSE(camera.GetUseOcclusionCulling());
    // Placed at the near plane in front of the probe, and the quality level's shadow distance is back.
    const Vector3f at = camera.GetGameObject().QueryTransform()->GetPosition();
    // The probe stands at z = 0, so the camera's z equals the near plane distance of 0.5.
    EXPECT_NEAR(0.5f, at.z, 1e-5f);
    EXPECT_NEAR(2.0f, at.y, 1e-5f);
    if (GetQualitySettingsIfLoaded() != nullptr)
    {
        EXPECT_EQ(shadowDistance, GetQualitySettingsIfLoaded()->GetCurrent().shadowDistance);
    }
    // The capture depth has to be back at 0, or later code would still take itself to be inside a
    // capture.
    EXPECT_EQ(0, GetReflectionProbeCaptureDepth());

    // A probe of another type than cube or card captures nothing; no probe renders the sky alone.
    card.m_Type = 5;
    // A mask that differs from the probe's 0x6 is planted. If it is still there afterwards, the
    // refused capture did not touch the camera.
    camera.SetCullingMask(0x1);
    CaptureReflectionProbe(&card, target, 63, true);
    EXPECT_EQ(0x1u, camera.GetCullingMask());
    CaptureReflectionProbe(nullptr, target, 63, true);
    // Without a probe the camera gets an empty culling mask, so no objects are drawn, and it
    // leaves the orthographic view of the card capture.
    EXPECT_EQ(0u, camera.GetCullingMask());
    EXPECT_FALSE(camera.GetOrthographic());
    EXPECT_EQ(1u, camera.GetClearFlags());
}

TEST_F(ReflectionProbeTest, ACameraCullListsItsProbesAndKeepsThemWithTheSharedScene)
{
    // The temporary vector of names lives until the end of this statement, which is long enough
    // for the call that reads its data.
    GameObject& eye = CreateGameObject("Eye", std::vector<const char*>{"Transform", "Camera"}.data(), 2);
    created.push_back(eye.GetInstanceID());
    Camera& camera = *eye.QueryComponent<Camera>();
    // A fixed aspect keeps the view, and with it the result of the cull, independent of the
    // screen's size.
    camera.SetAspect(1.0f);
    ReflectionProbe& ahead = MakeProbe("Ahead");
    ReflectionProbe& behind = MakeProbe("Behind");
    ahead.GetGameObject().QueryTransform()->SetPosition(Vector3f(0, 0, 20));
    // The camera is left at the origin looking along +z, so z = 20 lies in its view and z = -50
    // behind it.
    behind.GetGameObject().QueryTransform()->SetPosition(Vector3f(0, 0, -50));
    Manager().RebuildProbeData();
    {
        CullResults results;
        ASSERT_TRUE(camera.Cull(results, nullptr, ""));
        ASSERT_EQ(2u, results.visibleReflectionProbes.size());
        for (const VisibleReflectionProbe& v : results.visibleReflectionProbes)
        {
            // Probes are told apart by instance ID, because their order in the list is not part of
            // what is tested.
            const bool isAhead = v.probeData.probeInstanceID == ahead.GetInstanceID();
            EXPECT_EQ(isAhead, v.isVisible != 0) << v.probeIndex;
        }
        // The shared scene holds its own probe list, which has to match the one in the cull
        // results.
        SharedRendererScene* scene = results.GetOrCreateSharedRendererScene();
        ASSERT_EQ(2u, scene->reflectionProbes.size());
        EXPECT_EQ(results.visibleReflectionProbes[0].probeIndex, scene->reflectionProbes[0].probeIndex);
    }
    // A pass that does not cull probes lists none.
    {
        // New results are used here, so an empty list can't be confused with one that an earlier
        // cull had filled.
        CullResults results;
        ASSERT_TRUE(camera.CustomCull(results, Camera::kCullForce, false));
        EXPECT_TRUE(results.visibleReflectionProbes.empty());
    }
}
