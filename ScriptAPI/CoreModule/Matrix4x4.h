/*
 * Declares the matrix as a plain value whose elements are reached through one flat index. SetTRS
 * and get_inverse are short forms of the static TRS and Inverse, and the two constants get their
 * values after the struct is complete.
 */
#pragma once
// SedgeEngine.Matrix4x4: sixteen floats in column-major order (row r, column c
// is element r + 4c). Products, point transforms, equality and text are
// script-side; TRS, inversion and the lossy scale use the engine's matrix code.
#include "ScriptAPI/CoreModule/Quaternion.h"

namespace SedgeEngine
{
struct Matrix4x4
{
    // Declaration order is storage order. Data() walks it from m00 and the engine calls receive a
    // pointer to the whole struct, so reordering or inserting a field would shift elements
    // everywhere.
    float m00, m10, m20, m30;
    float m01, m11, m21, m31;
    float m02, m12, m22, m32;
    float m03, m13, m23, m33;

    static const Matrix4x4 zeroMatrix, identityMatrix;
    // True because the struct holds only floats; a pointer field would make it false.
    static constexpr bool kPointerFree = true;

    static Matrix4x4 FromColumns(Vector4 column0, Vector4 column1, Vector4 column2, Vector4 column3);

    float get_Item(int32_t index) const;
    void set_Item(int32_t index, float value);
    // Row 1, column 2 becomes 1 + 2 * 4 = 9, which is m12.
    float get_Item(int32_t row, int32_t column) const { return get_Item(row + column * 4); }
    Vector4 GetColumn(int32_t index) const;
    void SetRow(int32_t index, Vector4 row);
    Vector3 MultiplyPoint(Vector3 point) const;
    Vector3 MultiplyPoint3x4(Vector3 point) const;
    static Matrix4x4 op_Multiply(Matrix4x4 lhs, Matrix4x4 rhs);

    bool Equals(Matrix4x4 other) const;
    bool Equals(System::Object* other) const { return BoxedEquals(*this, other); }
    int32_t GetHashCode() const;
    System::String* ToString() const;

    static Matrix4x4 get_identity() { return identityMatrix; }
    static Matrix4x4 TRS(Vector3 position, Quaternion rotation, Vector3 scale);
    void SetTRS(Vector3 position, Quaternion rotation, Vector3 scale) { *this = TRS(position, rotation, scale); }
    static Matrix4x4 Inverse(Matrix4x4 m);
    Matrix4x4 get_inverse() const { return Inverse(*this); }
    Vector3 get_lossyScale() const;

    const float* Data() const { return &m00; }
    float* Data() { return &m00; }
};

// Defined out here because the type is incomplete inside its own body, where a constexpr member of
// it could not be initialised.
inline constexpr Matrix4x4 Matrix4x4::zeroMatrix{};
inline constexpr Matrix4x4 Matrix4x4::identityMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The right operand acts first on a point: (a * b) applied to p equals a applied to the result of
// b on p, apart from rounding.
inline Matrix4x4 operator*(const Matrix4x4& lhs, const Matrix4x4& rhs) { return Matrix4x4::op_Multiply(lhs, rhs); }

void RegisterMatrix4x4(sr::Image* image);
}
