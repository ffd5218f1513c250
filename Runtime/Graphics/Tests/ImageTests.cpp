// CPU images: conversions between layouts, clipping, placed and flipped blits,
// clears, wrapped pixel writes, mip chains, region reads of block-compressed
// data and resampling.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Image/ImageSizes.h"

namespace
{
// Reads one pixel as 8-bit RGBA whatever the image's format, so images of different layouts can be
// compared directly. The offset is x times the bytes per pixel, which holds for uncompressed
// formats but not for block-compressed ones.
ColorRGBA32 At(const ImageReference& image, int32_t x, int32_t y)
{
    return LoadPixel32(image.GetRowPtr(y) + x * int32_t(GetBytesFromTextureFormat(image.format)), image.format);
}

// Gives each pixel of a small image its own colour: pixel (2, 1) becomes (60, 40, 3, 255). Red
// wraps past 255 from x = 9 and green from y = 7, so keep test images below that size. Alpha is
// 255 so that a trip through a format without alpha loses nothing.
void Fill(ImageReference& image)
{
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            StorePixel32(image.GetRowPtr(y) + x * int32_t(GetBytesFromTextureFormat(image.format)),
                ColorRGBA32(uint8_t(x * 30), uint8_t(y * 40), uint8_t(x + y), 255), image.format);
}
} // namespace

TEST(Image, InvalidImagesKeepNoData)
{
    // Left uninitialised on purpose: the checks look at the pointer the reference keeps, not at
    // the pixels.
    uint8_t pixels[64];
    // A zero width, a block-compressed format and an unknown format number each leave the data
    // pointer null; the last line shows the same buffer accepted with valid arguments.
    EXPECT_EQ(ImageReference(0, 4, 16, kTexFormatRGBA32, pixels).data, nullptr);
    EXPECT_EQ(ImageReference(4, 4, 16, kTexFormatETC2_RGB, pixels).data, nullptr);
    EXPECT_EQ(ImageReference(4, 4, 16, 5000, pixels).data, nullptr);
    EXPECT_TRUE(ImageReference(4, 4, 16, kTexFormatRGBA32, pixels).IsValidImage());
}

TEST(Image, CopiesConvertBetweenLayouts)
{
    Image source(5, 3, kTexFormatRGBA32);
    Fill(source);
    for (const int32_t format : {int32_t(kTexFormatARGB32), int32_t(kTexFormatBGRA32), int32_t(kTexFormatRGB24),
             int32_t(kTexFormatRGBAHalf), int32_t(kTexFormatRGBAFloat)})
    {
        SCOPED_TRACE(format);
        Image converted(5, 3, format);
        converted.BlitImage(source);
        // The second copy converts back to RGBA32, so both directions are covered and the
        // comparison is exact. Half floats carry enough precision for every 8-bit level to round
        // back to itself.
        Image back(5, 3, kTexFormatRGBA32);
        back.BlitImage(converted);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 5; ++x)
                EXPECT_EQ(At(back, x, y), At(source, x, y)) << x << "," << y;
    }
}

TEST(Image, ClipPlaceFlipAndClear)
{
    Image image(4, 4, kTexFormatRGBA32);
    Fill(image);
    // The request for 10 x 10 pixels is cut to what remains right of x = 2 and above y = 1: 4 - 2
    // = 2 wide and 4 - 1 = 3 high.
    const ImageReference clip = image.ClipImage(2, 1, 10, 10);
    EXPECT_EQ(clip.width, 2);
    EXPECT_EQ(clip.height, 3);
    EXPECT_EQ(At(clip, 0, 0), At(image, 2, 1));

    Image target(3, 3, kTexFormatRGBA32);
    target.ClearImage(ColorRGBA32(9, 9, 9, 9));
    target.BlitImageAt(1, 1, image);  // clipped to the 2 x 2 that fits
    // The blit starts at (1, 1), so pixel (0, 0) keeps the clear colour and target (2, 2) receives
    // source (1, 1).
    EXPECT_EQ(At(target, 0, 0), ColorRGBA32(9, 9, 9, 9));
    EXPECT_EQ(At(target, 1, 1), At(image, 0, 0));
    EXPECT_EQ(At(target, 2, 2), At(image, 1, 1));

    // Read before the flip because the image is flipped in place: row 3 of 4 ends up as row 0.
    const ColorRGBA32 top = At(image, 1, 3);
    image.FlipImageY();
    EXPECT_EQ(At(image, 1, 0), top);

    // With the alpha flag the clear writes 4 to alpha and leaves the colour alone, so red is still
    // 30 from the fill.
    image.ClearImage(ColorRGBA32(1, 2, 3, 4), ImageReference::kClearAlpha);
    EXPECT_EQ(At(image, 1, 0).a, 4);
    EXPECT_EQ(At(image, 1, 0).r, top.r);
}

TEST(Image, PixelWritesWrapOrClamp)
{
    Image image(4, 4, kTexFormatRGBA32);
    image.ClearImage(ColorRGBA32(0, 0, 0, 0));
    // With both flags false the coordinates wrap by the size of 4: x = 5 becomes 1 and y = -1
    // becomes 3. With both true, 9 is clamped to the last index, 3.
    SetImagePixel(image, 5, -1, false, false, ColorRGBAf(1, 0, 0, 1));
    EXPECT_EQ(At(image, 1, 3), ColorRGBA32(255, 0, 0, 255));
    SetImagePixel(image, 9, 9, true, true, ColorRGBAf(0, 1, 0, 1));
    EXPECT_EQ(At(image, 3, 3), ColorRGBA32(0, 255, 0, 255));

    std::vector<ColorRGBAf> colors(4, ColorRGBAf(0, 0, 1, 1));
    // Two refusals: a 2 x 2 block at (3, 3) would reach index 4 of a 4-pixel side, and a 3 x 3
    // block needs nine colours where four are given. The accepted block at (2, 2) ends exactly at
    // the edge.
    EXPECT_FALSE(SetImagePixels(image.data, 4, 4, kTexFormatRGBA32, 3, 3, 2, 2, colors.size(), colors.data()));
    EXPECT_FALSE(SetImagePixels(image.data, 4, 4, kTexFormatRGBA32, 0, 0, 3, 3, colors.size(), colors.data()));
    EXPECT_TRUE(SetImagePixels(image.data, 4, 4, kTexFormatRGBA32, 2, 2, 2, 2, colors.size(), colors.data()));
    EXPECT_EQ(At(image, 3, 3), ColorRGBA32(0, 0, 255, 255));
}

TEST(Image, MipChainsAverageAndReadsDecodeBlocks)
{
    const int32_t levels = 3;
    // One allocation holds all levels back to back: 64 bytes for 4 x 4, 16 for 2 x 2 and 4 for 1 x
    // 1.
    std::vector<uint8_t> chain(CalculateMipChainSize(4, 4, kTexFormatRGBA32, levels));
    ImageReference top(4, 4, 16, kTexFormatRGBA32, chain.data());
    // A checkerboard with eight pixels of each colour, so red and green average to 100 while blue
    // is 100 everywhere.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            StorePixel32(top.GetRowPtr(y) + x * 4, (x + y) % 2 ? ColorRGBA32(200, 0, 100, 255) : ColorRGBA32(0, 200, 100, 255),
                kTexFormatRGBA32);
    CreateMipMap(chain.data(), 4, 4, 1, levels, kTexFormatRGBA32);
    // Skipping 64 + 16 bytes lands on the 1 x 1 level. Red and green may be off by one from
    // rounding; blue is constant and must be exact.
    const ColorRGBA32 last = LoadPixel32(chain.data() + 64 + 16, kTexFormatRGBA32);
    EXPECT_NEAR(last.r, 100, 1);
    EXPECT_NEAR(last.g, 100, 1);
    EXPECT_EQ(last.b, 100);

    // ETC2: a solid differential block (base (255, 132, 0), index 0 adds 2) read through the region decoder.
    const uint8_t block[8] = {0xF8, 0x80, 0x00, 0x02, 0, 0, 0, 0};
    ColorRGBA32 out[4];
    ASSERT_TRUE(GetImagePixels32(block, 4, 4, kTexFormatETC2_RGB, 1, 1, 2, 2, out));
    // The 2 x 2 region starts at (1, 1), so out[3] is block pixel (2, 2). Adding 2 to the base
    // gives (257, 134, 2), and red is clamped to 255.
    EXPECT_EQ(out[3], ColorRGBA32(255, 134, 2, 255));
    // From (3, 3) a 2 x 2 region would leave the 4 x 4 image, so the read is refused.
    EXPECT_FALSE(GetImagePixels32(block, 4, 4, kTexFormatETC2_RGB, 3, 3, 2, 2, out));
}

TEST(Image, ResamplingKeepsFlatImagesFlat)
{
    Image source(8, 8, kTexFormatRGBA32);
    source.ClearImage(ColorRGBA32(10, 120, 240, 255));
    // Wider but lower than the source, so one call enlarges across and shrinks down. The opposite
    // corners are checked because a filter's reach runs over the image edge there.
    Image larger(13, 5, kTexFormatRGBA32);
    ASSERT_TRUE(ResampleImage(source, larger, false));
    EXPECT_EQ(At(larger, 12, 4), ColorRGBA32(10, 120, 240, 255));
    EXPECT_EQ(At(larger, 0, 0), ColorRGBA32(10, 120, 240, 255));
}

TEST(Image, PaddingCopiesBlocksAndRepeatsEdges)
{
    // Two ETC block rows of two blocks copied into rows of three blocks, the rest zero-filled.
    std::vector<uint8_t> source(4 * 8);
    // Bytes run from 1 to 32, so a zero in the result can't have come from the source.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i + 1);
    // The 0xEE prefill shows that the padding is really written as zeros rather than left as it
    // was.
    std::vector<uint8_t> padded(3 * 3 * 8, 0xEE);
    CopyCompressedImagePadded(kTexFormatETC2_RGB, source.data(), 8, 8, padded.data(), 12, 12, true);
    // A padded row is 3 x 8 = 24 bytes. Bytes 0 to 15 hold the first two source blocks, 16 to 23
    // are padding, byte 24 starts the second row with source byte 16 (value 17), and the third row
    // from byte 48 is all padding.
    EXPECT_EQ(padded[0], 1);
    EXPECT_EQ(padded[15], 16);
    EXPECT_EQ(padded[16], 0);
    EXPECT_EQ(padded[24], 17);
    EXPECT_EQ(padded[2 * 24], 0);
    EXPECT_EQ(padded.back(), 0);

    Image image(4, 3, kTexFormatRGBA32);
    Fill(image);
    // The 2 x 2 corner at the origin is the content. Pixels beyond it take the nearest content
    // pixel, so (3, 2) copies (1, 1).
    PadImageEdges(image, 2, 2);
    EXPECT_EQ(At(image, 3, 0), At(image, 1, 0));
    EXPECT_EQ(At(image, 3, 2), At(image, 1, 1));
    EXPECT_EQ(At(image, 0, 2), At(image, 0, 1));
}
