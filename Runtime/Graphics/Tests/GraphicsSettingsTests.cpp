// Graphics settings, render settings and the camera's animation properties:
// stored forms and their upgrades, the repairs, the fog and ambient values the
// active scene's settings push, and the animated camera properties.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraAnimationBinding.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/RenderingHelpers.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Graphics/Tests/StoredLayoutTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
struct SettingsTest : texturetest::TextureDeviceTest
{
    // Reads a built-in vector back from the device, so the tests see what the settings really
    // pushed and not just their own fields.
    Vector4f BuiltinVector(const char* name) const
    {
        int index = -1;
        EXPECT_TRUE(GetBuiltinVectorPropertyIndex(name, index)) << name;
        return device->GetBuiltinParamValues().vectors[index];
    }
    // Makes `settings` the active scene's render settings for the test.
    struct ActiveRenderSettings
    {
        // The previous manager is read in the initialiser, before the body replaces it. It may be
        // null, and the destructor puts it back as it was.
        explicit ActiveRenderSettings(RenderSettings* settings) : previous(ManagerInstanceAtOrNull(kRenderSettings))
        {
            SetManagerInstance(kRenderSettings, settings);
        }
        ~ActiveRenderSettings() { SetManagerInstance(kRenderSettings, previous); }
        Object* previous;
    };
};

// A global, because the recalculator is a plain function pointer and cannot carry state. Tests set
// it to 0 before each measured step.
int s_Recalculations = 0;
void CountRecalculation(Object&, bool)
{
    ++s_Recalculations;
}

// Writes with the stored version replaced (the tolerant reader needs a tree; the
// plain form carries no version, so old versions go through the tree).
dynamic_array<uint8_t> Stored(Object& object)
{
    return texturetest::WriteStored(object);
}
} // namespace

TEST_F(SettingsTest, BuiltinShaderKindsMapToTheirRecords)
{
    GraphicsSettings* settings = Make<GraphicsSettings>();
    const struct
    {
        int kind;
        int record;
    } cases[] = {{0, GraphicsSettings::kDeferred}, {1, GraphicsSettings::kDeferredReflections},
        {2, GraphicsSettings::kLegacyDeferred}, {3, GraphicsSettings::kScreenSpaceShadows},
        {4, GraphicsSettings::kDepthNormals}, {5, GraphicsSettings::kMotionVectors},
        {6, GraphicsSettings::kLightHalo}, {7, GraphicsSettings::kLensFlare}, {8, GraphicsSettings::kDeferred},
        {-1, GraphicsSettings::kDeferred}};
    // Each record is told apart by a mode of its own.
    for (int i = 0; i < GraphicsSettings::kBuiltinRecordCount; ++i)
        settings->GetBuiltinShaderSettings(0).m_Mode = 1;
    // Lists the kind that reaches each record. The two orders differ in the middle: record 2 is
    // kind 3, record 3 is kind 2, and records 4 and 5 are swapped likewise.
    const int kinds[GraphicsSettings::kBuiltinRecordCount] = {0, 1, 3, 2, 5, 4, 6, 7};
    for (int record = 0; record < GraphicsSettings::kBuiltinRecordCount; ++record)
        settings->GetBuiltinShaderSettings(kinds[record]).m_Mode = 100 + record;
    // Record r carries mode 100 + r, so kind 3 must read 102. Kinds 8 and -1 are out of range and
    // fall back to the deferred record, 100.
    for (const auto& c : cases)
        EXPECT_EQ(settings->GetBuiltinShaderSettings(c.kind).m_Mode, 100 + c.record) << c.kind;
}

TEST_F(SettingsTest, FeatureShaderWithTooFewPassesKeepsNoMaterial)
{
    GraphicsSettings* settings = Make<GraphicsSettings>();
    // A newly made shader has no passes, so it cannot meet the demand for two.
    Shader* shader = Make<Shader>();
    settings->GetBuiltinShaderSettings(kBuiltinShaderDeferred).m_Shader = PPtr<Shader>(shader);
    Material* cached = nullptr;
    gameobject_test::LogCapture log;
    EXPECT_EQ(settings->EnsureBuiltinShaderMaterial(settings->GetBuiltinShaderSettings(kBuiltinShaderDeferred), cached,
                  2), nullptr);
    // The cache slot is passed by reference and must stay null, or a later call could take a
    // useless material from it.
    EXPECT_EQ(cached, nullptr);
    EXPECT_TRUE(log.Contains("This custom render path shader needs to have at least 2 passes."));

    // A missing shader is skipped without a word.
    gameobject_test::LogCapture quiet;
    // Nothing has set a lens flare shader on these settings, so this takes the path without a
    // shader: null again, but no message.
    Material* none = nullptr;
    EXPECT_EQ(settings->EnsureBuiltinShaderMaterial(settings->GetBuiltinShaderSettings(kBuiltinShaderLensFlare), none,
                  1), nullptr);
    EXPECT_TRUE(quiet.messages.empty());
}

TEST_F(SettingsTest, ResetFromContextEmptiesPreloadedButKeepsIncludedShaders)
{
    GraphicsSettings* settings = Make<GraphicsSettings>();
    // The IDs need not belong to real objects, since only the lengths of the lists are checked.
    settings->GetAlwaysIncludedShaders().push_back(PPtr<Shader>::FromInstanceID(12));
    settings->GetPreloadedShaders().push_back(PPtr<ShaderVariantCollection>::FromInstanceID(14));
    // This and the next lines move values away from their defaults so that the reset is visible:
    // mode 0 returns to 1, HDR to false and the sort mode to 0.
    settings->GetBuiltinShaderSettings(kBuiltinShaderMotionVectors).m_Mode = 0;
    settings->GetTierSettings(1).useHDR = true;
    settings->SetTransparencySort(2, Vector3f(1, 0, 0));
    settings->ResetFromContext();
    EXPECT_EQ(settings->GetAlwaysIncludedShaders().size(), 1u);
    EXPECT_TRUE(settings->GetPreloadedShaders().empty());
    EXPECT_EQ(settings->GetBuiltinShaderSettings(kBuiltinShaderMotionVectors).m_Mode, 1);
    EXPECT_FALSE(settings->GetTierSettings(1).useHDR);
    EXPECT_EQ(settings->GetTransparencySortMode(), 0);
    EXPECT_EQ(settings->GetTransparencySortAxis().z, 1.0f);
}

TEST_F(SettingsTest, StoredGraphicsSettingsRoundTripAndRefreshLightsOnlyOnChange)
{
    // The recalculator hook is global, so the engine's own is kept and restored at the end.
    const LightColorRecalculator engineRecalculator = GetLightColorRecalculator();
    SetLightColorRecalculator(&CountRecalculation);
    GraphicsSettings* settings = Make<GraphicsSettings>();
    settings->GetBuiltinShaderSettings(kBuiltinShaderDepthNormals).m_Mode = 0;
    settings->GetTierSettings(2).renderingPath = 3;
    settings->GetTierSettings(2).useHDR = true;
    PlatformShaderDefines defines;
    defines.shaderPlatform = 9;
    // Both the highest and the lowest bit are set, so a stored form that loses either end of the
    // 32 bits is noticed.
    defines.defines_Tier[1].bits = 0x80000001u;
    settings->GetShaderDefinesPerShaderCompiler().push_back(defines);
    defines.defines_Tier[1].bits = 7;
    // A second entry for the same platform with other bits: reading must keep both, in order, and
    // not merge them.
    settings->GetShaderDefinesPerShaderCompiler().push_back(defines);
    settings->SetTransparencySort(1, Vector3f(0, 1, 0));
    // Sets the flags without touching any light, leaving the refresh to be measured on reading
    // alone.
    settings->SetLightFlagsNoRefresh(true, false);
    const dynamic_array<uint8_t> bytes = Stored(*settings);

    // Two lights count the refreshes.
    for (const char* name : {"Lamp", "Sun"})
    {
        const char* components[] = {"Transform", "Light"};
        GameObject& go = CreateGameObject(name, components, 2);
        // Listed in `created` so that the fixture can remove the objects after the test.
        created.push_back(go.GetInstanceID());
    }
    GraphicsSettings* copy = Make<GraphicsSettings>();
    s_Recalculations = 0;
    texturetest::ReadStored(*copy, bytes.data(), bytes.size());
    // The copy starts with both flags off and the stored pair is (true, false), so only the linear
    // flag changes: 1 * 2 lights = 2.
    EXPECT_EQ(s_Recalculations, 2); // one changed flag, two lights
    EXPECT_EQ(copy->GetBuiltinShaderSettings(kBuiltinShaderDepthNormals).m_Mode, 0);
    // This record was never changed, so it shows that writing one record's mode leaves its
    // neighbours at the default 1.
    EXPECT_EQ(copy->GetBuiltinShaderSettings(kBuiltinShaderMotionVectors).m_Mode, 1);
    EXPECT_EQ(copy->GetTierSettings(2).renderingPath, 3);
    EXPECT_TRUE(copy->GetTierSettings(2).useHDR);
    ASSERT_EQ(copy->GetShaderDefinesPerShaderCompiler().size(), 2u);
    EXPECT_EQ(copy->GetShaderDefinesPerShaderCompiler()[0].defines_Tier[1].bits, 0x80000001u);
    EXPECT_EQ(copy->GetTransparencySortMode(), 1);
    EXPECT_TRUE(copy->GetLightsUseLinearIntensity());
    EXPECT_FALSE(copy->GetLightsUseColorTemperature());
    // Reading equal values refreshes no light.
    s_Recalculations = 0;
    texturetest::ReadStored(*copy, bytes.data(), bytes.size());
    EXPECT_EQ(s_Recalculations, 0);
    // Both flags changed: every light twice.
    GraphicsSettings* other = Make<GraphicsSettings>();
    // Starts opposite to the stored (true, false), so both flags change: 2 flags * 2 lights = 4
    // refreshes.
    other->SetLightFlagsNoRefresh(false, true);
    s_Recalculations = 0;
    texturetest::ReadStored(*other, bytes.data(), bytes.size());
    EXPECT_EQ(s_Recalculations, 4);
    SetLightColorRecalculator(engineRecalculator);
}

TEST_F(SettingsTest, DamagedStoredGraphicsSettingsLoadWithoutHarm)
{
    GraphicsSettings* settings = Make<GraphicsSettings>();
    PlatformShaderDefines defines;
    // An entry in each list gives the stored form list lengths and elements that the damage can
    // hit.
    settings->GetShaderDefinesPerShaderCompiler().push_back(defines);
    settings->GetAlwaysIncludedShaders().push_back(PPtr<Shader>());
    const dynamic_array<uint8_t> bytes = Stored(*settings);
    // The type tree describes the stored layout and is built once from undamaged settings, then
    // shared by all rounds.
    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, kPerformObjectCopy);
        settings->BuildTypeTree(builder);
    }
    // A fixed seed makes each run damage the same bytes, so a failing round can be repeated.
    std::mt19937 random(30);
    for (int round = 0; round < 300; ++round)
    {
        const dynamic_array<uint8_t> damaged = texturetest::DamageStored(bytes, round, random);
        GraphicsSettings* loaded = Make<GraphicsSettings>();
        storedlayouttest::ReadStoredByRound(uint32_t(round), *loaded, damaged.data(), damaged.size(), tree);
        // The range goes past both ends of the valid kinds, 0 to 7. No value is checked: the test
        // passes if loading and lookup finish.
        for (int kind = -2; kind < 10; ++kind)
            (void)loaded->GetBuiltinShaderSettings(kind);
    }
}

TEST_F(SettingsTest, RenderSettingsDefaultsGiveNoFog)
{
    RenderSettings* settings = Make<RenderSettings>();
    // Makes these the scene's settings until the end of the test, so their values are the ones
    // pushed to the device.
    ActiveRenderSettings active(settings);
    settings->UpdateFogGlobals();
    const Vector4f params = BuiltinVector("sedge_FogParams");
    EXPECT_EQ(params, Vector4f(0, 0, 0, 0));
    // With fog off the pushed distances lie far out, whatever the settings store: the stored
    // linear end is 300, as checked below.
    EXPECT_EQ(BuiltinVector("sedge_FogStart").x, 10000.0f);
    EXPECT_EQ(BuiltinVector("sedge_FogEnd").x, 20000.0f);
    // Keyword 17 belongs to linear fog, 18 to exponential and 19 to squared exponential, as later
    // steps show. With fog off none may be on, even though the default mode is 3.
    for (int keyword : {17, 18, 19})
        EXPECT_FALSE(GlobalShaderPassContext->keywords.IsEnabled(keyword)) << keyword;
    EXPECT_EQ(settings->m_FogMode, 3);
    EXPECT_FLOAT_EQ(settings->m_FogDensity, 0.01f);
    EXPECT_EQ(settings->m_FogColor.r, 0.5f);
    EXPECT_EQ(settings->m_LinearFogEnd, 300.0f);

    // Linear fog whose start and end meet writes no infinity.
    settings->m_FogMode = RenderSettings::kFogLinear;
    // A scale based on 1 / (end - start) would divide by 50 - 50 = 0 here, so the last two
    // components must come out as 0.
    settings->m_LinearFogStart = settings->m_LinearFogEnd = 50.0f;
    settings->SetUseFog(true);
    EXPECT_EQ(BuiltinVector("sedge_FogParams").z, 0.0f);
    EXPECT_EQ(BuiltinVector("sedge_FogParams").w, 0.0f);
    EXPECT_TRUE(GlobalShaderPassContext->keywords.IsEnabled(17));

    settings->m_FogMode = RenderSettings::kFogExp2;
    settings->m_FogDensity = 0.5f;
    settings->UpdateFogGlobals();
    EXPECT_FLOAT_EQ(BuiltinVector("sedge_FogParams").x, 0.5f * 1.2011224f);
    EXPECT_TRUE(GlobalShaderPassContext->keywords.IsEnabled(19));
    // Changing the mode must also switch off the keyword of the mode before it, or shaders would
    // see two fog modes at once.
    EXPECT_FALSE(GlobalShaderPassContext->keywords.IsEnabled(17));
    // Keywords are global and outlive these settings, so the fog is switched off while they are
    // still active.
    settings->SetUseFog(false);
}

TEST_F(SettingsTest, RenderSettingsRepairs)
{
    const struct
    {
        // Resolutions end up as powers of two from 16 to 2048. 100 becomes 128, while 96 and 48,
        // halfway between two powers, go up to 128 and 64. Bounces are limited to 1 to 5, so 0 and
        // -3 become 1 and 9 becomes 5.
        int32_t resolution, wantResolution;
        int32_t bounces, wantBounces;
    } cases[] = {{0, 16, 0, 1}, {100, 128, -3, 1}, {96, 128, 9, 5}, {5000, 2048, 3, 3}, {48, 64, 1, 1}};
    for (const auto& c : cases)
    {
        RenderSettings* settings = Make<RenderSettings>();
        settings->m_DefaultReflectionResolution = c.resolution;
        settings->m_ReflectionBounces = c.bounces;
        // The end lies before the start. The repair keeps the start and moves the end just past
        // it, 10 + 0.01 = 10.01, so the fog range is never empty.
        settings->m_LinearFogStart = 10.0f;
        settings->m_LinearFogEnd = 5.0f;
        settings->m_FogDensity = 3.0f;
        settings->m_HaloStrength = -1.0f;
        settings->CheckConsistency();
        EXPECT_EQ(settings->m_DefaultReflectionResolution, c.wantResolution) << c.resolution;
        EXPECT_EQ(settings->m_ReflectionBounces, c.wantBounces) << c.bounces;
        EXPECT_FLOAT_EQ(settings->m_LinearFogEnd, 10.01f);
        // Out-of-range strengths go to the nearest limit: a density of 3 to 1 and a halo strength
        // of -1 to 0.
        EXPECT_EQ(settings->m_FogDensity, 1.0f);
        EXPECT_EQ(settings->m_HaloStrength, 0.0f);
    }
}

TEST_F(SettingsTest, AmbientWithoutSkyboxIsAFlatProbeAndNoSpecular)
{
    RenderSettings* settings = Make<RenderSettings>();
    // Skybox ambient with no skybox material set falls back to one flat colour.
    settings->m_AmbientMode = RenderSettings::kAmbientSkybox;
    settings->UpdateAmbientProbe();
    settings->UpdateIndirectSpecularColor();
    const SphericalHarmonicsL2& probe = settings->GetAmbientProbeInUse();
    // A flat probe's first coefficient is the colour itself in linear space, here converted from
    // the default gamma value 0.212.
    EXPECT_NEAR(probe.GetCoefficient(0, 0), GammaToLinearSpaceChannel(0.212f), 1e-6f);
    // The other coefficients describe change with direction, which a single colour does not have.
    EXPECT_EQ(probe.GetCoefficient(0, 1), 0.0f);
    EXPECT_EQ(settings->m_IndirectSpecularColor.r, 0.0f);
    // The colour is black, but its alpha is still 1.
    EXPECT_EQ(settings->m_IndirectSpecularColor.a, 1.0f);

    // Trilight through the 8-bit face images clamps colours above 1; the radiance form does not.
    settings->m_AmbientMode = RenderSettings::kAmbientTrilight;
    // All three colours are equal, so the direction does not matter and the first coefficient
    // alone can be compared.
    settings->m_AmbientSkyColor = settings->m_AmbientEquatorColor = settings->m_AmbientGroundColor =
        ColorRGBAf(2, 2, 2, 1);
    settings->UpdateAmbientProbe();
    const float clamped = settings->GetAmbientProbeInUse().GetCoefficient(0, 0);
    settings->m_UseRadianceAmbientProbe = true;
    settings->UpdateAmbientProbe();
    const float unclamped = settings->GetAmbientProbeInUse().GetCoefficient(0, 0);
    // An 8-bit face cannot hold more than 1, while the radiance form keeps the 2. The factor 1.5
    // leaves wide room for differences in projection.
    EXPECT_GT(unclamped, clamped * 1.5f);

    // Damaged stored colours (NaN) make black faces, not NaN bytes.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Back to the 8-bit path, where colours are turned into bytes. C++ does not define the result
    // of converting NaN to an integer, so it has to be caught before that.
    settings->m_UseRadianceAmbientProbe = false;
    settings->m_AmbientSkyColor = settings->m_AmbientEquatorColor = settings->m_AmbientGroundColor =
        ColorRGBAf(nan, nan, nan, nan);
    settings->UpdateAmbientProbe();
    // All 27 coefficients are checked, because one NaN texel would spread into every sum of its
    // channel.
    for (int channel = 0; channel < 3; ++channel)
        for (int coefficient = 0; coefficient < 9; ++coefficient)
            EXPECT_EQ(settings->GetAmbientProbeInUse().GetCoefficient(channel, coefficient), 0.0f);
}

TEST_F(SettingsTest, InactiveRenderSettingsApplyNothing)
{
    RenderSettings* settings = Make<RenderSettings>();
    settings->m_Fog = true;
    settings->m_FogMode = RenderSettings::kFogExp;
    // The keyword may still be on from earlier work, so it is cleared before checking that nothing
    // sets it.
    GlobalShaderPassContext->keywords.Disable(18);
    settings->ApplyRenderSettings();
    EXPECT_FALSE(GlobalShaderPassContext->keywords.IsEnabled(18));
    {
        // The same object and the same call now take effect. Only being the active manager has
        // changed.
        ActiveRenderSettings active(settings);
        settings->ApplyRenderSettings();
        EXPECT_TRUE(GlobalShaderPassContext->keywords.IsEnabled(18));
        // Done inside the scope, while the settings are still active and able to clear the global
        // keyword.
        settings->SetUseFog(false);
    }
}

TEST_F(SettingsTest, StoredRenderSettingsRoundTripAndSurviveDamage)
{
    RenderSettings* settings = Make<RenderSettings>();
    settings->m_Fog = true;
    settings->m_FogColor = ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f);
    settings->m_DefaultReflectionResolution = 256;
    // Channel 2, coefficient 8 is the last value of the probe, so its survival shows that the
    // stored form reaches the end of the array.
    settings->m_AmbientProbe.GetCoefficient(2, 8) = 7.0f;
    settings->m_UseRadianceAmbientProbe = true;
    const dynamic_array<uint8_t> bytes = Stored(*settings);
    RenderSettings* copy = Make<RenderSettings>();
    texturetest::ReadStored(*copy, bytes.data(), bytes.size());
    EXPECT_TRUE(copy->m_Fog);
    EXPECT_EQ(copy->m_FogColor.b, 0.3f);
    EXPECT_EQ(copy->m_DefaultReflectionResolution, 256);
    EXPECT_EQ(copy->m_AmbientProbe.GetCoefficient(2, 8), 7.0f);
    EXPECT_TRUE(copy->m_UseRadianceAmbientProbe);

    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, kPerformObjectCopy);
        settings->BuildTypeTree(builder);
    }
    std::mt19937 random(220);
    for (int round = 0; round < 300; ++round)
    {
        const dynamic_array<uint8_t> damaged = texturetest::DamageStored(bytes, round, random);
        RenderSettings* loaded = Make<RenderSettings>();
        storedlayouttest::ReadStoredByRound(uint32_t(round), *loaded, damaged.data(), damaged.size(), tree);
        // Reading can leave any number in the fields. The range checks below hold only after this
        // repair.
        loaded->CheckConsistency();
        EXPECT_GE(loaded->m_DefaultReflectionResolution, 16);
        EXPECT_LE(loaded->m_DefaultReflectionResolution, 2048);
        // The stored colours may now be NaN, infinite or huge, and both updates have to finish
        // with them.
        loaded->UpdateAmbientProbe();
        loaded->UpdateIndirectSpecularColor();
    }
}

namespace
{
// Old stored layouts: just the fields a test needs, under an old version.
struct OldGraphicsSettings
{
    // Both are true, unlike the defaults, so the upgrade's reset to false can be told from simply
    // keeping the stored values.
    bool linear = true, temperature = true;
    template<class T>
    void Transfer(T& transfer)
    {
        // Compiles the call only for transfer types that have DeclareVersion, so the same function
        // also serves those without it.
        if constexpr (requires { transfer.DeclareVersion(10); })
            transfer.DeclareVersion(10);
        transfer.Transfer(linear, "m_LightsUseLinearIntensity");
        transfer.Transfer(temperature, "m_LightsUseColorTemperature");
    }
};

struct OldRenderSettings
{
    // Held as a field, not a constant, so one struct can write both version 6 and version 1.
    int32_t version = 6;
    ColorRGBAf sky{0.25f, 0.5f, 0.125f, 0.5f};
    float intensity = 2.0f;
    int32_t mode = 1;
    ColorRGBAf mixed{0.9f, 0.8f, 0.7f, 1.0f};
    template<class T>
    void Transfer(T& transfer)
    {
        // The 1 serves only to test whether the call exists. The version declared is the field's.
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(version);
        // Version 1 had a single ambient colour under another name, so the name written follows
        // the version.
        transfer.Transfer(sky, version <= 1 ? "m_AmbientLight" : "m_AmbientSkyColor");
        transfer.Transfer(intensity, "m_AmbientIntensity");
        transfer.Transfer(mode, "m_AmbientMode");
        // The old name of the shadow colour, which the current settings read into
        // m_SubtractiveShadowColor.
        transfer.Transfer(mixed, "m_MixedShadowColor");
    }
};
}

TEST_F(SettingsTest, OldStoredVersionsAreUpgraded)
{
    OldGraphicsSettings oldGraphics;
    GraphicsSettings* graphics = Make<GraphicsSettings>();
    storedlayouttest::ReadOldLayout(oldGraphics, "GraphicsSettings", *graphics);
    // Version 10 data loses both flags on reading, although it stored them as true.
    EXPECT_FALSE(graphics->GetLightsUseLinearIntensity());
    EXPECT_FALSE(graphics->GetLightsUseColorTemperature());

    // Version 6 with intensity 2: the ambient colours double, alpha too.
    OldRenderSettings old;
    RenderSettings* settings = Make<RenderSettings>();
    storedlayouttest::ReadOldLayout(old, "RenderSettings", *settings);
    // Stored 0.25 * intensity 2 = 0.5 for red, and 0.5 * 2 = 1 for alpha below.
    EXPECT_FLOAT_EQ(settings->m_AmbientSkyColor.r, 0.5f);
    EXPECT_FLOAT_EQ(settings->m_AmbientSkyColor.a, 1.0f);
    // The old layout has no equator colour, so this is the default green of 0.125, doubled like
    // the stored sky colour.
    EXPECT_FLOAT_EQ(settings->m_AmbientEquatorColor.g, 0.125f * 2.0f);
    EXPECT_FLOAT_EQ(settings->m_SubtractiveShadowColor.r, 0.9f);
    EXPECT_FALSE(settings->m_UseRadianceAmbientProbe);

    // Version 1: one ambient colour for all three, flat ambient.
    old.version = 1;
    // An intensity of 1 leaves the colours unscaled, so the checks below can expect the stored
    // 0.25 and 0.125.
    old.intensity = 1.0f;
    RenderSettings* oldest = Make<RenderSettings>();
    storedlayouttest::ReadOldLayout(old, "RenderSettings", *oldest);
    EXPECT_EQ(oldest->m_AmbientMode, RenderSettings::kAmbientFlat);
    EXPECT_FLOAT_EQ(oldest->m_AmbientGroundColor.r, 0.25f);
    EXPECT_FLOAT_EQ(oldest->m_AmbientEquatorColor.b, 0.125f);
}

TEST_F(SettingsTest, FirstDefineEntryOfTheRunningPlatformWins)
{
    GraphicsSettings* settings = Make<GraphicsSettings>();
    // Taken from the device's renderer, so the test does not depend on which platform the
    // recording device reports.
    const int32_t platform = int32_t(GetShaderCompilerPlatform(device->GetRenderer()));
    PlatformShaderDefines other, first, second;
    // An entry for some other platform comes first, showing that the search compares platforms
    // instead of taking entry 0.
    other.shaderPlatform = platform + 1;
    other.defines_Tier[0].bits = 1;
    first.shaderPlatform = second.shaderPlatform = platform;
    first.defines_Tier[0].bits = 2;
    second.defines_Tier[0].bits = 3;
    for (const PlatformShaderDefines& d : {other, first, second})
        settings->GetShaderDefinesPerShaderCompiler().push_back(d);
    EXPECT_EQ(settings->SelectPlatformShaderDefines(), platform);
    // Bits 2 come from the first matching entry. The second match, with 3, is ignored.
    EXPECT_EQ(settings->GetCurrentPlatformShaderDefines().defines_Tier[0].bits, 2u);
}

TEST(RenderSettingsMathTest, FogAmountAndGammaCurve)
{
    const Vector2f fog = ComputeFogAmountExp2(0.1f, 10.0f);
    // Density times distance is 0.1 * 10 = 1, whose square is also 1, so the fog amount is 1 -
    // e^-1, about 0.632.
    EXPECT_NEAR(fog.x, 1.0f - std::exp(-1.0f), 1e-6f);
    EXPECT_EQ(fog.y, 1.0f);
    EXPECT_EQ(RenderSettingsLinearToGamma(-1.0f), 0.0f);
    // Small values lie on the straight part of the curve, where gamma is simply 12.92 times
    // linear.
    EXPECT_FLOAT_EQ(RenderSettingsLinearToGamma(0.002f), 0.002f * 12.92f);
    EXPECT_EQ(RenderSettingsLinearToGamma(1.0f), 1.0f);
    // Above 1 the curve is a plain power: 4 gives about 1.878, where the sRGB formula would give
    // about 1.825.
    EXPECT_NEAR(RenderSettingsLinearToGamma(4.0f), std::pow(4.0f, 0.45454547f), 1e-6f);
}

TEST_F(SettingsTest, CameraAnimationPropertiesGoThroughTheCamera)
{
    // Registered exactly while the animation module runs.
    EXPECT_EQ(GetCameraAnimationBinding() != nullptr, GetAnimationInterface() != nullptr);

    // A table of the test's own, so the checks do not depend on the animation module being
    // present.
    CameraPropertyBinding table;
    AddCameraAnimationProperties(table);
    ASSERT_EQ(table.GetPropertyCount(), 2u);
    GenericBinding binding;
    EXPECT_TRUE(table.GenerateBinding("field of view", false, binding));
    // The same name is refused when the second argument is true, so the refusal comes from that
    // flag and not from the name.
    EXPECT_FALSE(table.GenerateBinding("field of view", true, binding));
    EXPECT_FALSE(table.GenerateBinding("m_Depth", false, binding));

    const char* components[] = {"Transform", "Camera"};
    GameObject& go = CreateGameObject("Animated", components, 2);
    created.push_back(go.GetInstanceID());
    Camera& camera = *go.QueryComponent<Camera>();
    // Goes from an attribute name to a curve bound to this camera, the same two steps an animation
    // needs before it can set values. BindValue returns the value's type, which must be float for
    // both properties.
    auto bind = [&](const char* attribute) {
        GenericBinding generic;
        EXPECT_TRUE(table.GenerateBinding(attribute, false, generic));
        BoundCurve bound;
        bound.targetObject = &camera;
        EXPECT_EQ(table.BindValue(camera, generic, bound), FindTypeRecordByClassID(kClassFloat));
        return bound;
    };
    const BoundCurve fov = bind("field of view");
    const BoundCurve focal = bind("m_FocalLength");
    table.SetFloatValue(fov, 200.0f);
    // The write goes through the camera, which limits 200 degrees to 179.
    EXPECT_EQ(camera.GetFieldOfView(), 179.0f);
    table.SetFloatValue(fov, 45.0f);
    EXPECT_EQ(table.GetFloatValue(fov), 45.0f);

    // A physical camera reads the lens's field of view and ignores writes.
    camera.SetProjectionMatrixMode(Camera::kProjectionPhysical);
    // Half the sensor height over the focal length: 2 * atan(12 / 50) is about 27 degrees with the
    // default lens.
    const float lensFov = 2.0f * std::atan(12.0f / 50.0f) * 180.0f / float(M_PI);
    EXPECT_NEAR(table.GetFloatValue(fov), lensFov, 1e-3f);
    // Not an error: the write is dropped, and the next read still gives the lens value.
    table.SetFloatValue(fov, 10.0f);
    EXPECT_NEAR(table.GetFloatValue(fov), lensFov, 1e-3f);
    table.SetFloatValue(focal, 24.0f);
    EXPECT_EQ(table.GetFloatValue(focal), 24.0f);
    // A shorter focal length widens the view at once: 2 * atan(12 / 24) is about 53.1 degrees.
    EXPECT_NEAR(camera.GetFieldOfView(), 2.0f * std::atan(12.0f / 24.0f) * 180.0f / float(M_PI), 1e-3f);
}

TEST(CameraAnimationTableTest, SeventeenthPropertyIsRefused)
{
    gameobject_test::EnsureEngine();
    CameraPropertyBinding table;
    AddCameraAnimationProperties(table);
    const TypeRecord* floatType = FindTypeRecordByClassID(kClassFloat);
    // Two properties are already in the table, so 14 more, numbered 2 to 15, fill its 16 places.
    for (int i = 2; i < 16; ++i)
    {
        const std::string name = "extra" + std::to_string(i);
        // The accessors can be null because this test never reads or writes a value through them.
        EXPECT_TRUE(table.AddProperty(name.c_str(), floatType, nullptr, nullptr));
    }
    // Capturing starts only after the table is full, so the single message counted below belongs
    // to the refusal.
    gameobject_test::LogCapture log;
    EXPECT_FALSE(table.AddProperty("one too many", floatType, nullptr, nullptr));
    EXPECT_EQ(table.GetPropertyCount(), 16u);
    EXPECT_EQ(log.messages.size(), 1u);
    GenericBinding binding;
    // The refused name must not be found either, so the failed call left no partial entry behind.
    EXPECT_FALSE(table.GenerateBinding("one too many", false, binding));
}
