/*
 * Provides the quaternion value type with its arithmetic, and the inline operations that treat it
 * as a rotation. Componentwise operators serve blending and scaling, while the product of two
 * quaternions composes rotations. Most rotation helpers assume unit length and do not check it, so
 * results of sums or scaling need normalising first. Conversions that need matrix types are only
 * declared here.
 */
#pragma once
// Rotation quaternion (x, y, z, w), w the scalar part; rotations are unit quaternions.
#include "Runtime/Math/Vector3.h"

// Forward declarations suffice because the matrices are used only by reference, which keeps this
// header free of the matrix headers.
class Matrix3x3f;
class Matrix4x4f;

struct Quaternionf
{
    float x, y, z, w;

    // Default construction gives the identity rotation, not zeros.
    constexpr Quaternionf() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    constexpr Quaternionf(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}

    // Indexing and GetPtr rely on the four floats lying in the order x, y, z, w with nothing
    // between them. i must be 0 to 3; it is not checked.
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }

    void Set(float inX, float inY, float inZ, float inW) { x = inX; y = inY; z = inZ; w = inW; }

    // Exact comparison of components: q and -q differ here although they rotate alike, and a NaN
    // component makes a quaternion unequal to itself. CompareApproximately compares rotations.
    bool operator==(const Quaternionf& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const Quaternionf& q) const { return !(*this == q); }

    Quaternionf& operator+=(const Quaternionf& q) { x += q.x; y += q.y; z += q.z; w += q.w; return *this; }
    Quaternionf& operator-=(const Quaternionf& q) { x -= q.x; y -= q.y; z -= q.z; w -= q.w; return *this; }
    Quaternionf& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
    Quaternionf& operator/=(float s) { x /= s; y /= s; z /= s; w /= s; return *this; }
    Quaternionf operator-() const { return Quaternionf(-x, -y, -z, -w); }

    static Quaternionf identity() { return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f); }
};

inline Quaternionf operator+(const Quaternionf& a, const Quaternionf& b) { return Quaternionf(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w); }
inline Quaternionf operator-(const Quaternionf& a, const Quaternionf& b) { return Quaternionf(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w); }
inline Quaternionf operator*(const Quaternionf& q, float s) { return Quaternionf(q.x * s, q.y * s, q.z * s, q.w * s); }
inline Quaternionf operator*(float s, const Quaternionf& q) { return q * s; }
inline Quaternionf operator/(const Quaternionf& q, float s) { return Quaternionf(q.x / s, q.y / s, q.z / s, q.w / s); }

// Hamilton product a·b: the rotation b followed by a.
inline Quaternionf QuaternionMultiply(const Quaternionf& a, const Quaternionf& b)
{
    return Quaternionf(
        a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
        a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
        a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
        a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}
inline Quaternionf operator*(const Quaternionf& a, const Quaternionf& b) { return QuaternionMultiply(a, b); }

inline float Dot(const Quaternionf& a, const Quaternionf& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float SqrMagnitude(const Quaternionf& q) { return Dot(q, q); }
inline float Magnitude(const Quaternionf& q) { return std::sqrt(Dot(q, q)); }
// A zero quaternion divides 0 by 0 and gives NaN components; NormalizeSafe covers input that may
// be that short.
inline Quaternionf Normalize(const Quaternionf& q) { return q / Magnitude(q); }
// Near-zero quaternions normalise to the identity.
inline Quaternionf NormalizeSafe(const Quaternionf& q)
{
    float mag = Magnitude(q);
    return mag < 1e-5f ? Quaternionf::identity() : q / mag;
}
inline Quaternionf Conjugate(const Quaternionf& q) { return Quaternionf(-q.x, -q.y, -q.z, q.w); }
// Dividing by the squared length makes this correct for non-unit input too: (0, 0, 0, 2) gives (0,
// 0, 0, 0.5). For a unit quaternion Conjugate alone gives the same result without the division.
inline Quaternionf Inverse(const Quaternionf& q) { return Conjugate(q) / SqrMagnitude(q); }
inline bool IsFinite(const Quaternionf& q) { return IsFinite(q.x) && IsFinite(q.y) && IsFinite(q.z) && IsFinite(q.w); }

// Rotates v by the unit quaternion q.
inline Vector3f RotateVectorByQuat(const Quaternionf& q, const Vector3f& v)
{
    // These are the entries of the equivalent rotation matrix, applied directly. A quarter turn
    // about z has z = w = 0.7071, so zz and wz are both 1 and (1, 0, 0) becomes (0, 1, 0).
    float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    return Vector3f(
        (1.0f - (yy + zz)) * v.x + (xy - wz) * v.y + (xz + wy) * v.z,
        (xy + wz) * v.x + (1.0f - (xx + zz)) * v.y + (yz - wx) * v.z,
        (xz - wy) * v.x + (yz + wx) * v.y + (1.0f - (xx + yy)) * v.z);
}

// Compares rotations: q and -q are the same rotation.
inline bool CompareApproximately(const Quaternionf& a, const Quaternionf& b, float epsilon = kEpsilon)
{
    // For unit quaternions the dot product is the cosine of half the angle between the rotations,
    // so epsilon bounds that cosine and not the angle. Rotations 0.01 radians apart still give
    // about 0.9999875.
    float d = Dot(a, b);
    return std::fabs(d) >= 1.0f - epsilon;
}

// Unit quaternion of the rotation by angle (radians) about the unit axis.
inline Quaternionf AxisAngleToQuaternion(const Vector3f& axis, float angle)
{
    // The half angle is needed because rotating a vector applies the quaternion twice. A half turn
    // about z gives (0, 0, 1, 0) up to rounding.
    float half = angle * 0.5f;
    float s = std::sin(half);
    return Quaternionf(axis.x * s, axis.y * s, axis.z * s, std::cos(half));
}

void QuaternionToMatrix(const Quaternionf& q, Matrix3x3f& m);
// Upper 3x3 from q; translation 0, last row (0, 0, 0, 1).
void QuaternionToMatrix(const Quaternionf& q, Matrix4x4f& m);
// m is expected to be a pure rotation; scale in it would distort the result, which is normalised
// only at the end.
void MatrixToQuaternion(const Matrix3x3f& m, Quaternionf& q);
void Matrix4x4fToQuaternion(const Matrix4x4f& m, Quaternionf& q);
// t is not clamped.
Quaternionf Slerp(const Quaternionf& q1, const Quaternionf& q2, float t);
// Leaves out untouched and returns false when forward is zero or parallel to up.
bool LookRotationToQuaternion(const Vector3f& forward, const Vector3f& up, Quaternionf* out);
Quaternionf FromToQuaternion(const Vector3f& from, const Vector3f& to);

// Helpers of the Euler conversion.
inline float Atan2Helper(float y, float x) { return std::atan2(y, x); }
// The clamp keeps a value that rounding pushed just past 1 from becoming NaN; sign is applied to
// the resulting angle.
inline float AsinHelper(float sign, float v) { return std::asin(clamp(v, -1.0f, 1.0f)) * sign; }
