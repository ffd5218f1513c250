// Shared texture data: layouts, image references of deep levels, extraction with
// level picking and edge padding, and the padded copy of block-compressed levels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Image/ImageSizes.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"

namespace
{
// RGBA32 data of one image whose level m is filled with the byte 10 * (m + 1).
SharedTextureData* MakeLevels(int32_t width, int32_t height, int32_t format = kTexFormatRGBA32)
{
    // For 8 x 2 this gives four levels: 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
    const int32_t mips = CalculateMipMapCount3D(width, height, 1);
    const size_t imageSize = size_t(CalculateMipChainSize(width, height, format, mips));
    // The caller owns the result and gives it back with Release.
    SharedTextureData* data = SEDGE_NEW(SharedTextureData, kMemTempAlloc)(kMemTempAlloc, width, height, format, imageSize, 1,
        mips, true);
    for (int32_t m = 0; m < mips; ++m)
    {
        // The size of a chain of m levels is also the offset of level m. For 8 x 2 RGBA32 the
        // levels take 64, 16, 8 and 4 bytes, so level 3 starts at 88.
        const size_t offset = size_t(CalculateMipChainSize(width, height, format, m));
        const size_t bytes = size_t(CalculateImageSize(std::max(width >> m, 1), std::max(height >> m, 1), format));
        // Level 3 holds 40. The largest image used here, 256 x 256, has nine levels and so ends at
        // 90, which still fits a byte.
        std::memset(data->GetData() + offset, 10 * (m + 1), bytes);
    }
    return data;
}
} // namespace

TEST(SharedTextureData, LayoutAndImageReferences)
{
    SharedTextureData* a = MakeLevels(8, 2);
    SharedTextureData* b = MakeLevels(8, 2);
    SharedTextureData* c = MakeLevels(8, 4);
    EXPECT_TRUE(a->HasSameLayout(*b));
    EXPECT_FALSE(a->HasSameLayout(*c));

    ImageReference level;
    ASSERT_TRUE(a->GetImageReference(level, 0, 3));
    EXPECT_EQ(level.GetWidth(), 1);
    EXPECT_EQ(level.GetHeight(), 1) << "a 1-pixel side stays 1";
    EXPECT_EQ(level.GetImageData()[0], 40);
    // Levels run from 0 to 3 and there is one image, so level 4 and image 1 are each the first
    // index out of range.
    EXPECT_FALSE(a->GetImageReference(level, 0, 4));
    EXPECT_FALSE(a->GetImageReference(level, 1, 0));
    // 8 x 8 DXT1 is 2 x 2 blocks of 8 bytes, hence 32. Blocks have no addressable pixel rows, so
    // no image reference can describe them.
    SharedTextureData* compressed = SEDGE_NEW(SharedTextureData, kMemTempAlloc)(kMemTempAlloc, 8, 8, kTexFormatDXT1, 32, 1,
        1, true);
    EXPECT_FALSE(compressed->GetImageReference(level, 0, 0));
    for (SharedTextureData* d : {a, b, c, compressed})
        d->Release();
}

TEST(SharedTextureData, ExtractPicksTheLevelByTheWiderRatioAndPadsEdges)
{
    SharedTextureData* data = MakeLevels(256, 256);
    // 256 / 64 is 4, which is level 2. For 64 x 128 the ratios are 4 and 2; the larger one
    // decides, so level 2 with its 30s is read again and not level 1 with its 20s.
    for (const auto& size : {std::pair<int, int>{64, 64}, std::pair<int, int>{64, 128}})
    {
        Image out(size.first, size.second, kTexFormatRGBA32, kMemTempAlloc);
        ASSERT_TRUE(data->ExtractImage(out, ImageReference::kBlitCopy, true, 0));
        EXPECT_EQ(out.GetImageData()[0], 30) << size.first << "x" << size.second << " reads level 2";
    }

    // A 2 x 2 source into 4 x 3: the extra columns repeat each row's last pixel,
    // the extra rows the last row.
    SharedTextureData* small = SEDGE_NEW(SharedTextureData, kMemTempAlloc)(kMemTempAlloc, 2, 2, kTexFormatRGBA32, 16, 1, 1, true);
    const uint8_t values[4] = {1, 2, 3, 4};
    // All four bytes of a pixel get the same value, so comparing the first byte of each output
    // pixel is enough.
    for (int i = 0; i < 4; ++i)
        std::memset(small->GetData() + 4 * i, values[i], 4);
    Image out(4, 3, kTexFormatRGBA32, kMemTempAlloc);
    // Without level picking the 2 x 2 pixels are copied unscaled into the corner and the remaining
    // area is padded.
    ASSERT_TRUE(small->ExtractImage(out, ImageReference::kBlitCopy, false, 0));
    const uint8_t expected[3][4] = {{1, 2, 2, 2}, {3, 4, 4, 4}, {3, 4, 4, 4}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(out.GetRowPtr(y)[4 * x], expected[y][x]) << x << "," << y;
    EXPECT_FALSE(small->ExtractImage(out, ImageReference::kBlitCopy, false, 1)) << "no such image";
    data->Release();
    small->Release();
}

TEST(SharedTextureData, PadCompressedCopiesBlockRowsAndZeroesTheRest)
{
    // 6 x 6 DXT1: 2 x 2 blocks of 8 bytes, 16 bytes a block row.
    const size_t sourceBytes = size_t(CalculateImageSize(6, 6, kTexFormatDXT1));
    // Six pixels round up to two blocks per side: 2 x 2 x 8 = 32.
    ASSERT_EQ(sourceBytes, 32u);
    SharedTextureData* source = SEDGE_NEW(SharedTextureData, kMemTempAlloc)(kMemTempAlloc, 6, 6, kTexFormatDXT1,
        sourceBytes, 1, 1, true);
    // Values run from 1 to 32, so no copied byte can be mistaken for a zeroed one.
    for (size_t i = 0; i < sourceBytes; ++i)
        source->GetData()[i] = uint8_t(i + 1);
    // 16 x 16 is 4 x 4 blocks, 128 bytes. The 0xEE fill exposes padding that was skipped instead
    // of zeroed.
    std::vector<uint8_t> destination(size_t(CalculateImageSize(16, 16, kTexFormatDXT1)), 0xEE);
    ASSERT_EQ(destination.size(), 128u);
    SharedTextureData::PadCompressedImage(*source, destination.data(), 16, 16, 0);
    for (size_t row = 0; row < 4; ++row)
        for (size_t i = 0; i < 32; ++i)
        {
            // A source block row is 16 bytes and a destination row is 32, so rows must be placed
            // by each image's own pitch: source byte 16, value 17, lands at destination byte 32.
            const uint8_t want = row < 2 && i < 16 ? uint8_t(row * 16 + i + 1) : 0;
            EXPECT_EQ(destination[row * 32 + i], want) << "block row " << row << " byte " << i;
        }
    source->Release();
}

TEST(SharedTextureData, CrunchedDataIsDecrunchedBeforeExtraction)
{
    // This build has no Crunch decoder: extraction fails, says so, and writes nothing.
    gfxtest::ConsoleCapture console;
    SharedTextureData* crunched = SEDGE_NEW(SharedTextureData, kMemTempAlloc)(kMemTempAlloc, 8, 8, kTexFormatDXT1Crunched,
        64, 1, 1, true);
    std::memset(crunched->GetData(), 0x5A, crunched->GetDataSize());
    Image out(kMemTempAlloc);
    out.Reformat(8, 8, kTexFormatRGBA32);
    // A known pattern in the output lets the loop below prove that the failed extraction left each
    // byte alone.
    std::memset(out.GetImageData(), 0x11, size_t(out.GetRowBytes()) * 8);
    EXPECT_FALSE(crunched->ExtractImage(out, ImageReference::kBlitCopy, false, 0));
    EXPECT_TRUE(console.Contains("Decrunching failed."));
    for (int i = 0; i < 8 * 8 * 4; ++i)
        ASSERT_EQ(out.GetImageData()[i], 0x11) << i;
    // The target starts empty, with no size, format or data; DecrunchFrom must report the failure
    // through its result as well.
    SharedTextureData target(kMemTempAlloc, 0, 0, 0, 0, 0, 0, false);
    EXPECT_FALSE(target.DecrunchFrom(*crunched));
    crunched->Release();
}
