/*
 * Offers the same style of value arithmetic for four floats, using Vector3f for the xyz part and
 * getting the scalar helpers through its header. The components are treated alike: w takes part in
 * sums, scaling, Dot, lengths and comparisons. Code that wants the length or distance of the xyz
 * part alone has to go through xyz() first.
 */
#pragma once
// Four-component float vector; serialized as "x", "y", "z", "w".
#include "Runtime/Math/Vector3.h"

struct Vector4f
{
    float x, y, z, w;

    constexpr Vector4f() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    constexpr Vector4f(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}
    constexpr Vector4f(const Vector3f& v, float inW) : x(v.x), y(v.y), z(v.z), w(inW) {}
    // v must point to at least four readable floats; passing a three-float array would read past
    // its end.
    explicit Vector4f(const float* v) : x(v[0]), y(v[1]), z(v[2]), w(v[3]) {}

    // Valid for i from 0 to 3 without a check, and dependent on x, y, z and w being adjacent in
    // that order.
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }

    void Set(float inX, float inY, float inZ, float inW) { x = inX; y = inY; z = inZ; w = inW; }
    // Drops w without dividing by it: (2, 4, 6, 2) gives (2, 4, 6), not (1, 2, 3).
    Vector3f xyz() const { return Vector3f(x, y, z); }

    bool operator==(const Vector4f& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    bool operator!=(const Vector4f& v) const { return !(*this == v); }

    Vector4f& operator+=(const Vector4f& v) { x += v.x; y += v.y; z += v.z; w += v.w; return *this; }
    Vector4f& operator-=(const Vector4f& v) { x -= v.x; y -= v.y; z -= v.z; w -= v.w; return *this; }
    Vector4f& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
    Vector4f operator-() const { return Vector4f(-x, -y, -z, -w); }

    static const Vector4f zero;
    static const Vector4f one;
};

inline constexpr Vector4f Vector4f::zero{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Vector4f Vector4f::one{1.0f, 1.0f, 1.0f, 1.0f};

inline Vector4f operator+(const Vector4f& a, const Vector4f& b) { return Vector4f(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w); }
inline Vector4f operator-(const Vector4f& a, const Vector4f& b) { return Vector4f(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w); }
inline Vector4f operator*(const Vector4f& a, float s) { return Vector4f(a.x * s, a.y * s, a.z * s, a.w * s); }
// Forwards to the vector-first form, so both orders give the same result.
inline Vector4f operator*(float s, const Vector4f& a) { return a * s; }
inline Vector4f operator/(const Vector4f& a, float s) { return Vector4f(a.x / s, a.y / s, a.z / s, a.w / s); }

inline Vector4f Scale(const Vector4f& a, const Vector4f& b) { return Vector4f(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w); }
inline float Dot(const Vector4f& a, const Vector4f& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float SqrMagnitude(const Vector4f& v) { return Dot(v, v); }
inline float Magnitude(const Vector4f& v) { return std::sqrt(Dot(v, v)); }
// Divides by the four-component length: (0, 0, 3, 4) becomes (0, 0, 0.6, 0.8). A zero vector would
// give NaN.
inline Vector4f Normalize(const Vector4f& v) { return v / Magnitude(v); }
// t is not clamped; t = 2 gives a + (b - a) * 2, as far beyond b as b is from a.
inline Vector4f Lerp(const Vector4f& a, const Vector4f& b, float t) { return a + (b - a) * t; }
inline Vector4f Min(const Vector4f& a, const Vector4f& b) { return Vector4f(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z), std::min(a.w, b.w)); }
inline Vector4f Max(const Vector4f& a, const Vector4f& b) { return Vector4f(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z), std::max(a.w, b.w)); }
inline bool CompareApproximately(const Vector4f& a, const Vector4f& b, float epsilon = kEpsilon)
{
    // Vectors with equal xyz still differ here when their w values are more than epsilon apart.
    return SqrMagnitude(a - b) <= epsilon * epsilon;
}
inline bool IsFinite(const Vector4f& v) { return IsFinite(v.x) && IsFinite(v.y) && IsFinite(v.z) && IsFinite(v.w); }
inline bool ApproximatelyEqualUlps(const Vector4f& a, const Vector4f& b, int32_t maxUlps)
{
    // maxUlps applies to each component separately, so one component out of tolerance is enough to
    // fail, however close the others are.
    return ApproximatelyEqualUlps(a.x, b.x, maxUlps) && ApproximatelyEqualUlps(a.y, b.y, maxUlps) &&
        ApproximatelyEqualUlps(a.z, b.z, maxUlps) && ApproximatelyEqualUlps(a.w, b.w, maxUlps);
}
