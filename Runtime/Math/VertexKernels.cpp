/*
 * Compiles the same kernel source twice, once for baseline SSE and once for AVX2 with FMA, and
 * picks one build on each call. A public function fixes the bone count, channel set or extra size
 * as template arguments, passes through a dispatcher that asks UseFma, and lands in vk_fma or
 * vk_sse. The dispatchers do no per-vertex work, so the choice is made once per stream.
 */
#include "Runtime/Math/VertexKernels.h"

#include <cstring>
#include <immintrin.h>

#include "Runtime/Math/Matrix4x4.h"

// The SSE build runs on every x86-64 processor; the AVX2 + FMA build, chosen at run
// time when the processor has both, fuses the multiply-adds as the engine's other
// platforms do (results then match theirs to the last bit).
namespace vk_sse
{
// The surrounding namespace gives this copy of the templates its own names, so both copies can
// coexist. The macro is undefined afterwards so that the next inclusion can set it to 1.
#define VK_FMA 0
#include "Runtime/Math/VertexKernels.inl"
#undef VK_FMA
}

// clang ignores GCC's target pragma: it takes the target as an attribute of
// every function in the range.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif
namespace vk_fma
{
// Within this target range the compiler may emit AVX2 and FMA instructions freely, so nothing in
// vk_fma may run before UseFma has confirmed both.
#define VK_FMA 1
#include "Runtime/Math/VertexKernels.inl"
#undef VK_FMA
}
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// Read on each dispatch, so a change takes effect from the next kernel call; a stream already
// running keeps its build.
bool g_VertexKernelsForceSSE = false;

namespace
{
bool UseFma()
{
    // The processor is queried once, on the first call, and the answer is kept. The override stays
    // out of the cached value so that it can be toggled later.
    static const bool hasFma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return hasFma && !g_VertexKernelsForceSSE;
}

// Bones (1, 2 or 4) selects the influence record. Channels is 0 for positions, 1 to add normals
// and 2 to add normals and tangents.
template<int Bones, int Channels>
void Skin(const Matrix4x4f* bones, const void* srcBegin, const void* srcEnd, const void* influences, void* dst)
{
    if (UseFma())
        vk_fma::Skin<Bones, Channels>(bones, srcBegin, srcEnd, influences, dst);
    else
        vk_sse::Skin<Bones, Channels>(bones, srcBegin, srcEnd, influences, dst);
}

// N counts the 4-byte values copied behind the transformed part, and stride applies to the source
// only. With Channels 1 and N 2, each packed output vertex takes 24 + 8 = 32 bytes, whatever the
// stride.
template<int N, int Channels>
void TransformStrided(const void* srcBegin, const void* srcEnd, const void* extra, const Matrix4x4f* matrix, void* dst, int stride)
{
    if (UseFma())
        vk_fma::TransformStrided<N, Channels>(srcBegin, srcEnd, extra, matrix, dst, stride);
    else
        vk_sse::TransformStrided<N, Channels>(srcBegin, srcEnd, extra, matrix, dst, stride);
}

// Channels picks the attributes written, but normal and tangent come from the matrix, not the
// source. Four vertices with Channels 1 read 4 * 20 = 80 bytes and write 4 * 36 = 144.
template<int Channels>
void TransformSprite(const void* srcBegin, const void* srcEnd, const Matrix4x4f* matrix, void* dst, uint32_t color)
{
    if (UseFma())
        vk_fma::TransformSprite<Channels>(srcBegin, srcEnd, matrix, dst, color);
    else
        vk_sse::TransformSprite<Channels>(srcBegin, srcEnd, matrix, dst, color);
}
}

// The four void pointers (source begin, source end, influences, destination) have no type that
// would catch a swap, so their order must be kept in each wrapper.
void s_SkinVertices_NoNormals_NEON(const Matrix4x4f* b, const void* s, const void* e, const void* i, void* d) { Skin<1, 0>(b, s, e, i, d); }
void s_SkinVertices_NEON(const Matrix4x4f* b, const void* s, const void* e, const void* i, void* d) { Skin<1, 1>(b, s, e, i, d); }
void s_SkinVertices_Tangents_NEON(const Matrix4x4f* b, const void* s, const void* e, const void* i, void* d) { Skin<1, 2>(b, s, e, i, d); }
void s_SkinVertices2Bones_NoNormals_NEON(const Matrix4x4f* b, const void* s, const void* e, const void* i, void* d) { Skin<2, 0>(b, s, e, i, d); }
void s_SkinVertices2Bones_NEON(const Matrix4x4f* b, const void* s, const void* e, const void* i, void* d) { Skin<2, 1>(b, s, e, i, d); }
void s_SkinVertices2Bones_Tangents_NEON(const Matrix4x4f* b, const void* s, const void* e, const void* i, void* d) { Skin<2, 2>(b, s, e, i, d); }
void s_SkinVertices4Bones_NoNormals_NEON(const Matrix4x4f* b, const void* s, const void* e, const void* i, void* d) { Skin<4, 0>(b, s, e, i, d); }
void s_SkinVertices4Bones_NEON(const Matrix4x4f* b, const void* s, const void* e, const void* i, void* d) { Skin<4, 1>(b, s, e, i, d); }
void s_SkinVertices4Bones_Tangents_NEON(const Matrix4x4f* b, const void* s, const void* e, const void* i, void* d) { Skin<4, 2>(b, s, e, i, d); }

// Pastes kind and n into the name: (XYZN, 1, 3) defines s_TransformVertices_Strided_XYZN_3_NEON,
// which calls TransformStrided<3, 1>. The macro takes channels before n, the template the other
// way round.
#define SEDGE_DEFINE_STRIDED(kind, channels, n) \
    void s_TransformVertices_Strided_##kind##_##n##_NEON(const void* s, const void* e, const void* x, const Matrix4x4f* m, void* d, int stride) \
    { \
        TransformStrided<n, channels>(s, e, x, m, d, stride); \
    }
#define SEDGE_DEFINE_STRIDED_ROW(kind, channels) \
    SEDGE_DEFINE_STRIDED(kind, channels, 0) \
    SEDGE_DEFINE_STRIDED(kind, channels, 1) \
    SEDGE_DEFINE_STRIDED(kind, channels, 2) \
    SEDGE_DEFINE_STRIDED(kind, channels, 3) \
    SEDGE_DEFINE_STRIDED(kind, channels, 4) \
    SEDGE_DEFINE_STRIDED(kind, channels, 5)
// Three rows of six sizes define 18 functions. The table below takes in the XYZ and XYZN rows; the
// XYZNT ones are reached by name.
SEDGE_DEFINE_STRIDED_ROW(XYZ, 0)
SEDGE_DEFINE_STRIDED_ROW(XYZN, 1)
SEDGE_DEFINE_STRIDED_ROW(XYZNT, 2)
#undef SEDGE_DEFINE_STRIDED_ROW
#undef SEDGE_DEFINE_STRIDED

const TransformVerticesStridedFunc s_TransformVerticesStridedTable[2][6] = {
    { s_TransformVertices_Strided_XYZ_0_NEON, s_TransformVertices_Strided_XYZ_1_NEON, s_TransformVertices_Strided_XYZ_2_NEON,
      s_TransformVertices_Strided_XYZ_3_NEON, s_TransformVertices_Strided_XYZ_4_NEON, s_TransformVertices_Strided_XYZ_5_NEON },
    { s_TransformVertices_Strided_XYZN_0_NEON, s_TransformVertices_Strided_XYZN_1_NEON, s_TransformVertices_Strided_XYZN_2_NEON,
      s_TransformVertices_Strided_XYZN_3_NEON, s_TransformVertices_Strided_XYZN_4_NEON, s_TransformVertices_Strided_XYZN_5_NEON },
};

// One 32-bit colour serves all vertices of the call, so sprites of different colours need separate
// calls.
void s_TransformSpriteVertices_XYZ_NEON(const void* s, const void* e, const Matrix4x4f* m, void* d, uint32_t c) { TransformSprite<0>(s, e, m, d, c); }
void s_TransformSpriteVertices_XYZN_NEON(const void* s, const void* e, const Matrix4x4f* m, void* d, uint32_t c) { TransformSprite<1>(s, e, m, d, c); }
void s_TransformSpriteVertices_XYZNT_NEON(const void* s, const void* e, const Matrix4x4f* m, void* d, uint32_t c) { TransformSprite<2>(s, e, m, d, c); }
