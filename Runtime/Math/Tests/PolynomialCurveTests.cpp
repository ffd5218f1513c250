/*
 * Checks the two-segment and the general polynomial forms of an AnimationCurve against references
 * worked out from the curve itself. Tests build a polynomial with a scale, then compare it with
 * EvaluateClamp, or integrate it and compare it with slow trapezoid sums from the helpers below.
 * Integrate or DoubleIntegrate runs on a built curve before the matching evaluate or min/max call,
 * so a test that needs both copies the built curve first. Cubic solving and range expansion are
 * checked on literal values.
 */
#include <gtest/gtest.h>

#include "Runtime/Math/PolynomialCurve.h"

namespace
{
Keyframe Key(float time, float value, float inSlope, float outSlope)
{
    Keyframe k(time, value);
    k.inSlope = inSlope;
    k.outSlope = outSlope;
    return k;
}

AnimationCurve MakeCurve(std::initializer_list<Keyframe> keys)
{
    AnimationCurve c;
    for (const Keyframe& k : keys)
        c.AddKey(k);
    return c;
}

// Horner form with x as the cubic coefficient and w as the constant. u is time since the start of
// the segment, not curve time.
float PolyAt(const PolynomialSegment& s, float u) { return ((s.x * u + s.y) * u + s.z) * u + s.w; }

// Raw value of the general form at t.
float EvaluateRaw(const PolynomialCurve& p, float t)
{
    // times[i] is the end of segment i, so segment seg starts at times[seg - 1] and segment 0
    // starts at 0. With ends 0.2, 0.8 and 1.01, t = 0.5 picks segment 1 and u = 0.3.
    int seg = p.FindSegment(t);
    return PolyAt(p.segments[seg], t - (seg > 0 ? p.times[seg - 1] : 0.0f));
}

// Trapezoid integral of the curve from 0 to t.
float Integrate(const AnimationCurve& c, float t, int steps = 4000)
{
    // Summed in double so that thousands of small float terms don't pile up rounding error close
    // to the test tolerances.
    double sum = 0.0;
    float h = t / steps;
    for (int i = 0; i < steps; ++i)
        sum += 0.5 * (c.EvaluateClamp(i * h) + c.EvaluateClamp((i + 1) * h)) * h;
    return (float)sum;
}

// Trapezoid sum over Integrate itself. One call costs 2000 * 2 * 200 * 2 = 1.6 million curve
// evaluations, which is why the inner step count is cut to 200.
float DoubleIntegrate(const AnimationCurve& c, float t, int steps = 2000)
{
    double sum = 0.0;
    float h = t / steps;
    for (int i = 0; i < steps; ++i)
        sum += 0.5 * (Integrate(c, i * h, 200) + Integrate(c, (i + 1) * h, 200)) * h;
    return (float)sum;
}
}

TEST(MathPolynomialCurve, TwoSegmentValidityAndBuild)
{
    // Accepted curves start at 0 and end at 1 within a small tolerance: 0.00005 passes, 0.01
    // fails. Four keys would need three segments, and one weighted key is enough to reject a
    // curve.
    EXPECT_TRUE(PolynomialCurve2::IsValid(MakeCurve({Keyframe(0, 1), Keyframe(1, 2)})));
    EXPECT_TRUE(PolynomialCurve2::IsValid(MakeCurve({Keyframe(0.00005f, 1), Keyframe(1.00005f, 2)})));
    EXPECT_FALSE(PolynomialCurve2::IsValid(MakeCurve({Keyframe(0.01f, 1), Keyframe(1, 2)})));
    EXPECT_FALSE(PolynomialCurve2::IsValid(MakeCurve({Keyframe(0, 1), Keyframe(0.3f, 2), Keyframe(0.6f, 2), Keyframe(1, 2)})));
    AnimationCurve weighted = MakeCurve({Keyframe(0, 1), Keyframe(1, 2)});
    weighted.GetKey(0).weightedMode = kOutWeighted;
    EXPECT_FALSE(PolynomialCurve2::IsValid(weighted));

    PolynomialCurve2 p;
    AnimationCurve two = MakeCurve({Key(0, 1, 0, 2), Key(1, 2, -1, 0)});
    ASSERT_TRUE(p.BuildOptimized(two, 3.0f));
    // With two keys the split sits at the end of the range and both segments hold the same cubic,
    // so either choice at t = 1 gives the same value.
    EXPECT_EQ(1.0f, p.timeSplit);
    EXPECT_EQ(p.segments[0], p.segments[1]);
    for (float t : {0.0f, 0.2f, 0.7f, 1.0f})
        EXPECT_NEAR(3.0f * two.EvaluateClamp(t), PolyAt(p.segments[0], t), 1e-5f);

    AnimationCurve three = MakeCurve({Key(0, 0, 0, 1), Key(0.4f, 1, 0, 0), Key(1, -1, 2, 0)});
    ASSERT_TRUE(p.BuildOptimized(three, 1.0f));
    EXPECT_FLOAT_EQ(0.4f, p.timeSplit);
    // The second segment takes time since the split: 0.7 - 0.4 = 0.3.
    EXPECT_NEAR(three.EvaluateClamp(0.7f), PolyAt(p.segments[1], 0.3f), 1e-5f);

    // One key becomes a constant in both segments, 4 * 0.5 = 2. An empty curve also builds, but as
    // zero, unlike BuildGeneric, which turns it into the scale.
    ASSERT_TRUE(p.BuildOptimized(MakeCurve({Keyframe(0.5f, 4)}), 0.5f));
    EXPECT_EQ(PolynomialSegment(0, 0, 0, 2), p.segments[0]);
    EXPECT_EQ(PolynomialSegment(0, 0, 0, 2), p.segments[1]);
    ASSERT_TRUE(p.BuildOptimized(AnimationCurve(), 1.0f));
    EXPECT_EQ(PolynomialSegment(0, 0, 0, 0), p.segments[0]);
}

TEST(MathPolynomialCurve, TwoSegmentIntegration)
{
    AnimationCurve three = MakeCurve({Key(0, 0, 0, 1), Key(0.4f, 1, 0, 0), Key(1, -1, 2, 0)});
    PolynomialCurve2 once;
    once.BuildOptimized(three, 1.0f);
    // Copied before either integration, so both start from the same built curve.
    PolynomialCurve2 twice = once;
    once.Integrate();
    twice.DoubleIntegrate();
    // velocityOffset is the first integral at the split, which the second segment needs as its
    // starting slope. Here it is 0.4 * (0 + 1) / 2 + 0.4 * 0.4 * (1 - 0) / 12, about 0.2133.
    EXPECT_NEAR(Integrate(three, 0.4f), twice.velocityOffset, 1e-4f);

    // Four times go through one call: inside the first segment, on the split, inside the second
    // and at the end.
    Vector4f t(0.1f, 0.4f, 0.75f, 1.0f);
    Vector4f i1 = once.EvaluateIntegrated(t);
    Vector4f i2 = twice.EvaluateDoubleIntegrated(t);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR(Integrate(three, t[k]), i1[k], 1e-4f) << t[k];
        EXPECT_NEAR(DoubleIntegrate(three, t[k]), i2[k], 1e-4f) << t[k];
    }

    // Exact extremes of the integral against dense sampling.
    Vector2f range = once.FindMinMaxIntegrated();
    // The integral is 0 at t = 0, so 0 belongs to the range and is a valid start for both
    // extremes.
    float lo = 0.0f, hi = 0.0f;
    for (int k = 0; k <= 1000; ++k)
    {
        float v = once.EvaluateIntegrated(Vector4f(k / 1000.0f, 0, 0, 0)).x;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_NEAR(lo, range.x, 1e-4f);
    EXPECT_NEAR(hi, range.y, 1e-4f);
}

TEST(MathPolynomialCurve, SegmentCountStatus)
{
    // Expected status: 0 fits, 1 is a non-clamped start before the first key, 2 a non-clamped end
    // after the last key, 3 more than 8 segments. Holds count too: seven keys from 0.1 to 0.7 give
    // 6 + 2 = 8 and fit, an eighth key gives 9.
    struct Case { std::vector<float> times; int pre; int post; int expected; } cases[] = {
        {{}, kInternalClamp, kInternalClamp, 0},
        {{0, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1}, kInternalClamp, kInternalClamp, 0},
        {{0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 1}, kInternalClamp, kInternalClamp, 3},
        {{0.1f, 0.5f, 1}, kInternalRepeat, kInternalClamp, 1},
        {{0.1f, 0.5f, 1}, kInternalPingPong, kInternalClamp, 1},
        {{0.1f, 0.5f, 1}, kInternalClamp, kInternalClamp, 0},
        {{0, 0.5f}, kInternalClamp, kInternalRepeat, 2},
        {{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}, kInternalClamp, kInternalClamp, 3}, // 7 + hold + hold
        {{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f}, kInternalClamp, kInternalClamp, 0},
    };
    for (const Case& c : cases)
    {
        AnimationCurve curve;
        for (float t : c.times)
            curve.AddKey(Keyframe(t, t));
        curve.SetPreInfinity(c.pre);
        curve.SetPostInfinity(c.post);
        EXPECT_EQ(c.expected, PolynomialCurve::GetSegmentCountStatus(curve)) << c.times.size() << " keys";
    }
}

TEST(MathPolynomialCurve, GenericBuild)
{
    AnimationCurve c = MakeCurve({Key(0.2f, 1, 0, 1), Key(0.8f, 3, -2, 0)});
    PolynomialCurve p;
    ASSERT_TRUE(p.BuildGeneric(c, 2.0f));
    ASSERT_EQ(3, p.segmentCount);
    EXPECT_FLOAT_EQ(0.2f, p.times[0]);
    EXPECT_FLOAT_EQ(0.8f, p.times[1]);
    // The last end lies past 1, so t = 1 still falls inside a segment.
    EXPECT_FLOAT_EQ(1.01f, p.times[2]);
    EXPECT_EQ(PolynomialSegment(0, 0, 0, 2), p.segments[0]);
    EXPECT_EQ(PolynomialSegment(0, 0, 0, 6), p.segments[2]);
    for (float t : {0.0f, 0.1f, 0.2f, 0.5f, 0.79f, 0.9f, 1.0f})
        EXPECT_NEAR(2.0f * c.EvaluateClamp(t), EvaluateRaw(p, t), 1e-5f) << t;

    PolynomialCurve empty;
    // Without keys the result is one constant segment equal to the scale.
    empty.BuildGeneric(AnimationCurve(), 3.0f);
    EXPECT_EQ(1, empty.segmentCount);
    EXPECT_EQ(PolynomialSegment(0, 0, 0, 3), empty.segments[0]);

    // A curve needing more than 8 segments is cut, never written past the table.
    AnimationCurve many;
    // Keys run from 0.05 to 0.93: 11 spans plus a hold at each end make 13 segments. After the cut
    // to 8, the last one must still end at 1.01.
    for (int i = 0; i < 12; ++i)
        many.AddKey(Keyframe(0.05f + i * 0.08f, (float)i));
    PolynomialCurve cut;
    cut.BuildGeneric(many, 1.0f);
    EXPECT_EQ(8, cut.segmentCount);
    EXPECT_FLOAT_EQ(1.01f, cut.times[7]);
}

TEST(MathPolynomialCurve, GenericIntegrationCaches)
{
    // Constant 2 over segments ending at 0.5 and 1.01: integration cache (0, 1).
    AnimationCurve c = MakeCurve({Keyframe(0, 2), Keyframe(0.5f, 2)});
    PolynomialCurve p;
    p.BuildGeneric(c, 1.0f);
    ASSERT_EQ(2, p.segmentCount);
    PolynomialCurve once = p;
    once.Integrate();
    // Each cache entry is the integral up to the start of its segment: 0, then 2 * 0.5 = 1. At 0.8
    // that gives 1 + 2 * 0.3 = 1.6.
    EXPECT_EQ(0.0f, once.integrationCache[0]);
    EXPECT_FLOAT_EQ(1.0f, once.integrationCache[1]);
    EXPECT_NEAR(1.6f, once.EvaluateIntegrated(Vector4f(0.8f, 0, 0, 0)).x, 1e-6f);

    AnimationCurve wavy = MakeCurve({Key(0.1f, 1, 0, 4), Key(0.5f, -1, 0, 0), Key(0.7f, 2, 3, -3)});
    PolynomialCurve w;
    w.BuildGeneric(wavy, 1.0f);
    PolynomialCurve w1 = w, w2 = w;
    w1.Integrate();
    w2.DoubleIntegrate();
    // One time for each of the four segments: leading hold, two cubics, trailing hold.
    Vector4f t(0.05f, 0.3f, 0.6f, 1.0f);
    Vector4f i1 = w1.EvaluateIntegrated(t);
    Vector4f i2 = w2.EvaluateDoubleIntegrated(t);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR(Integrate(wavy, t[k]), i1[k], 2e-4f) << t[k];
        EXPECT_NEAR(DoubleIntegrate(wavy, t[k]), i2[k], 2e-4f) << t[k];
    }

    Vector2f range = w1.FindMinMaxIntegrated();
    float lo = 0.0f, hi = 0.0f;
    for (int k = 0; k <= 2000; ++k)
    {
        float v = w1.EvaluateIntegrated(Vector4f(k / 2000.0f, 0, 0, 0)).x;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_NEAR(lo, range.x, 1e-4f);
    EXPECT_NEAR(hi, range.y, 1e-4f);
}

TEST(MathPolynomialCurve, SampledMinMaxIncludesZero)
{
    AnimationCurve positive = MakeCurve({Keyframe(0, 1), Keyframe(1, 1)});
    PolynomialCurve2 p2;
    p2.BuildOptimized(positive, 1.0f);
    p2.DoubleIntegrate();
    Vector2f r = p2.FindMinMaxDoubleIntegrated();
    EXPECT_EQ(0.0f, r.x);
    // The double integral of a constant 1 is t * t / 2, so it peaks at 0.5. The negative scale
    // below mirrors the range, and 0 becomes the maximum.
    EXPECT_NEAR(0.5f, r.y, 1e-5f);

    PolynomialCurve p;
    p.BuildGeneric(positive, -1.0f);
    p.DoubleIntegrate();
    r = p.FindMinMaxDoubleIntegrated();
    EXPECT_NEAR(-0.5f, r.x, 1e-5f);
    EXPECT_EQ(0.0f, r.y);
}

TEST(MathPolynomialCurve, SolveCubic)
{
    struct Case { float a, b, c, d; int count; std::vector<float> roots; } cases[] = {
        {1, -6, 11, -6, 3, {1, 2, 3}},  // three real roots
        {1, 0, 0, -8, 1, {2}},          // one real root
        {1, -3, 3, -1, 3, {1, 1, 1}},   // triple root
        {0, 1, -3, 2, 2, {1, 2}},       // quadratic
        {0, 0, 2, -1, 1, {0.5f}},       // linear
        {0, 0, 0, 1, 0, {}},            // constant
        {0, 1, 0, 1, 0, {}},            // no real root
    };
    for (const Case& k : cases)
    {
        float roots[3] = {};
        int n = SolveCubic(k.a, k.b, k.c, k.d, roots);
        // ASSERT stops the test on a wrong count, before the loop below could index past the end
        // of k.roots.
        ASSERT_EQ(k.count, n) << k.a << " " << k.b << " " << k.c << " " << k.d;
        std::vector<float> got(roots, roots + n);
        // Sorted because the expected roots are listed in ascending order. The loose tolerance
        // suits the triple root, where (x - 1)^3 = 1e-9 already moves x by 1e-3.
        std::sort(got.begin(), got.end());
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(k.roots[i], got[i], 2e-3f);
    }
    EXPECT_EQ(Vector2f(-3, 5), ExpandMinMax(Vector2f(0, 1), Vector4f(-3, 2, 5, 0)));
}
