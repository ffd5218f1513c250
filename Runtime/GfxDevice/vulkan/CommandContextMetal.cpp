/*
 * Records GPU work into a frame command buffer and, on demand, a compute command buffer, submits
 * both together and recycles them once their fence has passed. The encoder calls close what is
 * open, fetch or begin a buffer, place a barrier if the heap flag is set and push the debug
 * labels. Submit ends the encoders and buffers and moves them, with their handlers, into the
 * in-flight list; RetireCompleted takes them off in order, advances the completed serial and runs
 * the handlers. Init must come first, since command buffers are allocated from its pool.
 */
#include "Runtime/GfxDevice/vulkan/CommandContextMetal.h"

#include <algorithm>
#include <utility>

#include "Runtime/Logging/LogAssert.h"

namespace
{
// The stages an encoder's commands run in, which its fences wait for and signal after.
VkPipelineStageFlags EncoderStages(MetalEncoderKind kind)
{
    switch (kind)
    {
        case kMetalEncoderRender: return VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT;
        case kMetalEncoderBlit: return VK_PIPELINE_STAGE_TRANSFER_BIT;
        case kMetalEncoderCompute: return VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
        default: return VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    }
}

// The writes of the earlier stages done and visible to the later ones' reads and writes.
void MemoryBarrier(VkCommandBuffer cmd, VkPipelineStageFlags after, VkPipelineStageFlags before)
{
    // One global memory barrier covers buffers and images alike without naming them, which suits
    // memory whose resources may overlap. It changes no image layout; that takes an image barrier.
    VkMemoryBarrier barrier = MakeVk<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    vkCmdPipelineBarrier(cmd, after, before, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

const char* EncoderName(MetalEncoderKind kind)
{
    switch (kind)
    {
        case kMetalEncoderRender: return "render";
        case kMetalEncoderBlit: return "blit";
        case kMetalEncoderCompute: return "compute";
        default: return "no";
    }
}
}

bool MetalCommandContext::Init(VkQueue queue)
{
    m_Queue = queue;
    VkCommandPoolCreateInfo info = MakeVk<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    // Lets TakeCommandBuffer reset a recycled buffer on its own; without the flag, buffers of a
    // pool can only be reset all together.
    info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    // The queue given to Init and any later one from the queue source must belong to this family,
    // because a pool's buffers may be submitted only to queues of the family it was made for.
    info.queueFamilyIndex = GetMetalGlobals().queueFamily;
    return vkCreateCommandPool(GetMetalGlobals().device, &info, nullptr, &m_Pool) == VK_SUCCESS;
}

void MetalCommandContext::Shutdown()
{
    const VkDevice device = GetMetalGlobals().device;
    if (device == VK_NULL_HANDLE)
        return;
    vkDeviceWaitIdle(device);
    // Work still being recorded is abandoned: its buffers are ended and put on the free list
    // without being submitted, while its handlers still run below so that their owners are told.
    if (m_ComputeCommandBuffer != VK_NULL_HANDLE)
    {
        vkEndCommandBuffer(m_ComputeCommandBuffer);
        m_FreeCommandBuffers.push_back(m_ComputeCommandBuffer);
        m_ComputeCommandBuffer = VK_NULL_HANDLE;
        m_ComputeBufferEncoderOpen = false;
    }
    if (m_Current != VK_NULL_HANDLE)
    {
        if (m_OpenEncoder == kMetalEncoderRender)
            vkCmdEndRendering(m_Current);
        m_OpenEncoder = kMetalEncoderNone;
        vkEndCommandBuffer(m_Current);
        m_FreeCommandBuffers.push_back(m_Current);
        m_Current = VK_NULL_HANDLE;
    }
    // The GPU is idle: every handler's work is done (or will never run).
    for (const Submission& s : m_InFlight)
    {
        RunCompletedHandlers(s.completedHandlers);
        Recycle(s);
    }
    m_InFlight.clear();
    RunCompletedHandlers(m_CompletedHandlers);
    m_CompletedHandlers.clear();
    for (VkFence fence : m_FreeFences)
        vkDestroyFence(device, fence, nullptr);
    m_FreeFences.clear();
    if (m_Pool != VK_NULL_HANDLE)
        vkDestroyCommandPool(device, m_Pool, nullptr);
    m_Pool = VK_NULL_HANDLE;
    m_FreeCommandBuffers.clear();
}

void MetalCommandContext::ChangeCommandQueue(VkQueue queue)
{
    // With nothing recorded the switch is immediate. Inside a render pass only the request is
    // noted and m_Queue keeps the old queue; once the pass has ended and been submitted, the next
    // UpdateCommandQueue still finds the queues different and comes back here with nothing
    // recorded.
    if (m_Current != VK_NULL_HANDLE || m_ComputeCommandBuffer != VK_NULL_HANDLE)
    {
        // What was recorded goes to the queue it was recorded for.
        if (m_OpenEncoder == kMetalEncoderRender)
        {
            m_SubmitAfterEncoder = true;
            return;
        }
        Submit(kWaitNone, false);
    }
    m_Queue = queue;
}

VkCommandBuffer MetalCommandContext::GetCommandBuffer(bool create)
{
    // Runs even when create is false, so a caller that merely asks can cause a submission to the
    // old queue and then get null.
    UpdateCommandQueue();
    if (m_Current != VK_NULL_HANDLE || !create || m_DeviceLost)
        return m_Current;
    return CreateCommandBuffer();
}

VkCommandBuffer MetalCommandContext::TakeCommandBuffer()
{
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    // The buffer freed last is taken first. A buffer enters this list when its submission is
    // retired or when it never ran, which is what allows the reset.
    if (!m_FreeCommandBuffers.empty())
    {
        cmd = m_FreeCommandBuffers.back();
        m_FreeCommandBuffers.pop_back();
        vkResetCommandBuffer(cmd, 0);
    }
    else
    {
        VkCommandBufferAllocateInfo info = MakeVk<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
        info.commandPool = m_Pool;
        info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        info.commandBufferCount = 1;
        if (vkAllocateCommandBuffers(GetMetalGlobals().device, &info, &cmd) != VK_SUCCESS)
            return VK_NULL_HANDLE;
    }
    VkCommandBufferBeginInfo begin = MakeVk<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &begin);
    return cmd;
}

VkCommandBuffer MetalCommandContext::CreateCommandBuffer()
{
    m_Current = TakeCommandBuffer();
    if (m_Current != VK_NULL_HANDLE && m_CreateCallback != nullptr)
        m_CreateCallback(m_CreateUser, m_Current, false);
    return m_Current;
}

void MetalCommandContext::RunCompletedHandlers(const std::vector<Completion>& handlers)
{
    for (const Completion& completion : handlers)
        completion.handler(completion.user);
}

void MetalCommandContext::Recycle(const Submission& s)
{
    for (VkCommandBuffer cmd : {s.computeCommandBuffer, s.commandBuffer})
        if (cmd != VK_NULL_HANDLE)
            m_FreeCommandBuffers.push_back(cmd);
    m_FreeFences.push_back(s.fence);
}

VkFence MetalCommandContext::TakeFence()
{
    if (!m_FreeFences.empty())
    {
        VkFence fence = m_FreeFences.back();
        m_FreeFences.pop_back();
        vkResetFences(GetMetalGlobals().device, 1, &fence);
        return fence;
    }
    VkFenceCreateInfo info = MakeVk<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    VkFence fence = VK_NULL_HANDLE;
    vkCreateFence(GetMetalGlobals().device, &info, nullptr, &fence);
    return fence;
}

void MetalCommandContext::NoteResult(VkResult result)
{
    // Only the first loss is logged. The flag stays set, and from then on Submit,
    // WaitForSubmission and RetireCompleted no longer ask the driver.
    if (result == VK_ERROR_DEVICE_LOST && !m_DeviceLost)
    {
        m_DeviceLost = true;
        ErrorString("Vulkan device lost: the frame's command buffer did not complete");
    }
}

bool MetalCommandContext::Submit(WaitMode mode, bool endsFrame, VkFence* outFence)
{
    if (outFence != nullptr)
        *outFence = VK_NULL_HANDLE;
    if (m_OpenEncoder == kMetalEncoderRender)
    {
        // The pass's own end: the device is told, the commit happens here.
        m_SubmitAfterEncoder = false;
        // The request flag has to be cleared before this call; otherwise EndRenderPass would see
        // it and call Submit again from inside this one.
        EndRenderPass();
    }
    else if (m_OpenEncoder != kMetalEncoderNone)
        EndEncoder(m_OpenEncoder);
    // Encoders have to end while the heap flag and the fence pairs are still theirs, because
    // ending one may write its stages into its pair. The resets therefore follow.
    EndComputeBufferEncoder();
    m_SubmitAfterEncoder = false;
    m_HeapFlag = false;
    m_MainFences = MetalFencePair();
    m_ComputeFences = MetalFencePair();
    // With nothing recorded, handlers and semaphores already set stay for the next submission,
    // outFence stays null, and kWaitCompleted does not wait for earlier work.
    if (m_Current == VK_NULL_HANDLE && m_ComputeCommandBuffer == VK_NULL_HANDLE)
        return !m_DeviceLost;
    VkCommandBuffer cmds[2];
    // Compute goes in first: with both buffers present cmds is {compute, frame} and the count is
    // 2; one alone sits at index 0. The barrier closing the compute buffer also reaches the frame
    // buffer's commands, since Vulkan orders both by submission on the same queue.
    uint32_t cmdCount = 0;
    Submission submission;
    if (m_ComputeCommandBuffer != VK_NULL_HANDLE)
    {
        // Its work runs first; everything after it sees what it wrote.
        MemoryBarrier(m_ComputeCommandBuffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
        NoteResult(vkEndCommandBuffer(m_ComputeCommandBuffer));
        submission.computeCommandBuffer = cmds[cmdCount++] = m_ComputeCommandBuffer;
        m_ComputeCommandBuffer = VK_NULL_HANDLE;
    }
    if (m_Current != VK_NULL_HANDLE)
    {
        NoteResult(vkEndCommandBuffer(m_Current));
        submission.commandBuffer = cmds[cmdCount++] = m_Current;
        m_Current = VK_NULL_HANDLE;
    }
    submission.completedHandlers.swap(m_CompletedHandlers);
    submission.fence = TakeFence();
    submission.frame = MetalFrameNumber.load();
    // The counter itself moves after a successful submit, so a failed one passes its number on:
    // from 7, a failed 8 is followed by another 8. Code that records work can therefore tag it
    // with GetSubmittedSerial() + 1.
    submission.serial = m_SubmittedSerial + 1;
    submission.endsFrame = endsFrame;
    VkSubmitInfo info = MakeVk<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    info.commandBufferCount = cmdCount;
    info.pCommandBuffers = cmds;
    const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    const VkSemaphore wait = m_WaitSemaphore, signal = m_SignalSemaphore;
    m_WaitSemaphore = m_SignalSemaphore = VK_NULL_HANDLE;
    if (wait != VK_NULL_HANDLE)
    {
        info.waitSemaphoreCount = 1;
        info.pWaitSemaphores = &wait;
        info.pWaitDstStageMask = &waitStage;
    }
    if (signal != VK_NULL_HANDLE)
    {
        info.signalSemaphoreCount = 1;
        info.pSignalSemaphores = &signal;
    }
    const VkResult result = m_DeviceLost ? VK_ERROR_DEVICE_LOST : vkQueueSubmit(m_Queue, 1, &info, submission.fence);
    NoteResult(result);
    if (result != VK_SUCCESS)
    {
        // Nothing runs: the buffers and the fence go back unused, the handlers' wait is over.
        RunCompletedHandlers(submission.completedHandlers);
        Recycle(submission);
        return false;
    }
    m_InFlight.push_back(std::move(submission));
    m_SubmittedSerial = submission.serial;
    if (outFence != nullptr)
        *outFence = submission.fence;
    // kWaitNone and kWaitScheduled both return once the queue has accepted the work. Retiring puts
    // the fence back on the free list, so a fence handed out through outFence stands for this
    // submission only until it is retired.
    if (mode == kWaitCompleted)
    {
        if (!WaitForSubmission(submission.fence))
            return false;
        RetireCompleted();
    }
    return true;
}

bool MetalCommandContext::WaitForSubmission(VkFence fence)
{
    if (fence == VK_NULL_HANDLE)
        return true;
    if (m_DeviceLost)
        return false;
    const VkResult result = vkWaitForFences(GetMetalGlobals().device, 1, &fence, VK_TRUE, UINT64_MAX);
    NoteResult(result);
    return result == VK_SUCCESS;
}

bool MetalCommandContext::WaitForSerial(uint64_t serial)
{
    // Retiring first means a serial already done has left the list and needs no wait. With 3
    // completed and 5 submitted, asking for 4 blocks on its fence; asking for 6 finds no entry and
    // returns false without blocking.
    RetireCompleted();
    for (const Submission& s : m_InFlight)
        if (s.serial == serial)
        {
            if (!WaitForSubmission(s.fence))
                return false;
            break;
        }
    RetireCompleted();
    return m_CompletedSerial >= serial;
}

void MetalCommandContext::RetireCompleted()
{
    const VkDevice device = GetMetalGlobals().device;
    size_t done = 0;
    // Submissions complete in queue order: stop at the first still running.
    while (done < m_InFlight.size())
    {
        // After a device loss the fences are no longer asked and each remaining submission counts
        // as finished, so the list empties and the handlers still run.
        const VkResult status = m_DeviceLost ? VK_ERROR_DEVICE_LOST : vkGetFenceStatus(device, m_InFlight[done].fence);
        if (status == VK_NOT_READY)
            break;
        NoteResult(status);
        const Submission& s = m_InFlight[done];
        if (s.endsFrame)
        {
            int32_t completed = MetalCompletedFrameNumber.load();
            // Raises the shared number and never lowers it: a failed exchange reloads completed,
            // and the loop ends once that is at least s.frame. With 12 stored, frame 11 changes
            // nothing and 13 replaces it.
            while (s.frame > completed && !MetalCompletedFrameNumber.compare_exchange_weak(completed, s.frame)) {}
        }
        m_CompletedSerial = std::max(m_CompletedSerial, s.serial);
        Recycle(s);
        ++done;
    }
    // Handled once the list is consistent again, in completion order.
    std::vector<Completion> completed;
    // Handlers are copied out before the erase destroys them, and run last because one that calls
    // back into this context may change m_InFlight.
    for (size_t i = 0; i < done; ++i)
        completed.insert(completed.end(), m_InFlight[i].completedHandlers.begin(), m_InFlight[i].completedHandlers.end());
    m_InFlight.erase(m_InFlight.begin(), m_InFlight.begin() + done);
    RunCompletedHandlers(completed);
}


void MetalCommandContext::SubmitWhenEncoderEnds()
{
    if (m_OpenEncoder == kMetalEncoderRender)
        m_SubmitAfterEncoder = true;
    else
        Submit(kWaitNone, false);
}

void MetalCommandContext::Trace(MetalEncoderKind kind, bool opened)
{
    if (m_Trace != nullptr)
        m_Trace->push_back(EncoderEvent {kind, opened, uint32_t(m_DebugGroups.size())});
}

void MetalCommandContext::PushGroupsOnEncoder(VkCommandBuffer cmd)
{
    if (vkCmdBeginDebugUtilsLabelEXT == nullptr)
        return;
    // Oldest first, so the labels nest as they were pushed. The encoder then holds one open label
    // per group, which PopGroupsOnEncoder relies on when it ends as many as the stack holds.
    for (const std::string& name : m_DebugGroups)
    {
        VkDebugUtilsLabelEXT label = MakeVk<VkDebugUtilsLabelEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT);
        label.pLabelName = name.c_str();
        vkCmdBeginDebugUtilsLabelEXT(cmd, &label);
    }
}

void MetalCommandContext::PopGroupsOnEncoder(VkCommandBuffer cmd)
{
    if (vkCmdEndDebugUtilsLabelEXT == nullptr)
        return;
    for (size_t i = 0; i < m_DebugGroups.size(); ++i)
        vkCmdEndDebugUtilsLabelEXT(cmd);
}

VkCommandBuffer MetalCommandContext::StartEncoder(MetalEncoderKind kind)
{
    if (m_OpenEncoder == kMetalEncoderRender)
    {
        // A pass is ended by the device; transfers and dispatches are not recorded inside one.
        ErrorString(std::string("Vulkan device: a ") + EncoderName(kind) + " encoder asked for inside a render pass");
        return VK_NULL_HANDLE;
    }
    if (m_OpenEncoder != kMetalEncoderNone)
        EndEncoder(m_OpenEncoder);
    return GetCommandBuffer(true);
}

void MetalCommandContext::WaitForMainFence(MetalEncoderKind kind)
{
    if (!m_HeapFlag)
        return;
    // The fence the last encoder updated becomes previous and a new one takes its place. After a
    // first blit encoder current is {1, transfer}; a render encoder then gets previous {1,
    // transfer}, current {2, none} and a barrier from transfer to all graphics stages. The first
    // encoder finds zero stages and records no barrier.
    RotateFence(m_MainFences);
    WaitForFence(kind, m_MainFences.previous);
}

void MetalCommandContext::NoteOpened(MetalEncoderKind kind, VkCommandBuffer cmd)
{
    m_OpenEncoder = kind;
    PushGroupsOnEncoder(cmd);
    Trace(kind, true);
}

VkCommandBuffer MetalCommandContext::BeginRenderEncoder(const VkRenderingInfo& info)
{
    VkCommandBuffer cmd = StartEncoder(kMetalEncoderRender);
    if (cmd == VK_NULL_HANDLE)
        return VK_NULL_HANDLE;
    // The barrier goes before vkCmdBeginRendering, as Vulkan restricts barriers inside a
    // dynamic-rendering pass.
    WaitForMainFence(kMetalEncoderRender);
    vkCmdBeginRendering(cmd, &info);
    NoteOpened(kMetalEncoderRender, cmd);
    return cmd;
}

void MetalCommandContext::EndRenderPass()
{
    if (m_OpenEncoder != kMetalEncoderRender)
        return;
    VkCommandBuffer cmd = m_Current;
    if (cmd != VK_NULL_HANDLE)
    {
        PopGroupsOnEncoder(cmd);
        vkCmdEndRendering(cmd);
        if (m_HeapFlag)
            UpdateFence(kMetalEncoderRender, m_MainFences.current);
    }
    // Set before the callback and the Submit below, so both find no open pass and Submit does not
    // end it a second time.
    m_OpenEncoder = kMetalEncoderNone;
    Trace(kMetalEncoderRender, false);
    if (m_PassEndCallback != nullptr)
        m_PassEndCallback(m_PassEndUser);
    if (m_SubmitAfterEncoder)
    {
        m_SubmitAfterEncoder = false;
        Submit(kWaitNone, false);
    }
}

VkCommandBuffer MetalCommandContext::OpenEncoder(MetalEncoderKind kind)
{
    if (m_OpenEncoder == kind)
        return m_Current;
    VkCommandBuffer cmd = StartEncoder(kind);
    if (cmd == VK_NULL_HANDLE)
        return VK_NULL_HANDLE;
    if (kind == kMetalEncoderCompute)
        return OpenComputeEncoder(cmd);
    WaitForMainFence(kind);
    NoteOpened(kind, cmd);
    return cmd;
}

void MetalCommandContext::EndEncoder(MetalEncoderKind kind)
{
    if (m_OpenEncoder != kind || kind == kMetalEncoderRender || kind == kMetalEncoderNone)
        return;
    if (m_Current != VK_NULL_HANDLE)
    {
        if (m_HeapFlag)
            UpdateFence(kind, m_MainFences.current);
        PopGroupsOnEncoder(m_Current);
    }
    m_OpenEncoder = kMetalEncoderNone;
    Trace(kind, false);
}

VkCommandBuffer MetalCommandContext::GetBlitEncoder() { return OpenEncoder(kMetalEncoderBlit); }

void MetalCommandContext::EndBlitEncoder() { EndEncoder(kMetalEncoderBlit); }

VkCommandBuffer MetalCommandContext::OpenComputeEncoderOnFrameBuffer()
{
    // Dispatches keep their place among the frame's work, not ahead of it.
    EndComputeBufferEncoder();
    return OpenEncoder(kMetalEncoderCompute);
}

VkCommandBuffer MetalCommandContext::GetComputeEncoder()
{
    // The frame's own compute encoder is preferred, then the one open on the compute buffer.
    // StartEncoder is not involved, so a render pass open on the frame buffer is left as it is.
    if (m_OpenEncoder == kMetalEncoderCompute)
        return m_Current;
    if (m_ComputeBufferEncoderOpen)
        return m_ComputeCommandBuffer;
    if (m_DeviceLost)
        return VK_NULL_HANDLE;
    if (m_ComputeCommandBuffer == VK_NULL_HANDLE)
    {
        if ((m_ComputeCommandBuffer = TakeCommandBuffer()) == VK_NULL_HANDLE)
            return VK_NULL_HANDLE;
        if (m_CreateCallback != nullptr)
            m_CreateCallback(m_CreateUser, m_ComputeCommandBuffer, true);
    }
    return OpenComputeEncoder(m_ComputeCommandBuffer);
}

VkCommandBuffer MetalCommandContext::OpenComputeEncoder(VkCommandBuffer cmd)
{
    // The encoder waits for the fence of the pair its command buffer's work signals.
    if (cmd == m_ComputeCommandBuffer)
    {
        if (m_HeapFlag)
        {
            // WaitForFence records into m_Current, so the barrier for this other buffer is
            // recorded directly. A separate pair keeps the ordering of the two buffers apart.
            RotateFence(m_ComputeFences);
            if (m_ComputeFences.previous.stages != 0)
                MemoryBarrier(cmd, m_ComputeFences.previous.stages, EncoderStages(kMetalEncoderCompute));
        }
        // Tracked apart from m_OpenEncoder, because this encoder can be open while another is open
        // on the frame buffer.
        m_ComputeBufferEncoderOpen = true;
        PushGroupsOnEncoder(cmd);
        Trace(kMetalEncoderCompute, true);
        return cmd;
    }
    WaitForMainFence(kMetalEncoderCompute);
    NoteOpened(kMetalEncoderCompute, cmd);
    return cmd;
}

void MetalCommandContext::EndComputeBufferEncoder()
{
    if (!m_ComputeBufferEncoderOpen)
        return;
    if (m_HeapFlag)
        UpdateFence(kMetalEncoderCompute, m_ComputeFences.current);
    PopGroupsOnEncoder(m_ComputeCommandBuffer);
    m_ComputeBufferEncoderOpen = false;
    Trace(kMetalEncoderCompute, false);
}

void MetalCommandContext::EndComputeEncoder()
{
    if (m_ComputeBufferEncoderOpen)
        EndComputeBufferEncoder();
    else
        EndEncoder(kMetalEncoderCompute);
}

void MetalCommandContext::PushDebugGroup(const char* name)
{
    m_DebugGroups.push_back(name != nullptr ? name : "");
    // Both command buffers may have an open encoder, and each gets the label, so that the labels
    // open on it keep matching the stack.
    if (m_ComputeBufferEncoderOpen && vkCmdBeginDebugUtilsLabelEXT != nullptr)
    {
        VkDebugUtilsLabelEXT label = MakeVk<VkDebugUtilsLabelEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT);
        label.pLabelName = m_DebugGroups.back().c_str();
        vkCmdBeginDebugUtilsLabelEXT(m_ComputeCommandBuffer, &label);
    }
    if (m_OpenEncoder == kMetalEncoderNone || m_Current == VK_NULL_HANDLE || vkCmdBeginDebugUtilsLabelEXT == nullptr)
        return;
    VkDebugUtilsLabelEXT label = MakeVk<VkDebugUtilsLabelEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT);
    label.pLabelName = m_DebugGroups.back().c_str();
    vkCmdBeginDebugUtilsLabelEXT(m_Current, &label);
}

void MetalCommandContext::PopDebugGroup()
{
    // An unmatched pop is ignored; otherwise a label end could be recorded that has no begin
    // before it.
    if (m_DebugGroups.empty())
        return;
    m_DebugGroups.pop_back();
    if (m_ComputeBufferEncoderOpen && vkCmdEndDebugUtilsLabelEXT != nullptr)
        vkCmdEndDebugUtilsLabelEXT(m_ComputeCommandBuffer);
    if (m_OpenEncoder != kMetalEncoderNone && m_Current != VK_NULL_HANDLE && vkCmdEndDebugUtilsLabelEXT != nullptr)
        vkCmdEndDebugUtilsLabelEXT(m_Current);
}

void MetalCommandContext::RotateFence(MetalFencePair& pair)
{
    pair.previous = pair.current;
    pair.current = MetalFence {m_NextFenceId++, 0};
}

void MetalCommandContext::WaitForFence(MetalEncoderKind encoder, const MetalFence& fence)
{
    if (fence.stages == 0 || m_Current == VK_NULL_HANDLE)
        return;
    // Heap memory may alias: the writes of the encoder before are done and visible
    // before this one touches any of it.
    MemoryBarrier(m_Current, fence.stages, EncoderStages(encoder));
}

void MetalCommandContext::UpdateFence(MetalEncoderKind encoder, MetalFence& fence)
{
    // Id 0 marks a pair that was never rotated, which has nothing to update. Stages are added to
    // those already noted, not replaced.
    if (fence.id != 0)
        fence.stages |= EncoderStages(encoder);
}
