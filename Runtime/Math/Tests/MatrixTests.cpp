/*
 * Checks matrix builders, multiplication, transposition, inversion, scale queries, projections and
 * direction transforms. Inputs are either pseudo-random matrices from MakeMatrix, the same on each
 * run, or small ones whose results can be worked out by hand. Products are compared with the plain
 * ReferenceMultiply, and inverses mostly by multiplying back to the identity. Exact equality is
 * used where two routes must agree bit for bit or the arithmetic is exact, and a tolerance where
 * rounding may differ.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Runtime/Math/Matrix4x4.h"

namespace
{
// Sums in double and rounds once per element, so its error is well below the tolerances used
// against it. The result is a separate matrix, so neither input changes while it is still being
// read.
Matrix4x4f ReferenceMultiply(const Matrix4x4f& a, const Matrix4x4f& b)
{
    Matrix4x4f r;
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c)
        {
            double s = 0.0;
            for (int k = 0; k < 4; ++k)
                s += (double)a.Get(row, k) * b.Get(k, c);
            r.Get(row, c) = (float)s;
        }
    return r;
}

// The same seed gives the same matrix. state >> 8 leaves 24 bits, which a float holds exactly;
// dividing by 2^24 gives [0, 1), scaled to [-3, 3). The seed must not be negative, as converting a
// negative whole number from float to unsigned is undefined, and seeds less than 0.001 apart may
// give the same matrix.
Matrix4x4f MakeMatrix(float seed)
{
    // A small LCG: entries of sines in arithmetic progression would be rank 2.
    uint32_t state = (uint32_t)(seed * 1000.0f) * 2654435761u + 12345u;
    Matrix4x4f m;
    for (int i = 0; i < 16; ++i)
    {
        state = state * 1664525u + 1013904223u;
        m.m_Data[i] = (float)(state >> 8) / (float)(1u << 24) * 6.0f - 3.0f;
    }
    return m;
}

void ExpectIdentity(const Matrix4x4f& m, float tol)
{
    EXPECT_TRUE(Matrix4x4f::CompareApproximately(Matrix4x4f::identity, m, tol));
}
}

TEST(MathMatrix, Builders)
{
    Quaternionf q = Normalize(Quaternionf(0.2f, -0.4f, 0.1f, 0.9f));
    Vector3f p(1, 2, 3), s(2, 3, 4);
    Matrix4x4f trs, t, r, sc;
    trs.SetTRS(p, q, s);
    t.SetTranslate(p);
    QuaternionToMatrix(q, r);
    sc.SetScale(s);
    // Fixes the order: scale acts first, then rotation, then translation. q is normalized because
    // a quaternion gives a pure rotation matrix only at unit length.
    EXPECT_TRUE(Matrix4x4f::CompareApproximately(t * r * sc, trs, 1e-5f));

    Matrix4x4f tr, trInv;
    tr.SetTranslationRotation(p, q);
    trInv.SetTRInverse(p, q);
    ExpectIdentity(tr * trInv, 1e-5f);

    Matrix4x4f scaled = trs;
    // Scale, like Translate below, multiplies on the right, so it acts in the matrix's local space
    // before the existing transform.
    scaled.Scale(Vector3f(0.5f, 2.0f, 1.0f));
    Matrix4x4f s2;
    s2.SetScale(Vector3f(0.5f, 2.0f, 1.0f));
    EXPECT_TRUE(Matrix4x4f::CompareApproximately(trs * s2, scaled, 1e-5f));

    Matrix4x4f translated = trs;
    translated.Translate(Vector3f(-1, 0.5f, 2));
    Matrix4x4f t2;
    t2.SetTranslate(Vector3f(-1, 0.5f, 2));
    EXPECT_TRUE(Matrix4x4f::CompareApproximately(trs * t2, translated, 1e-5f));

    Matrix4x4f basis, basisT;
    basis.SetBasis(Vector3f(1, 2, 3), Vector3f(4, 5, 6), Vector3f(7, 8, 9));
    basisT.SetBasisTransposed(Vector3f(1, 2, 3), Vector3f(4, 5, 6), Vector3f(7, 8, 9));
    EXPECT_EQ(basis, basisT.Transpose());
    EXPECT_EQ(Vector3f(4, 5, 6), basis.GetAxisY());
}

TEST(MathMatrix, MultiplyMatchesReferenceAndAllowsAliasing)
{
    Matrix4x4f a = MakeMatrix(0.3f), b = MakeMatrix(1.9f);
    Matrix4x4f expected = ReferenceMultiply(a, b);
    EXPECT_TRUE(Matrix4x4f::CompareApproximately(expected, a * b, 1e-4f));

    Matrix4x4f separate;
    MultiplyMatrices4x4_NEON(&a, &b, &separate);
    Matrix4x4f aliasA = a;
    // The output may be either input. A kernel that stored a result column before reading all it
    // needs from the inputs would differ from the separate result here.
    MultiplyMatrices4x4_NEON(&aliasA, &b, &aliasA);
    Matrix4x4f aliasB = b;
    MultiplyMatrices4x4_NEON(&a, &aliasB, &aliasB);
    EXPECT_EQ(separate, aliasA);
    EXPECT_EQ(separate, aliasB);

    Matrix4x4f inPlace = a;
    inPlace.MultiplyInPlace(b);
    EXPECT_EQ(separate, inPlace);

    Matrix4x4f affA, affB, affOut;
    affA.SetTRS(Vector3f(1, 2, 3), Normalize(Quaternionf(1, 2, 3, 4)), Vector3f(1, 2, 1));
    affB.SetTRS(Vector3f(-3, 0, 1), Normalize(Quaternionf(-1, 0, 3, 2)), Vector3f(2, 2, 2));
    // Both inputs have the last row 0, 0, 0, 1, which the affine product depends on.
    Matrix4x4f::MultiplyAffine(affA, affB, affOut);
    EXPECT_TRUE(Matrix4x4f::CompareApproximately(affA * affB, affOut, 1e-5f));
}

TEST(MathMatrix, TransposeAndArrayKernels)
{
    Matrix4x4f m = MakeMatrix(0.7f);
    Matrix4x4f t = m;
    TransposeMatrix4x4_NEON(&t, &t);
    EXPECT_EQ(m.Get(1, 3), t.Get(3, 1));
    TransposeMatrix4x4_NEON(&t, &t);
    EXPECT_EQ(m, t);

    Matrix4x4f a[3] = {MakeMatrix(1), MakeMatrix(2), MakeMatrix(3)};
    Matrix4x4f b[3] = {MakeMatrix(4), MakeMatrix(5), MakeMatrix(6)};
    Matrix4x4f out[4], withBase[4];
    Matrix4x4f sentinel = MakeMatrix(99);
    // The sentinel sits just past the requested count, so a kernel that writes one matrix too many
    // is caught.
    out[1] = sentinel;
    MultiplyMatrixArray4x4_NEON(a, b, out, 1);
    EXPECT_EQ(a[0] * b[0], out[0]);
    EXPECT_EQ(sentinel, out[1]); // count 1 writes exactly one matrix

    MultiplyMatrixArray4x4_NEON(a, b, out, 3);
    withBase[3] = sentinel;
    // Each output is base * a[i] * b[i]. Multiplying by the identity adds no rounding, so the
    // results must equal those of the kernel without a base.
    MultiplyMatrixArrayWithBase4x4_NEON(&Matrix4x4f::identity, a, b, withBase, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(out[i], withBase[i]);
    EXPECT_EQ(sentinel, withBase[3]);

    Matrix4x4f base = MakeMatrix(8);
    MultiplyMatrixArrayWithBase4x4_NEON(&base, a, b, withBase, 3);
    for (int i = 0; i < 3; ++i)
    {
        // The tolerance is absolute and wide because the values are large: with entries up to 3 in
        // size, an element of a triple product can reach 16 * 27 = 432.
        EXPECT_TRUE(Matrix4x4f::CompareApproximately(ReferenceMultiply(ReferenceMultiply(base, a[i]), b[i]), withBase[i], 1e-2f));
    }
    MultiplyMatrixArray4x4_NEON(a, b, out, 0);
}

TEST(MathMatrix, InvertGeneral)
{
    Matrix4x4f inv;
    ASSERT_TRUE(Matrix4x4f::identity.InvertGeneral(inv));
    EXPECT_EQ(Matrix4x4f::identity, inv);

    Matrix4x4f zeroRow = MakeMatrix(0.5f);
    zeroRow.SetRow(2, Vector4f(0, 0, 0, 0));
    // Filled with nonzero values first, so the check below proves that a failed inversion
    // overwrites the output with zeros.
    inv = MakeMatrix(3);
    EXPECT_FALSE(zeroRow.InvertGeneral(inv));
    EXPECT_EQ(Matrix4x4f::zero, inv);

    // First column's largest entry in row 3: the pivot moves.
    Matrix4x4f pivot(0.001f, 1, 0, 0,
                     0.002f, 0, 1, 0,
                     0.003f, 0, 0, 1,
                     5.0f, 2, 3, 4);
    ASSERT_TRUE(pivot.InvertGeneral(inv));
    ExpectIdentity(pivot * inv, 1e-5f);

    // A general matrix, and in place.
    Matrix4x4f g = MakeMatrix(2.2f);
    Matrix4x4f gInv;
    ASSERT_TRUE(g.InvertGeneral(gInv));
    ExpectIdentity(g * gInv, 1e-4f);
    Matrix4x4f self = g;
    // Input and output are the same object, so the source must be fully read before the result is
    // stored.
    ASSERT_TRUE(self.InvertGeneral(self));
    EXPECT_EQ(gInv, self);

    // A projection is not affine.
    Matrix4x4f proj;
    proj.SetPerspective(60.0f, 1.5f, 0.3f, 1000.0f);
    ASSERT_TRUE(proj.InvertGeneral(inv));
    ExpectIdentity(proj * inv, 1e-4f);
}

TEST(MathMatrix, InvertGeneralPivotsEveryColumn)
{
    // Every permutation matrix (scaled) needs its own exchanges; the inverse of a
    // scaled permutation is its transpose with reciprocal scales, exactly.
    int perm[4] = {0, 1, 2, 3};
    int checked = 0;
    do
    {
        // For perm {1, 0, 2, 3}, p has 1 at (0, 1) and 2 at (1, 0), so the inverse has 1 at (1, 0)
        // and 0.5 at (0, 1).
        Matrix4x4f p = Matrix4x4f::zero, expected = Matrix4x4f::zero;
        for (int r = 0; r < 4; ++r)
        {
            // Scales 1, 2, 4 and 8 have exact float reciprocals, which is what allows the exact
            // comparison.
            float scale = (float)(1 << r);
            p.Get(r, perm[r]) = scale;
            expected.Get(perm[r], r) = 1.0f / scale;
        }
        Matrix4x4f inv;
        ASSERT_TRUE(p.InvertGeneral(inv));
        EXPECT_EQ(expected, inv);
        ++checked;
    } while (std::next_permutation(perm, perm + 4));
    // next_permutation returns false after the last ordering, so all 4! = 24 are visited only
    // because perm starts sorted.
    EXPECT_EQ(24, checked);

    // Singular only once the first two columns are eliminated.
    Matrix4x4f late(1, 0, 0, 0,
                    0, 1, 0, 0,
                    1, 1, 0, 0,
                    0, 0, 0, 1);
    // Row 2 is the sum of rows 0 and 1, so elimination turns it into zeros and the third column
    // has no pivot left.
    Matrix4x4f inv = Matrix4x4f::identity;
    EXPECT_FALSE(late.InvertGeneral(inv));
    EXPECT_EQ(Matrix4x4f::zero, inv);
    // Singular in the last column only.
    Matrix4x4f last(1, 0, 0, 1,
                    0, 1, 0, 1,
                    0, 0, 1, 1,
                    0, 0, 0, 0);
    // The first three pivots are 1; only the fourth is 0, so the last pivot needs its own test.
    EXPECT_FALSE(last.InvertGeneral(inv));
}

TEST(MathMatrix, InvertAffineAndMatrix3x3)
{
    Matrix4x4f trs, inv;
    trs.SetTRS(Vector3f(4, -2, 7), Normalize(Quaternionf(0.3f, 0.1f, -0.5f, 0.8f)), Vector3f(2, 2, 2));
    ASSERT_TRUE(trs.InvertAffine(inv));
    ExpectIdentity(inv * trs, 1e-5f);

    Matrix4x4f tiny;
    tiny.SetScale(Vector3f(1e-13f, 1, 1)); // det^2 = 1e-26 < 1e-25
    inv.SetIdentity();
    EXPECT_FALSE(tiny.InvertAffine(inv));
    EXPECT_EQ(Matrix4x4f::zero, inv);

    // The determinant is 2 * 3 - 3 = 3, so the matrix is invertible.
    Matrix3x3f m3(2, 0, 1, 0, 3, 0, 1, 0, 1);
    Matrix3x3f m3Inv = m3;
    ASSERT_TRUE(m3Inv.Invert());
    Matrix3x3f prod = m3 * m3Inv;
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(Matrix3x3f::identity[i], prod[i], 1e-6f);
    Matrix3x3f it = m3;
    ASSERT_TRUE(it.InvertTranspose());
    EXPECT_EQ(m3Inv.Get(0, 2), it.Get(2, 0));

    // The second triple is twice the first, so the determinant is 0; a failed Invert clears the
    // matrix itself.
    Matrix3x3f singular(1, 2, 3, 2, 4, 6, 0, 1, 0);
    EXPECT_FALSE(singular.Invert());
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(0.0f, singular[i]);
}

TEST(MathMatrix, DeterminantScaleAndCompare)
{
    Matrix4x4f g = MakeMatrix(1.1f);
    Matrix4x4f gInv;
    ASSERT_TRUE(g.InvertGeneral(gInv));
    EXPECT_NEAR(1.0f, g.GetDeterminant() * gInv.GetDeterminant(), 1e-4f);
    Matrix4x4f s;
    s.SetScale(Vector3f(2, 3, 4));
    EXPECT_FLOAT_EQ(24.0f, s.GetDeterminant());

    // 0 means no scale, 1 uniform and 2 non-uniform. The last case is off by 1e-6, within the 1e-5
    // tolerance, so it counts as unscaled.
    struct ScaleCase { Vector3f scale; int expected; } cases[] = {
        {Vector3f(1, 1, 1), 0}, {Vector3f(2, 2, 2), 1}, {Vector3f(1, 2, 1), 2}, {Vector3f(0, 1, 1), 2}, {Vector3f(1.000001f, 1, 1), 0}};
    for (const ScaleCase& c : cases)
    {
        s.SetScale(c.scale);
        EXPECT_EQ(c.expected, s.ClassifyScale(1e-5f)) << c.scale.x << " " << c.scale.y << " " << c.scale.z;
    }

    s.SetScale(Vector3f(-1, 1, 1));
    EXPECT_EQ(Vector3f(-1, 1, 1), s.GetLossyScale());
    s.SetScale(Vector3f(1, -1, 1));
    // Axis lengths lose their sign, so a mirrored matrix reports its negative sign on x, whichever
    // axis was flipped.
    EXPECT_EQ(Vector3f(-1, 1, 1), s.GetLossyScale());

    Matrix4x4f n = Matrix4x4f::identity;
    n.m_Data[5] = std::nanf("");
    // Comparisons with NaN are false, so an element must pass by being within the tolerance; a
    // test for exceeding it would let NaN through.
    EXPECT_FALSE(Matrix4x4f::CompareApproximately(Matrix4x4f::identity, n, 1.0f));
    n = Matrix4x4f::identity;
    n.m_Data[5] = 1.5f;
    // A difference of exactly the tolerance still counts as equal.
    EXPECT_TRUE(Matrix4x4f::CompareApproximately(Matrix4x4f::identity, n, 0.5f));
    EXPECT_FALSE(Matrix4x4f::CompareApproximately(Matrix4x4f::identity, n, 0.49f));
}

TEST(MathMatrix, Projections)
{
    Matrix4x4f p;
    p.SetPerspective(90.0f, 2.0f, 1.0f, 3.0f);
    // cot(90 / 2 degrees) = 1, divided by the aspect of 2. The depth terms for 1 and 3 are -(3 +
    // 1) / (3 - 1) = -2 and -2 * 3 * 1 / (3 - 1) = -3.
    EXPECT_NEAR(0.5f, p.Get(0, 0), 1e-6f);
    EXPECT_NEAR(1.0f, p.Get(1, 1), 1e-6f);
    EXPECT_FLOAT_EQ(-2.0f, p.Get(2, 2));
    EXPECT_FLOAT_EQ(-3.0f, p.Get(2, 3));
    EXPECT_EQ(-1.0f, p.Get(3, 2));
    EXPECT_EQ(0.0f, p.Get(3, 3));

    Matrix4x4f cot;
    cot.SetPerspectiveCotan(1.0f, 1.0f, 3.0f);
    EXPECT_EQ(p.Get(2, 2), cot.Get(2, 2));

    Matrix4x4f o;
    o.SetOrtho(-2, 2, -1, 1, 0.5f, 10.5f);
    Matrix4x4f before = o;
    o.AdjustDepthRange(1.0f, 5.0f);
    for (int i = 0; i < 16; ++i)
    {
        // Indices 10 and 14 are (2, 2) and (2, 3) in column-major storage, the only elements that
        // depend on the depth range.
        if (i != 10 && i != 14)
        {
            EXPECT_EQ(before.m_Data[i], o.m_Data[i]);
        }
    }
    // Orthographic depth for 1 to 5: -2 / (5 - 1) = -0.5 and -(5 + 1) / (5 - 1) = -1.5.
    EXPECT_FLOAT_EQ(-0.5f, o.Get(2, 2));
    EXPECT_FLOAT_EQ(-1.5f, o.Get(2, 3));

    p.AdjustDepthRange(1.0f, 5.0f);
    // The same call must use the perspective formulas here: -(5 + 1) / 4 = -1.5 and -2 * 5 * 1 / 4
    // = -2.5.
    EXPECT_FLOAT_EQ(-1.5f, p.Get(2, 2));
    EXPECT_FLOAT_EQ(-2.5f, p.Get(2, 3));
}

TEST(MathMatrix, TransformDirectionsWithStrides)
{
    struct Vertex { Vector3f pos; float pad; };
    Vertex in[3] = {{Vector3f(1, 0, 0), 7}, {Vector3f(0, 1, 0), 7}, {Vector3f(0, 0, 1), 7}};
    Vector3f out[3];
    Matrix4x4f m;
    m.SetTRS(Vector3f(10, 10, 10), AxisAngleToQuaternion(Vector3f::zAxis, kHalfPI), Vector3f(2, 2, 2));
    // The strides differ: input steps over pad, output is packed. Directions ignore the
    // translation of 10 but keep the scale, so x turns by 90 degrees about z into (0, 2, 0).
    m.TransformDirections(&in[0].pos, sizeof(Vertex), out, sizeof(Vector3f), 3);
    EXPECT_TRUE(CompareApproximately(Vector3f(0, 2, 0), out[0], 1e-5f));
    EXPECT_TRUE(CompareApproximately(Vector3f(-2, 0, 0), out[1], 1e-5f));
    EXPECT_TRUE(CompareApproximately(Vector3f(0, 0, 2), out[2], 1e-5f));
}
