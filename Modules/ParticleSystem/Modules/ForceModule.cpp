// The force over lifetime module: its stored form and the per-step update, which
// adds each particle's force at its age times the step time to its velocity.
// Each axis is evaluated by its own curve's mode, so an axis in a constant mode
// is never asked for curves it does not have.
#include "Modules/ParticleSystem/Modules/SettingsModules.h"

#include <algorithm>

#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystemState.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"

namespace
{
// The per-particle blend values of x, y and z: the first three draws of this stream.
constexpr uint32_t kForceRandomOffset = 0x12460F3Bu;

float Fraction(uint32_t bits)
{
    return float(bits & 0x7FFFFFu) * particles::kRandomBitsToFraction;
}
} // namespace

template<class TransferFunction>
void ForceModule::Transfer(TransferFunction& transfer)
{
    using namespace particle_transfer;
    TransferEnabled(transfer);
    TransferCurve(transfer, x, "x");
    TransferCurve(transfer, y, "y");
    TransferCurve(transfer, z, "z");
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(inWorldSpace, "inWorldSpace");
        transfer.Transfer(randomizePerFrame, "randomizePerFrame");
        transfer.Align();
    }
}

INSTANTIATE_PARTICLE_TRANSFER(ForceModule)

void ForceModule::Update(const ParticleSystemReadOnlyState& settings, const ParticleSystemState& state,
    ParticleSystemParticles& ps, size_t first, size_t end, const float dt[4])
{
    end = std::min(end, ps.GetParticleCount());
    if (first >= end)
        return;
    // The force axes in the simulation space.
    const bool worldSimulation = settings.moveWithTransform == kSimulationSpaceWorld;
    const Vector3f s = state.emitterScale;
    Vector3f axes[3] = {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)};
    for (int a = 0; a < 3; ++a)
    {
        if (worldSimulation && inWorldSpace)
            axes[a] = axes[a] * s[a];
        else if (worldSimulation)
        {
            const Vector4f c = state.emitterToSimulation.GetColumn(a);
            axes[a] = Vector3f(c.x, c.y, c.z);
        }
        else if (inWorldSpace)
        {
            const Vector4f c = state.worldToSimulation.GetColumn(a);
            axes[a] = Vector3f(c.x, c.y, c.z) * s[a];
        }
    }
    const MinMaxCurve* curves[3] = {&x, &y, &z};
    for (size_t group = first; group < end; group += 4)
    {
        // One set of three per-step draws for every group, whatever the modes.
        alignas(16) uint32_t frameDraws[3][4] = {};
        if (randomizePerFrame)
            for (int a = 0; a < 3; ++a)
                _mm_store_si128(reinterpret_cast<__m128i*>(frameDraws[a]), random.Get());
        for (size_t i = group; i < std::min(group + 4, end); ++i)
        {
            const size_t lane = i - group;
            const float t = ps.agePercent[i] * 0.01f;
            Rand own(ps.randomSeed[i] + kForceRandomOffset);
            float f[3];
            for (int a = 0; a < 3; ++a)
            {
                const float r = randomizePerFrame ? Fraction(frameDraws[a][lane]) : Fraction(own.Get());
                f[a] = curves[a]->Evaluate(t, r);
            }
            const Vector3f dv = (axes[0] * f[0] + axes[1] * f[1] + axes[2] * f[2]) * dt[(i - first) & 3];
            ps.velocity[0][i] += dv.x;
            ps.velocity[1][i] += dv.y;
            ps.velocity[2][i] += dv.z;
        }
    }
}
