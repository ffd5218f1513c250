// Kernel bodies of VertexKernels.cpp, compiled twice: with SSE only (VK_FMA 0) and
// with AVX2 and fused multiply-add (VK_FMA 1) for processors that have them.
// Vertex components are broadcast straight from memory, so no load reads past the
// vertex; full 16-byte stores stay inside the current element or spill into the
// next element of the range, which is written afterwards.

struct Columns
{
    __m128 c0, c1, c2, c3;
};

inline Columns LoadColumns(const float* m)
{
    return { _mm_loadu_ps(m), _mm_loadu_ps(m + 4), _mm_loadu_ps(m + 8), _mm_loadu_ps(m + 12) };
}

inline __m128 Bcast(const float* p)
{
#if VK_FMA
    return _mm_broadcast_ss(p);
#else
    return _mm_load1_ps(p);
#endif
}

// a * b + c, fused where the processor can.
inline __m128 MulAdd(__m128 a, __m128 b, __m128 c)
{
#if VK_FMA
    return _mm_fmadd_ps(a, b, c);
#else
    return _mm_add_ps(_mm_mul_ps(a, b), c);
#endif
}

// xyz into exactly 12 bytes.
inline void Store3(float* p, __m128 v)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
    _mm_store_ss(p + 2, _mm_movehl_ps(v, v));
}

// Skinning: c0*x, += c1*y, += c2*z (fused), then + c3 for points.
inline __m128 SkinDirectionAt(const Columns& m, const float* v)
{
    __m128 r = _mm_mul_ps(m.c0, Bcast(v));
    r = MulAdd(m.c1, Bcast(v + 1), r);
    return MulAdd(m.c2, Bcast(v + 2), r);
}

inline __m128 SkinPointAt(const Columns& m, const float* v) { return _mm_add_ps(SkinDirectionAt(m, v), m.c3); }

// Strided variants with normals: c3 + c0*x + c1*y + c2*z, each step fused.
inline __m128 FusedPointAt(const Columns& m, const float* v)
{
    __m128 r = MulAdd(m.c0, Bcast(v), m.c3);
    r = MulAdd(m.c1, Bcast(v + 1), r);
    return MulAdd(m.c2, Bcast(v + 2), r);
}

// Positions-only strided and sprite: c3 + c0*x (fused), then (r + c1*y) + c2*z.
inline __m128 StridedPointAt(const Columns& m, const float* v)
{
    __m128 r = MulAdd(m.c0, Bcast(v), m.c3);
    r = _mm_add_ps(r, _mm_mul_ps(m.c1, Bcast(v + 1)));
    return _mm_add_ps(r, _mm_mul_ps(m.c2, Bcast(v + 2)));
}

inline uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// B = M[i0] * w0, then B += M[ik] * wk (fused).
inline void BlendBone(Columns& b, const float* m, __m128 w, bool first)
{
    const __m128 c0 = _mm_loadu_ps(m), c1 = _mm_loadu_ps(m + 4), c2 = _mm_loadu_ps(m + 8), c3 = _mm_loadu_ps(m + 12);
    if (first)
    {
        b = { _mm_mul_ps(c0, w), _mm_mul_ps(c1, w), _mm_mul_ps(c2, w), _mm_mul_ps(c3, w) };
        return;
    }
    b.c0 = MulAdd(c0, w, b.c0);
    b.c1 = MulAdd(c1, w, b.c1);
    b.c2 = MulAdd(c2, w, b.c2);
    b.c3 = MulAdd(c3, w, b.c3);
}

// Stores a 24-byte position and normal element in two overlapping 16-byte stores.
inline void StorePositionNormal(float* out, __m128 p, __m128 n)
{
    const __m128 tail = _mm_move_ss(_mm_shuffle_ps(n, n, _MM_SHUFFLE(2, 1, 0, 0)), _mm_movehl_ps(p, p)); // pz nx ny nz
    _mm_storeu_ps(out, p);
    _mm_storeu_ps(out + 2, tail);
}

// Channels: 0 position, 1 position + normal, 2 position + normal + tangent.
template<int Bones, int Channels>
void Skin(const Matrix4x4f* bones, const void* srcBegin, const void* srcEnd, const void* influences, void* dst)
{
    constexpr int kFloats = Channels == 0 ? 3 : (Channels == 1 ? 6 : 10);
    const float* bonesF = reinterpret_cast<const float*>(bones);
    const float* src = static_cast<const float*>(srcBegin);
    const float* end = static_cast<const float*>(srcEnd);
    const uint8_t* infl = static_cast<const uint8_t*>(influences);
    float* out = static_cast<float*>(dst);
    for (; src != end; src += kFloats, out += kFloats)
    {
        Columns b;
        if constexpr (Bones == 1)
        {
            b = LoadColumns(bonesF + static_cast<size_t>(ReadU32(infl)) * 16);
            infl += 4;
        }
        else
        {
            const float* weights = reinterpret_cast<const float*>(infl);
            const uint8_t* indices = infl + Bones * 4;
#if VK_FMA
            // Two columns per 256-bit register: the same products and sums, half the instructions.
            __m256 lo, hi;
            for (int k = 0; k < Bones; ++k)
            {
                const float* bone = bonesF + static_cast<size_t>(ReadU32(indices + 4 * k)) * 16;
                const __m256 w = _mm256_broadcast_ss(weights + k);
                if (k == 0)
                {
                    lo = _mm256_mul_ps(_mm256_loadu_ps(bone), w);
                    hi = _mm256_mul_ps(_mm256_loadu_ps(bone + 8), w);
                }
                else
                {
                    lo = _mm256_fmadd_ps(_mm256_loadu_ps(bone), w, lo);
                    hi = _mm256_fmadd_ps(_mm256_loadu_ps(bone + 8), w, hi);
                }
            }
            b = { _mm256_castps256_ps128(lo), _mm256_extractf128_ps(lo, 1), _mm256_castps256_ps128(hi), _mm256_extractf128_ps(hi, 1) };
#else
            for (int k = 0; k < Bones; ++k)
                BlendBone(b, bonesF + static_cast<size_t>(ReadU32(indices + 4 * k)) * 16, Bcast(weights + k), k == 0);
#endif
            infl += Bones * 8;
        }
        const __m128 p = SkinPointAt(b, src);
        if constexpr (Channels == 0)
        {
            if (src + kFloats == end)
                Store3(out, p);
            else
                _mm_storeu_ps(out, p);
        }
        else if constexpr (Channels == 1)
        {
            StorePositionNormal(out, p, SkinDirectionAt(b, src + 3));
        }
        else
        {
            _mm_storeu_ps(out, p);
            _mm_storeu_ps(out + 3, SkinDirectionAt(b, src + 3));
            _mm_storeu_ps(out + 6, SkinDirectionAt(b, src + 6));
            out[9] = src[9];
        }
    }
}

// Packed 12-byte positions, four per step, worked on in their interleaved layout:
// the loads A = x0 y0 z0 x1, B = y1 z1 x2 y2, C = z2 x3 y3 z3 give the stores
// x0' y0' z0' x1', y1' z1' x2' y2', z2' x3' y3' z3' with rotated matrix rows, in
// the positions-only order. Returns where the remaining (fewer than four) vertices start.
inline const uint8_t* TransformPackedPositionsImpl(const Columns& m, const uint8_t* srcBytes, const uint8_t* end, float*& out)
{
    alignas(16) float c[16];
    _mm_store_ps(c, m.c0);
    _mm_store_ps(c + 4, m.c1);
    _mm_store_ps(c + 8, m.c2);
    _mm_store_ps(c + 12, m.c3);
    // Row r of the rotated coefficients for column base b: (b[r], b[r+1], b[r+2], b[r]) mod 3.
    auto rot = [&c](int base, int r) { return _mm_setr_ps(c[base + r % 3], c[base + (r + 1) % 3], c[base + (r + 2) % 3], c[base + r % 3]); };
    const __m128 kx0 = rot(0, 0), kx1 = rot(0, 1), kx2 = rot(0, 2);
    const __m128 ky0 = rot(4, 0), ky1 = rot(4, 1), ky2 = rot(4, 2);
    const __m128 kz0 = rot(8, 0), kz1 = rot(8, 1), kz2 = rot(8, 2);
    const __m128 kt0 = rot(12, 0), kt1 = rot(12, 1), kt2 = rot(12, 2);
    const float* src = reinterpret_cast<const float*>(srcBytes);
    const float* stop = reinterpret_cast<const float*>(end) - 11; // the last start with four vertices left
    for (; src < stop; src += 12, out += 12)
    {
        const __m128 a = _mm_loadu_ps(src), b = _mm_loadu_ps(src + 4), cc = _mm_loadu_ps(src + 8);
        const __m128 ab1 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)); // y0 y0 y1 y1
        const __m128 ab2 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)); // z0 z0 z1 z1
        const __m128 bc2 = _mm_shuffle_ps(b, cc, _MM_SHUFFLE(1, 1, 2, 2)); // x2 x2 x3 x3
        const __m128 bc3 = _mm_shuffle_ps(b, cc, _MM_SHUFFLE(2, 2, 3, 3)); // y2 y2 y3 y3
        const __m128 x0 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 0, 0));
        const __m128 y0 = _mm_shuffle_ps(ab1, ab1, _MM_SHUFFLE(2, 0, 0, 0));
        const __m128 z0 = _mm_shuffle_ps(ab2, ab2, _MM_SHUFFLE(2, 0, 0, 0));
        const __m128 x1 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 2, 3, 3));
        const __m128 y1 = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 3, 0, 0));
        const __m128 z1 = _mm_shuffle_ps(b, cc, _MM_SHUFFLE(0, 0, 1, 1));
        const __m128 x2 = _mm_shuffle_ps(bc2, bc2, _MM_SHUFFLE(2, 2, 2, 0));
        const __m128 y2 = _mm_shuffle_ps(bc3, bc3, _MM_SHUFFLE(2, 2, 2, 0));
        const __m128 z2 = _mm_shuffle_ps(cc, cc, _MM_SHUFFLE(3, 3, 3, 0));
        __m128 o0 = MulAdd(kx0, x0, kt0);
        __m128 o1 = MulAdd(kx1, x1, kt1);
        __m128 o2 = MulAdd(kx2, x2, kt2);
        o0 = _mm_add_ps(_mm_add_ps(o0, _mm_mul_ps(ky0, y0)), _mm_mul_ps(kz0, z0));
        o1 = _mm_add_ps(_mm_add_ps(o1, _mm_mul_ps(ky1, y1)), _mm_mul_ps(kz1, z1));
        o2 = _mm_add_ps(_mm_add_ps(o2, _mm_mul_ps(ky2, y2)), _mm_mul_ps(kz2, z2));
        _mm_storeu_ps(out, o0);
        _mm_storeu_ps(out + 4, o1);
        _mm_storeu_ps(out + 8, o2);
    }
    return reinterpret_cast<const uint8_t*>(src);
}

template<int N, int Channels>
void TransformStrided(const void* srcBegin, const void* srcEnd, const void* extra, const Matrix4x4f* matrix, void* dst, int stride)
{
    constexpr int kOutFloats = (Channels == 0 ? 3 : (Channels == 1 ? 6 : 10)) + N;
    const Columns m = LoadColumns(reinterpret_cast<const float*>(matrix));
    const uint8_t* src = static_cast<const uint8_t*>(srcBegin);
    const uint8_t* end = static_cast<const uint8_t*>(srcEnd);
    const uint8_t* ex = static_cast<const uint8_t*>(extra);
    float* out = static_cast<float*>(dst);
    if constexpr (Channels == 0 && N == 0)
    {
        if (stride == 12)
            src = TransformPackedPositionsImpl(m, src, end, out);
    }
    for (; src != end; src += stride, ex += stride, out += kOutFloats)
    {
        const float* v = reinterpret_cast<const float*>(src);
        if constexpr (Channels == 0)
        {
            const __m128 p = StridedPointAt(m, v);
            if (N > 0 || src + stride != end)
                _mm_storeu_ps(out, p);
            else
                Store3(out, p);
        }
        else if constexpr (Channels == 1)
        {
            StorePositionNormal(out, FusedPointAt(m, v), SkinDirectionAt(m, v + 3));
        }
        else
        {
            _mm_storeu_ps(out, FusedPointAt(m, v));
            _mm_storeu_ps(out + 3, SkinDirectionAt(m, v + 3));
            _mm_storeu_ps(out + 6, SkinDirectionAt(m, v + 6));
            out[9] = v[9];
        }
        if constexpr (N > 0)
            std::memcpy(out + (kOutFloats - N), ex, N * 4);
    }
}

template<int Channels>
void TransformSprite(const void* srcBegin, const void* srcEnd, const Matrix4x4f* matrix, void* dst, uint32_t color)
{
    constexpr int kOutFloats = Channels == 0 ? 6 : (Channels == 1 ? 9 : 13);
    const float* mf = reinterpret_cast<const float*>(matrix);
    const Columns m = LoadColumns(mf);
    const float normal[3] = { -mf[8], -mf[9], -mf[10] };
    const float tangent[4] = { mf[0], mf[1], mf[2], -1.0f };
    const float* src = static_cast<const float*>(srcBegin);
    const float* end = static_cast<const float*>(srcEnd);
    float* out = static_cast<float*>(dst);
    for (; src != end; src += 5, out += kOutFloats)
    {
        _mm_storeu_ps(out, StridedPointAt(m, src)); // the fourth float is overwritten below
        float* tail = out + 3;
        if constexpr (Channels >= 1)
        {
            std::memcpy(tail, normal, 12);
            tail += 3;
        }
        if constexpr (Channels == 2)
        {
            std::memcpy(tail, tangent, 16);
            tail += 4;
        }
        std::memcpy(tail, &color, 4);
        std::memcpy(tail + 1, src + 3, 8);
    }
}
