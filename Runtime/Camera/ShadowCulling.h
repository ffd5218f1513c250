#pragma once
// What one culling pass knows about its camera for lights and shadows, shared
// by all shadow work of the pass: the camera's matrices and planes, the shadow
// distance and the shadow culling volume (a sphere, or the far plane of the
// shadow planes), the per-layer distances and the caster culling planes last
// computed per split. Written on the main thread by the camera's cull step and
// the per-light preparation; culling jobs read it.
#include <cstdint>

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

class Camera;
class Shader;
class SharedLightData;
struct ActiveLight;
struct SceneCullingParameters;
struct ScriptableCullingParameters;

enum
{
    kShadowPlaneCount = 6,
    kShadowPlaneFar = 5,
    kShadowPlaneNear = 4,
    kMaxShadowCasterPlanes = 10,
    kShadowCasterPlaneSlots = 6,     // cascades 0-3, or the six cube faces
    kShadowCasterPlanesPerSlot = 16,
    kShadowLayerCount = 32,
};

struct ShadowCullData
{
    // Camera matrices.
    Matrix4x4f cameraToWorld = Matrix4x4f::identity;
    Matrix4x4f worldToCamera = Matrix4x4f::identity;
    Matrix4x4f projection = Matrix4x4f::identity;
    Matrix4x4f stereoWorldToClip[2] = {Matrix4x4f::identity, Matrix4x4f::identity};
    // Clip space of a projection that ends at the shadow distance, back to world.
    Matrix4x4f shadowRangeClipToWorld = Matrix4x4f::identity;
    Matrix4x4f worldToClip = Matrix4x4f::identity;  // the camera's culling matrix
    int32_t cullingMask = -1;
    Vector3f cameraPosition = Vector3f(0, 0, 0);
    Vector3f viewDir = Vector3f(0, 0, -1);  // normalised
    Vector3f cameraVelocity = Vector3f(0, 0, 0);
    Vector3f cameraEulerAngles = Vector3f(0, 0, 0);  // the camera's world rotation, order ZXY
    float farPlaneWidth = 0.0f;
    float viewportWidth = 0.0f;
    float viewportHeight = 0.0f;
    bool isStereo = false;
    bool isOrthographic = false;
    // LOD values of shadow views.
    float orthographicSize = 5.0f;
    float pixelHeight = 0.0f;
    float viewPlaneDistance = 0.0f;  // -(viewDir . cameraPosition)
    Plane cameraCullingPlanes[kShadowPlaneCount];
    float farPlaneDistance = 0.0f;
    // The camera's view volume with its far plane at the shadow distance.
    Plane shadowPlanes[kShadowPlaneCount];
    bool useCullSphere = false;
    Vector3f cullSphereCenter = Vector3f(0, 0, 0);
    float cullSphereRadius = 0.0f;
    float cullSphereRadiusSq = 0.0f;
    // Box centres this close to the sphere centre pass without the box test.
    float cullSphereInnerRadiusSq = 0.0f;
    float shadowDistance = 0.0f;
    float projectionNear = 0.3f;
    float projectionFar = 1000.0f;
    float cameraNear = 0.3f;
    float cameraFar = 1000.0f;
    float fieldOfView = 60.0f;
    float aspect = 1.0f;
    float shadowRangeFar = 0.0f;
    float layerCullDistances[kShadowLayerCount] = {};
    bool layerCullSpherical = false;
    // Caster culling planes last computed per split (cascade or cube face).
    int32_t casterPlaneCounts[kShadowCasterPlaneSlots] = {};
    Plane casterPlanes[kShadowCasterPlaneSlots][kShadowCasterPlanesPerSlot];
    // An off-axis projection: every light gets the whole screen.
    bool fullScreenLightRects = false;
    const Shader* replacementShader = nullptr;
    int32_t replacementTag = 0;
    const SceneCullingParameters* sceneCullingParameters = nullptr;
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

// Fills the record for one pass from the camera's culling parameters;
// shadowDistance is the smaller of the far clip and the quality level's shadow
// distance (the distance the parameters' shadow planes were made for).
void SetupShadowCullData(const ScriptableCullingParameters& cameraCullingParameters, const Shader* replacementShader,
    int32_t replacementTag, const SceneCullingParameters* sceneCullingParameters, int32_t useCullSphere,
    ShadowCullData& out, float shadowDistance);
// The part of the view direction the cull sphere's centre is moved along.
float CalculateShadowCullSphereRatio(bool isOrthographic, float fieldOfView);
void GetShadowFadeParams(const ShadowCullData& data, Vector4f& center, float& distance, float& fadeRange);
// (1 - strength, far / distance, 1 / (0.2 distance), fade offset) for the render loops.
Vector4f CalculateLightShadowData(float cameraFar, float strength, float distance, float fadeRange);

// Up to ten planes bounding where a caster can throw a shadow into the volume of
// `planes`: the planes facing the light plus planes through the volume's
// silhouette edges. lightVector is a directional light's forward axis, else the
// light's position.
struct ShadowCasterPlanes
{
    Plane planes[kMaxShadowCasterPlanes];
    int32_t count = 0;
};
int32_t CalculateShadowCasterCullingPlanes(bool isOrthographic, const Plane planes[kShadowPlaneCount],
    const Matrix4x4f& clipToWorld, const Vector3f& cameraPosition, int32_t lightType, const Vector3f& lightVector,
    ShadowCasterPlanes& out, const bool skipMask[kShadowPlaneCount], float nearScale, float farScale);

// True when the light's shadows leave out lightmapped static casters.
bool ShouldExcludeLightmappedCasters(const SharedLightData& light, bool defaultValue);
