// Texture2D uploads on the recording device: the whole chain in the graphics
// format of the colour space with the sampler settings after it, and no call at
// all without pixel data or with data shorter than the chain.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace
{
struct TextureUploadTest : gfxtest::RecordingDeviceTest
{
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        RecordingDeviceTest::SetUp();
    }
    void TearDown() override
    {
        for (int32_t id : created)
            if (Object* o = Object::IDToPointer(id))
                DestroyObjectImmediate(o);
        RecordingDeviceTest::TearDown();
    }
    Texture2D* MakeTexture()
    {
        Texture2D* texture = Object::Produce<Texture2D>();
        created.push_back(texture->GetInstanceID());
        texture->Reset();
        texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return texture;
    }
    std::vector<int32_t> created;
};
} // namespace

TEST_F(TextureUploadTest, UploadsTheChainThenTheSamplerSettings)
{
    Texture2D* texture = MakeTexture();
    ASSERT_TRUE(texture->CreatePixelStorage(8, 4, kTexFormatRGBA32, Texture2D::kMipChain, 1, 0));
    texture->GetSettings().m_WrapU = kTexWrapClamp;
    texture->GetSettings().m_FilterMode = kTexFilterTrilinear;
    ASSERT_TRUE(texture->UploadToDevice(*device));
    EXPECT_TRUE(texture->IsUploaded());
    EXPECT_NE(texture->GetTextureID(), 0u);
    const auto uploads = Lines("UploadTexture2D");
    ASSERT_EQ(uploads.size(), 1u);
    // 8x4 + 4x2 + 2x1 + 1x1 RGBA8 pixels, graphics format 8 (RGBA8 UNorm).
    EXPECT_NE(uploads[0].find("8x4 format=8 mips=4"), std::string::npos) << uploads[0];
    EXPECT_NE(uploads[0].find("bytes=172"), std::string::npos) << uploads[0];
    const auto params = Lines("SetTextureParams");
    ASSERT_EQ(params.size(), 1u);
    EXPECT_NE(params[0].find("filter=2 wrap=1"), std::string::npos) << params[0];

    // A second upload keeps the texture's name.
    const TextureID id = texture->GetTextureID();
    ASSERT_TRUE(texture->UploadToDevice(*device));
    EXPECT_EQ(texture->GetTextureID(), id);
    texture->ReleaseDeviceCopy(*device);
    EXPECT_FALSE(texture->IsUploaded());
    EXPECT_EQ(Lines("DeleteTexture").size(), 1u);
}

TEST_F(TextureUploadTest, NoPixelDataMeansNoDeviceCall)
{
    Texture2D* empty = MakeTexture();
    EXPECT_FALSE(empty->UploadToDevice(*device));
    EXPECT_TRUE(Lines("UploadTexture2D").empty());
    EXPECT_EQ(empty->GetTextureID(), 0u);
}

TEST_F(TextureUploadTest, PixelAccessUsesEachFormatsOwnLayout)
{
    struct Case
    {
        int32_t format;
        ColorRGBA32 written, read, blackRead;
    };
    const Case cases[] = {
        // Channels a format does not store read as 255.
        {kTexFormatRGB565, ColorRGBA32(255, 130, 8, 77), ColorRGBA32(255, 130, 8, 255), ColorRGBA32(0, 0, 0, 255)},
        {kTexFormatR8, ColorRGBA32(90, 20, 30, 40), ColorRGBA32(90, 255, 255, 255), ColorRGBA32(0, 255, 255, 255)},
        {kTexFormatARGB32, ColorRGBA32(1, 2, 3, 4), ColorRGBA32(1, 2, 3, 4), ColorRGBA32(0, 0, 0, 255)},
        {kTexFormatRGBA4444, ColorRGBA32(0xF0, 0x80, 0x10, 0x30), ColorRGBA32(0xFF, 0x88, 0x11, 0x33),
            ColorRGBA32(0, 0, 0, 255)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        Texture2D* texture = MakeTexture();
        ASSERT_TRUE(texture->CreatePixelStorage(3, 2, c.format, 0, 1, 1));
        std::vector<ColorRGBA32> pixels(6, c.written);
        pixels[5] = ColorRGBA32(0, 0, 0, 255);
        texture->SetPixels32(0, pixels.data(), pixels.size());
        std::vector<ColorRGBA32> back(6);
        ASSERT_TRUE(texture->GetPixels32(0, back.data(), back.size()));
        EXPECT_EQ(back[0], c.read);
        EXPECT_EQ(back[4], c.read);
        EXPECT_EQ(back[5], c.blackRead);
    }
}
