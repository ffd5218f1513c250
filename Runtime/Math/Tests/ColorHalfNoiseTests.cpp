/*
 * Checks colour conversion and parsing, the float-to-half conversion and two-dimensional Perlin
 * noise, each test standing alone. Expected values are mostly exact bytes or bit patterns; the
 * colour temperature formulas and the noise are also checked by range, tolerance and symmetry.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Math/ColorUtility.h"
#include "Runtime/Math/Half.h"
#include "Runtime/Math/PerlinNoise.h"

TEST(MathColor, Conversions)
{
    ColorRGBA32 c(ColorRGBAf(1.0f, 0.5f, -1.0f, 2.0f));
    // Channels are clamped to 0 to 1 and then rounded: 0.5 * 255 = 127.5 becomes 128, -1 becomes 0
    // and 2 becomes 255.
    EXPECT_EQ(ColorRGBA32(255, 128, 0, 255), c);
    EXPECT_EQ(0x11223344u, ColorRGBA32(0x44, 0x33, 0x22, 0x11).GetUInt32());
    uint32_t word;
    ColorRGBA32 bytes(1, 2, 3, 4);
    std::memcpy(&word, &bytes, 4);
    EXPECT_EQ(bytes.GetUInt32(), word); // r is the low byte in memory order too
}

TEST(MathColor, CorrelatedColorTemperature)
{
    // Temperatures are limited to 1000 to 40000 K, so values outside give the colour of the nearer
    // limit.
    EXPECT_EQ(CorrelatedColorTemperatureToRGB(1000.0f), CorrelatedColorTemperatureToRGB(500.0f));
    EXPECT_EQ(CorrelatedColorTemperatureToRGB(40000.0f), CorrelatedColorTemperatureToRGB(50000.0f));
    ColorRGBAf warm = CorrelatedColorTemperatureToRGB(2000.0f);
    EXPECT_EQ(1.0f, warm.r);
    EXPECT_LT(warm.b, warm.g);
    EXPECT_EQ(1.0f, warm.a);
    ColorRGBAf cold = CorrelatedColorTemperatureToRGB(20000.0f);
    EXPECT_EQ(1.0f, cold.b);
    EXPECT_LT(cold.r, 1.0f);

    // 6570 K: red and green from their second formulas, blue from the quadratic ratio.
    float t = 6.57f;
    ColorRGBAf c = CorrelatedColorTemperatureToRGB(6570.0f);
    EXPECT_NEAR(clamp01((0.216422f * t + 1.35651f + 0.000633715f * t * t) / (0.918711f * t - 3.24223f)), c.r, 1e-6f);
    EXPECT_NEAR(clamp01((734.616f * t + 1370.38f + 0.689955f * t * t) / (1699.87f * t - 4625.69f)), c.g, 1e-6f);
    EXPECT_NEAR(clamp01((348.963f - 523.53f * t + 183.62f * t * t) / (2848.82f - 214.52f * t + 78.8614f * t * t)), c.b, 1e-6f);
}

TEST(MathColor, ParseHtmlColor)
{
    // Names match in any case but must match whole. In the short forms each digit is doubled, so
    // the 8 of #F008 is 0x88 = 136, and a missing alpha means 255. Lengths other than 3, 4, 6 or 8
    // digits are refused.
    struct Case { const char* text; bool ok; ColorRGBA32 color; } cases[] = {
        {"Red", true, ColorRGBA32(255, 0, 0, 255)},
        {"LIGHTBLUE", true, ColorRGBA32(173, 216, 230, 255)},
        {"transparent", true, ColorRGBA32(0, 0, 0, 0)},
        {"reddish", false, ColorRGBA32(255, 255, 255, 255)},
        {"", false, ColorRGBA32(255, 255, 255, 255)},
        {"#F00", true, ColorRGBA32(255, 0, 0, 255)},
        {"#F008", true, ColorRGBA32(255, 0, 0, 136)},
        {"#FF00", true, ColorRGBA32(255, 255, 0, 0)},
        {"#ff000080", true, ColorRGBA32(255, 0, 0, 128)},
        {"#12aB3c", true, ColorRGBA32(0x12, 0xAB, 0x3C, 255)},
        {"#12345", false, ColorRGBA32(255, 255, 255, 255)},
        {"#1234567", false, ColorRGBA32(255, 255, 255, 255)},
        {"#GG0000", false, ColorRGBA32(255, 255, 255, 255)},
        {"#", false, ColorRGBA32(255, 255, 255, 255)},
        {"#FF0000001", false, ColorRGBA32(255, 255, 255, 255)},
    };
    for (const Case& c : cases)
    {
        // Starts from a colour no case expects: a refused text must overwrite it with opaque
        // white, not leave it alone.
        ColorRGBA32 out(1, 2, 3, 4);
        EXPECT_EQ(c.ok, ParseHtmlColor(core::string(c.text), out)) << c.text;
        EXPECT_EQ(c.color, out) << c.text;
    }
}

TEST(MathHalf, TableAndConversion)
{
    EXPECT_EQ((24u << 16) | 0u, HalfConversionTable[101]);
    EXPECT_EQ((14u << 16) | 0x200u, HalfConversionTable[111]);
    EXPECT_EQ((13u << 16) | 0x400u, HalfConversionTable[112]);
    EXPECT_EQ((12u << 16) | (1u << 11), HalfConversionTable[113]);
    EXPECT_EQ((24u << 16) | 0xF800u, HalfConversionTable[143]);
    EXPECT_EQ((12u << 16) | 0xF800u, HalfConversionTable[255]);
    uint32_t before = HalfConversionTable[120];
    // Building the table again must give the same entries.
    BuildHalfConversionTable();
    EXPECT_EQ(before, HalfConversionTable[120]);

    // Edges of the half format: 65504 is the largest finite half, and 65520, midway to the next
    // step, already rounds to infinity. 5.96e-08 is the smallest denormal, 1e-10 falls to zero,
    // and -0 keeps its sign.
    struct Case { float value; uint16_t half; } cases[] = {
        {1.0f, 0x3C00}, {-2.0f, 0xC000}, {0.5f, 0x3800}, {65504.0f, 0x7BFF}, {65520.0f, 0x7C00},
        {5.9604645e-08f, 0x0001}, {-0.0f, 0x8000}, {0.0f, 0x0000}, {1e-10f, 0x0000}, {1e10f, 0x7C00},
        {std::numeric_limits<float>::infinity(), 0x7C00}, {-std::numeric_limits<float>::infinity(), 0xFC00},
        {6.1035156e-05f, 0x0400}, {0.33333334f, 0x3555}, {1.00048828125f, 0x3C01} /* half up */};
    for (const Case& c : cases)
        EXPECT_EQ(c.half, FloatToHalf(c.value)) << c.value;

    uint16_t nan = FloatToHalf(std::nanf(""));
    EXPECT_EQ(0x7C00, nan & 0x7C00);
    EXPECT_NE(0, nan & 0x100);
    // This NaN has only the lowest mantissa bit set. Cutting the mantissa to 10 bits would lose it
    // and leave the pattern of infinity.
    uint16_t signalling = FloatToHalf(UIntAsFloat(0x7F800001u));
    EXPECT_EQ(0x7C00, signalling & 0x7C00);
    EXPECT_NE(0, signalling & 0x3FF); // still a NaN, not infinity
}

TEST(MathNoise, PerlinNoise2D)
{
    // The noise is exactly 0 at whole coordinates, so the samples below use fractional steps.
    for (float x : {0.0f, 1.0f, 7.0f, 300.0f})
        for (float y : {0.0f, 2.0f, 255.0f})
            EXPECT_EQ(0.0f, PerlinNoise2D(x, y));
    float lo = 1.0f, hi = -1.0f;
    for (int i = 0; i < 400; ++i)
    {
        float x = i * 0.137f, y = i * 0.071f + 0.3f;
        float v = PerlinNoise2D(x, y);
        // Negative coordinates mirror the positive ones, bit for bit.
        EXPECT_EQ(v, PerlinNoise2D(-x, y));
        EXPECT_EQ(v, PerlinNoise2D(x, -y));
        EXPECT_GE(v, -1.0f);
        EXPECT_LE(v, 1.0f);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // Guards against noise that is flat or nearly so, which would pass the range checks above.
    EXPECT_LT(lo, -0.2f);
    EXPECT_GT(hi, 0.2f);
    // Continuous across cell edges, and periodic every 256 cells.
    EXPECT_NEAR(PerlinNoise2D(2.9999f, 0.5f), PerlinNoise2D(3.0001f, 0.5f), 1e-3f);
    // 257.25 is 1.25 + 256, one full period on.
    EXPECT_NEAR(PerlinNoise2D(1.25f, 0.5f), PerlinNoise2D(257.25f, 0.5f), 1e-4f);
    EXPECT_EQ(0.0f, PerlinNoise2D(std::nanf(""), 1.0f));
    // Multiplying by 0 tests only that the value is finite: an infinity or NaN would turn into NaN
    // and fail.
    EXPECT_EQ(0.0f, PerlinNoise2D(1e30f, 0.5f) * 0.0f);
}
