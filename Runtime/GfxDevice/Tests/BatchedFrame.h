#pragma once
// A frame that uses what a render loop batches with: a dynamic batch of two quads
// moved by their world matrices, a batched draw of two ranges, a quad bottom left
// drawn range by range by an async batch of two jobs, a quad written by a geometry job, all
// drawn into a render texture bound through a surface proxy, then copied to the
// display and read back; with the frame's pacing target, a framebuffer variant,
// a native texture, a texture region, shared data and job arguments released
// through the device, a GPU wait and the device callbacks. Drawn in each threading
// mode by the recording-device and OpenGL ES tests.
#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/BatchRendering.h"
#include "Runtime/GfxDevice/GeometryJob.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/ReadbackPixels.h"
#include "Runtime/GfxDevice/Tests/TexturedQuad.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace batchedframe
{
struct QuadJob
{
    GeometryJobOutput output;
    float x;
};

// A quad of extent 0.2 around (x, -0.6), texture coordinates 0..1.
inline void WriteJobQuad(void* user)
{
    QuadJob* job = static_cast<QuadJob*>(user);
    if (job->output.vertexWrite == nullptr)
        return;
    const float x = job->x, y = -0.6f, e = 0.2f;
    const float quad[20] = {x - e, y - e, 0, 0, 0, x + e, y - e, 0, 1, 0, x + e, y + e, 0, 1, 1, x - e, y + e, 0, 0, 1};
    std::memcpy(job->output.vertexWrite, quad, sizeof(quad));
}

// What the async batch's jobs draw: one range each of a quad.
struct RangeDraw : GfxDeviceAsyncCommand::Arg
{
    RangeDraw() : Arg(kMemTempAlloc) {}
    GfxBuffer* indices = nullptr;
    GfxBuffer* vertices = nullptr;
    uint32_t stride = 0;
    VertexDeclaration* declaration = nullptr;
    DrawBuffersRange ranges[2];
};

inline void DrawRangesJob(GfxDeviceAsyncCommand::ArgScratch* scratch, const GfxDeviceAsyncCommand::Arg* argument)
{
    const RangeDraw& draw = *static_cast<const RangeDraw*>(argument);
    GfxBuffer* streams[1] = {draw.vertices};
    scratch->device->DrawBuffers(draw.indices, streams, &draw.stride, 1, &draw.ranges[scratch->firstItem],
        int32_t(scratch->itemCount), draw.declaration);
}

inline void MarkAsyncCommandJob(GfxDeviceAsyncCommand::ArgScratch* scratch, const GfxDeviceAsyncCommand::Arg*)
{
    scratch->device->BeginDebugGroup("async command");
    scratch->device->EndDebugGroup("async command");
}

// Phase 0 opens a debug group that phase 1 (on the API device) closes.
inline void FrameCallback(GfxDevice* device, int phase)
{
    if (phase == 0)
        device->BeginDebugGroup("device callbacks");
    else
        device->EndDebugGroup("device callbacks");
}

inline Matrix4x4f Translation(float x, float y)
{
    Matrix4x4f m;
    m.SetIdentity();
    m.m_Data[12] = x;
    m.m_Data[13] = y;
    return m;
}

struct Result
{
    bool programsSupported = false;
    std::vector<uint8_t> pixels;  // the display, RGBA8, bottom row first
};

inline GpuProgram* MakeProgram(GfxDevice& device, const std::string& text, GpuProgramCreateParams& params)
{
    dynamic_array<uint8_t> source(kMemTempAlloc);
    source.assign(reinterpret_cast<const uint8_t*>(text.data()), reinterpret_cast<const uint8_t*>(text.data()) + text.size());
    return device.CreateGpuProgram(kShaderGpuProgramGLES3, source, params);
}

inline void SetProgram(GfxDevice& device, GpuProgram* program, const GpuProgramParameters& params, const ShaderPropertySheet& sheet)
{
    const GpuProgram* programs[kShaderTypeCount] = {program, program};
    const GpuProgramParameters* stages[kShaderTypeCount] = {&params, &params};
    SetShadersOnDevice(device, programs, stages, &sheet, nullptr);
}

inline Result Draw(GfxDevice& device, int32_t width, int32_t height)
{
    Result result;
    device.BeginFrame();
    device.SetFramePacingTarget(16666667);
    const uint64_t native = device.CreateNativeTexture2D(4, 4, 4, 1, 0);
    (void)native;

    // A 2x2 texture: red, green, blue, white.
    const TextureID texture = device.CreateTextureID();
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    device.UploadTexture2D(texture, 2, texels, int32_t(sizeof(texels)), 2, 2, 8, 1, 0);
    // The red texel written again.
    device.UpdateTextureRegion(texture, 0, 0, 1, texels, 4, 1);

    GpuProgramCreateParams drawParams, copyParams;
    GpuProgram* drawProgram = MakeProgram(device, texturedquad::kTintedProgram, drawParams);
    GpuProgram* copyProgram = MakeProgram(device, texturedquad::kSampleProgram, copyParams);
    result.programsSupported = drawProgram && drawProgram->IsSupported() && copyProgram && copyProgram->IsSupported();

    // The render texture, bound through a proxy of its colour surface.
    const TextureID targetID = device.CreateTextureID();
    RenderSurfaceHandle target = device.CreateRenderColorSurface(targetID, width, height, 1, 1, 2, 8, 0);
    RenderSurfaceBase* proxy = device.CreateRenderSurfaceProxy();
    device.InitRenderSurfaceProxy(proxy, target.object, false);
    RenderTargetSetup setup;
    setup.colorSurfaces[0] = proxy;
    setup.colorCount = 1;
    setup.cubemapFace = -1;
    device.SetRenderTargets(setup);
    device.SetViewport(RectInt(0, 0, width, height));
    const float black[4] = {0, 0, 0, 1};
    device.Clear(kGfxClearColor, black, 1.0f, 0);
    GfxDepthState noDepth;
    noDepth.depthWrite = 0;
    noDepth.depthFunc = kFuncDisabled;
    device.SetDepthState(device.CreateDepthState(noDepth));
    GfxRasterState raster;
    raster.cullMode = kCullOff;
    device.SetRasterState(device.CreateRasterState(raster));
    device.SetBlendState(device.CreateBlendState(GfxBlendState()));

    ShaderPropertySheet sheet(kMemShader);
    sheet.SetVector(FastPropertyName("_Color"), Vector4f(1, 1, 1, 1), 0);
    sheet.SetTextureID(FastPropertyName("_MainTex"), texture, 2, 0);
    if (drawProgram)
        SetProgram(device, drawProgram, drawParams.parameters, sheet);

    // Source mesh of the batch: a quad of extent 0.2 at the origin, drawn as quads.
    static const float kSmallQuad[20] = {-0.2f, -0.2f, 0, 0, 0, 0.2f, -0.2f, 0, 1, 0, 0.2f, 0.2f, 0, 1, 1, -0.2f, 0.2f, 0, 0, 1};
    static const uint16_t kQuadIndices[4] = {0, 1, 2, 3};
    texturedquad::Quad layoutQuad(device, 0.3f);
    VertexDeclaration* declaration = layoutQuad.declaration;
    const uint32_t channels = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0);
    device.SetFramebufferVariant(true);
    device.BeginDynamicBatching(channels, channels, 20, declaration, 8, 8, kPrimitiveQuads);
    device.DynamicBatchMesh(Translation(-0.6f, 0.6f), reinterpret_cast<const uint8_t*>(kSmallQuad), 0, 4, kQuadIndices, 4,
        PackBatchStream(20, 12, 8), 0);
    device.DynamicBatchMesh(Translation(0.6f, 0.6f), reinterpret_cast<const uint8_t*>(kSmallQuad), 0, 4, kQuadIndices, 4,
        PackBatchStream(20, 12, 8), 0);
    device.EndDynamicBatching(0);
    device.AddBatchingStats();
    device.SetFramebufferVariant(false);

    // A batched draw: the quad of extent 0.3 in the middle as two ranges, one triangle each.
    DrawBuffersRange halves[2];
    for (int i = 0; i < 2; ++i)
    {
        halves[i].topology = kPrimitiveTriangles;
        halves[i].firstIndexByte = uint32_t(i * 6);
        halves[i].indexCount = 3;
        halves[i].vertexCount = 4;
    }
    const uint32_t stride = 20;
    GfxBuffer* streams[1] = {layoutQuad.vertices};
    device.DrawBuffersBatched(layoutQuad.indices, 0, streams, &stride, 1, halves, 2, declaration);

    // A quad of extent 0.2 around (-0.6, -0.6) drawn as the same two ranges by two
    // async jobs on the API device, then a single async command; their arguments and
    // scratches released through the device.
    GfxBufferDesc cornerDesc;
    cornerDesc.size = 80;
    cornerDesc.stride = 20;
    cornerDesc.target = kGfxBufferTargetVertex;
    GfxBuffer* cornerVertices = device.CreateBuffer(cornerDesc);
    static QuadJob corner;
    corner = QuadJob {{}, -0.6f};
    float cornerQuad[20];
    corner.output.vertexWrite = cornerQuad;
    WriteJobQuad(&corner);
    device.UpdateBuffer(cornerVertices, cornerQuad, 0);
    RangeDraw* rangeDraw = SEDGE_NEW(RangeDraw, kMemTempAlloc)();
    rangeDraw->indices = layoutQuad.indices;
    rangeDraw->vertices = cornerVertices;
    rangeDraw->stride = stride;
    rangeDraw->declaration = declaration;
    rangeDraw->ranges[0] = halves[0];
    rangeDraw->ranges[1] = halves[1];
    GfxDeviceAsyncCommand::ArgScratch* scratches[3];
    for (GfxDeviceAsyncCommand::ArgScratch*& scratch : scratches)
        scratch = SEDGE_NEW(GfxDeviceAsyncCommand::ArgScratch, kMemTempAlloc)(kMemTempAlloc);
    device.ExecuteAsyncBatch(scratches, 2, DrawRangesJob, rangeDraw, 0, 2, nullptr, 0);
    device.ExecuteAsyncCommand(MarkAsyncCommandJob, scratches[2]);
    device.ReleaseAsyncCommandArg(rangeDraw);
    for (GfxDeviceAsyncCommand::ArgScratch* scratch : scratches)
        device.ReleaseAsyncCommandArg(scratch);
    SharedMeshData* meshData = SEDGE_NEW(SharedMeshData, kMemGeometry)(kMemGeometry);
    meshData->m_IndexBuffer.resize_initialized(12, 0);
    device.ReleaseSharedRenderData(meshData);

    // A quad written by a geometry job, drawn once the job is done.
    GfxBufferDesc desc;
    desc.size = 80;
    desc.stride = 20;
    desc.target = kGfxBufferTargetVertex;
    desc.mode = 1;
    GfxBuffer* jobVertices = device.CreateBuffer(desc);
    const std::vector<uint8_t> zeros(80, 0);
    device.UpdateBuffer(jobVertices, zeros.data(), 0);
    static QuadJob job;
    job = QuadJob {{}, 0.5f};
    GeometryJobRequest request;
    request.jobIndex = GetGeometryJobSet().NextJobIndex(device);
    request.userData = &job;
    request.vertexBuffer = jobVertices;
    request.vertexSize = 80;
    int32_t jobIndex = request.jobIndex;
    device.ScheduleGeometryJobs(WriteJobQuad, &request, 1);
    device.WaitOnGeometryJob(jobIndex);
    DrawBuffersRange range;
    range.topology = kPrimitiveTriangles;
    range.indexCount = 6;
    range.vertexCount = 4;
    GfxBuffer* jobStreams[1] = {jobVertices};
    device.DrawBuffers(layoutQuad.indices, jobStreams, &stride, 1, &range, 1, declaration);

    // The render texture copied to the display.
    RenderTargetSetup display;
    display.colorSurfaces[0] = device.GetBackBufferColorSurface();
    display.depthSurface = device.GetBackBufferDepthSurface();
    display.colorCount = 1;
    display.cubemapFace = -1;
    device.SetRenderTargets(display);
    device.SetViewport(RectInt(0, 0, width, height));
    texturedquad::Quad full(device);
    ShaderPropertySheet copySheet(kMemShader);
    copySheet.SetTextureID(FastPropertyName("_MainTex"), targetID, 2, 0);
    if (copyProgram)
    {
        SetProgram(device, copyProgram, copyParams.parameters, copySheet);
        full.Draw(device);
    }

    device.WaitForGPU();
    result.pixels = ReadbackRGBA32(device, width, height);
    device.AddEndOfFrameCallback(FrameCallback);
    device.RunEndOfFrameCallbacks();
    device.PresentFrame();
    device.EndFrame();
    GetGeometryJobSet().EndFrame(device);

    device.FreeRenderSurfaceProxy(proxy);
    device.DestroyRenderSurface(target);
    device.DeleteBuffer(jobVertices);
    device.DeleteBuffer(cornerVertices);
    layoutQuad.Release(device);
    full.Release(device);
    device.DestroyGpuProgram(drawProgram);
    device.DestroyGpuProgram(copyProgram);
    device.DeleteTexture(texture);
    device.FreeTextureID(targetID);
    return result;
}
}
