/*
 * Builds, combines, inverts and measures 4x4 float matrices stored by columns. The Set methods
 * overwrite the object and return it so that calls can be chained, while Scale, Translate and
 * MultiplyInPlace multiply onto its right side. InvertGeneral carries the rows of [M | I] through
 * SIMD pivoting, forward elimination and back substitution; InvertAffine takes a shorter route
 * through cross products and relies on a last row of (0, 0, 0, 1). Both return false with out
 * zeroed when they reject a matrix. The projection setters look down -z and map depth to -1 at
 * zNear and +1 at zFar.
 */
#include "Runtime/Math/Matrix4x4.h"

#include <xmmintrin.h>

Matrix4x4f& Matrix4x4f::SetIdentity()
{
    *this = identity;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetZero()
{
    *this = zero;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTranslate(const Vector3f& t)
{
    *this = identity;
    m_Data[12] = t.x;
    m_Data[13] = t.y;
    m_Data[14] = t.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetScale(const Vector3f& s)
{
    *this = zero;
    m_Data[0] = s.x;
    m_Data[5] = s.y;
    m_Data[10] = s.z;
    m_Data[15] = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetBasis(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    SetColumn(0, Vector4f(x, 0.0f));
    SetColumn(1, Vector4f(y, 0.0f));
    SetColumn(2, Vector4f(z, 0.0f));
    SetColumn(3, Vector4f(0.0f, 0.0f, 0.0f, 1.0f));
    return *this;
}

// With the axes as rows, this is the inverse of SetBasis when x, y and z are orthonormal.
Matrix4x4f& Matrix4x4f::SetBasisTransposed(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    SetRow(0, Vector4f(x, 0.0f));
    SetRow(1, Vector4f(y, 0.0f));
    SetRow(2, Vector4f(z, 0.0f));
    SetRow(3, Vector4f(0.0f, 0.0f, 0.0f, 1.0f));
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPositionAndBasis(const Vector3f& position, const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    SetColumn(0, Vector4f(x, 0.0f));
    SetColumn(1, Vector4f(y, 0.0f));
    SetColumn(2, Vector4f(z, 0.0f));
    SetColumn(3, Vector4f(position, 1.0f));
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTranslationRotation(const Vector3f& position, const Quaternionf& rotation)
{
    QuaternionToMatrix(rotation, *this);
    SetPosition(position);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    QuaternionToMatrix(rotation, *this);
    // Scaling whole columns multiplies S on the right of R, so the scale acts along the object's
    // own axes. The position is written afterwards and stays unscaled.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            Get(r, c) *= scale[c];
    SetPosition(position);
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTRInverse(const Vector3f& position, const Quaternionf& rotation)
{
    QuaternionToMatrix(Conjugate(rotation), *this);
    // MultiplyVector3 reads the conjugate rotation written just above, so the two statements
    // cannot trade places. With no rotation, position (1, 2, 3) gives translation (-1, -2, -3).
    // The conjugate is the inverse only for a unit quaternion.
    SetPosition(MultiplyVector3(-position));
    return *this;
}

Matrix4x4f& Matrix4x4f::Scale(const Vector3f& s)
{
    // Row 3 is scaled too, which keeps the product exact for projective matrices; column 3 is left
    // alone because S(s) has no translation.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r)
            Get(r, c) *= s[c];
    return *this;
}

Matrix4x4f& Matrix4x4f::Translate(const Vector3f& t)
{
    // Only column 3 changes: it gains the first three columns weighted by t, so t is measured in
    // the matrix's own, possibly scaled, axes.
    for (int r = 0; r < 4; ++r)
        Get(r, 3) += Get(r, 0) * t.x + Get(r, 1) * t.y + Get(r, 2) * t.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::MultiplyInPlace(const Matrix4x4f& other)
{
    // The product goes to a temporary, so neither input is overwritten while the kernel runs and
    // other may be this same matrix.
    Matrix4x4f tmp;
    MultiplyMatrices4x4_NEON(m_Data, other.m_Data, tmp.m_Data);
    CopyMatrix4x4_NEON(tmp.m_Data, m_Data);
    return *this;
}

void Matrix4x4f::MultiplyAffine(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& out)
{
    // Working in a local lets out be a or b.
    Matrix4x4f r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 3; ++row)
            r.Get(row, c) = a.Get(row, 0) * b.Get(0, c) + a.Get(row, 1) * b.Get(1, c) + a.Get(row, 2) * b.Get(2, c);
    // The loop leaves out a's column 3 times b's last row. For affine b that row is (0, 0, 0, 1),
    // so the missing term is just a's translation, added once to the last column.
    r.m_Data[12] += a.m_Data[12];
    r.m_Data[13] += a.m_Data[13];
    r.m_Data[14] += a.m_Data[14];
    r.m_Data[3] = r.m_Data[7] = r.m_Data[11] = 0.0f;
    r.m_Data[15] = 1.0f;
    out = r;
}

Matrix4x4f& Matrix4x4f::FromMatrix3x3(const Matrix3x3f& m)
{
    for (int c = 0; c < 3; ++c)
    {
        for (int r = 0; r < 3; ++r)
            Get(r, c) = m.Get(r, c);
        Get(3, c) = 0.0f;
    }
    SetColumn(3, Vector4f(0.0f, 0.0f, 0.0f, 1.0f));
    return *this;
}

Matrix4x4f& Matrix4x4f::Transpose()
{
    // Source and destination are the same array, so the kernel has to support transposing in
    // place.
    TransposeMatrix4x4_NEON(m_Data, m_Data);
    return *this;
}

// s0 to s5 are the 2x2 minors of rows 2 and 3, c0 to c3 the 3x3 minors of rows 1 to 3, and the
// return combines the latter with row 0 under alternating signs. Each s value serves two of the c
// values.
float Matrix4x4f::GetDeterminant() const
{
    // Expansion along the first column with 2x2 minors of the lower rows shared.
    const Matrix4x4f& m = *this;
    float s0 = m.Get(2, 2) * m.Get(3, 3) - m.Get(2, 3) * m.Get(3, 2);
    float s1 = m.Get(2, 1) * m.Get(3, 3) - m.Get(2, 3) * m.Get(3, 1);
    float s2 = m.Get(2, 1) * m.Get(3, 2) - m.Get(2, 2) * m.Get(3, 1);
    float s3 = m.Get(2, 0) * m.Get(3, 3) - m.Get(2, 3) * m.Get(3, 0);
    float s4 = m.Get(2, 0) * m.Get(3, 2) - m.Get(2, 2) * m.Get(3, 0);
    float s5 = m.Get(2, 0) * m.Get(3, 1) - m.Get(2, 1) * m.Get(3, 0);
    float c0 = m.Get(1, 1) * s0 - m.Get(1, 2) * s1 + m.Get(1, 3) * s2;
    float c1 = m.Get(1, 0) * s0 - m.Get(1, 2) * s3 + m.Get(1, 3) * s4;
    float c2 = m.Get(1, 0) * s1 - m.Get(1, 1) * s3 + m.Get(1, 3) * s5;
    float c3 = m.Get(1, 0) * s2 - m.Get(1, 1) * s4 + m.Get(1, 2) * s5;
    return m.Get(0, 0) * c0 - m.Get(0, 1) * c1 + m.Get(0, 2) * c2 - m.Get(0, 3) * c3;
}

namespace
{
using matrix_kernels_detail::Splat;

// One row of the augmented matrix [M | I]: lo holds M's row, hi the identity's, and
// inv the reciprocal of the row's entry in the column being pivoted (all lanes).
// The reciprocals of all candidates are formed before the pivot is chosen, so the
// division stays off the pivot's critical path.
struct AugmentedRow
{
    // Rows are not scaled to a unit pivot during elimination, so inv of a finished pivot row must
    // survive until back substitution, which does that division.
    __m128 lo, hi, inv;
};

inline __m128 Select(__m128 mask, __m128 a, __m128 b)
{
    // Works bit by bit, so each mask lane has to be all ones or all zeros, as the SSE comparisons
    // produce.
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

inline __m128 AbsPs(__m128 v)
{
    // -0.0f has only the sign bit set, and andnot clears that bit.
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
}

// Exchanges upper and lower where mask is set, without a branch.
inline void SwapRows(AugmentedRow& upper, AugmentedRow& lower, __m128 mask)
{
    // The copy is needed because upper is overwritten before lower is filled. inv travels with its
    // row, so it still matches the pivot after an exchange.
    AugmentedRow u = upper;
    upper.lo = Select(mask, lower.lo, u.lo);
    upper.hi = Select(mask, lower.hi, u.hi);
    upper.inv = Select(mask, lower.inv, u.inv);
    lower.lo = Select(mask, u.lo, lower.lo);
    lower.hi = Select(mask, u.hi, lower.hi);
    lower.inv = Select(mask, u.inv, lower.inv);
}

// row -= pivotRow * (row[K] / pivot), the division being the pivot row's reciprocal.
template<int K>
inline void Eliminate(AugmentedRow& row, const AugmentedRow& pivotRow)
{
    // The factor is taken before row.lo changes, and the same factor must be applied to hi.
    // Rounding may leave a small residue in column K, but later steps do not read that entry.
    __m128 f = _mm_mul_ps(Splat<K>(row.lo), pivotRow.inv);
    row.lo = _mm_sub_ps(row.lo, _mm_mul_ps(pivotRow.lo, f));
    row.hi = _mm_sub_ps(row.hi, _mm_mul_ps(pivotRow.hi, f));
}

inline bool IsZero(__m128 v)
{
    // Looks at lane 0 only, so callers splat the pivot first. Both +0 and -0 count as zero.
    return _mm_cvtss_f32(v) == 0.0f;
}
}

// Only an exactly zero pivot is rejected; a nearly singular matrix still returns true, possibly
// with very large entries. Elimination clears only the entries below each pivot, and back
// substitution removes those above.
bool Matrix4x4f::InvertGeneral(Matrix4x4f& out) const
{
    // Gauss-Jordan elimination with partial pivoting on [M | I]. The pivot for a
    // column is found by comparing r3 with r2, then r2 with r1, then r1 with r0,
    // exchanging a pair when the lower row's |value| is strictly larger; a pivot of
    // exactly 0 fails.
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 c0 = _mm_loadu_ps(m_Data), c1 = _mm_loadu_ps(m_Data + 4);
    __m128 c2 = _mm_loadu_ps(m_Data + 8), c3 = _mm_loadu_ps(m_Data + 12);
    // Column 0 holds the pivot candidates of the first step.
    const __m128 cand0 = c0;
    // Column 0 is contiguous in memory, so its four reciprocals come from one division before the
    // transpose turns c0 into a row. A zero candidate yields an infinity that is not used: a zero
    // pivot returns early, and the other rows get new reciprocals for the next column.
    const __m128 inv0 = _mm_div_ps(one, cand0);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    AugmentedRow r0 = {c0, _mm_setr_ps(1.0f, 0.0f, 0.0f, 0.0f), Splat<0>(inv0)};
    AugmentedRow r1 = {c1, _mm_setr_ps(0.0f, 1.0f, 0.0f, 0.0f), Splat<1>(inv0)};
    AugmentedRow r2 = {c2, _mm_setr_ps(0.0f, 0.0f, 1.0f, 0.0f), Splat<2>(inv0)};
    AugmentedRow r3 = {c3, _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f), Splat<3>(inv0)};

    {
        // The running maximum of |value| decides each exchange: after comparing r3
        // with r2, r2 holds the larger of the two, and so on upwards.
        __m128 abs = AbsPs(cand0);
        __m128 a3 = Splat<3>(abs), a2 = Splat<2>(abs), a1 = Splat<1>(abs), a0 = Splat<0>(abs);
        // For column 0 values (1, -4, 2, 3) in r0 to r3, 3 > 2 swaps r2 and r3, 3 > 4 fails, and 4
        // > 1 swaps r0 and r1, leaving (-4, 1, 3, 2). The masks assume the earlier exchanges have
        // happened, so the swaps must run from the bottom up.
        __m128 m32 = _mm_cmpgt_ps(a3, a2);
        __m128 top2 = _mm_max_ps(a3, a2);
        __m128 m21 = _mm_cmpgt_ps(top2, a1);
        __m128 top1 = _mm_max_ps(top2, a1);
        __m128 m10 = _mm_cmpgt_ps(top1, a0);
        SwapRows(r2, r3, m32);
        SwapRows(r1, r2, m21);
        SwapRows(r0, r1, m10);
    }
    if (IsZero(Splat<0>(r0.lo)))
    {
        out.SetZero();
        return false;
    }
    Eliminate<0>(r1, r0);
    Eliminate<0>(r2, r0);
    Eliminate<0>(r3, r0);

    {
        // Candidates of column 1: r1, r2, r3 in lanes 0, 1, 2.
        __m128 x = _mm_shuffle_ps(r1.lo, r2.lo, _MM_SHUFFLE(1, 1, 1, 1));
        // Lane 3 merely repeats r3's value and is ignored.
        __m128 cand = _mm_shuffle_ps(x, r3.lo, _MM_SHUFFLE(1, 1, 2, 0));
        __m128 inv = _mm_div_ps(one, cand);
        // The reciprocals are refreshed before the swaps so that they move with their rows. r0.inv
        // keeps its column 0 value for back substitution.
        r1.inv = Splat<0>(inv);
        r2.inv = Splat<1>(inv);
        r3.inv = Splat<2>(inv);
        __m128 abs = AbsPs(cand);
        __m128 a3 = Splat<2>(abs), a2 = Splat<1>(abs), a1 = Splat<0>(abs);
        __m128 m32 = _mm_cmpgt_ps(a3, a2);
        __m128 top2 = _mm_max_ps(a3, a2);
        __m128 m21 = _mm_cmpgt_ps(top2, a1);
        SwapRows(r2, r3, m32);
        SwapRows(r1, r2, m21);
    }
    if (IsZero(Splat<1>(r1.lo)))
    {
        out.SetZero();
        return false;
    }
    Eliminate<1>(r2, r1);
    Eliminate<1>(r3, r1);

    {
        // Candidates of column 2: r2, r3 in lanes 0, 1.
        __m128 cand = _mm_shuffle_ps(r2.lo, r3.lo, _MM_SHUFFLE(2, 2, 2, 2));
        __m128 inv = _mm_div_ps(one, cand);
        r2.inv = Splat<0>(inv);
        // The shuffle puts r2's value in lanes 0 and 1 and r3's in lanes 2 and 3, hence lane 2
        // here and in the comparison below.
        r3.inv = Splat<2>(inv);
        __m128 abs = AbsPs(cand);
        SwapRows(r2, r3, _mm_cmpgt_ps(Splat<2>(abs), Splat<0>(abs)));
    }
    if (IsZero(Splat<2>(r2.lo)))
    {
        out.SetZero();
        return false;
    }
    Eliminate<2>(r3, r2);
    __m128 p3 = Splat<3>(r3.lo);
    if (IsZero(p3))
    {
        out.SetZero();
        return false;
    }

    // Back substitution on the right half.
    __m128 h3 = _mm_mul_ps(r3.hi, _mm_div_ps(one, p3));
    // Each h depends on those below it, so the solution runs from h3 up to h0: subtract the known
    // rows times their coefficients, then multiply by the row's own reciprocal. The exchanges were
    // applied to hi as well, so no permutation has to be undone at the end.
    __m128 h2 = _mm_mul_ps(r2.inv, _mm_sub_ps(r2.hi, _mm_mul_ps(h3, Splat<3>(r2.lo))));
    __m128 h1 = _mm_sub_ps(r1.hi, _mm_mul_ps(h3, Splat<3>(r1.lo)));
    __m128 h0 = _mm_sub_ps(r0.hi, _mm_mul_ps(h3, Splat<3>(r0.lo)));
    h1 = _mm_mul_ps(r1.inv, _mm_sub_ps(h1, _mm_mul_ps(h2, Splat<2>(r1.lo))));
    h0 = _mm_sub_ps(h0, _mm_mul_ps(h2, Splat<2>(r0.lo)));
    h0 = _mm_mul_ps(r0.inv, _mm_sub_ps(h0, _mm_mul_ps(h1, Splat<1>(r0.lo))));

    // Row i of the inverse is h_i; the matrix is stored by columns.
    _MM_TRANSPOSE4_PS(h0, h1, h2, h3);
    // All of the source was loaded at the start, which is what allows out to be this.
    _mm_storeu_ps(out.m_Data + 0, h0);
    _mm_storeu_ps(out.m_Data + 4, h1);
    _mm_storeu_ps(out.m_Data + 8, h2);
    _mm_storeu_ps(out.m_Data + 12, h3);
    return true;
}

namespace
{
// (y, z, x, w) of v.
inline __m128 YZX(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 2, 1)); }

// For a = (1, 0, 0) and b = (0, 1, 0) the difference is (1, 0, 0), and the final rotation makes it
// (0, 0, 1). Lane w subtracts equal products and gives 0 for finite input.
inline __m128 Cross3(__m128 a, __m128 b)
{
    // a x b = (a * b.yzx - a.yzx * b).yzx
    return YZX(_mm_sub_ps(_mm_mul_ps(a, YZX(b)), _mm_mul_ps(YZX(a), b)));
}
}

// The last row is assumed, not checked. The four columns are loaded before anything is stored, so
// out may be this.
bool Matrix4x4f::InvertAffine(Matrix4x4f& out) const
{
    // Cofactor inverse of the upper 3x3: the rows of the inverse are the cross
    // products of column pairs divided by det.
    const __m128 c0 = _mm_loadu_ps(m_Data), c1 = _mm_loadu_ps(m_Data + 4);
    const __m128 c2 = _mm_loadu_ps(m_Data + 8), t = _mm_loadu_ps(m_Data + 12);
    __m128 r0 = Cross3(c1, c2);
    __m128 r1 = Cross3(c2, c0);
    __m128 r2 = Cross3(c0, c1);

    // det is c0 . (c1 x c2), which reuses the first row of cofactors.
    __m128 d = _mm_mul_ps(c0, r0);
    float det = _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(d, Splat<1>(d)), Splat<2>(d)));
    // Squaring ignores the sign, and double keeps the square from underflowing. The limit is |det|
    // of about 3.2e-13: a uniform scale of 1e-4 (det 1e-12) passes, while 1e-5 (det 1e-15) is
    // refused although InvertGeneral may still invert it.
    if ((double)det * (double)det < 1e-25)
    {
        out.SetZero();
        return false;
    }
    __m128 inv = _mm_set1_ps(1.0f / det);
    r0 = _mm_mul_ps(r0, inv);
    r1 = _mm_mul_ps(r1, inv);
    r2 = _mm_mul_ps(r2, inv);
    __m128 r3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    // Columns of the inverse 3x3 are now r0..r2 (fourth lane 0); translation is
    // -(R^-1 * t) with the last row (0, 0, 0, 1).
    __m128 nt = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r0, Splat<0>(t)), _mm_mul_ps(r1, Splat<1>(t))), _mm_mul_ps(r2, Splat<2>(t)));
    // Subtracting from (0, 0, 0, 1) negates x, y and z and leaves w at 1, because lane 3 of the
    // sum is 0.
    nt = _mm_sub_ps(_mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f), nt);
    _mm_storeu_ps(out.m_Data + 0, r0);
    _mm_storeu_ps(out.m_Data + 4, r1);
    _mm_storeu_ps(out.m_Data + 8, r2);
    _mm_storeu_ps(out.m_Data + 12, nt);
    return true;
}

// The tolerance is absolute and applies to each element, with a difference equal to it accepted.
// Two equal infinities fail, since their difference is NaN.
bool Matrix4x4f::CompareApproximately(const Matrix4x4f& a, const Matrix4x4f& b, float tolerance)
{
    for (int i = 0; i < 16; ++i)
    {
        // Written so that a NaN fails the test.
        if (!(std::fabs(a.m_Data[i] - b.m_Data[i]) <= tolerance))
            return false;
    }
    return true;
}

int Matrix4x4f::ClassifyScale(float tolerance) const
{
    float s0 = SqrMagnitude(GetAxisX());
    float s1 = SqrMagnitude(GetAxisY());
    float s2 = SqrMagnitude(GetAxisZ());
    float lo = std::min(s0, std::min(s1, s2));
    float hi = std::max(s0, std::max(s1, s2));
    // These are squared lengths, so a small tolerance allows about half as much deviation in the
    // length itself. Mirroring goes unnoticed: an axis of -1 still counts as no scale.
    if (lo >= 1.0f - tolerance && hi <= 1.0f + tolerance)
        return 0;
    // Here the ratio of true lengths is tested: (2, 2, 2) gives 1 and returns 1, (1, 1, 2) gives 2
    // and returns 2. A zero-length axis skips the division and returns 2.
    if (lo != 0.0f && std::sqrt(hi) / std::sqrt(lo) < 1.0f + tolerance)
        return 1;
    return 2;
}

Vector3f Matrix4x4f::GetLossyScale() const
{
    Vector3f s(Magnitude(GetAxisX()), Magnitude(GetAxisY()), Magnitude(GetAxisZ()));
    // Lengths cannot show which axis was mirrored, so the sign always goes to x: diag(1, -1, 1)
    // yields (-1, 1, 1).
    if (Matrix3x3f(*this).GetDeterminant() < 0.0f)
        s.x = -s.x;
    return s;
}

void Matrix4x4f::TransformDirections(const Vector3f* in, size_t inStride, Vector3f* out, size_t outStride, size_t count) const
{
    const uint8_t* src = reinterpret_cast<const uint8_t*>(in);
    uint8_t* dst = reinterpret_cast<uint8_t*>(out);
    for (size_t i = 0; i < count; ++i)
    {
        Vector3f v;
        // Copying through a local avoids any alignment demand on the strided data and lets in and
        // out be the same array with equal strides. Results are not renormalised, so scale in the
        // matrix changes their length.
        std::memcpy(&v, src + i * inStride, sizeof(v));
        v = MultiplyVector3(v);
        std::memcpy(dst + i * outStride, &v, sizeof(v));
    }
}

Matrix4x4f& Matrix4x4f::SetPerspective(float fovY, float aspect, float zNear, float zFar)
{
    // Half the field of view in radians; 90 degrees gives pi / 4 and f = 1. A fovY of 0 would
    // divide by zero below.
    float phi = fovY * 0.5f / 360.0f * 2.0f * kPI;
    float f = std::cos(phi) / std::sin(phi);
    *this = zero;
    Get(0, 0) = f / aspect;
    Get(1, 1) = f;
    // With zNear 1 and zFar 3 the depth terms are -2 and -3: z = -1 gives -1 / 1 = -1, and z = -3
    // gives 3 / 3 = 1. The two planes must differ.
    Get(2, 2) = (zNear + zFar) / (zNear - zFar);
    Get(2, 3) = 2.0f * zNear * zFar / (zNear - zFar);
    // Makes w equal to -z, so the later divide by w shrinks things with distance.
    Get(3, 2) = -1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPerspectiveCotan(float cotangent, float zNear, float zFar)
{
    *this = zero;
    // One cotangent serves both axes, which matches SetPerspective with an aspect of 1.
    Get(0, 0) = cotangent;
    Get(1, 1) = cotangent;
    Get(2, 2) = (zNear + zFar) / (zNear - zFar);
    Get(2, 3) = 2.0f * zNear * zFar / (zNear - zFar);
    Get(3, 2) = -1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    *this = zero;
    // Scale and offset together map each range to -1..1: left 0 and right 4 give 0.5 and -1, so x
    // = 0 lands on -1 and x = 4 on 1. Opposite planes must not coincide.
    Get(0, 0) = 2.0f / (right - left);
    Get(1, 1) = 2.0f / (top - bottom);
    Get(2, 2) = -2.0f / (zFar - zNear);
    Get(0, 3) = -(left + right) / (right - left);
    Get(1, 3) = -(top + bottom) / (top - bottom);
    Get(2, 3) = -(zFar + zNear) / (zFar - zNear);
    Get(3, 3) = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::AdjustDepthRange(float zNear, float zFar)
{
    // A last row of exactly (0, 0, 0, 1) means orthographic; anything else is treated as
    // perspective.
    bool perspective = Get(3, 0) != 0.0f || Get(3, 1) != 0.0f || Get(3, 2) != 0.0f || Get(3, 3) != 1.0f;
    if (perspective)
    {
        // Same terms as in SetPerspective with both signs flipped. They assume w = -z. Only these
        // two elements are replaced, so field of view and off-centre shifts survive.
        Get(2, 2) = -(zNear + zFar) / (zFar - zNear);
        Get(2, 3) = -2.0f * zNear * zFar / (zFar - zNear);
    }
    else
    {
        Get(2, 2) = -2.0f / (zFar - zNear);
        Get(2, 3) = -(zNear + zFar) / (zFar - zNear);
    }
    return *this;
}

// Empty because identity and zero are constexpr and need no run-time set-up.
void InitializeMath()
{
}
