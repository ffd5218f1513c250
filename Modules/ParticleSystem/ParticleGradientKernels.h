#pragma once
// Colour kernels of the particle modules: four lookups at once in a gradient's
// sampled table (blended or stepped), the blend of two tables per particle, and
// the two 8-bit channel operations every colour kernel ends with. The four-lane
// forms take four packed colours (red in the low byte) in the lanes of a uint4.
#include <cstdint>

#include "Modules/ParticleSystem/Simd/Float4.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Gradient.h"

// The tables of a two-gradient colour: the max gradient's first, then the min's.
struct GradientKeyTablePair
{
    OptimizedGradient max;
    OptimizedGradient min;
};

// Per channel a + (f8 x (b - a) + 128) / 256, rounded down: always between a and b.
ColorRGBA32 Lerp8(ColorRGBA32 a, ColorRGBA32 b, int f8);
// Per channel the product divided by 255, rounded.
ColorRGBA32 MultiplyColor8(ColorRGBA32 c, ColorRGBA32 g);

SEDGE_PARTICLE_LANES_BEGIN
namespace colour_lanes
{
template<int kShift>
inline uint4 Channel(uint4 c)
{
    return ShiftRight<kShift>(c) & uint4::Splat(0xFFu);
}

// One channel of Lerp8 in 32-bit lanes: the wrapped product shifted down differs
// from the signed one by a multiple of 2^24, which the final mask drops.
template<int kShift>
inline uint4 LerpChannel(uint4 a, uint4 b, uint4 f8)
{
    const uint4 ca = Channel<kShift>(a);
    const uint4 step = ShiftRight<8>(f8 * (Channel<kShift>(b) - ca) + uint4::Splat(128u));
    return ShiftLeft<kShift>((ca + step) & uint4::Splat(0xFFu));
}

template<int kShift>
inline uint4 MultiplyChannel(uint4 c, uint4 g)
{
    const uint4 v = Channel<kShift>(c) * Channel<kShift>(g) + uint4::Splat(128u);
    return ShiftLeft<kShift>(ShiftRight<8>(v + ShiftRight<8>(v)) & uint4::Splat(0xFFu));
}
} // namespace colour_lanes

inline uint4 Lerp8(uint4 a, uint4 b, uint4 f8)
{
    using namespace colour_lanes;
    return LerpChannel<0>(a, b, f8) | LerpChannel<8>(a, b, f8) | LerpChannel<16>(a, b, f8) | LerpChannel<24>(a, b, f8);
}

inline uint4 MultiplyColor8(uint4 c, uint4 g)
{
    using namespace colour_lanes;
    return MultiplyChannel<0>(c, g) | MultiplyChannel<8>(c, g) | MultiplyChannel<16>(c, g) | MultiplyChannel<24>(c, g);
}

inline int UsedTableTimes(const OptimizedGradient& table)
{
    return table.count < 0 ? 0 : (table.count > OptimizedGradient::kMaxTimes ? int(OptimizedGradient::kMaxTimes) : table.count);
}

// The first index from `from` at which some lane's time is at or before the table's, else `count`.
inline int FirstNeededTime(const OptimizedGradient& table, int from, int count, float4 t)
{
    for (int i = from; i < count; ++i)
        if (MoveMask(t <= float4::Splat(table.times[i])) != 0)
            return i;
    return count;
}

// Blended lookup: a lane takes each segment it walks over and settles at the
// first table time past its own. The walk starts at the group's earliest need.
inline uint4 Lookup4(const OptimizedGradient& table, float4 t)
{
    uint4 out = uint4::Splat(0xFFFFFFFFu);
    const int count = UsedTableTimes(table);
    if (count < 2)
        return out;
    uint4 unsettled = uint4::Splat(0xFFFFFFFFu);
    for (int i = FirstNeededTime(table, 1, count, t); i < count; ++i)
    {
        const float4 along = Clamp(t - float4::Splat(table.times[i - 1]), float4::Splat(0.0f), float4::Splat(1.0f));
        const uint4 f8 = TruncateToUInt(along * float4::Splat(table.invSpans[i]) * float4::Splat(255.0f));
        const uint4 c = Lerp8(uint4::Splat(table.colors[i - 1].GetUInt32()), uint4::Splat(table.colors[i].GetUInt32()), f8);
        out = Select(unsettled, c, out);
        unsettled = AndNot(unsettled, float4::Splat(table.times[i]) > t);
        if (MoveMask(unsettled) == 0)
            break;
    }
    return out;
}

// Stepped lookup: a lane takes the colour of the first key at or after its time.
// The table's times sit one key-time step below their keys, so a lane's time is
// lowered the same way before the compare: a time on a key gets that key.
inline uint4 Lookup4Fixed(const OptimizedGradient& table, float4 t)
{
    uint4 out = uint4::Splat(0xFFFFFFFFu);
    const int count = UsedTableTimes(table);
    const float4 lowered = t - float4::Splat(OptimizedGradient::kFixedModeTimeShift);
    uint4 unsettled = uint4::Splat(0xFFFFFFFFu);
    for (int k = FirstNeededTime(table, 0, count, lowered); k < count; ++k)
    {
        out = Select(unsettled, uint4::Splat(table.colors[k].GetUInt32()), out);
        unsettled = AndNot(unsettled, float4::Splat(table.times[k]) >= lowered);
        if (MoveMask(unsettled) == 0)
            break;
    }
    return out;
}

// Each table looked up by its own gradient's mode, then min to max by r.
inline uint4 EvaluateTwoGradients4(const GradientKeyTablePair& tables, bool maxFixed, bool minFixed, float4 t, float4 r)
{
    const uint4 maxColors = maxFixed ? Lookup4Fixed(tables.max, t) : Lookup4(tables.max, t);
    const uint4 minColors = minFixed ? Lookup4Fixed(tables.min, t) : Lookup4(tables.min, t);
    return Lerp8(minColors, maxColors, TruncateToUInt(r * float4::Splat(255.0f)));
}
SEDGE_PARTICLE_LANES_END
