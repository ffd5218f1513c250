/*
 * Samples a colour gradient at one time or at four times at once, and bakes it into a small lookup
 * table. Colour and alpha are two separate tracks: each is evaluated with its own key times and
 * count, and writes only its own channels over a result that starts as opaque white. The single
 * and four-lane paths share the same search and blend formula. The table builder merges the key
 * times of both tracks, sorts them, and samples the gradient there through the four-lane path.
 */
#include "Runtime/Math/Gradient.h"

#include <algorithm>
#include <cstring>
#include <xmmintrin.h>

Gradient::Gradient()
    : m_NumColorKeys(2), m_NumAlphaKeys(2), m_Mode(kGradientModeBlend)
{
    for (int i = 0; i < kMaxKeys; ++i)
    {
        m_Keys[i] = i < 2 ? ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f) : ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);
        m_ColorTimes[i] = m_AlphaTimes[i] = 0;
    }
    m_ColorTimes[1] = m_AlphaTimes[1] = kMaxKeyTime;
}

void Gradient::ValidateColorKeys()
{
    if (m_NumColorKeys >= 2)
        return;
    m_NumColorKeys = 2;
    // Only rgb is copied: the alpha of key 1 belongs to the alpha track, which has its own count
    // and may be valid.
    m_Keys[1].r = m_Keys[0].r;
    m_Keys[1].g = m_Keys[0].g;
    m_Keys[1].b = m_Keys[0].b;
    m_ColorTimes[0] = 0;
    m_ColorTimes[1] = kMaxKeyTime;
}

void Gradient::ValidateAlphaKeys()
{
    if (m_NumAlphaKeys >= 2)
        return;
    m_NumAlphaKeys = 2;
    m_Keys[1].a = m_Keys[0].a;
    m_AlphaTimes[0] = 0;
    m_AlphaTimes[1] = kMaxKeyTime;
}

bool Gradient::Equals(const Gradient& a, const Gradient& b)
{
    if (a.m_Mode != b.m_Mode || a.m_NumColorKeys != b.m_NumColorKeys || a.m_NumAlphaKeys != b.m_NumAlphaKeys)
        return false;
    // Counts come from files; never compare beyond the arrays.
    const int colorCount = std::min<int>(a.m_NumColorKeys, kMaxKeys);
    const int alphaCount = std::min<int>(a.m_NumAlphaKeys, kMaxKeys);
    // Times are compared only up to the counts, so leftovers in unused time slots don't matter.
    if (std::memcmp(a.m_ColorTimes, b.m_ColorTimes, colorCount * sizeof(uint16_t)) != 0)
        return false;
    if (std::memcmp(a.m_AlphaTimes, b.m_AlphaTimes, alphaCount * sizeof(uint16_t)) != 0)
        return false;
    const int keyCount = std::max(colorCount, alphaCount);
    // Keys are compared bytewise, so 0.0 and -0.0 differ. Whole keys are compared up to the larger
    // count: with 2 colour and 5 alpha keys, the rgb of keys 2 to 4 takes part too.
    return std::memcmp(a.m_Keys, b.m_Keys, keyCount * sizeof(ColorRGBAf)) == 0;
}

namespace
{
// Blend: linear between the keys around T (T clamped to the key range). Fixed: the
// first key at or after T. Channels of a part with fewer than two keys stay 1.
template<int kFirstChannel, int kChannelCount>
void EvaluatePart(const Gradient& g, const uint16_t* keyTimes, int keyCount, float T, float* out)
{
    if (keyCount < 2)
        return;
    keyCount = std::min(keyCount, (int)Gradient::kMaxKeys);
    T = clamp(T, (float)keyTimes[0], (float)keyTimes[keyCount - 1]);
    if (g.m_Mode != Gradient::kGradientModeBlend)
    {
        int i = 0;
        // Stopping at keyCount - 1 keeps the index valid even for a NaN time, which fails each
        // comparison and so ends at the last key. With keys at 0, 32768 and 65535, T = 16384 stops
        // at key 1.
        while (i < keyCount - 1 && !(T <= (float)keyTimes[i]))
            ++i;
        for (int c = 0; c < kChannelCount; ++c)
            out[kFirstChannel + c] = g.m_Keys[i][kFirstChannel + c];
        return;
    }
    // Starts at 1 because the segment is read from keys i - 1 and i.
    int i = 1;
    while (i < keyCount - 1 && !(T <= (float)keyTimes[i]))
        ++i;
    float t0 = (float)keyTimes[i - 1];
    float t1 = (float)keyTimes[i];
    // The floor on the span avoids 0/0 when two keys share a time; distinct key times are at least
    // 1 apart, so it leaves them alone. Keys at 0 and 65535 with time 0.25 give T = 16383.75 and f
    // = 0.25.
    float f = std::min((T - t0) / std::max(t1 - t0, 0.000001f), 1.0f);
    for (int c = 0; c < kChannelCount; ++c)
    {
        float a = g.m_Keys[i - 1][kFirstChannel + c];
        float b = g.m_Keys[i][kFirstChannel + c];
        out[kFirstChannel + c] = a + f * (b - a);
    }
}

// Reciprocal from the hardware estimate refined by two Newton steps.
inline float RcpNewton(float v)
{
    // Each step roughly squares the relative error of the estimate. v must not be 0, since
    // infinity times 0 would turn the result into NaN; the caller passes at least 1e-6.
    float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(v)));
    r = r * (2.0f - v * r);
    r = r * (2.0f - v * r);
    return r;
}
}

ColorRGBAf Gradient::Evaluate(float time) const
{
    float c[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Brings the time into key-time units without rounding, so times between two 16-bit steps
    // still blend smoothly.
    float T = time * 65535.0f;
    EvaluatePart<0, 3>(*this, m_ColorTimes, m_NumColorKeys, T, c);
    EvaluatePart<3, 1>(*this, m_AlphaTimes, m_NumAlphaKeys, T, c);
    return ColorRGBAf(c[0], c[1], c[2], c[3]);
}

ColorRGBA32 Gradient::EvaluateColor32(float time) const
{
    return ColorRGBA32(Evaluate(time));
}

namespace
{
// One part (colour or alpha) of four lanes at once. The walk starts at the first
// key some lane needs and goes on while a lane is unsettled; a lane settles at
// the first key at or after its time. Blend walks segments from key 1 and
// interpolates; fixed walks keys from 0 and takes each key it passes.
template<bool kFixed, int kFirstChannel, int kChannelCount>
void Evaluate4Part(const Gradient& g, const uint16_t* keyTimes, int keyCount, const float times[4], ColorRGBAf out[4])
{
    if (keyCount < 2)
        return;
    keyCount = std::min(keyCount, (int)Gradient::kMaxKeys);
    float T[4];
    for (int lane = 0; lane < 4; ++lane)
        T[lane] = clamp(times[lane] * 65535.0f, (float)keyTimes[0], (float)keyTimes[keyCount - 1]);
    const int from = kFixed ? 0 : 1;
    int s = from;
    // Skips the keys that lie before all four times. No lane could have settled on them, so the
    // result is the same as walking from the start.
    while (s < keyCount && !(T[0] <= keyTimes[s] || T[1] <= keyTimes[s] || T[2] <= keyTimes[s] || T[3] <= keyTimes[s]))
        ++s;
    bool settled[4] = {false, false, false, false};
    for (int i = s; i < keyCount; ++i)
    {
        const float t1 = (float)keyTimes[i];
        bool all = true;
        for (int lane = 0; lane < 4; ++lane)
        {
            if (settled[lane])
                continue;
            // Relies on r, g, b and a being consecutive floats.
            float* c = &out[lane].r + kFirstChannel;
            if (kFixed)
            {
                for (int k = 0; k < kChannelCount; ++k)
                    c[k] = (&g.m_Keys[i].r)[kFirstChannel + k];
            }
            else
            {
                const float t0 = (float)keyTimes[i - 1];
                // The cap at 1 matters for lanes still unsettled: they hold key i for now and are
                // overwritten in the next segment. With keys at 0, 32768 and 65535, a lane at time
                // 0.9 first gets key 1, then blends at about 0.8 between keys 1 and 2.
                const float f = std::min((T[lane] - t0) / std::max(t1 - t0, 0.000001f), 1.0f);
                for (int k = 0; k < kChannelCount; ++k)
                {
                    const float a = (&g.m_Keys[i - 1].r)[kFirstChannel + k];
                    const float b = (&g.m_Keys[i].r)[kFirstChannel + k];
                    c[k] = a + f * (b - a);
                }
            }
            settled[lane] = t1 >= T[lane];
            all &= settled[lane];
        }
        if (all)
            break;
    }
}

template<bool kFixed>
void Evaluate4Keys(const Gradient& g, const float times[4], ColorRGBAf out[4])
{
    // The parts skip a track with fewer than two keys, so these ones are its final value. The
    // output is written before the times are read, so the two arrays must not overlap.
    for (int lane = 0; lane < 4; ++lane)
        out[lane] = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    Evaluate4Part<kFixed, 0, 3>(g, g.m_ColorTimes, g.m_NumColorKeys, times, out);
    Evaluate4Part<kFixed, 3, 1>(g, g.m_AlphaTimes, g.m_NumAlphaKeys, times, out);
}

void Pack4(const ColorRGBAf in[4], ColorRGBA32 out[4])
{
    for (int lane = 0; lane < 4; ++lane)
        out[lane] = ColorRGBA32(in[lane]);
}
} // namespace

void Gradient::Evaluate4(const Gradient& gradient, const float times[4], ColorRGBAf out[4])
{
    // Blends whatever m_Mode says; the ByMode variants are the ones that look at it.
    Evaluate4Keys<false>(gradient, times, out);
}

void Gradient::Evaluate4Fixed(const Gradient& gradient, const float times[4], ColorRGBAf out[4])
{
    Evaluate4Keys<true>(gradient, times, out);
}

void Gradient::Evaluate4ByMode(const Gradient& gradient, const float times[4], ColorRGBAf out[4])
{
    (gradient.m_Mode != kGradientModeBlend ? Evaluate4Fixed : Evaluate4)(gradient, times, out);
}

void Gradient::Evaluate4Packed(const Gradient& gradient, const float times[4], ColorRGBA32 out[4])
{
    ColorRGBAf c[4];
    Evaluate4(gradient, times, c);
    Pack4(c, out);
}

void Gradient::Evaluate4FixedPacked(const Gradient& gradient, const float times[4], ColorRGBA32 out[4])
{
    ColorRGBAf c[4];
    Evaluate4Fixed(gradient, times, c);
    Pack4(c, out);
}

void Gradient::Evaluate4PackedByMode(const Gradient& gradient, const float times[4], ColorRGBA32 out[4])
{
    (gradient.m_Mode != kGradientModeBlend ? Evaluate4FixedPacked : Evaluate4Packed)(gradient, times, out);
}

void Gradient::InitializeOptimized(const Gradient& gradient, OptimizedGradient& out)
{
    const int kMax = OptimizedGradient::kMaxTimes;
    const int colorCount = std::min<int>(gradient.m_NumColorKeys, kMaxKeys);
    const int alphaCount = std::min<int>(gradient.m_NumAlphaKeys, kMaxKeys);
    // Large enough without a check: at most 8 colour and 8 alpha times go in.
    float times[kMax];
    int count = 0;
    // Colour times go through the reciprocal, alpha times through a division; the
    // two can differ in the last bit, and both are kept then.
    const float kInvMaxTime = OptimizedGradient::kFixedModeTimeShift;
    for (int i = 0; i < colorCount; ++i)
        times[count++] = gradient.m_ColorTimes[i] * kInvMaxTime;
    for (int i = 0; i < alphaCount; ++i)
        times[count++] = gradient.m_AlphaTimes[i] / 65535.0f;

    for (int i = 0; i < count; ++i)
    {
        for (int j = i + 1; j < count;)
        {
            // The last entry fills the gap, so j stays put to test it next. This loses the order,
            // which the sort below restores.
            if (times[j] == times[i])
                times[j] = times[--count];
            else
                ++j;
        }
    }

    // Done before sampling, so colours are taken one step below each key. A key at 32768 is
    // sampled near 32767, which still selects it when no key lies in between, and rounding can't
    // push the sample past the key.
    if (gradient.m_Mode == kGradientModeFixed)
        for (int i = 0; i < count; ++i)
            times[i] -= kInvMaxTime;

    // Insertion sort by neighbour swaps, stepping back after each swap; the i > 0 test covers
    // stepping back to the first entry.
    for (int i = 1; i < count;)
    {
        if (i > 0 && times[i] < times[i - 1])
        {
            std::swap(times[i], times[i - 1]);
            --i;
        }
        else
            ++i;
    }

    // The table must end at time 1. The entry is added even if 1 is already there: a default
    // gradient gives 0, 1, 1 and a count of 3. A full table gives up its last time instead.
    if (count < kMax)
        times[count++] = 1.0f;
    else
        times[kMax - 1] = 1.0f;
    for (int i = count; i < kMax; ++i)
        times[i] = 1.0f;

    // Rounds up to whole groups of four, so 5 becomes 8. kMax is a multiple of 4, so the last
    // group stays inside the arrays; colours past it remain zero.
    const int padded = (count + 3) & ~3;
    for (int i = 0; i < kMax; ++i)
    {
        out.times[i] = times[i];
        out.colors[i] = ColorRGBA32(0, 0, 0, 0);
    }
    for (int i = 0; i < padded; i += 4)
        Evaluate4PackedByMode(gradient, out.times + i, out.colors + i);
    out.invSpans[0] = 0.0f;
    for (int i = 1; i < kMax; ++i)
        out.invSpans[i] = RcpNewton(std::max(out.times[i] - out.times[i - 1], 1e-6f));
    out.count = count;
}
