#pragma once
// Byte sizes of images and mip chains in any TextureFormat, block edges of
// compressed formats, padded copies of block-compressed data, edge filling of
// padded images and the high-quality resampling step of image conversions.
#include <cstdint>

class ImageReference;

uint64_t CalculateImageSize(int32_t width, int32_t height, int32_t format);
// Sum of levels 0 .. levelCount - 1 (each side halved, never below 1).
uint64_t CalculateMipChainSize(int32_t width, int32_t height, int32_t format, int32_t levelCount);
uint64_t CalculateFullMipChainSize(int32_t width, int32_t height, int32_t format);
// The whole chain when mipmapped, else one level.
uint64_t CalculateImageSizeWithMips(int32_t width, int32_t height, int32_t format, int32_t mipCount);
int32_t CalculateMipMapCount3D(int32_t width, int32_t height, int32_t depth);
int32_t GetCompressedBlockSize(int32_t format);
// Bytes of one block of a block-compressed format.
int32_t GetCompressedBlockBytes(int32_t format);

// Copies block rows of compressed data into a destination with wider rows.
void CopyCompressedImagePadded(int32_t format, const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
    uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight, bool zeroFill);
// Fills the part of the image outside the valid top-left rectangle with its edge pixels.
void PadImageEdges(const ImageReference& image, int32_t validWidth, int32_t validHeight);
// Scales the source's pixels to the destination's size (same format).
bool ResampleImage(const ImageReference& source, const ImageReference& destination, bool sRGB);
