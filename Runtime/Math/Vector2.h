/*
 * Provides 2D float vector arithmetic as a plain value type with free inline functions around it.
 * The compound operators change the vector in place and return it, while the free operators build
 * a new one. Lengths and the epsilon comparison come down to Dot, and both normalisers divide by
 * Magnitude.
 */
#pragma once
// Two-component float vector; serialized as "x", "y".
#include "Runtime/Math/FloatConversion.h"

struct Vector2f
{
    float x, y;

    constexpr Vector2f() : x(0.0f), y(0.0f) {}
    constexpr Vector2f(float inX, float inY) : x(inX), y(inY) {}

    // Indexes from the address of x, so y must stay directly after x; i must be 0 or 1 and is not
    // checked.
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }

    void Set(float inX, float inY) { x = inX; y = inY; }

    // Exact comparison: 0.0 equals -0.0, and a vector holding a NaN is unequal even to itself.
    bool operator==(const Vector2f& v) const { return x == v.x && y == v.y; }
    bool operator!=(const Vector2f& v) const { return !(*this == v); }

    Vector2f& operator+=(const Vector2f& v) { x += v.x; y += v.y; return *this; }
    Vector2f& operator-=(const Vector2f& v) { x -= v.x; y -= v.y; return *this; }
    Vector2f& operator*=(float s) { x *= s; y *= s; return *this; }
    Vector2f& operator/=(float s) { x /= s; y /= s; return *this; }
    Vector2f operator-() const { return Vector2f(-x, -y); }

    // Only declared here because Vector2f is still incomplete inside its own body; the definitions
    // follow the struct.
    static const Vector2f zero;
    static const Vector2f one;
    static const Vector2f xAxis;
    static const Vector2f yAxis;
};

inline constexpr Vector2f Vector2f::zero{0.0f, 0.0f};
inline constexpr Vector2f Vector2f::one{1.0f, 1.0f};
inline constexpr Vector2f Vector2f::xAxis{1.0f, 0.0f};
inline constexpr Vector2f Vector2f::yAxis{0.0f, 1.0f};

inline Vector2f operator+(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x + b.x, a.y + b.y); }
inline Vector2f operator-(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x - b.x, a.y - b.y); }
inline Vector2f operator*(const Vector2f& a, float s) { return Vector2f(a.x * s, a.y * s); }
inline Vector2f operator*(float s, const Vector2f& a) { return Vector2f(a.x * s, a.y * s); }
inline Vector2f operator/(const Vector2f& a, float s) { return Vector2f(a.x / s, a.y / s); }

inline Vector2f Scale(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x * b.x, a.y * b.y); }
inline float Dot(const Vector2f& a, const Vector2f& b) { return a.x * b.x + a.y * b.y; }
// z component of the 3D cross product of (a, 0) and (b, 0).
inline float Cross(const Vector2f& a, const Vector2f& b) { return a.x * b.y - a.y * b.x; }
inline float SqrMagnitude(const Vector2f& v) { return Dot(v, v); }
inline float Magnitude(const Vector2f& v) { return std::sqrt(Dot(v, v)); }
// v must have a non-zero length: (0, 0) would divide 0 by 0 and give NaN in both components.
inline Vector2f Normalize(const Vector2f& v) { return v / Magnitude(v); }
inline Vector2f NormalizeSafe(const Vector2f& v, const Vector2f& fallback = Vector2f::zero)
{
    float mag = Magnitude(v);
    // A NaN length fails this test too, so it also yields the fallback.
    return mag > 1e-5f ? v / mag : fallback;
}
// t is not clamped: between 2 and 6, t = 0.5 gives 4 and t = 1.5 gives 8.
inline Vector2f Lerp(const Vector2f& a, const Vector2f& b, float t) { return Vector2f(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t); }
inline Vector2f Min(const Vector2f& a, const Vector2f& b) { return Vector2f(std::min(a.x, b.x), std::min(a.y, b.y)); }
inline Vector2f Max(const Vector2f& a, const Vector2f& b) { return Vector2f(std::max(a.x, b.x), std::max(a.y, b.y)); }
inline Vector2f Abs(const Vector2f& v) { return Vector2f(std::fabs(v.x), std::fabs(v.y)); }
inline bool CompareApproximately(const Vector2f& a, const Vector2f& b, float epsilon = kEpsilon)
{
    // Both sides are squared, which saves the square root; the test is on the distance between a
    // and b, not on each component.
    return SqrMagnitude(a - b) <= epsilon * epsilon;
}
inline bool IsFinite(const Vector2f& v) { return IsFinite(v.x) && IsFinite(v.y); }
inline bool ApproximatelyEqualUlps(const Vector2f& a, const Vector2f& b, int32_t maxUlps)
{
    return ApproximatelyEqualUlps(a.x, b.x, maxUlps) && ApproximatelyEqualUlps(a.y, b.y, maxUlps);
}
