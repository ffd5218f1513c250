#pragma once
// The settings every particle system has and always applies: start lifetime,
// speed, colour, size and rotation of new particles, the gravity modifier, the
// chance of a reversed rotation and the particle cap; and their run-time side:
// the start values of new particles (regular emission, script emit records and
// batches born in the past), gravity each step, and the module's four-lane stream.
#include <cstdint>

#include "Modules/ParticleSystem/Modules/ParticleSystemModule.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Random/Random.h"
#include "Runtime/Math/Vector3.h"

class ParticleSystemParticles;
class ParticleSystemReadOnlyState;
struct ParticleSystemState;
struct ParticleRecord;
struct EmissionBatch;

// What a sub-emitter's parent hands to one emission; the defaults change nothing.
struct EmissionOverrides
{
    ColorRGBA32 colorTint = ColorRGBA32(255, 255, 255, 255);
    Vector3f sizeScale = Vector3f(1, 1, 1);
    Vector3f rotationOffset = Vector3f(0, 0, 0);
    Vector3f axisOfRotation = Vector3f(0, 0, 1);
    float lifetimeScale = 1.0f;
    float emissionTime = INFINITY; // none
    uint32_t parentRandomSeed = 0;
};

// The flags of a script emit-parameter record: which values the caller set.
struct EmitParamFlags
{
    bool positionSet, velocitySet, axisOfRotationSet, rotationSet, rotationalSpeedSet, startSizeSet, startColorSet,
        randomSeedSet, startLifetimeSet, meshIndexSet, applyShapeToPosition;
};

// The emission times of a batch of new particles: particle k has lived the
// fraction f = spacing * (offset + k) of the step when k < spreadCount, else 0,
// clamped to [0.000001, 1], and was emitted at normalised time t0 + f * (t1 - t0).
struct NewParticleTimes
{
    float t0 = 0.0f;
    float t1 = 0.0f;
    float spacing = 0.0f;
    float offset = 0.0f;
    uint64_t spreadCount = 0;

    float Fraction(uint64_t k) const
    {
        const float f = k < spreadCount ? spacing * (offset + float(k)) : 0.0f;
        return f < 0.000001f ? 0.000001f : (f > 1.0f ? 1.0f : f);
    }
    float NormalizedTime(uint64_t k) const
    {
        const float t = t0 + Fraction(k) * (t1 - t0);
        return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    }
};

class InitialModule : public ParticleSystemModule
{
public:
    explicit InitialModule(MemLabelId label = MemLabelId(kMemParticles));
    void ResetToDefaults() override;

    void Reseed(uint32_t randomSeed) { m_Random.SetSeed(randomSeed); }
    void SetEmissionOverrides(const EmissionOverrides& overrides) { m_Overrides = overrides; }
    const EmissionOverrides& GetEmissionOverrides() const { return m_Overrides; }

    // Start values of the particles from `first` (a multiple of 4) up to the count,
    // whole groups of 4; emission times by particle index from `first`.
    void InitNewParticles(ParticleSystemParticles& particles, const Matrix4x4f& emissionMatrix, size_t first,
        const NewParticleTimes& times);
    // The gravity the modifier scales; zero when its scalar is 0.
    Vector3f GetGravity() const;
    // Gravity and the clearing of the step's accumulators over [first, end), a step per lane.
    void Update(const ParticleSystemReadOnlyState& settings, const ParticleSystemState& state,
        ParticleSystemParticles& particles, size_t first, size_t end, const float dt[4], bool clearAngularVelocity) const;
    // Fills what the caller did not set in `count` records (count rounded up to 4 exists).
    void InitEmitRecords(const ParticleSystemReadOnlyState& settings, const ParticleSystemState& state,
        const ParticleSystemParticles& particles, const Matrix4x4f& emissionMatrix, const EmitParamFlags& flags,
        ParticleRecord* records, size_t count);
    // Writes a batch born in the past at `runningIndex`, leaving out whole groups
    // already dead; advances runningIndex by the particles written.
    void InitPastBatch(const ParticleSystemReadOnlyState& settings, ParticleSystemParticles& particles,
        const Matrix4x4f& emissionMatrix, const Vector3f& emitterVelocity, const EmissionBatch& batch, size_t& runningIndex);

    static const char* GetTypeString() { return "InitialModule"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    MinMaxCurve startLifetime;
    MinMaxCurve startSpeed;
    MinMaxGradient startColor;
    MinMaxCurve startSize;
    MinMaxCurve startSizeY;
    MinMaxCurve startSizeZ;
    MinMaxCurve startRotationX;
    MinMaxCurve startRotationY;
    MinMaxCurve startRotation;
    MinMaxCurve gravityModifier;
    float randomizeRotationDirection;
    int32_t maxNumParticles;
    bool size3D;
    bool rotation3D;
    float legacyInheritVelocity;

private:
    Rand4 m_Random;
    EmissionOverrides m_Overrides;
};

// Both scalars of a rotation curve to +-1745.3292 (100000 degrees in radians).
void ClampRotationScalars(MinMaxCurve& curve);
