/*
 * Packs three floats into one 32-bit texel, either with a shared exponent or as RGBM with the
 * common multiplier in the top byte. Both encoders first clamp the channels, then derive one scale
 * from the largest and apply it to all three.
 */
#include "Platform/Enlighten/GpuTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Enlighten
{
namespace
{
// 2^e for the small exponents the packing needs, straight from the bits.
float PowerOfTwo(int e)
{
    const uint32_t bits = uint32_t(e + 127) << 23;
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}
}

uint32_t EncodeRGB9E5(float r, float g, float b)
{
    constexpr int kMantissaBits = 9, kBias = 15, kMaxExponent = 31;
    constexpr float kMaxValue = float(511) / 512.0f * float(1u << (kMaxExponent - kBias));
    auto clampChannel = [](float v) { return v > 0.0f ? (v < kMaxValue ? v : kMaxValue) : 0.0f; };
    // NaN fails every comparison and ends up 0.
    r = clampChannel(r);
    g = clampChannel(g);
    b = clampChannel(b);
    const float largest = std::max({r, g, b});
    uint32_t bits;
    std::memcpy(&bits, &largest, 4);
    // floor(log2(largest)) of a normal float; zero and denormals sit far below the range.
    const int floorLog2 = bits == 0 ? -128 : int((bits >> 23) & 0xFF) - 127;
    // For 1.0 floorLog2 is 0, so the exponent is 16, the scale 2^8 and the mantissa 256.
    int exponent = std::max(-kBias - 1, floorLog2) + 1 + kBias;
    float inverseScale = PowerOfTwo(kBias + kMantissaBits - exponent);
    // Rounding can carry the largest channel to 512, one more than nine bits hold: 0.9999 starts
    // with exponent 15 and scale 512, rounds to 512, and is stored as 256 with exponent 16.
    if (uint32_t(largest * inverseScale + 0.5f) == (1u << kMantissaBits))
    {
        ++exponent;
        inverseScale *= 0.5f;
    }
    const auto mantissa = [inverseScale](float v) { return std::min(uint32_t(v * inverseScale + 0.5f), 511u); };
    return mantissa(r) | mantissa(g) << 9 | mantissa(b) << 18 | uint32_t(exponent) << 27;
}

uint32_t EncodeRGBM(float r, float g, float b)
{
    // Infinities become 0 here, not the top of the range.
    auto clean = [](float v) { return std::isfinite(v) ? std::clamp(v / kRgbmRange, 0.0f, 1.0f) : 0.0f; };
    r = clean(r);
    g = clean(g);
    b = clean(b);
    const float largest = std::max({r, g, b, 1e-6f});
    // Rounded up so that the multiplier does not fall below the largest channel: 2.5 is scaled to
    // 0.5, m becomes 128 and the channel 254.
    const uint32_t m = std::clamp(uint32_t(std::ceil(largest * 255.0f)), 1u, 255u);
    const float multiplier = float(m) / 255.0f;
    auto channel = [multiplier](float v) { return std::min(uint32_t(v / multiplier * 255.0f + 0.5f), 255u); };
    return channel(r) | channel(g) << 8 | channel(b) << 16 | m << 24;
}
}
