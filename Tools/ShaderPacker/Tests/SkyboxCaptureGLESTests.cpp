// The GI environment of a skybox scene captured on the OpenGL ES device: the
// packed six-sided sky with one colour a side, each cube face drawn, read back
// and made linear, and the ambient intensity applied in gamma space.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/SkyboxProcessor.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/RenderingHelpers.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Tools/ShaderPacker/Tests/PackedGLESScene.h"
#include "Tools/ShaderPacker/Tests/PackedShaderTestSupport.h"

namespace
{
Texture2D* Solid(packedtest::GLESScene& scene, const uint8_t rgb[3])
{
    Texture2D* t = scene.Keep(Object::Produce<Texture2D>());
    t->Reset();
    t->CreatePixelStorage(4, 4, kTexFormatRGBA32, 0, 1, 1);
    uint8_t* p = t->GetWritableImageData(0);
    for (int i = 0; i < 16; ++i)
    {
        p[i * 4 + 0] = rgb[0];
        p[i * 4 + 1] = rgb[1];
        p[i * 4 + 2] = rgb[2];
        p[i * 4 + 3] = 255;
    }
    t->UploadToDevice(*scene.fixture.device);
    return t;
}
} // namespace

TEST(SkyboxCaptureGLES, EachCubeFaceShowsItsSideOfTheSky)
{
    packedtest::GLESScene scene;
    ASSERT_NE(nullptr, scene.fixture.device);
    Shader* shader = scene.Keep(packedtest::PackAndLoad("Skybox-6Sided.shader"));
    ASSERT_TRUE(shader->IsSupported()) << glestest::Console();
    Material* sky = scene.Keep(Material::CreateMaterial(shader, 0));
    // The tint at its neutral grey passes the sides' colours through.
    sky->SetColor(FastPropertyName("_Tint"), ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f));
    // Face order +X, -X, +Y, -Y, +Z, -Z and the side each one shows.
    const struct
    {
        const char* side;
        uint8_t rgb[3];
    } faces[6] = {{"_LeftTex", {200, 40, 40}}, {"_RightTex", {40, 200, 40}}, {"_UpTex", {40, 40, 200}},
                  {"_DownTex", {200, 200, 40}}, {"_FrontTex", {40, 200, 200}}, {"_BackTex", {200, 40, 200}}};
    for (const auto& f : faces)
        sky->SetTexture(FastPropertyName(f.side), Solid(scene, f.rgb));
    RenderSettings* settings = scene.Keep(Object::Produce<RenderSettings>());
    settings->Reset();
    Object* previous = ManagerInstanceAtOrNull(kRenderSettings);
    SetManagerInstance(kRenderSettings, settings);
    settings->m_AmbientMode = RenderSettings::kAmbientSkybox;
    settings->m_SkyboxMaterial = PPtr<Material>(sky);

    const int32_t size = 8;
    for (float intensity : {1.0f, 0.5f})
    {
        settings->m_AmbientIntensity = intensity;
        std::vector<float> environment(size_t(6) * size * size * 4, -1.0f);
        ASSERT_TRUE(ProcessSkybox(size, environment.data())) << glestest::Console();
        for (int face = 0; face < 6; ++face)
            for (int texel : {0, size * size / 2 + size / 2, size * size - 1})
            {
                const float* t = &environment[(size_t(face) * size * size + size_t(texel)) * 4];
                for (int c = 0; c < 3; ++c)
                {
                    const float expected = GammaToLinearSpaceChannel(float(faces[face].rgb[c]) / 255.0f * intensity);
                    EXPECT_NEAR(t[c], expected, 0.02f)
                        << faces[face].side << " texel " << texel << " channel " << c << " intensity " << intensity;
                }
                EXPECT_EQ(1.0f, t[3]);
            }
    }
    // Without a sky material the flat sky colour stands.
    settings->m_SkyboxMaterial = PPtr<Material>();
    settings->m_AmbientSkyColor = ColorRGBAf(1.0f, 0.0f, 0.0f, 0.5f);
    std::vector<float> flat(size_t(6) * size * size * 4, -1.0f);
    ASSERT_TRUE(ProcessSkybox(size, flat.data()));
    EXPECT_EQ(1.0f, flat[0]);
    EXPECT_EQ(0.5f, flat[3]);
    SetManagerInstance(kRenderSettings, previous);
}
