/*
 * Tints particle colours by gradients, one looked up by age and the other by speed. Each lookup
 * has a path over a whole particle array and a path for one ParticleRecord, and both multiply the
 * result into the colour passed in, so earlier tints are kept. The array paths sort out the
 * gradient mode first and build key tables for the modes that use them, while the single paths
 * call the gradient's own Evaluate. A particle's blend value is derived from its seed and a
 * per-module offset, so nothing has to be stored between calls.
 */
#include <algorithm>

#include "Modules/ParticleSystem/Modules/SettingsModules.h"
#include "Modules/ParticleSystem/ColorBySpeedKernels.h"
#include "Modules/ParticleSystem/ParticleGradientKernels.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"

#include <cmath>

namespace
{
// The module's random blend value per particle, the same in both paths.
constexpr uint32_t kColorRandomOffset = 0x591BC05Cu;
// Differs from the offset above, so one particle seed gives the two modules separate blend values.
constexpr uint32_t kColorBySpeedRandomOffset = 0x40EB95E4u;

// A null gradient counts as not fixed, so this can be asked before the pointer is checked.
bool IsFixed(const Gradient* g)
{
    return g != nullptr && g->m_Mode != Gradient::kGradientModeBlend;
}

// The gradient's colour at each particle's age, blended by the particle's random
// value where the mode asks for it, multiplied into `colors`; the gradients'
// tables are built once, and four particles are looked up together.
void MultiplyGradientColors(const MinMaxGradient& gradient, const ParticleSystemParticles& ps, ColorRGBA32* colors)
{
    using namespace particles;
    const size_t count = ps.GetParticleCount();
    const uint16_t mode = gradient.GetMode();
    GradientKeyTablePair tables;
    gradient.BuildEvaluationForm(tables);
    const bool maxFixed = IsFixed(gradient.maxGradient);
    const bool minFixed = IsFixed(gradient.minGradient);
    // A mode whose gradients are missing is not a table mode; it ends at gradient.Evaluate below.
    const bool tableMode = (mode == kMinMaxGradientGradient && gradient.maxGradient != nullptr) ||
        (mode == kMinMaxGradientTwoGradients && gradient.maxGradient != nullptr && gradient.minGradient != nullptr);
    for (size_t first = 0; first < count; first += 4)
    {
        // With 10 particles the last group starts at 8 and has 2 lanes; the other two keep zero
        // inputs and their results are dropped.
        const size_t lanes = std::min<size_t>(4, count - first);
        alignas(16) float t[4] = {0, 0, 0, 0}, r[4] = {0, 0, 0, 0};
        for (size_t lane = 0; lane < lanes; ++lane)
        {
            // An agePercent of 25 becomes the gradient position 0.25.
            t[lane] = ps.agePercent[first + lane] * 0.01f;
            r[lane] = ParticleSeededRandom(ps.randomSeed[first + lane] + kColorRandomOffset);
        }
        alignas(16) uint32_t packed[4];
        ColorRGBA32 g[4];
        if (tableMode && mode == kMinMaxGradientGradient)
            (maxFixed ? Lookup4Fixed(tables.max, float4::Load(t)) : Lookup4(tables.max, float4::Load(t))).Store(packed);
        else if (tableMode)
            EvaluateTwoGradients4(tables, maxFixed, minFixed, float4::Load(t), float4::Load(r)).Store(packed);
        // Random colour mode passes r, not t, as the position, so age has no influence on the
        // colour picked.
        if (tableMode)
            for (int lane = 0; lane < 4; ++lane)
                g[lane] = ColorRGBA32(packed[lane]);
        else if (mode == kMinMaxGradientRandomColor && gradient.maxGradient != nullptr)
            Gradient::Evaluate4PackedByMode(*gradient.maxGradient, r, g);
        else
            for (int lane = 0; lane < 4; ++lane)
                g[lane] = gradient.Evaluate(t[lane], r[lane]);
        // Stops at lanes, not 4, so the last group doesn't write past the end of colors.
        for (size_t lane = 0; lane < lanes; ++lane)
            colors[first + lane] = MultiplyColor8(colors[first + lane], g[lane]);
    }
}
} // namespace

void ColorModule::Update(const ParticleSystemParticles& ps, ColorRGBA32* colors) const
{
    MultiplyGradientColors(gradient, ps, colors);
}

void ColorBySpeedModule::ApplyColors(const ParticleSystemParticles& ps, ColorRGBA32* colors) const
{
    SpeedRemap remap;
    SpeedRangeToScaleOffset(range, remap.scale, remap.offset);
    const uint16_t mode = gradient.GetMode();
    const Gradient* maxG = gradient.maxGradient;
    const Gradient* minG = gradient.minGradient;
    GradientKeyTablePair tables;
    // The gradient pointers are tested along with the mode, so the table kernels run only with the
    // gradients they need; everything else goes to the last branch.
    if (mode == kMinMaxGradientGradient && maxG != nullptr)
    {
        gradient.BuildEvaluationForm(tables);
        (IsFixed(maxG) ? ColorBySpeedFixedKernel : ColorBySpeedBlendKernel)(ps, colors, tables, remap);
    }
    else if (mode == kMinMaxGradientTwoGradients && maxG != nullptr && minG != nullptr)
    {
        gradient.BuildEvaluationForm(tables);
        // The first template flag is for the minimum gradient and the second for the maximum, the
        // reverse of the argument order of EvaluateTwoGradients4.
        if (IsFixed(minG))
            (IsFixed(maxG) ? ColorBySpeedTwoGradientKernel<true, true> : ColorBySpeedTwoGradientKernel<true, false>)(ps,
                colors, tables, remap);
        else
            (IsFixed(maxG) ? ColorBySpeedTwoGradientKernel<false, true> : ColorBySpeedTwoGradientKernel<false, false>)(ps,
                colors, tables, remap);
    }
    else
        ColorBySpeedColorKernel(ps, colors, gradient, remap);
}

void ColorBySpeedModule::EvaluateSingle(const ParticleRecord& particle, ColorRGBA32& color) const
{
    float scale, offset;
    SpeedRangeToScaleOffset(range, scale, offset);
    // Speed is the length of both velocities summed, so opposite ones cancel out.
    const Vector3f v(particle.velocity.x + particle.animatedVelocity.x, particle.velocity.y + particle.animatedVelocity.y,
        particle.velocity.z + particle.animatedVelocity.z);
    const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const float t = std::clamp(speed * scale + offset, 0.0f, 1.0f);
    const ColorRGBA32 k = gradient.Evaluate(t, ParticleSeededRandom(particle.randomSeed + kColorBySpeedRandomOffset));
    // Adding 1 lets a shift replace the division by 255: 200 times 255 gives 200 * 256 >> 8 = 200,
    // times 128 gives 100, and times 0 gives 0.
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
    // A comparison with not-a-number is false, so such a value becomes 0; std::max(range.y, 0.0f)
    // would keep it.
    range.y = range.y > 0.0f ? range.y : 0.0f;
}

INSTANTIATE_PARTICLE_TRANSFER(ColorBySpeedModule)

void ColorModule::EvaluateForParticle(const ParticleRecord& particle, ColorRGBA32& color) const
{
    // With a start lifetime of 4 and 1 remaining, t is 0.75; a zero lifetime would divide by zero,
    // so it reads the gradient's start.
    const float t = particle.startLifetime != 0.0f
        ? (particle.startLifetime - particle.remainingLifetime) / particle.startLifetime
        : 0.0f;
    const ColorRGBA32 g = gradient.Evaluate(t, ParticleSeededRandom(particle.randomSeed + kColorRandomOffset));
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
