#include "Modules/ParticleSystem/ParticleGradientKernels.h"

#include <algorithm>

ColorRGBA32 Lerp8(ColorRGBA32 a, ColorRGBA32 b, int f8)
{
    ColorRGBA32 out;
    for (int c = 0; c < 4; ++c)
        out[c] = uint8_t(int(a[c]) + ((f8 * (int(b[c]) - int(a[c])) + 128) >> 8));
    return out;
}

ColorRGBA32 MultiplyColor8(ColorRGBA32 c, ColorRGBA32 g)
{
    ColorRGBA32 out;
    for (int k = 0; k < 4; ++k)
    {
        const uint32_t v = uint32_t(c[k]) * uint32_t(g[k]) + 128u;
        out[k] = uint8_t((v + (v >> 8)) >> 8);
    }
    return out;
}

namespace
{
const ColorRGBA32 kWhite(255, 255, 255, 255);

int UsedTimes(const OptimizedGradient& table)
{
    return std::clamp<int>(table.count, 0, OptimizedGradient::kMaxTimes);
}

// The first index from `from` at which some lane's time is at or before the table's, else `count`.
int FirstNeeded(const OptimizedGradient& table, int from, int count, const float t[4])
{
    for (int i = from; i < count; ++i)
        for (int lane = 0; lane < 4; ++lane)
            if (t[lane] <= table.times[i])
                return i;
    return count;
}
} // namespace

void LookupOptimizedGradient4(const OptimizedGradient& table, const float t[4], ColorRGBA32 out[4])
{
    bool settled[4] = {false, false, false, false};
    for (int lane = 0; lane < 4; ++lane)
        out[lane] = kWhite;
    const int count = UsedTimes(table);
    if (count < 2)
        return;
    for (int i = FirstNeeded(table, 1, count, t); i < count; ++i)
    {
        bool all = true;
        for (int lane = 0; lane < 4; ++lane)
        {
            if (settled[lane])
                continue;
            const float along = std::clamp(t[lane] - table.times[i - 1], 0.0f, 1.0f);
            out[lane] = Lerp8(table.colors[i - 1], table.colors[i], int(along * table.invDeltaTimes[i] * 255.0f));
            settled[lane] = table.times[i] > t[lane];
            all &= settled[lane];
        }
        if (all)
            break;
    }
}

void LookupOptimizedGradient4Fixed(const OptimizedGradient& table, const float t[4], ColorRGBA32 out[4])
{
    bool settled[4] = {false, false, false, false};
    for (int lane = 0; lane < 4; ++lane)
        out[lane] = kWhite;
    const int count = UsedTimes(table);
    for (int k = FirstNeeded(table, 0, count, t); k < count; ++k)
    {
        bool all = true;
        for (int lane = 0; lane < 4; ++lane)
        {
            if (settled[lane])
                continue;
            out[lane] = table.colors[k];
            settled[lane] = table.times[k] > t[lane];
            all &= settled[lane];
        }
        if (all)
            break;
    }
}

void EvaluateTwoGradients4(const OptimizedGradient tables[2], bool maxFixed, bool minFixed, const float t[4],
    const float r[4], ColorRGBA32 out[4])
{
    ColorRGBA32 maxColors[4], minColors[4];
    (maxFixed ? LookupOptimizedGradient4Fixed : LookupOptimizedGradient4)(tables[0], t, maxColors);
    (minFixed ? LookupOptimizedGradient4Fixed : LookupOptimizedGradient4)(tables[1], t, minColors);
    for (int lane = 0; lane < 4; ++lane)
        out[lane] = Lerp8(minColors[lane], maxColors[lane], int(r[lane] * 255.0f));
}
