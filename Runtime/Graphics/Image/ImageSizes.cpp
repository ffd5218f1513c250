/*
 * Computes how many bytes images and mip chains occupy, and copies, pads or rescales their pixels.
 * The chain functions add up single-level sizes, so the rules for each format live in the
 * single-level calculation and the two block lookups. Sizes are 64-bit to keep large images from
 * overflowing. The copy and padding functions work in place on memory the caller has already
 * sized, while resampling also borrows temporary memory through a pair of allocator callbacks.
 */
#include "Runtime/Graphics/Image/ImageSizes.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GI/ResizeImage.h"
#include "Runtime/Graphics/Image/Image.h"

namespace
{
// Rounds up for positive values: 5 pixels in blocks of 4 need (5 + 3) / 4 = 2 blocks. The 64-bit
// parameters keep the sum from overflowing for 32-bit sides.
inline uint64_t CeilDiv(int64_t a, int64_t b)
{
    return uint64_t((a + b - 1) / b);
}

// Gives 8 for both 256 and 300, and -1 for zero or less, which callers must handle before adding
// 1.
int32_t FloorLog2(int32_t v)
{
    if (v <= 0)
        return -1;
    int32_t r = 0;
    while (v > 1)
    {
        v >>= 1;
        ++r;
    }
    return r;
}

// Blocks from here must go back through TempFree, which names the same memory label.
void* TempAllocate(size_t size, void*)
{
    return SEDGE_MALLOC_ALIGNED(kMemTempAlloc, size, 16);
}

void TempFree(void* block, void*)
{
    SEDGE_FREE(kMemTempAlloc, block);
}
}

// Partial blocks count as whole ones: a 5x5 DXT1 image needs 2 * 2 blocks of 8 bytes, 32 in all.
// An empty or negative side gives 0.
uint64_t CalculateImageSize(int32_t w, int32_t h, int32_t format)
{
    if (w <= 0 || h <= 0)
        return 0;
    const uint64_t b4 = CeilDiv(w, 4) * CeilDiv(h, 4);
    switch (format)
    {
        case kTexFormatDXT1: case kTexFormatBC4:
        case kTexFormatETC_RGB4: case kTexFormatEAC_R: case kTexFormatEAC_R_SIGNED: case kTexFormatETC2_RGB:
        case kTexFormatETC2_RGBA1:
            return b4 * 8;
        case kTexFormatDXT3: case kTexFormatDXT5: case kTexFormatBC6H: case kTexFormatBC7: case kTexFormatBC5:
        case kTexFormatEAC_RG: case kTexFormatEAC_RG_SIGNED: case kTexFormatETC2_RGBA8: case kTexFormatASTC_4x4:
        case kTexFormatASTC_HDR_4x4:
            return b4 * 16;
        case kTexFormatPVRTC_RGB2: case kTexFormatPVRTC_RGBA2:
            // Small images are charged as 16x8, so 4x4 takes 16 * 2 = 32 bytes. Width is rounded
            // up to a multiple of 8.
            return (uint64_t(std::max(w, 16)) + 7) / 8 * 8 * CeilDiv(std::max(h, 8), 4);
        case kTexFormatPVRTC_RGB4: case kTexFormatPVRTC_RGBA4:
            // The minimum here is 8x8: a 4x4 image takes 2 * 2 * 8 = 32 bytes.
            return CeilDiv(std::max(w, 8), 4) * CeilDiv(std::max(h, 8), 4) * 8;
        case kTexFormatYUY2:
            return uint64_t(w) * uint64_t(h) * 2;
        default:
            break;
    }
    const int32_t edge = GetCompressedBlockSize(format);
    // Larger block edges all use 16-byte blocks: 100x100 at edge 6 is 17 * 17 * 16 = 4624. Edge 4
    // is also the answer for uncompressed formats, so 4x4 block formats must be handled in the
    // switch above.
    if (edge != 4)
        return CeilDiv(w, edge) * CeilDiv(h, edge) * 16;
    return uint64_t(h) * uint64_t(w) * GetBytesFromTextureFormat(format);
}

uint64_t CalculateMipChainSize(int32_t width, int32_t height, int32_t format, int32_t levelCount)
{
    if (width == 0 || height == 0)
        return 0;
    uint64_t total = 0;
    // The limit of 32 keeps the shift below the width of the integer. An 8x2 image with four
    // levels adds 8x2, 4x1, 2x1 and 1x1.
    for (int32_t i = 0; i < levelCount && i < 32; ++i)
        total += CalculateImageSize(std::max(width >> i, 1), std::max(height >> i, 1), format);
    return total;
}

uint64_t CalculateFullMipChainSize(int32_t width, int32_t height, int32_t format)
{
    // The longer side sets the level count: 256x64 gives 8 + 1 = 9. The 0 in the maximum absorbs a
    // logarithm of -1.
    return CalculateMipChainSize(width, height, format, std::max({FloorLog2(width), FloorLog2(height), 0}) + 1);
}

uint64_t CalculateImageSizeWithMips(int32_t width, int32_t height, int32_t format, int32_t mipCount)
{
    return mipCount > 1 ? CalculateMipChainSize(width, height, format, mipCount) : CalculateImageSize(width, height, format);
}

int32_t CalculateMipMapCount3D(int32_t width, int32_t height, int32_t depth)
{
    const int32_t largest = std::max({width, height, depth});
    // A 16x8x32 volume has 5 + 1 = 6 levels.
    return largest <= 0 ? 0 : FloorLog2(largest) + 1;
}

int32_t GetCompressedBlockSize(int32_t format)
{
    switch (format)
    {
        case kTexFormatASTC_5x5: case 67: return 5;
        case kTexFormatASTC_6x6: case 68: return 6;
        case kTexFormatASTC_8x8: case 69: return 8;
        case kTexFormatASTC_10x10: case 70: return 10;
        case kTexFormatASTC_12x12: case 71: return 12;
        default: return 4;
    }
}

int32_t GetCompressedBlockBytes(int32_t format)
{
    switch (format)
    {
        case kTexFormatDXT1: case kTexFormatBC4: case kTexFormatETC_RGB4: case kTexFormatEAC_R:
        case kTexFormatEAC_R_SIGNED: case kTexFormatETC2_RGB: case kTexFormatETC2_RGBA1:
            return 8;
        default:
            return 16;
    }
}

// Both images are tightly packed block rows and must not overlap. A DXT1 source 5 wide has 16-byte
// rows; for a destination 16 wide, 16 of 32 bytes are copied, and the rest are cleared only with
// zeroFill. A smaller destination crops.
void CopyCompressedImagePadded(int32_t format, const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
    uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight, bool zeroFill)
{
    const int32_t edge = GetCompressedBlockSize(format);
    const size_t blockBytes = size_t(GetCompressedBlockBytes(format));
    const size_t sourceRow = blockBytes * CeilDiv(sourceWidth, edge);
    const size_t destinationRow = blockBytes * CeilDiv(destinationWidth, edge);
    const size_t rows = CeilDiv(sourceHeight, edge);
    const size_t destinationRows = CeilDiv(destinationHeight, edge);
    const size_t copied = std::min(sourceRow, destinationRow);
    for (size_t r = 0; r < rows && r < destinationRows; ++r)
    {
        std::memcpy(destination, source, copied);
        if (zeroFill)
            std::memset(destination + copied, 0, destinationRow - copied);
        source += sourceRow;
        destination += destinationRow;
    }
    // The destination pointer now stands just past the last copied row, where the leftover rows
    // begin.
    if (zeroFill && destinationRows > rows)
        std::memset(destination, 0, (destinationRows - rows) * destinationRow);
}

// Rows are extended to the right first, then the last valid row is copied downwards whole, so the
// corner is filled too. Reversing the steps would leave it unfilled.
void PadImageEdges(const ImageReference& image, int32_t validWidth, int32_t validHeight)
{
    if (image.data == nullptr || validWidth < 1 || validHeight < 1)
        return;
    validWidth = std::min(validWidth, image.width);
    validHeight = std::min(validHeight, image.height);
    const size_t bpp = GetBytesFromTextureFormat(image.format);
    for (int32_t y = 0; y < validHeight; ++y)
    {
        uint8_t* row = image.GetRowPtr(y);
        const uint8_t* last = row + size_t(validWidth - 1) * bpp;
        for (int32_t x = validWidth; x < image.width; ++x)
            std::memcpy(row + size_t(x) * bpp, last, bpp);
    }
    const size_t rowBytes = size_t(image.width) * bpp;
    for (int32_t y = validHeight; y < image.height; ++y)
        std::memcpy(image.GetRowPtr(y), image.GetRowPtr(validHeight - 1), rowBytes);
}

bool ResampleImage(const ImageReference& source, const ImageReference& destination, bool sRGB)
{
    const int32_t format = source.format;
    const int32_t channels = GetImageChannelCount(format);
    if (channels <= 0 || source.data == nullptr || destination.data == nullptr || destination.format != format)
        return false;
    int32_t sampleType = kResizeSample8Bit;
    // The position of alpha within a pixel's channels, or -1 when there is none.
    int32_t alpha = -1;
    switch (format)
    {
        case kTexFormatAlpha8: alpha = 0; break;
        case kTexFormatRGBA32: case kTexFormatBGRA32: alpha = 3; break;
        case kTexFormatARGB32: alpha = 0; break;
        case kTexFormatARGBFloat: sampleType = kResizeSampleFloat; alpha = 0; break;
        case kTexFormatR16: sampleType = kResizeSample16Bit; break;
        case kTexFormatRGBAFloat: sampleType = kResizeSampleFloat; alpha = 3; break;
        case kTexFormatRGBFloat: sampleType = kResizeSampleFloat; break;
        default: break;
    }
    const bool isFloat = IsFloatTextureFormat(format);
    // Each axis picks its filter separately: scaling 8-bit 100x100 to 200x50 uses 3 across and 5
    // down.
    const int32_t horizontal = destination.width >= source.width ? 3 : (isFloat ? 6 : 5);
    const int32_t vertical = destination.height >= source.height ? 3 : (isFloat ? 6 : 5);
    const ResizeAllocator allocator = {&TempAllocate, &TempFree, nullptr};
    return ResizeImage(source.data, source.width, source.height, source.rowBytes, destination.data, destination.width,
        destination.height, destination.rowBytes, sampleType, channels, alpha, kResizeAlphaPremultiplied,
        kResizeEdgeClamp, kResizeEdgeClamp, horizontal, vertical, sRGB ? 1 : 0, allocator);
}
