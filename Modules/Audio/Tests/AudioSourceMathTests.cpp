/*
 * Checks the rolloff and Doppler formulas against numbers worked out by hand. They are plain
 * functions of their arguments, so no manager or kit is opened.
 */
#include <gtest/gtest.h>

#include "Modules/Audio/Public/AudioSourceMath.h"

TEST(AudioSourceMath, RolloffCurves)
{
    // The logarithmic rows fit min / (min + scale * (distance - min)): at distance 2 with scale 2
    // that is 1 / (1 + 2) = 1/3. A min of 0 gives silence, even at distance 0. Linear with min
    // equal to max, and custom without a curve, stay at 1.
    struct Case { AudioRolloffMode mode; float min, max, scale, distance, expected; } cases[] = {
        { kRolloffLogarithmic, 1, 500, 1, 0.5f, 1.0f },
        { kRolloffLogarithmic, 1, 500, 1, 1.0f, 1.0f },
        { kRolloffLogarithmic, 1, 500, 1, 2.0f, 0.5f },
        { kRolloffLogarithmic, 0, 500, 1, 2.0f, 0.0f },
        { kRolloffLogarithmic, 0, 500, 1, 0.0f, 0.0f },
        { kRolloffLogarithmic, 1, 500, 2, 2.0f, 1.0f / 3.0f },
        { kRolloffLinear, 10, 10, 1, 50.0f, 1.0f },
        { kRolloffLinear, 0, 100, 1, 25.0f, 0.75f },
        { kRolloffLinear, 0, 100, 1, 200.0f, 0.0f },
        { kRolloffCustom, 1, 0, 1, 3.0f, 1.0f },
    };
    for (auto& c : cases)
    {
        AudioRolloffInput input;
        input.mode = c.mode;
        input.minDistance = c.min;
        input.maxDistance = c.max;
        input.rolloffScale = c.scale;
        EXPECT_NEAR(CalculateRolloff(input, c.distance), c.expected, 1e-6f) << c.mode << " at " << c.distance;
    }
    AudioRolloffInput custom;
    custom.mode = kRolloffCustom;
    custom.maxDistance = 10;
    custom.customCurve = [](float t) { return 1.0f - t; };
    // The curve is read at 4 / 10 = 0.4 of the maximum distance.
    EXPECT_NEAR(CalculateRolloff(custom, 4.0f), 0.6f, 1e-6f);
}

TEST(AudioSourceMath, DopplerPitch)
{
    const float away[3] = { 0, 0, 10 };
    const float slow[3] = { 0, 0, 34 };
    const float fast[3] = { 0, 0, 400 };
    const float origin[3] = { 0, 0, 0 };
    EXPECT_NEAR(CalculateDopplerPitch(1, 1, 1, away, slow), 0.9f, 1e-6f);
    // 34 units per second gives 1 - 34/340 = 0.9; 400 would turn negative, so the result stops at
    // a tiny positive pitch.
    EXPECT_NEAR(CalculateDopplerPitch(1, 1, 1, away, fast), 0.000001f, 1e-9f);
    EXPECT_NEAR(CalculateDopplerPitch(1, 1, 0.5f, away, slow), 0.95f, 1e-6f);
    EXPECT_EQ(CalculateDopplerPitch(1, 0, 1, away, slow), 1.0f);
    EXPECT_EQ(CalculateDopplerPitch(1, 1, 0, away, slow), 1.0f);
    EXPECT_EQ(CalculateDopplerPitch(1, 1, 1, origin, slow), 1.0f);
}
