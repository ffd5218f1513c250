/*
 * Implements the matrix value type, its index checks and its registration with the script runtime.
 * Arithmetic runs here on the flat float sequence behind Data(), while composing, inverting and
 * reading the lossy scale pass pointers to local copies to the engine, which fills a zeroed
 * result. A bad element or column index raises a script exception before memory is touched.
 * MultiplyPoint builds on MultiplyPoint3x4, and hashing on GetColumn.
 */
#include "ScriptAPI/CoreModule/Matrix4x4.h"

#include "Platform/ScriptRuntime/System/Text.h"

namespace SedgeEngine
{
namespace
{
using M = Matrix4x4;
// The engine writes its answer through the last pointer. The text names the engine function with
// its parameter list, so text and pointer type have to change together.
sr::InternalCall<void (*)(Vector3*, Quaternion*, Vector3*, M*)> s_TRS(
    "SedgeEngine.Matrix4x4::TRS_Injected(SedgeEngine.Vector3&,SedgeEngine.Quaternion&,SedgeEngine.Vector3&,SedgeEngine.Matrix4x4&)");
sr::InternalCall<void (*)(M*, M*)> s_Inverse("SedgeEngine.Matrix4x4::Inverse_Injected(SedgeEngine.Matrix4x4&,SedgeEngine.Matrix4x4&)");
sr::InternalCall<void (*)(M*, Vector3*)> s_LossyScale(
    "SedgeEngine.Matrix4x4::GetLossyScale_Injected(SedgeEngine.Matrix4x4&,SedgeEngine.Vector3&)");

[[noreturn]] void RaiseBadIndex()
{
    sr::Raise<System::IndexOutOfRangeException>("Invalid matrix index!");
}
}

Matrix4x4 Matrix4x4::FromColumns(Vector4 c0, Vector4 c1, Vector4 c2, Vector4 c3)
{
    // The aggregate is filled in declaration order, which runs down each column, so c1.x lands in
    // m01, element 4.
    return Matrix4x4{c0.x, c0.y, c0.z, c0.w, c1.x, c1.y, c1.z, c1.w, c2.x, c2.y, c2.z, c2.w, c3.x, c3.y, c3.z, c3.w};
}

float Matrix4x4::get_Item(int32_t index) const
{
    // The cast folds both bounds into one test: -1 becomes 4294967295 and fails just as 16 does.
    if (static_cast<uint32_t>(index) >= 16u)
        RaiseBadIndex();
    return Data()[index];
}

void Matrix4x4::set_Item(int32_t index, float value)
{
    if (static_cast<uint32_t>(index) >= 16u)
        RaiseBadIndex();
    Data()[index] = value;
}

Vector4 Matrix4x4::GetColumn(int32_t index) const
{
    if (static_cast<uint32_t>(index) >= 4u)
        sr::Raise<System::IndexOutOfRangeException>("Invalid column index!");
    // Columns are contiguous: column 2 starts at element 8, which is m02.
    const float* c = Data() + index * 4;
    return Vector4{c[0], c[1], c[2], c[3]};
}

void Matrix4x4::SetRow(int32_t index, Vector4 row)
{
    // The elements of a row lie four apart, so row 1 fills elements 1, 5, 9 and 13.
    set_Item(index, row.x);
    set_Item(index + 4, row.y);
    set_Item(index + 8, row.z);
    set_Item(index + 12, row.w);
}

// Treats the point as having a fourth coordinate of 1, so the last column is added in full, and
// ignores the bottom row. With m03 = 5 in an otherwise identity matrix, (1, 2, 3) becomes (6, 2,
// 3).
Vector3 Matrix4x4::MultiplyPoint3x4(Vector3 p) const
{
    return Vector3{m03 + ((m00 * p.x + m01 * p.y) + m02 * p.z), m13 + ((m10 * p.x + m11 * p.y) + m12 * p.z),
        m23 + ((p.x * m20 + p.y * m21) + p.z * m22)};
}

Vector3 Matrix4x4::MultiplyPoint(Vector3 p) const
{
    const Vector3 r = MultiplyPoint3x4(p);
    // The bottom row gives the divisor for perspective. A bottom row of 0, 0, 0, 1 leaves the
    // point as it is; with m32 = 1 and m33 = 0 in an otherwise identity matrix, (2, 4, 2) is
    // divided by 2 and becomes (1, 2, 1). A zero divisor gives infinities or NaN, not an
    // exception.
    const float s = 1.0f / (m33 + ((p.x * m30 + p.y * m31) + p.z * m32));
    return Vector3{r.x * s, r.y * s, r.z * s};
}

Matrix4x4 Matrix4x4::op_Multiply(Matrix4x4 lhs, Matrix4x4 rhs)
{
    Matrix4x4 out{};
    const float* l = lhs.Data();
    const float* r = rhs.Data();
    float* o = out.Data();
    // Column j of the product is lhs applied to column j of rhs. Element 4 (row 0, column 1) is
    // l[0]*r[4] + l[4]*r[5] + l[8]*r[6] + l[12]*r[7].
    for (int j = 0; j < 4; ++j)
        for (int row = 0; row < 4; ++row)
            o[j * 4 + row] = l[row] * r[j * 4] + l[4 + row] * r[j * 4 + 1] + l[8 + row] * r[j * 4 + 2] + l[12 + row] * r[j * 4 + 3];
    return out;
}

bool Matrix4x4::Equals(Matrix4x4 other) const
{
    // Exact comparison without tolerance: 0 and -0 match, and one NaN element makes a matrix
    // unequal even to itself.
    for (int i = 0; i < 16; ++i)
        if (!(Data()[i] == other.Data()[i]))
            return false;
    return true;
}

int32_t Matrix4x4::GetHashCode() const
{
    return CombineHashes(GetColumn(0).GetHashCode(), GetColumn(1).GetHashCode(), GetColumn(2).GetHashCode(),
        GetColumn(3).GetHashCode());
}

System::String* Matrix4x4::ToString() const
{
    System::Object* boxed[16];
    // Text reads row by row while storage runs by column, so the loop transposes: m01, stored at
    // element 4, goes to slot 1.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            boxed[row * 4 + column] = sr::Box(Data()[row + column * 4]);
    return sr::FormatComposite("{0:F5}\t{1:F5}\t{2:F5}\t{3:F5}\n{4:F5}\t{5:F5}\t{6:F5}\t{7:F5}\n"
                               "{8:F5}\t{9:F5}\t{10:F5}\t{11:F5}\n{12:F5}\t{13:F5}\t{14:F5}\t{15:F5}\n",
        boxed, 16);
}

Matrix4x4 Matrix4x4::TRS(Vector3 position, Quaternion rotation, Vector3 scale)
{
    Matrix4x4 result{};
    s_TRS()(&position, &rotation, &scale, &result);
    return result;
}

Matrix4x4 Matrix4x4::Inverse(Matrix4x4 m)
{
    Matrix4x4 result{};
    s_Inverse()(&m, &result);
    return result;
}

Vector3 Matrix4x4::get_lossyScale() const
{
    // The method is const but the engine call takes a mutable pointer, so it gets a copy.
    Matrix4x4 self = *this;
    Vector3 result{};
    s_LossyScale()(&self, &result);
    return result;
}

void RegisterMatrix4x4(sr::Image* image)
{
    static const char* const kNames[16] = {"m00", "m10", "m20", "m30", "m01", "m11", "m21", "m31", "m02", "m12", "m22", "m32",
        "m03", "m13", "m23", "m33"};
    auto builder = sr::DefineValueType<M>(image, "SedgeEngine", "Matrix4x4");
    // Paired with kNames by position. Both tables follow storage order, and moving an entry in
    // only one of them would bind a script field name to the wrong float.
    float M::*const members[16] = {&M::m00, &M::m10, &M::m20, &M::m30, &M::m01, &M::m11, &M::m21, &M::m31, &M::m02, &M::m12,
        &M::m22, &M::m32, &M::m03, &M::m13, &M::m23, &M::m33};
    for (int i = 0; i < 16; ++i)
        builder.Field(kNames[i], members[i]);
    // get_Item and Equals are overloaded, so a cast picks the overload that each entry binds.
    builder.StaticField("zeroMatrix", &M::zeroMatrix, sr::kFieldPrivate)
        .StaticField("identityMatrix", &M::identityMatrix, sr::kFieldPrivate)
        .Method<static_cast<float (M::*)(int32_t) const>(&M::get_Item)>("get_Item", {"index"})
        .Method<static_cast<float (M::*)(int32_t, int32_t) const>(&M::get_Item)>("get_Item", {"row", "column"})
        .Method<&M::set_Item>("set_Item", {"index", "value"})
        .Method<&M::GetColumn>("GetColumn", {"index"})
        .Method<&M::SetRow>("SetRow", {"index", "row"})
        .Method<&M::MultiplyPoint>("MultiplyPoint", {"point"})
        .Method<&M::MultiplyPoint3x4>("MultiplyPoint3x4", {"point"})
        .Method<&M::op_Multiply>("op_Multiply", {"lhs", "rhs"})
        .Method<static_cast<bool (M::*)(System::Object*) const>(&M::Equals)>("Equals", {"other"})
        .Method<static_cast<bool (M::*)(M) const>(&M::Equals)>("Equals", {"other"})
        .Method<&M::GetHashCode>("GetHashCode")
        .Method<&M::ToString>("ToString")
        .Method<&M::get_identity>("get_identity")
        .Method<&M::TRS>("TRS", {"pos", "q", "s"})
        .Method<&M::SetTRS>("SetTRS", {"pos", "q", "s"})
        .Method<&M::Inverse>("Inverse", {"m"})
        .Method<&M::get_inverse>("get_inverse")
        .Method<&M::get_lossyScale>("get_lossyScale");
}
}
