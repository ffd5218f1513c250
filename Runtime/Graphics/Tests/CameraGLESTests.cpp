// Cameras on the OpenGL ES device: three cameras (depths 1, -1, 1) drawing into
// one texture through their viewports clear their rectangles in depth order.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

namespace
{
// Renders cameras with no geometry in front of them into a small render texture, reads the pixels
// back and probes them on both sides of the rectangles' edges, so the colours come from the clears
// alone. AddCamera sets up each camera and records its object's ID in a Made, which destroys
// everything when the inner block ends. The pixels are copied to a vector outside that block, so
// the checks run after the texture is gone.
const int kWidth = 64;
const int kHeight = 64;

// Holds IDs rather than pointers, so an object that no longer resolves is skipped. The destructor
// also runs when an ASSERT leaves the test early.
struct Made
{
    std::vector<int32_t> ids;
    ~Made()
    {
        for (int32_t id : ids)
            if (Object* o = Object::IDToPointer(id))
                DestroyObjectImmediate(o);
    }
};

Camera& AddCamera(Made& made, const char* name, float depth, const Rectf& viewport, const ColorRGBAf& color,
    RenderTexture* target)
{
    const char* components[] = {"Transform", "Camera"};
    GameObject& go = CreateGameObject(name, components, 2);
    made.ids.push_back(go.GetInstanceID());
    Camera& camera = *go.QueryComponent<Camera>();
    // Stays disabled until depth, viewport and target are all set.
    camera.SetEnabled(false);
    camera.SetDepth(depth);
    camera.SetClearFlags(Camera::kSolidColor);
    camera.SetBackgroundColor(color);
    camera.SetNormalizedViewportRect(viewport);
    camera.SetTargetTexture(target);
    camera.SetEnabled(true);
    return camera;
}
} // namespace

TEST(CameraGLES, ThreeViewportsClearInDepthOrder)
{
    gameobject_test::EnsureEngine();
    glestest::DeviceFixture fixture(kShellRenderingAPIGLES32);
    ASSERT_NE(nullptr, fixture.device);
    std::vector<uint8_t> rgba;
    {
        texturetest::ScenarioScope scope(fixture.device);
        // Declared after the scope, so it is destroyed first, while the scope and the device still
        // exist.
        Made made;
        RenderTexture* target = Object::Produce<RenderTexture>();
        // Recorded before Create, so a failed creation is still cleaned up.
        made.ids.push_back(target->GetInstanceID());
        target->Reset();
        target->SetWidth(kWidth);
        target->SetHeight(kHeight);
        target->SetColorFormat(8);
        ASSERT_TRUE(target->Create());
        AddCamera(made, "Left", 1.0f, Rectf(0, 0, 0.5f, 1), ColorRGBAf(1, 0, 0, 1), target);
        AddCamera(made, "Right", -1.0f, Rectf(0.5f, 0, 0.5f, 1), ColorRGBAf(0, 1, 0, 1), target);
        // Covers pixels 16 to 47 on both axes (0.25 x 64 = 16, plus 32). It ties with Left at
        // depth 1, and the probe at (16, 16) expects the camera added later to win.
        AddCamera(made, "Inset", 1.0f, Rectf(0.25f, 0.25f, 0.5f, 0.5f), ColorRGBAf(0, 0, 1, 1), target);
        fixture.device->BeginFrame();
        GetRenderManager().RenderOffscreenCameras();
        RenderTexture::SetActive(target);
        rgba = glestest::ReadPixels(*fixture.device, kWidth, kHeight);
        RenderTexture::SetActive(nullptr);
        fixture.device->EndFrame();
    }
    // Guards the unchecked indexing in pixel below.
    ASSERT_EQ(rgba.size(), size_t(kWidth * kHeight * 4));
    drawtest::SavePNG("camera-three-viewports.png", rgba, kWidth);
    // Four bytes per pixel: (15, 32) starts at byte (32 x 64 + 15) x 4 = 8252.
    auto pixel = [&](int x, int y) { return &rgba[size_t(y * kWidth + x) * 4]; };
    const struct
    {
        int x, y;
        uint8_t r, g, b;
    } probes[] = {
        {2, 2, 255, 0, 0},     // left half, outside the inset
        {61, 61, 0, 255, 0},   // right half
        {32, 32, 0, 0, 255},   // the inset, drawn last
        {15, 32, 255, 0, 0},   // just left of the inset
        {48, 32, 0, 255, 0},   // just right of the inset
        {16, 16, 0, 0, 255},   // the inset's lower left corner
    };
    // Alpha is not compared. The layout is symmetric top to bottom, so these probes cannot detect
    // a vertical flip.
    for (const auto& p : probes)
    {
        const uint8_t* c = pixel(p.x, p.y);
        EXPECT_EQ(c[0], p.r) << p.x << "," << p.y;
        EXPECT_EQ(c[1], p.g) << p.x << "," << p.y;
        EXPECT_EQ(c[2], p.b) << p.x << "," << p.y;
    }
}
