#pragma once
// What a culling pass knows about its camera for lights and shadows: view
// direction and planes, clip matrices per eye, shadow distance and the shadow
// culling volume (a sphere, or the far plane of the shadow planes).
#include <cstdint>

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

enum { kShadowPlaneCount = 6, kShadowPlaneFar = 5 };

struct ShadowCullData
{
    Vector3f viewDir = Vector3f(0, 0, -1);
    Vector3f cameraPosition = Vector3f(0, 0, 0);
    float cameraNear = 0.3f;
    float cameraFar = 1000.0f;
    float shadowDistance = 0.0f;
    int32_t cullingMask = -1;
    Matrix4x4f worldToClip = Matrix4x4f::identity;
    Matrix4x4f stereoWorldToClip[2] = {Matrix4x4f::identity, Matrix4x4f::identity};
    bool isStereo = false;
    bool fullScreenLightRects = false;
    Plane shadowPlanes[kShadowPlaneCount];
    bool useCullSphere = false;
    Vector3f cullSphereCenter = Vector3f(0, 0, 0);
    float cullSphereRadius = 0.0f;
    float cullSphereInnerRadiusSq = 0.0f;
};

// The culling volume of shadow tests: one plane, or a sphere with an inner radius
// inside which a box centre is accepted at once.
struct ShadowCullingVolume
{
    Plane plane;
    Vector3f sphereCenter;
    float sphereRadius = 0.0f;
    float innerRadiusSq = 0.0f;
    bool useSphere = false;
};

// The shadow far plane or the cull sphere of a pass.
inline ShadowCullingVolume GetShadowCullingVolume(const ShadowCullData& data)
{
    ShadowCullingVolume v;
    v.plane = data.shadowPlanes[kShadowPlaneFar];
    v.sphereCenter = data.cullSphereCenter;
    v.sphereRadius = data.cullSphereRadius;
    v.innerRadiusSq = data.cullSphereInnerRadiusSq;
    v.useSphere = data.useCullSphere;
    return v;
}

// With the sphere: a box centre within the inner radius passes, else the sphere
// must reach the box. Without it: the box must not lie wholly behind the plane.
bool IsBoundsInCullingVolume(const ShadowCullingVolume& volume, const AABB& box);
