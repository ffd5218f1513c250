/*
 * Stores keyframe curves of floats, vectors and quaternions and evaluates them between and beyond
 * their keys. An evaluation first tries the cubic held in a cache; on a miss it wraps the time,
 * finds the two neighbouring keys and caches their segment, unless a weight on either facing side
 * forces a Bezier solve that is not cached. Searches need the keys in ascending time. Edits to the
 * keys must be followed by InvalidateCache, since a cache holds coefficients, not references.
 * Const evaluation writes the curve's own caches, so threads sharing a curve each need to pass
 * their own.
 */
#include "Runtime/Math/AnimationCurve.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Allocator/MemoryMacros.h"

namespace
{
constexpr float kInfinity = std::numeric_limits<float>::infinity();

template<class T> constexpr bool kStepAllComponents = false;
// A quaternion is held in all four components together, never per component.
template<> constexpr bool kStepAllComponents<Quaternionf> = true;

// stepped[i]: component i of the segment holds the left value (a slope of +inf on
// the left key's outgoing or the right key's incoming side).
template<class T>
inline bool ComputeStepped(const KeyframeTpl<T>& lhs, const KeyframeTpl<T>& rhs, bool* stepped)
{
    typedef CurveValueTraits<T> Tr;
    const float* out = Tr::Ptr(lhs.outSlope);
    const float* in = Tr::Ptr(rhs.inSlope);
    bool any = false;
    for (int i = 0; i < Tr::kComponents; ++i)
    {
        stepped[i] = out[i] == kInfinity || in[i] == kInfinity;
        any |= stepped[i];
    }
    if (kStepAllComponents<T> && any)
        for (int i = 0; i < Tr::kComponents; ++i)
            stepped[i] = true;
    return any;
}

inline float CubeRoot(float v)
{
    float r = (float)std::exp((double)std::log(std::fabs(v)) / 3.0);
    return v < 0.0f ? -r : r;
}

inline bool InUnitRange(float s) { return s >= 0.0f && s <= 1.0f; }

// The Bezier parameter s with x(s) = u for x control points 0, w1, 1 - w2, 1.
float SolveBezierParameter(float u, float w1, float w2)
{
    // x(s) = u is rewritten as a*s^3 + b*s^2 + c*s = u, and the degree that remains picks the
    // branch. With both weights at 1/3, a and b are about 0 and c is 1, so the linear branch
    // returns s = u.
    float a = 3.0f * w1 - 3.0f * (1.0f - w2) + 1.0f;
    float b = 3.0f * (1.0f - w2) - 6.0f * w1;
    float c = 3.0f * w1;
    float fallback = u < 0.5f ? 0.0f : 1.0f;

    if (std::fabs(a) > 0.001f)
    {
        // Substituting s = e + y removes the square term. The sign of d then tells one real root
        // (d >= 0) from three.
        float e = -b / (3.0f * a);
        float q = e * e * e + (c * b + 3.0f * a * u) / (6.0f * a * a);
        float r = c / (3.0f * a) - e * e;
        float d = q * q + r * r * r;
        if (d >= 0.0f)
        {
            float sq = std::sqrt(d);
            float s = e + CubeRoot(q + sq) + CubeRoot(q - sq);
            return InUnitRange(s) ? s : fallback;
        }
        // Three real roots: they share the radius 2 * rho around e and lie a third of a turn apart
        // in angle, and the first one inside [0, 1] is taken.
        float theta = std::atan2(std::sqrt(-d), q);
        float rho = CubeRoot(std::sqrt(q * q - d));
        float s = e + 2.0f * rho * std::cos(theta / 3.0f);
        if (InUnitRange(s))
            return s;
        s = e + 2.0f * rho * std::cos(theta / 3.0f + 2.0943952f);
        if (InUnitRange(s))
            return s;
        s = e + 2.0f * rho * std::cos(theta / 3.0f - 2.0943952f);
        if (InUnitRange(s))
            return s;
        return fallback;
    }
    if (std::fabs(b) > 0.001f)
    {
        float k = std::sqrt(c * c + 4.0f * b * u);
        float s = (-c - k) / (2.0f * b);
        if (InUnitRange(s))
            return s;
        s = (k - c) / (2.0f * b);
        if (InUnitRange(s))
            return s;
        return fallback;
    }
    if (std::fabs(c) > 0.001f)
        return u / c;
    return 0.0f;
}

inline bool IsFiniteBits(float v)
{
    return (FloatAsUInt(v) & 0x7F800000u) != 0x7F800000u;
}

template<class T>
inline bool IsKeyFinite(const KeyframeTpl<T>& key)
{
    typedef CurveValueTraits<T> Tr;
    // Slopes and weights are not tested: an infinite slope is the legal mark of a stepped segment
    // and must survive.
    if (!IsFiniteBits(key.time))
        return false;
    const float* v = Tr::Ptr(key.value);
    for (int i = 0; i < Tr::kComponents; ++i)
        if (!IsFiniteBits(v[i]))
            return false;
    return true;
}

template<class T>
inline bool KeysEqual(const KeyframeTpl<T>& a, const KeyframeTpl<T>& b)
{
    typedef CurveValueTraits<T> Tr;
    if (a.time != b.time || a.weightedMode != b.weightedMode)
        return false;
    const T* fa[5] = {&a.value, &a.inSlope, &a.outSlope, &a.inWeight, &a.outWeight};
    const T* fb[5] = {&b.value, &b.inSlope, &b.outSlope, &b.inWeight, &b.outWeight};
    for (int f = 0; f < 5; ++f)
    {
        const float* pa = Tr::Ptr(*fa[f]);
        const float* pb = Tr::Ptr(*fb[f]);
        for (int i = 0; i < Tr::kComponents; ++i)
            if (pa[i] != pb[i])
                return false;
    }
    return true;
}
}

template<class T>
AnimationCurveTpl<T>::AnimationCurveTpl()
    : m_Curve(kMemDynamicArray), m_PreInfinity(kInternalClamp), m_PostInfinity(kInternalClamp),
      m_RotationOrder(kDefaultRotationOrder)
{
}

template<class T>
AnimationCurveTpl<T>::AnimationCurveTpl(MemLabelId label)
    : m_Curve(label), m_PreInfinity(kInternalClamp), m_PostInfinity(kInternalClamp),
      m_RotationOrder(kDefaultRotationOrder)
{
}

template<class T>
void AnimationCurveTpl<T>::InvalidateCache()
{
    cache.Invalidate();
    clampCache.Invalidate();
}

template<class T>
void AnimationCurveTpl<T>::GetRange(float& first, float& last) const
{
    if (m_Curve.empty())
    {
        first = kInfinity;
        last = -kInfinity;
        return;
    }
    first = m_Curve[0].time;
    last = m_Curve[m_Curve.size() - 1].time;
}

template<class T>
int AnimationCurveTpl<T>::InternalToScriptWrapMode(int mode)
{
    switch (mode)
    {
        case 0: return 4;
        case 1: return 2;
        case 2: return 8;
        case 3: return 0;
        default: return 8;
    }
}

// Maps t into the key range by the wrap mode of the side it lies on. Times inside the range, both
// ends included, come back unchanged, as does t on an empty curve.
template<class T>
float AnimationCurveTpl<T>::WrapTime(float t) const
{
    if (m_Curve.empty())
        return t;
    float first = m_Curve[0].time;
    float last = m_Curve[m_Curve.size() - 1].time;
    float length = last - first;

    int mode;
    if (t < first)
        mode = m_PreInfinity;
    else if (t > last)
        mode = m_PostInfinity;
    else
        return t;

    if (mode == kInternalClamp)
        return t < first ? first : last;
    // A zero-length range has only one time to wrap to.
    if (!(length > 0.0f))
        return first;
    if (mode == kInternalPingPong)
    {
        // The triangle wave has period 2 * length. For keys from 0 to 2 and t = 3: x = 3, v = 3 -
        // 0 - 2 = 1, result 0 + (2 - 1) = 1, one unit back from the end.
        float x = t - first;
        float v = x - 2.0f * length * std::floor(x / (2.0f * length)) - length;
        return first + (length - std::fabs(v));
    }
    // floor rather than truncation keeps times before the first key right: for keys from 0 to 2, t
    // = -1 gives -1 - 2 * (-1) = 1.
    float x = t - first;
    return first + (x - length * std::floor(x / length));
}

// Finds the keys around t, trying a few keys either way from the cached index before a binary
// search. Needs at least one key. The result can have lhs == rhs, before the first key or from the
// last key on.
template<class T>
void AnimationCurveTpl<T>::FindIndexForSampling(const Cache& c, float t, int& lhs, int& rhs) const
{
    const int n = (int)m_Curve.size();
    const Keyframe* keys = m_Curve.data();
    const int h = c.index;
    // A hint from a stale caller-owned cache may lie outside the keys.
    if (h != -1 && h >= 0 && h < n)
    {
        int found = -1;
        if (t > keys[h].time)
        {
            for (int i = 0; i < 3; ++i)
            {
                if (h + i + 1 < n && t < keys[h + i + 1].time)
                {
                    found = h + i;
                    break;
                }
            }
        }
        else
        {
            for (int i = 0; i < 3; ++i)
            {
                if (h - i >= 0 && t >= keys[h - i].time)
                {
                    found = h - i;
                    break;
                }
            }
        }
        if (found != -1)
        {
            lhs = found;
            rhs = std::min(found + 1, n - 1);
            return;
        }
    }

    // upper_bound finds the first key later than t, so a key exactly at t becomes lhs. For times
    // 0, 1, 2 and t = 1 it returns index 2, giving lhs 1 and rhs 2.
    const Keyframe* u = std::upper_bound(keys, keys + n, t, [](float time, const Keyframe& k) { return time < k.time; });
    int ui = (int)(u - keys);
    lhs = std::max(ui - 1, 0);
    rhs = std::min(ui, n - 1);
}

template<class T>
void AnimationCurveTpl<T>::CalculateCacheData(Cache& c, int lhsIndex, int rhsIndex, float timeOffset) const
{
    typedef CurveValueTraits<T> Tr;
    const Keyframe& lhs = m_Curve[lhsIndex];
    const Keyframe& rhs = m_Curve[rhsIndex];
    c.index = lhsIndex;
    // The offset moves the segment to the cycle the caller's time lies in, so later times there
    // hit the cache without being wrapped again.
    c.time = lhs.time + timeOffset;
    c.timeEnd = rhs.time + timeOffset;

    float dx = std::max(rhs.time - lhs.time, 0.0001f);
    float invDx2 = 1.0f / (dx * dx);
    bool stepped[4];
    ComputeStepped(lhs, rhs, stepped);

    const float* p1 = Tr::Ptr(lhs.value);
    const float* p2 = Tr::Ptr(rhs.value);
    const float* m1s = Tr::Ptr(lhs.outSlope);
    const float* m2s = Tr::Ptr(rhs.inSlope);
    float* c0 = Tr::Ptr(c.coeff[0]);
    float* c1 = Tr::Ptr(c.coeff[1]);
    float* c2 = Tr::Ptr(c.coeff[2]);
    float* c3 = Tr::Ptr(c.coeff[3]);
    for (int i = 0; i < Tr::kComponents; ++i)
    {
        float dy = p2[i] - p1[i];
        float m1 = m1s[i];
        float m2 = m2s[i];
        c3[i] = p1[i];
        if (stepped[i])
        {
            // The infinite slope must stay out of the arithmetic, where it would turn into
            // infinity or NaN; with zero coefficients the left value holds.
            c0[i] = c1[i] = c2[i] = 0.0f;
            continue;
        }
        // Hermite form as a cubic in time since the left key. From 0 to 1 over dx = 2 with flat
        // slopes: c0 = -2 / 4 / 2 = -0.25, c1 = 3 / 4 = 0.75, and at u = 2 the sum is -2 + 3 = 1.
        c0[i] = (m1 * dx + m2 * dx - dy - dy) * invDx2 / dx;
        c1[i] = (3.0f * dy - 2.0f * m1 * dx - m2 * dx) * invDx2;
        c2[i] = m1;
    }
}

template<class T>
T AnimationCurveTpl<T>::EvaluateCached(const Cache& c, float t) const
{
    typedef CurveValueTraits<T> Tr;
    float u = t - c.time;
    T result;
    float* r = Tr::Ptr(result);
    const float* c0 = Tr::Ptr(c.coeff[0]);
    const float* c1 = Tr::Ptr(c.coeff[1]);
    const float* c2 = Tr::Ptr(c.coeff[2]);
    const float* c3 = Tr::Ptr(c.coeff[3]);
    for (int i = 0; i < Tr::kComponents; ++i)
        r[i] = c3[i] + u * (c2[i] + u * (c1[i] + u * c0[i]));
    return result;
}

// What counts is the left key's outgoing and the right key's incoming side; weights facing away
// belong to neighbouring segments.
template<class T>
bool AnimationCurveTpl<T>::IsSegmentWeighted(int lhs, int rhs) const
{
    return (m_Curve[lhs].weightedMode & kOutWeighted) != 0 || (m_Curve[rhs].weightedMode & kInWeighted) != 0;
}

template<class T>
T AnimationCurveTpl<T>::EvaluateHermite(const Keyframe& lhs, const Keyframe& rhs, float t) const
{
    typedef CurveValueTraits<T> Tr;
    float dx = rhs.time - lhs.time;
    float u = 0.0f, scale = 0.0f;
    if (dx != 0.0f)
    {
        u = (t - lhs.time) / dx;
        scale = dx;
    }
    float u2 = u * u;
    float u3 = u2 * u;
    float h00 = 2.0f * u3 - 3.0f * u2 + 1.0f;
    float h10 = u3 - 2.0f * u2 + u;
    // h01 weights the right key's slope and h11 its value, the reverse of the usual naming.
    float h01 = u3 - u2;
    float h11 = 3.0f * u2 - 2.0f * u3;

    T result;
    float* r = Tr::Ptr(result);
    const float* p1 = Tr::Ptr(lhs.value);
    const float* p2 = Tr::Ptr(rhs.value);
    const float* m1 = Tr::Ptr(lhs.outSlope);
    const float* m2 = Tr::Ptr(rhs.inSlope);
    for (int i = 0; i < Tr::kComponents; ++i)
    {
        float s1 = scale != 0.0f ? m1[i] * scale : 0.0f;
        float s2 = scale != 0.0f ? m2[i] * scale : 0.0f;
        r[i] = p1[i] * h00 + s1 * h10 + s2 * h01 + p2[i] * h11;
    }
    return result;
}

template<class T>
T AnimationCurveTpl<T>::EvaluateWeighted(const Keyframe& lhs, const Keyframe& rhs, float t) const
{
    typedef CurveValueTraits<T> Tr;
    float dx = rhs.time - lhs.time;
    if (dx == 0.0f)
        return lhs.value;
    float u = (t - lhs.time) / dx;

    T result;
    float* r = Tr::Ptr(result);
    const float* p0 = Tr::Ptr(lhs.value);
    const float* p3 = Tr::Ptr(rhs.value);
    const float* m1 = Tr::Ptr(lhs.outSlope);
    const float* m2 = Tr::Ptr(rhs.inSlope);
    const float* ow = Tr::Ptr(lhs.outWeight);
    const float* iw = Tr::Ptr(rhs.inWeight);
    const bool useOut = (lhs.weightedMode & kOutWeighted) != 0;
    const bool useIn = (rhs.weightedMode & kInWeighted) != 0;
    for (int i = 0; i < Tr::kComponents; ++i)
    {
        float w1 = useOut ? ow[i] : kDefaultKeyWeight;
        float w2 = useIn ? iw[i] : kDefaultKeyWeight;
        // Each inner control point sits on its key's tangent, at that weight's fraction of dx. The
        // matching time positions are the w1 and 1 - w2 that the solver uses.
        float P1 = p0[i] + m1[i] * dx * w1;
        float P2 = p3[i] - m2[i] * dx * w2;
        float s = SolveBezierParameter(u, w1, w2);
        float is = 1.0f - s;
        r[i] = is * is * is * p0[i] + 3.0f * s * is * is * P1 + 3.0f * s * s * is * P2 + s * s * s * p3[i];
    }
    return result;
}

template<class T>
T AnimationCurveTpl<T>::EvaluateSegment(int lhsIndex, int rhsIndex, float t) const
{
    typedef CurveValueTraits<T> Tr;
    const Keyframe& lhs = m_Curve[lhsIndex];
    const Keyframe& rhs = m_Curve[rhsIndex];
    T result = IsSegmentWeighted(lhsIndex, rhsIndex) ? EvaluateWeighted(lhs, rhs, t) : EvaluateHermite(lhs, rhs, t);

    bool stepped[4];
    if (ComputeStepped(lhs, rhs, stepped))
    {
        float* r = Tr::Ptr(result);
        const float* p1 = Tr::Ptr(lhs.value);
        for (int i = 0; i < Tr::kComponents; ++i)
            if (stepped[i])
                r[i] = p1[i];
    }
    return result;
}

template<class T>
T AnimationCurveTpl<T>::EvaluateWithoutCache(float t) const
{
    const size_t n = m_Curve.size();
    if (n == 1)
        return m_Curve[0].value;
    if (n == 0 || !IsFinite(m_Curve[0].time) || !IsFinite(m_Curve[n - 1].time))
        return CurveValueTraits<T>::Zero();

    float tw = WrapTime(t);
    int lhs, rhs;
    FindIndexForSampling(cache, tw, lhs, rhs);
    return EvaluateSegment(lhs, rhs, tw);
}

namespace
{
// Outside the keys a clamped curve holds the end key's value: cache it as a
// constant segment over [time, timeEnd).
template<class T, class Cache>
T HoldConstant(Cache& c, int index, float time, float timeEnd, const T& value)
{
    c.index = index;
    c.time = time;
    c.timeEnd = timeEnd;
    c.coeff[0] = c.coeff[1] = c.coeff[2] = CurveValueTraits<T>::Zero();
    c.coeff[3] = value;
    return value;
}
}

template<class T>
T AnimationCurveTpl<T>::Evaluate(float t, Cache* userCache) const
{
    // InvalidateCache does not reach a cache passed in, so its owner must reset it after editing
    // the curve.
    Cache& c = userCache != nullptr ? *userCache : cache;
    const size_t n = m_Curve.size();
    if (n == 1)
        return m_Curve[0].value;
    if (c.time <= t && t < c.timeEnd)
        return EvaluateCached(c, t);
    if (n == 0)
        return CurveValueTraits<T>::Zero();

    float first = m_Curve[0].time;
    float last = m_Curve[n - 1].time;
    if (!IsFinite(first) || !IsFinite(last))
        return CurveValueTraits<T>::Zero();

    float tw = t;
    float offset = 0.0f;
    float length = last - first;
    // The last key's own time is treated as past the end, so a repeating curve looks up the start
    // of the next cycle there.
    if (t >= last)
    {
        if (m_PostInfinity == kInternalClamp)
        {
            return HoldConstant(c, (int)n - 1, last, kInfinity, m_Curve[n - 1].value);
        }
        // Mirrored cycles run backwards, which a shifted copy of the segment cannot express, so
        // ping-pong is not cached. A zero length would divide by zero below.
        if (m_PostInfinity == kInternalPingPong || !(length > 0.0f))
            return EvaluateWithoutCache(t);
        float x = t - first;
        // For keys at 0 and 2 and t = 5: x = 5, tw = 1 and offset = 4, so the segment is cached
        // for [4, 6). The clamp catches rounding that lands just outside the keys.
        tw = clamp(first + (x - length * std::floor(x / length)), first, last);
        offset = t - tw;
    }
    else if (t < first)
    {
        if (m_PreInfinity == kInternalClamp)
        {
            // The start must be finite: EvaluateCached multiplies t - time by zero coefficients,
            // and infinity times zero is NaN.
            return HoldConstant(c, 0, t - 1000.0f, first, m_Curve[0].value);
        }
        if (m_PreInfinity == kInternalPingPong || !(length > 0.0f))
            return EvaluateWithoutCache(t);
        float x = t - first;
        tw = first + (x - length * std::floor(x / length));
        offset = t - tw;
    }

    int lhs, rhs;
    FindIndexForSampling(c, tw, lhs, rhs);
    // A cubic in time cannot reproduce a weighted segment. The unwrapped t is passed on because
    // the callee wraps it itself.
    if (IsSegmentWeighted(lhs, rhs))
        return EvaluateWithoutCache(t);
    CalculateCacheData(c, lhs, rhs, offset);
    return EvaluateCached(c, t);
}

// As Evaluate, but both ends clamp whatever the wrap modes say, hence a separate cache: the two
// can hold different results for the same time.
template<class T>
T AnimationCurveTpl<T>::EvaluateClamp(float t, Cache* userCache) const
{
    Cache& c = userCache != nullptr ? *userCache : clampCache;
    const size_t n = m_Curve.size();
    if (n == 1)
        return m_Curve[0].value;
    if (c.time <= t && t < c.timeEnd)
        return EvaluateCached(c, t);
    if (n == 0)
        return CurveValueTraits<T>::Zero();

    float first = m_Curve[0].time;
    float last = m_Curve[n - 1].time;
    if (!IsFinite(first) || !IsFinite(last))
        return CurveValueTraits<T>::Zero();

    // t equal to last goes on to the search, which names the last key as both neighbours, so its
    // value comes out.
    if (t > last)
    {
        return HoldConstant(c, (int)n - 1, last, kInfinity, m_Curve[n - 1].value);
    }
    if (t < first)
    {
        return HoldConstant(c, 0, t - 1000.0f, first, m_Curve[0].value);
    }

    int lhs, rhs;
    FindIndexForSampling(c, t, lhs, rhs);
    if (IsSegmentWeighted(lhs, rhs))
        return EvaluateWithoutCache(t);
    CalculateCacheData(c, lhs, rhs, 0.0f);
    return EvaluateCached(c, t);
}

template<class T>
int AnimationCurveTpl<T>::AddKey(const Keyframe& key)
{
    InvalidateCache();
    Keyframe* begin = m_Curve.begin();
    Keyframe* end = m_Curve.end();
    // The first key not earlier than the new one. For times 0, 1, 3 a key at 2 goes to index 2; a
    // key at 3 is refused with -1 and the curve keeps its keys.
    Keyframe* pos = std::lower_bound(begin, end, key.time, [](const Keyframe& k, float time) { return k.time < time; });
    if (pos != end && !(key.time < pos->time))
        return -1;
    size_t index = (size_t)(pos - begin);
    m_Curve.insert(m_Curve.begin() + index, key);
    return (int)index;
}

template<class T>
void AnimationCurveTpl<T>::RemoveKeys(const Keyframe* first, const Keyframe* last)
{
    m_Curve.erase(first, last);
    InvalidateCache();
}

template<class T>
void AnimationCurveTpl<T>::RemoveKeys(size_t first, size_t last)
{
    RemoveKeys(m_Curve.begin() + first, m_Curve.begin() + last);
}

template<class T>
void AnimationCurveTpl<T>::RemoveInvalidKeys()
{
    Keyframe* newEnd = std::remove_if(m_Curve.begin(), m_Curve.end(), [](const Keyframe& k) { return !IsKeyFinite(k); });
    m_Curve.erase(newEnd, m_Curve.end());
    InvalidateCache();
}

// Slopes are value per time, so they shrink as time stretches: a factor of 2 turns a slope of 3
// into 1.5. The factor must be positive, since zero breaks the division and a negative one
// reverses the key order.
template<class T>
void AnimationCurveTpl<T>::ScaleTime(float factor)
{
    typedef CurveValueTraits<T> Tr;
    for (Keyframe& k : m_Curve)
    {
        k.time *= factor;
        float* in = Tr::Ptr(k.inSlope);
        float* out = Tr::Ptr(k.outSlope);
        for (int i = 0; i < Tr::kComponents; ++i)
        {
            in[i] /= factor;
            out[i] /= factor;
        }
    }
    InvalidateCache();
}

template<class T>
void AnimationCurveTpl<T>::SortKeys()
{
    std::sort(m_Curve.begin(), m_Curve.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    InvalidateCache();
}

template<class T>
void AnimationCurveTpl<T>::SetLinearSlope(int index)
{
    typedef CurveValueTraits<T> Tr;
    if (m_Curve.size() < 2 || index < 0 || index + 1 >= (int)m_Curve.size())
        return;
    Keyframe& a = m_Curve[index];
    Keyframe& b = m_Curve[index + 1];
    float dt = a.time - b.time;
    const float* va = Tr::Ptr(a.value);
    const float* vb = Tr::Ptr(b.value);
    float* out = Tr::Ptr(a.outSlope);
    float* in = Tr::Ptr(b.inSlope);
    for (int i = 0; i < Tr::kComponents; ++i)
    {
        float slope = (va[i] - vb[i]) / dt;
        out[i] = slope;
        in[i] = slope;
    }
    InvalidateCache();
}

template<class T>
void AnimationCurveTpl<T>::SetLinearSlopes()
{
    for (int i = 0; i + 1 < (int)m_Curve.size(); ++i)
        SetLinearSlope(i);
}

template<class T>
bool AnimationCurveTpl<T>::HasWeightedKeys() const
{
    if (m_Curve.size() < 2)
        return false;
    for (const Keyframe& k : m_Curve)
        if (k.weightedMode != kNotWeighted)
            return true;
    return false;
}

// Replaces all keys, dropping those with a non-finite time or value. The source must lie outside
// this curve, because it is cleared first. Order is kept as given, so unsorted input needs
// SortKeys afterwards.
template<class T>
void AnimationCurveTpl<T>::Assign(const Keyframe* first, const Keyframe* last)
{
    m_Curve.clear();
    m_Curve.reserve((size_t)(last - first), true);
    m_Curve.assign(first, last);
    RemoveInvalidKeys();
    InvalidateCache();
}

template<class T>
bool AnimationCurveTpl<T>::IsEqual(const AnimationCurveTpl& a, const AnimationCurveTpl& b)
{
    if (a.m_Curve.size() != b.m_Curve.size())
        return false;
    for (size_t i = 0; i < a.m_Curve.size(); ++i)
        if (!KeysEqual(a.m_Curve[i], b.m_Curve[i]))
            return false;
    return a.m_PreInfinity == b.m_PreInfinity && a.m_PostInfinity == b.m_PostInfinity &&
        a.m_RotationOrder == b.m_RotationOrder;
}

// Rebuilds the curve with weighted segments replaced by linear pieces at the sample rate. Nothing
// is written until the first weighted segment turns up, so false means that destination gained no
// keys and source can still be used. Keys are appended, so destination should start empty.
template<class T>
bool AnimationCurveTpl<T>::ConvertWeightedToSampled(AnimationCurveTpl& source, AnimationCurveTpl& destination, float sampleRate)
{
    const int n = (int)source.m_Curve.size();
    if (n < 2)
        return false;

    bool converted = false;
    for (int i = 0; i + 1 < n; ++i)
    {
        const Keyframe p = source.m_Curve[i];
        const Keyframe q = source.m_Curve[i + 1];
        const bool weighted = (p.weightedMode & kOutWeighted) != 0 || (q.weightedMode & kInWeighted) != 0;
        if (!weighted)
        {
            if (converted)
                destination.m_Curve.push_back(q);
            continue;
        }

        if (!converted)
        {
            for (int k = 0; k < i; ++k)
                destination.m_Curve.push_back(source.m_Curve[k]);
            Keyframe left(p.time, p.value);
            left.inSlope = p.inSlope;
            destination.m_Curve.push_back(left);
        }

        // Samples lie on whole multiples of 1 / sampleRate, strictly between the rounded ends.
        // From 0 to 1 at rate 4, k runs 1 to 3, giving 0.25, 0.5 and 0.75; the end keys are added
        // with their exact times.
        int firstSample = (int)std::floor(p.time * sampleRate + 0.5f);
        int endSample = (int)std::floor(q.time * sampleRate + 0.5f);
        for (int k = firstSample + 1; k < endSample; ++k)
        {
            float time = (float)k / sampleRate;
            Keyframe sample(time, source.Evaluate(time));
            destination.m_Curve.push_back(sample);
            destination.SetLinearSlope((int)destination.m_Curve.size() - 2);
        }

        Keyframe right(q.time, q.value);
        // Kept for an unweighted segment that follows; a weighted one overwrites it with a linear
        // slope.
        right.outSlope = q.outSlope;
        destination.m_Curve.push_back(right);
        destination.SetLinearSlope((int)destination.m_Curve.size() - 2);
        converted = true;
    }
    // push_back does not touch the caches, and the loop may end on one with no SetLinearSlope
    // after it.
    destination.InvalidateCache();
    return converted;
}

// The template bodies are defined here, so another value type needs its own line to link.
template class AnimationCurveTpl<float>;
template class AnimationCurveTpl<Vector3f>;
template class AnimationCurveTpl<Quaternionf>;

// The caller owns the curve and frees it with ScriptCurveDestroy, which uses the same memory
// label. keys may be null when count is 0.
AnimationCurve* ScriptCurveCreate(const Keyframe* keys, size_t count)
{
    AnimationCurve* curve = SEDGE_NEW(AnimationCurve, kMemDefault)();
    if (curve == nullptr)
        return nullptr;
    if (count > 0)
        curve->Assign(keys, keys + count);
    // Assign keeps the given order, while the searches need ascending times.
    curve->SortKeys();
    curve->InvalidateCache();
    return curve;
}

void ScriptCurveDestroy(AnimationCurve* curve)
{
    SEDGE_DELETE(curve, kMemDefault);
}

bool ScriptCurveEquals(const AnimationCurve* a, const AnimationCurve* b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    return AnimationCurve::IsEqual(*a, *b);
}

// A bad index yields a default key, and the error is filled in if the caller asked for it. On
// success outError is left untouched, so callers must clear it beforehand.
Keyframe ScriptCurveGetKey(const AnimationCurve* curve, int index, ScriptCurveError* outError)
{
    if (index < 0 || index >= curve->GetKeyCount())
    {
        if (outError != nullptr)
        {
            outError->exceptionClass = "IndexOutOfRangeException";
            outError->message = "GetKey";
        }
        return Keyframe();
    }
    return curve->GetKey(index);
}

dynamic_array<Keyframe> ScriptCurveGetKeys(AnimationCurve* curve)
{
    dynamic_array<Keyframe> result(kMemDynamicArray);
    AnimationCurve::KeyframeContainer& keys = curve->GetKeys();
    if (!keys.empty())
        result.assign_external(keys.begin(), keys.end());
    return result;
}
