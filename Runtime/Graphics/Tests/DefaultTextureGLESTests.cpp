// A material texture property left unset draws with the built-in texture its
// shader names ("white", "black", "grey", "bump"), or the device's default
// texture when it names none: never with texture 0, which samples black on the
// OpenGL ES device (Mesa llvmpipe).
#include <gtest/gtest.h>

#include <cstdlib>

#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/Tests/TexturedDrawScenario.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/Texture3D.h"

namespace
{
void DestroyGeneratedTextures()
{
    for (Texture* t : {(Texture*)GetWhiteTexture(), (Texture*)GetBlackTexture(), (Texture*)GetRedTexture(),
             (Texture*)GetGreyTexture(), (Texture*)GetLinearGreyTexture(), (Texture*)GetGrayscaleRampTexture(),
             (Texture*)GetNormalMapTexture(), (Texture*)GetAttenuationTexture(), (Texture*)GetHaloTexture(),
             (Texture*)GetRandomRotationTexture(), (Texture*)GetDitherMaskTexture(), (Texture*)GetDitherMask2DTexture(),
             (Texture*)GetNHxRoughnessTexture(), GetDefaultTexture(kTexDim2D), GetDefaultTexture(kTexDim3D),
             GetDefaultTexture(kTexDimCube), GetDefaultTexture(kTexDim2DArray), GetDefaultTexture(kTexDimCubeArray),
             (Texture*)GetBlackCubeTexture(), (Texture*)GetDitherMask3DTexture()})
        if (t != nullptr)
            DestroyObjectImmediate(t);
    ClearGeneratedTextures();
}

struct Case
{
    const char* defaultName;
    uint8_t r, g, b;
};

TEST(DefaultTextureGLES, UnsetTexturePropertiesSampleTheirDefaults)
{
    glestest::DeviceFixture fixture(kShellRenderingAPIGLES32);
    ASSERT_NE(nullptr, fixture.device);
    GfxDevice& device = *fixture.device;
    const Case cases[] = {
        {"white", 255, 255, 255},
        {"black", 0, 0, 0},
        {"grey", 127, 127, 127},
        {"bump", 127, 127, 255},
        {"", 128, 128, 128},  // no name: the default 2D texture
    };
    {
        texturetest::ScenarioScope scope(&device);
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
        BuildGeneratedTextures();
        texturedquad::Quad quad(device);
        device.BeginFrame();
        RenderTexture* target = GetRenderBufferManager()->GetTextures().GetTempBufferBySize(
            rendertargetscenario::kSize, rendertargetscenario::kSize, 0, rendertargetscenario::kFormatRGBA8, 0, 1);
        for (const Case& c : cases)
        {
            SerializedProperty property;
            property.m_Name = "_MainTex";
            property.m_Type = 4;
            property.m_DefTexture.m_DefaultName = c.defaultName;
            property.m_DefTexture.m_TexDim = 2;
            Shader* shader = drawtest::LoadShader("Test/DefaultTexture", texturedquad::kSampleProgram.c_str(),
                texturedquad::kSampleProgram.size(), {property});
            Material* material = Material::CreateMaterial(shader, 0);
            RenderTexture::SetActive(target);
            device.SetViewport(RectInt(0, 0, rendertargetscenario::kSize, rendertargetscenario::kSize));
            ShaderPassContext context(kMemShader);
            ASSERT_GE(material->SetPass(0, context, device), 0) << c.defaultName;
            quad.Draw(device);
            const rendertargetscenario::Step step = rendertargetscenario::ReadBack(device, c.defaultName);
            const uint8_t* p = &step.rgba[(size_t(32) * step.width + 32) * 4];
            EXPECT_NEAR(p[0], c.r, 1) << c.defaultName;
            EXPECT_NEAR(p[1], c.g, 1) << c.defaultName;
            EXPECT_NEAR(p[2], c.b, 1) << c.defaultName;
            DestroyObjectImmediate(material);
            DestroyObjectImmediate(shader);
        }
        RenderTexture::SetActive(nullptr);
        device.EndFrame();
        GetRenderBufferManager()->GetTextures().ReleaseTempBuffer(target);
        quad.Release(device);
        DestroyGeneratedTextures();
        SetShaderBlobRenderer(kGfxRendererNull);
    }
}
} // namespace
