// Pseudo-inverse of a 3x3 matrix through the singular value decomposition with
// minimal branching of McAdams, Selle, Tamstorf, Teran and Sifakis (2011): Jacobi
// eigenanalysis of A^T A with approximate Givens rotations, sorting of the singular
// values, and a Givens QR factorisation of A V.
#include "Runtime/Math/Matrix3x3.h"

#include <xmmintrin.h>

namespace
{
constexpr float kGamma = 5.8284273f;     // 3 + 2 sqrt(2)
constexpr float kCosPi8 = 0.9238795f;    // cos(pi / 8)
constexpr float kSinPi8 = 0.38268343f;   // sin(pi / 8)
constexpr float kQREpsilon = 1e-6f;
constexpr float kSingularEpsilon = 1e-6f;
constexpr int kJacobiSweeps = 5;

// Hardware estimates refined by two Newton steps; a zero input keeps the raw
// estimate.
inline float Rsqrt(float v)
{
    float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(v)));
    if (v == 0.0f)
        return r;
    r = r * (1.5f - 0.5f * v * r * r);
    r = r * (1.5f - 0.5f * v * r * r);
    return r;
}

inline float Rcp(float v)
{
    float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(v)));
    if (v == 0.0f)
        return r;
    r = r * (2.0f - v * r);
    r = r * (2.0f - v * r);
    return r;
}

struct Mat3
{
    float m[3][3]; // m[row][column]
};

// Rotation in the (p, q) plane from the half-angle pair (ch, sh) of a unit quaternion.
struct PlaneRotation
{
    int p, q;
    float c, s;
};

inline PlaneRotation MakeRotation(int p, int q, float ch, float sh)
{
    return {p, q, ch * ch - sh * sh, 2.0f * ch * sh};
}

// m = m * R, R(p,p) = c, R(p,q) = -s, R(q,p) = s, R(q,q) = c.
inline void RotateColumns(Mat3& m, const PlaneRotation& r)
{
    for (int i = 0; i < 3; ++i)
    {
        float a = m.m[i][r.p], b = m.m[i][r.q];
        m.m[i][r.p] = r.c * a + r.s * b;
        m.m[i][r.q] = -r.s * a + r.c * b;
    }
}

// m = R^T * m
inline void RotateRows(Mat3& m, const PlaneRotation& r)
{
    for (int j = 0; j < 3; ++j)
    {
        float a = m.m[r.p][j], b = m.m[r.q][j];
        m.m[r.p][j] = r.c * a + r.s * b;
        m.m[r.q][j] = -r.s * a + r.c * b;
    }
}

// One Jacobi step on the symmetric S in the (p, q) plane; V accumulates the rotation.
void JacobiConjugate(Mat3& S, Mat3& V, int p, int q)
{
    float ch = 2.0f * (S.m[p][p] - S.m[q][q]);
    float sh = S.m[p][q];
    if (kGamma * sh * sh < ch * ch)
    {
        float w = Rsqrt(ch * ch + sh * sh);
        ch *= w;
        sh *= w;
    }
    else
    {
        ch = kCosPi8;
        sh = kSinPi8;
    }
    PlaneRotation r = MakeRotation(p, q, ch, sh);
    RotateColumns(S, r);
    RotateRows(S, r);
    RotateColumns(V, r);
}

inline void SwapColumns(Mat3& m, int a, int b, bool negateSecond)
{
    for (int i = 0; i < 3; ++i)
    {
        float t = m.m[i][a];
        m.m[i][a] = m.m[i][b];
        m.m[i][b] = negateSecond ? -t : t;
    }
}

// Orders the columns of B (and V) by decreasing length; each swap negates one
// column so that V stays a rotation.
void SortSingularValues(Mat3& B, Mat3& V)
{
    float rho[3];
    for (int j = 0; j < 3; ++j)
        rho[j] = B.m[0][j] * B.m[0][j] + B.m[1][j] * B.m[1][j] + B.m[2][j] * B.m[2][j];
    auto condSwap = [&](int a, int b) {
        if (rho[a] < rho[b])
        {
            std::swap(rho[a], rho[b]);
            SwapColumns(B, a, b, true);
            SwapColumns(V, a, b, true);
        }
    };
    condSwap(0, 1);
    condSwap(0, 2);
    condSwap(1, 2);
}

// Givens rotation of rows p and q of B that zeroes B(q, p); U accumulates it.
void QRGivens(Mat3& B, Mat3& U, int p, int q)
{
    float a1 = B.m[p][p];
    float a2 = B.m[q][p];
    float rho = std::sqrt(a1 * a1 + a2 * a2);
    float sh = rho > kQREpsilon ? a2 : 0.0f;
    float ch = std::fabs(a1) + std::max(rho, kQREpsilon);
    if (a1 < 0.0f)
        std::swap(ch, sh);
    float w = Rsqrt(ch * ch + sh * sh);
    ch *= w;
    sh *= w;
    PlaneRotation r = MakeRotation(p, q, ch, sh);
    RotateRows(B, r);
    RotateColumns(U, r);
}
}

void Matrix3x3PseudoInverse(const float in[3][4], float out[3][4])
{
    Mat3 A;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            A.m[r][c] = in[c][r];

    // S = A^T A
    Mat3 S;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            S.m[i][j] = A.m[0][i] * A.m[0][j] + A.m[1][i] * A.m[1][j] + A.m[2][i] * A.m[2][j];

    Mat3 V = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (int sweep = 0; sweep < kJacobiSweeps; ++sweep)
    {
        JacobiConjugate(S, V, 0, 1);
        JacobiConjugate(S, V, 1, 2);
        JacobiConjugate(S, V, 0, 2);
    }

    // B = A V, sorted, then B = U R with R diagonal up to rounding.
    Mat3 B;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            B.m[i][j] = A.m[i][0] * V.m[0][j] + A.m[i][1] * V.m[1][j] + A.m[i][2] * V.m[2][j];
    SortSingularValues(B, V);

    Mat3 U = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    QRGivens(B, U, 0, 1);
    QRGivens(B, U, 0, 2);
    QRGivens(B, U, 1, 2);

    float inv[3];
    for (int i = 0; i < 3; ++i)
        inv[i] = std::fabs(B.m[i][i]) < kSingularEpsilon ? 0.0f : Rcp(B.m[i][i]);

    // pinv = V * diag(inv) * U^T
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k)
                sum += V.m[r][k] * inv[k] * U.m[c][k];
            out[c][r] = sum;
        }
    }
    for (int c = 0; c < 3; ++c)
        out[c][3] = 0.0f;
}
