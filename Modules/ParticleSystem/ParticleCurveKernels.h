#pragma once
// How the particle kernels evaluate a MinMaxCurve four particles at a time: the
// curve's kind, picked once per call from its mode and polynomial flag, and one
// four-lane evaluation per kind, so a kernel's loop never tests a mode.
#include <cstdint>

#include "Modules/ParticleSystem/ParticleSystemCurves.h"
#include "Modules/ParticleSystem/Simd/Float4.h"

// In this order: kernel tables index by it.
enum CurveEvalKind : uint8_t
{
    kConstant,      // `scalar`
    kTwoConstants,  // `minScalar` to `scalar` by r
    kPolyCurve,     // the max curve's two-segment polynomial at t
    kPolyTwoCurves, // the min to the max polynomial by r
    kGenericCurves, // the key-frame curves, lane by lane
};
constexpr int kCurveEvalKindCount = 5;

constexpr bool KindUsesTime(CurveEvalKind k) { return k >= kPolyCurve; }
constexpr bool KindUsesRandom(CurveEvalKind k) { return k == kTwoConstants || k >= kPolyTwoCurves; }

// Whether the curves a polynomial kind reads exist.
inline bool HasCurvesFor(const MinMaxCurve& c, bool both)
{
    return c.GetMaxCurveBlock() != nullptr && (!both || c.GetMinCurveBlock() != nullptr);
}

// Mode 3, then mode 0, then the polynomial kinds when the flag is set and their
// curves exist; every other curve is read key by key.
inline CurveEvalKind CurveEvalKindOf(const MinMaxCurve& c)
{
    const uint16_t mode = c.GetMode();
    if (mode == kMinMaxCurveTwoConstants)
        return kTwoConstants;
    if (mode == kMinMaxCurveConstant)
        return kConstant;
    const bool two = mode == kMinMaxCurveTwoCurves;
    if (!c.IsPolynomialValid() || !HasCurvesFor(c, two))
        return kGenericCurves;
    return two ? kPolyTwoCurves : kPolyCurve;
}

SEDGE_PARTICLE_LANES_BEGIN
// Segment 1 where min(t, 0.99999) reaches the split, at t - split; else segment 0
// at t. The same operations as the one-time evaluation, so the same bits.
inline float4 EvaluatePolynomial4(const TwoSegmentPolynomialCurve& p, float4 t)
{
    const float4 split = float4::Splat(p.timeSplit);
    const uint4 second = Min(t, float4::Splat(0.99999f)) >= split;
    const PolynomialSegment& s0 = p.segments[0];
    const PolynomialSegment& s1 = p.segments[1];
    const float4 a = Select(second, float4::Splat(s1.x), float4::Splat(s0.x));
    const float4 b = Select(second, float4::Splat(s1.y), float4::Splat(s0.y));
    const float4 c = Select(second, float4::Splat(s1.z), float4::Splat(s0.z));
    const float4 d = Select(second, float4::Splat(s1.w), float4::Splat(s0.w));
    const float4 u = Select(second, t - split, t);
    return d + u * (c + u * (b + u * a));
}

// The key-frame kind, lane by lane: two curves in mode 2, else the max curve; a
// curve without the curve it would read keeps its own mode's value.
inline float4 EvaluateGenericCurves4(const MinMaxCurve& c, float4 t, float4 r)
{
    alignas(16) float out[4];
    for (int i = 0; i < 4; ++i)
    {
        const float ti = t.Lane(i), ri = r.Lane(i);
        // The curves keep their evaluation caches: they are not shared between calls that run together.
        CurveBlock* hi = c.maxCurve;
        CurveBlock* lo = c.minCurve;
        if (c.GetMode() == kMinMaxCurveTwoCurves && hi != nullptr && lo != nullptr)
        {
            const float m = lo->curve.Evaluate(ti) * c.scalar;
            const float M = hi->curve.Evaluate(ti) * c.scalar;
            out[i] = m + ri * (M - m);
        }
        else if (hi != nullptr)
            out[i] = hi->curve.Evaluate(ti) * c.scalar;
        else
            out[i] = c.Evaluate(ti, ri);
    }
    return float4::Load(out);
}

template<CurveEvalKind K>
inline float4 EvaluateCurve4(const MinMaxCurve& c, float4 t, float4 r)
{
    if constexpr (K == kConstant)
        return float4::Splat(c.scalar);
    else if constexpr (K == kTwoConstants)
        return float4::Splat(c.minScalar) + r * float4::Splat(c.scalar - c.minScalar);
    else if constexpr (K == kPolyCurve)
        return EvaluatePolynomial4(c.GetMaxCurveBlock()->polynomial, t);
    else if constexpr (K == kPolyTwoCurves)
    {
        const float4 lo = EvaluatePolynomial4(c.GetMinCurveBlock()->polynomial, t);
        return lo + r * (EvaluatePolynomial4(c.GetMaxCurveBlock()->polynomial, t) - lo);
    }
    else
        return EvaluateGenericCurves4(c, t, r);
}
SEDGE_PARTICLE_LANES_END
