#pragma once
// Vertex stream kernels (SSE): CPU skinning with one, two or four bone influences,
// transforming a strided vertex stream by one matrix while copying each vertex's
// trailing bytes, and expanding sprite vertices into render vertices with a colour.
//
// The kernel names are the ones the graphics layer calls them by. Matrices are
// column-major Matrix4x4f (16 floats); no pointer needs more than 4-byte alignment;
// strides are in bytes. A point is transformed as c0*x + c1*y + c2*z + c3 (no
// division by w), a direction as c0*x + c1*y + c2*z. Each kernel processes
// [begin, end) in order, reads exactly the bytes of the given vertices and records
// and writes exactly one destination element per source element. The caller
// guarantees whole elements, valid bone indices and room in the destination.
#include <cstdint>

class Matrix4x4f;

// Set to run the SSE kernels even where AVX2 and FMA are available (tests compare both).
extern bool g_VertexKernelsForceSSE;

// Layouts: position (12 bytes), position + normal (24), position + normal +
// tangent (40, tangent w copied unchanged). Influence records: one bone = bone
// index (4 bytes); two bones = w0, w1, i0, i1 (16); four bones = w0..w3, i0..i3 (32).
// Blended bone matrix B = M[i0] * w0 + M[i1] * w1 (+ ...), weights used as given.
void s_SkinVertices_NoNormals_NEON(const Matrix4x4f* bones, const void* srcBegin, const void* srcEnd, const void* influences, void* dst);
void s_SkinVertices_NEON(const Matrix4x4f* bones, const void* srcBegin, const void* srcEnd, const void* influences, void* dst);
void s_SkinVertices_Tangents_NEON(const Matrix4x4f* bones, const void* srcBegin, const void* srcEnd, const void* influences, void* dst);
void s_SkinVertices2Bones_NoNormals_NEON(const Matrix4x4f* bones, const void* srcBegin, const void* srcEnd, const void* influences, void* dst);
void s_SkinVertices2Bones_NEON(const Matrix4x4f* bones, const void* srcBegin, const void* srcEnd, const void* influences, void* dst);
void s_SkinVertices2Bones_Tangents_NEON(const Matrix4x4f* bones, const void* srcBegin, const void* srcEnd, const void* influences, void* dst);
void s_SkinVertices4Bones_NoNormals_NEON(const Matrix4x4f* bones, const void* srcBegin, const void* srcEnd, const void* influences, void* dst);
void s_SkinVertices4Bones_NEON(const Matrix4x4f* bones, const void* srcBegin, const void* srcEnd, const void* influences, void* dst);
void s_SkinVertices4Bones_Tangents_NEON(const Matrix4x4f* bones, const void* srcBegin, const void* srcEnd, const void* influences, void* dst);

// Strided transforms: vertex k's position is read at srcBegin + k * stride (the
// normal right after it, the tangent after that); N 4-byte values are copied from
// extra + k * stride. The destination is packed: position, [normal, [tangent]], extra.
typedef void (*TransformVerticesStridedFunc)(const void* srcBegin, const void* srcEnd, const void* extra,
    const Matrix4x4f* matrix, void* dst, int stride);

#define SEDGE_DECLARE_STRIDED(kind) \
    void s_TransformVertices_Strided_##kind##_0_NEON(const void*, const void*, const void*, const Matrix4x4f*, void*, int); \
    void s_TransformVertices_Strided_##kind##_1_NEON(const void*, const void*, const void*, const Matrix4x4f*, void*, int); \
    void s_TransformVertices_Strided_##kind##_2_NEON(const void*, const void*, const void*, const Matrix4x4f*, void*, int); \
    void s_TransformVertices_Strided_##kind##_3_NEON(const void*, const void*, const void*, const Matrix4x4f*, void*, int); \
    void s_TransformVertices_Strided_##kind##_4_NEON(const void*, const void*, const void*, const Matrix4x4f*, void*, int); \
    void s_TransformVertices_Strided_##kind##_5_NEON(const void*, const void*, const void*, const Matrix4x4f*, void*, int);
SEDGE_DECLARE_STRIDED(XYZ)
SEDGE_DECLARE_STRIDED(XYZN)
SEDGE_DECLARE_STRIDED(XYZNT)
#undef SEDGE_DECLARE_STRIDED

// Row 0: positions only, row 1: positions and normals; column = extra bytes / 4.
extern const TransformVerticesStridedFunc s_TransformVerticesStridedTable[2][6];

// Sprite kernels: 20-byte sources (px, py, pz, u, v) into packed destinations:
// XYZ: position, colour, u, v (24 bytes); XYZN: position, normal = -c2, colour,
// u, v (36); XYZNT: position, normal, tangent = (c0.xyz, -1), colour, u, v (52).
void s_TransformSpriteVertices_XYZ_NEON(const void* srcBegin, const void* srcEnd, const Matrix4x4f* matrix, void* dst, uint32_t color);
void s_TransformSpriteVertices_XYZN_NEON(const void* srcBegin, const void* srcEnd, const Matrix4x4f* matrix, void* dst, uint32_t color);
void s_TransformSpriteVertices_XYZNT_NEON(const void* srcBegin, const void* srcEnd, const Matrix4x4f* matrix, void* dst, uint32_t color);
