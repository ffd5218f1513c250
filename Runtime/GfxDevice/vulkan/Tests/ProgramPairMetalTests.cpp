// Program pairs on the Vulkan device: the pair block's parts, the interface read
// from each module (vertex inputs, set-0 resources, shadow samplers), the layout
// both stages share, and draws whose constant buffer comes from the pass stream
// and the built-in matrices of each draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/vulkan/BatchedDrawsMetal.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramMetal.h"
#include "Runtime/GfxDevice/vulkan/Tests/BatchInstances.vert.h"
#include "Runtime/GfxDevice/vulkan/Tests/Blocks.frag.h"
#include "Runtime/GfxDevice/vulkan/Tests/Instanced.vert.h"
#include "Runtime/GfxDevice/vulkan/Tests/Multiview.vert.h"
#include "Runtime/GfxDevice/vulkan/Tests/Pair.frag.h"
#include "Runtime/GfxDevice/vulkan/Tests/Pair.vert.h"
#include "Runtime/GfxDevice/vulkan/Tests/SampleFaces.frag.h"
#include "Runtime/GfxDevice/vulkan/Tests/SampleLayers.frag.h"
#include "Runtime/GfxDevice/vulkan/Tests/SampleVolume.frag.h"
#include "Runtime/GfxDevice/vulkan/Tests/Stereo.vert.h"
#include "Runtime/GfxDevice/vulkan/Tests/StereoProcedural.vert.h"
#include "Runtime/GfxDevice/vulkan/Tests/Tess.frag.h"
#include "Runtime/GfxDevice/vulkan/Tests/Tess.tesc.h"
#include "Runtime/GfxDevice/vulkan/Tests/Tess.tese.h"
#include "Runtime/GfxDevice/vulkan/Tests/Patch.comp.h"
#include "Runtime/GfxDevice/vulkan/Tests/PatchBlue.comp.h"
#include "Runtime/GfxDevice/vulkan/Tests/PatchPerInstance.comp.h"
#include "Runtime/GfxDevice/vulkan/Tests/PatchShifted.comp.h"
#include "Runtime/GfxDevice/vulkan/Tests/PatchUnsplit.comp.h"
#include "Runtime/GfxDevice/vulkan/Tests/VulkanTestSupport.h"
#include "Runtime/GfxDevice/vulkan/Tests/Writes.frag.h"
#include "Runtime/GfxDevice/vulkan/Tests/WritesTexture.frag.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + 4);
}

std::vector<uint8_t> PairBytes(const uint32_t* fragment = kPairFragment, size_t fragmentBytes = sizeof(kPairFragment),
    const uint32_t* vertex = kPairVertex, size_t vertexBytes = sizeof(kPairVertex))
{
    std::vector<uint8_t> out;
    PutU32(out, kMetalProgramPairMagic);
    PutU32(out, uint32_t(44 + vertexBytes));
    AppendMetalProgramData(out, vertex, vertexBytes);
    AppendMetalProgramData(out, fragment, fragmentBytes);
    return out;
}

// A tessellated program: the pair's vertex stage, triangle patches split in four (green
// dropped), a colour fragment stage and a patch kernel (by default the copying one).
std::vector<uint8_t> TessellatedBytes(const uint32_t* kernel = kPatchCompute, size_t kernelBytes = sizeof(kPatchCompute))
{
    const uint32_t* const words[5] = {kPairVertex, kTessControl, kTessEvaluation, kTessFragment, kernel};
    const size_t bytes[5] = {sizeof(kPairVertex), sizeof(kTessControl), sizeof(kTessEvaluation), sizeof(kTessFragment), kernelBytes};
    return MakeMetalTessellatedProgram(words, bytes);
}

dynamic_array<uint8_t> ToArray(const std::vector<uint8_t>& bytes)
{
    dynamic_array<uint8_t> a;
    for (uint8_t b : bytes)
        a.push_back(b);
    return a;
}
}

TEST(MetalProgramPair, PartsAreFoundOnlyInsideTheBlock)
{
    const std::vector<uint8_t> pair = PairBytes();
    const uint8_t *vertex = nullptr, *fragment = nullptr;
    size_t vertexSize = 0, fragmentSize = 0;
    ASSERT_TRUE(ParseMetalProgramPair(pair.data(), pair.size(), vertex, vertexSize, fragment, fragmentSize));
    EXPECT_EQ(vertexSize, 44 + sizeof(kPairVertex));
    EXPECT_EQ(fragmentSize, 44 + sizeof(kPairFragment));
    EXPECT_EQ(fragment, vertex + vertexSize);

    struct Case
    {
        const char* what;
        size_t size;
        uint32_t magic, first;
    } cases[] = {
        {"shorter than its two words", 7, kMetalProgramPairMagic, 4},
        {"another magic", pair.size(), kMetalProgramMagic, 4},
        {"an empty vertex part", pair.size(), kMetalProgramPairMagic, 0},
        {"no room for the fragment part", pair.size(), kMetalProgramPairMagic, uint32_t(pair.size() - 8)},
        {"a vertex part past the end", pair.size(), kMetalProgramPairMagic, 0xFFFFFFF0u},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> damaged = pair;
        std::memcpy(damaged.data(), &c.magic, 4);
        std::memcpy(damaged.data() + 4, &c.first, 4);
        EXPECT_FALSE(ParseMetalProgramPair(damaged.data(), c.size, vertex, vertexSize, fragment, fragmentSize)) << c.what;
    }
}

TEST(MetalProgramPair, DamagedTessellatedBlocksAreReadWithinTheirBytes)
{
    // Random bytes changed and the block cut short: every part found lies inside the
    // block, and the patch is read from the words of the parts alone.
    const std::vector<uint8_t> block = TessellatedBytes();
    const uint8_t* parts[5];
    size_t sizes[5];
    ASSERT_TRUE(ParseMetalTessellatedProgram(block.data(), block.size(), parts, sizes));
    EXPECT_EQ(parts[4] + sizes[4], block.data() + block.size());
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round)
    {
        std::vector<uint8_t> damaged = block;
        for (int n = 0; n < 1 + round % 8; ++n)
            damaged[random() % (round % 2 == 0 ? 20 : damaged.size())] = uint8_t(random());
        damaged.resize(damaged.size() - random() % 64);
        if (!ParseMetalTessellatedProgram(damaged.data(), damaged.size(), parts, sizes))
            continue;
        std::vector<uint32_t> words[5];
        for (int i = 0; i < 5; ++i)
        {
            ASSERT_GE(parts[i], damaged.data());
            ASSERT_LE(parts[i] + sizes[i], damaged.data() + damaged.size());
            words[i].resize(sizes[i] / 4);
            if (!words[i].empty())
                std::memcpy(words[i].data(), parts[i], words[i].size() * 4);
        }
        uint32_t patchType = 0, controlPoints = 0;
        ReadSpirvPatch(words[1].data(), words[1].size(), words[2].data(), words[2].size(), patchType, controlPoints);
        EXPECT_LE(patchType, 2u);
    }
}

TEST(MetalProgramPair, TheInterfaceIsReadFromEachModule)
{
    SpirvInterfaceMetal vertex, fragment;
    ASSERT_TRUE(ReflectSpirvInterface(kPairVertex, sizeof(kPairVertex) / 4, vertex));
    ASSERT_TRUE(ReflectSpirvInterface(kPairFragment, sizeof(kPairFragment) / 4, fragment));
    ASSERT_EQ(vertex.vertexAttributes.size(), 2u);  // the built-in inputs have no location
    for (const SpirvInterfaceMetal::Input& input : vertex.vertexAttributes)
        EXPECT_EQ(int32_t(input.attributeIndex), input.name == "in_POSITION0" ? 0 : 1) << input.name;
    EXPECT_EQ(VertexChannelOfInput("in_POSITION0"), kShaderChannelVertex);
    EXPECT_EQ(VertexChannelOfInput("in_COLOR0"), kShaderChannelColor);
    EXPECT_EQ(VertexChannelOfInput("in_TEXCOORD7"), kShaderChannelTexCoord0 + 7);
    EXPECT_EQ(VertexChannelOfInput("in_BLENDINDICES0"), kShaderChannelBlendIndices);
    EXPECT_EQ(VertexChannelOfInput("position"), -1);
    ASSERT_EQ(vertex.resources.size(), 1u);
    EXPECT_EQ(vertex.resources[0].binding, 0u);
    EXPECT_EQ(vertex.resources[0].kind, uint32_t(SpirvInterfaceMetal::kUniformBlock));
    // What the fragment stage declares and never reads takes no binding.
    ASSERT_EQ(fragment.resources.size(), 2u);
    for (const SpirvInterfaceMetal::Resource& r : fragment.resources)
    {
        EXPECT_EQ(r.kind, uint32_t(SpirvInterfaceMetal::kSampledImage)) << r.binding;
        EXPECT_EQ(r.compare, r.binding == 2) << r.binding;
    }
    // Not SPIR-V, or an instruction running past the words: nothing is read.
    std::vector<uint32_t> words(kPairFragment, kPairFragment + sizeof(kPairFragment) / 4);
    words[0] = 0;
    EXPECT_FALSE(ReflectSpirvInterface(words.data(), words.size(), fragment));
    words[0] = kPairFragment[0];
    words[5] = (0xFFFFu << 16) | (words[5] & 0xFFFFu);
    EXPECT_FALSE(ReflectSpirvInterface(words.data(), words.size(), fragment));
    EXPECT_FALSE(ReflectSpirvInterface(words.data(), 4, fragment));
}

TEST(MetalProgramPair, AKernelsOutputsAreReadWithTheirElementSizes)
{
    // The patch kernel's buffers: a vec4 a control point, a vec4 a patch, two words of
    // factors a patch; the parameter block is no array.
    SpirvInterfaceMetal kernel;
    ASSERT_TRUE(ReflectSpirvInterface(kPatchCompute, sizeof(kPatchCompute) / 4, kernel));
    const std::pair<uint32_t, uint32_t> expected[] = {{kKernelControlPoints, 16}, {kKernelPerPatch, 16}, {kKernelTessFactors, 8},
        {kKernelParameters, 0}, {kKernelIndices, 4}, {kKernelFirstStream, 4}};
    ASSERT_EQ(kernel.resources.size(), std::size(expected));
    for (const auto& [binding, stride] : expected)
    {
        auto found = std::find_if(kernel.resources.begin(), kernel.resources.end(),
            [&](const SpirvInterfaceMetal::Resource& r) { return r.binding == binding; });
        ASSERT_NE(found, kernel.resources.end()) << binding;
        EXPECT_EQ(found->kind, uint32_t(SpirvInterfaceMetal::kStorageBuffer)) << binding;
        EXPECT_EQ(found->arrayStride, stride) << binding;
    }
    // Damaged words are read within themselves.
    const std::vector<uint32_t> words(kPatchCompute, kPatchCompute + sizeof(kPatchCompute) / 4);
    std::mt19937 random(13);
    for (int round = 0; round < 3000; ++round)
    {
        std::vector<uint32_t> damaged = words;
        for (int n = 0; n < 1 + round % 6; ++n)
            damaged[5 + random() % (damaged.size() - 5)] ^= uint32_t(random());
        damaged.resize(damaged.size() - random() % 32);
        SpirvInterfaceMetal read;
        if (!ReflectSpirvInterface(damaged.data(), damaged.size(), read))
            continue;
        for (const SpirvInterfaceMetal::Resource& r : read.resources)
            EXPECT_LE(r.binding, kPairHighestBinding);
    }
}

TEST(MetalProgramPair, APairMakesOneProgramWithTheLayoutBothStagesRead)
{
    SEDGE_REQUIRE_VULKAN();
    RegisterMetalProgramFactory(CreateGpuProgramMetal);  // as the device's start does
    GpuProgramCreateParams params;
    GpuProgram* made = CreateGpuProgramForRenderer(kGfxRendererMetal, kShaderGpuProgramMetalVS, ToArray(PairBytes()), params);
    ASSERT_NE(made, nullptr);
    GpuProgramMetal* program = static_cast<GpuProgramMetal*>(made);
    EXPECT_TRUE(program->IsSupported());
    ASSERT_NE(program->pairedFragment, nullptr);
    EXPECT_TRUE(program->pairedFragment->IsSupported());
    EXPECT_NE(program->pipelineLayout, VkPipelineLayout(VK_NULL_HANDLE));
    ASSERT_EQ(program->layoutBindings.size(), 3u);
    EXPECT_EQ(program->layoutBindings[0].descriptorType, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC);
    // The fragment stage's unread sampler at the block's binding leaves the block the vertex stage's.
    EXPECT_EQ(program->layoutBindings[0].stageFlags, VkShaderStageFlags(VK_SHADER_STAGE_VERTEX_BIT));
    EXPECT_EQ(program->layoutBindings[1].descriptorType, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
    EXPECT_EQ(program->layoutBindings[2].stageFlags, VkShaderStageFlags(VK_SHADER_STAGE_FRAGMENT_BIT));
    EXPECT_EQ(program->compareBindings, uint64_t(4));
    // The vertex channels the mesh must bind, at the locations the module gives them.
    EXPECT_EQ(params.channelMask, int32_t((1u << kShaderChannelVertex) | (1u << kShaderChannelColor)));
    EXPECT_EQ(program->inputBindings[kShaderChannelVertex], 0);
    EXPECT_EQ(program->inputBindings[kShaderChannelColor], 1);
    EXPECT_EQ(program->inputBindings[kShaderChannelNormal], -1);
    SEDGE_DELETE(made, kMemShader);

    // A pair whose fragment part is damaged makes an unsupported program.
    std::vector<uint8_t> damaged = PairBytes();
    damaged.resize(damaged.size() - sizeof(kPairFragment) + 8);
    GpuProgramCreateParams other;
    GpuProgram* broken = CreateGpuProgramForRenderer(kGfxRendererMetal, kShaderGpuProgramMetalVS, ToArray(damaged), other);
    ASSERT_NE(broken, nullptr);
    EXPECT_FALSE(broken->IsSupported());
    SEDGE_DELETE(broken, kMemShader);
}

namespace
{
struct Vertex
{
    float position[3];
    uint8_t color[4];
};

class MetalPairDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!vulkantest::HaveDevice())
            GTEST_SKIP() << "no Vulkan device on this machine";
        savedCaps = GetGraphicsCaps();
        device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
        ASSERT_NE(device, nullptr);
        GpuProgramCreateParams params;
        program = CreateGpuProgramForRenderer(kGfxRendererMetal, kShaderGpuProgramMetalVS, ToArray(PairBytes()), params);
        ASSERT_NE(program, nullptr);
        DescribePair(false);
        layout.channels[kShaderChannelVertex] = {0, 0, VertexFormat::Float32, 3};
        layout.channels[kShaderChannelColor] = {0, 12, VertexFormat::UNorm8, 4};
    }
    // The record the data builder writes for the pair: the block with its members and,
    // with `tint`, a second buffer at slot 1 (kind 1: a pool of its own).
    // With `instanceBlock`, a block of that many bytes at slot 2 (a batch's instance data).
    void DescribePair(bool tint, bool stereo = false, bool instances = false, int32_t instanceBlock = 0)
    {
        parameters = GpuProgramParameters();
        const int32_t cb = parameters.AddConstantBuffer("SedgeGlobals", 144, 0, 0);
        parameters.AddMatrixParam("sedge_ObjectToWorld", 0, 0, kShaderParamFloat, 4, 4, cb, -1, nullptr);
        parameters.AddMatrixParam("sedge_MatrixVP", 64, 0, kShaderParamFloat, 4, 4, cb, -1, nullptr);
        parameters.AddVectorParam("_Color", 128, 0, kShaderParamFloat, 4, cb, -1, nullptr);
        if (tint)
            parameters.AddVectorParam("_Tint", 0, 0, kShaderParamFloat, 4, parameters.AddConstantBuffer("SedgeTint", 16, 1, 1), -1, nullptr);
        if (stereo)
        {
            // Their values are the device's: the stereo block and the eye being drawn.
            parameters.AddConstantBuffer("SedgeStereoGlobals", 1088, 1, 0);
            parameters.AddConstantBuffer("SedgeStereoEyeIndex", 16, 2, 0);
        }
        parameters.AddTextureParam("_MainTex", 1, 1, false, 2, nullptr);
        parameters.AddTextureParam("_ShadowMapTexture", 2, 2, false, 2, nullptr);
        if (instances)
            parameters.AddBufferParam("sedge_Instances", 48, nullptr);
        if (instanceBlock > 0)
            parameters.AddConstantBuffer("SedgeInstances", instanceBlock, 2, 0);
        parameters.Finalize();
    }
    void TearDown() override
    {
        if (device == nullptr)
            return;
        for (GfxBuffer* b : buffers)
            device->DeleteBuffer(b);
        for (RenderSurfaceHandle& s : surfaces)
            device->DestroyRenderSurface(s);
        if (program != nullptr)
            SEDGE_DELETE(program, kMemShader);
        delete device;
        GetGraphicsCaps() = savedCaps;
    }
    RenderSurfaceBase* Target(int32_t width, int32_t height, RenderTargetSetup* bound = nullptr)
    {
        surfaces.push_back(device->CreateRenderColorSurface(0, width, height, 1, 1, 2, 8, 0));
        RenderSurfaceBase* color = surfaces.back().object;
        surfaces.push_back(device->CreateRenderDepthSurface(0, width, height, 1, 1, 2, 94, 0));
        RenderTargetSetup setup;
        setup.colorSurfaces[0] = color;
        setup.colorCount = 1;
        setup.depthSurface = surfaces.back().object;
        device->SetRenderTargets(setup);
        if (bound != nullptr)
            *bound = setup;
        return color;
    }
    // A depth surface (depth and stencil) read through `texture`, bound with a colour
    // target of its own; the colour target.
    RenderSurfaceBase* TargetWithDepth(TextureID texture, int32_t samples, RenderSurfaceHandle& depth)
    {
        depth = device->CreateRenderDepthSurface(texture, 8, 8, samples, 1, 2, 94, 0);
        surfaces.push_back(depth);
        surfaces.push_back(device->CreateRenderColorSurface(0, 8, 8, samples, 1, 2, 8, 0));
        RenderTargetSetup setup;
        setup.colorSurfaces[0] = surfaces.back().object;
        setup.colorCount = 1;
        setup.depthSurface = depth.object;
        device->SetRenderTargets(setup);
        return setup.colorSurfaces[0];
    }
    // The stream a pass writes: no loose values, the block's members, the textures.
    // The vectors of the buffers after the first are `tint` when given.
    std::vector<uint8_t> Stream(const float color[4], TextureID texture, const float* tint = nullptr)
    {
        std::vector<uint8_t> out;
        PutU32(out, kStreamEndMark);
        Matrix4x4f identity;
        identity.SetIdentity();
        for (size_t b = 0; b < parameters.GetConstantBuffers().size(); ++b)
        {
            const ConstantBufferParam& cb = parameters.GetConstantBuffers()[b];
            const float* vector = b > 0 && tint != nullptr ? tint : color;
            for (size_t i = 0; i < cb.members.size(); ++i)
            {
                PutU32(out, uint32_t(i) | (1u << 16));
                const uint8_t* value = cb.members[i].isMatrix ? reinterpret_cast<const uint8_t*>(identity.GetPtr())
                                                             : reinterpret_cast<const uint8_t*>(vector);
                out.insert(out.end(), value, value + cb.members[i].ElementSize());
            }
            PutU32(out, kStreamEndMark);
        }
        PutU32(out, texture != 0 ? 1u : 0u);
        if (texture != 0)
        {
            GfxTextureParam t;
            t.textureID = texture;
            t.bindIndex = 1;
            t.samplerIndex = 1;
            t.dimensionAndFlags = 2;
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&t);
            out.insert(out.end(), bytes, bytes + sizeof(t));
        }
        PutU32(out, 0xFFFFFFFFu);
        PutU32(out, 0);
        PutU32(out, 0);
        return out;
    }
    void UsePair(const std::vector<uint8_t>& stream)
    {
        const GpuProgram* programs[kShaderTypeCount] = {program, program, nullptr, nullptr, nullptr, nullptr};
        const GpuProgramParameters* params[kShaderTypeCount] = {&parameters, &parameters, nullptr, nullptr, nullptr, nullptr};
        const uint8_t* streams[kShaderTypeCount] = {stream.data(), nullptr, nullptr, nullptr, nullptr, nullptr};
        device->SetShadersThreadable(programs, params, streams);
    }
    // A cleared 8x8 target and the pair's pass with a white _Color, drawing in clip space.
    RenderSurfaceBase* WhitePassOnClearedTarget()
    {
        RenderSurfaceBase* color = Target(8, 8);
        const float black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
        device->Clear(kGfxClearAll, black, 1.0f, 0);
        UsePair(Stream(white, 0));
        UntransformedDraws();
        return color;
    }
    // Clip space is the draw's space: identity matrices, default raster state.
    void UntransformedDraws()
    {
        device->GetBuiltinParamValuesForWrite().matrices[BuiltinShaderParamValues::kMatrixViewProj].SetIdentity();
        Matrix4x4f identity;
        identity.SetIdentity();
        device->SetWorldMatrix(identity);
        device->SetRasterState(device->CreateRasterState(GfxRasterState()));
    }
    // One white triangle over the whole target (drawn with that many of its vertices).
    void DrawCoveringTriangle(uint32_t vertexCount = 3, bool batched = false)
    {
        const Vertex triangle[3] = {{{-1, -1, 0.5f}, {255, 255, 255, 255}}, {{-1, 3, 0.5f}, {255, 255, 255, 255}},
            {{3, -1, 0.5f}, {255, 255, 255, 255}}};
        DrawTriangle(triangle, vertexCount, batched);
    }
    // A buffer holding the bytes, released with the fixture.
    GfxBuffer* Buffer(const void* data, size_t size, uint32_t stride, uint32_t target)
    {
        GfxBufferDesc desc;
        desc.size = size;
        desc.stride = stride;
        desc.target = target;
        GfxBuffer* buffer = device->CreateBuffer(desc);
        device->UpdateBuffer(buffer, data, 0);
        buffers.push_back(buffer);
        return buffer;
    }
    void DrawTriangle(const Vertex (&triangle)[3], uint32_t vertexCount = 3, bool batched = false)
    {
        GfxBuffer* vb = Buffer(triangle, sizeof(triangle), sizeof(Vertex), kGfxBufferTargetVertex);
        GfxBuffer* const streams[1] = {vb};
        const uint32_t strides[1] = {sizeof(Vertex)};
        DrawBuffersRange range;
        range.vertexCount = vertexCount;
        if (batched)
            device->DrawBuffersBatched(nullptr, 0, streams, strides, 1, &range, 1, device->GetVertexDeclaration(layout));
        else
            device->DrawBuffers(nullptr, streams, strides, 1, &range, 1, device->GetVertexDeclaration(layout));
    }
    uint32_t Pixel(RenderSurfaceBase* surface, int32_t x, int32_t y) { return vulkantest::ReadPixel(device, surface, x, y); }
    // The pair's pass with a magenta _Color over a white texture (the shadow sampler has
    // no map bound and reads "lit"), the world's matrices those of clip space; the texture.
    TextureID MagentaColumnPass()
    {
        const TextureID white = device->CreateTextureID();
        const std::vector<uint8_t> texels(2 * 2 * 4, 255);
        device->UploadTexture2D(white, 2, texels.data(), int32_t(texels.size()), 2, 2, 8, 1, 0);
        const float magenta[4] = {1, 0, 1, 1};
        UsePair(Stream(magenta, white));
        device->GetBuiltinParamValuesForWrite().matrices[BuiltinShaderParamValues::kMatrixViewProj].SetIdentity();
        device->SetRasterState(device->CreateRasterState(GfxRasterState()));
        device->SetDepthState(device->CreateDepthState(GfxDepthState()));
        return white;
    }
    // A quad (clockwise) one column of `columns` wide at the left edge of clip space.
    GfxBuffer* ColumnQuad(int columns)
    {
        const float w = 2.0f / float(columns);
        const Vertex quad[6] = {{{-1, -1, 0.5f}, {255, 255, 255, 255}}, {{-1, 1, 0.5f}, {255, 255, 255, 255}},
            {{-1 + w, -1, 0.5f}, {255, 255, 255, 255}}, {{-1 + w, -1, 0.5f}, {255, 255, 255, 255}},
            {{-1, 1, 0.5f}, {255, 255, 255, 255}}, {{-1 + w, 1, 0.5f}, {255, 255, 255, 255}}};
        return Buffer(quad, sizeof(quad), sizeof(Vertex), kGfxBufferTargetVertex);
    }
    // The quad moved into column `column` by the draw's world matrix.
    void DrawColumn(GfxBuffer* quad, int column, int columns)
    {
        Matrix4x4f world;
        world.SetIdentity();
        world.m_Data[12] = 2.0f / float(columns) * float(column);
        device->SetWorldMatrix(world);
        GfxBuffer* const streams[1] = {quad};
        const uint32_t strides[1] = {sizeof(Vertex)};
        DrawBuffersRange range;
        range.vertexCount = 6;
        device->DrawBuffers(nullptr, streams, strides, 1, &range, 1, device->GetVertexDeclaration(layout));
    }
    // Pairs of the colour fragment stage with each of the vertex stages, in place of the
    // fixture's program; the record with the stereo blocks; stereo on with the left eye
    // seeing clip space as it is and the right one squeezed to half its width.
    template <size_t N>
    void StereoPairs(GpuProgram* (&pairs)[N], const uint32_t* const (&vertexStages)[N], const size_t (&vertexBytes)[N])
    {
        SEDGE_DELETE(program, kMemShader);
        program = nullptr;
        for (size_t i = 0; i < N; ++i)
        {
            GpuProgramCreateParams createParams;
            pairs[i] = CreateGpuProgramForRenderer(kGfxRendererMetal, kShaderGpuProgramMetalVS,
                ToArray(PairBytes(kTessFragment, sizeof(kTessFragment), vertexStages[i], vertexBytes[i])), createParams);
            ASSERT_NE(pairs[i], nullptr);
            ASSERT_TRUE(pairs[i]->IsSupported()) << i;
        }
        DescribePair(false, true);
        Matrix4x4f identity, squeezed;
        identity.SetIdentity();
        squeezed.SetIdentity();
        squeezed.m_Data[0] = 0.5f;
        device->SetStereoActive(true);
        for (int32_t eye : {kStereoEyeLeft, kStereoEyeRight})
        {
            device->SetStereoMatrix(eye, kStereoMatrixProjection, identity);
            device->SetStereoMatrix(eye, kStereoMatrixView, eye == kStereoEyeLeft ? identity : squeezed);
        }
    }
    // The pair with another fragment stage replaces the fixture's program.
    bool UseFragmentProgram(const uint32_t* fragment, size_t bytes)
    {
        GpuProgramCreateParams createParams;
        GpuProgram* other = CreateGpuProgramForRenderer(kGfxRendererMetal, kShaderGpuProgramMetalVS, ToArray(PairBytes(fragment, bytes)),
            createParams);
        if (other == nullptr)
            return false;
        std::swap(program, other);
        SEDGE_DELETE(other, kMemShader);
        return true;
    }
    // A 16-byte compute buffer, zeroed, released with the fixture.
    GfxBuffer* RandomWriteBuffer()
    {
        GfxBufferDesc desc;
        desc.size = 16;
        desc.target = 0x10;
        GfxBuffer* buffer = device->CreateBuffer(desc);
        buffers.push_back(buffer);
        device->UpdateBuffer(buffer, nullptr, 0);
        return buffer;
    }

    GraphicsCaps savedCaps;
    GfxDeviceMetal* device = nullptr;
    GpuProgram* program = nullptr;
    GpuProgramParameters parameters;
    VertexChannelsInfo layout {};
    std::vector<GfxBuffer*> buffers;
    std::vector<RenderSurfaceHandle> surfaces;
};

const float kBlack[4] = {0, 0, 0, 1};
}

TEST_F(MetalPairDrawTest, AHundredDrawsEachWithItsOwnWorldMatrixReadTheirConstants)
{
    RenderSurfaceBase* color = Target(100, 4);
    device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
    const TextureID white = MagentaColumnPass();
    GfxBuffer* quad = ColumnQuad(100);
    for (int i = 0; i < 100; i += 2)  // every other column: the ones between stay black
        DrawColumn(quad, i, 100);
    EXPECT_EQ(device->GetDrawCount(), 50);
    for (int i : {0, 38, 98})
        EXPECT_EQ(Pixel(color, i, 2), 0xffff00ffu) << i;
    for (int i : {1, 39, 99})
        EXPECT_EQ(Pixel(color, i, 2), 0xff000000u) << i;
    // The draws told apart only by their matrices share one descriptor set (the block moves by its dynamic offset).
    EXPECT_EQ(device->GetDrawDescriptorSetCount(), 1u);
    device->DeleteTexture(white);
}

TEST_F(MetalPairDrawTest, ASetNamingAFreedScratchChunkIsNotBoundAgain)
{
    // The draws' constants live in the frame's scratch chunk and their set names its buffer.
    // Once the chunk is freed (as a trim after a burst of demand frees surplus chunks) a later
    // chunk may be given the same handle: the set must go with the chunk, not be bound again.
    RenderTargetSetup targets;
    RenderSurfaceBase* color = Target(4, 4, &targets);
    device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
    const TextureID white = MagentaColumnPass();
    GfxBuffer* quad = ColumnQuad(4);
    const int32_t errors = SedgeMetalValidationErrorCount();
    DrawColumn(quad, 0, 4);
    ASSERT_EQ(device->GetDrawDescriptorSetCount(), 1u);
    device->PresentFrame();
    device->EndFrame();
    device->WaitForGPU();
    device->GetScratchBuffer(0)->Reset();
    ReleaseRetiredChunks(GetRetiredScratchChunks(), true);
    device->BeginFrame();
    device->SetRenderTargets(targets);
    DrawColumn(quad, 2, 4);
    EXPECT_EQ(device->GetDrawDescriptorSetCount(), 1u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Pixel(color, i, 2), i % 2 == 0 ? 0xffff00ffu : 0xff000000u) << i;
    EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
    device->DeleteTexture(white);
}

TEST_F(MetalPairDrawTest, ThePassesDrawsReadTheirMatricesInEveryFrameAfterItsFirst)
{
    // One pass over three frames: each frame's start empties the constant-buffer
    // registry, and its draws still write and bind their own matrices.
    RenderTargetSetup targets;
    RenderSurfaceBase* color = Target(6, 4, &targets);
    device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
    const TextureID white = MagentaColumnPass();
    GfxBuffer* quad = ColumnQuad(6);
    const int32_t errors = SedgeMetalValidationErrorCount();
    for (int frame = 0; frame < 3; ++frame)
    {
        DrawColumn(quad, 2 * frame, 6);
        device->PresentFrame();
        device->EndFrame();
        device->BeginFrame();
        device->SetRenderTargets(targets);
    }
    EXPECT_EQ(device->GetDrawCount(), 3);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Pixel(color, i, 2), i % 2 == 0 ? 0xffff00ffu : 0xff000000u) << i;
    EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
    device->DeleteTexture(white);
}

TEST_F(MetalPairDrawTest, EachConstantBufferOfThePairIsReadAtItsSlot)
{
    ASSERT_TRUE(UseFragmentProgram(kBlocksFragment, sizeof(kBlocksFragment)));
    const GpuProgramMetal* pair = static_cast<const GpuProgramMetal*>(program);
    ASSERT_EQ(pair->layoutBindings.size(), 2u);
    EXPECT_EQ(pair->layoutBindings[1].binding, 65u);
    EXPECT_EQ(pair->layoutBindings[1].descriptorType, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC);
    DescribePair(true);
    RenderSurfaceBase* color = Target(8, 8);
    device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
    const float white[4] = {1, 1, 1, 1}, red[4] = {1, 0, 0, 1};
    const std::vector<uint8_t> stream = Stream(white, 0, red);
    UsePair(stream);
    UntransformedDraws();
    GfxDepthState always;
    always.depthFunc = kFuncAlways;
    device->SetDepthState(device->CreateDepthState(always));
    DrawCoveringTriangle();
    // A draw's sheet moves the tint's buffer alone (the globals keep their copy): the
    // next draw binds the tint at its new offset. Its triangle covers the left half.
    ShaderPropertySheet sheet(kMemTempAlloc);
    sheet.SetVector(FastPropertyName("_Tint"), Vector4f(0, 1, 0, 1), 0);
    device->ApplyPropertySheet(sheet);
    const Vertex left[3] = {{{-1, -1, 0.5f}, {255, 255, 255, 255}}, {{-1, 3, 0.5f}, {255, 255, 255, 255}},
        {{0, -1, 0.5f}, {255, 255, 255, 255}}};
    DrawTriangle(left);
    EXPECT_EQ(device->GetDrawCount(), 2);
    EXPECT_EQ(Pixel(color, 7, 4), 0xff0000ffu);
    EXPECT_EQ(Pixel(color, 0, 4), 0xff00ff00u);

    // A record without the slot's buffer gives the block no bytes: nothing is drawn.
    DescribePair(false);
    UsePair(Stream(white, 0));
    DrawCoveringTriangle();
    EXPECT_EQ(Pixel(color, 7, 4), 0xff0000ffu);
}

// Eight column quads of an 8-wide target, one after another (clockwise, as ColumnQuad).
std::vector<Vertex> ColumnQuads()
{
    std::vector<Vertex> quads;
    for (int c = 0; c < 8; ++c)
    {
        const float x0 = -1.0f + 0.25f * float(c), x1 = x0 + 0.25f;
        const Vertex quad[6] = {{{x0, -1, 0.5f}, {255, 255, 255, 255}}, {{x0, 1, 0.5f}, {255, 255, 255, 255}},
            {{x1, -1, 0.5f}, {255, 255, 255, 255}}, {{x1, -1, 0.5f}, {255, 255, 255, 255}}, {{x0, 1, 0.5f}, {255, 255, 255, 255}},
            {{x1, 1, 0.5f}, {255, 255, 255, 255}}};
        quads.insert(quads.end(), quad, quad + 6);
    }
    return quads;
}

// A batch of one item drawing `range` from `mesh`.
DrawBatchRecord OneItemBatch(const DrawBatchMeshBuffers& mesh, const DrawRange& range)
{
    DrawBatchRecord batch;
    batch.itemCount = 1;
    batch.items = AllocateDrawBatchItems(1);
    batch.items[0].flags = kBatchItemNextMeshBuffers;
    batch.items[0].rangeCount = 1;
    batch.ranges = &range;
    batch.meshBuffers = &mesh;
    return batch;
}

TEST_F(MetalPairDrawTest, ABatchDrawsEachItemWithItsConstantsMeshBuffersAndFace)
{
    // Each item draws the quad of its column, tinted by its constants (100 bytes an
    // item, the tint first, the rest filler) read by the fragment stage's block at slot 1.
    ASSERT_TRUE(UseFragmentProgram(kBlocksFragment, sizeof(kBlocksFragment)));
    DescribePair(true);
    RenderSurfaceBase* color = Target(8, 4);
    device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
    const float white[4] = {1, 1, 1, 1};
    UsePair(Stream(white, 0, white));
    UntransformedDraws();  // culling the back faces
    const std::vector<Vertex> quads = ColumnQuads();
    GfxBuffer* first = Buffer(quads.data(), quads.size() * sizeof(Vertex), sizeof(Vertex), kGfxBufferTargetVertex);
    GfxBuffer* second = Buffer(quads.data(), quads.size() * sizeof(Vertex), sizeof(Vertex), kGfxBufferTargetVertex);
    const float cyan[4] = {0, 1, 1, 1};
    GfxBuffer* itemBuffer = Buffer(cyan, sizeof(cyan), 16, kGfxBufferTargetConstant);
    VertexDeclaration* declaration = device->GetVertexDeclaration(layout);
    // The second record has no declaration: its items cannot be drawn.
    DrawBatchMeshBuffers meshes[3] = {{declaration, nullptr, 1, {first}}, {nullptr, nullptr, 1, {first}}, {declaration, nullptr, 1, {second}}};
    const uint32_t red = 0xff0000ffu, green = 0xff00ff00u, blue = 0xffff0000u, black = 0xff000000u, cyanPixel = 0xffffff00u;
    struct Row
    {
        uint8_t flags;
        uint32_t tint;  // of its constants
        uint32_t expected;
    };
    const Row rows[8] = {
        {kBatchItemNextMeshBuffers, red, red},
        {0, green, green},                                 // the last item's mesh buffers again
        {kBatchItemNextMeshBuffers, red, black},           // the record without a declaration: left out
        {0, green, black},                                 // that record again
        {kBatchItemNextMeshBuffers, blue, blue},           // the second buffer
        {kBatchItemFrontFace, blue, black},                // turned round: its back culled
        {kBatchItemBindItemBuffer, red, cyanPixel},        // the item buffer's tint at the same slot
        {0, green, green},                                 // facing the front again
    };
    std::vector<uint8_t> constants(8 * 100, 0x7f);
    DrawBatchItem* items = AllocateDrawBatchItems(8);
    std::vector<DrawRange> ranges(8);
    for (int i = 0; i < 8; ++i)
    {
        const float tint[4] = {float(rows[i].tint & 0xff) / 255.0f, float((rows[i].tint >> 8) & 0xff) / 255.0f,
            float((rows[i].tint >> 16) & 0xff) / 255.0f, 1.0f};
        std::memcpy(constants.data() + 100 * i, tint, sizeof(tint));
        items[i].flags = rows[i].flags;
        items[i].itemBuffer = (rows[i].flags & kBatchItemBindItemBuffer) != 0 ? itemBuffer : nullptr;
        items[i].rangeCount = 1;
        ranges[size_t(i)].firstVertex = uint32_t(6 * i);
        ranges[size_t(i)].vertexCount = 6;
    }
    DrawBatchRecord batch;
    batch.itemCount = 8;
    batch.items = items;
    batch.ranges = ranges.data();
    batch.meshBuffers = meshes;
    batch.itemConstants = constants.data();
    batch.itemConstantSize = 100;
    batch.declaredConstantSize = 16;
    batch.itemConstantBindings = MakeBatchBinding(false, 0, true, 1);
    batch.itemBufferBindings = MakeBatchBinding(false, 0, true, 1);
    const int32_t errors = SedgeMetalValidationErrorCount();
    device->GetFrameStatsForWrite() = GfxDeviceStats();
    device->DrawBuffers(batch);
    EXPECT_EQ(device->GetFrameStats().drawCalls, 6);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Pixel(color, i, 2), rows[i].expected) << i;
    EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);

    // After the batch the block reads the pass's own tint again.
    DrawCoveringTriangle();
    EXPECT_EQ(Pixel(color, 2, 2), 0xffffffffu);
}

TEST_F(MetalPairDrawTest, ABatchItemDrawsItsInstanceDataAsInstancesOfItsRange)
{
    GpuProgramCreateParams createParams;
    GpuProgram* instanced = CreateGpuProgramForRenderer(kGfxRendererMetal, kShaderGpuProgramMetalVS,
        ToArray(PairBytes(kBlocksFragment, sizeof(kBlocksFragment), kBatchInstancesVertex, sizeof(kBatchInstancesVertex))), createParams);
    ASSERT_NE(instanced, nullptr);
    std::swap(program, instanced);
    SEDGE_DELETE(instanced, kMemShader);
    DescribePair(true, false, false, 512);
    RenderSurfaceBase* color = Target(8, 4);
    device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
    const float white[4] = {1, 1, 1, 1}, magenta[4] = {1, 0, 1, 1};
    UsePair(Stream(white, 0, white));
    UntransformedDraws();
    const std::vector<Vertex> quads = ColumnQuads();
    GfxBuffer* vb = Buffer(quads.data(), 6 * sizeof(Vertex), sizeof(Vertex), kGfxBufferTargetVertex);
    DrawBatchMeshBuffers mesh {device->GetVertexDeclaration(layout), nullptr, 1, {vb}};
    // Five elements of 64 bytes, each moving the first column's quad to its column.
    const int columns[5] = {0, 2, 3, 5, 7};
    float elements[5][16] = {};
    for (int k = 0; k < 5; ++k)
        elements[k][0] = 0.25f * float(columns[k]);
    InstanceDataBlock* block = CreateInstanceDataBlock(kMemTempJobAlloc, 5, 64, elements, 2);
    InstanceDataBlock* const blocks[1] = {block};
    DrawRange range;
    range.vertexCount = 6;
    DrawBatchRecord batch = OneItemBatch(mesh, range);
    batch.instanceData = blocks;
    batch.itemConstants = reinterpret_cast<const uint8_t*>(magenta);
    batch.itemConstantSize = 16;
    batch.declaredConstantSize = 16;
    batch.itemConstantBindings = MakeBatchBinding(false, 0, true, 1);
    batch.instanceDataBindings = MakeBatchBinding(true, 2, false, 0);
    const int32_t errors = SedgeMetalValidationErrorCount();
    device->GetFrameStatsForWrite() = GfxDeviceStats();
    device->DrawBuffers(batch);
    // One chunk: one draw of five instances.
    EXPECT_EQ(device->GetFrameStats().drawCalls, 1);
    EXPECT_EQ(device->GetFrameStats().primitives, 10);
    for (int c = 0; c < 8; ++c)
    {
        const bool drawn = std::find(std::begin(columns), std::end(columns), c) != std::end(columns);
        EXPECT_EQ(Pixel(color, c, 2), drawn ? 0xffff00ffu : 0xff000000u) << c;
    }
    EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
    // The batch dropped its reference; the test's is the last.
    EXPECT_EQ(block->references.load(), 1);
    ReleaseInstanceDataBlock(block);
}

TEST_F(MetalPairDrawTest, ABatchItemOfATessellatedProgramIsDrawnAsPatches)
{
    GpuProgramCreateParams createParams;
    GpuProgram* tessellated = CreateGpuProgramForRenderer(kGfxRendererMetal, kShaderGpuProgramMetalVS,
        ToArray(TessellatedBytes(kPatchBlueCompute, sizeof(kPatchBlueCompute))), createParams);
    ASSERT_NE(tessellated, nullptr);
    std::swap(program, tessellated);
    SEDGE_DELETE(tessellated, kMemShader);
    RenderSurfaceBase* color = Target(8, 8);
    device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
    const float white[4] = {1, 1, 1, 1};
    UsePair(Stream(white, 0));
    UntransformedDraws();
    const Vertex triangle[3] = {{{-1, -1, 0.5f}, {255, 255, 255, 255}}, {{-1, 3, 0.5f}, {255, 255, 255, 255}},
        {{3, -1, 0.5f}, {255, 255, 255, 255}}};
    DrawBatchMeshBuffers mesh {device->GetVertexDeclaration(layout), nullptr, 1,
        {Buffer(triangle, sizeof(triangle), sizeof(Vertex), kGfxBufferTargetVertex)}};
    DrawRange range;
    range.vertexCount = 3;
    const DrawBatchRecord batch = OneItemBatch(mesh, range);
    const int32_t errors = SedgeMetalValidationErrorCount();
    const int32_t before = device->GetDrawCount();
    device->DrawBuffers(batch);
    // The kernel's blue patch: drawn through the patch path, not as a triangle.
    EXPECT_EQ(device->GetDrawCount() - before, 1);
    EXPECT_EQ(Pixel(color, 4, 4), 0xffff0000u);
    EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
    device->WaitForGPU();
}

TEST_F(MetalPairDrawTest, StereoDrawsEachEyeWithItsViewportAndConstants)
{
    // One pair reads its positions from a vertex stream, the other makes them from the vertex index.
    GpuProgram* pairs[2] = {};
    StereoPairs(pairs, {kStereoVertex, kStereoProceduralVertex}, {sizeof(kStereoVertex), sizeof(kStereoProceduralVertex)});
    if (HasFatalFailure())
        return;
    RenderSurfaceBase* color = Target(8, 4);
    const float white[4] = {1, 1, 1, 1};
    const std::vector<uint8_t> stream = Stream(white, 0);
    UntransformedDraws();
    GfxDepthState always;
    always.depthFunc = kFuncAlways;
    device->SetDepthState(device->CreateDepthState(always));
    device->SetStereoViewport(kStereoEyeLeft, RectInt(0, 0, 4, 4));
    device->SetStereoViewport(kStereoEyeRight, RectInt(4, 0, 4, 4));
    const int32_t errors = SedgeMetalValidationErrorCount();
    // Side by side: one pass per eye, each in its viewport with its own matrix and index;
    // instanced: one pass of doubled instances. Through the ranges of DrawBuffers and
    // through DrawPrimitives.
    struct Case
    {
        int32_t mode;
        bool primitives;
        int32_t draws;
        int64_t vertices;
    };
    const Case cases[] = {{kSinglePassStereoSideBySide, false, 2, 6}, {kSinglePassStereoInstancing, false, 1, 6},
        {kSinglePassStereoSideBySide, true, 2, 6}, {kSinglePassStereoInstancing, true, 1, 6}};
    for (const Case& c : cases)
    {
        program = pairs[c.primitives ? 1 : 0];
        device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
        UsePair(stream);
        device->SetSinglePassStereo(c.mode);
        const int32_t before = device->GetDrawCount();
        const int64_t vertices = device->GetFrameStats().vertices;
        if (c.primitives)
            device->DrawPrimitives(kPrimitiveTriangles, 3, 1, 0);
        else
            DrawCoveringTriangle();
        const std::string name = std::to_string(c.mode) + (c.primitives ? " primitives" : " ranges");
        EXPECT_EQ(device->GetDrawCount() - before, c.draws) << name;
        EXPECT_EQ(device->GetFrameStats().vertices - vertices, c.vertices) << name;
        device->SetSinglePassStereo(kSinglePassStereoNone);
        if (c.mode != kSinglePassStereoSideBySide)
            continue;
        EXPECT_EQ(Pixel(color, 0, 2), 0xff0000ffu) << name;
        EXPECT_EQ(Pixel(color, 3, 2), 0xff0000ffu) << name;
        EXPECT_EQ(Pixel(color, 4, 2), 0xff000000u) << name;  // left of the squeezed triangle
        EXPECT_EQ(Pixel(color, 7, 2), 0xff00ff00u) << name;
    }
    device->SetStereoActive(false);
    EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
    program = nullptr;
    for (GpuProgram* p : pairs)
        device->DestroyGpuProgram(p);
}

TEST_F(MetalPairDrawTest, MultiviewStereoDrawsEachEyeIntoItsLayer)
{
    // Targets of two layers named whole (depth slice -1): each active eye is drawn into
    // its layer with its constants, the left eye as it is, the right one squeezed to half
    // its width; the clear reaches both layers. A program reading the view index draws
    // both eyes in one view-mask pass where the device start's probe found views routed
    // to layers, and is not drawn where not; both answers are forced in turn. A target of
    // one layer takes one draw, as without stereo.
    enum Pair { kEyeIndex, kProcedural, kViewIndex };
    GpuProgram* pairs[3] = {};
    StereoPairs(pairs, {kStereoVertex, kStereoProceduralVertex, kMultiviewVertex},
        {sizeof(kStereoVertex), sizeof(kStereoProceduralVertex), sizeof(kMultiviewVertex)});
    if (HasFatalFailure())
        return;
    const TextureID layers = device->CreateTextureID();
    surfaces.push_back(device->CreateRenderColorSurface(layers, 8, 4, 1, 2, kTexDim2DArray, 8, 0));
    RenderSurfaceBase* layered = surfaces.back().object;
    surfaces.push_back(device->CreateRenderDepthSurface(0, 8, 4, 1, 2, kTexDim2DArray, 94, 0));
    RenderSurfaceBase* layeredDepth = surfaces.back().object;
    RenderSurfaceBase* flat = Target(8, 4);
    RenderSurfaceBase* flatDepth = surfaces.back().object;
    const float white[4] = {1, 1, 1, 1}, blue[4] = {0, 0, 1, 1};
    const std::vector<uint8_t> stream = Stream(white, 0);
    UntransformedDraws();
    const uint32_t red = 0xff0000ffu, green = 0xff00ff00u, black = 0xff000000u;
    auto texel = [&](int32_t layer, int32_t x) {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(device->ReadTexturePixels(layers, 0, layer, x, 2, 1, 1, bytes));
        uint32_t value = 0;
        if (bytes.size() == 4)
            std::memcpy(&value, bytes.data(), 4);
        return value;
    };
    struct Case
    {
        const char* name;
        Pair pair;
        bool primitives;
        int32_t eyes;  // the active eye mask
        bool layeredTargets;
        int32_t draws[2];  // views not routed to layers, routed
        uint32_t first[2], second[2];  // pixels 1 and 6 of row 2: of layers 0 and 1, or of the one-layer target
    };
    const Case cases[] = {
        {"both eyes", kEyeIndex, false, 3, true, {2, 2}, {red, red}, {black, green}},
        {"both eyes, DrawPrimitives", kProcedural, true, 3, true, {2, 2}, {red, red}, {black, green}},
        {"the right eye alone", kEyeIndex, false, 2, true, {1, 1}, {black, black}, {black, green}},
        {"a program reading the view index", kViewIndex, false, 3, true, {0, 1}, {red, red}, {black, green}},
        {"the view index, the right eye alone", kViewIndex, false, 2, true, {0, 1}, {black, black}, {black, green}},
        {"a target of one layer", kEyeIndex, false, 3, false, {1, 1}, {red, red}, {0, 0}},
    };
    const bool routes = GetMetalCaps().multiview;
    // The probe runs where the device offers view-mask passes; only there may they be forced on.
    const bool offered = GetMetalGlobals().multiviewProbe >= 0;
    const int32_t errors = SedgeMetalValidationErrorCount();
    for (const bool routed : {false, true})
    {
        if (routed && !offered)
            continue;
        GetMetalCaps().multiview = routed;
        for (const Case& c : cases)
        {
            const std::string name = std::string(c.name) + (routed ? ", views routed" : ", views not routed");
            // Layer 1 blue first: the clear below must reach it.
            RenderTargetSetup second;
            second.colorSurfaces[0] = layered;
            second.colorCount = 1;
            second.depthSlice = 1;
            device->SetRenderTargets(second);
            device->Clear(kGfxClearColor, blue, 1.0f, 0);
            RenderTargetSetup setup;
            setup.colorSurfaces[0] = c.layeredTargets ? layered : flat;
            setup.colorCount = 1;
            setup.depthSurface = c.layeredTargets ? layeredDepth : flatDepth;
            setup.depthSlice = -1;
            device->SetRenderTargets(setup);
            program = pairs[c.pair];
            UsePair(stream);
            device->SetSinglePassStereo(kSinglePassStereoMultiview);
            device->SetStereoActiveEye(c.eyes);
            device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
            const int32_t before = device->GetDrawCount();
            if (c.primitives)
                device->DrawPrimitives(kPrimitiveTriangles, 3, 1, 0);
            else
                DrawCoveringTriangle();
            EXPECT_EQ(device->GetDrawCount() - before, c.draws[routed ? 1 : 0]) << name;
            device->SetStereoActiveEye(3);
            device->SetSinglePassStereo(kSinglePassStereoNone);
            if (c.pair == kViewIndex && routed)
            {
                // What the device's own view-mask pass does is what its start's probe said.
                if (c.eyes == 3)
                {
                    EXPECT_EQ(texel(1, 6) == green, routes) << name;
                }
                if (!routes)
                    continue;
            }
            const bool drawn = c.pair != kViewIndex || routed;
            for (int32_t i = 0; i < 2; ++i)
            {
                const int32_t x = i == 0 ? 1 : 6;
                if (!c.layeredTargets)
                {
                    EXPECT_EQ(Pixel(flat, x, 2), c.first[i]) << name << ", pixel " << x;
                    continue;
                }
                EXPECT_EQ(texel(0, x), drawn ? c.first[i] : black) << name << ", layer 0, pixel " << x;
                EXPECT_EQ(texel(1, x), drawn ? c.second[i] : black) << name << ", layer 1, pixel " << x;
            }
        }
    }
    GetMetalCaps().multiview = routes;
    device->SetStereoActive(false);
    EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
    program = nullptr;
    for (GpuProgram* p : pairs)
        device->DestroyGpuProgram(p);
}

TEST(MetalProgramPair, UniformBlocksLieOnlyAtTheirSlotsBindings)
{
    SEDGE_REQUIRE_VULKAN();
    RegisterMetalProgramFactory(CreateGpuProgramMetal);
    // The tint block's binding moved: 65-94 are slots 1-30; 64 would be slot 0, whose
    // block is at 0; 3 is among the samplers' bindings; 95 holds a tessellated
    // program's control points; 96 is past the pair's bindings.
    const struct
    {
        uint32_t binding;
        bool supported;
    } cases[] = {{65, true}, {94, true}, {64, false}, {3, false}, {95, false}, {96, false}};
    for (const auto& c : cases)
    {
        std::vector<uint32_t> words(kBlocksFragment, kBlocksFragment + sizeof(kBlocksFragment) / 4);
        bool moved = false;
        for (size_t i = 5; i + 3 < words.size(); i += words[i] >> 16)
            if (words[i] == ((4u << 16) | 71u) && words[i + 2] == 33u && words[i + 3] == 65u)
            {
                words[i + 3] = c.binding;
                moved = true;
            }
        ASSERT_TRUE(moved);
        GpuProgramCreateParams params;
        GpuProgram* made = CreateGpuProgramForRenderer(kGfxRendererMetal, kShaderGpuProgramMetalVS,
            ToArray(PairBytes(words.data(), words.size() * 4)), params);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->IsSupported(), c.supported) << c.binding;
        SEDGE_DELETE(made, kMemShader);
    }
}

TEST_F(MetalPairDrawTest, AMissingTextureSamplesTransparentBlack)
{
    RenderSurfaceBase* color = WhitePassOnClearedTarget();
    DrawCoveringTriangle();
    EXPECT_EQ(device->GetDrawCount(), 1);
    EXPECT_EQ(Pixel(color, 4, 4), 0u);

}

TEST_F(MetalPairDrawTest, AFragmentProgramWritesTheRandomWriteBufferAtItsSlot)
{
    // The fragment stage declares a storage buffer at binding 1: random-write slot 1.
    ASSERT_TRUE(UseFragmentProgram(kWritesFragment, sizeof(kWritesFragment)));
    GfxBuffer* target = RandomWriteBuffer();
    const TextureID texture = device->CreateTextureID();
    const uint8_t texel[4] = {1, 2, 3, 4};
    device->UploadTexture2D(texture, 2, texel, 4, 1, 1, 8, 1, 0);
    enum Setup { kNothing, kBufferAtSlot, kBufferElsewhere, kTextureOverBuffer, kCleared };
    struct Case
    {
        Setup setup;
        bool drawn;
    };
    const Case cases[] = {
        {kNothing, false},
        {kBufferAtSlot, true},
        {kBufferElsewhere, false},
        {kTextureOverBuffer, false},
        {kCleared, false},
    };
    RenderSurfaceBase* color = Target(8, 8);
    const float white[4] = {1, 1, 1, 1};
    const std::vector<uint8_t> stream = Stream(white, 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "setup " << c.setup);
        const uint32_t zeros[4] = {};
        device->SetComputeBufferData(target, zeros, sizeof(zeros), 0);
        device->ClearRandomWriteTargets();
        if (c.setup == kBufferAtSlot || c.setup == kTextureOverBuffer || c.setup == kCleared)
            device->SetRandomWriteTargetBuffer(1, target);
        if (c.setup == kBufferElsewhere)
            device->SetRandomWriteTargetBuffer(0, target);
        if (c.setup == kTextureOverBuffer)
            device->SetRandomWriteTargetTexture(1, texture);
        if (c.setup == kCleared)
            device->ClearRandomWriteTargets();
        device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
        UsePair(stream);
        UntransformedDraws();
        DrawCoveringTriangle();
        EXPECT_EQ(static_cast<BufferMetal*>(target)->gpuWritten != 0, c.drawn);
        EXPECT_EQ(Pixel(color, 4, 4), c.drawn ? 0xFFFFFFFFu : 0xFF000000u);
        uint32_t out[4] = {};
        device->GetComputeBufferData(target, out, sizeof(out), 0);
        EXPECT_EQ(out[0], c.drawn ? 64u : 0u);  // one count per fragment of the 8x8 target
        EXPECT_EQ(out[1], c.drawn ? 7u : 0u);
    }
    device->ClearRandomWriteTargets();
    device->DeleteTexture(texture);
}

TEST_F(MetalPairDrawTest, AFragmentProgramWritesTheRandomWriteTextureAtItsSlot)
{
    // The fragment stage stores a mark into the image at binding 2: random-write slot 2.
    const int32_t errors = SedgeMetalValidationErrorCount();
    ASSERT_TRUE(UseFragmentProgram(kWritesTextureFragment, sizeof(kWritesTextureFragment)));
    GfxBuffer* buffer = RandomWriteBuffer();
    struct Case
    {
        const char* what;
        uint32_t surfaceFlags;  // 0x10: made for random writes, 0x2: with mips
        int32_t slot;           // the random-write slot the texture is set at
        bool bufferOver;        // a buffer set at slot 2 afterwards
        bool cleared;           // the targets cleared before the draw
        bool drawn;
        int32_t format = 8;     // RGBA8, or 4 its sRGB form
        uint32_t dimension = 2;
        int32_t layers = 1;
    };
    const Case cases[] = {
        {"the texture at its slot", 0x10, 2, false, false, true},
        {"the texture at another slot", 0x10, 1, false, false, false},
        {"a surface not made for random writes", 0, 2, false, false, false},
        {"a buffer over the texture", 0x10, 2, true, false, false},
        {"the targets cleared", 0x10, 2, false, true, false},
        {"an sRGB texture, through a linear view", 0x10, 2, false, false, true, 4},
        {"a texture with mips, at level 0", 0x12, 2, false, false, true},
        {"an array the program writes as a 2D image", 0x10, 2, false, false, false, 8, 5, 2},
    };
    const float white[4] = {1, 1, 1, 1};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const TextureID texture = device->CreateTextureID();
        surfaces.push_back(device->CreateRenderColorSurface(texture, 8, 8, 1, c.layers, c.dimension, c.format, c.surfaceFlags));
        RenderSurfaceBase* marks = surfaces.back().object;
        RenderTargetSetup setup;
        setup.colorSurfaces[0] = marks;
        setup.colorCount = 1;
        device->SetRenderTargets(setup);
        device->Clear(kGfxClearColor, kBlack, 1.0f, 0);
        EXPECT_EQ(Pixel(marks, 4, 4), 0xFF000000u);
        RenderSurfaceBase* color = Target(8, 8);
        device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
        device->ClearRandomWriteTargets();
        device->SetRandomWriteTargetTexture(c.slot, texture);
        if (c.bufferOver)
            device->SetRandomWriteTargetBuffer(2, buffer);
        if (c.cleared)
            device->ClearRandomWriteTargets();
        UsePair(Stream(white, 0));
        UntransformedDraws();
        DrawCoveringTriangle();
        EXPECT_EQ(Pixel(color, 4, 4), c.drawn ? 0xFFFFFFFFu : 0xFF000000u);
        // The mark's bytes as stored: an sRGB surface takes them unconverted.
        EXPECT_EQ(Pixel(marks, 4, 4), c.drawn ? 0xFFFFFF00u : 0xFF000000u);
        EXPECT_EQ(Pixel(marks, 0, 7), c.drawn ? 0xFFFFFF00u : 0xFF000000u);
    }
    device->ClearRandomWriteTargets();
    EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
}

TEST_F(MetalPairDrawTest, ADepthTextureTheDeviceCannotFilterIsReadPointFiltered)
{
    // The depth-stencil surface as the deferred lights read it (drawn into first), asked
    // for bilinear filtering.
    const TextureID depthTexture = device->CreateTextureID();
    RenderSurfaceHandle depth = device->CreateRenderDepthSurface(depthTexture, 8, 8, 1, 1, 2, 94, 0);
    ASSERT_NE(depth.object, nullptr);
    surfaces.push_back(depth);
    RenderSurfaceBase* color = Target(8, 8);
    RenderTargetSetup setup;
    setup.colorSurfaces[0] = color;
    setup.colorCount = 1;
    setup.depthSurface = depth.object;
    device->SetRenderTargets(setup);
    device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
    setup.depthSurface = nullptr;
    device->SetRenderTargets(setup);
    GfxTextureSamplerParams bilinear;
    bilinear.filter = 1;
    device->SetTextureParams(depthTexture, bilinear);
    const VkFormat format = device->GetSurfacePixelFormat(depth.object);
    const float white[4] = {1, 1, 1, 1};
    const std::vector<uint8_t> stream = Stream(white, 0);
    UsePair(stream);
    UntransformedDraws();
    ShaderPropertySheet sheet(kMemTempAlloc);
    sheet.SetTextureFromID(TexturePropertyNames(FastPropertyName("_MainTex")), depthTexture, 8, 8, 0.125f, 0.125f);
    device->ApplyPropertySheet(sheet);
    const int32_t errors = SedgeMetalValidationErrorCount();
    DrawCoveringTriangle();
    EXPECT_EQ(device->GetDrawCount(), 1);
    Pixel(color, 4, 4);
    EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
    EXPECT_EQ(device->FiltersLinearly(format), false) << "the case needs a format the device cannot filter";
    EXPECT_TRUE(device->FiltersLinearly(VK_FORMAT_R8G8B8A8_UNORM));
    device->DeleteTexture(depthTexture);
}

TEST_F(MetalPairDrawTest, TheSetsNamingATexturesViewGoWithIt)
{
    // Each unit of the pair (its view lies at another place in the set's contents): once the
    // texture is gone no set names its view, which a later view may get as its handle.
    RenderSurfaceBase* color = Target(8, 8);
    const float white[4] = {1, 1, 1, 1};
    const std::vector<uint8_t> stream = Stream(white, 0);
    const char* const units[] = {"_MainTex", "_ShadowMapTexture"};
    for (const char* unit : units)
    {
        const bool depth = std::strcmp(unit, "_ShadowMapTexture") == 0;
        const TextureID id = device->CreateTextureID();
        RenderSurfaceHandle surface;
        RenderTargetSetup setup;
        setup.colorSurfaces[0] = color;
        setup.colorCount = 1;
        if (depth)
        {
            // Drawn into first, so that it is read rather than the fallback.
            surface = device->CreateRenderDepthSurface(id, 8, 8, 1, 1, 2, 94, 0);
            ASSERT_NE(surface.object, nullptr);
            setup.depthSurface = surface.object;
            device->SetRenderTargets(setup);
            device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
            setup.depthSurface = nullptr;
        }
        else
        {
            const std::vector<uint8_t> texels(2 * 2 * 4, 255);
            device->UploadTexture2D(id, 2, texels.data(), int32_t(texels.size()), 2, 2, 8, 1, 0);
        }
        device->SetRenderTargets(setup);
        device->Clear(kGfxClearColor, kBlack, 1.0f, 0);
        UsePair(stream);
        UntransformedDraws();
        DrawCoveringTriangle();
        const size_t without = device->GetDrawDescriptorSetCount();
        ShaderPropertySheet sheet(kMemTempAlloc);
        sheet.SetTextureFromID(TexturePropertyNames(FastPropertyName(unit)), id, 8, 8, 0.125f, 0.125f);
        device->ApplyPropertySheet(sheet);
        DrawCoveringTriangle();
        ASSERT_EQ(device->GetDrawDescriptorSetCount(), without + 1) << unit << ": the case needs a set of its own";
        if (depth)
            device->DestroyRenderSurface(surface);
        else
            device->DeleteTexture(id);
        EXPECT_EQ(device->GetDrawDescriptorSetCount(), without) << unit;
    }
}

TEST_F(MetalPairDrawTest, TheBoundDepthIsReadInPlaceByDrawsThatDoNotWriteIt)
{
    // As the deferred lights read the G-buffer's depth: bound as the pass's depth, sampled
    // by draws without depth writes that still write stencil; a draw writing depth between.
    const TextureID depthTexture = device->CreateTextureID();
    RenderSurfaceHandle depth;
    RenderSurfaceBase* color = TargetWithDepth(depthTexture, 1, depth);
    ASSERT_NE(depth.object, nullptr);
    const int32_t errors = SedgeMetalValidationErrorCount();
    device->Clear(kGfxClearAll, kBlack, 0.25f, 0);  // stored reversed: 0.75
    const float white[4] = {1, 1, 1, 1};
    const std::vector<uint8_t> stream = Stream(white, 0);
    UsePair(stream);
    UntransformedDraws();
    GfxDepthState readOnly;
    readOnly.depthWrite = 0;
    readOnly.depthFunc = kFuncAlways;
    GfxDepthState writing = readOnly;
    writing.depthWrite = 1;
    GfxStencilState mark;
    mark.stencilEnable = 1;
    mark.stencilPassOpFront = mark.stencilPassOpBack = kStencilOpReplace;
    GfxStencilState marked;
    marked.stencilEnable = 1;
    marked.stencilFuncFront = marked.stencilFuncBack = kFuncEqual;
    const GfxStencilState none;
    const TextureID whiteTexture = device->CreateTextureID();
    const std::vector<uint8_t> texels(2 * 2 * 4, 255);
    device->UploadTexture2D(whiteTexture, 2, texels.data(), int32_t(texels.size()), 2, 2, 8, 1, 0);
    struct Step
    {
        const GfxDepthState& depth;
        const GfxStencilState& stencil;
        TextureID texture;
        uint32_t red;  // of the pixel after the draw
    };
    const Step steps[] = {
        {readOnly, mark, depthTexture, 191},  // the cleared depth; stencil 5 written
        {writing, none, whiteTexture, 255},   // depth 0.5 written
        {readOnly, marked, depthTexture, 128},  // the written depth, where stencil is 5
    };
    for (const Step& step : steps)
    {
        ShaderPropertySheet sheet(kMemTempAlloc);
        sheet.SetTextureFromID(TexturePropertyNames(FastPropertyName("_MainTex")), step.texture, 8, 8, 0.125f, 0.125f);
        device->ApplyPropertySheet(sheet);
        device->SetDepthState(device->CreateDepthState(step.depth));
        device->SetStencilState(device->CreateStencilState(step.stencil), 5);
        DrawCoveringTriangle();
        const uint32_t red = Pixel(color, 4, 4) & 0xffu;
        EXPECT_NEAR(double(red), double(step.red), 1.0) << "step " << (&step - steps);
    }
    EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
    device->DeleteTexture(depthTexture);
    device->DeleteTexture(whiteTexture);
}

TEST_F(MetalPairDrawTest, AMultisampledDepthIsReadFromTheImageItsPassResolvedInto)
{
    // A 4x depth render texture (as an anti-aliased camera's): cleared in a pass, then
    // sampled by a draw into another target.
    const TextureID depthTexture = device->CreateTextureID();
    RenderSurfaceHandle depth;
    TargetWithDepth(depthTexture, 4, depth);
    ASSERT_NE(depth.object, nullptr);
    const int32_t errors = SedgeMetalValidationErrorCount();
    device->Clear(kGfxClearAll, kBlack, 0.25f, 0);  // stored reversed: 0.75
    device->EndCurrentRenderPass();
    RenderSurfaceBase* color = Target(8, 8);
    const float white[4] = {1, 1, 1, 1};
    const std::vector<uint8_t> stream = Stream(white, 0);
    UsePair(stream);
    UntransformedDraws();
    ShaderPropertySheet sheet(kMemTempAlloc);
    sheet.SetTextureFromID(TexturePropertyNames(FastPropertyName("_MainTex")), depthTexture, 8, 8, 0.125f, 0.125f);
    device->ApplyPropertySheet(sheet);
    DrawCoveringTriangle();
    EXPECT_NEAR(double(Pixel(color, 4, 4) & 0xffu), 191.0, 1.0);
    EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
    device->DeleteTexture(depthTexture);
}

TEST_F(MetalPairDrawTest, AProgramWithAPatchTypeDrawsWholePatches)
{
    GpuProgramCreateParams params;
    GpuProgram* tessellated = CreateGpuProgramForRenderer(kGfxRendererMetal, kShaderGpuProgramMetalVS, ToArray(TessellatedBytes()), params);
    ASSERT_NE(tessellated, nullptr);
    const GpuProgramMetal& patches = *static_cast<GpuProgramMetal*>(tessellated);
    ASSERT_TRUE(patches.IsSupported());
    EXPECT_EQ(patches.patchType, 1u);  // triangles
    EXPECT_EQ(patches.patchControlPointCount, 3u);
    // The kernel's outputs: a vec4 a control point, a vec4 a patch, factors per patch.
    EXPECT_EQ(patches.controlPointStride, 16u);
    EXPECT_EQ(patches.perPatchStride, 16u);
    EXPECT_EQ(patches.tessFactorStepFunction, 1u);
    RenderSurfaceBase* color = Target(8, 8);
    const float white[4] = {1, 1, 1, 1};
    const std::vector<uint8_t> stream = Stream(white, 0);
    const GpuProgram* programs[kShaderTypeCount] = {tessellated, tessellated, nullptr, nullptr, nullptr, nullptr};
    const GpuProgramParameters* params2[kShaderTypeCount] = {&parameters, &parameters, nullptr, nullptr, nullptr, nullptr};
    const uint8_t* streams[kShaderTypeCount] = {stream.data(), nullptr, nullptr, nullptr, nullptr, nullptr};
    UntransformedDraws();
    const int32_t errors = SedgeMetalValidationErrorCount();
    // The covering triangle as one patch, then as a range too short for a patch.
    struct Case
    {
        uint32_t vertices;
        uint32_t pixel;
        int32_t draws;
    };
    const Case cases[] = {{3, 0xffff00ffu, 1}, {2, 0xff000000u, 0}};
    for (const Case& c : cases)
    {
        device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
        device->SetShadersThreadable(programs, params2, streams);
        const int32_t before = device->GetDrawCount();
        DrawCoveringTriangle(c.vertices);
        EXPECT_EQ(device->GetDrawCount() - before, c.draws) << c.vertices << " vertices";
        EXPECT_EQ(Pixel(color, 4, 4), c.pixel) << c.vertices << " vertices";
    }
    EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
    EXPECT_NE(patches.GetPatchKernel(), VK_NULL_HANDLE);
    // Without its patch kernel (none, or a module that is no kernel) a program draws no patches.
    struct KernelCase
    {
        const char* name;
        const uint32_t* words;
        size_t bytes;
    };
    const KernelCase kernels[] = {{"no kernel", nullptr, 0}, {"a fragment stage", kTessFragment, sizeof(kTessFragment)}};
    for (const KernelCase& k : kernels)
    {
        const dynamic_array<uint8_t> block = ToArray(TessellatedBytes(k.words, k.bytes));
        GpuProgram* kernelless = CreateGpuProgramForRenderer(kGfxRendererMetal, kShaderGpuProgramMetalVS, block, params);
        ASSERT_NE(kernelless, nullptr);
        EXPECT_EQ(static_cast<GpuProgramMetal*>(kernelless)->GetPatchKernel(), VK_NULL_HANDLE) << k.name;
        EXPECT_EQ(static_cast<GpuProgramMetal*>(kernelless)->tessFactorStepFunction, 0u) << k.name;
        const GpuProgram* without[kShaderTypeCount] = {kernelless, kernelless, nullptr, nullptr, nullptr, nullptr};
        device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
        device->SetShadersThreadable(without, params2, streams);
        const int32_t before = device->GetDrawCount();
        DrawCoveringTriangle(3);
        EXPECT_EQ(device->GetDrawCount(), before) << k.name;
        EXPECT_EQ(Pixel(color, 4, 4), 0xff000000u) << k.name;
        device->WaitForGPU();
        SEDGE_DELETE(kernelless, kMemShader);
    }
    EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
    // Where the device does not tessellate, such a program is not supported.
    const bool tessellates = GetMetalCaps().tessellation;
    GetMetalCaps().tessellation = false;
    GpuProgram* refused = CreateGpuProgramForRenderer(kGfxRendererMetal, kShaderGpuProgramMetalVS, ToArray(TessellatedBytes()), params);
    GetMetalCaps().tessellation = tessellates;
    ASSERT_NE(refused, nullptr);
    EXPECT_FALSE(refused->IsSupported());
    // A damaged block makes no program: each part must lie inside it.
    std::vector<uint8_t> damaged = TessellatedBytes();
    const uint32_t huge = 0xFFFFFF00u;
    std::memcpy(damaged.data() + 8, &huge, 4);
    GpuProgram* broken = CreateGpuProgramForRenderer(kGfxRendererMetal, kShaderGpuProgramMetalVS, ToArray(damaged), params);
    ASSERT_NE(broken, nullptr);
    EXPECT_FALSE(broken->IsSupported());
    SEDGE_DELETE(broken, kMemShader);
    SEDGE_DELETE(refused, kMemShader);
    device->WaitForGPU();
    SEDGE_DELETE(tessellated, kMemShader);
}

TEST_F(MetalPairDrawTest, ThePatchesAreDrawnFromTheControlPointsTheirKernelWrites)
{
    vulkantest::FrameClockGuard clocks;
    RenderSurfaceBase* color = Target(8, 8);
    const float white[4] = {1, 1, 1, 1};
    const std::vector<uint8_t> stream = Stream(white, 0);
    const GpuProgramParameters* params[kShaderTypeCount] = {&parameters, &parameters, nullptr, nullptr, nullptr, nullptr};
    const uint8_t* streams[kShaderTypeCount] = {stream.data(), nullptr, nullptr, nullptr, nullptr, nullptr};
    UntransformedDraws();
    MetalHeapAllocator& heaps = *device->GetHeapAllocator();
    const size_t temporaries = heaps.GetTemporaryCount();
    const int32_t errors = SedgeMetalValidationErrorCount();
    // The covering triangle's points as the kernel gives them: copied, moved right by 1.5
    // (the left column left out), and by 16-bit indices past a degenerate first vertex
    // (read without its indices, the patch has no area); the patch's factors and colour
    // as the kernel writes them: factors of 0 leave the patch out, a blue patch shows blue;
    // two instances, each reading its own slots: the first left out, the second blue.
    struct Case
    {
        const char* name;
        const uint32_t* kernel;
        size_t kernelBytes;
        bool indexed;
        uint32_t left, right;
        uint32_t instances = 1;  // of an indexed draw
    };
    const uint32_t magenta = 0xffff00ffu, black = 0xff000000u, blue = 0xffff0000u;
    const Case cases[] = {{"copied", kPatchCompute, sizeof(kPatchCompute), false, magenta, magenta},
        {"moved right", kPatchShiftedCompute, sizeof(kPatchShiftedCompute), false, black, magenta},
        {"indexed", kPatchCompute, sizeof(kPatchCompute), true, magenta, magenta},
        {"factors of 0", kPatchUnsplitCompute, sizeof(kPatchUnsplitCompute), false, black, black},
        {"a blue patch", kPatchBlueCompute, sizeof(kPatchBlueCompute), true, blue, blue},
        {"two instances", kPatchPerInstanceCompute, sizeof(kPatchPerInstanceCompute), true, blue, blue, 2}};
    for (const Case& c : cases)
    {
        GpuProgramCreateParams createParams;
        GpuProgram* tessellated =
            CreateGpuProgramForRenderer(kGfxRendererMetal, kShaderGpuProgramMetalVS, ToArray(TessellatedBytes(c.kernel, c.kernelBytes)), createParams);
        ASSERT_NE(tessellated, nullptr);
        ASSERT_TRUE(tessellated->IsSupported()) << c.name;
        const GpuProgram* programs[kShaderTypeCount] = {tessellated, tessellated, nullptr, nullptr, nullptr, nullptr};
        device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
        device->SetShadersThreadable(programs, params, streams);
        const int32_t before = device->GetDrawCount();
        if (!c.indexed)
            DrawCoveringTriangle();
        else
        {
            const Vertex vertices[4] = {{{-1, -1, 0.5f}, {255, 255, 255, 255}}, {{-1, -1, 0.5f}, {255, 255, 255, 255}},
                {{-1, 3, 0.5f}, {255, 255, 255, 255}}, {{3, -1, 0.5f}, {255, 255, 255, 255}}};
            const uint16_t indices[3] = {1, 2, 3};
            GfxBuffer* ib = Buffer(indices, sizeof(indices), 2, kGfxBufferTargetIndex);
            GfxBuffer* const vertexStreams[1] = {Buffer(vertices, sizeof(vertices), sizeof(Vertex), kGfxBufferTargetVertex)};
            const uint32_t strides[1] = {sizeof(Vertex)};
            DrawBuffersRange range;
            range.indexCount = 3;
            range.instanceCount = c.instances;
            device->DrawBuffers(ib, vertexStreams, strides, 1, &range, 1, device->GetVertexDeclaration(layout));
        }
        EXPECT_EQ(device->GetDrawCount() - before, 1) << c.name;
        // The draw's control points lie in a temporary of the device's heap.
        EXPECT_GT(heaps.GetTemporaryCount(), temporaries) << c.name;
        EXPECT_EQ(Pixel(color, 0, 4), c.left) << c.name;
        EXPECT_EQ(Pixel(color, 7, 4), c.right) << c.name;
        device->WaitForGPU();
        device->DestroyGpuProgram(tessellated);
    }
    EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
    // Once their frames completed, the temporaries give their room back to later ones.
    for (int frame = 0; frame < 3; ++frame)
    {
        device->PresentFrame();
        device->WaitForGPU();
    }
    EXPECT_EQ(heaps.GetTemporaryCount(), temporaries);
}

// The program's overlay mode, read by every tessellated draw: none fills the patches,
// lines (1) draws their edges alone, filled-then-lines (2) draws them twice, the second
// time as lines added over them whatever the depth; the state set before comes back.
TEST_F(MetalPairDrawTest, ATessellatedDrawTakesItsProgramsOverlayMode)
{
    vulkantest::FrameClockGuard clocks;
    RenderSurfaceBase* color = Target(8, 8);
    const float white[4] = {1, 1, 1, 1};
    const std::vector<uint8_t> stream = Stream(white, 0);
    const GpuProgramParameters* params[kShaderTypeCount] = {&parameters, &parameters, nullptr, nullptr, nullptr, nullptr};
    const uint8_t* streams[kShaderTypeCount] = {stream.data(), nullptr, nullptr, nullptr, nullptr, nullptr};
    UntransformedDraws();
    GpuProgramCreateParams createParams;
    GpuProgram* tessellated = CreateGpuProgramForRenderer(kGfxRendererMetal, kShaderGpuProgramMetalVS, ToArray(TessellatedBytes()), createParams);
    ASSERT_NE(tessellated, nullptr);
    const GpuProgram* programs[kShaderTypeCount] = {tessellated, tessellated, nullptr, nullptr, nullptr, nullptr};
    const int32_t errors = SedgeMetalValidationErrorCount();
    auto magentaPixels = [&]() {
        std::vector<uint8_t> pixels;
        EXPECT_TRUE(device->ReadSurfacePixels(color, 0, 0, 8, 8, pixels));
        int count = 0;
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            count += pixels[i] == 255 && pixels[i + 1] == 0 && pixels[i + 2] == 255 ? 1 : 0;
        return count;
    };
    struct Case
    {
        const char* name;
        int32_t overlay;
        bool wireframeBefore;
        int32_t draws;
        bool filled;  // every pixel covered, else the edges alone
    };
    const Case cases[] = {{"none", 0, false, 1, true}, {"lines", 1, false, 1, false}, {"lines, already lines", 1, true, 1, false},
        {"filled then lines", 2, false, 2, true}};
    for (const Case& c : cases)
    {
        tessellated->overlayMode = c.overlay;
        device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
        device->SetShadersThreadable(programs, params, streams);
        device->SetWireframe(c.wireframeBefore);
        const DeviceBlendState* blend = device->GetCurrentBlendState();
        const int32_t before = device->GetDrawCount();
        DrawCoveringTriangle();
        EXPECT_EQ(device->GetDrawCount() - before, c.draws) << c.name;
        EXPECT_EQ(device->GetFillMode(), c.wireframeBefore ? 1 : 0) << c.name;
        EXPECT_EQ(device->GetCurrentBlendState(), blend) << c.name;
        const int32_t lit = magentaPixels();
        if (c.filled)
            EXPECT_EQ(lit, 64) << c.name;
        else
        {
            EXPECT_GT(lit, 0) << c.name;
            EXPECT_LT(lit, 64) << c.name;
        }
        device->SetWireframe(false);
    }
    device->WaitForGPU();
    EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
    device->DestroyGpuProgram(tessellated);
}

// Each tessellated draw's kernel binds a set of its own; the sets come from pools of
// many, so a frame of 600 tessellated draws makes at most three pools of 256 (fewer
// where the driver lets a pool give more), never a pool a draw.
TEST_F(MetalPairDrawTest, PatchKernelsTakeTheirSetsFromPoolsOfMany)
{
    vulkantest::FrameClockGuard clocks;
    RenderSurfaceBase* color = Target(8, 8);
    const float white[4] = {1, 1, 1, 1};
    const std::vector<uint8_t> stream = Stream(white, 0);
    const GpuProgramParameters* params[kShaderTypeCount] = {&parameters, &parameters, nullptr, nullptr, nullptr, nullptr};
    const uint8_t* streams[kShaderTypeCount] = {stream.data(), nullptr, nullptr, nullptr, nullptr, nullptr};
    UntransformedDraws();
    GpuProgramCreateParams createParams;
    GpuProgram* tessellated = CreateGpuProgramForRenderer(kGfxRendererMetal, kShaderGpuProgramMetalVS, ToArray(TessellatedBytes()), createParams);
    ASSERT_NE(tessellated, nullptr);
    const GpuProgram* programs[kShaderTypeCount] = {tessellated, tessellated, nullptr, nullptr, nullptr, nullptr};
    device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
    device->SetShadersThreadable(programs, params, streams);
    const int32_t errors = SedgeMetalValidationErrorCount();
    const int32_t pools = device->GetPassStats().patchKernelPools;
    const int32_t before = device->GetDrawCount();
    for (int i = 0; i < 600; ++i)
        DrawCoveringTriangle();
    EXPECT_EQ(device->GetDrawCount() - before, 600);
    EXPECT_GE(device->GetPassStats().patchKernelPools - pools, 1);
    EXPECT_LE(device->GetPassStats().patchKernelPools - pools, 3);
    EXPECT_EQ(Pixel(color, 0, 4), 0xffff00ffu);
    EXPECT_EQ(Pixel(color, 7, 4), 0xffff00ffu);
    device->WaitForGPU();
    EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
    device->DestroyGpuProgram(tessellated);
}

TEST(MetalProgramPair, APatchKernelsGroupsCoverThePatchesOfEachInstance)
{
    const struct
    {
        uint32_t patches, perGroup, controlPoints, instances;
        PatchKernelDispatchMetal expected;
    } cases[] = {{10, 3, 4, 1, {4, 1, 12}}, {9, 3, 4, 2, {3, 2, 12}}, {1, 10, 3, 0, {1, 1, 30}}, {5, 0, 3, 1, {5, 1, 3}}};
    for (const auto& c : cases)
    {
        const PatchKernelDispatchMetal d = PatchKernelDispatch(c.patches, c.perGroup, c.controlPoints, c.instances);
        EXPECT_EQ(d.groups, c.expected.groups) << c.patches << " patches";
        EXPECT_EQ(d.instances, c.expected.instances) << c.patches << " patches";
        EXPECT_EQ(d.threads, c.expected.threads) << c.patches << " patches";
    }
}

TEST_F(MetalPairDrawTest, ADrawsOwnSheetGivesTheTextureThePassLeftOut)
{
    // As a canvas renderer gives its picture: the pass names no texture, the draw's sheet does.
    RenderSurfaceBase* color = Target(8, 8);
    device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
    const TextureID whiteTexture = device->CreateTextureID();
    const std::vector<uint8_t> texels(2 * 2 * 4, 255);
    device->UploadTexture2D(whiteTexture, 2, texels.data(), int32_t(texels.size()), 2, 2, 8, 1, 0);
    const float white[4] = {1, 1, 1, 1};
    const std::vector<uint8_t> stream = Stream(white, 0);
    UsePair(stream);
    UntransformedDraws();
    ShaderPropertySheet sheet(kMemTempAlloc);
    sheet.SetTextureFromID(TexturePropertyNames(FastPropertyName("_MainTex")), whiteTexture, 2, 2, 0.5f, 0.5f);
    device->ApplyPropertySheet(sheet);
    EXPECT_EQ(device->GetDrawTexture(1), whiteTexture);
    DrawCoveringTriangle();
    EXPECT_EQ(device->GetDrawCount(), 1);
    EXPECT_EQ(Pixel(color, 4, 4), 0xffffffffu);
    device->DeleteTexture(whiteTexture);
}

// A draw's sheet writes a block's members as the pass's stream lays them: an array the
// sheet holds fewer elements of is zero past them, an integer member takes the value
// as an integer, a member the sheet does not name keeps the pass's value.
TEST_F(MetalPairDrawTest, ADrawsSheetWritesTheMembersItNamesAsTheStreamLaysThemOut)
{
    DescribePair(false);
    const int32_t cb = parameters.AddConstantBuffer("SedgeSheetBlock", 80, 3, 0);
    parameters.AddVectorParam("_SheetArray", 0, 3, kShaderParamFloat, 4, cb, -1, nullptr);
    parameters.AddVectorParam("_SheetCount", 48, 0, kShaderParamInt, 1, cb, -1, nullptr);
    parameters.AddVectorParam("_SheetKept", 64, 0, kShaderParamFloat, 4, cb, -1, nullptr);
    parameters.Finalize();
    struct Row
    {
        const char* what;
        int32_t arrayElements;  // set by the sheet (0: not named)
        bool count;
    };
    const Row rows[] = {{"nothing of the block", 0, false}, {"two of three elements", 2, false}, {"all three and the count", 3, true}};
    const float pass[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        UsePair(Stream(pass, 0));
        ShaderPropertySheet sheet(kMemTempAlloc);
        const Vector4f values[3] = {Vector4f(1, 2, 3, 4), Vector4f(5, 6, 7, 8), Vector4f(9, 10, 11, 12)};
        if (row.arrayElements > 0)
            sheet.SetArray(FastPropertyName("_SheetArray"), kShaderPropVector, values, row.arrayElements);
        if (row.count)
            sheet.SetFloat(FastPropertyName("_SheetCount"), 0, 7.0f);
        device->ApplyPropertySheet(sheet);
        ConstantBufferStateMetal& buffers = device->GetConstantBuffers();
        const uint8_t* bytes = buffers.GetContents(
            buffers.FindConstantBuffer(ConstantBufferStateMetal::MakeKey(80, uint32_t(FastPropertyName::PropertyToID("SedgeSheetBlock")))));
        ASSERT_NE(bytes, nullptr);
        // The pass's stream gives each member one element of 0.5 (the count as the integer 0).
        float expected[12] = {0.5f, 0.5f, 0.5f, 0.5f};
        if (row.arrayElements > 0)
            for (int32_t e = 0; e < 3; ++e)
                for (int32_t c = 0; c < 4; ++c)
                    expected[e * 4 + c] = e < row.arrayElements ? values[e].GetPtr()[c] : 0.0f;
        EXPECT_EQ(std::memcmp(bytes, expected, sizeof(expected)), 0);
        int32_t count = -1;
        std::memcpy(&count, bytes + 48, 4);
        EXPECT_EQ(count, row.count ? 7 : 0);
        const float kept[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        EXPECT_EQ(std::memcmp(bytes + 64, kept, sizeof(kept)), 0);
    }
}

TEST_F(MetalPairDrawTest, AWireframeDrawLeavesTheInsideOfItsTriangleUndrawn)
{
    // An inner triangle, filled and then as lines: the lines cover fewer pixels, and not its middle.
    const Vertex triangle[3] = {{{-0.75f, -0.75f, 0.5f}, {255, 255, 255, 255}}, {{-0.75f, 0.75f, 0.5f}, {255, 255, 255, 255}},
        {{0.75f, -0.75f, 0.5f}, {255, 255, 255, 255}}};
    // The pair's colour is its texture's times the block's.
    const TextureID texture = device->CreateTextureID();
    const std::vector<uint8_t> texels(2 * 2 * 4, 255);
    device->UploadTexture2D(texture, 2, texels.data(), int32_t(texels.size()), 2, 2, 8, 1, 0);
    const float white[4] = {1, 1, 1, 1};
    const std::vector<uint8_t> stream = Stream(white, texture);
    RenderSurfaceBase* color = Target(32, 32);
    int lit[2] = {0, 0};
    bool middleLit[2] = {false, false};
    int middleRow = 12;
    for (int wire = 0; wire < 2; ++wire)
    {
        device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
        UsePair(stream);
        UntransformedDraws();
        device->SetWireframe(wire != 0);
        DrawTriangle(triangle);
        device->SetWireframe(false);
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(device->ReadSurfacePixels(color, 0, 0, 32, 32, pixels));
        ASSERT_EQ(pixels.size(), 32u * 32u * 4u);
        for (size_t i = 0; i < pixels.size(); i += 4)
            lit[wire] += pixels[i] > 128 ? 1 : 0;
        // The centroid, (-0.25, -0.25), in the row order the filled picture shows.
        if (wire == 0)
            middleRow = pixels[(12 * 32 + 12) * 4] > 128 ? 12 : 19;
        middleLit[wire] = pixels[(middleRow * 32 + 12) * 4] > 128;
    }
    device->DeleteTexture(texture);
    EXPECT_GT(lit[0], 250);
    EXPECT_TRUE(middleLit[0]);
    if (!GetMetalCaps().wireframe)
        GTEST_SKIP() << "the device has no line fill: wireframe draws filled";
    EXPECT_GT(lit[1], 40);
    EXPECT_LT(lit[1], lit[0] / 2);
    EXPECT_FALSE(middleLit[1]);
}

TEST_F(MetalPairDrawTest, TexturesSetOnTheFragmentStageAreWhatTheDrawSamples)
{
    // Unit 1 named by the pass, by SetTextures and by a draw's sheet: the later naming wins.
    RenderSurfaceBase* color = Target(8, 8);
    RenderTargetSetup targets;
    targets.colorSurfaces[0] = color;
    targets.colorCount = 1;
    targets.depthSurface = surfaces.back().object;
    auto solid = [&](uint8_t r, uint8_t g, uint8_t b) {
        const TextureID id = device->CreateTextureID();
        std::vector<uint8_t> texels;
        for (int i = 0; i < 4; ++i)
            texels.insert(texels.end(), {r, g, b, 255});
        device->UploadTexture2D(id, 2, texels.data(), int32_t(texels.size()), 2, 2, 8, 1, 0);
        return id;
    };
    const TextureID red = solid(255, 0, 0), green = solid(0, 255, 0);
    enum Step { kSetTextures, kSheet, kNextFrame };
    struct Case
    {
        const char* name;
        TextureID pass;
        std::vector<Step> steps;
        uint32_t pixel;
    };
    const Case cases[] = {
        {"only SetTextures", 0, {kSetTextures}, 0xff0000ffu},
        {"SetTextures over the pass", green, {kSetTextures}, 0xff0000ffu},
        {"a sheet over SetTextures", 0, {kSetTextures, kSheet}, 0xff00ff00u},
        {"SetTextures over a sheet", 0, {kSheet, kSetTextures}, 0xff0000ffu},
        {"the pass alone", green, {}, 0xff00ff00u},
        // The frame's start writes the pass's values again, not its textures.
        {"SetTextures over the pass across a frame", green, {kSetTextures, kNextFrame}, 0xff0000ffu},
    };
    const int32_t errors = SedgeMetalValidationErrorCount();
    const float white[4] = {1, 1, 1, 1};
    ShaderPropertySheet sheet(kMemTempAlloc);
    sheet.SetTextureFromID(TexturePropertyNames(FastPropertyName("_MainTex")), green, 2, 2, 0.5f, 0.5f);
    GfxTextureParam binding;
    binding.textureID = red;
    binding.bindIndex = 1;
    binding.samplerIndex = 1;
    binding.dimensionAndFlags = 2;
    for (const Case& c : cases)
    {
        device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
        const std::vector<uint8_t> stream = Stream(white, c.pass);
        UsePair(stream);
        UntransformedDraws();
        for (Step s : c.steps)
        {
            if (s == kSetTextures)
                device->SetTextures(kShaderFragment, 1, &binding);
            else if (s == kSheet)
                device->ApplyPropertySheet(sheet);
            else
            {
                device->PresentFrame();
                device->EndFrame();
                device->BeginFrame();
                device->SetRenderTargets(targets);
            }
        }
        DrawCoveringTriangle();
        EXPECT_EQ(Pixel(color, 4, 4), c.pixel) << c.name;
    }
    // Batched draws sample them too.
    device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
    const std::vector<uint8_t> bare = Stream(white, 0);
    UsePair(bare);
    device->SetTextures(kShaderFragment, 1, &binding);
    DrawCoveringTriangle(3, true);
    EXPECT_EQ(Pixel(color, 4, 4), 0xff0000ffu);
    // A new pass starts from its own textures: the last SetTextures does not carry over.
    device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
    UsePair(bare);
    DrawCoveringTriangle();
    EXPECT_EQ(Pixel(color, 4, 4), 0u);
    EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
    device->DeleteTexture(red);
    device->DeleteTexture(green);
}

TEST_F(MetalPairDrawTest, ARenderTextureIsSampledAsItsOwnShapeOverItsLayersAndLevels)
{
    // Each face, layer or slice of both levels of a mip-mapped render texture cleared to a
    // colour of its own through the render-target selection, then sampled by a fragment
    // program declaring the texture's type: one column per layer (or slice) and level.
    struct Case
    {
        const char* what;
        const uint32_t* fragment;
        size_t bytes;
        uint32_t dimension;  // 4 cube, 5 array, 3 volume
        int32_t depth;       // layers or slices
        int32_t columns;     // read per level
    };
    const Case cases[] = {
        {"a cube", kSampleFacesFragment, sizeof(kSampleFacesFragment), 4, 1, 6},
        {"an array", kSampleLayersFragment, sizeof(kSampleLayersFragment), 5, 3, 3},
        {"a volume", kSampleVolumeFragment, sizeof(kSampleVolumeFragment), 3, 4, 4},
    };
    // The colour of a layer (slice) of a level, as its bytes read back.
    auto colorOf = [](int32_t level, int32_t layer) { return 0xff000000u | (level == 0 ? 0x4000u : 0xc000u) | uint32_t(32 * (layer + 1)); };
    const int32_t errors = SedgeMetalValidationErrorCount();
    const float white[4] = {1, 1, 1, 1};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(UseFragmentProgram(c.fragment, c.bytes));
        const TextureID texture = device->CreateTextureID();
        surfaces.push_back(device->CreateRenderColorSurface(texture, 4, 4, 1, c.depth, c.dimension, 8, kSurfaceCreateMipmap));
        RenderSurfaceBase* shaped = surfaces.back().object;
        ASSERT_NE(shaped, nullptr);
        for (int32_t level = 0; level < 2; ++level)
        {
            // A volume's level has half the slices of the one above.
            const int32_t layers = c.dimension == 4 ? 6 : (c.dimension == 3 ? c.depth >> level : c.depth);
            for (int32_t layer = 0; layer < layers; ++layer)
            {
                RenderTargetSetup setup;
                setup.colorSurfaces[0] = shaped;
                setup.colorCount = 1;
                setup.mipLevel = level;
                if (c.dimension == 4)
                    setup.cubemapFace = layer;
                else
                    setup.depthSlice = layer;
                device->SetRenderTargets(setup);
                const uint32_t bytes = colorOf(level, layer);
                const float color[4] = {float(bytes & 0xffu) / 255.0f, float((bytes >> 8) & 0xffu) / 255.0f, 0.0f, 1.0f};
                device->Clear(kGfxClearColor, color, 1.0f, 0);
            }
        }
        RenderSurfaceBase* color = Target(2 * c.columns, 1);
        device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
        const std::vector<uint8_t> stream = Stream(white, texture);
        UsePair(stream);
        UntransformedDraws();
        DrawCoveringTriangle();
        for (int32_t level = 0; level < 2; ++level)
            for (int32_t column = 0; column < c.columns; ++column)
            {
                // A volume's second level holds each two slices of the first in one.
                const int32_t layer = c.dimension == 3 ? column * (c.depth >> level) / c.depth : column;
                EXPECT_EQ(Pixel(color, level * c.columns + column, 0), colorOf(level, layer)) << "level " << level << ", column " << column;
            }
        // It still renders into a layer afterwards: the sampled view leaves the targets as they were.
        RenderTargetSetup again;
        again.colorSurfaces[0] = shaped;
        again.colorCount = 1;
        again.cubemapFace = c.dimension == 4 ? 1 : -1;
        again.depthSlice = c.dimension == 4 ? 0 : 1;
        device->SetRenderTargets(again);
        device->Clear(kGfxClearColor, white, 1.0f, 0);
        std::vector<uint8_t> texel;
        EXPECT_TRUE(device->ReadTexturePixels(texture, 0, 1, 0, 0, 1, 1, texel));
        EXPECT_EQ(texel, std::vector<uint8_t>({255, 255, 255, 255}));
    }
    EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
}

TEST_F(MetalPairDrawTest, AnInstancedDrawReadsTheStorageBufferItsSheetNames)
{
    // As mesh particles are drawn: per mesh one instanced draw from its first record; the
    // records (offset, colour) in a compute buffer the draw's sheet names.
    GpuProgramCreateParams createParams;
    GpuProgram* instanced = CreateGpuProgramForRenderer(kGfxRendererMetal, kShaderGpuProgramMetalVS,
        ToArray(PairBytes(kPairFragment, sizeof(kPairFragment), kInstancedVertex, sizeof(kInstancedVertex))), createParams);
    ASSERT_NE(instanced, nullptr);
    std::swap(program, instanced);
    SEDGE_DELETE(instanced, kMemShader);
    DescribePair(false, false, true);
    const float records[3][8] = {{-0.5f, -0.5f, 0, 0, 1, 0, 0, 1}, {0.5f, -0.5f, 0, 0, 0, 1, 0, 1}, {0.5f, 0.5f, 0, 0, 0, 0, 1, 1}};
    GfxBuffer* storage = Buffer(records, sizeof(records), 32, 0x10);
    GfxBuffer* vertices = Buffer(records, sizeof(records), 32, kGfxBufferTargetVertex);
    ASSERT_NE(device->GetBufferSheetHandle(storage), 0u);
    EXPECT_EQ(device->GetBufferSheetHandle(vertices), 0u);
    const TextureID whiteTexture = device->CreateTextureID();
    const std::vector<uint8_t> texels(2 * 2 * 4, 255);
    device->UploadTexture2D(whiteTexture, 2, texels.data(), int32_t(texels.size()), 2, 2, 8, 1, 0);
    const Vertex triangle[3] = {{{-1, -1, 0.5f}, {255, 255, 255, 255}}, {{-1, 3, 0.5f}, {255, 255, 255, 255}},
        {{3, -1, 0.5f}, {255, 255, 255, 255}}};
    GfxBuffer* const streams[1] = {Buffer(triangle, sizeof(triangle), sizeof(Vertex), kGfxBufferTargetVertex)};
    const uint32_t strides[1] = {sizeof(Vertex)};
    const uint32_t red = 0xff0000ffu, green = 0xff00ff00u, blue = 0xffff0000u, black = 0xff000000u;
    struct Case
    {
        const char* what;
        uint32_t handle;
        uint32_t pixels[4];  // at (2, 2), (5, 2), (5, 5), (2, 5)
    } cases[] = {
        {"the compute buffer", device->GetBufferSheetHandle(storage), {red, green, blue, black}},
        {"no buffer: not drawn", 0, {black, black, black, black}},
        {"a handle no buffer has: not drawn", device->GetBufferSheetHandle(storage) + 1000, {black, black, black, black}},
    };
    for (const Case& c : cases)
    {
        RenderSurfaceBase* color = WhitePassOnClearedTarget();
        ShaderPropertySheet sheet(kMemTempAlloc);
        sheet.SetTextureFromID(TexturePropertyNames(FastPropertyName("_MainTex")), whiteTexture, 2, 2, 0.5f, 0.5f);
        if (c.handle != 0)
            sheet.SetBuffer(FastPropertyName("sedge_Instances"), c.handle, 0);
        device->ApplyPropertySheet(sheet);
        // Records 0 and 1, then record 2.
        for (uint32_t first : {0u, 2u})
        {
            DrawBuffersRange range;
            range.vertexCount = 3;
            range.instanceCount = first == 0 ? 2 : 1;
            range.baseInstance = first;
            device->DrawBuffers(nullptr, streams, strides, 1, &range, 1, device->GetVertexDeclaration(layout));
        }
        const int32_t at[4][2] = {{2, 2}, {5, 2}, {5, 5}, {2, 5}};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Pixel(color, at[i][0], at[i][1]), c.pixels[i]) << c.what << " at " << at[i][0] << "," << at[i][1];
    }
    device->DeleteTexture(whiteTexture);
}

TEST_F(MetalPairDrawTest, ADrawSamplesItsTexturesAsTheyAreAtThatDraw)
{
    // Two draws of the pair on unit 1, something done to the textures between them: the
    // second draw samples what the textures are then, not what the first one bound.
    // The texture is 2x2, its texel (1, 1) red and the rest black: the pair reads the
    // centre, so point sampling gives red and linear filtering a quarter of it.
    enum Change { kNothing, kLinear, kOther, kUploadedAgain, kDeleted, kDeletedAndMadeAgain, kDrawnInto, kTargetGone };
    struct Case
    {
        const char* name;
        Change change;
        bool renderTexture;  // a render texture cleared red for the first draw
        uint32_t pixel;
    };
    const Case cases[] = {
        {"nothing", kNothing, false, 0xff0000ffu},
        {"linear filtering set", kLinear, false, 0xff000040u},
        {"another texture bound", kOther, false, 0xff00ff00u},
        {"uploaded again green", kUploadedAgain, false, 0xff00ff00u},
        {"deleted", kDeleted, false, 0u},
        {"deleted, its ID uploaded green", kDeletedAndMadeAgain, false, 0xff00ff00u},
        {"a render texture, nothing", kNothing, true, 0xff0000ffu},
        {"a render texture cleared green", kDrawnInto, true, 0xff00ff00u},
        {"a render texture destroyed", kTargetGone, true, 0u},
    };
    // No depth: the second draw covers the first.
    RenderSurfaceBase* color = Target(8, 8);
    RenderTargetSetup targets;
    targets.colorSurfaces[0] = color;
    targets.colorCount = 1;
    const std::vector<uint8_t> redCorner = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 0, 0, 255};
    const std::vector<uint8_t> green = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    auto upload = [&](TextureID id, const std::vector<uint8_t>& texels) {
        device->UploadTexture2D(id, 2, texels.data(), int32_t(texels.size()), 2, 2, 8, 1, 0);
    };
    const float red[4] = {1, 0, 0, 1}, greenColor[4] = {0, 1, 0, 1}, white[4] = {1, 1, 1, 1};
    auto clearInto = [&](RenderSurfaceBase* surface, const float (&clearColor)[4]) {
        RenderTargetSetup into;
        into.colorSurfaces[0] = surface;
        into.colorCount = 1;
        device->SetRenderTargets(into);
        device->Clear(kGfxClearColor, clearColor, 1.0f, 0);
    };
    const TextureID other = device->CreateTextureID();
    upload(other, green);
    const int32_t errors = SedgeMetalValidationErrorCount();
    const std::vector<uint8_t> stream = Stream(white, 0);
    for (const Case& c : cases)
    {
        const TextureID id = device->CreateTextureID();
        RenderSurfaceHandle rt;
        if (c.renderTexture)
        {
            rt = device->CreateRenderColorSurface(id, 2, 2, 1, 1, 2, 8, 0);
            ASSERT_NE(rt.object, nullptr) << c.name;
            clearInto(rt.object, red);
        }
        else
            upload(id, redCorner);
        device->SetRenderTargets(targets);
        device->Clear(kGfxClearAll, kBlack, 1.0f, 0);
        UsePair(stream);
        UntransformedDraws();
        GfxTextureParam binding;
        binding.textureID = id;
        binding.bindIndex = 1;
        binding.samplerIndex = 1;
        binding.dimensionAndFlags = 2;
        device->SetTextures(kShaderFragment, 1, &binding);
        DrawCoveringTriangle();
        switch (c.change)
        {
            case kNothing: break;
            case kLinear:
            {
                GfxTextureSamplerParams params;
                params.filter = 1;
                params.wrapU = params.wrapV = params.wrapW = 1;
                device->SetTextureParams(id, params);
                break;
            }
            case kOther:
                binding.textureID = other;
                device->SetTextures(kShaderFragment, 1, &binding);
                break;
            case kUploadedAgain: upload(id, green); break;
            case kDeleted: device->DeleteTexture(id); break;
            case kDeletedAndMadeAgain:
                device->DeleteTexture(id);
                upload(id, green);
                break;
            case kDrawnInto:
                clearInto(rt.object, greenColor);
                device->SetRenderTargets(targets);
                break;
            case kTargetGone: device->DestroyRenderSurface(rt); break;
        }
        DrawCoveringTriangle();
        const uint32_t pixel = Pixel(color, 4, 4);
        // Linear filtering may round the quarter either way.
        for (int32_t channel = 0; channel < 4; ++channel)
            EXPECT_NEAR(int32_t((pixel >> (8 * channel)) & 0xffu), int32_t((c.pixel >> (8 * channel)) & 0xffu), 1)
                << c.name << ", channel " << channel;
        if (rt.object != nullptr)
            device->DestroyRenderSurface(rt);
        device->DeleteTexture(id);
    }
    EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
    device->DeleteTexture(other);
}
