// A shader in its stored form with a GLSL ES program entry, a material with a
// texture and a colour, the material's pass set on the OpenGL ES device and a
// quad drawn: the pixels are the texture's, tinted. The frame is written as a
// PNG for a person to look at.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/Tests/TexturedQuad.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/GpuPrograms/GpuProgramManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"

namespace
{
// A stored shader whose one pass draws the tinted textured quad, no depth, no culling.
Shader* LoadQuadShader()
{
    SerializedProperty texture;
    texture.m_Name = "_MainTex";
    texture.m_Type = kSerializedPropTexture;
    SerializedProperty color;
    color.m_Name = "_Color";
    color.m_DefValue[0] = color.m_DefValue[1] = color.m_DefValue[2] = color.m_DefValue[3] = 1.0f;
    return drawtest::LoadShader("Test/TexturedQuad", texturedquad::kTintedProgram.c_str(),
        texturedquad::kTintedProgram.size(), {texture, color});
}
}

TEST(GLESMaterialDraw, TexturedMaterialDrawsItsTexelsTinted)
{
    gameobject_test::EnsureEngine();
    const int32_t size = 64;
    glestest::DeviceFixture fixture(3, size, size);
    GfxDevice& device = *fixture.device;
    SetTextureGfxDevice(&device);
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);

    Shader* shader = LoadQuadShader();
    ASSERT_TRUE(shader->IsSupported());
    // 2x2 texels, bottom row first: red, green; blue, white.
    Texture2D* texture = drawtest::FourColorTexture();
    ASSERT_NE(0u, texture->GetTextureID());
    Material* material = Material::CreateMaterial(shader, 0);
    material->SetTexture(FastPropertyName("_MainTex"), texture);
    material->SetColor(FastPropertyName("_Color"), ColorRGBAf(1.0f, 1.0f, 0.5f, 1.0f));

    texturedquad::Quad quad(device);

    drawtest::BeginDisplayFrame(device, size);
    ShaderPassContext context(kMemShader);
    EXPECT_GE(material->SetPass(0, context, device), 0);
    quad.Draw(device);
    const std::vector<uint8_t> pixels = glestest::ReadPixels(device, size, size);
    device.EndFrame();

    drawtest::SavePNG("material-quad.png", pixels, size);
    // One pixel inside each quadrant: the texel times the tint (blue halved).
    drawtest::ExpectPixels(pixels, size, {
        {16, 16, 255, 0, 0}, {48, 16, 0, 255, 0}, {16, 48, 0, 0, 128}, {48, 48, 255, 255, 128}});

    quad.Release(device);
    DestroyObjectImmediate(material);
    DestroyObjectImmediate(shader);
    DestroyObjectImmediate(texture);
    SetTextureGfxDevice(nullptr);
    SetShaderBlobRenderer(kGfxRendererNull);
}
