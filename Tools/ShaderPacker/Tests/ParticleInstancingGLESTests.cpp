// The packed particle shader's procedural-instancing variant on the OpenGL ES
// device: a quad mesh drawn instanced takes each instance's transform, colour and
// sheet cell from the instance buffer, the draw's first record from
// sedge_BaseInstanceID.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/GfxDevice/Tests/TexturedQuad.h"
#include "Runtime/GfxDevice/opengles/DataBuffersGLES.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/ComputeBuffer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Tools/ShaderPacker/Tests/PackedShaderTestSupport.h"

namespace
{
// One record as the instanced mesh path writes it: columns X, Y, Z and T, colour, frame.
struct InstanceRecord
{
    float columns[12];
    uint32_t color;
    float frame;
};
static_assert(sizeof(InstanceRecord) == 56, "a record is 14 words");

InstanceRecord Record(float x, float y, float scale, uint32_t color, float frame)
{
    return {{scale, 0, 0, 0, scale, 0, 0, 0, 1, x, y, 0}, color, frame};
}
}

TEST(ParticleInstancingGLES, PackedParticleShaderDrawsInstancesFromTheirRecords)
{
    gameobject_test::EnsureEngine();
    const int32_t size = 64;
    glestest::ConsoleCapture console;
    glestest::DeviceFixture fixture(kShellRenderingAPIGLES32, size, size);
    ASSERT_NE(nullptr, fixture.device);
    GfxDevice& device = *fixture.device;
    SetTextureGfxDevice(&device);
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);

    Shader* shader = packedtest::PackAndLoad("Particles-Default.shader");
    ASSERT_TRUE(shader->IsSupported()) << glestest::Console();
    const ShaderPass& pass = shader->GetShaderImpl()->subShaders[0].passes[0];
    EXPECT_TRUE(pass.hasProceduralInstancingVariant);
    EXPECT_FALSE(pass.hasInstancingVariant);

    // A sheet of 2 x 2 cells, bottom row first: red, green; blue, white.
    Texture2D* texture = drawtest::FourColorTexture();
    Material* material = Material::CreateMaterial(shader, 0);
    material->SetTexture(FastPropertyName("_MainTex"), texture);

    // Frames count cells from the top left: 0 blue, 1 white, 3 green.
    const InstanceRecord records[3] = {Record(-0.5f, -0.5f, 0.25f, 0xFFFFFFFFu, 0.0f),
        Record(0.5f, -0.5f, 0.25f, 0xFFFFFFFFu, 3.0f), Record(0.5f, 0.5f, 0.25f, 0xFF808080u, 1.0f)};
    ComputeBuffer instances(3, sizeof(InstanceRecord), kComputeBufferStructured, 0);
    ASSERT_NE(nullptr, instances.GetGfxBuffer());
    instances.SetData(records, sizeof(records), 0);
    const uint32_t handle = device.GetBufferSheetHandle(instances.GetGfxBuffer());
    ASSERT_NE(0u, handle);

    texturedquad::Quad quad(device);
    EXPECT_EQ(0u, device.GetBufferSheetHandle(quad.vertices));
    drawtest::BeginDisplayFrame(device, size);
    device.SetProjectionMatrix(Matrix4x4f::identity);
    device.SetViewMatrix(Matrix4x4f::identity);
    device.SetWorldMatrix(Matrix4x4f::identity);
    ShaderPassContext context(kMemShader);
    context.keywords.Enable(26); // PROCEDURAL_INSTANCING_ON
    EXPECT_GE(material->SetPass(0, context, device), 0);
    // Two draws as the renderer makes them, one per mesh: records 0-1, then record 2.
    struct Draw
    {
        uint32_t first, count;
    } draws[2] = {{0, 2}, {2, 1}};
    for (const Draw& d : draws)
    {
        ShaderPropertySheet sheet(kMemTempAlloc);
        sheet.SetVector(FastPropertyName("sedge_ParticleUVShiftData"), Vector4f(1, 2, 0.5f, 0.5f), 0);
        sheet.SetFloat(FastPropertyName("sedge_ParticleUseMeshColors"), 0, 0.0f);
        sheet.SetFloat(FastPropertyName("sedge_BaseInstanceID"), 0, float(d.first) + 0.5f);
        sheet.SetBuffer(FastPropertyName("sedge_ParticleInstanceData"), handle, 0);
        device.ApplyPropertySheet(sheet);
        DrawBuffersRange range;
        range.indexCount = 6;
        range.vertexCount = 4;
        range.instanceCount = d.count;
        range.baseInstance = d.first;
        const uint32_t stride = 20;
        GfxBuffer* streams[1] = {quad.vertices};
        device.DrawBuffers(quad.indices, streams, &stride, 1, &range, 1, quad.declaration);
    }
    const std::vector<uint8_t> pixels = glestest::ReadPixels(device, size, size);
    device.EndFrame();
    drawtest::SavePNG("particle-instances.png", pixels, size);

    // Each quadrant's centre: its instance's cell times its colour; the top left has none.
    drawtest::ExpectPixels(pixels, size, {{16, 16, 0, 0, 255}, {48, 16, 0, 255, 0}, {48, 48, 128, 128, 128}, {16, 48, 0, 0, 0},
        {32, 32, 0, 0, 0}});

    quad.Release(device);
    DestroyObjectImmediate(material);
    DestroyObjectImmediate(shader);
    DestroyObjectImmediate(texture);
    SetTextureGfxDevice(nullptr);
    SetShaderBlobRenderer(kGfxRendererNull);
}
