#pragma once
// The game's Elo rule, one definition for the service that decides ratings
// and the game that shows its estimate before the service answers: both
// ratings move by the factor times the surprise of the result, in single
// precision, the winner's rounded up and the loser's down.
#include <cmath>
#include <cstdint>
#include <climits>

namespace Backend::Service
{
inline constexpr int32_t kRatingFactor = 20;
inline constexpr int32_t kStartingRating = 100;

// The expected score of the player rated b against the player rated a.
inline float ExpectedScore(float a, float b)
{
    return 1.0f / (std::pow(10.0f, (a - b) / 400.0f) + 1.0f);
}

// A float rating as a whole one; values past the 32-bit range (a stored rating
// written by an earlier build may be anything) stop at its ends.
inline int32_t WholeRating(float value)
{
    if (!(value > -2147483648.0f))
        return INT32_MIN;
    if (!(value < 2147483648.0f))
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

// Outcome 0: A won, 1: B won; true with both new ratings. Any other outcome
// changes nothing and answers false.
inline bool ApplyRatingRule(int32_t factor, int32_t outcome, float a, float b, int32_t& newA, int32_t& newB)
{
    const float expectedB = ExpectedScore(a, b);
    const float expectedA = ExpectedScore(b, a);
    const float k = static_cast<float>(factor);
    if (outcome == 0)
    {
        newA = WholeRating(std::ceil((1.0f - expectedA) * k + a));
        newB = WholeRating(std::floor((0.0f - expectedB) * k + b));
        return true;
    }
    if (outcome == 1)
    {
        newA = WholeRating(std::floor((0.0f - expectedA) * k + a));
        newB = WholeRating(std::ceil((1.0f - expectedB) * k + b));
        return true;
    }
    return false;
}
}
