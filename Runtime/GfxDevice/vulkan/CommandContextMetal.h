#pragma once
// The command queue, the frame's command buffer and its encoders. An encoder is a
// section of the command buffer: a render encoder a dynamic-rendering pass, a blit
// encoder a run of transfer commands, a compute encoder a run of dispatches. One is
// open at a time; each carries the open debug groups as labels, and between encoders
// that touch heap memory (which may alias) a fence pair orders them.
// A second command buffer, sent ahead of the frame's, takes compute work asked for
// while the frame's encoders are busy with other work.
#include <string>
#include <vector>

#include "Runtime/GfxDevice/vulkan/MetalGlobals.h"

enum MetalEncoderKind : uint8_t
{
    kMetalEncoderNone = 0,
    kMetalEncoderRender,
    kMetalEncoderBlit,
    kMetalEncoderCompute,
};

// A fence between encoders of one queue: the stages the encoder that updated it
// wrote in, which the next encoder's work waits for (a memory barrier). Zero stages:
// never updated, nothing to wait for.
struct MetalFence
{
    uint64_t id = 0;
    VkPipelineStageFlags stages = 0;
};
struct MetalFencePair
{
    MetalFence current;
    MetalFence previous;
};

class MetalCommandContext
{
public:
    enum WaitMode { kWaitNone = 0, kWaitScheduled = 1, kWaitCompleted = 2 };
    typedef void (*CompletedHandler)(void* user);
    struct Completion
    {
        CompletedHandler handler;
        void* user;
    };
    struct Submission
    {
        std::vector<Completion> completedHandlers;
        VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
        VkCommandBuffer computeCommandBuffer = VK_NULL_HANDLE;
        VkFence fence = VK_NULL_HANDLE;
        int32_t frame = 0;
        uint64_t serial = 0;
        bool endsFrame = false;
    };
    // What the encoder trace records (tests and tools): an encoder opened or ended,
    // with the debug groups open at that moment.
    struct EncoderEvent
    {
        MetalEncoderKind kind = kMetalEncoderNone;
        bool opened = false;
        uint32_t groups = 0;
        bool operator==(const EncoderEvent& o) const { return kind == o.kind && opened == o.opened && groups == o.groups; }
    };

    bool Init(VkQueue queue);
    void Shutdown();
    // Called with each command buffer the context begins, frame or compute (the device's frame timing).
    void SetCreateCallback(void (*callback)(void* user, VkCommandBuffer cmd, bool compute), void* user)
    {
        m_CreateCallback = callback;
        m_CreateUser = user;
    }
    // Called after every render encoder ended (the device forgets what it bound in the pass).
    void SetRenderPassEndCallback(void (*callback)(void* user), void* user)
    {
        m_PassEndCallback = callback;
        m_PassEndUser = user;
    }
    // Where the queue of the next command buffer is read (the device's choice; null: the
    // queue Init was given). Read on every request, so it is a plain value.
    void SetQueueSource(const VkQueue* source) { m_QueueSource = source; }
    // Takes the source's queue as the one in use. The work recorded for the old one is
    // submitted to it first: at once, or when the open render encoder ends (the old queue
    // stays in use until then).
    void UpdateCommandQueue()
    {
        const VkQueue queue = m_QueueSource != nullptr ? *m_QueueSource : VK_NULL_HANDLE;
        if (queue != VK_NULL_HANDLE && queue != m_Queue)
            ChangeCommandQueue(queue);
    }
    VkQueue GetQueue() const { return m_Queue; }
    // The frame command buffer (begun), made by CreateCommandBuffer when `create` and none
    // exists; the queue is brought up to date first.
    VkCommandBuffer GetCommandBuffer(bool create);
    // A new frame command buffer from the queue (a recycled one when one is free).
    VkCommandBuffer CreateCommandBuffer();
    // Ends the open encoder and the command buffer and submits it; false when the device was lost.
    bool Submit(WaitMode mode, bool endsFrame, VkFence* outFence = nullptr);
    // `handler` (user) runs once the GPU has done the work of the frame command buffer
    // being recorded (made by GetCommandBuffer(true) first), on the thread that notes
    // completions (the device's); a buffer that failed or never ran counts as done.
    void AddCompletedHandler(CompletedHandler handler, void* user) { m_CompletedHandlers.push_back(Completion {handler, user}); }
    // Submits at once when no render encoder is open, else as soon as it ends.
    void SubmitWhenEncoderEnds();
    bool IsSubmitAfterEncoderPending() const { return m_SubmitAfterEncoder; }

    // Encoders. A render encoder is ended only by EndRenderPass (the device ends its pass),
    // so a blit or compute encoder asked for while one is open is refused with an error;
    // an open blit or compute encoder is ended before another encoder opens.
    VkCommandBuffer BeginRenderEncoder(const VkRenderingInfo& info);
    void EndRenderPass();
    VkCommandBuffer GetBlitEncoder();
    void EndBlitEncoder();
    // The open compute encoder on the frame command buffer, else one opened there
    // (dispatches, in recording order; an encoder open on the compute command buffer ends).
    VkCommandBuffer OpenComputeEncoderOnFrameBuffer();
    // The open compute encoder, else one on the compute command buffer: work that runs
    // before the frame command buffer's, asked for at any time (an open pass stays open).
    VkCommandBuffer GetComputeEncoder();
    void EndComputeEncoder();
    bool IsComputeBufferEncoderOpen() const { return m_ComputeBufferEncoderOpen; }
    VkCommandBuffer GetComputeCommandBuffer() const { return m_ComputeCommandBuffer; }
    MetalEncoderKind GetOpenEncoder() const { return m_OpenEncoder; }
    bool IsRenderEncoderOpen() const { return m_OpenEncoder == kMetalEncoderRender; }

    // Debug groups: a stack of names; the open encoder and every encoder that opens later
    // get a label for each, oldest first, and end them all when they end.
    void PushDebugGroup(const char* name);
    void PopDebugGroup();
    size_t GetDebugGroupDepth() const { return m_DebugGroups.size(); }

    // The work of the current command buffer touches heap memory: its encoders are ordered
    // by the main fence pair from now until it is submitted.
    void SetHeapFlag() { m_HeapFlag = true; }
    bool HasHeapFlag() const { return m_HeapFlag; }
    void RotateFence(MetalFencePair& pair);
    // Makes the encoder's commands wait for what the fence's encoder wrote.
    void WaitForFence(MetalEncoderKind encoder, const MetalFence& fence);
    // The fence is passed once this encoder's work is done.
    void UpdateFence(MetalEncoderKind encoder, MetalFence& fence);
    const MetalFencePair& GetMainFences() const { return m_MainFences; }
    const MetalFencePair& GetComputeFences() const { return m_ComputeFences; }

    // Notes completed submissions and recycles their command buffers and fences.
    void RetireCompleted();
    // Blocks on the fence of a submission (never spins); false when the device was lost.
    bool WaitForSubmission(VkFence fence);
    bool IsDeviceLost() const { return m_DeviceLost; }
    // Takes the next result as the device's loss (as a driver reset would give it).
    void InjectDeviceLost() { NoteResult(VK_ERROR_DEVICE_LOST); }
    size_t GetInFlightCount() const { return m_InFlight.size(); }
    // Every submission gets the next serial; a serial is complete once its fence passed.
    uint64_t GetSubmittedSerial() const { return m_SubmittedSerial; }
    uint64_t GetCompletedSerial() const { return m_CompletedSerial; }
    // The next submission waits on `wait` (at the transfer stage) and signals `signal`.
    void SetNextSubmitSemaphores(VkSemaphore wait, VkSemaphore signal)
    {
        m_WaitSemaphore = wait;
        m_SignalSemaphore = signal;
    }
    // Blocks until the submission of that serial completed; false when the device was lost.
    bool WaitForSerial(uint64_t serial);
    // Encoders opened and ended from now on are appended to `trace` (null: no trace).
    void SetEncoderTrace(std::vector<EncoderEvent>* trace) { m_Trace = trace; }

private:
    void ChangeCommandQueue(VkQueue queue);
    VkFence TakeFence();
    // A begun command buffer from the free ones or the pool (null on failure).
    VkCommandBuffer TakeCommandBuffer();
    void Recycle(const Submission& s);
    static void RunCompletedHandlers(const std::vector<Completion>& handlers);
    void EndComputeBufferEncoder();
    void NoteResult(VkResult result);
    // Opens a blit or compute encoder on the frame command buffer (ending another one first).
    VkCommandBuffer OpenEncoder(MetalEncoderKind kind);
    // The frame command buffer an encoder of that kind opens on (the open blit or compute
    // encoder ended); null inside a render pass.
    VkCommandBuffer StartEncoder(MetalEncoderKind kind);
    // With resources in heaps, an encoder on the frame command buffer waits for its earlier work.
    void WaitForMainFence(MetalEncoderKind kind);
    // A compute encoder on the frame or the compute command buffer.
    VkCommandBuffer OpenComputeEncoder(VkCommandBuffer cmd);
    void NoteOpened(MetalEncoderKind kind, VkCommandBuffer cmd);
    // Ends the open blit or compute encoder.
    void EndEncoder(MetalEncoderKind kind);
    void PushGroupsOnEncoder(VkCommandBuffer cmd);
    void PopGroupsOnEncoder(VkCommandBuffer cmd);
    void Trace(MetalEncoderKind kind, bool opened);

    VkQueue m_Queue = VK_NULL_HANDLE;
    const VkQueue* m_QueueSource = nullptr;
    VkCommandPool m_Pool = VK_NULL_HANDLE;
    VkCommandBuffer m_Current = VK_NULL_HANDLE;
    MetalEncoderKind m_OpenEncoder = kMetalEncoderNone;
    bool m_SubmitAfterEncoder = false;
    bool m_HeapFlag = false;
    MetalFencePair m_MainFences;
    // Sent ahead of the frame command buffer in the same submission.
    VkCommandBuffer m_ComputeCommandBuffer = VK_NULL_HANDLE;
    bool m_ComputeBufferEncoderOpen = false;
    MetalFencePair m_ComputeFences;
    uint64_t m_NextFenceId = 1;
    std::vector<std::string> m_DebugGroups;
    std::vector<EncoderEvent>* m_Trace = nullptr;
    std::vector<Submission> m_InFlight;
    // The handlers of the command buffer being recorded; they go with its submission.
    std::vector<Completion> m_CompletedHandlers;
    std::vector<VkFence> m_FreeFences;
    std::vector<VkCommandBuffer> m_FreeCommandBuffers;
    VkSemaphore m_WaitSemaphore = VK_NULL_HANDLE;
    VkSemaphore m_SignalSemaphore = VK_NULL_HANDLE;
    void (*m_CreateCallback)(void*, VkCommandBuffer, bool) = nullptr;
    void* m_CreateUser = nullptr;
    void (*m_PassEndCallback)(void*) = nullptr;
    void* m_PassEndUser = nullptr;
    uint64_t m_SubmittedSerial = 0;
    uint64_t m_CompletedSerial = 0;
    bool m_DeviceLost = false;
};
