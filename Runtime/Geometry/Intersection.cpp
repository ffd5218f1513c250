/*
 * Answers overlap and hit queries between boxes, spheres, planes, rays, segments and triangles,
 * using nothing but the arguments. Plane culling comes in two forms: a scalar loop over Plane
 * structs, and SSE loops over blocks of four planes that PrepareOptimizedPlanes must have filled
 * first. Both stop at the first plane that has the volume wholly behind it, so a volume that is
 * outside the planes yet behind no single one of them still passes.
 */
#include "Runtime/Geometry/Intersection.h"

#include <algorithm>
#include <cmath>
#include <xmmintrin.h>

bool IntersectAABBSphere(const AABB& box, const Sphere& sphere)
{
    return sphere.m_Radius * sphere.m_Radius > SqrDistancePointAABB(sphere.m_Center, box);
}

bool IntersectTransformedAABBSphere(const AABB& localBox, const Matrix4x4f& m, int transformKind, const Sphere& sphere)
{
    const Vector3f c0 = m.GetAxisX(), c1 = m.GetAxisY(), c2 = m.GetAxisZ();
    const float radius = sphere.m_Radius;
    // Bit 1 decides alone, so 3 also takes the general path. This branch measures only c0 and
    // relies on perpendicular axes of one length.
    if ((transformKind & 2) == 0)
    {
        // Rigid or uniformly scaled: take the sphere into the box's space.
        const float s = transformKind != 0 ? 1.0f / Magnitude(c0) : 1.0f;
        const Vector3f v = sphere.m_Center - m.GetPosition();
        // Dividing by the squared axis length turns the dot products into local coordinates. With
        // c0 = (2, 0, 0) and v = (4, 0, 0) the dot is 8, s * s is 0.25 and local.x is 2; a radius
        // of 3 becomes 1.5.
        const Vector3f local(s * s * Dot(v, c0), s * s * Dot(v, c1), s * s * Dot(v, c2));
        const float r = s * radius;
        return r * r > SqrDistancePointAABB(local, localBox);
    }

    const Vector3f w = m.MultiplyPoint3(localBox.m_Center);
    const Vector3f d = sphere.m_Center - w;
    if (SqrMagnitude(d) < radius * radius)
        return true;

    const Vector3f columns[3] = { c0, c1, c2 };
    float lengths[3];
    Vector3f axes[3];
    for (int i = 0; i < 3; ++i)
    {
        lengths[i] = Magnitude(columns[i]);
        // A collapsed column gives a zero axis instead of a division by zero; its out term then
        // stays 0.
        axes[i] = lengths[i] > 0.0f ? columns[i] / lengths[i] : Vector3f(0.0f, 0.0f, 0.0f);
    }
    const float skew = std::max(std::max(std::fabs(Dot(axes[0], axes[1])), std::fabs(Dot(axes[1], axes[2]))),
        std::fabs(Dot(axes[2], axes[0])));

    Vector3f normals[3];
    float half[3];
    const bool skewed = skew > 1e-4f;
    if (skewed)
    {
        // Face normals of a sheared box are the rows of the inverse basis.
        Matrix4x4f basis;
        basis.SetBasis(axes[0], axes[1], axes[2]);
        Matrix4x4f inverse;
        basis.InvertAffine(inverse); // all zero on failure: every normal (0, 0, 0)
        for (int j = 0; j < 3; ++j)
        {
            const Vector3f row(inverse.Get(j, 0), inverse.Get(j, 1), inverse.Get(j, 2));
            const float len = Magnitude(row);
            normals[j] = len > 1e-5f ? row / len : Vector3f(0.0f, 0.0f, 0.0f);
            // The other two columns are perpendicular to this normal, so column j alone sets the
            // half width along it. After a failed inversion each out is 0, and a positive radius
            // counts as a hit.
            half[j] = localBox.m_Extent[j] * Dot(columns[j], normals[j]);
        }
    }
    else
    {
        for (int j = 0; j < 3; ++j)
        {
            normals[j] = axes[j];
            half[j] = localBox.m_Extent[j] * lengths[j];
        }
    }

    float out[3];
    for (int j = 0; j < 3; ++j)
        out[j] = std::max(std::fabs(Dot(d, normals[j])) - std::fabs(half[j]), 0.0f);
    // Sheared face normals aren't perpendicular, so their distances can't be combined by squares.
    // The largest is a lower bound of the true distance, which may accept a near miss. For out =
    // (3, 4, 0) and radius 4.5 this accepts, while the line below compares 25 with 20.25 and
    // rejects.
    if (skewed)
        return std::max(std::max(out[0], out[1]), out[2]) < radius;
    return out[0] * out[0] + out[1] * out[1] + out[2] * out[2] < radius * radius;
}

// d is the signed distance of the corner farthest along the normal. Normal (1, 0, 0), distance 0
// and centre x -2 give -1 for extent 1, behind, and 1 for extent 3, not behind. A corner exactly
// on the plane isn't behind.
static inline bool BoxBehindPlane(const AABB& box, const Plane& p)
{
    const Vector3f& n = p.normal;
    const float d = p.distance + Dot(n, box.m_Center) +
        std::fabs(n.x) * box.m_Extent.x + std::fabs(n.y) * box.m_Extent.y + std::fabs(n.z) * box.m_Extent.z;
    return d < 0.0f;
}

bool IntersectAABBPlaneBounds(const AABB& box, const Plane* planes, int count)
{
    for (int i = 0; i < count; ++i)
        if (BoxBehindPlane(box, planes[i]))
            return false;
    return true;
}

bool IntersectAABBFrustumFull(const AABB& box, const Plane planes[6])
{
    return IntersectAABBPlaneBounds(box, planes, 6);
}

bool IntersectAABBFrustumMasked(const AABB& box, const Plane* planes, uint32_t mask)
{
    // Shifting the mask ends the loop after the highest set bit: mask 5 reads planes 0 and 2 and
    // nothing further, mask 0 returns true.
    for (int i = 0; i < 32 && mask != 0; ++i, mask >>= 1)
        if ((mask & 1) && BoxBehindPlane(box, planes[i]))
            return false;
    return true;
}

int PrepareOptimizedPlanes(const Plane* planes, int count, float* block)
{
    if (count <= 0)
        return 0;
    const int padded = (count + 3) & ~3;
    for (int i = 0; i < padded; ++i)
    {
        // Six planes pad to 8, and plane 5 fills lanes 1 to 3 of the second group. Repeating a
        // plane can't change a test that all planes must pass, so the SSE loops need no partial
        // group.
        const Plane& p = planes[std::min(i, count - 1)];
        float* group = block + (i / 4) * kOptimizedPlaneGroupFloats;
        const int lane = i & 3;
        group[lane] = p.normal.x;
        group[4 + lane] = p.normal.y;
        group[8 + lane] = p.normal.z;
        group[12 + lane] = p.distance;
    }
    return padded;
}

bool IntersectAABBOptimizedPlanes(const AABB& box, const float* block, int count)
{
    // -0.0f has only the sign bit set, so andnot with it yields the absolute value.
    const __m128 signMask = _mm_set1_ps(-0.0f);
    const __m128 cx = _mm_set1_ps(box.m_Center.x), cy = _mm_set1_ps(box.m_Center.y), cz = _mm_set1_ps(box.m_Center.z);
    const __m128 ex = _mm_set1_ps(box.m_Extent.x), ey = _mm_set1_ps(box.m_Extent.y), ez = _mm_set1_ps(box.m_Extent.z);
    const __m128 zero = _mm_setzero_ps();
    // Counts 6 and 8 both run two groups, so either the plane count or the padded one works.
    for (int i = 0; i < count; i += 4, block += kOptimizedPlaneGroupFloats)
    {
        const __m128 nx = _mm_loadu_ps(block), ny = _mm_loadu_ps(block + 4), nz = _mm_loadu_ps(block + 8);
        const __m128 dist = _mm_loadu_ps(block + 12);
        __m128 d = _mm_add_ps(dist, _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, cx), _mm_mul_ps(ny, cy)), _mm_mul_ps(nz, cz)));
        const __m128 r = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_andnot_ps(signMask, nx), ex), _mm_mul_ps(_mm_andnot_ps(signMask, ny), ey)),
            _mm_mul_ps(_mm_andnot_ps(signMask, nz), ez));
        d = _mm_add_ps(d, r);
        if (_mm_movemask_ps(_mm_cmplt_ps(d, zero)) != 0)
            return false;
    }
    return true;
}

bool IntersectSphereOptimizedPlanes(const Sphere& sphere, const float* block, int count)
{
    const __m128 cx = _mm_set1_ps(sphere.m_Center.x), cy = _mm_set1_ps(sphere.m_Center.y), cz = _mm_set1_ps(sphere.m_Center.z);
    // The sphere is out when its centre lies more than the radius behind a plane. Unlike the box
    // test, where both parts scale with the normal, this needs unit normals.
    const __m128 negRadius = _mm_set1_ps(-sphere.m_Radius);
    for (int i = 0; i < count; i += 4, block += kOptimizedPlaneGroupFloats)
    {
        const __m128 nx = _mm_loadu_ps(block), ny = _mm_loadu_ps(block + 4), nz = _mm_loadu_ps(block + 8);
        const __m128 dist = _mm_loadu_ps(block + 12);
        const __m128 d = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, cx), _mm_mul_ps(ny, cy)), _mm_mul_ps(nz, cz)), dist);
        if (_mm_movemask_ps(_mm_cmplt_ps(d, negRadius)) != 0)
            return false;
    }
    return true;
}

float CalculateSmallestDepthBehindPlanes(const Vector3f& point, const Plane* planes, int count)
{
    bool behind = false;
    float largest = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const float e = planes[i].GetDistanceToPoint(point);
        // The flag is needed because largest starts at 0, above any negative e. Distances -5, -2
        // and 3 give 2.
        if (e < 0.0f && (!behind || e > largest))
        {
            largest = e;
            behind = true;
        }
    }
    return behind ? -largest : 0.0f;
}

bool IntersectRayPlane(const Ray& ray, const Plane& plane, float& t)
{
    const float denominator = Dot(ray.m_Direction, plane.normal);
    if (std::fabs(denominator) <= 1e-6f)
        return false;
    // Solves normal . (origin + t * direction) + distance = 0. From height 5 with direction (0,
    // -2, 0) onto the plane y = 0, t is -5 / -2 = 2.5.
    t = (-Dot(plane.normal, ray.m_Origin) - plane.distance) / denominator;
    return t > 0.0f;
}

bool IntersectRayPlaneFrontFacing(const Ray& ray, const Plane& plane, float& t)
{
    const float denominator = Dot(ray.m_Direction, plane.normal);
    if (denominator > 0.0f || std::fabs(denominator) <= 1e-6f)
        return false;
    t = (-Dot(plane.normal, ray.m_Origin) - plane.distance) / denominator;
    return t > 0.0f;
}

float RaycastPlanes(const Ray& ray, const Plane* planes, int count, int& outIndex)
{
    float best = -1.0f;
    outIndex = -1;
    for (int i = 0; i < count; ++i)
    {
        float t;
        if (IntersectRayPlaneFrontFacing(ray, planes[i], t) && (outIndex < 0 || t < best))
        {
            best = t;
            outIndex = i;
        }
    }
    return best;
}

bool IntersectSegmentPlane(const Vector3f& a, const Vector3f& b, const Plane& plane, Vector3f& outPoint)
{
    const Vector3f ab = b - a;
    const float h = Dot(plane.normal, ab);
    if (std::fabs(h) <= 1e-6f)
        return false;
    const float t = (-Dot(plane.normal, a) - plane.distance) / h;
    if (!(t >= 0.0f && t <= 1.0f))
        return false;
    outPoint = a + ab * t;
    return true;
}

bool IntersectSegmentLine2D(const Vector2f& a0, const Vector2f& a1, const Vector2f& b0, const Vector2f& b1, Vector2f& outPoint)
{
    const Vector2f r = a1 - a0;
    const Vector2f s = b1 - b0;
    const float denominator = s.y * r.x - s.x * r.y;
    if (std::fabs(denominator) <= 1e-6f)
        return false;
    const float t = ((b0.x - a0.x) * s.y - s.x * (b0.y - a0.y)) / denominator;
    // The slack accepts a segment that ends on the line but lands just outside through rounding;
    // outPoint may then lie slightly beyond the end.
    if (!(t >= -1e-5f && t <= 1.0f + 1e-5f))
        return false;
    outPoint = a0 + r * t;
    return true;
}

// u and v are the barycentric weights of b and c. Dividing by det before the range checks cancels
// its sign, which is what lets both windings hit. outT is written only on a hit.
bool IntersectRayTriangle(const Ray& ray, const Vector3f& a, const Vector3f& b, const Vector3f& c, float& outT)
{
    const Vector3f e1 = b - a, e2 = c - a;
    const Vector3f p = Cross(ray.m_Direction, e2);
    const float det = Dot(e1, p);
    if (std::fabs(det) < 1e-6f)
        return false;
    const Vector3f s = ray.m_Origin - a;
    const float u = Dot(s, p) / det;
    if (u < 0.0f || u > 1.0f)
        return false;
    const Vector3f q = Cross(s, e1);
    const float v = Dot(ray.m_Direction, q) / det;
    if (v < 0.0f || u + v > 1.0f)
        return false;
    const float t = Dot(e2, q) / det;
    if (t < 0.0f)
        return false;
    outT = t;
    return true;
}

bool IntersectRayTriangle(const Ray& ray, const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    float t;
    return IntersectRayTriangle(ray, a, b, c, t);
}

float TriangleArea3D(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    return 0.5f * Magnitude(Cross(b - a, c - a));
}

bool IsCapsuleInsideSphere(const Capsule& capsule, const Sphere& sphere)
{
    const float R2 = sphere.m_Radius * sphere.m_Radius;
    const float r2 = capsule.m_Radius * capsule.m_Radius;
    return R2 > r2 + SqrMagnitude(sphere.m_Center - capsule.m_Start) && R2 > r2 + SqrMagnitude(sphere.m_Center - capsule.m_End);
}
