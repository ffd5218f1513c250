#pragma once
// The colour-by-speed kernels: each maps every particle's speed through the
// module's remap onto 0..1, picks a colour there in its own way and multiplies it
// into the colour buffer, four particles at a time. The module's colour step
// chooses one kernel by the gradient's mode and key modes.
#include <cstddef>

#include "Runtime/Math/Color.h"

class ParticleSystemParticles;
class MinMaxGradient;
struct GradientKeyTablePair;

// t = speed x scale + offset, then clamped to [0, 1].
struct SpeedRemap
{
    float scale;
    float offset;
};

// The max table's blended or stepped lookup at t.
void ColorBySpeedBlendKernel(const ParticleSystemParticles& particles, ColorRGBA32* colors,
    const GradientKeyTablePair& tables, SpeedRemap remap);
void ColorBySpeedFixedKernel(const ParticleSystemParticles& particles, ColorRGBA32* colors,
    const GradientKeyTablePair& tables, SpeedRemap remap);
// Both tables at t, each in its own gradient's key mode, then min to max by the
// particle's random value.
template<bool kMinFixed, bool kMaxFixed>
void ColorBySpeedTwoGradientKernel(const ParticleSystemParticles& particles, ColorRGBA32* colors,
    const GradientKeyTablePair& tables, SpeedRemap remap);
// The modes without a table: one colour, two colours by the random value, or the
// max gradient at the random value.
void ColorBySpeedColorKernel(const ParticleSystemParticles& particles, ColorRGBA32* colors,
    const MinMaxGradient& gradient, SpeedRemap remap);
