/*
 * Builds perpendicular vectors, interpolates directions by rotation and normalises vectors of
 * extreme size. OrthoNormalize and SlerpVector both turn to OrthogonalVector when their inputs
 * define no plane, and pass it a unit vector as it requires.
 */
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Matrix3x3.h"

void OrthoNormalize(Vector3f* normal, Vector3f* tangent)
{
    float len = Magnitude(*normal);
    if (len > 1e-5f)
        *normal /= len;
    else
        *normal = Vector3f(1.0f, 0.0f, 0.0f);

    // Removes the part of tangent that lies along normal; this needs normal to be unit length
    // already, hence the order.
    float d = Dot(*normal, *tangent);
    *tangent -= *normal * d;

    len = Magnitude(*tangent);
    if (len < 1e-5f)
        *tangent = OrthogonalVector(*normal);
    else
        *tangent /= len;
}

Vector3f OrthogonalVector(const Vector3f& n)
{
    // The threshold is 1/sqrt(2): for a unit n the pair chosen then has a squared length of about
    // 0.5 or more, so k never divides by zero. (0, 0, 1) gives (0, -1, 0).
    if (std::fabs(n.z) > 0.70710677f)
    {
        float k = 1.0f / std::sqrt(n.y * n.y + n.z * n.z);
        return Vector3f(0.0f, -n.z * k, n.y * k);
    }
    float k = 1.0f / std::sqrt(n.x * n.x + n.y * n.y);
    return Vector3f(-n.y * k, n.x * k, 0.0f);
}

Vector3f SlerpVector(const Vector3f& a, const Vector3f& b, float t)
{
    float la = Magnitude(a);
    float lb = Magnitude(b);
    if (la < 1e-5f || lb < 1e-5f)
        return a * (1.0f - t) + b * t;

    float c = Dot(a, b) / (la * lb);
    if (c > 0.99999f)
        return a * (1.0f - t) + b * t;

    Vector3f axis;
    float angle;
    // Opposite vectors have a vanishing cross product, so any perpendicular axis serves and the
    // full turn is pi.
    if (c < -0.99999f)
    {
        axis = OrthogonalVector(a / la);
        angle = t * kPI;
    }
    else
    {
        axis = Normalize(Cross(a, b));
        angle = std::acos(c) * t;
    }

    Matrix3x3f m;
    m.SetAxisAngle(axis, angle);
    Vector3f rotated = m.MultiplyVector3(a / la);
    // Lengths blend linearly: 2 and 4 at t = 0.5 give 3.
    return rotated * ((1.0f - t) * la + t * lb);
}

Vector3f NormalizeRobust(const Vector3f& v, float& invLength, float epsilon)
{
    float c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = std::fabs(v[i]) <= epsilon ? 0.0f : v[i];

    int major = 0;
    if (std::fabs(c[1]) > std::fabs(c[0]))
        major = 1;
    if (std::fabs(c[2]) > std::fabs(c[0]) && std::fabs(c[2]) > std::fabs(c[1]))
        major = 2;

    // Dividing by the largest component keeps the squares at 1 or below. (3, 0, 4) gives m = 4, a
    // = 0.75, h = 0.8, hence (0.6, 0, 0.8) and invLength 0.2.
    float m = std::fabs(c[major]);
    if (m == 0.0f)
    {
        invLength = 0.0f;
        return Vector3f(0.0f, 1.0f, 0.0f);
    }

    int i1 = (major + 1) % 3;
    int i2 = (major + 2) % 3;
    float a = c[i1] / m;
    float b = c[i2] / m;
    float h = 1.0f / std::sqrt(a * a + b * b + 1.0f);

    Vector3f result;
    result[major] = c[major] < 0.0f ? -h : h;
    result[i1] = a * h;
    result[i2] = b * h;
    invLength = h / m;
    return result;
}
