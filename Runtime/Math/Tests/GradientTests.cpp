/*
 * Checks a gradient's defaults, the table of merged key times built from it, its evaluation, key
 * validation and equality. The tests write key arrays and counts directly and compare the results
 * with hand-worked values. Colour and alpha keys share one array: the rgb and the alpha of a slot
 * belong to separate keys, with separate times and counts. Times are 16-bit, 65535 standing for
 * 1.0.
 */
#include <gtest/gtest.h>

#include "Runtime/Math/Gradient.h"

TEST(MathGradient, Defaults)
{
    Gradient g;
    EXPECT_EQ(2, g.m_NumColorKeys);
    EXPECT_EQ(2, g.m_NumAlphaKeys);
    EXPECT_EQ(0, g.m_Mode);
    EXPECT_EQ(ColorRGBAf(1, 1, 1, 1), g.m_Keys[1]);
    EXPECT_EQ(ColorRGBAf(0, 0, 0, 0), g.m_Keys[7]);
    EXPECT_EQ(65535, g.m_ColorTimes[1]);
    EXPECT_EQ(0, g.m_AlphaTimes[2]);
}

TEST(MathGradient, OptimizedTimesOfDefault)
{
    Gradient g;
    OptimizedGradient o;
    Gradient::InitializeOptimized(g, o);
    // Colour and alpha keys both lie at 0 and 65535, so merging leaves 0 and 1, and another 1 is
    // appended. times[3] is past the count yet must still read 1.
    ASSERT_EQ(3, o.count);
    EXPECT_EQ(0.0f, o.times[0]);
    EXPECT_EQ(1.0f, o.times[1]);
    EXPECT_EQ(1.0f, o.times[2]);
    EXPECT_EQ(1.0f, o.times[3]);
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), o.colors[0]);
    EXPECT_EQ(0.0f, o.invSpans[0]);
    EXPECT_NEAR(1.0f, o.invSpans[1], 1e-6f);
    // Entries 1 and 2 both hold time 1, a span of zero length; its reciprocal must stay finite,
    // near 1e6.
    EXPECT_NEAR(1e6f, o.invSpans[2], 1.0f);

    g.m_Mode = Gradient::kGradientModeFixed;
    Gradient::InitializeOptimized(g, o);
    ASSERT_EQ(3, o.count);
    // Fixed mode moves the key times down by one 16-bit step, so the first falls below 0; the
    // appended end stays at exactly 1.
    EXPECT_EQ(-1.0f / 65535.0f, o.times[0]);
    EXPECT_EQ(1.0f - 1.0f / 65535.0f, o.times[1]);
    EXPECT_EQ(1.0f, o.times[2]);
}

TEST(MathGradient, KeyMerging)
{
    // Time 257: the reciprocal and the division disagree in the last bit.
    ASSERT_NE(257 * (1.0f / 65535.0f), 257 / 65535.0f);
    struct Case { uint16_t colorTime; uint16_t alphaTime; int expectedCount; } cases[] = {
        {257, 257, 5},     // 0, two entries near 257/65535, 1 (merged), appended 1
        {65535, 65535, 3}, // 0, 1, appended 1
        {1000, 2000, 5},
        {1000, 1000, 4},
    };
    // Times merge when their floats are equal: 1000 and 2000 give 0, 1000/65535, 2000/65535, 1 and
    // the appended 1, while 1000 twice gives one entry fewer.
    for (const Case& c : cases)
    {
        Gradient g;
        g.m_NumColorKeys = g.m_NumAlphaKeys = 3;
        g.m_ColorTimes[1] = c.colorTime;
        g.m_ColorTimes[2] = 65535;
        g.m_AlphaTimes[1] = c.alphaTime;
        g.m_AlphaTimes[2] = 65535;
        g.m_Keys[2] = ColorRGBAf(1, 1, 1, 1);
        OptimizedGradient o;
        Gradient::InitializeOptimized(g, o);
        EXPECT_EQ(c.expectedCount, o.count) << c.colorTime << " " << c.alphaTime;
        for (int i = 1; i < o.count; ++i)
            EXPECT_LE(o.times[i - 1], o.times[i]);
    }

    // 16 distinct times below 1: the largest becomes 1.0.
    Gradient full;
    full.m_NumColorKeys = full.m_NumAlphaKeys = 8;
    for (int i = 0; i < 8; ++i)
    {
        // Colour times run from 1000 to 15000 and alpha times from 2000 to 16000, interleaved
        // without duplicates. The count stays at 8 + 8 with no appended end; 16000 is the entry
        // replaced by 1.
        full.m_ColorTimes[i] = (uint16_t)(1000 + i * 2000);
        full.m_AlphaTimes[i] = (uint16_t)(2000 + i * 2000);
    }
    OptimizedGradient o;
    Gradient::InitializeOptimized(full, o);
    EXPECT_EQ(16, o.count);
    EXPECT_EQ(1.0f, o.times[15]);
    EXPECT_EQ(15000 / 65535.0f, o.times[14]);
}

TEST(MathGradient, EvaluateBlendAndFixed)
{
    Gradient g;
    g.m_NumColorKeys = 3;
    g.m_Keys[0] = ColorRGBAf(1, 0, 0, 1);
    g.m_Keys[1] = ColorRGBAf(0, 1, 0, 0);
    g.m_Keys[2] = ColorRGBAf(0, 0, 1, 0);
    g.m_ColorTimes[0] = 6553;   // ~0.1
    g.m_ColorTimes[1] = 32768;  // ~0.5
    g.m_ColorTimes[2] = 58982;  // ~0.9

    float times[4] = {0.0f, 0.3f, 0.5f, 1.0f};
    ColorRGBA32 out[4];
    Gradient::Evaluate4PackedByMode(g, times, out);
    EXPECT_EQ(ColorRGBA32(255, 0, 0, 255), out[0]); // clamped to the first key
    // Halfway between the first two colour keys; alpha 1 - 0.3 over the full range.
    EXPECT_NEAR(128, out[1].r, 1);
    EXPECT_NEAR(128, out[1].g, 1);
    EXPECT_EQ(0, out[1].b);
    // 0.7 * 255 = 178.5 rounds to 179. Only two alpha keys are in use, so the alpha of m_Keys[2]
    // plays no part.
    EXPECT_EQ(179, out[1].a);
    EXPECT_EQ(0, out[2].r);
    EXPECT_EQ(255, out[2].g);
    EXPECT_EQ(ColorRGBA32(0, 0, 255, 0), out[3]);

    g.m_Mode = Gradient::kGradientModeFixed;
    Gradient::Evaluate4PackedByMode(g, times, out);
    EXPECT_EQ(ColorRGBA32(255, 0, 0, 255), out[0]);
    EXPECT_EQ(ColorRGBA32(0, 255, 0, 0), out[1]); // the first key at or after the time
    EXPECT_EQ(ColorRGBA32(0, 0, 255, 0), out[3]);

    // Channels of a part with fewer than two keys stay 1.
    Gradient single;
    single.m_NumColorKeys = 1;
    single.m_Keys[0] = ColorRGBAf(0, 0, 0, 0.5f);
    // rgb stays white although key 0 is black, while the two alpha keys blend 0.5 and 1 into 0.75.
    ColorRGBAf c = single.Evaluate(0.5f);
    EXPECT_EQ(ColorRGBAf(1, 1, 1, 0.75f), c);
    single.m_NumAlphaKeys = 0;
    EXPECT_EQ(ColorRGBAf(1, 1, 1, 1), single.Evaluate(0.5f));
}

TEST(MathGradient, ValidateAndEquals)
{
    Gradient g;
    g.m_NumColorKeys = 1;
    g.m_Keys[0] = ColorRGBAf(0.2f, 0.3f, 0.4f, 0.9f);
    g.m_Keys[1] = ColorRGBAf(0, 0, 0, 0.1f);
    g.m_ColorTimes[0] = 500;
    g.ValidateColorKeys();
    EXPECT_EQ(2, g.m_NumColorKeys);
    // The lone colour is copied to slot 1 and the times become 0 and 65535. Slot 1 keeps its alpha
    // of 0.1, which belongs to an alpha key.
    EXPECT_EQ(ColorRGBAf(0.2f, 0.3f, 0.4f, 0.1f), g.m_Keys[1]);
    EXPECT_EQ(0, g.m_ColorTimes[0]);
    EXPECT_EQ(65535, g.m_ColorTimes[1]);
    Gradient unchanged = g;
    g.ValidateColorKeys();
    EXPECT_TRUE(Gradient::Equals(unchanged, g));

    g.m_NumAlphaKeys = 0;
    g.ValidateAlphaKeys();
    EXPECT_EQ(2, g.m_NumAlphaKeys);
    // Even with a count of zero, the alpha of slot 0 is the source, so 0.9 replaces 0.1.
    EXPECT_FLOAT_EQ(0.9f, g.m_Keys[1].a);

    Gradient a, b;
    b.m_Keys[5] = ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f); // beyond both key counts
    b.m_ColorTimes[4] = 123;
    EXPECT_TRUE(Gradient::Equals(a, b));
    b.m_Keys[1].g = 0.5f;
    EXPECT_FALSE(Gradient::Equals(a, b));
    b = a;
    b.m_Mode = 1;
    EXPECT_FALSE(Gradient::Equals(a, b));
    b = a;
    b.m_AlphaTimes[1] = 60000;
    EXPECT_FALSE(Gradient::Equals(a, b));
}
