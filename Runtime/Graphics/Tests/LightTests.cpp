// Shared light data (defaults, validation, derived values, copy-on-write), the
// Light component's registration with the light manager, and the manager's list,
// listeners and transform tracking.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightAnimationBinding.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/Graphics/CommandBuffer/RenderingCommandBuffer.h"
#include "Runtime/Graphics/CommandBuffer/RenderingEvents.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/Tests/StoredLayoutTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// MakeLight builds a whole game object with a Transform, which puts the light in the manager's
// list. Tests that need only the component's data use Make<Light>() instead, which gives a light
// without a game object.
struct LightTest : texturetest::TextureDeviceTest
{
    Light& MakeLight(const char* name = "Light")
    {
        const char* components[] = {"Transform", "Light"};
        GameObject& go = CreateGameObject(name, components, 2);
        created.push_back(go.GetInstanceID());
        return *go.QueryComponent<Light>();
    }
};

// Writes each call down as text, such as "added A", so that one vector comparison covers the kind
// of call, the light and the order. It records lights made elsewhere as well, which is why tests
// filter its calls where a whole list is replayed.
struct Recorder : LightManager::LightListener
{
    std::vector<std::string> calls;
    void OnLightAdded(Light& l) override { calls.push_back(std::string("added ") + l.GetGameObject().GetName()); }
    void OnLightRemoved(Light& l) override { calls.push_back(std::string("removed ") + l.GetGameObject().GetName()); }
    void OnLightChanged(Light& l) override { calls.push_back(std::string("changed ") + l.GetGameObject().GetName()); }
};
}

TEST(SharedLightData, NewRecordIsAWhitePointLightWithTheSpotValuesOf30Degrees)
{
    // Records are counted by hand: Create returns one reference, and each test gives it back with
    // Release.
    SharedLightData* d = SharedLightData::Create(kMemDefault);
    EXPECT_EQ(1, d->GetRefCount());
    EXPECT_EQ(kLightPoint, d->m_Type);
    EXPECT_EQ(1.0f, d->m_Intensity);
    EXPECT_EQ(10.0f, d->m_Range);
    EXPECT_EQ(30.0f, d->m_SpotAngle);
    EXPECT_NEAR(21.802f, d->m_InnerSpotAngle, 1e-3f);
    // Both spot values come from half the angle: cot 15° = 3.7320508 and 1 / cos 15° = 1.0352762.
    EXPECT_NEAR(3.7320508f, d->m_SpotCotangent, 1e-6f);
    EXPECT_NEAR(1.0352762f, d->m_SpotInverseCosine, 1e-6f);
    // All bits set, so no layer is masked out; the rendering layer mask on the next line starts
    // with the lowest bit alone.
    EXPECT_EQ(-1, d->m_CullingMask);
    EXPECT_EQ(1u, d->m_RenderingLayerMask);
    EXPECT_EQ(kLightmapBakeRealtime, d->m_Lightmapping);
    EXPECT_EQ(kShadowNone, d->m_Shadows.m_Type);
    EXPECT_EQ(-1, d->m_BakingOutput.probeOcclusionLightIndex);
    EXPECT_EQ(kLightmapBakeRealtime, d->m_BakingOutput.lightmapBakeMode.lightmapBakeType);
    EXPECT_EQ(kMixedLightingShadowmask, d->m_BakingOutput.lightmapBakeMode.mixedLightingMode);
    EXPECT_EQ(6570.0f, d->m_ColorTemperature);
    // Precalc gives the same spot values for 30 degrees.
    d->Precalc(false);
    EXPECT_NEAR(3.7320508f, d->m_SpotCotangent, 1e-5f);
    EXPECT_NEAR(1.0352762f, d->m_SpotInverseCosine, 1e-6f);
    d->Release();
}

TEST(SharedLightData, ValidationClampsSettings)
{
    // Each case breaks one or more settings, runs Validate and looks at the outcome. The lambdas
    // capture nothing, which lets them convert to plain function pointers.
    struct Case
    {
        const char* what;
        void (*set)(SharedLightData&);
        // Some cases depend on the order of the clamps. Type 9 first becomes a disc, and only then
        // does the disc rule turn lightmapping into baked. The near plane's lower limit fits the
        // smaller of 0.1 and a hundredth of the range: 0.05 for range 5, 0.1 for range 50. Range
        // -5 becomes 0 first, so the limit is 0 and 0.001 stays.
        bool (*check)(const SharedLightData&);
    } cases[] = {
        {"spot angle 200", [](SharedLightData& d) { d.m_SpotAngle = 200; }, [](const SharedLightData& d) { return d.m_SpotAngle == 179.0f; }},
        {"spot angle 0", [](SharedLightData& d) { d.m_SpotAngle = 0; }, [](const SharedLightData& d) { return d.m_SpotAngle == 1.0f; }},
        {"inner 50 of 40", [](SharedLightData& d) { d.m_SpotAngle = 40; d.m_InnerSpotAngle = 50; },
            [](const SharedLightData& d) { return d.m_InnerSpotAngle == 40.0f; }},
        {"inner -3", [](SharedLightData& d) { d.m_InnerSpotAngle = -3; }, [](const SharedLightData& d) { return d.m_InnerSpotAngle == 0.0f; }},
        {"near 0.001 range 5", [](SharedLightData& d) { d.m_Range = 5; d.m_Shadows.m_NearPlane = 0.001f; },
            [](const SharedLightData& d) { return std::fabs(d.m_Shadows.m_NearPlane - 0.05f) < 1e-6f; }},
        {"near 0.001 range 50", [](SharedLightData& d) { d.m_Range = 50; d.m_Shadows.m_NearPlane = 0.001f; },
            [](const SharedLightData& d) { return std::fabs(d.m_Shadows.m_NearPlane - 0.1f) < 1e-6f; }},
        {"near 0.001 range -5", [](SharedLightData& d) { d.m_Range = -5; d.m_Shadows.m_NearPlane = 0.001f; },
            [](const SharedLightData& d) { return d.m_Range == 0.0f && d.m_Shadows.m_NearPlane == 0.001f; }},
        {"disc realtime", [](SharedLightData& d) { d.m_Type = kLightDisc; d.m_Lightmapping = 4; },
            [](const SharedLightData& d) { return d.m_Lightmapping == kLightmapBakeBaked; }},
        {"rectangle mixed", [](SharedLightData& d) { d.m_Type = kLightRectangle; d.m_Lightmapping = 1; },
            [](const SharedLightData& d) { return d.m_Lightmapping == kLightmapBakeMixed; }},
        {"lightmapping 3", [](SharedLightData& d) { d.m_Lightmapping = 3; },
            [](const SharedLightData& d) { return d.m_Lightmapping == kLightmapBakeRealtime; }},
        {"type 9", [](SharedLightData& d) { d.m_Type = 9; },
            [](const SharedLightData& d) { return d.m_Type == kLightDisc && d.m_Lightmapping == kLightmapBakeBaked; }},
        {"negatives", [](SharedLightData& d) { d.m_Intensity = -3; d.m_AreaSize = Vector2f(-1, -2); d.m_CookieSize = -1; d.m_BounceIntensity = -1; },
            [](const SharedLightData& d) { return d.m_Intensity == 0 && d.m_AreaSize.x == 0 && d.m_AreaSize.y == 0 && d.m_CookieSize == 0 && d.m_BounceIntensity == 0; }},
        {"shadow values", [](SharedLightData& d) { d.m_Shadows.m_Bias = 11; d.m_Shadows.m_NormalBias = -1; d.m_Shadows.m_Strength = 2; d.m_Shadows.m_NearPlane = 20; },
            [](const SharedLightData& d) { return d.m_Shadows.m_Bias == 10 && d.m_Shadows.m_NormalBias == 0 && d.m_Shadows.m_Strength == 1 && d.m_Shadows.m_NearPlane == 10; }},
    };
    for (const Case& c : cases)
    {
        // A fresh record per case, so a setting changed by one case cannot reach the next.
        SharedLightData* d = SharedLightData::Create(kMemDefault);
        c.set(*d);
        d->Validate();
        EXPECT_TRUE(c.check(*d)) << c.what;
        d->Release();
    }
}

TEST(SharedLightData, FinalColourInLinearAndGammaIntensity)
{
    struct Case
    {
        ColorRGBAf color;
        float intensity;
        bool linear;
        bool temperature;
        ColorRGBAf expected;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f, 1}, 2, true, false, {0.42804f, 0.42804f, 0.42804f, 2}},
        {{0.5f, 0.5f, 0.5f, 1}, 2, false, false, {1, 1, 1, 2}},
        // Without linear intensity the temperature is not used.
        {{0.5f, 0.5f, 0.5f, 1}, 2, false, true, {1, 1, 1, 2}},
        {{0.02f, 1, 0, 0.5f}, 1, true, false, {0.02f / 12.92f, 1, 0, 0.5f}},
    };
    for (const Case& c : cases)
    {
        SharedLightData* d = SharedLightData::Create(kMemDefault);
        d->m_Color = c.color;
        d->m_Intensity = c.intensity;
        d->m_UseColorTemperature = c.temperature;
        // Set in every case, even where the flag is off, so those cases also show that a stored
        // temperature has no effect without its flag.
        d->m_ColorTemperature = 1500;
        d->ComputeFinalColor(c.linear);
        EXPECT_NEAR(c.expected.r, d->m_FinalColor.r, 1e-4f);
        EXPECT_NEAR(c.expected.g, d->m_FinalColor.g, 1e-4f);
        EXPECT_NEAR(c.expected.b, d->m_FinalColor.b, 1e-4f);
        EXPECT_NEAR(c.expected.a, d->m_FinalColor.a, 1e-6f);
        d->Release();
    }
    // A warm temperature with linear intensity tints towards red.
    SharedLightData* warm = SharedLightData::Create(kMemDefault);
    warm->m_UseColorTemperature = true;
    warm->m_ColorTemperature = 1500;
    warm->ComputeFinalColor(true);
    // Only the order of the channels is compared; the exact tint is left open.
    EXPECT_GT(warm->m_FinalColor.r, warm->m_FinalColor.b);
    warm->Release();
}

TEST(SharedLightData, AreaLightsReachBeyondTheirRange)
{
    SharedLightData* d = SharedLightData::Create(kMemDefault);
    d->m_Range = 5;
    d->m_AreaSize = Vector2f(2, 1);
    d->m_Type = kLightRectangle;
    // m_BoundingRange is a stored, derived value. Writing the range, area or type does not refresh
    // it, so Precalc has to run after each change before it is read.
    d->Precalc(false);
    // A rectangle adds half its diagonal to the range: 5 + 0.5 * sqrt(2 * 2 + 1 * 1), about 6.118.
    EXPECT_NEAR(5.0f + 0.5f * std::sqrt(5.0f), d->m_BoundingRange, 1e-5f);
    EXPECT_NEAR(d->m_BoundingRange, d->GetAreaOrRange(), 0.0f);
    d->m_Type = kLightDisc;
    d->Precalc(false);
    EXPECT_NEAR(6.0f, d->m_BoundingRange, 1e-6f);
    d->m_Type = kLightPoint;
    // No Precalc runs after the switch to a point light, so m_BoundingRange may still hold the
    // disc's 6. GetAreaOrRange has to pick by the current type and return the plain range.
    EXPECT_EQ(5.0f, d->GetAreaOrRange());
    d->Release();
}

TEST(SharedLightData, CopyKeepsTheBoundingSphereOverrideAndOwnsItsLayerDistances)
{
    SharedLightData* d = SharedLightData::Create(kMemDefault);
    d->m_UseBoundingSphereOverride = true;
    d->m_BoundingSphereOverride = Vector4f(1, 2, 3, 4);
    d->m_Intensity = 3;
    // The braces zero the whole array, so entry 5 is the only distance that is not 0.
    float distances[kLayerShadowCullDistanceCount] = {};
    distances[5] = 42;
    d->SetLayerShadowCullDistances(distances);
    // With a second reference on the source, the copy's count of 1 shows that the count is not
    // copied along with the settings. It is also why the source is released twice at the end.
    d->AddRef();

    SharedLightData* copy = SharedLightData::CreateCopy(*d, kMemDefault);
    EXPECT_EQ(1, copy->GetRefCount());
    EXPECT_EQ(3.0f, copy->m_Intensity);
    EXPECT_TRUE(copy->m_UseBoundingSphereOverride);
    EXPECT_EQ(Vector4f(1, 2, 3, 4), copy->m_BoundingSphereOverride);
    ASSERT_NE(copy->GetLayerShadowCullDistances(), nullptr);
    // The addresses must differ while the contents agree. Two records sharing one array would both
    // count as its owner, and releasing one would affect the other.
    EXPECT_NE(copy->GetLayerShadowCullDistances(), d->GetLayerShadowCullDistances());
    EXPECT_EQ(42.0f, copy->GetLayerShadowCullDistances()[5]);
    copy->Release();
    d->Release();
    d->Release();
}

// A record with more than one reference is copied before a write, and the light moves on to the
// copy. Whoever holds the old record keeps reading the values it had when the reference was taken.
TEST_F(LightTest, ChangingASharedRecordCopiesItAndLeavesTheReaderUntouched)
{
    Light& light = MakeLight();
    light.SetBoundingSphereOverride(Vector4f(0, 0, 0, 7), true);
    // Kept as a pointer because its address is compared after the edit, to tell a copied record
    // from one edited in place.
    const SharedLightData* held = &light.GetLightData();
    held->AddRef();  // a culling job still reads it
    light.SetIntensity(-3);
    // The light now has another record with -3 clamped to 0, while the held one still shows the
    // default intensity of 1.
    EXPECT_NE(held, &light.GetLightData());
    EXPECT_EQ(0.0f, light.GetLightData().m_Intensity);
    EXPECT_EQ(1.0f, held->m_Intensity);
    // The override survives the copy: culling does not change because a job held the record.
    EXPECT_TRUE(light.GetLightData().m_UseBoundingSphereOverride);
    EXPECT_EQ(7.0f, light.GetLightData().m_BoundingSphereOverride.w);
    held->Release();
    // Unshared: edits go straight into the record.
    const SharedLightData* own = &light.GetLightData();
    light.SetIntensity(2);
    EXPECT_EQ(own, &light.GetLightData());
}

// A spot light keeps only a square flat texture, a point light only a cubemap, and a directional
// light a flat texture of any proportions.
TEST_F(LightTest, CookieValidationByShape)
{
    Texture2D* wide = Make<Texture2D>();
    ASSERT_TRUE(wide->CreatePixelStorage(256, 128, kTexFormatRGBA32, 0, 1, 1));
    Texture2D* square = Make<Texture2D>();
    ASSERT_TRUE(square->CreatePixelStorage(64, 64, kTexFormatRGBA32, 0, 1, 1));
    // The cubemap gets no pixel storage, yet the point light keeps it, so its class is enough for
    // this decision.
    Cubemap* cube = Make<Cubemap>();
    struct Case
    {
        LightType type;
        Texture* cookie;
        bool kept;
        // Only the spot light with a flat texture that is not square logs an error; a texture of
        // the wrong kind is dropped without a message.
        bool error;
    } cases[] = {
        {kLightSpot, wide, false, true},
        {kLightSpot, square, true, false},
        {kLightPoint, square, false, false},
        {kLightPoint, cube, true, false},
        {kLightDirectional, cube, false, false},
        {kLightDirectional, wide, true, false},
    };
    for (const Case& c : cases)
    {
        Light& light = MakeLight();
        // The fields are written directly rather than through setters, so the unsuitable cookie is
        // still there when CheckConsistency runs.
        SharedLightData& d = light.GetWritableLightData();
        d.m_Type = c.type;
        d.m_Cookie = PPtr<Texture>(c.cookie);
        // Capture starts after the light is built, so the message count below covers
        // CheckConsistency alone.
        gameobject_test::LogCapture log;
        light.CheckConsistency();
        // An instance id of 0 stands for an empty reference.
        EXPECT_EQ(c.kept, light.GetLightData().m_Cookie.GetInstanceID() != 0) << int(c.type);
        EXPECT_EQ(c.error, log.Contains("Spotlight cookies must be square (width and height must be equal)")) << int(c.type);
        EXPECT_EQ(c.error ? 1u : 0u, log.messages.size());
    }
}

TEST_F(LightTest, ResetKeepsTheCookieAndMakesAWhitePointLight)
{
    Light& light = MakeLight();
    Texture2D* square = Make<Texture2D>();
    ASSERT_TRUE(square->CreatePixelStorage(8, 8, kTexFormatRGBA32, 0, 1, 1));
    light.SetType(kLightSpot);
    light.SetRange(3);
    light.GetWritableLightData().m_Cookie = PPtr<Texture>(square);
    // Reset does not apply the cookie rules: the light turns back into a point light and yet keeps
    // the flat cookie, which CheckConsistency would drop for that type.
    light.Reset();
    EXPECT_EQ(kLightPoint, light.GetType());
    EXPECT_EQ(10.0f, light.GetLightData().m_Range);
    EXPECT_EQ(square->GetInstanceID(), light.GetLightData().m_Cookie.GetInstanceID());
}

TEST_F(LightTest, EnabledLightsAreListedOldestFirstAndListenersHearOfThem)
{
    LightManager& manager = GetLightManager();
    // Other lights may be listed already, so counts are compared with this starting value and not
    // with fixed numbers.
    const size_t before = manager.CountLights();
    Light& a = MakeLight("A");
    Light& b = MakeLight("B");
    Light& c = MakeLight("C");
    EXPECT_EQ(before + 3, manager.CountLights());

    // A listener added after three lights hears of all three, oldest first.
    Recorder recorder;
    // AddListener calls OnLightAdded at once for lights already in the list, so a late listener
    // needs no separate pass over them.
    manager.AddListener(&recorder);
    // Had the second call replayed the list too, the vector below would hold six entries and not
    // three.
    manager.AddListener(&recorder);  // ignored
    std::vector<std::string> added;
    for (const std::string& s : recorder.calls)
        if (s == "added A" || s == "added B" || s == "added C")
            added.push_back(s);
    EXPECT_EQ((std::vector<std::string>{"added A", "added B", "added C"}), added);

    // Adding a listed light again keeps it once, at the newest end, and tells listeners again.
    recorder.calls.clear();
    // The light moves from the front of the list to the end, so A, B, C becomes B, C, A; the count
    // stays the same.
    manager.AddLight(a);
    EXPECT_EQ(before + 3, manager.CountLights());
    EXPECT_EQ((std::vector<std::string>{"added A"}), recorder.calls);
    std::vector<Light*> order;
    manager.ForEachLight([&](Light& l) { if (&l == &a || &l == &b || &l == &c) order.push_back(&l); });
    EXPECT_EQ((std::vector<Light*>{&b, &c, &a}), order);

    // Disabling removes; settings changes are announced.
    recorder.calls.clear();
    // Disabling gives one "removed" call and no "changed" call, as the exact comparison below
    // shows.
    b.SetEnabled(false);
    EXPECT_EQ(before + 2, manager.CountLights());
    c.SetColor(ColorRGBAf(1, 0, 0, 1));
    EXPECT_EQ((std::vector<std::string>{"removed B", "changed C"}), recorder.calls);

    recorder.calls.clear();
    // RemoveListener replays the list as removals, the mirror of AddListener. The order is the
    // list's own: B has left and A was moved to the end, so C comes before A.
    manager.RemoveListener(&recorder);
    std::vector<std::string> removed;
    for (const std::string& s : recorder.calls)
        if (s == "removed A" || s == "removed C")
            removed.push_back(s);
    EXPECT_EQ((std::vector<std::string>{"removed C", "removed A"}), removed);
    recorder.calls.clear();
    // A change after removal has to stay silent; the manager must not hold on to a listener that
    // may soon be gone, as this one lives on the stack.
    c.SetColor(ColorRGBAf(0, 1, 0, 1));
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(LightTest, MovedLightsAreFoundThroughTheLightSystem)
{
    LightManager& manager = GetLightManager();
    Light& light = MakeLight();
    // A freshly listed light starts out unchanged, so the false result after SetPosition comes
    // from the move.
    EXPECT_TRUE(manager.IsLightTransformUnchanged(light));
    light.GetGameObject().QueryTransform()->SetPosition(Vector3f(1, 2, 3));
    EXPECT_FALSE(manager.IsLightTransformUnchanged(light));
    // The update does two things: it brings the new position into the light's data and clears the
    // changed state, so a second query reports unchanged.
    manager.UpdateChangedLights();
    EXPECT_TRUE(manager.IsLightTransformUnchanged(light));
    EXPECT_EQ(Vector3f(1, 2, 3), light.GetLightData().GetWorldPosition());

    // A light that was never listed does not count as unchanged.
    light.SetEnabled(false);
    // Leaving the list ends the tracking. A false result can therefore mean either that the light
    // moved or that the manager does not track it.
    EXPECT_FALSE(manager.IsLightTransformUnchanged(light));
    Light* loose = Make<Light>();
    EXPECT_FALSE(manager.IsLightTransformUnchanged(*loose));
}

TEST_F(LightTest, AnimatedPropertiesGoThroughTheLightsOwnRules)
{
    // The binding exists exactly when the animation interface does, so this holds with or without
    // animation. The rest of the test fills its own table and does not need the registered one.
    EXPECT_EQ(GetLightAnimationBinding() != nullptr, GetAnimationInterface() != nullptr);
    LightPropertyBinding table;
    AddLightAnimationProperties(table);
    ASSERT_EQ(14u, table.GetPropertyCount());
    GenericBinding unused;
    // A light's type is not offered for animation. m_Range is, but only with the second argument
    // false, as bind passes it below.
    EXPECT_FALSE(table.GenerateBinding("m_Type", false, unused));
    EXPECT_FALSE(table.GenerateBinding("m_Range", true, unused));

    Light& light = MakeLight();
    // Binding takes two steps: GenerateBinding turns the attribute name into a generic binding,
    // and BindValue turns that into a curve for this light. The target object is set by hand
    // before the second step.
    auto bind = [&](const char* attribute) {
        GenericBinding generic;
        EXPECT_TRUE(table.GenerateBinding(attribute, false, generic)) << attribute;
        BoundCurve bound;
        bound.targetObject = &light;
        table.BindValue(light, generic, bound);
        return bound;
    };
    // The curves are bound once and used through all later edits, including the change of type
    // near the end.
    const BoundCurve alpha = bind("m_Color.a"), halo = bind("m_DrawHalo"), range = bind("m_Range"),
                     spot = bind("m_SpotAngle"), bias = bind("m_Shadows.m_Bias"), intensity = bind("m_Intensity");

    light.SetColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
    // Writing one channel has to keep the other three, so the colour is given four values whose r,
    // g and b can be told apart.
    table.SetFloatValue(alpha, 0.5f);
    const ColorRGBAf color = light.GetLightData().m_Color;
    EXPECT_EQ(0.25f, color.r);
    EXPECT_EQ(0.5f, color.g);
    EXPECT_EQ(0.75f, color.b);
    EXPECT_EQ(0.5f, color.a);

    // Bools travel as floats with a small dead band around zero.
    const struct { float value; bool expected; } haloCases[] = {{0.0005f, false}, {-0.5f, true}, {0.0f, false}, {1.0f, true}};
    for (const auto& c : haloCases)
    {
        table.SetFloatValue(halo, c.value);
        EXPECT_EQ(c.expected, light.GetLightData().m_DrawHalo) << c.value;
        // Reading gives exactly 0 or 1, not the float that was written; after -0.5 the curve
        // returns 1.
        EXPECT_EQ(c.expected ? 1.0f : 0.0f, table.GetFloatValue(halo));
    }

    // Animated values pass the same limits as the setters, so a curve that overshoots cannot store
    // a negative range or a spot angle above 179.
    table.SetFloatValue(range, -3.0f);
    EXPECT_EQ(0.0f, light.GetLightData().m_Range);
    table.SetFloatValue(spot, 200.0f);
    EXPECT_EQ(179.0f, light.GetLightData().m_SpotAngle);
    // A small negative bias is legal and kept, unlike the normal bias, which is clamped at 0.
    table.SetFloatValue(bias, -0.25f);
    EXPECT_EQ(-0.25f, light.GetLightData().m_Shadows.m_Bias);
    table.SetFloatValue(intensity, -2.0f);
    EXPECT_EQ(0.0f, table.GetFloatValue(intensity));

    // An area light reads its effective reach, not the stored range.
    light.SetType(kLightRectangle);
    // Writing sets the plain range while reading returns range plus the area's share. For a light
    // with a nonzero area, writing back a value just read would therefore enlarge the range.
    table.SetFloatValue(range, 4.0f);
    EXPECT_EQ(light.GetLightData().GetAreaOrRange(), table.GetFloatValue(range));
    EXPECT_EQ(4.0f, light.GetLightData().m_Range);
}

namespace
{
// The baking output as version 1 stored it: one mask of bake bits.
struct OldBakingOutput
{
    int32_t mask = 0;
    static const char* GetTypeString() { return "LightBakingOutput"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The transfer types do not all have DeclareVersion. The check at compile time leaves the
        // call out for those without it, so one template serves them all.
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(1);
        // One local fills both fields ahead of the mask; -1 means no light index and no mask
        // channel.
        int32_t none = -1;
        transfer.Transfer(none, "probeOcclusionLightIndex");
        transfer.Transfer(none, "occlusionMaskChannel");
        transfer.Transfer(mask, "lightmapBakeMask");
    }
};

// A stored light of an older version: only the fields that version had, under
// the names it used.
struct OldLight
{
    // The defaults form a version 8 rectangle light, and each case changes only what it is about.
    // Several values make an upgrade visible: intensity 0.5 doubles to 1, and spot angle 40 gives
    // a cookie size of 80, which cannot be mistaken for the 7 here.
    int32_t version = 8;
    int32_t type = kLightRectangle;
    float intensity = 0.5f;
    float range = 10.0f;
    float spotAngle = 40.0f;
    float cookieSize = 7.0f;
    Vector2f areaSize = Vector2f(2, 1);
    bool actuallyLightmapped = false;
    // Written for old versions too, so the version 7 case shows that the reader turns the flag off
    // even though true is stored.
    bool useTemperature = true;
    float indirectIntensity = 3.0f;
    // Off by default, so the baking state of a version 6 light has to come from
    // m_ActuallyLightmapped.
    bool storeOldBaking = false;
    OldBakingOutput baking;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The version is declared ahead of the fields, since the reader picks its upgrade steps by
        // it.
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(version);
        transfer.Transfer(type, "m_Type");
        transfer.Transfer(intensity, "m_Intensity");
        transfer.Transfer(range, "m_Range");
        transfer.Transfer(spotAngle, "m_SpotAngle");
        // Left out up to version 2, where the reader has to derive the cookie size from the spot
        // angle.
        if (version > 2)
            transfer.Transfer(cookieSize, "m_CookieSize");
        if (storeOldBaking)
            transfer.Transfer(baking, "m_BakingOutput");
        if (version <= 6)
        {
            transfer.Transfer(actuallyLightmapped, "m_ActuallyLightmapped");
            // A bool takes one byte; the padding puts the area size that follows back on an
            // aligned offset.
            transfer.Align();
        }
        transfer.Transfer(areaSize, "m_AreaSize");
        transfer.Transfer(indirectIntensity, "m_IndirectIntensity");
        transfer.Transfer(useTemperature, "m_UseColorTemperature");
        transfer.Align();
    }
};
}

TEST_F(LightTest, StoredFormRoundTripsEverySetting)
{
    Light* light = Make<Light>();
    light->Reset();
    // Fields are written straight into the record, without the setters' clamping. The angles,
    // range, bias and bounce intensity lie inside the limits that Validate enforces, so a clamp
    // during the load would leave them unchanged.
    SharedLightData& d = light->GetWritableLightData();
    d.m_Type = kLightSpot;
    d.m_Color = ColorRGBAf(0.25f, 0.5f, 0.75f, 1);
    d.m_Intensity = 2.5f;
    d.m_Range = 12;
    d.m_SpotAngle = 50;
    d.m_InnerSpotAngle = 20;
    d.m_CookieSize = 3;
    d.m_Shadows.m_Type = kShadowSoft;
    d.m_Shadows.m_Resolution = 2;
    d.m_Shadows.m_Bias = 0.2f;
    // An element off the diagonal, so it also shows up a matrix that is stored transposed.
    d.m_Shadows.m_CullingMatrixOverride.Get(0, 3) = 5;
    d.m_DrawHalo = true;
    d.m_BakingOutput.occlusionMaskChannel = 2;
    d.m_BakingOutput.lightmapBakeMode.lightmapBakeType = kLightmapBakeMixed;
    d.m_BakingOutput.isBaked = true;
    d.m_RenderMode = kLightRenderNotImportant;
    d.m_CullingMask = 0x30;
    d.m_RenderingLayerMask = 6;
    d.m_Lightmapping = kLightmapBakeMixed;
    d.m_AreaSize = Vector2f(3, 4);
    d.m_BounceIntensity = 0.5f;
    d.m_ColorTemperature = 3000;
    d.m_UseColorTemperature = true;
    d.m_BoundingSphereOverride = Vector4f(1, 2, 3, 4);
    d.m_UseBoundingSphereOverride = true;
    light->SetFlareInstanceID(77);

    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(*light);
    // Unlike the light it was written from, the copy gets no Reset first, so the settings compared
    // below have to come from the bytes.
    Light* copy = Make<Light>();
    texturetest::ReadStored(*copy, bytes.data(), bytes.size());
    const SharedLightData& c = copy->GetLightData();
    EXPECT_EQ(kLightSpot, c.m_Type);
    EXPECT_EQ(0.5f, c.m_Color.g);
    EXPECT_EQ(2.5f, c.m_Intensity);
    EXPECT_EQ(12.0f, c.m_Range);
    EXPECT_EQ(50.0f, c.m_SpotAngle);
    EXPECT_EQ(20.0f, c.m_InnerSpotAngle);
    EXPECT_EQ(3.0f, c.m_CookieSize);
    EXPECT_EQ(kShadowSoft, c.m_Shadows.m_Type);
    EXPECT_EQ(2, c.m_Shadows.m_Resolution);
    EXPECT_EQ(0.2f, c.m_Shadows.m_Bias);
    EXPECT_EQ(5.0f, c.m_Shadows.m_CullingMatrixOverride.Get(0, 3));
    EXPECT_TRUE(c.m_DrawHalo);
    EXPECT_EQ(2, c.m_BakingOutput.occlusionMaskChannel);
    EXPECT_EQ(kLightmapBakeMixed, c.m_BakingOutput.lightmapBakeMode.lightmapBakeType);
    EXPECT_TRUE(c.m_BakingOutput.isBaked);
    EXPECT_EQ(kLightRenderNotImportant, c.m_RenderMode);
    EXPECT_EQ(0x30, c.m_CullingMask);
    EXPECT_EQ(6u, c.m_RenderingLayerMask);
    EXPECT_EQ(kLightmapBakeMixed, c.m_Lightmapping);
    EXPECT_EQ(4.0f, c.m_AreaSize.y);
    EXPECT_EQ(0.5f, c.m_BounceIntensity);
    EXPECT_EQ(3000.0f, c.m_ColorTemperature);
    EXPECT_TRUE(c.m_UseColorTemperature);
    EXPECT_EQ(4.0f, c.m_BoundingSphereOverride.w);
    EXPECT_TRUE(c.m_UseBoundingSphereOverride);
    // The flare's id survives the round trip although no flare record stands behind it.
    EXPECT_EQ(77, copy->GetFlareInstanceID());
    // No flare asset class: the light holds no flare record.
    EXPECT_EQ(-1, copy->GetFlareHandle());

    // The area size carries its meta flag in the type tree.
    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, 0);
        light->BuildTypeTree(builder);
    }
    // Without this flag a renamed or missing field would let the loop finish without checking
    // anything.
    bool found = false;
    for (size_t i = 0; i < tree.NodeCount(); ++i)
    {
        const TypeTreeNode& node = tree.Nodes()[i];
        if (std::string(tree.GetString(node.m_Name)) == "m_AreaSize")
        {
            found = true;
            // Only this bit is tested; the node may carry other flags as well.
            EXPECT_NE(0u, node.m_MetaFlag & 0x200000u);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(LightTest, OlderStoredVersionsAreBroughtUpToDate)
{
    // Each case writes an old layout and looks at what the reader makes of it. The rectangle's
    // stored range of 10 is replaced by a computed sqrt(99), about 9.95, so the tolerance of 1e-4
    // is tight enough to tell the two apart. For a dim light the value under the root can fall
    // below zero, and the range has to become 0 there.
    struct Case
    {
        const char* what;
        // Cases that are not about area lights switch to a point or spot light, because for a
        // rectangle the version 8 step would also replace the range.
        void (*prepare)(OldLight&);
        bool (*check)(const SharedLightData&);
    } cases[] = {
        {"version 8 rectangle light gets a range",
            [](OldLight& o) { o.version = 8; },
            [](const SharedLightData& d) { return std::fabs(d.m_Range - std::sqrt(99.0f)) < 1e-4f && std::fabs(d.m_Range - 9.95f) < 0.01f; }},
        {"version 8 rectangle light of intensity 0 gets range 0",
            [](OldLight& o) { o.intensity = 0; },
            [](const SharedLightData& d) { return d.m_Range == 0.0f; }},
        {"version 8 dim rectangle light gets range 0, not NaN",
            [](OldLight& o) { o.intensity = 0.001f; },
            [](const SharedLightData& d) { return d.m_Range == 0.0f; }},
        {"version 8 point light keeps its range",
            [](OldLight& o) { o.type = kLightPoint; },
            [](const SharedLightData& d) { return d.m_Range == 10.0f; }},
        {"version 8 inner angle from the spot angle",
            [](OldLight& o) { o.type = kLightSpot; },
            [](const SharedLightData& d) { return std::fabs(d.m_InnerSpotAngle - SharedLightData::DefaultInnerSpotAngle(40)) < 1e-5f; }},
        {"version 8 bounce intensity under its old name",
            [](OldLight&) {},
            [](const SharedLightData& d) { return d.m_BounceIntensity == 3.0f; }},
        {"version 7 has no colour temperature",
            [](OldLight& o) { o.version = 7; o.type = kLightPoint; },
            [](const SharedLightData& d) { return !d.m_UseColorTemperature && d.m_ColorTemperature == 6570.0f; }},
        {"version 8 keeps the colour temperature",
            [](OldLight& o) { o.type = kLightPoint; },
            [](const SharedLightData& d) { return d.m_UseColorTemperature; }},
        {"version 5 doubles the intensity",
            [](OldLight& o) { o.version = 5; o.type = kLightPoint; },
            [](const SharedLightData& d) { return d.m_Intensity == 1.0f; }},
        {"version 6 keeps the intensity",
            [](OldLight& o) { o.version = 6; o.type = kLightPoint; },
            [](const SharedLightData& d) { return d.m_Intensity == 0.5f; }},
        {"version 2 cookie size is twice the spot angle",
            [](OldLight& o) { o.version = 2; o.type = kLightPoint; },
            [](const SharedLightData& d) { return d.m_CookieSize == 80.0f; }},
        {"version 6 lightmapped light is baked",
            [](OldLight& o) { o.version = 6; o.actuallyLightmapped = true; },
            [](const SharedLightData& d) { return d.m_BakingOutput.isBaked && d.m_BakingOutput.lightmapBakeMode.lightmapBakeType == kLightmapBakeBaked; }},
        {"version 6 unlit light is realtime",
            [](OldLight& o) { o.version = 6; },
            [](const SharedLightData& d) { return !d.m_BakingOutput.isBaked && d.m_BakingOutput.lightmapBakeMode.lightmapBakeType == kLightmapBakeRealtime
                && d.m_BakingOutput.lightmapBakeMode.mixedLightingMode == kMixedLightingShadowmask && d.m_BakingOutput.probeOcclusionLightIndex == -1; }},
    };
    for (const Case& c : cases)
    {
        OldLight old;
        c.prepare(old);
        Light* light = Make<Light>();
        // Reset fills in the defaults before the read, so a field missing from the old layout,
        // such as the colour temperature's 6570, has a known value.
        light->Reset();
        storedlayouttest::ReadOldLayout(old, "Light", *light);
        EXPECT_TRUE(c.check(light->GetLightData())) << c.what;
    }
}

// Any nonzero mask marks the light as baked, and the bits choose the modes. Bit 2 gives baked, bit
// 4 mixed subtractive and bit 8 mixed shadowmask. Bit 1 alone means realtime, but together with
// 0x20000 it means mixed with indirect only.
TEST_F(LightTest, VersionOneBakingMasks)
{
    struct Case
    {
        int32_t mask;
        int32_t bakeType, mixedMode;
        bool baked;
    } cases[] = {
        {0, kLightmapBakeRealtime, kMixedLightingShadowmask, false},
        {1 | 0x20000, kLightmapBakeMixed, kMixedLightingIndirectOnly, true},
        {1, kLightmapBakeRealtime, kMixedLightingShadowmask, true},
        {2, kLightmapBakeBaked, kMixedLightingShadowmask, true},
        {4, kLightmapBakeMixed, kMixedLightingSubtractive, true},
        {8, kLightmapBakeMixed, kMixedLightingShadowmask, true},
    };
    for (const Case& c : cases)
    {
        OldLight old;
        // The light and its baking output carry separate versions. The light declares 9 here while
        // the nested record declares 1, so the mask is upgraded by the nested version.
        old.version = 9;
        old.type = kLightPoint;
        old.storeOldBaking = true;
        old.baking.mask = c.mask;
        Light* light = Make<Light>();
        light->Reset();
        storedlayouttest::ReadOldLayout(old, "Light", *light);
        const LightBakingOutput& b = light->GetLightData().m_BakingOutput;
        EXPECT_EQ(c.bakeType, b.lightmapBakeMode.lightmapBakeType) << c.mask;
        EXPECT_EQ(c.mixedMode, b.lightmapBakeMode.mixedLightingMode) << c.mask;
        EXPECT_EQ(c.baked, b.isBaked) << c.mask;
        // The stored -1 has to pass through the mask's conversion unchanged.
        EXPECT_EQ(-1, b.probeOcclusionLightIndex);
    }
}

// Each setter leaves the record valid by itself, so no call to CheckConsistency is needed before
// the values are read.
TEST_F(LightTest, SettersClampThroughTheValidation)
{
    Light& light = MakeLight();
    light.SetType(kLightSpot);
    light.SetSpotAngle(200);
    EXPECT_EQ(179.0f, light.GetLightData().m_SpotAngle);
    // The outer angle is lowered first because it is the inner angle's upper limit: 50 is cut to
    // 30 here, while under the earlier 179 it would have been kept.
    light.SetSpotAngle(30);
    light.SetInnerSpotAngle(50);
    EXPECT_EQ(30.0f, light.GetLightData().m_InnerSpotAngle);
    light.SetIntensity(-3);
    EXPECT_EQ(0.0f, light.GetLightData().m_Intensity);
    light.SetShadowStrength(4);
    EXPECT_EQ(1.0f, light.GetLightData().m_Shadows.m_Strength);
    light.SetShadowNormalBias(-1);
    EXPECT_EQ(0.0f, light.GetLightData().m_Shadows.m_NormalBias);
    light.SetAreaSize(Vector2f(-1, 2));
    EXPECT_EQ(0.0f, light.GetLightData().m_AreaSize.x);
    // The type is set before the lightmapping because it decides which modes are allowed. A disc
    // light turns realtime into baked, whereas a rectangle light keeps mixed.
    light.SetType(kLightDisc);
    light.SetLightmapping(kLightmapBakeRealtime);
    EXPECT_EQ(kLightmapBakeBaked, light.GetLightData().m_Lightmapping);
    light.SetType(kLightRectangle);
    light.SetLightmapping(kLightmapBakeMixed);
    EXPECT_EQ(kLightmapBakeMixed, light.GetLightData().m_Lightmapping);
}

TEST_F(LightTest, DamagedStoredLightsLoadWithoutHarm)
{
    Light* light = Make<Light>();
    light->Reset();
    light->SetType(kLightSpot);
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(*light);
    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, kPerformObjectCopy);
        light->BuildTypeTree(builder);
    }
    // The fixed seed makes each run repeat the same damage. One generator serves all rounds, so a
    // later round may depend on the draws of the earlier ones; keep the loop whole when tracing a
    // failure.
    std::mt19937 random(110);
    for (int round = 0; round < 300; ++round)
    {
        const dynamic_array<uint8_t> damaged = texturetest::DamageStored(bytes, round, random);
        Light* loaded = Make<Light>();
        storedlayouttest::ReadStoredByRound(uint32_t(round), *loaded, damaged.data(), damaged.size(), tree);
        // The range checks below describe the record after CheckConsistency, not straight after
        // the read.
        loaded->CheckConsistency();
        const SharedLightData& d = loaded->GetLightData();
        EXPECT_GE(d.m_Type, 0);
        EXPECT_LE(d.m_Type, int(kLightDisc));
        // Written as a negated comparison on purpose of NaN: damaged bytes can hold one, NaN > 179
        // is false and the check passes, whereas EXPECT_LE would fail. The same goes for the
        // intensity.
        EXPECT_FALSE(d.m_SpotAngle > 179.0f);
        EXPECT_FALSE(d.m_Intensity < 0.0f);
        // Nothing is compared afterwards; the derived values only have to be computable from
        // whatever was loaded.
        loaded->Precalc();
    }
}

TEST_F(LightTest, CommandBuffersJoinAndLeaveTheLightEvents)
{
    Light& light = MakeLight();
    // The test keeps its own reference to the buffer until the last line, so the pointer stays
    // usable after the light has dropped the buffer from its events.
    RenderingCommandBuffer* buffer = SEDGE_NEW(RenderingCommandBuffer, kMemTempAlloc)(kMemTempAlloc, "light");
    light.AddCommandBuffer(kLightEventBeforeShadowMap, buffer);
    light.AddCommandBuffer(kLightEventAfterShadowMapPass, buffer, 64u);
    {
        gameobject_test::LogCapture log;
        // The count is one past the last event, so valid events run from 0 to 5 and the message
        // names 6.
        light.AddCommandBuffer(kLightEventCount, buffer);
        EXPECT_TRUE(log.Contains("Invalid light event 6"));
    }
    // One buffer at two events counts twice, and the refused add has left nothing behind.
    EXPECT_EQ(2, light.GetLightData().GetEvents().CountCommandBuffers());
    // Render work holding the record keeps its buffers when the light edits its own.
    SharedLightData& held = const_cast<SharedLightData&>(light.GetLightData());
    // The extra reference makes the record shared, so the removal below works on a copy: the
    // light's own count falls to 1 while the held record stays at 2.
    held.AddRef();
    light.RemoveCommandBuffer(kLightEventBeforeShadowMap, buffer);
    EXPECT_EQ(1, light.GetLightData().GetEvents().CountCommandBuffers());
    EXPECT_EQ(2, held.GetEvents().CountCommandBuffers());
    held.Release();
    // Clears the whole event without naming a buffer, which takes the last entry away.
    light.RemoveCommandBuffers(kLightEventAfterShadowMapPass);
    EXPECT_EQ(0, light.GetLightData().GetEvents().CountCommandBuffers());
    buffer->Release();
}
