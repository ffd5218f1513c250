// Command layouts of compute, array textures, names and native render passes; the
// worker's bounds on compute tables; surface tracking and the refusal of waits
// inside display-list recordings.
#include <gtest/gtest.h>

#include <algorithm>

#include "Runtime/GfxDevice/ComputeProgramResources.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/Tests/ThreadedDeviceSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/GraphicsCaps.h"

using gfxtest::U32;
using gfxtest::U64;

namespace
{
// Scope guard that turns the native render pass capability on in the shared caps and puts the
// earlier value back when it dies, so tests that run later see the caps they started with.
struct NativeRenderPasses
{
    // The member initializer runs before the constructor body, so this holds the value from before
    // the switch.
    bool previous = GetGraphicsCaps().hasNativeRenderPass;
    NativeRenderPasses() { GetGraphicsCaps().hasNativeRenderPass = true; }
    ~NativeRenderPasses() { GetGraphicsCaps().hasNativeRenderPass = previous; }
};
}

// Each capture keeps only the bytes its lambda caused, so offsets restart at 0 for every block.
// The buffer handles and the program made early on are used again further down, so the blocks
// cannot be reordered freely.
TEST(GfxCommandStream, ComputeLayouts)
{
    gfxtest::ConsoleCapture console;
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDeviceClient& client = *arrangement.Client();

    // Buffer boxes follow the count, each 8-aligned; the worker fills them when the list runs.
    const uint32_t sizes[3] = {16, 64, 32};
    ComputeBufferHandle handles[3] = {};
    // Command and count fill the first 8 bytes, so the three 8-byte handles start aligned without
    // a gap: 4 + 4 + 3 * 8 = 32.
    std::vector<uint8_t> bytes = gfxtest::CaptureCommandBytes(client, [&] { client.CreateComputeConstantBuffers(3, sizes, handles); });
    ASSERT_EQ(32u, bytes.size());
    EXPECT_EQ(uint32_t(kGfxCmd_CreateComputeBuffers), U32(bytes.data(), 0));
    EXPECT_EQ(3u, U32(bytes.data(), 4));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(handles[i], U64(bytes.data(), 8 + 8 * i));
    // The handles come back at once, but the boxes they point to get their real buffer only when
    // the worker runs the command, so the box may be read only after this flush.
    arrangement.Flush();
    EXPECT_NE(0u, reinterpret_cast<ComputeBufferBox*>(uintptr_t(handles[1]))->real);
    EXPECT_EQ(64u, reinterpret_cast<ComputeBufferBox*>(uintptr_t(handles[1]))->size);

    // Seventeen buffers do not fit the tables: refused, nothing written.
    uint32_t manySizes[17] = {};
    ComputeBufferHandle many[17] = {};
    // One more than the limit of 16. The check sits on the client side: the stream stays empty and
    // the caller's handles keep their zeros.
    bytes = gfxtest::CaptureCommandBytes(client, [&] { client.CreateComputeConstantBuffers(17, manySizes, many); });
    EXPECT_TRUE(console.Contains("CreateComputeConstantBuffers: 17 compute buffers (at most 16)"));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(0u, many[0]);

    // Constants: masks word (dirty low, external high), then {handle, size, offset, bind point} entries.
    const uint8_t storage[48] = {1, 2, 3};
    const uint32_t offsets[2] = {0, 16};
    const uint32_t entrySizes[2] = {16, 32};
    const int32_t bindPoints[2] = {0, 3};
    const ComputeBufferHandle external[2] = {handles[0], 0xABCD};
    bytes = gfxtest::CaptureCommandBytes(client, [&] {
        client.UpdateComputeConstantBuffers(2, external, 3, 2, 48, storage, entrySizes, offsets, bindPoints);
    });
    ASSERT_GE(bytes.size(), 112u);
    EXPECT_EQ(uint32_t(kGfxCmd_SetComputeBufferConstants), U32(bytes.data(), 0));
    EXPECT_EQ(2u, U32(bytes.data(), 4));
    // Dirty mask 3 covers both entries and external mask 2 only the second, the one with the
    // 0xABCD handle: 2 << 16 | 3 = 0x20003.
    EXPECT_EQ(0x20003u, U32(bytes.data(), 8));
    EXPECT_EQ(handles[0], U64(bytes.data(), 16));
    EXPECT_EQ(16u, U32(bytes.data(), 24));
    // The entries start at byte 16 and take 24 bytes each, 20 of content plus 4 that keep the next
    // handle 8-aligned. The second entry is therefore at 40 and its bind point at 40 + 16 = 56;
    // the 64-bit data length follows at 16 + 2 * 24 = 64 and the data at 72.
    EXPECT_EQ(3u, U32(bytes.data(), 56));
    EXPECT_EQ(48u, U64(bytes.data(), 64));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 72, storage, 48));

    // An 8-byte table after an odd number of 4-byte cells sits 4-aligned, in place.
    const uint32_t bindPoint = 5, resolved = 7;
    const uint64_t inputHandle = 0x1122334455667788ull;
    ComputeResourceBindings bindings;
    bindings.inputCount = 1;
    bindings.inputBindPoints = &bindPoint;
    bindings.inputResolved = &resolved;
    bindings.inputHandles = &inputHandle;
    bytes = gfxtest::CaptureCommandBytes(client, [&] {
        // This one-word command is there to push the next one to byte 4, which puts the 64-bit
        // handle at byte 28, a multiple of 4 but not of 8.
        client.DisableScissor();
        client.UpdateComputeResources(bindings);
    });
    // The exact size shows that no padding was put in before the handle: it ends at 36, and two
    // more words make 44.
    ASSERT_EQ(44u, bytes.size());
    EXPECT_EQ(uint32_t(kGfxCmd_SetComputeResources), U32(bytes.data(), 4));
    EXPECT_EQ(1u, U32(bytes.data(), 16));
    EXPECT_EQ(5u, U32(bytes.data(), 20));
    EXPECT_EQ(inputHandle, U64(bytes.data(), 28));
    EXPECT_EQ(0u, U32(bytes.data(), 36));  // no output targets
    EXPECT_EQ(0xFFFFFFFFu, U32(bytes.data(), 40));  // no second resolved value given

    // A program without a name carries no name bytes; its code follows inline.
    const uint8_t code[6] = {'k', 'e', 'r', 'n', 'e', 'l'};
    void* program = nullptr;
    bytes = gfxtest::CaptureCommandBytes(client, [&] { program = client.CreateComputeProgram(code, 6); });
    ASSERT_GE(bytes.size(), 38u);
    EXPECT_EQ(uint32_t(kGfxCmd_CreateComputeProgram), U32(bytes.data(), 0));
    // The pointer returned to the caller is the value written into the command, so the program can
    // be named in later commands before the worker has created it.
    EXPECT_EQ(uint64_t(uintptr_t(program)), U64(bytes.data(), 8));
    EXPECT_EQ(0u, U64(bytes.data(), 16));
    EXPECT_EQ(6u, U64(bytes.data(), 24));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 32, code, 6));
    // A named one carries the name with its terminator, padded to four, before the code.
    void* named = nullptr;
    bytes = gfxtest::CaptureCommandBytes(client, [&] { named = client.CreateComputeProgram(code, 6, "Blur.Main"); });
    ASSERT_GE(bytes.size(), 50u);
    // Nine characters and the terminator make 10, padded to 12, so the code starts at 32 + 12 = 44
    // and ends at 50. The size check is a lower bound because padding may follow the code.
    EXPECT_EQ(10u, U64(bytes.data(), 16));
    EXPECT_STREQ("Blur.Main", reinterpret_cast<const char*>(bytes.data() + 32));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 44, code, 6));
    client.DestroyComputeProgram(named);

    // Dispatching a null program writes nothing; destroying buffers nulls the caller's handles.
    bytes = gfxtest::CaptureCommandBytes(client, [&] { client.DispatchCompute(nullptr, 1, 1, 1); });
    EXPECT_TRUE(bytes.empty());
    client.DestroyComputeConstantBuffers(3, handles);
    // The OR is zero only if all three handles are zero.
    EXPECT_EQ(0u, handles[0] | handles[1] | handles[2]);

    // Loose uniforms ride at the end of the next dispatch: count, program, six-int record, size, bytes padded to four.
    ComputeUniformParam param;
    param.name = 21;
    param.location = 3;
    const uint8_t odd[6] = {9, 8, 7, 6, 5, 4};
    bytes = gfxtest::CaptureCommandBytes(client, [&] {
        // Writes no command of its own: the first word captured below is already the dispatch. The
        // values wait on the client until a dispatch comes to carry them.
        client.SetComputeUniforms(program, param, 6, odd);
        client.DispatchCompute(program, 1, 2, 3);
    });
    // The uniform count is at 28, the program at 32, the record of six ints at 40 to 64, the size
    // at 64 and the data at 68. Six bytes padded to eight end the command at 76.
    ASSERT_EQ(76u, bytes.size());
    EXPECT_EQ(uint32_t(kGfxCmd_DispatchCompute), U32(bytes.data(), 0));
    EXPECT_EQ(3u, U32(bytes.data(), 24));
    EXPECT_EQ(1u, U32(bytes.data(), 28));
    EXPECT_EQ(uint64_t(uintptr_t(program)), U64(bytes.data(), 32));
    EXPECT_EQ(21u, U32(bytes.data(), 40));
    EXPECT_EQ(3u, U32(bytes.data(), 48));
    EXPECT_EQ(6u, U32(bytes.data(), 64));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 68, odd, 6));
    // The padding is written as zeros, so no stale memory ends up in the stream.
    EXPECT_EQ(0u, bytes[74] | bytes[75]);
    // Uniforms of a program destroyed before any dispatch go with it.
    void* other = client.CreateComputeProgram(code, 6);
    // These values are still waiting when their program is destroyed. Were they kept, the next
    // dispatch would carry a pointer to a program that is gone.
    client.SetComputeUniforms(program, param, 6, odd);
    client.DestroyComputeProgram(program);
    EXPECT_EQ(nullptr, program);
    bytes = gfxtest::CaptureCommandBytes(client, [&] { client.DispatchComputeIndirect(other, nullptr, 4); });
    ASSERT_EQ(32u, bytes.size());
    // The last word of the indirect dispatch is its uniform count. Zero here, with a total of 32
    // bytes, means nothing of the destroyed program was attached.
    EXPECT_EQ(0u, U32(bytes.data(), 28));
    client.DestroyComputeProgram(other);
    arrangement.Flush();
}

// Uniforms set live, inside a recording and just before the main thread takes the device must each
// reach the dispatch of their own context. The three params are named 1, 2 and 3 and the
// dispatches differ in their first size, so the device log shows which went with which.
TEST(GfxCommandStream, ComputeUniformsFollowTheirContextAndTheDevicesOwner)
{
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDeviceClient& client = *arrangement.Client();
    const uint8_t code[6] = {'k', 'e', 'r', 'n', 'e', 'l'};
    void* program = client.CreateComputeProgram(code, 6, "Blur.Main");
    ComputeUniformParam live, recorded, owned;
    live.name = 1;
    recorded.name = 2;
    owned.name = 3;
    const uint32_t value = 7;
    // Set before a recording: not baked into the display list, sent with the next live dispatch.
    client.SetComputeUniforms(program, live, 4, &value);
    ASSERT_TRUE(client.BeginRecording());
    client.SetComputeUniforms(program, recorded, 4, &value);
    client.DispatchCompute(program, 1, 1, 1);
    ThreadedDisplayList* list = nullptr;
    // Ending the recording also runs it once, which is why name 2 with dispatch (1 1 1) heads the
    // expected log, ahead of the live uniform that was set earlier.
    ASSERT_TRUE(client.EndRecording(&list, nullptr));
    // The first live dispatch after the recording, so it picks up name 1, which has been waiting
    // since before the recording began.
    client.DispatchCompute(program, 2, 1, 1);
    // Waiting when the main thread takes the device: set on it before the direct dispatch.
    client.SetComputeUniforms(program, owned, 4, &value);
    // From here until the release, calls go directly to the device. Name 3 is still waiting on the
    // client at this point and has to be handed over, or dispatch (3 1 1) would run without it.
    client.AcquireThreadOwnership();
    client.DispatchCompute(program, 3, 1, 1);
    client.ReleaseThreadOwnership();
    // The second run of the list. It brings name 2 with it again, so the uniforms are part of the
    // list and not used up by the first run.
    list->Call(client, nullptr);
    list->Release();
    client.DestroyComputeProgram(program);
    arrangement.Flush();
    std::vector<std::string> compute;
    // Keeps just the two kinds of line under test, in log order, and cuts the uniform lines before
    // their type. A line without " type=" stays whole, because substr takes npos as the full
    // length.
    for (const std::string& line : arrangement.Recording().GetLog())
        if (line.rfind("SetComputeUniforms", 0) == 0 || line.rfind("DispatchCompute", 0) == 0)
            compute.push_back(line.substr(0, line.find(" type=")));
    const std::vector<std::string> expected = {
        "SetComputeUniforms cs#1 name=2", "DispatchCompute cs#1 (1 1 1)",
        "SetComputeUniforms cs#1 name=1", "DispatchCompute cs#1 (2 1 1)",
        "SetComputeUniforms cs#1 name=3", "DispatchCompute cs#1 (3 1 1)",
        "SetComputeUniforms cs#1 name=2", "DispatchCompute cs#1 (1 1 1)",
    };
    EXPECT_EQ(expected, compute);
    // The render thread's device received the program's name.
    bool named = false;
    for (const std::string& line : arrangement.Recording().GetLog())
        named = named || (line.rfind("CreateComputeProgram", 0) == 0 && line.find(" name=\"Blur.Main\"") != std::string::npos);
    EXPECT_TRUE(named);
}

// A display list carries the stencil reference bits set while it was recorded and
// leaves them on the client at each call (called here through the device's
// display-list interface); a plain stencil reference recorded in a list is not
// taken for such bits.
TEST(GfxCommandStream, ADisplayListLeavesItsStencilReferenceBitsOnTheClient)
{
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDeviceClient& client = *arrangement.Client();
    // A value other than the recorded one, so the check after the recording can tell them apart:
    // 0x10 must replace 0x3, not join it as 0x13.
    client.SetStencilRefBits(0x3);
    ASSERT_TRUE(client.BeginRecording());
    client.SetStencilRefBits(0x10);
    ThreadedDisplayList* list = nullptr;
    ASSERT_TRUE(client.EndRecording(&list, nullptr));
    EXPECT_EQ(client.GetStencilRefBits(), 0x10) << "the recording also ran once";
    // Cleared so that the 0x10 expected after the call can only have come from the list.
    client.SetStencilRefBits(0);
    // Through the base reference the call takes a single argument and names no client, unlike the
    // two-argument form on the threaded list.
    GfxDisplayList& recorded = *list;
    recorded.Call(nullptr);
    EXPECT_EQ(client.GetStencilRefBits(), 0x10);
    list->Release();

    ASSERT_TRUE(client.BeginRecording());
    // The bits are still 0x10 from the first list when this recording starts. Afterwards they must
    // read 0 while the plain reference reads 0x40: were 0x40 taken for bits, the first check would
    // fail.
    client.SetStencilRef(0x40);
    ThreadedDisplayList* plain = nullptr;
    ASSERT_TRUE(client.EndRecording(&plain, nullptr));
    EXPECT_EQ(client.GetStencilRefBits(), 0);
    EXPECT_EQ(client.GetStencilRef(), 0x40);
    plain->Release();
    arrangement.Flush();
}

// Offsets are checked to the byte because the worker reads the stream by the same layout. Extra
// DisableScissor commands are put before or after a command to shift its alignment or to show
// where it ends.
TEST(GfxCommandStream, TextureAndPassLayouts)
{
    gfxtest::ConsoleCapture console;
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDeviceClient& client = *arrangement.Client();
    const TextureID texture = client.CreateTextureID();

    // Array uploads: an 8-aligned header with the slice size as a 64-bit value, then slices x count bytes.
    uint8_t pixels[48];
    for (int i = 0; i < 48; ++i)
        pixels[i] = uint8_t(i);
    std::vector<uint8_t> bytes = gfxtest::CaptureCommandBytes(client, [&] {
        client.DisableScissor();
        client.UploadTexture2DArray(texture, pixels, 48, 16, 2, 2, 3, 4, 1, 0);
    });
    // After DisableScissor and the command word the header runs from 8 to 48, and 3 slices of 16
    // bytes follow: 48 + 48 = 96.
    ASSERT_EQ(96u, bytes.size());
    EXPECT_EQ(uint32_t(kGfxCmd_UploadTexture2DArray), U32(bytes.data(), 4));
    EXPECT_EQ(texture, U32(bytes.data(), 8));
    EXPECT_EQ(16u, U64(bytes.data(), 16));
    EXPECT_EQ(3u, U32(bytes.data(), 32));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 48, pixels, 48));
    // Slices that the given data cannot hold are refused before anything is read.
    bytes = gfxtest::CaptureCommandBytes(client, [&] { client.UploadTexture2DArray(texture, pixels, 40, 16, 2, 2, 3, 4, 1, 0); });
    EXPECT_TRUE(console.Contains("UploadTexture2DArray: 3 elements of 16 bytes do not fit the 40 bytes given"));
    EXPECT_TRUE(bytes.empty());

    // Names: the length with the terminator, then the bytes padded to 4.
    bytes = gfxtest::CaptureCommandBytes(client, [&] {
        client.SetTextureName(texture, "Grass");
        client.DisableScissor();
    });
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(6u, U32(bytes.data(), 8));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 12, "Grass", 6));
    // Six name bytes from offset 12 are padded to eight, so the next command must start at 20. A
    // wrong padding would make the worker read name bytes as a command.
    EXPECT_EQ(uint32_t(kGfxCmd_DisableScissor), U32(bytes.data(), 20));

    // A native pass: counts as 64-bit values, index lists, 40-byte attachments, the depth index last.
    NativeRenderPasses native;
    RenderSurfaceHandle color = client.CreateRenderColorSurface(client.CreateTextureID(), 8, 8, 1, 1, 2, 4, 0);
    RenderPassSetup pass;
    RenderPassAttachment attachment;
    attachment.surface = color.object;
    pass.attachments.push_back(attachment);
    pass.attachments.push_back(attachment);
    // The first sub-pass writes attachment 0; the second reads it as input and writes attachment
    // 1. This gives one empty and three filled index lists to check.
    pass.subPasses.resize(2);
    pass.subPasses[0].colorAttachments.push_back(0);
    pass.subPasses[1].inputAttachments.push_back(0);
    pass.subPasses[1].colorAttachments.push_back(1);
    bytes = gfxtest::CaptureCommandBytes(client, [&] {
        client.BeginRenderPass(pass);
        // Read inside the capture, before any flush: the client itself already treats the first
        // sub-pass's color surface as active.
        EXPECT_EQ(color.object, client.GetActiveRenderColorSurface(0));
        client.NextSubPass();
        client.EndRenderPass();
    });
    ASSERT_EQ(172u, bytes.size());
    EXPECT_EQ(uint32_t(kGfxCmd_BeginRenderPass), U32(bytes.data(), 0));
    EXPECT_EQ(2u, U64(bytes.data(), 8));
    EXPECT_EQ(0u, U64(bytes.data(), 16));
    EXPECT_EQ(1u, U64(bytes.data(), 24));
    EXPECT_EQ(0u, U32(bytes.data(), 32));
    // Each list is a 64-bit count and then 4-byte indices. The single index at 32 ends at 36, so
    // the second sub-pass starts at the next multiple of 8.
    EXPECT_EQ(1u, U64(bytes.data(), 40));
    EXPECT_EQ(1u, U64(bytes.data(), 56));
    EXPECT_EQ(1u, U32(bytes.data(), 64));
    EXPECT_EQ(2u, U64(bytes.data(), 72));
    EXPECT_EQ(uint64_t(uintptr_t(color.object)), U64(bytes.data(), 80));
    // Two attachments of 40 bytes from byte 80 end at 160. The pass sets no depth attachment, and
    // -1 stands for that.
    EXPECT_EQ(uint32_t(-1), U32(bytes.data(), 160));
    EXPECT_EQ(uint32_t(kGfxCmd_NextSubPass), U32(bytes.data(), 164));
    EXPECT_EQ(uint32_t(kGfxCmd_EndRenderPass), U32(bytes.data(), 168));
    client.DestroyRenderSurface(color);
    arrangement.Flush();
}

// The stream is built by hand because the client refuses more than 16 buffers itself, so an
// oversized count could not reach the worker through it.
TEST(GfxCommandStream, WorkerBoundsComputeTablesAndStaysInStep)
{
    gfxtest::ConsoleCapture console;
    GfxDeviceRecording* device = SEDGE_NEW(GfxDeviceRecording, kMemGfxDevice)();
    // The worker's loop is run on the test's own thread here, so that thread is named as the
    // device's owner.
    SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
    GfxDeviceWorker worker(nullptr);
    worker.SetApiDevice(device);
    // Seventeen null boxes, then a command the worker must still find.
    std::vector<uint32_t> stream = {kGfxCmd_CreateComputeBuffers, 17};
    // Command and count are two words and each 8-byte box is two more: 2 + 34 = 36 words, so the
    // next command starts at byte 144.
    stream.resize(2 + 17 * 2, 0);
    stream.push_back(kGfxCmd_DisableScissor);
    stream.push_back(kGfxCmd_SetComputeBufferConstants);
    stream.push_back(20);
    // The mask word, ending at byte 160. That is a multiple of 8, so the entries follow without
    // padding, and 160 + 20 * 24 = 640.
    stream.push_back(0);
    // Twenty entries of {8-aligned handle, size, offset, bind point} from byte 160, 24 bytes apart;
    // then the 64-bit data length at byte 640.
    stream.resize(640 / 4 + 2, 0);
    stream.push_back(kGfxCmd_InvalidateState);
    stream.push_back(kGfxCmd_EndDisplayList);
    worker.RunDisplayList(reinterpret_cast<const uint8_t*>(stream.data()), stream.size() * 4);
    EXPECT_TRUE(console.Contains("CreateComputeBuffers: 17 compute buffers (at most 16)"));
    EXPECT_TRUE(console.Contains("SetComputeBufferConstants: 20 compute buffers (at most 16)"));
    const std::vector<std::string> log = device->GetLog();
    // Two lines exactly: neither refused command reached the device, and both following commands
    // were found. The worker has to skip the full 17 boxes and 20 entries; skipping only 16 would
    // leave it reading table data as commands.
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ("DisableScissor", log[0]);
    EXPECT_EQ("InvalidateState", log[1]);
    // An oversized count costs only its own command; the worker goes on.
    EXPECT_FALSE(worker.HasStopped());
}

// Follows the state of a surface through its use as a target: 1 after a clear, 2 after a draw, 3
// once another surface takes its place, and 0 when reset. The checks come without a flush, so the
// client must keep the state on the calling thread in both modes.
TEST(GfxThreadedClient, SurfaceTrackingStates)
{
    for (int32_t mode : {kGfxThreadingModeNonThreaded, kGfxThreadingModeThreaded})
    {
        gfxtest::DeviceArrangement arrangement(mode);
        GfxDeviceClient& client = *arrangement.Client();
        client.SetRenderSurfaceTracking(true);
        RenderSurfaceHandle a = client.CreateRenderColorSurface(client.CreateTextureID(), 8, 8, 1, 1, 2, 4, 0);
        RenderSurfaceHandle b = client.CreateRenderColorSurface(client.CreateTextureID(), 8, 8, 1, 1, 2, 4, 0);
        RenderTargetSetup setup;
        setup.colorSurfaces[0] = a.object;
        setup.colorCount = 1;
        client.SetRenderTargets(setup);
        const float black[4] = {0, 0, 0, 1};
        client.Clear(kGfxClearColor, black, 1.0f, 0);
        EXPECT_EQ(1, a.object->trackingState) << "mode " << mode;
        client.BeforeDrawCall();
        EXPECT_EQ(2, a.object->trackingState) << "mode " << mode;
        client.SetRenderTargets(setup);  // bound again at the same place: unchanged
        EXPECT_EQ(2, a.object->trackingState) << "mode " << mode;
        setup.colorSurfaces[0] = b.object;
        client.SetRenderTargets(setup);
        EXPECT_EQ(3, a.object->trackingState) << "mode " << mode;
        EXPECT_EQ(0, b.object->trackingState) << "mode " << mode;
        client.ClearSurfaceState(a.object);
        EXPECT_EQ(0, a.object->trackingState) << "mode " << mode;
        // A copy is handed to the discard, so b stays as it was for the checks and for its
        // destruction below.
        RenderSurfaceHandle discarded = b;
        // A draw with b bound comes first, so the discard acts on a target in use.
        client.BeforeDrawCall();
        client.DiscardSurface(discarded);
        EXPECT_EQ(0, b.object->trackingState) << "mode " << mode;
        EXPECT_EQ(kLoadActionDontCare, b.object->loadAction) << "mode " << mode;
        client.DestroyRenderSurface(a);
        client.DestroyRenderSurface(b);
        arrangement.Flush();
    }
}

TEST(GfxThreadedClient, WaitsAreRefusedInsideARecording)
{
    gfxtest::ConsoleCapture console;
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDeviceClient& client = *arrangement.Client();
    GfxBufferDesc desc;
    desc.size = 16;
    GfxBuffer* buffer = client.CreateBuffer(desc);
    uint8_t out[16] = {};
    uint8_t image[16] = {};
    ImageReference reference;
    reference.data = image;
    // Two rows of 8 bytes fill the 16-byte image exactly.
    reference.width = reference.height = 2;
    reference.rowBytes = 8;
    ASSERT_TRUE(client.BeginRecording());
    // Returns nothing, so its refusal shows only in the console message; ReadbackImage also
    // reports it by returning false.
    client.GetComputeBufferData(buffer, out, 16, 0);
    EXPECT_FALSE(client.ReadbackImage(reference, 0, 0, 1, 1, 0, 0));
    ThreadedDisplayList* list = nullptr;
    // A refused wait costs the whole recording its list, not just the one call.
    EXPECT_FALSE(client.EndRecording(&list, nullptr));
    EXPECT_TRUE(console.Contains("GetComputeBufferData waits for the render thread and cannot be recorded into a display list"));
    EXPECT_TRUE(console.Contains("ReadbackImage waits for the render thread"));
    client.DeleteBuffer(buffer);
    arrangement.Flush();
}

// Pixels handed to the device by reference during a recording: the recording runs
// once (the upload and its release with it) and makes no list, which would release
// the reference again at every call.
TEST(GfxThreadedClient, ARecordingThatReleasesTexturePixelsMakesNoList)
{
    for (int32_t mode : {kGfxThreadingModeNonThreaded, kGfxThreadingModeThreaded})
    {
        gfxtest::DeviceArrangement arrangement(mode);
        GfxDeviceClient& client = *arrangement.Client();
        SharedTextureData* pixels = SEDGE_NEW(SharedTextureData, kMemTexture)(kMemTexture, 2, 2, 4, 16, 1, 1, true);
        std::memset(pixels->GetData(), 9, 16);
        const TextureID id = client.CreateTextureID();
        ASSERT_TRUE(client.BeginRecording());
        // This second reference is the one given away by the release below. The test keeps its
        // own, so the count can still be read after the device has let go.
        pixels->AddRef();
        client.UploadTexture2D(id, 2, pixels->GetData(), 16, 2, 2, 8, 1, 1);
        client.ReleaseSharedTextureData(pixels);
        // The release is deferred with the upload that reads the pixels. Dropping the reference at
        // once could free the memory before the upload has run.
        EXPECT_EQ(pixels->GetRefCount(), 2) << "the recording holds it until it runs";
        ThreadedDisplayList* list = nullptr;
        EXPECT_FALSE(client.EndRecording(&list, nullptr)) << mode;
        EXPECT_EQ(list, nullptr) << mode;
        // In threaded mode the upload and the release are certain to have run only after this, so
        // the count and the log are checked afterwards.
        arrangement.Flush();
        EXPECT_EQ(pixels->GetRefCount(), 1) << mode;
        const std::vector<std::string> log = arrangement.Recording().GetLog();
        // The space in the prefix keeps array uploads out of the count. Exactly one match shows
        // that the upload ran although no list was made.
        EXPECT_EQ(1, std::count_if(log.begin(), log.end(), [](const std::string& line) {
            return line.rfind("UploadTexture2D ", 0) == 0 && line.find("2x2 format=8 mips=1 flags=1 bytes=16") != std::string::npos;
        })) << mode;
        pixels->Release();
        client.DeleteTexture(id);
        arrangement.Flush();
    }
}

// The same calls run in all three modes, and the device logs must come out equal, with the direct
// mode as the measure.
TEST(GfxThreadedClient, GPUFencesHoldAReferenceUntilTheRenderThreadRanThem)
{
    std::vector<std::string> logs[3];
    const int32_t modes[3] = {kGfxThreadingModeDirect, kGfxThreadingModeNonThreaded, kGfxThreadingModeThreaded};
    for (int m = 0; m < 3; ++m)
    {
        gfxtest::ConsoleCapture console;
        gfxtest::DeviceArrangement arrangement(modes[m]);
        GfxDevice& device = *arrangement.device;
        // Created and destroyed within each round, so every mode starts with a fresh manager and
        // the fence has value 1 each time.
        GPUFenceManager::Create();
        GPUFence* fence = GPUFenceManager::Get()->CreateFence(0);
        ASSERT_NE(nullptr, fence);
        device.InsertGPUFence(fence, 2, 3);
        device.WaitOnGPUFence(fence, 1);
        arrangement.Flush();
        EXPECT_EQ(1, fence->references.load());  // only the pending list's once the commands ran
        EXPECT_EQ(1u, fence->deviceValue.load());
        // The recording part is skipped where there is no client; the calls above go through the
        // general device interface and run in every mode.
        if (GfxDeviceClient* client = arrangement.Client())
        {
            ASSERT_TRUE(client->BeginRecording());
            client->InsertGPUFence(fence, 2, 3);
            ThreadedDisplayList* list = nullptr;
            client->EndRecording(&list, nullptr);
            // The result of EndRecording is not checked, so either outcome is accepted; a list
            // that was made has to be released.
            if (list)
                list->Release();
            EXPECT_TRUE(console.Contains("InsertGPUFence: GPU fences cannot be recorded into a display list"));
            // The refused insert must not leave a reference behind, as no command would ever run
            // to drop it.
            EXPECT_EQ(1, fence->references.load());
        }
        ProcessPendingGPUFences(device);
        arrangement.Flush();
        EXPECT_EQ(2, fence->passCount.load());
        GPUFenceManager::Destroy();
        // Copied out because the arrangement, and its recording device with it, ends with this
        // round.
        logs[m] = arrangement.Recording().GetLog();
    }
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_EQ(logs[0], logs[2]);
    // Counted in the first log only; the equalities above extend it to the others. They also show
    // that the insert refused during recording did not reach the device.
    EXPECT_EQ(1, std::count(logs[0].begin(), logs[0].end(), "InsertGPUFence fence=1 stage=2 value=3"));
    EXPECT_EQ(1, std::count(logs[0].begin(), logs[0].end(), "WaitOnGPUFence fence=1 stage=1"));
}

TEST(GfxCommandStream, TextureParamsCarryTheWholeBlockInEveryMode)
{
    for (int32_t mode : {kGfxThreadingModeDirect, kGfxThreadingModeNonThreaded, kGfxThreadingModeThreaded})
    {
        gfxtest::DeviceArrangement arrangement(mode);
        GfxDevice& device = *arrangement.device;
        GfxTextureSamplerParams p;
        p.dimension = 6;
        // The remaining wraps are 1 and 2, so axes swapped on the way would change the logged
        // 3,1,2.
        p.filter = 2;
        p.wrapU = 3;
        p.wrapV = 1;
        p.wrapW = 2;
        p.anisotropy = 9;
        // Exactly representable in binary, so the log can be compared as text without rounding.
        p.mipBias = -0.5f;
        p.hasMipMaps = true;
        p.colorSpace = 1;
        p.shadowSamplingMode = 2;
        const TextureID id = device.CreateTextureID();
        device.SetTextureParams(id, p);
        arrangement.Flush();
        const std::string log = arrangement.Recording().GetLogText();
        // One search for the whole run of fields, so a single lost or misplaced value fails it;
        // the full log is printed in that case.
        EXPECT_NE(log.find("dim=6 filter=2 wrap=3,1,2 aniso=9 bias=-0.5 mips=1 space=1 shadow=2"), std::string::npos)
            << mode << "\n" << log;
        device.FreeTextureID(id);
    }
}
