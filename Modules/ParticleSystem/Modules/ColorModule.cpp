#include <algorithm>

#include "Modules/ParticleSystem/Modules/SettingsModules.h"
#include "Modules/ParticleSystem/ParticleGradientKernels.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"

#include <cmath>

namespace
{
// The module's random blend value per particle, the same in both paths.
constexpr uint32_t kColorRandomOffset = 0x591BC05Cu;
constexpr uint32_t kColorBySpeedRandomOffset = 0x40EB95E4u;

// The gradient's colour at each particle's time (timeOf), blended by the particle's
// random value where the mode asks for it, multiplied into `colors`; the gradients'
// tables are built once, and four particles are looked up together.
template<class TimeOf>
void MultiplyGradientColors(const MinMaxGradient& gradient, const ParticleSystemParticles& ps, uint32_t randomOffset,
    TimeOf timeOf, ColorRGBA32* colors)
{
    const size_t count = ps.GetParticleCount();
    const uint16_t mode = gradient.GetMode();
    OptimizedGradient tables[2];
    gradient.BuildEvaluationForm(tables);
    const bool maxFixed = gradient.maxGradient != nullptr && gradient.maxGradient->m_Mode != Gradient::kGradientModeBlend;
    const bool minFixed = gradient.minGradient != nullptr && gradient.minGradient->m_Mode != Gradient::kGradientModeBlend;
    const bool tableMode = (mode == kMinMaxGradientGradient && gradient.maxGradient != nullptr) ||
        (mode == kMinMaxGradientTwoGradients && gradient.maxGradient != nullptr && gradient.minGradient != nullptr);
    for (size_t first = 0; first < count; first += 4)
    {
        const size_t lanes = std::min<size_t>(4, count - first);
        float t[4] = {0, 0, 0, 0}, r[4] = {0, 0, 0, 0};
        for (size_t lane = 0; lane < lanes; ++lane)
        {
            t[lane] = timeOf(first + lane);
            r[lane] = ParticleRandomFraction(ps.randomSeed[first + lane] + randomOffset);
        }
        ColorRGBA32 g[4];
        if (tableMode && mode == kMinMaxGradientGradient)
            (maxFixed ? LookupOptimizedGradient4Fixed : LookupOptimizedGradient4)(tables[0], t, g);
        else if (tableMode)
            EvaluateTwoGradients4(tables, maxFixed, minFixed, t, r, g);
        else if (mode == kMinMaxGradientRandomColor && gradient.maxGradient != nullptr)
            Gradient::EvaluateFour(*gradient.maxGradient, r, g);
        else
            for (int lane = 0; lane < 4; ++lane)
                g[lane] = gradient.Evaluate(t[lane], r[lane]);
        for (size_t lane = 0; lane < lanes; ++lane)
            colors[first + lane] = MultiplyColor8(colors[first + lane], g[lane]);
    }
}
} // namespace

void ColorModule::Update(const ParticleSystemParticles& ps, ColorRGBA32* colors) const
{
    MultiplyGradientColors(gradient, ps, kColorRandomOffset, [&](size_t i) { return ps.agePercent[i] * 0.01f; }, colors);
}

void ColorBySpeedModule::Update(const ParticleSystemParticles& ps, ColorRGBA32* colors) const
{
    float scale, offset;
    RemapSpeedRange(range, scale, offset);
    MultiplyGradientColors(gradient, ps, kColorBySpeedRandomOffset, [&](size_t i) {
        float vv = 0.0f;
        for (int a = 0; a < 3; ++a)
        {
            const float v = ps.velocity[a][i] + ps.animatedVelocity[a][i];
            vv += v * v;
        }
        const float speed = vv > 0.0f ? std::sqrt(vv) : 0.0f;
        return std::clamp(speed * scale + offset, 0.0f, 1.0f);
    }, colors);
}

void ColorBySpeedModule::EvaluateSingle(const ParticleRecord& particle, ColorRGBA32& color) const
{
    float scale, offset;
    RemapSpeedRange(range, scale, offset);
    const Vector3f v(particle.velocity.x + particle.animatedVelocity.x, particle.velocity.y + particle.animatedVelocity.y,
        particle.velocity.z + particle.animatedVelocity.z);
    const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const float t = std::clamp(speed * scale + offset, 0.0f, 1.0f);
    const ColorRGBA32 k = gradient.Evaluate(t, ParticleRandomFraction(particle.randomSeed + kColorBySpeedRandomOffset));
    for (int c = 0; c < 4; ++c)
        color[c] = uint8_t((uint32_t(color[c]) * (uint32_t(k[c]) + 1u)) >> 8);
}

template<class TransferFunction>
void ColorBySpeedModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(gradient, "gradient");
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
        transfer.Transfer(range, "range");
    // Speeds are never negative (nor not a number).
    range.x = range.x > 0.0f ? range.x : 0.0f;
    range.y = range.y > 0.0f ? range.y : 0.0f;
}

INSTANTIATE_PARTICLE_TRANSFER(ColorBySpeedModule)

void ColorModule::EvaluateForParticle(const ParticleRecord& particle, ColorRGBA32& color) const
{
    const float t = particle.startLifetime != 0.0f
        ? (particle.startLifetime - particle.remainingLifetime) / particle.startLifetime
        : 0.0f;
    const ColorRGBA32 g = gradient.Evaluate(t, ParticleRandomFraction(particle.randomSeed + kColorRandomOffset));
    for (int c = 0; c < 4; ++c)
        color[c] = uint8_t((uint32_t(color[c]) * (uint32_t(g[c]) + 1u)) >> 8);
}

template<class TransferFunction>
void ColorModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(gradient, "gradient");
}

INSTANTIATE_PARTICLE_TRANSFER(ColorModule)
