#pragma once
// Column-major 3x3 float matrix: element (row r, column c) at index c*3 + r.
#include "Runtime/Math/Vector3.h"

class Matrix4x4f;

class Matrix3x3f
{
public:
    float m_Data[9];

    // Default construction gives the identity.
    constexpr Matrix3x3f() : m_Data{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f} {}
    // Elements given row by row.
    constexpr Matrix3x3f(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21, float m22)
        : m_Data{m00, m10, m20, m01, m11, m21, m02, m12, m22} {}
    explicit Matrix3x3f(const Matrix4x4f& m) { FromMatrix4x4(m); }

    float& Get(int row, int column) { return m_Data[row + column * 3]; }
    const float& Get(int row, int column) const { return m_Data[row + column * 3]; }
    float& operator[](int i) { return m_Data[i]; }
    const float& operator[](int i) const { return m_Data[i]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }

    Vector3f GetColumn(int c) const { return Vector3f(Get(0, c), Get(1, c), Get(2, c)); }
    void SetColumn(int c, const Vector3f& v) { Get(0, c) = v.x; Get(1, c) = v.y; Get(2, c) = v.z; }

    Matrix3x3f& SetIdentity();
    Matrix3x3f& SetZero();
    // Rotation by angle (radians) about the unit axis.
    Matrix3x3f& SetAxisAngle(const Vector3f& axis, float angle);
    // Rotation taking the unit vector from to the unit vector to.
    Matrix3x3f& SetFromToRotation(const Vector3f& from, const Vector3f& to);
    Matrix3x3f& SetScale(const Vector3f& s);
    Matrix3x3f& FromMatrix4x4(const Matrix4x4f& m);

    float GetDeterminant() const;
    // On failure every element becomes 0 and the result is false.
    bool Invert();
    bool InvertTranspose();
    Matrix3x3f& Transpose();
    // this = this * other
    Matrix3x3f& MultiplyInPlace(const Matrix3x3f& other);
    Matrix3x3f& operator*=(const Matrix3x3f& other) { return MultiplyInPlace(other); }
    Matrix3x3f& operator*=(float s);

    Vector3f MultiplyVector3(const Vector3f& v) const
    {
        return Vector3f(
            m_Data[0] * v.x + m_Data[3] * v.y + m_Data[6] * v.z,
            m_Data[1] * v.x + m_Data[4] * v.y + m_Data[7] * v.z,
            m_Data[2] * v.x + m_Data[5] * v.y + m_Data[8] * v.z);
    }
    Vector3f MultiplyPoint3(const Vector3f& v) const { return MultiplyVector3(v); }
    // Multiplies by the transpose (the inverse of a rotation).
    Vector3f MultiplyVector3Transpose(const Vector3f& v) const
    {
        return Vector3f(
            m_Data[0] * v.x + m_Data[1] * v.y + m_Data[2] * v.z,
            m_Data[3] * v.x + m_Data[4] * v.y + m_Data[5] * v.z,
            m_Data[6] * v.x + m_Data[7] * v.y + m_Data[8] * v.z);
    }

    static const Matrix3x3f identity;
    static const Matrix3x3f zero;
};

inline constexpr Matrix3x3f Matrix3x3f::identity{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Matrix3x3f Matrix3x3f::zero{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

Matrix3x3f operator*(const Matrix3x3f& a, const Matrix3x3f& b);

// Rotation whose columns are right, up and forward; fails (identity, false) on a
// zero forward or a forward parallel to up.
bool LookRotationToMatrix(const Vector3f& forward, const Vector3f& up, Matrix3x3f* out);

// Pseudo-inverse of a 3x3 matrix given as three four-lane columns (the fourth lane
// is ignored): V * pinv(Sigma) * U^T from a singular value decomposition, with
// singular values below 1e-6 treated as zero. Never fails.
void Matrix3x3PseudoInverse(const float inColumns[3][4], float outColumns[3][4]);
