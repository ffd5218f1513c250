/*
 * Converts between quaternions and rotation matrices and interpolates between rotations. The 3x3
 * and 4x4 conversions share templates that reach elements through a small accessor. The look and
 * from-to builders first make a 3x3 matrix and then extract the quaternion from it.
 */
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"

namespace
{
// Rotation part of a unit quaternion, written through an element accessor so that
// both matrix shapes share the formula.
template<class Setter>
inline void QuaternionToRotation(const Quaternionf& q, Setter set)
{
    float x = q.x, y = q.y, z = q.z, w = q.w;
    set(0, 0, 1.0f - 2.0f * (y * y + z * z));
    set(0, 1, 2.0f * (x * y - w * z));
    set(0, 2, 2.0f * (x * z + w * y));
    set(1, 0, 2.0f * (x * y + w * z));
    set(1, 1, 1.0f - 2.0f * (x * x + z * z));
    set(1, 2, 2.0f * (y * z - w * x));
    set(2, 0, 2.0f * (x * z - w * y));
    set(2, 1, 2.0f * (y * z + w * x));
    set(2, 2, 1.0f - 2.0f * (x * x + y * y));
}

// Solves for a component that is well away from zero and divides the others by it, which keeps
// precision. With a positive trace that is w, as trace + 1 = 4*w*w; the identity has trace 3, so s
// = 2 and w = 1. Otherwise the largest diagonal element picks x, y or z.
template<class Getter>
inline Quaternionf RotationToQuaternion(Getter m)
{
    float q[4]; // x, y, z, w
    float trace = m(0, 0) + m(1, 1) + m(2, 2);
    if (trace > 0.0f)
    {
        float s = std::sqrt(trace + 1.0f);
        q[3] = s * 0.5f;
        s = 0.5f / s;
        q[0] = (m(2, 1) - m(1, 2)) * s;
        q[1] = (m(0, 2) - m(2, 0)) * s;
        q[2] = (m(1, 0) - m(0, 1)) * s;
    }
    else
    {
        static const int kNext[3] = {1, 2, 0};
        int i = 0;
        if (m(1, 1) > m(0, 0))
            i = 1;
        if (m(2, 2) > m(i, i))
            i = 2;
        // i, j, k stay in cyclic order, which keeps the signs of the differences below right for
        // each choice of i.
        int j = kNext[i];
        int k = kNext[j];
        float s = std::sqrt(m(i, i) - m(j, j) - m(k, k) + 1.0f);
        q[i] = s * 0.5f;
        s = 0.5f / s;
        q[3] = (m(k, j) - m(j, k)) * s;
        q[j] = (m(j, i) + m(i, j)) * s;
        q[k] = (m(k, i) + m(i, k)) * s;
    }
    Quaternionf r(q[0], q[1], q[2], q[3]);
    // Takes out the length error left by rounding or a slightly skewed matrix.
    return r / Magnitude(r);
}
}

void QuaternionToMatrix(const Quaternionf& q, Matrix3x3f& m)
{
    QuaternionToRotation(q, [&m](int r, int c, float v) { m.Get(r, c) = v; });
}

void QuaternionToMatrix(const Quaternionf& q, Matrix4x4f& m)
{
    QuaternionToRotation(q, [&m](int r, int c, float v) { m.Get(r, c) = v; });
    m.Get(3, 0) = m.Get(3, 1) = m.Get(3, 2) = 0.0f;
    m.Get(0, 3) = m.Get(1, 3) = m.Get(2, 3) = 0.0f;
    m.Get(3, 3) = 1.0f;
}

void MatrixToQuaternion(const Matrix3x3f& m, Quaternionf& q)
{
    q = RotationToQuaternion([&m](int r, int c) { return m.Get(r, c); });
}

void Matrix4x4fToQuaternion(const Matrix4x4f& m, Quaternionf& q)
{
    q = RotationToQuaternion([&m](int r, int c) { return m.Get(r, c); });
}

Quaternionf Slerp(const Quaternionf& q1, const Quaternionf& q2In, float t)
{
    Quaternionf q2 = q2In;
    float d = Dot(q1, q2);
    // q and -q are the same rotation, so flipping one makes the path follow the shorter arc.
    if (d < 0.0f)
    {
        d = -d;
        q2 = -q2;
    }
    // For nearly equal rotations sinA approaches 0 and the division would lose precision, so they
    // are blended linearly and renormalised instead.
    if (d < 0.95f)
    {
        float angle = std::acos(d);
        float sinA = std::sin(angle);
        return (q1 * std::sin((1.0f - t) * angle) + q2 * std::sin(t * angle)) / sinA;
    }
    Quaternionf r = q1 + (q2 - q1) * t;
    return r / Magnitude(r);
}

bool LookRotationToQuaternion(const Vector3f& forward, const Vector3f& up, Quaternionf* out)
{
    Matrix3x3f m;
    if (!LookRotationToMatrix(forward, up, &m))
        return false;
    MatrixToQuaternion(m, *out);
    return true;
}

Quaternionf FromToQuaternion(const Vector3f& from, const Vector3f& to)
{
    Matrix3x3f m;
    m.SetFromToRotation(from, to);
    Quaternionf q;
    MatrixToQuaternion(m, q);
    return q;
}
