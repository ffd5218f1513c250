/*
 * Fills the parameter block for culling from a camera. GetCullingParameters copies the camera's
 * matrices, clip ranges and directions, then derives the culling matrix, its inverse and the
 * shadow planes, each step using fields set before it. CorrectCullingMatrix decides whether the
 * camera's own world-to-clip matrix can be used for culling or a projection rebuilt from field of
 * view and aspect must replace it.
 */
#include "Runtime/Graphics/ScriptableRenderLoop/ScriptableCullingParameters.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/QualitySettings.h"

namespace
{
// Vectors of length 1e-5 or less give zero, which avoids dividing by almost nothing; callers may
// therefore receive a direction that is not of unit length.
Vector3f NormalisedOrZero(const Vector3f& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 1e-5f ? Vector3f(v.x / length, v.y / length, v.z / length) : Vector3f(0.0f, 0.0f, 0.0f);
}

float SquaredLength(const Vector3f& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

Matrix4x4f RebuiltProjection(const Camera& camera, float projectionNear, float projectionFar)
{
    Matrix4x4f projection;
    camera.CalculateProjectionMatrix(projection, projectionNear, projectionFar, camera.GetFieldOfView(), camera.GetAspect());
    return projection;
}
}

// Tests whether the matrix describes a pyramid with its apex at cameraPosition. An orthographic
// box fails: with half size 5, near 1 and far 100, a near corner 5 to the side is pushed out to
// 500, while the far corner is still at 5.
Matrix4x4f CorrectCullingMatrix(const Camera& camera, const Matrix4x4f& worldToClip, const Matrix4x4f& worldToCamera,
    const Vector3f& cameraPosition, float projectionNear, float projectionFar)
{
    Matrix4x4f clipToWorld;
    // A zero near distance rules the pyramid out before the ratio is formed, so the division below
    // never sees it.
    bool pyramid = worldToClip.InvertGeneral(clipToWorld) && projectionNear != 0.0f;
    const float ratio = pyramid ? projectionFar / projectionNear : 0.0f;
    // Each far corner must lie where its near corner, pushed out from the camera by
    // far / near, lands.
    for (int corner = 0; corner < 4 && pyramid; ++corner)
    {
        // The two low bits of the index choose the signs of x and y, giving the four corners; clip
        // depth runs from -1 at the near plane to 1 at the far plane.
        const float x = (corner & 1) != 0 ? 1.0f : -1.0f;
        const float y = (corner & 2) != 0 ? 1.0f : -1.0f;
        Vector3f nearCorner, farCorner;
        if (!clipToWorld.PerspectiveMultiplyPoint3(Vector3f(x, y, -1.0f), nearCorner)
            || !clipToWorld.PerspectiveMultiplyPoint3(Vector3f(x, y, 1.0f), farCorner))
        {
            pyramid = false;
            break;
        }
        const Vector3f pushed = cameraPosition + (nearCorner - cameraPosition) * ratio;
        // Both sides are squared, so 0.01 allows an error of a tenth of the distance between the
        // near and far corner.
        if (SquaredLength(farCorner - pushed) > 0.01f * SquaredLength(farCorner - nearCorner))
            pyramid = false;
    }
    if (pyramid)
        return worldToClip;
    return RebuiltProjection(camera, projectionNear, projectionFar) * worldToCamera;
}

bool GetCullingParameters(const Camera& camera, bool stereoAware, ScriptableCullingParameters& out)
{
    (void)stereoAware;
    // On failure nothing has been written to `out`.
    if (!camera.IsValidToRender())
        return false;
    out.defaultFloat = -1.0f;
    out.defaultInt = 6;
    // Has to come before CorrectCullingMatrix, which reads out.base.position.
    camera.CalculateCullingParameters(out.base);

    out.maximumDistance = camera.GetFar();
    out.flags = kScriptableCullingAlways;
    out.reserved = 0;
    out.pixelRect = camera.GetPixelRect();
    const Matrix4x4f cameraToWorld = camera.GetCameraToWorldMatrix();
    // The third column is the transform's z axis, and the view direction is its negation: (0, 0,
    // 1) gives (0, 0, -1).
    const Vector3f z(cameraToWorld.Get(0, 2), cameraToWorld.Get(1, 2), cameraToWorld.Get(2, 2));
    const Vector3f forward = NormalisedOrZero(z);
    out.viewDirection = Vector3f(-forward.x, -forward.y, -forward.z);
    out.projectionNear = camera.GetProjectionNear();
    out.projectionFar = camera.GetProjectionFar();
    out.nearClip = camera.GetNear();
    out.farClip = camera.GetFar();
    out.aspect = camera.GetAspect();
    out.worldToCamera = camera.GetWorldToCameraMatrix();
    // The inverse is preferred so that the two stored matrices undo each other; the camera's own
    // matrix serves when worldToCamera is singular.
    if (!out.worldToCamera.InvertGeneral(out.cameraToWorld))
        out.cameraToWorld = cameraToWorld;
    const Matrix4x4f& projection = camera.GetProjectionMatrix();
    out.projection = projection;
    out.worldToClip = projection * out.worldToCamera;
    out.cullingMatrix = CorrectCullingMatrix(camera, out.worldToClip, out.worldToCamera, out.base.position,
        out.projectionNear, out.projectionFar);
    // Inverts the culling matrix, not worldToClip, so the two differ whenever the projection was
    // rebuilt. A singular matrix gives the identity.
    if (!out.cullingMatrix.InvertGeneral(out.clipToWorld))
        out.clipToWorld.SetIdentity();
    // Rebuilt in every case, even when the culling matrix keeps the camera's own projection.
    out.clipRangeProjection = RebuiltProjection(camera, out.projectionNear, out.projectionFar);
    out.stereoEyes[0] = camera.GetStereoViewMatrix(0);
    out.stereoEyes[1] = camera.GetStereoViewMatrix(1);
    // Right, up and forward of the camera's transform, then the view direction.
    out.directions[0] = NormalisedOrZero(Vector3f(cameraToWorld.Get(0, 0), cameraToWorld.Get(1, 0), cameraToWorld.Get(2, 0)));
    out.directions[1] = NormalisedOrZero(Vector3f(cameraToWorld.Get(0, 1), cameraToWorld.Get(1, 1), cameraToWorld.Get(2, 1)));
    out.directions[2] = forward;
    out.directions[3] = out.viewDirection;
    out.velocity = camera.GetVelocity();
    out.farPlaneWidth = camera.GetFarPlaneWidth();

    // Shadow distance: the far plane under a custom pipeline, else the quality level's (capped by it).
    float shadowDistance = camera.GetFar();
    const GraphicsSettings* graphics = GetGraphicsSettingsPtr();
    const QualitySettings* quality = GetQualitySettingsIfLoaded();
    // A custom pipeline gets the shadow-caster flag whatever the quality level says. Otherwise
    // that level must have shadows on, and a far plane of 1000 with a shadow distance of 150 gives
    // 150.
    if (graphics != nullptr && graphics->GetCustomRenderPipeline() != 0)
        out.flags |= kScriptableCullingShadowCasters;
    else
    {
        shadowDistance = std::min(shadowDistance, GetCurrentShadowDistance());
        // The level list is checked before GetCurrent, so the current level is read only when one
        // exists.
        if (quality != nullptr && !quality->GetLevels().empty() && quality->GetCurrent().shadows != 0)
            out.flags |= kScriptableCullingShadowCasters;
    }
    float farOffset = 0.0f;
    // Built from the corrected matrix, so this must follow CorrectCullingMatrix.
    camera.CalculateCullingPlanes(out.shadowPlanes, out.cullingMatrix, farOffset, false, shadowDistance);
    std::copy(out.shadowPlanes, out.shadowPlanes + 6, out.shadowPlanesCopy);

    std::copy(camera.GetLayerCullDistances(), camera.GetLayerCullDistances() + 32, out.layerCullDistances);
    out.layerCullSpherical = camera.GetLayerCullSpherical();
    out.cullingMask = camera.GetCullingMask();
    out.cameraInstanceID = camera.GetInstanceID();
    out.reserved2 = 0;
    out.cameraType = camera.GetCameraType();
    // These two terms are zero in an ordinary projection; otherwise clip depth also varies with
    // view x or y, as with an oblique near plane.
    out.projectionSheared = (projection.Get(2, 0) != 0.0f || projection.Get(2, 1) != 0.0f) ? 1 : 0;
    out.projectionKind = camera.GetProjectionMatrixMode() != 0 ? 1 : 0;
    return true;
}
