// Command layouts of batching, batched draws, constant uploads, surface options,
// frame control and stereo state; the ring's block timers; display lists that
// lack their end command.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "Runtime/GfxDevice/BatchRendering.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/Tests/BatchedFrame.h"
#include "Runtime/GfxDevice/Tests/ThreadedDeviceSupport.h"
#include "Runtime/Jobs/JobQueue.h"

using gfxtest::U32;
using gfxtest::U64;

// The strides are optional, and a flag in the header tells the reader whether they are there. The
// position of the draws depends on it: they start at 8 + 24 + 16 = 48 without strides and 8 bytes
// later with two of them.
TEST(GfxCommandStream, BatchedDrawCarriesStridesOnlyWhenGiven)
{
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDeviceClient& client = *arrangement.Client();
    // Made-up addresses, easy to find in the bytes. The recording device does not follow them; it
    // prints them in the log as buf#1 and buf#2.
    GfxBuffer* streams[2] = {reinterpret_cast<GfxBuffer*>(0x1000), reinterpret_cast<GfxBuffer*>(0x2000)};
    const uint32_t strides[2] = {12, 16};
    DrawBuffersRange draws[3];
    // Vertex counts of 3, 6 and 9 differ from each other, so reading the wrong draw cannot give
    // the expected value.
    for (int i = 0; i < 3; ++i)
        draws[i].vertexCount = uint32_t(3 * (i + 1));

    struct Case { const uint32_t* strides; size_t size; };
    for (const Case& c : {Case {nullptr, 4 + 4 + 24 + 16 + 96}, Case {strides, 4 + 4 + 24 + 16 + 8 + 96}})
    {
        const std::vector<uint8_t> bytes = gfxtest::CaptureCommandBytes(client, [&] {
            client.DrawBuffersBatched(nullptr, 0, streams, c.strides, 2, draws, 3, nullptr);
        });
        // id, padding to 8, the 24-byte header, the stream pointers, the strides when given, the draws.
        ASSERT_EQ(c.size, bytes.size());
        EXPECT_EQ(uint32_t(kGfxCmd_DrawBuffersBatched), U32(bytes.data(), 0));
        // Byte 9 of the header, which itself starts at 8, is the flag for the strides. The number
        // of draws follows at 12.
        EXPECT_EQ(c.strides ? 1 : 0, bytes[8 + 9]);
        EXPECT_EQ(3u, U32(bytes.data(), 8 + 12));
        EXPECT_EQ(0x1000u, U64(bytes.data(), 32));
        EXPECT_EQ(0x2000u, U64(bytes.data(), 40));
        const size_t drawsAt = c.strides ? 56 : 48;
        if (c.strides)
        {
            // The strides start at 48, after the two stream pointers, so the second one is at 52.
            EXPECT_EQ(16u, U32(bytes.data(), 52));
        }
        // A draw takes 32 bytes, so the third starts 64 after the first, and its vertex count is
        // 20 bytes into it.
        EXPECT_EQ(9u, U32(bytes.data(), drawsAt + 64 + 20));  // the third draw's vertex count
    }
    arrangement.Flush();
    const std::vector<std::string> log = arrangement.Recording().GetLog();
    ASSERT_GE(log.size(), 2u);
    // Each capture was replayed once, so the last two log lines are the two draws in order.
    // Missing strides show up as 0 after the slash, given ones as 12 and 16.
    EXPECT_NE(std::string::npos, log[log.size() - 2].find("DrawBuffersBatched ib=null streams=[buf#1/0 buf#2/0]"));
    EXPECT_NE(std::string::npos, log.back().find("streams=[buf#1/12 buf#2/16]"));
}

// The caller asks the client for the blocks, fills them and hands them over. From then on it must
// not touch or free them, and the call makes sure of that by setting the caller's pointers to
// null.
TEST(GfxCommandStream, ConstantUploadsHandTheirBlocksAndFenceToTheRenderThread)
{
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDeviceClient& client = *arrangement.Client();
    const uint32_t sizes[2] = {16, 48};
    void* blocks[2] = {};
    client.AllocateConstantBufferUploads(blocks, sizes, 2);
    ASSERT_NE(nullptr, blocks[0]);
    ASSERT_NE(nullptr, blocks[1]);
    std::memset(blocks[0], 1, 16);
    std::memset(blocks[1], 2, 48);
    const uint64_t keys[2] = {0x10, 0x20};
    JobFence fence;
    client.UpdateConstantBuffers(fence, blocks, keys, sizes, 2);
    // The caller's blocks and fence now belong to the render thread.
    EXPECT_EQ(nullptr, blocks[0]);
    EXPECT_EQ(nullptr, blocks[1]);
    EXPECT_TRUE(fence.IsEmpty());
    arrangement.Flush();
    const std::vector<std::string> log = arrangement.Recording().GetLog();
    ASSERT_GE(log.size(), 3u);
    // The batch logs its own line first and then one line for each block, so two blocks give the
    // last three lines of the log.
    EXPECT_EQ("UpdateConstantBuffers count=2", log[log.size() - 3]);
    EXPECT_NE(std::string::npos, log[log.size() - 2].find("SetConstantBufferData"));
    EXPECT_NE(std::string::npos, log.back().find("SetConstantBufferData"));
}

// The client compares the mode with the one it last set and writes a command only on a change: 8
// bytes for the first call, none for the second. The getter answers from that value, without
// waiting for the render thread.
TEST(GfxCommandStream, StereoModeUnchangedWritesNothing)
{
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDeviceClient& client = *arrangement.Client();
    std::vector<uint8_t> bytes = gfxtest::CaptureCommandBytes(client, [&] { client.SetStereoRenderingMode(2); });
    ASSERT_EQ(8u, bytes.size());
    EXPECT_EQ(uint32_t(kGfxCmd_SetStereoRenderingMode), U32(bytes.data(), 0));
    EXPECT_EQ(2u, U32(bytes.data(), 4));
    bytes = gfxtest::CaptureCommandBytes(client, [&] { client.SetStereoRenderingMode(2); });
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(2, client.GetStereoRenderingMode());
}

// Every new command reaches the API device with its values, in every mode.
TEST(GfxCommandStream, SurfaceFrameAndStereoCommandsReachTheDevice)
{
    std::vector<std::string> reference;
    for (int32_t mode : {0, 1, 2})
    {
        gfxtest::DeviceArrangement arrangement(mode);
        GfxDevice& device = *arrangement.device;
        // One colour surface serves for the depth calls too. The recording device only logs the
        // values, and the test is about how they travel, not about what they do to a surface.
        RenderSurfaceHandle color = device.CreateRenderColorSurface(0, 16, 16, 1, 1, 2, 0, 0);
        // The plain numbers mostly count upwards from call to call, so a value that ends up in the
        // wrong field or the wrong command changes the log.
        device.SetColorSurfaceOption(color.object, 3);
        device.SetDepthSurfaceOption(color.object, 4);
        device.SetColorSurfaceParams(color.object, 5, 6, true, 0.5f);
        device.SetDepthSurfaceParams(color.object, true, 7, 8, false, 0.25f);
        device.SetRenderSurfaceUsage(color.object, 9);
        device.SetRenderSurfaceFlags(color.object, 4);
        device.SetRenderTargetSwitchHint(10);
        device.FlushFrameWork();
        device.SubmitFrameWithoutPresent();
        device.NotifyExternalPresenter(11, 12);
        device.ProcessAsyncResourceUploads(13, 14);
        device.WaitForAsyncResourceUpload(15, nullptr, 16);
        const Vector4f constants[2] = {Vector4f(1, 2, 3, 4), Vector4f(5, 6, 7, 8)};
        device.SetStereoConstants(constants);
        device.SetStereoTarget(1);
        device.BindStereoConstantBuffers(1, 2, 3, 64);
        device.DrawNullGeometry(kPrimitiveTriangles, nullptr, 3);
        device.DrawBuffersIndirect(nullptr, 0, nullptr, nullptr, 0, nullptr, 4, kPrimitiveTriangles, nullptr);
        device.AddBatchingStats();
        device.DestroyGpuProgramParameters(nullptr);
        EXPECT_TRUE(device.IsReadyToBeginFrame());
        EXPECT_TRUE(device.CanPresent());
        device.BeginFrame();
        device.EndFrame();
        // One frame begun and ended makes the id 1. It is read before Flush, so in threaded mode
        // the client has to keep the number itself.
        EXPECT_EQ(1u, device.GetCurrentFrameId()) << mode;
        device.DestroyRenderSurface(color);
        arrangement.Flush();
        std::vector<std::string> log = arrangement.Recording().GetLog();
        // Counts calls that reached the API device from a thread that did not own it at the time.
        EXPECT_EQ(0, arrangement.Recording().GetOwnerThreadViolations()) << mode;
        if (reference.empty())
        {
            // Only the log of mode 0 is searched for the expected texts. The other modes must
            // equal it line by line, which covers them as well as the calls that are not in the
            // list.
            reference = log;
            const std::string text = arrangement.Recording().GetLogText();
            const size_t at = text.find("SetColorSurfaceOption ");
            ASSERT_NE(std::string::npos, at);
            // The surface's name in the log is not known beforehand, so it is cut out of the first
            // line that has it. "SetColorSurfaceOption " is 22 characters long, and the name runs
            // from there to the next space.
            const std::string surface = text.substr(at + 22, text.find(' ', at + 22) - (at + 22));
            for (const std::string& line : {"SetColorSurfaceOption " + surface + " 3", "SetDepthSurfaceOption " + surface + " 4",
                     "SetColorSurfaceParams " + surface + " 5 6 1 0.5", "SetDepthSurfaceParams " + surface + " 1 7 8 0 0.25",
                     "SetRenderSurfaceUsage " + surface + " 9", "SetRenderSurfaceFlags " + surface + " 4",
                     std::string("SetRenderTargetSwitchHint 10"), std::string("FlushFrameWork"), std::string("SubmitFrameWithoutPresent"),
                     std::string("NotifyExternalPresenter 11 12"), std::string("ProcessAsyncResourceUploads 13 14"),
                     std::string("WaitForAsyncResourceUpload 15 16"), std::string("SetStereoConstants (1 2 3 4) (5 6 7 8)"),
                     std::string("SetStereoTarget 1"), std::string("BindStereoConstantBuffers 1 2 3 size=64"),
                     std::string("DrawNullGeometry triangles decl=null count=3"), std::string("AddBatchingStats"),
                     std::string("DestroyGpuProgramParameters null")})
                EXPECT_NE(std::string::npos, text.find(line)) << line;
        }
        else
            EXPECT_EQ(reference, log) << "mode " << mode;
    }
}

TEST(GfxThreadedClient, RingBlockTimersAreTheStreamHooks)
{
    gfxtest::DeviceArrangement threaded(kGfxThreadingModeThreaded);
    threaded.Flush();  // the render thread has started and installed its hook
    ThreadedStreamBuffer* ring = threaded.Client()->GetCommandRing();
    ASSERT_NE(nullptr, ring);
    // The main thread writes to the ring and the render thread reads from it. Time the writer
    // spends blocked therefore counts as a main thread stall, and time the reader spends blocked
    // counts as render thread idle time.
    EXPECT_EQ(&MainThreadStallTimer, ring->GetWriterWaitNotification());
    EXPECT_EQ(&RenderThreadIdleTimer, ring->GetReaderWaitNotification());

    // Only blocked time counts: a block of at least 20 ms as the hook sees it.
    ResetMainThreadStallTime();
    // The hook is called by hand, with true when a block begins and false when it ends. The total
    // was set to zero just before, so waits from starting the device do not count.
    MainThreadStallTimer(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    MainThreadStallTimer(false);
    // 19 ms rather than 20, which leaves room for small differences between the clock that sleeps
    // and the one that measures.
    EXPECT_GE(GetMainThreadStallSeconds(), 0.019);
    MainThreadStallTimer(false);  // a wake without a block adds nothing
    const double total = GetMainThreadStallSeconds();
    EXPECT_EQ(total, GetMainThreadStallSeconds());
    ResetMainThreadStallTime();
    EXPECT_EQ(0.0, GetMainThreadStallSeconds());
}

TEST(GfxCommandStream, DisplayListWithoutItsEndCommandStopsWithAnError)
{
    gfxtest::ConsoleCapture console;
    GfxDeviceRecording* device = SEDGE_NEW(GfxDeviceRecording, kMemGfxDevice)();
    // The worker replays the lists on this thread, without a render thread, so this thread has to
    // be the API device's owner.
    SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
    GfxDeviceWorker worker(nullptr);
    worker.SetApiDevice(device);
    // Both commands are just an id without a payload, so the list is well formed except for its
    // end.
    const uint32_t stream[] = {kGfxCmd_DisableScissor, kGfxCmd_InvalidateState};
    worker.RunDisplayList(reinterpret_cast<const uint8_t*>(stream), sizeof(stream));
    EXPECT_TRUE(console.Contains("Display list has no end command: not replayed"));
    // Not even DisableScissor at the front was run: a list without its end command has no effect
    // on the device at all.
    EXPECT_TRUE(device->GetLog().empty());
    // A list that ends properly still runs.
    const uint32_t ended[] = {kGfxCmd_DisableScissor, kGfxCmd_EndDisplayList};
    worker.RunDisplayList(reinterpret_cast<const uint8_t*>(ended), sizeof(ended));
    // The end command only stops the replay and leaves no line of its own.
    EXPECT_EQ(std::vector<std::string>({"DisableScissor"}), device->GetLog());
}

// A read-only stream is laid over the caller's array, which has to outlive it. Unlike the ring, it
// has nowhere to go on at its end, so a read beyond it yields zeros and sets a flag that the
// reader can ask for.
TEST(GfxCommandStream, ReadOnlyStreamReadPastItsEndGivesZerosWithoutWrapping)
{
    gfxtest::ConsoleCapture console;
    const uint32_t data[2] = {7, 8};
    ThreadedStreamBuffer stream(data, sizeof(data));
    EXPECT_EQ(7u, stream.ReadValueType<uint32_t>());
    EXPECT_EQ(8u, stream.ReadValueType<uint32_t>());
    // Reading exactly up to the end is allowed; the flag is raised only by a read that goes beyond
    // it.
    EXPECT_FALSE(stream.HasReadPastEnd());
    // A wrap would read 7 again.
    EXPECT_EQ(0u, stream.ReadValueType<uint32_t>());
    EXPECT_EQ(0u, stream.ReadValueType<uint64_t>());
    EXPECT_TRUE(stream.HasReadPastEnd());
    uint8_t block[16];
    // Filled with a value other than zero first, so that the loop below proves the stream wrote
    // the zeros and did not simply leave the block alone.
    std::memset(block, 0xAB, sizeof(block));
    stream.ReadStreamingData(block, sizeof(block));
    for (uint8_t b : block)
        EXPECT_EQ(0, b);
    EXPECT_TRUE(console.Contains("read past the end of the recorded data"));
}

TEST(GfxCommandStream, GrowableStreamGrowsByItsRule)
{
    // `written` bytes are taken first and fit the initial storage; then the stream is taken on to
    // a total of `needed` bytes, which makes it grow once to `expected`.
    struct Case { uint32_t initial; uint32_t written; uint32_t needed; uint32_t expected; };
    // max(twice the storage, the needed end), a needed end of 4096 or less counting as 4096.
    const Case cases[] = {
        {100, 100, 200, 4096},
        {5000, 5000, 6000, 10000},
        {5000, 5000, 12000, 12000},
        {4096, 4000, 4100, 8192},
        {0, 0, 8, 4096},
    };
    for (const Case& c : cases)
    {
        ThreadedStreamBuffer stream(kThreadedStreamModeGrowable, c.initial);
        EXPECT_EQ(c.initial, stream.GetBufferSize());
        if (c.written)
            stream.GetWritePointer(c.written, 4);
        EXPECT_EQ(c.initial, stream.GetBufferSize()) << "filling to the storage size does not grow it";
        // Each call moves the write position on, so only the rest is asked for. The amounts in the
        // table are multiples of 4, so the alignment adds no padding and the current size comes
        // out as exactly `needed`.
        stream.GetWritePointer(c.needed - c.written, 4);
        EXPECT_EQ(c.expected, stream.GetBufferSize()) << c.initial << " -> " << c.needed;
        EXPECT_EQ(c.needed, stream.GetCurrentSize());
    }
}

TEST(GfxThreadedClient, BatchedFrameGivesTheSameDeviceLogInModes0To2)
{
    std::vector<std::string> reference;
    for (int32_t mode : {0, 1, 2})
    {
        gfxtest::DeviceArrangement arrangement(mode);
        batchedframe::Draw(*arrangement.device, 32, 32);
        arrangement.Flush();
        const std::vector<std::string> log = arrangement.Recording().GetLog();
        EXPECT_EQ(0, arrangement.Recording().GetOwnerThreadViolations()) << mode;
        if (reference.empty())
        {
            reference = log;
            const std::string text = arrangement.Recording().GetLogText();
            for (const char* part : {"BeginDynamicBatching channels=0x11 mask=0x11 stride=20", "DynamicBatchMesh first=0 vertices=4 indices=4",
                     "EndDynamicBatching flags=0", "AddBatchingStats", "DrawBuffersBatched ib=", "WriteBuffer",
                     "SetFramePacingTarget 16666667", "CreateNativeTexture2D 4x4", "UpdateTextureRegion", "SetFramebufferVariant 1",
                     "SetFramebufferVariant 0", "ExecuteAsyncBatch jobs=2 items=0+2 per-job=0 argument", "ExecuteAsyncCommand command scratch",
                     "BeginDebugGroup async command", "ReleaseAsyncCommandArg refs=1", "ReleaseSharedRenderData refs=1", "WaitForGPU",
                     "BeginDebugGroup device callbacks", "EndDebugGroup device callbacks"})
                EXPECT_NE(std::string::npos, text.find(part)) << part;
            // The first pass only sets the reference, so it has nothing to compare itself with.
            continue;
        }
        // A different length is reported but does not end the test. The loop then runs over the
        // part both logs have and names the first line that differs, which says more than the two
        // lengths do. It stops there, as one missing command would shift all the lines after it.
        EXPECT_EQ(reference.size(), log.size()) << "mode " << mode;
        for (size_t i = 0; i < reference.size() && i < log.size(); ++i)
            if (reference[i] != log[i])
            {
                ADD_FAILURE() << "mode " << mode << " line " << i << ":\n  mode 0: " << reference[i] << "\n  mode " << mode << ": " << log[i];
                break;
            }
    }
}

// The batch's statistics: one draw for both meshes, their vertices and primitives.
TEST(GfxDynamicBatching, CountsOneDrawAndRefusedChunksChangeNothing)
{
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeDirect);
    GfxDevice& device = *arrangement.device;
    // Four corners of three floats, so 12 bytes per vertex. This matches the stride given to
    // BeginDynamicBatching and the position-only channel mask.
    static const float kQuad[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    static const uint16_t kIndices[4] = {0, 1, 2, 3};
    const uint32_t channels = 1u << kShaderChannelVertex;
    // Held by value, so that it keeps the figures from before the batch. The checks below are
    // differences, which makes them independent of what the device has counted so far.
    const GfxDeviceStats before = device.GetFrameStats();
    // Room for 8 vertices and 8 indices, exactly two quads. The caller has to know these limits in
    // advance, because a mesh beyond them is left out while the batch goes on.
    device.BeginDynamicBatching(channels, channels, 12, nullptr, 8, 8, kPrimitiveQuads);
    ASSERT_TRUE(device.IsDynamicBatchActive());
    device.DynamicBatchMesh(batchedframe::Translation(1, 0), reinterpret_cast<const uint8_t*>(kQuad), 0, 4, kIndices, 4, PackBatchStream(12, 12, 0), 0);
    device.DynamicBatchMesh(batchedframe::Translation(2, 0), reinterpret_cast<const uint8_t*>(kQuad), 0, 4, kIndices, 4, PackBatchStream(12, 12, 0), 0);
    // A third does not fit the eight vertices asked for: left out.
    device.DynamicBatchMesh(batchedframe::Translation(3, 0), reinterpret_cast<const uint8_t*>(kQuad), 0, 4, kIndices, 4, PackBatchStream(12, 12, 0), 0);
    device.EndDynamicBatching(0);
    const GfxDeviceStats& after = device.GetFrameStats();
    // Two meshes make one draw call and two batched objects. The third mesh was left out, so it is
    // not counted.
    EXPECT_EQ(before.drawCalls + 1, after.drawCalls);
    EXPECT_EQ(before.batchedObjects + 2, after.batchedObjects);
    EXPECT_FALSE(device.IsDynamicBatchActive());
    // Both quads, as triangles with the second's indices rebased onto vertex 4, moved by their matrices.
    const std::vector<std::string> log = arrangement.Recording().GetLog();
    ASSERT_FALSE(log.empty());
    // Each quad becomes two triangles, so the 2 * 4 indices that went in come out as 2 * 2 * 3 =
    // 12.
    EXPECT_NE(std::string::npos, log.back().find("{triangles first=0 count=12")) << log.back();
    // The batch was written into the device's shared dynamic buffers, so the data starts at the
    // chunk's offsets and not at the beginning of the buffers.
    const DynamicVBOChunkState& chunk = device.GetOrCreateDynamicVBO().GetChunkState();
    const uint8_t* vertexData = arrangement.Recording().GetBufferData(chunk.vertexBuffer);
    const uint8_t* indexData = arrangement.Recording().GetBufferData(chunk.indexBuffer);
    ASSERT_NE(nullptr, vertexData);
    ASSERT_NE(nullptr, indexData);
    const float* vertices = reinterpret_cast<const float*>(vertexData + chunk.vertexOffset);
    EXPECT_EQ(1.0f, vertices[0]);       // first quad's first corner moved by 1
    // The first quad takes 4 * 3 floats, and 3 more skip the second quad's first corner. The
    // matrices are applied while the vertices are copied, so the buffer already holds the moved
    // positions.
    EXPECT_EQ(3.0f, vertices[4 * 3 + 3]);  // second quad's second corner: 1 + 2
    const uint16_t* indices = reinterpret_cast<const uint16_t*>(indexData + chunk.indexOffset);
    // A quad 0 1 2 3 is split into 0 1 2 and 0 2 3. The second mesh came with the same indices,
    // and 4 is added to each because the first mesh has put four vertices before it.
    const uint16_t expected[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(expected[i], indices[i]) << i;

    // A chunk of zero stride is refused: the mesh and the end change nothing.
    device.BeginDynamicBatching(channels, channels, 0, nullptr, 8, 8, kPrimitiveTriangles);
    EXPECT_FALSE(device.IsDynamicBatchActive());
    device.DynamicBatchMesh(batchedframe::Translation(1, 0), reinterpret_cast<const uint8_t*>(kQuad), 0, 4, kIndices, 3, PackBatchStream(12, 12, 0), 0);
    device.EndDynamicBatching(0);
    EXPECT_EQ(after.drawCalls, device.GetFrameStats().drawCalls);
}

namespace
{
// In mode 2 the callback runs on the render thread while the test reads from its own, hence the
// atomics.
std::atomic<int> s_BlitEvent {0};
std::atomic<void*> s_BlitData {nullptr};
void OnBlit(int32_t eventId, void* data)
{
    s_BlitEvent = eventId;
    s_BlitData = data;
}
}

TEST(GfxDevicePlugins, CustomBlitIsEventSixWithItsParameters)
{
    for (int32_t mode : {0, 2})
    {
        gfxtest::DeviceArrangement arrangement(mode);
        // Both are cleared for each mode, so that the values from mode 0 cannot pass for a
        // callback that never came in mode 2.
        s_BlitEvent = 0;
        s_BlitData = nullptr;
        int params = 0;
        // The parameters travel as a bare address, and the test expects that same address in the
        // callback. The variable therefore has to live until Flush has returned.
        arrangement.device->IssuePluginCustomBlit(OnBlit, &params);
        arrangement.Flush();
        EXPECT_EQ(6, s_BlitEvent.load()) << mode;
        EXPECT_EQ(static_cast<void*>(&params), s_BlitData.load()) << mode;
    }
}
