#pragma once
// The shape module's pieces its files share: the fast trigonometry and roots the
// emitters use, the batch of four new particles the emitters fill and the batch
// step finishes, and the primitive emitters themselves.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Modules/ParticleSystem/Modules/ShapeModule.h"
#include "Modules/ParticleSystem/ParticleVectorMath.h"
#include "Runtime/Math/Quaternion.h"

namespace shape_detail
{
constexpr float kTwoPi = 6.2831853f;
constexpr float kTurnsPerRadian = 0.15915494f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;

// cos(2 pi x) as u * P(u^2), u = 0.25 - |x - nearest integer|.
inline float Cos2Pi(float x)
{
    const float n = std::nearbyint(x);
    const float u = 0.25f - std::fabs(x - n);
    const float v = u * u;
    return u * (6.283185f - 41.34166f * v + v * v * (81.60182f - 76.56862f * v) + 39.65703f * v * v * v * v);
}
inline float Sin2Pi(float x) { return Cos2Pi(x - 0.25f); }
inline float CosRad(float a) { return Cos2Pi(a * kTurnsPerRadian); }
inline float SinRad(float a) { return Sin2Pi(a * kTurnsPerRadian); }

inline float SafeSqrt(float v) { return v > 0.0f ? std::sqrt(v) : 0.0f; }

// The sphere shapes' cube root: log2 and exp2 by short polynomials (error below 0.6 %).
inline float FastCbrt(float v)
{
    if (!(v > 0.0f))
        return 0.0f;
    uint32_t b;
    std::memcpy(&b, &v, 4);
    const int e = int(b >> 23);
    const uint32_t mb = (b & 0x7FFFFFu) | 0x3F800000u;
    float mf;
    std::memcpy(&mf, &mb, 4);
    mf -= 1.0f;
    const float log2v = float(e - 127) + mf * 1.4379071f + mf * mf * (mf * 0.19438113f - 0.6322882f);
    const float y = std::max(log2v * 0.33333334f, -127.0f);
    const float fl = std::floor(y);
    const float fr = y - fl;
    const uint32_t pb = uint32_t(int(fl) + 127) << 23;
    float p;
    std::memcpy(&p, &pb, 4);
    return (1.0f + fr * 0.6822701f + fr * fr * 0.31772992f) * p;
}

// atan2 by a polynomial in the ratio (or its inverse past 1).
inline float FastAtan2(float n, float d)
{
    const float r = n / d;
    const float ar = std::fabs(r);
    const bool inverted = ar > 1.0f;
    const float m = inverted ? 1.0f / ar : ar;
    const float v = m * m;
    const float q = 0.99999946f - 0.33326459f * v + 0.19881524f * v * v - 0.13487266f * v * v * v +
        0.08387136f * v * v * v * v - 0.03701314f * v * v * v * v * v + 0.00786251f * v * v * v * v * v * v;
    float a = m * q;
    if (inverted)
        a = kHalfPi - a;
    if (std::signbit(d))
        a = kPi - a;
    return std::copysign(a, n);
}

// floor as truncation minus one when the truncation lies above.
inline float FloorOf(float x)
{
    const float t = std::trunc(x);
    return t > x ? t - 1.0f : t;
}

inline Quaternionf ShapeRotation(const Vector3f& degrees)
{
    float s[3], c[3];
    for (int i = 0; i < 3; ++i)
    {
        const float h = degrees[i] * kDegreesToRadians * 0.5f * kTurnsPerRadian;
        c[i] = Cos2Pi(h);
        s[i] = Sin2Pi(h);
    }
    const float sx = s[0], cx = c[0], sy = s[1], cy = c[1], sz = s[2], cz = c[2];
    return Quaternionf(sx * cy * cz + cx * sy * sz, cx * sy * cz - sx * cy * sz, cx * cy * sz - sx * sy * cz,
        cx * cy * cz + sx * sy * sz);
}

inline void RotationColumns(const Quaternionf& q, Vector3f r[3])
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    r[0] = Vector3f(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y));
    r[1] = Vector3f(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x));
    r[2] = Vector3f(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y));
}

inline Vector3f Mul(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x * b.x, a.y * b.y, a.z * b.z); }
inline Vector3f Scale(const Vector3f& a, float s) { return Vector3f(a.x * s, a.y * s, a.z * s); }
inline Vector3f Add(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Vector3f Sub(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x - b.x, a.y - b.y, a.z - b.z); }
} // namespace shape_detail

// One batch of four: positions and directions in the shape's own space, and the
// texture coordinates of the places.
struct ShapeBatch
{
    Vector3f position[4];
    Vector3f direction[4];
    float u[4] = {0, 0, 0, 0}, v[4] = {0, 0, 0, 0};
};

// What the primitive emitters read of the settings, computed once per call.
struct ShapeEmitConstants
{
    float radius;           // R
    float sinAngle, cosAngle;
    float sphereK;          // (1 - thickness)^3
    float coneQ;            // max(1 - thickness, 0.001)
    float circleK;          // (1 - thickness)^2
    float donutG;           // max(1 - thickness, 0.001)
    Vector3f boxBlend;      // 1 - box thickness per axis
    float randomDirection;  // the cone folds it into its own directions
    float length, donutRadius;
};

// Each fills a batch's positions, directions and texture coordinates in the
// shape's own space, drawing from the module's stream; theta is each particle's
// place along the arc (the line: along its radius).
void EmitSphere(ShapeBatch& b, const ShapeEmitConstants& k, const float theta[4], Rand4& random);
void EmitHemisphere(ShapeBatch& b, const ShapeEmitConstants& k, const float theta[4], Rand4& random);
void EmitCone(ShapeBatch& b, const ShapeEmitConstants& k, const float theta[4], Rand4& random);
void EmitConeVolume(ShapeBatch& b, const ShapeEmitConstants& k, const float theta[4], Rand4& random);
void EmitCircle(ShapeBatch& b, const ShapeEmitConstants& k, const float theta[4], Rand4& random);
void EmitLine(ShapeBatch& b, const ShapeEmitConstants& k, const float theta[4]);
void EmitDonut(ShapeBatch& b, const ShapeEmitConstants& k, const float theta[4], Rand4& random);
void EmitRectangle(ShapeBatch& b, Rand4& random);
void EmitBox(ShapeBatch& b, Rand4& random);
void EmitBoxFaces(ShapeBatch& b, const ShapeEmitConstants& k, Rand4& random);
void EmitBoxEdges(ShapeBatch& b, const ShapeEmitConstants& k, Rand4& random);
