#include "Platform/Enlighten/GpuTexture.h"

#include <algorithm>
#include <cmath>

namespace Enlighten
{
uint32_t EncodeRGB9E5(float r, float g, float b)
{
    constexpr int kMantissaBits = 9, kBias = 15, kMaxExponent = 31;
    const float maxValue = float(511) / 512.0f * std::ldexp(1.0f, kMaxExponent - kBias);
    auto clampChannel = [maxValue](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, maxValue) : 0.0f; };
    r = clampChannel(r);
    g = clampChannel(g);
    b = clampChannel(b);
    const float largest = std::max({r, g, b});
    int exponent = std::max(-kBias - 1, int(std::floor(std::log2(std::max(largest, 1e-30f))))) + 1 + kBias;
    exponent = std::max(exponent, 0);
    float scale = std::ldexp(1.0f, exponent - kBias - kMantissaBits);
    if (int(std::floor(largest / scale + 0.5f)) == (1 << kMantissaBits))
    {
        ++exponent;
        scale *= 2.0f;
    }
    const auto mantissa = [scale](float v) { return std::min(uint32_t(std::floor(v / scale + 0.5f)), 511u); };
    return mantissa(r) | mantissa(g) << 9 | mantissa(b) << 18 | uint32_t(exponent) << 27;
}

uint32_t EncodeRGBM(float r, float g, float b)
{
    auto clean = [](float v) { return std::isfinite(v) ? std::clamp(v / kRgbmRange, 0.0f, 1.0f) : 0.0f; };
    r = clean(r);
    g = clean(g);
    b = clean(b);
    const float largest = std::max({r, g, b, 1e-6f});
    const uint32_t m = std::clamp(uint32_t(std::ceil(largest * 255.0f)), 1u, 255u);
    const float multiplier = float(m) / 255.0f;
    auto channel = [multiplier](float v) { return std::min(uint32_t(v / multiplier * 255.0f + 0.5f), 255u); };
    return channel(r) | channel(g) << 8 | channel(b) << 16 | m << 24;
}
}
