/*
 * Tests vector helpers, quaternions and their conversions to and from matrices, with weight on
 * degenerate input: zero, parallel and opposite vectors, huge lengths and half turns. Results are
 * checked against known axes, or by taking two routes to the same rotation and comparing them.
 * Rotations are compared through ExpectSameRotation, because a quaternion and its negative turn
 * vectors alike.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

namespace
{
void ExpectVec(const Vector3f& expected, const Vector3f& actual, float tol = 1e-5f)
{
    EXPECT_NEAR(expected.x, actual.x, tol);
    EXPECT_NEAR(expected.y, actual.y, tol);
    EXPECT_NEAR(expected.z, actual.z, tol);
}

// Takes unit quaternions. The dot product is the cosine of half the angle between the rotations,
// and fabs accepts q and -q as equal. A tolerance of 1e-5 still lets through a difference of about
// 0.009 radians.
void ExpectSameRotation(const Quaternionf& a, const Quaternionf& b, float tol = 1e-5f)
{
    EXPECT_NEAR(std::fabs(Dot(a, b)), 1.0f, tol) << a.x << " " << a.y << " " << a.z << " " << a.w << " vs "
                                                 << b.x << " " << b.y << " " << b.z << " " << b.w;
}
}

TEST(MathVector, ConstantsAndLayout)
{
    EXPECT_EQ(Vector3f(0, 0, 0), Vector3f::zero);
    EXPECT_EQ(Vector3f(1, 1, 1), Vector3f::one);
    EXPECT_TRUE(std::isinf(Vector3f::infinityVec.x));
    EXPECT_EQ(Vector3f(0, 0, 1), Vector3f::zAxis);
    EXPECT_EQ(sizeof(float) * 3, sizeof(Vector3f));
    EXPECT_EQ(sizeof(float) * 4, sizeof(Quaternionf));
    Matrix4x4f m;
    m.SetTranslate(Vector3f(1, 2, 3));
    // Translation sits in elements 12 to 14, so storage is column by column.
    EXPECT_EQ(1.0f, m.m_Data[12]);
    EXPECT_EQ(2.0f, m.m_Data[13]);
    EXPECT_EQ(3.0f, m.m_Data[14]);
}

TEST(MathVector, OrthoNormalizeFallbacks)
{
    // A zero normal falls back to the x axis. The tangent is already perpendicular to that and
    // stays as it is.
    Vector3f n(0, 0, 0), t(0, 1, 0);
    OrthoNormalize(&n, &t);
    EXPECT_EQ(Vector3f(1, 0, 0), n);
    ExpectVec(Vector3f(0, 1, 0), t);

    // A tangent parallel to the normal has nothing left once the normal's part is removed, so a
    // perpendicular replacement is expected.
    n = Vector3f(1, 0, 0);
    t = Vector3f(2, 0, 0);
    OrthoNormalize(&n, &t);
    ExpectVec(Vector3f(0, 1, 0), t);

    // The normal becomes (0.6, 0.8, 0). Removing its part, 1.4 times the normal, from the tangent
    // leaves (0.16, -0.12, 1) before normalizing.
    n = Vector3f(3, 4, 0);
    t = Vector3f(1, 1, 1);
    OrthoNormalize(&n, &t);
    EXPECT_NEAR(1.0f, Magnitude(n), 1e-6f);
    EXPECT_NEAR(1.0f, Magnitude(t), 1e-6f);
    EXPECT_NEAR(0.0f, Dot(n, t), 1e-6f);
}

TEST(MathVector, OrthogonalVectorIsUnitAndOrthogonal)
{
    const Vector3f inputs[] = {Vector3f(0, 0, 1), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Normalize(Vector3f(1, 2, 3)),
                               Normalize(Vector3f(-0.1f, 0.2f, -0.9f))};
    for (const Vector3f& n : inputs)
    {
        Vector3f o = OrthogonalVector(n);
        EXPECT_NEAR(1.0f, Magnitude(o), 1e-6f);
        EXPECT_NEAR(0.0f, Dot(o, n), 1e-6f);
    }
}

TEST(MathVector, SlerpVector)
{
    // A zero vector has no direction to rotate from, so the expected result is the plain
    // interpolation between the two.
    ExpectVec(Vector3f(0, 0, 1), SlerpVector(Vector3f(0, 0, 0), Vector3f(0, 0, 2), 0.5f));
    // Quarter turn halfway, length interpolated from 1 to 3.
    Vector3f r = SlerpVector(Vector3f(1, 0, 0), Vector3f(0, 3, 0), 0.5f);
    ExpectVec(Vector3f(std::sqrt(0.5f), std::sqrt(0.5f), 0) * 2.0f, r);
    // Opposite vectors rotate about an orthogonal axis.
    Vector3f h = SlerpVector(Vector3f(1, 0, 0), Vector3f(-1, 0, 0), 0.5f);
    // Many axes are orthogonal to x, so only the length and the zero x component are checked, not
    // which way the halfway vector points.
    EXPECT_NEAR(1.0f, Magnitude(h), 1e-5f);
    EXPECT_NEAR(0.0f, h.x, 1e-5f);
}

TEST(MathVector, NormalizeRobust)
{
    float inv = -1.0f;
    // A zero vector yields the fallback (0, 1, 0) and an inverse length of 0, which overwrites the
    // -1 set above.
    EXPECT_EQ(Vector3f(0, 1, 0), NormalizeRobust(Vector3f(0, 0, 0), inv, 1e-15f));
    EXPECT_EQ(0.0f, inv);

    // Squaring 1e30 overflows a float, so a plain length would be infinite. The expected inverse
    // length is 1 / (1.414e30).
    Vector3f r = NormalizeRobust(Vector3f(1e30f, 1e30f, 0), inv, 1e-15f);
    ExpectVec(Vector3f(0.70710677f, 0.70710677f, 0), r);
    EXPECT_NEAR(0.70710677e-30f, inv, 1e-36f);

    r = NormalizeRobust(Vector3f(0, -4, 3), inv, 1e-15f);
    ExpectVec(Vector3f(0, -0.8f, 0.6f), r);
    EXPECT_NEAR(0.2f, inv, 1e-7f);
}

TEST(MathVector, ApproximatelyEqualUlps)
{
    float one = 1.0f;
    // For a positive float, adding 1 to its bits gives the next larger float. The limit is
    // inclusive: 10 steps pass, 11 fail.
    float tenUlps = UIntAsFloat(FloatAsUInt(one) + 10);
    float elevenUlps = UIntAsFloat(FloatAsUInt(one) + 11);
    EXPECT_TRUE(ApproximatelyEqualUlps(one, tenUlps, 10));
    EXPECT_FALSE(ApproximatelyEqualUlps(one, elevenUlps, 10));
    // The two zeros match although their bits are far apart, but the smallest denormals of
    // opposite sign do not. NaN doesn't match even itself.
    EXPECT_TRUE(ApproximatelyEqualUlps(0.0f, -0.0f, 10));
    EXPECT_FALSE(ApproximatelyEqualUlps(1e-45f, -1e-45f, 10));
    EXPECT_FALSE(ApproximatelyEqualUlps(std::nanf(""), std::nanf(""), 10));
    EXPECT_TRUE(ApproximatelyEqualUlps(Vector2f(1, 2), Vector2f(1, 2), 10));
    // One component out of range is enough to fail: near 3, a difference of 0.001 is more than
    // 4000 float steps.
    EXPECT_FALSE(ApproximatelyEqualUlps(Vector3f(1, 2, 3), Vector3f(1, 2, 3.001f), 10));
}

TEST(MathQuaternion, MultiplyAppliesRightFirst)
{
    Quaternionf qx = AxisAngleToQuaternion(Vector3f::xAxis, kHalfPI);
    Quaternionf qy = AxisAngleToQuaternion(Vector3f::yAxis, kHalfPI);
    // qy * qx: x first takes y to z, then y takes z to x.
    ExpectVec(Vector3f(1, 0, 0), RotateVectorByQuat(qy * qx, Vector3f(0, 1, 0)));
    // In the other order the y turn comes first and leaves the y axis alone, then the x turn takes
    // it to z.
    ExpectVec(Vector3f(0, 0, 1), RotateVectorByQuat(qx * qy, Vector3f(0, 1, 0)));
}

TEST(MathQuaternion, MatrixRoundTrip)
{
    Quaternionf q;
    MatrixToQuaternion(Matrix3x3f::identity, q);
    EXPECT_EQ(Quaternionf(0, 0, 0, 1), q);

    // Half turn about x takes the non-trace branch with i = 0.
    Matrix3x3f halfX(1, 0, 0, 0, -1, 0, 0, 0, -1);
    MatrixToQuaternion(halfX, q);
    ExpectSameRotation(Quaternionf(1, 0, 0, 0), q);

    // The largest component is w, x, y and z in turn. The trace of a rotation matrix is 4ww - 1,
    // so the first sample has a positive trace and the other three a negative one.
    const Quaternionf samples[] = {Normalize(Quaternionf(0.1f, 0.2f, 0.3f, 0.9f)), Normalize(Quaternionf(0.9f, -0.2f, 0.3f, 0.1f)),
                                   Normalize(Quaternionf(-0.1f, 0.8f, 0.3f, 0.05f)), Normalize(Quaternionf(0.1f, 0.2f, -0.97f, 0.01f))};
    for (const Quaternionf& s : samples)
    {
        Matrix3x3f m;
        QuaternionToMatrix(s, m);
        Quaternionf back;
        MatrixToQuaternion(m, back);
        ExpectSameRotation(s, back);
        Matrix4x4f m4;
        // The translation is set first to show that QuaternionToMatrix clears it along with
        // writing the rotation.
        m4.SetTranslate(Vector3f(5, 5, 5));
        QuaternionToMatrix(s, m4);
        EXPECT_EQ(0.0f, m4.m_Data[12]);
        EXPECT_EQ(1.0f, m4.m_Data[15]);
        Matrix4x4fToQuaternion(m4, back);
        ExpectSameRotation(s, back);
        ExpectVec(RotateVectorByQuat(s, Vector3f(1, 2, 3)), m.MultiplyVector3(Vector3f(1, 2, 3)));
    }
}

TEST(MathQuaternion, SlerpEndsAndShortArc)
{
    Quaternionf a = AxisAngleToQuaternion(Vector3f::yAxis, 0.2f);
    const Quaternionf targets[] = {AxisAngleToQuaternion(Vector3f::yAxis, 2.0f), AxisAngleToQuaternion(Vector3f::yAxis, 0.3f)};
    for (const Quaternionf& b : targets) // acos branch and nlerp branch
    {
        ExpectSameRotation(a, Slerp(a, b, 0.0f));
        ExpectSameRotation(b, Slerp(a, b, 1.0f));
        // -b is the same rotation as b, so both calls must take the short arc and meet at the same
        // midpoint.
        ExpectSameRotation(Slerp(a, b, 0.5f), Slerp(a, -b, 0.5f));
    }
    // All rotations here share the y axis, so angles interpolate linearly: (0.2 + 2.0) / 2 = 1.1.
    Quaternionf mid = Slerp(a, AxisAngleToQuaternion(Vector3f::yAxis, 2.0f), 0.5f);
    ExpectSameRotation(AxisAngleToQuaternion(Vector3f::yAxis, 1.1f), mid);
    // t is not clamped.
    ExpectSameRotation(AxisAngleToQuaternion(Vector3f::yAxis, 3.8f), Slerp(a, AxisAngleToQuaternion(Vector3f::yAxis, 2.0f), 2.0f));
}

TEST(MathQuaternion, LookRotation)
{
    // Filled with recognizable values to show that a failed call leaves the quaternion alone. The
    // matrix version differs: on failure it writes the identity.
    Quaternionf q(1, 2, 3, 4);
    // Forward parallel to up leaves the sideways axis undefined, and a zero forward has no
    // direction at all.
    EXPECT_FALSE(LookRotationToQuaternion(Vector3f(0, 1, 0), Vector3f(0, 1, 0), &q));
    EXPECT_EQ(Quaternionf(1, 2, 3, 4), q);
    EXPECT_FALSE(LookRotationToQuaternion(Vector3f(0, 0, 0), Vector3f(0, 1, 0), &q));
    EXPECT_EQ(Quaternionf(1, 2, 3, 4), q);

    Matrix3x3f m(2, 2, 2, 2, 2, 2, 2, 2, 2);
    EXPECT_FALSE(LookRotationToMatrix(Vector3f(0, 0, 0), Vector3f(0, 1, 0), &m));
    EXPECT_EQ(0, std::memcmp(&Matrix3x3f::identity, &m, sizeof(m)));

    ASSERT_TRUE(LookRotationToQuaternion(Vector3f(1, 0, 0), Vector3f(0, 1, 0), &q));
    // The look rotation takes z to the forward direction and, as up is already perpendicular to it
    // here, y to up.
    ExpectVec(Vector3f(1, 0, 0), RotateVectorByQuat(q, Vector3f::zAxis));
    ExpectVec(Vector3f(0, 1, 0), RotateVectorByQuat(q, Vector3f::yAxis));
}

TEST(MathQuaternion, FromToRotation)
{
    Matrix3x3f m;
    // Opposite vectors leave the axis open. The expected matrix fixes the choice for this input as
    // a half turn about y.
    m.SetFromToRotation(Vector3f(1, 0, 0), Vector3f(-1, 0, 0));
    const Matrix3x3f expected(-1, 0, 0, 0, 1, 0, 0, 0, -1);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(expected[i], m[i], 1e-6f);

    m.SetFromToRotation(Vector3f(0, 1, 0), Vector3f(0, 1, 0));
    // memcmp asks for the exact bits of the identity, so even a -0 would fail.
    EXPECT_EQ(0, std::memcmp(&Matrix3x3f::identity, &m, sizeof(m)));

    const Vector3f pairs[][2] = {{Vector3f(1, 0, 0), Vector3f(0, 1, 0)},
                                 {Normalize(Vector3f(1, 2, 3)), Normalize(Vector3f(-3, 1, 0.5f))},
                                 {Vector3f(0, 0, 1), Vector3f(0, 0, -1)}};
    for (const auto& p : pairs)
    {
        ExpectVec(p[1], RotateVectorByQuat(FromToQuaternion(p[0], p[1]), p[0]));
        m.SetFromToRotation(p[0], p[1]);
        // A determinant of 1 rules out a reflection, which could also carry one vector onto the
        // other.
        EXPECT_NEAR(1.0f, m.GetDeterminant(), 1e-5f);
    }
}

TEST(MathQuaternion, AxisAngleMatrixMatchesQuaternion)
{
    Vector3f axis = Normalize(Vector3f(1, -2, 0.5f));
    Matrix3x3f m;
    // The axis is normalized first, and the same axis and angle in radians go through both routes,
    // so the matrices can be compared element by element.
    m.SetAxisAngle(axis, 1.3f);
    Matrix3x3f fromQ;
    QuaternionToMatrix(AxisAngleToQuaternion(axis, 1.3f), fromQ);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(fromQ[i], m[i], 1e-6f);
}
