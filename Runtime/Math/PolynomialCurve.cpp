/*
 * Turns animation curves into cubic segments whose first or second integral can be evaluated in
 * closed form. A build call comes first and leaves raw coefficients; then either Integrate or
 * DoubleIntegrate runs once, because both overwrite those coefficients in place. After that only
 * the evaluation and min/max methods of the same integration order give meaningful results. The
 * two-segment form splits time at one point, while the general form looks up a segment and adds
 * the totals cached for its start.
 */
#include "Runtime/Math/PolynomialCurve.h"

#include <algorithm>
#include <cmath>

namespace
{
// One factor of u is left out: the integral of c0*u^3 + c1*u^2 + c2*u + c3 is u * (c0/4*u^3 +
// c1/3*u^2 + c2/2*u + c3). Evaluators must multiply by u themselves, which lets the result still
// fit four coefficients.
const Vector4f kIntegrateScale(1.0f / 4.0f, 1.0f / 3.0f, 1.0f / 2.0f, 1.0f);
// Same idea with u * u left out: a constant 2 becomes w = 1, and the evaluator's u * u * 1 is the
// double integral of 2.
const Vector4f kDoubleIntegrateScale(1.0f / 20.0f, 1.0f / 12.0f, 1.0f / 6.0f, 1.0f / 2.0f);

inline float Poly(const PolynomialSegment& s, float u)
{
    return ((s.x * u + s.y) * u + s.z) * u + s.w;
}

// The coefficients come out in the order Poly expects, highest power first, with time measured
// from the left key.
PolynomialSegment SegmentCoefficients(const AnimationCurve& curve, int lhs, int rhs)
{
    AnimationCurve::Cache cache;
    curve.CalculateCacheData(cache, lhs, rhs, 0.0f);
    return PolynomialSegment(cache.coeff[0], cache.coeff[1], cache.coeff[2], cache.coeff[3]);
}

inline PolynomialSegment Constant(float v) { return PolynomialSegment(0.0f, 0.0f, 0.0f, v); }

// Candidates for the extremes of an integrated segment over [start, end): the roots
// of its derivative (the raw cubic) and the value at end.
template<class Eval>
void ExpandIntegratedSegment(Vector2f& range, const PolynomialSegment& integrated, float start, float end, Eval eval)
{
    float roots[3];
    // The factors 4, 3 and 2 undo kIntegrateScale and recover the raw cubic, so the segment must
    // have been integrated exactly once.
    int count = SolveCubic(4.0f * integrated.x, 3.0f * integrated.y, 2.0f * integrated.z, integrated.w, roots);
    for (int i = 0; i < count; ++i)
    {
        // Roots are relative to the segment's start, while eval takes curve time. Roots outside
        // the segment belong to the cubic's extension and are dropped; a root at end is covered by
        // the evaluation below.
        float t = start + roots[i];
        if (start <= t && t < end)
        {
            float v = eval(t);
            range.x = std::min(range.x, v);
            range.y = std::max(range.y, v);
        }
    }
    float v = eval(end);
    range.x = std::min(range.x, v);
    range.y = std::max(range.y, v);
}

template<class Curve>
Vector2f SampledMinMaxDoubleIntegrated(const Curve& curve)
{
    // Starting at (0, 0) accounts for time 0, where the double integral is 0 and no sample is
    // taken.
    Vector2f range(0.0f, 0.0f);
    for (int i = 0; i < 20; i += 4)
    {
        Vector4f t((i + 1) * 0.05f, (i + 2) * 0.05f, (i + 3) * 0.05f, (i + 4) * 0.05f);
        range = ExpandMinMax(range, curve.EvaluateDoubleIntegrated(t));
    }
    return range;
}
}

Vector2f ExpandMinMax(const Vector2f& range, const Vector4f& v)
{
    return Vector2f(std::min(range.x, std::min(std::min(v.x, v.y), std::min(v.z, v.w))),
        std::max(range.y, std::max(std::max(v.x, v.y), std::max(v.z, v.w))));
}

// Picks the method by degree: cubic when |a| is at least 1e-4, otherwise quadratic, otherwise
// linear. An equation with a, b and c all near zero reports no roots, even if d is 0 too. Roots
// are not sorted, and a double root can be listed twice.
int SolveCubic(float af, float bf, float cf, float df, float roots[3])
{
    const double a = af, b = bf, c = cf, d = df;
    if (std::fabs(a) >= (double)1e-4f)
    {
        // Substituting t = s - f removes the squared term and leaves s^3 + 3*g*s + 2*q = 0. The
        // sign of g^3 + q^2 then tells one real root (positive) from three.
        const double f = b / (3.0 * a);
        const double g = c / (3.0 * a) - f * f;
        const double h = g * g * g;
        const double q = d / (2.0 * a) + f * f * f - c * f / (2.0 * a);
        double root;
        if (h + q * q > 0.0)
        {
            // Cardano's form: w is the cube root of sqrt(h + q*q) - q and s = w - g / w. The sign
            // is handled apart because pow returns NaN for a negative base with a fractional
            // exponent.
            double v = std::sqrt(h + q * q) - q;
            double w = v < 0.0 ? -std::pow(-v, 1.0 / 3.0) : std::pow(v, 1.0 / 3.0);
            // w = 0 only when g = 0: the cubic is a shifted t^3 = const.
            root = w != 0.0 ? w - f - g / w : -f;
        }
        else if (h == 0.0)
        {
            // g = q = 0: a triple root (the trigonometric form would divide 0 by 0).
            root = -f;
        }
        else
        {
            // Three real roots, found by trigonometry: k equals 2 * sqrt(-g), and the angles
            // differ by a third of a turn. The clamp keeps rounding from pushing the argument of
            // acos outside its domain. The largest root is kept for the deflation below.
            double rho = std::sqrt(-h);
            double theta = std::acos(std::clamp(-q / rho, -1.0, 1.0));
            double rho3 = std::pow(rho, 1.0 / 3.0);
            double k = rho3 - g / rho3;
            double r0 = std::cos(theta / 3.0) * k - f;
            double r1 = std::cos((theta + 6.2831854820251465) / 3.0) * k - f;
            double r2 = std::cos((theta + 12.566370964050293) / 3.0) * k - f;
            root = std::max(r0, std::max(r1, r2));
        }
        roots[0] = (float)root;

        // Deflate to a*x^2 + p*x + r and solve that in single precision.
        float rf = (float)root;
        // Synthetic division by (t - root). For t^3 - 6t^2 + 11t - 6 with root 3, p = -3 and r =
        // 2, so disc = 1 and the other roots are 2 and 1.
        float p = rf * af + bf;
        float r = rf * p + cf;
        float disc = p * p - 4.0f * af * r;
        if (disc < 0.0f)
            return 1;
        float sq = std::sqrt(disc);
        roots[1] = (sq - p) / (2.0f * af);
        roots[2] = (-sq - p) / (2.0f * af);
        return 3;
    }

    if (std::fabs(bf) < 1e-5f)
    {
        if (std::fabs(cf) > 1e-5f)
        {
            roots[0] = -df / cf;
            return 1;
        }
        return 0;
    }
    float disc = cf * cf - 4.0f * bf * df;
    if (disc < 0.0f)
        return 0;
    float sq = std::sqrt(disc);
    roots[0] = (sq - cf) / (2.0f * bf);
    roots[1] = (-sq - cf) / (2.0f * bf);
    return 2;
}

// Curves with no key or one key pass because they are constant. With two or three keys the first
// must lie at 0 and the last at 1, within 1e-4, since this form has no segments for held values
// before or after the keys. The time of a middle key is not checked.
bool PolynomialCurve2::IsValid(const AnimationCurve& curve)
{
    const int n = curve.GetKeyCount();
    if (n > 3 || curve.HasWeightedKeys())
        return false;
    if (n >= 2)
    {
        if (std::fabs(curve.GetKey(0).time) > 1e-4f)
            return false;
        if (std::fabs(curve.GetKey(n - 1).time - 1.0f) > 1e-4f)
            return false;
    }
    return true;
}

// A rejected curve leaves the object as it was. On success the segments hold raw, scaled
// coefficients that still need Integrate or DoubleIntegrate.
bool PolynomialCurve2::BuildOptimized(const AnimationCurve& curve, float scale)
{
    if (!IsValid(curve))
        return false;
    const int n = curve.GetKeyCount();
    timeSplit = 1.0f;
    velocityOffset = 0.0f;
    segments[0] = segments[1] = PolynomialSegment(0.0f, 0.0f, 0.0f, 0.0f);
    if (n == 0)
        return true;
    if (n == 1)
    {
        segments[0].w = segments[1].w = curve.GetKey(0).value * scale;
        return true;
    }

    segments[0] = SegmentCoefficients(curve, 0, 1);
    // With two keys the split stays at 1, so for times up to 1 the second segment gets a length of
    // 0 and its copied coefficients add nothing.
    float split = 1.0f;
    if (n == 3)
    {
        segments[1] = SegmentCoefficients(curve, 1, 2);
        split = curve.GetKey(1).time;
    }
    else
        segments[1] = segments[0];
    segments[0] = segments[0] * scale;
    segments[1] = segments[1] * scale;
    timeSplit = split;
    return true;
}

void PolynomialCurve2::Integrate()
{
    segments[0] = Scale(segments[0], kIntegrateScale);
    segments[1] = Scale(segments[1], kIntegrateScale);
}

void PolynomialCurve2::DoubleIntegrate()
{
    PolynomialSegment once = Scale(segments[0], kIntegrateScale);
    // This needs the raw segment 0, so it must be computed before the scaling below overwrites it.
    velocityOffset = timeSplit * Poly(once, timeSplit);
    segments[0] = Scale(segments[0], kDoubleIntegrateScale);
    segments[1] = Scale(segments[1], kDoubleIntegrateScale);
}

Vector4f PolynomialCurve2::EvaluateIntegrated(const Vector4f& t) const
{
    Vector4f r;
    for (int i = 0; i < 4; ++i)
    {
        // a is the time spent in segment 0 and b the time spent in segment 1. With timeSplit 0.4,
        // t = 0.7 gives a = 0.4 and b = 0.3, while t = 0.2 gives a = 0.2 and b = 0, so no branch
        // is needed.
        float a = std::min(t[i], timeSplit);
        float b = std::max(t[i] - timeSplit, 0.0f);
        r[i] = a * Poly(segments[0], a) + b * Poly(segments[1], b);
    }
    return r;
}

Vector4f PolynomialCurve2::EvaluateDoubleIntegrated(const Vector4f& t) const
{
    Vector4f r;
    for (int i = 0; i < 4; ++i)
    {
        float a = std::min(t[i], timeSplit);
        float b = std::max(t[i] - timeSplit, 0.0f);
        // Past the split, the first integral reached there keeps contributing linearly, hence b *
        // velocityOffset on top of each segment's own double integral.
        r[i] = b * velocityOffset + a * a * Poly(segments[0], a) + b * b * Poly(segments[1], b);
    }
    return r;
}

Vector2f PolynomialCurve2::FindMinMaxIntegrated() const
{
    // The integral is 0 at time 0, so the range always includes 0. The split point is covered as
    // the end of the first segment.
    Vector2f range(0.0f, 0.0f);
    auto eval = [this](float t) { return EvaluateIntegrated(Vector4f(t, t, t, t)).x; };
    ExpandIntegratedSegment(range, segments[0], 0.0f, timeSplit, eval);
    ExpandIntegratedSegment(range, segments[1], timeSplit, 1.0f, eval);
    return range;
}

Vector2f PolynomialCurve2::FindMinMaxDoubleIntegrated() const
{
    return SampledMinMaxDoubleIntegrated(*this);
}

// A fresh curve is a single zero segment covering the whole range; BuildGeneric relies on this for
// its early returns.
PolynomialCurve::PolynomialCurve()
    : segmentCount(1)
{
    for (int i = 0; i < kMaxPolynomialCurveSegments; ++i)
    {
        segments[i] = PolynomialSegment(0.0f, 0.0f, 0.0f, 0.0f);
        integrationCache[i] = doubleIntegrationCache[i] = 0.0f;
        times[i] = 0.0f;
    }
    times[0] = 1.01f;
}

// n keys give n - 1 segments, plus one constant segment for each end not exactly at 0 or 1. Seven
// keys from 0.1 to 0.9 need 6 + 2 = 8 and fit; eight such keys need 9 and return 3. The wrap tests
// come first, so they win over the count.
int PolynomialCurve::GetSegmentCountStatus(const AnimationCurve& curve)
{
    const int n = curve.GetKeyCount();
    if (n == 0)
        return 0;
    const int pre = curve.GetScriptPreWrapMode();
    const int post = curve.GetScriptPostWrapMode();
    int count;
    if (curve.GetKey(0).time == 0.0f)
        count = n - 1;
    else
    {
        if (pre == 4 || pre == 2)
            return 1;
        count = n;
    }
    if (curve.GetKey(n - 1).time != 1.0f)
    {
        if (post == 4 || post == 2)
            return 2;
        count += 1;
    }
    return count < 9 ? 0 : 3;
}

// Returns true for every curve, so callers that care about truncation or wrapping have to ask
// GetSegmentCountStatus.
bool PolynomialCurve::BuildGeneric(const AnimationCurve& curve, float scale)
{
    *this = PolynomialCurve();
    const int n = curve.GetKeyCount();
    if (n == 0)
    {
        segments[0] = Constant(scale);
        return true;
    }
    if (n == 1)
    {
        segments[0] = Constant(curve.GetKey(0).value * scale);
        return true;
    }

    int count = 0;
    // Time before the first key holds that key's value. It is stored unscaled because the loop at
    // the end scales all segments together.
    if (curve.GetKey(0).time != 0.0f)
    {
        segments[0] = Constant(curve.GetKey(0).value);
        times[0] = curve.GetKey(0).time;
        count = 1;
    }
    // i walks key pairs and count walks slots; after a leading constant segment, pair 0 lands in
    // slot 1.
    for (int i = 0; i + 1 < n && count < kMaxPolynomialCurveSegments; ++i, ++count)
    {
        segments[count] = SegmentCoefficients(curve, i, i + 1);
        times[count] = curve.GetKey(i + 1).time;
    }
    if (curve.GetKey(n - 1).time != 1.0f && count < kMaxPolynomialCurveSegments)
    {
        segments[count] = Constant(curve.GetKey(n - 1).value);
        ++count;
    }
    segmentCount = count;
    // Also supplies the end time of a trailing constant segment, which is not set where that
    // segment is added.
    times[segmentCount - 1] = 1.01f;
    for (int i = 0; i < segmentCount; ++i)
        segments[i] = segments[i] * scale;
    return true;
}

namespace
{
// integrationCache[i] = integral of the raw curve from 0 to the start of segment i.
void BuildIntegrationCache(PolynomialCurve& c)
{
    float sum = 0.0f;
    float prevEnd = 0.0f;
    for (int i = 0; i < c.segmentCount; ++i)
    {
        c.integrationCache[i] = sum;
        float d = c.times[i] - prevEnd;
        sum += d * Poly(Scale(c.segments[i], kIntegrateScale), d);
        prevEnd = c.times[i];
    }
}
}

void PolynomialCurve::Integrate()
{
    // The cache reads raw coefficients, so it must be built before the loop rescales them; in the
    // other order the integration factors would apply twice.
    BuildIntegrationCache(*this);
    for (int i = 0; i < segmentCount; ++i)
        segments[i] = Scale(segments[i], kIntegrateScale);
}

void PolynomialCurve::DoubleIntegrate()
{
    BuildIntegrationCache(*this);
    for (int i = 0; i < segmentCount; ++i)
        segments[i] = Scale(segments[i], kDoubleIntegrateScale);
    // Unlike the first cache, this pass needs the rescaled segments. For a constant 2 with the
    // first segment ending at 0.5, w is 1, so the second segment starts with 0.5 * 0.5 * 1 = 0.25.
    float sum = 0.0f;
    float prevEnd = 0.0f;
    for (int i = 0; i < segmentCount; ++i)
    {
        doubleIntegrationCache[i] = sum;
        float d = std::max(times[i] - prevEnd, 0.0f);
        sum += integrationCache[i] * d + d * d * Poly(segments[i], d);
        prevEnd = times[i];
    }
}

// A time equal to a segment's end belongs to the next one. Times past the last end stay in the
// last segment, and negative times fall in segment 0.
int PolynomialCurve::FindSegment(float t) const
{
    int seg = 0;
    while (seg < segmentCount - 1 && t >= times[seg])
        ++seg;
    return seg;
}

Vector4f PolynomialCurve::EvaluateIntegrated(const Vector4f& t) const
{
    Vector4f r;
    for (int i = 0; i < 4; ++i)
    {
        int seg = FindSegment(t[i]);
        float u = t[i] - (seg > 0 ? times[seg - 1] : 0.0f);
        r[i] = integrationCache[seg] + u * Poly(segments[seg], u);
    }
    return r;
}

Vector4f PolynomialCurve::EvaluateDoubleIntegrated(const Vector4f& t) const
{
    Vector4f r;
    for (int i = 0; i < 4; ++i)
    {
        int seg = FindSegment(t[i]);
        float u = t[i] - (seg > 0 ? times[seg - 1] : 0.0f);
        // The double integral at the segment's start, plus the first integral there carried over
        // u, plus the segment's own share.
        r[i] = doubleIntegrationCache[seg] + u * integrationCache[seg] + u * u * Poly(segments[seg], u);
    }
    return r;
}

Vector2f PolynomialCurve::FindMinMaxIntegrated() const
{
    Vector2f range(0.0f, 0.0f);
    auto eval = [this](float t) { return EvaluateIntegrated(Vector4f(t, t, t, t)).x; };
    float start = 0.0f;
    for (int i = 0; i < segmentCount; ++i)
    {
        // The last segment runs past 1 only so that time 1 stays inside it.
        float end = i == segmentCount - 1 ? std::min(times[i], 1.0f) : times[i];
        ExpandIntegratedSegment(range, segments[i], start, end, eval);
        start = times[i];
    }
    return range;
}

Vector2f PolynomialCurve::FindMinMaxDoubleIntegrated() const
{
    return SampledMinMaxDoubleIntegrated(*this);
}
