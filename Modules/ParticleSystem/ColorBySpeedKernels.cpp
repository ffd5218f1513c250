/*
 * Tints particle colours by speed, four particles at a time. One shared loop sums the velocities,
 * remaps the speed to t, draws a seeded random value per particle and multiplies whatever colour a
 * callback returns into the buffer. The kernels differ in that callback alone: a table lookup at
 * t, two tables mixed by the random value, or a scalar evaluation of the gradient itself.
 */
#include "Modules/ParticleSystem/ColorBySpeedKernels.h"

#include <algorithm>
#include <cstring>

#include "Modules/ParticleSystem/ParticleGradientKernels.h"
#include "Modules/ParticleSystem/ParticleSystemCurves.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"

using namespace particles;

namespace
{
constexpr uint32_t kColorBySpeedRandomOffset = 0x40EB95E4u;

// The arrays are padded to whole groups of four, so the last group's loads stay
// inside them; the colour buffer may end with the last particle.
template<class Colour>
void ForEachGroup(const ParticleSystemParticles& ps, ColorRGBA32* colors, SpeedRemap remap, Colour colour)
{
    const size_t count = ps.GetParticleCount();
    const float4 scale = float4::Splat(remap.scale), offset = float4::Splat(remap.offset);
    for (size_t i = 0; i < count; i += 4)
    {
        float4 vv = float4::Splat(0.0f);
        for (int a = 0; a < 3; ++a)
        {
            const float4 v = float4::Load(ps.velocity[a].data() + i) + float4::Load(ps.animatedVelocity[a].data() + i);
            vv = vv + v * v;
        }
        const float4 zero = float4::Splat(0.0f);
        const float4 speed = Select(vv > zero, Sqrt(vv), zero);
        // With scale 0.1 and offset -0.2, a speed of 7 gives t = 0.5, while a speed of 1 gives
        // -0.1 and is clamped to 0.
        const float4 t = Clamp(speed * scale + offset, zero, float4::Splat(1.0f));
        const uint4 seeds = uint4::Load(ps.randomSeed.data() + i);
        // The draw depends on the particle's seed alone, so a particle keeps the same random value
        // from one call to the next.
        const float4 r = ParticleSeededRandom(seeds + uint4::Splat(kColorBySpeedRandomOffset));
        // With 6 particles the second group has 2 lanes: 8 bytes are copied in and out, and the
        // two spare lanes stay in the local buffer.
        const size_t lanes = std::min<size_t>(4, count - i);
        alignas(16) uint32_t buffer[4] = {0, 0, 0, 0};
        std::memcpy(buffer, colors + i, lanes * sizeof(uint32_t));
        MultiplyColor8(uint4::Load(buffer), colour(t, r)).Store(buffer);
        std::memcpy(colors + i, buffer, lanes * sizeof(uint32_t));
    }
}
} // namespace

void ColorBySpeedBlendKernel(const ParticleSystemParticles& ps, ColorRGBA32* colors, const GradientKeyTablePair& tables,
    SpeedRemap remap)
{
    ForEachGroup(ps, colors, remap, [&](float4 t, float4) { return Lookup4(tables.max, t); });
}

void ColorBySpeedFixedKernel(const ParticleSystemParticles& ps, ColorRGBA32* colors, const GradientKeyTablePair& tables,
    SpeedRemap remap)
{
    ForEachGroup(ps, colors, remap, [&](float4 t, float4) { return Lookup4Fixed(tables.max, t); });
}

template<bool kMinFixed, bool kMaxFixed>
void ColorBySpeedTwoGradientKernel(const ParticleSystemParticles& ps, ColorRGBA32* colors,
    const GradientKeyTablePair& tables, SpeedRemap remap)
{
    // The template takes the min flag first, but this call passes the max flag first; both are
    // bools, so a swap would compile unnoticed.
    ForEachGroup(ps, colors, remap, [&](float4 t, float4 r) { return EvaluateTwoGradients4(tables, kMaxFixed, kMinFixed, t, r); });
}

// The template's body is visible only here, so each combination of flags that other files call
// must be instantiated here.
template void ColorBySpeedTwoGradientKernel<false, false>(const ParticleSystemParticles&, ColorRGBA32*,
    const GradientKeyTablePair&, SpeedRemap);
template void ColorBySpeedTwoGradientKernel<false, true>(const ParticleSystemParticles&, ColorRGBA32*,
    const GradientKeyTablePair&, SpeedRemap);
template void ColorBySpeedTwoGradientKernel<true, false>(const ParticleSystemParticles&, ColorRGBA32*,
    const GradientKeyTablePair&, SpeedRemap);
template void ColorBySpeedTwoGradientKernel<true, true>(const ParticleSystemParticles&, ColorRGBA32*,
    const GradientKeyTablePair&, SpeedRemap);

void ColorBySpeedColorKernel(const ParticleSystemParticles& ps, ColorRGBA32* colors, const MinMaxGradient& gradient,
    SpeedRemap remap)
{
    // A random-colour gradient without a max gradient falls through to the general Evaluate path
    // instead of being dereferenced.
    const bool randomColour = gradient.GetMode() == kMinMaxGradientRandomColor && gradient.maxGradient != nullptr;
    ForEachGroup(ps, colors, remap, [&](float4 t, float4 r) {
        alignas(16) float times[4], draws[4];
        alignas(16) uint32_t out[4];
        t.Store(times);
        r.Store(draws);
        ColorRGBA32 c[4];
        if (randomColour)
            Gradient::Evaluate4PackedByMode(*gradient.maxGradient, draws, c);
        else
            for (int lane = 0; lane < 4; ++lane)
                c[lane] = gradient.Evaluate(times[lane], draws[lane]);
        for (int lane = 0; lane < 4; ++lane)
            out[lane] = c[lane].GetUInt32();
        return uint4::Load(out);
    });
}
