// MinMaxCurve and MinMaxGradient in every mode against closed forms, their
// polynomial forms against the curves they come from, their range helpers, the
// script conversion and their stored forms (with the version-1 upgrades).
#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <vector>

#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Runtime/Serialize/Tests/StoredLayoutTestSupport.h"

namespace
{
// Slopes are in value per unit of time and default to zero, so a key built from time and value
// alone is flat on both sides. A straight ramp needs its slope spelled out: 0 to 2 over one unit
// takes 2 on each side of both keys.
Keyframe Key(float time, float value, float inSlope = 0.0f, float outSlope = 0.0f)
{
    Keyframe k(time, value);
    k.inSlope = inSlope;
    k.outSlope = outSlope;
    return k;
}

// Keys go through AddKey in the order listed, with no filtering here, so a test can build a curve
// with bad keys in it.
AnimationCurve Curve(std::initializer_list<Keyframe> keys)
{
    AnimationCurve c;
    for (const Keyframe& k : keys)
        c.AddKey(k);
    return c;
}

// The modes are 0 constant, 1 curve, 2 two curves and 3 two constants. The single-value modes read
// the max side, so a lone constant goes in cmax and a lone curve in hi. Either curve pointer may
// be null.
MinMaxCurve FromScript(int mode, float multiplier, const AnimationCurve* lo, const AnimationCurve* hi, float cmin, float cmax)
{
    MinMaxCurve c;
    MinMaxCurveScriptValue v;
    v.mode = mode;
    v.curveMultiplier = multiplier;
    v.curveMin = lo;
    v.curveMax = hi;
    v.constantMin = cmin;
    v.constantMax = cmax;
    c.SetFromScript(v);
    return c;
}

// Keys a script hands over at an infinite or undefined time or value are dropped,
// the others kept in order: the ramp 0 to 2 still evaluates as the ramp.
TEST(MinMaxCurve, AScriptsCurveLosesItsNonFiniteKeys)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const AnimationCurve damaged = Curve({Key(0, 0, 2, 2), Key(0.3f, nan), Key(inf, 1), Key(1, 2, 2, 2), Key(0.6f, -inf)});
    // Shows that building the curve kept all five keys, so the drop to two checked below comes
    // from the script conversion and not from AddKey.
    ASSERT_EQ(damaged.GetKeyCount(), 5);
    MinMaxCurve m = FromScript(1, 1.0f, nullptr, &damaged, 0, 0);
    ASSERT_NE(m.GetMaxCurveBlock(), nullptr);
    // A reference into the block owned by m, so m must not be given a new curve while keys is in
    // use.
    const auto& keys = m.GetMaxCurveBlock()->curve.GetKeys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].time, 0.0f);
    EXPECT_EQ(keys[1].time, 1.0f);
    // With the slopes of 2 intact, the ramp passes through 2 * 0.5 = 1 at the middle.
    EXPECT_NEAR(m.Evaluate(0.5f, 0.0f), 1.0f, 1e-5f);
}

// The expected value is a plain function pointer, which takes only lambdas without captures. Each
// lambda therefore repeats the multiplier and constants of its row as literals, and both places
// must change together.
struct ClosedFormCase
{
    const char* name;
    int mode;
    float multiplier;
    float cmin, cmax;
    // value expected at (t, r)
    float (*expected)(float t, float r);
};

TEST(MinMaxCurve, EveryModeMatchesItsClosedForm)
{
    const AnimationCurve flatOne = Curve({Key(0, 1), Key(1, 1)});
    const AnimationCurve rampTwo = Curve({Key(0, 0, 2, 2), Key(1, 2, 2, 2)});
    // Two curves blend from the flat 1 to the ramp 2t by r, then scale. At t 0.75 and r 0.3 that
    // is 0.5 * (1 + 0.3 * 0.5) = 0.575.
    const ClosedFormCase cases[] = {
        {"constant", 0, 1, 0, 7.5f, [](float, float) { return 7.5f; }},
        {"two constants", 3, 1, -2, 6, [](float, float r) { return -2.0f + r * 8.0f; }},
        {"curve", 1, 3, 0, 0, [](float t, float) { return 3.0f * 2.0f * t; }},
        {"two curves", 2, 0.5f, 0, 0, [](float t, float r) { return 0.5f * (1.0f + r * (2.0f * t - 1.0f)); }},
    };
    for (const ClosedFormCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each row is given both curves, so the constant modes also have to ignore curves they do
        // not use.
        MinMaxCurve curve = FromScript(c.mode, c.multiplier, &flatOne, &rampTwo, c.cmin, c.cmax);
        // Both curves have two plain keys over 0 to 1 and so qualify for the polynomial form. The
        // constant modes must report none even though curves were passed in.
        EXPECT_EQ(curve.IsPolynomialValid(), c.mode == 1 || c.mode == 2);
        for (float t : {0.0f, 0.1f, 0.5f, 0.75f, 1.0f})
            for (float r : {0.0f, 0.3f, 1.0f})
                EXPECT_NEAR(curve.Evaluate(t, r), c.expected(t, r), 1e-5f) << "t " << t << " r " << r;
        // The same values without the polynomial form, from the curves themselves.
        curve.SetPolynomialValid(false);
        // Clearing the flag moves the two curve modes to evaluating their keys. For the constant
        // modes it was already false, so they repeat the same path.
        for (float t : {0.0f, 0.25f, 0.6f, 1.0f})
            EXPECT_NEAR(curve.Evaluate(t, 0.4f), c.expected(t, 0.4f), 1e-5f) << "curve path, t " << t;
    }
}

TEST(MinMaxCurve, ResetToCurveIsTheUnitRampTimesTheValue)
{
    MinMaxCurve c;
    c.Reset(kMinMaxCurveCurve, 5.0f);
    ASSERT_NE(c.maxCurve, nullptr);
    EXPECT_EQ(c.maxCurve->curve.GetKeyCount(), 2);
    EXPECT_TRUE(c.IsPolynomialValid());
    // The 5 is kept in scalar and the keys stay a ramp from 0 to 1. A scale baked into the keys as
    // well would evaluate to 25t.
    EXPECT_EQ(c.scalar, 5.0f);
    for (float t : {0.0f, 0.2f, 0.5f, 1.0f})
        EXPECT_NEAR(c.Evaluate(t, 0.0f), 5.0f * t, 1e-5f);
    // A two-key form has its split at 1 and its second segment equal to the first.
    EXPECT_EQ(c.maxCurve->polynomial.timeSplit, 1.0f);
    EXPECT_EQ(c.maxCurve->polynomial.segments[0], c.maxCurve->polynomial.segments[1]);
}

// A curve qualifies here with one to three unweighted keys, and with its last key at 1 when it has
// more than one. Whether or not it qualifies, the result is held to AnimationCurve::Evaluate times
// the multiplier, so falling back to the keys must not change a value.
TEST(MinMaxCurve, PolynomialFormFollowsTheCurveWhereItQualifies)
{
    struct Case
    {
        const char* name;
        AnimationCurve curve;
        bool qualifies;
    };
    // Two keys from 0 to 1 would qualify; the weighted mode on the second key is the one thing
    // that rules this curve out.
    AnimationCurve weighted = Curve({Key(0, 0, 1, 1), Key(1, 1, 1, 1)});
    weighted.GetKey(1).weightedMode = kInWeighted;
    std::vector<Case> cases;
    cases.push_back({"three keys", Curve({Key(0, 0, 0, 3), Key(0.4f, 1, 0, 0), Key(1, -0.5f, -1, -1)}), true});
    cases.push_back({"one key", Curve({Key(0.3f, 2)}), true});
    cases.push_back({"four keys", Curve({Key(0, 0), Key(0.3f, 1), Key(0.6f, 0), Key(1, 1)}), false});
    cases.push_back({"weighted", weighted, false});
    cases.push_back({"ends at 0.9", Curve({Key(0, 0, 1, 1), Key(0.9f, 1, 1, 1)}), false});
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MinMaxCurve m = FromScript(1, 2.5f, nullptr, &c.curve, 0, 0);
        EXPECT_EQ(m.IsPolynomialValid(), c.qualifies);
        // Steps of 0.05 land on the key at 0.4 where the three-key form changes segment, and fall
        // on both sides of the single key at 0.3. For the curve ending at 0.9, the samples 0.95
        // and 1 check the stretch past the last key.
        for (int i = 0; i <= 20; ++i)
        {
            const float t = i / 20.0f;
            EXPECT_NEAR(m.Evaluate(t, 0.0f), c.curve.Evaluate(t) * 2.5f, 2e-4f) << "t " << t;
        }
    }
}

TEST(MinMaxCurve, RangesFollowTheirClosedForms)
{
    // The constants are passed with the larger one as min, so the ranges must come out sorted.
    // Over a unit of time a constant c integrates to c and then to c / 2, which turns 2 and 4 into
    // 1 and 2.
    MinMaxCurve twoConstants = FromScript(3, 1, nullptr, nullptr, 4, 2);
    EXPECT_EQ(twoConstants.IntegratedRange(), Vector2f(2, 4));
    EXPECT_EQ(twoConstants.DoubleIntegratedRange(), Vector2f(1, 2));
    EXPECT_EQ(twoConstants.ValueRange(), Vector2f(2, 4));
    // A single constant's ranges reach to 0: the integral -3t starts at 0 and ends at -3, and the
    // second, -1.5t^2, ends at -1.5. The value range is expected to include 0 too, unlike that of
    // the two constants above.
    MinMaxCurve negative = FromScript(0, 1, nullptr, nullptr, 0, -3);
    EXPECT_EQ(negative.IntegratedRange(), Vector2f(-3, 0));
    EXPECT_EQ(negative.DoubleIntegratedRange(), Vector2f(-1.5f, 0));
    EXPECT_EQ(negative.ValueRange(), Vector2f(-3, 0));
    MinMaxCurve positive = FromScript(0, 1, nullptr, nullptr, 0, 5);
    EXPECT_EQ(positive.ValueRange(), Vector2f(0, 5));

    // 2t integrates to t^2 (0..1) and t^3/3 (0..1/3).
    MinMaxCurve ramp;
    ramp.Reset(kMinMaxCurveCurve, 2.0f);
    const Vector2f once = ramp.IntegratedRange();
    EXPECT_NEAR(once.x, 0.0f, 1e-5f);
    EXPECT_NEAR(once.y, 1.0f, 1e-5f);
    const Vector2f twice = ramp.DoubleIntegratedRange();
    EXPECT_NEAR(twice.y, 1.0f / 3.0f, 1e-5f);
    // The same through the segmented form.
    ramp.SetPolynomialValid(false);
    EXPECT_NEAR(ramp.IntegratedRange().y, 1.0f, 1e-5f);
    EXPECT_NEAR(ramp.DoubleIntegratedRange().y, 1.0f / 3.0f, 1e-5f);

    // A hump between two zero keys: -4u^2 + 4u peaks at 1 inside the segment.
    const AnimationCurve hump = Curve({Key(0, 0, 4, 4), Key(1, 0, -4, -4)});
    // The inverted infinite range is an empty start that the curve's values widen, so neither
    // infinity may survive. Both keys are 0, so a range taken from the keys alone would miss the
    // peak of 1 at u = 0.5.
    const Vector2f r = CurveValueRange(Vector2f(INFINITY, -INFINITY), hump);
    EXPECT_NEAR(r.x, 0.0f, 1e-6f);
    EXPECT_NEAR(r.y, 1.0f, 1e-5f);
    // The curve's own peak is 1, so 3 shows that ValueRange applies the multiplier.
    MinMaxCurve humpCurve = FromScript(1, 3, nullptr, &hump, 0, 0);
    EXPECT_NEAR(humpCurve.ValueRange().y, 3.0f, 1e-4f);
}

TEST(MinMaxCurve, ScriptConversion)
{
    // One stored scalar serves as the constant in constant modes and as the multiplier in curve
    // modes. For a constant of 4, ToScript must therefore give 4 as constantMax and leave
    // curveMultiplier at 1.
    MinMaxCurve c = FromScript(0, 1, nullptr, nullptr, 0, 4);
    const MinMaxCurveScriptValue v = c.ToScript();
    EXPECT_EQ(v.mode, 0);
    EXPECT_EQ(v.curveMultiplier, 1.0f);
    EXPECT_EQ(v.constantMin, 0.0f);
    EXPECT_EQ(v.constantMax, 4.0f);
    EXPECT_EQ(v.curveMax, nullptr);
    // A null curve becomes the single key (0, 1).
    MinMaxCurve nullCurve = FromScript(1, 3, nullptr, nullptr, 0, 0);
    ASSERT_NE(nullCurve.maxCurve, nullptr);
    ASSERT_EQ(nullCurve.maxCurve->curve.GetKeyCount(), 1);
    // The lone key holds 1 at any time, so the result is the multiplier itself and can be compared
    // exactly.
    EXPECT_EQ(nullCurve.Evaluate(0.7f, 0.0f), 3.0f);
    // Non-finite keys are dropped.
    AnimationCurve bad = Curve({Key(0, 1), Key(0.5f, NAN), Key(1, 1)});
    MinMaxCurve dropped = FromScript(1, 1, nullptr, &bad, 0, 0);
    EXPECT_EQ(dropped.maxCurve->curve.GetKeyCount(), 2);
}

// --- Gradients ------------------------------------------------------------------

Gradient Flat(uint8_t value)
{
    Gradient g;
    // With the keys all equal, neither the time nor the key count affects the result, and value /
    // 255 comes back as the same byte.
    for (ColorRGBAf& k : g.m_Keys)
        k = ColorRGBAf(value / 255.0f, value / 255.0f, value / 255.0f, 1.0f);
    return g;
}

TEST(MinMaxGradient, EveryModeMatchesItsClosedForm)
{
    MinMaxGradient c;
    c.Reset(kMinMaxGradientColor);
    c.maxColor = ColorRGBAf(1, 0.5f, 0, 1);
    // Half of 255 is 127.5 and must round up to 128. The time and random arguments have no effect
    // in this mode.
    EXPECT_EQ(c.Evaluate(0.3f, 0.9f), ColorRGBA32(255, 128, 0, 255));

    MinMaxGradient two;
    two.Reset(kMinMaxGradientTwoColors);
    two.minColor = ColorRGBAf(0, 0, 0, 0);
    two.maxColor = ColorRGBAf(1, 1, 1, 1);
    EXPECT_EQ(two.Evaluate(0.0f, 0.5f), ColorRGBA32(128, 128, 128, 128));

    // Two gradients: a + floor(((b - a) * w + 128) / 256), w = trunc(r * 255).
    MinMaxGradient pair;
    pair.Reset(kMinMaxGradientTwoGradients);
    *pair.minGradient = Flat(200);
    *pair.maxGradient = Flat(100);
    // The floor matters when b is below a. At r = 1, (-100 * 255 + 128) / 256 is about -99.1 and
    // floors to -100, giving 100; cutting toward zero would give 101. At r = 0.5, w is 127 and
    // about -49.1 floors to -50, giving 150.
    EXPECT_EQ(pair.Evaluate(0.4f, 1.0f).r, 100);
    EXPECT_EQ(pair.Evaluate(0.4f, 0.5f).r, 150);
    EXPECT_EQ(pair.Evaluate(0.4f, 0.0f).r, 200);

    // A blended gradient from black to white, and the random-colour mode reading it at r.
    MinMaxGradient ramp;
    ramp.Reset(kMinMaxGradientGradient);
    // Only the first two colours are replaced. The expected values rely on Reset having left two
    // colour keys at the ends of the range.
    ramp.maxGradient->m_Keys[0] = ColorRGBAf(0, 0, 0, 1);
    ramp.maxGradient->m_Keys[1] = ColorRGBAf(1, 1, 1, 1);
    EXPECT_EQ(ramp.Evaluate(0.5f, 0.0f).r, 128);
    EXPECT_EQ(ramp.Evaluate(1.0f, 0.0f).r, 255);
    ramp.maxGradient->m_Mode = Gradient::kGradientModeFixed;
    EXPECT_EQ(ramp.Evaluate(0.5f, 0.0f).r, 255) << "fixed mode takes the key at or after the time";
    MinMaxGradient random;
    random.Reset(kMinMaxGradientRandomColor);
    *random.maxGradient = *ramp.maxGradient;
    // The copy brought along the fixed mode set on ramp just above, so blending has to be restored
    // for the read at r to mix the two keys.
    random.maxGradient->m_Mode = Gradient::kGradientModeBlend;
    for (float t : {0.0f, 0.5f, 1.0f})
        EXPECT_EQ(random.Evaluate(t, 0.5f), random.Evaluate(0.0f, 0.5f)) << "same particle, any time";
}

// --- Stored forms ------------------------------------------------------------------

template<class T>
void RoundTrip(T& source, T& target)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        // The writer's scope ends before the reader takes the data pointer, so nothing can append
        // to the buffer and move its storage during the read.
        SequentialBinaryWrite w(bytes, 0);
        source.Transfer(w);
    }
    SequentialBinaryRead r(bytes.data(), bytes.size(), 0);
    target.Transfer(r);
    EXPECT_FALSE(r.HasError());
    // Besides the error flag, the read must end exactly at the last byte; a field skipped on
    // reading would leave bytes over.
    EXPECT_EQ(r.GetPosition(), bytes.size());
}

template<class T>
void SafeRoundTrip(T& source, T& target, const char* typeName)
{
    // The bytes are stored together with a type tree, and the reader works from that tree instead
    // of relying on a fixed layout. The reader is given pointers into s, so s has to outlive it.
    StoredLayout s;
    StoreLayout(s, source, typeName);
    SafeBinaryRead reader;
    reader.Init(s.tree.Root(), s.bytes.data(), s.bytes.size(), 0);
    reader.TransferRoot(target, typeName);
}

TEST(MinMaxCurveStoredForm, EveryModeSurvivesBothReaders)
{
    const AnimationCurve lo = Curve({Key(0, 0.2f), Key(1, 0.8f)});
    // Four keys are too many for the polynomial form, so in curve mode the comparison runs on the
    // stored keys themselves.
    const AnimationCurve hi = Curve({Key(0, 1), Key(0.3f, 3, 1, 1), Key(0.7f, 2), Key(1, 4)});
    for (int mode = 0; mode < 4; ++mode)
    {
        SCOPED_TRACE(mode);
        MinMaxCurve source = FromScript(mode, 1.5f, &lo, &hi, -1, 2);
        MinMaxCurve sequential, tolerant;
        RoundTrip(source, sequential);
        SafeRoundTrip(source, tolerant, "MinMaxCurve");
        for (const MinMaxCurve* read : {&sequential, &tolerant})
        {
            EXPECT_EQ(read->GetMode(), mode);
            EXPECT_EQ(read->IsPolynomialValid(), source.IsPolynomialValid());
            for (float t : {0.0f, 0.3f, 0.65f, 1.0f})
                EXPECT_FLOAT_EQ(read->Evaluate(t, 0.25f), source.Evaluate(t, 0.25f));
        }
    }
}

TEST(MinMaxCurveStoredForm, UnusedCurvesAreWrittenEmpty)
{
    MinMaxCurve c = FromScript(0, 1, nullptr, nullptr, 0, 3);
    c.EnsureMaxCurve(); // a block the mode does not use is not written
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite w(bytes, 0);
    c.Transfer(w);
    // state (2) + align (2) + two floats, then per curve: key count 0 and three ints.
    ASSERT_EQ(bytes.size(), 4u + 8u + 2u * 16u);
    // The curves start at byte 12, after 4 bytes of state and padding and 8 of floats. Each takes
    // four ints, so the second begins at word 4. The size assertion before this keeps the reads
    // inside the buffer.
    const int32_t* words = reinterpret_cast<const int32_t*>(bytes.data() + 12);
    for (int curve = 0; curve < 2; ++curve)
    {
        EXPECT_EQ(words[curve * 4 + 0], 0);
        EXPECT_EQ(words[curve * 4 + 1], 2);
        EXPECT_EQ(words[curve * 4 + 2], 2);
        EXPECT_EQ(words[curve * 4 + 3], 4);
    }
}

// The version-1 layout, in which two constants were the first keys of two curves.
struct CurveVersion1
{
    uint16_t minMaxState = kMinMaxCurveTwoConstants;
    float scalar = 2.0f;
    float minScalar = 0.0f;
    AnimationCurve maxCurve;
    AnimationCurve minCurve;
    template<class T>
    void Transfer(T& transfer)
    {
        // Transfer types without DeclareVersion skip the call at compile time. The state, two
        // floats and two curves follow the same order as in the current form, so the version
        // number is what marks these bytes as old.
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(1);
        transfer.Transfer(minMaxState, "minMaxState");
        transfer.Align();
        transfer.Transfer(scalar, "scalar");
        transfer.Transfer(minScalar, "minScalar");
        transfer.Transfer(maxCurve, "maxCurve");
        transfer.Transfer(minCurve, "minCurve");
    }
};

TEST(MinMaxCurveStoredForm, VersionOneConstantsComeFromTheFirstKeys)
{
    CurveVersion1 old;
    old.maxCurve = Curve({Key(0, 3)});
    old.minCurve = Curve({Key(0, 0.5f)});
    StoredLayout s;
    StoreLayout(s, old, "MinMaxCurve");
    MinMaxCurve read;
    SafeBinaryRead reader;
    reader.Init(s.tree.Root(), s.bytes.data(), s.bytes.size(), 0);
    reader.TransferRoot(read, "MinMaxCurve");
    // Each constant is the first key's value times the stored scalar of 2: 3 * 2 = 6 for max and
    // 0.5 * 2 = 1 for min.
    EXPECT_EQ(read.scalar, 6.0f);
    EXPECT_EQ(read.minScalar, 1.0f);

    // No keys in the stored min curve gives 0.
    old.minCurve = AnimationCurve();
    StoredLayout s2;
    StoreLayout(s2, old, "MinMaxCurve");
    SafeBinaryRead reader2;
    reader2.Init(s2.tree.Root(), s2.bytes.data(), s2.bytes.size(), 0);
    reader2.TransferRoot(read, "MinMaxCurve");
    EXPECT_EQ(read.minScalar, 0.0f);
}

TEST(MinMaxGradientStoredForm, ModesAndGradientsSurviveBothReaders)
{
    for (uint16_t mode = 0; mode <= 4; ++mode)
    {
        SCOPED_TRACE(mode);
        MinMaxGradient source;
        source.Reset(mode);
        source.minColor = ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f);
        source.maxColor = ColorRGBAf(0.9f, 0.8f, 0.7f, 0.6f);
        // Reset creates only the gradients a mode uses, so either pointer can be null here.
        if (source.maxGradient != nullptr)
        {
            source.maxGradient->m_Keys[1] = ColorRGBAf(0.2f, 0.4f, 0.6f, 0.5f);
            // Changing both a key and the mode makes a reader that dropped either one show up in
            // the evaluated colours.
            source.maxGradient->m_Mode = Gradient::kGradientModeFixed;
        }
        if (source.minGradient != nullptr)
            source.minGradient->m_Keys[0] = ColorRGBAf(0, 1, 0, 1);
        MinMaxGradient sequential, tolerant;
        RoundTrip(source, sequential);
        SafeRoundTrip(source, tolerant, "MinMaxGradient");
        for (const MinMaxGradient* read : {&sequential, &tolerant})
            for (float t : {0.0f, 0.5f, 1.0f})
                for (float r : {0.0f, 0.7f})
                    EXPECT_EQ(read->Evaluate(t, r), source.Evaluate(t, r)) << "t " << t << " r " << r;
    }
}

// A gradient of version 1 with 32-bit colour keys.
struct GradientVersion1
{
    // Red is in the lowest byte and alpha in the highest, so the first key is opaque red and the
    // second opaque green.
    uint32_t keys[8] = {0xFF0000FFu, 0xFF00FF00u, 0, 0, 0, 0, 0, 0};
    // Times are 16-bit fractions of the range, with 65535 standing for 1.
    uint16_t ctimes[8] = {0, 65535};
    uint16_t atimes[8] = {0, 65535};
    int32_t mode = 0;
    uint8_t colorKeys = 2, alphaKeys = 1;
    // Nested gradients are recorded under this name, which differs from the C++ name of the
    // struct; the outer types get theirs from the caller of StoreLayout.
    static const char* GetTypeString() { return "Gradient"; }
    template<class T>
    void Transfer(T& transfer)
    {
        static const char* const k[8] = {"key0", "key1", "key2", "key3", "key4", "key5", "key6", "key7"};
        static const char* const c[8] = {"ctime0", "ctime1", "ctime2", "ctime3", "ctime4", "ctime5", "ctime6", "ctime7"};
        static const char* const a[8] = {"atime0", "atime1", "atime2", "atime3", "atime4", "atime5", "atime6", "atime7"};
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(1);
        for (int i = 0; i < 8; ++i)
        {
            // The wrapper stores the packed value as a colour and not as a plain integer. It is a
            // local copy that is never put back into keys, so this Transfer is of use for writing
            // only.
            particle_transfer::StoredColor32 color;
            color.rgba = keys[i];
            transfer.Transfer(color, k[i]);
        }
        for (int i = 0; i < 8; ++i)
            transfer.Transfer(ctimes[i], c[i]);
        for (int i = 0; i < 8; ++i)
            transfer.Transfer(atimes[i], a[i]);
        transfer.Transfer(mode, "m_Mode");
        transfer.Transfer(colorKeys, "m_NumColorKeys");
        transfer.Transfer(alphaKeys, "m_NumAlphaKeys");
        // The two single-byte counts end at 70 bytes (32 of colours, 32 of times, 4 of mode, 2 of
        // counts). Padding to 72 lets the next gradient start on a 4-byte boundary.
        transfer.Align();
    }
};

struct GradientHolderVersion1
{
    // The mode uses one gradient, yet both are written below, since the stored layout has the same
    // fields in every mode.
    uint16_t minMaxState = kMinMaxGradientGradient;
    uint32_t minColor = 0xFF000000u, maxColor = 0xFF3399CCu;
    GradientVersion1 maxGradient, minGradient;
    template<class T>
    void Transfer(T& transfer)
    {
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(1);
        transfer.Transfer(minMaxState, "minMaxState");
        transfer.Align();
        particle_transfer::StoredColor32 lo{minColor}, hi{maxColor};
        transfer.Transfer(lo, "minColor");
        transfer.Transfer(hi, "maxColor");
        transfer.Transfer(maxGradient, "maxGradient");
        transfer.Transfer(minGradient, "minGradient");
    }
};

TEST(MinMaxGradientStoredForm, VersionOneBytesBecomeFloatsAndShortKeyListsAreRepaired)
{
    GradientHolderVersion1 old;
    StoredLayout s;
    StoreLayout(s, old, "MinMaxGradient");
    MinMaxGradient read;
    SafeBinaryRead reader;
    reader.Init(s.tree.Root(), s.bytes.data(), s.bytes.size(), 0);
    reader.TransferRoot(read, "MinMaxGradient");
    // 0xFF3399CC unpacks from the low byte up: red 0xCC is 204 / 255 = 0.8, green 0x99 is 0.6 and
    // blue 0x33 is 0.2. Swapping red and blue would fail here.
    EXPECT_FLOAT_EQ(read.maxColor.r, 0xCC / 255.0f);
    EXPECT_FLOAT_EQ(read.maxColor.g, 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(read.maxColor.b, 0x33 / 255.0f);
    ASSERT_NE(read.maxGradient, nullptr);
    EXPECT_EQ(read.maxGradient->m_Keys[0].r, 1.0f);
    EXPECT_EQ(read.maxGradient->m_Keys[1].g, 1.0f);
    // One stored alpha key becomes two spanning the whole range.
    EXPECT_EQ(read.maxGradient->m_NumAlphaKeys, 2);
    EXPECT_EQ(read.maxGradient->m_AlphaTimes[1], 65535);
}
} // namespace
