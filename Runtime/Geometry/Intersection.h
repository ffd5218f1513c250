#pragma once
// Intersection tests over bounding volumes, planes, rays, segments and triangles.
// Pure functions: no allocation, no locks, no state; any thread may call them.
#include <cstdint>

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Geometry/Sphere.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"

// radius^2 > squared distance from the centre to the box: a sphere that only touches does not intersect.
bool IntersectAABBSphere(const AABB& box, const Sphere& sphere);
// Box in its local space, M its local-to-world matrix, sphere in world space.
// transformKind: 0 no scale, bit 1 set non-uniform scale, other non-zero uniform scale.
bool IntersectTransformedAABBSphere(const AABB& localBox, const Matrix4x4f& m, int transformKind, const Sphere& sphere);

// False as soon as the box lies wholly behind one plane; true for count <= 0.
bool IntersectAABBPlaneBounds(const AABB& box, const Plane* planes, int count);
bool IntersectAABBFrustumFull(const AABB& box, const Plane planes[6]);
// Tests plane i only where bit i of the mask is set.
bool IntersectAABBFrustumMasked(const AABB& box, const Plane* planes, uint32_t mask);

// Planes regrouped four at a time: per group the x of the four normals, their y,
// their z, their distances (16 floats). The last group repeats the last plane.
enum { kOptimizedPlaneGroupFloats = 16 };
inline int GetOptimizedPlaneBlockFloats(int planeCount) { return planeCount <= 0 ? 0 : (planeCount + 3) / 4 * kOptimizedPlaneGroupFloats; }
// Fills block (GetOptimizedPlaneBlockFloats(count) floats) and returns count rounded up to 4.
int PrepareOptimizedPlanes(const Plane* planes, int count, float* block);
bool IntersectAABBOptimizedPlanes(const AABB& box, const float* block, int count);
bool IntersectSphereOptimizedPlanes(const Sphere& sphere, const float* block, int count);

// -e for the plane the point is least behind (largest negative signed distance e); 0 when in front of all.
float CalculateSmallestDepthBehindPlanes(const Vector3f& point, const Plane* planes, int count);

// Writes t and returns t > 0; false without writing when parallel.
bool IntersectRayPlane(const Ray& ray, const Plane& plane, float& t);
// Also false when the ray leaves through the back of the plane.
bool IntersectRayPlaneFrontFacing(const Ray& ray, const Plane& plane, float& t);
// Smallest front-facing hit t > 0 and its plane (first wins a tie); -1 and index -1 when none.
float RaycastPlanes(const Ray& ray, const Plane* planes, int count, int& outIndex);
bool IntersectSegmentPlane(const Vector3f& a, const Vector3f& b, const Plane& plane, Vector3f& outPoint);
// Segment a0-a1 against the infinite line through b0-b1.
bool IntersectSegmentLine2D(const Vector2f& a0, const Vector2f& a1, const Vector2f& b0, const Vector2f& b1, Vector2f& outPoint);
// Both windings hit; edges, vertices and t = 0 count.
bool IntersectRayTriangle(const Ray& ray, const Vector3f& a, const Vector3f& b, const Vector3f& c, float& t);
bool IntersectRayTriangle(const Ray& ray, const Vector3f& a, const Vector3f& b, const Vector3f& c);
float TriangleArea3D(const Vector3f& a, const Vector3f& b, const Vector3f& c);
bool IsCapsuleInsideSphere(const Capsule& capsule, const Sphere& sphere);
