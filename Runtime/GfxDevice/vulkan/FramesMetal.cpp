// Frames of the Vulkan device: begin, present and submit with four frames in flight,
// the frame timing, and the CPU and frame fences the engine waits on.
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Vulkan/VulkanDisplay.h"
#include "Runtime/GfxDevice/vulkan/ImageHelpersMetal.h"
#include "Runtime/GfxDevice/vulkan/MetalPixelFormats.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Profiler/ProfilerManager.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Modules/VRDeviceShim.h"
#include "Runtime/Shaders/GraphicsCaps.h"

using namespace imagesmetal;

void GfxDeviceMetal::NoteCompletedFrames()
{
    m_Context.RetireCompleted();
    ReleaseRetiredPrograms(false);
    ReadFrameTimestamps();
}

void GfxDeviceMetal::SetFrameTimingStatsEnabled(bool enabled)
{
    m_FrameTimingEnabled = enabled;
    if (!enabled || m_Timestamps != VK_NULL_HANDLE)
        return;
    VkQueryPoolCreateInfo info = MakeVk<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = 4 * kFramesInFlight;  // start and end of each slot's frame, then of its compute
    if (vkCreateQueryPool(GetMetalGlobals().device, &info, nullptr, &m_Timestamps) != VK_SUCCESS)
        m_Timestamps = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(GetMetalGlobals().physicalDevice, &properties);
    m_TimestampPeriod = properties.limits.timestampPeriod;
}

void GfxDeviceMetal::OnCommandBufferCreated(void* user, VkCommandBuffer cmd, bool compute)
{
    GfxDeviceMetal* self = static_cast<GfxDeviceMetal*>(user);
    if (!self->m_FrameTimingEnabled || self->m_Timestamps == VK_NULL_HANDLE)
        return;
    // The newest command buffer of a frame is the one its GPU time measures.
    const uint32_t first = 2 * uint32_t(MetalFrameNumber.load() % kFramesInFlight) + (compute ? 2 * kFramesInFlight : 0);
    vkCmdResetQueryPool(cmd, self->m_Timestamps, first, 2);
    vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, self->m_Timestamps, first);
}

bool GfxDeviceMetal::ReadCommandBufferGPUTimes(uint32_t firstQuery, CommandBufferGPUTimes& out) const
{
    uint64_t ticks[2] = {0, 0};
    if (vkGetQueryPoolResults(GetMetalGlobals().device, m_Timestamps, firstQuery, 2, sizeof(ticks), ticks, sizeof(uint64_t),
            VK_QUERY_RESULT_64_BIT) != VK_SUCCESS || ticks[1] < ticks[0])
        return false;
    out.GPUStartTime = double(ticks[0]) * double(m_TimestampPeriod) * 1e-9;
    out.GPUEndTime = double(ticks[1]) * double(m_TimestampPeriod) * 1e-9;
    return true;
}

void GfxDeviceMetal::ReadFrameTimestamps()
{
    if (m_Timestamps == VK_NULL_HANDLE)
        return;
    auto seconds = [this](uint32_t first, double& out) {
        CommandBufferGPUTimes times;
        if (!ReadCommandBufferGPUTimes(first, times))
            return false;
        out = times.GPUEndTime - times.GPUStartTime;
        return true;
    };
    int32_t newest = -1, newestCompute = -1;
    for (uint32_t slot = 0; slot < kFramesInFlight; ++slot)
    {
        FrameSlot& f = m_Frames[slot];
        if ((!f.timed && !f.computeTimed) || f.frame > MetalCompletedFrameNumber.load())
            continue;
        double time = 0.0;
        if (f.timed && f.frame >= newest && seconds(2 * slot, time))
        {
            m_FrameTiming.SetFrameGpuTime(time);
            newest = f.frame;
        }
        if (f.computeTimed && f.frame >= newestCompute && seconds(2 * (kFramesInFlight + slot), time))
        {
            m_FrameTiming.SetComputeGpuTime(time);
            newestCompute = f.frame;
        }
        f.timed = f.computeTimed = false;
    }
}

bool GfxDeviceMetal::EndedFrameIsDone()
{
    return m_Context.GetCommandBuffer(false) == VK_NULL_HANDLE && m_Context.GetComputeCommandBuffer() == VK_NULL_HANDLE &&
           m_Context.GetInFlightCount() == 0 && m_PendingClear.flags == 0;
}

void GfxDeviceMetal::BeginFrame()
{
    const bool afterEndFrame = !m_InsideFrame;
    m_InsideFrame = true;
    MarkStateDirty();
    // A frame that ended without a present (offscreen work only) and whose work the GPU
    // finished counts as a frame: its scratch memory and pools are reused from here on.
    if (afterEndFrame && MetalFrameNumber.load() == m_LastBegunFrame && EndedFrameIsDone())
        SubmitFrame();
    const int32_t frame = MetalFrameNumber.load();
    if (frame == m_LastBegunFrame)
        return;
    m_LastBegunFrame = frame;
    AdvanceFrameId();
    SedgeStartFrameRendering();
    NoteCompletedFrames();
    FollowRenderingSizeMTL();
    // The back buffer is what the main display's record names.
    RenderSurfaceBase* color = SedgeMainDisplayColorSurface();
    RenderSurfaceBase* depth = SedgeMainDisplayDepthSurface();
    if (color != nullptr && depth != nullptr)
    {
        m_BackBufferColor = color;
        m_BackBufferDepth = depth;
        color->loadAction = kLoadActionClear;
        depth->loadAction = kLoadActionClear;
        BindBackBufferTargets();
    }
}

void GfxDeviceMetal::BindBackBufferTargets()
{
    if (m_BackBufferColor == nullptr || m_BackBufferDepth == nullptr)
        return;
    RenderTargetSetup display;
    display.colorSurfaces[0] = m_BackBufferColor;
    display.depthSurface = m_BackBufferDepth;
    display.colorCount = 1;
    display.cubemapFace = -1;
    SetRenderTargets(display);
}

void GfxDeviceMetal::EndFrame()
{
    m_InsideFrame = false;
    MarkStateDirty();
}

void GfxDeviceMetal::WaitForFrameSlot(int32_t frame)
{
    // Frames in flight: the slot this frame takes was last used four frames ago;
    // its fence must have passed first (a blocking wait, never a spin).
    FrameSlot& slot = m_Frames[frame % kFramesInFlight];
    if (slot.fence == VK_NULL_HANDLE || slot.frame <= MetalCompletedFrameNumber.load())
        return;
    NoteCompletedFrames();
    if (slot.frame <= MetalCompletedFrameNumber.load())
        return;
    ++m_PassStats.framesWaited;
    m_LastWaitedFrame = slot.frame;
    m_Context.WaitForSubmission(slot.fence);
    NoteCompletedFrames();
}

bool GfxDeviceMetal::PreparePresentMTL()
{
    RenderSurfaceMetal* display = m_DisplayColor;
    if (display == nullptr || display->image == VK_NULL_HANDLE || SurfaceLayout(display) == VK_IMAGE_LAYOUT_UNDEFINED)
        return false;
    // A multisampled display shows its resolve image.
    const bool resolved = display->samples > 1;
    if (resolved && (display->resolveTexture == VK_NULL_HANDLE || SurfaceResolveLayout(display) == VK_IMAGE_LAYOUT_UNDEFINED))
        return false;
    // The semaphore the image is acquired with belongs to this frame's slot: free once
    // the frame that last used the slot completed.
    const int32_t frame = MetalFrameNumber.load();
    WaitForFrameSlot(frame);
    // The blit is the first use of the drawable: the display side takes it now.
    RenderSurfaceMetal* system = m_SystemColor;
    SedgeDrawableMTL drawable;
    if (system == nullptr || !SedgeResolveSurfaceDrawable(system, uint32_t(frame % kFramesInFlight), drawable))
        return false;
    VkCommandBuffer cmd = m_Context.GetBlitEncoder();
    if (cmd == VK_NULL_HANDLE)
        return false;
    TransitionSurface(cmd, display, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, resolved);
    TransitionSurface(cmd, system, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, false);
    // The display's row 0 is its bottom row; the window's is its top: flipped, and
    // scaled when the window has another size.
    VkImageBlit region {};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.srcOffsets[1] = {int32_t(SurfaceWidth(display)), int32_t(SurfaceHeight(display)), 1};
    region.dstSubresource = region.srcSubresource;
    region.dstOffsets[0] = {0, int32_t(SurfaceHeight(system)), 0};
    region.dstOffsets[1] = {int32_t(SurfaceWidth(system)), 0, 1};
    vkCmdBlitImage(cmd, DisplayFrameImage(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, system->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
        &region, VK_FILTER_LINEAR);
    TransitionSurface(cmd, system, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, false);
    m_Context.SetNextSubmitSemaphores(drawable.acquired, drawable.renderDone);
    return true;
}

bool GfxDeviceMetal::ChoosesPresentQueue() const
{
    const IVRDeviceShim* vr = GetVRDeviceInterface();
    const RenderSurfaceBase* first = m_Targets.colorCount > 0 ? m_Targets.colorSurfaces[0] : nullptr;
    return vr != nullptr && vr->GetActive() && first != nullptr && first->isBackBuffer != 0 &&
           SedgeMainDisplayPresentQueue() != VK_NULL_HANDLE;
}

void GfxDeviceMetal::SelectCommandQueue()
{
    m_SelectedQueue = ChoosesPresentQueue() ? SedgeMainDisplayPresentQueue() : SedgeMainDisplayRenderQueue();
}

void GfxDeviceMetal::EndOfFrameUpkeep(int32_t frame)
{
    m_Scratch[0]->UpdateFrame();
    m_Scratch[1]->UpdateFrame();
    if (m_ConstantBuffers != nullptr)
        m_ConstantBuffers->BeginFramePools();
    ReleaseRetiredChunks(GetRetiredScratchChunks(), false);
    if (m_Heaps != nullptr)
    {
        // Temporaries of completed frames alias; a dropped buffer heap takes the sets naming it.
        m_Heaps->MakeTemporariesAliasable(MetalCompletedFrameNumber.load() - 1);
        if (m_Heaps->Purge(false, frame))
        {
            m_DrawSets.clear();
            m_BoundDrawSet = VK_NULL_HANDLE;
        }
    }
}

void GfxDeviceMetal::SubmitFrame()
{
    const int32_t frame = MetalFrameNumber.load();
    WaitForFrameSlot(frame);
    FrameSlot& slot = m_Frames[frame % kFramesInFlight];
    ReadFrameTimestamps();
    slot.fence = VK_NULL_HANDLE;
    slot.frame = -1;
    slot.timed = slot.computeTimed = false;
    EndOfFrameUpkeep(frame);
    VkFence fence = VK_NULL_HANDLE;
    const VkCommandBuffer cmd = m_Context.GetCommandBuffer(false), compute = m_Context.GetComputeCommandBuffer();
    if (cmd != VK_NULL_HANDLE || compute != VK_NULL_HANDLE)
    {
        const bool timed = m_FrameTimingEnabled && m_Timestamps != VK_NULL_HANDLE;
        if (timed)
        {
            if (cmd != VK_NULL_HANDLE)
                vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, m_Timestamps, 2 * uint32_t(frame % kFramesInFlight) + 1);
            if (compute != VK_NULL_HANDLE)
                vkCmdWriteTimestamp(compute, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, m_Timestamps,
                    2 * uint32_t(kFramesInFlight + frame % kFramesInFlight) + 1);
        }
        if (m_Context.Submit(MetalCommandContext::kWaitNone, true, &fence))
        {
            slot.fence = fence;
            slot.frame = frame;
            slot.timed = timed && cmd != VK_NULL_HANDLE;
            slot.computeTimed = timed && compute != VK_NULL_HANDLE;
        }
    }
    else
    {
        // Nothing recorded: nothing to wait for, the frame counts as done once earlier ones are.
        if (m_Context.GetInFlightCount() == 0)
        {
            int32_t completed = MetalCompletedFrameNumber.load();
            while (frame > completed && !MetalCompletedFrameNumber.compare_exchange_weak(completed, frame)) {}
        }
    }
    if (m_Context.IsDeviceLost() && !m_DeviceLostReported)
        m_DeviceLostReported = true;
    MetalFrameNumber.fetch_add(1);
}

void GfxDeviceMetal::PresentFrame()
{
    EndCurrentRenderPass();
    const uint64_t frameStart = FrameTimingManagerMetal::Now();
    ResolveDisplayMTL();
    // The shell's present: headless, the display's picture goes to its image file.
    if (SedgeWantsPresentImageMTL() && m_DisplayColor != nullptr)
    {
        std::vector<uint8_t> pixels;
        const bool read = ReadSurfacePixels(m_DisplayColor, 0, 0, m_DisplayColor->width, m_DisplayColor->height, pixels);
        if (!SedgePresentImageMTL(read ? pixels.data() : nullptr, m_DisplayColor->width, m_DisplayColor->height))
            WarningString("Present: the display's picture could not be written");
    }
    else
        SedgePresentImageMTL(nullptr, 0, 0);
    if (m_DisplayColor != nullptr && m_DisplayColor->image != VK_NULL_HANDLE && SurfaceLayout(m_DisplayColor) != VK_IMAGE_LAYOUT_UNDEFINED)
    {
        VkCommandBuffer cmd = m_Context.GetCommandBuffer(true);
        if (cmd != VK_NULL_HANDLE)
            TransitionSurface(cmd, m_DisplayColor, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, m_DisplayColor->samples > 1);
    }
    // The drawable is only taken for a frame that drew into the display.
    const bool toWindow = SedgeHasDisplayWindowMTL() && m_DisplayDrawn && PreparePresentMTL();
    m_DisplayDrawn = false;
    const double presentCalled = GetTimeSinceStartup();
    SubmitFrame();
    if (toWindow)
        PresentMTL();
    NotifyShellOfPresent(presentCalled);
    SedgeEndFrameRendering();
    if (m_FrameTimingEnabled)
        m_FrameTiming.RecordPresent(frameStart, FrameTimingManagerMetal::Now());
}

void GfxDeviceMetal::NotifyShellOfPresent(double presentCalled)
{
    ++m_PresentedFrames;
    const double previous = m_LastPresentCall;
    m_LastPresentCall = presentCalled;
    const SedgePresentCallback callback = GetPresentCallbackMTL();
    if (callback == nullptr)
        return;
    const GfxDeviceStats& stats = GetFrameStats();
    const double baseline = IsFrameTimeBaselineSet() ? GetFrameTimeBaseline() : -1.0;
    const double frameStart = std::max(previous, baseline);
    SedgeFrameStats frameStats;
    frameStats.cpuTimePresentCalled = SedgeFrameStatsTicks(presentCalled);
    frameStats.cpuFrameTime = frameStart >= 0.0 ? SedgeFrameStatsTicks(presentCalled - frameStart) : 0;
    frameStats.cpuTimeFrameComplete = SedgeFrameStatsTicks(m_LastPresentComplete);
    frameStats.cpuRenderThreadTime = SedgeFrameStatsTicks(stats.renderThreadTime);
    frameStats.cpuBatchTime = SedgeFrameStatsTicks(stats.batchTime);
    frameStats.triangles = uint64_t(std::max<int64_t>(stats.primitives, 0));
    frameStats.vertices = uint64_t(std::max<int64_t>(stats.vertices, 0));
    frameStats.drawCalls = stats.drawCalls;
    frameStats.presentedFrames = m_PresentedFrames;
    frameStats.batches = stats.batchedObjects;
    frameStats.renderTargetSwitches = stats.stateChanges;
    // The shell decides what else its displays do (a surface rebuilt at a requested size).
    callback(frameStats);
    m_LastPresentComplete = GetTimeSinceStartup();
}

void GfxDeviceMetal::SubmitFrameWithoutPresent()
{
    // The frame ends with the back buffer current again; nothing is taken from the
    // window or shown in it, and the next frame starts the shell's frame afresh.
    EndCurrentRenderPass();
    BindBackBufferTargets();
    SubmitFrame();
    EndOfFrameUpkeep(MetalFrameNumber.load());
}

bool GfxDeviceMetal::SubmitCommandBuffersAndWait(MetalCommandContext::WaitMode mode)
{
    EndCurrentRenderPass();
    return m_Context.Submit(mode, false);
}

void GfxDeviceMetal::FinishRendering() { SubmitCommandBuffersAndWait(MetalCommandContext::kWaitNone); }

void GfxDeviceMetal::WaitForGPU()
{
    // Everything recorded goes out and completes, the open pass's draws too: the
    // pass ends (the targets stay, the next draw loads them again).
    SubmitCommandBuffersAndWait(MetalCommandContext::kWaitCompleted);
    if (!m_Context.IsDeviceLost())
    {
        // Work may have gone to both queues (an XR device's views to the present queue).
        vkQueueWaitIdle(SedgeMainDisplayRenderQueue());
        if (m_Context.GetQueue() != SedgeMainDisplayRenderQueue())
            vkQueueWaitIdle(m_Context.GetQueue());
    }
    NoteCompletedFrames();
}

uint32_t GfxDeviceMetal::InsertCPUFence()
{
    EndCurrentRenderPass();
    if (m_Context.GetCommandBuffer(false) != VK_NULL_HANDLE)
        m_Context.Submit(MetalCommandContext::kWaitNone, false);
    return uint32_t(m_Context.GetSubmittedSerial());
}

bool GfxDeviceMetal::HasCPUFencePassed(uint32_t fence)
{
    NoteCompletedFrames();
    return m_Context.IsDeviceLost() || uint32_t(m_Context.GetCompletedSerial()) >= fence;
}

void GfxDeviceMetal::WaitOnCPUFence(uint32_t fence)
{
    if (!HasCPUFencePassed(fence))
        m_Context.WaitForSerial(fence);
    NoteCompletedFrames();
}

void GfxDeviceMetal::SetFrameFence(GfxFrameFence& fence)
{
    // The frame being recorded while an earlier one is still on the GPU; else the next one.
    NoteCompletedFrames();
    const uint32_t frame = uint32_t(MetalFrameNumber.load());
    const uint32_t completed = uint32_t(MetalCompletedFrameNumber.load());
    fence.frame = completed < frame ? frame : completed + 1;
}

bool GfxDeviceMetal::HasFrameFencePassed(uint32_t frame)
{
    NoteCompletedFrames();
    return m_Context.IsDeviceLost() || uint32_t(MetalCompletedFrameNumber.load()) >= frame;
}

void GfxDeviceMetal::WaitOnFrameFence(const GfxFrameFence& fence)
{
    if (HasFrameFencePassed(fence.frame))
        return;
    // Only a submitted frame can be waited for: its slot still holds its fence.
    const FrameSlot& slot = m_Frames[fence.frame % kFramesInFlight];
    if (slot.fence != VK_NULL_HANDLE && slot.frame >= int32_t(fence.frame))
        m_Context.WaitForSubmission(slot.fence);
    NoteCompletedFrames();
}
