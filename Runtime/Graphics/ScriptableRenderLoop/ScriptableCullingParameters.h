#pragma once
// A camera's culling parameters as a custom render pipeline reads them: the
// camera's own scene culling parameters followed by its view data (matrices,
// clip planes, pixel rectangle, directions, shadow planes and layer distances).
#include <cstdint>

#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"

class Camera;

enum : uint32_t
{
    kScriptableCullingAlways = (1u << 2) | (1u << 3),
    kScriptableCullingStereo = 1u << 4,
    kScriptableCullingShadowCasters = 1u << 6,
};

struct ScriptableCullingParameters
{
    SceneCullingParameters base;
    float maximumDistance = 0.0f;
    uint32_t flags = 0;
    uint32_t reserved = 0;
    Rectf pixelRect;
    Vector3f viewDirection = Vector3f(0.0f, 0.0f, 0.0f);
    float projectionNear = 0.0f, projectionFar = 0.0f;
    float nearClip = 0.0f, farClip = 0.0f;
    float aspect = 1.0f;
    Matrix4x4f cameraToWorld, worldToClip, clipToWorld, cullingMatrix, clipRangeProjection;
    Matrix4x4f stereoEyes[2];
    Matrix4x4f worldToCamera;
    Vector3f directions[4];
    Vector3f velocity = Vector3f(0.0f, 0.0f, 0.0f);
    float farPlaneWidth = 0.0f;
    Plane shadowPlanes[6];
    Plane shadowPlanesCopy[6];
    float layerCullDistances[32] = {};
    bool layerCullSpherical = false;
    uint32_t cullingMask = 0;
    int32_t cameraInstanceID = 0;
    int32_t reserved2 = 0;
    int32_t cameraType = 0;
    int32_t projectionSheared = 0;
    int32_t projectionKind = 0;
    float defaultFloat = 0.0f;
    int32_t defaultInt = 0;
    // The camera's own projection, which the shadow renderer reads.
    Matrix4x4f projection;
};

// False, leaving `out` untouched, for a camera that cannot render. Stereo culling
// needs a stereo device, which this program has not: the request is ignored.
// The camera's cull fills one of these for every pass.
bool GetCullingParameters(const Camera& camera, bool stereoAware, ScriptableCullingParameters& out);

// The world-to-clip matrix culling uses: `worldToClip` itself, unless its frustum
// is no pyramid from the camera position (an oblique near plane, a moved apex);
// then a plain projection for the same near and far distances times worldToCamera.
Matrix4x4f CorrectCullingMatrix(const Camera& camera, const Matrix4x4f& worldToClip, const Matrix4x4f& worldToCamera,
    const Vector3f& cameraPosition, float projectionNear, float projectionFar);
