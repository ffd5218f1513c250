/*
 * Checks the conversions between 32-bit floats and 16-bit halves, over the whole set of half
 * patterns in one direction and at chosen edge values in the other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Platform/Enlighten/GeoHalf.h"

TEST(GeoHalf, EveryHalfSurvivesTheRoundTrip)
{
    // The counter is wider than 16 bits, since a uint16_t would wrap to 0 and the loop would not
    // end.
    for (uint32_t bits = 0; bits < 0x10000u; ++bits)
    {
        const uint16_t half = uint16_t(bits);
        const float value = Geo::HalfToFloat(half);
        // A full exponent with a non-zero mantissa is NaN, whose payload need not survive; the
        // infinities take the exact check below.
        if ((half & 0x7C00u) == 0x7C00u && (half & 0x3FFu) != 0)
        {
            EXPECT_TRUE(std::isnan(value)) << bits;
            EXPECT_TRUE(std::isnan(Geo::HalfToFloat(Geo::FloatToHalf(value)))) << bits;
            continue;
        }
        ASSERT_EQ(half, Geo::FloatToHalf(value)) << bits;
    }
}

TEST(GeoHalf, NarrowingTruncates)
{
    struct Case
    {
        float value;
        uint16_t half;
    };
    const Case cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {1.0f + 1.0f / 2048.0f, 0x3C00},         // half way up: truncated, not rounded
        {1.0f + 3.0f / 2048.0f, 0x3C01},
        {65504.0f, 0x7BFF},
        {65535.0f, 0x7BFF},                       // below 2^16 stays finite under truncation
        {65536.0f, 0x7C00},
        {-1e10f, 0xFC00},
        {std::ldexp(1.0f, -24), 0x0001},          // smallest subnormal
        {std::ldexp(1.5f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0000},
        {std::ldexp(1.0f, -14) * 0.75f, 0x0300},
        {-0.0f, 0x8000},
        {INFINITY, 0x7C00},
    };
    // Bit patterns are compared, so -0 and 0 count as different.
    for (const Case& c : cases)
        EXPECT_EQ(c.half, Geo::FloatToHalf(c.value)) << c.value;
    EXPECT_TRUE(std::isnan(Geo::HalfToFloat(Geo::FloatToHalf(NAN))));
}
