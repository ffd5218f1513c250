// Non-power-of-two 2D textures on devices that cannot keep them: the padded
// size, the stretched main texture and the unstretched copy padded by its edges,
// checked byte for byte as the device receives them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Threads/Thread.h"

namespace
{
// Keeps the bytes of every 2D upload by texture ID.
struct CapturingDevice : GfxDeviceRecording
{
    struct Upload
    {
        int32_t width = 0, height = 0, mips = 0;
        std::vector<uint8_t> bytes;
    };
    std::map<TextureID, Upload> uploads;
    void UploadTexture2D(TextureID id, int32_t dimension, const uint8_t* data, int32_t dataSize, int32_t width,
        int32_t height, int32_t format, int32_t mipCount, uint32_t uploadFlags) override
    {
        uploads[id] = Upload{width, height, mipCount, std::vector<uint8_t>(data, data + dataSize)};
        GfxDeviceRecording::UploadTexture2D(id, dimension, data, dataSize, width, height, format, mipCount, uploadFlags);
    }
};

struct TexturePaddingTest : ::testing::Test
{
    CapturingDevice* device = nullptr;
    std::vector<int32_t> made;

    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        device = new CapturingDevice();
        SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
        SetMainGfxDevice(device);
        SetApiGfxDevice(device);
        SetTextureGfxDevice(device);
    }
    void TearDown() override
    {
        for (int32_t id : made)
            if (Object* o = Object::IDToPointer(id))
                DestroyObjectImmediate(o);
        SetTextureGfxDevice(nullptr);
        SetMainGfxDevice(nullptr);
        SetApiGfxDevice(nullptr);
        delete device;
        GetGraphicsCaps().Reset();
    }
    Texture2D* Make(int32_t width, int32_t height, int32_t format, bool mips)
    {
        Texture2D* t = Object::Produce<Texture2D>();
        made.push_back(t->GetInstanceID());
        t->Reset();
        EXPECT_TRUE(t->CreatePixelStorage(width, height, format, mips ? uint32_t(Texture2D::kMipChain) : 0u, 1, -1));
        return t;
    }
};

TEST(TexturePadding, PaddedSizesAndLevelDistances)
{
    struct Case
    {
        int32_t npot, size;
        bool mipmapped;
        int32_t format, padded;
    };
    const Case cases[] = {
        {2, 100, true, kTexFormatRGBA32, 100},
        {1, 100, false, kTexFormatRGBA32, 100},
        {1, 100, true, kTexFormatRGBA32, 128},
        {0, 60, true, kTexFormatRGBA32, 64},
        {1, 64, true, kTexFormatRGBA32, 64},
        {2, 10, false, kTexFormatDXT1, 12},  // whole blocks on any device
        {1, 12, true, kTexFormatDXT1, 16},
        {2, 9, true, kTexFormatASTC_5x5, 10},
    };
    for (const Case& c : cases)
    {
        GetGraphicsCaps().npot = c.npot;
        EXPECT_EQ(GetPaddedTextureSize(c.size, c.mipmapped, c.format), c.padded) << c.npot << " " << c.size;
        EXPECT_EQ(SupportsNonPowerOfTwo(c.mipmapped), !c.mipmapped || c.npot == 2);
    }
    GetGraphicsCaps().Reset();
    EXPECT_EQ(MipLevelsBetweenSizes(100, 60, 128, 64), 0);
    EXPECT_EQ(MipLevelsBetweenSizes(100, 60, 64, 32), 1);
    EXPECT_EQ(MipLevelsBetweenSizes(3, 2, 2, 1), 1);
    EXPECT_EQ(MipLevelsBetweenSizes(3, 2, 1, 1), 2);
    EXPECT_EQ(MipLevelsBetweenSizes(4, 4, 8, 8), 0);
    EXPECT_EQ(MipLevelsBetweenSizes(0, 4, 0, 1), 2);
}

TEST_F(TexturePaddingTest, RestrictedDeviceGetsAStretchedAndAnUnstretchedCopy)
{
    GetGraphicsCaps().npot = 1;
    // 3 x 2 with two levels; row 0 all A, row 1 all B except the x-distinct alpha of the
    // unstretched check, and level 1 the single pixel Q.
    Texture2D* t = Make(3, 2, kTexFormatRGBA32, true);
    ASSERT_EQ(t->GetMipmapCount(), 2);
    ColorRGBA32 level0[6] = {{10, 20, 30, 40}, {10, 20, 30, 40}, {10, 20, 30, 40},
                             {50, 60, 70, 80}, {50, 60, 70, 80}, {50, 60, 70, 80}};
    t->SetPixels32(0, level0, 6);
    const ColorRGBA32 q(1, 2, 3, 4);
    t->SetPixels32(1, &q, 1);
    t->UploadAsIs();

    EXPECT_EQ(t->GetGPUWidth(), 4);
    EXPECT_EQ(t->GetGPUHeight(), 2);
    ASSERT_TRUE(t->HasUnstretchedTexture());
    EXPECT_NE(t->GetUnstretchedTextureID(), t->GetTextureID());
    EXPECT_FLOAT_EQ(t->GetTexelSize().x, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(t->GetTexelSize().y, 0.5f);
    auto pixel = [](const std::vector<uint8_t>& bytes, size_t index) {
        return ColorRGBA32(bytes[4 * index], bytes[4 * index + 1], bytes[4 * index + 2], bytes[4 * index + 3]);
    };
    // Both copies: 4x2, 2x1 and 1x1 levels.
    for (TextureID id : {t->GetTextureID(), t->GetUnstretchedTextureID()})
    {
        const CapturingDevice::Upload& up = device->uploads[id];
        EXPECT_EQ(up.width, 4);
        EXPECT_EQ(up.height, 2);
        EXPECT_EQ(up.mips, 3);
        ASSERT_EQ(up.bytes.size(), (8u + 2 + 1) * 4);
        // Levels 1 and 2 come from the 1x1 level either way.
        for (size_t i = 8; i < 11; ++i)
            EXPECT_EQ(pixel(up.bytes, i), q) << id << " " << i;
        // Rows of one colour stay that colour, stretched or padded.
        for (size_t x = 0; x < 4; ++x)
        {
            EXPECT_EQ(pixel(up.bytes, x), level0[0]) << id << " " << x;
            EXPECT_EQ(pixel(up.bytes, 4 + x), level0[3]) << id << " " << x;
        }
    }

    // Distinct pixels: the unstretched copy repeats the last column, exactly.
    ColorRGBA32 distinct[6];
    for (int i = 0; i < 6; ++i)
        distinct[i] = ColorRGBA32(uint8_t(i), uint8_t(10 * i), 7, 255);
    t->SetPixels32(0, distinct, 6);
    t->UploadAsIs();
    const std::vector<uint8_t>& unstretched = device->uploads[t->GetUnstretchedTextureID()].bytes;
    const size_t expected[8] = {0, 1, 2, 2, 3, 4, 5, 5};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(pixel(unstretched, i), distinct[expected[i]]) << i;

    // Both device textures are filed under the texture until they go.
    const TextureID unstretchedID = t->GetUnstretchedTextureID();
    EXPECT_EQ(Texture::FindTextureByID(t->GetTextureID()), t);
    EXPECT_EQ(Texture::FindTextureByID(unstretchedID), t);
    t->ReleaseDeviceCopy(*device);
    EXPECT_EQ(Texture::FindTextureByID(unstretchedID), nullptr);
    t->UploadAsIs();
    EXPECT_EQ(Texture::FindTextureByID(unstretchedID), t);
    const TextureID mainID = t->GetTextureID();
    DestroyObjectImmediate(t);
    EXPECT_EQ(Texture::FindTextureByID(mainID), nullptr);
    EXPECT_EQ(Texture::FindTextureByID(unstretchedID), nullptr);
}

TEST_F(TexturePaddingTest, DevicesThatKeepTheSizeGetTheDataAsItIs)
{
    struct Case
    {
        int32_t npot;
        bool mips;
    };
    // Full support; restricted support without mips.
    for (const Case c : {Case{2, true}, Case{1, false}})
    {
        GetGraphicsCaps().npot = c.npot;
        Texture2D* t = Make(3, 2, kTexFormatRGBA32, c.mips);
        t->UploadAsIs();
        EXPECT_FALSE(t->HasUnstretchedTexture()) << c.npot;
        EXPECT_EQ(t->GetGPUWidth(), 3);
        EXPECT_EQ(device->uploads[t->GetTextureID()].width, 3);
        EXPECT_FLOAT_EQ(t->GetTexelSize().x, 1.0f / 3.0f);
    }
}

TEST_F(TexturePaddingTest, CompressedDataIsPaddedByBlocksAndStretchedDecoded)
{
    GetGraphicsCaps().npot = 1;
    // 12 x 4 ETC1 with mips, every block the same: base colour red, the smallest modifier.
    Texture2D* t = Make(12, 4, kTexFormatETC_RGB4, true);
    ASSERT_EQ(t->GetMipmapCount(), 4);
    uint8_t* data = t->GetWritableImageData(0);
    const uint8_t block[8] = {0xFF, 0x00, 0x00, 0x00, 0, 0, 0, 0};
    const size_t blocks = t->GetImageByteSize() / 8;
    for (size_t b = 0; b < blocks; ++b)
        std::memcpy(data + 8 * b, block, 8);
    ColorRGBA32 decoded[16];
    ASSERT_TRUE(GetImagePixels32(block, 4, 4, kTexFormatETC_RGB4, 0, 0, 4, 4, decoded));
    EXPECT_GE(decoded[0].r, 250);
    t->UploadAsIs();
    ASSERT_TRUE(t->HasUnstretchedTexture());
    EXPECT_EQ(t->GetGPUWidth(), 16);

    // Unstretched: 16x4, 8x2, 4x1, 2x1, 1x1 in ETC1; level 0's fourth block is zero.
    const CapturingDevice::Upload& padded = device->uploads[t->GetUnstretchedTextureID()];
    EXPECT_EQ(padded.mips, 5);
    ASSERT_EQ(padded.bytes.size(), (4u + 2 + 1 + 1 + 1) * 8);
    for (size_t b = 0; b < 9; ++b)
        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ(padded.bytes[8 * b + i], b == 3 ? 0 : block[i]) << b;
    // Stretched: decoded to RGBA32, the block's one colour everywhere.
    const CapturingDevice::Upload& main = device->uploads[t->GetTextureID()];
    EXPECT_EQ(main.width, 16);
    ASSERT_EQ(main.bytes.size(), (64u + 16 + 4 + 2 + 1) * 4);
    for (size_t i = 0; i < main.bytes.size(); i += 4)
        ASSERT_EQ(ColorRGBA32(main.bytes[i], main.bytes[i + 1], main.bytes[i + 2], main.bytes[i + 3]), decoded[0]) << i / 4;

    // Block data the CPU cannot decode (DXT1) is refused, not uploaded half-made.
    Texture2D* dxt = Make(12, 4, kTexFormatDXT1, true);
    device->ClearLog();
    EXPECT_FALSE(dxt->UploadToDevice(*device));
    EXPECT_FALSE(dxt->IsUploaded());
    EXPECT_EQ(device->uploads.count(dxt->GetTextureID()), 0u);
}
} // namespace
