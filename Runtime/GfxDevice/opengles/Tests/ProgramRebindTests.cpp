// Switching between two programs on the OpenGL ES device: each pass set binds its
// own program again, so a program used earlier in the frame draws again after
// another one was in use.
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/GfxDevice/Tests/TexturedQuad.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPassContext.h"

TEST(GLESProgramRebind, AProgramUsedEarlierDrawsAgainAfterAnother)
{
    gameobject_test::EnsureEngine();
    const int32_t size = 64;
    glestest::DeviceFixture fixture(3, size, size);
    GfxDevice& device = *fixture.device;
    SetTextureGfxDevice(&device);
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);

    SerializedProperty texture;
    texture.m_Name = "_MainTex";
    texture.m_Type = kSerializedPropTexture;
    SerializedProperty color;
    color.m_Name = "_Color";
    color.m_DefValue[0] = color.m_DefValue[1] = color.m_DefValue[2] = color.m_DefValue[3] = 1.0f;
    Texture2D* white = Object::Produce<Texture2D>();
    white->Reset();
    ASSERT_TRUE(white->CreatePixelStorage(1, 1, kTexFormatRGBA32, 0, 1, 1));
    const ColorRGBA32 texel(255, 255, 255, 255);
    white->SetPixels32(0, &texel, 1);
    white->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    // Two shaders of the same text are two programs; each material tints with its own colour.
    Shader* shaders[2];
    Material* materials[2];
    const ColorRGBAf tints[2] = {ColorRGBAf(1, 0, 0, 1), ColorRGBAf(0, 1, 0, 1)};
    for (int i = 0; i < 2; ++i)
    {
        shaders[i] = drawtest::LoadShader(i == 0 ? "Test/First" : "Test/Second", texturedquad::kTintedProgram.c_str(),
            texturedquad::kTintedProgram.size(), {texture, color});
        ASSERT_TRUE(shaders[i]->IsSupported());
        materials[i] = Material::CreateMaterial(shaders[i], 0);
        materials[i]->SetTexture(FastPropertyName("_MainTex"), white);
        materials[i]->SetColor(FastPropertyName("_Color"), tints[i]);
    }
    texturedquad::Quad quad(device);
    ShaderPassContext context(kMemShader);
    // Frames of first, second, first: the last draw of each frame is the first material's red.
    for (int frame = 0; frame < 2; ++frame)
    {
        drawtest::BeginDisplayFrame(device, size);
        for (int which : {0, 1, 0})
        {
            EXPECT_GE(materials[which]->SetPass(0, context, device), 0);
            quad.Draw(device);
        }
        const std::vector<uint8_t> pixels = glestest::ReadPixels(device, size, size);
        device.EndFrame();
        drawtest::ExpectPixels(pixels, size, {{32, 32, 255, 0, 0}});
    }

    quad.Release(device);
    for (int i = 0; i < 2; ++i)
    {
        DestroyObjectImmediate(materials[i]);
        DestroyObjectImmediate(shaders[i]);
    }
    DestroyObjectImmediate(white);
    SetTextureGfxDevice(nullptr);
    SetShaderBlobRenderer(kGfxRendererNull);
}
