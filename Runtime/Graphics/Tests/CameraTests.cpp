// The camera component: defaults, the repairs of stored values, its property
// rules, its matrices and conversions, and the projection helpers it shares with
// other drawing code.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Graphics/Billboard/BillboardShaderParams.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Keywords/ShaderKeywordMap.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTags.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/StoredLayoutTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Cameras from NewCamera sit on a game object with a transform. The stored-form tests use
// Make<Camera>() instead, which sets up no game object here, so position checks need NewCamera.
struct CameraTest : texturetest::TextureDeviceTest
{
    Camera& NewCamera(const char* name = "Camera")
    {
        const char* components[] = {"Transform", "Camera"};
        GameObject& go = CreateGameObject(name, components, 2);
        created.push_back(go.GetInstanceID());
        return *go.QueryComponent<Camera>();
    }
    // Sets the size only. A test that needs the surfaces themselves has to call Create() on the
    // result first.
    RenderTexture* Target(int width, int height)
    {
        RenderTexture* texture = Make<RenderTexture>();
        texture->SetWidth(width);
        texture->SetHeight(height);
        return texture;
    }
};

// Planes hold a normal and a distance with normal · p + distance = 0 on the plane. For example (1,
// 0, 0, 1) is the plane x = -1, with the positive side towards greater x.
void ExpectPlane(const Plane& plane, float x, float y, float z, float d)
{
    EXPECT_NEAR(plane.normal.x, x, 1e-6f);
    EXPECT_NEAR(plane.normal.y, y, 1e-6f);
    EXPECT_NEAR(plane.normal.z, z, 1e-6f);
    EXPECT_NEAR(plane.distance, d, 1e-6f);
}
} // namespace

TEST_F(CameraTest, NewCameraHasTheResetValues)
{
    Camera& camera = NewCamera();
    EXPECT_EQ(camera.GetClearFlags(), 1u);
    // The channels are quotients, so they are compared within a few units in the last place; the
    // alpha of 0 is exact and compared as such.
    EXPECT_FLOAT_EQ(camera.GetBackgroundColor().r, 49.0f / 255.0f);
    EXPECT_FLOAT_EQ(camera.GetBackgroundColor().g, 77.0f / 255.0f);
    EXPECT_FLOAT_EQ(camera.GetBackgroundColor().b, 121.0f / 255.0f);
    EXPECT_EQ(camera.GetBackgroundColor().a, 0.0f);
    EXPECT_EQ(camera.GetFieldOfView(), 60.0f);
    EXPECT_FLOAT_EQ(camera.GetNear(), 0.3f);
    EXPECT_EQ(camera.GetFar(), 1000.0f);
    EXPECT_EQ(camera.GetOrthographicSize(), 5.0f);
    EXPECT_EQ(camera.GetNormalizedViewportRect(), Rectf(0, 0, 1, 1));
    EXPECT_EQ(camera.GetDepth(), 0.0f);
    EXPECT_EQ(camera.GetStoredRenderingPath(), -1);
    EXPECT_TRUE(camera.GetAllowHDR());
    EXPECT_TRUE(camera.GetAllowMSAA());
    EXPECT_TRUE(camera.GetUseOcclusionCulling());
    EXPECT_FLOAT_EQ(camera.GetStereoSeparation(), 0.022f);
    EXPECT_EQ(camera.GetStereoConvergence(), 10.0f);
    EXPECT_EQ(camera.GetSensorSize().x, 36.0f);
    EXPECT_EQ(camera.GetSensorSize().y, 24.0f);
    EXPECT_EQ(camera.GetFocalLength(), 50.0f);
    EXPECT_EQ(camera.GetGateFit(), 2);
    EXPECT_EQ(camera.GetCullingMask(), 0xFFFFFFFFu);
    EXPECT_EQ(camera.GetTargetDisplay(), 0);
}

// Stored values out of range are repaired when the camera is checked after loading.
TEST_F(CameraTest, StoredValuesAreRepairedOnLoad)
{
    struct Case
    {
        const char* what;
        float fov, nearPlane, farPlane;
        int32_t path;
        bool orthographic;
        float wantFov, wantNear, wantFar;
        int32_t wantPath;
    };
    // The last four values of a row are what must come out. The field of view ends within 1e-5 to
    // 179, and the path within -1 to 3, so 7 becomes 3 and -5 becomes -1. A perspective near of 0
    // rises to 0.01, and a far of 0.005 behind a near of 0.01 moves out to 0.02. An orthographic
    // camera may keep its near at -2.
    const Case cases[] = {
        {"field of view 200", 200.0f, 0.3f, 1000.0f, -1, false, 179.0f, 0.3f, 1000.0f, -1},
        {"field of view 0", 0.0f, 0.3f, 1000.0f, -1, false, 1e-5f, 0.3f, 1000.0f, -1},
        {"near 0", 60.0f, 0.0f, 1000.0f, -1, false, 60.0f, 0.01f, 1000.0f, -1},
        {"far below near", 60.0f, 0.01f, 0.005f, -1, false, 60.0f, 0.01f, 0.02f, -1},
        {"path 7", 60.0f, 0.3f, 1000.0f, 7, false, 60.0f, 0.3f, 1000.0f, 3},
        {"path -5", 60.0f, 0.3f, 1000.0f, -5, false, 60.0f, 0.3f, 1000.0f, -1},
        {"orthographic keeps a negative near", 60.0f, -2.0f, 10.0f, 1, true, 60.0f, -2.0f, 10.0f, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Camera* stored = Make<Camera>();
        // Written through the stored form so the camera's own setters cannot clamp first.
        stored->SetOrthographic(c.orthographic);
        stored->SetNear(c.nearPlane);
        stored->SetFar(c.farPlane);
        stored->SetRenderingPath(c.path);
        dynamic_array<uint8_t> bytes = texturetest::WriteStored(*stored);
        // The field of view is the eleventh value after the behaviour part; patch it in the bytes.
        Camera* probe = Make<Camera>();
        // 123 marks the field of view in the probe's bytes. It works only while no other stored
        // value of a new camera has the same bits.
        probe->SetFieldOfView(123.0f);
        dynamic_array<uint8_t> probeBytes = texturetest::WriteStored(*probe);
        // Equal sizes keep an offset found in the probe inside the bytes to be patched.
        ASSERT_EQ(bytes.size(), probeBytes.size());
        // Steps in fours because the stored values searched for are four bytes wide and aligned.
        // The offset is found by value, so it does not depend on the field's position in the
        // layout.
        for (size_t at = 0; at + 4 <= probeBytes.size(); at += 4)
        {
            float v;
            // Copied out rather than read through a cast pointer, which would break the aliasing
            // rules for a byte buffer.
            std::memcpy(&v, probeBytes.data() + at, 4);
            if (v == 123.0f)
                std::memcpy(bytes.data() + at, &c.fov, 4);
        }
        Camera* loaded = Make<Camera>();
        texturetest::ReadStored(*loaded, bytes.data(), bytes.size());
        // The repairs belong to this call, so the getters are read only after it.
        loaded->CheckConsistency();
        EXPECT_FLOAT_EQ(loaded->GetFieldOfView(), c.wantFov);
        EXPECT_FLOAT_EQ(loaded->GetNear(), c.wantNear);
        EXPECT_FLOAT_EQ(loaded->GetFar(), c.wantFar);
        EXPECT_EQ(loaded->GetStoredRenderingPath(), c.wantPath);
    }
}

TEST_F(CameraTest, MotionVectorsAddTheDepthBitWithAWarning)
{
    Camera& camera = NewCamera("Watcher");
    // Bit 4 asks for motion vectors and bit 1 for depth. 4 becomes 4 | 1 = 5 and 6 becomes 7, both
    // with a warning; 5 has the depth bit already, and 2 asks for no motion vectors, so these two
    // stay as they are.
    const struct
    {
        uint32_t mode, stored;
        bool warns;
    } cases[] = {{4, 5, true}, {6, 7, true}, {5, 5, false}, {2, 2, false}};
    for (const auto& c : cases)
    {
        gameobject_test::LogCapture log;
        // One camera runs through all rows, so each call must replace the whole mode: the last row
        // stores 2 although the row before left 5.
        camera.SetDepthTextureMode(c.mode);
        EXPECT_EQ(camera.GetDepthTextureMode(), c.stored) << c.mode;
        EXPECT_EQ(log.Contains("Motion vectors require depth texture for camera with name 'Watcher'. Adding this flag "
            "to depthTextureMode."), c.warns) << c.mode;
        // Counting the messages also rules out any further text beside the expected warning.
        EXPECT_EQ(log.messages.size(), c.warns ? 1u : 0u);
    }
}

TEST_F(CameraTest, StoredFormRoundTripsAndOldOrthographicNameIsRead)
{
    Camera* camera = Make<Camera>();
    // The size, colour, rectangle, depth and mask written here differ from the reset values, so a
    // field lost on the way would show as 5, 0 or a full mask in the copy.
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(7.5f);
    camera->SetBackgroundColor(ColorRGBAf(1, 0, 0, 1));
    camera->SetNormalizedViewportRect(Rectf(0.5f, 0, 0.5f, 1));
    camera->SetDepth(-1.0f);
    camera->SetCullingMask(0x5);
    dynamic_array<uint8_t> bytes = texturetest::WriteStored(*camera);
    Camera* copy = Make<Camera>();
    texturetest::ReadStored(*copy, bytes.data(), bytes.size());
    EXPECT_TRUE(copy->GetOrthographic());
    EXPECT_EQ(copy->GetOrthographicSize(), 7.5f);
    EXPECT_EQ(copy->GetBackgroundColor().r, 1.0f);
    EXPECT_EQ(copy->GetNormalizedViewportRect(), Rectf(0.5f, 0, 0.5f, 1));
    EXPECT_EQ(copy->GetDepth(), -1.0f);
    EXPECT_EQ(copy->GetCullingMask(), 0x5u);
}

TEST_F(CameraTest, DamagedStoredCamerasLoadWithoutHarm)
{
    Camera* camera = Make<Camera>();
    camera->SetDepthTextureMode(1);
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(*camera);
    // The type tree is built once from the intact camera, so it describes the layout before the
    // damage and serves all rounds.
    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, kPerformObjectCopy);
        camera->BuildTypeTree(builder);
    }
    // A fixed seed gives the same random sequence in each run, so a failing round can be repeated.
    std::mt19937 random(34);
    for (int round = 0; round < 300; ++round)
    {
        const dynamic_array<uint8_t> damaged = texturetest::DamageStored(bytes, round, random);
        Camera* loaded = Make<Camera>();
        storedlayouttest::ReadStoredByRound(uint32_t(round), *loaded, damaged.data(), damaged.size(), tree);
        // Damaged bytes can hold any number, so the bounds below are promised only after this
        // repair. The projection is then built just to show that the repaired values can be worked
        // with.
        loaded->CheckConsistency();
        EXPECT_GE(loaded->GetStoredRenderingPath(), -1);
        EXPECT_LE(loaded->GetStoredRenderingPath(), 3);
        // A field of view that is not a number would fail here as well, since every comparison
        // with it is false.
        EXPECT_LE(loaded->GetFieldOfView(), 179.0f);
        (void)loaded->GetProjectionMatrix();
    }
}

TEST_F(CameraTest, PerspectiveAndOrthographicProjections)
{
    Camera& camera = NewCamera();
    camera.SetAspect(16.0f / 9.0f);
    const Matrix4x4f& m = camera.GetProjectionMatrix();
    // With 60 degrees the scale is 1 / tan(30°) = 1.7320508, and the x scale is that divided by
    // the aspect.
    EXPECT_NEAR(m.Get(1, 1), 1.7320508f, 1e-6f);
    EXPECT_NEAR(m.Get(0, 0), 1.7320508f * 9.0f / 16.0f, 1e-6f);
    // With near 0.3 and far 1000 the depth terms are -(far + near) / (far - near) and -2 · far ·
    // near / (far - near), where 2 · 1000 · 0.3 = 600.
    EXPECT_NEAR(m.Get(2, 2), -1000.3f / 999.7f, 1e-6f);
    EXPECT_NEAR(m.Get(2, 3), -600.0f / 999.7f, 1e-6f);
    // The last row makes w the negated view-space z, so the camera looks along its negative z
    // axis.
    EXPECT_EQ(m.Get(3, 2), -1.0f);
    EXPECT_EQ(m.Get(3, 3), 0.0f);

    camera.SetOrthographic(true);
    // The orthographic size is half the height: 5 gives a height of 10, and the aspect of 2 a
    // width of 20.
    camera.SetOrthographicSize(5.0f);
    camera.SetAspect(2.0f);
    const Matrix4x4f& o = camera.GetProjectionMatrix();
    // left -10, right 10, bottom -5, top 5
    EXPECT_FLOAT_EQ(o.Get(0, 0), 2.0f / 20.0f);
    EXPECT_FLOAT_EQ(o.Get(1, 1), 2.0f / 10.0f);
    // Left and right lie evenly about the axis, so there is no x offset; w stays 1 because nothing
    // is divided by depth.
    EXPECT_EQ(o.Get(0, 3), 0.0f);
    EXPECT_EQ(o.Get(3, 3), 1.0f);
}

TEST_F(CameraTest, PhysicalCameraFitsTheGate)
{
    Camera& camera = NewCamera();
    camera.SetProjectionMatrixMode(Camera::kProjectionPhysical);
    camera.SetAspect(1.5f);
    // Ratio 1: vertical fit with the sensor's aspect.
    float fov = 2.0f * std::atan(12.0f / 50.0f) * 180.0f / float(M_PI);
    // Half the sensor height of 24 over the focal length of 50 gives atan(0.24), about 13.5
    // degrees, doubled to 26.99.
    EXPECT_NEAR(fov, 26.99f, 0.005f);
    Matrix4x4f expected;
    expected.SetPerspective(fov, 36.0f / 24.0f, camera.GetNear(), camera.GetFar());
    EXPECT_NEAR(camera.GetProjectionMatrix().Get(1, 1), expected.Get(1, 1), 1e-5f);
    EXPECT_NEAR(camera.GetProjectionMatrix().Get(0, 0), expected.Get(0, 0), 1e-5f);
    // In the physical mode the getter reports the angle derived from the sensor, not the reset
    // value of 60.
    EXPECT_NEAR(camera.GetFieldOfView(), fov, 1e-3f);

    // Aspect 2 (ratio 4/3) with the horizontal fit: the shift in y grows by the ratio.
    camera.SetLensShift(Vector2f(0.0f, 0.1f));
    camera.SetAspect(2.0f);
    // The sensor's width of 36 is kept and the visible height follows from the aspect: 36 / 2 =
    // 18, so the half height is 9 and the angle about 20.4 degrees.
    fov = 2.0f * std::atan((36.0f / 2.0f) / 2.0f / 50.0f) * 180.0f / float(M_PI);
    expected.SetPerspective(fov, 2.0f, camera.GetNear(), camera.GetFar());
    EXPECT_NEAR(camera.GetProjectionMatrix().Get(1, 1), expected.Get(1, 1), 1e-5f);
    // The shift is a fraction of the full sensor: 0.1 · 24 = 2.4 of a visible height of 18 is
    // 0.1333, and clip space is 2 units high, which gives 0.2667.
    EXPECT_NEAR(camera.GetProjectionMatrix().Get(1, 2), 2.0f * 0.1f * 4.0f / 3.0f, 1e-5f);

    // Fill with ratio 0.8: the vertical branch divides the x shift by 0.8.
    camera.SetGateFit(Camera::kGateFitFill);
    camera.SetLensShift(Vector2f(0.2f, 0.0f));
    // The sensor's aspect is 1.5, so 0.8 times that is 1.2. The full height of 24 is then visible
    // with a width of 28.8; a shift of 0.2 · 36 = 7.2 is a quarter of it, or 0.5 in clip space.
    camera.SetAspect(0.8f * 36.0f / 24.0f);
    EXPECT_NEAR(camera.GetProjectionMatrix().Get(0, 2), 2.0f * 0.2f / 0.8f, 1e-5f);
}

TEST_F(CameraTest, SkyboxProjectionFollowsOnlyNonObliqueExplicitMatrices)
{
    Camera& camera = NewCamera();
    camera.SetAspect(1.0f);
    Matrix4x4f computed;
    // Taken while the camera still computes its own projection, as the reference for the oblique
    // case below.
    camera.GetSkyboxProjectionMatrix(computed, camera.GetNear());

    Matrix4x4f oblique;
    oblique.SetPerspective(90.0f, 1.0f, 1.0f, 10.0f);
    // A value here makes depth depend on x, which tilts the near plane; this is what marks the
    // matrix as oblique.
    oblique.Get(2, 0) = 0.25f;
    camera.SetProjectionMatrix(oblique);
    Matrix4x4f sky;
    camera.GetSkyboxProjectionMatrix(sky, camera.GetNear());
    EXPECT_TRUE(Matrix4x4f::CompareApproximately(sky, computed));
    EXPECT_TRUE(camera.IsProjectionOblique());

    Matrix4x4f plain;
    plain.SetPerspective(90.0f, 1.0f, 1.0f, 10.0f);
    camera.SetProjectionMatrix(plain);
    // The explicit matrix is followed in x and y, so its 90 degrees stay, but its depth terms are
    // replaced.
    camera.GetSkyboxProjectionMatrix(sky, 1.0f);
    Matrix4x4f rewritten = plain;
    // The new depth range runs from the near of 1 passed in to the camera's own far of 1000, not
    // to the 10 the matrix was built with: -1001 / 999 here and -2000 / 999 in the next entry.
    rewritten.Get(2, 2) = -(1.0f + 1000.0f) / (1000.0f - 1.0f);
    rewritten.Get(2, 3) = -2.0f * 1000.0f * 1.0f / (1000.0f - 1.0f);
    EXPECT_TRUE(Matrix4x4f::CompareApproximately(sky, rewritten));
}

TEST_F(CameraTest, ViewportBecomesPixelRectangleOfTheTarget)
{
    Camera& camera = NewCamera();
    RenderTexture* target = Target(1000, 500);
    camera.SetTargetTexture(target);
    // The rectangle would reach from 0.5 to 1.5 and is cut at the target's edge, leaving 500 of
    // 1000 pixels. With a height of 500 the aspect becomes 1.
    camera.SetNormalizedViewportRect(Rectf(0.5f, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ(camera.GetPixelRect(), Rectf(500, 0, 500, 500));
    EXPECT_EQ(camera.GetScreenViewportRectInt(), RectInt(500, 0, 500, 500));
    EXPECT_FLOAT_EQ(camera.GetAspect(), 1.0f);
    // Here the left side is cut: -0.5 to 0.5 becomes 0 to 0.5, or 500 pixels. In y, 0.25 and 0.5
    // of 500 give 125 and 250.
    camera.SetNormalizedViewportRect(Rectf(-0.5f, 0.25f, 1.0f, 0.5f));
    EXPECT_EQ(camera.GetPixelRect(), Rectf(0, 125, 500, 250));
}

TEST_F(CameraTest, SettingTheSameTargetTwiceChangesNothing)
{
    Camera& camera = NewCamera();
    RenderTexture* target = Target(64, 64);
    camera.SetTargetTexture(target);
    EXPECT_EQ(camera.GetTargetTexture(), target);
    camera.SetAspect(3.0f); // explicit: a real target change would not touch it, nor does a repeat
    camera.SetTargetTexture(target);
    // A 64 x 64 target would give an aspect of 1, so the surviving 3 shows that nothing was worked
    // out anew.
    EXPECT_EQ(camera.GetAspect(), 3.0f);
}

TEST_F(CameraTest, DestroyedTargetTextureFallsBackToTheScreen)
{
    Camera& first = NewCamera("First");
    Camera& second = NewCamera("Second");
    RenderTexture* target = Target(32, 32);
    first.SetTargetTexture(target);
    second.SetTargetTexture(target);
    gameobject_test::LogCapture log;
    // Called directly while the texture object is still alive, so the test sees only what the
    // notification does to the cameras.
    Camera::OnRenderTextureDestroyed(target);
    EXPECT_EQ(first.GetTargetTexture(), nullptr);
    EXPECT_EQ(second.GetTargetTexture(), nullptr);
    int errors = 0;
    for (const std::string& m : log.messages)
        errors += m == "Releasing render texture that is set as Camera.targetTexture!";
    // Both cameras share the target and each one reports it, hence two errors for one texture.
    EXPECT_EQ(errors, 2);
}

TEST_F(CameraTest, CopyFromNullIsRefusedAndACopyTakesTheSettings)
{
    Camera& camera = NewCamera();
    {
        gameobject_test::LogCapture log;
        // The camera stays usable after the refusal; the same object takes the real copy below.
        camera.CopyFrom(nullptr);
        EXPECT_TRUE(log.Contains("Camera to copy from must not be null"));
    }
    Camera& source = NewCamera("Source");
    source.SetFieldOfView(33.0f);
    source.SetDepth(4.0f);
    source.GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(1, 2, 3));
    camera.CopyFrom(&source);
    EXPECT_EQ(camera.GetFieldOfView(), 33.0f);
    EXPECT_EQ(camera.GetDepth(), 4.0f);
    // The position lives in the transform, not in the camera, so the copy has to reach across to
    // the other game object's component.
    EXPECT_EQ(camera.GetPosition().z, 3.0f);
}

TEST(ProjectionHelpersTest, RoundRectToIntRoundsCornerAndFarEdges)
{
    // The edges are rounded, not the size. In the first row x = 0.4 goes to 0 and the far edge
    // 10.6 to 11, so the width is 11 although 10.2 alone would round to 10. Halves go up: in the
    // third row 2.5 becomes 3 and 5.5 becomes 6, which leaves a width of 3.
    const struct
    {
        Rectf in;
        RectInt out;
    } cases[] = {
        {Rectf(0.4f, 0.6f, 10.2f, 9.8f), RectInt(0, 1, 11, 9)},
        {Rectf(-0.5f, -1.5f, 1.0f, 1.0f), RectInt(0, -1, 1, 1)},
        {Rectf(2.5f, 0.0f, 3.0f, 1.0f), RectInt(3, 0, 3, 1)},
        {Rectf(-3.2f, 0.0f, 1.0f, 1.0f), RectInt(-3, 0, 3, 1)},
        {Rectf(500.0f, 0.0f, 500.0f, 500.0f), RectInt(500, 0, 500, 500)},
    };
    for (const auto& c : cases)
    {
        const RectInt r = RoundRectToInt(c.in);
        EXPECT_EQ(r, c.out) << c.in.x << "," << c.in.y << " -> " << r.x << "," << r.y << "," << r.width << ","
                            << r.height;
    }
}

TEST(ProjectionHelpersTest, PlanesOfIdentityAreTheUnitCube)
{
    Plane planes[6];
    // Each plane is the matrix's last row plus or minus one of the others, in the order left,
    // right, bottom, top, near, far. For the identity, row 3 plus row 0 is (1, 0, 0, 1), the plane
    // x = -1, and all normals point into the cube.
    ExtractProjectionPlanes(Matrix4x4f::identity, planes);
    ExpectPlane(planes[0], 1, 0, 0, 1);
    ExpectPlane(planes[1], -1, 0, 0, 1);
    ExpectPlane(planes[2], 0, 1, 0, 1);
    ExpectPlane(planes[3], 0, -1, 0, 1);
    ExpectPlane(planes[4], 0, 0, 1, 1);
    ExpectPlane(planes[5], 0, 0, -1, 1);

    // With rows 2 and 3 equal, their difference, the far plane, is all zero and has no length to
    // divide by. The safe variant must then hand out the fixed plane (0, 1, 0, 0).
    Matrix4x4f degenerate = Matrix4x4f::identity;
    degenerate.SetRow(2, Vector4f(0.5f, 0.25f, 1.0f, 2.0f));
    degenerate.SetRow(3, Vector4f(0.5f, 0.25f, 1.0f, 2.0f));
    ExtractProjectionPlanesSafe(degenerate, planes);
    ExpectPlane(planes[5], 0, 1, 0, 0);
}

TEST(ProjectionHelpersTest, ProjectAndUnprojectThroughACamera)
{
    Matrix4x4f projection, view, cameraToWorld, clipToWorld;
    projection.SetPerspective(60.0f, 1.0f, 0.5f, 100.0f);
    view.SetScale(Vector3f(1, 1, -1)); // camera at the origin looking down +z in the world
    view.InvertGeneral(cameraToWorld);
    const Matrix4x4f worldToClip = projection * view;
    worldToClip.InvertGeneral(clipToWorld);
    const RectInt viewport(0, 0, 200, 100);

    Vector3f screen;
    // The point has z = 0 and so lies in the camera's own plane, where w is 0 and no division is
    // possible. The output is set to zero as well, not left as it was.
    EXPECT_FALSE(CameraProject(Vector3f(3, 1, 0), cameraToWorld, worldToClip, viewport, screen));
    EXPECT_EQ(screen, Vector3f(0, 0, 0));

    // A point on the view axis lands in the middle of the 200 x 100 viewport, and the z that comes
    // back is the distance of 10 from the camera, not a depth buffer value.
    ASSERT_TRUE(CameraProject(Vector3f(0, 0, 10), cameraToWorld, worldToClip, viewport, screen));
    EXPECT_NEAR(screen.x, 100.0f, 1e-4f);
    EXPECT_NEAR(screen.y, 50.0f, 1e-4f);
    EXPECT_NEAR(screen.z, 10.0f, 1e-4f);

    Vector3f world;
    // The z passed in is likewise a distance from the camera; 0.5 equals the near plane of the
    // projection above.
    ASSERT_TRUE(CameraUnProject(Vector3f(150, 75, 0.5f), cameraToWorld, clipToWorld, viewport, world));
    EXPECT_NEAR(world.z, 0.5f, 1e-4f); // on the near plane
    // Projecting the result again must return the starting pixel. The tolerance is wider because
    // the small errors of the inverted matrix are scaled up to pixels.
    Vector3f back;
    ASSERT_TRUE(CameraProject(world, cameraToWorld, worldToClip, viewport, back));
    EXPECT_NEAR(back.x, 150.0f, 1e-2f);
    EXPECT_NEAR(back.y, 75.0f, 1e-2f);
}

TEST_F(CameraTest, OrthographicScreenPointsMoveAlongTheViewAxis)
{
    Camera& camera = NewCamera();
    camera.SetTargetTexture(Target(100, 100));
    camera.SetOrthographic(true);
    camera.GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(2, 3, -10));
    // On a 100 x 100 target with the reset size of 5, pixel (20, 70) is 3 units left of the centre
    // and 2 above it. Both points thus share x = -1 and y = 5 and differ only by their depths, 9 -
    // 1 = 8.
    const Vector3f a = camera.ScreenToWorldPoint(Vector3f(20, 70, 1));
    const Vector3f b = camera.ScreenToWorldPoint(Vector3f(20, 70, 9));
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(b.z - a.z, 8.0f, 1e-4f);
    // Rays from different pixels of an orthographic camera are parallel; only their origins
    // differ.
    const Ray first = camera.ScreenPointToRay(Vector2f(10, 10));
    const Ray second = camera.ScreenPointToRay(Vector2f(90, 40));
    EXPECT_NEAR(first.GetDirection().z, 1.0f, 1e-5f);
    EXPECT_NEAR(second.GetDirection().z, 1.0f, 1e-5f);
    // The point is straight ahead of the camera at (2, 3, -10), so it falls on the centre pixel at
    // a distance of 10.
    const Vector3f screen = camera.WorldToScreenPoint(Vector3f(2, 3, 0));
    EXPECT_NEAR(screen.x, 50.0f, 1e-3f);
    EXPECT_NEAR(screen.y, 50.0f, 1e-3f);
    EXPECT_NEAR(screen.z, 10.0f, 1e-3f);
}

TEST_F(CameraTest, ValidityToRender)
{
    Camera& camera = NewCamera();
    EXPECT_TRUE(camera.IsValidToRender());
    camera.SetNormalizedViewportRect(Rectf(0, 0, 0, 1));
    EXPECT_FALSE(camera.IsValidToRender());
    // The full rectangle is put back first, so that the next refusal can only come from the
    // planes.
    camera.SetNormalizedViewportRect(Rectf(0, 0, 1, 1));
    // With far equal to near there is no depth range left, and the depth terms of a projection
    // would divide by zero.
    camera.SetFar(camera.GetNear());
    EXPECT_FALSE(camera.IsValidToRender());
}

TEST_F(CameraTest, DeviceScopesRestoreMatricesAndPlanes)
{
    Matrix4x4f outerProjection;
    outerProjection.SetPerspective(60.0f, 1.0f, 1.0f, 50.0f);
    device->SetProjectionMatrix(outerProjection);
    device->SetViewMatrix(Matrix4x4f::identity);
    // The planes must be worked out from the matrices just set before plane 5 is kept for
    // comparison. It is copied by value, so later changes on the device do not reach it.
    device->RefreshFrustumPlanes();
    const Vector4f farPlane = device->GetFrustumPlanes()[5];
    {
        DeviceMatrixScope outer(*device);
        Matrix4x4f inner;
        inner.SetOrtho(0, 1, 0, 1, -1, 100);
        device->SetProjectionMatrix(inner);
        {
            // The scopes nest, and each restores what it found when it began: leaving this block
            // must bring back the orthographic matrix, and leaving the outer one the first
            // perspective.
            DeviceViewProjectionScope nested(*device);
            Matrix4x4f other;
            other.SetPerspective(90.0f, 2.0f, 0.1f, 5.0f);
            device->SetProjectionMatrix(other);
        }
        EXPECT_TRUE(Matrix4x4f::CompareApproximately(device->GetProjectionMatrix(), inner));
    }
    EXPECT_TRUE(Matrix4x4f::CompareApproximately(device->GetProjectionMatrix(), outerProjection));
    // No refresh is called after the scopes, so the planes must have come back together with the
    // matrices.
    EXPECT_NEAR(device->GetFrustumPlanes()[5].w, farPlane.w, 1e-5f);
}

TEST_F(CameraTest, ReleasedTargetBufferFallsBackToTheBackBufferWithAWarning)
{
    Camera& camera = NewCamera("Buffers");
    RenderTexture* owner = Target(16, 16);
    // The surfaces fetched next belong to the created texture, so this has to succeed before they
    // are asked for.
    ASSERT_TRUE(owner->Create());
    RenderSurfaceBase* color = owner->GetColorSurface();
    RenderSurfaceBase* depth = owner->GetDepthSurface();
    RenderTexture* owners[1] = {owner};
    camera.SetTargetBuffers(nullptr, 1, &color, depth, owners);
    EXPECT_EQ(camera.GetTargetColorBuffer(0), color);
    gameobject_test::LogCapture log;
    // Only the colour surface is reported as released, yet the depth buffer is dropped with it.
    // The count stays at 1, with an empty colour slot.
    Camera::OnRenderSurfaceReleased(color, owner);
    EXPECT_EQ(camera.GetTargetColorBuffer(0), nullptr);
    EXPECT_EQ(camera.GetTargetDepthBuffer(), nullptr);
    EXPECT_EQ(camera.GetTargetColorBufferCount(), 1);
    EXPECT_TRUE(log.Contains("Releasing a render texture which is being used as a camera target (via "
        "Camera.SetTargetBuffers) for camera with name 'Buffers'."));
}

namespace
{
Vector4f BuiltinVector(GfxDevice& device, const char* name)
{
    int index = -1;
    // An ASSERT cannot be used in a function that returns a value, so an unknown name is recorded
    // as a failure and zeros are returned instead of indexing with -1.
    EXPECT_TRUE(GetBuiltinVectorPropertyIndex(name, index)) << name;
    return index >= 0 ? device.GetBuiltinParamValues().vectors[index] : Vector4f(0, 0, 0, 0);
}

void ExpectVector(const Vector4f& v, float x, float y, float z, float w, const char* what)
{
    EXPECT_NEAR(v.x, x, 1e-5f) << what;
    EXPECT_NEAR(v.y, y, 1e-5f) << what;
    EXPECT_NEAR(v.z, z, 1e-5f) << what;
    EXPECT_NEAR(v.w, w, 1e-5f) << what;
}

// Records each call and what the device was set up with at that moment.
struct RecordingPerform : Camera::PerformRenderFunction
{
    // Must be set before the render starts, because Perform reads through it unchecked.
    GfxDevice* device = nullptr;
    int calls = 0;
    Camera* camera = nullptr;
    // Meant for comparing addresses while the caller's results exist; the object may be gone once
    // the render has returned.
    CullResults* results = nullptr;
    Matrix4x4f projection, view;
    Vector4f cameraPosition;
    // The state is copied during the call because Camera::Render puts the device's earlier
    // matrices back before it returns.
    void Perform(Camera* c, CullResults* r) override
    {
        ++calls;
        camera = c;
        results = r;
        projection = device->GetProjectionMatrix();
        view = device->GetViewMatrix();
        cameraPosition = BuiltinVector(*device, "_WorldSpaceCameraPos");
    }
};

// The callback is a plain function and can carry no state of its own, so the count is global and
// has to be reset before each use.
int s_FlareCallbacks = 0;
void CountFlareCallback(Camera&) { ++s_FlareCallbacks; }

struct CameraRenderTest : CameraTest
{
    void TearDown() override
    {
        // Renders leave temporaries in the pool; they are released before the base class takes the
        // fixture down.
        if (RenderBufferManager* buffers = GetRenderBufferManager())
            buffers->CleanupAll();
        CameraTest::TearDown();
    }
    Camera& SolidCamera(const char* name)
    {
        Camera& camera = NewCamera(name);
        camera.SetTargetTexture(Target(64, 32));
        camera.SetClearFlags(Camera::kSolidColor);
        camera.SetBackgroundColor(ColorRGBAf(0, 0, 1, 1));
        return camera;
    }
    // Counts log lines that contain the text anywhere, not the number of times it occurs, so the
    // log should be cleared just before the calls of interest.
    size_t Count(const char* call) const
    {
        size_t n = 0;
        for (const std::string& line : device->GetLog())
            n += line.find(call) != std::string::npos ? 1 : 0;
        return n;
    }
};
} // namespace

TEST_F(CameraRenderTest, StandaloneRenderSetsUpTheGivenMatricesBeforeItsPerformFunction)
{
    Camera& camera = SolidCamera("Given");
    // Starts from the camera's own bundle, so that members not replaced below keep usable values.
    Camera::RenderMatrices given = camera.GetRenderMatrices();
    given.projection.SetOrtho(-2, 2, -1, 1, 0.5f, 20);
    given.worldToCamera.SetTranslate(Vector3f(-1, -2, -3));
    given.position = Vector3f(1, 2, 3);
    RecordingPerform perform;
    perform.device = device;
    {
        CullResults results;
        // The render takes its input from these results, so the cull has to come first; the log is
        // cleared after it to leave only the render's own calls.
        ASSERT_TRUE(camera.CullWithFlags(results, Camera::kCullForce));
        device->ClearLog();
        camera.StandaloneRender(results, &given, Camera::kRenderSetViewport, &perform, nullptr, nullptr);
        EXPECT_EQ(perform.calls, 1);
        EXPECT_EQ(perform.camera, &camera);
        EXPECT_EQ(perform.results, &results);
        EXPECT_TRUE(Matrix4x4f::CompareApproximately(perform.projection, given.projection));
        EXPECT_TRUE(Matrix4x4f::CompareApproximately(perform.view, given.worldToCamera));
        // The position comes from the bundle. The camera's transform was never moved, so reading
        // it instead would not give (1, 2, 3).
        ExpectVector(perform.cameraPosition, 1, 2, 3, 0, "_WorldSpaceCameraPos");
        // The clear belongs to the render loop the perform function stands for.
        EXPECT_EQ(Count("Clear"), 0u) << device->GetLogText();
    }
    // Without a bundle the camera's own matrices are set up, and the default loop clears.
    {
        CullResults results;
        ASSERT_TRUE(camera.CullWithFlags(results, Camera::kCullForce));
        device->ClearLog();
        camera.StandaloneRender(results, Camera::kRenderSetViewport, nullptr, nullptr);
        // The matrices are read from the device after the call: a standalone render leaves them
        // set, whereas Camera::Render restores the earlier ones.
        EXPECT_TRUE(Matrix4x4f::CompareApproximately(device->GetProjectionMatrix(), camera.GetProjectionMatrix()));
        EXPECT_TRUE(Matrix4x4f::CompareApproximately(device->GetViewMatrix(), camera.GetWorldToCameraMatrix()));
        EXPECT_EQ(Count("Clear"), 1u) << device->GetLogText();
    }
}

TEST_F(CameraRenderTest, ManualRenderCallsItsPerformFunctionOnceAndRestoresTheDevice)
{
    Camera& camera = SolidCamera("Manual");
    RecordingPerform perform;
    perform.device = device;
    // These matrices and the odd viewport differ from what the camera sets up, so a missed restore
    // would be noticed.
    Matrix4x4f before;
    before.SetOrtho(0, 4, 0, 4, -1, 1);
    device->SetProjectionMatrix(before);
    device->SetViewport(RectInt(1, 2, 3, 4));
    camera.Render(0, nullptr, "", perform);
    EXPECT_EQ(perform.calls, 1);
    EXPECT_TRUE(Matrix4x4f::CompareApproximately(perform.projection, camera.GetProjectionMatrix()));
    EXPECT_TRUE(Matrix4x4f::CompareApproximately(device->GetProjectionMatrix(), before));
    EXPECT_EQ(device->GetViewport(), RectInt(1, 2, 3, 4));
    device->ClearLog();
    camera.RenderDefault(0, nullptr, "");
    EXPECT_EQ(Count("Clear"), 1u) << device->GetLogText();

    // A render that makes its own depth texture leaves the global one as it was.
    ShaderPropertySheet& globals = GlobalShaderPassContext->properties;
    // 77 is simply an ID that the render would not bind itself, so that an overwritten and not
    // restored binding shows.
    globals.SetTextureID(FastPropertyName("_CameraDepthTexture"), 77, 2, 0);
    camera.SetDepthTextureMode(Camera::kDepthTextureDepth);
    device->ClearLog();
    camera.RenderDefault(0, nullptr, "");
    // One clear belongs to the depth texture and one to the camera's target.
    EXPECT_EQ(Count("Clear"), 2u) << device->GetLogText();
    const int index = globals.FindPropertyIndex(FastPropertyName("_CameraDepthTexture"), kShaderPropTexture);
    ASSERT_GE(index, 0);
    EXPECT_EQ(globals.GetTextureValue(index).binding.textureID, 77u);
    // The property sheet is global, so the made-up ID must not stay for the tests that follow.
    globals.SetTextureID(FastPropertyName("_CameraDepthTexture"), 0, 2, 0);
}

TEST_F(CameraRenderTest, ReplacementPassComesFromTheRequestElseTheCameraAndSkipsTheFlareStep)
{
    Camera& camera = SolidCamera("Replaced");
    Shader* requested = Make<Shader>();
    Shader* own = Make<Shader>();
    // Shader and tag are taken as a pair. A tag without a shader counts for nothing, so the first
    // row gives 0, and a request with an empty tag also gives 0 rather than falling back to the
    // camera's "Queue".
    const struct
    {
        const char* what;
        Shader* request;
        const char* requestTag;
        Shader* cameraShader;
        const char* cameraTag;
        Shader* expected;
        int32_t expectedTag;
    } cases[] = {
        {"none", nullptr, "RenderType", nullptr, "", nullptr, 0},
        {"request", requested, "RenderType", nullptr, "", requested, ShaderTags::kRenderType},
        {"request over camera", requested, "", own, "Queue", requested, 0},
        {"camera's own", nullptr, "", own, "Queue", own, ShaderTags::kQueue},
    };
    for (const auto& c : cases)
    {
        camera.SetReplacementShader(c.cameraShader, c.cameraTag);
        CullResults results;
        ASSERT_TRUE(camera.Cull(results, c.request, c.requestTag)) << c.what;
        EXPECT_EQ(results.replacementShader.shader, c.expected) << c.what;
        EXPECT_EQ(results.replacementShader.tagID, c.expectedTag) << c.what;
        // Flares and the callback after them are for normal passes only.
        s_FlareCallbacks = 0;
        camera.StandaloneRender(results, Camera::kRenderSetViewport, &CountFlareCallback, nullptr);
        EXPECT_EQ(s_FlareCallbacks, c.expected == nullptr ? 1 : 0) << c.what;
    }
    // The shaders belong to this test, so the camera is made to let go of them before they are
    // destroyed.
    camera.SetReplacementShader(nullptr, "");
}

TEST_F(CameraRenderTest, PreRenderCallbacksRunWithTheRendererSceneLocked)
{
    Camera& camera = SolidCamera("Locked");
    // Static because the handler is passed as a plain function and cannot capture. It is set to
    // false again below since a static keeps its value when the test is repeated in one process.
    static bool s_LockedInCallback = false;
    s_LockedInCallback = false;
    const TypeRecord* listener = gameobject_test::EnableTableClass<kClassAudioSource>();
    const MessageIdentifier* preRender = nullptr;
    // The message is looked up by name among the registered ones, and the entry found is then used
    // to attach the handler.
    for (int i = 0; i < MessageHandler::Get().GetMessageCount(); ++i)
        if (const MessageIdentifier* m = MessageHandler::Get().GetMessageForID(i))
            if (std::string(m->messageName) == "OnPreRender")
                preRender = m;
    ASSERT_NE(preRender, nullptr);
    MessageHandler::Get().SetClassMessageCallback(listener, *preRender,
        [](Object*, int, MessageData&) { s_LockedInCallback = GetRendererScene().IsLocked(); }, nullptr);
    MessageHandler::Get().ResolveCallbacks();
    ASSERT_NE(AddComponent(camera.GetGameObject(), listener, nullptr, nullptr), nullptr);
    CullResults results;
    ASSERT_TRUE(camera.CullWithFlags(results, Camera::kCullForce));
    camera.StandaloneRender(results, Camera::kRenderSetViewport, nullptr, nullptr);
    EXPECT_TRUE(s_LockedInCallback);
    // The lock must be gone after the render, or it would carry over into later use of the one
    // global scene.
    EXPECT_FALSE(GetRendererScene().IsLocked());
}

TEST_F(CameraTest, BillboardVectorsFollowTheView)
{
    Matrix4x4f down;
    down.SetIdentity();
    // Rows (1, 0, 0), (0, 0, -1), (0, 1, 0): the view axis is the up axis.
    down.Get(1, 1) = 0;
    down.Get(1, 2) = -1;
    down.Get(2, 1) = 1;
    down.Get(2, 2) = 0;
    const float pi = 3.14159265f;
    // The angle fits the direction of the normal in the x-z plane, counted from +x within 0 to 2
    // pi: (0, 0, 1) gives pi / 2, and (0, 0, -1) gives -pi / 2, which is 3 pi / 2 after a full
    // turn is added.
    const struct
    {
        const char* what;
        Matrix4x4f view;
        bool face;
        Vector3f tangent, normal;
        float angle;
    } cases[] = {
        {"identity", Matrix4x4f::identity, true, {-1, 0, 0}, {0, 0, 1}, pi / 2},
        {"looking along up", down, false, {1, 0, 0}, {0, 0, -1}, 3 * pi / 2},
    };
    const int keyword = GetGlobalKeywordMap().GetOrCreate("BILLBOARD_FACE_CAMERA_POS");
    ASSERT_GE(keyword, 0);
    // One set serves both rows: the first switches the keyword on, so the second shows that a
    // false flag switches it off again and does not merely leave it alone.
    ShaderKeywordSet keywords;
    for (const auto& c : cases)
    {
        BuiltinShaderParamValues& builtins = device->GetBuiltinParamValuesForWrite();
        // Cleared first, so that the 1 checked below can only come from this call.
        builtins.dirty = 0;
        SetBillboardShaderParams(keywords, builtins, c.face, c.view, Vector3f(4, 5, 6));
        EXPECT_EQ(keywords.IsEnabled(keyword), c.face) << c.what;
        EXPECT_EQ(builtins.dirty, 1) << c.what;
        ExpectVector(BuiltinVector(*device, "sedge_BillboardTangent"), c.tangent.x, c.tangent.y, c.tangent.z, 0, c.what);
        ExpectVector(BuiltinVector(*device, "sedge_BillboardNormal"), c.normal.x, c.normal.y, c.normal.z, 0, c.what);
        ExpectVector(BuiltinVector(*device, "sedge_BillboardCameraParams"), 4, 5, 6, c.angle, c.what);
    }

    // From the device: its view matrix and camera position.
    device->SetViewMatrix(Matrix4x4f::identity);
    int position = -1;
    ASSERT_TRUE(GetBuiltinVectorPropertyIndex("_WorldSpaceCameraPos", position));
    // Written straight into the device's values, since no camera is set up here. The position
    // comes back in xyz of the parameters, with the same angle as the identity row above.
    device->GetBuiltinParamValuesForWrite().vectors[position] = Vector4f(7, 8, 9, 0);
    ShaderPassContext context(kMemTempAlloc);
    SetBillboardParamsFromDevice(*device, context);
    ExpectVector(BuiltinVector(*device, "sedge_BillboardTangent"), -1, 0, 0, 0, "device");
    ExpectVector(BuiltinVector(*device, "sedge_BillboardCameraParams"), 7, 8, 9, pi / 2, "device");
}

TEST_F(CameraRenderTest, SetUpWritesTheCameraShaderValues)
{
    Camera& camera = SolidCamera("Values");  // a 64 x 32 target
    camera.SetOrthographic(true);
    camera.SetOrthographicSize(2.0f);
    camera.SetNear(1.0f);
    camera.SetFar(11.0f);
    camera.GetGameObject().QueryTransform()->SetPosition(Vector3f(3, 4, 5));
    camera.SetupRender(Camera::kRenderSetViewport);

    ExpectVector(BuiltinVector(*device, "_WorldSpaceCameraPos"), 3, 4, 5, 0, "_WorldSpaceCameraPos");
    // The sign in x follows whether the device flips its projection, so the expectation asks the
    // device. The rest is near, far and 1 / far.
    ExpectVector(BuiltinVector(*device, "_ProjectionParams"), device->GetInvertProjection() ? -1.0f : 1.0f, 1, 11,
        1.0f / 11.0f, "_ProjectionParams");
    // The last two values are one plus the size of a pixel, 1 / 64 and 1 / 32.
    ExpectVector(BuiltinVector(*device, "_ScreenParams"), 64, 32, 1 + 1 / 64.0f, 1 + 1 / 32.0f, "_ScreenParams");
    // This is far divided by near, 11 / 1. With reversed depth the expected values are (10, 1,
    // 10/11, 1/11), otherwise (-10, 11, -10/11, 1).
    const float r = 11.0f;
    if (GetGraphicsCaps().usesReverseZ)
        ExpectVector(BuiltinVector(*device, "_ZBufferParams"), r - 1, 1, (r - 1) / 11, 1 / 11.0f, "_ZBufferParams");
    else
        ExpectVector(BuiltinVector(*device, "_ZBufferParams"), 1 - r, r, (1 - r) / 11, r / 11, "_ZBufferParams");
    // The aspect follows the 64 x 32 pixel rectangle; w is 1 for an orthographic projection.
    ExpectVector(BuiltinVector(*device, "sedge_OrthoParams"), 4, 2, 0, 1, "sedge_OrthoParams");
    EXPECT_EQ(device->GetViewport(), RectInt(0, 0, 64, 32));

    // The reflection matrix: the camera's rotation (none here) with y mirrored.
    const dynamic_array<Matrix4x4f> reflection =
        GlobalShaderPassContext->properties.GetMatrixArray(FastPropertyName("_Reflection"));
    ASSERT_EQ(reflection.size(), 1u);
    Matrix4x4f expected;
    // The expected matrix has no translation although the camera stands at (3, 4, 5): only its
    // rotation goes into the reflection.
    expected.SetScale(Vector3f(1, -1, 1));
    EXPECT_TRUE(Matrix4x4f::CompareApproximately(reflection[0], expected));
}

TEST_F(CameraRenderTest, CullingACameraFromItsOwnPreCullIsRefusedOnce)
{
    Camera& camera = SolidCamera("Again");
    static int s_InnerCulls = 0;
    static int s_InnerRefused = 0;
    // The counters are static so that the handler can reach them, and they must start at zero when
    // the test is repeated.
    s_InnerCulls = 0;
    s_InnerRefused = 0;
    const TypeRecord* listener = gameobject_test::EnableTableClass<kClassAudioSource>();
    const MessageIdentifier* preCull = nullptr;
    for (int i = 0; i < MessageHandler::Get().GetMessageCount(); ++i)
        if (const MessageIdentifier* m = MessageHandler::Get().GetMessageForID(i))
            if (std::string(m->messageName) == "OnPreCull")
                preCull = m;
    ASSERT_NE(preCull, nullptr);
    // A script that culls its camera again from every OnPreCull (bounded here, in
    // case the cull would recurse).
    MessageHandler::Get().SetClassMessageCallback(listener, *preCull,
        [](Object* receiver, int, MessageData&) {
            if (++s_InnerCulls > 8)
                return;
            // The receiver is the listening component; the camera is found through the game object
            // they share.
            Camera* self = static_cast<Sedge::Component*>(receiver)->GetGameObject().QueryComponent<Camera>();
            CullResults inner;
            if (!self->Cull(inner, nullptr, ""))
                ++s_InnerRefused;
        },
        nullptr);
    MessageHandler::Get().ResolveCallbacks();
    ASSERT_NE(AddComponent(camera.GetGameObject(), listener, nullptr, nullptr), nullptr);
    gameobject_test::LogCapture log;
    CullResults results;
    // The outer cull must succeed even though the one started inside its callback was refused.
    EXPECT_TRUE(camera.Cull(results, nullptr, ""));
    EXPECT_TRUE(results.isCulled);
    EXPECT_FALSE(camera.IsCulling());
    // The refused cull returns before it sends OnPreCull again; otherwise the handler would have
    // run more than once.
    EXPECT_EQ(s_InnerCulls, 1);
    EXPECT_EQ(s_InnerRefused, 1);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_TRUE(log.Contains("Recursive culling with the same camera is not possible for camera with name 'Again'."));
    // Refused by its callbacks (a disabled camera without the force flag), a cull leaves no mark.
    camera.SetEnabled(false);
    CullResults refused;
    // This refusal takes another way out than the recursive one, and the culling mark must be
    // cleared there too, or later culls of this camera would be taken for recursive.
    EXPECT_FALSE(camera.CullWithFlags(refused, 0));
    EXPECT_FALSE(camera.IsCulling());
    camera.SetEnabled(true);
}

using texturetest::ManagerSlotScope;

TEST_F(CameraRenderTest, SkyboxCameraClearsToZeroOnlyWithASkyboxMaterial)
{
    Camera& camera = SolidCamera("Sky");
    camera.SetClearFlags(Camera::kSkybox);
    camera.SetBackgroundColor(ColorRGBAf(1, 0, 0, 1));
    RenderSettings* settings = Make<RenderSettings>();
    // Makes these settings the active ones for the length of the test, so the camera looks up its
    // skybox there.
    ManagerSlotScope active(kRenderSettings, settings);
    // Without a material the camera falls back to its red background colour; with one it clears to
    // zero, alpha included.
    const struct
    {
        bool material;
        const char* clear;
    } cases[] = {{false, "Clear color|depth|stencil color=(1 0 0 1)"}, {true, "Clear color|depth|stencil color=(0 0 0 0)"}};
    for (const auto& c : cases)
    {
        settings->m_SkyboxMaterial = c.material ? Make<Material>() : nullptr;
        EXPECT_EQ(camera.GetSkyboxMaterial() != nullptr, c.material);
        device->ClearLog();
        camera.RenderDefault(0, nullptr, "");
        EXPECT_NE(device->GetLogText().find(c.clear), std::string::npos) << device->GetLogText();
    }
    // The settings drop the material before the fixture takes its objects down.
    settings->m_SkyboxMaterial = nullptr;
}

TEST_F(CameraRenderTest, ShadowsAreAvailableWithBuildDeviceAndQualityShadows)
{
    Camera& camera = NewCamera("Shadowed");
    BuildSettings* build = Make<BuildSettings>();
    QualitySettings* quality = Make<QualitySettings>();
    ManagerSlotScope buildSlot(kBuildSettings, build);
    ManagerSlotScope qualitySlot(kQualitySettings, quality);
    // The loop below indexes the levels by the current index, so an empty list has to stop the
    // test.
    ASSERT_FALSE(quality->GetLevels().empty());
    // The device's own support is a further condition. Where it is missing every row expects
    // false, so the test also holds on such a device.
    const bool deviceShadows = GetGraphicsCaps().hasShadows;
    // The first row meets every condition and the others each fail one: the build has no shadows,
    // the quality level has them set to 0, or the shadow distance is 0.
    const struct
    {
        bool build;
        int32_t shadows;
        float distance;
        bool available;
    } cases[] = {{true, 2, 50.0f, true}, {false, 2, 50.0f, false}, {true, 0, 50.0f, false}, {true, 1, 0.0f, false}};
    for (const auto& c : cases)
    {
        build->hasShadows = c.build;
        // A reference to the level in use, so the writes below change what the camera reads;
        // editing another level would have no effect on the answer.
        QualitySetting& level = quality->GetLevelsForWriting()[size_t(quality->GetCurrentIndex())];
        level.shadows = c.shadows;
        level.shadowDistance = c.distance;
        EXPECT_EQ(camera.AreShadowsAvailable(), c.available && deviceShadows)
            << c.build << " " << c.shadows << " " << c.distance;
    }
}
