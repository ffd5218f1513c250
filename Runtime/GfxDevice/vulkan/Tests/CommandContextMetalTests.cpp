// The frame command buffer's encoders on the Vulkan device: the device's own
// operations open them one at a time, each ended before the next, carrying the open
// debug groups; heap targets fence them; work asked for in the wrong encoder is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Vulkan/VulkanDisplay.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/Tests/Fill.comp.h"
#include "Runtime/GfxDevice/vulkan/Tests/VulkanTestSupport.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Modules/VRDeviceShim.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"

namespace
{
typedef MetalCommandContext::EncoderEvent Event;
const MetalEncoderKind R = kMetalEncoderRender, B = kMetalEncoderBlit, C = kMetalEncoderCompute;
const float kBlue[4] = {0, 0, 1, 1};

std::string Describe(const std::vector<Event>& events)
{
    std::string text;
    for (const Event& e : events)
    {
        text += e.kind == R ? "R" : e.kind == B ? "B" : e.kind == C ? "C" : "?";
        text += e.opened ? "+" : "-";
        text += std::to_string(e.groups) + " ";
    }
    return text;
}

class MetalEncoderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!vulkantest::HaveDevice())
            GTEST_SKIP() << "no Vulkan device on this machine";
        savedCaps = GetGraphicsCaps();
        device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
        ASSERT_NE(device, nullptr);
        surface = device->CreateRenderColorSurface(device->CreateTextureID(), 8, 8, 1, 1, 2, 8, 0);
        ASSERT_NE(surface.object, nullptr);
    }
    void TearDown() override
    {
        device->GetCommandContext().SetEncoderTrace(nullptr);
        device->DestroyRenderSurface(surface);
        delete device;
        GetGraphicsCaps() = savedCaps;
    }
    void TargetSurface()
    {
        RenderTargetSetup setup;
        setup.colorSurfaces[0] = surface.object;
        setup.colorCount = 1;
        device->SetRenderTargets(setup);
    }
    // The surface cleared and a texture drawn into it, its pass left open.
    bool OpenPass()
    {
        TargetSurface();
        device->Clear(kGfxClearColor, kBlue, 1.0f, 0);
        return device->DrawFinalBlitFromTextureID(Upload(), nullptr, nullptr, false) && device->GetCommandContext().IsRenderEncoderOpen();
    }
    TextureID Upload()
    {
        const TextureID id = device->CreateTextureID();
        const uint8_t texels[4 * 4 * 4] = {200, 100, 50, 255};
        device->UploadTexture2D(id, 2, texels, sizeof(texels), 4, 4, 8, 1, 0);
        return id;
    }

    GraphicsCaps savedCaps;
    GfxDeviceMetal* device = nullptr;
    RenderSurfaceHandle surface;
    storage_tests::LogCapture log;
};
}

TEST_F(MetalEncoderTest, AFrameOpensOneEncoderAtATimeEachCarryingTheOpenGroups)
{
    void* kernel = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(kFillCompute), sizeof(kFillCompute), "Fill");
    ASSERT_NE(kernel, nullptr);
    GfxBufferDesc desc;
    desc.size = 64;
    desc.target = 0x10;
    GfxBuffer* output = device->CreateBuffer(desc);
    GfxBuffer* input = device->CreateBuffer(desc);
    device->UpdateBuffer(input, nullptr, 0);
    device->UpdateBuffer(output, nullptr, 0);
    device->SetRandomWriteTargetBuffer(0, output);
    device->SetRandomWriteTargetBuffer(1, input);
    const TextureID source = Upload();
    const TextureID copy = Upload();
    device->FinishRendering();

    std::vector<Event> trace;
    device->GetCommandContext().SetEncoderTrace(&trace);
    device->BeginDebugGroup("Frame");
    TargetSurface();
    device->Clear(kGfxClearColor, kBlue, 1.0f, 0);  // folded into the next pass: no encoder yet
    device->CopyTexture(source, copy);  // the clear runs as a pass of its own first
    device->DispatchCompute(kernel, 4, 1, 1);
    device->BeginDebugGroup("Blit");
    ASSERT_TRUE(device->DrawFinalBlitFromTextureID(copy, nullptr, nullptr, false));
    device->EndDebugGroup("Blit");
    device->EndDebugGroup("Frame");
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(device->ReadSurfacePixels(surface.object, 0, 0, 1, 1, pixels));
    device->GetCommandContext().SetEncoderTrace(nullptr);

    // An encoder stays open until the next one is needed (the dispatch's takes the
    // group begun after it); each ends the groups open at its end.
    EXPECT_EQ(Describe(trace), "R+1 R-1 B+1 B-1 C+1 C-2 R+2 R-0 B+0 B-0 ");
    EXPECT_EQ(pixels, (std::vector<uint8_t> {200, 100, 50, 255}));
    EXPECT_EQ(device->GetCommandContext().GetOpenEncoder(), kMetalEncoderNone);
    device->DeleteBuffer(output);
    device->DeleteBuffer(input);
    device->DestroyComputeProgram(kernel);
    EXPECT_EQ(log.Count("Vulkan device:"), 0);
}

TEST_F(MetalEncoderTest, TransfersAndDispatchesAreRefusedInsideAPass)
{
    MetalCommandContext& context = device->GetCommandContext();
    ASSERT_TRUE(OpenPass());
    EXPECT_EQ(context.GetBlitEncoder(), VkCommandBuffer(VK_NULL_HANDLE));
    EXPECT_EQ(context.OpenComputeEncoderOnFrameBuffer(), VkCommandBuffer(VK_NULL_HANDLE));
    EXPECT_EQ(log.Count("Vulkan device: a blit encoder asked for inside a render pass"), 1);
    EXPECT_EQ(log.Count("Vulkan device: a compute encoder asked for inside a render pass"), 1);
    // The pass is untouched and still draws.
    EXPECT_TRUE(context.IsRenderEncoderOpen());
    device->WaitForGPU();
    EXPECT_EQ(vulkantest::ReadPixel(device, surface.object, 0, 0), 0xff3264c8u);
}

TEST_F(MetalEncoderTest, EncodersOnHeapTargetsWaitForTheEncoderBefore)
{
    // The surface's image lies in a heap: from the pass on, each encoder waits for the
    // one before it through the main fence pair, until the command buffer is sent.
    ASSERT_NE(static_cast<RenderSurfaceMetal*>(surface.object)->textureHeap.heap, nullptr);
    MetalCommandContext& context = device->GetCommandContext();
    device->FinishRendering();
    EXPECT_FALSE(context.HasHeapFlag());
    TargetSurface();
    EXPECT_TRUE(context.HasHeapFlag());
    device->Clear(kGfxClearColor, kBlue, 1.0f, 0);
    device->EndCurrentRenderPass();  // the clear's pass
    const MetalFence afterPass = context.GetMainFences().current;
    EXPECT_EQ(afterPass.stages, VkPipelineStageFlags(VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT));
    Upload();  // a blit encoder: the pass's fence becomes the one it waits for
    EXPECT_EQ(context.GetMainFences().previous.id, afterPass.id);
    EXPECT_NE(context.GetMainFences().current.id, afterPass.id);
    // A dispatch's encoder on the frame waits the same way; one on the compute command
    // buffer goes by that buffer's own pair.
    const MetalFence afterBlit = context.GetMainFences().current;
    ASSERT_NE(context.OpenComputeEncoderOnFrameBuffer(), VkCommandBuffer(VK_NULL_HANDLE));
    EXPECT_EQ(context.GetMainFences().previous.id, afterBlit.id);
    context.EndComputeEncoder();
    const uint64_t computeBefore = context.GetComputeFences().current.id;
    ASSERT_NE(context.GetComputeEncoder(), VkCommandBuffer(VK_NULL_HANDLE));
    EXPECT_TRUE(context.IsComputeBufferEncoderOpen());
    EXPECT_EQ(context.GetComputeFences().previous.id, computeBefore);
    EXPECT_NE(context.GetComputeFences().current.id, computeBefore);
    context.EndComputeEncoder();
    device->FinishRendering();
    EXPECT_FALSE(context.HasHeapFlag());
    EXPECT_EQ(context.GetMainFences().current.id, 0u);
    EXPECT_EQ(vulkantest::ReadPixel(device, surface.object, 0, 0), 0xffff0000u);
}

TEST_F(MetalEncoderTest, ASubmitAskedForDuringAPassWaitsForItsEnd)
{
    MetalCommandContext& context = device->GetCommandContext();
    ASSERT_TRUE(OpenPass());
    const uint64_t serial = context.GetSubmittedSerial();
    context.SubmitWhenEncoderEnds();
    // The pass records on; the command buffer goes out right after it ends.
    EXPECT_TRUE(context.IsRenderEncoderOpen());
    EXPECT_EQ(context.GetSubmittedSerial(), serial);
    device->EndCurrentRenderPass();
    EXPECT_EQ(context.GetSubmittedSerial(), serial + 1);
    EXPECT_EQ(context.GetCommandBuffer(false), VkCommandBuffer(VK_NULL_HANDLE));
    // Without an open pass it goes out at once.
    device->Clear(kGfxClearColor, kBlue, 1.0f, 0);
    device->EndCurrentRenderPass();
    context.SubmitWhenEncoderEnds();
    EXPECT_EQ(context.GetSubmittedSerial(), serial + 2);
    device->WaitForGPU();
    EXPECT_EQ(vulkantest::ReadPixel(device, surface.object, 0, 0), 0xffff0000u);
}

TEST_F(MetalEncoderTest, TheComputeCommandBufferRunsAheadOfTheFrameAndLeavesItsPassOpen)
{
    MetalCommandContext& context = device->GetCommandContext();
    StagingBuffer source, copy, fill;
    ASSERT_TRUE(source.Make(16) && copy.Make(16) && fill.Make(16));
    std::fill(source.contents, source.contents + 16, uint8_t(0));
    std::fill(copy.contents, copy.contents + 16, uint8_t(0));
    std::fill(fill.contents, fill.contents + 16, uint8_t(0x44));
    device->FinishRendering();

    std::vector<Event> trace;
    context.SetEncoderTrace(&trace);
    device->BeginDebugGroup("Frame");
    // The frame copies the buffer before the compute work fills it, in recording order;
    // the copy finds it filled.
    const VkCommandBuffer blit = context.GetBlitEncoder();
    ASSERT_NE(blit, VkCommandBuffer(VK_NULL_HANDLE));
    const VkBufferCopy region = {0, 0, 16};
    vkCmdCopyBuffer(blit, source.buffer, copy.buffer, 1, &region);
    context.EndBlitEncoder();
    ASSERT_TRUE(OpenPass());
    const VkCommandBuffer compute = context.GetComputeEncoder();
    ASSERT_NE(compute, VkCommandBuffer(VK_NULL_HANDLE));
    EXPECT_NE(compute, context.GetCommandBuffer(false));
    EXPECT_EQ(context.GetComputeEncoder(), compute);
    vkCmdCopyBuffer(compute, fill.buffer, source.buffer, 1, &region);
    context.EndComputeEncoder();
    EXPECT_TRUE(context.IsRenderEncoderOpen());
    device->EndDebugGroup("Frame");
    device->FinishRendering();
    context.SetEncoderTrace(nullptr);
    device->WaitForGPU();

    uint32_t copied[4];
    std::memcpy(copied, copy.contents, sizeof(copied));
    for (uint32_t word : copied)
        EXPECT_EQ(word, 0x44444444u);
    EXPECT_EQ(context.GetComputeCommandBuffer(), VkCommandBuffer(VK_NULL_HANDLE));
    EXPECT_EQ(Describe(trace), "B+1 B-1 B+1 B-1 R+1 C+1 C-1 R-0 ");
    EXPECT_EQ(vulkantest::ReadPixel(device, surface.object, 0, 0), 0xff3264c8u);
    EXPECT_EQ(log.Count("Vulkan device:"), 0);
    source.Free();
    copy.Free();
    fill.Free();
}

TEST_F(MetalEncoderTest, DispatchesOnTheFrameEndTheComputeCommandBuffersEncoder)
{
    MetalCommandContext& context = device->GetCommandContext();
    const VkCommandBuffer ahead = context.GetComputeEncoder();
    ASSERT_NE(ahead, VkCommandBuffer(VK_NULL_HANDLE));
    const VkCommandBuffer frame = context.OpenComputeEncoderOnFrameBuffer();
    ASSERT_NE(frame, VkCommandBuffer(VK_NULL_HANDLE));
    EXPECT_NE(frame, ahead);
    EXPECT_FALSE(context.IsComputeBufferEncoderOpen());
    EXPECT_EQ(context.GetComputeEncoder(), frame);
    EXPECT_TRUE(context.Submit(MetalCommandContext::kWaitCompleted, false));
    EXPECT_EQ(context.GetComputeCommandBuffer(), VkCommandBuffer(VK_NULL_HANDLE));
}

namespace
{
class ViewsDevice : public IVRDeviceShim
{
public:
    explicit ViewsDevice(bool active) : m_Active(active) {}
    bool GetActive() const override { return m_Active; }

private:
    bool m_Active;
};
}

// The queue each command buffer goes to: the render queue, the present queue only while
// an XR device renders its views into the back buffer. A change of queue first sends
// what was recorded for the old one, there.
TEST_F(MetalEncoderTest, CommandBuffersGoToTheQueueTheTargetsAndAnXRDeviceChoose)
{
    struct Restore
    {
        ~Restore() { SetVRDeviceInterface(nullptr); }
    } restore;
    ViewsDevice inactive(false), active(true);
    struct Case
    {
        const char* name;
        IVRDeviceShim* vr;
        bool backBuffer;
        bool presentQueue;
    };
    const Case cases[] = {
        {"no XR device", nullptr, true, false},
        {"an XR device not rendering", &inactive, true, false},
        {"an XR device into a texture", &active, false, false},
        {"an XR device into the back buffer", &active, true, true},
        {"back to the render queue", nullptr, true, false},
    };
    RenderSurfaceBase* back = device->GetBackBufferColorSurface();
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->isBackBuffer);
    const VkQueue render = SedgeMainDisplayRenderQueue(), present = SedgeMainDisplayPresentQueue();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Work recorded for the queue in use.
        TargetSurface();
        device->Clear(kGfxClearColor, kBlue, 1.0f, 0);
        device->EndCurrentRenderPass();
        const VkQueue before = device->GetCommandContext().GetQueue();
        const uint64_t serial = device->GetCommandContext().GetSubmittedSerial();
        SetVRDeviceInterface(c.vr);
        RenderTargetSetup setup;
        setup.colorSurfaces[0] = c.backBuffer ? back : surface.object;
        setup.colorCount = 1;
        device->SetRenderTargets(setup);
        device->Clear(kGfxClearColor, kBlue, 1.0f, 0);
        device->EndCurrentRenderPass();
        EXPECT_EQ(device->ChoosesPresentQueue(), c.presentQueue);
        const VkQueue expected = c.presentQueue ? present : render;
        EXPECT_EQ(device->GetCommandContext().GetQueue(), expected);
        // Lavapipe's family has one queue: both names are that queue and nothing is sent early.
        EXPECT_EQ(device->GetCommandContext().GetSubmittedSerial(), serial + (expected != before ? 1 : 0));
        device->WaitForGPU();
        SetVRDeviceInterface(nullptr);
    }
}

namespace
{
// The queue the test chooses (a name that is never submitted to stands for a second
// queue: what was recorded goes out to the old one before the switch).
VkQueue s_SelectedQueue = VK_NULL_HANDLE;
}

TEST_F(MetalEncoderTest, ANewQueueTakesOverOnlyOnceTheWorkRecordedForTheOldOneWentToIt)
{
    MetalCommandContext& context = device->GetCommandContext();
    const VkQueue render = context.GetQueue();
    const VkQueue other = reinterpret_cast<VkQueue>(uintptr_t(0x10));
    struct Restore
    {
        GfxDeviceMetal* device;
        ~Restore() { device->GetCommandContext().SetQueueSource(device->GetSelectedQueue()); }
    } restore {device};
    context.SetQueueSource(&s_SelectedQueue);
    s_SelectedQueue = render;
    // Work recorded, no pass open: sent at once to the old queue, then the new one is used.
    TargetSurface();
    device->Clear(kGfxClearColor, kBlue, 1.0f, 0);
    device->EndCurrentRenderPass();
    uint64_t serial = context.GetSubmittedSerial();
    s_SelectedQueue = other;
    EXPECT_EQ(context.GetCommandBuffer(false), VkCommandBuffer(VK_NULL_HANDLE));
    EXPECT_EQ(context.GetSubmittedSerial(), serial + 1);
    EXPECT_EQ(context.GetQueue(), other);
    // Nothing recorded: the queue changes back with nothing sent.
    s_SelectedQueue = render;
    context.GetCommandBuffer(false);
    EXPECT_EQ(context.GetQueue(), render);
    EXPECT_EQ(context.GetSubmittedSerial(), serial + 1);
    // A pass open: the old queue stays until the pass ends and its work went there.
    ASSERT_TRUE(OpenPass());
    serial = context.GetSubmittedSerial();
    s_SelectedQueue = other;
    EXPECT_NE(context.GetCommandBuffer(false), VkCommandBuffer(VK_NULL_HANDLE));
    EXPECT_EQ(context.GetQueue(), render);
    EXPECT_TRUE(context.IsSubmitAfterEncoderPending());
    s_SelectedQueue = render;
    device->EndCurrentRenderPass();
    EXPECT_EQ(context.GetSubmittedSerial(), serial + 1);
    EXPECT_EQ(context.GetQueue(), render);
    device->WaitForGPU();
    EXPECT_GE(context.GetCompletedSerial(), serial + 1);
}
