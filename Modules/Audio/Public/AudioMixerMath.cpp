/*
 * Splits numbers into a whole exponent and a fraction and approximates the fraction with short
 * polynomials. Gains and smoothing coefficients go through FastPow2, so changing its constants
 * shifts both.
 */
#include "Modules/Audio/Public/AudioMixerMath.h"

#include <algorithm>
#include <cmath>

namespace AudioMixerMath
{
float FastPow2(float y)
{
    const float x = std::max(y, -127.0f);
    const float whole = std::floor(x);
    const float f = x - whole;
    return std::ldexp(1.0f + 0.6822701f * f + 0.31772992f * f * f, int(whole));
}

float FastPow10(float z) { return FastPow2(3.322996f * z); }

float FastLog2(float v)
{
    if (!(v > 0.0f))
        return -127.0f; // the smallest level the power side accepts
    int exponent = 0;
    const float mantissa = std::frexp(v, &exponent); // v = mantissa x 2^exponent, mantissa in [0.5, 1)
    const float m = mantissa * 2.0f - 1.0f;          // v = (1 + m) x 2^(exponent - 1)
    return float(exponent - 1) + m * 1.4379071f + m * m * (0.19438113f * m - 0.6322882f);
}

float LevelToGain(float decibels)
{
    // The negated comparison sends NaN to 0 as well. Above the limit, -20 dB becomes 10^-1, a gain
    // of about 0.1.
    if (!(decibels > -80.0f))
        return 0.0f;
    return FastPow10(decibels * 0.05f);
}

float Coefficient(float a, float b)
{
    if (b <= 0.0f)
        return 1.0f;
    return 1.0f - FastPow2(FastLog2(1.0f - a) / b);
}
}
