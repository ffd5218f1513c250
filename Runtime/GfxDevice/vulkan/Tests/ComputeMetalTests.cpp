// Compute on the Vulkan device: a dispatch writes a buffer that reads back as
// expected, indirect arguments are checked, and missing buffers run nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/Tests/Fill.comp.h"
#include "Runtime/GfxDevice/vulkan/Tests/VulkanTestSupport.h"
#include "Runtime/Shaders/GraphicsCaps.h"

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
