#pragma once
// Image encoding through libjpeg-turbo.
#include <cstddef>
#include <cstdint>

// Receives the encoded bytes in order, block by block.
typedef void (*ImageWriteFunction)(void* context, const void* data, size_t size);

// Encodes RGB24 pixels (three bytes per pixel, `rowStride` bytes per row,
// stored bottom row first, as the engine keeps images) as a JPEG file with the
// given quality (clamped to 1..100). The bytes go to `write` in blocks of up to
// 65,535 bytes. False, with the codec's message logged, when encoding failed.
bool EncodeImageToJPEG(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowStride, int32_t quality,
    void* writerContext, ImageWriteFunction write);

class Texture2D;

// The 8 x 8 RGB24 placeholder (a red question mark on white, rows bottom-up)
// a texture without pixels gets when its image data cannot be decoded.
extern const uint8_t kPlaceholderImage[8 * 8 * 3];

// Loads PNG (first byte 0x89, as ARGB32) or JPEG (first byte 0xFF, as RGB24)
// bytes into the texture, with its mip chain rebuilt when it has one. Data that
// does not decode returns false and leaves the texture as it was, except that a
// texture without any pixels gets the placeholder. markNonReadable clears the
// texture's readable flag after a successful load.
bool LoadImageIntoTexture(Texture2D& texture, const uint8_t* data, size_t size, bool markNonReadable);

// Encodes level 0 of the texture's image 0 as PNG. Logs and returns false for
// compressed formats and textures without readable pixels.
bool EncodeTextureToPNG(Texture2D& texture, void* writerContext, ImageWriteFunction write);
