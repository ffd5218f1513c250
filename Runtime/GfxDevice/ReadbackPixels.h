#pragma once
// The current render target's pixels, read back whole through the device.
#include <cstdint>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Image/Image.h"

// RGBA32 rows, bottom first; all zero where the device could not read them back
// (`read` says which, for the callers that must tell).
inline std::vector<uint8_t> ReadbackRGBA32(GfxDevice& device, int32_t width, int32_t height, bool* read = nullptr)
{
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    ImageReference image;
    image.data = pixels.data();
    image.width = width;
    image.height = height;
    image.rowBytes = width * 4;
    image.format = kTexFormatRGBA32;
    const bool ok = device.ReadbackImage(image, 0, 0, width, height, 0, 0);
    if (read != nullptr)
        *read = ok;
    return pixels;
}
