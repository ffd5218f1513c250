/*
 * Turns particles by angular velocity curves over their age, in one of two ways. Update adds the
 * speed at the current age to the rotational speed, while IntegrateRotation adds the whole turn
 * since birth straight to the rotation. Both derive direction and curve blend from the same seed
 * offsets, so a particle turns the same way on either path.
 */
#include <algorithm>

#include "Modules/ParticleSystem/Modules/SettingsModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"

namespace
{
// Both draws are shared by the three axes.
constexpr uint32_t kRotationBlendOffset = 0x6AED452Eu;
} // namespace

void RotationModule::Update(ParticleSystemParticles& ps, float flip, size_t first, size_t end) const
{
    if (!ps.Has(kParticleChannelRotationalSpeed))
        return;
    end = std::min(end, ps.GetParticleCount());
    // The x and y speeds exist only with 3D rotation.
    const int firstAxis = separateAxes && ps.Has(kParticleChannel3DRotation) ? 0 : 2;
    for (int axis = firstAxis; axis < 3; ++axis)
    {
        const MinMaxCurve& c = axis == 0 ? x : axis == 1 ? y : curve;
        for (size_t i = first; i < end; ++i)
        {
            const uint32_t seed = ps.randomSeed[i];
            // With flip at 0.25, a draw of 0.1 turns backwards and 0.6 forwards; a draw equal to
            // flip turns backwards.
            const float s = ParticleSeededRandom(seed + kRotationDirectionOffset) > flip ? 1.0f : -1.0f;
            const float w = c.Evaluate(ps.agePercent[i] * 0.01f, ParticleSeededRandom(seed + kRotationBlendOffset));
            ps.rotationalSpeed[axis][i] += s * w;
        }
    }
}

// Calling this twice for the same particles would count their turn twice, since it covers the full
// age each time.
void RotationModule::IntegrateRotation(ParticleSystemParticles& ps, float flip) const
{
    const size_t count = ps.GetParticleCount();
    const int firstAxis = separateAxes && ps.Has(kParticleChannel3DRotation) ? 0 : 2;
    for (int axis = firstAxis; axis < 3; ++axis)
    {
        const MinMaxCurve& c = axis == 0 ? x : axis == 1 ? y : curve;
        // Built once per axis, outside the particle loop, as it depends on the curve alone.
        const MinMaxCurveIntegral integral(c, c.IsPolynomialValid());
        for (size_t i = 0; i < count; ++i)
        {
            const uint32_t seed = ps.randomSeed[i];
            const float s = ParticleSeededRandom(seed + kRotationDirectionOffset) > flip ? 1.0f : -1.0f;
            const float turn = integral.Once(ps.agePercent[i] * 0.01f, ParticleSeededRandom(seed + kRotationBlendOffset));
            // The integral runs over normalised age, so dividing by the inverse lifetime brings it
            // to seconds: a constant 0.785 at 40% of a 5 s life gives 0.314 / 0.2 = 1.57.
            ps.rotation[axis][i] += s * turn / ps.invStartLifetime[i];
        }
    }
}

template<class TransferFunction>
void RotationModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    particle_transfer::TransferThreeCurvesAndSwitch(transfer, x, "x", y, "y", curve, "curve", separateAxes, "separateAxes");
}

INSTANTIATE_PARTICLE_TRANSFER(RotationModule)
