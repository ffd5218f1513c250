/*
 * Checks how a GI system texture gets its name, format, colour space, usage and filter from its
 * kind, and what happens for unknown kinds and impossible sizes. The fixture builds textures
 * through one helper that remembers them and destroys them after each test. A log capture around
 * each build tells a silent success from a reported fallback or failure.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/GI/GIHelpers.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"

namespace
{
// The engine is set up once for the whole suite, while the list of built textures belongs to a
// single test, so no texture outlives the test that made it.
struct GITextureTest : ::testing::Test
{
    static void SetUpTestSuite() { gameobject_test::EnsureEngine(); }
    void TearDown() override
    {
        for (Texture2D* texture : built)
            DestroyObjectImmediate(texture);
    }
    Texture2D* Build(int32_t width, int32_t height, int32_t kind)
    {
        Texture2D* texture = BuildSystemTexture(width, height, kind);
        // A refused build returns null and is not recorded, so TearDown has only real objects to
        // destroy.
        if (texture != nullptr)
            built.push_back(texture);
        return texture;
    }
    std::vector<Texture2D*> built;
};
}

TEST_F(GITextureTest, KindsTakeTheirFormatAndSettings)
{
    struct Case
    {
        int32_t kind;
        const char* name;
        int32_t format;
        int32_t colorSpace;
        int32_t lightmapFormat;
        int32_t filter;
    };
    // The name is made from the size and the kind's suffix, so 64x32 appears in every row. Only
    // the emissive and directionality rows expect stored colour space 0.
    const Case cases[] = {
        {kGITextureBaked, "Sedge GI (64x32) Baked", kTexFormatRGBA32, 1, 2, 1},
        {kGITextureCharting, "Sedge GI (64x32) Charting", kTexFormatRGBA32, 1, 0, 0},
        {kGITextureEmissive, "Sedge GI (64x32) Emissive fp16", kTexFormatRGBAHalf, 0, 0, 0},
        {kGITextureDirectionality, "Sedge GI (64x32) Realtime Directionality", kTexFormatRGBA32, 0, 0, 1},
        {kGITextureBakedAlbedo, "Sedge GI (64x32) Baked Albedo", kTexFormatARGB32, 1, 0, 0},
        {kGITextureBakedLightmapCulling, "Sedge GI (64x32) Baked Lightmap Culling", kTexFormatRGBA32, 1, 0, 0},
    };
    for (const Case& c : cases)
    {
        // A new capture for each kind keeps the messages of one build from being counted against
        // the next.
        TestLogCapture log;
        Texture2D* texture = Build(64, 32, c.kind);
        ASSERT_NE(nullptr, texture) << c.kind;
        EXPECT_STREQ(c.name, texture->GetName());
        EXPECT_EQ(c.format, texture->GetFormat()) << c.kind;
        EXPECT_EQ(c.colorSpace, texture->GetStoredColorSpace()) << c.kind;
        EXPECT_EQ(c.lightmapFormat, texture->GetUsageMode()) << c.kind;
        EXPECT_EQ(c.filter, texture->GetSettings().m_FilterMode) << c.kind;
        EXPECT_EQ(1, texture->GetSettings().m_WrapU);
        EXPECT_EQ(1, texture->GetSettings().m_WrapV);
        EXPECT_EQ(61, texture->GetHideFlags());
        EXPECT_EQ(64, texture->GetDataWidth());
        EXPECT_EQ(32, texture->GetDataHeight());
        // The pixels must start at zero over the whole image size, so a texture shown before its
        // first update holds no leftover memory.
        const uint8_t* pixels = texture->GetWritableImageData(0);
        ASSERT_NE(nullptr, pixels);
        EXPECT_EQ(std::vector<uint8_t>(texture->GetImageByteSize(), 0),
                  std::vector<uint8_t>(pixels, pixels + texture->GetImageByteSize()));
        EXPECT_TRUE(log.messages.empty()) << c.kind;
    }
}

TEST_F(GITextureTest, TheIrradianceKindFollowsTheDevice)
{
    // The device's capability is passed in as a flag, so both variants are checked whatever device
    // the test runs on. Without RGB9e5 the kind falls back to RGBA32 with a different lightmap
    // format.
    EXPECT_STREQ(" Irradiance RGB9e5", GetGITextureKindInfo(kGITextureIrradiance, true).suffix);
    EXPECT_EQ(kTexFormatRGB9e5Float, GetGITextureKindInfo(kGITextureIrradiance, true).format);
    EXPECT_EQ(0, GetGITextureKindInfo(kGITextureIrradiance, true).lightmapFormat);
    EXPECT_STREQ(" Irradiance RGBM", GetGITextureKindInfo(kGITextureIrradiance, false).suffix);
    EXPECT_EQ(kTexFormatRGBA32, GetGITextureKindInfo(kGITextureIrradiance, false).format);
    EXPECT_EQ(9, GetGITextureKindInfo(kGITextureIrradiance, false).lightmapFormat);
    EXPECT_FALSE(GetGITextureKindInfo(kGITextureIrradiance, false).pointFilter);
}

TEST_F(GITextureTest, AKindOutsideTheTableIsReportedAndTakesTheDefaults)
{
    // An unknown kind, negative ones included, is not a failure: a texture still comes back, named
    // without a suffix, and exactly one message is logged.
    for (int32_t kind : {8, 15, -1})
    {
        TestLogCapture log;
        Texture2D* texture = Build(64, 32, kind);
        ASSERT_NE(nullptr, texture);
        EXPECT_EQ(std::vector<std::string> {"Explicitly handle all the GI texture types in BuildSystemTexture."},
                  log.messages);
        EXPECT_STREQ("Sedge GI (64x32)", texture->GetName());
        EXPECT_EQ(kTexFormatRGBA32, texture->GetFormat());
        EXPECT_EQ(1, texture->GetStoredColorSpace());
        EXPECT_EQ(1, texture->GetSettings().m_FilterMode);
    }
}

TEST_F(GITextureTest, ASizeTheTextureCannotHoldGivesNothing)
{
    // Width and height go over the limit one at a time, with the other side small, so each check
    // must work by itself. The last pair covers a negative width.
    for (auto size : {std::pair {16385, 4}, std::pair {4, 16385}, std::pair {-3, 8}})
    {
        TestLogCapture log;
        EXPECT_EQ(nullptr, Build(size.first, size.second, kGITextureAlbedo)) << size.first << "x" << size.second;
        EXPECT_TRUE(log.Contains("out of range width / height"));
    }
}
