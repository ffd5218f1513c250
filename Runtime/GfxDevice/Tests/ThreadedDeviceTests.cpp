// The threaded client and the render-thread worker: command layouts, the
// worker's handling of the stream, fences, ownership and display lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/GfxDevice/DynamicResolution.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GeometryJob.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/GfxDevice/RenderTextureMap.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/SerializedShader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderGpuProgram.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/GfxDevice/Tests/ThreadedDeviceSupport.h"
#include "Runtime/Threads/Semaphore.h"

namespace
{
using gfxtest::U32;
using gfxtest::U64;

// Records the calls of `body` into a display list and returns a copy of its bytes.
template<class Body>
std::vector<uint8_t> RecordBytes(GfxDeviceClient& client, Body body)
{
    // BeginRecording can refuse, as it does when a recording is already open, so its result is
    // checked. The body's calls are captured only between this call and EndRecording.
    EXPECT_TRUE(client.BeginRecording());
    body();
    ThreadedDisplayList* list = nullptr;
    client.EndRecording(&list, nullptr);
    std::vector<uint8_t> bytes;
    // EndRecording leaves the list null when the calls cannot be replayed. The result is then an
    // empty vector, so callers assert the size before they read at an offset.
    if (list)
    {
        // The bytes belong to the list, so they are copied out before Release gives it up.
        bytes.assign(list->GetData(), list->GetData() + list->GetSize());
        list->Release();
    }
    return bytes;
}

// Holds the render thread inside a command until released.
Semaphore* s_Gate = nullptr;
// The wait happens in phase 1 only. The tests signal the gate after RunOnDevice has returned, so a
// wait on the calling thread would keep it from ever reaching the signal. Set s_Gate before
// queuing this callback, and keep the semaphore alive until the render thread has passed it.
void WaitAtGate(GfxDevice*, int phase)
{
    if (phase == 1)
        WaitForGfxThreadSignal(*s_Gate, "the test gate");
}

// Matches the start of a line, so "WriteBuffer" counts every write whatever its arguments, while a
// longer prefix with offset and size counts one particular write. A prefix that begins another
// call's name counts both calls.
size_t CountLines(const std::vector<std::string>& log, const std::string& prefix)
{
    size_t n = 0;
    // Each comparison adds 0 or 1. A line shorter than the prefix compares unequal and adds
    // nothing.
    for (const std::string& line : log)
        n += line.compare(0, prefix.size(), prefix) == 0;
    return n;
}
}

TEST(GfxCommandStream, PayloadLayouts)
{
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDeviceClient& client = *arrangement.Client();
    const DeviceStencilState* stencil = client.CreateStencilState(GfxStencilState());
    arrangement.Flush();

    // The stencil reference follows the 8-byte pointer directly; booleans are whole 32-bit values.
    std::vector<uint8_t> bytes = RecordBytes(client, [&] {
        client.SetStencilState(stencil, 7);
        client.SetInvertCulling(true);
        client.SetMirroredFaces(false);
    });
    // The 40 bytes are 20 for the stencil call (command, 4 bytes of padding up to the 8-aligned
    // pointer, pointer, reference), 8 for each of the two boolean calls, and 4 for the end marker.
    // The check comes first because the reads below are not bounds-checked.
    ASSERT_GE(bytes.size(), 40u);
    EXPECT_EQ(uint32_t(kGfxCmd_SetStencilState), U32(bytes.data(), 0));
    EXPECT_EQ(uint64_t(uintptr_t(stencil)), U64(bytes.data(), 8));
    EXPECT_EQ(7u, U32(bytes.data(), 16));
    EXPECT_EQ(uint32_t(kGfxCmd_SetUserBackfaceMode), U32(bytes.data(), 20));
    EXPECT_EQ(1u, U32(bytes.data(), 24));
    EXPECT_EQ(uint32_t(kGfxCmd_SetFrontFaceWinding), U32(bytes.data(), 28));
    EXPECT_EQ(0u, U32(bytes.data(), 32));
    EXPECT_EQ(uint32_t(kGfxCmd_EndDisplayList), U32(bytes.data(), 36));

    // Two presents without a frame begin: only the first asks to be signalled.
    bytes = RecordBytes(client, [&] {
        client.PresentFrame();
        client.PresentFrameWithSyncInterval(0);
    });
    ASSERT_GE(bytes.size(), 32u);
    // Each present takes 16 bytes: the command, the request to be signalled, the sync interval and
    // a running number. PresentFrame stores all bits set as its interval, and the second call
    // stores the 0 it was given. The signal word goes from 1 to 0, and the number from 1 to 2.
    EXPECT_EQ(uint32_t(kGfxCmd_PresentFrame), U32(bytes.data(), 0));
    EXPECT_EQ(1u, U32(bytes.data(), 4));
    EXPECT_EQ(0xFFFFFFFFu, U32(bytes.data(), 8));
    EXPECT_EQ(1u, U32(bytes.data(), 12));
    EXPECT_EQ(0u, U32(bytes.data(), 20));
    EXPECT_EQ(0u, U32(bytes.data(), 24));
    EXPECT_EQ(2u, U32(bytes.data(), 28));
    client.BeginFrame();  // waits once for the signalled present
    client.EndFrame();
}

TEST(GfxCommandStream, UnknownCommandStopsTheWorkerWithAnError)
{
    gfxtest::ConsoleCapture console;
    GfxDeviceRecording* device = SEDGE_NEW(GfxDeviceRecording, kMemGfxDevice)();
    // The worker has no thread here: RunDisplayList runs the commands on the calling thread, so
    // this thread is made the API device's owner first.
    SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
    GfxDeviceWorker worker(nullptr);
    worker.SetApiDevice(device);
    // None of these commands carries a payload, so the stream is just four 32-bit words. The
    // unknown value stands in the middle so that there is a good command on each side of it.
    const uint32_t stream[] = {kGfxCmd_DisableScissor, 10050, kGfxCmd_InvalidateState, kGfxCmd_EndDisplayList};
    worker.RunDisplayList(reinterpret_cast<const uint8_t*>(stream), sizeof(stream));
    // The message gives the unknown value and the command that ran before it, which here is the
    // scissor command at the start of the stream.
    EXPECT_TRUE(console.Contains("Gfx command not handled: 10050 (Last command: 10031)"));
    const std::vector<std::string> log = device->GetLog();
    // A single line shows that the worker did not try to go on. The length of an unknown command's
    // payload cannot be known, so the place where the next command starts cannot be known either.
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("DisableScissor", log[0]);
    EXPECT_TRUE(worker.HasStopped());
}

// A present whose record does not fit before the ring's end is written whole at
// its start: the render thread reads it there and stays in step after it.
TEST(GfxThreadedClient, APresentAtTheRingsEndKeepsTheStreamInStep)
{
    // With its command a present takes 16 bytes, so 8 and 12 bytes are too few for it and 16 is an
    // exact fit.
    for (uint32_t left : {8u, 12u, 16u})  // bytes before the end when the present is written
    {
        SCOPED_TRACE(left);
        gfxtest::ConsoleCapture console;
        gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
        GfxDeviceClient& client = *arrangement.Client();
        // The filler below is a long run of calls that no check looks at, so they are kept out of
        // the log.
        arrangement.Recording().SetKeepLog(false);
        const ThreadedStreamBuffer& ring = *client.GetCommandRing();
        Matrix4x4f matrix;
        matrix.SetIdentity();
        // Filling goes in two strides. A world matrix takes 68 bytes (a 4-byte command and 64
        // bytes of floats) and is written only while more than left + 68 remain, so it cannot
        // overshoot. DisableScissor then closes the gap 4 bytes at a time. With left = 8 and 100
        // bytes remaining, one matrix leaves 32 and six scissor commands leave 8.
        while (ring.GetBufferSize() - ring.GetWritePosition() > left + 68)
            client.SetWorldMatrix(matrix);
        while (ring.GetBufferSize() - ring.GetWritePosition() > left)
            client.DisableScissor();
        // The render thread must have run all the filler before logging is turned on again, or
        // late filler calls would appear in the log checked below.
        arrangement.Flush();
        arrangement.Recording().SetKeepLog(true);
        arrangement.Recording().ClearLog();
        client.PresentFrame();
        // This command detects a reader that lost its place. If the worker misjudged where the
        // present lies or how long it is, it would read wrong words here and this call would not
        // arrive as DisableScissor.
        client.DisableScissor();
        arrangement.Flush();
        EXPECT_FALSE(console.Contains("Gfx command not handled"));
        const std::vector<std::string> log = arrangement.Recording().GetLog();
        ASSERT_EQ(2u, log.size());
        EXPECT_EQ("PresentFrame", log[0]);
        EXPECT_EQ("DisableScissor", log[1]);
    }
}

// A world matrix goes into the ring as its command and record in one piece: at
// the ring's end, with room for none, part or all of it, the render thread reads
// the same matrix and the commands after it.
TEST(GfxThreadedClient, AWorldMatrixAtTheRingsEndArrivesWhole)
{
    // The command and matrix take 68 bytes. With 4 left only the command word would fit, 8, 36 and
    // 64 would cut the matrix at different places, 68 is an exact fit, and 72 leaves one word over
    // for the next command.
    for (uint32_t left : {4u, 8u, 36u, 64u, 68u, 72u})  // bytes before the end when the matrix is written
    {
        SCOPED_TRACE(left);
        gfxtest::ConsoleCapture console;
        gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
        GfxDeviceClient& client = *arrangement.Client();
        arrangement.Recording().SetKeepLog(false);
        const ThreadedStreamBuffer& ring = *client.GetCommandRing();
        Matrix4x4f filler;
        filler.SetIdentity();
        while (ring.GetBufferSize() - ring.GetWritePosition() > left + 68)
            client.SetWorldMatrix(filler);
        while (ring.GetBufferSize() - ring.GetWritePosition() > left)
            client.DisableScissor();
        // The case means nothing unless the write position is exactly where it is meant to be. The
        // loop above can only reach it if the bytes remaining and left differ by a multiple of 4.
        ASSERT_EQ(left, ring.GetBufferSize() - ring.GetWritePosition());
        arrangement.Flush();
        arrangement.Recording().SetKeepLog(true);
        arrangement.Recording().ClearLog();
        Matrix4x4f matrix;
        // Sixteen different values, none of them at its place in the identity filler except the
        // first, so stale ring bytes or a shifted read would show in the result.
        for (int i = 0; i < 16; ++i)
            matrix.m_Data[i] = float(i + 1);
        client.SetWorldMatrix(matrix);
        client.DisableScissor();
        arrangement.Flush();
        EXPECT_FALSE(console.Contains("Gfx command not handled"));
        const std::vector<std::string> log = arrangement.Recording().GetLog();
        ASSERT_EQ(2u, log.size());
        EXPECT_EQ("SetWorldMatrix (1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16)", log[0]);
        EXPECT_EQ("DisableScissor", log[1]);
        // The log holds the floats as text, so the stored matrix is also compared bit for bit: 16
        // floats of 4 bytes are 64 bytes.
        EXPECT_EQ(0, std::memcmp(arrangement.Recording().GetWorldMatrix().m_Data, matrix.m_Data, 64));
    }
}

// A draw goes into the ring as its command, record and single range in one piece,
// the record 8-aligned: at the ring's end, with room for none, part or all of it,
// from either alignment of the command, the render thread draws what was issued and
// runs the command after it.
TEST(GfxThreadedClient, ADrawAtTheRingsEndArrivesWhole)
{
    struct Case
    {
        // The record and its one range take 112 bytes. After an odd number of words left the
        // record starts 4 bytes past the command, giving 4 + 112 = 116. After an even number it
        // needs 4 bytes of padding as well, giving 8 + 112 = 120.
        uint32_t left;  // bytes before the end when the draw is written
        int32_t rangeCount;
    };
    // Odd words left put the record 4 bytes after the command, even ones 8 bytes;
    // 116 and 120 fit exactly, 96 fits the record of a two-range draw but not its ranges.
    const Case cases[] = {{4, 1}, {12, 1}, {116, 1}, {8, 1}, {88, 1}, {120, 1}, {96, 2}};
    DrawBuffersRange ranges[2];
    ranges[0].vertexCount = 3;
    ranges[1].firstVertex = 3;
    ranges[1].vertexCount = 6;
    ranges[1].instanceCount = 2;
    const uint32_t stride = 12;
    GfxBufferDesc desc;
    desc.size = 96;
    desc.stride = 12;
    desc.target = kGfxBufferTargetVertex;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.left);
        std::vector<std::string> expected;
        {
            // The direct run supplies the expected lines. It has its own scope because an
            // arrangement replaces the process-wide main device, factory and threading mode: it
            // must be torn down before the threaded one is built.
            gfxtest::DeviceArrangement direct(kGfxThreadingModeDirect);
            GfxBuffer* vb = direct.device->CreateBuffer(desc);
            // The creation line is dropped so that the expected log holds only the draw and the
            // command after it. The threaded run clears its log at the same point.
            direct.Recording().ClearLog();
            direct.device->DrawBuffers(nullptr, &vb, &stride, 1, ranges, c.rangeCount, nullptr);
            direct.device->DisableScissor();
            expected = direct.Recording().GetLog();
            direct.device->DeleteBuffer(vb);
        }
        ASSERT_EQ(2u, expected.size());
        gfxtest::ConsoleCapture console;
        gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
        GfxDeviceClient& client = *arrangement.Client();
        GfxBuffer* vb = client.CreateBuffer(desc);
        arrangement.Recording().SetKeepLog(false);
        const ThreadedStreamBuffer& ring = *client.GetCommandRing();
        Matrix4x4f filler;
        filler.SetIdentity();
        while (ring.GetBufferSize() - ring.GetWritePosition() > c.left + 68)
            client.SetWorldMatrix(filler);
        while (ring.GetBufferSize() - ring.GetWritePosition() > c.left)
            client.DisableScissor();
        ASSERT_EQ(c.left, ring.GetBufferSize() - ring.GetWritePosition());
        arrangement.Flush();
        arrangement.Recording().SetKeepLog(true);
        arrangement.Recording().ClearLog();
        client.DrawBuffers(nullptr, &vb, &stride, 1, ranges, c.rangeCount, nullptr);
        client.DisableScissor();
        arrangement.Flush();
        EXPECT_FALSE(console.Contains("Gfx command not handled"));
        // The whole lines are compared, so a range, stride or buffer that was misread at the wrap
        // makes the run fail even if the number of calls is right.
        EXPECT_EQ(expected, arrangement.Recording().GetLog());
        client.DeleteBuffer(vb);
    }
}

// A recording device whose buffers need no context, so the threaded client makes
// them on the main thread; its buffer calls are locked as the render thread runs too.
class ContextFreeBuffersDevice : public GfxDeviceRecording
{
public:
    // The counters are static because they are read after the device that raised them is gone, and
    // atomic because calls can come from the main thread and the render thread.
    static inline std::atomic<int> s_MadeWithoutContext {0};
    static inline std::atomic<int> s_ContextTaken {0};

    GfxBuffer* CreateBufferThreadable(const GfxBufferDesc& desc) override
    {
        ++s_MadeWithoutContext;
        // The base class's CreateBuffer is named explicitly below. Going through this class's own
        // override would lock the same mutex a second time on one thread, and std::mutex is not
        // recursive.
        std::lock_guard<std::mutex> lock(m_BufferCalls);
        return GfxDeviceRecording::CreateBuffer(desc);
    }
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc) override
    {
        std::lock_guard<std::mutex> lock(m_BufferCalls);
        return GfxDeviceRecording::CreateBuffer(desc);
    }
    void UpdateBuffer(GfxBuffer* buffer, const void* data, uint32_t flags) override
    {
        std::lock_guard<std::mutex> lock(m_BufferCalls);
        GfxDeviceRecording::UpdateBuffer(buffer, data, flags);
    }
    void DeleteBuffer(GfxBuffer* buffer) override
    {
        std::lock_guard<std::mutex> lock(m_BufferCalls);
        GfxDeviceRecording::DeleteBuffer(buffer);
    }
    void DrawBuffers(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides, int32_t streamCount,
        const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration) override
    {
        std::lock_guard<std::mutex> lock(m_BufferCalls);
        GfxDeviceRecording::DrawBuffers(indexBuffer, vertexStreams, strides, streamCount, ranges, rangeCount, declaration);
    }
    // Counts each time the context is taken, so a test can compare the count before and after some
    // calls to see whether they made it change hands.
    void AcquireThreadOwnership() override
    {
        ++s_ContextTaken;
        GfxDeviceRecording::AcquireThreadOwnership();
    }

private:
    // Held around each base-class buffer call above, because a creation on the main thread can run
    // at the same time as an update, delete or draw on the render thread, and they share the base
    // class's buffer records. A new override that touches buffers needs the lock too.
    std::mutex m_BufferCalls;
};

GfxDevice* MakeContextFreeBuffersDevice(int32_t)
{
    return SEDGE_NEW(ContextFreeBuffersDevice, kMemGfxDevice)();
}

// Buffers made and filled through the queue, and remade at another size as a
// changing mesh does, draw what they draw directly, without the context changing
// hands; a device that needs the context for a buffer still gets it.
TEST(GfxThreadedClient, BuffersMadeWithoutTheContextDrawAsDirect)
{
    struct Step
    {
        uint32_t target;
        uint32_t stride;
        uint32_t count;  // elements; each step replaces the previous step's buffer
    };
    // In bytes the buffers are 96, 192, 48, 48 and 24. That covers growing, shrinking, replacing a
    // buffer by one of the same size, and changing from vertex to index data.
    const Step steps[] = {{kGfxBufferTargetVertex, 12, 8}, {kGfxBufferTargetVertex, 12, 16},
        {kGfxBufferTargetVertex, 12, 4}, {kGfxBufferTargetVertex, 12, 4}, {kGfxBufferTargetIndex, 2, 12}};
    const uint32_t stride = 12;
    // Per step: the calls the API device saw (in order of their arrival, which may
    // put a creation before the queued calls around it) and the buffer's bytes.
    using Trace = std::vector<std::pair<std::vector<std::string>, std::vector<uint8_t>>>;
    auto run = [&](gfxtest::DeviceArrangement& arrangement) {
        Trace trace;
        GfxDevice& device = *arrangement.device;
        GfxBuffer* buffer = nullptr;
        // The seed runs on through the steps and wraps after 255, so the buffers begin with 1, 97,
        // 33, 81 and 129. Bytes left from the previous step's buffer therefore cannot pass for the
        // new ones.
        uint8_t seed = 1;
        for (const Step& step : steps)
        {
            arrangement.Flush();
            arrangement.Recording().ClearLog();
            // Read after the flush, since a flush in threaded mode itself takes and returns the
            // ownership. The check against this value is made before the next flush for the same
            // reason.
            const int taken = ContextFreeBuffersDevice::s_ContextTaken.load();
            std::vector<uint8_t> bytes(size_t(step.stride) * step.count);
            for (uint8_t& b : bytes)
                b = seed++;
            GfxBufferDesc desc;
            desc.size = bytes.size();
            desc.stride = step.stride;
            desc.target = step.target;
            // On the first step the buffer is null, so DeleteBuffer has to accept null. On later
            // steps the old buffer is deleted while its last commands have already been flushed.
            device.DeleteBuffer(buffer);
            buffer = device.CreateBuffer(desc);
            device.UpdateBuffer(buffer, bytes.data(), 0);
            DrawBuffersRange range;
            range.vertexCount = step.target == kGfxBufferTargetIndex ? 4 : step.count;
            range.indexCount = step.target == kGfxBufferTargetIndex ? step.count : 0;
            GfxBuffer* vertices = step.target == kGfxBufferTargetVertex ? buffer : nullptr;
            GfxBuffer* indices = step.target == kGfxBufferTargetIndex ? buffer : nullptr;
            // An index step has no vertex stream to draw from, so it only checks the creation, the
            // upload and the stored bytes.
            if (vertices)
                device.DrawBuffers(indices, &vertices, &stride, 1, &range, 1, nullptr);
            EXPECT_EQ(taken, ContextFreeBuffersDevice::s_ContextTaken.load());
            arrangement.Flush();
            std::vector<std::string> log = arrangement.Recording().GetLog();
            // A creation made directly on the main thread can reach the log ahead of calls still
            // in the queue. Sorting removes that timing from the comparison while still requiring
            // the same set of calls.
            std::sort(log.begin(), log.end());
            // The pointer the client handed out is looked up on the API device itself, so both
            // must use the same buffer object. A null result fails the check, and the trace then
            // gets an empty byte vector.
            const uint8_t* held = arrangement.Recording().GetBufferData(buffer);
            EXPECT_TRUE(held != nullptr && std::memcmp(held, bytes.data(), bytes.size()) == 0);
            trace.emplace_back(log, std::vector<uint8_t>(held, held + (held ? bytes.size() : 0)));
        }
        device.DeleteBuffer(buffer);
        // The recording device counts a violation for each base-class creation off the owner
        // thread, which is what CreateBufferThreadable does on purpose in threaded mode. Those are
        // subtracted, so anything that remains is a call made on the wrong thread by mistake.
        EXPECT_EQ(0, arrangement.Recording().GetOwnerThreadViolations() -
            (arrangement.Client() ? ContextFreeBuffersDevice::s_MadeWithoutContext.load() : 0));
        return trace;
    };
    Trace direct;
    {
        gfxtest::DeviceArrangement arrangement(kGfxThreadingModeDirect, MakeContextFreeBuffersDevice);
        direct = run(arrangement);
    }
    // The counter outlives the device, so it starts again from zero here. The threaded run must
    // then raise it by exactly one for each of the five steps.
    ContextFreeBuffersDevice::s_MadeWithoutContext = 0;
    {
        gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded, MakeContextFreeBuffersDevice);
        ASSERT_NE(nullptr, arrangement.Client());
        EXPECT_EQ(direct, run(arrangement));
        EXPECT_EQ(int(std::size(steps)), ContextFreeBuffersDevice::s_MadeWithoutContext.load());
    }
    // The plain recording device needs the context for a buffer: the client takes it.
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    // Taken as a base value, so that only violations from the creation and deletion below count.
    const int violations = arrangement.Recording().GetOwnerThreadViolations();
    GfxBufferDesc desc;
    desc.size = 48;
    desc.stride = 12;
    desc.target = kGfxBufferTargetVertex;
    GfxBuffer* buffer = arrangement.device->CreateBuffer(desc);
    ASSERT_NE(nullptr, buffer);
    arrangement.device->DeleteBuffer(buffer);
    arrangement.Flush();
    // An unchanged count shows that the client took the ownership before it created the buffer on
    // this thread, rather than calling the device from a thread that does not own it.
    EXPECT_EQ(violations, arrangement.Recording().GetOwnerThreadViolations());
}

// A property sheet names a storage buffer by the API device's handle, which the
// client has at once (the draws reading the sheet run on the render thread); other
// buffers have none.
TEST(GfxThreadedClient, StorageBuffersHaveTheAPIDevicesSheetHandleInEveryMode)
{
    for (GfxThreadingMode mode : {kGfxThreadingModeDirect, kGfxThreadingModeThreaded})
    {
        gfxtest::DeviceArrangement arrangement(mode);
        GfxDevice& device = *arrangement.device;
        struct Case
        {
            uint32_t target;
            // Whether the buffer is expected to have a handle, where zero means none. Two of the
            // four cases are named, so their handles can be checked to be different from each
            // other.
            bool named;
        } cases[] = {{kGfxBufferTargetVertex, false}, {0x10u, true}, {kGfxBufferTargetIndex, false}, {0x10u, true}};
        std::vector<uint32_t> handles;
        std::vector<GfxBuffer*> buffers;
        for (const Case& c : cases)
        {
            GfxBufferDesc desc;
            desc.size = 64;
            desc.stride = 16;
            desc.target = c.target;
            GfxBuffer* buffer = device.CreateBuffer(desc);
            ASSERT_NE(nullptr, buffer);
            // Asked straight after the creation, with no flush between, so the client must answer
            // without waiting for queued commands to be run.
            const uint32_t handle = device.GetBufferSheetHandle(buffer);
            EXPECT_EQ(c.named, handle != 0) << mode << " target " << c.target;
            EXPECT_EQ(arrangement.Recording().GetBufferSheetHandle(buffer), handle);
            if (handle != 0)
                handles.push_back(handle);
            buffers.push_back(buffer);
        }
        ASSERT_EQ(2u, handles.size());
        EXPECT_NE(handles[0], handles[1]);
        for (GfxBuffer* buffer : buffers)
            device.DeleteBuffer(buffer);
        arrangement.Flush();
    }
}

// Draws of one and two streams, with and without strides, of one and two ranges,
// reach the API device through the render thread as they reach it directly.
TEST(GfxThreadedClient, DrawsArriveAsIssued)
{
    auto run = [](int32_t mode) {
        gfxtest::DeviceArrangement arrangement(mode);
        GfxDevice& device = *arrangement.device;
        GfxBufferDesc desc;
        desc.size = 96;
        desc.stride = 12;
        desc.target = kGfxBufferTargetVertex;
        GfxBuffer* streams[2] = {device.CreateBuffer(desc), device.CreateBuffer(desc)};
        const uint32_t strides[2] = {12, 20};
        DrawBuffersRange ranges[2];
        ranges[0].vertexCount = 3;
        ranges[1].firstVertex = 3;
        ranges[1].vertexCount = 6;
        ranges[1].instanceCount = 2;
        arrangement.Flush();
        // The creation lines are dropped here, and the log is copied before the buffers are
        // deleted, so it holds the draws alone.
        arrangement.Recording().ClearLog();
        // Two stream counts, strides given or null, and two range counts make the 2 x 2 x 2 = 8
        // draws the direct run is checked for. The cast on the null gives both entries of the
        // inner list the same type.
        for (int32_t streamCount : {1, 2})
            for (const uint32_t* stride : {strides, static_cast<const uint32_t*>(nullptr)})
                for (int32_t rangeCount : {1, 2})
                    device.DrawBuffers(nullptr, streams, stride, streamCount, ranges, rangeCount, nullptr);
        arrangement.Flush();
        std::vector<std::string> log = arrangement.Recording().GetLog();
        device.DeleteBuffer(streams[0]);
        device.DeleteBuffer(streams[1]);
        return log;
    };
    const std::vector<std::string> direct = run(kGfxThreadingModeDirect);
    ASSERT_EQ(8u, direct.size());
    EXPECT_EQ(direct, run(kGfxThreadingModeThreaded));
}

// The commands every draw is made of (matrices, state objects, draws with and
// without an index buffer, of one and two streams and ranges) reach the API device
// as they do directly: through the ring, and from a recorded list replayed in both
// client modes.
TEST(GfxThreadedClient, TheCommandsOfADrawArriveAsIssuedThroughRingAndList)
{
    auto issue = [](GfxDevice& device, GfxBuffer* const* streams, GfxBuffer* indices, const DeviceBlendState* blend,
                     const DeviceDepthState* depth, const DeviceRasterState* raster) {
        const uint32_t strides[2] = {12, 20};
        DrawBuffersRange ranges[2];
        ranges[0].indexCount = 3;
        ranges[0].baseVertex = 2;
        ranges[1].firstIndexByte = 6;
        ranges[1].indexCount = 6;
        ranges[1].instanceCount = 2;
        Matrix4x4f m;
        // The bits of i choose the form of the draw: bit 0 adds the index buffer and the second
        // stream, bit 1 drops the strides and adds the second range. So i = 1 is indexed with two
        // streams, strides and one range, and i = 2 is not indexed, with one stream, null strides
        // and two ranges.
        for (int i = 0; i < 4; ++i)
        {
            for (int k = 0; k < 16; ++k)
                m.m_Data[k] = float(i * 16 + k);
            device.SetViewMatrix(m);
            // The same matrix object is changed between the three calls. Each call must therefore
            // take the values as they are at that moment, since a kept pointer would show a later
            // call's numbers.
            m.m_Data[5] = -1.0f;
            device.SetProjectionMatrix(m);
            m.m_Data[12] = 7.0f + float(i);
            device.SetWorldMatrix(m);
            device.SetBlendState(blend);
            device.SetDepthState(depth);
            device.SetRasterState(raster);
            device.DrawBuffers((i & 1) ? indices : nullptr, streams, (i & 2) ? nullptr : strides, 1 + (i & 1), ranges,
                1 + (i >> 1), nullptr);
        }
    };
    // mode, and whether the calls are recorded into a list that is then replayed
    auto run = [&issue](int32_t mode, bool asList) {
        gfxtest::DeviceArrangement arrangement(mode);
        GfxDevice& device = *arrangement.device;
        GfxBufferDesc desc;
        desc.size = 96;
        desc.stride = 12;
        desc.target = kGfxBufferTargetVertex;
        GfxBuffer* streams[2] = {device.CreateBuffer(desc), device.CreateBuffer(desc)};
        desc.target = kGfxBufferTargetIndex;
        desc.stride = 2;
        GfxBuffer* indices = device.CreateBuffer(desc);
        GfxBlendState alpha;
        alpha.renderTarget[0].srcBlend = kBlendSrcAlpha;
        GfxRasterState noCull;
        noCull.cullMode = kCullOff;
        const DeviceBlendState* blend = device.CreateBlendState(alpha);
        const DeviceDepthState* depth = device.CreateDepthState(GfxDepthState());
        const DeviceRasterState* raster = device.CreateRasterState(noCull);
        arrangement.Flush();
        arrangement.Recording().ClearLog();
        if (asList)
        {
            // Only a client can record, and direct mode has none, so asList may be used with the
            // non-threaded and threaded modes only.
            GfxDeviceClient* client = arrangement.Client();
            EXPECT_TRUE(client->BeginRecording());
            issue(device, streams, indices, blend, depth, raster);
            ThreadedDisplayList* list = nullptr;
            EXPECT_TRUE(client->EndRecording(&list, nullptr));
            EXPECT_NE(list, nullptr);
            if (list)
            {
                // The calls have already run once at the end of the recording. This replay is what
                // adds the second copy to the log.
                list->Call(*client, nullptr);
                list->Release();
            }
        }
        else
            issue(device, streams, indices, blend, depth, raster);
        arrangement.Flush();
        std::vector<std::string> log = arrangement.Recording().GetLog();
        device.DeleteBuffer(streams[0]);
        device.DeleteBuffer(streams[1]);
        device.DeleteBuffer(indices);
        return log;
    };
    const std::vector<std::string> direct = run(kGfxThreadingModeDirect, false);
    // Four rounds of seven calls: three matrices, three state objects and one draw, where a draw
    // of two ranges is still one line.
    ASSERT_EQ(28u, direct.size());
    EXPECT_EQ(direct, run(kGfxThreadingModeThreaded, false));
    // A recording issues its calls as it records them; the replay issues them again.
    std::vector<std::string> twice = direct;
    twice.insert(twice.end(), direct.begin(), direct.end());
    EXPECT_EQ(twice, run(kGfxThreadingModeNonThreaded, true));
    EXPECT_EQ(twice, run(kGfxThreadingModeThreaded, true));
}

TEST(GfxThreadedClient, CPUFencesFollowTheRenderThread)
{
    gfxtest::ConsoleCapture console;
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDevice& client = *arrangement.device;
    // Declared after the arrangement and so destroyed before it. The render thread must be past
    // the gate by then, which the wait on the fence queued behind it makes sure of.
    Semaphore gate;
    s_Gate = &gate;
    // The render thread stops inside this command, so the fence queued next cannot be reached.
    // That makes the first check below independent of timing.
    client.RunOnDevice(WaitAtGate);
    const uint32_t fence = client.InsertCPUFence();
    EXPECT_FALSE(client.HasCPUFencePassed(fence));  // the render thread has not reached it
    gate.Signal();
    client.WaitOnCPUFence(fence);
    EXPECT_TRUE(client.HasCPUFencePassed(fence));
    // This fence was never inserted, so nothing would ever signal it. The client must report it
    // and return instead of waiting.
    client.WaitOnCPUFence(fence + 1);
    EXPECT_TRUE(console.Contains("CPU fence is invalid or very old!"));
    s_Gate = nullptr;
}

// A finish that waits returns once the render thread has run it on the API device;
// a step invoked on the render thread runs there after the commands before it.
TEST(GfxThreadedClient, AFinishThatWaitsAndAnInvokedStepFollowTheRenderThread)
{
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDevice& client = *arrangement.device;
    // These are static because the step is passed as a plain function pointer, and a lambda that
    // captures cannot be turned into one. They are atomic since the render thread writes them and
    // this thread reads them.
    static std::atomic<bool> s_StepOnRenderThread {false};
    static std::atomic<size_t> s_LinesBeforeStep {0};
    static GfxDeviceRecording* s_Recording = nullptr;
    s_Recording = &arrangement.Recording();
    client.FinishRendering();
    client.InvokeOnRenderThread(
        [](int32_t eventId, void*) {
            s_StepOnRenderThread = eventId == 7 && IsApiGfxDeviceOwnerThread();
            // The number of lines logged when the step runs, which fixes its place among the other
            // calls.
            s_LinesBeforeStep = s_Recording->GetLog().size();
        },
        7, nullptr);
    client.FinishRenderingAndWait();
    const std::vector<std::string> log = arrangement.Recording().GetLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "FinishRenderingAndWait") << "the caller waited for it";
    EXPECT_TRUE(s_StepOnRenderThread);
    // One more line is logged between FinishRendering and the step, so the finish stands two
    // places before the recorded count. The lower bound keeps the unsigned index below from
    // wrapping round.
    ASSERT_GE(s_LinesBeforeStep.load(), 2u);
    EXPECT_EQ(log[s_LinesBeforeStep - 2], "FinishRendering") << "after the commands before it";
}

TEST(GfxThreadedClient, ActiveTargetSizeFollowsTheDynamicScale)
{
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDevice& client = *arrangement.device;
    DynamicResolutionRegistry& registry = GetDynamicResolutionRegistry();
    // Width and height get different factors so that a mix-up of the two would show. For the 101 x
    // 50 surface, 101 * 0.5 = 50.5 becomes 51 and 50 * 0.25 = 12.5 becomes 13.
    registry.SetScaleFactors(0.5f, 0.25f);
    const struct { uint32_t flags; uint16_t width, height; } cases[] = {
        {0, 101, 50},                           // fixed size
        {kSurfaceCreateDynamicScale, 51, 13},   // scaled, rounded up
    };
    for (const auto& c : cases)
    {
        RenderSurfaceHandle color = client.CreateRenderColorSurface(client.CreateTextureID(), 101, 50, 1, 1, 2, 4, c.flags);
        RenderTargetSetup setup;
        setup.colorSurfaces[0] = color.object;
        setup.colorCount = 1;
        client.SetRenderTargets(setup);
        EXPECT_EQ(c.width, client.GetActiveRenderTargetWidth()) << c.flags;
        EXPECT_EQ(c.height, client.GetActiveRenderTargetHeight()) << c.flags;
        // The surface is unbound before it is destroyed, so no active target setup still refers to
        // it.
        client.SetRenderTargets(RenderTargetSetup());
        client.DestroyRenderSurface(color);
    }
    // The registry is shared by the process, so the full scale is put back for the tests that
    // follow. With no target bound any more, the active width must be 0.
    registry.SetScaleFactors(1.0f, 1.0f);
    EXPECT_EQ(0, client.GetActiveRenderTargetWidth());
}

TEST(GfxThreadedClient, DebugGroupNamesAreCopiedIntoTheStream)
{
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDevice& client = *arrangement.device;
    Semaphore gate;
    s_Gate = &gate;
    // Holding the render thread here makes sure that both names are read only after the array has
    // been overwritten. A pointer kept in the stream would give "Overwritten" for the begin as
    // well.
    client.RunOnDevice(WaitAtGate);
    char name[16] = "Shadows";
    client.BeginDebugGroup(name);
    std::strcpy(name, "Overwritten");
    client.EndDebugGroup(name);
    gate.Signal();
    arrangement.Flush();
    const std::vector<std::string> log = arrangement.Recording().GetLog();
    // The gate's own callback adds no line, so the two debug group calls are the whole log.
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ("BeginDebugGroup Shadows", log[0]);
    EXPECT_EQ("EndDebugGroup Overwritten", log[1]);
    s_Gate = nullptr;
}

TEST(GfxThreadedClient, DisplayListRecordingRules)
{
    gfxtest::ConsoleCapture console;
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDeviceClient& client = *arrangement.Client();
    ThreadedDisplayList* list = nullptr;

    ASSERT_TRUE(client.BeginRecording());
    // The second begin is refused with an error but leaves the first recording open, as the calls
    // after it and the successful end show.
    EXPECT_FALSE(client.BeginRecording());
    EXPECT_TRUE(console.Contains("BeginRecording: a display list is already being recorded"));
    dynamic_array<uint8_t> code(kMemTempAlloc);
    code.push_back(0);
    GpuProgramCreateParams create;
    GpuProgram* program = client.CreateGpuProgram(kShaderGpuProgramGLES3, code, create);
    EXPECT_NE(nullptr, program);
    client.DisableScissor();
    EXPECT_TRUE(client.EndRecording(&list, nullptr));
    ASSERT_NE(nullptr, list);
    // The program's creation must stay out of the list, or each replay would make it again.
    // Commands start on 4-byte boundaries, so checking each whole word covers every place where
    // one could stand, and the bound stops the last read at the end of the data.
    for (size_t at = 0; at + 4 <= list->GetSize(); at += 4)
        EXPECT_NE(uint32_t(kGfxCmd_CreateGpuPrograms), U32(list->GetData(), at));
    list->Release();

    // An upload makes the recording unusable as a list; it still runs once.
    ASSERT_TRUE(client.BeginRecording());
    const uint8_t pixel[4] = {1, 2, 3, 4};
    client.UploadTexture2D(client.CreateTextureID(), 2, pixel, 4, 1, 1, 4, 1, 0);
    EXPECT_FALSE(client.EndRecording(&list, nullptr));
    // The variable still held the list released above, so a null here shows that a failed
    // EndRecording writes the output too.
    EXPECT_EQ(nullptr, list);
    client.DestroyGpuProgram(program);
    arrangement.Flush();
    const std::vector<std::string> log = arrangement.Recording().GetLog();
    EXPECT_EQ(1u, CountLines(log, "UploadTexture2D"));
    // The first list was released without being called, so the one line comes from the run at the
    // end of its recording.
    EXPECT_EQ(1u, CountLines(log, "DisableScissor"));
}

TEST(GfxThreadedClient, DynamicVBOChunksWithoutVerticesAreNeitherSentNorDrawn)
{
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDevice& client = *arrangement.device;
    DynamicVBO& vbo = client.GetOrCreateDynamicVBO();
    void* vertices = nullptr;
    void* indices = nullptr;
    // No indices are asked for, so the index pointer must come back null. The three vertices of 12
    // bytes are the 36 bytes cleared below.
    ASSERT_TRUE(vbo.GetChunk(12, 3, 0, 0, kPrimitiveTriangles, &vertices, &indices));
    EXPECT_EQ(nullptr, indices);
    std::memset(vertices, 0, 36);
    vbo.ReleaseChunk(3, 0);
    vbo.DrawChunk(nullptr);
    ASSERT_TRUE(vbo.GetChunk(12, 3, 2, 3, kPrimitiveTriangles, &vertices, &indices));
    // Space for three vertices was handed out, but the release says that none were written. The
    // chunk then counts as empty, and the one draw in the log is that of the first chunk.
    vbo.ReleaseChunk(0, 0);
    vbo.DrawChunk(nullptr);  // nothing: no stale chunk is drawn again
    arrangement.Flush();
    EXPECT_EQ(1u, CountLines(arrangement.Recording().GetLog(), "DrawBuffers"));
}

// The command stream has one writer: a buffer given up on another thread (as the
// batch-delete thread does with a destroyed sprite's) is deleted by the writer at
// its next frame, never written into the stream from the other thread.
TEST(GfxThreadedClient, BuffersDeletedOnAnotherThreadWaitForTheWritersNextFrame)
{
    for (int32_t mode : {int32_t(kGfxThreadingModeThreaded), int32_t(kGfxThreadingModeNonThreaded)})
    {
        SCOPED_TRACE(mode);
        gfxtest::DeviceArrangement arrangement(mode);
        ASSERT_NE(nullptr, arrangement.Client());
        GfxDevice& client = *arrangement.device;
        GfxBufferDesc desc;
        desc.size = 36;
        desc.stride = 12;
        desc.target = kGfxBufferTargetVertex;
        GfxBuffer* kept = client.CreateBuffer(desc);
        GfxBuffer* given = client.CreateBuffer(desc);
        std::thread deleter([&] { client.DeleteBuffer(given); });
        // Joining first means that the deletion has been fully handed over before the checks. That
        // no line appears is then the rule at work and not a slow thread.
        deleter.join();
        arrangement.Flush();
        EXPECT_EQ(0u, CountLines(arrangement.Recording().GetLog(), "DeleteBuffer"));
        // The start of the frame on the writing thread is where the deletion handed over from the
        // other thread enters the stream.
        client.BeginFrame();
        client.EndFrame();
        arrangement.Flush();
        EXPECT_EQ(1u, CountLines(arrangement.Recording().GetLog(), "DeleteBuffer"));
        // Deleted on the writing thread itself, so it goes into the stream at once. A flush is
        // enough to see it, with no new frame.
        client.DeleteBuffer(kept);
        arrangement.Flush();
        EXPECT_EQ(2u, CountLines(arrangement.Recording().GetLog(), "DeleteBuffer"));
        EXPECT_EQ(0, arrangement.Recording().GetOwnerThreadViolations());
    }
}

// A shader program released while the render thread still has a draw of it
// queued: its parameter layout, which that draw reads, goes after it, on the
// render thread, never at once on the releasing thread.
TEST(GfxThreadedClient, AReleasedProgramsParametersGoAfterTheDrawsQueuedBeforeIt)
{
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDevice& client = *arrangement.device;
    SerializedSubProgram record;
    const uint8_t code[] = {1};
    ShaderGpuProgram program(kShaderGpuProgramGLES3, code, sizeof(code), record, "Queued");
    GpuProgram* made = program.Get(client);
    ASSERT_NE(nullptr, made);
    Semaphore gate;
    s_Gate = &gate;
    // With the render thread held, the program's use and its release are both still queued, in
    // that order, when Release returns.
    client.RunOnDevice(WaitAtGate);
    const GpuProgram* programs[kShaderTypeCount] = {made, made};
    const GpuProgramParameters* stages[kShaderTypeCount] = {program.GetParameters(), program.GetParameters()};
    ShaderPropertySheet material(kMemShader);
    SetShadersOnDevice(client, programs, stages, &material, nullptr);
    program.Release();
    gate.Signal();
    arrangement.Flush();
    s_Gate = nullptr;

    const std::vector<std::string> log = arrangement.Recording().GetLog();
    // Gives the index of the first line with this prefix, or -1 if there is none.
    auto at = [&](const std::string& prefix) {
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i].compare(0, prefix.size(), prefix) == 0)
                return int(i);
        return -1;
    };
    const int shaders = at("SetShaders");
    // The " prog" matters: "DestroyGpuProgram" alone would also match the line that destroys the
    // parameters.
    const int programGone = at("DestroyGpuProgram prog");
    const int parametersGone = at("DestroyGpuProgramParameters params");
    ASSERT_GE(shaders, 0);
    // These comparisons also catch missing lines. A line that was not found has the index -1,
    // which cannot be greater than the index before it.
    EXPECT_LT(shaders, programGone);
    EXPECT_LT(programGone, parametersGone);
    EXPECT_EQ(0, arrangement.Recording().GetOwnerThreadViolations());
}

TEST(GfxThreadedClient, StopRenderThreadFoldsBackToDirectCalls)
{
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDeviceClient& client = *arrangement.Client();
    ASSERT_TRUE(client.GetWorker()->IsThreadRunning());
    // Queued just before the stop, so its line in the log shows that the render thread finishes
    // what was written before it ends.
    client.DisableScissor();
    client.StopRenderThread();
    EXPECT_FALSE(client.GetWorker()->IsThreadRunning());
    EXPECT_FALSE(client.IsSerializing());
    EXPECT_TRUE(IsApiGfxDeviceOwnerThread());
    // No flush follows: after the stop the client calls the device directly on this thread, so the
    // line is in the log when the call returns.
    client.SetViewport(RectInt(1, 2, 3, 4));
    const std::vector<std::string> log = arrangement.Recording().GetLog();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ("SetViewport (1 2 3 4)", log[1]);
    EXPECT_EQ(0, arrangement.Recording().GetOwnerThreadViolations());
}

TEST(GfxThreadedClient, AsyncReadbackStatusComesFromTheRenderThread)
{
    gfxtest::ConsoleCapture console;
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDevice& client = *arrangement.device;
    GfxAsyncReadbackData* data = client.CreateAsyncReadbackData();
    EXPECT_EQ(GfxAsyncReadbackData::kStatusError, data->status.load());
    client.RequestAsyncReadback(data, AsyncReadbackRequest());
    // The client sets this state on the calling thread at once, before the render thread has dealt
    // with the request.
    EXPECT_EQ(GfxAsyncReadbackData::kStatusInFlight, data->status.load());
    // With true the call returns only when the render thread's answer is in, so the status can be
    // read without a flush. The recording device cannot read back, so the answer is an error.
    client.UpdateAsyncReadbackData(data, true);
    EXPECT_EQ(GfxAsyncReadbackData::kStatusError, data->status.load());
    EXPECT_TRUE(console.Contains("This GfxDevice does not support asynchronous readback"));
    client.DeleteAsyncReadbackData(data);
}

namespace
{
void ParseBootText(const char* text)
{
    GetBootConfig().ParseText(nullptr, 0, text, strlen(text));
}
}

TEST(GfxThreadingMode, ChoiceAndAdjustment)
{
    const struct { const char* config; int32_t mode; } cases[] = {
        {"force-gfx-direct=1\nforce-gfx-mt=1\n", 0},
        {"force-gfx-st=true\n", 1},
        {"force-gfx-mt=yes\n", 2},
    };
    // Each parse replaces the previous settings. Were they added up, the direct setting from the
    // first case, which wins over the threaded one there, would still decide the third.
    for (const auto& c : cases)
    {
        ParseBootText(c.config);
        EXPECT_EQ(c.mode, ChooseGfxThreadingMode()) << c.config;
    }
    GetBootConfig().Clear();

    gfxtest::ConsoleCapture console;
    // The arguments are the wanted mode and the renderer, and the result is the mode that will be
    // used. The cases cover both swaps between 3 and 4, falls from 2 to 0 and from 5 to 2, and a
    // mode that is kept.
    EXPECT_EQ(4, AdjustGfxThreadingModeForRenderer(3, 22));
    EXPECT_TRUE(console.Contains("Legacy Graphics Jobs are not supported on Nintendo Switch (NVN)."));
    EXPECT_EQ(3, AdjustGfxThreadingModeForRenderer(4, 16));
    EXPECT_EQ(0, AdjustGfxThreadingModeForRenderer(2, 15));
    EXPECT_EQ(2, AdjustGfxThreadingModeForRenderer(5, 11));
    EXPECT_EQ(2, AdjustGfxThreadingModeForRenderer(2, 16));
    EXPECT_EQ(kGfxRendererMetal, RendererForShellApi(4));
    EXPECT_EQ(kGfxRendererNull, RendererForShellApi(7));
}

TEST(GfxThreadingMode, JobSyncPointFromBootConfig)
{
    GfxDeviceRecording device;
    // The value is accepted whatever its letter case. The unknown word further down must give 1
    // although the device holds 3 by then, so the default is written and not just left in place.
    ParseBootText("gfx-jobs-sync=Wait-For-Present\n");
    ReadGfxJobSyncPoint(device);
    EXPECT_EQ(3, device.GetJobSyncPoint());
    ParseBootText("gfx-jobs-sync=later\n");
    ReadGfxJobSyncPoint(device);
    EXPECT_EQ(1, device.GetJobSyncPoint());
    GetBootConfig().Clear();
}

TEST(GfxThreadingMode, FailedApiDeviceRestoresTheMode)
{
    SetGfxThreadingMode(kGfxThreadingModeDirect);
    SetGfxThreadingMode(kGfxThreadingModeThreaded);
    // With no factory for the renderer no API device can be made. The creation must return null
    // and leave the threading mode as it was set before the call.
    GfxDeviceFactory previous = RegisterGfxDeviceFactory(kGfxRendererOpenGLES3x, nullptr);
    EXPECT_EQ(nullptr, CreateGfxDeviceForRenderer(kGfxRendererOpenGLES3x, 0));
    EXPECT_EQ(kGfxThreadingModeThreaded, GetGfxThreadingMode());
    RegisterGfxDeviceFactory(kGfxRendererOpenGLES3x, previous);
    SetGfxThreadingMode(kGfxThreadingModeDirect);
}

namespace
{
// The callbacks are plain functions with no user pointer, so what they saw is kept in these
// variables and reset for each round.
int s_InitializedCalls = 0;
int s_CleanupCalls = 0;
std::string s_ShellMessage;
void CountInitialized() { ++s_InitializedCalls; }
void CountCleanup() { ++s_CleanupCalls; }
void KeepShellMessage(const char* message) { s_ShellMessage = message; }

GfxDevice* MakeRecordingDeviceWithFences(int32_t renderer)
{
    GfxDevice* device = gfxtest::MakeRecordingDevice(renderer);
    // The fence manager exists only when the caps report GPU fences, so they are turned on while
    // the device is made, before the startup code looks at them.
    GetGraphicsCaps().hasGPUFences = true;
    return device;
}

// Taking the ownership waits until the render thread has run what is queued, so the count read
// afterwards includes the effect of the last hook. A direct device has nothing queued and is read
// at once.
int32_t PassCountAfterFlush(GfxDevice& device, const GPUFence* fence)
{
    if (device.IsThreadedClient())
    {
        static_cast<GfxDeviceClient&>(device).AcquireThreadOwnership();
        static_cast<GfxDeviceClient&>(device).ReleaseThreadOwnership();
    }
    return fence->passCount.load();
}
}

TEST(GfxStartup, InitializeAndShutdownInDirectAndThreadedModes)
{
    SetGfxThreadWaitWatchdog(30000);
    const int32_t previousMode = GetGfxThreadingMode();
    GfxDeviceFactory previous = RegisterGfxDeviceFactory(kGfxRendererOpenGLES3x, MakeRecordingDeviceWithFences);
    GfxDeviceInitializedCallbacks().Register(CountInitialized);
    GfxDeviceCleanupCallbacks().Register(CountCleanup);
    SetShellMessageHandler(KeepShellMessage);
    const struct { const char* config; bool threaded; } cases[] = {{"force-gfx-direct\n", false}, {"force-gfx-mt\n", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.config);
        s_InitializedCalls = s_CleanupCalls = 0;
        s_ShellMessage.clear();
        // Instancing is made unavailable first, so finding it available after the startup proves
        // that it was worked out again and is not left from an earlier device.
        GetGraphicsCaps().shaderCaps = 0;
        ComputeInstancingCaps();
        ASSERT_FALSE(IsInstancingAvailable());
        ParseBootText(c.config);
        GfxDevice* device = InitializeGfxDevice(3);
        ASSERT_NE(nullptr, device);
        EXPECT_EQ(c.threaded, device->IsThreadedClient());
        EXPECT_EQ(device, &MainGfxDevice());
        EXPECT_TRUE(IsInstancingAvailable());  // derived again when the caps were finished
        EXPECT_TRUE(RenderTextureMap::Exists());
        ASSERT_NE(nullptr, GPUFenceManager::Get());
        EXPECT_EQ(1, s_InitializedCalls);
        EXPECT_EQ("callbackGfxInited", s_ShellMessage);

        // Only the sync point the device is configured for (after Update) polls the fences.
        GPUFence* fence = GPUFenceManager::Get()->CreateFence(0);
        ASSERT_NE(nullptr, fence);
        device->InsertGPUFence(fence, 0, 0);
        PlayerLoopHooks& hooks = GetPlayerLoopSystemTable().hooks;
        ASSERT_NE(nullptr, hooks.afterScriptUpdateHook);
        ASSERT_NE(nullptr, hooks.afterScriptLateUpdateHook);
        // This hook belongs to a sync point other than the configured one. The count must stay at
        // 1, and only the hook after Update moves it to 2.
        hooks.afterScriptLateUpdateHook();
        EXPECT_EQ(1, PassCountAfterFlush(*device, fence));
        hooks.afterScriptUpdateHook();
        EXPECT_EQ(2, PassCountAfterFlush(*device, fence));  // passed on the API device and back in its pool
        const std::vector<std::string> log = static_cast<GfxDeviceRecording*>(GetApiGfxDevicePointer())->GetLog();
        ASSERT_FALSE(log.empty());
        // The first call the API device sees binds render targets, and the first colour surface
        // must be a real one, so later drawing has a target from the start.
        EXPECT_EQ(0u, log[0].find("SetRenderTargets colors=[")) << log[0];
        EXPECT_EQ(std::string::npos, log[0].find("colors=[null")) << log[0];

        ShutdownGfxDevice();
        EXPECT_EQ(1, s_CleanupCalls);
        EXPECT_FALSE(RenderTextureMap::Exists());
        EXPECT_EQ(nullptr, GPUFenceManager::Get());
        // The variable is a reference into the player loop table, so it shows the cleared entries
        // without being fetched again. A hook left in place would go on calling into a device that
        // is gone.
        EXPECT_EQ(nullptr, hooks.afterScriptUpdateHook);
        EXPECT_EQ(nullptr, hooks.afterScriptLateUpdateHook);
        SetApiGfxDevice(nullptr);
        // Makes this thread the owner again, so that the next round can create its device here
        // whatever mode this one used.
        SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
        GetBootConfig().Clear();
    }
    SetShellMessageHandler(nullptr);
    GfxDeviceInitializedCallbacks().Unregister(CountInitialized);
    GfxDeviceCleanupCallbacks().Unregister(CountCleanup);
    RegisterGfxDeviceFactory(kGfxRendererOpenGLES3x, previous);
    SetGfxThreadingMode(previousMode);
    SetGfxThreadWaitWatchdog(0);
}

TEST(GfxStartup, NoFenceManagerWithoutGpuFencesAndNoDeviceGivesNull)
{
    const int32_t previousMode = GetGfxThreadingMode();
    GfxDeviceFactory previous = RegisterGfxDeviceFactory(kGfxRendererOpenGLES3x, gfxtest::MakeRecordingDevice);
    ParseBootText("force-gfx-direct\n");
    ASSERT_NE(nullptr, InitializeGfxDevice(3));
    EXPECT_TRUE(RenderTextureMap::Exists());
    EXPECT_EQ(nullptr, GPUFenceManager::Get());
    EXPECT_EQ(kGfxRendererOpenGLES3x, GetShaderBlobRenderer());  // shaders read this renderer's programs
    ShutdownGfxDevice();
    EXPECT_EQ(kGfxRendererNull, GetShaderBlobRenderer());
    SetApiGfxDevice(nullptr);
    // With the factory gone the second startup has no device to make. It must return null and
    // leave neither the render texture map nor the player loop hooks behind.
    RegisterGfxDeviceFactory(kGfxRendererOpenGLES3x, nullptr);
    EXPECT_EQ(nullptr, InitializeGfxDevice(3));
    EXPECT_FALSE(RenderTextureMap::Exists());
    EXPECT_EQ(nullptr, GetPlayerLoopSystemTable().hooks.afterScriptUpdateHook);
    RegisterGfxDeviceFactory(kGfxRendererOpenGLES3x, previous);
    GetBootConfig().Clear();
    SetGfxThreadingMode(previousMode);
}

namespace
{
// Begin (+) and end (-) events of the sync's markers, in order.
struct MarkerEvents
{
    static void Record(const NativeProfilerMarker* marker, int event, int, int, void* user)
    {
        *static_cast<std::string*>(user) += std::string(event == kProfilerMarkerBegin ? "+" : "-") + marker->GetName() + " ";
    }
    std::string events;
    // Holds the address of the events member, which is declared before it. The object must stay
    // where it is while it is hooked, because a copy would still point at the original's string.
    ProfilerMarkerListener listener {Record, &events, nullptr};
    std::vector<NativeProfilerMarker*> markers;
    MarkerEvents()
    {
        // Only markers already in the global list can be hooked, so the object has to be made
        // after the markers exist and before the calls that are to be observed.
        for (NativeProfilerMarker* m = NativeProfilerMarker::GetFirstMarker(); m; m = m->GetNextInGlobalList())
            for (const char* name : {"EndGraphicsJobs", "WaitForRenderJobs", "EndDynamicVBOFrame"})
                if (std::strcmp(m->GetName(), name) == 0)
                {
                    m->GetListenerChain()->store(&listener);
                    markers.push_back(m);
                }
    }
    ~MarkerEvents()
    {
        // The chain heads point at this object's listener, so they are cleared before it goes out
        // of scope.
        for (NativeProfilerMarker* m : markers)
            m->GetListenerChain()->store(nullptr);
    }
};

// The scheduler is given only the userData pointer and writes the job's output through it, so the
// output has to stay the first member.
struct TriangleJob
{
    GeometryJobOutput output;
    float value;
};

void WriteTriangle(void* user)
{
    TriangleJob* job = static_cast<TriangleJob*>(user);
    // The write pointer can be null, and then the job has nothing to fill. Otherwise it writes 9
    // floats, which is three vertices of 12 bytes or the 36 bytes requested below.
    if (job->output.vertexWrite)
        for (int i = 0; i < 9; ++i)
            static_cast<float*>(job->output.vertexWrite)[i] = job->value;
}
}

TEST(GfxGeometryJobs, ClosedAtTheFrameSyncPointInEveryMode)
{
    std::vector<std::string> logs[2];
    const int32_t modes[2] = {kGfxThreadingModeDirect, kGfxThreadingModeThreaded};
    for (int m = 0; m < 2; ++m)
    {
        gfxtest::DeviceArrangement arrangement(modes[m]);
        GfxDevice& device = *arrangement.device;
        GfxBufferDesc desc;
        desc.size = 72;
        desc.stride = 12;
        desc.target = kGfxBufferTargetVertex;
        GfxBuffer* vb = device.CreateBuffer(desc);
        TriangleJob job {{}, 2.5f};
        GeometryJobRequest request;
        request.jobIndex = GetGeometryJobSet().NextJobIndex(device);
        request.userData = &job;
        request.vertexBuffer = vb;
        // The job owns the second half of the 72-byte buffer. An offset other than zero lets the
        // checks below tell a write in the right place from one at the start.
        request.vertexOffset = 36;
        request.vertexSize = 36;
        device.ScheduleGeometryJobs(WriteTriangle, &request, 1);
        arrangement.Flush();
        // Scheduling alone uploads nothing. The write to the buffer is issued only when the jobs
        // are closed at the sync point.
        EXPECT_EQ(0u, CountLines(arrangement.Recording().GetLog(), "WriteBuffer"));
        MarkerEvents markers;
        SyncGraphicsJobs(0);  // not the configured point: nothing happens
        arrangement.Flush();
        EXPECT_EQ(0u, CountLines(arrangement.Recording().GetLog(), "WriteBuffer"));
        EXPECT_EQ("", markers.events);
        SyncGraphicsJobs(4);
        // The order of the events shows the nesting: the jobs are waited for first and the dynamic
        // vertex frame is ended after that, both inside the outer marker.
        EXPECT_EQ("+EndGraphicsJobs +WaitForRenderJobs -WaitForRenderJobs +EndDynamicVBOFrame -EndDynamicVBOFrame -EndGraphicsJobs ", markers.events);
        arrangement.Flush();
        EXPECT_FALSE(GetGeometryJobSet().IsActive(request.jobIndex));
        // Nine floats are the 36 bytes of the request's offset, so index 8 is the last value the
        // job wrote.
        const float* written = reinterpret_cast<const float*>(arrangement.Recording().GetBufferData(vb)) + 9;
        EXPECT_EQ(2.5f, written[8]);
        EXPECT_EQ(0, GetGeometryJobSet().NextJobIndex(device));  // a new frame starts at 0
        GetGeometryJobSet().EndFrame(device);
        device.DeleteBuffer(vb);
        arrangement.Flush();
        logs[m] = arrangement.Recording().GetLog();
    }
    // The creation, the single write and the deletion must be the same lines in the same order,
    // whether or not a render thread stands between.
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_EQ(1u, CountLines(logs[0], "WriteBuffer buf#1 offset=36 bytes=36"));
}

// A threaded client configured to end graphics jobs while it waits for the
// previous present does so at each frame begin; another point leaves them be.
TEST(GfxGeometryJobs, WaitForPresentPointEndsTheFrameWhenTheClientWaitsForPresent)
{
    // The end-of-frame callbacks run on the render thread as well as on this one.
    static std::atomic<int> s_Calls {0};
    for (const int32_t point : {3, 1})
    {
        gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
        GfxDevice& device = *arrangement.device;
        ASSERT_TRUE(device.IsThreadedClient());
        device.SetJobSyncPoint(point);
        // The counter is static because the callback cannot capture, so it has to be reset for
        // each of the two points.
        s_Calls = 0;
        device.AddEndOfFrameCallback([](GfxDevice*, int) { ++s_Calls; });
        device.BeginFrame();
        device.EndFrame();
        device.PresentFrame();
        device.BeginFrame();
        device.EndFrame();
        arrangement.Flush();
        // Two frame begins with two phases each give the 4 calls. With point 1 the begins leave
        // the callback alone.
        EXPECT_EQ(point == 3 ? 4 : 0, s_Calls.load()) << "point " << point;  // phases 0 and 1 at each begin
    }
}

TEST(GfxGeometryJobs, SetGrowsAndIgnoresUnknownJobs)
{
    GfxDeviceRecording device;
    GeometryJobSet set;
    // The set is still empty, so job 5 is unknown and completing it must do nothing.
    set.CompleteJob(device, 5);
    GeometryJobTempRequest request;
    request.jobIndex = 200;
    // Room at the start of userData for the output that the scheduler writes there, since the
    // empty job brings no struct of its own.
    void* memory[2] = {};
    request.userData = memory;
    set.ScheduleTempMemoryJobs(device, [](void*) {}, nullptr, &request, 1, false);
    // Index 200 lies beyond the starting size, so the set has to grow before it can hold the job,
    // here to 256 entries.
    EXPECT_EQ(256u, set.GetCapacity());
    EXPECT_FALSE(set.IsActive(200));  // run and completed inside the call
    // The job was already completed by the schedule call, so this second completion must be
    // ignored as well.
    set.CompleteJob(device, 200);
}
