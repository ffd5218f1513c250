#pragma once
// How many particles a system starts per simulation step: a rate over time, a
// rate over travelled distance and up to eight bursts at moments of the cycle,
// optionally repeated. The calculations only advance the system's emission state
// (accumulator, spacing, random generator) in the order they are called; the
// bursts live in eight inline slots, so nothing here allocates.
#include <cstdint>

#include "Modules/ParticleSystem/Modules/ParticleSystemModule.h"
#include "Runtime/Math/Random/Random.h"
#include "Runtime/Math/Vector3.h"

enum { kMaxEmissionBursts = 8 };

class ParticleSystemEmissionBurst : public IParticleSystemProperties
{
public:
    explicit ParticleSystemEmissionBurst(MemLabelId label = MemLabelId(kMemParticles));
    void ResetToDefaults() override;

    static const char* GetTypeString() { return "ParticleSystemEmissionBurst"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    float time;
    MinMaxCurve countCurve;
    int32_t cycleCount;
    float repeatInterval;
    float probability;
};

class ParticleSystemEmissionData : public IParticleSystemProperties
{
public:
    explicit ParticleSystemEmissionData(MemLabelId label = MemLabelId(kMemParticles));
    void ResetToDefaults() override;

    MinMaxCurve rateOverTime;
    MinMaxCurve rateOverDistance;
    int32_t burstCount;
    ParticleSystemEmissionBurst bursts[kMaxEmissionBursts];
};

// One per system, in its runtime state.
struct ParticleSystemEmissionState
{
    // 1 / particles from the rates in the last calculation (1 below 0.0001).
    float particleSpacing = 0.0f;
    // The fractional particle carried to the next calculation, in [0, 1).
    float toEmitAccumulator = 0.0f;
    // Seed 0 until the system seeds it.
    Rand random{0};

    void Reseed(uint32_t seed)
    {
        particleSpacing = 0.0f;
        toEmitAccumulator = 0.0f;
        random.SetSeed(seed);
    }
};

class EmissionModule : public ParticleSystemModule
{
public:
    explicit EmissionModule(MemLabelId label = MemLabelId(kMemParticles));
    void ResetToDefaults() override;
    void CheckConsistency(float lengthInSec);

    // Particles due for the step from t0 to t1 of a cycle of length L (t1 < t0: the
    // cycle wrapped): the rate part goes to rateCount, the result adds the bursts.
    static uint64_t CalculateTimeEmission(ParticleSystemEmissionState& state, uint64_t& rateCount,
        const ParticleSystemEmissionData& data, float t0, float t1, float L);
    // Particles due for dt seconds of travel at velocity v, ending at time.
    static uint64_t CalculateDistanceEmission(ParticleSystemEmissionState& state, const ParticleSystemEmissionData& data,
        const Vector3f& v, float time, float dt, float L);
    // The summed counts of the bursts firing in [start, end).
    static int32_t CalculateBurstEmission(ParticleSystemEmissionState& state, const ParticleSystemEmissionData& data,
        bool allowRepeats, float L, float start, float end);
    // One burst's probability test and count; never negative.
    static int32_t EvaluateBurstCount(ParticleSystemEmissionState& state, const ParticleSystemEmissionBurst& burst, float u);

    static const char* GetTypeString() { return "EmissionModule"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    ParticleSystemEmissionData data;
};

// The rate clamp: both scalars to [0, 10000000], polynomial flag rebuilt.
void ClampEmissionRateCurve(MinMaxCurve& curve);
