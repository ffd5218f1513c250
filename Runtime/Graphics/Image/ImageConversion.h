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

// What a decode may cost, judged from the header before anything is allocated:
// each side at most the device's maximum texture size (16384 without a device),
// and at most kDecodeBudgetFreePixels pixels plus kDecodeBudgetPixelsPerByte per
// byte of the file (a flat picture compresses well; a few hundred bytes claiming
// a gigapixel are damage or an attack).
enum : uint32_t
{
    kDecodeBudgetFreePixels = 2048 * 2048,
    kDecodeBudgetPixelsPerByte = 128,
};
bool IsDecodedSizeWithinBudget(uint32_t width, uint32_t height, size_t inputSize);

// Loads PNG (first byte 0x89, as ARGB32) or JPEG (first byte 0xFF, as RGB24)
// bytes into the texture, with its mip chain rebuilt when it has one. Data that
// does not decode (a header beyond the budget above, a JPEG whose data ends
// early) returns false and leaves the texture as it was, except that a texture
// without any pixels gets the placeholder. markNonReadable clears the texture's
// readable flag after a successful load.
bool LoadImageIntoTexture(Texture2D& texture, const uint8_t* data, size_t size, bool markNonReadable);

// Encodes level 0 of the texture's image 0 as PNG. Logs and returns false for
// compressed formats and textures without readable pixels.
bool EncodeTextureToPNG(Texture2D& texture, void* writerContext, ImageWriteFunction write);
