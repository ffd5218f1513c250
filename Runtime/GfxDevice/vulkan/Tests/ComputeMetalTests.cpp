// Compute on the Vulkan device: a dispatch writes a buffer that reads back as
// expected, indirect arguments are checked, and missing buffers run nothing; a
// kernel samples the compute stage's bound textures and writes random-write textures.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/Tests/Fill.comp.h"
#include "Runtime/GfxDevice/vulkan/Tests/Sample.comp.h"
#include "Runtime/GfxDevice/vulkan/Tests/WritesImage.comp.h"
#include "Runtime/GfxDevice/vulkan/Tests/VulkanTestSupport.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"

TEST(MetalCompute, ADispatchWritesABufferThatReadsBack)
{
    SEDGE_REQUIRE_VULKAN();
    const GraphicsCaps saved = GetGraphicsCaps();
    GfxDeviceMetal* device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
    ASSERT_NE(device, nullptr);
    {
        void* program = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(kFillCompute), sizeof(kFillCompute), "Fill");
        ASSERT_NE(program, nullptr);
        GfxBufferDesc desc;
        desc.size = 64;
        desc.target = 0x10;
        GfxBuffer* output = device->CreateBuffer(desc);
        GfxBuffer* input = device->CreateBuffer(desc);
        uint32_t values[16];
        for (uint32_t i = 0; i < 16; ++i)
            values[i] = 10 * i;
        device->UpdateBuffer(input, values, 0);
        device->UpdateBuffer(output, nullptr, 0);

        // Without its input buffer the kernel does not run.
        device->SetRandomWriteTargetBuffer(0, output);
        device->DispatchCompute(program, 4, 1, 1);
        EXPECT_FALSE(static_cast<BufferMetal*>(output)->gpuWritten);

        device->SetRandomWriteTargetBuffer(1, input);
        EXPECT_TRUE(device->HasRandomWriteTargets());
        device->DispatchCompute(program, 4, 1, 1);
        uint32_t out[16] = {};
        device->GetComputeBufferData(output, out, 64, 0);  // waits for the dispatch
        for (uint32_t i = 0; i < 16; ++i)
            EXPECT_EQ(out[i], 20 * i + i) << i;

        // Indirect: group counts from a buffer, refused when they do not fit.
        GfxBufferDesc argsDesc;
        argsDesc.size = 12;
        argsDesc.target = 0x100;
        GfxBuffer* args = device->CreateBuffer(argsDesc);
        const uint32_t groups[3] = {2, 1, 1};
        device->UpdateBuffer(args, groups, 0);
        std::memset(values, 0, sizeof(values));
        device->SetComputeBufferData(output, values, 64, 0);
        device->DispatchComputeIndirect(program, args, 4);  // 8 bytes left: refused
        device->GetComputeBufferData(output, out, 64, 0);
        EXPECT_EQ(out[5], 0u);
        device->DispatchComputeIndirect(program, args, 0);
        device->GetComputeBufferData(output, out, 64, 0);
        EXPECT_EQ(out[5], 105u);
        EXPECT_EQ(out[12], 0u);  // two groups of four

        device->ClearRandomWriteTargets();
        EXPECT_FALSE(device->HasRandomWriteTargets());
        device->DestroyComputeProgram(program);
        EXPECT_EQ(program, nullptr);
        const uint32_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(junk), sizeof(junk), "junk"), nullptr);
        device->DeleteBuffer(args);
        device->DeleteBuffer(input);
        device->DeleteBuffer(output);
    }
    delete device;
    GetGraphicsCaps() = saved;
}

TEST(MetalCompute, AKernelSamplesTheTexturesItsResourcesBind)
{
    SEDGE_REQUIRE_VULKAN();
    const GraphicsCaps saved = GetGraphicsCaps();
    storage_tests::LogCapture log;
    const int32_t errors = SedgeMetalValidationErrorCount();
    GfxDeviceMetal* device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
    ASSERT_NE(device, nullptr);
    {
        void* program = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(kSampleCompute), sizeof(kSampleCompute), "Sample");
        ASSERT_NE(program, nullptr);
        // Four texels whose red bytes are 10, 20, 30, 40, point-sampled.
        const TextureID texels = device->CreateTextureID();
        const uint8_t bytes[16] = {10, 0, 0, 255, 20, 0, 0, 255, 30, 0, 0, 255, 40, 0, 0, 255};
        device->UploadTexture2D(texels, 2, bytes, int32_t(sizeof(bytes)), 4, 1, 8, 1, 0);
        GfxTextureSamplerParams point;
        point.filter = 0;
        point.wrapU = point.wrapV = point.wrapW = 1;
        device->SetTextureParams(texels, point);
        GfxBufferDesc desc;
        desc.size = 16;
        desc.target = 0x10;
        GfxBuffer* output = device->CreateBuffer(desc);
        GfxBuffer* input = device->CreateBuffer(desc);
        const uint32_t values[4] = {1000, 2000, 3000, 4000};
        device->UpdateBuffer(input, values, 0);
        device->UpdateBuffer(output, nullptr, 0);

        // As the compute shader's kernel hands them over: the texture at unit 2, the
        // input buffer at slot 1, the output at slot 0.
        const uint32_t textureIDs[1] = {texels}, dimensions[1] = {2}, textureSlots[1] = {2}, samplerSlots[1] = {2};
        const uint32_t inputSlots[1] = {1}, outputSlots[1] = {0};
        const uint64_t inputHandles[1] = {uint64_t(uintptr_t(input))}, outputHandles[1] = {uint64_t(uintptr_t(output))};
        struct Case
        {
            uint32_t textureCount;
            uint32_t expected[4];
        };
        const Case cases[] = {
            {1, {1010, 2020, 3030, 4040}},
            {0, {1000, 2000, 3000, 4000}},  // nothing at unit 2: the transparent-black fallback
        };
        for (const Case& c : cases)
        {
            ComputeResourceBindings b;
            b.textureCount = c.textureCount;
            b.textureIDs = textureIDs;
            b.textureDimensions = dimensions;
            b.textureBindPoints = textureSlots;
            b.textureSamplerBindPoints = samplerSlots;
            b.inputCount = 1;
            b.inputBindPoints = inputSlots;
            b.inputHandles = inputHandles;
            b.outputCount = 1;
            b.outputBindPoints = outputSlots;
            b.outputHandles = outputHandles;
            device->UpdateComputeResources(b);
            device->DispatchCompute(program, 1, 1, 1);
            EXPECT_TRUE(device->GetTexturesMetal().GetDirtyTextures(0).Empty());
            uint32_t out[4] = {};
            device->GetComputeBufferData(output, out, 16, 0);
            for (uint32_t i = 0; i < 4; ++i)
                EXPECT_EQ(out[i], c.expected[i]) << c.textureCount << " textures, value " << i;
        }
        // A deleted buffer is not bound again: the kernel does not run without it.
        device->DeleteBuffer(input);
        const uint32_t zeros[4] = {};
        device->SetComputeBufferData(output, zeros, 16, 0);
        device->DispatchCompute(program, 1, 1, 1);
        uint32_t out[4] = {1, 1, 1, 1};
        device->GetComputeBufferData(output, out, 16, 0);
        EXPECT_EQ(out[0], 0u);
        device->DestroyComputeProgram(program);
        device->DeleteBuffer(output);
        device->DeleteTexture(texels);
        EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
    }
    delete device;
    GetGraphicsCaps() = saved;
}

TEST(MetalCompute, DamagedKernelsAreReadWithinTheirWords)
{
    // The kernel's resources as read from it, then from random damage and shortened words.
    std::vector<uint32_t> buffers, textures, images;
    std::string problem;
    const std::vector<uint32_t> writes(kWritesImageCompute, kWritesImageCompute + sizeof(kWritesImageCompute) / 4);
    ASSERT_TRUE(ReadComputeResourcesMetal(writes.data(), writes.size(), buffers, textures, images, problem)) << problem;
    EXPECT_EQ(images, (std::vector<uint32_t> {1}));
    images.clear();
    const std::vector<uint32_t> kernel(kSampleCompute, kSampleCompute + sizeof(kSampleCompute) / 4);
    ASSERT_TRUE(ReadComputeResourcesMetal(kernel.data(), kernel.size(), buffers, textures, images, problem)) << problem;
    EXPECT_EQ(buffers, (std::vector<uint32_t> {0, 1}));
    EXPECT_EQ(textures, (std::vector<uint32_t> {2}));
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round)
    {
        std::vector<uint32_t> damaged = kernel;
        for (int n = 0; n < 1 + round % 6; ++n)
            damaged[5 + random() % (damaged.size() - 5)] ^= uint32_t(random());
        damaged.resize(damaged.size() - random() % 32);
        buffers.clear();
        textures.clear();
        images.clear();
        if (!ReadComputeResourcesMetal(damaged.data(), damaged.size(), buffers, textures, images, problem))
            continue;
        for (uint32_t b : buffers)
            EXPECT_LT(b, 8u);
        for (uint32_t t : textures)
            EXPECT_LT(t, 64u);
        for (uint32_t i : images)
            EXPECT_LT(i, 8u);
    }
}

TEST(MetalCompute, AKernelWritesTheRandomWriteTextureAtItsBinding)
{
    SEDGE_REQUIRE_VULKAN();
    const GraphicsCaps saved = GetGraphicsCaps();
    const int32_t errors = SedgeMetalValidationErrorCount();
    GfxDeviceMetal* device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
    ASSERT_NE(device, nullptr);
    {
        // The kernel stores a mark at binding 1 for each of its 2x2 invocations.
        void* program = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(kWritesImageCompute), sizeof(kWritesImageCompute),
            "WritesImage");
        ASSERT_NE(program, nullptr);
        struct Case
        {
            const char* what;
            uint32_t surfaceFlags;  // 0x10: made for random writes
            int32_t targetSlot;     // the random-write target slot it is set at (-1: none)
            bool listed;            // handed over in the kernel's own resources
            bool written;
        };
        const Case cases[] = {
            {"listed by the kernel", 0x10, -1, true, true},
            {"the target at its binding", 0x10, 1, false, true},
            {"the target at another slot", 0x10, 0, false, false},
            {"a surface not made for random writes", 0, 1, false, false},
            {"no image at all", 0x10, -1, false, false},
        };
        const float black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
        auto pixel = [&](RenderSurfaceBase* surface, int32_t x, int32_t y) { return vulkantest::ReadPixel(device, surface, x, y); };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            const TextureID texture = device->CreateTextureID();
            RenderSurfaceHandle surface = device->CreateRenderColorSurface(texture, 4, 4, 1, 1, 2, 8, c.surfaceFlags);
            ASSERT_NE(surface.object, nullptr);
            RenderTargetSetup setup;
            setup.colorSurfaces[0] = surface.object;
            setup.colorCount = 1;
            device->SetRenderTargets(setup);
            device->Clear(kGfxClearColor, black, 1.0f, 0);
            EXPECT_EQ(pixel(surface.object, 0, 0), 0xFF000000u);
            device->ClearRandomWriteTargets();
            if (c.targetSlot >= 0)
                device->SetRandomWriteTargetTexture(c.targetSlot, texture);
            // As the compute shader's kernel hands a written texture over: its slot with the top bit.
            const uint32_t textureIDs[1] = {texture}, slots[1] = {0x80000001u}, dimensions[1] = {2};
            const uint8_t mips[1] = {0};
            ComputeResourceBindings b;
            if (c.listed)
            {
                b.outputCount = 1;
                b.outputTextureIDs = textureIDs;
                b.outputBindPoints = slots;
                b.outputDimensions = dimensions;
                b.outputMips = mips;
            }
            device->UpdateComputeResources(b);
            device->DispatchCompute(program, 2, 2, 1);
            const uint32_t mark = c.written ? 0xFFFF00FFu : 0xFF000000u;
            EXPECT_EQ(pixel(surface.object, 0, 0), mark);
            EXPECT_EQ(pixel(surface.object, 1, 1), mark);
            EXPECT_EQ(pixel(surface.object, 3, 3), 0xFF000000u);  // outside the invocations
            // Written or not, it renders as a target again afterwards.
            device->SetRenderTargets(setup);
            device->Clear(kGfxClearColor, white, 1.0f, 0);
            EXPECT_EQ(pixel(surface.object, 0, 0), 0xFFFFFFFFu);
            device->ClearRandomWriteTargets();
            device->DestroyRenderSurface(surface);
        }
        device->DestroyComputeProgram(program);
        EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
    }
    delete device;
    GetGraphicsCaps() = saved;
}

TEST(MetalCompute, RandomWriteSlotsHoldATextureOrABuffer)
{
    SEDGE_REQUIRE_VULKAN();
    const GraphicsCaps saved = GetGraphicsCaps();
    GfxDeviceMetal* device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
    ASSERT_NE(device, nullptr);
    {
        GfxBufferDesc desc;
        desc.size = 16;
        desc.target = 0x10;
        GfxBuffer* buffer = device->CreateBuffer(desc);
        enum Op { kTexture, kBuffer, kClear };
        struct Case
        {
            Op op;
            int32_t index;
            TextureID texture;     // the texture set, and expected at the slot afterwards
            bool bufferAfter;      // the slot holds the buffer afterwards
            int32_t highestAfter;
            bool warns;
        };
        const Case cases[] = {
            {kBuffer, 2, 0, true, 2, false},
            {kTexture, 2, 77, false, 2, false},    // the texture replaces the buffer
            {kBuffer, 2, 0, true, 2, false},       // and the reverse
            {kTexture, 5, 9, false, 5, false},
            {kBuffer, 0, 0, true, 5, false},       // a lower slot keeps the highest
            {kTexture, 7, 3, false, 7, false},
            {kTexture, 8, 0, false, 7, true},
            {kBuffer, 8, 0, false, 7, true},
            {kTexture, -1, 0, false, 7, true},
            {kBuffer, 100, 0, false, 7, true},
            {kClear, -1, 0, false, -1, false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "op " << c.op << " slot " << c.index);
            TextureID texturesBefore[8];
            GfxBuffer* buffersBefore[8];
            for (int32_t i = 0; i < 8; ++i)
            {
                texturesBefore[i] = device->GetRandomWriteTexture(i);
                buffersBefore[i] = device->GetRandomWriteBuffer(i);
            }
            storage_tests::LogCapture log;
            if (c.op == kTexture)
                device->SetRandomWriteTargetTexture(c.index, c.texture);
            else if (c.op == kBuffer)
                device->SetRandomWriteTargetBuffer(c.index, buffer);
            else
                device->ClearRandomWriteTargets();
            EXPECT_EQ(log.Count("Random write target index out of bounds") > 0, c.warns);
            EXPECT_EQ(device->GetHighestRandomWrite(), c.highestAfter);
            for (int32_t i = 0; i < 8; ++i)
            {
                if (c.op == kClear)
                {
                    EXPECT_EQ(device->GetRandomWriteTexture(i), 0u) << i;
                    EXPECT_EQ(device->GetRandomWriteBuffer(i), nullptr) << i;
                }
                else if (i == c.index)
                {
                    EXPECT_EQ(device->GetRandomWriteTexture(i), c.texture);
                    EXPECT_EQ(device->GetRandomWriteBuffer(i), c.bufferAfter ? buffer : nullptr);
                }
                else
                {
                    EXPECT_EQ(device->GetRandomWriteTexture(i), texturesBefore[i]) << i;
                    EXPECT_EQ(device->GetRandomWriteBuffer(i), buffersBefore[i]) << i;
                }
            }
            EXPECT_EQ(device->HasRandomWriteTargets(), c.op != kClear);
        }
        device->DeleteBuffer(buffer);
    }
    delete device;
    GetGraphicsCaps() = saved;
}
