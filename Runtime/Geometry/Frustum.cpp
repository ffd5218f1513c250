/*
 * Derives planes, corners, bounds and enclosing shapes from view and light volumes. Two clippers
 * do the main work: ClipHomogeneous cuts polygons before the perspective divide for
 * CalculateClipSpaceBounds, and ClipPolygonAgainstPlane cuts world-space faces for
 * CalculateShadowCasterHullPoints. Both callers pass polygons back and forth between two fixed
 * stack buffers, one cut at a time, and report an error when a result does not fit. The corner
 * order of kClipCorners, with far corner k + 4 behind near corner k, is relied on by the
 * sub-frustum, hull and bounding sphere code.
 */
#include "Runtime/Geometry/Frustum.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Vector4.h"

void CalculateCullingPlanes(const Matrix4x4f& m, Plane outPlanes[6])
{
    // A point is inside when -w <= x, y, z <= w in clip space. Each inequality is a plane made
    // from two rows: x >= -w becomes (r3 + r0) . p >= 0, and x <= w becomes (r3 - r0) . p >= 0.
    const Vector4f r0 = m.GetRow(0), r1 = m.GetRow(1), r2 = m.GetRow(2), r3 = m.GetRow(3);
    const Vector4f rows[6] = { r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2 };
    for (int i = 0; i < 6; ++i)
    {
        outPlanes[i] = Plane(Vector3f(rows[i].x, rows[i].y, rows[i].z), rows[i].w);
        // Scales normal and offset together, so that plane distances come out in world units.
        outPlanes[i].Normalize();
    }
}

static const float kClipCorners[8][3] = {
    { -1, -1, -1 }, { 1, -1, -1 }, { 1, 1, -1 }, { -1, 1, -1 },
    { -1, -1, 1 }, { 1, -1, 1 }, { 1, 1, 1 }, { -1, 1, 1 },
};

void CalculateFrustumCorners(const Matrix4x4f& clipToWorld, Vector3f outCorners[8])
{
    for (int k = 0; k < 8; ++k)
    {
        const Vector4f p = clipToWorld.MultiplyVector4(Vector4f(kClipCorners[k][0], kClipCorners[k][1], kClipCorners[k][2], 1.0f));
        // A w this close to 0 has no usable perspective divide, so the corner falls back to the
        // origin.
        if (std::fabs(p.w) <= 1e-7f)
            outCorners[k] = Vector3f(0.0f, 0.0f, 0.0f);
        else
            outCorners[k] = Vector3f(p.x / p.w, p.y / p.w, p.z / p.w);
    }
}

void CalculateSubFrustumCorners(const Vector3f corners[8], float a, float b, Vector3f out[8])
{
    for (int k = 0; k < 4; ++k)
    {
        // Copied before writing, so out may be the same array as corners. The fractions run
        // linearly along each side edge: with near depth 1 and far depth 11, a = 0.5 lands at
        // depth 6.
        const Vector3f nearCorner = corners[k], farCorner = corners[k + 4];
        out[k] = farCorner * a + nearCorner * (1.0f - a);
        out[k + 4] = farCorner * b + nearCorner * (1.0f - b);
    }
}

namespace
{
// Clips each polygon of src against value(v) >= 0 into dst; false when dst overflows.
template<class Value>
bool ClipHomogeneous(const Vector4f* src, const int* srcCounts, int polygonCount, Vector4f* dst, int* dstCounts, Value value)
{
    int read = 0, write = 0;
    for (int j = 0; j < polygonCount; ++j)
    {
        const int n = srcCounts[j];
        int outCount = 0;
        for (int i = 0; i < n; ++i)
        {
            const Vector4f& v0 = src[read + i];
            const Vector4f& v1 = src[read + (i + 1) % n];
            const float d0 = value(v0), d1 = value(v1);
            // A vertex exactly on the boundary is kept here, and the strict sign test below then
            // adds no second copy of it.
            if (d0 >= 0.0f)
            {
                if (write >= kClipSpaceBoundsMaxVertices)
                    return false;
                dst[write++] = v0;
                ++outCount;
            }
            if (d0 * d1 < 0.0f)
            {
                if (write >= kClipSpaceBoundsMaxVertices)
                    return false;
                // Fraction of the edge at which value reaches 0: d0 = 1 and d1 = -3 give t = 0.25.
                // Interpolating all four components is exact here because no divide by w has
                // happened yet.
                const float t = d0 / (d0 - d1);
                dst[write++] = v0 + (v1 - v0) * t;
                ++outCount;
            }
        }
        // A polygon clipped away entirely stays in the list with count 0, so polygonCount holds
        // for the next stage.
        dstCounts[j] = outCount;
        read += n;
    }
    return true;
}
}

bool CalculateClipSpaceBounds(const Vector3f* points, const uint8_t* counts, int polygonCount, const Matrix4x4f& m, MinMaxAABB& out)
{
    // The sum stops at the polygon limit; a larger polygonCount is refused by the fits test before
    // the buffers are filled.
    int total = 0;
    for (int j = 0; j < polygonCount && j < kClipSpaceBoundsMaxPolygons; ++j)
        total += counts[j];

    Vector4f bufferA[kClipSpaceBoundsMaxVertices];
    Vector4f bufferB[kClipSpaceBoundsMaxVertices];
    int countsA[kClipSpaceBoundsMaxPolygons];
    int countsB[kClipSpaceBoundsMaxPolygons];
    bool fits = polygonCount >= 0 && polygonCount <= kClipSpaceBoundsMaxPolygons && total <= kClipSpaceBoundsMaxVertices;
    if (fits)
    {
        for (int i = 0; i < total; ++i)
            bufferA[i] = m.MultiplyVector4(Vector4f(points[i].x, points[i].y, points[i].z, 1.0f));
        for (int j = 0; j < polygonCount; ++j)
            countsA[j] = counts[j];
        // Parts with negative w must go before the divide, which would mirror them to the wrong
        // side of the screen. The second cut removes what lies in front of the near plane. Going
        // from A to B and back leaves the result in bufferA and countsA.
        fits = ClipHomogeneous(bufferA, countsA, polygonCount, bufferB, countsB, [](const Vector4f& v) { return v.w; }) &&
            ClipHomogeneous(bufferB, countsB, polygonCount, bufferA, countsA, [](const Vector4f& v) { return v.z + v.w; });
    }
    if (!fits)
    {
        // Too large for the scratch memory: answer the whole view volume, which never culls wrongly.
        ErrorString("CalculateClipSpaceBounds: the volume has more than 8 polygons or 64 vertices.");
        out = MinMaxAABB(Vector3f(-1.0f, -1.0f, -1.0f), Vector3f(1.0f, 1.0f, 1.0f));
        return false;
    }

    MinMaxAABB bounds;
    int read = 0;
    for (int j = 0; j < polygonCount; ++j)
    {
        for (int i = 0; i < countsA[j]; ++i)
        {
            const Vector4f& v = bufferA[read + i];
            bounds.Encapsulate(Vector3f(v.x / v.w, v.y / v.w, v.z / v.w));
        }
        read += countsA[j];
    }
    // A volume wholly beyond one side gives the empty box with result true. The same happens when
    // clipping left no vertices, since the untouched bounds have min +infinity. Callers must
    // therefore check the box as well as the result.
    for (int i = 0; i < 3; ++i)
    {
        if (bounds.m_Min[i] > 1.0f || bounds.m_Max[i] < -1.0f)
        {
            out = MinMaxAABB();
            return true;
        }
    }
    // The sides and the far plane were not clipped against, so the bounds are cut to the view
    // volume here.
    for (int i = 0; i < 3; ++i)
    {
        bounds.m_Min[i] = std::max(bounds.m_Min[i], -1.0f);
        bounds.m_Max[i] = std::min(bounds.m_Max[i], 1.0f);
    }
    out = bounds;
    return true;
}

// Walks the edges a to b, emitting the crossing point and then b if it is inside. A square from -1
// to 1 cut at x >= 0 keeps 2 corners and gains 2 crossings: outCount 4 and 2 new cap points. False
// means that nothing is left as well as that the result was refused.
bool ClipPolygonAgainstPlane(int vertexCount, const Vector3f* vertices, const Plane& plane, uint8_t& outCount,
    Vector3f* outVertices, uint8_t& capCount, Vector3f* capPoints)
{
    outCount = 0;
    if (vertexCount < 3)
        return false;
    int written = 0;
    for (int i = 0; i < vertexCount; ++i)
    {
        const Vector3f& a = vertices[i];
        const Vector3f& b = vertices[(i + 1) % vertexCount];
        const bool aOut = plane.GetDistanceToPoint(a) < 0.0f;
        const bool bOut = plane.GetDistanceToPoint(b) < 0.0f;
        Vector3f hit;
        // Crossing points go to both lists. capCount is not reset here, so one cap can be gathered
        // over several faces; the caller sets it to 0 before each plane.
        const bool crossing = aOut != bOut && IntersectSegmentPlane(a, b, plane, hit);
        const int adds = (crossing ? 1 : 0) + (bOut ? 0 : 1);
        if (written + adds > kClipPolygonMaxVertices || (crossing && capCount == 255))
        {
            ErrorString("ClipPolygonAgainstPlane: the clipped polygon does not fit its 8-bit vertex count.");
            outCount = 0;
            return false;
        }
        if (crossing)
        {
            outVertices[written++] = hit;
            capPoints[capCount++] = hit;
        }
        if (!bOut)
            outVertices[written++] = b;
    }
    outCount = static_cast<uint8_t>(written);
    return written != 0;
}

namespace
{
enum { kHullMaxFaces = 16, kHullMaxVertices = 256 };

// Faces packed one after another: a face begins at the sum of the counts before it, so readers
// must walk them in order.
struct HullFaces
{
    int faceCount;
    int vertexCount;
    uint8_t counts[kHullMaxFaces];
    Vector3f vertices[kHullMaxVertices];
};

// Slab test of the ray r + d * t, t in [0, 1e30], against the box; axes z, y, x.
bool RayLeavesBox(const Vector3f& r, const Vector3f& d, const MinMaxAABB& box, float& tExit)
{
    float tmin = 0.0f, tmax = 1e30f;
    for (int axis = 2; axis >= 0; --axis)
    {
        // A ray parallel to this slab never crosses its faces, so it either starts between them or
        // misses the box.
        if (std::fabs(d[axis]) <= 1e-10f)
        {
            if (r[axis] < box.m_Min[axis] || r[axis] > box.m_Max[axis])
                return false;
            continue;
        }
        float t0 = (box.m_Min[axis] - r[axis]) / d[axis];
        float t1 = (box.m_Max[axis] - r[axis]) / d[axis];
        // A negative direction component meets the max face first. For a slab 0 to 10, r = 4 and d
        // = -1, the pair 4, -6 is swapped and tmax becomes 4.
        if (t0 > t1)
            std::swap(t0, t1);
        tmin = std::max(tmin, t0);
        tmax = std::min(tmax, t1);
        if (tmin > tmax)
            return false;
    }
    tExit = tmax;
    return true;
}
}

// Clips the six frustum faces against the six box planes in turn, closing each cut with a cap
// face, then extends every remaining vertex towards the light. Points are appended only after all
// clipping succeeded, so an error leaves outPoints unchanged. Vertices shared by faces are
// repeated: a frustum inside the box yields 24 vertices for its 8 corners.
void CalculateShadowCasterHullPoints(const Vector3f p[8], const Vector3f& direction, const MinMaxAABB& box, dynamic_array<Vector3f>& outPoints)
{
    static const int kFaces[6][4] = { { 0, 1, 2, 3 }, { 7, 6, 5, 4 }, { 0, 3, 7, 4 }, { 1, 5, 6, 2 }, { 4, 5, 1, 0 }, { 6, 7, 3, 2 } };
    HullFaces buffers[2];
    HullFaces* src = &buffers[0];
    HullFaces* dst = &buffers[1];
    src->faceCount = 6;
    src->vertexCount = 24;
    for (int f = 0; f < 6; ++f)
    {
        src->counts[f] = 4;
        for (int k = 0; k < 4; ++k)
            src->vertices[f * 4 + k] = p[kFaces[f][k]];
    }

    // Normals point into the box, so a negative distance means outside.
    const Plane planes[6] = {
        Plane(Vector3f(0, 1, 0), -box.m_Min.y), Plane(Vector3f(0, -1, 0), box.m_Max.y),
        Plane(Vector3f(1, 0, 0), -box.m_Min.x), Plane(Vector3f(-1, 0, 0), box.m_Max.x),
        Plane(Vector3f(0, 0, 1), -box.m_Min.z), Plane(Vector3f(0, 0, -1), box.m_Max.z),
    };
    Vector3f caps[kClipPolygonMaxVertices];
    Vector3f clipped[kClipPolygonMaxVertices + 1];
    for (int i = 0; i < 6; ++i)
    {
        dst->faceCount = 0;
        dst->vertexCount = 0;
        uint8_t capCount = 0;
        int read = 0;
        for (int f = 0; f < src->faceCount; ++f)
        {
            uint8_t count = 0;
            const bool kept = ClipPolygonAgainstPlane(src->counts[f], src->vertices + read, planes[i], count, clipped, capCount, caps);
            // Advanced before the skip below, or the next face would be read from the wrong start.
            read += src->counts[f];
            if (!kept)
                continue;
            if (dst->faceCount >= kHullMaxFaces || dst->vertexCount + count > kHullMaxVertices)
            {
                ErrorString("CalculateShadowCasterHullPoints: the clipped frustum does not fit the scratch memory.");
                return;
            }
            std::copy(clipped, clipped + count, dst->vertices + dst->vertexCount);
            dst->counts[dst->faceCount++] = count;
            dst->vertexCount += count;
        }
        // The cap closes the hole left by the cut, so that later planes can also cut across it.
        // The sixth plane has no successor, and its cap points are already vertices of the clipped
        // faces. Six faces plus five caps make at most 11.
        if (i <= 4 && capCount > 0)
        {
            if (dst->faceCount >= kHullMaxFaces || dst->vertexCount + capCount > kHullMaxVertices)
            {
                ErrorString("CalculateShadowCasterHullPoints: the clipped frustum does not fit the scratch memory.");
                return;
            }
            std::copy(caps, caps + capCount, dst->vertices + dst->vertexCount);
            dst->counts[dst->faceCount++] = capCount;
            dst->vertexCount += capCount;
        }
        std::swap(src, dst);
    }

    if (src->faceCount == 0)
        return;
    // Each vertex adds itself and at most one exit point.
    const size_t needed = outPoints.size() + 2 * static_cast<size_t>(src->vertexCount);
    if (outPoints.capacity() < needed)
        outPoints.reserve(needed, true);
    const Vector3f back = -direction;
    for (int k = 0; k < src->vertexCount; ++k)
    {
        const Vector3f& r = src->vertices[k];
        outPoints.push_back(r);
        float tExit;
        if (RayLeavesBox(r, back, box, tExit))
            outPoints.push_back(r - direction * tExit);
    }
}

static bool InsideSphere(const Vector3f& p, const Vector3f& c, float sqrRadius)
{
    return SqrMagnitude(p - c) <= sqrRadius;
}

void CalculateFrustumBoundingSphere(const Vector3f corners[8], Vector3f& outCenter, float& outRadius)
{
    // Two left near corners and the two ends of a far-face diagonal. In a symmetric frustum a
    // sphere through these four is centred on the view axis and so passes through the other
    // corners too.
    const Vector3f q[4] = { corners[0], corners[3], corners[5], corners[7] };
    Vector3f c = (q[2] + q[3]) * 0.5f;
    // A quarter of the squared diagonal is the squared radius: length 10 gives 25, radius 5.
    float r2 = SqrMagnitude(q[2] - q[3]) * 0.25f;
    if (InsideSphere(q[0], c, r2) && InsideSphere(q[1], c, r2))
    {
        outCenter = c;
        outRadius = std::sqrt(r2);
        return;
    }
    c = (q[0] + q[1]) * 0.5f;
    r2 = SqrMagnitude(q[0] - q[1]) * 0.25f;
    if (InsideSphere(q[2], c, r2) && InsideSphere(q[3], c, r2))
    {
        outCenter = c;
        outRadius = std::sqrt(r2);
        return;
    }
    // Neither pair spans a sphere holding the other two. The result can be ignored because the
    // coplanar case fills both outputs as well.
    CalculateSphereFrom4Points(q, outCenter, outRadius);
}

// Solves |p|^2 = 2 c . p + k, with k = r^2 - |c|^2, for the four points by Cramer's rule: each
// unknown is a determinant with the squared lengths S put in its column, divided by a.
bool CalculateSphereFrom4Points(const Vector3f p[4], Vector3f& outCenter, float& outRadius)
{
    float s[4];
    for (int i = 0; i < 4; ++i)
        s[i] = SqrMagnitude(p[i]);
    // Rows are the points; columns as named.
    auto det = [&](int c0, int c1, int c2, int c3) {
        auto column = [&](int c, int row) -> float {
            switch (c)
            {
                case 0: return p[row].x;
                case 1: return p[row].y;
                case 2: return p[row].z;
                case 3: return 1.0f;
                default: return s[row];
            }
        };
        Matrix4x4f m;
        for (int row = 0; row < 4; ++row)
        {
            m.Get(row, 0) = column(c0, row);
            m.Get(row, 1) = column(c1, row);
            m.Get(row, 2) = column(c2, row);
            m.Get(row, 3) = column(c3, row);
        }
        return m.GetDeterminant();
    };
    const int X = 0, Y = 1, Z = 2, ONE = 3, S = 4;
    const float a = det(X, Y, Z, ONE);
    // Tested exactly, to keep the divisions by a below from dividing by zero.
    if (a == 0.0f)
    {
        // Coplanar: no sphere passes through all four; bound them instead.
        Vector3f c = (p[0] + p[1] + p[2] + p[3]) * 0.25f;
        float r2 = 0.0f;
        for (int i = 0; i < 4; ++i)
            r2 = std::max(r2, SqrMagnitude(p[i] - c));
        outCenter = c;
        outRadius = std::sqrt(r2);
        return false;
    }
    const float dx = det(S, Y, Z, ONE);
    const float dy = det(X, S, Z, ONE);
    const float dz = det(X, Y, S, ONE);
    // S stands first rather than last, which flips the sign, so c / a equals -k and is subtracted
    // in the radius. For (1,0,0), (-1,0,0), (0,1,0) and (0,0,1), S is all ones, the centre is 0, c
    // / a is -1 and the radius is 1.
    const float c = det(S, X, Y, Z);
    const double scale = 0.5 / static_cast<double>(a);
    outCenter = Vector3f(static_cast<float>(dx * scale), static_cast<float>(dy * scale), static_cast<float>(dz * scale));
    outRadius = std::sqrt(SqrMagnitude(outCenter) - c / a);
    return true;
}

void CalculateSpotLightPyramid(const Matrix4x4f& m, Vector3f outPoints[5], float length, float lengthToHalfWidth)
{
    const Vector3f apex = m.GetPosition();
    const Vector3f c0 = m.GetAxisX(), c1 = m.GetAxisY(), c2 = m.GetAxisZ();
    // Half width of the base: length 10 with ratio 2 gives 5. The ratio must not be 0.
    const float s = length / lengthToHalfWidth;
    // Paired signs take the base corners around the square, so neighbours in the output share an
    // edge.
    const float u[4] = { -s, s, s, -s };
    const float v[4] = { -s, -s, s, s };
    outPoints[0] = apex;
    for (int i = 0; i < 4; ++i)
        outPoints[i + 1] = apex + c2 * length + c0 * u[i] + c1 * v[i];
}
