/*
 * Writes vertices as one tightly packed stream: positions moved by a matrix, optional normals and
 * tangents, a constant colour, and trailing source data copied as it is. TransformVertices hands
 * two narrow kinds of request to vertex kernels and the rest to TransformVerticesGeneric, which
 * packs its arguments into a Request and picks one of eight TransformLoop instances. The loop's
 * order within a vertex is position, normal, tangent, colour, extra words, zero bytes. Both entry
 * points return the address just past the last vertex, and nothing is kept between calls.
 */
#include "Runtime/2D/Renderer/TransformVertices.h"

#include <cstring>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/VertexKernels.h"

namespace
{
struct Request
{
    uint8_t* dst;
    float m[16]; // mirrored
    float n[9];  // normal matrix, column-major, not mirrored
    float constantNormal[3];
    float constantTangent[4];
    uint32_t count;
    const uint8_t* src;
    uint32_t srcStride;
    // Cursor over the data copied unchanged; it points either into src, behind the transformed
    // attributes, or at a separate stream with its own stride.
    const uint8_t* extra;
    uint32_t extraStride;
    uint32_t extraWords;
    uint32_t flags;
    uint32_t color;
};

// Negates the first or second matrix column, which equals flipping the vertex's local x or y
// before the transform. With a first column of (2, 0, 0), x = 1 lands at -2 instead of 2; the
// translation in m[12] to m[14] stays, so the flip is about the local origin.
void Mirror(float* m, uint32_t flags)
{
    if (flags & kTransformMirrorX)
        for (int i = 0; i < 4; ++i)
            m[i] = -m[i];
    if (flags & kTransformMirrorY)
        for (int i = 4; i < 8; ++i)
            m[i] = -m[i];
}

// kNormal and kTangent mean the source supplies that attribute, and each takes precedence over its
// constant. With kConstants false the constant and zero-byte flags are never tested, so an
// instance without it must not be chosen when one of them is set.
template<bool kNormal, bool kTangent, bool kConstants>
uint8_t* TransformLoop(const Request& r)
{
    const float* m = r.m;
    const float* n = r.n;
    // A source tangent follows the 12-byte position, or starts at 24 when a normal lies between
    // them. The flag covers a source that has a normal which is not being written.
    const uint32_t tangentAt = (kNormal || (r.flags & kTransformTangentAfterNormal)) ? 24 : 12;
    uint8_t* out = r.dst;
    const uint8_t* src = r.src;
    const uint8_t* extra = r.extra;
    for (uint32_t v = 0; v < r.count; ++v, src += r.srcStride, extra += r.extraStride)
    {
        float p[3];
        std::memcpy(p, src, 12);
        const float w[3] = {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
            m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
        std::memcpy(out, w, 12);
        out += 12;
        if constexpr (kNormal)
        {
            float s[3];
            std::memcpy(s, src + 12, 12);
            const float t[3] = {n[0] * s[0] + n[3] * s[1] + n[6] * s[2], n[1] * s[0] + n[4] * s[1] + n[7] * s[2],
                n[2] * s[0] + n[5] * s[1] + n[8] * s[2]};
            std::memcpy(out, t, 12);
            out += 12;
        }
        else if (kConstants && (r.flags & kTransformConstantNormal))
        {
            std::memcpy(out, r.constantNormal, 12);
            out += 12;
        }
        if constexpr (kTangent)
        {
            float s[4];
            std::memcpy(s, src + tangentAt, 16);
            // A tangent is a direction, so the translation is left out; w is passed through
            // unchanged. It uses the mirrored matrix, unlike the normal.
            const float t[4] = {m[0] * s[0] + m[4] * s[1] + m[8] * s[2], m[1] * s[0] + m[5] * s[1] + m[9] * s[2],
                m[2] * s[0] + m[6] * s[1] + m[10] * s[2], s[3]};
            std::memcpy(out, t, 16);
            out += 16;
        }
        else if (kConstants && (r.flags & kTransformConstantTangent))
        {
            std::memcpy(out, r.constantTangent, 16);
            out += 16;
        }
        if (kConstants && (r.flags & kTransformConstantColor))
        {
            std::memcpy(out, &r.color, 4);
            out += 4;
        }
        std::memcpy(out, extra, size_t(r.extraWords) * 4);
        out += size_t(r.extraWords) * 4;
        if (kConstants && (r.flags & kTransformZeroBytes))
        {
            std::memset(out, 0, 8);
            out += 8;
        }
    }
    return out;
}

uint8_t* TransformVerticesStrided_XYZ(const Request& r) { return TransformLoop<false, false, false>(r); }
uint8_t* TransformVerticesStrided_XYZN(const Request& r) { return TransformLoop<true, false, false>(r); }
uint8_t* TransformVerticesStrided_XYZT(const Request& r) { return TransformLoop<false, true, false>(r); }
uint8_t* TransformVerticesStrided_XYZNT(const Request& r) { return TransformLoop<true, true, false>(r); }
uint8_t* TransformVerticesStrided_XYZ_Constants(const Request& r) { return TransformLoop<false, false, true>(r); }
uint8_t* TransformVerticesStrided_XYZN_Constants(const Request& r) { return TransformLoop<true, false, true>(r); }
uint8_t* TransformVerticesStrided_XYZT_Constants(const Request& r) { return TransformLoop<false, true, true>(r); }
uint8_t* TransformVerticesStrided_XYZNT_Constants(const Request& r) { return TransformLoop<true, true, true>(r); }

// Upper 3 x 3 of a column-major 4 x 4, inverted and transposed (the upper 3 x 3 itself when singular).
void InverseTranspose3(const float* m, float* out)
{
    const float a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
    const float c00 = e * i - f * h, c01 = -(d * i - f * g), c02 = d * h - e * g;
    const float c10 = -(b * i - c * h), c11 = a * i - c * g, c12 = -(a * h - b * g);
    const float c20 = b * f - c * e, c21 = -(a * f - c * d), c22 = a * e - b * d;
    const float det = a * c00 + b * c01 + c * c02;
    // Only an exactly zero determinant takes this branch, which avoids the division below.
    if (det == 0.0f)
    {
        const float same[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
        std::memcpy(out, same, sizeof(same));
        return;
    }
    // The inverse is the transposed cofactors / det, so its transpose is the cofactors / det.
    const float s = 1.0f / det;
    // Stored column by column, so c00, c10, c20 form the first column. For a scale of (2, 1, 1)
    // det is 2 and the diagonal becomes 0.5, 1, 1.
    const float t[9] = {c00 * s, c10 * s, c20 * s, c01 * s, c11 * s, c21 * s, c02 * s, c12 * s, c22 * s};
    std::memcpy(out, t, sizeof(t));
}
} // namespace

uint8_t* TransformVerticesGeneric(void* dst, const Matrix4x4f& matrix, uint32_t count, const void* src,
    uint32_t srcStride, const void* extraSrc, uint32_t extraStride, uint32_t extraBytes, uint32_t flags, uint32_t color)
{
    Request r;
    r.dst = static_cast<uint8_t*>(dst);
    std::memcpy(r.m, matrix.m_Data, sizeof(r.m));
    if (flags & kTransformInverseTranspose)
        InverseTranspose3(matrix.m_Data, r.n);
    else
    {
        const float* m = matrix.m_Data;
        const float n[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
        std::memcpy(r.n, n, sizeof(n));
    }
    const float sign = (flags & kTransformNegateConstants) ? -1.0f : 1.0f;
    // The constant normal is the matrix applied to (0, 0, 1) or (0, 0, -1), which is just its
    // third column with a sign. It is not normalised: a z scale of 2 gives length 2, or 0.5 with
    // the inverse transpose.
    for (int k = 0; k < 3; ++k)
        r.constantNormal[k] = sign * r.n[6 + k];
    // Local x axis through the unmirrored matrix; the sign goes into w only.
    for (int k = 0; k < 3; ++k)
        r.constantTangent[k] = matrix.m_Data[k];
    r.constantTangent[3] = sign;
    Mirror(r.m, flags);
    r.count = count;
    r.src = static_cast<const uint8_t*>(src);
    r.srcStride = srcStride;
    const bool normal = (flags & kTransformNormal) != 0, tangent = (flags & kTransformTangent) != 0;
    if (extraSrc != nullptr)
    {
        r.extra = static_cast<const uint8_t*>(extraSrc);
        r.extraStride = extraStride;
    }
    else
    {
        // Bytes before the trailing data in an interleaved source: position 12, normal 12, tangent
        // 16. Position, normal and tangent make 40, position and tangent 28.
        const uint32_t skipped = tangent ? ((normal || (flags & kTransformTangentAfterNormal)) ? 40 : 28) : (normal ? 24 : 12);
        r.extra = r.src + skipped;
        r.extraStride = srcStride;
    }
    // Only the low byte counts, and a partial word is dropped: 11 bytes copy two words.
    r.extraWords = (extraBytes & 0xFF) / 4;
    r.flags = flags;
    r.color = color;
    const bool constants = (flags & (kTransformConstantNormal | kTransformConstantColor | kTransformZeroBytes |
                                     kTransformConstantTangent)) != 0;
    if (!constants)
    {
        if (normal)
            return tangent ? TransformVerticesStrided_XYZNT(r) : TransformVerticesStrided_XYZN(r);
        return tangent ? TransformVerticesStrided_XYZT(r) : TransformVerticesStrided_XYZ(r);
    }
    if (normal)
        return tangent ? TransformVerticesStrided_XYZNT_Constants(r) : TransformVerticesStrided_XYZN_Constants(r);
    return tangent ? TransformVerticesStrided_XYZT_Constants(r) : TransformVerticesStrided_XYZ_Constants(r);
}

uint8_t* TransformVertices(void* dst, const Matrix4x4f& matrix, uint32_t count, const void* src, uint32_t srcStride,
    const void* extraSrc, uint32_t extraStride, uint32_t extraBytes, uint32_t flags, uint32_t color)
{
    // The table kernels below take a single stride, so a separate stream that advances differently
    // must go through the generic loop.
    const bool ownExtraStride = extraSrc != nullptr && extraStride != srcStride;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    // The 20-byte source is a position plus two words, and 8 to 11 extra bytes all round down to
    // those two. A constant tangent without a constant normal is excluded because none of the
    // three kernels writes that combination.
    if ((flags & kTransformNegateConstants) && !(flags & (kTransformNormal | kTransformTangent)) && srcStride == 20 &&
        extraBytes >= 8 && extraBytes <= 11 && !ownExtraStride && (flags & kTransformConstantColor) &&
        !((flags & kTransformConstantTangent) && !(flags & kTransformConstantNormal)))
    {
        // The kernels receive no flags, so the flips have to be in the matrix; a copy keeps the
        // caller's matrix intact.
        Matrix4x4f mirrored = matrix;
        Mirror(mirrored.m_Data, flags);
        const void* end = s + size_t(count) * 20;
        if ((flags & kTransformConstantNormal) && (flags & kTransformConstantTangent))
        {
            s_TransformSpriteVertices_XYZNT_NEON(s, end, &mirrored, d, color);
            // 52 bytes per vertex: position 12, normal 12, tangent 16, colour 4, extra 8. Without
            // the tangent it is 36, and without the normal as well 24.
            return d + size_t(count) * 52;
        }
        if (flags & kTransformConstantNormal)
        {
            s_TransformSpriteVertices_XYZN_NEON(s, end, &mirrored, d, color);
            return d + size_t(count) * 36;
        }
        s_TransformSpriteVertices_XYZ_NEON(s, end, &mirrored, d, color);
        return d + size_t(count) * 24;
    }
    // The limit of 23 bytes keeps the table index between 0 and 5. No flags also means no
    // mirroring, so the matrix is passed as it is.
    if (!ownExtraStride && extraBytes <= 23 && flags == 0)
    {
        const uint32_t words = extraBytes / 4;
        const void* extra = extraSrc != nullptr ? extraSrc : s + 12;
        s_TransformVerticesStridedTable[0][words](s, s + size_t(count) * srcStride, extra, &matrix, d, int(srcStride));
        return d + size_t(count) * (12 + words * 4);
    }
    // Takes the unmirrored matrix, since the generic path applies the flips itself and a second
    // negation would cancel them.
    return TransformVerticesGeneric(dst, matrix, count, src, srcStride, extraSrc, extraStride, extraBytes, flags, color);
}
