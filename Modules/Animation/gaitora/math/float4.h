#pragma once
// Four-lane float vector of the animation runtime: SSE2 where the compiler
// offers it, plain lanes otherwise. Both paths compute the same formulas.
#include <atomic>
#include <cstdint>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) && !defined(SEDGE_GAITORA_SCALAR)
#include <emmintrin.h>
#define GAITORA_SSE2 1
#else
#define GAITORA_SSE2 0
#endif

namespace gaitora
{
namespace math
{
struct alignas(16) float4
{
#if GAITORA_SSE2
    __m128 v;
    float4() : v(_mm_setzero_ps()) {}
    explicit float4(__m128 x) : v(x) {}
    float4(float x, float y, float z, float w) : v(_mm_setr_ps(x, y, z, w)) {}
    explicit float4(float s) : v(_mm_set1_ps(s)) {}
    static float4 Load(const float* p) { return float4(_mm_load_ps(p)); }
    void Store(float* p) const { _mm_store_ps(p, v); }
    float x() const { return _mm_cvtss_f32(v); }
    float y() const { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))); }
    float z() const { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2))); }
    float w() const { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3))); }
    friend float4 operator+(float4 a, float4 b) { return float4(_mm_add_ps(a.v, b.v)); }
    friend float4 operator-(float4 a, float4 b) { return float4(_mm_sub_ps(a.v, b.v)); }
    friend float4 operator*(float4 a, float4 b) { return float4(_mm_mul_ps(a.v, b.v)); }
    friend float4 operator-(float4 a) { return float4(_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))); }
#else
    float f[4];
    float4() : f { 0, 0, 0, 0 } {}
    float4(float x, float y, float z, float w) : f { x, y, z, w } {}
    explicit float4(float s) : f { s, s, s, s } {}
    static float4 Load(const float* p) { return float4(p[0], p[1], p[2], p[3]); }
    void Store(float* p) const { std::memcpy(p, f, 16); }
    float x() const { return f[0]; }
    float y() const { return f[1]; }
    float z() const { return f[2]; }
    float w() const { return f[3]; }
    friend float4 operator+(float4 a, float4 b) { return float4(a.f[0] + b.f[0], a.f[1] + b.f[1], a.f[2] + b.f[2], a.f[3] + b.f[3]); }
    friend float4 operator-(float4 a, float4 b) { return float4(a.f[0] - b.f[0], a.f[1] - b.f[1], a.f[2] - b.f[2], a.f[3] - b.f[3]); }
    friend float4 operator*(float4 a, float4 b) { return float4(a.f[0] * b.f[0], a.f[1] * b.f[1], a.f[2] * b.f[2], a.f[3] * b.f[3]); }
    friend float4 operator-(float4 a) { return float4(-a.f[0], -a.f[1], -a.f[2], -a.f[3]); }
#endif
    friend float4 operator*(float4 a, float s) { return a * float4(s); }
    friend float4 operator*(float s, float4 a) { return a * float4(s); }
    float4& operator+=(float4 b) { return *this = *this + b; }
    float4& operator-=(float4 b) { return *this = *this - b; }
};

inline float Dot(float4 a, float4 b)
{
#if GAITORA_SSE2
    // (x + y) + (z + w), the same order as the scalar path.
    const __m128 p = _mm_mul_ps(a.v, b.v);
    const __m128 pairs = _mm_add_ps(p, _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_movehl_ps(pairs, pairs)));
#else
    const float4 p = a * b;
    return (p.x() + p.y()) + (p.z() + p.w());
#endif
}

#if GAITORA_SSE2
// The dot product in every lane, each lane summed as Dot sums it.
inline __m128 DotBroadcast(__m128 a, __m128 b)
{
    const __m128 p = _mm_mul_ps(a, b);
    const __m128 pairs = _mm_add_ps(p, _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_add_ps(pairs, _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 0, 3, 2)));
}

// Rsqrt below in four lanes: the same estimate and Newton steps, in the same order,
// without leaving the vector registers.
inline __m128 RsqrtLanes(__m128 x)
{
    const __m128i bits = _mm_sub_epi32(_mm_set1_epi32(0x5f375a86), _mm_srli_epi32(_mm_castps_si128(x), 1));
    __m128 y = _mm_castsi128_ps(bits);
    const __m128 half = _mm_set1_ps(0.5f), threeHalves = _mm_set1_ps(1.5f);
    const __m128 halfX = _mm_mul_ps(half, x);
    y = _mm_mul_ps(y, _mm_sub_ps(threeHalves, _mm_mul_ps(_mm_mul_ps(halfX, y), y)));
    y = _mm_mul_ps(y, _mm_sub_ps(threeHalves, _mm_mul_ps(_mm_mul_ps(halfX, y), y)));
    return y;
}
#endif

// Reciprocal square root: a bit-level estimate refined by two Newton-Raphson steps.
inline float RsqrtEstimate(float x)
{
    uint32_t i;
    std::memcpy(&i, &x, 4);
    i = 0x5f375a86u - (i >> 1);
    float y;
    std::memcpy(&y, &i, 4);
    return y;
}

inline float Rsqrt(float x)
{
    float y = RsqrtEstimate(x);
    y = y * (1.5f - 0.5f * x * y * y);
    y = y * (1.5f - 0.5f * x * y * y);
    return y;
}

// How often a degenerate input took its defined fallback (zero quaternion,
// zero weight sum, zero-length loop...): a debug counter, never reset by the runtime.
inline std::atomic<uint64_t>& DegenerateFallbackCounter()
{
    static std::atomic<uint64_t> counter { 0 };
    return counter;
}
inline void CountDegenerateFallback()
{
    DegenerateFallbackCounter().fetch_add(1, std::memory_order_relaxed);
}

inline float4 QuatIdentity()
{
    return float4(0.0f, 0.0f, 0.0f, 1.0f);
}

// A quaternion of squared length at most 1e-30 normalises to the identity.
inline float4 QuatNormalize(float4 q)
{
#if GAITORA_SSE2
    const __m128 d = DotBroadcast(q.v, q.v);
    if (!(_mm_cvtss_f32(d) > 1e-30f))
    {
        CountDegenerateFallback();
        return QuatIdentity();
    }
    return float4(_mm_mul_ps(q.v, RsqrtLanes(d)));
#else
    const float d = Dot(q, q);
    if (!(d > 1e-30f))
    {
        CountDegenerateFallback();
        return QuatIdentity();
    }
    return q * Rsqrt(d);
#endif
}

inline float4 QuatMul(float4 a, float4 b)
{
#if GAITORA_SSE2
    // The scalar path's sums lane for lane, in its order; a subtraction is the
    // addition of the sign-flipped product, which is exact.
    const __m128 A = a.v, B = b.v;
    const __m128 ax = _mm_shuffle_ps(A, A, _MM_SHUFFLE(0, 0, 0, 0)), ay = _mm_shuffle_ps(A, A, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 az = _mm_shuffle_ps(A, A, _MM_SHUFFLE(2, 2, 2, 2)), aw = _mm_shuffle_ps(A, A, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 s1 = _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f), s2 = _mm_setr_ps(0.0f, 0.0f, -0.0f, -0.0f);
    const __m128 s3 = _mm_setr_ps(-0.0f, 0.0f, 0.0f, -0.0f);
    const __m128 t0 = _mm_mul_ps(aw, B);
    const __m128 t1 = _mm_xor_ps(_mm_mul_ps(ax, _mm_shuffle_ps(B, B, _MM_SHUFFLE(0, 1, 2, 3))), s1);
    const __m128 t2 = _mm_xor_ps(_mm_mul_ps(ay, _mm_shuffle_ps(B, B, _MM_SHUFFLE(1, 0, 3, 2))), s2);
    const __m128 t3 = _mm_xor_ps(_mm_mul_ps(az, _mm_shuffle_ps(B, B, _MM_SHUFFLE(2, 3, 0, 1))), s3);
    return float4(_mm_add_ps(_mm_add_ps(_mm_add_ps(t0, t1), t2), t3));
#else
    const float ax = a.x(), ay = a.y(), az = a.z(), aw = a.w();
    const float bx = b.x(), by = b.y(), bz = b.z(), bw = b.w();
    return float4(aw * bx + ax * bw + ay * bz - az * by,
                  aw * by - ax * bz + ay * bw + az * bx,
                  aw * bz + ax * by - ay * bx + az * bw,
                  aw * bw - ax * bx - ay * by - az * bz);
#endif
}

inline float4 QuatConj(float4 q)
{
#if GAITORA_SSE2
    return float4(_mm_xor_ps(q.v, _mm_setr_ps(-0.0f, -0.0f, -0.0f, 0.0f)));
#else
    return float4(-q.x(), -q.y(), -q.z(), q.w());
#endif
}

// The cross product of the first three lanes; the fourth is 0.
inline float4 Cross3(float4 a, float4 b)
{
#if GAITORA_SSE2
    const __m128 ayzx = _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(3, 0, 2, 1)), bzxy = _mm_shuffle_ps(b.v, b.v, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 azxy = _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(3, 1, 0, 2)), byzx = _mm_shuffle_ps(b.v, b.v, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 c = _mm_sub_ps(_mm_mul_ps(ayzx, bzxy), _mm_mul_ps(azxy, byzx));
    return float4(_mm_and_ps(c, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0))));
#else
    return float4(a.y() * b.z() - a.z() * b.y(), a.z() * b.x() - a.x() * b.z(), a.x() * b.y() - a.y() * b.x(), 0.0f);
#endif
}

// -q when q.ref is negative (sign bit set, so -0 counts as negative).
// QuatAlign against the zero vector, lane for lane the same for finite input:
// the dot with zero is negative zero only when all four lanes carry the sign.
inline float4 QuatAlignToZero(float4 q)
{
#if GAITORA_SSE2
    return _mm_movemask_ps(q.v) == 0xF ? -q : q;
#else
    return std::signbit(q.x()) && std::signbit(q.y()) && std::signbit(q.z()) && std::signbit(q.w()) ? -q : q;
#endif
}

inline float4 QuatAlign(float4 q, float4 ref)
{
#if GAITORA_SSE2
    // The dot's sign bit flips every lane: no branch.
    return float4(_mm_xor_ps(q.v, _mm_and_ps(DotBroadcast(q.v, ref.v), _mm_set1_ps(-0.0f))));
#else
    return std::signbit(Dot(q, ref)) ? -q : q;
#endif
}

// Scales the rotation's axis part by w, keeping the scalar part.
inline float4 QuatWeight(float4 q, float w)
{
    return QuatNormalize(float4(w * q.x(), w * q.y(), w * q.z(), q.w()));
}
}
}
