/*
 * Scales particle sizes by curves over their lifetime, either for a range of particles in the
 * channel arrays or for one particle record. Both paths evaluate the curves at the same normalized
 * age and with the same seeded draw, so they must be changed together to keep giving the same
 * factor.
 */
#include <algorithm>

#include "Modules/ParticleSystem/Modules/SettingsModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"

namespace
{
// One draw per particle, shared by the three axes.
constexpr uint32_t kSizeRandomOffset = 0x8D2C8431u;
} // namespace

void SizeModule::Update(ParticleSystemParticles& ps, size_t first, size_t end) const
{
    end = std::min(end, ps.GetParticleCount());
    const int axes = ps.Has(kParticleChannel3DSize) ? 3 : 1;
    for (int axis = 0; axis < axes; ++axis)
    {
        // Without separate axes one curve drives all three.
        const MinMaxCurve& c = axis == 0 || !separateAxes ? curve : axis == 1 ? y : z;
        for (size_t i = first; i < end; ++i)
        {
            // Age is stored in percent, the curve takes 0..1: 25 becomes 0.25.
            const float f = c.Evaluate(ps.agePercent[i] * 0.01f, ParticleSeededRandom(ps.randomSeed[i] + kSizeRandomOffset));
            // Starting from startSize keeps the factor from compounding over repeated updates. It
            // also overwrites whatever size held, so other size factors must be applied
            // afterwards.
            ps.size[axis][i] = ps.startSize[axis][i] * std::max(f, 0.0f);
        }
    }
}

void SizeModule::EvaluateParticleSize(const ParticleRecord& particle, bool size3D, float sizes[3]) const
{
    // A zero lifetime would divide by zero. A lifetime of 4 with 3 remaining gives 0.25.
    const float t = particle.startLifetime != 0.0f
        ? (particle.startLifetime - particle.remainingLifetime) / particle.startLifetime
        : 0.0f;
    const float r = ParticleSeededRandom(particle.randomSeed + kSizeRandomOffset);
    for (int axis = 0; axis < (size3D ? 3 : 1); ++axis)
    {
        const MinMaxCurve& c = axis == 0 || !separateAxes ? curve : axis == 1 ? y : z;
        // Multiplies in place, so the caller fills in the sizes to scale first. Without size3D
        // only the first entry changes.
        sizes[axis] *= std::max(c.Evaluate(t, r), 0.0f);
    }
}

template<class TransferFunction>
void SizeModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    particle_transfer::TransferThreeCurvesAndSwitch(transfer, curve, "curve", y, "y", z, "z", separateAxes, "separateAxes");
}

INSTANTIATE_PARTICLE_TRANSFER(SizeModule)
