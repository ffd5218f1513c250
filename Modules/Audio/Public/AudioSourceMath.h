#pragma once
// The distance and motion formulas of an audio source's parameter refresh,
// kept apart so that the source and its tests share one definition.
#include <cstdint>
#include <functional>

enum AudioRolloffMode : int32_t
{
    kRolloffLogarithmic = 0,
    kRolloffLinear = 1,
    kRolloffCustom = 2,
};

struct AudioRolloffInput
{
    AudioRolloffMode mode = kRolloffLogarithmic;
    float minDistance = 1.0f;
    float maxDistance = 500.0f;
    float rolloffScale = 1.0f;                  // the manager's "Rolloff Scale"
    std::function<float(float)> customCurve;     // sampled at d / max distance
};

// Attenuation 0..1 at `distance`.
float CalculateRolloff(const AudioRolloffInput& input, float distance);

// The speed of sound the Doppler shift uses, in units per second.
constexpr float kSpeedOfSound = 340.0f;

// Pitch factor for a source at `relativePosition` moving at `relativeVelocity`
// relative to the listener (both source minus listener).
float CalculateDopplerPitch(float dopplerFactor, float dopplerLevel, float spatialBlend,
    const float relativePosition[3], const float relativeVelocity[3]);
