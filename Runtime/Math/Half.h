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
