#pragma once
// The particle kernels' one vector type: four float lanes (float4) and four
// 32-bit integer lanes (uint4), over SSE2 where the compiler targets it and as
// plain arrays elsewhere (or when SEDGE_PARTICLES_SCALAR is defined, which the
// tests use to build the same kernels both ways). Each path lives in its own
// inline namespace, so one program may hold both without their names meeting.
//
// What callers may rely on: every operation acts lane by lane with IEEE single
// precision (no fused multiply-add, no estimates: Rcp and Sqrt are exact), so
// both paths give the same bits; comparisons give all-ones or all-zero lanes;
// loads and stores of 16-byte aligned memory only, but for those named Unaligned.
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(SEDGE_PARTICLES_SCALAR)
#define SEDGE_PARTICLES_SSE2 1
#include <emmintrin.h>
#endif

// Kernels over these types open their namespace with these, so that a scalar
// build of them (SEDGE_PARTICLES_SCALAR) takes names of its own too.
#if SEDGE_PARTICLES_SSE2
#define SEDGE_PARTICLE_LANES_BEGIN namespace particles { inline namespace simd_sse2 {
#else
#define SEDGE_PARTICLE_LANES_BEGIN namespace particles { inline namespace simd_scalar {
#endif
#define SEDGE_PARTICLE_LANES_END } }

namespace particles
{
#if SEDGE_PARTICLES_SSE2
inline namespace simd_sse2
{
struct uint4;
struct float4
{
    __m128 v;
    float4() = default;
    explicit float4(__m128 x) : v(x) {}
    static float4 Splat(float x) { return float4(_mm_set1_ps(x)); }
    static float4 Set(float a, float b, float c, float d) { return float4(_mm_setr_ps(a, b, c, d)); }
    static float4 Load(const float* p) { return float4(_mm_load_ps(p)); }
    void Store(float* p) const { _mm_store_ps(p, v); }
    float Lane(int i) const { alignas(16) float t[4]; _mm_store_ps(t, v); return t[i]; }
};
struct uint4
{
    __m128i v;
    uint4() = default;
    explicit uint4(__m128i x) : v(x) {}
    static uint4 Splat(uint32_t x) { return uint4(_mm_set1_epi32(int32_t(x))); }
    static uint4 Set(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
    {
        return uint4(_mm_setr_epi32(int32_t(a), int32_t(b), int32_t(c), int32_t(d)));
    }
    static uint4 Load(const uint32_t* p) { return uint4(_mm_load_si128(reinterpret_cast<const __m128i*>(p))); }
    static uint4 LoadUnaligned(const uint32_t* p) { return uint4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
    void Store(uint32_t* p) const { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
    uint32_t Lane(int i) const { alignas(16) uint32_t t[4]; Store(t); return t[i]; }
};

inline float4 operator+(float4 a, float4 b) { return float4(_mm_add_ps(a.v, b.v)); }
inline float4 operator-(float4 a, float4 b) { return float4(_mm_sub_ps(a.v, b.v)); }
inline float4 operator*(float4 a, float4 b) { return float4(_mm_mul_ps(a.v, b.v)); }
inline float4 operator/(float4 a, float4 b) { return float4(_mm_div_ps(a.v, b.v)); }
inline float4 Min(float4 a, float4 b) { return float4(_mm_min_ps(a.v, b.v)); }
inline float4 Max(float4 a, float4 b) { return float4(_mm_max_ps(a.v, b.v)); }
inline float4 Sqrt(float4 a) { return float4(_mm_sqrt_ps(a.v)); }
inline uint4 operator<(float4 a, float4 b) { return uint4(_mm_castps_si128(_mm_cmplt_ps(a.v, b.v))); }
inline uint4 operator<=(float4 a, float4 b) { return uint4(_mm_castps_si128(_mm_cmple_ps(a.v, b.v))); }
inline uint4 operator>(float4 a, float4 b) { return uint4(_mm_castps_si128(_mm_cmpgt_ps(a.v, b.v))); }
inline uint4 operator>=(float4 a, float4 b) { return uint4(_mm_castps_si128(_mm_cmpge_ps(a.v, b.v))); }

inline uint4 operator+(uint4 a, uint4 b) { return uint4(_mm_add_epi32(a.v, b.v)); }
inline uint4 operator-(uint4 a, uint4 b) { return uint4(_mm_sub_epi32(a.v, b.v)); }
inline uint4 operator&(uint4 a, uint4 b) { return uint4(_mm_and_si128(a.v, b.v)); }
inline uint4 operator|(uint4 a, uint4 b) { return uint4(_mm_or_si128(a.v, b.v)); }
inline uint4 operator^(uint4 a, uint4 b) { return uint4(_mm_xor_si128(a.v, b.v)); }
inline uint4 AndNot(uint4 a, uint4 b) { return uint4(_mm_andnot_si128(b.v, a.v)); } // a & ~b
template<int N> inline uint4 ShiftLeft(uint4 a) { return uint4(_mm_slli_epi32(a.v, N)); }
template<int N> inline uint4 ShiftRight(uint4 a) { return uint4(_mm_srli_epi32(a.v, N)); }
// The low 32 bits of each lane's product (SSE2 has only the even-lane 64-bit multiply).
inline uint4 operator*(uint4 a, uint4 b)
{
    const __m128i even = _mm_mul_epu32(a.v, b.v);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a.v, 32), _mm_srli_epi64(b.v, 32));
    return uint4(_mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
        _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0))));
}
inline uint4 operator==(uint4 a, uint4 b) { return uint4(_mm_cmpeq_epi32(a.v, b.v)); }

inline float4 AsFloat(uint4 a) { return float4(_mm_castsi128_ps(a.v)); }
inline uint4 AsUInt(float4 a) { return uint4(_mm_castps_si128(a.v)); }
// Lanes below 2^31 only (the particle random bits are 23-bit).
inline float4 ToFloat(uint4 a) { return float4(_mm_cvtepi32_ps(a.v)); }
inline uint4 TruncateToUInt(float4 a) { return uint4(_mm_cvttps_epi32(a.v)); }
inline float4 Select(uint4 mask, float4 ifTrue, float4 ifFalse)
{
    const __m128 m = _mm_castsi128_ps(mask.v);
    return float4(_mm_or_ps(_mm_and_ps(m, ifTrue.v), _mm_andnot_ps(m, ifFalse.v)));
}
inline uint4 Select(uint4 mask, uint4 ifTrue, uint4 ifFalse)
{
    return uint4(_mm_or_si128(_mm_and_si128(mask.v, ifTrue.v), _mm_andnot_si128(mask.v, ifFalse.v)));
}
// One bit per lane, lane 0 in bit 0.
inline int MoveMask(uint4 mask) { return _mm_movemask_ps(_mm_castsi128_ps(mask.v)); }
// Rows to columns: afterwards a holds the first lanes of a, b, c, d, and so on.
inline void Transpose4(float4& a, float4& b, float4& c, float4& d) { _MM_TRANSPOSE4_PS(a.v, b.v, c.v, d.v); }
inline void StoreUnaligned(float4 a, void* p) { _mm_storeu_ps(static_cast<float*>(p), a.v); }
// A store past the caches to 16-byte aligned memory; StoreFence orders such stores.
inline void StoreStreaming(float4 a, void* p) { _mm_stream_ps(static_cast<float*>(p), a.v); }
inline void StoreFence() { _mm_sfence(); }
} // namespace simd_sse2
#else
inline namespace simd_scalar
{
struct uint4;
struct float4
{
    float v[4];
    static float4 Splat(float x) { return float4{{x, x, x, x}}; }
    static float4 Set(float a, float b, float c, float d) { return float4{{a, b, c, d}}; }
    static float4 Load(const float* p) { return float4{{p[0], p[1], p[2], p[3]}}; }
    void Store(float* p) const { p[0] = v[0]; p[1] = v[1]; p[2] = v[2]; p[3] = v[3]; }
    float Lane(int i) const { return v[i]; }
};
struct uint4
{
    uint32_t v[4];
    static uint4 Splat(uint32_t x) { return uint4{{x, x, x, x}}; }
    static uint4 Set(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return uint4{{a, b, c, d}}; }
    static uint4 Load(const uint32_t* p) { return uint4{{p[0], p[1], p[2], p[3]}}; }
    static uint4 LoadUnaligned(const uint32_t* p) { return Load(p); }
    void Store(uint32_t* p) const { p[0] = v[0]; p[1] = v[1]; p[2] = v[2]; p[3] = v[3]; }
    uint32_t Lane(int i) const { return v[i]; }
};

#define SEDGE_LANES_F(expr) float4 r; for (int i = 0; i < 4; ++i) r.v[i] = (expr); return r
#define SEDGE_LANES_U(expr) uint4 r; for (int i = 0; i < 4; ++i) r.v[i] = (expr); return r
inline float4 operator+(float4 a, float4 b) { SEDGE_LANES_F(a.v[i] + b.v[i]); }
inline float4 operator-(float4 a, float4 b) { SEDGE_LANES_F(a.v[i] - b.v[i]); }
inline float4 operator*(float4 a, float4 b) { SEDGE_LANES_F(a.v[i] * b.v[i]); }
inline float4 operator/(float4 a, float4 b) { SEDGE_LANES_F(a.v[i] / b.v[i]); }
// SSE's rule: the second operand when either is NaN.
inline float4 Min(float4 a, float4 b) { SEDGE_LANES_F(a.v[i] < b.v[i] ? a.v[i] : b.v[i]); }
inline float4 Max(float4 a, float4 b) { SEDGE_LANES_F(a.v[i] > b.v[i] ? a.v[i] : b.v[i]); }
inline float4 Sqrt(float4 a) { SEDGE_LANES_F(std::sqrt(a.v[i])); }
inline uint4 operator<(float4 a, float4 b) { SEDGE_LANES_U(a.v[i] < b.v[i] ? ~0u : 0u); }
inline uint4 operator<=(float4 a, float4 b) { SEDGE_LANES_U(a.v[i] <= b.v[i] ? ~0u : 0u); }
inline uint4 operator>(float4 a, float4 b) { SEDGE_LANES_U(a.v[i] > b.v[i] ? ~0u : 0u); }
inline uint4 operator>=(float4 a, float4 b) { SEDGE_LANES_U(a.v[i] >= b.v[i] ? ~0u : 0u); }
inline uint4 operator+(uint4 a, uint4 b) { SEDGE_LANES_U(a.v[i] + b.v[i]); }
inline uint4 operator-(uint4 a, uint4 b) { SEDGE_LANES_U(a.v[i] - b.v[i]); }
inline uint4 operator&(uint4 a, uint4 b) { SEDGE_LANES_U(a.v[i] & b.v[i]); }
inline uint4 operator|(uint4 a, uint4 b) { SEDGE_LANES_U(a.v[i] | b.v[i]); }
inline uint4 operator^(uint4 a, uint4 b) { SEDGE_LANES_U(a.v[i] ^ b.v[i]); }
inline uint4 AndNot(uint4 a, uint4 b) { SEDGE_LANES_U(a.v[i] & ~b.v[i]); }
template<int N> inline uint4 ShiftLeft(uint4 a) { SEDGE_LANES_U(a.v[i] << N); }
template<int N> inline uint4 ShiftRight(uint4 a) { SEDGE_LANES_U(a.v[i] >> N); }
inline uint4 operator*(uint4 a, uint4 b) { SEDGE_LANES_U(a.v[i] * b.v[i]); }
inline uint4 operator==(uint4 a, uint4 b) { SEDGE_LANES_U(a.v[i] == b.v[i] ? ~0u : 0u); }
inline float4 AsFloat(uint4 a) { float4 r; std::memcpy(r.v, a.v, 16); return r; }
inline uint4 AsUInt(float4 a) { uint4 r; std::memcpy(r.v, a.v, 16); return r; }
inline float4 ToFloat(uint4 a) { SEDGE_LANES_F(float(int32_t(a.v[i]))); }
inline uint4 TruncateToUInt(float4 a) { SEDGE_LANES_U(uint32_t(int32_t(a.v[i]))); }
inline float4 Select(uint4 mask, float4 ifTrue, float4 ifFalse) { return AsFloat((mask & AsUInt(ifTrue)) | AndNot(AsUInt(ifFalse), mask)); }
inline uint4 Select(uint4 mask, uint4 ifTrue, uint4 ifFalse) { return (mask & ifTrue) | AndNot(ifFalse, mask); }
inline int MoveMask(uint4 mask)
{
    return int((mask.v[0] >> 31) | ((mask.v[1] >> 31) << 1) | ((mask.v[2] >> 31) << 2) | ((mask.v[3] >> 31) << 3));
}
inline void Transpose4(float4& a, float4& b, float4& c, float4& d)
{
    float4* rows[4] = {&a, &b, &c, &d};
    float t[4][4];
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 4; ++i)
            t[i][r] = rows[r]->v[i];
    for (int r = 0; r < 4; ++r)
        std::memcpy(rows[r]->v, t[r], 16);
}
inline void StoreUnaligned(float4 a, void* p) { std::memcpy(p, a.v, 16); }
inline void StoreStreaming(float4 a, void* p) { std::memcpy(p, a.v, 16); }
inline void StoreFence() {}
#undef SEDGE_LANES_F
#undef SEDGE_LANES_U
} // namespace simd_scalar
#endif

// Shared forms over either path.
inline float4 Clamp(float4 x, float4 lo, float4 hi) { return Min(Max(x, lo), hi); }
inline float4 MultiplyAdd(float4 a, float4 b, float4 c) { return a * b + c; }

} // namespace particles
