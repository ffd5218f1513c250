// Shared render data, async commands and batches, native textures, texture regions,
// framebuffer variants, GPU waits, device callbacks and frame pacing through the
// threaded client: their command layouts, and the same effects in modes 0, 1 and 2.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/GfxDevice/Tests/ThreadedDeviceSupport.h"
#include "Runtime/Jobs/JobQueue.h"

using gfxtest::U32;
using gfxtest::U64;

namespace
{
// Direct mode comes first on purpose: the test that compares whole logs takes its reference from
// the first pass, so modes 1 and 2 are measured against calls that went straight to the API
// device.
const int32_t kModes[3] = {kGfxThreadingModeDirect, kGfxThreadingModeNonThreaded, kGfxThreadingModeThreaded};

// Does nothing, because the layout tests only compare its address with the one in the stream. It
// still has to be a real function, since each captured command is replayed once.
void NoJob(GfxDeviceAsyncCommand::ArgScratch*, const GfxDeviceAsyncCommand::Arg*) {}
void NoCallback(GfxDevice*, int) {}

// Lines of the log that start with one of the given words.
std::vector<std::string> LinesStarting(const std::vector<std::string>& log, std::initializer_list<const char*> words)
{
    // rfind with position 0 can only match at the start of the line, so a word further in does not
    // count. A line is added once for each word it starts with, so no word in a list should be the
    // beginning of another, or lines would be counted twice.
    std::vector<std::string> out;
    for (const std::string& line : log)
        for (const char* word : words)
            if (line.rfind(word, 0) == 0)
                out.push_back(line);
    return out;
}

// A job scratch that notes the range it ran over, on which device and thread.
struct NotingScratch : GfxDeviceAsyncCommand::ArgScratch
{
    NotingScratch() : ArgScratch(kMemTempAlloc) {}
    // ~0u means that the job has not run. Zero would not do as the mark, because a job can run
    // over an empty range and then reports a count of 0.
    uint32_t ranFirst = ~0u;
    uint32_t ranCount = ~0u;
    // A copy of the device the job saw. The scratch's own device field cannot be checked later, as
    // the tests expect it to be null again once the command is done.
    GfxDevice* ranOn = nullptr;
    const GfxDeviceAsyncCommand::Arg* ranWith = nullptr;
    std::thread::id thread;
    bool sawFence = false;
    int resets = 0;
    // Counts the call and leaves the actual reset to the base class. The tests expect exactly one
    // call per executed command, whether it was a single command or part of a batch.
    void ResetDevice() override
    {
        ++resets;
        ArgScratch::ResetDevice();
    }
};

// Set by FenceJob and read by NoteJob, possibly on different threads, hence atomic. A test has to
// clear it before it schedules FenceJob, or a value left by an earlier pass would look like a
// fence that was waited for.
std::atomic<bool> s_FenceJobDone {false};
void FenceJob(void*) { s_FenceJobDone.store(true); }

// The cast is unchecked, so this job may only be given NotingScratch objects. It writes nothing
// but its own scratch, which lets the jobs of one batch run side by side without a lock; the test
// reads the results after Flush.
void NoteJob(GfxDeviceAsyncCommand::ArgScratch* scratch, const GfxDeviceAsyncCommand::Arg* argument)
{
    NotingScratch* s = static_cast<NotingScratch*>(scratch);
    s->ranFirst = s->firstItem;
    s->ranCount = s->itemCount;
    s->ranOn = s->device;
    s->ranWith = argument;
    s->thread = std::this_thread::get_id();
    s->sawFence = s_FenceJobDone.load();
}

// Counts destroyed CountedArg objects across threads. It is never reset by the type itself, so a
// test that reads it stores 0 first.
std::atomic<int> s_ArgDestroyed {0};
struct CountedArg : GfxDeviceAsyncCommand::Arg
{
    CountedArg() : Arg(kMemTempAlloc) {}
    ~CountedArg() override { s_ArgDestroyed.fetch_add(1); }
};

struct CallbackCall
{
    GfxDevice* device;
    int phase;
    std::thread::id thread;
};
// Guards the list while callbacks add to it, since in threaded mode phase 1 arrives from another
// thread. The tests clear and read the list without the lock, which holds only because they do so
// before the callbacks are issued or after the work has been flushed.
std::mutex s_CallbackMutex;
std::vector<CallbackCall> s_CallbackCalls;
void NoteCallback(GfxDevice* device, int phase)
{
    std::lock_guard<std::mutex> lock(s_CallbackMutex);
    s_CallbackCalls.push_back({device, phase, std::this_thread::get_id()});
}
}

// Id, padding and payload of each command, as the render thread reads it. The
// capture replays what it caught once, so the objects are real.
TEST(GfxCommandStream, AsyncAndFrameCommandLayouts)
{
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDeviceClient& client = *arrangement.Client();
    const uint8_t region[5] = {1, 2, 3, 4, 5};
    // The new object starts with one reference and AddRef makes it two: one for the replayed
    // release command to drop, one for the test, so that the count can still be read afterwards.
    // The async argument below is set up the same way.
    SharedMeshData* data = SEDGE_NEW(SharedMeshData, kMemGeometry)(kMemGeometry);
    data->AddRef();
    CountedArg* object = SEDGE_NEW(CountedArg, kMemTempAlloc)();
    object->Retain();
    // Lives on the stack and travels by address, so it must outlast the Flush below. The replay
    // really runs NoJob with it and resets it.
    NotingScratch scratch;
    const uint64_t dataAt = uint64_t(reinterpret_cast<uintptr_t>(data));
    const uint64_t objectAt = uint64_t(reinterpret_cast<uintptr_t>(object));
    const uint64_t scratchAt = uint64_t(reinterpret_cast<uintptr_t>(&scratch));
    // `size` is the whole command including its id and any padding, and `check` gets a pointer to
    // the id, so its offsets count from there.
    struct Case
    {
        const char* name;
        std::function<void()> call;
        GfxCommand id;
        size_t size;
        std::function<void(const uint8_t*)> check;
    };
    // A pointer or 64-bit value is aligned to 8, so 4 bytes of padding follow the 4-byte id: 4 + 4
    // + 8 = 16 for one pointer, 24 for two. A 32-bit value follows the id directly, which gives 8.
    // A region is 4 + 24 = 28 bytes, and its 5 data bytes take 8 with padding, which gives 36.
    const Case cases[] = {
        {"shared render data", [&] { client.ReleaseSharedRenderData(data); }, kGfxCmd_ReleaseSharedRenderData, 16,
            [&](const uint8_t* b) { EXPECT_EQ(dataAt, U64(b, 8)); }},
        {"async argument", [&] { client.ReleaseAsyncCommandArg(object); }, kGfxCmd_ReleaseAsyncCommandArg, 16,
            [&](const uint8_t* b) { EXPECT_EQ(objectAt, U64(b, 8)); }},
        {"async command", [&] { client.ExecuteAsyncCommand(NoJob, &scratch); }, kGfxCmd_ExecuteAsyncCommand, 24,
            [&](const uint8_t* b) {
                EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(&NoJob)), U64(b, 8));
                EXPECT_EQ(scratchAt, U64(b, 16));
            }},
        {"framebuffer variant", [&] { client.SetFramebufferVariant(true); }, kGfxCmd_SetFramebufferVariant, 8,
            [](const uint8_t* b) { EXPECT_EQ(1u, U32(b, 4)); }},
        {"frame pacing", [&] { client.SetFramePacingTarget(0x1122334455ull); }, kGfxCmd_SetFramePacingTarget, 16,
            [](const uint8_t* b) { EXPECT_EQ(0x1122334455ull, U64(b, 8)); }},
        // Without data only the 24-byte header; with 5 bytes they follow, padded to 4.
        {"region without data", [&] { client.UpdateTextureRegion(9, 1, 2, 3, nullptr, 0, 4); }, kGfxCmd_UpdateTextureRegion,
            28, [](const uint8_t* b) {
                EXPECT_EQ(9u, U32(b, 4));
                EXPECT_EQ(3u, U32(b, 16));
                EXPECT_EQ(0u, U32(b, 20));
                EXPECT_EQ(4u, U32(b, 24));
            }},
        {"region with data", [&] { client.UpdateTextureRegion(9, 1, 2, 3, region, 5, 4); }, kGfxCmd_UpdateTextureRegion, 36,
            [](const uint8_t* b) {
                // The data size in the header stays 5 and does not include the padding. The bytes
                // start at 4 + 24 = 28, and only those five are compared, so the content of the
                // padding is left open.
                EXPECT_EQ(5u, U32(b, 20));
                EXPECT_EQ(0, std::memcmp(b + 28, "\1\2\3\4\5", 5));
            }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = gfxtest::CaptureCommandBytes(client, c.call);
        // An assertion rather than an expectation, because the check reads at fixed offsets and
        // would run past the end of a command that came out too short.
        ASSERT_EQ(c.size, bytes.size());
        EXPECT_EQ(uint32_t(c.id), U32(bytes.data(), 0));
        c.check(bytes.data());
    }
    // The reference counts and the reset count are changed by the replay, so they are read only
    // after the render thread has caught up.
    arrangement.Flush();
    // The replays dropped one reference each.
    EXPECT_EQ(1, data->GetRefCount());
    EXPECT_EQ(1, object->GetRefCount());
    EXPECT_EQ(1, scratch.resets);
    data->Release();
    object->Release();
}

// A batch is the id, 4 bytes of padding, a 48-byte header and one 8-byte pointer per scratch: 8 +
// 48 + 3 * 8 = 80 bytes for three jobs, and 56 for none. An empty batch is still written, with a
// count of 0 and no pointers.
TEST(GfxCommandStream, AsyncBatchCarriesItsHeaderThenTheScratches)
{
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDeviceClient& client = *arrangement.Client();
    NotingScratch scratches[3];
    GfxDeviceAsyncCommand::ArgScratch* list[3] = {&scratches[0], &scratches[1], &scratches[2]};
    CountedArg argument;
    // The stream carries the address of the fence, not a copy, so the fence has to stay where it
    // is until the render thread has run the batch. The same goes for the argument and the
    // scratches; only the list of scratch pointers is copied.
    const JobFence fence;
    struct Case { uint32_t count; size_t size; };
    for (const Case& c : {Case {3, 8 + 48 + 24}, Case {0, 8 + 48}})
    {
        const std::vector<uint8_t> bytes = gfxtest::CaptureCommandBytes(client, [&] {
            client.ExecuteAsyncBatch(list, c.count, NoJob, &argument, 5, 10, &fence, 4);
        });
        ASSERT_EQ(c.size, bytes.size()) << c.count;
        // Skips the id and its padding, so the offsets below count from the start of the batch
        // header. The 4 bytes at 4 and the 4 at 44 are not checked, as they only align the
        // pointers that follow.
        const uint8_t* r = bytes.data() + 8;
        EXPECT_EQ(uint32_t(kGfxCmd_ExecuteAsyncBatch), U32(bytes.data(), 0));
        EXPECT_EQ(c.count, U32(r, 0));
        EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(&NoJob)), U64(r, 8));
        EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(&argument)), U64(r, 16));
        EXPECT_EQ(5u, U32(r, 24));
        EXPECT_EQ(10u, U32(r, 28));
        EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(&fence)), U64(r, 32));
        EXPECT_EQ(4u, U32(r, 40));
        for (uint32_t i = 0; i < c.count; ++i)
            EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(list[i])), U64(r, 48 + i * 8));
    }
    arrangement.Flush();
}

// The command holds a count and then one function pointer per callback: 4 + 4 + 8 + 2 * 8 = 32
// bytes. The render thread therefore reads the list from the stream and not from the client.
TEST(GfxCommandStream, DeviceCallbacksRunPhaseZeroHereAndCarryTheirList)
{
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDeviceClient& client = *arrangement.Client();
    // Nothing registered: nothing written.
    EXPECT_TRUE(gfxtest::CaptureCommandBytes(client, [&] { client.RunEndOfFrameCallbacks(); }).empty());
    client.AddEndOfFrameCallback(NoCallback);
    client.AddEndOfFrameCallback(NoteCallback);
    // The list is shared by the tests in this file, so calls noted by an earlier one have to go.
    // NoCallback is registered only to make the list two long and notes nothing, which leaves two
    // entries, one per phase.
    s_CallbackCalls.clear();
    const std::vector<uint8_t> bytes = gfxtest::CaptureCommandBytes(client, [&] { client.RunEndOfFrameCallbacks(); });
    ASSERT_EQ(32u, bytes.size());
    EXPECT_EQ(uint32_t(kGfxCmd_RunDeviceCallbacks), U32(bytes.data(), 0));
    EXPECT_EQ(2u, U64(bytes.data(), 8));
    EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(&NoCallback)), U64(bytes.data(), 16));
    EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(&NoteCallback)), U64(bytes.data(), 24));
    arrangement.Flush();
    // The recording ran once when it ended: phase 0 with the client while recording, phase 1 at the replay.
    ASSERT_EQ(2u, s_CallbackCalls.size());
    EXPECT_EQ(&client, s_CallbackCalls[0].device);
    EXPECT_EQ(0, s_CallbackCalls[0].phase);
    EXPECT_EQ(1, s_CallbackCalls[1].phase);
    EXPECT_EQ(&arrangement.Recording(), s_CallbackCalls[1].device);
}

// Every phase once, in order; phase 1 always on the API device, on its owner thread.
TEST(GfxThreadedClient, DeviceCallbacksRunBothPhasesInModes0To2)
{
    for (int32_t mode : kModes)
    {
        SCOPED_TRACE(mode);
        gfxtest::DeviceArrangement arrangement(mode);
        GfxDevice& device = *arrangement.device;
        device.AddEndOfFrameCallback(NoteCallback);
        s_CallbackCalls.clear();
        device.RunEndOfFrameCallbacks();
        arrangement.Flush();
        ASSERT_EQ(2u, s_CallbackCalls.size());
        EXPECT_EQ(0, s_CallbackCalls[0].phase);
        EXPECT_EQ(1, s_CallbackCalls[1].phase);
        GfxDevice* api = &arrangement.Recording();
        EXPECT_EQ(api, s_CallbackCalls[1].device);
        // Phase 0 gets the client only in threaded mode. In modes 0 and 1 both phases see the API
        // device, even though the test called a different object in mode 1. Phase 0 runs on the
        // calling thread in each mode.
        EXPECT_EQ(mode == kGfxThreadingModeThreaded ? &device : api, s_CallbackCalls[0].device);
        EXPECT_EQ(std::this_thread::get_id(), s_CallbackCalls[0].thread);
        if (mode == kGfxThreadingModeThreaded)
        {
            EXPECT_NE(std::this_thread::get_id(), s_CallbackCalls[1].thread);
        }
    }
}

// The batch's jobs run after the fence, on the API device, each over its share of the items.
TEST(GfxThreadedClient, AsyncBatchSharesItsItemsInModes0To2)
{
    // Each range is the first item and the number of items expected for one job.
    struct Case { uint32_t perJob; uint32_t ranges[3][2]; };
    // Ten items starting at 5 end before 15. With 20 per job the first job takes all ten, and the
    // other two start at 15 with a count of 0. They are still run and reset, so a job has to cope
    // with an empty range.
    const Case cases[] = {
        {0, {{5, 4}, {9, 3}, {12, 3}}},  // ten items shared evenly, the first job takes the extra one
        {4, {{5, 4}, {9, 4}, {13, 2}}},  // four each, the last one the rest
        {20, {{5, 10}, {15, 0}, {15, 0}}},
    };
    for (int32_t mode : kModes)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " per job " << c.perJob);
            gfxtest::DeviceArrangement arrangement(mode);
            GfxDevice& device = *arrangement.device;
            NotingScratch scratches[3];
            GfxDeviceAsyncCommand::ArgScratch* list[3] = {&scratches[0], &scratches[1], &scratches[2]};
            CountedArg* argument = SEDGE_NEW(CountedArg, kMemTempAlloc)();
            // Cleared before the job is scheduled; clearing it afterwards could wipe out the mark
            // of a job that had already finished.
            s_FenceJobDone.store(false);
            JobFence fence;
            ScheduleJob(fence, FenceJob, nullptr);
            device.ExecuteAsyncBatch(list, 3, NoteJob, argument, 5, 10, &fence, c.perJob);
            arrangement.Flush();
            // The batch was given the fence's address, so the test leaves the fence alone until
            // Flush has returned and only then syncs it.
            SyncFence(fence);
            for (int i = 0; i < 3; ++i)
            {
                EXPECT_EQ(c.ranges[i][0], scratches[i].ranFirst) << i;
                EXPECT_EQ(c.ranges[i][1], scratches[i].ranCount) << i;
                EXPECT_EQ(&arrangement.Recording(), scratches[i].ranOn) << i;
                EXPECT_EQ(argument, scratches[i].ranWith) << i;
                // The jobs must have seen the flag while they ran. Looking at the flag here would
                // prove nothing about the order, as the fence job has finished by now in any case.
                EXPECT_TRUE(scratches[i].sawFence) << i;
                EXPECT_EQ(1, scratches[i].resets) << i;
                EXPECT_EQ(nullptr, scratches[i].device) << i;
            }
            if (mode == kGfxThreadingModeThreaded)
            {
                EXPECT_NE(std::this_thread::get_id(), scratches[0].thread);
            }
            // The test's own reference. The batch does not use it up, and it is dropped only after
            // Flush so that the argument lives as long as the jobs that read it.
            argument->Release();
        }
}

// A single command, then the argument dropped by the render thread while the main
// thread drops its own: destroyed once, by whichever side was last.
TEST(GfxThreadedClient, AsyncCommandAndItsArgumentInModes0To2)
{
    for (int32_t mode : kModes)
    {
        SCOPED_TRACE(mode);
        gfxtest::DeviceArrangement arrangement(mode);
        GfxDevice& device = *arrangement.device;
        // Allocated rather than placed on the stack, because it is later handed to the device to
        // release, and its last reference destroys it.
        NotingScratch* scratch = SEDGE_NEW(NotingScratch, kMemTempAlloc)();
        device.ExecuteAsyncCommand(NoteJob, scratch);
        s_ArgDestroyed.store(0);
        CountedArg* argument = SEDGE_NEW(CountedArg, kMemTempAlloc)();
        // One reference for the device and one for this thread. In threaded mode the two are
        // dropped concurrently, so either side may be the one that destroys the argument; after
        // Flush the count of destroyed objects must be 1 both ways.
        argument->Retain();
        device.ReleaseAsyncCommandArg(argument);
        argument->Release();
        arrangement.Flush();
        EXPECT_EQ(1, s_ArgDestroyed.load());
        EXPECT_EQ(&arrangement.Recording(), scratch->ranOn);
        // A single command passes no argument to its job. The pointer also starts out as null, so
        // it is the ranOn check before this one that shows the job has run.
        EXPECT_EQ(nullptr, scratch->ranWith);
        EXPECT_EQ(1, scratch->resets);
        // The scratch is an argument as well: released through the device.
        device.ReleaseAsyncCommandArg(scratch);
        arrangement.Flush();
        const std::vector<std::string> lines = LinesStarting(arrangement.Recording().GetLog(), {"ExecuteAsyncCommand", "ReleaseAsyncCommandArg"});
        // The three lines are the command, the release of the argument and the release of the
        // scratch. lines[1] is not compared, because the count it shows depends on whether this
        // thread had already dropped its reference: 2 or 1. The scratch has a single owner, so its
        // line is fixed at refs=1.
        ASSERT_EQ(3u, lines.size());
        EXPECT_EQ("ExecuteAsyncCommand command scratch", lines[0]);
        EXPECT_EQ("ReleaseAsyncCommandArg refs=1", lines[2]);
    }
}

// Shared mesh data released through the device is freed once its last reference goes.
TEST(GfxThreadedClient, SharedRenderDataIsReleasedInModes0To2)
{
    std::vector<std::string> reference;
    for (int32_t mode : kModes)
    {
        SCOPED_TRACE(mode);
        gfxtest::DeviceArrangement arrangement(mode);
        GfxDevice& device = *arrangement.device;
        SharedMeshData* data = SEDGE_NEW(SharedMeshData, kMemGeometry)(kMemGeometry);
        data->m_IndexBuffer.resize_initialized(64, 0);
        data->AddRef();
        device.ReleaseSharedRenderData(data);
        device.ReleaseSharedRenderData(data);
        device.ReleaseSharedRenderData(nullptr);
        arrangement.Flush();
        const std::vector<std::string> lines = LinesStarting(arrangement.Recording().GetLog(), {"ReleaseSharedRenderData"});
        // The log shows the count before the reference is dropped, so the two references give 2
        // and then 1, and the second release frees the data. A null pointer is accepted and passed
        // on, and is logged as 0.
        const std::vector<std::string> expected = {"ReleaseSharedRenderData refs=2", "ReleaseSharedRenderData refs=1",
            "ReleaseSharedRenderData refs=0"};
        EXPECT_EQ(expected, lines);
    }
}

// Native textures, regions, variants, pacing and GPU waits give the same log in
// every mode; the native handle comes back from the render thread.
TEST(GfxThreadedClient, NativeTexturesRegionsVariantsAndGPUWaitsInModes0To2)
{
    std::vector<std::string> reference;
    for (int32_t mode : kModes)
    {
        SCOPED_TRACE(mode);
        gfxtest::DeviceArrangement arrangement(mode);
        GfxDevice& device = *arrangement.device;
        // Each mode gets a new device, so the handles start at 1 again. The call has to return a
        // value made by the API device, so in threaded mode it waits for the render thread.
        EXPECT_EQ(1u, device.CreateNativeTexture2D(16, 8, 4, 1, 0));
        EXPECT_EQ(2u, device.CreateNativeTexture2D(4, 4, 8, 3, 2));
        const TextureID texture = device.CreateTextureID();
        const uint8_t pixels[8] = {9, 8, 7, 6, 5, 4, 3, 2};
        device.UpdateTextureRegion(texture, 1, 1, 2, pixels, 8, 1);
        device.UpdateTextureRegion(texture, 0, 0, 1, nullptr, 0, 1);
        device.SetFramebufferVariant(true);
        device.SetFramebufferVariant(false);
        device.SetFramePacingTarget(16666667);
        // Read back at once, with no flush in between: the device the caller holds knows the new
        // target before the render thread has handled the command. The API device's own value is
        // checked after the wait.
        EXPECT_EQ(16666667u, device.GetFramePacingTarget());
        device.WaitForGPU();
        // The wait returns once the render thread has run it and everything before it.
        const std::vector<std::string> log = arrangement.Recording().GetLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ("WaitForGPU", log.back());
        EXPECT_EQ(16666667u, arrangement.Recording().GetFramePacingTarget());
        std::vector<std::string> lines = LinesStarting(log,
            {"CreateNativeTexture2D", "UpdateTextureRegion", "SetFramebufferVariant", "SetFramePacingTarget", "WaitForGPU"});
        // Two textures, two regions, two variants, one pacing target and one wait make eight.
        // lines[3] is the second region update, the one without data.
        ASSERT_EQ(8u, lines.size());
        EXPECT_NE(std::string::npos, lines[3].find("size=0 null"));
        if (reference.empty())
            reference = lines;
        else
            EXPECT_EQ(reference, lines);
        device.FreeTextureID(texture);
    }
}

// Frame-pacing targets and framebuffer variants are recorded into display lists and
// replay on every call; a texture region update makes the recording unusable.
TEST(GfxThreadedClient, DisplayListsCarryVariantsButNotRegionUpdates)
{
    // Recording is asked of the client itself, so only the two modes that are driven through one
    // take part.
    for (int32_t mode : {kGfxThreadingModeNonThreaded, kGfxThreadingModeThreaded})
    {
        SCOPED_TRACE(mode);
        gfxtest::DeviceArrangement arrangement(mode);
        GfxDeviceClient& client = *arrangement.Client();
        ASSERT_TRUE(client.BeginRecording());
        client.SetFramebufferVariant(true);
        client.SetFramePacingTarget(7);
        ThreadedDisplayList* list = nullptr;
        ASSERT_TRUE(client.EndRecording(&list, nullptr));
        ASSERT_NE(nullptr, list);
        list->Call(client, nullptr);
        list->Call(client, nullptr);
        // The caller's reference goes before Flush, when the render thread may not have replayed
        // the calls yet. All three runs are expected all the same.
        list->Release();
        arrangement.Flush();
        // Once when the recording ended, then once per call.
        EXPECT_EQ(3u, LinesStarting(arrangement.Recording().GetLog(), {"SetFramebufferVariant 1"}).size());
        EXPECT_EQ(3u, LinesStarting(arrangement.Recording().GetLog(), {"SetFramePacingTarget 7"}).size());

        const uint8_t pixels[4] = {1, 2, 3, 4};
        ASSERT_TRUE(client.BeginRecording());
        client.UpdateTextureRegion(5, 0, 0, 1, pixels, 4, 1);
        // The variable still holds the list released above. It is set to null so that the check
        // after the refused recording says something.
        list = nullptr;
        EXPECT_FALSE(client.EndRecording(&list, nullptr));
        EXPECT_EQ(nullptr, list);
        arrangement.Flush();
    }
}

// Waits and native texture creation cannot be recorded: refused with an error.
TEST(GfxThreadedClient, WaitingOperationsAreRefusedWhileRecording)
{
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDeviceClient& client = *arrangement.Client();
    gfxtest::ConsoleCapture console;
    ASSERT_TRUE(client.BeginRecording());
    // 0 stands for no texture; a creation that works on a new device returns 1. The refused call
    // comes back at once, and it also spoils the recording, so EndRecording returns false and
    // gives no list.
    EXPECT_EQ(0u, client.CreateNativeTexture2D(4, 4, 4, 1, 0));
    client.WaitForGPU();
    ThreadedDisplayList* list = nullptr;
    EXPECT_FALSE(client.EndRecording(&list, nullptr));
    EXPECT_TRUE(console.Contains("CreateNativeTexture2D waits for the render thread and cannot be recorded into a display list"));
    EXPECT_TRUE(console.Contains("WaitForGPU waits for the render thread"));
    arrangement.Flush();
    // Refused means dropped, not postponed: neither operation reaches the API device when the
    // recording ends or at the flush.
    EXPECT_TRUE(LinesStarting(arrangement.Recording().GetLog(), {"CreateNativeTexture2D", "WaitForGPU"}).empty());
}

// While the main thread owns the device, the async group still goes through the
// stream to the render thread; the others run on the API device at once.
TEST(GfxThreadedClient, AsyncCommandsKeepToTheStreamWhileTheMainThreadOwnsTheDevice)
{
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    GfxDeviceClient& client = *arrangement.Client();
    client.AcquireThreadOwnership();
    NotingScratch scratch;
    client.ExecuteAsyncCommand(NoteJob, &scratch);
    client.SetFramebufferVariant(true);
    // Already on the API device when the call returns.
    EXPECT_EQ(1u, LinesStarting(arrangement.Recording().GetLog(), {"SetFramebufferVariant 1"}).size());
    // Ownership goes back before Flush, which then waits for the render thread to work through the
    // queued async command. The scratch is on the stack, so it must not leave scope before that.
    client.ReleaseThreadOwnership();
    arrangement.Flush();
    EXPECT_EQ(&arrangement.Recording(), scratch.ranOn);
}

// The device defaults: an updater-less buffer from parameters, updates through an
// updater's own operation, dynamic geometry from the shared geometry buffers.
TEST(GfxDeviceDefaults, BuffersWithUpdatersAndDynamicGeometry)
{
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeDirect);
    GfxDevice& device = *arrangement.device;
    // A made-up address that is never followed. It only has to differ from null, so that the check
    // below shows that the call clears the caller's pointer.
    GfxBufferUpdater* updater = reinterpret_cast<GfxBufferUpdater*>(0x1);
    GfxBuffer* buffer = device.CreateBufferWithUpdater(&updater, 256, kGfxBufferTargetIndex, 3);
    EXPECT_EQ(nullptr, updater);
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(256u, buffer->desc.size);
    EXPECT_EQ(0u, buffer->desc.stride);
    EXPECT_EQ(uint32_t(kGfxBufferTargetIndex), buffer->desc.target);
    EXPECT_EQ(3u, buffer->desc.mode);
    EXPECT_EQ(1u, buffer->desc.usage);

    // Keeps what it was given, to show that the device hands over the buffer and the byte count
    // unchanged and returns the updater's own result. With a null updater the device returns
    // false.
    struct CountingUpdater : GfxBufferUpdater
    {
        GfxBuffer* buffer = nullptr;
        uint64_t bytes = 0;
        bool UpdateBuffer(GfxBuffer* b, uint64_t n) override
        {
            buffer = b;
            bytes = n;
            return true;
        }
    } counting;
    EXPECT_TRUE(device.UpdateBufferThroughUpdater(&counting, buffer, 96));
    EXPECT_EQ(buffer, counting.buffer);
    EXPECT_EQ(96u, counting.bytes);
    EXPECT_FALSE(device.UpdateBufferThroughUpdater(nullptr, buffer, 96));
    device.DeleteBuffer(buffer);

    struct Case { uint32_t kind; uint32_t count; uint32_t stride; };
    for (const Case& c : {Case {kGfxBufferTargetVertex, 100, 16}, Case {kGfxBufferTargetIndex, 3000, 2}})
    {
        const GeometryBufferHandle handle = device.AllocateDynamicGeometry(c.kind, c.count, c.stride);
        ASSERT_NE(nullptr, handle.buffer) << c.kind;
        EXPECT_EQ(c.kind, handle.target);
        EXPECT_EQ(&device, handle.device);
        EXPECT_FALSE(handle.temporary);
        // At least 100 * 16 = 1600 bytes for the vertices and 3000 * 2 = 6000 for the indices. The
        // buffer is shared and may be larger, so the size is only a lower bound. The cast keeps
        // the product in 64 bits.
        EXPECT_GE(handle.buffer->desc.size, uint64_t(c.count) * c.stride);
    }
    // The shared geometry buffers belong to this device, so they are released while it still
    // exists; the arrangement goes at the end of the test.
    ReleaseAllGeometryBuffers(device);
}
