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
