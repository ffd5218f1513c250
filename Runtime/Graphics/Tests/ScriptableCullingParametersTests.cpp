// Culling parameters for a custom pipeline: refused for cameras that cannot
// render (record untouched); otherwise view data, flags and the fixed defaults.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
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
