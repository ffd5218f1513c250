#pragma once
// The GI kit's half-precision conversions. Narrowing truncates the mantissa
// (round toward zero), as the kit's own readers and texture helpers expect;
// values beyond the half range become infinity, NaN stays NaN.
#include <cstdint>
#include <cstring>

namespace Geo
{
inline float HalfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    if (exponent == 0)
    {
        if (mantissa == 0)
            bits = sign;
        else
        {
            // A subnormal half is a normal float.
            int32_t e = -1;
            do
            {
                ++e;
                mantissa <<= 1;
            } while ((mantissa & 0x400u) == 0);
            bits = sign | uint32_t(127 - 15 - e) << 23 | (mantissa & 0x3FFu) << 13;
        }
    }
    else if (exponent == 31)
        bits = sign | 0x7F800000u | mantissa << 13;
    else
        bits = sign | (exponent + 127 - 15) << 23 | mantissa << 13;
    float result;
    memcpy(&result, &bits, 4);
    return result;
}

inline uint16_t FloatToHalf(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const int32_t exponent = int32_t((bits >> 23) & 0xFFu);
    const uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent == 255)
        return uint16_t(sign | 0x7C00u | (mantissa != 0 ? 0x200u | (mantissa >> 13) : 0u));
    const int32_t halfExponent = exponent - 127 + 15;
    if (halfExponent >= 31)
        return uint16_t(sign | 0x7C00u);
    if (halfExponent <= 0)
    {
        // Subnormal or zero: shift the implicit bit in, dropping what falls off.
        if (halfExponent < -10)
            return sign;
        const uint32_t full = mantissa | 0x800000u;
        return uint16_t(sign | (full >> (14 - halfExponent)));
    }
    return uint16_t(sign | uint32_t(halfExponent) << 10 | (mantissa >> 13));
}
}
