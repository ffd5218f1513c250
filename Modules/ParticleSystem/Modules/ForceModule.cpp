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
    const Matrix3x3f M = ModuleSpaceMatrix(settings.moveWithTransform == kSimulationSpaceWorld, inWorldSpace, state);
    Vector3f axes[3];
    for (int a = 0; a < 3; ++a)
        axes[a] = Vector3f(M.Get(0, a), M.Get(1, a), M.Get(2, a));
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
                const float r = randomizePerFrame ? particles::Fraction(frameDraws[a][lane]) : particles::Fraction(own.Get());
                f[a] = curves[a]->Evaluate(t, r);
            }
            const Vector3f dv = (axes[0] * f[0] + axes[1] * f[1] + axes[2] * f[2]) * dt[(i - first) & 3];
            ps.velocity[0][i] += dv.x;
            ps.velocity[1][i] += dv.y;
            ps.velocity[2][i] += dv.z;
        }
    }
}

void ForceModule::IntegrateNewParticles(const ParticleSystemReadOnlyState& settings, const ParticleSystemState& state,
    ParticleSystemParticles& ps) const
{
    const size_t count = ps.GetParticleCount();
    if (count == 0)
        return;
    const Matrix3x3f M = ModuleSpaceMatrix(settings.moveWithTransform == kSimulationSpaceWorld, inWorldSpace, state);
    const bool twoSegment = x.IsPolynomialValid() && y.IsPolynomialValid() && z.IsPolynomialValid();
    const MinMaxCurveIntegral integrals[3] = {{x, twoSegment, true}, {y, twoSegment, true}, {z, twoSegment, true}};
    for (size_t i = 0; i < count; ++i)
    {
        const float t = ps.agePercent[i] * 0.01f;
        const float lifetime = 1.0f / ps.invStartLifetime[i];
        Rand own(ps.randomSeed[i] + kForceRandomOffset);
        float once[3], twice[3];
        for (int a = 0; a < 3; ++a)
        {
            const float r = particles::Fraction(own.Get());
            once[a] = lifetime * integrals[a].Once(t, r);
            twice[a] = lifetime * lifetime * integrals[a].Twice(t, r);
        }
        for (int r = 0; r < 3; ++r)
        {
            ps.position[r][i] += M.Get(r, 0) * twice[0] + M.Get(r, 1) * twice[1] + M.Get(r, 2) * twice[2];
            ps.velocity[r][i] += M.Get(r, 0) * once[0] + M.Get(r, 1) * once[1] + M.Get(r, 2) * once[2];
        }
    }
}

void ForceModule::GetBoundsExtents(float box[6], const Matrix3x3f& forceToSimulation, float time) const
{
    const MinMaxCurve* curves[3] = {&x, &y, &z};
    float own[6];
    for (int a = 0; a < 3; ++a)
    {
        // Every path starts at its particle: the double integral at age 0 is 0.
        const Vector2f range = curves[a]->DoubleIntegratedRange();
        own[a] = time * time * std::min(range.x, 0.0f);
        own[3 + a] = time * time * std::max(range.y, 0.0f);
    }
    if (!inWorldSpace)
    {
        std::copy(own, own + 6, box);
        return;
    }
    // Each turned axis spans the sum of the ends its terms reach.
    for (int r = 0; r < 3; ++r)
    {
        box[r] = box[3 + r] = 0.0f;
        for (int c = 0; c < 3; ++c)
        {
            const float lo = forceToSimulation.Get(r, c) * own[c], hi = forceToSimulation.Get(r, c) * own[3 + c];
            box[r] += std::min(lo, hi);
            box[3 + r] += std::max(lo, hi);
        }
    }
}
