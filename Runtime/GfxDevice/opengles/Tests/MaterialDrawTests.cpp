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
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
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
const char kProgram[] = R"(
#ifdef VERTEX
#version 300 es
in vec3 in_POSITION0;
in vec2 in_TEXCOORD0;
out vec2 uv;
void main()
{
    uv = in_TEXCOORD0;
    gl_Position = vec4(in_POSITION0, 1.0);
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
uniform sampler2D _MainTex;
uniform vec4 _Color;
in vec2 uv;
out vec4 color;
void main()
{
    color = texture(_MainTex, uv) * _Color;
}
#endif
)";

// A stored shader whose one pass draws with the program above, no depth, no culling.
Shader* LoadQuadShader()
{
    Shader* source = Object::Produce<Shader>();
    SerializedShader& parsed = *source->GetParsedForm();
    parsed.m_Name = "Test/TexturedQuad";
    SerializedProperty texture;
    texture.m_Name = "_MainTex";
    texture.m_Type = kSerializedPropTexture;
    parsed.m_PropInfo.m_Props.push_back(texture);
    SerializedProperty color;
    color.m_Name = "_Color";
    color.m_DefValue[0] = color.m_DefValue[1] = color.m_DefValue[2] = color.m_DefValue[3] = 1.0f;
    parsed.m_PropInfo.m_Props.push_back(color);
    SerializedSubShader sub;
    SerializedPass pass;
    pass.m_State.culling.val = kCullOff;
    pass.m_State.zTest.val = kFuncAlways;
    pass.m_State.zWrite.val = 0;
    pass.m_ProgramMask = (1u << kProgramSlotVertex) | (1u << kProgramSlotFragment);
    SerializedSubProgram record;
    for (int slot : {int(kProgramSlotVertex), int(kProgramSlotFragment)})
    {
        SerializedSubProgram stage;
        stage.m_BlobIndex = 0;
        stage.m_GpuProgramType = kShaderGpuProgramGLES3;
        pass.m_Programs[slot].m_SubPrograms.push_back(stage);
    }
    sub.m_Passes.push_back(pass);
    parsed.m_SubShaders.push_back(sub);
    dynamic_array<uint8_t> entry(kMemTempAlloc);
    WriteCompiledProgramEntry(record, kShaderGpuProgramGLES3, {}, {}, reinterpret_cast<const uint8_t*>(kProgram),
        sizeof(kProgram) - 1, entry);
    const dynamic_array<uint8_t>* entries[] = {&entry};
    dynamic_array<uint8_t> slice(kMemTempAlloc);
    BuildShaderProgramSlice(entries, 1, slice);
    ShaderProgramSlices slices;
    AppendShaderProgramSlice(slices, kShaderCompilerPlatformGLES3x, slice);
    source->SetProgramSlicesForWrite(slices);

    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    source->WriteBinary(writer);
    DestroyObjectImmediate(source);
    Shader* shader = Object::Produce<Shader>();
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    shader->ReadBinary(reader);
    shader->RebuildAfterReload();
    shader->AwakeFromLoad(kDidLoadThreaded);
    return shader;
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
    Texture2D* texture = Object::Produce<Texture2D>();
    texture->Reset();
    ASSERT_TRUE(texture->CreatePixelStorage(2, 2, kTexFormatRGBA32, 0, 1, 1));
    const ColorRGBA32 texels[4] = {ColorRGBA32(255, 0, 0, 255), ColorRGBA32(0, 255, 0, 255), ColorRGBA32(0, 0, 255, 255),
        ColorRGBA32(255, 255, 255, 255)};
    texture->SetPixels32(0, texels, 4);
    texture->GetSettings().m_FilterMode = kTexFilterNearest;
    texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    ASSERT_NE(0u, texture->GetTextureID());
    Material* material = Material::CreateMaterial(shader, 0);
    material->SetTexture(FastPropertyName("_MainTex"), texture);
    material->SetColor(FastPropertyName("_Color"), ColorRGBAf(1.0f, 1.0f, 0.5f, 1.0f));

    const float quad[20] = {-1, -1, 0, 0, 0, 1, -1, 0, 1, 0, 1, 1, 0, 1, 1, -1, 1, 0, 0, 1};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    GfxBufferDesc desc;
    desc.size = sizeof(quad);
    desc.stride = 20;
    desc.target = kGfxBufferTargetVertex;
    GfxBuffer* vb = device.CreateBuffer(desc);
    device.UpdateBuffer(vb, quad, 0);
    desc.size = sizeof(indices);
    desc.stride = 2;
    desc.target = kGfxBufferTargetIndex;
    GfxBuffer* ib = device.CreateBuffer(desc);
    device.UpdateBuffer(ib, indices, 0);
    VertexChannelsInfo layout {};
    layout.channels[kShaderChannelVertex].dimension = 3;
    layout.channels[kShaderChannelTexCoord0].offset = 12;
    layout.channels[kShaderChannelTexCoord0].dimension = 2;
    VertexDeclaration* decl = device.GetVertexDeclaration(layout);

    device.BeginFrame();
    RenderTargetSetup display;
    display.colorSurfaces[0] = device.GetBackBufferColorSurface();
    display.depthSurface = device.GetBackBufferDepthSurface();
    display.colorCount = 1;
    display.cubemapFace = -1;
    device.SetRenderTargets(display);
    device.SetViewport(RectInt(0, 0, size, size));
    const float black[4] = {0, 0, 0, 1};
    device.Clear(kGfxClearAll, black, 1.0f, 0);
    ShaderPassContext context(kMemShader);
    EXPECT_GE(material->SetPass(0, context, device), 0);
    DrawBuffersRange range;
    range.topology = kPrimitiveTriangles;
    range.indexCount = 6;
    range.vertexCount = 4;
    const uint32_t stride = 20;
    device.DrawBuffers(ib, &vb, &stride, 1, &range, 1, decl);
    const std::vector<uint8_t> pixels = glestest::ReadPixels(device, size, size);
    device.EndFrame();

    if (const char* folder = std::getenv("SEDGE_TEST_TMP"))
    {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        WriteRGBA8PNG((std::string(folder) + "/material-quad.png").c_str(), pixels.data(), size, size);
    }
    // One pixel inside each quadrant: the texel times the tint (blue halved).
    const struct { int x, y; uint8_t r, g, b; } expected[] = {
        {16, 16, 255, 0, 0}, {48, 16, 0, 255, 0}, {16, 48, 0, 0, 128}, {48, 48, 255, 255, 128}};
    for (const auto& e : expected)
    {
        const uint8_t* p = &pixels[(size_t(e.y) * size + size_t(e.x)) * 4];
        EXPECT_NEAR(e.r, p[0], 2) << e.x << "," << e.y;
        EXPECT_NEAR(e.g, p[1], 2) << e.x << "," << e.y;
        EXPECT_NEAR(e.b, p[2], 2) << e.x << "," << e.y;
    }

    device.DeleteBuffer(vb);
    device.DeleteBuffer(ib);
    DestroyObjectImmediate(material);
    DestroyObjectImmediate(shader);
    DestroyObjectImmediate(texture);
    SetTextureGfxDevice(nullptr);
    SetShaderBlobRenderer(kGfxRendererNull);
}
