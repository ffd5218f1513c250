/*
 * Supplies 3D float vector arithmetic as inline value operations and declares four heavier
 * routines that are compiled separately. The inline part works per component or through Dot, on
 * which the lengths, the normalisers and the epsilon comparison rest. NormalizeSafe guards against
 * short vectors, while Normalize and the division operators take their input as it comes.
 */
#pragma once
// Three-component float vector; serialized as "x", "y", "z".
#include "Runtime/Math/FloatConversion.h"

struct Vector3f
{
    float x, y, z;

    constexpr Vector3f() : x(0.0f), y(0.0f), z(0.0f) {}
    constexpr Vector3f(float inX, float inY, float inZ) : x(inX), y(inY), z(inZ) {}
    // Reads three consecutive floats, so v must point to at least three; explicit keeps a bare
    // pointer from turning into a vector unnoticed.
    explicit Vector3f(const float* v) : x(v[0]), y(v[1]), z(v[2]) {}

    // i must be 0 to 2 and is not checked. The access steps through memory from x, so the fields
    // must stay adjacent and in this order; NormalizeRobust relies on this to address its largest
    // component by number.
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }

    void Set(float inX, float inY, float inZ) { x = inX; y = inY; z = inZ; }

    // Exact per-component comparison, so infinityVec equals itself but a vector with a NaN does
    // not.
    bool operator==(const Vector3f& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vector3f& v) const { return !(*this == v); }

    Vector3f& operator+=(const Vector3f& v) { x += v.x; y += v.y; z += v.z; return *this; }
    Vector3f& operator-=(const Vector3f& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    Vector3f& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector3f& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    Vector3f operator-() const { return Vector3f(-x, -y, -z); }

    // Declared const and defined below as inline constexpr, since the type is incomplete until the
    // struct closes; inline lets the sources that include this header share one definition.
    static const Vector3f zero;
    static const Vector3f one;
    static const Vector3f infinityVec;
    static const Vector3f xAxis;
    static const Vector3f yAxis;
    static const Vector3f zAxis;
};

inline constexpr Vector3f Vector3f::zero{0.0f, 0.0f, 0.0f};
inline constexpr Vector3f Vector3f::one{1.0f, 1.0f, 1.0f};
// Infinity minus infinity is NaN, so CompareApproximately(infinityVec, infinityVec) is false
// although == is true.
inline constexpr Vector3f Vector3f::infinityVec{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
inline constexpr Vector3f Vector3f::xAxis{1.0f, 0.0f, 0.0f};
inline constexpr Vector3f Vector3f::yAxis{0.0f, 1.0f, 0.0f};
inline constexpr Vector3f Vector3f::zAxis{0.0f, 0.0f, 1.0f};

inline Vector3f operator+(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Vector3f operator-(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Vector3f operator*(const Vector3f& a, float s) { return Vector3f(a.x * s, a.y * s, a.z * s); }
inline Vector3f operator*(float s, const Vector3f& a) { return Vector3f(a.x * s, a.y * s, a.z * s); }
inline Vector3f operator/(const Vector3f& a, float s) { return Vector3f(a.x / s, a.y / s, a.z / s); }

inline Vector3f Scale(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x * b.x, a.y * b.y, a.z * b.z); }
inline float Dot(const Vector3f& a, const Vector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Argument order matters: Cross(xAxis, yAxis) is zAxis, and swapping the two flips the sign.
// Parallel inputs give zero.
inline Vector3f Cross(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float SqrMagnitude(const Vector3f& v) { return Dot(v, v); }
inline float Magnitude(const Vector3f& v) { return std::sqrt(Dot(v, v)); }
// v needs a non-zero length whose square fits in a float. From about 1.8e19 upward Dot overflows
// to infinity and the division returns zero; NormalizeRobust scales first to avoid that.
inline Vector3f Normalize(const Vector3f& v) { return v / Magnitude(v); }
// Vectors shorter than 1e-5 yield the fallback.
inline Vector3f NormalizeSafe(const Vector3f& v, const Vector3f& fallback = Vector3f::zero)
{
    float mag = Magnitude(v);
    return mag > 1e-5f ? v / mag : fallback;
}
inline Vector3f Lerp(const Vector3f& a, const Vector3f& b, float t)
{
    // For finite input this form returns a exactly at t = 0, while at t = 1 rounding may leave the
    // result slightly off b.
    return Vector3f(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
}
// Where a component is NaN the comparison is false and a's component is taken, so swapping the
// arguments can change the result.
inline Vector3f Min(const Vector3f& a, const Vector3f& b) { return Vector3f(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)); }
inline Vector3f Max(const Vector3f& a, const Vector3f& b) { return Vector3f(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)); }
inline Vector3f Abs(const Vector3f& v) { return Vector3f(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)); }
// A zero component becomes an infinity; (2, 4, 0.5) gives (0.5, 0.25, 2).
inline Vector3f Inverse(const Vector3f& v) { return Vector3f(1.0f / v.x, 1.0f / v.y, 1.0f / v.z); }
inline bool CompareApproximately(const Vector3f& a, const Vector3f& b, float epsilon = kEpsilon)
{
    // One radius covers all axes: with epsilon 0.1, differences of 0.08 on two axes fail, since
    // 0.0128 exceeds 0.01.
    return SqrMagnitude(a - b) <= epsilon * epsilon;
}
inline bool IsFinite(const Vector3f& v) { return IsFinite(v.x) && IsFinite(v.y) && IsFinite(v.z); }
inline bool ApproximatelyEqualUlps(const Vector3f& a, const Vector3f& b, int32_t maxUlps)
{
    return ApproximatelyEqualUlps(a.x, b.x, maxUlps) && ApproximatelyEqualUlps(a.y, b.y, maxUlps) &&
        ApproximatelyEqualUlps(a.z, b.z, maxUlps);
}

// Makes normal a unit vector and tangent a unit vector orthogonal to it.
void OrthoNormalize(Vector3f* normal, Vector3f* tangent);
// A unit vector orthogonal to the unit vector n.
Vector3f OrthogonalVector(const Vector3f& n);
// Spherical interpolation of direction and length; t is not clamped.
Vector3f SlerpVector(const Vector3f& a, const Vector3f& b, float t);
// Overflow-safe normalisation that also yields 1/length (0 for a zero vector,
// which normalises to (0, 1, 0)).
Vector3f NormalizeRobust(const Vector3f& v, float& invLength, float epsilon = 1e-15f);
