#pragma once
// The engine's 4x4 matrix copy, transpose and product kernels (SSE), inline so that
// callers keep matrices in registers. Matrices are 16 column-major floats with no
// alignment beyond 4 bytes; arrays are packed. The kernel names are the ones
// engine code has always called them by.
#include <cstddef>
#include <xmmintrin.h>

namespace matrix_kernels_detail
{
struct Columns
{
    __m128 c0, c1, c2, c3;
};

inline Columns Load(const float* m)
{
    return {_mm_loadu_ps(m), _mm_loadu_ps(m + 4), _mm_loadu_ps(m + 8), _mm_loadu_ps(m + 12)};
}

inline void Store(float* m, const Columns& c)
{
    _mm_storeu_ps(m, c.c0);
    _mm_storeu_ps(m + 4, c.c1);
    _mm_storeu_ps(m + 8, c.c2);
    _mm_storeu_ps(m + 12, c.c3);
}

template<int Lane>
inline __m128 Splat(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
}

// One column of a * b: a's columns weighted by the matching column of b, summed in
// order (the first step a plain multiply).
inline __m128 Column(const Columns& a, __m128 b)
{
    __m128 r = _mm_mul_ps(a.c0, Splat<0>(b));
    r = _mm_add_ps(r, _mm_mul_ps(a.c1, Splat<1>(b)));
    r = _mm_add_ps(r, _mm_mul_ps(a.c2, Splat<2>(b)));
    r = _mm_add_ps(r, _mm_mul_ps(a.c3, Splat<3>(b)));
    return r;
}

inline Columns Multiply(const Columns& a, const Columns& b)
{
    return {Column(a, b.c0), Column(a, b.c1), Column(a, b.c2), Column(a, b.c3)};
}
}

// Copies the 16 floats.
inline void CopyMatrix4x4_NEON(const float* source, float* destination)
{
    matrix_kernels_detail::Store(destination, matrix_kernels_detail::Load(source));
}

// Reads the whole source before writing, so source may equal destination.
inline void TransposeMatrix4x4_NEON(const float* source, float* destination)
{
    matrix_kernels_detail::Columns m = matrix_kernels_detail::Load(source);
    _MM_TRANSPOSE4_PS(m.c0, m.c1, m.c2, m.c3);
    matrix_kernels_detail::Store(destination, m);
}

// out = a * b; both inputs are read before out is written, so out may be a or b.
inline void MultiplyMatrices4x4_NEON(const float* a, const float* b, float* out)
{
    using namespace matrix_kernels_detail;
    Store(out, Multiply(Load(a), Load(b)));
}

// out[i] = a[i] * b[i] for i < count.
inline void MultiplyMatrixArray4x4_NEON(const float* a, const float* b, float* out, size_t count)
{
    using namespace matrix_kernels_detail;
    for (size_t i = 0; i < count; ++i)
        Store(out + i * 16, Multiply(Load(a + i * 16), Load(b + i * 16)));
}

// out[i] = (base * a[i]) * b[i] for i < count.
inline void MultiplyMatrixArrayWithBase4x4_NEON(const float* base, const float* a, const float* b, float* out, size_t count)
{
    using namespace matrix_kernels_detail;
    Columns baseM = Load(base);
    for (size_t i = 0; i < count; ++i)
        Store(out + i * 16, Multiply(Multiply(baseM, Load(a + i * 16)), Load(b + i * 16)));
}
