// Draws on the Vulkan device: programs from program data through the engine's
// factory, pipelines made once per key (full strides, unique program
// identities), the driver pipeline cache kept between runs, and pixels read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <unistd.h>

#include "Runtime/GfxDevice/vulkan/BuffersMetal.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramMetal.h"
#include "Runtime/GfxDevice/vulkan/PluginInterfaceMetal.h"
#include "Runtime/GfxDevice/vulkan/Tests/Procedural.vert.h"
#include "Runtime/GfxDevice/vulkan/Tests/Solid.frag.h"
#include "Runtime/GfxDevice/vulkan/Tests/Solid.vert.h"
#include "Runtime/GfxDevice/vulkan/Tests/VulkanTestSupport.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/SerializedShader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderGpuProgram.h"

namespace
{
dynamic_array<uint8_t> ProgramData(const uint32_t* words, size_t bytes)
{
    std::vector<uint8_t> out(44, 0);
    const uint32_t header[9] = {kMetalProgramMagic, 36, 2, 44, 0, 0, 0, 0, 0};
    std::memcpy(out.data(), header, sizeof(header));
    std::memcpy(out.data() + 36, "main", 5);
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(words), reinterpret_cast<const uint8_t*>(words) + bytes);
    dynamic_array<uint8_t> a;
    for (uint8_t b : out)
        a.push_back(b);
    return a;
}

struct Vertex
{
    float position[3];
    uint8_t color[4];
};

class MetalDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!vulkantest::HaveDevice())
            GTEST_SKIP() << "no Vulkan device on this machine";
        savedCaps = GetGraphicsCaps();
        device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
        ASSERT_NE(device, nullptr);
        vertex = MakeProgram(kShaderGpuProgramMetalVS);
        fragment = MakeProgram(kShaderGpuProgramMetalFS);
        layout.channels[kShaderChannelVertex] = {0, 0, VertexFormat::Float32, 3};
        layout.channels[kShaderChannelColor] = {0, 12, VertexFormat::UNorm8, 4};
    }
    void TearDown() override
    {
        for (GfxBuffer* b : buffers)
            device->DeleteBuffer(b);
        for (RenderSurfaceHandle& s : surfaces)
            device->DestroyRenderSurface(s);
        SEDGE_DELETE(vertex, kMemShader);
        SEDGE_DELETE(fragment, kMemShader);
        delete device;
        GetGraphicsCaps() = savedCaps;
    }
    GpuProgramMetal* MakeProgram(int32_t type)
    {
        size_t bytes = type == kShaderGpuProgramMetalVS ? sizeof(kSolidVertex) : sizeof(kSolidFragment);
        const uint32_t* words = type == kShaderGpuProgramMetalVS ? kSolidVertex : kSolidFragment;
        GpuProgramCreateParams params;
        params.inputBindings[kShaderChannelVertex] = 0;
        params.inputBindings[kShaderChannelColor] = 1;
        return static_cast<GpuProgramMetal*>(CreateGpuProgramForRenderer(kGfxRendererMetal, type, ProgramData(words, bytes), params));
    }
    RenderSurfaceBase* Target(int32_t width, int32_t height)
    {
        surfaces.push_back(device->CreateRenderColorSurface(0, width, height, 1, 1, 2, 8, 0));
        RenderSurfaceBase* color = surfaces.back().object;
        surfaces.push_back(device->CreateRenderDepthSurface(0, width, height, 1, 1, 2, 94, 0));
        RenderTargetSetup setup;
        setup.colorSurfaces[0] = color;
        setup.colorCount = 1;
        setup.depthSurface = surfaces.back().object;
        device->SetRenderTargets(setup);
        return color;
    }
    GfxBuffer* Triangle(float y0, float y1, uint8_t r, uint8_t g, uint32_t stride = sizeof(Vertex))
    {
        std::vector<uint8_t> bytes(3 * stride, 0);
        // Clockwise: the engine's front faces (its meshes' winding).
        const Vertex v[3] = {{{-1, y0, 0.5f}, {r, g, 0, 255}}, {{-1, y1, 0.5f}, {r, g, 0, 255}}, {{3, y0, 0.5f}, {r, g, 0, 255}}};
        for (int i = 0; i < 3; ++i)
            std::memcpy(bytes.data() + i * stride, &v[i], sizeof(Vertex));
        GfxBufferDesc desc;
        desc.size = bytes.size();
        desc.stride = stride;
        desc.target = kGfxBufferTargetVertex;
        GfxBuffer* b = device->CreateBuffer(desc);
        device->UpdateBuffer(b, bytes.data(), 0);
        buffers.push_back(b);
        return b;
    }
    void UsePrograms()
    {
        const GpuProgram* programs[kShaderTypeCount] = {vertex, fragment, nullptr, nullptr, nullptr, nullptr};
        const GpuProgramParameters* params[kShaderTypeCount] = {};
        const uint8_t* streams[kShaderTypeCount] = {};
        device->SetShadersThreadable(programs, params, streams);
    }
    void Draw(GfxBuffer* vb, uint32_t stride, VertexDeclaration* declaration)
    {
        DrawBuffersRange range;
        range.vertexCount = 3;
        GfxBuffer* const streams[1] = {vb};
        const uint32_t strides[1] = {stride};
        device->DrawBuffers(nullptr, streams, strides, 1, &range, 1, declaration);
    }
    uint32_t Pixel(RenderSurfaceBase* surface, int32_t x, int32_t y) { return vulkantest::ReadPixel(device, surface, x, y); }

    GraphicsCaps savedCaps;
    GfxDeviceMetal* device = nullptr;
    GpuProgramMetal* vertex = nullptr;
    GpuProgramMetal* fragment = nullptr;
    VertexChannelsInfo layout {};
    std::vector<GfxBuffer*> buffers;
    std::vector<RenderSurfaceHandle> surfaces;
};

const float kBlack[4] = {0, 0, 0, 1};
}

TEST_F(MetalDrawTest, ATriangleThroughTheEnginesDrawCallReadsBack)
{
    ASSERT_TRUE(vertex->IsSupported());
    ASSERT_TRUE(fragment->IsSupported());
    RenderSurfaceBase* color = Target(16, 8);
    device->Clear(kGfxClearAll, kBlack, 1.0f, 0);  // the engine's far plane (stored as 0: depth is reversed)
    UsePrograms();
    VertexDeclaration* declaration = device->GetVertexDeclaration(layout);
    GfxBuffer* full = Triangle(-1, 3, 255, 0);
    // Back faces culled, depth tested: the engine's clockwise triangle in front of the far plane draws.
    device->SetRasterState(device->CreateRasterState(GfxRasterState()));
    device->SetDepthState(device->CreateDepthState(GfxDepthState()));
    Draw(full, sizeof(Vertex), declaration);
    EXPECT_EQ(device->GetDrawCount(), 1);
    EXPECT_EQ(Pixel(color, 3, 3), 0xff0000ffu);
    EXPECT_EQ(Pixel(color, 15, 7), 0xff0000ffu);

    // The upper half of clip space (y > 0) is the upper half of the picture: rows count from
    // the bottom, as on the OpenGL ES device.
    Target(16, 8);
    RenderSurfaceBase* half = surfaces[surfaces.size() - 2].object;
    device->Clear(kGfxClearAll, kBlack, 1.0f, 0);  // the engine's far plane (stored as 0: depth is reversed)
    Draw(Triangle(0, 4, 0, 255), sizeof(Vertex), declaration);
    EXPECT_EQ(Pixel(half, 2, 6), 0xff00ff00u);
    EXPECT_EQ(Pixel(half, 2, 1), 0xff000000u);
    // Culling the front faces leaves the triangle out.
    GfxRasterState front;
    front.cullMode = kCullFront;
    device->SetRasterState(device->CreateRasterState(front));
    Draw(Triangle(-1, 0, 255, 0), sizeof(Vertex), declaration);
    EXPECT_EQ(Pixel(half, 2, 1), 0xff000000u);
}

TEST_F(MetalDrawTest, DynamicGeometryDrawsFromChunksOfTheFramesScratchBuffer)
{
    RenderSurfaceBase* color = Target(16, 8);
    device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
    UsePrograms();
    device->SetRasterState(device->CreateRasterState(GfxRasterState()));
    device->SetDepthState(device->CreateDepthState(GfxDepthState()));
    VertexDeclaration* declaration = device->GetVertexDeclaration(layout);
    GeometryDynamicVBO vbo(*device);
    // Two chunks drawn in one pass: the second re-points the buffer, the first draw keeps its memory.
    struct Chunk { float y0, y1; uint8_t r, g; };
    const Chunk chunks[] = {{0, 4, 255, 0}, {-4, 0, 0, 255}};
    VkBuffer chunkBuffers[2] = {};
    uint64_t chunkOffsets[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        const Chunk& c = chunks[i];
        void* vertices = nullptr;
        ASSERT_TRUE(vbo.GetChunk(sizeof(Vertex), 3, 0, 0, kPrimitiveTriangles, &vertices, nullptr)) << i;
        const Vertex v[3] = {{{-1, c.y0, 0.5f}, {c.r, c.g, 0, 255}}, {{-1, c.y1, 0.5f}, {c.r, c.g, 0, 255}},
            {{3, c.y0, 0.5f}, {c.r, c.g, 0, 255}}};
        std::memcpy(vertices, v, sizeof(v));
        vbo.ReleaseChunk(3, 0);
        vbo.DrawChunk(declaration);
        const GeometryBufferHandle& handle = GetThreadGeometryBuffers().vertexBuffer;
        ASSERT_NE(handle.scratch, nullptr);
        const BufferMetal* b = static_cast<const BufferMetal*>(handle.buffer);
        EXPECT_TRUE(b->wrapsScratch);
        chunkBuffers[i] = b->GetVkBuffer();
        chunkOffsets[i] = b->dataOffset;
    }
    // No buffer per chunk: both are 64-byte aligned ranges of the same scratch chunk.
    EXPECT_EQ(chunkBuffers[0], chunkBuffers[1]);
    EXPECT_NE(chunkOffsets[0], chunkOffsets[1]);
    EXPECT_EQ(chunkOffsets[1] % 64, 0u);
    EXPECT_EQ(Pixel(color, 2, 6), 0xff0000ffu);
    EXPECT_EQ(Pixel(color, 2, 1), 0xff00ff00u);

    // A chunk the scratch buffer cannot give fails the request: no pointer into nothing.
    MetalScratchBuffer::FailNextChunkCreations(1);
    void* vertices = reinterpret_cast<void*>(1);
    EXPECT_FALSE(vbo.GetChunk(sizeof(Vertex), 0x800000 / sizeof(Vertex), 0, 0, kPrimitiveTriangles, &vertices, nullptr));
    EXPECT_EQ(vertices, nullptr);
    // The next request is served again.
    EXPECT_TRUE(vbo.GetChunk(sizeof(Vertex), 3, 0, 0, kPrimitiveTriangles, &vertices, nullptr));
    EXPECT_NE(vertices, nullptr);
    vbo.ReleaseChunk(0, 0);
    ReleaseAllGeometryBuffers(*device);
}

TEST_F(MetalDrawTest, PipelineKeysKeepFullStridesAndProgramIdentities)
{
    RenderSurfaceBase* color = Target(8, 8);
    device->Clear(kGfxClearAll, kBlack, 1.0f, 0);  // the engine's far plane (stored as 0: depth is reversed)
    UsePrograms();
    VertexDeclaration* declaration = device->GetVertexDeclaration(layout);
    Draw(Triangle(-1, 3, 255, 0, 16), 16, declaration);
    Draw(Triangle(-1, 3, 255, 0, 16), 16, declaration);
    EXPECT_EQ(vertex->GetPipelineCount(), 1u);
    // A stride of 272 is read as 272, not as the 16 its key byte holds: strides are
    // bound with the buffers, so the draw shares the pipeline and its triangle is whole.
    device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
    Draw(Triangle(-1, 3, 0, 255, 272), 272, declaration);
    EXPECT_EQ(vertex->GetPipelineCount(), 1u);
    EXPECT_EQ(device->GetDrawCount(), 3);
    EXPECT_EQ(Pixel(color, 2, 2), 0xff00ff00u);
    UsePrograms();

    // A new program never takes the identity of one deleted before it.
    const uint64_t old = fragment->identity;
    SEDGE_DELETE(fragment, kMemShader);
    fragment = MakeProgram(kShaderGpuProgramMetalFS);
    EXPECT_NE(fragment->identity, old);
    UsePrograms();
    Draw(Triangle(-1, 3, 255, 0, 16), 16, declaration);
    EXPECT_EQ(vertex->GetPipelineCount(), 2u);

    // Without both programs nothing is drawn.
    const GpuProgram* programs[kShaderTypeCount] = {vertex, nullptr, nullptr, nullptr, nullptr, nullptr};
    const GpuProgramParameters* params[kShaderTypeCount] = {};
    const uint8_t* streams[kShaderTypeCount] = {};
    device->SetShadersThreadable(programs, params, streams);
    const int32_t skipped = device->GetPassStats().skippedDraws;
    Draw(Triangle(-1, 3, 255, 0), sizeof(Vertex), declaration);
    EXPECT_EQ(device->GetPassStats().skippedDraws, skipped + 1);
}

TEST_F(MetalDrawTest, DrawsOfAKnownKeyHitThePipelineCache)
{
    UsePrograms();
    VertexDeclaration* declaration = device->GetVertexDeclaration(layout);
    GfxBuffer* triangle = Triangle(-1, 3, 255, 0);
    GfxBlendState additive;
    additive.renderTarget[0].dstBlend = kBlendOne;
    const DeviceBlendState* blends[2] = {device->CreateBlendState(GfxBlendState()), device->CreateBlendState(additive)};
    struct Step
    {
        const char* name;
        bool newTarget;
        bool depth;
        int blend;
        int32_t topology;
        int made;  // pipelines the draw makes
        size_t formatRecords;
    };
    const Step steps[] = {
        {"the first draw", true, true, 0, kPrimitiveTriangles, 1, 1},
        {"the same draw", false, true, 0, kPrimitiveTriangles, 0, 1},
        {"another target of the same formats", true, true, 0, kPrimitiveTriangles, 0, 1},
        {"another blend state", false, true, 1, kPrimitiveTriangles, 1, 1},
        {"the first blend state again", false, true, 0, kPrimitiveTriangles, 0, 1},
        {"a target without depth", true, false, 0, kPrimitiveTriangles, 1, 2},
        {"back to a target with depth", true, true, 0, kPrimitiveTriangles, 0, 2},
        {"lines", false, true, 0, kPrimitiveLines, 1, 2},
    };
    for (const Step& step : steps)
    {
        if (step.newTarget)
        {
            RenderSurfaceBase* color = Target(8, 8);
            if (!step.depth)
            {
                RenderTargetSetup setup;
                setup.colorSurfaces[0] = color;
                setup.colorCount = 1;
                device->SetRenderTargets(setup);
            }
        }
        device->SetBlendState(blends[step.blend]);
        const GfxDeviceMetal::PassStats before = device->GetPassStats();
        DrawBuffersRange range;
        range.vertexCount = step.topology == kPrimitiveLines ? 2 : 3;
        range.topology = step.topology;
        const uint32_t stride = sizeof(Vertex);
        device->DrawBuffers(nullptr, &triangle, &stride, 1, &range, 1, declaration);
        EXPECT_EQ(device->GetPassStats().pipelineLookups, before.pipelineLookups + 1) << step.name;
        EXPECT_EQ(device->GetPassStats().pipelinesMade, before.pipelinesMade + step.made) << step.name;
        EXPECT_EQ(device->GetRenderPassFormats().Size(), step.formatRecords) << step.name;
    }
    EXPECT_EQ(vertex->GetPipelineCount(), 4u);
    device->FinishRendering();
    device->WaitForGPU();
}

TEST_F(MetalDrawTest, ThePipelineCacheIsKeptBetweenRuns)
{
    const std::string path = GetMetalPipelineCachePath();
    ASSERT_FALSE(path.empty());
    std::error_code error;
    std::filesystem::remove(path, error);
    Target(8, 8);
    device->Clear(kGfxClearAll, kBlack, 1.0f, 0);  // the engine's far plane (stored as 0: depth is reversed)
    UsePrograms();
    Draw(Triangle(-1, 3, 255, 0), sizeof(Vertex), device->GetVertexDeclaration(layout));
    for (GfxBuffer* b : buffers)
        device->DeleteBuffer(b);
    buffers.clear();
    for (RenderSurfaceHandle& s : surfaces)
        device->DestroyRenderSurface(s);
    surfaces.clear();
    delete device;  // saves the driver's cache
    ASSERT_TRUE(std::filesystem::exists(path));
    const uintmax_t saved = std::filesystem::file_size(path);
    EXPECT_GE(saved, 32u);  // at least the driver's header (lavapipe keeps no more)
    device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
    ASSERT_NE(device, nullptr);
    size_t loaded = 0;
    ASSERT_EQ(vkGetPipelineCacheData(GetMetalGlobals().device, device->GetPipelineCache(), &loaded, nullptr), VK_SUCCESS);
    EXPECT_GE(loaded, size_t(saved));

    // A damaged file is ignored: the device still starts with an empty cache.
    delete device;
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const char junk[100] = "not a pipeline cache";
        std::fwrite(junk, 1, sizeof(junk), f);
        std::fclose(f);
    }
    device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
    ASSERT_NE(device, nullptr);
    EXPECT_NE(device->GetPipelineCache(), VkPipelineCache(VK_NULL_HANDLE));
}

TEST_F(MetalDrawTest, IndexedAndIndirectDrawsCheckTheirBuffers)
{
    RenderSurfaceBase* color = Target(8, 8);
    device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
    UsePrograms();
    VertexDeclaration* declaration = device->GetVertexDeclaration(layout);
    GfxBuffer* vb = Triangle(-1, 3, 255, 0);
    GfxBufferDesc indexDesc;
    indexDesc.size = 6;
    indexDesc.stride = 2;
    indexDesc.target = kGfxBufferTargetIndex;
    GfxBuffer* ib = device->CreateBuffer(indexDesc);
    const uint16_t indices[3] = {0, 1, 2};
    device->UpdateBuffer(ib, indices, 0);
    buffers.push_back(ib);

    // Statistics: instances times the primitives of the count.
    device->GetFrameStatsForWrite() = GfxDeviceStats();
    DrawBuffersRange range;
    range.indexCount = 3;
    range.instanceCount = 2;
    GfxBuffer* const streams[1] = {vb};
    const uint32_t strides[1] = {sizeof(Vertex)};
    device->DrawBuffers(ib, streams, strides, 1, &range, 1, declaration);
    EXPECT_EQ(device->GetFrameStats().drawCalls, 1);
    EXPECT_EQ(device->GetFrameStats().primitives, 2);
    EXPECT_EQ(device->GetFrameStats().vertices, 6);
    EXPECT_EQ(Pixel(color, 4, 4), 0xff0000ffu);
    // Indices past the end of the buffer are not drawn.
    range.indexCount = 6;
    const int32_t before = device->GetDrawCount();
    device->DrawBuffers(ib, streams, strides, 1, &range, 1, declaration);
    EXPECT_EQ(device->GetDrawCount(), before);
    device->DrawIndexedPrimitives(kPrimitiveTriangles, ib, 4, 1, 0);
    EXPECT_EQ(device->GetDrawCount(), before);

    // Indirect arguments: drawn when inside the buffer, refused when not.
    GfxBufferDesc argsDesc;
    argsDesc.size = 20;
    argsDesc.target = 0x100;
    GfxBuffer* args = device->CreateBuffer(argsDesc);
    const uint32_t arguments[5] = {3, 1, 0, 0, 0};
    device->UpdateBuffer(args, arguments, 0);
    buffers.push_back(args);
    // Draws without vertex buffers take their positions from the vertex index.
    GpuProgramCreateParams params;
    GpuProgramMetal* procedural = static_cast<GpuProgramMetal*>(CreateGpuProgramForRenderer(kGfxRendererMetal,
        kShaderGpuProgramMetalVS, ProgramData(kProceduralVertex, sizeof(kProceduralVertex)), params));
    const GpuProgram* programs[kShaderTypeCount] = {procedural, fragment, nullptr, nullptr, nullptr, nullptr};
    const GpuProgramParameters* noParams[kShaderTypeCount] = {};
    const uint8_t* noStreams[kShaderTypeCount] = {};
    device->SetShadersThreadable(programs, noParams, noStreams);
    device->DrawPrimitivesIndirect(kPrimitiveTriangles, args, 0);
    EXPECT_EQ(device->GetDrawCount(), before + 1);
    const uint32_t refused[] = {8, 20, 2, 0xfffffffcu};
    for (uint32_t offset : refused)
        device->DrawPrimitivesIndirect(kPrimitiveTriangles, args, offset);
    device->DrawIndexedPrimitivesIndirect(kPrimitiveTriangles, ib, args, 4);
    EXPECT_EQ(device->GetDrawCount(), before + 1);
    device->DrawIndexedPrimitivesIndirect(kPrimitiveTriangles, ib, args, 0);
    EXPECT_EQ(device->GetDrawCount(), before + 2);
    device->Clear(kGfxClearDepth, kBlack, 1.0f, 0);  // the triangles before are at the same depth
    GfxRasterState bothSides;  // the procedural triangle's winding is the program's own
    bothSides.cullMode = kCullOff;
    device->SetRasterState(device->CreateRasterState(bothSides));
    device->DrawPrimitives(kPrimitiveTriangles, 3, 1, 0);
    EXPECT_EQ(device->GetDrawCount(), before + 3);
    EXPECT_EQ(Pixel(color, 4, 4), 0xffff0000u);
    UsePrograms();
    SEDGE_DELETE(procedural, kMemShader);
}

TEST_F(MetalDrawTest, ABatchOfAHundredDrawsSharesItsStreams)
{
    RenderSurfaceBase* color = Target(100, 4);
    device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
    UsePrograms();
    device->SetRasterState(device->CreateRasterState(GfxRasterState()));
    // One quad (two triangles) per column, each item its own range over one buffer.
    std::vector<Vertex> vertices;
    for (int i = 0; i < 100; ++i)
    {
        const float x0 = -1.0f + 2.0f * i / 100.0f, x1 = -1.0f + 2.0f * (i + 1) / 100.0f;
        const uint8_t g = uint8_t(i * 2);
        const Vertex quad[6] = {{{x0, -1, 0.5f}, {255, g, 0, 255}}, {{x0, 1, 0.5f}, {255, g, 0, 255}}, {{x1, -1, 0.5f}, {255, g, 0, 255}},
            {{x1, -1, 0.5f}, {255, g, 0, 255}}, {{x0, 1, 0.5f}, {255, g, 0, 255}}, {{x1, 1, 0.5f}, {255, g, 0, 255}}};
        vertices.insert(vertices.end(), quad, quad + 6);
    }
    GfxBufferDesc desc;
    desc.size = vertices.size() * sizeof(Vertex);
    desc.stride = sizeof(Vertex);
    desc.target = kGfxBufferTargetVertex;
    GfxBuffer* vb = device->CreateBuffer(desc);
    device->UpdateBuffer(vb, vertices.data(), 0);
    buffers.push_back(vb);
    std::vector<DrawBuffersRange> ranges(100);
    for (int i = 0; i < 100; ++i)
    {
        ranges[i].firstVertex = uint32_t(6 * i);
        ranges[i].vertexCount = 6;
    }
    GfxBuffer* const streams[1] = {vb};
    const uint32_t strides[1] = {sizeof(Vertex)};
    device->GetFrameStatsForWrite() = GfxDeviceStats();
    device->DrawBuffersBatched(nullptr, 0, streams, strides, 1, ranges.data(), 100, device->GetVertexDeclaration(layout));
    EXPECT_EQ(device->GetFrameStats().drawCalls, 100);
    EXPECT_EQ(device->GetFrameStats().primitives, 200);
    for (int i : {0, 37, 99})
    {
        const uint32_t pixel = Pixel(color, i, 2);
        EXPECT_EQ(pixel & 0xff, 255u) << i;
        EXPECT_EQ((pixel >> 8) & 0xff, uint32_t(i * 2)) << i;
    }
}

TEST_F(MetalDrawTest, BufferDrawsWithIndirectArgumentsCheckTheirBuffers)
{
    RenderSurfaceBase* color = Target(8, 8);
    UsePrograms();
    VertexDeclaration* declaration = device->GetVertexDeclaration(layout);
    GfxBuffer* const streams[5] = {Triangle(-1, 3, 255, 0), Triangle(-1, 3, 255, 0), Triangle(-1, 3, 255, 0),
        Triangle(-1, 3, 255, 0), Triangle(-1, 3, 255, 0)};
    const uint32_t strides[5] = {sizeof(Vertex), sizeof(Vertex), sizeof(Vertex), sizeof(Vertex), sizeof(Vertex)};
    GfxBufferDesc indexDesc;
    indexDesc.size = 6;
    indexDesc.stride = 2;
    indexDesc.target = kGfxBufferTargetIndex;
    GfxBuffer* ib = device->CreateBuffer(indexDesc);
    const uint16_t indices[3] = {0, 1, 2};
    device->UpdateBuffer(ib, indices, 0);
    buffers.push_back(ib);
    // Arguments at 4: {3 vertices or indices, 1 instance, 0, 0, 0}.
    GfxBufferDesc argsDesc;
    argsDesc.size = 24;
    argsDesc.target = 0x100;
    GfxBuffer* args = device->CreateBuffer(argsDesc);
    const uint32_t arguments[6] = {0, 3, 1, 0, 0, 0};
    device->UpdateBuffer(args, arguments, 0);
    buffers.push_back(args);

    struct Case
    {
        bool indexed;
        uint32_t offset;
        bool withDeclaration;
        bool drawn;
        bool red;
        int32_t streamCount = 1;
    };
    const Case cases[] = {
        {false, 4, true, true, true},
        {true, 4, true, true, true},
        {false, 8, true, true, false},   // 16 bytes from 8 end at the buffer's end (no instances there)
        {true, 8, true, false, false},   // 20 do not
        {false, 12, true, false, false},
        {false, 2, true, false, false},  // not 4-aligned
        {false, 0xfffffffcu, true, false, false},
        {false, 4, false, false, false}, // no vertex declaration
        {false, 4, true, false, false, 5},  // more streams than a draw carries
    };
    for (const Case& c : cases)
    {
        device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
        const int32_t before = device->GetDrawCount();
        device->DrawBuffersIndirect(c.indexed ? ib : nullptr, 0, streams, strides, c.streamCount, args, c.offset, kPrimitiveTriangles,
            c.withDeclaration ? declaration : nullptr);
        EXPECT_EQ(device->GetDrawCount(), before + (c.drawn ? 1 : 0)) << c.indexed << " " << c.offset;
        EXPECT_EQ(Pixel(color, 4, 4), c.red ? 0xff0000ffu : 0xff000000u) << c.indexed << " " << c.offset;
    }
    // A given index format wins over the buffer's stride: {0, 1, 2} in 32 bits read
    // as 16-bit indices are {0, 0, 1}, a triangle with no area.
    indexDesc.size = 12;
    indexDesc.stride = 4;
    GfxBuffer* ib32 = device->CreateBuffer(indexDesc);
    const uint32_t wide[3] = {0, 1, 2};
    device->UpdateBuffer(ib32, wide, 0);
    buffers.push_back(ib32);
    for (uint8_t format : {0, 2, 4})
    {
        device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
        device->DrawBuffersIndirect(ib32, format, streams, strides, 1, args, 4, kPrimitiveTriangles, declaration);
        EXPECT_EQ(Pixel(color, 4, 4), format == 2 ? 0xff000000u : 0xff0000ffu) << int(format);
    }
}

TEST_F(MetalDrawTest, DrawsInOnePassBindTheirOwnVertexBuffers)
{
    // Each case's draws follow one another in one pass, each covering the target: the
    // last one's colour shows only if every draw bound its own buffer and stride.
    RenderSurfaceBase* color = Target(8, 8);
    UsePrograms();
    VertexDeclaration* declaration = device->GetVertexDeclaration(layout);
    GfxBuffer* red = Triangle(-1, 3, 255, 0);
    GfxBuffer* green = Triangle(-1, 3, 0, 255);
    GfxBuffer* wideGreen = Triangle(-1, 3, 0, 255, 32);
    // Every draw passes the depth test (they all lie at one depth).
    GfxDepthState always;
    always.depthWrite = 0;
    always.depthFunc = kFuncAlways;
    device->SetDepthState(device->CreateDepthState(always));
    struct Stream { GfxBuffer* buffer; uint32_t stride; };
    struct Case { const char* name; std::vector<Stream> draws; uint32_t pixel; };
    const uint32_t kRed = 0xff0000ffu, kGreen = 0xff00ff00u;
    const Case cases[] = {
        {"one buffer", {{red, sizeof(Vertex)}}, kRed},
        {"another buffer after it", {{red, sizeof(Vertex)}, {green, sizeof(Vertex)}}, kGreen},
        {"back to the first", {{green, sizeof(Vertex)}, {red, sizeof(Vertex)}}, kRed},
        {"the same buffer twice", {{red, sizeof(Vertex)}, {red, sizeof(Vertex)}}, kRed},
        {"another buffer of another stride", {{red, sizeof(Vertex)}, {wideGreen, 32}}, kGreen},
    };
    for (const Case& c : cases)
    {
        device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
        for (const Stream& d : c.draws)
            Draw(d.buffer, d.stride, declaration);
        EXPECT_EQ(Pixel(color, 4, 4), c.pixel) << c.name;
    }
}

TEST_F(MetalDrawTest, ADestroyedProgramLeavesEveryStageAndGoesWhenTheGPUIsDone)
{
    RenderSurfaceBase* color = Target(8, 8);
    device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
    GfxRasterState bothSides;  // the procedural triangle's winding is the program's own
    bothSides.cullMode = kCullOff;
    device->SetRasterState(device->CreateRasterState(bothSides));
    // Through the shader side's program record, as a loaded shader makes and frees it.
    const dynamic_array<uint8_t> data = ProgramData(kProceduralVertex, sizeof(kProceduralVertex));
    const SerializedSubProgram record;
    ShaderGpuProgram shader(kShaderGpuProgramMetalVS, data.data(), data.size(), record, "Hidden/Procedural");
    GpuProgramMetal* procedural = static_cast<GpuProgramMetal*>(shader.Get(*device));
    ASSERT_NE(procedural, nullptr);
    EXPECT_EQ(procedural->label, "Hidden/Procedural");
    const GpuProgram* programs[kShaderTypeCount] = {procedural, fragment, nullptr, nullptr, nullptr, nullptr};
    const GpuProgramParameters* noParams[kShaderTypeCount] = {};
    const uint8_t* noStreams[kShaderTypeCount] = {};
    device->SetShadersThreadable(programs, noParams, noStreams);
    device->DrawPrimitives(kPrimitiveTriangles, 3, 1, 0);
    EXPECT_EQ(device->GetDrawCount(), 1);

    // Freed while its draw is still unsent: the stage forgets it at once, its pipeline
    // stays for the draw (no validation error when the work is sent).
    const int32_t errors = SedgeMetalValidationErrorCount();
    shader.Release();
    EXPECT_FALSE(device->IsShaderStageActive(kShaderVertex));
    EXPECT_TRUE(device->IsShaderStageActive(kShaderFragment));
    const int32_t skipped = device->GetPassStats().skippedDraws;
    device->DrawPrimitives(kPrimitiveTriangles, 3, 1, 0);
    EXPECT_EQ(device->GetPassStats().skippedDraws, skipped + 1);
    EXPECT_EQ(device->GetDrawCount(), 1);
    EXPECT_EQ(Pixel(color, 4, 4), 0xffff0000u);
    EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
    EXPECT_EQ(device->GetRetiredProgramCount(), 1u);
    device->WaitForGPU();
    EXPECT_EQ(device->GetRetiredProgramCount(), 0u);

    // A new program (perhaps at the same address) is used only once it is set.
    GpuProgram* next = shader.Get(*device);
    ASSERT_NE(next, nullptr);
    device->DrawPrimitives(kPrimitiveTriangles, 3, 1, 0);
    EXPECT_EQ(device->GetDrawCount(), 1);
    programs[kShaderVertex] = next;
    device->SetShadersThreadable(programs, noParams, noStreams);
    device->DrawPrimitives(kPrimitiveTriangles, 3, 1, 0);
    EXPECT_EQ(device->GetDrawCount(), 2);
    shader.Release();
}

TEST_F(MetalDrawTest, AfterAPluginRecordedIntoThePassInvalidateStateBindsTheDrawsOwnBuffersAgain)
{
    RenderSurfaceBase* color = Target(8, 8);
    RenderTargetSetup setup;  // no depth: every draw lands
    setup.colorSurfaces[0] = color;
    setup.colorCount = 1;
    device->SetRenderTargets(setup);
    device->Clear(kGfxClearColor, kBlack, 1.0f, 0);
    UsePrograms();
    VertexDeclaration* declaration = device->GetVertexDeclaration(layout);
    GfxBuffer* red = Triangle(-1, 3, 255, 0);
    GfxBuffer* green = Triangle(-1, 3, 0, 255);
    Draw(red, sizeof(Vertex), declaration);
    // A plug-in binds its own vertex buffer in the open pass, then tells the device.
    const VkCommandBuffer cmd = static_cast<VkCommandBuffer>(GetPluginInterfaceMetal().renderEncoder());
    ASSERT_NE(cmd, VkCommandBuffer(VK_NULL_HANDLE));
    const BufferMetal* theirs = static_cast<const BufferMetal*>(green);
    const VkBuffer buffer = theirs->GetVkBuffer();
    const VkDeviceSize offset = theirs->dataOffset, stride = sizeof(Vertex);
    vkCmdBindVertexBuffers2(cmd, 0, 1, &buffer, &offset, nullptr, &stride);
    device->InvalidateState();
    Draw(red, sizeof(Vertex), declaration);
    EXPECT_EQ(Pixel(color, 3, 3), 0xff0000ffu);
}

#if defined(SEDGE_ASAN)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace
{
// What the process holds. Under the address checker freed blocks wait in its
// quarantine and stay resident, so there the heap in use is what is measured.
size_t ResidentBytes()
{
#if defined(SEDGE_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return 0;
    unsigned long total = 0, resident = 0;
    const int read = std::fscanf(f, "%lu %lu", &total, &resident);
    std::fclose(f);
    return read == 2 ? size_t(resident) * size_t(sysconf(_SC_PAGESIZE)) : 0;
#endif
}
}

// A loop that renders only into textures and never presents (a tool baking
// pictures, a benchmark) waits for the GPU at the end of each frame: what the
// frames recorded goes out and its memory comes back, so the process stays the
// same size however many frames it runs.
TEST_F(MetalDrawTest, OffscreenFramesWithoutAPresentHoldTheirMemoryFlat)
{
    RenderSurfaceBase* color = Target(16, 16);
    RenderTargetSetup setup;
    setup.colorSurfaces[0] = color;
    setup.colorCount = 1;  // no depth: every draw lands, the last one shows
    UsePrograms();
    VertexDeclaration* declaration = device->GetVertexDeclaration(layout);
    GfxBuffer* red = Triangle(-1, 3, 255, 0);
    GeometryDynamicVBO vbo(*device);
    const int32_t frame = MetalFrameNumber.load();
    auto runFrames = [&](int count) {
        for (int f = 0; f < count; ++f)
        {
            device->BeginFrame();
            device->SetRenderTargets(setup);
            device->Clear(kGfxClearColor, kBlack, 1.0f, 0);
            UsePrograms();
            for (int d = 0; d < 200; ++d)
                Draw(red, sizeof(Vertex), declaration);
            // Per-frame geometry from the scratch memory.
            for (int d = 0; d < 20; ++d)
            {
                void* vertices = nullptr;
                ASSERT_TRUE(vbo.GetChunk(sizeof(Vertex), 1024, 0, 0, kPrimitiveTriangles, &vertices, nullptr));
                const Vertex v[3] = {{{-1, -1, 0.5f}, {0, 255, 0, 255}}, {{-1, 3, 0.5f}, {0, 255, 0, 255}}, {{3, -1, 0.5f}, {0, 255, 0, 255}}};
                std::memcpy(vertices, v, sizeof(v));
                vbo.ReleaseChunk(3, 0);
                vbo.DrawChunk(declaration);
            }
            device->WaitForGPU();
            device->EndFrame();
        }
    };
    runFrames(100);
    const size_t settled = ResidentBytes();
    runFrames(900);
    const size_t after = ResidentBytes();
    ASSERT_GT(settled, 0u);
    // The frames' work was sent, done and shown in the texture.
    EXPECT_EQ(device->GetCommandContext().GetCommandBuffer(false), VK_NULL_HANDLE);
    EXPECT_EQ(Pixel(color, 8, 8), 0xff00ff00u);
    // Each frame whose work was done when the next began counted as a frame of its own.
    EXPECT_EQ(MetalFrameNumber.load(), frame + 999);
    // 900 frames of 220 draws: a few bytes of growth per frame would show as megabytes.
    EXPECT_LT(after, settled + size_t(4) * 1024 * 1024) << "settled at " << settled / 1024 << " KiB, after 900 frames "
                                                        << after / 1024 << " KiB";
    ReleaseAllGeometryBuffers(*device);
}
