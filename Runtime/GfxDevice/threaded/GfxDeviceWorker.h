#pragma once
// The reading side of the command stream: the render thread "SedgeGfxDeviceWorker"
// replays the client's command ring on the API device, and any thread replays
// recorded display lists. It gives the main thread its ways to wait for the render
// thread: the worker-done and present-done semaphores and the CPU fence counter.
#include <atomic>
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/ThreadedStreamBuffer.h"

class AtomicQueue;
class GpuProgram;
struct GpuProgramCreateParams;

// Every blocking wait of the client and the worker goes through here. With a
// watchdog set (tests), a wait that outlasts it is reported and ends the process,
// so a lost signal fails a test run instead of hanging it.
void SetGfxThreadWaitWatchdog(int milliseconds);
void WaitForGfxThreadSignal(Semaphore& semaphore, const char* what);
// A render thread that runs no command for this long while the main thread waits
// for it (a draw the driver never finishes) is reported and the process ends,
// instead of hanging for good. 0 (the default) waits for ever. The report says
// where the render thread is (inside a command, or waiting for one) and ends
// with every thread's stack.
void SetGfxThreadStallLimit(int milliseconds);
int GetGfxThreadStallLimit();

// Time each side of the client's ring spent blocked, kept by the ring's about-to-block
// hooks: the render thread's idle time (reset by each frame's statistics begin, taken
// off its render time at their end) and the main thread's stall time (reset by the
// client at the same point).
void RenderThreadIdleTimer(bool blocking);
void MainThreadStallTimer(bool blocking);
double GetRenderThreadIdleSeconds();
double GetMainThreadStallSeconds();
void ResetRenderThreadIdleTime();
void ResetMainThreadStallTime();

// Requests to create GPU programs on the render thread (the caller waits for each).
struct GfxCreateGpuProgramRequest
{
    int32_t type;
    dynamic_array<uint8_t> source {MemLabelId(kMemDynamicArray)};
    GpuProgramCreateParams* params;
    GpuProgram** result;
    Semaphore done;
};

class GfxCreateGpuProgramQueue
{
public:
    GfxCreateGpuProgramQueue();
    ~GfxCreateGpuProgramQueue();
    void Enqueue(GfxCreateGpuProgramRequest* request);
    void Drain(GfxDevice& device);

private:
    AtomicQueue* m_Queue;
};

class GfxDeviceWorker
{
public:
    explicit GfxDeviceWorker(ThreadedStreamBuffer* clientStream);
    virtual ~GfxDeviceWorker();

    void SetApiDevice(GfxDevice* device) { m_ApiDevice = device; }
    GfxDevice* GetApiDevice() const { return m_ApiDevice; }
    void StartThread();
    void StopThread();
    bool IsThreadRunning() const { return m_Thread != nullptr; }

    virtual void Run(ThreadedStreamBuffer& stream);
    // 0 to continue, 1 when the stream has ended.
    int RunCommand(ThreadedStreamBuffer& stream);
    virtual void ReportUnhandledCommand(uint32_t id);
    virtual int GetThreadProcessor() const { return -1; }
    virtual int GetThreadPriority() const { return 5; }

    // Replays recorded bytes on the calling thread.
    void RunDisplayList(const uint8_t* data, size_t size);

    // Main-thread waits.
    void WaitForWorker() { WaitWatchingProgress(m_WorkerDone, "the render thread"); }
    void WaitForPresent() { WaitWatchingProgress(m_PresentDone, "a present on the render thread"); }
    void WaitOnCPUFence(uint32_t fence);
    bool HasCPUFencePassed(uint32_t fence) const;
    void GetFrameStats(GfxDeviceStats& out);
    uint32_t GetPresentedFrame() const { return m_PresentedFrame.load(std::memory_order_acquire); }
    uint32_t GetLastCommand() const { return m_LastCommand; }
    bool HasStopped() const { return m_Stopped.load(); }
    GfxCreateGpuProgramQueue& GetProgramQueue() { return m_ProgramQueue; }

    static GfxDeviceWorker* GetCurrent();

private:
    static void* ThreadMain(void* self);
    // A wait for the render thread under the stall limit (see SetGfxThreadStallLimit).
    void WaitWatchingProgress(Semaphore& semaphore, const char* what);
    const uint8_t* ReadData(ThreadedStreamBuffer& stream, uint32_t length, bool byPointer);
    void ReleaseData(ThreadedStreamBuffer& stream);
    template<bool kReleaseAsRead>
    void RunLoop(ThreadedStreamBuffer& stream);
    int RunCommandWithId(uint32_t id, ThreadedStreamBuffer& stream);
    bool ExecuteFrequent(uint32_t id, ThreadedStreamBuffer& stream);
    void Execute(uint32_t id, ThreadedStreamBuffer& stream);
    // Textures beyond 2D, compute, windows, plug-in events, passes; false for an id it does not know.
    bool ExecuteResourceCommand(uint32_t id, ThreadedStreamBuffer& stream);
    // Batching, batched draws, constant uploads, surface options, frame control and stereo.
    bool ExecuteBatchingCommand(uint32_t id, ThreadedStreamBuffer& stream);
    // The API device's surface behind a client surface (null stays null).
    static RenderSurfaceBase* DeviceSurface(RenderSurfaceBase* client);
    void RefreshBackBufferProxies(RenderSurfaceBase* color, RenderSurfaceBase* depth);
    RenderSurfaceBase* RealSurface(RenderSurfaceBase* client, bool color);

    dynamic_array<uint8_t> m_Scratch {MemLabelId(kMemTempAlloc)};
    Semaphore m_PresentDone;
    Semaphore m_FenceAdvanced;
    Semaphore m_WorkerDone;
    Mutex m_StatsMutex;
    GfxDeviceStats m_FrameStatsSnapshot;
    uint32_t m_LastCommand = 0;
    // Commands the render thread's loop has run (it alone writes it): its progress while it is waited for.
    std::atomic<uint32_t> m_CommandsRun {0};
    std::atomic<uint32_t> m_CommandUnderWay {0};
    std::atomic<int> m_RenderThreadId {0};
    GfxDevice* m_ApiDevice = nullptr;
    Thread* m_Thread = nullptr;
    ThreadedStreamBuffer* m_ClientStream;
    ThreadedStreamBuffer* m_CurrentStream = nullptr;
    std::atomic<uint32_t> m_FenceCounter {0};
    std::atomic<uint32_t> m_PresentedFrame {0};
    uint8_t m_OwnsDevice = 1;
    std::atomic<bool> m_Stopped {false};
    GfxCreateGpuProgramQueue m_ProgramQueue;
};
