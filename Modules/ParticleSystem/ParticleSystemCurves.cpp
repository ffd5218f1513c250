/*
 * Stores, converts, evaluates and integrates the tunable curve and gradient values. A curve value
 * changes through Reset, SetFromScript or the clamp helpers, which all end up in Rebuild; this
 * refits the two-segment polynomials with the scalar multiplied in and records in one flag whether
 * they may be used. Evaluation and the range queries then follow that flag, taking the polynomials
 * when it is set and the keyed curve or the segmented form otherwise. The integrals work on pack
 * copies of the polynomials, so the value itself stays unintegrated. Gradients have no such flag:
 * they evaluate straight from their keys or fill key tables for the caller.
 */
#include "Modules/ParticleSystem/ParticleSystemCurves.h"

#include "Modules/ParticleSystem/ParticleGradientKernels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "Runtime/Allocator/MemoryMacros.h"

namespace
{
// Seeds an inverted, empty range in ValueRange, which the first widened value replaces on both
// sides.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

CurveBlock* NewBlock(MemLabelId label)
{
    return SEDGE_NEW(CurveBlock, label)(label);
}

void DeleteBlock(CurveBlock*& block, MemLabelId label)
{
    SEDGE_DELETE(block, label);
}

// The caller owns the copy. Null stays null, so a copied value has gradients exactly where its
// source has them.
Gradient* CopyGradient(const Gradient* source, MemLabelId label)
{
    return source != nullptr ? SEDGE_NEW_ALIGNED(Gradient, label, 16)(*source) : nullptr;
}

// The polynomial is copied along with the keys, which is what lets copy construction and
// assignment carry the valid flag over without a refit.
CurveBlock* CopyBlock(const CurveBlock* source, MemLabelId label)
{
    if (source == nullptr)
        return nullptr;
    CurveBlock* block = NewBlock(label);
    block->curve = source->curve;
    block->polynomial = source->polynomial;
    return block;
}

Keyframe MakeKey(float time, float value, float inSlope, float outSlope)
{
    Keyframe key(time, value);
    key.inSlope = inSlope;
    key.outSlope = outSlope;
    key.weightedMode = kNotWeighted;
    key.inWeight = key.outWeight = kDefaultKeyWeight;
    return key;
}

// Two flat keys at 0 and 1: value 1 for a scalar away from zero, else 0.
void SetDefaultTwoKeys(AnimationCurve& curve, float scalar)
{
    // Evaluation multiplies the keys by the scalar, so flat ones reproduce the constant: scalar -3
    // gives keys of 1 and a value of -3. A scalar within 1e-6 of zero gives keys of 0.
    const float v = std::fabs(scalar) > 1e-6f ? 1.0f : 0.0f;
    const Keyframe keys[2] = {MakeKey(0.0f, v, 0.0f, 0.0f), MakeKey(1.0f, v, 0.0f, 0.0f)};
    curve.Assign(keys, keys + 2);
}

void SetUnitRamp(AnimationCurve& curve)
{
    // The out slope of the first key and the in slope of the second are both 1, which makes the
    // segment the straight line value = t.
    const Keyframe keys[2] = {MakeKey(0.0f, 0.0f, 0.0f, 1.0f), MakeKey(1.0f, 1.0f, 1.0f, 0.0f)};
    curve.Assign(keys, keys + 2);
}

void SetSingleKeyOne(AnimationCurve& curve)
{
    const Keyframe key = MakeKey(0.0f, 1.0f, 0.0f, 0.0f);
    curve.Assign(&key, &key + 1);
}

// The cubic between two keys, in (a, b, c, d) with value ((a u + b) u + c) u + d.
PolynomialSegment SegmentCubic(const Keyframe& k0, const Keyframe& k1)
{
    // An infinite slope marks a step: the segment holds the first key's value. Without this case
    // the formulas below would yield infinities or NaN.
    if (std::isinf(k0.outSlope) || std::isinf(k1.inSlope))
        return PolynomialSegment(0.0f, 0.0f, 0.0f, k0.value);
    // Keys at the same or nearly the same time would otherwise divide by zero or blow up the
    // coefficients.
    const float dt = std::max(k1.time - k0.time, 1e-4f);
    const float dy = k1.value - k0.value;
    const float m0 = k0.outSlope;
    const float m1 = k1.inSlope;
    // Hermite to power form, with u in time units from the first key. Keys (0, 0) and (1, 1) with
    // zero slopes give a = -2 and b = 3, the smooth step 3u² - 2u³.
    const float a = (m0 * dt + m1 * dt - 2.0f * dy) / (dt * dt * dt);
    const float b = (3.0f * dy - 2.0f * m0 * dt - m1 * dt) / (dt * dt);
    return PolynomialSegment(a, b, m0, k0.value);
}

inline float Cubic(const PolynomialSegment& s, float u)
{
    return ((s.x * u + s.y) * u + s.z) * u + s.w;
}

inline void Widen(Vector2f& range, float v)
{
    range.x = std::min(range.x, v);
    range.y = std::max(range.y, v);
}

Vector2f Ordered(float a, float b)
{
    return Vector2f(std::min(a, b), std::max(a, b));
}

Vector2f Combine(const Vector2f& a, const Vector2f& b)
{
    return Vector2f(std::min(a.x, b.x), std::max(a.y, b.y));
}

uint8_t ToByte(float c)
{
    // Clamping first keeps the conversion within a byte, and the added half rounds to nearest: 0.5
    // becomes 127.5 + 0.5 = 128.
    c = std::clamp(c, 0.0f, 1.0f);
    return uint8_t(int(c * 255.0f + 0.5f));
}

// The extremes over [0, 1] of a pack's max and min forms (the min is the max
// outside the two-curve mode), once integrated (exact) or twice (sampled).
template<class Pack>
Vector2f IntegratedPackRange(const MinMaxCurve& curve, void (*build)(Pack&, const MinMaxCurve&),
    void (*integrate)(Pack&), bool twice)
{
    // The pack is a local copy, so integrating it leaves the curve's own polynomials alone. The
    // integrate function must match `twice`, because the range search reads the coefficients as
    // already integrated once or twice.
    Pack pack;
    build(pack, curve);
    integrate(pack);
    return twice ? Combine(pack.max.FindMinMaxDoubleIntegrated(), pack.min.FindMinMaxDoubleIntegrated())
                 : Combine(pack.max.FindMinMaxIntegrated(), pack.min.FindMinMaxIntegrated());
}

Vector2f TwoSegmentIntegratedRange(const MinMaxCurve& curve)
{
    return IntegratedPackRange<TwoSegmentMinMaxPolynomials>(curve, BuildTwoSegmentPack, IntegrateTwoSegmentPack, false);
}

Vector2f SegmentedIntegratedRange(const MinMaxCurve& curve)
{
    return IntegratedPackRange<SegmentedMinMaxPolynomials>(curve, BuildSegmentedPack, IntegrateSegmentedPack, false);
}

Vector2f TwoSegmentDoubleIntegratedRange(const MinMaxCurve& curve)
{
    return IntegratedPackRange<TwoSegmentMinMaxPolynomials>(curve, BuildTwoSegmentPack, DoubleIntegrateTwoSegmentPack, true);
}

Vector2f SegmentedDoubleIntegratedRange(const MinMaxCurve& curve)
{
    return IntegratedPackRange<SegmentedMinMaxPolynomials>(curve, BuildSegmentedPack, DoubleIntegrateSegmentedPack, true);
}
} // namespace

ColorRGBA32 ColorToBytes(const ColorRGBAf& c)
{
    return ColorRGBA32(ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a));
}

// --- MinMaxCurve -----------------------------------------------------------

MinMaxCurve::MinMaxCurve(MemLabelId label)
    : memLabel(label), minMaxState(kMinMaxCurveConstant), flags(0), minScalar(1.0f), scalar(1.0f),
      minCurve(nullptr), maxCurve(nullptr)
{
}

// Only the polynomial bit of the flags is taken over. It stays true for the copy because CopyBlock
// duplicates the fitted polynomials too.
MinMaxCurve::MinMaxCurve(const MinMaxCurve& other)
    : memLabel(other.memLabel), minMaxState(other.minMaxState), flags(other.flags & kPolynomialValidBit),
      minScalar(other.minScalar), scalar(other.scalar), minCurve(CopyBlock(other.minCurve, other.memLabel)),
      maxCurve(CopyBlock(other.maxCurve, other.memLabel))
{
}

MinMaxCurve& MinMaxCurve::operator=(const MinMaxCurve& other)
{
    if (this == &other)
        return *this;
    // Both copies are made before the old blocks go. The value keeps its own memLabel: the new
    // blocks are created with it and the old ones released with it.
    CurveBlock* newMin = CopyBlock(other.minCurve, memLabel);
    CurveBlock* newMax = CopyBlock(other.maxCurve, memLabel);
    DeleteBlock(minCurve, memLabel);
    DeleteBlock(maxCurve, memLabel);
    minCurve = newMin;
    maxCurve = newMax;
    minMaxState = other.minMaxState;
    flags = other.flags & kPolynomialValidBit;
    minScalar = other.minScalar;
    scalar = other.scalar;
    return *this;
}

MinMaxCurve::~MinMaxCurve()
{
    DeleteBlock(minCurve, memLabel);
    DeleteBlock(maxCurve, memLabel);
}

// Creates the block on first use, with flat keys seeded from the scalar of that moment; later
// scalar changes do not touch those keys. The new block's polynomial is not fitted here, so a
// Rebuild must follow before the value is evaluated.
CurveBlock& MinMaxCurve::EnsureMaxCurve()
{
    if (maxCurve == nullptr)
    {
        maxCurve = NewBlock(memLabel);
        SetDefaultTwoKeys(maxCurve->curve, scalar);
    }
    return *maxCurve;
}

CurveBlock& MinMaxCurve::EnsureMinCurve()
{
    if (minCurve == nullptr)
    {
        minCurve = NewBlock(memLabel);
        SetDefaultTwoKeys(minCurve->curve, minScalar);
    }
    return *minCurve;
}

// Assign receives only the keys, so the wrap modes at both ends are carried over separately. The
// block's polynomial still describes the old keys afterwards; the caller has to call Rebuild.
void MinMaxCurve::SetCurveKeys(CurveBlock& block, const AnimationCurve& source)
{
    const auto& keys = source.GetKeys();
    block.curve.Assign(keys.data(), keys.data() + keys.size());
    block.curve.SetPreInfinity(source.GetPreInfinity());
    block.curve.SetPostInfinity(source.GetPostInfinity());
    block.curve.InvalidateCache();
}

// Blocks that already exist are kept and refilled, not freed. In the curve modes the flat defaults
// are then overwritten by a ramp: Reset(kMinMaxCurveCurve, 5) evaluates to about 5t, so 2.5 at t =
// 0.5.
void MinMaxCurve::Reset(uint16_t mode, float value)
{
    minMaxState = mode;
    SetPolynomialValid(false);
    minScalar = scalar = value;
    if (minCurve != nullptr)
        SetDefaultTwoKeys(minCurve->curve, minScalar);
    if (maxCurve != nullptr)
        SetDefaultTwoKeys(maxCurve->curve, scalar);
    if (mode == kMinMaxCurveCurve || mode == kMinMaxCurveTwoCurves)
        SetUnitRamp(EnsureMaxCurve().curve);
    if (mode == kMinMaxCurveTwoCurves)
        SetUnitRamp(EnsureMinCurve().curve);
    Rebuild();
}

// Returns false for the constant modes, which keeps their flag clear. In the curve modes it also
// creates missing blocks, so a rebuilt value has the curves its mode needs.
bool MinMaxCurve::RebuildPolynomialForm()
{
    if (minMaxState == kMinMaxCurveConstant || minMaxState == kMinMaxCurveTwoConstants)
        return false;
    CurveBlock& max = EnsureMaxCurve();
    const bool maxBuilt = max.polynomial.BuildOptimized(max.curve, scalar);
    if (minMaxState != kMinMaxCurveTwoCurves)
        return maxBuilt;
    // Created before the result for the max curve is checked, so that the min curve exists for
    // keyed evaluation even when the fit has failed.
    CurveBlock& min = EnsureMinCurve();
    if (!maxBuilt)
        return false;
    // Both curves are scaled by `scalar`; minScalar belongs to the two-constants mode. One flag
    // covers both fits, so a single failure sends both curves to keyed evaluation.
    return min.polynomial.BuildOptimized(min.curve, scalar);
}

float MinMaxCurve::EvaluateMaxCurve(float t) const
{
    if (maxCurve == nullptr)
        return scalar;
    // The polynomial already contains the scalar, while the keyed path multiplies by it. A scalar
    // changed without a Rebuild would therefore show up in one path and not in the other.
    if (IsPolynomialValid())
        return EvaluateTwoSegment(maxCurve->polynomial, t);
    return maxCurve->curve.Evaluate(t) * scalar;
}

float MinMaxCurve::EvaluateMinCurve(float t) const
{
    if (minCurve == nullptr)
        return scalar;
    if (IsPolynomialValid())
        return EvaluateTwoSegment(minCurve->polynomial, t);
    return minCurve->curve.Evaluate(t) * scalar;
}

// r blends from the min side to the max side. Two constants 2 and 6 with r = 0.25 give 2 + 0.25 *
// 4 = 3. An unknown mode falls back to the scalar.
float MinMaxCurve::Evaluate(float t, float r) const
{
    switch (minMaxState)
    {
    case kMinMaxCurveConstant:
        return scalar;
    case kMinMaxCurveTwoConstants:
        return minScalar + r * (scalar - minScalar);
    case kMinMaxCurveCurve:
        return EvaluateMaxCurve(t);
    case kMinMaxCurveTwoCurves:
    {
        const float lo = EvaluateMinCurve(t);
        const float hi = EvaluateMaxCurve(t);
        return lo + r * (hi - lo);
    }
    default:
        return scalar;
    }
}

void MinMaxCurve::SetFromScript(const MinMaxCurveScriptValue& value)
{
    minMaxState = uint16_t(value.mode);
    if (minMaxState == kMinMaxCurveTwoCurves)
    {
        CurveBlock& min = EnsureMinCurve();
        if (value.curveMin != nullptr)
            SetCurveKeys(min, *value.curveMin);
        else
            SetSingleKeyOne(min.curve);
    }
    // The constant modes return early and leave existing curve blocks allocated. In mode 0
    // minScalar also keeps its earlier value.
    if (minMaxState == kMinMaxCurveConstant || minMaxState == kMinMaxCurveTwoConstants)
    {
        if (minMaxState == kMinMaxCurveTwoConstants)
            minScalar = value.constantMin;
        scalar = value.constantMax;
        Rebuild();
        return;
    }
    CurveBlock& max = EnsureMaxCurve();
    if (value.curveMax != nullptr)
        SetCurveKeys(max, *value.curveMax);
    else
        SetSingleKeyOne(max.curve);
    // The multiplier has to be stored before Rebuild, which fits the polynomials with it.
    scalar = value.curveMultiplier;
    Rebuild();
}

// The curve pointers are borrowed from this value's blocks and become invalid when it is assigned
// to or destroyed. Fields the mode does not use keep the defaults of the struct, such as a
// multiplier of 1.
MinMaxCurveScriptValue MinMaxCurve::ToScript() const
{
    MinMaxCurveScriptValue v;
    v.mode = minMaxState;
    switch (minMaxState)
    {
    case kMinMaxCurveConstant:
        v.constantMax = scalar;
        break;
    case kMinMaxCurveCurve:
        v.curveMultiplier = scalar;
        v.curveMax = maxCurve != nullptr ? &maxCurve->curve : nullptr;
        break;
    case kMinMaxCurveTwoCurves:
        v.curveMultiplier = scalar;
        v.curveMin = minCurve != nullptr ? &minCurve->curve : nullptr;
        v.curveMax = maxCurve != nullptr ? &maxCurve->curve : nullptr;
        break;
    case kMinMaxCurveTwoConstants:
        v.constantMin = minScalar;
        v.constantMax = scalar;
        break;
    default:
        break;
    }
    return v;
}

Vector2f CurveValueRange(const Vector2f& in, const AnimationCurve& curve)
{
    Vector2f range = in;
    const int n = curve.GetKeyCount();
    // Without keys the input comes back unchanged; ValueRange relies on this to recognise that
    // nothing was added.
    if (n == 0)
        return range;
    Widen(range, curve.GetKey(0).value);
    for (int i = 0; i + 1 < n; ++i)
    {
        const Keyframe& k0 = curve.GetKey(i);
        const Keyframe& k1 = curve.GetKey(i + 1);
        const PolynomialSegment s = SegmentCubic(k0, k1);
        const float duration = k1.time - k0.time;
        float roots[2];
        int count = 0;
        // Extrema lie where the derivative 3a u² + 2b u + c is zero. For keys (0, 0) with out
        // slope 4 and (1, 0) with in slope -4, a = 0, b = -4 and c = 4, so the linear case gives u
        // = -4 / -8 = 0.5, where the value is 1.
        const float a3 = 3.0f * s.x;
        const float b2 = 2.0f * s.y;
        if (std::fabs(a3) < 1e-5f)
        {
            // With both leading terms near zero the segment is a straight line, which has no inner
            // extremum and also nothing to divide by.
            if (std::fabs(b2) > 1e-5f)
                roots[count++] = -s.z / b2;
        }
        else
        {
            const float disc = 4.0f * s.y * s.y - 12.0f * s.x * s.z;
            // A negative discriminant means the slope never reaches zero, so the cubic is
            // monotonic and its ends suffice.
            if (disc >= 0.0f)
            {
                const float sq = std::sqrt(disc);
                roots[count++] = (sq - 2.0f * s.y) / (6.0f * s.x);
                roots[count++] = (-sq - 2.0f * s.y) / (6.0f * s.x);
            }
        }
        // Roots are measured from the segment's first key. Those outside the segment belong to a
        // stretch of the cubic the curve never runs through.
        for (int r = 0; r < count; ++r)
            if (roots[r] >= 0.0f && k0.time + roots[r] < k1.time)
                Widen(range, Cubic(s, roots[r]));
        Widen(range, Cubic(s, duration));
    }
    return range;
}

Vector2f MinMaxCurve::ValueRange() const
{
    switch (minMaxState)
    {
    case kMinMaxCurveConstant:
        return scalar <= 0.0f ? Vector2f(scalar, 0.0f) : Vector2f(0.0f, scalar);
    case kMinMaxCurveTwoConstants:
        return Ordered(minScalar, scalar);
    default:
    {
        // Starts inverted, so that the check below can tell an untouched range from a real one and
        // return (0, 0) instead of infinities.
        Vector2f range(kInfinity, -kInfinity);
        if (maxCurve != nullptr)
            range = CurveValueRange(range, maxCurve->curve);
        if (minMaxState == kMinMaxCurveTwoCurves && minCurve != nullptr)
            range = CurveValueRange(range, minCurve->curve);
        if (range.x > range.y)
            return Vector2f(0.0f, 0.0f);
        // A negative scalar swaps the ends: keys spanning 0 to 1 with scalar -2 give 0 and -2,
        // ordered to (-2, 0).
        return Ordered(range.x * scalar, range.y * scalar);
    }
    }
}

Vector2f MinMaxCurve::IntegratedRange() const
{
    if (minMaxState == kMinMaxCurveTwoConstants)
        return Ordered(minScalar, scalar);
    // A constant s integrates to s * t, which runs from 0 at the start to s at t = 1.
    if (minMaxState == kMinMaxCurveConstant)
        return scalar > 0.0f ? Vector2f(0.0f, scalar) : Vector2f(scalar, 0.0f);
    return IsPolynomialValid() ? TwoSegmentIntegratedRange(*this) : SegmentedIntegratedRange(*this);
}

Vector2f MinMaxCurve::DoubleIntegratedRange() const
{
    if (minMaxState == kMinMaxCurveTwoConstants)
    {
        const Vector2f r = Ordered(minScalar, scalar);
        return Vector2f(r.x * 0.5f, r.y * 0.5f);
    }
    // The second integral of a constant s is s * t² / 2 and ends at half the constant: 6 gives (0,
    // 3).
    if (minMaxState == kMinMaxCurveConstant)
        return scalar > 0.0f ? Vector2f(0.0f, scalar * 0.5f) : Vector2f(scalar * 0.5f, 0.0f);
    return IsPolynomialValid() ? TwoSegmentDoubleIntegratedRange(*this) : SegmentedDoubleIntegratedRange(*this);
}

// A segment status of 0 is the accepting answer. A missing block counts as unfit, because there
// would be no keys to build the form from.
bool MinMaxCurve::SegmentedPolynomialFitness() const
{
    if (minMaxState == kMinMaxCurveConstant || minMaxState == kMinMaxCurveTwoConstants)
        return true;
    if (maxCurve == nullptr || PolynomialCurve::GetSegmentCountStatus(maxCurve->curve) != 0)
        return false;
    if (minMaxState == kMinMaxCurveTwoCurves &&
        (minCurve == nullptr || PolynomialCurve::GetSegmentCountStatus(minCurve->curve) != 0))
        return false;
    return true;
}

bool MinMaxCurve::FitsProceduralForm() const
{
    if (minMaxState == kMinMaxCurveConstant || minMaxState == kMinMaxCurveTwoConstants)
        return true;
    return IsPolynomialValid() || SegmentedPolynomialFitness();
}

// lo must not exceed hi, as std::clamp requires. The scalar is settled before Rebuild because the
// fitted polynomials contain it.
void MinMaxCurve::ClampScalars(float lo, float hi)
{
    scalar = std::clamp(scalar, lo, hi);
    // NaN passes through std::clamp unchanged and is the only value unequal to itself; it becomes
    // lo.
    if (!(scalar == scalar))
        scalar = lo;
    Rebuild();
    minScalar = std::clamp(minScalar, lo, hi);
    if (!(minScalar == minScalar))
        minScalar = lo;
}

void MinMaxCurve::ClampScalarsAtLeast(float lo)
{
    // Written as a negated comparison so that NaN, for which every ordering test is false, is
    // replaced by lo as well.
    if (!(scalar >= lo))
        scalar = lo;
    Rebuild();
    if (!(minScalar >= lo))
        minScalar = lo;
}

// --- Packs -------------------------------------------------------------------

void BuildTwoSegmentPack(TwoSegmentMinMaxPolynomials& pack, const MinMaxCurve& curve)
{
    // Copies the stored fits, which are current only while the curve's polynomial flag is set.
    // Without a max block pack.max stays as the caller passed it.
    if (curve.maxCurve != nullptr)
        pack.max = curve.maxCurve->polynomial;
    if (curve.GetMode() == kMinMaxCurveTwoCurves && curve.minCurve != nullptr)
        pack.min = curve.minCurve->polynomial;
    else
        pack.min = pack.max;
}

// Works in place, so a pack may be integrated only once, and either by this function or by
// DoubleIntegrateTwoSegmentPack.
void IntegrateTwoSegmentPack(TwoSegmentMinMaxPolynomials& pack)
{
    pack.max.Integrate();
    pack.min.Integrate();
}

void DoubleIntegrateTwoSegmentPack(TwoSegmentMinMaxPolynomials& pack)
{
    pack.max.DoubleIntegrate();
    pack.min.DoubleIntegrate();
}

void BuildSegmentedPack(SegmentedMinMaxPolynomials& pack, const MinMaxCurve& curve)
{
    // The value stores no segmented form, so it is built from the keys on each call, with the
    // scalar multiplied in.
    if (curve.maxCurve != nullptr)
        pack.max.BuildGeneric(curve.maxCurve->curve, curve.scalar);
    else
        pack.max = SegmentedPolynomialCurve();
    if (curve.GetMode() == kMinMaxCurveTwoCurves && curve.minCurve != nullptr)
        pack.min.BuildGeneric(curve.minCurve->curve, curve.scalar);
    else
        pack.min = pack.max;
}

void IntegrateSegmentedPack(SegmentedMinMaxPolynomials& pack)
{
    pack.max.Integrate();
    pack.min.Integrate();
}

void DoubleIntegrateSegmentedPack(SegmentedMinMaxPolynomials& pack)
{
    pack.max.DoubleIntegrate();
    pack.min.DoubleIntegrate();
}

// Keeps a reference to the curve, which must outlive this object. Constants are read from it at
// each call, whereas curve polynomials are captured here, so a later change to the keys or the
// multiplier needs a new object.
MinMaxCurveIntegral::MinMaxCurveIntegral(const MinMaxCurve& curve, bool twoSegment, bool twice)
    : m_Curve(curve), m_TwoSegment(twoSegment)
{
    const uint16_t mode = curve.GetMode();
    if (mode != kMinMaxCurveCurve && mode != kMinMaxCurveTwoCurves)
        return;
    if (twoSegment)
    {
        BuildTwoSegmentPack(m_Two, curve);
        // Copied before the first integration, because both results have to start from the plain
        // polynomials.
        m_TwoTwice = m_Two;
        IntegrateTwoSegmentPack(m_Two);
        // Without `twice` this pack stays unintegrated, so in the curve modes Twice may be called
        // only on an object built with it. The constant modes do not use the packs.
        if (twice)
            DoubleIntegrateTwoSegmentPack(m_TwoTwice);
    }
    else
    {
        BuildSegmentedPack(m_Segmented, curve);
        m_SegmentedTwice = m_Segmented;
        IntegrateSegmentedPack(m_Segmented);
        if (twice)
            DoubleIntegrateSegmentedPack(m_SegmentedTwice);
    }
}

float MinMaxCurveIntegral::Once(float t, float r) const
{
    switch (m_Curve.GetMode())
    {
    case kMinMaxCurveConstant:
        return t * m_Curve.scalar;
    case kMinMaxCurveTwoConstants:
        return t * (m_Curve.minScalar + r * (m_Curve.scalar - m_Curve.minScalar));
    default:
    {
        // The evaluator takes four times at once; all lanes get the same t and only the first is
        // read.
        const Vector4f times(t, t, t, t);
        const float hi = m_TwoSegment ? m_Two.max.EvaluateIntegrated(times).x : m_Segmented.max.EvaluateIntegrated(times).x;
        const float lo = m_TwoSegment ? m_Two.min.EvaluateIntegrated(times).x : m_Segmented.min.EvaluateIntegrated(times).x;
        // r does not depend on time, so blending the two integrals equals integrating the blended
        // curve.
        return lo + r * (hi - lo);
    }
    }
}

// Constants use s * t² / 2: for 4 at t = 0.5 that is 0.5 * 0.25 * 4 = 0.5.
float MinMaxCurveIntegral::Twice(float t, float r) const
{
    switch (m_Curve.GetMode())
    {
    case kMinMaxCurveConstant:
        return 0.5f * t * t * m_Curve.scalar;
    case kMinMaxCurveTwoConstants:
        return 0.5f * t * t * (m_Curve.minScalar + r * (m_Curve.scalar - m_Curve.minScalar));
    default:
    {
        const Vector4f times(t, t, t, t);
        const float hi = m_TwoSegment ? m_TwoTwice.max.EvaluateDoubleIntegrated(times).x
                                      : m_SegmentedTwice.max.EvaluateDoubleIntegrated(times).x;
        const float lo = m_TwoSegment ? m_TwoTwice.min.EvaluateDoubleIntegrated(times).x
                                      : m_SegmentedTwice.min.EvaluateDoubleIntegrated(times).x;
        return lo + r * (hi - lo);
    }
    }
}

// --- MinMaxGradient --------------------------------------------------------

MinMaxGradient::MinMaxGradient(MemLabelId label)
    : memLabel(label), minGradient(nullptr), maxGradient(nullptr), minColor(1.0f, 1.0f, 1.0f, 1.0f),
      maxColor(1.0f, 1.0f, 1.0f, 1.0f), minMaxState(kMinMaxGradientColor)
{
}

MinMaxGradient::MinMaxGradient(const MinMaxGradient& other)
    : memLabel(other.memLabel), minGradient(CopyGradient(other.minGradient, other.memLabel)),
      maxGradient(CopyGradient(other.maxGradient, other.memLabel)),
      minColor(other.minColor), maxColor(other.maxColor), minMaxState(other.minMaxState)
{
}

MinMaxGradient& MinMaxGradient::operator=(const MinMaxGradient& other)
{
    if (this == &other)
        return *this;
    // As with curves, the copies come first and this value's own label is kept for creating and
    // releasing.
    Gradient* newMin = CopyGradient(other.minGradient, memLabel);
    Gradient* newMax = CopyGradient(other.maxGradient, memLabel);
    SEDGE_DELETE(minGradient, memLabel);
    SEDGE_DELETE(maxGradient, memLabel);
    minGradient = newMin;
    maxGradient = newMax;
    minColor = other.minColor;
    maxColor = other.maxColor;
    minMaxState = other.minMaxState;
    return *this;
}

MinMaxGradient::~MinMaxGradient()
{
    SEDGE_DELETE(minGradient, memLabel);
    SEDGE_DELETE(maxGradient, memLabel);
}

Gradient& MinMaxGradient::EnsureMaxGradient()
{
    if (maxGradient == nullptr)
        maxGradient = SEDGE_NEW_ALIGNED(Gradient, memLabel, 16)();
    return *maxGradient;
}

Gradient& MinMaxGradient::EnsureMinGradient()
{
    if (minGradient == nullptr)
        minGradient = SEDGE_NEW_ALIGNED(Gradient, memLabel, 16)();
    return *minGradient;
}

// Creates the gradients the mode reads and keeps those it does not, so switching to a colour mode
// and back preserves their keys.
void MinMaxGradient::SetMode(uint16_t mode)
{
    minMaxState = mode;
    // The mask 0x1A has bits 1, 3 and 4 set, the three modes that read the max gradient.
    if (ModeNeedsMaxGradient(mode))
        EnsureMaxGradient();
    if (mode == kMinMaxGradientTwoGradients)
        EnsureMinGradient();
}

void MinMaxGradient::Reset(uint16_t mode)
{
    minColor = maxColor = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    if (minGradient != nullptr)
        *minGradient = Gradient();
    if (maxGradient != nullptr)
        *maxGradient = Gradient();
    SetMode(mode);
}

// A table whose gradient is not needed or is missing is not written, so the caller must not read
// it without having filled it.
void MinMaxGradient::BuildEvaluationForm(GradientKeyTablePair& out) const
{
    if ((minMaxState == kMinMaxGradientGradient || minMaxState == kMinMaxGradientRandomColor ||
            minMaxState == kMinMaxGradientTwoGradients) && maxGradient != nullptr)
        Gradient::InitializeOptimized(*maxGradient, out.max);
    if (minMaxState == kMinMaxGradientTwoGradients && minGradient != nullptr)
        Gradient::InitializeOptimized(*minGradient, out.min);
}

ColorRGBA32 MinMaxGradient::Evaluate(float t, float r) const
{
    // A missing gradient is read as a default-constructed one, so this const method does not have
    // to create it. The static is initialised once, even when several threads arrive together.
    static const Gradient kWhite;
    const Gradient& max = maxGradient != nullptr ? *maxGradient : kWhite;
    const Gradient& min = minGradient != nullptr ? *minGradient : kWhite;
    switch (minMaxState)
    {
    case kMinMaxGradientColor:
        return ColorToBytes(maxColor);
    case kMinMaxGradientGradient:
        return max.EvaluateColor32(t);
    case kMinMaxGradientTwoColors:
        return ColorToBytes(ColorRGBAf(minColor.r + r * (maxColor.r - minColor.r), minColor.g + r * (maxColor.g - minColor.g),
            minColor.b + r * (maxColor.b - minColor.b), minColor.a + r * (maxColor.a - minColor.a)));
    case kMinMaxGradientTwoGradients:
    {
        const ColorRGBA32 a = min.EvaluateColor32(t);
        const ColorRGBA32 b = max.EvaluateColor32(t);
        // The blend runs in 8-bit fixed point: r becomes a weight from 0 to 255, and 128 rounds
        // before the shift. From 0 to 200 with r = 0.5 the weight is 127, and (200 * 127 + 128) >>
        // 8 = 99.
        const int w = int(r * 255.0f);
        ColorRGBA32 out;
        for (int i = 0; i < 4; ++i)
            out[i] = uint8_t(int(a[i]) + (((int(b[i]) - int(a[i])) * w + 128) >> 8));
        return out;
    }
    default:
        // The random colour mode uses r as the position in the gradient and ignores t, so a
        // particle with a fixed r keeps one colour.
        return max.EvaluateColor32(r);
    }
}

// Constant modes hold no curve or gradient blocks: these defaults never allocate.
const MinMaxCurve& GetDefaultMinMaxCurve()
{
    // The lambda lets Reset run before the object becomes const. Initialisation happens once on
    // first use, and callers share the instance by reference.
    static const MinMaxCurve s_Curve = [] {
        MinMaxCurve c{MemLabelId(kMemParticles)};
        c.Reset(kMinMaxCurveConstant, 1.0f);
        return c;
    }();
    return s_Curve;
}

const MinMaxGradient& GetDefaultMinMaxGradient()
{
    static const MinMaxGradient s_Gradient = [] {
        MinMaxGradient g{MemLabelId(kMemParticles)};
        g.Reset(kMinMaxGradientColor);
        return g;
    }();
    return s_Gradient;
}
