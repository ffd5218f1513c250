/*
 * Fills one pass's shadow data from a camera's culling parameters and computes planes that limit
 * which casters can matter to a view volume. SetupShadowCullData has to run before
 * GetShadowFadeParams, which reads the cull sphere and shadow distance it stored; the resulting
 * distance and range are in the form CalculateLightShadowData packs into a linear fade. The caster
 * plane calculation works from its arguments alone and writes volume planes first, then planes
 * through silhouette edges, into a fixed array. No function here keeps state between calls.
 */
#include "Runtime/Camera/ShadowCulling.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/Graphics/ScriptableRenderLoop/ScriptableCullingParameters.h"
#include "Runtime/Math/EulerAngles.h"
#include "Runtime/Math/Quaternion.h"

namespace
{
// Outward directions of the view volume's planes in device coordinates.
const Vector3f kPlaneDirections[kShadowPlaneCount] = {
    Vector3f(-1, 0, 0), Vector3f(1, 0, 0), Vector3f(0, -1, 0), Vector3f(0, 1, 0), Vector3f(0, 0, -1), Vector3f(0, 0, 1),
};

// A point that has no perspective divide becomes the world origin, so callers get a defined value
// rather than an error.
Vector3f ClipToWorldPoint(const Matrix4x4f& clipToWorld, const Vector3f& p)
{
    Vector3f out;
    if (!clipToWorld.PerspectiveMultiplyPoint3(p, out))
        return Vector3f(0, 0, 0);
    return out;
}

// The plane through the volume edge between planes a and b (c names the edge's
// direction) that contains the light's direction or position; false when the
// edge and the light give no plane.
bool BuildEdgePlane(bool isOrthographic, const Plane planes[kShadowPlaneCount], const Matrix4x4f& clipToWorld,
    const Vector3f& cameraPosition, int32_t lightType, const Vector3f& lightVector, int a, int b, int c,
    float nearScale, float farScale, Plane& out)
{
    // Adding two plane directions gives the middle of their shared edge, and stepping along c
    // gives its ends. With a = 0, b = 2 and c = 5 the middle is (-1, -1, 0) and the ends are (-1,
    // -1, -1) and (-1, -1, 1).
    const Vector3f corner = kPlaneDirections[a] + kPlaneDirections[b];
    const Vector3f ndc[2] = {corner - kPlaneDirections[c], corner + kPlaneDirections[c]};
    Vector3f p[2];
    for (int i = 0; i < 2; ++i)
    {
        p[i] = ClipToWorldPoint(clipToWorld, ndc[i]);
        if (!isOrthographic)
        {
            // Perspective corners slide along their ray from the camera, so one matrix can serve a
            // shorter range: with farScale 0.1 a corner 1000 ahead moves to 100 ahead.
            // Orthographic edges do not meet at the camera, so scaling them this way would bend
            // the volume.
            const float s = ndc[i].z < 0.0f ? nearScale : farScale;
            p[i] = cameraPosition + (p[i] - cameraPosition) * s;
        }
    }
    const Vector3f sideNormal = planes[a].normal + planes[b].normal;
    Vector3f n;
    if (lightType == kLightDirectional)
    {
        // The edge is normalised so that, for a unit light vector, the cross product's length is
        // the sine of the angle between them. An edge nearly parallel to the light, or of no
        // length, then fails the 0.001 test.
        Vector3f e = p[1] - p[0];
        const float length = Magnitude(e);
        e = length > 1e-5f ? e / length : Vector3f(0, 0, 0);
        n = Cross(e, lightVector);
        const float nLength = Magnitude(n);
        if (nLength < 0.001f)
            return false;
        n = n / nLength;
        // The cross product's sign depends on the edge's direction, so the normal is turned to
        // agree with the two adjoining planes. This must come before the distance is computed from
        // it.
        if (Dot(n, sideNormal) < 0.0f)
            n = -n;
        out = Plane(n, -Dot(n, p[0]));
        return true;
    }
    n = Cross(p[1] - p[0], lightVector - p[0]);
    const float nLength = Magnitude(n);
    if (nLength < 1e-5f)
        return false;
    n = n / nLength;
    float d = -Dot(n, p[0]);
    if (Dot(n, sideNormal) < 0.0f)
    {
        n = -n;
        d = -d;
    }
    out = Plane(n, d);
    return true;
}
}

// Perspective example: a field of view of 90 degrees gives 0.4 * 0.5 = 0.2, and one of 180 or more
// gives 0.
float CalculateShadowCullSphereRatio(bool isOrthographic, float fieldOfView)
{
    if (isOrthographic)
        return 0.4f;
    return 0.4f * std::clamp(1.0f - fieldOfView / 180.0f, 0.0f, 1.0f);
}

void SetupShadowCullData(const ScriptableCullingParameters& cameraCullingParameters, const Shader* replacementShader,
    int32_t replacementTag, const SceneCullingParameters* sceneCullingParameters, int32_t useCullSphere,
    ShadowCullData& out, float shadowDistance)
{
    const ScriptableCullingParameters& camera = cameraCullingParameters;
    const LODParameters& lod = camera.base.lodParameters;
    out.cameraToWorld = camera.cameraToWorld;
    out.worldToCamera = camera.worldToCamera;
    out.projection = camera.projection;
    out.worldToClip = camera.cullingMatrix;
    out.cullingMask = int32_t(camera.cullingMask);
    out.cameraPosition = camera.base.position;
    out.viewDir = camera.viewDirection;
    out.cameraVelocity = camera.velocity;
    Quaternionf rotation;
    // Fails when the two directions span no rotation; identity keeps the Euler angles defined.
    if (!LookRotationToQuaternion(camera.viewDirection, camera.directions[1], &rotation))
        rotation = Quaternionf::identity();
    out.cameraEulerAngles = QuaternionToEuler(rotation, RotationOrderZXY);
    out.farPlaneWidth = camera.farPlaneWidth;
    out.viewportWidth = camera.pixelRect.width;
    out.viewportHeight = camera.pixelRect.height;
    out.isStereo = sceneCullingParameters != nullptr && sceneCullingParameters->stereo != 0;
    if (out.isStereo)
        for (int eye = 0; eye < 2; ++eye)
            out.stereoWorldToClip[eye] = camera.projection * camera.stereoEyes[eye];
    out.isOrthographic = lod.isOrthographic != 0;
    out.orthographicSize = lod.orthoSize;
    out.pixelHeight = float(lod.cameraPixelHeight);
    out.cameraNear = camera.nearClip;
    out.cameraFar = camera.farClip;
    out.fieldOfView = lod.fieldOfView;
    out.aspect = camera.aspect;
    out.projectionNear = camera.projectionNear;
    out.projectionFar = camera.projectionFar;
    out.fullScreenLightRects = camera.projectionSheared != 0;

    // The matrix and shadowRangeFar belong together: here both end at shadowDistance, in the other
    // branch at the camera's own projection far.
    if (camera.projectionKind != 0)
    {
        Matrix4x4f range;
        if (out.isOrthographic)
        {
            const float size = out.orthographicSize;
            range.SetOrtho(-size * out.aspect, size * out.aspect, -size, size, out.projectionNear, shadowDistance);
        }
        else
            range.SetPerspective(out.fieldOfView, out.aspect, out.projectionNear, shadowDistance);
        const Matrix4x4f worldToRange = range * out.worldToCamera;
        if (!worldToRange.InvertGeneral(out.shadowRangeClipToWorld))
            out.shadowRangeClipToWorld = Matrix4x4f::identity;
        out.shadowRangeFar = shadowDistance;
    }
    else
    {
        out.shadowRangeClipToWorld = camera.clipToWorld;
        out.shadowRangeFar = out.projectionFar;
    }

    out.viewPlaneDistance = -Dot(out.viewDir, out.cameraPosition);
    out.farPlaneDistance = out.viewPlaneDistance + out.cameraFar;
    for (int i = 0; i < kShadowPlaneCount; ++i)
    {
        out.shadowPlanes[i] = camera.shadowPlanes[i];
        out.cameraCullingPlanes[i] = camera.shadowPlanesCopy[i];
    }
    for (int i = 0; i < kShadowLayerCount; ++i)
        out.layerCullDistances[i] = camera.layerCullDistances[i];
    out.layerCullSpherical = camera.layerCullSpherical;
    out.shadowDistance = shadowDistance;

    if (useCullSphere != 0)
    {
        // The view looks down negative Z, so the centre moves forward. Offset and radius add up to
        // shadowDistance: with a ratio of 0.2 and a distance of 100, the centre lies 20 ahead and
        // the radius is 80, reaching exactly 100 ahead and 60 behind.
        const float g = CalculateShadowCullSphereRatio(out.isOrthographic, out.fieldOfView);
        out.cullSphereCenter = out.cameraPosition - out.cameraToWorld.GetAxisZ() * (g * shadowDistance);
        out.cullSphereRadius = (1.0f - g) * shadowDistance;
        out.useCullSphere = true;
    }
    else
    {
        out.cullSphereCenter = Vector3f(0, 0, 0);
        // Large enough to act as no limit, while its square, 1e30, still fits in a float.
        out.cullSphereRadius = 1e15f;
        out.useCullSphere = false;
    }
    out.cullSphereRadiusSq = out.cullSphereRadius * out.cullSphereRadius;
    // Only the pointers are kept, so the shader and the scene parameters must outlive the record's
    // use.
    out.replacementShader = replacementShader;
    out.replacementTag = replacementTag;
    out.sceneCullingParameters = sceneCullingParameters;
}

void GetShadowFadeParams(const ShadowCullData& data, Vector4f& center, float& distance, float& fadeRange)
{
    const Vector3f& c = data.cullSphereCenter;
    center = Vector4f(c.x, c.y, c.z, data.useCullSphere ? 1.0f : 0.0f);
    distance = data.shadowDistance;
    fadeRange = data.useCullSphere ? data.cullSphereRadius : data.shadowDistance;
}

Vector4f CalculateLightShadowData(float cameraFar, float strength, float distance, float fadeRange)
{
    if (distance > 0.0f)
    {
        // The last two values give fade = x * z + w, rising from 0 to 1 over the band that ends at
        // fadeRange. For distance 100 and fadeRange 80 the band is 20, z is 0.05 and w is -3: 0 at
        // 60, 1 at 80. Without a distance, the fallback yields 1 everywhere.
        const float band = 0.2f * distance;
        return Vector4f(1.0f - strength, cameraFar / distance, 1.0f / band, -(fadeRange - band) / band);
    }
    return Vector4f(1.0f - strength, std::numeric_limits<float>::infinity(), 0.0f, 1.0f);
}

int32_t CalculateShadowCasterCullingPlanes(bool isOrthographic, const Plane planes[kShadowPlaneCount],
    const Matrix4x4f& clipToWorld, const Vector3f& cameraPosition, int32_t lightType, const Vector3f& lightVector,
    ShadowCasterPlanes& out, const bool skipMask[kShadowPlaneCount], float nearScale, float farScale)
{
    out.count = 0;
    bool facing[kShadowPlaneCount] = {};
    bool usable[kShadowPlaneCount] = {};
    auto masked = [&](int i) { return skipMask != nullptr && skipMask[i]; };
    for (int i = 0; i < kShadowPlaneCount; ++i)
    {
        Plane plane = planes[i];
        if (lightType == kLightDirectional)
        {
            // Planes whose normal opposes the light are kept: light (0, -1, 0) keeps normal (0, 1,
            // 0). Those within 0.01 of parallel are too unstable to define a silhouette edge.
            const float o = Dot(plane.normal, lightVector);
            facing[i] = o < 0.0f;
            usable[i] = std::fabs(o) > 0.01f;
            if (o >= 0.0f)
                continue;
        }
        else
        {
            // Signed distance of the light from the plane. A light at -0.005 counts as on it, and
            // the plane is shifted by 0.005 to pass through the light.
            const float o = Dot(plane.normal, lightVector) + plane.distance;
            if (o <= -0.01f)
                continue;
            facing[i] = true;
            usable[i] = o >= 0.01f;
            if (o < 0.0f)
                plane.distance -= o;  // through the light
        }
        if (masked(i))
            continue;
        out.planes[out.count++] = plane;
        // Checked after each append so the array cannot overflow. Stopping early merely leaves out
        // planes, which culls less.
        if (out.count == kMaxShadowCasterPlanes)
            return out.count;
    }

    auto addEdge = [&](int a, int b, int c) {
        Plane edge;
        if (BuildEdgePlane(isOrthographic, planes, clipToWorld, cameraPosition, lightType, lightVector, a, b, c,
                nearScale, farScale, edge))
            out.planes[out.count++] = edge;
        return out.count == kMaxShadowCasterPlanes;
    };
    // Silhouette edges along the sides of the volume.
    const int sidePairs[4][2] = {{0, 2}, {2, 1}, {1, 3}, {3, 0}};
    // Each pair names two adjoining sides; an edge is on the silhouette when just one of them
    // faces the light.
    for (const auto& pair : sidePairs)
    {
        const int a = pair[0], b = pair[1];
        if (masked(a) || facing[a] == facing[b] || !usable[a] || !usable[b])
            continue;
        if (addEdge(a, b, kShadowPlaneFar))
            return out.count;
    }
    // Edges of the near and far planes.
    const int sides[4] = {0, 2, 1, 3};
    for (int cap : {kShadowPlaneNear, kShadowPlaneFar})
    {
        if (masked(cap))
            continue;
        for (int k = 0; k < 4; ++k)
        {
            // The next side round is perpendicular to s, so its axis runs along the edge shared by
            // cap and s.
            const int s = sides[k], third = sides[(k + 1) % 4];
            if (facing[cap] == facing[s] || !usable[cap] || !usable[s])
                continue;
            if (addEdge(cap, s, third))
                return out.count;
        }
    }
    return out.count;
}

bool ShouldExcludeLightmappedCasters(const SharedLightData& light, bool defaultValue)
{
    // The bake class decides first; the light's caster mode counts only when an occlusion mask
    // channel is assigned, and only mode 0 defers to defaultValue.
    if (GetLightBakeClass(light) != 0)
        return true;
    if (light.m_BakingOutput.occlusionMaskChannel == -1)
        return false;
    switch (light.m_LightShadowCasterMode)
    {
        case 0: return defaultValue;
        case 1: return true;
        default: return false;
    }
}
