// The camera matrices motion vectors start from: the camera's own without
// stereo, both eyes' in single-pass stereo, each carried to the next frame.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLoops/MotionVectorRenderLoop.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Sets row 0, column 3 of an identity matrix, so each x gives a distinct matrix that is easy to
// recognise after it has been stored.
Matrix4x4f Translation(float x)
{
    Matrix4x4f m = Matrix4x4f::identity;
    m.Get(0, 3) = x;
    return m;
}
struct MotionVectorStereoTest : gfxtest::RecordingDeviceTest
{
};
} // namespace

TEST_F(MotionVectorStereoTest, CameraMatricesMonoAndSinglePassStereo)
{
    gameobject_test::EnsureEngine();
    const char* components[] = {"Transform", "Camera"};
    GameObject& go = CreateGameObject("Eye", components, 2);
    go.QueryTransform()->SetPosition(Vector3f(1, 2, -5));
    Camera& camera = *go.QueryComponent<Camera>();

    // Last frame's matrices, mono and per eye.
    camera.SetCurrentViewProjection(Translation(1));
    camera.SetStereoCurrentViewProjection(0, Translation(2));
    camera.SetStereoCurrentViewProjection(1, Translation(3));
    camera.StorePreviousViewProjection();

    MotionVectorItem mono;
    ASSERT_FALSE(camera.GetStereoEnabled()) << "no VR device and no stereoscopic screen";
    // The result tells which matrices were filled: 2 for the camera's own, -1 for both eyes. The
    // same 2 serves as the eye argument below and matches the default.
    EXPECT_EQ(2, FillMotionVectorCameraMatrices(camera, *device, mono));
    EXPECT_EQ(Translation(1), mono.previousVP);
    EXPECT_EQ(ComputeNonJitteredViewProjection(camera, 2), mono.nonJitteredVP);
    EXPECT_EQ(ComputeNonJitteredViewProjection(camera), mono.nonJitteredVP) << "no eye is the camera's own";

    device->SetSinglePassStereo(1);
    MotionVectorItem both;
    EXPECT_EQ(-1, FillMotionVectorCameraMatrices(camera, *device, both));
    for (int eye = 0; eye < 2; ++eye)
    {
        // Eye 0 expects Translation(2) and eye 1 Translation(3), as stored above.
        EXPECT_EQ(Translation(float(2 + eye)), both.stereoPreviousVP[eye]) << eye;
        EXPECT_EQ(ComputeNonJitteredViewProjection(camera, eye), both.stereoNonJitteredVP[eye]) << eye;
    }
    // Stereo goes off before the object is destroyed; the camera reference is invalid after that.
    device->SetSinglePassStereo(0);
    DestroyObjectImmediate(&go);
}
