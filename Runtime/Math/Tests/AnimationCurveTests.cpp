/*
 * Checks the animation curves through three ways of evaluating them: Evaluate, which wraps the
 * time and keeps a segment cache, EvaluateClamp, which holds the end values, and
 * EvaluateWithoutCache, the reference the cached results are compared with. Expected values come
 * from closed forms or hand-computed numbers. Further tests cover the segment search, the editing
 * functions, the sampling of weighted segments and the script-facing functions. Several tests push
 * keys straight into the key array to build states that AddKey's ordered insertion would not give.
 */
#include <gtest/gtest.h>

#include "Runtime/Math/AnimationCurve.h"

namespace
{
AnimationCurve MakeLinear01(int preMode, int postMode)
{
    // Keys (0, 0) and (1, 1) with zero slopes: value(t) = 3t^2 - 2t^3.
    AnimationCurve c;
    c.AddKey(Keyframe(0.0f, 0.0f));
    c.AddKey(Keyframe(1.0f, 1.0f));
    c.SetPreInfinity(preMode);
    c.SetPostInfinity(postMode);
    return c;
}

// The closed form the curve is held against. It tells a repeated time from a mirrored one:
// Smooth(0.25) = 0.1875 - 0.03125 = 0.15625, while Smooth(0.75) = 0.84375.
float Smooth(float t) { return 3.0f * t * t - 2.0f * t * t * t; }

Keyframe Key(float time, float value, float inSlope, float outSlope)
{
    Keyframe k(time, value);
    k.inSlope = inSlope;
    k.outSlope = outSlope;
    return k;
}
}

TEST(MathCurve, KeyDefaults)
{
    Keyframe k(2.0f, 3.0f);
    EXPECT_EQ(0.0f, k.inSlope);
    EXPECT_EQ(0, k.weightedMode);
    EXPECT_EQ(0.33333334f, k.inWeight);
    EXPECT_EQ(0.33333334f, k.outWeight);
    QuaternionKeyframe q;
    EXPECT_EQ(Quaternionf(0, 0, 0, 0), q.value);
    EXPECT_EQ(Quaternionf(0.33333334f, 0.33333334f, 0.33333334f, 0.33333334f), q.inWeight);
    AnimationCurve c;
    EXPECT_EQ(2, c.GetPreInfinity());
    EXPECT_EQ(2, c.GetPostInfinity());
    EXPECT_EQ(RotationOrderZXY, c.GetRotationOrder());
    float first, last;
    // A curve without keys reports an inverted range, first = +infinity and last = -infinity, so
    // taking the minimum and maximum with another range yields that other range.
    c.GetRange(first, last);
    EXPECT_TRUE(std::isinf(first) && first > 0);
    EXPECT_TRUE(std::isinf(last) && last < 0);
}

TEST(MathCurve, EmptyAndSingleKey)
{
    AnimationCurve empty;
    EXPECT_EQ(0.0f, empty.Evaluate(0.5f));
    EXPECT_EQ(0.0f, empty.EvaluateClamp(0.5f));
    EXPECT_EQ(0.0f, empty.EvaluateWithoutCache(0.5f));

    AnimationCurve one;
    // A lone key answers with its value whatever the time asked for, so neither its own NaN time
    // nor a NaN argument reaches the result.
    one.GetKeys().push_back(Keyframe(std::nanf(""), 7.0f));
    for (float t : {-100.0f, 0.0f, 3.0f, std::nanf("")})
    {
        EXPECT_EQ(7.0f, one.Evaluate(t));
        EXPECT_EQ(7.0f, one.EvaluateClamp(t));
        EXPECT_EQ(7.0f, one.EvaluateWithoutCache(t));
    }

    AnimationCurve bad;
    bad.GetKeys().push_back(Keyframe(0.0f, 1.0f));
    // A segment that ends at infinite time cannot be interpolated to a usable number; the three
    // paths agree on 0 instead of passing on a NaN or an infinity.
    bad.GetKeys().push_back(Keyframe(std::numeric_limits<float>::infinity(), 2.0f));
    EXPECT_EQ(0.0f, bad.Evaluate(0.5f));
    EXPECT_EQ(0.0f, bad.EvaluateClamp(0.5f));
    EXPECT_EQ(0.0f, bad.EvaluateWithoutCache(0.5f));
}

TEST(MathCurve, ClampModeCachesConstantEnds)
{
    AnimationCurve c = MakeLinear01(kInternalClamp, kInternalClamp);
    EXPECT_EQ(0.0f, c.Evaluate(-5.0f));
    // Before the first key the cached constant reaches from 1000 before the requested time, -5 -
    // 1000 = -1005, up to the first key at 0. After the last key it reaches from that key to
    // infinity.
    EXPECT_EQ(-1005.0f, c.GetCache().time);
    EXPECT_EQ(0.0f, c.GetCache().timeEnd);
    EXPECT_EQ(1.0f, c.Evaluate(2.0f));
    EXPECT_EQ(1.0f, c.GetCache().time);
    EXPECT_TRUE(std::isinf(c.GetCache().timeEnd));
    // The cache still holds the span from 1 onwards, so a time of 0.5 is a miss and must replace
    // it with the segment from 0 to 1.
    EXPECT_FLOAT_EQ(0.5f, c.Evaluate(0.5f));
    EXPECT_EQ(0.0f, c.GetCache().time);
    EXPECT_EQ(1.0f, c.GetCache().timeEnd);
    // A cache hit gives the same value.
    EXPECT_FLOAT_EQ(Smooth(0.25f), c.Evaluate(0.25f));
    c.InvalidateCache();
    // An infinite start time marks an empty cache; later tests look for the same mark.
    EXPECT_TRUE(std::isinf(c.GetCache().time));
}

// One wrapped time and the time between 0 and 1 that must give the same value.
struct WrapCase
{
    int mode;
    float time;
    float equivalentTime;
    // At exactly the last key the cached path restarts the period while the
    // reference path leaves an in-range time alone.
    bool referenceAgrees = true;
};

class MathCurveWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(MathCurveWrap, EvaluatePathsAgree)
{
    const WrapCase& w = GetParam();
    AnimationCurve c = MakeLinear01(w.mode, w.mode);
    float expected = Smooth(w.equivalentTime);
    EXPECT_NEAR(expected, c.Evaluate(w.time), 1e-5f);
    if (w.referenceAgrees)
    {
        EXPECT_NEAR(expected, c.EvaluateWithoutCache(w.time), 1e-5f);
    }
    // Second evaluation (cache hit when the first one filled it) agrees.
    EXPECT_NEAR(expected, c.Evaluate(w.time), 1e-5f);
    // A cache owned by the caller starts without a segment, so this result cannot lean on what the
    // two calls above left in the curve's own cache.
    AnimationCurve::Cache own;
    EXPECT_NEAR(expected, c.Evaluate(w.time, &own), 1e-5f);
}

// The keys span one unit, so repeating removes whole units: -0.75 + 1 = 0.25 and 7.5 - 7 = 0.5.
// Ping-pong runs every second unit backwards: 1.25 becomes 2 - 1.25 = 0.75, -0.25 becomes 0.25,
// and 2.25 is two units on and runs forwards again as 0.25.
INSTANTIATE_TEST_SUITE_P(Modes, MathCurveWrap, ::testing::Values(
    WrapCase{kInternalRepeat, 1.25f, 0.25f},
    WrapCase{kInternalRepeat, 1.0f, 0.0f, false},
    WrapCase{kInternalRepeat, -0.75f, 0.25f},
    WrapCase{kInternalRepeat, 7.5f, 0.5f},
    WrapCase{kInternalPingPong, 1.25f, 0.75f},
    WrapCase{kInternalPingPong, -0.25f, 0.25f},
    WrapCase{kInternalPingPong, 2.25f, 0.25f},
    WrapCase{kInternalClamp, -3.0f, 0.0f},
    WrapCase{kInternalClamp, 3.0f, 1.0f},
    WrapCase{7, 1.25f, 0.25f})); // unknown modes repeat

TEST(MathCurve, RepeatCachesShiftedSegment)
{
    AnimationCurve c = MakeLinear01(kInternalRepeat, kInternalRepeat);
    c.Evaluate(3.25f);
    // The cached span is kept in the caller's time, not the wrapped one: 3.25 lies three periods
    // on, so the segment from 0 to 1 is stored as 3 to 4. The next call at 3.75 falls inside that
    // span and must read as 0.75.
    EXPECT_EQ(3.0f, c.GetCache().time);
    EXPECT_EQ(4.0f, c.GetCache().timeEnd);
    EXPECT_NEAR(Smooth(0.75f), c.Evaluate(3.75f), 1e-5f);
}

TEST(MathCurve, EvaluateClamp)
{
    AnimationCurve c = MakeLinear01(kInternalRepeat, kInternalPingPong);
    EXPECT_EQ(0.0f, c.EvaluateClamp(-2.0f));
    // Shows that the infinity modes are ignored: ping-pong would fold 2 back to 0 and give 0,
    // while clamping gives the last value, 1.
    EXPECT_EQ(1.0f, c.EvaluateClamp(2.0f));
    EXPECT_EQ(1.0f, c.EvaluateClamp(1.0f)); // segment search at the last key
    EXPECT_NEAR(Smooth(0.3f), c.EvaluateClamp(0.3f), 1e-6f);
    // The clamp cache is separate from the wrapping cache.
    EXPECT_NEAR(Smooth(0.75f), c.Evaluate(1.25f), 1e-5f);
    // Were the two caches shared, the ping-pong segment stored by the call above could answer here
    // with Smooth(0.5) = 0.5 instead of the end value 1.
    EXPECT_EQ(1.0f, c.EvaluateClamp(1.5f));
}

TEST(MathCurve, HermiteSlopesAndSteps)
{
    AnimationCurve lin;
    // Slopes of 1 equal the slope between the keys, 2 / 2, so the cubic collapses to the straight
    // line value = time.
    lin.AddKey(Key(0, 0, 1, 1));
    lin.AddKey(Key(2, 2, 1, 1));
    for (float t : {0.0f, 0.3f, 1.0f, 1.9f})
    {
        EXPECT_NEAR(t, lin.Evaluate(t), 1e-5f);
        EXPECT_NEAR(t, lin.EvaluateWithoutCache(t), 1e-5f);
    }

    const float inf = std::numeric_limits<float>::infinity();
    AnimationCurve step;
    // An infinite slope on either side of a segment holds the left key's value up to the right
    // key. Here the first segment steps by its left key's out slope and stays at 1 even at 0.99.
    step.AddKey(Key(0, 1, 0, inf));
    step.AddKey(Key(1, 5, 0, 0));
    step.AddKey(Key(2, 0, inf, 0));
    EXPECT_EQ(1.0f, step.Evaluate(0.5f));
    EXPECT_EQ(1.0f, step.EvaluateWithoutCache(0.99f));
    EXPECT_EQ(5.0f, step.Evaluate(1.5f)); // stepped by the right key's in slope
    EXPECT_EQ(5.0f, step.EvaluateWithoutCache(1.5f));

    Vector3Curve vstep;
    Vector3Keyframe a(0, Vector3f(0, 0, 0)), b(1, Vector3f(1, 1, 1));
    // Vector curves step each axis by itself: x is held at 0 while y, with zero slopes, moves on
    // to 0.5 at the middle. The quaternion curve below differs: one infinite component holds the
    // whole value.
    a.outSlope = Vector3f(inf, 0, 0);
    vstep.AddKey(a);
    vstep.AddKey(b);
    Vector3f v = vstep.Evaluate(0.5f);
    EXPECT_EQ(0.0f, v.x);
    EXPECT_NEAR(0.5f, v.y, 1e-6f);
    EXPECT_EQ(v, vstep.EvaluateWithoutCache(0.5f));

    QuaternionCurve qstep;
    QuaternionKeyframe qa(0, Quaternionf(0, 0, 0, 1)), qb(1, Quaternionf(1, 1, 1, 0));
    qb.inSlope = Quaternionf(0, 0, inf, 0);
    qstep.AddKey(qa);
    qstep.AddKey(qb);
    EXPECT_EQ(Quaternionf(0, 0, 0, 1), qstep.Evaluate(0.5f)); // all four components held
    EXPECT_EQ(Quaternionf(0, 0, 0, 1), qstep.EvaluateWithoutCache(0.5f));
}

TEST(MathCurve, CoincidentKeysDoNotDivideByZero)
{
    AnimationCurve c;
    c.GetKeys().push_back(Keyframe(0, 1));
    c.GetKeys().push_back(Keyframe(0, 2));
    c.GetKeys().push_back(Keyframe(1, 3));
    AnimationCurve::Cache cache;
    // Keys 0 and 1 share time 0, so the segment's length is zero and a plain division by it would
    // fill the coefficients with infinities or NaNs.
    c.CalculateCacheData(cache, 0, 1, 0.0f);
    for (const float& k : cache.coeff)
        EXPECT_TRUE(IsFinite(k));
    EXPECT_TRUE(IsFinite(c.Evaluate(0.5f)));
    // On a segment of no length the left key wins: 1, not 2.
    EXPECT_EQ(1.0f, c.EvaluateSegment(0, 1, 0.0f));

    // Repeat over a zero-length range stays finite.
    AnimationCurve z;
    z.GetKeys().push_back(Keyframe(1, 4));
    z.GetKeys().push_back(Keyframe(1, 4));
    // With both keys at time 1 the period to wrap by is 0. The modes differ so that the time after
    // the keys goes through ping-pong and the time before them through repeat.
    z.SetPreInfinity(kInternalRepeat);
    z.SetPostInfinity(kInternalPingPong);
    EXPECT_EQ(4.0f, z.Evaluate(3.0f));
    EXPECT_EQ(4.0f, z.Evaluate(-3.0f));
}

TEST(MathCurve, WeightedSegments)
{
    AnimationCurve plain, weighted;
    plain.AddKey(Key(0, 0, 0, 2));
    plain.AddKey(Key(1, 1, -1, 0));
    Keyframe a = Key(0, 0, 0, 2), b = Key(1, 1, -1, 0);
    // Both inner sides of the segment become weighted but keep the default weight of one third, at
    // which a weighted segment is the same curve as the plain cubic. That makes the unweighted
    // curve a valid reference for the weighted solver, within 1e-4.
    a.weightedMode = kOutWeighted;
    b.weightedMode = kInWeighted;
    weighted.AddKey(a);
    weighted.AddKey(b);
    // 0.125 is exact in binary, so the loop visits exactly eight times, 0 to 0.875, and stays off
    // the last key.
    for (float t = 0.0f; t < 1.0f; t += 0.125f)
    {
        EXPECT_NEAR(plain.Evaluate(t), weighted.Evaluate(t), 1e-4f) << t;
        EXPECT_TRUE(std::isinf(weighted.GetCache().time)); // weighted segments are never cached
    }

    // Heavy weights pull the curve towards the tangent: an S-curve that overshoots less.
    AnimationCurve heavy;
    a.outWeight = 0.9f;
    b.inWeight = 0.05f;
    heavy.AddKey(a);
    heavy.AddKey(b);
    float prev = -1.0f;
    for (float t = 0.0f; t <= 1.0f; t += 0.05f)
    {
        float v = heavy.Evaluate(t);
        EXPECT_TRUE(IsFinite(v));
        // The curve need not rise all the way: it leaves at slope 2 with a long tangent and
        // arrives at slope -1, so it may pass above 1 and come back. The check allows a drop of up
        // to 0.2 from one sample to the next. The starting prev of -1 lies below the first value,
        // 0.
        EXPECT_GE(v, prev - 0.2f);
        prev = v;
    }
    EXPECT_NEAR(0.0f, heavy.Evaluate(0.0f), 1e-5f);
    EXPECT_NEAR(1.0f, heavy.EvaluateClamp(1.0f), 1e-5f);
}

TEST(MathCurve, FindIndexForSampling)
{
    AnimationCurve c;
    // Key i sits at time i, so between the ends the left index is the whole part of the time: 4.5
    // lies between 4 and 5. A time right on a key belongs to the segment that key starts, 2.0
    // giving (2, 3), and a time past the last key gives that key twice, (9, 9).
    for (int i = 0; i < 10; ++i)
        c.AddKey(Keyframe((float)i, (float)i));
    AnimationCurve::Cache cache;
    // A time before the first key answers (0, 0); a hint beyond the keys is ignored.
    struct Case { int hint; float time; int lhs; int rhs; } cases[] = {
        {-1, 4.5f, 4, 5}, {3, 4.5f, 4, 5}, {3, 6.5f, 6, 7}, {3, 8.5f, 8, 9}, {8, 5.5f, 5, 6}, {2, 2.0f, 2, 3},
        {0, 0.0f, 0, 1}, {9, 20.0f, 9, 9}, {-1, -1.0f, 0, 0}, {50, 3.5f, 3, 4}};
    for (const Case& k : cases)
    {
        // The search takes its starting hint from the cache's index. A hint may steer where the
        // search begins but must not change the answer, so the cases place it before, after and
        // far from the right segment.
        cache.index = k.hint;
        // -2 is not an expected result, so an output that is left unwritten fails the comparison.
        int lhs = -2, rhs = -2;
        c.FindIndexForSampling(cache, k.time, lhs, rhs);
        EXPECT_EQ(k.lhs, lhs) << k.hint << " " << k.time;
        EXPECT_EQ(k.rhs, rhs);
    }
}

TEST(MathCurve, ScriptWrapModes)
{
    // Indexed by the internal mode: 0 gives 4, 1 gives 2, 3 gives 0, and 2, 4 and 5 give 8. Both
    // ends of the curve use the same mapping.
    const int expected[] = {4, 2, 8, 0, 8, 8};
    for (int m = 0; m < 6; ++m)
    {
        AnimationCurve c;
        c.SetPreInfinity(m);
        c.SetPostInfinity(m);
        EXPECT_EQ(expected[m], c.GetScriptPreWrapMode());
        EXPECT_EQ(expected[m], c.GetScriptPostWrapMode());
    }
}

TEST(MathCurveEdit, AddKeyKeepsOrderAndRejectsDuplicates)
{
    AnimationCurve c;
    // The result is the index at which the key landed at that moment: time 0 goes in front of time
    // 1 and also answers 0, while time 2 is appended as index 2.
    EXPECT_EQ(0, c.AddKey(Keyframe(1, 10)));
    EXPECT_EQ(0, c.AddKey(Keyframe(0, 0)));
    EXPECT_EQ(2, c.AddKey(Keyframe(2, 20)));
    // Fills the cache first, since otherwise the check after the refused key would pass on a cache
    // that had been empty all along.
    c.Evaluate(0.5f);
    // A key at an occupied time is refused with -1 and the old one stays: key 1 still has the
    // value 10, not 99.
    EXPECT_EQ(-1, c.AddKey(Keyframe(1, 99)));
    EXPECT_TRUE(std::isinf(c.GetCache().time)); // caches emptied all the same
    ASSERT_EQ(3, c.GetKeyCount());
    EXPECT_EQ(0.0f, c.GetKey(0).time);
    EXPECT_EQ(10.0f, c.GetKey(1).value);
    EXPECT_EQ(2.0f, c.GetKey(2).time);
}

TEST(MathCurveEdit, RemoveScaleSortAndSlopes)
{
    AnimationCurve c;
    c.AddKey(Key(0, 0, 1, 1));
    c.AddKey(Key(1, 1, 1, 1));
    // Stretching time by 2 halves the slopes, 1 / 2 = 0.5, so the curve runs through the same
    // values at half the speed.
    c.ScaleTime(2.0f);
    EXPECT_EQ(2.0f, c.GetKey(1).time);
    EXPECT_EQ(0.5f, c.GetKey(0).outSlope);
    EXPECT_EQ(0.5f, c.GetKey(1).inSlope);

    AnimationCurve bad;
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    for (Keyframe k : {Keyframe(3, 1), Keyframe(nan, 1), Keyframe(1, inf), Keyframe(2, 2), Keyframe(0, -inf)})
        bad.GetKeys().push_back(k);
    // Drops the keys with a NaN time or an infinite value and leaves the others in the order they
    // had, 3 before 2; sorting is a separate step.
    bad.RemoveInvalidKeys();
    ASSERT_EQ(2, bad.GetKeyCount());
    EXPECT_EQ(3.0f, bad.GetKey(0).time);
    EXPECT_EQ(2.0f, bad.GetKey(1).time);
    bad.SortKeys();
    EXPECT_EQ(2.0f, bad.GetKey(0).time);

    AnimationCurve s;
    s.AddKey(Keyframe(0, 0));
    s.SetLinearSlope(0); // fewer than 2 keys: nothing
    s.AddKey(Keyframe(2, 4));
    s.AddKey(Keyframe(3, 1));
    s.SetLinearSlopes();
    // Each segment gives its slope to the two sides facing it: (4 - 0) / 2 = 2 and (1 - 4) / 1 =
    // -3. The middle key therefore arrives at 2 and leaves at -3.
    EXPECT_EQ(2.0f, s.GetKey(0).outSlope);
    EXPECT_EQ(2.0f, s.GetKey(1).inSlope);
    EXPECT_EQ(-3.0f, s.GetKey(1).outSlope);
    EXPECT_EQ(-3.0f, s.GetKey(2).inSlope);
    // The end index is exclusive: keys 0 and 1 go and the one at time 3 remains.
    s.RemoveKeys(0, 2);
    ASSERT_EQ(1, s.GetKeyCount());
    EXPECT_EQ(3.0f, s.GetKey(0).time);

    AnimationCurve w;
    Keyframe wk(0, 0);
    wk.weightedMode = kBothWeighted;
    w.AddKey(wk);
    // Weights matter only where there is a segment, so a single key does not count even with both
    // sides weighted. The second key creates the segment that makes it count.
    EXPECT_FALSE(w.HasWeightedKeys());
    w.AddKey(Keyframe(1, 1));
    EXPECT_TRUE(w.HasWeightedKeys());
}

TEST(MathCurveEdit, ConvertWeightedToSampled)
{
    AnimationCurve plain, dest;
    plain.AddKey(Keyframe(0, 0));
    plain.AddKey(Keyframe(1, 1));
    // With no weighted segment there is nothing to convert: the function answers false and puts no
    // key into dest, so the source has to be used as it is.
    EXPECT_FALSE(AnimationCurve::ConvertWeightedToSampled(plain, dest, 10.0f));
    EXPECT_EQ(0, dest.GetKeyCount());

    AnimationCurve src;
    Keyframe p = Key(0, 0, 0.5f, 2), q = Key(1, 1, -1, 3);
    p.weightedMode = kOutWeighted;
    p.outWeight = 0.6f;
    src.AddKey(p);
    src.AddKey(q);
    src.AddKey(Keyframe(2, 5));
    ASSERT_TRUE(AnimationCurve::ConvertWeightedToSampled(src, dest, 10.0f));
    ASSERT_EQ(12, dest.GetKeyCount()); // 0, 0.1 ... 0.9, 1, then the plain key at 2
    for (int i = 0; i <= 10; ++i)
    {
        const Keyframe& k = dest.GetKey(i);
        EXPECT_FLOAT_EQ(i / 10.0f, k.time);
        EXPECT_EQ(0, k.weightedMode);
        EXPECT_EQ(0.33333334f, k.inWeight);
        if (i > 0 && i < 10)
        {
            // The samples between the ends lie on the weighted curve itself, measured with the
            // reference path.
            EXPECT_NEAR(src.EvaluateWithoutCache(k.time), k.value, 1e-6f);
        }
    }
    EXPECT_EQ(0.5f, dest.GetKey(0).inSlope);  // outer slopes kept
    EXPECT_EQ(3.0f, dest.GetKey(10).outSlope);
    // Neighbouring samples are joined by straight lines: the out slope of one and the in slope of
    // the next both equal the value difference over the time difference.
    float slope = (dest.GetKey(1).value - dest.GetKey(2).value) / (dest.GetKey(1).time - dest.GetKey(2).time);
    EXPECT_FLOAT_EQ(slope, dest.GetKey(1).outSlope);
    EXPECT_FLOAT_EQ(slope, dest.GetKey(2).inSlope);
    EXPECT_EQ(2.0f, dest.GetKey(11).time);

    // Two weighted segments in a row share their middle key once.
    AnimationCurve two, twoDest;
    Keyframe k0(0, 0), k1(1, 1), k2(2, 0);
    k0.weightedMode = kOutWeighted;
    k1.weightedMode = kOutWeighted;
    two.AddKey(k0);
    two.AddKey(k1);
    two.AddKey(k2);
    ASSERT_TRUE(AnimationCurve::ConvertWeightedToSampled(two, twoDest, 4.0f));
    // Two units at 4 samples each make 8 steps and so 9 keys; a middle key written by both
    // segments would make it 10.
    ASSERT_EQ(9, twoDest.GetKeyCount());
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(i * 0.25f, twoDest.GetKey(i).time);

    // A plain first segment is copied unchanged before the first weighted one.
    AnimationCurve late, lateDest;
    Keyframe l1(1, 1);
    l1.weightedMode = kOutWeighted;
    late.AddKey(Key(0, 0, 7, 7));
    late.AddKey(l1);
    late.AddKey(Keyframe(2, 0));
    ASSERT_TRUE(AnimationCurve::ConvertWeightedToSampled(late, lateDest, 2.0f));
    // The plain key at 0, then the weighted segment at 2 samples per unit: 1, 1.5 and 2.
    ASSERT_EQ(4, lateDest.GetKeyCount());
    EXPECT_EQ(7.0f, lateDest.GetKey(0).outSlope);
}

TEST(MathCurveEdit, AssignAndIsEqual)
{
    Keyframe keys[] = {Keyframe(1, 1), Keyframe(std::nanf(""), 0), Keyframe(0, 0)};
    AnimationCurve c;
    c.Assign(keys, keys + 3);
    // The key with the NaN time is dropped while copying, which leaves two of the three.
    ASSERT_EQ(2, c.GetKeyCount());
    EXPECT_EQ(1.0f, c.GetKey(0).time); // not sorted
    EXPECT_EQ(3u, c.GetKeys().capacity()); // reserved for every key given

    AnimationCurve d;
    d.Assign(keys, keys + 3);
    EXPECT_TRUE(AnimationCurve::IsEqual(c, d));
    d.SetRotationOrder(RotationOrderXYZ);
    EXPECT_FALSE(AnimationCurve::IsEqual(c, d));
    // Each change is undone before the next one, so every inequality below rests on a single
    // difference: rotation order, then one key's weight, then the post-infinity mode.
    d.SetRotationOrder(RotationOrderZXY);
    d.GetKey(1).outWeight = 0.5f;
    EXPECT_FALSE(AnimationCurve::IsEqual(c, d));
    d.GetKey(1).outWeight = c.GetKey(1).outWeight;
    d.SetPostInfinity(kInternalRepeat);
    EXPECT_FALSE(AnimationCurve::IsEqual(c, d));
}

TEST(MathCurveScript, CreateEqualsAndKeys)
{
    Keyframe keys[] = {Keyframe(1, 1), Keyframe(std::nanf(""), 0), Keyframe(0, 0)};
    AnimationCurve* a = ScriptCurveCreate(keys, 3);
    ASSERT_NE(nullptr, a);
    ASSERT_EQ(2, a->GetKeyCount());
    // Unlike Assign, creation for scripts also sorts: the key at time 0 was passed last and comes
    // first.
    EXPECT_EQ(0.0f, a->GetKey(0).time);
    EXPECT_EQ(1.0f, a->GetKey(1).time);
    EXPECT_EQ(2, a->GetPreInfinity());
    EXPECT_EQ(2, a->GetPostInfinity());
    EXPECT_EQ(4, (int)a->GetRotationOrder());

    AnimationCurve* b = ScriptCurveCreate(keys, 3);
    AnimationCurve* empty = ScriptCurveCreate(nullptr, 0);
    EXPECT_TRUE(ScriptCurveEquals(a, a));
    EXPECT_TRUE(ScriptCurveEquals(a, b));
    // Null is accepted on either side: it equals only another null, not a curve.
    EXPECT_FALSE(ScriptCurveEquals(a, nullptr));
    EXPECT_FALSE(ScriptCurveEquals(nullptr, b));
    EXPECT_TRUE(ScriptCurveEquals(nullptr, nullptr));
    EXPECT_FALSE(ScriptCurveEquals(a, empty));

    ScriptCurveError error;
    Keyframe k = ScriptCurveGetKey(a, 1, &error);
    EXPECT_EQ(nullptr, error.exceptionClass);
    EXPECT_EQ(1.0f, k.time);
    // The indices just outside 0 to 1. The failure is reported through the error object, and the
    // returned key is a default one, with time 0 and weight one third.
    for (int bad : {-1, 2})
    {
        ScriptCurveError e;
        Keyframe d = ScriptCurveGetKey(a, bad, &e);
        EXPECT_STREQ("IndexOutOfRangeException", e.exceptionClass);
        EXPECT_STREQ("GetKey", e.message);
        EXPECT_EQ(0.0f, d.time);
        EXPECT_EQ(0.33333334f, d.outWeight);
    }

    {
        // The array borrows the curve's own storage, so it must not outlive the curve. The
        // enclosing block ends its life before the key count is checked again.
        dynamic_array<Keyframe> view = ScriptCurveGetKeys(a);
        EXPECT_FALSE(view.owns_data());
        ASSERT_EQ(2u, view.size());
        EXPECT_EQ(a->GetKeys().data(), view.data());
    }
    EXPECT_EQ(2, a->GetKeyCount()); // the view freed nothing
    EXPECT_TRUE(ScriptCurveGetKeys(empty).empty());

    // Each curve made by ScriptCurveCreate, the empty one included, belongs to the caller and is
    // handed back here.
    ScriptCurveDestroy(a);
    ScriptCurveDestroy(b);
    ScriptCurveDestroy(empty);
}
