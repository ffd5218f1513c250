// The threaded client and the render-thread worker: command layouts, the
// worker's handling of the stream, fences, ownership and display lists.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GeometryJob.h"
#include "Runtime/GfxDevice/GpuProgram.h"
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
    EXPECT_TRUE(client.BeginRecording());
    body();
    ThreadedDisplayList* list = nullptr;
    client.EndRecording(&list, nullptr);
    std::vector<uint8_t> bytes;
    if (list)
    {
        bytes.assign(list->GetData(), list->GetData() + list->GetSize());
        list->Release();
    }
    return bytes;
}

// Holds the render thread inside a command until released.
Semaphore* s_Gate = nullptr;
void WaitAtGate(GfxDevice*, int phase)
{
    if (phase == 1)
        WaitForGfxThreadSignal(*s_Gate, "the test gate");
}

size_t CountLines(const std::vector<std::string>& log, const std::string& prefix)
{
    size_t n = 0;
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
        client.PresentFrameWithMode(0);
    });
    ASSERT_GE(bytes.size(), 32u);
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
    SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
    GfxDeviceWorker worker(nullptr);
    worker.SetApiDevice(device);
    const uint32_t stream[] = {kGfxCmd_DisableScissor, 10050, kGfxCmd_InvalidateState, kGfxCmd_EndDisplayList};
    worker.RunDisplayList(reinterpret_cast<const uint8_t*>(stream), sizeof(stream));
    EXPECT_TRUE(console.Contains("Gfx command not handled: 10050 (Last command: 10031)"));
    const std::vector<std::string> log = device->GetLog();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("DisableScissor", log[0]);
    EXPECT_TRUE(worker.HasStopped());
}

TEST(GfxThreadedClient, CPUFencesFollowTheRenderThread)
{
    gfxtest::ConsoleCapture console;
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDevice& client = *arrangement.device;
    Semaphore gate;
    s_Gate = &gate;
    client.RunOnDevice(WaitAtGate);
    const uint32_t fence = client.InsertCPUFence();
    EXPECT_FALSE(client.HasCPUFencePassed(fence));  // the render thread has not reached it
    gate.Signal();
    client.WaitOnCPUFence(fence);
    EXPECT_TRUE(client.HasCPUFencePassed(fence));
    client.WaitOnCPUFence(fence + 1);
    EXPECT_TRUE(console.Contains("CPU fence is invalid or very old!"));
    s_Gate = nullptr;
}

TEST(GfxThreadedClient, DebugGroupNamesAreCopiedIntoTheStream)
{
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDevice& client = *arrangement.device;
    Semaphore gate;
    s_Gate = &gate;
    client.RunOnDevice(WaitAtGate);
    char name[16] = "Shadows";
    client.BeginDebugGroup(name);
    std::strcpy(name, "Overwritten");
    client.EndDebugGroup(name);
    gate.Signal();
    arrangement.Flush();
    const std::vector<std::string> log = arrangement.Recording().GetLog();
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
    for (size_t at = 0; at + 4 <= list->GetSize(); at += 4)
        EXPECT_NE(uint32_t(kGfxCmd_CreateGpuPrograms), U32(list->GetData(), at));
    list->Release();

    // An upload makes the recording unusable as a list; it still runs once.
    ASSERT_TRUE(client.BeginRecording());
    const uint8_t pixel[4] = {1, 2, 3, 4};
    client.UploadTexture2D(client.CreateTextureID(), 2, pixel, 4, 1, 1, 4, 1, 0);
    EXPECT_FALSE(client.EndRecording(&list, nullptr));
    EXPECT_EQ(nullptr, list);
    client.DestroyGpuProgram(program);
    arrangement.Flush();
    const std::vector<std::string> log = arrangement.Recording().GetLog();
    EXPECT_EQ(1u, CountLines(log, "UploadTexture2D"));
    EXPECT_EQ(1u, CountLines(log, "DisableScissor"));
}

TEST(GfxThreadedClient, DynamicVBOChunksWithoutVerticesAreNeitherSentNorDrawn)
{
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDevice& client = *arrangement.device;
    DynamicVBO& vbo = client.GetOrCreateDynamicVBO();
    void* vertices = nullptr;
    void* indices = nullptr;
    ASSERT_TRUE(vbo.GetChunk(12, 3, 0, 0, kPrimitiveTriangles, &vertices, &indices));
    EXPECT_EQ(nullptr, indices);
    std::memset(vertices, 0, 36);
    vbo.ReleaseChunk(3, 0);
    vbo.DrawChunk(nullptr);
    ASSERT_TRUE(vbo.GetChunk(12, 3, 2, 3, kPrimitiveTriangles, &vertices, &indices));
    vbo.ReleaseChunk(0, 0);
    vbo.DrawChunk(nullptr);  // nothing: no stale chunk is drawn again
    arrangement.Flush();
    EXPECT_EQ(1u, CountLines(arrangement.Recording().GetLog(), "DrawBuffers"));
}

TEST(GfxThreadedClient, StopRenderThreadFoldsBackToDirectCalls)
{
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDeviceClient& client = *arrangement.Client();
    ASSERT_TRUE(client.GetWorker()->IsThreadRunning());
    client.DisableScissor();
    client.StopRenderThread();
    EXPECT_FALSE(client.GetWorker()->IsThreadRunning());
    EXPECT_FALSE(client.IsSerializing());
    EXPECT_TRUE(IsApiGfxDeviceOwnerThread());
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
    EXPECT_EQ(GfxAsyncReadbackData::kStatusInFlight, data->status.load());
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
    for (const auto& c : cases)
    {
        ParseBootText(c.config);
        EXPECT_EQ(c.mode, ChooseGfxThreadingMode()) << c.config;
    }
    GetBootConfig().Clear();

    gfxtest::ConsoleCapture console;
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
    GfxDeviceFactory previous = RegisterGfxDeviceFactory(kGfxRendererOpenGLES3x, nullptr);
    EXPECT_EQ(nullptr, CreateGfxDeviceForRenderer(kGfxRendererOpenGLES3x, 0));
    EXPECT_EQ(kGfxThreadingModeThreaded, GetGfxThreadingMode());
    RegisterGfxDeviceFactory(kGfxRendererOpenGLES3x, previous);
    SetGfxThreadingMode(kGfxThreadingModeDirect);
}

namespace
{
struct TriangleJob
{
    GeometryJobOutput output;
    float value;
};

void WriteTriangle(void* user)
{
    TriangleJob* job = static_cast<TriangleJob*>(user);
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
        request.vertexOffset = 36;
        request.vertexSize = 36;
        device.ScheduleGeometryJobs(WriteTriangle, &request, 1);
        arrangement.Flush();
        EXPECT_EQ(0u, CountLines(arrangement.Recording().GetLog(), "WriteBuffer"));
        SyncGraphicsJobs(0);  // not the configured point: nothing happens
        arrangement.Flush();
        EXPECT_EQ(0u, CountLines(arrangement.Recording().GetLog(), "WriteBuffer"));
        SyncGraphicsJobs(4);
        arrangement.Flush();
        EXPECT_FALSE(GetGeometryJobSet().IsActive(request.jobIndex));
        const float* written = reinterpret_cast<const float*>(arrangement.Recording().GetBufferData(vb)) + 9;
        EXPECT_EQ(2.5f, written[8]);
        EXPECT_EQ(0, GetGeometryJobSet().NextJobIndex(device));  // a new frame starts at 0
        GetGeometryJobSet().EndFrame(device);
        device.DeleteBuffer(vb);
        arrangement.Flush();
        logs[m] = arrangement.Recording().GetLog();
    }
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_EQ(1u, CountLines(logs[0], "WriteBuffer buf#1 offset=36 bytes=36"));
}

TEST(GfxGeometryJobs, SetGrowsAndIgnoresUnknownJobs)
{
    GfxDeviceRecording device;
    GeometryJobSet set;
    set.CompleteJob(device, 5);
    GeometryJobTempRequest request;
    request.jobIndex = 200;
    void* memory[2] = {};
    request.userData = memory;
    set.ScheduleTempMemoryJobs(device, [](void*) {}, nullptr, &request, 1, false);
    EXPECT_EQ(256u, set.GetCapacity());
    EXPECT_FALSE(set.IsActive(200));  // run and completed inside the call
    set.CompleteJob(device, 200);
}
