#pragma once
// Float to half-precision conversion through a table indexed by the float's
// biased exponent: bits 0-15 a base value, bits 16-23 a shift count. The half
// keeps one extra low bit for rounding.
#include <array>
#include <cstdint>

extern std::array<uint32_t, 256> HalfConversionTable;

// Fills HalfConversionTable (the table is also valid from the start of the
// program, so conversions made during static initialisation are correct).
void BuildHalfConversionTable();

inline uint16_t FloatToHalf(float f)
{
    uint32_t bits;
    __builtin_memcpy(&bits, &f, sizeof(bits));
    uint32_t entry = HalfConversionTable[(bits >> 23) & 0xFF];
    uint32_t v = (entry & 0xFFFF) | ((bits & 0x7FFFFF) >> (entry >> 16));
    uint32_t sign = (bits >> 16) & 0x8000;
    if ((bits & 0x7FFFFFFF) > 0x7F800000)
        return (uint16_t)(sign | ((v >> 1) & 0x7FFF) | 0x100); // always a quiet NaN
    return (uint16_t)(sign | (((v & 0xFFFF) + 1) >> 1));
}

// Half to float (exact for every half value; NaNs stay NaNs).
inline float HalfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h >> 15) << 31;
    uint32_t exponent = (h >> 10) & 0x1F;
    uint32_t mantissa = h & 0x3FF;
    uint32_t bits;
    if (exponent == 0)
    {
        if (mantissa == 0)
            bits = sign;
        else
        {
            exponent = 127 - 15 + 1;
            while ((mantissa & 0x400) == 0)
            {
                mantissa <<= 1;
                --exponent;
            }
            bits = sign | (exponent << 23) | ((mantissa & 0x3FF) << 13);
        }
    }
    else if (exponent == 31)
        bits = sign | 0x7F800000u | (mantissa << 13);
    else
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    float f;
    __builtin_memcpy(&f, &bits, sizeof(f));
    return f;
}
