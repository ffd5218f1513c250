/*
 * Checks the colour curves and the sky-to-cube conversion against the same curves written out in
 * double precision. The first test compares the channel curves alone, the second sends small
 * images through ConvertEnvironmentFace, and the third drives ProcessSkybox from the render
 * settings that a scoped guard installs. The last two fill a buffer of six faces with a negative
 * value that no expected colour equals, then compare every float, so a texel left unwritten or
 * written in the wrong face shows up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/SkyboxProcessor.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/RenderingHelpers.h"
#include "Runtime/Graphics/Tests/MadeObjects.h"
#include "Runtime/Graphics/TextureFormat.h"

namespace
{
// The curves as written out: the sRGB pieces, 1 at 1 and a 2.2 power above.
double PlainToGamma(double c)
{
    // The first two pieces meet at 0.0031308, where 12.92 * c is about 0.04045; PlainToLinear
    // switches pieces at that second number.
    return c <= 0 ? 0 : c <= 0.0031308 ? 12.92 * c : c < 1 ? 1.055 * std::pow(c, 1 / 2.4) - 0.055 : c == 1 ? 1 : std::pow(c, 1 / 2.2);
}
double PlainToLinear(double c)
{
    // Nothing is clamped at zero here, unlike in PlainToGamma: -1 goes through the straight piece
    // and gives about -0.077.
    return c <= 0.04045 ? c / 12.92 : c < 1 ? std::pow((c + 0.055) / 1.055, 2.4) : c == 1 ? 1 : std::pow(c, 2.2);
}

// Makes the given settings the active render settings for its own lifetime. The destructor
// restores the former manager even when a failed ASSERT leaves the test early. It owns neither
// object.
struct ActiveRenderSettings
{
    // The former manager is read in the initialiser, before the body replaces it; it may be null
    // and is then put back as null.
    explicit ActiveRenderSettings(RenderSettings* settings) : previous(ManagerInstanceAtOrNull(kRenderSettings))
    {
        SetManagerInstance(kRenderSettings, settings);
    }
    ~ActiveRenderSettings() { SetManagerInstance(kRenderSettings, previous); }
    Object* previous;
};
}

TEST(SkyboxProcessor, TheColourCurvesFollowTheirPieces)
{
    for (float c : {-1.0f, 0.0f, 0.002f, 0.0031308f, 0.03f, 0.04045f, 0.2f, 0.5f, 0.999f, 1.0f, 1.5f, 4.0f})
    {
        // The tolerance is absolute up to an expected value of 1 and relative above it: 4 to
        // linear is about 21.1, so about 4.2e-5 is allowed.
        EXPECT_NEAR(LinearToGammaSpaceChannel(c), PlainToGamma(c), 2e-6 * std::max(1.0, PlainToGamma(c))) << c;
        EXPECT_NEAR(GammaToLinearSpaceChannel(c), PlainToLinear(c), 2e-6 * std::max(1.0, PlainToLinear(c))) << c;
    }
}

// A face from an 8-bit and a float image: gamma-encoded channels are scaled
// as they are, linear ones made gamma first, both back to linear with alpha 1;
// the face lands at its own place; other formats leave the face alone.
TEST(SkyboxProcessor, AFaceIsConvertedFromItsImage)
{
    const int32_t size = 2;
    struct Case
    {
        int32_t format;
        bool gamma;
        float intensity;
        int32_t face;
    } cases[] = {{kTexFormatARGB32, true, 1.0f, 0}, {kTexFormatARGB32, false, 2.0f, 3},
                 {kTexFormatARGBFloat, true, 0.5f, 5}, {kTexFormatARGBFloat, false, 1.0f, 1},
                 {kTexFormatRGBA32, true, 1.0f, 2}};
    for (const Case& c : cases)
    {
        Image image(size, size, c.format);
        std::vector<float> channels;  // red, green, blue per texel as the image holds them
        for (int32_t y = 0; y < size; ++y)
            for (int32_t x = 0; x < size; ++x)
            {
                // Byte 0 is the alpha of ARGB order and differs from the colours, so reading the
                // channels one place off would show. Texel (1, 0) holds 7, 100, 200, 129.
                const uint8_t bytes[4] = {uint8_t(7), uint8_t(40 + 60 * x), uint8_t(200 - 90 * y), uint8_t(128 + x + y)};
                if (c.format == kTexFormatARGBFloat)
                {
                    const float values[4] = {0.3f, bytes[1] / 255.0f, bytes[2] / 255.0f, bytes[3] / 255.0f};
                    std::memcpy(image.GetRowPtr(y) + x * 16, values, 16);
                }
                else
                    std::memcpy(image.GetRowPtr(y) + x * 4, bytes, 4);
                channels.insert(channels.end(), {bytes[1] / 255.0f, bytes[2] / 255.0f, bytes[3] / 255.0f});
            }
        std::vector<float> faces(6 * size * size * 4, -9.0f);
        SkyboxCaptureContext context;
        context.destination = faces.data();
        context.intensity = c.intensity;
        ConvertEnvironmentFace(context, image, c.face, c.gamma);
        for (int32_t t = 0; t < 6 * size * size; ++t)
        {
            // The kTexFormatRGBA32 case owns no texel, so its whole buffer must still hold the
            // fill value.
            const bool mine = c.format != kTexFormatRGBA32 && t / (size * size) == c.face;
            for (int k = 0; k < 4; ++k)
            {
                double expected = -9.0;
                if (mine)
                {
                    const double channel = k < 3 ? channels[size_t(t % (size * size)) * 3 + size_t(k)] : 0.0;
                    // Intensity multiplies the gamma value, not the linear one. In the linear
                    // ARGB32 case a channel of 100 / 255 becomes about 0.659, doubles to 1.319 and
                    // returns through the 2.2 power as about 1.84.
                    expected = k == 3 ? 1.0 : PlainToLinear((c.gamma ? channel : PlainToGamma(channel)) * c.intensity);
                }
                EXPECT_NEAR(faces[size_t(t) * 4 + size_t(k)], expected, 1e-5) << c.format << " texel " << t << " " << k;
            }
        }
    }
}

// The scene's ambient settings decide: three colours paint the faces (sky up,
// ground down, equator around) through 8 bits; any other mode is the sky colour
// everywhere, alpha kept.
TEST(SkyboxProcessor, TheAmbientModeChoosesTheFacesColours)
{
    gameobject_test::EnsureEngine();
    MadeObjects made;
    RenderSettings* settings = made.Make<RenderSettings>();
    ActiveRenderSettings active(settings);
    settings->m_AmbientSkyColor = ColorRGBAf(0.2f, 0.4f, 0.9f, 0.5f);
    settings->m_AmbientEquatorColor = ColorRGBAf(0.5f, 0.5f, 0.1f, 1.0f);
    settings->m_AmbientGroundColor = ColorRGBAf(0.3f, 0.1f, 0.0f, 1.0f);
    // Rounds to the nearest of 255 steps after clamping: 0.5 becomes 128 / 255, about 0.502, which
    // is far enough from 0.5 to tell the two paths apart.
    auto byte = [](float c) { return double(uint8_t(std::min(std::max(c, 0.0f), 1.0f) * 255.0f + 0.5f)) / 255.0; };
    struct Case
    {
        int32_t mode;
        bool trilight;
    } cases[] = {{RenderSettings::kAmbientTrilight, true}, {RenderSettings::kAmbientFlat, false},
                 {RenderSettings::kAmbientCustom, false}, {RenderSettings::kAmbientSkybox, false}};
    const int32_t size = 3;
    for (const Case& c : cases)
    {
        settings->m_AmbientMode = c.mode;
        std::vector<float> faces(6 * size * size * 4, -1.0f);
        ASSERT_TRUE(ProcessSkybox(size, faces.data())) << c.mode;
        const ColorRGBAf trilight[6] = {settings->m_AmbientEquatorColor, settings->m_AmbientEquatorColor,
                                        settings->m_AmbientSkyColor,     settings->m_AmbientGroundColor,
                                        settings->m_AmbientEquatorColor, settings->m_AmbientEquatorColor};
        for (int32_t t = 0; t < 6 * size * size; ++t)
        {
            const ColorRGBAf colour = c.trilight ? trilight[t / (size * size)] : settings->m_AmbientSkyColor;
            const float channels[3] = {colour.r, colour.g, colour.b};
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(faces[size_t(t) * 4 + size_t(k)],
                            PlainToLinear(c.trilight ? byte(channels[k]) : double(channels[k])), 1e-5)
                    << c.mode << " texel " << t;
            // The sky colour's alpha of 0.5 separates the cases: the three-colour mode must write
            // 1 instead of it.
            EXPECT_EQ(faces[size_t(t) * 4 + 3], c.trilight ? 1.0f : colour.a) << c.mode;
        }
    }
    // A null destination is refused with false.
    EXPECT_FALSE(ProcessSkybox(size, nullptr));
    made.DestroyAll();
}
