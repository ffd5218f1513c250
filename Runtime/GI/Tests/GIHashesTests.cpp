/*
 * Checks the GI hashes by rebuilding the expected value by hand, feed by feed, or by changing one
 * input and seeing whether the hash moves. The Fed helpers chain SpookyHash calls, each result
 * seeding the next, so the order and byte size of the feeds are part of what is tested. Falloff
 * curves and the gamma conversion are compared with their formulas instead. The ambient, skybox,
 * material and light tests also pin down which inputs must not affect a hash.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/GI/GIHashes.h"
#include "Runtime/GI/HashHelpers.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/SedgePropertySheet.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"

namespace
{
// Takes the running hash by value and uses it as the seed, so a caller can extend one prefix in
// several ways without disturbing it.
Hash128 Fed(Hash128 hash, const void* data, size_t size)
{
    SpookyHash128(data, size, &hash.hashData.u64[0], &hash.hashData.u64[1]);
    return hash;
}

// Feeds the raw bytes of the value, so the argument's type decides how many go in. Callers cast
// literals, as in uint32_t(2), to get the width the tested hash uses.
template<class T>
Hash128 Fed(Hash128 hash, const T& value)
{
    return Fed(hash, &value, sizeof(T));
}

// The three colour channels are converted to linear but alpha goes in as it is, and all four
// floats are one 16-byte feed rather than four small ones.
Hash128 FedLinear(Hash128 hash, const ColorRGBAf& c)
{
    const float values[4] = {GammaToLinearForGIHash(c.r), GammaToLinearForGIHash(c.g), GammaToLinearForGIHash(c.b), c.a};
    return Fed(hash, values, 16);
}

// Each expected ambient hash ends this way: the mode, fed as a float and not as an integer, then
// the version stamp.
Hash128 Tail(Hash128 hash, int32_t mode)
{
    return Fed(Fed(hash, float(mode)), kEnvironmentHashVersion);
}
}

TEST(GIHashes, FalloffCurvesFollowTheirFormulas)
{
    // The argument is the squared distance. It is held at 0.0001 or more, which caps the result at
    // 10000 and avoids a division by zero; a distance of 2 gives 4 and so 0.25.
    EXPECT_FLOAT_EQ(10000.0f, InverseSquareFalloff(0.0f));
    EXPECT_FLOAT_EQ(10000.0f, InverseSquareFalloff(0.00005f));
    EXPECT_FLOAT_EQ(10000.0f, InverseSquareFalloff(0.0001f));
    EXPECT_FLOAT_EQ(0.25f, InverseSquareFalloff(4.0f));
    struct Case
    {
        float distance, range;
    };
    // The distances cover zero, the inside, just short of the range, the range itself and beyond
    // it. The range 0.001 has a square below 0.0001, so it exercises the lower bound on the
    // squared range.
    const Case cases[] = {{0.0f, 5.0f}, {1.0f, 5.0f}, {2.5f, 5.0f}, {4.99f, 5.0f}, {5.0f, 5.0f}, {7.0f, 5.0f},
        {0.5f, 0.001f}, {10.0f, 100.0f}};
    for (const Case& c : cases)
    {
        // The reference is worked out in double. For distance 2.5 and range 5, d2 is 6.25, ratio
        // 0.25 and window 0.9375, so the expected value is 0.16 * 0.9375 * 0.9375 = 0.140625.
        const double d2 = double(c.distance) * c.distance;
        const double invR2 = 1.0 / std::max(double(c.range) * c.range, 0.0001);
        const double ratio = d2 * invR2;
        const double window = std::clamp(1.0 - ratio * ratio, 0.0, 1.0);
        const double expected = 1.0 / std::max(d2, 0.0001) * window * window;
        // The tolerance is absolute for values up to 1 and relative above, since results near zero
        // distance reach 10000.
        EXPECT_NEAR(expected, InverseSquareWindowedFalloff(float(d2), float(invR2)), 1e-5 * std::max(1.0, expected))
            << c.distance << " of " << c.range;
        if (c.distance >= c.range)
        {
            // From the range outwards the result must be exactly zero, not merely close to it.
            EXPECT_EQ(0.0f, InverseSquareWindowedFalloff(float(d2), float(invR2)));
        }
    }
}

TEST(GIHashes, AmbientEnvironmentFeedsWhatItsModeUses)
{
    struct Gamma
    {
        float in, out;
    };
    // One sample for each piece of the curve: the linear part near zero, the 2.4 power part, the
    // fixed point at 1, and the plain 2.2 power above 1.
    const Gamma gammas[] = {{0.0f, 0.0f}, {0.04f, 0.04f / 12.92f}, {0.5f, std::pow(0.555f / 1.055f, 2.4f)},
        {1.0f, 1.0f}, {2.0f, std::pow(2.0f, 2.2f)}};
    for (const Gamma& g : gammas)
        EXPECT_FLOAT_EQ(g.out, GammaToLinearForGIHash(g.in)) << g.in;

    const ColorRGBAf sky(0.2f, 0.4f, 0.6f, 1.0f), equator(0.1f, 0.1f, 0.1f, 0.5f), ground(1.5f, 0.0f, 0.0f, 1.0f);
    const ColorRGBAf black(0.0f, 0.0f, 0.0f, 1.0f);
    const Hash128 skybox(12, 34);
    // Flat with a black sky: only the mode and the stamp.
    EXPECT_EQ(Tail(Hash128(), 3), AmbientEnvironmentHash(3, black, equator, ground, nullptr));
    // Equator and ground are passed too, but mode 3 must leave them out, so only the sky is in the
    // expected chain.
    EXPECT_EQ(Tail(FedLinear(Hash128(), sky), 3), AmbientEnvironmentHash(3, sky, equator, ground, nullptr));
    EXPECT_EQ(Tail(FedLinear(FedLinear(FedLinear(Hash128(), sky), equator), ground), 1),
        AmbientEnvironmentHash(1, sky, equator, ground, nullptr));
    // With a skybox hash, the chain starts from that hash and the sky colour is not fed at all.
    EXPECT_EQ(Tail(skybox, 0), AmbientEnvironmentHash(0, sky, equator, ground, &skybox));
    // Mode 0 without a skybox material falls back to the sky colour.
    EXPECT_EQ(Tail(FedLinear(Hash128(), sky), 0), AmbientEnvironmentHash(0, sky, equator, ground, nullptr));
    // The ground colour matters only to the three-colour mode.
    EXPECT_EQ(AmbientEnvironmentHash(4, sky, equator, black, nullptr), AmbientEnvironmentHash(4, sky, equator, ground, nullptr));
    EXPECT_NE(AmbientEnvironmentHash(1, sky, equator, black, nullptr), AmbientEnvironmentHash(1, sky, equator, ground, nullptr));

    // The skybox chains the material with the quantised sun direction.
    const Vector3f sun(0.0f, -1.0f, 0.0f);
    EXPECT_EQ(HashChain128(skybox, Hash128(), HashQuantizedVector3(0.0f, -1.0f, 0.0f)), SkyboxHashOf(skybox, sun));
    // A shift of 0.0002 falls into the same quantisation step and keeps the hash, while 0.01 must
    // land in another.
    EXPECT_EQ(SkyboxHashOf(skybox, sun), SkyboxHashOf(skybox, Vector3f(0.0002f, -1.0f, 0.0f)));
    EXPECT_NE(SkyboxHashOf(skybox, sun), SkyboxHashOf(skybox, Vector3f(0.01f, -1.0f, 0.0f)));
}

TEST(GIHashes, MaterialHashSortsItsEntries)
{
    const FastPropertyName glossiness("_Glossiness"), metallic("_Metallic"), tint("_Tint");
    SedgePropertySheet sheet;
    sheet.m_Floats[glossiness.index] = 0.5f;
    // One entry by hand: its name and value, then the material's own state.
    const char keywords[] = "_EMISSION";
    // 11 is the length of the name without its terminator. The sheet is keyed by the property's
    // index, but the hash uses the name's text.
    Hash128 entry = Fed(Hash128(), "_Glossiness", 11);
    entry = Fed(entry, 0.5f);
    // An entry is hashed on its own first, and the finished 16-byte hash is then fed to the outer
    // chain, followed by the remaining arguments in the order they are passed.
    Hash128 expected = Fed(Hash128(), entry);
    expected = Fed(expected, uint32_t(2));
    expected = Fed(expected, keywords, 9);
    expected = Fed(expected, int32_t(1));
    expected = Fed(expected, 1.5f);
    EXPECT_EQ(expected, MaterialGIHashOf(sheet, 2, keywords, 9, 1, 1.5f));

    sheet.m_Floats[metallic.index] = 0.25f;
    sheet.m_Colors[tint.index] = ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f);
    sheet.m_TexEnvs[FastPropertyName("_MainTex").index].m_Scale = Vector2f(2.0f, 2.0f);
    const Hash128 base = MaterialGIHashOf(sheet, 2, keywords, 9, 1, 1.5f);
    // Each piece of state changes it; values stay bound to their names.
    struct Change
    {
        const char* what;
        void (*apply)(SedgePropertySheet&, int32_t, int32_t);
    };
    // The swap keeps the same names and the same values and changes only which belongs to which.
    // Colours and textures hold one entry each, so begin() is that entry.
    const Change changes[] = {
        {"float value", [](SedgePropertySheet& s, int32_t g, int32_t) { s.m_Floats[g] = 0.5001f; }},
        {"values swapped", [](SedgePropertySheet& s, int32_t g, int32_t m) { std::swap(s.m_Floats[g], s.m_Floats[m]); }},
        {"colour", [](SedgePropertySheet& s, int32_t, int32_t) { s.m_Colors.begin()->second.a = 0.0f; }},
        {"texture offset", [](SedgePropertySheet& s, int32_t, int32_t) { s.m_TexEnvs.begin()->second.m_Offset.x = 0.1f; }},
        {"entry gone", [](SedgePropertySheet& s, int32_t, int32_t m) { s.m_Floats.erase(m); }},
    };
    for (const Change& change : changes)
    {
        // Each change works on a fresh copy, so the hash differs from the base by that change
        // alone.
        SedgePropertySheet changed = sheet;
        change.apply(changed, glossiness.index, metallic.index);
        EXPECT_NE(base, MaterialGIHashOf(changed, 2, keywords, 9, 1, 1.5f)) << change.what;
    }
    EXPECT_NE(base, MaterialGIHashOf(sheet, 3, keywords, 9, 1, 1.5f));
    // A length of 8 cuts the last keyword character, showing that the length passed in bounds what
    // is hashed.
    EXPECT_NE(base, MaterialGIHashOf(sheet, 2, keywords, 8, 1, 1.5f));
    EXPECT_NE(base, MaterialGIHashOf(sheet, 2, keywords, 9, 0, 1.5f));
    EXPECT_NE(base, MaterialGIHashOf(sheet, 2, keywords, 9, 1, 1.0f));
}

TEST(GIHashes, LightHashFollowsWhatLightsTheScene)
{
    SharedLightData light(kMemTempAlloc);
    light.m_Range = 10.0f;
    light.m_SpotAngle = 30.0f;
    light.m_AreaSize = Vector2f(2.0f, 1.0f);
    light.m_FinalColor = ColorRGBAf(1.0f, 0.9f, 0.8f, 1.0f);
    light.m_BounceIntensity = 1.0f;
    light.m_ColorTemperature = 6570.0f;
    light.m_Shadows.m_Type = 0;
    light.m_LocalToWorld = Matrix4x4f::identity;
    // Element 12 is the x of the translation and element 13 the y, which the cases below shift;
    // element 0 belongs to the rotation and scale part.
    light.m_LocalToWorld.m_Data[12] = 3.0f;

    struct Case
    {
        const char* what;
        int32_t type;
        void (*apply)(SharedLightData&);
        bool changes;
    };
    // The false rows matter as much as the true ones: a directional light ignores its position, a
    // point light its area, a disc the second area value. Position is quantised, so 0.0001 is lost
    // and 0.002 is not. Intensity on its own does not count, while the final colour does.
    const Case cases[] = {
        {"directional moved", kLightDirectional, [](SharedLightData& l) { l.m_LocalToWorld.m_Data[12] += 5.0f; }, false},
        {"directional turned", kLightDirectional, [](SharedLightData& l) { l.m_LocalToWorld.m_Data[0] = 0.9f; }, true},
        {"point moved 0.002", kLightPoint, [](SharedLightData& l) { l.m_LocalToWorld.m_Data[13] += 0.002f; }, true},
        {"point moved 0.0001", kLightPoint, [](SharedLightData& l) { l.m_LocalToWorld.m_Data[13] += 0.0001f; }, false},
        {"point area", kLightPoint, [](SharedLightData& l) { l.m_AreaSize.x = 4.0f; }, false},
        {"rectangle area", kLightRectangle, [](SharedLightData& l) { l.m_AreaSize.y = 3.0f; }, true},
        {"disc height", kLightDisc, [](SharedLightData& l) { l.m_AreaSize.y = 3.0f; }, false},
        {"disc radius", kLightDisc, [](SharedLightData& l) { l.m_AreaSize.x = 3.0f; }, true},
        {"colour", kLightSpot, [](SharedLightData& l) { l.m_FinalColor.g = 0.5f; }, true},
        {"bounce", kLightSpot, [](SharedLightData& l) { l.m_BounceIntensity = 2.0f; }, true},
        {"shadows", kLightSpot, [](SharedLightData& l) { l.m_Shadows.m_Type = 2; }, true},
        {"temperature", kLightSpot, [](SharedLightData& l) { l.m_ColorTemperature = 5000.0f; }, true},
        {"intensity only", kLightSpot, [](SharedLightData& l) { l.m_Intensity = 7.0f; }, false},
    };
    for (const Case& c : cases)
    {
        // The type is set before the second copy is made, so the two lights differ only by the
        // case's change.
        SharedLightData before(light);
        before.m_Type = c.type;
        SharedLightData after(before);
        c.apply(after);
        EXPECT_EQ(c.changes, LightGIHashOf(before, true, false) != LightGIHashOf(after, true, false)) << c.what;
    }
    SharedLightData spot(light);
    spot.m_Type = kLightSpot;
    EXPECT_NE(LightGIHashOf(spot, true, false), LightGIHashOf(spot, false, false));
    EXPECT_NE(LightGIHashOf(spot, true, false), LightGIHashOf(spot, true, true));
    // A disc's range grows by half its radius, a rectangle's by half its diagonal.
    SharedLightData disc(light), discWider(light);
    // The first disc has range 10 and radius 2, giving 10 + 2 / 2 = 11. The second has range 11
    // and radius 0, giving 11 again. Equal hashes show that the radius enters only through the
    // range.
    disc.m_Type = discWider.m_Type = kLightDisc;
    discWider.m_Range = 11.0f;
    discWider.m_AreaSize.x = 0.0f;
    EXPECT_EQ(LightGIHashOf(disc, true, false), LightGIHashOf(discWider, true, false));
}

TEST(GIHashes, LightRecordContentSkipsTheInstanceID)
{
    uint8_t a[88], b[88];
    for (int i = 0; i < 88; ++i)
        a[i] = b[i] = uint8_t(i * 7);
    // Bytes 0 and 3 are the first and last of the four skipped bytes, so both ends of the gap are
    // checked.
    b[0] = 0xFF;
    b[3] = 0x11;
    EXPECT_EQ(LightDataGIContentHash(a), LightDataGIContentHash(b));
    EXPECT_EQ(Fed(Hash128(), a + 4, 84), LightDataGIContentHash(a));
    // Flipping a bit of the last byte shows that the hash reaches the end of the 88-byte record.
    b[87] ^= 1;
    EXPECT_NE(LightDataGIContentHash(a), LightDataGIContentHash(b));
}
