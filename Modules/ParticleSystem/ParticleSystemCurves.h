#pragma once
// The particle system's value types for every tunable number and colour.
//
// MinMaxCurve: a constant (mode 0), a curve times a multiplier (1), a blend of two
// curves (2) or of two constants (3) by a per-particle random fraction r. Curves
// live in blocks created on first need and owned by the value; beside each curve
// its two-segment polynomial form, valid while flag bit 0 is set. Every writer
// calls RebuildPolynomialForm before the value is evaluated again; evaluation only
// reads (AnimationCurve's own caches aside), so jobs may evaluate while nothing writes.
//
// MinMaxGradient: a colour (0), a gradient (1), two colours (2), two gradients (3)
// or a random point of a gradient (4); evaluated to 8-bit RGBA, red lowest.
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Math/PolynomialCurve.h"
#include "Runtime/Math/Vector2.h"

// The two polynomial forms of a curve over normalised time (Runtime/Math).
typedef PolynomialCurve2 TwoSegmentPolynomialCurve;
typedef PolynomialCurve SegmentedPolynomialCurve;

enum MinMaxCurveMode : uint16_t
{
    kMinMaxCurveConstant = 0,
    kMinMaxCurveCurve = 1,
    kMinMaxCurveTwoCurves = 2,
    kMinMaxCurveTwoConstants = 3,
};

enum MinMaxGradientMode : uint16_t
{
    kMinMaxGradientColor = 0,
    kMinMaxGradientGradient = 1,
    kMinMaxGradientTwoColors = 2,
    kMinMaxGradientTwoGradients = 3,
    kMinMaxGradientRandomColor = 4,
};

// One curve and its fast form.
struct CurveBlock
{
    explicit CurveBlock(MemLabelId label) : curve(label) {}
    AnimationCurve curve;
    TwoSegmentPolynomialCurve polynomial;
};

// The max and min two-segment forms of one value (max first); outside mode 2 the
// min member is a copy of the max member.
struct TwoSegmentMinMaxPolynomials
{
    TwoSegmentPolynomialCurve max;
    TwoSegmentPolynomialCurve min;
};
struct SegmentedMinMaxPolynomials
{
    SegmentedPolynomialCurve max;
    SegmentedPolynomialCurve min;
};

// The curve-side parts of the script value: native curves (null for none).
struct MinMaxCurveScriptValue
{
    int32_t mode = 0;
    float curveMultiplier = 1.0f;
    const AnimationCurve* curveMin = nullptr;
    const AnimationCurve* curveMax = nullptr;
    float constantMin = 0.0f;
    float constantMax = 0.0f;
};

class MinMaxCurve
{
public:
    enum { kPolynomialValidBit = 1 };

    // Constant 1 with the label; the owner then calls Reset.
    explicit MinMaxCurve(MemLabelId label = MemLabelId(kMemParticles));
    MinMaxCurve(const MinMaxCurve& other);
    MinMaxCurve& operator=(const MinMaxCurve& other);
    ~MinMaxCurve();

    void Reset(uint16_t mode, float value);
    CurveBlock& EnsureMaxCurve();
    CurveBlock& EnsureMinCurve();
    bool RebuildPolynomialForm();
    // Stores RebuildPolynomialForm's result into flag bit 0.
    void Rebuild() { SetPolynomialValid(RebuildPolynomialForm()); }

    // The value at normalised time t with random fraction r in [0, 1].
    float Evaluate(float t, float r) const;
    // The max or min curve's own value at t (times the scalar), either form.
    float EvaluateMaxCurve(float t) const;
    float EvaluateMinCurve(float t) const;

    // Script conversion; SetFromScript takes copies of the given curves (a null
    // curve becomes the single key (0, 1)) and rebuilds the polynomial flag.
    void SetFromScript(const MinMaxCurveScriptValue& value);
    MinMaxCurveScriptValue ToScript() const;

    // (min, max) the value takes: constant s gives (s, 0) or (0, s), always holding 0;
    // two constants ordered; curves the range over their keys times the scalar.
    Vector2f ValueRange() const;
    // (min, max) of the once- and twice-integrated value over [0, 1].
    Vector2f IntegratedRange() const;
    Vector2f DoubleIntegratedRange() const;
    // Both needed curves fit the segmented form (at most 8 segments, clamped ends).
    bool SegmentedPolynomialFitness() const;
    // Constant modes, or curves with a valid two-segment or segmented form.
    bool FitsProceduralForm() const;

    uint16_t GetMode() const { return minMaxState; }
    void SetMode(uint16_t mode) { minMaxState = mode; }
    bool IsPolynomialValid() const { return (flags & kPolynomialValidBit) != 0; }
    void SetPolynomialValid(bool valid) { flags = uint8_t(valid ? (flags | kPolynomialValidBit) : (flags & ~kPolynomialValidBit)); }
    MemLabelId GetMemLabel() const { return memLabel; }
    void SetMemLabel(MemLabelId label) { memLabel = label; }
    const CurveBlock* GetMaxCurveBlock() const { return maxCurve; }
    const CurveBlock* GetMinCurveBlock() const { return minCurve; }
    // Replaces the block's keys: resize, copy, drop non-finite keys, empty the caches.
    static void SetCurveKeys(CurveBlock& block, const AnimationCurve& source);

    // Clamp helpers: scalar first, then a rebuild, then minScalar.
    void ClampScalars(float lo, float hi);
    void ClampScalarsAtLeast(float lo);

    static const char* GetTypeString() { return "MinMaxCurve"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    MemLabelId memLabel;
    uint16_t minMaxState;
    uint8_t flags;
    float minScalar;
    float scalar;
    CurveBlock* minCurve;
    CurveBlock* maxCurve;
};

// Widens range by every value the curve takes over its keys (local extrema of each
// cubic segment and the keys).
Vector2f CurveValueRange(const Vector2f& range, const AnimationCurve& curve);

// Pack builders of the modules that integrate curves.
void BuildTwoSegmentPack(TwoSegmentMinMaxPolynomials& pack, const MinMaxCurve& curve);
void IntegrateTwoSegmentPack(TwoSegmentMinMaxPolynomials& pack);
void DoubleIntegrateTwoSegmentPack(TwoSegmentMinMaxPolynomials& pack);
void BuildSegmentedPack(SegmentedMinMaxPolynomials& pack, const MinMaxCurve& curve);
void IntegrateSegmentedPack(SegmentedMinMaxPolynomials& pack);
void DoubleIntegrateSegmentedPack(SegmentedMinMaxPolynomials& pack);

// A value's integrals over normalised time from 0 to t for a random fraction r,
// once and (when built with `twice`) twice: constants in closed form, curves
// through their two-segment forms when `twoSegment` (the curves' polynomial flag
// must be set), else through their segmented forms.
class MinMaxCurveIntegral
{
public:
    MinMaxCurveIntegral(const MinMaxCurve& curve, bool twoSegment, bool twice = false);
    float Once(float t, float r) const;
    float Twice(float t, float r) const;

private:
    const MinMaxCurve& m_Curve;
    bool m_TwoSegment;
    TwoSegmentMinMaxPolynomials m_Two, m_TwoTwice;
    SegmentedMinMaxPolynomials m_Segmented, m_SegmentedTwice;
};

// The value of a two-segment form at t: segment 1 from the split on, chosen by min(t, 0.99999).
inline float EvaluateTwoSegment(const TwoSegmentPolynomialCurve& p, float t)
{
    const bool second = (t < 0.99999f ? t : 0.99999f) >= p.timeSplit;
    const PolynomialSegment& s = second ? p.segments[1] : p.segments[0];
    const float u = second ? t - p.timeSplit : t;
    return ((s.x * u + s.y) * u + s.z) * u + s.w;
}

struct GradientKeyTablePair;

class MinMaxGradient
{
public:
    explicit MinMaxGradient(MemLabelId label = MemLabelId(kMemParticles));
    MinMaxGradient(const MinMaxGradient& other);
    MinMaxGradient& operator=(const MinMaxGradient& other);
    ~MinMaxGradient();

    void Reset(uint16_t mode);
    void SetMode(uint16_t mode);
    Gradient& EnsureMaxGradient();
    Gradient& EnsureMinGradient();
    // Precomputed forms: modes 1 and 4 the max gradient's table; mode 3 both tables;
    // other modes leave out untouched.
    void BuildEvaluationForm(GradientKeyTablePair& out) const;

    // 8-bit RGBA at normalised time t with random fraction r.
    ColorRGBA32 Evaluate(float t, float r) const;

    uint16_t GetMode() const { return minMaxState; }
    static bool ModeNeedsMaxGradient(uint16_t mode) { return mode <= 4 && ((0x1Au >> mode) & 1u) != 0; }

    static const char* GetTypeString() { return "MinMaxGradient"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    MemLabelId memLabel;
    Gradient* minGradient;
    Gradient* maxGradient;
    ColorRGBAf minColor;
    ColorRGBAf maxColor;
    uint16_t minMaxState;
};

// A float colour to bytes: each channel clamped to [0, 1], times 255, plus 0.5, truncated.
ColorRGBA32 ColorToBytes(const ColorRGBAf& c);

// The process-wide defaults: constant 1 and white (label Particles).
const MinMaxCurve& GetDefaultMinMaxCurve();
const MinMaxGradient& GetDefaultMinMaxGradient();
