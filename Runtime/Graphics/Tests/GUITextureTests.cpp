// The GUI texture drawer: pixel snapping, the rectangle, corner and border values
// it leaves in the material, the plain quad against the nine-slice mesh and its
// refusals on the recording device; then rounded corners and a hollow border
// drawn on the OpenGL ES device (Mesa llvmpipe) and checked by pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/GUITexture.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/GUITextureTestSupport.h"
#include "Runtime/Graphics/Tests/RenderTargetScenario.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"

namespace
{
using guitexturetest::LoadGUIShader;

// The four floats of a float-array property of the material's sheet.
std::vector<float> FloatArray(Material& material, const char* name)
{
    // Reads the values a draw left behind. A missing property or an array of another length gives
    // an empty vector, which never equals the four expected numbers, so the comparison fails
    // instead of reading wrong memory.
    const ShaderPropertySheet& sheet = material.GetProperties();
    const int index = sheet.FindPropertyIndex(FastPropertyName(name), kShaderPropFloat);
    if (index < 0 || sheet.GetArraySize(index) != 4)
        return {};
    std::vector<float> out(4);
    std::memcpy(out.data(), sheet.GetValueData(index), sizeof(float) * 4);
    return out;
}

// GUI pixels of a target `size` wide and high onto clip space, y downwards.
Matrix4x4f GUIToClip(float size)
{
    Matrix4x4f m;
    // Bottom is size and top is 0, which turns y around: GUI y = 0 maps to clip 1 and y = size to
    // -1. The near value of -1 keeps geometry at z = 0 inside the volume.
    m.SetOrtho(0.0f, size, size, 0.0f, -1.0f, 100.0f);
    return m;
}

// The renderer, the cached material and the snapping state are all global, so each test starts and
// ends with them reset.
struct GUITextureTest : texturetest::TextureDeviceTest
{
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
        ForgetGUITextureMaterials();
    }
    void TearDown() override
    {
        // Fetched before the cache forgets it, so that its ID can still be recorded for
        // destruction.
        if (Material* material = EnsureGUITextureMaterials())
            created.push_back(material->GetInstanceID());
        ForgetGUITextureMaterials();
        // A size of 0 turns snapping off again; a size left over would move the rectangles of
        // later tests.
        GUIPixelSnap::SetTargetSize(0, 0);
        GUIPixelSnap::SetMatrices(Matrix4x4f::identity, Matrix4x4f::identity);
        SetShaderBlobRenderer(kGfxRendererNull);
        TextureDeviceTest::TearDown();
    }
};

TEST_F(GUITextureTest, PointsSnapToThePixelGridFromOverHalfAPixel)
{
    // No target size: unchanged.
    EXPECT_EQ(10.37f, GUIPixelSnap::SnapPoint(Vector2f(10.37f, 3.2f)).x);
    const Matrix4x4f m = GUIToClip(100.0f);
    Matrix4x4f inverse;
    // The inverse has to belong to the same matrix, since snapped pixels are carried back into GUI
    // coordinates.
    ASSERT_TRUE(m.InvertGeneral(inverse));
    GUIPixelSnap::SetMatrices(m, inverse);
    GUIPixelSnap::SetTargetSize(100.0f, 100.0f);
    const struct
    {
        // The step up lies a little above one half: 10.5 and 10.51 still go down to 10, while
        // 10.53 goes up to 11.
        float x, snapped;
    } cases[] = {{10.5f, 10.0f}, {10.51f, 10.0f}, {10.53f, 11.0f}, {10.6f, 11.0f}, {0.0f, 0.0f}, {99.9f, 100.0f}};
    for (const auto& c : cases)
    {
        Vector2f pixel;
        // y is already whole, so only x shows the rounding.
        const Vector2f p = GUIPixelSnap::SnapPoint(Vector2f(c.x, 50.0f), &pixel);
        EXPECT_NEAR(c.snapped, p.x, 1e-4f) << c.x;
        EXPECT_NEAR(50.0f, p.y, 1e-4f) << c.x;
        // The pixel is compared exactly; the point itself has gone through the matrices and is
        // allowed a small error.
        EXPECT_EQ(c.snapped, pixel.x) << c.x;
    }
    // The expected sizes fit corners snapped one by one: (10.6, 20.2) goes to (11, 20) and the far
    // corner (40.6, 30.1) to (41, 30), which leaves 30 x 10.
    const Rectf r = GUIPixelSnap::SnapRect(Rectf(10.6f, 20.2f, 30.0f, 9.9f));
    EXPECT_NEAR(11.0f, r.x, 1e-4f);
    EXPECT_NEAR(20.0f, r.y, 1e-4f);
    EXPECT_NEAR(30.0f, r.width, 1e-4f);
    EXPECT_NEAR(10.0f, r.height, 1e-4f);
}

TEST_F(GUITextureTest, RectCornersAndBordersAreClampedIntoTheMaterial)
{
    Shader* shader = LoadGUIShader();
    created.push_back(shader->GetInstanceID());
    Texture2D* texture = Make<Texture2D>();
    ASSERT_TRUE(texture->CreatePixelStorage(4, 4, kTexFormatRGBA32, 0, 1, 1));
    Material* material = EnsureGUITextureMaterials();
    ASSERT_NE(nullptr, material);
    EXPECT_EQ(61, int(material->GetHideFlags()));
    const struct
    {
        // Borders are ordered left, top, right, bottom and limited to 0 up to the width or height:
        // 50 becomes 20 and -2 becomes 0. Four zeros mean a filled rectangle, stored as the full
        // 40 and 20. Radii are limited to half the shorter side, so 100 becomes 10 and -5 becomes
        // 0.
        Vector4f borders, radii;
        std::vector<float> widths, radiiOut;
    } cases[] = {
        {{0, 0, 0, 0}, {10, -5, 100, 3}, {40, 20, 40, 20}, {10, 0, 10, 3}},
        {{5, 50, -2, 8}, {10, -5, 100, 3}, {5, 20, 0, 8}, {10, 0, 10, 3}},
        {{100, 100, 100, 100}, {0, 0, 0, 0}, {40, 20, 40, 20}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        DrawGUITexture(Rectf(3, 4, 40, 20), texture, Rectf(0, 0, 1, 1), 0, 0, 0, 0, ColorRGBA32(255, 255, 255, 255),
            c.borders, c.radii, nullptr, -1);
        // No snapping size is set here, so the rectangle reaches the material unchanged.
        EXPECT_EQ((std::vector<float>{3, 4, 40, 20}), FloatArray(*material, "_Rect"));
        EXPECT_EQ(c.widths, FloatArray(*material, "_BorderWidths"));
        EXPECT_EQ(c.radiiOut, FloatArray(*material, "_CornerRadiuses"));
    }
    // A rectangle of negative size keeps 0 as its width and height.
    DrawGUITexture(Rectf(3, 4, -40, 20), texture, ColorRGBA32(255, 255, 255, 255), nullptr, -1);
    // Only the size is limited: x stays at 3 and is not moved to the other edge.
    EXPECT_EQ((std::vector<float>{3, 4, 0, 20}), FloatArray(*material, "_Rect"));
}

TEST_F(GUITextureTest, APaddedNonPowerOfTwoTextureSamplesOnlyItsDataPart)
{
    Shader* shader = LoadGUIShader();
    created.push_back(shader->GetInstanceID());
    Material* material = EnsureGUITextureMaterials();
    ASSERT_NE(nullptr, material);
    // A device that pads mip-mapped textures of other sizes to powers of two.
    GraphicsCaps& caps = GetGraphicsCaps();
    // The capabilities are global, so the value is kept and put back at the end.
    const int32_t npot = caps.npot;
    // Must be set before the texture is created and uploaded, or it would not get the padded size
    // of 128 x 64 checked below.
    caps.npot = 1;
    Texture2D* texture = Make<Texture2D>();
    ASSERT_TRUE(texture->CreatePixelStorage(100, 60, kTexFormatRGBA32, Texture2D::kMipChain, 1, 0));
    texture->UploadToDevice(*device);
    ASSERT_EQ(128, texture->GetGPUWidth());
    ASSERT_EQ(64, texture->GetGPUHeight());
    const struct
    {
        int32_t limit;
        bool padded;
        // The scale is the data's share of the padded size: 100 / 128 = 0.78125 and 60 / 64 =
        // 0.9375. Skipping one mip level halves both sizes and keeps the ratio.
        Vector4f expected;
    } cases[] = {{0, true, {0.78125f, 0.9375f, 0, 0}}, {1, true, {0.78125f, 0.9375f, 0, 0}}, {0, false, {1, 1, 0, 0}}};
    for (const auto& c : cases)
    {
        // The texture is not uploaded again, so the last row shows that the scale follows the
        // capability at the time of the draw.
        caps.npot = c.padded ? 1 : 2;
        Texture::SetMasterTextureLimit(c.limit);
        DrawGUITexture(Rectf(0, 0, 10, 10), texture, ColorRGBA32(255, 255, 255, 255), nullptr, -1);
        const ShaderPropertySheet& sheet = material->GetProperties();
        const int index = sheet.FindPropertyIndex(FastPropertyName("_MainTex_ST"), kShaderPropVector);
        ASSERT_GE(index, 0);
        const Vector4f st = sheet.GetVector(index);
        EXPECT_EQ(c.expected, st) << c.limit << " " << c.padded << ": " << st.x << " " << st.y;
    }
    Texture::SetMasterTextureLimit(0);
    caps.npot = npot;
}

TEST_F(GUITextureTest, BordersDrawANineSliceMeshAndRefusalsDrawNothing)
{
    Texture2D* texture = Make<Texture2D>();
    ASSERT_TRUE(texture->CreatePixelStorage(8, 8, kTexFormatRGBA32, 0, 1, 1));
    texture->UploadToDevice(*device);
    const ColorRGBA32 white(255, 255, 255, 255);

    // Without the built-in shader there is no material to draw with.
    DrawGUITexture(Rectf(0, 0, 16, 16), texture, white, nullptr, -1);
    // A missing shader leads to a console message, not a crash, and the same call works once the
    // shader is loaded.
    EXPECT_TRUE(console.Contains("DrawGUITexture: material is null"));
    Shader* shader = LoadGUIShader();
    created.push_back(shader->GetInstanceID());
    console.Clear();
    DrawGUITexture(Rectf(0, 0, 16, 16), nullptr, white, nullptr, -1);
    EXPECT_TRUE(console.Contains("DrawGUITexture: texture is null"));

    const struct
    {
        // One border is enough to switch from the quad's 2 * 3 = 6 indices to the 9 * 6 = 54 of
        // nine cells. Negative passes draw, -5 just like -1, but pass 1 is refused because the
        // shader has a single pass, numbered 0.
        int32_t left, right, top, bottom, pass;
        const char* vertices;  // the draw's vertex count, null: nothing drawn
    } cases[] = {
        {0, 0, 0, 0, -1, "count=6"},
        {0, 0, 0, 0, 0, "count=6"},
        {2, 0, 0, 0, -1, "count=54"},
        {1, 2, 3, 4, -5, "count=54"},
        {0, 0, 0, 0, 1, nullptr},
    };
    for (const auto& c : cases)
    {
        // Log and console are cleared for each row, so draws and messages belong to that row
        // alone.
        device->ClearLog();
        console.Clear();
        DrawGUITexture(Rectf(0, 0, 16, 16), texture, c.left, c.right, c.top, c.bottom, white, nullptr, c.pass);
        const std::vector<std::string> draws = Lines("DrawBuffers");
        if (c.vertices == nullptr)
        {
            EXPECT_TRUE(draws.empty());
            EXPECT_TRUE(console.Contains(FormatText("Invalid pass number (%d) for Graphics.DrawTexture. "
                                                    "Material=Hidden/Internal-GUITexture, npasses=1", c.pass).c_str()))
                << gfxtest::ConsoleText();
            continue;
        }
        ASSERT_EQ(1u, draws.size()) << c.left;
        EXPECT_NE(std::string::npos, draws[0].find(c.vertices)) << draws[0];
    }
}

TEST(GUITextureGLES, RoundedCornersAndAHollowBorderCutTheQuad)
{
    gameobject_test::EnsureEngine();
    const int32_t size = rendertargetscenario::kSize;
    glestest::DeviceFixture fixture(kShellRenderingAPIGLES32, size, size);
    ASSERT_NE(nullptr, fixture.device);
    GfxDevice& device = *fixture.device;
    SetTextureGfxDevice(&device);
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    ForgetGUITextureMaterials();
    Shader* shader = LoadGUIShader();
    Texture2D* white = Object::Produce<Texture2D>();
    white->Reset();
    white->CreatePixelStorage(4, 4, kTexFormatRGBA32, 0, 1, 1);
    std::memset(white->GetWritableImageData(0), 255, 4 * 4 * 4);
    white->UploadToDevice(device);

    std::vector<uint8_t> pixels;
    {
        drawtest::BeginDisplayFrame(device, size);
        // Replaces the frame's projection so that the rectangles below are in pixels with y
        // downwards, as the shader's top and bottom require.
        device.SetProjectionMatrix(GUIToClip(float(size)));
        device.SetViewMatrix(Matrix4x4f::identity);
        // Left: a red square with corner radii 12 (top left), 0, 4 and 8; right: a
        // green frame with 4-pixel borders.
        DrawGUITexture(Rectf(0, 0, 32, 32), white, Rectf(0, 0, 1, 1), 0, 0, 0, 0, ColorRGBA32(255, 0, 0, 255),
            Vector4f(0, 0, 0, 0), Vector4f(12, 0, 4, 8), nullptr, -1);
        // Opaque in the 4 pixels along each side; the 24 x 24 pixels inside are discarded and keep
        // the background.
        DrawGUITexture(Rectf(32, 32, 32, 32), white, Rectf(0, 0, 1, 1), 0, 0, 0, 0, ColorRGBA32(0, 255, 0, 255),
            Vector4f(4, 4, 4, 4), Vector4f(0, 0, 0, 0), nullptr, -1);
        pixels = rendertargetscenario::ReadBack(device, "14-gui-texture").rgba;
        device.EndFrame();
    }
    drawtest::SavePNG("14-gui-texture.png", pixels, size);
    // Read back bottom row first: GUI y = size - 1 - row.
    auto at = [&](int32_t x, int32_t guiY) { return &pixels[(size_t(size - 1 - guiY) * size + x) * 4]; };
    EXPECT_EQ(255, at(16, 16)[0]);
    // The pixel's centre (1.5, 1.5) is 10.5 away from the arc's centre (12, 12) on both axes, a
    // distance of about 14.8, which is more than 12.
    EXPECT_EQ(0, at(1, 1)[0]);      // cut by the 12-pixel top-left corner
    EXPECT_EQ(255, at(31, 0)[0]);   // square top-right corner
    EXPECT_EQ(0, at(31, 31)[0]);    // cut by the 4-pixel bottom-right corner
    // Measured from (28, 28) with radius 4: this pixel is about 2.1 away and stays, while the one
    // at (31, 31) is about 4.9 away and goes.
    EXPECT_EQ(255, at(29, 29)[0]);  // inside it
    EXPECT_EQ(0, at(0, 31)[0]);     // cut by the 8-pixel bottom-left corner
    EXPECT_EQ(255, at(34, 48)[1]);  // the frame's left border
    // Its centre lies 30.5 below the frame's top, past 32 - 4 = 28, so it belongs to the bottom
    // border.
    EXPECT_EQ(255, at(48, 62)[1]);  // its bottom border
    EXPECT_EQ(0, at(48, 48)[1]);    // hollow inside
    EXPECT_EQ(0, at(48, 16)[1]);    // outside both rectangles
    EXPECT_EQ(0, at(48, 16)[0]);

    // Undoes the global state by hand: the material is destroyed before the cache forgets it, and
    // the device is cleared only after the texture is deleted.
    if (Material* material = EnsureGUITextureMaterials())
        DestroyObjectImmediate(material);
    ForgetGUITextureMaterials();
    DeleteObjectAndUnregister(white);
    DestroyObjectImmediate(shader);
    SetShaderBlobRenderer(kGfxRendererNull);
    SetTextureGfxDevice(nullptr);
}
} // namespace
