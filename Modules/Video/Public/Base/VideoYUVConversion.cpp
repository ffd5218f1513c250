/*
 * Converts a planar 4:2:0 picture to opaque RGBA pixels on the CPU, row by row, with 8-bit
 * fixed-point integers.
 */
#include "Modules/Video/Public/Base/VideoYUVConversion.h"

namespace
{
uint8_t Clamp255(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }
}

void ConvertI420ToRGBA32(const uint8_t* y, int32_t yStride, const uint8_t* u, int32_t uStride, const uint8_t* v,
    int32_t vStride, int32_t width, int32_t height, ColorRGBA32* out)
{
    for (int32_t row = 0; row < height; ++row)
    {
        const uint8_t* yRow = y + row * yStride;
        const uint8_t* uRow = u + (row / 2) * uStride;
        const uint8_t* vRow = v + (row / 2) * vStride;
        ColorRGBA32* dst = out + size_t(row) * size_t(width);
        for (int32_t col = 0; col < width; ++col)
        {
            // Each chroma sample serves a 2 x 2 block. Adding 128 before the shift rounds to
            // nearest: Y 235 with neutral chroma gives (298 * 219 + 128) >> 8 = 255, and Y 16
            // gives 0.
            const int32_t c = int32_t(yRow[col]) - 16;
            const int32_t d = int32_t(uRow[col / 2]) - 128;
            const int32_t e = int32_t(vRow[col / 2]) - 128;
            dst[col] = ColorRGBA32(Clamp255((298 * c + 409 * e + 128) >> 8),
                Clamp255((298 * c - 100 * d - 208 * e + 128) >> 8), Clamp255((298 * c + 516 * d + 128) >> 8), 255);
        }
    }
}
