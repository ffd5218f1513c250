// Light shader inputs: the attenuation curve, validity, the per-light shader
// record and world-to-light matrix, the forward lights block with its blends at
// the pixel and vertex limits, and the vertex-light and forward-base values.
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/LightUtil.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
// Base for the tests that need a graphics device. Lights are named by their index in
// active.lights, the same number an ObjectLightEntry carries, so a test can add more lights and
// still refer to earlier ones.
struct LightUtilTest : texturetest::TextureDeviceTest
{
    ActiveLights active;

    // A light record at `position` looking down +z, added to the active lights.
    int32_t AddLight(LightType type, const Vector3f& position, int32_t renderMode = kLightRenderAuto, float range = 10.0f)
    {
        SharedLightData* d = SharedLightData::Create(kMemDefault);
        d->m_Type = type;
        d->m_Range = range;
        d->m_RenderMode = renderMode;
        // Both matrices hold a translation only, so the inverse is the negated position: (1, 2, 3)
        // gives (-1, -2, -3). With no rotation the forward axis stays (0, 0, 1), which the
        // direction checks below count on.
        Matrix4x4f l2w = Matrix4x4f::identity;
        l2w.SetPosition(position);
        Matrix4x4f w2l = Matrix4x4f::identity;
        w2l.SetPosition(-position);
        d->SetMatrices(l2w, w2l);
        // Precalc fills m_ShaderData from the type, range and matrices, so it has to follow all of
        // those assignments. A test that changes one of them later must call it again to see the
        // change in the record.
        d->Precalc(false);
        ActiveLight& a = active.lights.emplace_back();
        a.light = d;
        a.type = type;
        // -1 sets every bit of the mask, so a node's layer does not decide which lights reach it.
        a.cullingMask = -1;
        a.renderMode = renderMode;
        return int32_t(active.lights.size() - 1);
    }

    Vector4f BuiltinVector(const char* name)
    {
        int index = -1;
        EXPECT_TRUE(GetBuiltinVectorPropertyIndex(name, index)) << name;
        return device->GetBuiltinParamValues().vectors[index];
    }
    // Plants a marker in the same device values that BuiltinVector reads, so that a test can tell
    // a vector that was left alone from one that was written again.
    void SetBuiltinVector(const char* name, const Vector4f& v)
    {
        int index = -1;
        GetBuiltinVectorPropertyIndex(name, index);
        device->GetBuiltinParamValuesForWrite().vectors[index] = v;
    }
};

// Compares each component with an absolute tolerance of 1e-5. EXPECT rather than ASSERT lets one
// failure report all four components, and what names the case. Near 100 neighbouring floats are
// about 7.6e-6 apart, so there the tolerance allows a single step.
void ExpectVector(const Vector4f& v, float x, float y, float z, float w, const char* what = "")
{
    EXPECT_NEAR(v.x, x, 1e-5f) << what;
    EXPECT_NEAR(v.y, y, 1e-5f) << what;
    EXPECT_NEAR(v.z, z, 1e-5f) << what;
    EXPECT_NEAR(v.w, w, 1e-5f) << what;
}
}

TEST(LightUtil, AttenuationCurveUsesTheSinglePrecisionFadeStart)
{
    // 0.8 squared in floats is 0.64000005, not the nearest float of 0.64.
    EXPECT_EQ(0.64000005f, 0.8f * 0.8f);
    // The curve is 1 / (1 + 25x), faded linearly to 0 between 0.64000005 and 1. At 0.5 that is 1 /
    // 13.5. At 0.82 the fade is half way, 0.18 / 0.36, so 1 / 21.5 is halved to about 0.0233. At
    // 1.5 an unclamped fade would turn negative, hence the expected 0.
    const struct
    {
        float x, expected;
    } cases[] = {
        {0.0f, 1.0f},
        {0.5f, 1.0f / 13.5f},
        {0.64f, 1.0f / (1.0f + 25.0f * 0.64f)},  // just below the fade start: no fade yet
        {0.82f, (1.0f / (1.0f + 25.0f * 0.82f)) * (1.0f - (0.82f - 0.64000005f) / 0.35999995f)},
        {1.0f, 0.0f},
        {1.5f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.expected, LightAttenuationNormalized(c.x), 1e-6f) << c.x;

    // Four lanes with the ratios 0, 1, 1 and 1. Equal ratios must give equal results whatever
    // their scale, so 4 / 4 and 100 / 100 match 1 / 1. Unlike LightAttenuationNormalized, this
    // form has no fade at the end: a ratio of 1 gives 1 / 26, not 0.
    const float d[4] = {0, 1, 4, 100}, r[4] = {1, 1, 4, 100};
    float out[4];
    LightAttenuation4(d, r, out);
    EXPECT_FLOAT_EQ(1.0f, out[0]);
    EXPECT_FLOAT_EQ(1.0f / 26.0f, out[1]);
    EXPECT_FLOAT_EQ(1.0f / 26.0f, out[2]);
    EXPECT_FLOAT_EQ(1.0f / 26.0f, out[3]);
}

TEST(LightUtil, ValidityAndRenderModeBias)
{
    // The pairs bracket each lower limit: a spot needs a range above 0.0005 and passes at 0.001,
    // while a point light already passes at 1e-7. A spot also fails on a tiny cone angle.
    // Rectangle, disc and directional lights pass with a range of 0.
    const struct
    {
        int32_t type;
        float range, spotAngle;
        bool valid;
    } cases[] = {
        {kLightSpot, 0.0005f, 30, false}, {kLightSpot, 0.001f, 30, true}, {kLightSpot, 5, 0.0005f, false},
        {kLightPoint, 1e-9f, 30, false}, {kLightPoint, 1e-7f, 30, true}, {kLightRectangle, 0, 30, true},
        {kLightDisc, 0, 30, true}, {kLightDirectional, 0, 0, true},
    };
    for (const auto& c : cases)
    {
        // This test has no fixture list to hold the records, so each round creates its own and
        // releases it at the end.
        SharedLightData* d = SharedLightData::Create(kMemDefault);
        d->m_Type = c.type;
        d->m_Range = c.range;
        d->m_SpotAngle = c.spotAngle;
        EXPECT_EQ(c.valid, IsValidLight(*d)) << c.type << " " << c.range;
        d->Release();
    }
    EXPECT_EQ(0.0f, GetLightRenderModeBias(kLightRenderAuto));
    EXPECT_EQ(1000.0f, GetLightRenderModeBias(kLightRenderImportant));
    EXPECT_EQ(-1000.0f, GetLightRenderModeBias(kLightRenderNotImportant));
}

TEST_F(LightUtilTest, ShaderRecordPerLightType)
{
    const int32_t spot = AddLight(kLightSpot, Vector3f(1, 2, 3));
    const int32_t sun = AddLight(kLightDirectional, Vector3f(1, 2, 3));
    const int32_t point = AddLight(kLightPoint, Vector3f(4, 5, 6), kLightRenderAuto, 5);
    // The reference goes through the light pointer to the shared record, not into the active list.
    // The expected attenuation fits 25 / range²: 25 / 100 = 0.25 for the default range of 10 and
    // 25 / 25 = 1 for the point light's range of 5.
    const LightShaderData& s = active.lights[size_t(spot)].light->m_ShaderData;
    ExpectVector(s.position, 1, 2, 3, 1, "spot");
    ExpectVector(s.spotDirection, 0, 0, 1, 0, "spot");
    // AddLight sets no cone angle, so 30 is the record's default. The world-to-light test relies
    // on the same value.
    EXPECT_EQ(30.0f, s.spotAngle);
    EXPECT_FLOAT_EQ(0.25f, s.attenuation);
    EXPECT_EQ(kLightSpot, s.type);
    const LightShaderData& d = active.lights[size_t(sun)].light->m_ShaderData;
    // A directional light stores its forward axis in the position slot with w = 0, and its place
    // (1, 2, 3) does not appear at all. The w component tells the two meanings apart: 1 for a
    // point in space, 0 for a direction.
    ExpectVector(d.position, 0, 0, 1, 0, "directional");
    ExpectVector(d.spotDirection, 1, 0, 0, 0, "directional");
    EXPECT_EQ(0.0f, d.attenuation);
    EXPECT_EQ(-1.0f, d.spotAngle);
    const LightShaderData& p = active.lights[size_t(point)].light->m_ShaderData;
    ExpectVector(p.position, 4, 5, 6, 1, "point");
    EXPECT_FLOAT_EQ(1.0f, p.attenuation);
    EXPECT_EQ(5.0f, p.range);
    // Gamma colour space: the final colour goes through the linear-to-gamma curve.
    ExpectVector(p.color, 1, 1, 1, 1, "colour");

    // An unknown type is reported; position and direction stay, colour and range are written.
    SharedLightData& odd = *active.lights[size_t(point)].light;
    // This is the point light's record from above, so position (4, 5, 6) is left over from its
    // first Precalc. The range changes from 5 to 3 so that a fresh write can be told from a stale
    // value.
    odd.m_Type = 7;
    odd.m_Range = 3;
    gameobject_test::LogCapture log;
    odd.Precalc(false);
    EXPECT_TRUE(log.Contains("Unsupported light type"));
    ExpectVector(odd.m_ShaderData.position, 4, 5, 6, 1, "odd");
    EXPECT_EQ(3.0f, odd.m_ShaderData.range);
    EXPECT_EQ(7, odd.m_ShaderData.type);
}

TEST_F(LightUtilTest, WorldToLightMatrices)
{
    const int32_t point = AddLight(kLightPoint, Vector3f(0, 0, 2), kLightRenderAuto, 4);
    const int32_t spot = AddLight(kLightSpot, Vector3f(0, 0, 0), kLightRenderAuto, 2);
    const int32_t sun = AddLight(kLightDirectional, Vector3f(0, 0, 0));
    Matrix4x4f m;
    ASSERT_TRUE(CalculateWorldToLightMatrix(*active.lights[size_t(point)].light, m));
    // The matrix moves the light to the origin and divides by the range: (4, 0, 2) lies 4 units
    // along x from the light, and 4 / 4 = 1. The edge of the range is therefore at distance 1 in
    // light space.
    const Vector3f a = m.MultiplyPoint3(Vector3f(4, 0, 2));
    EXPECT_NEAR(1.0f, a.x, 1e-6f);
    EXPECT_NEAR(0.0f, a.z, 1e-6f);
    ASSERT_TRUE(CalculateWorldToLightMatrix(*active.lights[size_t(spot)].light, m));
    // w' = 2 tan(15 degrees) z / range.
    const Vector4f h = m.MultiplyVector4(Vector4f(0, 0, 2, 1));
    EXPECT_NEAR(1.0f, h.z, 1e-6f);
    EXPECT_NEAR(2.0f * std::tan(15.0f * 3.14159265f / 180.0f), h.w, 1e-5f);
    // Without a cookie a directional light writes no matrix.
    EXPECT_FALSE(CalculateWorldToLightMatrix(*active.lights[size_t(sun)].light, m));
}

TEST_F(LightUtilTest, KeywordsColourAndCookieOfOneLight)
{
    const int32_t spot = AddLight(kLightSpot, Vector3f(0, 0, 0));
    const int32_t sun = AddLight(kLightDirectional, Vector3f(0, 0, 0));
    ShaderPassContext state(kMemTempAlloc);
    // A keyword left on by an earlier light. The setup has to switch off the other light keywords
    // as well as enable its own, or two light types would be active in one shader variant.
    state.keywords.Enable(kLightKeywordPointCookie);
    const LightDefaultTexture defaultSpot {77, 2}, defaultPoint {78, 4};
    SetupForwardAddLight(*device, *active.lights[size_t(spot)].light, state, 0, defaultSpot, defaultPoint, 0.5f);
    EXPECT_TRUE(state.keywords.IsEnabled(kLightKeywordSpot));
    EXPECT_FALSE(state.keywords.IsEnabled(kLightKeywordPointCookie));
    // The light is white and the last argument of the setup is 0.5, so the fade scales all four
    // components, alpha included.
    ExpectVector(BuiltinVector("_LightColor0"), 0.5f, 0.5f, 0.5f, 0.5f, "faded colour");
    ExpectVector(BuiltinVector("_WorldSpaceLightPos0"), 0, 0, 0, 1, "spot position");
    const int texture = state.properties.FindPropertyIndex(FastPropertyName("_LightTexture0"), kShaderPropTexture);
    ASSERT_GE(texture, 0);
    // The same state is used again without a reset, so the spot keyword from the first call is
    // still on and must be cleared here.
    SetupForwardAddLight(*device, *active.lights[size_t(sun)].light, state, 0, defaultSpot, defaultPoint, 1.0f);
    EXPECT_TRUE(state.keywords.IsEnabled(kLightKeywordDirectional));
    EXPECT_FALSE(state.keywords.IsEnabled(kLightKeywordSpot));
    // A directional light points the other way from its forward axis.
    ExpectVector(BuiltinVector("_WorldSpaceLightPos0"), 0, 0, -1, 0, "directional position");
}

namespace
{
// One pixel limit or flag with the counts and blends it should produce. A blend of 1 means that
// the last light of that kind is taken whole and nothing of it is handed on.
struct BlockCase
{
    const char* what;
    int32_t maxPixelLights;
    uint8_t flags;
    int32_t addLights, vertexLights;
    float lastAddBlend, lastVertexBlend;
    bool mainLight;
};
}

TEST_F(LightUtilTest, ForwardBlockTakesPixelVertexAndSHLights)
{
    // Three automatic point lights of importance 10, 5, 0 with a pixel limit of 2.
    const int32_t a = AddLight(kLightPoint, Vector3f(1, 0, 0));
    const int32_t b = AddLight(kLightPoint, Vector3f(2, 0, 0));
    const int32_t c = AddLight(kLightPoint, Vector3f(3, 0, 0));
    const ObjectLightEntry list[] = {{a, 10}, {b, 5}, {c, 0}};
    // With a limit of 2, a and b are pixel lights and c is left over. The importance falls to 0 at
    // c, so b's share as a pixel light is 5 / 10.001, about 0.49995. The rest of b is drawn as a
    // vertex light, which is why three lights give two pixel and two vertex entries.
    const BlockCase cases[] = {
        {"limit 2: entry 1 fills it and is also the first vertex light", 2, 0, 2, 2, 5.0f / 10.001f, 1.0f, false},
        {"limit 1: the limit at entry 0 has no blend", 1, 0, 1, 2, 1.0f, 1.0f, false},
        {"limit 3: the last entry fills it", 3, 0, 3, 0, 1.0f, 1.0f, false},
        {"limit 0: all vertex lights", 0, 0, 0, 3, 1.0f, 1.0f, false},
        {"no pixel lights", 2, kForwardNoPixelLights, 0, 3, 1.0f, 1.0f, false},
        {"baked lightmap drops the rest", 1, kForwardBakedLightmap, 1, 0, 1.0f, 1.0f, false},
        {"no listed lights", 2, kForwardNoListedLights, 0, 0, 1.0f, 1.0f, false},
        {"vertex-lit pass", 2, kForwardVertexLit, 0, 3, 1.0f, 1.0f, false},
    };
    RenderNode node;
    for (const BlockCase& k : cases)
    {
        dynamic_array<uint8_t> buffer(kMemTempAlloc);
        buffer.resize_initialized(8, 0);  // the block starts where the buffer ended
        ForwardLightingSettings settings;
        settings.maxPixelLights = k.maxPixelLights;
        settings.flags = k.flags;
        const size_t offset = BuildForwardLightsBlock(buffer, list, 3, active, node, nullptr, false, settings, 0.0f);
        EXPECT_EQ(8u, offset) << k.what;
        // The block lives in the buffer's own bytes, so it is looked up by offset after the build.
        // Another build into the same buffer can move those bytes and leave an earlier reference
        // dangling.
        const ForwardLightsBlock& block = GetForwardLightsBlock(buffer, offset);
        EXPECT_EQ(k.addLights, block.addLightCount) << k.what;
        EXPECT_EQ(k.vertexLights, block.vertexLightCount) << k.what;
        EXPECT_FLOAT_EQ(k.lastAddBlend, block.lastAddLightBlend) << k.what;
        EXPECT_FLOAT_EQ(k.lastVertexBlend, block.lastVertexLightBlend) << k.what;
        EXPECT_EQ(k.mainLight, block.mainLight != nullptr) << k.what;
        // No light here is marked as fading, so each fade is 1 even where b is split. The split is
        // kept in lastAddLightBlend and not in the fades.
        for (int32_t i = 0; i < block.LightCount(); ++i)
            EXPECT_EQ(1.0f, block.GetLightFades()[i]) << k.what;
    }

    // A block after bytes of other kinds starts aligned for its pointers.
    {
        // Five bytes is no multiple of a pointer's alignment. With 8-byte alignment the block has
        // to start at 8, and the bytes between are padding. The checks use alignof so that they
        // hold for other pointer sizes too.
        dynamic_array<uint8_t> odd(kMemTempAlloc);
        odd.resize_initialized(5, 0);
        ForwardLightingSettings settings;
        const size_t offset = BuildForwardLightsBlock(odd, list, 3, active, node, nullptr, false, settings, 0.0f);
        EXPECT_EQ(0u, offset % alignof(ForwardLightsBlock));
        EXPECT_GE(offset, 5u);
        EXPECT_EQ(3, GetForwardLightsBlock(odd, offset).LightCount());
    }

    // The 10/5/0 case in detail: pixel lights a, b; vertex lights b (the remainder), c.
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    ForwardLightingSettings settings;
    settings.maxPixelLights = 2;
    BuildForwardLightsBlock(buffer, list, 3, active, node, nullptr, false, settings, 0.0f);
    const ForwardLightsBlock& block = GetForwardLightsBlock(buffer, 0);
    // Pixel lights come first and vertex lights follow in the same array. The entries are
    // addresses of elements of active.lights, so that list must not grow or be released while a
    // block is still read.
    const ActiveLight* const* lights = block.GetLights();
    EXPECT_EQ(&active.lights[size_t(a)], lights[0]);
    EXPECT_EQ(&active.lights[size_t(b)], lights[1]);
    EXPECT_EQ(&active.lights[size_t(b)], lights[2]);
    EXPECT_EQ(&active.lights[size_t(c)], lights[3]);
}

TEST_F(LightUtilTest, FifthVertexCandidateGoesToSphericalHarmonics)
{
    dynamic_array<ObjectLightEntry> list(kMemTempAlloc);
    for (int i = 0; i < 5; ++i)
        list.push_back({AddLight(kLightPoint, Vector3f(float(i + 1), 0, 0)), float(100 - i * 10)});
    RenderNode node;
    // The node sits at the origin and the lights stand at x = 1 to 5 with a range of 10, so all of
    // them reach it from +x.
    node.worldAABB = AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
    ForwardLightingSettings settings;
    settings.maxPixelLights = 0;
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    BuildForwardLightsBlock(buffer, list.data(), 5, active, node, nullptr, false, settings, 0.0f);
    const ForwardLightsBlock& block = GetForwardLightsBlock(buffer, 0);
    EXPECT_EQ(4, block.vertexLightCount);
    EXPECT_EQ(0, block.addLightCount);
    // The fifth light, at +x, lights the SH from +x.
    EXPECT_GT(block.shConstants[kSHAr].x, 0.0f);
    // A forced-pixel light is still a pixel light with a limit of 0.
    active.lights[size_t(list[4].lightIndex)].light->m_RenderMode = kLightRenderImportant;
    const size_t second = BuildForwardLightsBlock(buffer, list.data(), 5, active, node, nullptr, false, settings, 0.0f);
    EXPECT_EQ(1, GetForwardLightsBlock(buffer, second).addLightCount);
}

TEST_F(LightUtilTest, MainLightChoice)
{
    // A directional light ends in one of three places: the main light, the list, or the spherical
    // harmonics, where both other expectations are empty. In the last row the light is already the
    // culled main light and is also in the object's list, yet must be taken once.
    const struct
    {
        const char* what;
        int32_t renderMode;
        bool cookie;
        bool hasMainLight;
        bool expectMain;
        int32_t listedLights;
    } cases[] = {
        {"automatic directional becomes the main light", kLightRenderAuto, false, false, true, 0},
        {"forced-pixel directional becomes the main light", kLightRenderImportant, false, false, true, 0},
        {"forced-vertex directional goes to the SH", kLightRenderNotImportant, false, false, false, 0},
        {"a cookie keeps it from being the main light: a pixel light", kLightRenderAuto, true, false, false, 1},
        {"the culled main light", kLightRenderAuto, false, true, true, 0},
    };
    for (const auto& c : cases)
    {
        // The lights of the previous case have to go first, or an old directional light could
        // still be there to be chosen.
        active.ReleaseLights();
        const int32_t sun = AddLight(kLightDirectional, Vector3f(0, 0, 0), c.renderMode);
        if (c.cookie)
            active.lights[size_t(sun)].light->m_CookieTextureID = 5;
        active.hasMainLight = c.hasMainLight;
        const ObjectLightEntry list[] = {{sun, 16}};
        RenderNode node;
        ForwardLightingSettings settings;
        dynamic_array<uint8_t> buffer(kMemTempAlloc);
        BuildForwardLightsBlock(buffer, list, 1, active, node, nullptr, false, settings, 0.0f);
        const ForwardLightsBlock& block = GetForwardLightsBlock(buffer, 0);
        EXPECT_EQ(c.expectMain, block.mainLight != nullptr) << c.what;
        // Never both the main light and a listed light.
        EXPECT_EQ(c.listedLights, block.LightCount()) << c.what;
    }
}

TEST_F(LightUtilTest, FadingLightsAreFilteredOnRequest)
{
    const int32_t a = AddLight(kLightPoint, Vector3f(1, 0, 0));
    const int32_t b = AddLight(kLightPoint, Vector3f(2, 0, 0));
    // The fading light is the more important one, so it would come first if it were not filtered.
    // The true passed to the build below asks for the filtering.
    active.lights[size_t(a)].isFading = 1;
    const ObjectLightEntry list[] = {{a, 10}, {b, 5}};
    RenderNode node;
    ForwardLightingSettings settings;
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    BuildForwardLightsBlock(buffer, list, 2, active, node, nullptr, true, settings, 0.0f);
    const ForwardLightsBlock& block = GetForwardLightsBlock(buffer, 0);
    ASSERT_EQ(1, block.LightCount());
    EXPECT_EQ(&active.lights[size_t(b)], block.GetLights()[0]);
}

TEST_F(LightUtilTest, VertexLightsOfTheForwardBaseAndFixedFunction)
{
    ShaderPassContext state(kMemTempAlloc);
    // Count 0: eight black lights at (0, 0, 1, 0) and no keyword.
    state.keywords.Enable(kLightKeywordSpot);
    SetupVertexLights(*device, 0, nullptr, state);
    ExpectVector(BuiltinVector("sedge_VertexLightParams"), 0, 0, 1, 0);
    // Unused slots are overwritten too, or lights of an earlier draw would stay on. Their position
    // is (0, 0, 1, 0) and not zero, which keeps a direction of length 1 for code that normalizes
    // it.
    for (int i = 0; i < 8; ++i)
    {
        const std::string color = "sedge_LightColor" + std::to_string(i);
        const std::string position = "sedge_LightPosition" + std::to_string(i);
        ExpectVector(BuiltinVector(color.c_str()), 0, 0, 0, 0, color.c_str());
        ExpectVector(BuiltinVector(position.c_str()), 0, 0, 1, 0, position.c_str());
    }
    EXPECT_FALSE(state.keywords.IsEnabled(kLightKeywordSpot));
    EXPECT_FALSE(state.keywords.IsEnabled(kLightKeywordPoint));

    // A spot record: cone attenuation from the half and quarter angles.
    LightShaderData spot;
    // SetupVertexLights works on plain records, so this one is filled by hand and needs no
    // Precalc.
    spot.type = kLightSpot;
    spot.spotAngle = 60;
    spot.attenuation = 0.25f;
    spot.range = 10;
    spot.color = Vector4f(1, 0, 0, 1);
    SetupVertexLights(*device, 1, &spot, state);
    // The half angle of 30 degrees gives 0.866 and the quarter angle of 15 degrees 0.966, so the
    // second value is 1 / 0.0999, about 10.01. It scales the cone from 0 at the outer edge to 1 at
    // the quarter angle. The last value is the range squared, 10 * 10.
    const float c2 = std::cos(30.0f * 3.14159265f / 180.0f), c4 = std::cos(15.0f * 3.14159265f / 180.0f);
    ExpectVector(BuiltinVector("sedge_LightAtten0"), c2, 1.0f / (c4 - c2), 0.25f, 100.0f);
    EXPECT_TRUE(state.keywords.IsEnabled(kLightKeywordSpot));

    // Forward base without vertex lights: the keyword goes off, the vectors stay.
    SetBuiltinVector("sedge_4LightPosX0", Vector4f(9, 9, 9, 9));
    state.keywords.Enable(kLightKeywordVertexLightOn);
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    RenderNode node;
    ForwardLightingSettings settings;
    BuildForwardLightsBlock(buffer, nullptr, 0, active, node, nullptr, false, settings, 0.0f);
    SetupForwardBaseLights(*device, GetForwardLightsBlock(buffer, 0), state, {}, {});
    EXPECT_FALSE(state.keywords.IsEnabled(kLightKeywordVertexLightOn));
    ExpectVector(BuiltinVector("sedge_4LightPosX0"), 9, 9, 9, 9);
    ExpectVector(BuiltinVector("_LightColor0"), 0, 0, 0, 0);

    // With the 10/5/0 block: the first vertex light takes 1 - lastAddLightBlend.
    const int32_t a = AddLight(kLightPoint, Vector3f(1, 0, 0));
    const int32_t b = AddLight(kLightPoint, Vector3f(2, 0, 0), kLightRenderAuto, 5);
    const int32_t c = AddLight(kLightPoint, Vector3f(3, 0, 0));
    const ObjectLightEntry list[] = {{a, 10}, {b, 5}, {c, 0}};
    settings.maxPixelLights = 2;
    // This block is appended after the empty one, so it has to be found by the returned offset and
    // not by 0.
    const size_t offset = BuildForwardLightsBlock(buffer, list, 3, active, node, nullptr, false, settings, 0.0f);
    SetupForwardBaseLights(*device, GetForwardLightsBlock(buffer, offset), state, {}, {});
    EXPECT_TRUE(state.keywords.IsEnabled(kLightKeywordVertexLightOn));
    const float k = 1.0f - 5.0f / 10.001f;
    ExpectVector(BuiltinVector("sedge_LightColor0"), k, k, k, k, "remainder of the last pixel light");
    ExpectVector(BuiltinVector("sedge_LightColor1"), 1, 1, 1, 1, "last vertex light");
    ExpectVector(BuiltinVector("sedge_LightColor2"), 0, 0, 0, 0, "unused slot");
    // The x coordinates of b and c fill the first two lanes; a is a full pixel light and takes no
    // vertex slot. In the attenuation below, b's range of 5 gives 25 / 25 = 1 and c's range of 10
    // gives 25 / 100 = 0.25, while the unused lanes hold 1.
    ExpectVector(BuiltinVector("sedge_4LightPosX0"), 2, 3, 0, 0);
    ExpectVector(BuiltinVector("sedge_4LightAtten0"), 1.0f, 0.25f, 1.0f, 1.0f);
}
