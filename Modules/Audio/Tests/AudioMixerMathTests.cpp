/*
 * Holds the mixer's decibel-to-gain conversion, fast base-2 power and logarithm, and step
 * coefficient to known values within set tolerances.
 */
#include "Modules/Audio/Public/AudioMixerMath.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace AudioMixerMath;

TEST(AudioMixerMath, LevelsBecomeGainsThroughTheSharedApproximation)
{
    // Zero tolerance demands exact silence at -80 dB, below it and for NaN.
    struct Case { float decibels, gain, tolerance; } cases[] = {
        { -80.0f, 0.0f, 0.0f }, { -120.0f, 0.0f, 0.0f }, { NAN, 0.0f, 0.0f },
        { -6.0f, 0.501f, 0.002f }, { 0.0f, 1.0f, 1e-6f }, { 20.0f, 10.0f, 0.05f }, { -40.0f, 0.01f, 0.0002f },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(LevelToGain(c.decibels), c.gain, c.tolerance) << c.decibels;
    // Whole powers of two are exact; the fraction's curve stays within a percent.
    EXPECT_EQ(FastPow2(3.0f), 8.0f);
    // Exponents below -127 give the same result as -127.
    EXPECT_EQ(FastPow2(-200.0f), FastPow2(-127.0f));
    for (float y = -4.0f; y <= 4.0f; y += 0.125f)
        EXPECT_NEAR(FastPow2(y) / std::exp2(y), 1.0f, 0.01f) << y;
    // Compares differences, not ratios, because log2(1) is 0 and cannot be a divisor.
    for (float v : { 0.1f, 0.5f, 1.0f, 3.0f, 1000.0f })
        EXPECT_NEAR(FastLog2(v), std::log2(v), 0.01f) << v;
}

TEST(AudioMixerMath, CoefficientsFollowTheirPowerAndStopAtOne)
{
    EXPECT_EQ(Coefficient(0.5f, 0.0f), 1.0f);
    EXPECT_EQ(Coefficient(0.5f, -2.0f), 1.0f);
    EXPECT_NEAR(Coefficient(0.5f, 1.0f), 0.5f, 0.01f);
    // The power divides the exponent: 1 - (1 - 0.75)^(1/2) = 0.5.
    EXPECT_NEAR(Coefficient(0.75f, 2.0f), 1.0f - std::sqrt(0.25f), 0.01f);
    EXPECT_NEAR(Coefficient(1.0f, 4.0f), 1.0f, 1e-6f); // a zero base gives the full step
}
