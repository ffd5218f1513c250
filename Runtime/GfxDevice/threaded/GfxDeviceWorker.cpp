/*
 * Plays back graphics commands that another thread records: a render thread reads a 32-bit id from
 * a ThreadedStreamBuffer, decodes the arguments behind it and calls the real GfxDevice. ThreadMain
 * takes the device over and enters Run, whose loop tries ExecuteFrequent first and passes other
 * ids to RunCommandWithId and then Execute. A display list runs through the same loop on a stream
 * of its own, nested in the command that calls it. Arguments carry no tags, so a case must take
 * exactly the bytes its writer put in, in the same order, or the ids after it are misread. Answers
 * travel back through semaphores, atomics and addresses carried in the commands.
 */
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <unistd.h>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GeometryJob.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/GfxStreamRead.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Threads/AtomicQueue.h"
#include "Runtime/Threads/ThreadStacks.h"

using namespace gfxstream;

namespace
{
// Both limits are in milliseconds, and zero or less turns them off. A positive watchdog takes
// precedence: WaitWatchingProgress then leaves the wait to WaitForGfxThreadSignal and the stall
// limit is not looked at.
std::atomic<int> s_WatchdogMs {0};
std::atomic<int> s_StallLimitMs {0};
// Per thread: the constructor sets it on the creating thread and ThreadMain on the render thread,
// so GetCurrent finds the worker from both.
thread_local GfxDeviceWorker* t_CurrentWorker = nullptr;

// The text is printed straight after the command number, hence the leading space, and the empty
// string for ids that need no explanation.
const char* DescribeCommand(uint32_t id)
{
    switch (id)
    {
        case kGfxCmd_PresentFrame: return " (a present)";
        case kGfxCmd_IssuePluginEvent:
        case kGfxCmd_IssuePluginEventAndData:
        case kGfxCmd_IssuePluginEventWithParams: return " (a plug-in event)";
        case kGfxCmd_RunOnRenderThread: return " (a function run on the render thread)";
        case kGfxCmd_FinishRendering:
        case kGfxCmd_FinishRenderingAndWait: return " (a finish of the device's work)";
        default: return "";
    }
}
}

// A wait reads the limit once when it starts, so a new value takes effect from the next wait on.
void SetGfxThreadWaitWatchdog(int milliseconds)
{
    s_WatchdogMs.store(milliseconds);
}

void SetGfxThreadStallLimit(int milliseconds)
{
    s_StallLimitMs.store(milliseconds);
}

int GetGfxThreadStallLimit()
{
    return s_StallLimitMs.load();
}

// Waits for one signal. Without a watchdog the wait has no time limit; with one, the process
// aborts once the limit has passed, naming in the report what was waited for.
void WaitForGfxThreadSignal(Semaphore& semaphore, const char* what)
{
    const int watchdog = s_WatchdogMs.load();
    if (watchdog <= 0)
    {
        semaphore.WaitForSignal(-1);
        return;
    }
    // Polled with try-waits: every wait keeps the ordering the signal gives
    // (sanitizers see it), and the deadline is checked in between.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(watchdog);
    while (!semaphore.WaitForSignal(0))
    {
        // Looked at only after a failed try, so a signal that is already there is taken even when
        // the deadline has gone by.
        if (std::chrono::steady_clock::now() > deadline)
        {
            std::fprintf(stderr, "Graphics thread watchdog: waited %d ms for %s; stopping.\n", watchdog, what);
            std::abort();
        }
        // Keeps the polling from occupying a core, at the price of noticing the signal some 20
        // microseconds late or more.
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}

// --- GPU program creation queue -------------------------------------------

GfxCreateGpuProgramQueue::GfxCreateGpuProgramQueue() : m_Queue(CreateAtomicQueue(kMemThread)) {}

// Frees the queue and its nodes. The requests belong to whoever enqueued them and are not deleted
// here.
GfxCreateGpuProgramQueue::~GfxCreateGpuProgramQueue()
{
    DestroyAtomicQueueAndNodes(m_Queue, kMemThread);
}

// The node carries just the address of the request, so the request, its params and the place its
// result points to must stay alive until Drain has signalled done.
void GfxCreateGpuProgramQueue::Enqueue(GfxCreateGpuProgramRequest* request)
{
    // Drain frees the node under the same label, kMemThread, after the request has been served.
    AtomicNode* node = static_cast<AtomicNode*>(SEDGE_MALLOC_ALIGNED(kMemThread, sizeof(AtomicNode), 16));
    std::memset(node, 0, sizeof(AtomicNode));
    node->SetData(0, request);
    m_Queue->Enqueue(node);
}

// Runs for a kGfxCmd_CreateGpuPrograms command and empties the queue. With three requests waiting,
// one command serves all three, and the commands that follow may find nothing to do.
void GfxCreateGpuProgramQueue::Drain(GfxDevice& device)
{
    while (AtomicNode* node = m_Queue->Dequeue())
    {
        GfxCreateGpuProgramRequest* request = static_cast<GfxCreateGpuProgramRequest*>(node->GetData(0));
        *request->result = device.CreateGpuProgram(request->type, request->source, *request->params);
        // The result is stored before the signal. Afterwards the waiting thread may discard the
        // request, so just the node, which is separate memory, is touched from here on.
        request->done.Signal();
        SEDGE_FREE(kMemThread, node);
    }
}

// --- Worker ----------------------------------------------------------------

GfxDeviceWorker::GfxDeviceWorker(ThreadedStreamBuffer* clientStream) : m_ClientStream(clientStream)
{
    t_CurrentWorker = this;
}

GfxDeviceWorker::~GfxDeviceWorker()
{
    // The render thread uses m_ApiDevice until its loop ends, so it has to be joined before the
    // device is deleted.
    StopThread();
    if (m_ApiDevice)
    {
        // The global pointer is cleared only when it still refers to this device; another device
        // set in the meantime stays in place.
        if (GetApiGfxDevicePointer() == m_ApiDevice)
            SetApiGfxDevice(nullptr);
        SEDGE_DELETE(m_ApiDevice, kMemGfxDevice);
        m_ApiDevice = nullptr;
    }
    // Clears the pointer of the destroying thread, and only if it has not been set to another
    // worker since.
    if (t_CurrentWorker == this)
        t_CurrentWorker = nullptr;
}

// Returns null on a thread that has neither created a worker nor runs one.
GfxDeviceWorker* GfxDeviceWorker::GetCurrent()
{
    return t_CurrentWorker;
}

// Whether the render thread sleeps in its ring read (its idle timer, below, knows).
bool RenderThreadSleepsForCommands();

// Waits in slices of 100 ms and compares the count of commands run after each. With a limit of
// 10000, a frame that takes a minute is waited out as long as commands keep starting, while 10 s
// without a new one ends the process. Without a limit, with the watchdog on or with no thread
// started, it is a plain wait.
void GfxDeviceWorker::WaitWatchingProgress(Semaphore& semaphore, const char* what)
{
    const int limit = s_StallLimitMs.load();
    if (limit <= 0 || s_WatchdogMs.load() > 0 || m_Thread == nullptr)
    {
        WaitForGfxThreadSignal(semaphore, what);
        return;
    }
    // The render thread has the command waited for ahead of it: while it runs
    // commands the wait goes on, however long; a thread stuck in one (a draw the
    // driver never finishes) cannot be taken back, so the process ends with a report.
    uint32_t seen = m_CommandsRun.load(std::memory_order_relaxed);
    auto since = std::chrono::steady_clock::now();
    while (!semaphore.WaitForSignal(100))
    {
        const uint32_t now = m_CommandsRun.load(std::memory_order_relaxed);
        const auto time = std::chrono::steady_clock::now();
        if (now != seen)
        {
            // Progress restarts the clock: the limit applies to the time since the last change
            // seen, not to the whole wait.
            seen = now;
            since = time;
            continue;
        }
        if (time - since < std::chrono::milliseconds(limit))
            continue;
        // Relaxed loads are enough here, since the values are only printed and no other data is
        // reached through them.
        const uint32_t command = m_CommandUnderWay.load(std::memory_order_relaxed);
        std::fprintf(stderr,
            "Graphics device stalled: the render thread has run no command for %d s while the main thread waited for %s "
            "(command %u under way); quitting.\n",
            limit / 1000, what, command);
        // Where the render thread is, then every thread's stack: a stall seen once must be enough to find its cause.
        const int tid = m_RenderThreadId.load(std::memory_order_relaxed);
        const char* note = GetThreadWaitNote(tid);
        // m_CommandUnderWay keeps the id of a finished command until the next one is read. The
        // idle timer tells the two cases apart: a thread asleep in its ring read has finished that
        // command, otherwise it is still inside it.
        if (RenderThreadSleepsForCommands())
            std::fprintf(stderr, "The render thread (thread %d) waits for its next command in its queue; the last one, %u, is done.\n",
                tid, command);
        else
            std::fprintf(stderr, "The render thread (thread %d) is inside command %u%s%s%s.\n", tid, command, DescribeCommand(command),
                note ? ", in " : "", note ? note : "");
        std::fflush(stderr);
        WriteAllThreadStacks(2);
        // Leaves without running destructors or exit handlers, which could end up waiting for the
        // stuck thread. Nothing is flushed on this path, hence the explicit fflush above.
        std::_Exit(1);
    }
}

// Needs m_ApiDevice to be set, and the calling thread to own it at this point.
void GfxDeviceWorker::StartThread()
{
    m_Thread = SEDGE_NEW(Thread, kMemThread)();
    m_Thread->SetName("SedgeGfxDeviceWorker");
    m_Thread->SetTempAllocatorSize(0x40000);
    // Must come before Run: ThreadMain takes ownership as its first step, and the device has to be
    // free by then.
    m_ApiDevice->ReleaseThreadOwnership();
    m_Thread->SetPriority(GetThreadPriority());
    m_Thread->Run(ThreadMain, this, 0, GetThreadProcessor());
}

// Only joins the thread and does not ask it to end. A command that ends the loop, such as
// kGfxCmd_Quit, must already be in the stream, or the join does not return.
void GfxDeviceWorker::StopThread()
{
    if (m_Thread)
    {
        m_Thread->WaitForExit(true);
        SEDGE_DELETE(m_Thread, kMemThread);
        m_Thread = nullptr;
    }
    // Done even when no thread was running, so that the calling thread is the one recorded as the
    // device's owner, for instance for the deletion in the destructor.
    SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
}

namespace
{
// Start of the current block (ns on the steady clock; -2 when not blocked) and the total.
struct BlockTimer
{
    std::atomic<int64_t> start {-2};
    std::atomic<int64_t> total {0};

    // Called with true when a block begins and with false when it ends. A block from 1000 ns to
    // 4000 ns adds 3000 to the total.
    void Mark(bool blocking)
    {
        const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch()).count();
        if (blocking)
        {
            start.store(now, std::memory_order_relaxed);
            return;
        }
        // The exchange marks the timer as not blocked in the same step, so a second end without a
        // beginning finds -2 and adds nothing.
        const int64_t began = start.exchange(-2, std::memory_order_relaxed);
        if (began >= 0)
            total.fetch_add(now - began, std::memory_order_relaxed);
    }
    // Covers finished blocks; one still under way is added when it ends.
    double Seconds() const { return double(total.load(std::memory_order_relaxed)) / 1e9; }
};

BlockTimer s_RenderThreadIdle;
BlockTimer s_MainThreadStall;
}

// Passed to the client stream in ThreadMain, which makes the ring read report when it begins and
// ends a sleep.
void RenderThreadIdleTimer(bool blocking) { s_RenderThreadIdle.Mark(blocking); }

// The render thread's ring read is asleep, waiting for the next command (its idle block has begun).
bool RenderThreadSleepsForCommands()
{
    // Start holds a clock value while a block is open and -2 otherwise, so the sign alone gives
    // the answer.
    return s_RenderThreadIdle.start.load(std::memory_order_relaxed) >= 0;
}

void MainThreadStallTimer(bool blocking) { s_MainThreadStall.Mark(blocking); }
double GetRenderThreadIdleSeconds() { return s_RenderThreadIdle.Seconds(); }
double GetMainThreadStallSeconds() { return s_MainThreadStall.Seconds(); }
// Clears the total but not the start. A block that is open at the reset still adds its full length
// when it ends, including the part before the reset.
void ResetRenderThreadIdleTime() { s_RenderThreadIdle.total.store(0, std::memory_order_relaxed); }
void ResetMainThreadStallTime() { s_MainThreadStall.total.store(0, std::memory_order_relaxed); }

// Entry point of the render thread. Device ownership, owner id and the current worker are set
// before the first command is read, because commands may rely on them.
void* GfxDeviceWorker::ThreadMain(void* self)
{
    GfxDeviceWorker* worker = static_cast<GfxDeviceWorker*>(self);
    worker->m_ApiDevice->AcquireThreadOwnership();
    SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
    t_CurrentWorker = worker;
    // The kernel's thread id, the one WaitWatchingProgress puts in its report and uses to look up
    // the thread's wait note.
    worker->m_RenderThreadId.store(int(gettid()), std::memory_order_relaxed);
    // Installed before Run so that the very first wait for a command is timed as well.
    worker->m_ClientStream->SetReaderWaitNotification(RenderThreadIdleTimer);
    worker->Run(*worker->m_ClientStream);
    return nullptr;
}

// Returns when a command ends the stream. The previous stream is put back so that a nested run
// leaves m_CurrentStream as it found it.
void GfxDeviceWorker::Run(ThreadedStreamBuffer& stream)
{
    ThreadedStreamBuffer* previous = m_CurrentStream;
    m_CurrentStream = &stream;
    RunLoop<true>(stream);
    m_CurrentStream = previous;
}

// The commands every draw is made of, decoded in the read loop itself: one switch,
// no call into the big one and its frame, matrices and ranges passed where they lie.
__attribute__((always_inline)) inline bool GfxDeviceWorker::ExecuteFrequent(uint32_t id, ThreadedStreamBuffer& s)
{
    GfxDevice& d = *m_ApiDevice;
    switch (id)
    {
        // The matrix is used where it lies in the stream, so the device call has to be finished
        // before anything else is read.
        case kGfxCmd_SetWorldMatrix: d.SetWorldMatrix(*reinterpret_cast<const Matrix4x4f*>(ReadRecord(s, 64))); return true;
        case kGfxCmd_SetViewMatrix: d.SetViewMatrix(*reinterpret_cast<const Matrix4x4f*>(ReadRecord(s, 64))); return true;
        case kGfxCmd_SetProjectionMatrix: d.SetProjectionMatrix(*reinterpret_cast<const Matrix4x4f*>(ReadRecord(s, 64))); return true;
        // The command holds the address of the client's object. Its real state is filled in by
        // kGfxCmd_CreateBlendState, which therefore has to come earlier in the stream; depth and
        // raster states work the same way.
        case kGfxCmd_SetBlendState: d.SetBlendState(ReadPtr<ClientBlendState>(s)->real); return true;
        case kGfxCmd_SetDepthState: d.SetDepthState(ReadPtr<ClientDepthState>(s)->real); return true;
        case kGfxCmd_SetRasterState: d.SetRasterState(ReadPtr<ClientRasterState>(s)->real); return true;
        case kGfxCmd_DrawBuffers:
        {
            // index buffer, declaration, stream count, range count, 4 streams, 4 strides; then the ranges
            // The record is copied out before the ranges are read: waiting for them
            // hands the record's bytes back to the writer.
            const uint8_t* r = ReadRecord(s, 80, 8);
            GfxBuffer* indexBuffer;
            VertexDeclaration* declaration;
            uint32_t counts[2];
            GfxBuffer* streams[kMaxVertexStreams];
            uint32_t strides[kMaxVertexStreams];
            std::memcpy(&indexBuffer, r, 8);
            std::memcpy(&declaration, r + 8, 8);
            std::memcpy(counts, r + 16, 8);
            std::memcpy(streams, r + 24, 32);
            std::memcpy(strides, r + 56, 16);
            // A range takes 32 bytes, so counts[1] = 3 reads 96. The ranges are not copied: the
            // device gets them in place and nothing is read before the draw returns.
            const DrawBuffersRange* ranges = reinterpret_cast<const DrawBuffersRange*>(ReadRecord(s, counts[1] * 32));
            d.DrawBuffers(indexBuffer, streams, strides, int32_t(counts[0]), ranges, int32_t(counts[1]), declaration);
            return true;
        }
        // Nothing beyond the id has been read here, so the caller can hand the same id and stream
        // to RunCommandWithId.
        default: return false;
    }
}

// With true the bytes read are given back to the writer as the loop goes, as a ring needs. With
// false, used for recorded lists, the loop itself releases nothing, as no writer waits for that
// space.
template<bool kReleaseAsRead>
inline void GfxDeviceWorker::RunLoop(ThreadedStreamBuffer& stream)
{
    int count = 0;
    for (;;)
    {
        // On the client stream this is where the thread sleeps when no command is ready, and what
        // the idle timer measures.
        const uint32_t id = Read<uint32_t>(stream);
        // A load and a store instead of an atomic add, since only the thread running the loop
        // writes the counter. Commands inside display lists are counted too, so a long list shows
        // as progress to WaitWatchingProgress.
        m_CommandsRun.store(m_CommandsRun.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        m_CommandUnderWay.store(id, std::memory_order_relaxed);
        int ended = 0;
        // Recorded bytes that ended without their end command stop in RunCommandWithId.
        if (!stream.HasReadPastEnd() && ExecuteFrequent(id, stream))
            m_LastCommand = id;
        else
            ended = RunCommandWithId(id, stream);
        // Releasing in batches of 64 spares the shared position an update per command. Without any
        // release the writer would run out of ring space.
        if (kReleaseAsRead && ++count == 64)
        {
            stream.ReadReleaseData();
            count = 0;
        }
        if (ended)
            break;
    }
}

// RunCommandWithId updates m_LastCommand after Execute has returned, so the report shows the last
// command that was completed, next to the one that failed.
void GfxDeviceWorker::ReportUnhandledCommand(uint32_t id)
{
    DebugStringToFile(FormatText("Gfx command not handled: %d (Last command: %d)", int(id), int(m_LastCommand)).c_str(),
        "Runtime/GfxDevice/threaded/GfxDeviceWorker", 0, kError);
}

// Replays a recorded list on the calling thread, in the middle of the command that asked for it.
// The bytes must stay alive and unchanged until it returns.
void GfxDeviceWorker::RunDisplayList(const uint8_t* data, size_t size)
{
    // Recorded lists end with their end command; bytes without it would run past
    // their end, so they are refused before any command of them runs.
    uint32_t last = 0;
    // Ids are 4 bytes and the end command is the last one, so a usable list is a multiple of 4
    // long: with 12 bytes, the id is expected at offset 8. This looks at the last word only; the
    // loop still checks HasReadPastEnd before a command runs.
    if (data != nullptr && size >= 4 && size % 4 == 0)
        std::memcpy(&last, data + size - 4, 4);
    if (last != kGfxCmd_EndDisplayList)
    {
        ErrorString("Display list has no end command: not replayed");
        return;
    }
    ThreadedStreamBuffer stream(data, size);
    ThreadedStreamBuffer* previous = m_CurrentStream;
    // Saved and restored because a list may itself call a list, and the outer stream has to be
    // current again afterwards.
    m_CurrentStream = &stream;
    RunLoop<false>(stream);
    m_CurrentStream = previous;
}

// Blocks until the counter reaches the fence. The signed difference survives wraparound: for fence
// 2 and counter 0xFFFFFFFF it is 3, so the wait goes on, where a plain comparison would take the
// fence as passed.
void GfxDeviceWorker::WaitOnCPUFence(uint32_t fence)
{
    // A loop, because a signal says only that some fence was inserted: it may be left over from an
    // earlier one, so the counter is looked at again after each wake.
    while (int32_t(fence - m_FenceCounter.load(std::memory_order_acquire)) > 0)
        WaitWatchingProgress(m_FenceAdvanced, "a CPU fence");
}

// The same comparison without blocking. The acquire load pairs with the release store in
// kGfxCmd_InsertCPUFence, so work done before the fence is visible once this returns true.
bool GfxDeviceWorker::HasCPUFencePassed(uint32_t fence) const
{
    return int32_t(fence - m_FenceCounter.load(std::memory_order_acquire)) <= 0;
}

// Hands out the copy made by the last kGfxCmd_SynchronizeFrameStats, not live numbers, and does
// not touch the device from the calling thread.
void GfxDeviceWorker::GetFrameStats(GfxDeviceStats& out)
{
    Mutex::AutoLock lock(m_StatsMutex);
    out = m_FrameStatsSnapshot;
}

// Returns a payload in one of three ways: from an address in the stream, from m_Scratch if it is
// too long for one chunk, or in place. With a largest chunk of 65536 bytes, 65536 are read in
// place and 65537 go through m_Scratch. The pointer holds until ReleaseData or the next read.
const uint8_t* GfxDeviceWorker::ReadData(ThreadedStreamBuffer& stream, uint32_t length, bool byPointer)
{
    // Only the address is in the stream, and length is not used. The memory behind it has to stay
    // valid until the command has run.
    if (byPointer)
        return ReadPtr<const uint8_t>(stream);
    if (length > stream.GetMaxChunk())
    {
        m_Scratch.resize_uninitialized(length);
        stream.ReadStreamingData(m_Scratch.data(), length, 0, 4, 4096);
        return m_Scratch.data();
    }
    // Gives the writer all the space read so far before waiting for a large block. Pointers from
    // earlier ReadRecord calls are void after this, which is why callers copy their headers first.
    stream.ReadReleaseData();
    return stream.GetReadPointer(length, 4);
}

// Call it once the device is done with the data from ReadData. The scratch memory is given up as
// well, so that one large upload does not hold on to it.
void GfxDeviceWorker::ReleaseData(ThreadedStreamBuffer& stream)
{
    stream.ReadReleaseData();
    m_Scratch.clear();
    m_Scratch.shrink_to_fit();
}

RenderSurfaceBase* GfxDeviceWorker::DeviceSurface(RenderSurfaceBase* client)
{
    return ResolveClientSurface(client);
}

// Turns a client surface into the device's own, with the back buffer standing in when there is
// none; color picks which of its two surfaces. Callers for whom null means no surface have to test
// for it beforehand.
RenderSurfaceBase* GfxDeviceWorker::RealSurface(RenderSurfaceBase* client, bool color)
{
    RenderSurfaceBase* real = DeviceSurface(client);
    if (real == nullptr)
        return color ? m_ApiDevice->GetBackBufferColorSurface() : m_ApiDevice->GetBackBufferDepthSurface();
    return real;
}

// Runs a single command and returns 1 when the stream has ended. Unlike RunLoop it neither updates
// the progress counters nor releases what it read.
int GfxDeviceWorker::RunCommand(ThreadedStreamBuffer& stream)
{
    // The frequent commands are decoded only by ExecuteFrequent.
    const uint32_t id = Read<uint32_t>(stream);
    if (!stream.HasReadPastEnd() && ExecuteFrequent(id, stream))
    {
        m_LastCommand = id;
        return 0;
    }
    return RunCommandWithId(id, stream);
}

// Takes a command whose id has already been read. Returns 1 to make the loop stop, 0 to go on.
int GfxDeviceWorker::RunCommandWithId(uint32_t id, ThreadedStreamBuffer& stream)
{
    // Recorded bytes that ended without their end command: stop there.
    if (stream.HasReadPastEnd())
        return 1;
    switch (id)
    {
        case kGfxCmd_Quit:
            m_LastCommand = id;
            // Set before the signal, so that the thread it wakes finds the worker stopped.
            m_Stopped.store(true);
            m_WorkerDone.Signal();
            return 1;
        case kGfxCmd_EndDisplayList:
            m_LastCommand = id;
            stream.ReadReleaseData();
            return 1;
        case kGfxCmd_EndStream:
            m_LastCommand = id;
            return 1;
        default:
            break;
    }
    Execute(id, stream);
    // An unknown id inside Execute stops the worker. This check also carries the stop outwards:
    // when a display list hits such an id, its own loop ends and so does the one that was running
    // the list.
    if (m_Stopped.load())
        return 1;
    m_LastCommand = id;
    return 0;
}

// Decodes the less frequent commands. Arguments are read even where the device call is then
// skipped, since the next id begins right behind them.
void GfxDeviceWorker::Execute(uint32_t id, ThreadedStreamBuffer& s)
{
    GfxDevice& d = *m_ApiDevice;
    switch (id)
    {
        case kGfxCmd_InvalidateState: d.InvalidateState(); break;
        case kGfxCmd_SetMaxBufferedFrames: d.SetMaxBufferedFrames(Read<int32_t>(s)); break;
        case kGfxCmd_Clear:
        {
            // Laid out as flags at 0, four color floats at 4, depth at 20 and stencil at 24, 28
            // bytes in all.
            const uint8_t* r = ReadRecord(s, 28);
            uint32_t flags;
            float color[4], depth;
            int32_t stencil;
            std::memcpy(&flags, r, 4);
            std::memcpy(color, r + 4, 16);
            std::memcpy(&depth, r + 20, 4);
            std::memcpy(&stencil, r + 24, 4);
            d.Clear(flags, color, depth, stencil);
            break;
        }
        case kGfxCmd_SetUserBackfaceMode: d.SetInvertCulling(ReadBool(s)); break;
        case kGfxCmd_SetForceCullMode: d.SetForceCullMode(Read<int32_t>(s)); break;
        case kGfxCmd_SetInvertProjectionMatrix: d.SetInvertProjectionMatrix(ReadBool(s)); break;
        case kGfxCmd_FlushCommands: d.FlushCommands(); break;
        // The address of the client's object is all the stream carries: the description is taken
        // from its sourceState and the result is written back to real for the later Set commands.
        // The object has to outlive the commands that name it.
        case kGfxCmd_CreateBlendState: { auto* o = ReadPtr<ClientBlendState>(s); o->real = d.CreateBlendState(o->sourceState); break; }
        case kGfxCmd_CreateDepthState: { auto* o = ReadPtr<ClientDepthState>(s); o->real = d.CreateDepthState(o->sourceState); break; }
        case kGfxCmd_CreateRasterState: { auto* o = ReadPtr<ClientRasterState>(s); o->real = d.CreateRasterState(o->sourceState); break; }
        case kGfxCmd_CreateStencilState: { auto* o = ReadPtr<ClientStencilState>(s); o->real = d.CreateStencilState(o->sourceState); break; }
        case kGfxCmd_SetStencilState:
        {
            ClientStencilState* o = ReadPtr<ClientStencilState>(s);
            d.SetStencilState(o->real, Read<int32_t>(s));
            break;
        }
        case kGfxCmd_SetSRGBWrite: d.SetSRGBWrite(ReadBool(s)); break;
        case kGfxCmd_UpdateViewProjectionMatrix: d.UpdateViewProjectionMatrix(); break;
        case kGfxCmd_SetStereoActiveEye: d.SetStereoActiveEye(Read<int32_t>(s)); break;
        case kGfxCmd_SetSinglePassStereoMode: d.SetSinglePassStereo(Read<int32_t>(s)); break;
        case kGfxCmd_SetStereoMatrix:
        {
            const int32_t eye = Read<int32_t>(s);
            const int32_t type = Read<int32_t>(s);
            Matrix4x4f m;
            std::memcpy(m.m_Data, ReadRecord(s, 64), 64);
            d.SetStereoMatrix(eye, type, m);
            break;
        }
        case kGfxCmd_SetStereoViewportVector:
        {
            const int32_t eye = Read<int32_t>(s);
            float v[4];
            std::memcpy(v, ReadRecord(s, 16), 16);
            // The rectangle travels as four floats and is cut to integers. The eye number shares
            // its word with a flag: eye 1 with kStereoViewportDeferredBit set gives eye 1 and
            // true.
            d.SetStereoViewport(eye & ~kStereoViewportDeferredBit, RectInt(int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])),
                (eye & kStereoViewportDeferredBit) != 0);
            break;
        }
        case kGfxCmd_SetStereoScissor:
        {
            RectInt rects[2];
            std::memcpy(rects, ReadRecord(s, 32), 32);
            d.SetStereoScissor(rects);
            break;
        }
        case kGfxCmd_PushStereoState: d.PushStereoState(); break;
        case kGfxCmd_PopStereoState: d.PopStereoState(); break;
        case kGfxCmd_BeginStereoRendering: d.SetStereoActive(true); break;
        case kGfxCmd_EndStereoRendering: d.SetStereoActive(false); break;
        case kGfxCmd_SetFrontFaceWinding: d.SetMirroredFaces(ReadBool(s)); break;
        case kGfxCmd_SetViewport: { RectInt r; std::memcpy(&r, ReadRecord(s, 16), 16); d.SetViewport(r); break; }
        case kGfxCmd_SetScissorRect: { RectInt r; std::memcpy(&r, ReadRecord(s, 16), 16); d.SetScissorRect(r); break; }
        case kGfxCmd_DisableScissor: d.DisableScissor(); break;
        // The first value goes into a variable because C++ does not fix the order in which
        // arguments are evaluated; two reads in one call could swap the values. Other cases with
        // two plain reads do the same.
        case kGfxCmd_SetGlobalDepthBias: { const float bias = Read<float>(s); d.SetGlobalDepthBias(bias, Read<float>(s)); break; }
        case kGfxCmd_SetWireframe: d.SetWireframe(ReadBool(s)); break;
        case kGfxCmd_SetTextures:
        {
            const ShaderType stage = ShaderType(Read<uint32_t>(s));
            const uint32_t count = Read<uint32_t>(s);
            // An entry takes 16 bytes, so three textures read 48. The array is passed in place and
            // is valid only during the call.
            d.SetTextures(stage, int32_t(count), reinterpret_cast<const GfxTextureParam*>(ReadRecord(s, count * 16)));
            break;
        }
        case kGfxCmd_SetSamplers:
        {
            const ShaderType stage = ShaderType(Read<uint32_t>(s));
            const uint32_t count = Read<uint32_t>(s);
            d.SetSamplers(stage, int32_t(count), reinterpret_cast<const GfxSamplerParam*>(ReadRecord(s, count * 8)));
            break;
        }
        case kGfxCmd_SetTextureParams:
        {
            const TextureID texture = Read<uint32_t>(s);
            // Six integers, the mip bias as a float at 24, then three integers at 28, 40 bytes in
            // all. Assigning field by field keeps the record independent of the layout of
            // GfxTextureSamplerParams.
            const uint8_t* r = ReadRecord(s, 40);
            int32_t head[6], tail[3];
            GfxTextureSamplerParams p;
            std::memcpy(head, r, 24);
            std::memcpy(&p.mipBias, r + 24, 4);
            std::memcpy(tail, r + 28, 12);
            p.dimension = head[0];
            p.filter = head[1];
            p.wrapU = head[2];
            p.wrapV = head[3];
            p.wrapW = head[4];
            p.anisotropy = head[5];
            p.hasMipMaps = tail[0] != 0;
            p.colorSpace = tail[1];
            p.shadowSamplingMode = tail[2];
            d.SetTextureParams(texture, p);
            break;
        }
        case kGfxCmd_ApplyPropertySheet:
        {
            const uint64_t length = Read<uint64_t>(s);
            const uint8_t* bytes = ReadRecord(s, uint32_t(length));
            ShaderPropertySheet sheet(kMemTempAlloc);
            // A sheet that cannot be decoded is skipped. Its bytes have been read by then, so the
            // stream stays in step.
            if (sheet.ReadFlat(bytes, size_t(length)))
                d.ApplyPropertySheet(sheet);
            break;
        }
        case kGfxCmd_ApplyPropertySheetShared:
        {
            ShaderPropertySheet* sheet = ReadPtr<ShaderPropertySheet>(s);
            d.ApplyPropertySheetShared(*sheet);
            // Drops the reference that came with the command. It has to be last, as the sheet may
            // be gone afterwards.
            sheet->Release();
            break;
        }
        case kGfxCmd_SetShaders:
        {
            // Six program addresses followed by six parameter addresses, 8 bytes each. Both are
            // copied out before the reads below, which may hand the record back to the writer.
            const uint8_t* r = ReadRecord(s, 96, 8);
            const GpuProgram* programs[kShaderTypeCount];
            const GpuProgramParameters* params[kShaderTypeCount];
            std::memcpy(programs, r, 48);
            std::memcpy(params, r + 48, 48);
            const uint8_t* streams[kShaderTypeCount] = {};
            for (int stage = 0; stage < kShaderTypeCount; ++stage)
            {
                // A stage without a program has no length and no bytes in the stream. With
                // programs for two stages, exactly two blocks follow; reading one for an empty
                // stage would take the next command for data.
                if (programs[stage] == nullptr)
                    continue;
                const uint32_t length = Read<uint32_t>(s);
                streams[stage] = ReadRecord(s, length);
            }
            // A device without this interface ignores the command, after its blocks have been
            // read.
            GfxThreadableDevice* threadable = dynamic_cast<GfxThreadableDevice*>(&d);
            if (threadable)
                threadable->SetShadersThreadable(programs, params, streams);
            break;
        }
        case kGfxCmd_SetConstantBufferData:
        {
            const uint64_t key = Read<uint64_t>(s);
            const uint64_t length = Read<uint64_t>(s);
            // For length 0 nothing follows in the stream: the device gets null, and there is
            // nothing to release.
            const uint8_t* data = length ? ReadData(s, uint32_t(length), false) : nullptr;
            d.SetConstantBufferData(key, data, uint32_t(length));
            if (length)
                ReleaseData(s);
            break;
        }
        case kGfxCmd_UpdateBuffer:
        {
            GfxBuffer* buffer = ReadPtr<GfxBuffer>(s);
            const bool hasData = ReadBool(s);
            const uint32_t flags = Read<uint32_t>(s);
            // The size is not in the stream but comes from the buffer, so the writer must have
            // sent exactly GetSize() bytes. Bit 0 of flags says that an address was sent in place
            // of the bytes.
            const uint8_t* data = hasData ? ReadData(s, uint32_t(buffer->GetSize()), (flags & 1u) != 0) : nullptr;
            d.UpdateBuffer(buffer, data, flags);
            if (hasData)
                ReleaseData(s);
            break;
        }
        case kGfxCmd_DeleteBuffer: d.DeleteBuffer(ReadPtr<GfxBuffer>(s)); break;
        case kGfxCmd_EndBufferWrite:
        {
            GfxBuffer* buffer = ReadPtr<GfxBuffer>(s);
            const uint64_t offset = Read<uint64_t>(s);
            const uint64_t length = Read<uint64_t>(s);
            // Read before the range is checked, so that a refused write still takes its bytes off
            // the stream.
            const uint8_t* data = ReadData(s, uint32_t(length), false);
            const uint64_t size = buffer->GetSize();
            // The sum alone is not enough, as it can wrap: offset 2^64 - 4 with length 8 gives 4.
            // Comparing size with offset and length separately catches that.
            if (size < offset + length || size < offset || size < length)
                DebugStringToFile("Illegal offset/size in BeginBufferWrite()", "Runtime/GfxDevice/threaded/GfxDeviceWorker", 0, kError);
            else if (void* destination = d.BeginBufferWrite(buffer, offset, length))
            {
                std::memcpy(destination, data, size_t(length));
                d.EndBufferWrite(buffer, length);
            }
            ReleaseData(s);
            break;
        }
        case kGfxCmd_DynamicVBOChunk:
        {
            DynamicVBOChunkState chunk;
            std::memcpy(&chunk, ReadRecord(s, sizeof(chunk), 8), sizeof(chunk));
            DynamicVBO& vbo = d.GetOrCreateDynamicVBO();
            void* vertices = nullptr;
            void* indices = nullptr;
            // An index pointer is asked for only when the chunk has indices. If the state is
            // invalid or no chunk is available, ok is false and nothing gets drawn into.
            const bool ok = d.IsValidState()
                && vbo.GetChunk(chunk.vertexStride, chunk.vertexCount, chunk.indexStride, chunk.indexCount, chunk.topology,
                    &vertices, chunk.indexCount ? &indices : nullptr);
            // Called with a null destination when there is no chunk, so that the vertex bytes are
            // still consumed; the indices below are treated alike.
            s.ReadStreamingData(ok ? vertices : nullptr, chunk.vertexCount * chunk.vertexStride, 0, 4, 4096);
            if (chunk.indexCount)
                s.ReadStreamingData(ok ? indices : nullptr, chunk.indexCount * chunk.indexStride, 0, 4, 4096);
            if (ok)
                vbo.ReleaseChunk(chunk.vertexCount, chunk.indexCount);
            break;
        }
        case kGfxCmd_DynamicVBODrawChunk:
        {
            // Read ahead of the validity check, for otherwise a skipped draw would leave the
            // address in the stream.
            VertexDeclaration* declaration = ReadPtr<VertexDeclaration>(s);
            if (d.IsValidState())
                d.GetOrCreateDynamicVBO().DrawChunk(declaration);
            break;
        }
        case kGfxCmd_DynamicVBOReleaseGeometryJobBuffers: d.GetOrCreateDynamicVBO().ReleaseGeometryJobBuffers(); break;
        case kGfxCmd_DynamicVBOEndFrame: d.GetOrCreateDynamicVBO().EndFrame(); break;
        case kGfxCmd_CallDisplayList:
        {
            ThreadedDisplayList* list = ReadPtr<ThreadedDisplayList>(s);
            // Values that differ from call to call are sent along with the call and written into
            // the list before it is replayed.
            const size_t bytes = list->PatchBytes();
            if (bytes)
                list->Patch(ReadRecord(s, uint32_t(bytes)));
            RunDisplayList(list->GetData(), list->GetSize());
            // The reference is held until the replay is over, since RunDisplayList reads directly
            // from the list's memory.
            list->Release();
            break;
        }
        case kGfxCmd_AllocRenderSurface:
        {
            RenderSurfaceBase* client = ReadPtr<RenderSurfaceBase>(s);
            // The client object stands for the surface on the recording side; proxyOf links it to
            // the device's own. The commands that create, destroy and free the surface depend on
            // this link, so this one has to come first.
            client->proxyOf = d.AllocRenderSurface(ReadBool(s));
            break;
        }
        case kGfxCmd_CreateColorRenderSurfacePlatform:
        case kGfxCmd_CreateDepthRenderSurfacePlatform:
        {
            Read<uint32_t>(s);  // the texture id; the description carries it too
            RenderSurfaceBase* client = ReadPtr<RenderSurfaceBase>(s);
            RenderSurfaceBase* real = client->proxyOf;
            const uint8_t* description = ReadData(s, uint32_t(offsetof(RenderSurfaceBase, isProxy)), false);
            // Copies the fields that lie before isProxy. The device surface keeps its own values
            // from there on, so it does not turn into a proxy itself.
            std::memcpy(static_cast<void*>(real), description, offsetof(RenderSurfaceBase, isProxy));
            const bool ok = id == kGfxCmd_CreateColorRenderSurfacePlatform ? d.CreateColorSurfacePlatform(real, real->format)
                                                                          : d.CreateDepthSurfacePlatform(real, real->format);
            if (!ok)
            {
                // Marked on both objects, so that the failure can be seen through the client's
                // surface as well as the device's.
                real->flags |= kSurfaceCreateFailed;
                client->flags |= kSurfaceCreateFailed;
            }
            break;
        }
        case kGfxCmd_DestroyRenderSurface: d.DestroyRenderSurfacePlatform(ReadPtr<RenderSurfaceBase>(s)->proxyOf); break;
        case kGfxCmd_DeallocRenderSurface:
        {
            RenderSurfaceBase* client = ReadPtr<RenderSurfaceBase>(s);
            // The device surface goes first, because its address is stored in the client object
            // that is freed next. No later command may name this client.
            d.DeallocRenderSurface(client->proxyOf);
            SEDGE_FREE(kMemGfxThread, client);
            break;
        }
        case kGfxCmd_CopyRenderSurfaceDesc:
        {
            RenderSurfaceBase* dst = ReadPtr<RenderSurfaceBase>(s);
            RenderSurfaceBase* src = ReadPtr<RenderSurfaceBase>(s);
            // When one side stands for the back buffer, isColor of the client object decides
            // between its color and depth surface.
            d.CopyRenderSurfaceDesc(RealSurface(dst, dst->isColor), RealSurface(src, src->isColor));
            break;
        }
        case kGfxCmd_SetRenderTargets:
        {
            RenderTargetSetup setup;
            std::memcpy(&setup, ReadRecord(s, sizeof(setup), 8), sizeof(setup));
            // The client pointers in the copied setup are replaced one by one; an empty color slot
            // within colorCount becomes the back buffer.
            for (uint32_t i = 0; i < setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
                setup.colorSurfaces[i] = RealSurface(setup.colorSurfaces[i], true);
            // Unlike a color slot, a null depth surface is kept as null and does not turn into the
            // back buffer's depth.
            if (setup.depthSurface)
                setup.depthSurface = RealSurface(setup.depthSurface, false);
            d.SetRenderTargets(setup);
            break;
        }
        case kGfxCmd_ResolveColorSurface:
        {
            RenderSurfaceBase* a = ReadPtr<RenderSurfaceBase>(s);
            RenderSurfaceBase* b = ReadPtr<RenderSurfaceBase>(s);
            d.ResolveColorSurface(RealSurface(a, true), RealSurface(b, true));
            break;
        }
        case kGfxCmd_RegisterNativeTexture:
        {
            const TextureID texture = Read<uint32_t>(s);
            d.RegisterNativeTexture(texture, ReadPtr<void>(s));
            break;
        }
        case kGfxCmd_UnregisterNativeTexture: d.UnregisterNativeTexture(Read<uint32_t>(s)); break;
        case kGfxCmd_UploadTexture2D:
        {
            int32_t h[9];
            // Copied out because ReadData may release the header's bytes. Here h[2] is the data
            // size and bit 0 of h[7] says whether an address was sent in place of the data.
            std::memcpy(h, ReadRecord(s, 36), 36);
            const uint32_t flags = uint32_t(h[7]);
            const uint8_t* data = ReadData(s, uint32_t(h[2]), (flags & 1u) != 0);
            d.UploadTexture2D(uint32_t(h[0]), h[1], data, h[2], h[3], h[4], h[5], h[6], flags);
            ReleaseData(s);
            break;
        }
        case kGfxCmd_UploadTextureSubData2D:
        {
            int32_t h[9];
            std::memcpy(h, ReadRecord(s, 36), 36);
            // The layout differs from the full upload: the size is h[1] and the flags are h[8],
            // used only to find the data and not passed to the device.
            const uint8_t* data = ReadData(s, uint32_t(h[1]), (uint32_t(h[8]) & 1u) != 0);
            d.UploadTextureSubData2D(uint32_t(h[0]), data, h[1], h[2], h[3], h[4], h[5], h[6], h[7]);
            ReleaseData(s);
            break;
        }
        case kGfxCmd_DeleteTexture: d.DeleteTexture(Read<uint32_t>(s)); break;
        case kGfxCmd_CopyTexture: { const TextureID a = Read<uint32_t>(s); d.CopyTexture(a, Read<uint32_t>(s)); break; }
        case kGfxCmd_BeginFrame: d.BeginFrame(); break;
        case kGfxCmd_EndFrame: d.EndFrame(); break;
        case kGfxCmd_RunOnRenderThread:
        {
            const uint64_t count = Read<uint64_t>(s);
            // Function addresses follow one after another, and each is called with the device
            // before the next is read.
            for (uint64_t i = 0; i < count; ++i)
                ReadPtr<void(GfxDevice*, int)>(s)(&d, 1);
            break;
        }
        case kGfxCmd_PresentFrame:
        {
            const uint32_t signal = Read<uint32_t>(s);
            const int32_t interval = Read<int32_t>(s);
            const int32_t frame = Read<int32_t>(s);
            // An interval of -1 leaves the choice to the device's plain present; other values are
            // passed on.
            if (interval == -1)
                d.PresentFrame();
            else
                d.PresentFrameWithSyncInterval(interval);
            if (signal & 1u)
                m_PresentDone.Signal();
            // Stored after the present call has returned, with release order, so that a thread
            // that acquires this frame number sees what was done before it.
            m_PresentedFrame.store(uint32_t(frame), std::memory_order_release);
            // Gives the space back at the end of the frame without waiting for the batch of 64 in
            // RunLoop; the two commands below do the same.
            s.ReadReleaseData();
            break;
        }
        case kGfxCmd_FinishRendering: d.FinishRendering(); s.ReadReleaseData(); break;
        case kGfxCmd_SubmitFrameWithoutPresent: d.SubmitFrameWithoutPresent(); s.ReadReleaseData(); break;
        case kGfxCmd_InsertCPUFence:
        {
            uint32_t next = m_FenceCounter.load(std::memory_order_relaxed) + 1;
            // Fence 0 is left out: after 0xFFFFFFFF comes 1. The plain load and store suffice
            // because the counter is advanced here alone.
            if (next == 0)
                next = 1;
            m_FenceCounter.store(next, std::memory_order_release);
            // Comes after the store, so a thread woken in WaitOnCPUFence finds the new value when
            // it checks again.
            m_FenceAdvanced.Signal();
            break;
        }
        case kGfxCmd_ImmediateVertex: { float v[3]; std::memcpy(v, ReadRecord(s, 12), 12); d.ImmediateVertex(v[0], v[1], v[2]); break; }
        case kGfxCmd_ImmediateNormal: { float v[3]; std::memcpy(v, ReadRecord(s, 12), 12); d.ImmediateNormal(v[0], v[1], v[2]); break; }
        case kGfxCmd_ImmediateColor: { float v[4]; std::memcpy(v, ReadRecord(s, 16), 16); d.ImmediateColor(v[0], v[1], v[2], v[3]); break; }
        case kGfxCmd_ImmediateTexCoordAll: { float v[3]; std::memcpy(v, ReadRecord(s, 12), 12); d.ImmediateTexCoordAll(v[0], v[1], v[2]); break; }
        case kGfxCmd_ImmediateTexCoord:
        {
            const int32_t unit = Read<int32_t>(s);
            float v[3];
            std::memcpy(v, ReadRecord(s, 12), 12);
            d.ImmediateTexCoord(unit, v[0], v[1], v[2]);
            break;
        }
        case kGfxCmd_ImmediateBegin:
        {
            const uint32_t type = Read<uint32_t>(s);
            d.ImmediateBegin(GfxPrimitiveType(type), Read<uint32_t>(s));
            break;
        }
        case kGfxCmd_ImmediateEnd: d.ImmediateEnd(); break;
        case kGfxCmd_ReadbackToBuffer:
        {
            // A rectangle of 16 bytes and two addresses, 32 in all. The caller's destination and
            // result have to stay valid until m_WorkerDone is signalled, and the result is written
            // before that.
            const uint8_t* r = ReadRecord(s, 32, 8);
            int32_t rect[4];
            uint8_t* destination;
            uint8_t* result;
            std::memcpy(rect, r, 16);
            std::memcpy(&destination, r + 16, 8);
            std::memcpy(&result, r + 24, 8);
            *result = d.CaptureScreenshot(rect[0], rect[1], rect[2], rect[3], destination) ? 1 : 0;
            m_WorkerDone.Signal();
            break;
        }
        case kGfxCmd_ReadbackImage:
        {
            // An image address, six integers and the address for the result: 8 + 24 + 8 = 40
            // bytes. The result is again stored ahead of the signal.
            const uint8_t* r = ReadRecord(s, 40, 8);
            ImageReference* image;
            int32_t v[6];
            uint8_t* result;
            std::memcpy(&image, r, 8);
            std::memcpy(v, r + 8, 24);
            std::memcpy(&result, r + 32, 8);
            *result = d.ReadbackImage(*image, v[0], v[1], v[2], v[3], v[4], v[5]) ? 1 : 0;
            m_WorkerDone.Signal();
            break;
        }
        case kGfxCmd_GrabIntoRenderTexture:
        {
            const uint8_t* r = ReadRecord(s, 32, 8);
            RenderSurfaceBase* surfaces[2];
            int32_t v[4];
            std::memcpy(surfaces, r, 16);
            std::memcpy(v, r + 16, 16);
            // Null is tested first because here it means no surface, whereas RealSurface would
            // return the back buffer.
            d.GrabIntoRenderTexture(RenderSurfaceHandle(surfaces[0] ? RealSurface(surfaces[0], true) : nullptr),
                RenderSurfaceHandle(surfaces[1] ? RealSurface(surfaces[1], false) : nullptr), v[0], v[1], v[2], v[3]);
            break;
        }
        case kGfxCmd_ResetFrameStats: d.ResetFrameStats(); break;
        // Starts the idle total afresh, so that what kGfxCmd_EndFrameStats subtracts belongs to
        // this interval.
        case kGfxCmd_BeginFrameStats: d.BeginFrameStats(); ResetRenderThreadIdleTime(); break;
        case kGfxCmd_EndFrameStats:
            d.EndFrameStats();
            // Time spent waiting for commands is not render time.
            d.GetFrameStatsForWrite().renderThreadTime -= GetRenderThreadIdleSeconds();
            break;
        case kGfxCmd_SaveFrameStats: d.SaveFrameStats(); break;
        case kGfxCmd_RestoreFrameStats: d.RestoreFrameStats(); break;
        case kGfxCmd_SynchronizeFrameStats:
        {
            // The lock pairs with GetFrameStats, which another thread may call at the same time;
            // without it a half-written copy could be read.
            Mutex::AutoLock lock(m_StatsMutex);
            m_FrameStatsSnapshot = d.GetFrameStats();
            break;
        }
        // Named from the sender's side: the sender has released the device, so the render thread
        // acquires it here. The signal comes last, when the handover is complete.
        case kGfxCmd_ReleaseThreadOwnership:
            d.AcquireThreadOwnership();
            SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
            m_OwnsDevice = 1;
            m_WorkerDone.Signal();
            break;
        // The reverse: the render thread lets go so that the sender can take the device. The
        // signal tells it that this has happened.
        case kGfxCmd_AcquireThreadOwnership:
            d.ReleaseThreadOwnership();
            m_OwnsDevice = 0;
            m_WorkerDone.Signal();
            break;
        case kGfxCmd_BeginDebugGroup:
        case kGfxCmd_EndDebugGroup:
        case kGfxCmd_SetTextureName:
        {
            // Only kGfxCmd_SetTextureName has a texture id ahead of the length; reading one for
            // the debug groups would shift the rest.
            const TextureID texture = id == kGfxCmd_SetTextureName ? Read<uint32_t>(s) : 0;
            const uint32_t length = Read<uint32_t>(s);
            // The device gets the text without its length, so the terminating zero has to be part
            // of the record.
            const char* name = reinterpret_cast<const char*>(ReadRecord(s, length));
            if (id == kGfxCmd_BeginDebugGroup)
                d.BeginDebugGroup(name);
            else if (id == kGfxCmd_EndDebugGroup)
                d.EndDebugGroup(name);
            else
                d.SetTextureName(texture, name);
            break;
        }
        case kGfxCmd_IssuePluginEventAndData:
        {
            PluginEventAndDataCallback callback = reinterpret_cast<PluginEventAndDataCallback>(Read<uint64_t>(s));
            const int32_t eventId = Read<int32_t>(s);
            const uint64_t size = Read<uint64_t>(s);
            // A size above 0 means that the data lies in the stream itself, and the callback may
            // use it only during the call. With size 0 an address follows instead.
            void* data = size ? const_cast<uint8_t*>(ReadRecord(s, uint32_t(size))) : ReadPtr<void>(s);
            d.IssuePluginEventAndData(callback, eventId, data, 0);
            break;
        }
        case kGfxCmd_IssuePluginEvent:
        {
            PluginEventCallback callback = reinterpret_cast<PluginEventCallback>(Read<uint64_t>(s));
            d.IssuePluginEvent(callback, Read<int32_t>(s));
            break;
        }
        case kGfxCmd_CreateAsyncReadbackData:
        {
            ThreadedAsyncReadbackData* data = ReadPtr<ThreadedAsyncReadbackData>(s);
            data->real = d.CreateAsyncReadbackData();
            break;
        }
        case kGfxCmd_DestroyAsyncReadbackData:
        {
            ThreadedAsyncReadbackData* data = ReadPtr<ThreadedAsyncReadbackData>(s);
            // The device's object is deleted through data, which is then deleted itself, so this
            // has to be the last command that names it.
            d.DeleteAsyncReadbackData(data->real);
            SEDGE_DELETE(data, kMemGfxThread);
            break;
        }
        case kGfxCmd_RequestAsyncReadback:
        case kGfxCmd_UpdateAsyncReadback:
        {
            // The two commands differ in the middle and share the end: a request carries a full
            // record, an update just a flag saying whether the sender waits.
            ThreadedAsyncReadbackData* data = ReadPtr<ThreadedAsyncReadbackData>(s);
            bool wait = false;
            if (id == kGfxCmd_RequestAsyncReadback)
            {
                AsyncReadbackRequest request;
                std::memcpy(&request, ReadRecord(s, sizeof(request), 8), sizeof(request));
                d.RequestAsyncReadback(data->real, request);
            }
            else
            {
                wait = ReadBool(s);
                d.UpdateAsyncReadbackData(data->real, wait);
            }
            const int32_t number = Read<int32_t>(s);
            // The status is stored before the request number, so a thread that sees the number
            // also finds a status at least as new. If the device made no object, the error status
            // is reported.
            data->completedStatus.store(data->real ? data->real->status.load() : int32_t(GfxAsyncReadbackData::kStatusError));
            data->completedRequest.store(number);
            // Signalled only when the sender asked to wait; an extra signal would let a later wait
            // on m_WorkerDone through too early.
            if (wait)
                m_WorkerDone.Signal();
            break;
        }
        case kGfxCmd_BeginGeometryJobFrame: d.BeginGeometryJobFrame(Read<int32_t>(s)); break;
        case kGfxCmd_WaitOnGeometryJob: { int32_t index = Read<int32_t>(s); d.WaitOnGeometryJob(index); break; }
        case kGfxCmd_ScheduleGeometryJobs:
        {
            // The function address at 0 and the count at 8; the last 4 bytes are not read. Both
            // are copied before the request array, which is then used in place.
            const uint8_t* r = ReadRecord(s, 16, 8);
            void (*function)(void*);
            int32_t count;
            std::memcpy(&function, r, 8);
            std::memcpy(&count, r + 8, 4);
            const GeometryJobRequest* requests = reinterpret_cast<const GeometryJobRequest*>(
                ReadRecord(s, uint32_t(count) * sizeof(GeometryJobRequest), 8));
            d.ScheduleGeometryJobs(function, requests, count);
            break;
        }
        case kGfxCmd_DestroyGpuProgram: d.DestroyGpuProgram(ReadPtr<GpuProgram>(s)); break;
        // The requests come through m_ProgramQueue and not the stream, which holds only this
        // reminder to look there.
        case kGfxCmd_CreateGpuPrograms: m_ProgramQueue.Drain(d); break;
        default:
            if (ExecuteResourceCommand(id, s))
                break;
            // The format cannot resynchronise after an id it does not know:
            // report it and stop reading this stream.
            ReportUnhandledCommand(id);
            // Makes RunCommandWithId return 1, which ends the loops above it. The signal wakes a
            // thread waiting on m_WorkerDone for a command that will no longer run.
            m_Stopped.store(true);
            m_WorkerDone.Signal();
            break;
    }
}
