// The lights module: its stored settings, which new particles carry a light, the
// records each update sets up from the template light (place, turn, colour,
// intensity, range), and what a camera's light culling takes from them (through
// the culling's own pass and through a camera's culling, which skips the pass in a
// dark scene until a system carries lights), with the pool, held records and a
// change of template.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystemRenderer.h"
#include "Modules/ParticleSystem/Tests/ParticleSystemFixture.h"
#include "Modules/ParticleSystem/Tests/StoredFormDamage.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Geometry/Frustum.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Supplies the memory label the base constructor asks for, so a test can create a module by
// itself, without a particle system around it.
struct Lights : LightsModule
{
    Lights() : LightsModule(MemLabelId(kMemParticles)) {}
};

// The bounds that must hold after reading arbitrary stored data. Every comparison is false for a
// NaN, so a NaN in one of the float fields fails the check as well.
bool InRange(const LightsModule& m)
{
    return m.ratio >= 0.0f && m.ratio <= 1.0f && m.maxLights >= 0 && m.rangeCurve.scalar >= 0.0f &&
        m.rangeCurve.minScalar >= 0.0f && m.intensityCurve.scalar >= 0.0f && m.intensityCurve.minScalar >= 0.0f;
}

// Builds template lights and lit systems, emits single particles by hand and culls with a fixed
// camera. The usual order is MakeLight, MakeLit, Emit, Step and then Cull, because Step sets up
// the records that the culling reads.
class LightsModuleTest : public ParticleSystemFixture
{
protected:
    // A world-space system with a renderer, lighting every particle from `light`.
    ParticleSystem& MakeLit(Light& light)
    {
        const char* components[] = {"Transform", "ParticleSystem", "ParticleSystemRenderer"};
        GameObject& go = CreateGameObject("Lit", components, 3);
        m_Created.push_back(go.GetInstanceID());
        ParticleSystem& ps = *go.QueryComponent<ParticleSystem>();
        // The system is stopped, gravity is zero and emission is off, so the particles are exactly
        // those a test emits and they stay where they were placed.
        ps.Stop(false);
        // In world space the positions given to Emit are world positions, which the tests compare
        // directly with the lights' positions.
        ps.GetMainSettings().moveWithTransform = kSimulationSpaceWorld;
        ParticleSystemModules& m = ps.GetModules();
        m.initial.gravityModifier.Reset(kMinMaxCurveConstant, 0.0f);
        m.emission.enabled = false;
        m.lights.enabled = true;
        // With ratio 1 every new particle carries a light. Tests of the choice itself lower the
        // ratio after this call.
        m.lights.ratio = 1.0f;
        // The module refers to the template by pointer, so the light must outlive the updates that
        // read it.
        m.lights.light = &light;
        return ps;
    }
    Light& MakeLight(LightType type, float range, float intensity)
    {
        const char* components[] = {"Transform", "Light"};
        GameObject& go = CreateGameObject("Template", components, 2);
        m_Created.push_back(go.GetInstanceID());
        // Behind the camera: it lights nothing the camera sees itself.
        go.QueryTransform()->SetPosition(Vector3f(0, 0, 60));
        Light& light = *go.QueryComponent<Light>();
        light.SetType(type);
        light.SetRange(range);
        light.SetIntensity(intensity);
        light.SetSpotAngle(60.0f);
        return light;
    }
    // Adds one particle through the external emit path. The defaults give a resting particle of
    // size 1; y and z of the size count when flags has kFlag3DSize.
    static void Emit(ParticleSystem& ps, const Vector3f& position, uint32_t color, const Vector3f& size = Vector3f(1, 1, 1),
        const Vector3f& velocity = Vector3f(0, 0, 0), uint32_t flags = 0)
    {
        // Value initialization zeroes the fields not set below, so no leftover data can affect a
        // test.
        ParticleRecord r{};
        r.position = position;
        r.velocity = velocity;
        r.startSize = size;
        // Ten seconds of life together with updates of zero time mean that no particle ages out
        // during a test.
        r.startLifetime = r.remainingLifetime = 10.0f;
        r.startColor = color;
        r.randomSeed = 7;
        r.flags = flags;
        ps.EmitParticleExternal(r);
    }
    // One update without time: the lights are set up again.
    static void Step(ParticleSystem& ps) { ps.Simulate(0, 0.0f); }
    // A camera at the origin looking down -z (90 degrees, near 0.3, far 100), culled
    // through the light culling pass.
    void Cull(ActiveLights& out)
    {
        ShadowCullData scd;
        Matrix4x4f projection;
        // The camera sits at the origin without rotation and looks down -z, so its view matrix is
        // the identity and the projection alone serves as world to clip.
        projection.SetPerspective(90.0f, 1.0f, 0.3f, 100.0f);
        scd.worldToClip = projection;
        scd.cameraNear = 0.3f;
        scd.cameraFar = 100.0f;
        CalculateCullingPlanes(projection, m_Planes);
        LightCullingParameters p;
        // The parameters hold a pointer to the planes, so the array is a member and not a
        // temporary. The count of 6 must match its size.
        p.cullingPlanes = m_Planes;
        p.planeCount = 6;
        GetLightManager().UpdateChangedLights();
        JobFence fence;
        CullLights(p, scd, out, nullptr, fence);
        // The culling writes its result in jobs. The fence has to be complete before the caller
        // reads out.
        CompleteJobFence(fence);
    }
    // Active lights that are particle records (the template is not on screen).
    static std::vector<const ActiveLight*> ParticleLights(const ActiveLights& out)
    {
        std::vector<const ActiveLight*> found;
        for (const ActiveLight& a : out.lights)
            if (a.position.z < 0.0f)
                found.push_back(&a);
        return found;
    }
    Plane m_Planes[6];
};
} // namespace

TEST(LightsModule, StoredSettingsAreClampedAndReadBack)
{
    struct Case
    {
        // The setter spoils or fills one module and the check looks at the module read back. Both
        // are plain function pointers, which works because the lambdas capture nothing.
        const char* what;
        void (*set)(LightsModule&);
        bool (*check)(const LightsModule&);
    };
    const Case cases[] = {
        {"ratio above 1", [](LightsModule& m) { m.ratio = 1.5f; }, [](const LightsModule& m) { return m.ratio == 1.0f; }},
        {"ratio below 0", [](LightsModule& m) { m.ratio = -0.5f; }, [](const LightsModule& m) { return m.ratio == 0.0f; }},
        {"negative light count", [](LightsModule& m) { m.maxLights = -4; }, [](const LightsModule& m) { return m.maxLights == 0; }},
        {"negative range scalar", [](LightsModule& m) { m.rangeCurve.scalar = -2.0f; },
            [](const LightsModule& m) { return m.rangeCurve.scalar == 0.0f; }},
        {"negative intensity minimum", [](LightsModule& m) { m.intensityCurve.minScalar = -1.0f; },
            [](const LightsModule& m) { return m.intensityCurve.minScalar == 0.0f; }},
        {"every field kept",
            [](LightsModule& m) {
                m.enabled = true;
                m.ratio = 0.25f;
                m.randomDistribution = m.color = false;
                m.range = true;
                m.intensity = false;
                m.rangeCurve.scalar = 3.0f;
                m.intensityCurve.scalar = 0.5f;
                m.maxLights = 7;
            },
            [](const LightsModule& m) {
                return m.enabled && m.ratio == 0.25f && !m.randomDistribution && !m.color && m.range && !m.intensity &&
                    m.rangeCurve.scalar == 3.0f && m.intensityCurve.scalar == 0.5f && m.maxLights == 7;
            }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts from defaults, is written to bytes and is read into a second, fresh
        // module, so a value that passes the check must have come through the stored form or its
        // clamping.
        Lights source;
        c.set(source);
        StoredLayout stored;
        StoreLayout(stored, source, "LightsModule");
        Lights read;
        SequentialBinaryRead reader(stored.bytes.data(), stored.bytes.size(), 0);
        read.Transfer(reader);
        EXPECT_TRUE(c.check(read));
    }
}

TEST(LightsModule, DamagedStoredFormsReadWithinBounds)
{
    Lights source;
    source.enabled = true;
    source.ratio = 0.5f;
    source.maxLights = 3;
    // The callback runs on modules read from damaged bytes. It asks for values within bounds, not
    // for the original ones, since damage may change any field.
    ReadDamagedStoredForms(source, "LightsModule", [](const LightsModule& m) { EXPECT_TRUE(InRange(m)); });
}

TEST_F(LightsModuleTest, NewParticlesAreChosenAtRandomOrEveryNth)
{
    // Each entry of emissions is a run of particles; lit gives the expected bit per particle in
    // order of emission across all runs.
    struct Case
    {
        const char* what;
        bool random;
        float ratio;
        std::vector<int> emissions;
        std::vector<bool> lit;
    };
    // Without random choice each particle adds the ratio to a running count and the one that
    // reaches 1 is lit. At 0.25 that is the 4th and the 8th, indices 3 and 7, although the runs of
    // 3, 3 and 2 split both groups.
    const Case cases[] = {
        {"random, ratio 1: all", true, 1.0f, {3, 2}, {true, true, true, true, true}},
        {"random, ratio 0: none", true, 0.0f, {3, 2}, {false, false, false, false, false}},
        {"every 4th, counted across emissions", false, 0.25f, {3, 3, 2}, {false, false, false, true, false, false, false, true}},
        {"every 2nd", false, 0.5f, {1, 1, 1, 1}, {false, true, false, true}},
    };
    Light& light = MakeLight(kLightPoint, 2.0f, 1.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystem& ps = MakeLit(light);
        LightsModule& lights = ps.GetModules().lights;
        lights.randomDistribution = c.random;
        lights.ratio = c.ratio;
        ps.Play(false);  // reseeds, before the draws are watched
        lights.Reseed(5);
        // One word of the generator's state, taken after the reseed, so that a later comparison
        // shows whether a number was drawn.
        const uint32_t before = lights.random.x;
        for (int n : c.emissions)
            for (int k = 0; k < n; ++k)
                Emit(ps, Vector3f(0, 0, -5), 0xFFFFFFFFu);
        const ParticleSystemParticles& p = ps.GetParticles();
        // The sizes must match before the loop indexes the bits by the expected list.
        ASSERT_EQ(c.lit.size(), p.GetParticleCount());
        for (size_t i = 0; i < c.lit.size(); ++i)
            EXPECT_EQ(c.lit[i], bool(p.lightBits[i])) << i;
        // Ratio 0 must decide without the generator. A needless draw would shift the random
        // numbers of everything that uses this state afterwards.
        if (c.ratio == 0.0f)
        {
            EXPECT_EQ(before, lights.random.x);  // no draw taken
        }
    }
}

// Leaves the count halfway, restarts it in one of two ways and emits two more particles. A half
// carried over would light particle 1; a count from zero gives 0.5 and then 1, so particle 2 is
// lit.
TEST_F(LightsModuleTest, EveryNthCountStartsAgainAfterReseedOrReset)
{
    Light& light = MakeLight(kLightPoint, 2.0f, 1.0f);
    ParticleSystem& ps = MakeLit(light);
    LightsModule& lights = ps.GetModules().lights;
    for (int reset = 0; reset < 2; ++reset)
    {
        lights.randomDistribution = false;
        lights.ratio = 0.5f;
        lights.enabled = true;
        // The particles of the previous round are removed, so the indices 0, 1 and 2 mean the same
        // in both rounds.
        ps.ClearParticles();
        Emit(ps, Vector3f(0, 0, -5), 0xFFFFFFFFu);  // the count is at a half now
        if (reset == 0)
            lights.Reseed(1);
        else
        {
            // The defaults replace the test's settings, so the template is assigned again here and
            // the ratio, the choice and the enabled flag are set again below for both rounds.
            lights.ResetToDefaults();
            lights.light = &light;
        }
        lights.randomDistribution = false;
        lights.ratio = 0.5f;
        lights.enabled = true;
        Emit(ps, Vector3f(0, 0, -5), 0xFFFFFFFFu);
        Emit(ps, Vector3f(0, 0, -5), 0xFFFFFFFFu);
        const ParticleSystemParticles& p = ps.GetParticles();
        EXPECT_FALSE(bool(p.lightBits[1])) << reset;
        EXPECT_TRUE(bool(p.lightBits[2])) << reset;
    }
}

// Compares one record per case with values worked out by hand. The template's colour differs from
// the particle's, so the result shows which of the two was used.
TEST_F(LightsModuleTest, RecordsTakeTheParticlesPlaceColourIntensityAndRange)
{
    struct Case
    {
        const char* what;
        LightType type;
        bool mesh;
        uint32_t flags;
        Vector3f size;
        Vector3f velocity;
        float range;        // of the record
        Vector3f forward;   // the record's z axis
    };
    const Vector3f x(1, 0, 0);
    // The template's range is 2. Size 0.5 gives 2 x 0.5 = 1 and the 9s are ignored without the 3D
    // flag. Sizes 1, 3, 2 give 2 x sqrt(3), about 3.46, for flat particles and 2 x cbrt(6), about
    // 3.63, for meshes. The point light's z axis stays put although its particle moves; a spot
    // takes the direction of the velocity, not its length.
    const Case cases[] = {
        {"point, one size axis", kLightPoint, false, 0, Vector3f(0.5f, 9, 9), Vector3f(0, 3, 0), 1.0f, Vector3f(0, 0, 1)},
        {"three axes: square root of x by y", kLightPoint, false, ParticleRecord::kFlag3DSize, Vector3f(1, 3, 2),
            Vector3f(0, 0, 0), 2.0f * std::sqrt(3.0f), Vector3f(0, 0, 1)},
        {"three axes, mesh particles: cube root of the volume", kLightPoint, true, ParticleRecord::kFlag3DSize,
            Vector3f(1, 3, 2), Vector3f(0, 0, 0), 2.0f * std::cbrt(6.0f), Vector3f(0, 0, 1)},
        {"spot along the velocity", kLightSpot, false, 0, Vector3f(1, 1, 1), Vector3f(0, -4, 0), 2.0f, Vector3f(0, -1, 0)},
        {"spot at rest: along x", kLightSpot, false, 0, Vector3f(1, 1, 1), Vector3f(0, 0, 0), 2.0f, x},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Light& light = MakeLight(c.type, 2.0f, 3.0f);
        light.SetColor(ColorRGBAf(0.1f, 0.2f, 0.3f, 1.0f));
        ParticleSystem& ps = MakeLit(light);
        if (c.mesh)
            ps.FindRenderer()->GetRenderSettings().m_RenderMode = kParticleRenderMesh;
        // r 255, g 128, b 0, alpha 128 (packed little-endian as r g b a).
        Emit(ps, Vector3f(1, 2, -5), 0x80008000u | 0xFFu, c.size, c.velocity, c.flags);
        // An update of zero length is enough to build the records from the particles just emitted.
        Step(ps);
        const LightsModule& lights = ps.GetModules().lights;
        // The count is asserted first because the next line dereferences the record.
        ASSERT_EQ(1u, lights.GetActiveLightCount());
        const SharedLightData& r = *lights.GetActiveLight(0);
        EXPECT_EQ(c.type, r.m_Type);
        const Vector3f at = r.GetWorldPosition();
        EXPECT_NEAR(1.0f, at.x, 1e-4f);
        EXPECT_NEAR(2.0f, at.y, 1e-4f);
        EXPECT_NEAR(-5.0f, at.z, 1e-4f);
        // A direction is transformed here, so the record's position does not enter and the result
        // can be compared with the expected axis.
        const Vector3f z = r.m_LocalToWorld.MultiplyVector3(Vector3f(0, 0, 1));
        EXPECT_NEAR(c.forward.x, z.x, 1e-4f);
        EXPECT_NEAR(c.forward.y, z.y, 1e-4f);
        EXPECT_NEAR(c.forward.z, z.z, 1e-4f);
        EXPECT_NEAR(c.range, r.m_Range, 1e-4f);
        // The particle's colour; intensity 3 times its alpha.
        EXPECT_NEAR(1.0f, r.m_Color.r, 1e-6f);
        EXPECT_NEAR(128.0f / 255.0f, r.m_Color.g, 1e-6f);
        EXPECT_NEAR(0.0f, r.m_Color.b, 1e-6f);
        // The template's 3 times the alpha byte over 255: 3 x 128 / 255, about 1.506.
        EXPECT_NEAR(3.0f * 128.0f / 255.0f, r.m_Intensity, 1e-5f);
        // The record is a copy of the template's data but must carry its own id, or the two lights
        // could not be told apart.
        EXPECT_NE(light.GetLightData().m_LightInstanceID, r.m_LightInstanceID);
    }
}

TEST_F(LightsModuleTest, TheTemplatesColourAndIntensityWithoutTheParticleFlags)
{
    Light& light = MakeLight(kLightPoint, 2.0f, 3.0f);
    light.SetColor(ColorRGBAf(0.1f, 0.2f, 0.3f, 1.0f));
    ParticleSystem& ps = MakeLit(light);
    LightsModule& lights = ps.GetModules().lights;
    // With the three flags off the particle's black colour, zero alpha and size of 4 must not show
    // in the record; the curves still multiply the template's values.
    lights.color = lights.intensity = lights.range = false;
    lights.rangeCurve.Reset(kMinMaxCurveConstant, 1.5f);
    lights.intensityCurve.Reset(kMinMaxCurveConstant, 0.5f);
    // A system scaled to nothing on one axis still gives a range.
    ps.GetGameObject().QueryTransform()->SetLocalScale(Vector3f(2, 0, 4));
    Emit(ps, Vector3f(0, 0, -5), 0x00000000u, Vector3f(4, 4, 4));
    Step(ps);
    ASSERT_EQ(1u, lights.GetActiveLightCount());
    const SharedLightData& r = *lights.GetActiveLight(0);
    EXPECT_NEAR(0.2f, r.m_Color.g, 1e-6f);
    // Template intensity 3 times the curve's 0.5. Were the alpha of 0 used, the light would be
    // dark.
    EXPECT_NEAR(1.5f, r.m_Intensity, 1e-6f);
    // The zero axis contributes a floor of 1e-5 instead of 0: 1e-5 x 1.5 (curve) x 2 (template
    // range) = 3e-5. The tolerance is far smaller than that, so a range of 0 fails.
    EXPECT_NEAR(1e-5f * 1.5f * 2.0f, r.m_Range, 1e-9f);
}

TEST_F(LightsModuleTest, TheCameraTakesUpToMaxLightsSkippingDarkAndUnseenOnes)
{
    struct Case
    {
        const char* what;
        int32_t maxLights;
        std::vector<float> expectedX;  // the submitted lights' x, in order
    };
    // With a limit of 2 the first light is submitted, the dark second one uses up the other place
    // and the third, at x 1, is not reached. With 20 the same walk gets to it.
    const Case cases[] = {
        {"all", 20, {-1.0f, 1.0f}},
        {"the dark one counts toward the limit", 2, {-1.0f}},
        {"none", 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Light& light = MakeLight(kLightPoint, 1.0f, 2.0f);
        ParticleSystem& ps = MakeLit(light);
        ps.GetModules().lights.maxLights = c.maxLights;
        Emit(ps, Vector3f(-1, 0, -5), 0xFFFFFFFFu);
        Emit(ps, Vector3f(0, 0, -5), 0x00FFFFFFu);   // alpha 0: no intensity
        Emit(ps, Vector3f(1, 0, -5), 0xFFFFFFFFu);
        Emit(ps, Vector3f(0, 0, 30), 0xFFFFFFFFu);   // behind the camera
        Step(ps);
        // The limit belongs to the culling: all four records are set up even when maxLights is 0.
        EXPECT_EQ(4u, ps.GetModules().lights.GetActiveLightCount());
        ActiveLights out;
        Cull(out);
        const std::vector<const ActiveLight*> found = ParticleLights(out);
        ASSERT_EQ(c.expectedX.size(), found.size());
        for (size_t i = 0; i < found.size(); ++i)
        {
            EXPECT_NEAR(c.expectedX[i], found[i]->position.x, 1e-4f);
            EXPECT_EQ(kLightPoint, found[i]->type);
            EXPECT_NEAR(1.0f, found[i]->range, 1e-5f);
        }
        // The system stays in the scene after its case. Switching its module off keeps its lights
        // out of the next case's culling.
        ps.GetModules().lights.enabled = false;
    }
}

TEST_F(LightsModuleTest, ADirectionalTemplateOrAHiddenRendererSubmitsNothing)
{
    struct Case
    {
        const char* what;
        LightType type;
        bool rendererOn;
    };
    const Case cases[] = {
        {"directional template", kLightDirectional, true},
        {"renderer switched off", kLightPoint, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Light& light = MakeLight(c.type, 1.0f, 2.0f);
        ParticleSystem& ps = MakeLit(light);
        ps.FindRenderer()->SetEnabled(c.rendererOn);
        Emit(ps, Vector3f(0, 0, -5), 0xFFFFFFFFu);
        Step(ps);
        // The record exists in both cases, so the empty result below comes from the culling and
        // not from a missing update.
        EXPECT_EQ(1u, ps.GetModules().lights.GetActiveLightCount());
        ActiveLights out;
        Cull(out);
        EXPECT_TRUE(ParticleLights(out).empty());
        // As above, an earlier case's system must not add lights to a later one.
        ps.GetModules().lights.enabled = false;
    }
}

TEST_F(LightsModuleTest, ASceneWithoutLightsOfItsOwnStillGetsTheParticlesLights)
{
    Light& light = MakeLight(kLightPoint, 1.0f, 2.0f);
    light.SetEnabled(false);  // the template need not shine itself
    // The scene must have no registered light at all here. Otherwise the culling would have work
    // to do anyway and the test would show nothing about particle lights.
    ASSERT_FALSE(GetLightManager().HasLights());
    ParticleSystem& ps = MakeLit(light);
    Emit(ps, Vector3f(0, 0, -5), 0xFFFFFFFFu);
    Step(ps);
    ActiveLights out;
    Cull(out);
    ASSERT_EQ(1u, ParticleLights(out).size());
    EXPECT_EQ(1u, out.visibleCounts[1]);
}

TEST_F(LightsModuleTest, ADarkSceneRunsNoCameraLightCullingUntilASystemCarriesLights)
{
    // The light culling pass is seen by its profiler marker's begin events.
    NativeProfilerMarker* pass = nullptr;
    // Walks the global list of markers and compares names; should several match, the last one is
    // used.
    for (NativeProfilerMarker* m = NativeProfilerMarker::GetFirstMarker(); m != nullptr; m = m->GetNextInGlobalList())
        if (std::strcmp(m->GetName(), "CullLights") == 0)
            pass = m;
    ASSERT_NE(pass, nullptr);
    // Static because the listener is a plain function pointer and its lambda cannot capture a
    // local counter.
    static int s_Passes = 0;
    // Puts a listener at the head of the marker's chain for as long as the object lives. The
    // destructor restores the old head, also when an ASSERT leaves the test early, so the chain
    // keeps no pointer to a dead stack object.
    struct Counter
    {
        explicit Counter(NativeProfilerMarker& m) : marker(m)
        {
            listener = {[](const NativeProfilerMarker*, int event, int, int, void*) {
                // Begin events alone are counted, so one pass adds one although it also has an
                // end.
                s_Passes += event == kProfilerMarkerBegin ? 1 : 0;
            }, nullptr, m.GetListenerChain()->load()};
            // The former head is already stored as this listener's next, so existing listeners go
            // on receiving events.
            m.GetListenerChain()->store(&listener);
        }
        ~Counter() { marker.GetListenerChain()->store(listener.next); }
        NativeProfilerMarker& marker;
        ProfilerMarkerListener listener;
    } counter(*pass);

    const char* components[] = {"Transform", "Camera"};
    GameObject& eye = CreateGameObject("Camera", components, 2);
    m_Created.push_back(eye.GetInstanceID());
    // The quaternion (0, 1, 0, 0) is half a turn about y, which brings the particles at z -5 in
    // front of the camera.
    eye.QueryTransform()->SetRotation(Quaternionf(0, 1, 0, 0));  // looking down -z
    Camera& camera = *eye.QueryComponent<Camera>();
    camera.SetAspect(1.0f);
    Light& light = MakeLight(kLightPoint, 1.0f, 2.0f);
    light.SetEnabled(false);
    ASSERT_FALSE(GetLightManager().HasLights());
    // A visible system without lights shows that the presence of particles alone does not start
    // the pass.
    ParticleSystem& plain = Make("Plain");
    EmitOne(plain, Vector3f(0, 0, -5), Vector3f(0, 0, 0), 10.0f, Vector3f(1, 1, 1), 7);
    Step(plain);
    // The passes the camera's culling ran, and the lights it found.
    size_t lights = 0;
    // Runs one complete camera culling and returns the number of passes. The counter is cleared
    // first, so the calls do not add up.
    auto cull = [&camera, &lights] {
        s_Passes = 0;
        CullResults results;
        EXPECT_TRUE(camera.Cull(results, nullptr, ""));
        // The list of active lights may be read after this fence is complete; before that, jobs
        // may still be filling it.
        CompleteJobFence(results.lightCullingCombineFence);
        lights = results.activeLights.lights.size();
        return s_Passes;
    };
    EXPECT_EQ(0, cull()) << "no light and no lit system";
    ParticleSystem& lit = MakeLit(light);
    Emit(lit, Vector3f(0, 0, -5), 0xFFFFFFFFu);
    Step(lit);
    EXPECT_EQ(1, cull());
    EXPECT_EQ(1u, lights) << "the particle's light";
    // Destroying the object has to withdraw its claim on light culling, or a dark scene would go
    // on paying for the pass.
    DestroyObjectImmediate(&lit.GetGameObject());
    EXPECT_EQ(0, cull()) << "the lit system is gone";
    EXPECT_EQ(0u, lights);
}

// Follows records through three updates by their addresses: set up, still held by a culling
// result, and released for reuse.
TEST_F(LightsModuleTest, HeldRecordsWaitAndFreedOnesAreReused)
{
    Light& light = MakeLight(kLightPoint, 1.0f, 2.0f);
    ParticleSystem& ps = MakeLit(light);
    const LightsModule& lights = ps.GetModules().lights;
    Emit(ps, Vector3f(-1, 0, -5), 0xFFFFFFFFu);
    Emit(ps, Vector3f(1, 0, -5), 0xFFFFFFFFu);
    Step(ps);
    // The addresses are kept for comparison, because identity shows reuse where equal contents
    // would not.
    const SharedLightData* first[2] = {lights.GetActiveLight(0), lights.GetActiveLight(1)};
    {
        // This scope is the lifetime of the culling result. While out exists it holds the two
        // records, and its end releases them.
        ActiveLights out;
        Cull(out);
        ASSERT_EQ(2u, ParticleLights(out).size());
        // The camera still holds both: they stay ahead, untouched, and two new ones follow.
        Step(ps);
        // Two held records plus two new ones for the same two particles. Rewriting the held ones
        // would change lights the camera still uses.
        ASSERT_EQ(4u, lights.GetActiveLightCount());
        EXPECT_EQ(first[0], lights.GetActiveLight(0));
        EXPECT_EQ(first[1], lights.GetActiveLight(1));
        EXPECT_NE(first[0], lights.GetActiveLight(2));
    }
    // Released by the camera: all four go back to the pool, the first two are used again first.
    Step(ps);
    ASSERT_EQ(2u, lights.GetActiveLightCount());
    EXPECT_EQ(first[0], lights.GetActiveLight(0));
    EXPECT_EQ(first[1], lights.GetActiveLight(1));
    // Four records came back and two were taken out again, which leaves 4 - 2 = 2 in the pool.
    EXPECT_EQ(2u, lights.GetPooledLightCount());
}

TEST_F(LightsModuleTest, AnotherTemplateLightReplacesEveryRecord)
{
    Light& a = MakeLight(kLightPoint, 1.0f, 2.0f);
    Light& b = MakeLight(kLightPoint, 1.0f, 2.0f);
    // The render mode serves as a mark here: it tells from which template a record was copied.
    b.SetRenderMode(kLightRenderImportant);  // kept from the copy, not refreshed
    ParticleSystem& ps = MakeLit(a);
    LightsModule& lights = ps.GetModules().lights;
    Emit(ps, Vector3f(0, 0, -5), 0xFFFFFFFFu);
    Step(ps);
    Step(ps);
    ASSERT_EQ(1u, lights.GetActiveLightCount());
    // After two updates there is still one record in all, so the second update reused the first
    // one's.
    EXPECT_EQ(1u, lights.GetPooledLightCount() + lights.GetActiveLightCount());
    EXPECT_EQ(int32_t(kLightRenderAuto), lights.GetActiveLight(0)->m_RenderMode);
    // Records copied from the old template cannot be reused, since an update does not refresh
    // every field. The old one must be dropped and not pooled, hence the pool count of 0 below.
    lights.light = &b;
    Step(ps);
    ASSERT_EQ(1u, lights.GetActiveLightCount());
    EXPECT_EQ(0u, lights.GetPooledLightCount());
    EXPECT_EQ(int32_t(kLightRenderImportant), lights.GetActiveLight(0)->m_RenderMode);
}

TEST_F(LightsModuleTest, ALocalSystemPlacesAndTurnsItsLightsThroughItsTransform)
{
    Light& light = MakeLight(kLightSpot, 1.0f, 2.0f);
    ParticleSystem& ps = MakeLit(light);
    // Now the position given to Emit is relative to the system, and the records must still come
    // out in world space.
    ps.GetMainSettings().moveWithTransform = kSimulationSpaceLocal;
    Transform& t = *ps.GetGameObject().QueryTransform();
    t.SetPosition(Vector3f(3, 0, 0));
    t.SetRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), 0.5f * kPI));  // x onto y
    // The quarter turn takes (0, 1, -5) to (-1, 0, -5), and the offset of 3 makes it (2, 0, -5).
    // The resting spot light points along local x, which the turn makes world y.
    Emit(ps, Vector3f(0, 1, -5), 0xFFFFFFFFu);  // at rest
    Step(ps);
    ASSERT_EQ(1u, ps.GetModules().lights.GetActiveLightCount());
    const SharedLightData& r = *ps.GetModules().lights.GetActiveLight(0);
    const Vector3f at = r.GetWorldPosition();
    EXPECT_NEAR(2.0f, at.x, 1e-4f);
    EXPECT_NEAR(0.0f, at.y, 1e-4f);
    EXPECT_NEAR(-5.0f, at.z, 1e-4f);
    const Vector3f z = r.m_LocalToWorld.MultiplyVector3(Vector3f(0, 0, 1));
    EXPECT_NEAR(0.0f, z.x, 1e-4f);
    EXPECT_NEAR(1.0f, z.y, 1e-4f);
    EXPECT_NEAR(0.0f, z.z, 1e-4f);
}
