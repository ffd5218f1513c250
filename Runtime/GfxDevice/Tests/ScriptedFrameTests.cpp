// One scripted frame in threading modes 0, 1 and 2 prints identical call logs on
// the recording device.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/Tests/ThreadedDeviceSupport.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
struct FrameResult
{
    std::vector<std::string> log;
    int ownerViolations = 0;
    uint32_t readbackPixel = 0;
    bool fencePassed = false;
};

// The draw a display list is recorded from: shaders whose global value is patched per call.
void DrawRecordable(GfxDevice& device, GpuProgram* program, const GpuProgramParameters& params,
    const ShaderPropertySheet& material, const ShaderPropertySheet& globals, GfxBuffer* vb, VertexDeclaration* decl)
{
    const GpuProgram* programs[kShaderTypeCount] = {program, program};
    const GpuProgramParameters* stages[kShaderTypeCount] = {&params, &params};
    SetShadersOnDevice(device, programs, stages, &material, &globals);
    DrawBuffersRange range;
    range.topology = kPrimitiveTriangles;
    range.vertexCount = 3;
    const uint32_t stride = 12;
    device.DrawBuffers(nullptr, &vb, &stride, 1, &range, 1, decl);
}

FrameResult RunScriptedFrame(int32_t mode)
{
    gfxtest::DeviceArrangement arrangement(mode);
    GfxDevice& device = *arrangement.device;
    FrameResult result;

    device.BeginFrame();
    // State objects, one of them asked for twice.
    GfxBlendState alpha;
    alpha.renderTarget[0].srcBlend = kBlendSrcAlpha;
    alpha.renderTarget[0].dstBlend = kBlendOneMinusSrcAlpha;
    const DeviceBlendState* blend = device.CreateBlendState(alpha);
    EXPECT_EQ(blend, device.CreateBlendState(alpha));
    GfxDepthState depth;
    depth.depthFunc = kFuncLEqual;
    GfxRasterState raster;
    raster.cullMode = kCullOff;
    GfxStencilState stencil;
    stencil.stencilEnable = 1;
    device.SetBlendState(blend);
    device.SetDepthState(device.CreateDepthState(depth));
    device.SetRasterState(device.CreateRasterState(raster));
    device.SetStencilState(device.CreateStencilState(stencil), 3);
    device.SetViewport(RectInt(0, 0, 1280, 720));
    Matrix4x4f view, projection, world;
    view.SetTranslate(Vector3f(0, 0, -10));
    projection.SetPerspective(60.0f, 16.0f / 9.0f, 0.3f, 100.0f);
    world.SetScale(Vector3f(-1, 1, 1));
    device.SetViewMatrix(view);
    device.SetProjectionMatrix(projection);
    device.UpdateViewProjectionMatrix();
    device.SetWorldMatrixAndType(world, 4);

    // A 10 MB texture: more than the command ring holds.
    dynamic_array<uint8_t> pixels(kMemTempAlloc);
    pixels.resize_uninitialized(10 * 1024 * 1024);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 31 + (i >> 12));
    const TextureID texture = device.CreateTextureID();
    device.UploadTexture2D(texture, 2, pixels.data(), int32_t(pixels.size()), 1280, 2048, 4, 1, 0);

    // Geometry, a program and its parameters.
    GfxBufferDesc desc;
    desc.size = 36;
    desc.stride = 12;
    desc.target = kGfxBufferTargetVertex;
    GfxBuffer* vb = device.CreateBuffer(desc);
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    device.UpdateBuffer(vb, triangle, 0);
    VertexChannelsInfo layout {};
    layout.channels[kShaderChannelVertex].dimension = 3;
    VertexDeclaration* decl = device.GetVertexDeclaration(layout);
    dynamic_array<uint8_t> code(kMemTempAlloc);
    code.assign(reinterpret_cast<const uint8_t*>("void main(){}"), reinterpret_cast<const uint8_t*>("void main(){}") + 13);
    GpuProgramCreateParams create;
    GpuProgram* program = device.CreateGpuProgram(kShaderGpuProgramGLES3, code, create);
    GpuProgramParameters params;
    params.AddVectorParam("_FrameColor", 0, 0, kShaderParamFloat, 4, -1, -1, nullptr);
    params.AddVectorParam("_FrameTint", 1, 0, kShaderParamFloat, 4, -1, -1, nullptr);
    params.AddTextureParam("_FrameTex", 0, -1, false, 2, nullptr);
    params.Finalize();
    ShaderPropertySheet material(kMemShader), globalsA(kMemShader), globalsB(kMemShader);
    material.SetVector(FastPropertyName("_FrameColor"), Vector4f(1, 0, 0, 1), 0);
    material.SetTextureID(FastPropertyName("_FrameTex"), texture, 2, 0);
    globalsA.SetVector(FastPropertyName("_FrameTint"), Vector4f(0.25f, 0.5f, 0.75f, 1), 0);
    globalsB.SetVector(FastPropertyName("_FrameTint"), Vector4f(9, 8, 7, 6), 0);

    // A pass of two subpasses: the second reads what the first wrote.
    RenderSurfaceHandle a = device.CreateRenderColorSurface(device.CreateTextureID(), 256, 256, 1, 1, 2, 4, 0);
    RenderSurfaceHandle b = device.CreateRenderColorSurface(device.CreateTextureID(), 256, 256, 1, 1, 2, 4, 0);
    RenderSurfaceHandle z = device.CreateRenderDepthSurface(0, 256, 256, 1, 1, 2, 92, 0);
    RenderPassSetup pass;
    RenderPassAttachment attachment;
    attachment.surface = a.object;
    attachment.loadAction = kLoadActionClear;
    attachment.storeAction = kStoreActionDontCare;
    pass.attachments.push_back(attachment);
    attachment.surface = b.object;
    attachment.clearColor[0] = 1.0f;
    attachment.clearColor[3] = 1.0f;
    attachment.storeAction = kStoreActionStore;
    pass.attachments.push_back(attachment);
    attachment.surface = z.object;
    attachment.clearColor[0] = 1.0f;
    pass.attachments.push_back(attachment);
    pass.depthAttachment = 2;
    pass.subPasses.resize(2);
    pass.subPasses[0].colorAttachments.push_back(0);
    pass.subPasses[1].colorAttachments.push_back(1);
    pass.subPasses[1].inputAttachments.push_back(0);
    device.BeginRenderPass(pass);
    DrawRecordable(device, program, params, material, globalsA, vb, decl);
    device.NextSubPass();

    // A display list replayed with new values (modes without a client issue the same calls twice).
    if (GfxDeviceClient* client = arrangement.Client())
    {
        EXPECT_TRUE(client->BeginRecording());
        DrawRecordable(device, program, params, material, globalsA, vb, decl);
        ThreadedDisplayList* list = nullptr;
        EXPECT_TRUE(client->EndRecording(&list, &globalsA));
        EXPECT_NE(nullptr, list) << "mode " << mode;
        if (list)
        {
            list->Call(*client, &globalsB);
            list->Release();
        }
    }
    else
    {
        DrawRecordable(device, program, params, material, globalsA, vb, decl);
        DrawRecordable(device, program, params, material, globalsB, vb, decl);
    }

    // A 1,000-vertex strip: chunks of 768 and 234 vertices.
    device.ImmediateBegin(kPrimitiveTriangleStrip, 1);
    for (int i = 0; i < 1000; ++i)
        device.ImmediateVertex(float(i), float(i & 1), 0);
    device.ImmediateEnd();

    // A chunk of the dynamic vertex buffer filled on this thread.
    DynamicVBO& vbo = device.GetOrCreateDynamicVBO();
    void* vertices = nullptr;
    void* indices = nullptr;
    if (vbo.GetChunkIndexed(12, 4, 6, kPrimitiveTriangles, &vertices, &indices))
    {
        const float quad[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        const uint16_t quadIndices[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(vertices, quad, sizeof(quad));
        std::memcpy(indices, quadIndices, sizeof(quadIndices));
        vbo.ReleaseChunk(4, 6);
        vbo.DrawChunk(decl);
    }
    device.EndRenderPass();

    // A CPU fence and a blocking readback.
    const uint32_t fence = device.InsertCPUFence();
    device.WaitOnCPUFence(fence);
    result.fencePassed = device.HasCPUFencePassed(fence);
    uint8_t image[4 * 4 * 4] = {};
    ImageReference reference;
    reference.data = image;
    reference.width = reference.height = 4;
    reference.rowBytes = 16;
    EXPECT_TRUE(device.ReadbackImage(reference, 0, 0, 4, 4, 0, 0));
    std::memcpy(&result.readbackPixel, image + 20, 4);

    // Two presents.
    device.PresentFrame();
    device.EndFrame();
    device.BeginFrame();
    device.Clear(kGfxClearAll, attachment.clearColor, 1.0f, 0);
    device.PresentFrame();
    device.EndFrame();

    device.DestroyRenderSurface(a);
    device.DestroyRenderSurface(b);
    device.DestroyRenderSurface(z);
    device.DeleteBuffer(vb);
    device.DestroyGpuProgram(program);
    device.DeleteTexture(texture);
    arrangement.Flush();
    result.log = arrangement.Recording().GetLog();
    result.ownerViolations = arrangement.Recording().GetOwnerThreadViolations();
    return result;
}
}

TEST(ScriptedFrame, IdenticalCallLogsInThreadingModes0To2)
{
    gfxtest::ConsoleCapture console;
    const FrameResult direct = RunScriptedFrame(kGfxThreadingModeDirect);
    const FrameResult client = RunScriptedFrame(kGfxThreadingModeNonThreaded);
    const FrameResult threaded = RunScriptedFrame(kGfxThreadingModeThreaded);
    EXPECT_TRUE(console.Contains("GfxDevice: creating device client; threaded=0"));
    EXPECT_TRUE(console.Contains("GfxDevice: creating device client; threaded=1"));

    ASSERT_GT(direct.log.size(), 30u);
    EXPECT_EQ(direct.log, client.log);
    EXPECT_EQ(direct.log, threaded.log);
    for (const FrameResult* r : {&direct, &client, &threaded})
    {
        EXPECT_EQ(0, r->ownerViolations);
        EXPECT_TRUE(r->fencePassed);
        EXPECT_EQ(0xFF0000FFu, r->readbackPixel);
    }
    auto count = [&](const char* prefix) {
        size_t n = 0;
        for (const std::string& line : threaded.log)
            n += line.compare(0, std::strlen(prefix), prefix) == 0;
        return n;
    };
    EXPECT_EQ(1u, count("CreateBlendState"));
    EXPECT_EQ(2u, count("PresentFrame"));
    EXPECT_EQ(1u, count("UploadTexture2D tex#1 dim=2 1280x2048 format=4 mips=1 flags=0 bytes=10485760"));
    bool sawNewValues = false, saw768 = false, saw234 = false;
    for (const std::string& line : threaded.log)
    {
        sawNewValues |= line.find("_FrameTint=(9 8 7 6)") != std::string::npos;
        saw768 |= line.find("strip first=0 count=0 base=0 vfirst=0 vcount=768") != std::string::npos;
        saw234 |= line.find("vcount=234") != std::string::npos;
    }
    EXPECT_TRUE(sawNewValues);
    EXPECT_TRUE(saw768);
    EXPECT_TRUE(saw234);
    if (::testing::Test::HasFailure())
        for (size_t i = 0; i < direct.log.size() || i < threaded.log.size(); ++i)
        {
            const std::string& x = i < direct.log.size() ? direct.log[i] : std::string("<none>");
            const std::string& y = i < threaded.log.size() ? threaded.log[i] : std::string("<none>");
            if (x != y)
            {
                ADD_FAILURE() << "first difference at line " << i << ":\n  direct:   " << x << "\n  threaded: " << y;
                break;
            }
        }
}
