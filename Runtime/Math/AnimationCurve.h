#pragma once
// Keyframed curves over float, Vector3f and Quaternionf: sorted keys with slopes
// and optional Bezier weights, evaluated as cubic segments with wrap modes before
// the first and after the last key. Two small caches hold the polynomial of the
// segment last used, so successive evaluations within a segment cost one cubic.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/EulerAngles.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

enum WeightedMode : int32_t
{
    kNotWeighted = 0,
    kInWeighted = 1,
    kOutWeighted = 2,
    kBothWeighted = 3,
};

// Wrap modes of m_PreInfinity / m_PostInfinity; any other value behaves as repeat.
enum CurveWrapMode : int32_t
{
    kInternalPingPong = 0,
    kInternalRepeat = 1,
    kInternalClamp = 2,
};

constexpr float kDefaultKeyWeight = 1.0f / 3.0f;

// Per-component access for the three value types.
template<class T> struct CurveValueTraits;
template<> struct CurveValueTraits<float>
{
    enum { kComponents = 1 };
    static float* Ptr(float& v) { return &v; }
    static const float* Ptr(const float& v) { return &v; }
    static float Zero() { return 0.0f; }
    static float Splat(float v) { return v; }
};
template<> struct CurveValueTraits<Vector3f>
{
    enum { kComponents = 3 };
    static float* Ptr(Vector3f& v) { return v.GetPtr(); }
    static const float* Ptr(const Vector3f& v) { return v.GetPtr(); }
    static Vector3f Zero() { return Vector3f(0.0f, 0.0f, 0.0f); }
    static Vector3f Splat(float v) { return Vector3f(v, v, v); }
};
template<> struct CurveValueTraits<Quaternionf>
{
    enum { kComponents = 4 };
    static float* Ptr(Quaternionf& v) { return v.GetPtr(); }
    static const float* Ptr(const Quaternionf& v) { return v.GetPtr(); }
    static Quaternionf Zero() { return Quaternionf(0.0f, 0.0f, 0.0f, 0.0f); }
    static Quaternionf Splat(float v) { return Quaternionf(v, v, v, v); }
};

template<class T>
struct KeyframeTpl
{
    float time;
    T value;
    T inSlope;
    T outSlope;
    int32_t weightedMode;
    T inWeight;
    T outWeight;

    KeyframeTpl()
        : time(0.0f), value(CurveValueTraits<T>::Zero()), inSlope(CurveValueTraits<T>::Zero()),
          outSlope(CurveValueTraits<T>::Zero()), weightedMode(kNotWeighted),
          inWeight(CurveValueTraits<T>::Splat(kDefaultKeyWeight)), outWeight(CurveValueTraits<T>::Splat(kDefaultKeyWeight)) {}
    KeyframeTpl(float inTime, const T& inValue)
        : time(inTime), value(inValue), inSlope(CurveValueTraits<T>::Zero()), outSlope(CurveValueTraits<T>::Zero()),
          weightedMode(kNotWeighted), inWeight(CurveValueTraits<T>::Splat(kDefaultKeyWeight)),
          outWeight(CurveValueTraits<T>::Splat(kDefaultKeyWeight)) {}

    static const char* GetTypeString()
    {
        if constexpr (std::is_same_v<T, float>)
            return "Keyframe";
        else if constexpr (std::is_same_v<T, Vector3f>)
            return "Vector3Keyframe";
        else
            return "QuaternionKeyframe";
    }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(time, "time");
        transfer.Transfer(value, "value");
        transfer.Transfer(inSlope, "inSlope");
        transfer.Transfer(outSlope, "outSlope");
        transfer.Transfer(weightedMode, "weightedMode");
        transfer.Transfer(inWeight, "inWeight");
        transfer.Transfer(outWeight, "outWeight");
    }
};

typedef KeyframeTpl<float> Keyframe;
typedef KeyframeTpl<Vector3f> Vector3Keyframe;
typedef KeyframeTpl<Quaternionf> QuaternionKeyframe;

static_assert(sizeof(Keyframe) == 28, "seven 32-bit words");
static_assert(sizeof(Vector3Keyframe) == 68, "packed vector key");
static_assert(sizeof(QuaternionKeyframe) == 88, "packed quaternion key");

// The polynomial of one segment over [time, timeEnd):
// value(t) = coeff[3] + u*(coeff[2] + u*(coeff[1] + u*coeff[0])), u = t - time.
template<class T>
struct CurveCacheTpl
{
    int32_t index;
    float time;
    float timeEnd;
    T coeff[4];

    CurveCacheTpl() : index(0), time(std::numeric_limits<float>::infinity()), timeEnd(0.0f)
    {
        for (T& c : coeff)
            c = CurveValueTraits<T>::Zero();
    }
    void Invalidate()
    {
        index = 0;
        time = std::numeric_limits<float>::infinity();
    }
};

template<class T>
class AnimationCurveTpl
{
public:
    typedef KeyframeTpl<T> Keyframe;
    typedef CurveCacheTpl<T> Cache;
    typedef dynamic_array<Keyframe> KeyframeContainer;

    AnimationCurveTpl();
    explicit AnimationCurveTpl(MemLabelId label);

    // Wraps the time by the wrap modes; uses the curve's own cache when none is given.
    T Evaluate(float time, Cache* cache = nullptr) const;
    // Holds the end values outside the key range whatever the wrap modes.
    T EvaluateClamp(float time, Cache* cache = nullptr) const;
    // The reference path: wraps the time and evaluates the segment directly.
    T EvaluateWithoutCache(float time) const;

    // (first key time, last key time); an empty curve gives (+inf, -inf).
    void GetRange(float& first, float& last) const;
    float WrapTime(float time) const;
    void InvalidateCache();

    static const char* GetTypeString()
    {
        if constexpr (std::is_same_v<T, float>)
            return "AnimationCurve";
        else if constexpr (std::is_same_v<T, Vector3f>)
            return "Vector3Curve";
        else
            return "QuaternionCurve";
    }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Curve, "m_Curve");
        transfer.Transfer(m_PreInfinity, "m_PreInfinity");
        transfer.Transfer(m_PostInfinity, "m_PostInfinity");
        transfer.Transfer(m_RotationOrder, "m_RotationOrder");
        if constexpr (TransferFunction::IsReading())
            InvalidateCache();
    }

    void FindIndexForSampling(const Cache& cache, float time, int& lhs, int& rhs) const;
    T EvaluateSegment(int lhs, int rhs, float time) const;
    void CalculateCacheData(Cache& cache, int lhs, int rhs, float timeOffset) const;
    bool IsSegmentWeighted(int lhs, int rhs) const;

    // Editing: every change of keys or wrap modes empties both caches.
    // Index of the inserted key, or -1 when a key with the same time exists.
    int AddKey(const Keyframe& key);
    void RemoveKeys(const Keyframe* first, const Keyframe* last);
    void RemoveKeys(size_t first, size_t last);
    // Erases keys whose time or value is infinite or NaN.
    void RemoveInvalidKeys();
    void ScaleTime(float factor);
    void SortKeys();
    void SetLinearSlope(int index);
    void SetLinearSlopes();
    bool HasWeightedKeys() const;
    // Reserves exactly, copies, removes invalid keys and empties the caches; keys
    // are not sorted.
    void Assign(const Keyframe* first, const Keyframe* last);
    // Same keys field by field (exact), same wrap modes and rotation order.
    static bool IsEqual(const AnimationCurveTpl& a, const AnimationCurveTpl& b);
    // Replaces every weighted segment of source by linear samples at sampleRate
    // per second, appending to destination; false (destination untouched) when
    // source has no weighted segment or fewer than 2 keys.
    static bool ConvertWeightedToSampled(AnimationCurveTpl& source, AnimationCurveTpl& destination, float sampleRate);

    int GetKeyCount() const { return (int)m_Curve.size(); }
    Keyframe& GetKey(int index) { return m_Curve[index]; }
    const Keyframe& GetKey(int index) const { return m_Curve[index]; }
    KeyframeContainer& GetKeys() { return m_Curve; }
    const KeyframeContainer& GetKeys() const { return m_Curve; }
    bool IsValid() const { return m_Curve.size() >= 1; }

    int GetPreInfinity() const { return m_PreInfinity; }
    int GetPostInfinity() const { return m_PostInfinity; }
    void SetPreInfinity(int mode) { m_PreInfinity = mode; InvalidateCache(); }
    void SetPostInfinity(int mode) { m_PostInfinity = mode; InvalidateCache(); }
    // Wrap modes in the script numbering.
    int GetScriptPreWrapMode() const { return InternalToScriptWrapMode(m_PreInfinity); }
    int GetScriptPostWrapMode() const { return InternalToScriptWrapMode(m_PostInfinity); }
    static int InternalToScriptWrapMode(int mode);
    RotationOrder GetRotationOrder() const { return (RotationOrder)m_RotationOrder; }
    void SetRotationOrder(RotationOrder order) { m_RotationOrder = order; }

    Cache& GetCache() const { return cache; }
    Cache& GetClampCache() const { return clampCache; }

private:
    T EvaluateCached(const Cache& c, float time) const;
    T EvaluateHermite(const Keyframe& lhs, const Keyframe& rhs, float time) const;
    T EvaluateWeighted(const Keyframe& lhs, const Keyframe& rhs, float time) const;

    mutable Cache cache;
    mutable Cache clampCache;
    KeyframeContainer m_Curve;
    int32_t m_PreInfinity;
    int32_t m_PostInfinity;
    int32_t m_RotationOrder;
};

typedef AnimationCurveTpl<float> AnimationCurve;
typedef AnimationCurveTpl<Vector3f> Vector3Curve;
typedef AnimationCurveTpl<Quaternionf> QuaternionCurve;

extern template class AnimationCurveTpl<float>;
extern template class AnimationCurveTpl<Vector3f>;
extern template class AnimationCurveTpl<Quaternionf>;

// Native side of the script curve object. A refused call reports the script
// exception to raise through ScriptCurveError; the binding creates and raises it.
struct ScriptCurveError
{
    // Null when the call succeeded; otherwise the exception's class in namespace
    // "System" ("IndexOutOfRangeException") and its message.
    const char* exceptionClass = nullptr;
    const char* message = nullptr;
};

AnimationCurve* ScriptCurveCreate(const Keyframe* keys, size_t count);
void ScriptCurveDestroy(AnimationCurve* curve);
bool ScriptCurveEquals(const AnimationCurve* a, const AnimationCurve* b);
Keyframe ScriptCurveGetKey(const AnimationCurve* curve, int index, ScriptCurveError* outError);
// Borrows the curve's key storage (not owned: destroying the result frees nothing).
dynamic_array<Keyframe> ScriptCurveGetKeys(AnimationCurve* curve);
