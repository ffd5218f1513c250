// The format tables: descriptors and names, TextureFormat to GraphicsFormat
// mappings, pixel and block sizes, mip chains, and their range checks.
#include <gtest/gtest.h>

#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Image/ImageSizes.h"
#include "Runtime/Graphics/TextureFormat.h"

// Values past the end of the format tables must act like the empty format, with the name "None"
// and size 0, instead of reading beyond the array.
TEST(GraphicsFormat, OutOfRangeValuesReadDescriptorZero)
{
    EXPECT_FALSE(IsCompressedFormat(1000));
    EXPECT_EQ(GraphicsFormatToString(200), "None");
    EXPECT_EQ(GetGraphicsFormatBlockSize(151), 0u);
    EXPECT_EQ(ComputeTextureSize(8, 8, 5000), 0u);
    // 72 is the first TextureFormat past the table, and -1 shows that the lower end is checked
    // too.
    EXPECT_EQ(GetGraphicsFormat(72, false), 0u);
    EXPECT_EQ(GetGraphicsFormat(-1, true), 0u);
}

TEST(GraphicsFormat, TextureFormatMappings)
{
    // Format 34 has two forms and the last argument picks between 119 and 118. Format 1 has one,
    // so it stays 54 either way.
    EXPECT_EQ(GetGraphicsFormatForColorSpace(34, true, true), 119u);
    EXPECT_EQ(GetGraphicsFormatForColorSpace(34, true, false), 118u);
    EXPECT_EQ(GetGraphicsFormatForColorSpace(1, true, true), 54u);
    EXPECT_EQ(GetGraphicsFormatForColorSpace(1, true, false), 54u);
    EXPECT_EQ(GetGraphicsFormatForColorSpace(kTexFormatRGBA32, false, true), 8u);
}

TEST(GraphicsFormat, PixelAndLevelSizes)
{
    struct Case
    {
        int32_t textureFormat;
        uint32_t bytesPerPixel;
        bool valid;
    };
    // Size and validity are separate answers: 1001 has a size but is not valid, and ETC2_RGB is
    // valid but has no whole number of bytes per pixel.
    const Case cases[] = {{kTexFormatAlpha8, 1, true}, {kTexFormatRGB24, 3, true}, {kTexFormatRGBAFloat, 16, true},
        {kTexFormatRGB565, 2, true}, {kTexFormatETC2_RGB, 0, true}, {1000, 4, true}, {1001, 1, false}, {1002, 2, true},
        {35, 0, false}, {0, 0, false}, {-1, 0, false}, {72, 0, false}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetBytesFromTextureFormat(c.textureFormat), c.bytesPerPixel) << c.textureFormat;
        EXPECT_EQ(IsValidTextureFormat(c.textureFormat), c.valid) << c.textureFormat;
    }
    // ETC (118) by bits per pixel, DXT1 (97) by blocks; PVRTC 2 bpp (111) has a 16-pixel minimum.
    EXPECT_EQ(ComputeTextureSize(6, 6, 118), 18u);
    // 6 x 6 rounds up to 2 x 2 blocks of 8 bytes, 32 in all. The ETC case above does not round: 36
    // pixels * 4 bits = 18 bytes.
    EXPECT_EQ(ComputeTextureSize(6, 6, 97), 32u);
    // Raised to 16 x 16 at 2 bits per pixel: 512 bits, or 64 bytes.
    EXPECT_EQ(ComputeTextureSize(1, 1, 111), 64u);
    EXPECT_EQ(ComputeTextureSize(4, 2, 8), 32u);
    EXPECT_EQ(ComputeMipChainSize(4, 4, 1, 8, 3), uint64_t(64 + 16 + 4));
    // The longer side decides: 256 halves eight times to reach 1, so there are nine levels.
    EXPECT_EQ(ComputeMipCount(256, 16, 1, 8), 9);
}

TEST(ImageSizes, BlockCountsOfTheDecoders)
{
    struct Case
    {
        int32_t format, width, height;
        uint64_t bytes;
    };
    // Partial blocks count whole here, so 6 x 6 ETC2_RGB takes 32 bytes, unlike the 18 above. An
    // empty side gives 0.
    const Case cases[] = {
        {kTexFormatETC2_RGB, 6, 6, 32}, {kTexFormatETC2_RGBA8, 5, 1, 32}, {kTexFormatEAC_R, 1, 1, 8},
        {kTexFormatASTC_12x12, 13, 13, 64}, {kTexFormatASTC_5x5, 5, 5, 16}, {kTexFormatPVRTC_RGB4, 1, 1, 32},
        {kTexFormatPVRTC_RGB2, 1, 1, 32}, {kTexFormatRGBA32, 3, 3, 36}, {kTexFormatRGBA32, 0, 3, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalculateImageSize(c.width, c.height, c.format), c.bytes) << c.format << " " << c.width;
    EXPECT_EQ(CalculateMipChainSize(4, 4, kTexFormatRGBA32, 3), uint64_t(64 + 16 + 4));
    EXPECT_EQ(CalculateMipMapCount3D(16, 4, 64), 7);
    // A 16384-square float image with its chain does not wrap.
    EXPECT_GT(CalculateFullMipChainSize(16384, 16384, kTexFormatRGBAFloat), uint64_t(1) << 32);
}
