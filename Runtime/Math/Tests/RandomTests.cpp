#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Math/Random/Random.h"

namespace
{
// Marsaglia's xorshift128 step, written out independently.
uint32_t Xorshift128(uint32_t s[4])
{
    uint32_t t = s[0] ^ (s[0] << 11);
    s[0] = s[1];
    s[1] = s[2];
    s[2] = s[3];
    s[3] = s[3] ^ (s[3] >> 19) ^ (t ^ (t >> 8));
    return s[3];
}
}

TEST(MathRandom, SeedAndSequence)
{
    Rand r(0);
    EXPECT_EQ(0u, r.x);
    EXPECT_EQ(1u, r.y);
    EXPECT_EQ(1812433254u, r.z);
    EXPECT_EQ(1900727103u, r.w);

    uint32_t s[4] = {0, 1, 1812433254u, 1900727103u};
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(Xorshift128(s), r.Get()) << i;

    // First outputs of seed 0, worked by hand from the state above.
    Rand first(0);
    uint32_t t = 0;                          // x ^ (x << 11) with x = 0
    uint32_t w = 1900727103u;
    uint32_t expected = w ^ (w >> 19) ^ t ^ (t >> 8);
    EXPECT_EQ(expected, first.Get());
    EXPECT_EQ(1u, first.x);
}

TEST(MathRandom, FloatAndRanges)
{
    // With x = 0 the next output is w ^ (w >> 19): 0x7FFFF0 gives all low 23 bits set.
    Rand top(0);
    top.x = 0;
    top.w = 0x7FFFF0;
    EXPECT_EQ(1.0f, top.GetFloat());
    Rand zero(0);
    zero.x = zero.y = zero.z = zero.w = 0;
    EXPECT_EQ(0.0f, zero.GetFloat());

    // GetFloat() == 0 makes Range return max.
    Rand z2(0);
    z2.x = z2.y = z2.z = z2.w = 0;
    EXPECT_EQ(2.0f, z2.Range(1.0f, 2.0f));

    Rand g(42);
    for (int i = 0; i < 1000; ++i)
    {
        float f = g.GetFloat();
        EXPECT_GE(f, 0.0f);
        EXPECT_LE(f, 1.0f);
        int32_t down = g.RangeInt(5, 2);
        EXPECT_GE(down, 3);
        EXPECT_LE(down, 5);
        int32_t up = g.RangeInt(-3, 4);
        EXPECT_GE(up, -3);
        EXPECT_LT(up, 4);
        int32_t wide = g.RangeInt(INT32_MIN, INT32_MAX);
        EXPECT_LT(wide, INT32_MAX);
    }
    Rand same(7);
    Rand before = same;
    EXPECT_EQ(2, same.RangeInt(2, 2));
    EXPECT_EQ(0, std::memcmp(&before, &same, sizeof(Rand))); // no draw
}

TEST(MathRandom, Rand4Lanes)
{
    Rand4 r4(10);
    Rand lane2(744);
    EXPECT_EQ(lane2.x, r4.x[2]);
    EXPECT_EQ(lane2.y, r4.y[2]);
    EXPECT_EQ(lane2.z, r4.z[2]);
    EXPECT_EQ(lane2.w, r4.w[2]);

    Rand lanes[4] = {Rand(10), Rand(377), Rand(744), Rand(1111)};
    for (int i = 0; i < 20; ++i)
    {
        alignas(16) uint32_t out[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(out), r4.Get());
        for (int l = 0; l < 4; ++l)
            ASSERT_EQ(lanes[l].Get(), out[l]);
    }
    alignas(16) float f[4];
    _mm_store_ps(f, r4.GetFloat());
    for (int l = 0; l < 4; ++l)
        EXPECT_EQ(lanes[l].GetFloat(), f[l]);
}

TEST(MathRandom, Seeds)
{
    uint8_t a[16], b[16];
    GenerateRandomSeed(a);
    GenerateRandomSeed(b);
    EXPECT_NE(0, std::memcmp(a, b, 16));
    // The fallback differs between calls through its counter even within a tick.
    GenerateFallbackRandomSeed(a);
    GenerateFallbackRandomSeed(b);
    EXPECT_NE(0, std::memcmp(a, b, 16));
}
