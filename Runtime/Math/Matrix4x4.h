#pragma once
// Column-major 4x4 float matrix: element (row r, column c) at index c*4 + r, the
// translation in elements 12, 13, 14. Points are column vectors (M * p) and A * B
// applies B first. Serialized as "e00" ... "e33" (eRC = row R, column C).
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/MatrixKernels.h"

class Matrix4x4f
{
public:
    float m_Data[16];

    // Default construction gives the identity.
    constexpr Matrix4x4f()
        : m_Data{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f} {}
    // Elements given row by row.
    constexpr Matrix4x4f(float m00, float m01, float m02, float m03,
                         float m10, float m11, float m12, float m13,
                         float m20, float m21, float m22, float m23,
                         float m30, float m31, float m32, float m33)
        : m_Data{m00, m10, m20, m30, m01, m11, m21, m31, m02, m12, m22, m32, m03, m13, m23, m33} {}
    explicit Matrix4x4f(const float data[16]) { for (int i = 0; i < 16; ++i) m_Data[i] = data[i]; }
    explicit Matrix4x4f(const Matrix3x3f& m) { FromMatrix3x3(m); }

    float& Get(int row, int column) { return m_Data[row + column * 4]; }
    const float& Get(int row, int column) const { return m_Data[row + column * 4]; }
    float& operator[](int i) { return m_Data[i]; }
    const float& operator[](int i) const { return m_Data[i]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }

    Vector4f GetColumn(int c) const { return Vector4f(Get(0, c), Get(1, c), Get(2, c), Get(3, c)); }
    Vector4f GetRow(int r) const { return Vector4f(Get(r, 0), Get(r, 1), Get(r, 2), Get(r, 3)); }
    void SetColumn(int c, const Vector4f& v) { Get(0, c) = v.x; Get(1, c) = v.y; Get(2, c) = v.z; Get(3, c) = v.w; }
    void SetRow(int r, const Vector4f& v) { Get(r, 0) = v.x; Get(r, 1) = v.y; Get(r, 2) = v.z; Get(r, 3) = v.w; }
    Vector3f GetAxisX() const { return Vector3f(m_Data[0], m_Data[1], m_Data[2]); }
    Vector3f GetAxisY() const { return Vector3f(m_Data[4], m_Data[5], m_Data[6]); }
    Vector3f GetAxisZ() const { return Vector3f(m_Data[8], m_Data[9], m_Data[10]); }
    Vector3f GetPosition() const { return Vector3f(m_Data[12], m_Data[13], m_Data[14]); }
    void SetPosition(const Vector3f& p) { m_Data[12] = p.x; m_Data[13] = p.y; m_Data[14] = p.z; }

    bool operator==(const Matrix4x4f& o) const
    {
        for (int i = 0; i < 16; ++i)
            if (m_Data[i] != o.m_Data[i])
                return false;
        return true;
    }
    bool operator!=(const Matrix4x4f& o) const { return !(*this == o); }

    Matrix4x4f& SetIdentity();
    Matrix4x4f& SetZero();
    Matrix4x4f& Copy(const Matrix4x4f& source) { CopyMatrix4x4_NEON(source.m_Data, m_Data); return *this; }
    Matrix4x4f& SetTranslate(const Vector3f& t);
    Matrix4x4f& SetScale(const Vector3f& s);
    Matrix4x4f& SetBasis(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    Matrix4x4f& SetBasisTransposed(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    Matrix4x4f& SetPositionAndBasis(const Vector3f& position, const Vector3f& x, const Vector3f& y, const Vector3f& z);
    Matrix4x4f& SetTranslationRotation(const Vector3f& position, const Quaternionf& rotation);
    // T * R * S
    Matrix4x4f& SetTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale);
    // The inverse of T * R: R(conjugate) * T(-position).
    Matrix4x4f& SetTRInverse(const Vector3f& position, const Quaternionf& rotation);
    // this = this * S(s)
    Matrix4x4f& Scale(const Vector3f& s);
    // this = this * T(t)
    Matrix4x4f& Translate(const Vector3f& t);
    // this = this * other
    Matrix4x4f& MultiplyInPlace(const Matrix4x4f& other);
    Matrix4x4f& operator*=(const Matrix4x4f& other) { return MultiplyInPlace(other); }
    // out = a * b for affine a and b; out's last row becomes (0, 0, 0, 1).
    static void MultiplyAffine(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out);
    Matrix4x4f& FromMatrix3x3(const Matrix3x3f& m);
    Matrix4x4f& Transpose();

    float GetDeterminant() const;
    // Gauss-Jordan with partial pivoting; out may be this. On failure out is all
    // zeros and the result is false.
    bool InvertGeneral(Matrix4x4f& out) const;
    // For affine matrices only. On failure out is all zeros and the result is false.
    bool InvertAffine(Matrix4x4f& out) const;
    static bool CompareApproximately(const Matrix4x4f& a, const Matrix4x4f& b, float tolerance = kEpsilon);
    // 0: no scale, 1: uniform scale, 2: non-uniform scale of the upper 3x3.
    int ClassifyScale(float tolerance = 1e-5f) const;
    // Column lengths, x negated when the 3x3 determinant is negative.
    Vector3f GetLossyScale() const;
    // out[i] = upper 3x3 * in[i]; strides in bytes.
    void TransformDirections(const Vector3f* in, size_t inStride, Vector3f* out, size_t outStride, size_t count) const;

    // fovY in degrees.
    Matrix4x4f& SetPerspective(float fovY, float aspect, float zNear, float zFar);
    Matrix4x4f& SetPerspectiveCotan(float cotangent, float zNear, float zFar);
    Matrix4x4f& SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar);
    // Replaces the depth terms of a perspective or orthographic projection.
    Matrix4x4f& AdjustDepthRange(float zNear, float zFar);

    Vector3f MultiplyPoint3(const Vector3f& v) const
    {
        return Vector3f(
            m_Data[0] * v.x + m_Data[4] * v.y + m_Data[8] * v.z + m_Data[12],
            m_Data[1] * v.x + m_Data[5] * v.y + m_Data[9] * v.z + m_Data[13],
            m_Data[2] * v.x + m_Data[6] * v.y + m_Data[10] * v.z + m_Data[14]);
    }
    Vector3f MultiplyVector3(const Vector3f& v) const
    {
        return Vector3f(
            m_Data[0] * v.x + m_Data[4] * v.y + m_Data[8] * v.z,
            m_Data[1] * v.x + m_Data[5] * v.y + m_Data[9] * v.z,
            m_Data[2] * v.x + m_Data[6] * v.y + m_Data[10] * v.z);
    }
    Vector4f MultiplyVector4(const Vector4f& v) const
    {
        return Vector4f(
            m_Data[0] * v.x + m_Data[4] * v.y + m_Data[8] * v.z + m_Data[12] * v.w,
            m_Data[1] * v.x + m_Data[5] * v.y + m_Data[9] * v.z + m_Data[13] * v.w,
            m_Data[2] * v.x + m_Data[6] * v.y + m_Data[10] * v.z + m_Data[14] * v.w,
            m_Data[3] * v.x + m_Data[7] * v.y + m_Data[11] * v.z + m_Data[15] * v.w);
    }
    // Projective transform of a point; false (and output unchanged) when w is 0.
    bool PerspectiveMultiplyPoint3(const Vector3f& v, Vector3f& output) const
    {
        float w = m_Data[3] * v.x + m_Data[7] * v.y + m_Data[11] * v.z + m_Data[15];
        if (std::fabs(w) <= 1.0e-7f)
            return false;
        Vector3f r = MultiplyPoint3(v);
        output = r / w;
        return true;
    }

    static const Matrix4x4f identity;
    static const Matrix4x4f zero;

    // Stored as "e00" ... "e33", eRC being row R, column C, row by row.
    static const char* GetTypeString() { return "Matrix4x4f"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[16] = {"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13",
            "e20", "e21", "e22", "e23", "e30", "e31", "e32", "e33"};
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                transfer.Transfer(m_Data[row + column * 4], kNames[row * 4 + column]);
    }
};

inline constexpr Matrix4x4f Matrix4x4f::identity{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Matrix4x4f Matrix4x4f::zero{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

inline Matrix4x4f operator*(const Matrix4x4f& a, const Matrix4x4f& b)
{
    Matrix4x4f out;
    MultiplyMatrices4x4_NEON(a.m_Data, b.m_Data, out.m_Data);
    return out;
}

// The kernels over Matrix4x4f pointers.
namespace math_detail
{
inline const float* F(const Matrix4x4f* m) { return reinterpret_cast<const float*>(m); }
inline float* F(Matrix4x4f* m) { return reinterpret_cast<float*>(m); }
}
inline void CopyMatrix4x4_NEON(const Matrix4x4f* source, Matrix4x4f* destination)
{
    CopyMatrix4x4_NEON(math_detail::F(source), math_detail::F(destination));
}
inline void TransposeMatrix4x4_NEON(const Matrix4x4f* source, Matrix4x4f* destination)
{
    TransposeMatrix4x4_NEON(math_detail::F(source), math_detail::F(destination));
}
inline void MultiplyMatrices4x4_NEON(const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out)
{
    MultiplyMatrices4x4_NEON(math_detail::F(a), math_detail::F(b), math_detail::F(out));
}
inline void MultiplyMatrixArray4x4_NEON(const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out, size_t count)
{
    MultiplyMatrixArray4x4_NEON(math_detail::F(a), math_detail::F(b), math_detail::F(out), count);
}
inline void MultiplyMatrixArrayWithBase4x4_NEON(const Matrix4x4f* base, const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out, size_t count)
{
    MultiplyMatrixArrayWithBase4x4_NEON(math_detail::F(base), math_detail::F(a), math_detail::F(b), math_detail::F(out), count);
}

// Engine start-up hook of the math code; the constants need no work.
void InitializeMath();

static_assert(sizeof(Matrix4x4f) == 64, "matrices are packed 16 floats");
