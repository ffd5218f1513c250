/*
 * Builds, combines and inverts 3x3 matrices that act on column vectors. The setters and in-place
 * operations overwrite the matrix and return it for chaining, while inversion goes through a 4x4
 * matrix and copies the result back. The look rotation is built from cross products instead of
 * angles.
 */
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"

Matrix3x3f& Matrix3x3f::SetIdentity()
{
    *this = identity;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetZero()
{
    *this = zero;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetAxisAngle(const Vector3f& axis, float angle)
{
    // Rodrigues' formula; the axis is not normalised here. A quarter turn about z has s = 1 and c
    // = 0, so column 0 becomes (0, 1, 0): x turns onto y.
    float s = std::sin(angle);
    float c = std::cos(angle);
    float k = 1.0f - c;
    float x = axis.x, y = axis.y, z = axis.z;
    Get(0, 0) = c + k * x * x;
    Get(1, 0) = k * x * y + s * z;
    Get(2, 0) = k * x * z - s * y;
    Get(0, 1) = k * x * y - s * z;
    Get(1, 1) = c + k * y * y;
    Get(2, 1) = k * y * z + s * x;
    Get(0, 2) = k * x * z + s * y;
    Get(1, 2) = k * y * z - s * x;
    Get(2, 2) = c + k * z * z;
    return *this;
}

// Moller-Hughes: the rotation taking one unit vector onto another without
// trigonometry, with a dedicated half-turn case for opposite vectors.
Matrix3x3f& Matrix3x3f::SetFromToRotation(const Vector3f& from, const Vector3f& to)
{
    float e = Dot(from, to);
    // Vectors less than about 0.0014 radians apart count as equal. This also keeps Dot(v, v) below
    // away from zero.
    if ((double)e > 0.9999990000000025)
        return SetIdentity();

    if (e < -0.999999f)
    {
        // Cross product of from with the x axis, or with the y axis when from lies almost along x
        // and the first would vanish.
        Vector3f left(0.0f, from.z, -from.y);
        if (from.y * from.y + from.z * from.z < 1e-6f)
            left = Vector3f(-from.z, 0.0f, from.x);
        left = Normalize(left);
        Vector3f up = Cross(left, from);
        // Half turn about up: it keeps up and negates from and left. For from = (1, 0, 0) the
        // diagonal is -1, 1, -1.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                Get(i, j) = up[i] * up[j] - from[i] * from[j] - left[i] * left[j];
        return *this;
    }

    Vector3f v = Cross(from, to);
    // For unit vectors this equals 1 / (1 + e), as Dot(v, v) is 1 - e * e.
    float h = (1.0f - e) / Dot(v, v);
    float hvx = h * v.x;
    float hvz = h * v.z;
    float hvxy = hvx * v.y;
    float hvxz = hvx * v.z;
    float hvyz = hvz * v.y;
    Get(0, 0) = e + hvx * v.x;
    Get(0, 1) = hvxy - v.z;
    Get(0, 2) = hvxz + v.y;
    Get(1, 0) = hvxy + v.z;
    Get(1, 1) = e + h * v.y * v.y;
    Get(1, 2) = hvyz - v.x;
    Get(2, 0) = hvxz - v.y;
    Get(2, 1) = hvyz + v.x;
    Get(2, 2) = e + hvz * v.z;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetScale(const Vector3f& s)
{
    *this = Matrix3x3f(s.x, 0.0f, 0.0f, 0.0f, s.y, 0.0f, 0.0f, 0.0f, s.z);
    return *this;
}

Matrix3x3f& Matrix3x3f::FromMatrix4x4(const Matrix4x4f& m)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            Get(r, c) = m.Get(r, c);
    return *this;
}

float Matrix3x3f::GetDeterminant() const
{
    return Get(0, 0) * (Get(1, 1) * Get(2, 2) - Get(1, 2) * Get(2, 1)) -
        Get(0, 1) * (Get(1, 0) * Get(2, 2) - Get(1, 2) * Get(2, 0)) +
        Get(0, 2) * (Get(1, 0) * Get(2, 1) - Get(1, 1) * Get(2, 0));
}

bool Matrix3x3f::Invert()
{
    Matrix4x4f m;
    m.FromMatrix3x3(*this);
    bool ok = m.InvertGeneral(m);
    // Copied back even on failure, so the old elements are lost either way.
    FromMatrix4x4(m);
    return ok;
}

bool Matrix3x3f::InvertTranspose()
{
    bool ok = Invert();
    Transpose();
    return ok;
}

Matrix3x3f& Matrix3x3f::Transpose()
{
    std::swap(Get(0, 1), Get(1, 0));
    std::swap(Get(0, 2), Get(2, 0));
    std::swap(Get(1, 2), Get(2, 1));
    return *this;
}

Matrix3x3f operator*(const Matrix3x3f& a, const Matrix3x3f& b)
{
    // A separate result lets a or b be the matrix being assigned to, as in MultiplyInPlace.
    Matrix3x3f r;
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            r.Get(row, c) = a.Get(row, 0) * b.Get(0, c) + a.Get(row, 1) * b.Get(1, c) + a.Get(row, 2) * b.Get(2, c);
    return r;
}

Matrix3x3f& Matrix3x3f::MultiplyInPlace(const Matrix3x3f& other)
{
    *this = *this * other;
    return *this;
}

Matrix3x3f& Matrix3x3f::operator*=(float s)
{
    for (float& v : m_Data)
        v *= s;
    return *this;
}

bool LookRotationToMatrix(const Vector3f& forward, const Vector3f& up, Matrix3x3f* out)
{
    Vector3f f = forward;
    float mag = Magnitude(f);
    if (mag < 1e-5f)
    {
        out->SetIdentity();
        return false;
    }
    f /= mag;

    // Its length is that of up times the sine of the angle to f, so up needn't be a unit vector,
    // but a zero up fails like a parallel one.
    Vector3f right = Cross(up, f);
    mag = Magnitude(right);
    if (mag < 1e-5f)
    {
        out->SetIdentity();
        return false;
    }
    right /= mag;

    Vector3f newUp = Cross(f, right);
    // Both factors are unit and perpendicular, so the length should be 1 up to rounding. Failing
    // here leaves the output untouched, unlike the two cases above.
    if (std::fabs(Dot(newUp, newUp) - 1.0f) > 1e-6f)
        return false;

    out->SetColumn(0, right);
    out->SetColumn(1, newUp);
    out->SetColumn(2, f);
    return true;
}
