// The splash logo drawn on the OpenGL ES device (Mesa llvmpipe): a 2:1 sprite
// fitted into a square keeps its aspect (margins above and below), fades in
// over 0.8 seconds and is not drawn at its start. The draw program takes its
// positions as clip space, so the rectangles here are in clip units.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/Tests/TexturedQuad.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/SplashScreenLogos.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/RenderTargetScenario.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/Material.h"

namespace
{
using rendertargetscenario::kSize;
using rendertargetscenario::Step;

const uint8_t* Pixel(const Step& step, int32_t x, int32_t y) { return &step.rgba[(size_t(y) * step.width + x) * 4]; }
} // namespace

TEST(SplashLogoGLES, LogoIsFittedAndFaded)
{
    gameobject_test::EnsureEngine();
    glestest::DeviceFixture fixture(kShellRenderingAPIGLES32, kSize, kSize);
    ASSERT_NE(nullptr, fixture.device);
    GfxDevice& device = *fixture.device;
    std::vector<Step> steps;
    {
        texturetest::ScenarioScope scope(fixture.device);
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
        Shader* shader = drawtest::LoadShader("Test/SplashLogo", texturedquad::kTintedProgram.c_str(),
            texturedquad::kTintedProgram.size());
        ASSERT_TRUE(shader->IsSupported());
        Material* material = Material::CreateMaterial(shader, 0);
        // 64 x 32: red on the left half, blue on the right.
        Texture2D* texture = Object::Produce<Texture2D>();
        texture->Reset();
        ASSERT_TRUE(texture->CreatePixelStorage(64, 32, kTexFormatRGBA32, 0, 1, 1));
        uint8_t* p = texture->GetWritableImageData(0);
        for (int32_t y = 0; y < 32; ++y)
            for (int32_t x = 0; x < 64; ++x, p += 4)
            {
                p[0] = x < 32 ? 255 : 0;
                p[1] = 0;
                p[2] = x < 32 ? 0 : 255;
                p[3] = 255;
            }
        texture->GetSettings().m_FilterMode = kTexFilterNearest;
        texture->UploadToDevice(device);
        Sprite* sprite = Object::Produce<Sprite>();
        sprite->SetRect(Rectf(0, 0, 64, 32));
        sprite->SetPixelsToUnits(100);
        sprite->SetPivot(Vector2f(0.5f, 0.5f));
        sprite->GetRenderData().texture = PPtr<Texture2D>(texture);

        device.BeginFrame();
        RenderBufferManager::Textures& pool = GetRenderBufferManager()->GetTextures();
        RenderTexture* target = pool.GetTempBufferBySize(kSize, kSize, 0, rendertargetscenario::kFormatRGBA8, 0, 1);
        struct Draw { float time; const char* name; };
        for (const Draw draw : { Draw{ 1.0f, "full" }, Draw{ 0.4f, "half-faded" }, Draw{ 0.0f, "at-start" } })
        {
            RenderTexture::SetActive(target);
            device.SetViewport(RectInt(0, 0, kSize, kSize));
            const float green[4] = { 0, 1, 0, 1 };
            device.Clear(kGfxClearColor, green, 1.0f, 0);
            DrawSplashLogo(device, *material, Rectf(-1, -1, 2, 2), sprite, false, false, ColorRGBAf(1, 1, 1, 1), 1.0f,
                draw.time, 0.0f, 2.0f);
            steps.push_back(rendertargetscenario::ReadBack(device, draw.name));
        }
        // No sprite: nothing.
        DrawSplashLogo(device, *material, Rectf(-1, -1, 2, 2), nullptr, false, false, ColorRGBAf(1, 1, 1, 1), 1.0f, 1.0f,
            0.0f, 2.0f);
        RenderTexture::SetActive(nullptr);
        device.EndFrame();
        pool.ReleaseTempBuffer(target);
        DestroyObjectImmediate(sprite);
        DeleteObjectAndUnregister(texture);
        DestroyObjectImmediate(material);
        DestroyObjectImmediate(shader);
        SetShaderBlobRenderer(kGfxRendererNull);
    }
    ASSERT_EQ(steps.size(), 3u);
    for (const Step& s : steps)
        drawtest::SavePNG(("splash-" + s.name + ".png").c_str(), s.rgba, s.width);
    // Full: the sprite over the whole width and the middle half of the height.
    const Step& full = steps[0];
    struct Probe { int32_t x, y; uint8_t r, g, b; };
    for (const Probe probe : { Probe{ 10, 32, 255, 0, 0 }, Probe{ 54, 32, 0, 0, 255 }, Probe{ 10, 20, 255, 0, 0 },
             Probe{ 54, 44, 0, 0, 255 }, Probe{ 10, 8, 0, 255, 0 }, Probe{ 54, 56, 0, 255, 0 } })
    {
        const uint8_t* px = Pixel(full, probe.x, probe.y);
        EXPECT_EQ(px[0], probe.r) << probe.x << "," << probe.y;
        EXPECT_EQ(px[1], probe.g) << probe.x << "," << probe.y;
        EXPECT_EQ(px[2], probe.b) << probe.x << "," << probe.y;
        EXPECT_EQ(px[3], 255) << probe.x << "," << probe.y;
    }
    // 0.4 seconds after the start: alpha 0.5.
    EXPECT_NEAR(Pixel(steps[1], 10, 32)[3], 128, 1);
    EXPECT_EQ(Pixel(steps[1], 10, 32)[0], 255);
    // At the start: not drawn.
    EXPECT_EQ(Pixel(steps[2], 10, 32)[0], 0);
    EXPECT_EQ(Pixel(steps[2], 10, 32)[1], 255);
}
