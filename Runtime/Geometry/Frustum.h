#pragma once
// View-volume geometry: culling planes and corners of a frustum, sub-frusta, the
// screen bounds of a convex volume, bounding spheres, spot light pyramids and the
// point set bounding a directional light's shadow casters.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

enum FrustumPlanes
{
    kPlaneFrustumLeft = 0,
    kPlaneFrustumRight,
    kPlaneFrustumBottom,
    kPlaneFrustumTop,
    kPlaneFrustumNear,
    kPlaneFrustumFar,
    kPlaneFrustumNum,
};

// Planes of a view-projection matrix, normals pointing inward, in the order
// left, right, bottom, top, near, far.
void CalculateCullingPlanes(const Matrix4x4f& viewProjection, Plane outPlanes[6]);

// Corners in clip-space order (-1,-1,-1), (1,-1,-1), (1,1,-1), (-1,1,-1), then the
// same at z = 1; corner k + 4 is the far counterpart of corner k.
void CalculateFrustumCorners(const Matrix4x4f& clipToWorld, Vector3f outCorners[8]);
// The slice between near fraction a and far fraction b.
void CalculateSubFrustumCorners(const Vector3f corners[8], float nearFraction, float farFraction, Vector3f outCorners[8]);

// Limits of the fixed scratch memory of the clipping helpers.
enum
{
    kClipSpaceBoundsMaxPolygons = 8,
    kClipSpaceBoundsMaxVertices = 64,
    kClipPolygonMaxVertices = 255,
};

// Normalised-device-coordinate bounds of a convex volume given as polygons
// (points packed, counts[j] points for polygon j). The volume may use at most 8
// polygons and 64 vertices, also after each clipping stage; beyond that an error
// is logged, out becomes the whole view volume and the result is false.
bool CalculateClipSpaceBounds(const Vector3f* points, const uint8_t* counts, int polygonCount, const Matrix4x4f& m, MinMaxAABB& out);

// One Sutherland-Hodgman step. Output and cap counts are 8-bit: a result that does
// not fit (more than 255 vertices or cap points) is refused with an error, outCount 0.
// outVertices must hold vertexCount + 1 points.
bool ClipPolygonAgainstPlane(int vertexCount, const Vector3f* vertices, const Plane& plane, uint8_t& outCount,
    Vector3f* outVertices, uint8_t& capCount, Vector3f* capPoints);

// Appends the vertices of the part of the frustum inside the scene box, each
// followed by the point where the ray from it against direction leaves the box.
void CalculateShadowCasterHullPoints(const Vector3f corners[8], const Vector3f& direction, const MinMaxAABB& sceneBounds,
    dynamic_array<Vector3f>& outPoints);

void CalculateFrustumBoundingSphere(const Vector3f corners[8], Vector3f& outCenter, float& outRadius);
// The sphere through four points. Coplanar points have no such sphere: false, and
// the smallest sphere around their centroid that holds all four.
bool CalculateSphereFrom4Points(const Vector3f points[4], Vector3f& outCenter, float& outRadius);

// Apex, then the four base corners at length along the light's z axis, half width length / k.
void CalculateSpotLightPyramid(const Matrix4x4f& lightMatrix, Vector3f outPoints[5], float length, float lengthToHalfWidth);
