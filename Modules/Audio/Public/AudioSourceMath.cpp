/*
 * Turns distance into a volume factor and relative motion into a pitch factor, in two functions
 * that keep no state between calls.
 */
#include "Modules/Audio/Public/AudioSourceMath.h"

#include <algorithm>
#include <cmath>

float CalculateRolloff(const AudioRolloffInput& input, float distance)
{
    const float m = input.minDistance, M = input.maxDistance;
    float d = distance;
    float result = 1.0f;
    switch (input.mode)
    {
    case kRolloffLogarithmic:
        // Scaling stretches only the part beyond the minimum: m 1, d 4 and scale 2 give d = 7 and
        // a factor of 1/7.
        if (input.rolloffScale != 1.0f && m < d)
            d = m + input.rolloffScale * (d - m);
        result = m / std::max(d, 0.000001f);
        break;
    case kRolloffLinear:
        result = M - m > 0 ? (M - d) / (M - m) : 1.0f;
        break;
    case kRolloffCustom:
        result = M > 0 && input.customCurve ? input.customCurve(d / M) : 1.0f;
        break;
    }
    // Only NaN differs from itself, and clamp would let it through.
    if (!(result == result))
        return 0.0f;
    return std::clamp(result, 0.0f, 1.0f);
}

float CalculateDopplerPitch(float dopplerFactor, float dopplerLevel, float spatialBlend,
    const float relativePosition[3], const float relativeVelocity[3])
{
    if (!(dopplerLevel > 0 && spatialBlend > 0))
        return 1.0f;
    const float k = dopplerFactor * dopplerLevel;
    const float r = std::sqrt(relativePosition[0] * relativePosition[0] + relativePosition[1] * relativePosition[1]
        + relativePosition[2] * relativePosition[2]);
    // Positive while source and listener move apart: with v = 34 and k = 1, f is 0.9 and the pitch
    // drops.
    const float v = r > 0 ? (relativePosition[0] * relativeVelocity[0] + relativePosition[1] * relativeVelocity[1]
        + relativePosition[2] * relativeVelocity[2]) / r : 0.0f;
    const float f = std::max((kSpeedOfSound - k * v) / kSpeedOfSound, 0.000001f);
    return (1.0f - spatialBlend) + spatialBlend * f;
}
