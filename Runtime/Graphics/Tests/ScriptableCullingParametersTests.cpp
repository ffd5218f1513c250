// A camera's culling parameters: refused for cameras that cannot render (record
// untouched); otherwise view data, flags, the fixed defaults and the culling
// matrix correction; the camera's own cull goes through them.
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/ScriptableRenderLoop/ScriptableCullingParameters.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Transform/Transform.h"

namespace
{
struct CullingParametersTest : texturetest::TextureDeviceTest
{
    Camera& MakeCamera()
    {
        const char* names[] = {"Transform", "Camera"};
        GameObject& go = CreateGameObject("Eye", names, 2);
        created.push_back(go.GetInstanceID());
        go.QueryTransform()->SetPosition(Vector3f(0, 0, -10));
        return *go.QueryComponent<Camera>();
    }
};
} // namespace

TEST_F(CullingParametersTest, CamerasThatCannotRenderAreRefused)
{
    Camera& camera = MakeCamera();
    const Rectf refused[] = {Rectf(0, 0, 1, 0), Rectf(1.5f, 0, 1, 1)};
    for (const Rectf& viewport : refused)
    {
        camera.SetNormalizedViewportRect(viewport);
        ScriptableCullingParameters out;
        out.defaultInt = 99;
        EXPECT_FALSE(GetCullingParameters(camera, false, out)) << viewport.x << " " << viewport.height;
        EXPECT_EQ(99, out.defaultInt);
    }
}

TEST_F(CullingParametersTest, ViewDataAndDefaults)
{
    Camera& camera = MakeCamera();
    ScriptableCullingParameters out;
    ASSERT_TRUE(GetCullingParameters(camera, false, out));
    EXPECT_EQ(-1.0f, out.defaultFloat);
    EXPECT_EQ(6, out.defaultInt);
    EXPECT_EQ(kScriptableCullingAlways, out.flags & kScriptableCullingAlways);
    EXPECT_EQ(0u, out.flags & kScriptableCullingStereo);
    EXPECT_EQ(camera.GetFar(), out.maximumDistance);
    EXPECT_EQ(camera.GetInstanceID(), out.cameraInstanceID);
    // The camera looks down +z: the view direction is the negated third column of camera-to-world.
    const Matrix4x4f c2w = camera.GetCameraToWorldMatrix();
    const float length = std::sqrt(c2w.Get(0, 2) * c2w.Get(0, 2) + c2w.Get(1, 2) * c2w.Get(1, 2) + c2w.Get(2, 2) * c2w.Get(2, 2));
    EXPECT_NEAR(-c2w.Get(2, 2) / length, out.viewDirection.z, 1e-5f);
    EXPECT_NEAR(1.0f, std::fabs(out.viewDirection.z), 1e-5f);
}

namespace
{
bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    return Matrix4x4f::CompareApproximately(a, b, 1e-3f);
}
} // namespace

// The culling matrix is the world-to-clip matrix unless the frustum is no pyramid
// from the camera position; then it is a plain projection for the same distances.
TEST_F(CullingParametersTest, CullingMatrixIsCorrectedForFrustaThatAreNoPyramid)
{
    Camera& camera = MakeCamera();
    camera.SetFieldOfView(60.0f);
    camera.SetAspect(1.5f);
    Matrix4x4f perspective, farther, oblique, movedApex, translation;
    perspective.SetPerspective(60.0f, 1.5f, camera.GetNear(), camera.GetFar());
    farther.SetPerspective(60.0f, 1.5f, 0.5f, 200.0f);
    oblique = perspective;
    oblique.Get(2, 0) = 0.3f;  // a tilted near plane, as a mirror's clip plane makes
    oblique.Get(2, 1) = 0.2f;
    translation.SetTranslate(Vector3f(0, 0, -5));
    movedApex = perspective * translation;
    const struct
    {
        const char* what;
        bool orthographic;
        const Matrix4x4f* projection;  // null: the camera's own
        bool corrected;
    } cases[] = {
        {"implicit perspective", false, nullptr, false},
        {"implicit orthographic", true, nullptr, false},  // rebuilt, and the same
        {"explicit, other near and far", false, &farther, false},
        {"explicit oblique", false, &oblique, true},
        {"explicit, apex moved", false, &movedApex, true},
    };
    for (const auto& c : cases)
    {
        camera.SetOrthographic(c.orthographic);
        if (c.projection != nullptr)
            camera.SetProjectionMatrix(*c.projection);
        else
            camera.ResetProjectionMatrix();
        ScriptableCullingParameters out;
        ASSERT_TRUE(GetCullingParameters(camera, false, out)) << c.what;
        Matrix4x4f rebuilt;
        camera.CalculateProjectionMatrix(rebuilt, out.projectionNear, out.projectionFar, camera.GetFieldOfView(),
            camera.GetAspect());
        const Matrix4x4f expected = c.corrected ? rebuilt * out.worldToCamera : out.worldToClip;
        EXPECT_TRUE(SameMatrix(expected, out.cullingMatrix)) << c.what;
        EXPECT_EQ(c.corrected, !SameMatrix(out.worldToClip, out.cullingMatrix)) << c.what;
        EXPECT_TRUE(SameMatrix(rebuilt, out.clipRangeProjection)) << c.what;
        Matrix4x4f identity = out.cullingMatrix * out.clipToWorld;
        EXPECT_TRUE(SameMatrix(Matrix4x4f::identity, identity)) << c.what;
    }
}

// A camera's cull fills its culling parameters, and its shadow culling reads them:
// an oblique camera's shadow volume is the corrected one, not the oblique frustum.
TEST_F(CullingParametersTest, TheCameraCullsThroughItsCullingParameters)
{
    Camera& camera = MakeCamera();
    Matrix4x4f oblique;
    oblique.SetPerspective(camera.GetFieldOfView(), camera.GetAspect(), camera.GetNear(), camera.GetFar());
    oblique.Get(2, 0) = 0.3f;
    camera.SetProjectionMatrix(oblique);
    QualitySettings* quality = Make<QualitySettings>();
    texturetest::ManagerSlotScope qualitySlot(kQualitySettings, quality);
    ASSERT_FALSE(quality->GetLevels().empty());
    quality->GetLevelsForWriting()[size_t(quality->GetCurrentIndex())].shadowDistance = 40.0f;

    CullResults results;
    ASSERT_TRUE(camera.Cull(results, nullptr, ""));
    results.CompleteAllJobs();
    const ScriptableCullingParameters& parameters = results.cameraCullingParameters;
    EXPECT_EQ(camera.GetInstanceID(), parameters.cameraInstanceID);
    EXPECT_EQ(6, parameters.defaultInt);
    ASSERT_NE(nullptr, results.shadowCullingCamera);
    const ShadowCullData& shadow = *results.shadowCullingCamera;
    EXPECT_FALSE(SameMatrix(camera.GetWorldToClipMatrix(), shadow.worldToClip));
    EXPECT_TRUE(SameMatrix(parameters.cullingMatrix, shadow.worldToClip));
    // The shadow volume ends at the shadow distance, 40 in front of the camera at z = -10.
    const Plane& far = shadow.shadowPlanes[kShadowPlaneFar];
    EXPECT_NEAR(0.0f, Dot(far.normal, Vector3f(0, 0, 30)) + far.distance, 1e-3f);
    EXPECT_EQ(40.0f, shadow.shadowDistance);
}
