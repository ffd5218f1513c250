// Pixel access of 2D textures in their own precision: half, float and shared-
// exponent texels come back bit for bit through the float reads, the bilinear
// sample at a texel's centre is that texel, and SetPixel checks its image; the
// HDR decode vectors by usage mode and colour space.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Image/ImageSizes.h"
#include "Runtime/Graphics/Image/TextureDecompression.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Math/Half.h"

namespace
{
// Writes known texels into small textures, either straight into their storage or through SetPixel,
// then reads them back and compares. Float texels are compared by bit pattern, and rectangles of
// compressed levels are compared with a separate decode of the whole level. The fixture adds
// nothing to its base, which installs the recording device and destroys the objects handed out by
// Make, so no test frees its textures. The HDR decode check calls a plain function and therefore
// uses no fixture.
struct TexturePixelAccessTest : texturetest::TextureDeviceTest
{
};

// Comparing the copied bits is stricter than ==: 0.0f and -0.0f count as different, and a NaN
// matches a NaN with the same bits.
bool SameBits(float a, float b)
{
    uint32_t x, y;
    std::memcpy(&x, &a, 4);
    std::memcpy(&y, &b, 4);
    return x == y;
}

TEST_F(TexturePixelAccessTest, FloatReadsKeepHalfAndFloatTexelsBitExact)
{
    // Values 8 bits cannot hold: above 1, negative, tiny, and the half maximum.
    const float values[4][4] = {
        {1.5f, -2.25f, 65504.0f, 0.0009765625f},
        {3.0f, 0.333251953125f, 0.125f, 1024.0f},
        {-65504.0f, 2.0f, 0.5f, 7.0f},
        {6.103515625e-05f, 100.0f, -1.0f, 0.0f},
    };
    // Each row pairs a format with its channel count and component width. The one-channel formats
    // use just the first column of `values`, the four-channel ones a whole row per pixel.
    const struct
    {
        int32_t format;
        int channels;
        bool half;
    } cases[] = {
        {kTexFormatRHalf, 1, true},
        {kTexFormatRGBAHalf, 4, true},
        {kTexFormatRFloat, 1, false},
        {kTexFormatRGBAFloat, 4, false},
    };
    for (const auto& c : cases)
    {
        Texture2D* texture = Make<Texture2D>();
        ASSERT_TRUE(texture->CreatePixelStorage(2, 2, c.format, 0, 1, 1)) << c.format;
        uint8_t* data = texture->GetWritableImageData(0);
        // Texels lie tightly packed in row order, so p = 1 is texel (1, 0) and p = 2 is (0, 1).
        // For RGBAHalf, pixel 1 channel 2 starts at byte (1 * 4 + 2) * 2 = 12.
        for (int p = 0; p < 4; ++p)
            for (int ch = 0; ch < c.channels; ++ch)
            {
                if (c.half)
                {
                    // Every value in the table is exactly representable as a half, for example
                    // 0.333251953125 = 1365 / 4096. The conversion therefore loses nothing, and
                    // the read can be held to the original float bits. A new value has to keep
                    // this property.
                    const uint16_t h = FloatToHalf(values[p][ch]);
                    std::memcpy(data + (p * c.channels + ch) * 2, &h, 2);
                }
                else
                    std::memcpy(data + (p * c.channels + ch) * 4, &values[p][ch], 4);
            }
        ColorRGBAf out[4];
        ASSERT_TRUE(texture->GetPixels(0, 0, 2, 2, 0, out)) << c.format;
        for (int p = 0; p < 4; ++p)
        {
            const float got[4] = {out[p].r, out[p].g, out[p].b, out[p].a};
            for (int ch = 0; ch < c.channels; ++ch)
                EXPECT_TRUE(SameBits(got[ch], values[p][ch]))
                    << "format " << c.format << " pixel " << p << " channel " << ch << ": " << got[ch];
            // Green and blue missing from the format read as 1. The loop stops before alpha, and
            // for four-channel formats it does not run.
            for (int ch = c.channels; ch < 3; ++ch)
                EXPECT_EQ(got[ch], 1.0f);
        }
        // Sampling exactly at texel (1, 0) gives that texel.
        const ColorRGBAf centre = texture->GetPixelBilinear(0, 0.5f, 0.0f);
        // On a width of 2, u = 0.5 lands on 0.5 * 2 = texel 1 with no fraction, so no neighbour is
        // blended in and the bits can match exactly.
        EXPECT_TRUE(SameBits(centre.r, values[1][0])) << c.format << ": " << centre.r;
    }
}

TEST_F(TexturePixelAccessTest, SharedExponentTexelsReadWithoutRounding)
{
    Texture2D* texture = Make<Texture2D>();
    ASSERT_TRUE(texture->CreatePixelStorage(1, 1, kTexFormatRGB9e5Float, 0, 1, 1));
    // Exponent 20 (bias 15, 9-bit mantissas): r = 300 * 2^-4, g = 1 * 2^-4, b = 511 * 2^-4.
    const uint32_t packed = 300u | (1u << 9) | (511u << 18) | (20u << 27);
    std::memcpy(texture->GetWritableImageData(0), &packed, 4);
    ColorRGBAf out;
    ASSERT_TRUE(texture->GetPixels(0, 0, 1, 1, 0, &out));
    EXPECT_TRUE(SameBits(out.r, 18.75f)) << out.r;
    EXPECT_TRUE(SameBits(out.g, 0.0625f)) << out.g;
    EXPECT_TRUE(SameBits(out.b, 31.9375f)) << out.b;
}

TEST_F(TexturePixelAccessTest, SetPixelAndBilinearCheckTheImageAndWrap)
{
    Texture2D* texture = Make<Texture2D>();
    // One image and one level: index 0 is the last valid value for both, which the refusals below
    // rely on.
    ASSERT_TRUE(texture->CreatePixelStorage(4, 4, kTexFormatRGBAFloat, 0, 1, 1));
    gameobject_test::LogCapture log;
    texture->SetPixel(0, -1, 5, ColorRGBAf(4.0f, 5.0f, 6.0f, 7.0f)); // wraps to (3, 1)
    ColorRGBAf out;
    ASSERT_TRUE(texture->GetPixels(3, 1, 1, 1, 0, &out));
    EXPECT_EQ(out.r, 4.0f);
    EXPECT_EQ(out.a, 7.0f);
    // The extreme coordinates must get through the wrap without trouble; the texel they land on is
    // not checked.
    texture->SetPixel(0, INT32_MIN, INT32_MAX, ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
    texture->SetPixel(1, 0, 0, ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_TRUE(log.Contains("SetPixel called on an undefined image (valid values are 0 - 0"));
    // An undefined image gives white as well as the logged error.
    const ColorRGBAf white = texture->GetPixelBilinear(1, 0.5f, 0.5f);
    EXPECT_EQ(white.r, 1.0f);
    EXPECT_TRUE(log.Contains("GetPixelBilinear called on an undefined image (valid values are 0 - 0"));
    ColorRGBAf block[4];
    EXPECT_FALSE(texture->GetPixels(0, 0, 2, 2, 1, block));
    EXPECT_TRUE(log.Contains("Invalid mip level"));
    // The rectangle starts inside the 4 x 4 level but ends at 5 on both axes.
    EXPECT_FALSE(texture->GetPixels(3, 3, 2, 2, 0, block));
    EXPECT_TRUE(log.Contains("Texture rectangle is out of bounds"));
}

TEST_F(TexturePixelAccessTest, RectanglesOfBlockCompressedLevelsAreTheDecodersPixels)
{
    const int32_t formats[] = {kTexFormatETC2_RGBA8, kTexFormatETC_RGB4, kTexFormatASTC_6x6};
    for (int32_t format : formats)
    {
        // 14 x 9 with 3 levels: partial blocks on the right and at the bottom of every level.
        Texture2D* texture = Make<Texture2D>();
        ASSERT_TRUE(texture->CreatePixelStorage(14, 9, format, Texture2D::kMipChain, 1, 3)) << format;
        uint8_t* data = texture->GetWritableImageData(0);
        // A multiplicative hash of the index gives varied bytes that are the same on every run, so
        // a mismatch can be reproduced.
        for (size_t i = 0; i < texture->GetImageByteSize(); ++i)
            data[i] = uint8_t((i * 2654435761u) >> 13);
        const int32_t block = GetCompressedBlockSize(format);
        for (int32_t mip = 0; mip < 3; ++mip)
        {
            const int32_t w = std::max(14 >> mip, 1), h = std::max(9 >> mip, 1);
            // The decoder's output is rounded up to whole blocks. Level 0 is 14 x 9, which becomes
            // 16 x 12 with 4 x 4 blocks and 18 x 12 with 6 x 6 blocks.
            const int32_t bw = (w + block - 1) / block * block, bh = (h + block - 1) / block * block;
            std::vector<ColorRGBA32> reference(size_t(bw * bh));
            const uint8_t* level = data + GetMipLevelOffset(14, 9, format, mip);
            ASSERT_TRUE(DecompressNativeTextureFormat(format, kTexFormatRGBA32, w, h, level,
                size_t(CalculateImageSize(w, h, format)), bw, bh, reinterpret_cast<uint8_t*>(reference.data())));
            struct Rect
            {
                int32_t x, y, width, height;
            };
            // The whole level, a start off the block grid, the last pixel alone, and the right
            // half of the top row. At the smallest level, 3 x 2, they all still have at least one
            // pixel.
            const Rect rects[] = {{0, 0, w, h}, {1, 1, w - 1, h - 1}, {w - 1, h - 1, 1, 1}, {w / 2, 0, w - w / 2, 1}};
            for (const Rect& r : rects)
            {
                // The filler colour makes a pixel that the read leaves unwritten likely to show up
                // as a mismatch.
                std::vector<ColorRGBA32> out(size_t(r.width * r.height), ColorRGBA32(1, 2, 3, 4));
                ASSERT_TRUE(texture->GetPixels32Rect(r.x, r.y, r.width, r.height, mip, out.data())) << format;
                for (int32_t y = 0; y < r.height; ++y)
                    for (int32_t x = 0; x < r.width; ++x)
                        ASSERT_EQ(out[size_t(y * r.width + x)], reference[size_t((r.y + y) * bw + r.x + x)])
                            << "format " << format << " mip " << mip << " at " << r.x + x << "," << r.y + y;
            }
            // A rectangle past the level is refused.
            std::vector<ColorRGBA32> out(size_t(w * 2));
            EXPECT_FALSE(texture->GetPixels32Rect(1, 0, w, 1, mip, out.data())) << format;
        }
    }
}

TEST(TextureHDRDecodeTest, ValuesByUsageModeAndColorSpace)
{
    // Results are compared exactly, so the literals carry full float precision: 34.493244 is 5 to
    // the power 2.2 and 4.5947938 is 2 to the power 2.2.
    const struct
    {
        int32_t mode, space;
        float x, y, z, w;
    } cases[] = {
        {2, 0, 5.0f, 1.0f, 0.0f, 1.0f},         {5, 1, 34.493244f, 2.2f, 0.0f, 1.0f},
        {9, 0, 5.0f, 1.0f, 0.0f, 1.0f},         {1, 0, 2.0f, 1.0f, 0.0f, 0.0f},
        {7, 1, 4.5947938f, 1.0f, 0.0f, 0.0f},   {4, 1, 2.0f, 1.0f, -1.0f, 0.0f},
        {0, 1, 1.0f, 1.0f, 0.0f, 0.0f},         {3, 0, 1.0f, 1.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        const Vector4f v = GetTextureHDRDecodeValues(c.mode, c.space);
        EXPECT_EQ(v.x, c.x) << c.mode;
        EXPECT_EQ(v.y, c.y) << c.mode;
        EXPECT_EQ(v.z, c.z) << c.mode;
        EXPECT_EQ(v.w, c.w) << c.mode;
    }
}
}
