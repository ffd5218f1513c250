#pragma once
// Scalar helpers shared by the math code: constants, clamping, interpolation,
// rounding and approximate comparison of floats.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

constexpr float kPI = 3.14159265358979323846f;
constexpr float kTwoPI = 2.0f * kPI;
constexpr float kHalfPI = 0.5f * kPI;
constexpr float kDeg2Rad = kPI / 180.0f;
constexpr float kRad2Deg = 180.0f / kPI;
constexpr float kEpsilon = 0.000001f;

inline float Deg2Rad(float deg) { return deg * kDeg2Rad; }
inline float Rad2Deg(float rad) { return rad * kRad2Deg; }

template<class T>
inline T clamp(const T& v, const T& lo, const T& hi)
{
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return v;
}

// NaN maps to 0 so that callers indexing with the result stay in range.
inline float clamp01(float v)
{
    if (v > 0.0f)
        return v < 1.0f ? v : 1.0f;
    return 0.0f;
}

inline float Lerp(float from, float to, float t) { return to * t + from * (1.0f - t); }
inline float Abs(float v) { return std::fabs(v); }
inline double Abs(double v) { return std::fabs(v); }
inline float Sqr(float v) { return v * v; }
inline float Sign(float v) { return v < 0.0f ? -1.0f : 1.0f; }

inline bool IsNAN(float v) { return v != v; }
inline bool IsFinite(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return (bits & 0x7F800000u) != 0x7F800000u;
}
inline bool IsFinite(double v) { return std::isfinite(v); }

inline bool CompareApproximately(float a, float b, float epsilon = kEpsilon)
{
    return std::fabs(a - b) <= epsilon;
}

inline int FloorfToInt(float f) { return (int)std::floor(f); }
inline int CeilfToInt(float f) { return (int)std::ceil(f); }
inline int RoundfToInt(float f) { return (int)std::floor(f + 0.5f); }
inline float Floorf(float f) { return std::floor(f); }

inline uint32_t FloatAsUInt(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}
inline float UIntAsFloat(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, sizeof(f));
    return f;
}

// True when a and b lie within maxUlps representable floats of each other.
// Values of opposite sign are equal only when both are zero; NaN is never equal.
inline bool ApproximatelyEqualUlps(float a, float b, int32_t maxUlps)
{
    if (a == b)
        return true;
    if (IsNAN(a) || IsNAN(b))
        return false;
    int32_t ia = (int32_t)FloatAsUInt(a);
    int32_t ib = (int32_t)FloatAsUInt(b);
    if ((ia < 0) != (ib < 0))
        return false;
    int64_t diff = (int64_t)ia - (int64_t)ib;
    if (diff < 0)
        diff = -diff;
    return diff <= maxUlps;
}
