// The packed sky shaders drawing on the OpenGL ES device: the procedural sky on
// the sky sphere (sky above the horizon, ground below) and the six-sided sky,
// whose face behind the view direction's texture fills the middle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/RenderTargetScenario.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/ShaderPacker/ShaderPacker.h"
#include "Tools/ShaderPacker/Tests/PackedShaderTestSupport.h"

namespace
{
// Makes a 4 x 4 opaque texture of one colour, 16 texels of four bytes each, and uploads it after
// the pixels are filled in. The caller owns the result and must destroy it while the device still
// exists.
Texture2D* SolidTexture(GfxDevice& device, uint8_t r, uint8_t g, uint8_t b)
{
    Texture2D* t = Object::Produce<Texture2D>();
    t->Reset();
    t->CreatePixelStorage(4, 4, kTexFormatRGBA32, 0, 1, 1);
    uint8_t* p = t->GetWritableImageData(0);
    for (int i = 0; i < 16; ++i)
    {
        p[i * 4 + 0] = r;
        p[i * 4 + 1] = g;
        p[i * 4 + 2] = b;
        p[i * 4 + 3] = 255;
    }
    t->UploadToDevice(device);
    return t;
}

// Looking down -z from the origin, 90 degrees, the sky ten units around.
void LoadSkyMatrices(GfxDevice& device)
{
    Matrix4x4f projection;
    // With a square 90 degree view, the picture's edges lie 45 degrees from the view direction, so
    // one cube face seen from the centre just fills it. The sky at ten units lies well between the
    // near plane at 0.3 and the far plane at 100.
    projection.SetPerspective(90.0f, 1.0f, 0.3f, 100.0f);
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(Matrix4x4f::identity);
    Matrix4x4f world;
    world.SetScale(Vector3f(10, 10, 10));
    device.SetWorldMatrix(world);
}
}

TEST(SkyboxGLES, ProceduralAndSixSidedSkies)
{
    gameobject_test::EnsureEngine();
    const int32_t size = rendertargetscenario::kSize;
    // Declared before the device fixture, so it is already there when the device is created and
    // outlives it at the end of the test.
    glestest::ConsoleCapture console;
    glestest::DeviceFixture fixture(kShellRenderingAPIGLES32, size, size);
    ASSERT_NE(nullptr, fixture.device);
    GfxDevice& device = *fixture.device;
    // These two settings are global and refer to this test's device and renderer, so both are
    // reset at the end, before the fixture goes away.
    SetTextureGfxDevice(&device);
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);

    Shader* procedural = packedtest::PackAndLoad("Skybox-Procedural.shader");
    ASSERT_TRUE(procedural->IsSupported()) << glestest::Console();
    Material* sky = Material::CreateMaterial(procedural, 0);
    std::vector<uint8_t> pixels;
    {
        drawtest::BeginDisplayFrame(device, size);
        LoadSkyMatrices(device);
        DrawSkyboxSphere(*sky);
        pixels = rendertargetscenario::ReadBack(device, "procedural-sky").rgba;
        device.EndFrame();
    }
    drawtest::SavePNG("14-sky-procedural.png", pixels, size);
    // Rows are read bottom first: row size - 4 is near the top of the picture.
    auto at = [&](int x, int row) { return &pixels[(size_t(row) * size + size_t(x)) * 4]; };
    // These pointers look into the current pixels. The at helper holds the vector by reference, so
    // it follows later pictures, but pointers taken earlier do not survive the next assignment to
    // pixels and must be fetched again.
    const uint8_t* up = at(size / 2, size - 4);
    const uint8_t* down = at(size / 2, 3);
    EXPECT_GT(up[2], up[0]) << "the sky is blue above the horizon";
    EXPECT_NEAR(int(down[0]), int(down[2]), 12) << "the ground is grey below it";
    // Black would also pass the grey check, since red and blue would both be 0. This lower bound
    // shows that the ground was really drawn.
    EXPECT_GT(int(down[0]), 60);

    Shader* sixSided = packedtest::PackAndLoad("Skybox-6Sided.shader");
    ASSERT_TRUE(sixSided->IsSupported()) << glestest::Console();
    Material* cube = Material::CreateMaterial(sixSided, 0);
    Texture2D* red = SolidTexture(device, 255, 0, 0);
    Texture2D* blue = SolidTexture(device, 0, 0, 255);
    // Only the two faces that reach the middle of a picture get a texture here; the checks look at
    // nothing but the middle pixel.
    cube->SetTexture(FastPropertyName("_BackTex"), red);   // -Z: straight ahead
    cube->SetTexture(FastPropertyName("_UpTex"), blue);
    {
        drawtest::BeginDisplayFrame(device, size);
        LoadSkyMatrices(device);
        for (int face = 0; face < 6; ++face)
            DrawSkyboxFace(*cube, face);
        pixels = rendertargetscenario::ReadBack(device, "six-sided-sky").rgba;
        device.EndFrame();
    }
    drawtest::SavePNG("14-sky-six-sided.png", pixels, size);
    const uint8_t* middle = at(size / 2, size / 2);
    EXPECT_GT(int(middle[0]), 200);
    EXPECT_LT(int(middle[2]), 50);
    // Looking up, the up face fills the middle.
    {
        drawtest::BeginDisplayFrame(device, size);
        LoadSkyMatrices(device);
        Matrix4x4f lookUp = Matrix4x4f::identity;
        // With these rows world up (0, 1, 0) becomes (0, 0, -1) in view space, which is straight
        // ahead, and world +z becomes the picture's up. It has to be set after LoadSkyMatrices,
        // which puts the identity view back.
        lookUp.SetRow(1, Vector4f(0, 0, 1, 0));
        lookUp.SetRow(2, Vector4f(0, -1, 0, 0));
        device.SetViewMatrix(lookUp);
        for (int face = 0; face < 6; ++face)
            DrawSkyboxFace(*cube, face);
        pixels = rendertargetscenario::ReadBack(device, "six-sided-sky-up").rgba;
        device.EndFrame();
    }
    // Fetched again because pixels now holds a new picture. The same spot that was red when
    // looking ahead must now be blue.
    middle = at(size / 2, size / 2);
    EXPECT_GT(int(middle[2]), 200);
    EXPECT_LT(int(middle[0]), 50);

    // The shared sky buffers and the objects go while the device is alive. Materials are destroyed
    // before the textures and shaders they refer to, and the texture device is cleared only after
    // the textures are gone.
    ReleaseSkyboxBuffers();
    for (Object* o : {static_cast<Object*>(sky), static_cast<Object*>(cube), static_cast<Object*>(red),
             static_cast<Object*>(blue), static_cast<Object*>(procedural), static_cast<Object*>(sixSided)})
        DestroyObjectImmediate(o);
    SetShaderBlobRenderer(kGfxRendererNull);
    SetTextureGfxDevice(nullptr);
}
