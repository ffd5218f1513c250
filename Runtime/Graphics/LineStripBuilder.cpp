/*
 * Turns a polyline into per-point ribbon data and writes finished vertices into a byte stream.
 * Build transforms all points first, then walks them once for lengths, ratios and normals, and
 * finally derives joint offsets from the smoothed normals. The two emit functions are independent
 * of Build: they apply their own matrix and advance the caller's write pointer. Nothing is kept
 * between calls.
 */
#include "Runtime/Graphics/LineStripBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Compared with squared lengths, so segments shorter than 0.001 count as degenerate.
const float kDegenerateSqrLength = 0.000001f;
const float kMinTotalLength = 0.000001f;
const float kMinCoordinate = 0.01f;
const float kMaxSlope = 100000.0f;

// Affine only: the matrix's bottom row is ignored and w is set to 1, so no perspective divide
// takes place.
Vector4f Transform(const Matrix4x4f& m, const Vector3f& p)
{
    return Vector4f(m.Get(0, 0) * p.x + m.Get(0, 1) * p.y + m.Get(0, 2) * p.z + m.Get(0, 3),
        m.Get(1, 0) * p.x + m.Get(1, 1) * p.y + m.Get(1, 2) * p.z + m.Get(1, 3),
        m.Get(2, 0) * p.x + m.Get(2, 1) * p.y + m.Get(2, 2) * p.z + m.Get(2, 3), 1.0f);
}

Vector3f Sub3(const Vector4f& a, const Vector4f& b) { return Vector3f(a.x - b.x, a.y - b.y, a.z - b.z); }

float SqrLength(const Vector2f& v) { return v.x * v.x + v.y * v.y; }

// Zero for a zero vector instead of an infinite reciprocal.
Vector2f Normalized(const Vector2f& v)
{
    const float sqr = SqrLength(v);
    if (sqr <= 0.0f)
        return Vector2f(0.0f, 0.0f);
    const float inv = 1.0f / std::sqrt(sqr);
    return Vector2f(v.x * inv, v.y * inv);
}

// Raises the magnitude to at least 0.01 and keeps the sign: -0.002 becomes -0.01, and 0 becomes
// 0.01.
float AwayFromZero(float c) { return std::copysign(std::max(std::fabs(c), kMinCoordinate), c); }

float Clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// Slope of the line perpendicular to n, which is the ribbon edge's direction. Vertical edges are
// capped at 100000 in magnitude so that the intersection arithmetic stays finite.
float Slope(const Vector2f& n)
{
    if (n.y == 0.0f)
        return n.x > 0.0f ? -kMaxSlope : kMaxSlope;
    return std::min(std::max(-n.x / n.y, -kMaxSlope), kMaxSlope);
}

// Intersects the edge line through -a with the one through -b. For a = (0, 1) and b = (1, 0) they
// meet near (-1, -1), of length 1.41. A width ratio of 0.4 limits the length to 1.2, giving about
// (-0.85, -0.85); ratios up to 1/3 limit it to 1.
Vector2f MiterOffset(const Vector2f& a, const Vector2f& b, float widthRatio)
{
    const float t = Clamp01(widthRatio);
    const float limit = std::max(3.0f * t, 1.0f);
    const Vector2f minusA(-a.x, -a.y);
    const float sa = Slope(a), sb = Slope(b);
    Vector2f offset = minusA;
    // Parallel edges have no single intersection and would divide by zero, so they keep -a.
    if (std::fabs(sa - sb) >= 0.00001f)
    {
        const float ca = -a.y + sa * a.x;
        const float cb = -b.y + sb * b.x;
        const float x = (cb - ca) / (sa - sb);
        const float y = ca + sa * x;
        // Nearly straight joints and hairpins fall back towards -a.
        const Vector2f diff(b.x - a.x, b.y - a.y), sum(a.x + b.x, a.y + b.y);
        const float f = std::min(Clamp01(50.0f * SqrLength(diff)), Clamp01(50.0f * SqrLength(sum)));
        offset = Vector2f(minusA.x + f * (x - minusA.x), minusA.y + f * (y - minusA.y));
    }
    const float sqr = SqrLength(offset);
    if (sqr > limit * limit)
    {
        const float scale = limit / std::sqrt(sqr);
        offset = Vector2f(offset.x * scale, offset.y * scale);
    }
    return offset;
}
} // namespace

// Needs at least two points, because the first point borrows the segment to the second.
void LineStripBuilder::Build(LineStripBuilder& b, Vector4f& totalLength, const Matrix4x4f& matrix, const Vector3f* points,
    float width)
{
    const size_t n = size_t(b.count);
    float total = 0.0f;
    // All points are transformed up front because the main loop looks one point ahead.
    for (size_t i = 0; i < n; ++i)
        b.positions[i] = Transform(matrix, points[i]);
    const float inverseDoubleWidth = width != 0.0f ? 1.0f / (2.0f * width) : 0.0f;
    Vector3f lastValid(1.0f, 0.0f, 0.0f);
    for (size_t i = 0; i < n; ++i)
    {
        const size_t j = std::max<size_t>(i, 1);
        // Points backwards, from the segment's end to its start. Length and ratio are taken from
        // this real difference, before a degenerate one is replaced below.
        Vector3f d = Sub3(b.positions[j - 1], b.positions[j]);
        const float sqrL = SqrMagnitude(d);
        const float L = std::sqrt(sqrL);
        b.segmentLengths[i] = i == 0 ? 0.0f : L;
        total += b.segmentLengths[i];
        b.widthRatios[i] = std::sqrt(d.x * d.x + d.y * d.y) * inverseDoubleWidth;

        // Coinciding points give no direction, so the next segment's is used if long enough, else
        // the last usable one, which starts as the x axis.
        if (sqrL < kDegenerateSqrLength)
        {
            bool found = false;
            if (j + 1 < n)
            {
                const Vector3f next = Sub3(b.positions[j], b.positions[j + 1]);
                if (SqrMagnitude(next) >= kDegenerateSqrLength)
                {
                    d = next;
                    found = true;
                }
            }
            if (!found)
                d = lastValid;
        }
        if (SqrMagnitude(d) >= kDegenerateSqrLength)
            lastValid = d;

        const Vector4f& p = b.positions[i];
        const Vector3f q(AwayFromZero(p.x), AwayFromZero(p.y), AwayFromZero(p.z));
        // These are x and y of cross(q, d), perpendicular to the segment and to the ray from the
        // view origin. Keeping q off zero stops a point at the origin from cancelling the normal.
        b.normals[i] = Normalized(Vector2f(d.z * q.y - d.y * q.z, d.x * q.z - d.z * q.x));

        // Short segments: the two end normals move towards their mean.
        if (i > 0 && L < 2.0f * width)
        {
            const Vector2f prev = b.normals[i - 1], cur = b.normals[i];
            const Vector2f m((prev.x + cur.x) * 0.5f, (prev.y + cur.y) * 0.5f);
            // At a ratio of 0.5 or less s is 0 and both normals become the mean; at 0.75 s is 0.5
            // and each goes halfway.
            const float s = 2.0f * std::max(b.widthRatios[i] - 0.5f, 0.0f);
            const Vector2f na(m.x + (prev.x - m.x) * s, m.y + (prev.y - m.y) * s);
            const Vector2f nb(m.x + (cur.x - m.x) * s, m.y + (cur.y - m.y) * s);
            // Opposite normals can average to zero; the old normal is then kept, since a zero
            // vector has no direction.
            if (SqrLength(na) > 1e-30f)
                b.normals[i - 1] = Normalized(na);
            if (SqrLength(nb) > 1e-30f)
                b.normals[i] = Normalized(nb);
        }
    }
    // Entry i belongs to point i + 1, between the segments of the two normals. This waits for the
    // main loop because smoothing also rewrites the previous point's normal.
    if (n > 2)
        for (size_t i = 0; i + 2 < n; ++i)
            b.miterOffsets[i] = MiterOffset(b.normals[i + 1], b.normals[i + 2], b.widthRatios[i]);
    // Keeps a division by the total finite when all points coincide.
    total = std::max(total, kMinTotalLength);
    totalLength = Vector4f(total, total, total, total);
}

// The caller must have room for a whole vertex at write; memcpy puts no alignment demand on that
// address.
void EmitLineVertex(uint8_t*& write, const Matrix4x4f& matrix, const Vector3f& position, ColorRGBA32 color, float u, float v)
{
    const Vector4f p = Transform(matrix, position);
    LineVertex vertex{Vector3f(p.x, p.y, p.z), color, u, v};
    std::memcpy(write, &vertex, sizeof(vertex));
    write += sizeof(LineVertex);
}

void EmitLineVertexWithTangent(uint8_t*& write, const Matrix4x4f& matrix, const Vector3f& position, ColorRGBA32 color,
    float u, const Vector2f& direction, float v)
{
    const Vector4f p = Transform(matrix, position);
    LineVertexWithTangent vertex;
    vertex.position = Vector3f(p.x, p.y, p.z);
    // The matrix's third column, its transformed z axis, not normalized here.
    vertex.normal = Vector3f(matrix.Get(0, 2), matrix.Get(1, 2), matrix.Get(2, 2));
    // Transforms (direction.y, -direction.x, 0), the direction turned by a quarter, without
    // translation. Any scale in the matrix stays in the result.
    vertex.tangent = Vector4f(matrix.Get(0, 0) * direction.y - matrix.Get(0, 1) * direction.x,
        matrix.Get(1, 0) * direction.y - matrix.Get(1, 1) * direction.x,
        matrix.Get(2, 0) * direction.y - matrix.Get(2, 1) * direction.x, 1.0f);
    vertex.color = color;
    vertex.u = u;
    vertex.v = v;
    std::memcpy(write, &vertex, sizeof(vertex));
    write += sizeof(LineVertexWithTangent);
}
