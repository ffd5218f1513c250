/*
 * Tests second-order spherical harmonics lighting and the 3x3 pseudo-inverse. The lighting tests
 * add ambient or directional light, then check the raw coefficients and how GetShaderConstants
 * packs them. The pseudo-inverse is compared with the true inverse where one exists, and otherwise
 * through products that Multiply forms and ExpectNear compares.
 */
#include <gtest/gtest.h>

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"

TEST(MathSphericalHarmonics, AmbientAndShaderConstants)
{
    SphericalHarmonicsL2 sh;
    sh.AddAmbient(ColorRGBAf(0.5f, 0.25f, 1.0f, 1.0f));
    for (int i = 0; i < 27; ++i)
    {
        // Nine coefficients per channel, stored red, green, blue, so the constant terms sit at 0,
        // 9 and 18.
        float expected = i == 0 ? 0.5f : i == 9 ? 0.25f : i == 18 ? 1.0f : 0.0f;
        EXPECT_EQ(expected, sh.sh[i]) << i;
    }
    Vector4f c[kSHShaderConstantCount];
    sh.GetShaderConstants(c);
    EXPECT_EQ(0.5f, c[kSHAr].w);
    EXPECT_EQ(0.25f, c[kSHAg].w);
    EXPECT_EQ(1.0f, c[kSHAb].w);
    EXPECT_EQ(Vector4f(0, 0, 0, 1), c[kSHC]);
}

TEST(MathSphericalHarmonics, DirectionalLight)
{
    SphericalHarmonicsL2 sh;
    sh.AddDirectionalLight(Vector3f(0, 1, 0), ColorRGBAf(1, 1, 1, 1));
    for (int ch = 0; ch < 3; ++ch)
    {
        for (int i = 0; i < 9; ++i)
        {
            // For a light along y, the terms with a factor of x or z vanish exactly. What remains
            // is the constant, y, 3zz - 1 (index 6) and xx - yy (index 8).
            bool touched = i == 0 || i == 1 || i == 6 || i == 8;
            EXPECT_EQ(touched, sh.GetCoefficient(ch, i) != 0.0f) << ch << " " << i;
        }
    }
    EXPECT_NEAR(0.282094806f * 0.282094777f * 2.956793f, sh.sh[0], 1e-7f);
    EXPECT_NEAR(-0.488602519f * -0.325734973f * 2.956793f, sh.sh[1], 1e-7f);

    SphericalHarmonicsL2 coloured;
    coloured.AddDirectionalLight(Normalize(Vector3f(1, 2, 3)), ColorRGBAf(1, 0.5f, 0, 1));
    for (int i = 0; i < 9; ++i)
    {
        // Coefficients scale linearly with the channel's colour, so green at 0.5 is half of red
        // and blue stays at zero.
        EXPECT_FLOAT_EQ(coloured.GetCoefficient(0, i) * 0.5f, coloured.GetCoefficient(1, i));
        EXPECT_EQ(0.0f, coloured.GetCoefficient(2, i));
    }
    Vector4f c[kSHShaderConstantCount];
    coloured.GetShaderConstants(c);
    const float* r = coloured.sh;
    // The term 3zz - 1 is split: its -1 goes into the constant as r[0] - r[6], and its 3zz becomes
    // the 3 * r[6] below.
    EXPECT_EQ(Vector4f(r[3], r[1], r[2], r[0] - r[6]), c[kSHAr]);
    EXPECT_EQ(Vector4f(r[4], r[5], 3.0f * r[6], r[7]), c[kSHBr]);
    EXPECT_EQ(Vector4f(r[8], coloured.sh[17], coloured.sh[26], 1), c[kSHC]);

    SphericalHarmonicsL2 sum;
    sum.Add(coloured);
    sum.AddWeighted(coloured, -1.0f);
    // Adding and then subtracting the same values cancels exactly, so no tolerance is needed.
    EXPECT_EQ(SphericalHarmonicsL2(), sum);
}

namespace
{
// Matrices are indexed column first, with a fourth float that is ignored on input. out must not be
// a or b, since its columns are written while both are still being read.
void Multiply(const float a[3][4], const float b[3][4], float out[3][4])
{
    for (int c = 0; c < 3; ++c)
    {
        for (int r = 0; r < 3; ++r)
            out[c][r] = a[0][r] * b[c][0] + a[1][r] * b[c][1] + a[2][r] * b[c][2];
        out[c][3] = 0.0f;
    }
}

void ExpectNear(const float a[3][4], const float b[3][4], float tol)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(a[c][r], b[c][r], tol) << c << "," << r;
}
}

TEST(MathMatrix, PseudoInverse)
{
    // Invertible: the pseudo-inverse is the inverse.
    Matrix3x3f m(2, -1, 0.5f, 0.3f, 3, 1, -1, 0.2f, 1.5f);
    Matrix3x3f inv = m;
    ASSERT_TRUE(inv.Invert());
    float in[3][4], out[3][4], expected[3][4];
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r)
        {
            // 99 in the fourth float would show up in the result if the function used it.
            in[c][r] = r < 3 ? m.Get(r, c) : 99.0f;
            expected[c][r] = r < 3 ? inv.Get(r, c) : 0.0f;
        }
    Matrix3x3PseudoInverse(in, out);
    ExpectNear(expected, out, 1e-4f);

    // Singular cases satisfy the Moore-Penrose identities A A+ A = A and A+ A A+ = A+.
    const float singular[][9] = {
        {1, 2, 3, 2, 4, 6, 1, 1, 1},   // rank 2
        {1, 2, 3, 2, 4, 6, -1, -2, -3}, // rank 1
        {0, 0, 0, 0, 0, 0, 0, 0, 0},   // zero
        {0, 0, 0, 0, 5, 0, 0, 0, 0},   // one axis
    };
    for (const float* s : singular)
    {
        float a[3][4], p[3][4], t1[3][4], t2[3][4];
        for (int c = 0; c < 3; ++c)
        {
            // The table lists rows, while the array is column first.
            for (int r = 0; r < 3; ++r)
                a[c][r] = s[r * 3 + c];
            a[c][3] = 0.0f;
        }
        Matrix3x3PseudoInverse(a, p);
        // Checks A A+ A = A first, then A+ A A+ = A+. Both matter: for the zero matrix the first
        // holds for any finite p, and only the second forces p to zero.
        Multiply(a, p, t1);
        Multiply(t1, a, t2);
        ExpectNear(a, t2, 1e-4f);
        Multiply(p, a, t1);
        Multiply(t1, p, t2);
        ExpectNear(p, t2, 1e-4f);
    }
}
