/*
 * Drives the asynchronous upload manager with files written to a test folder. Each test queues
 * requests carrying a Client's callbacks, then advances them through TimeSlicedUpdate or
 * SyncUpload on the test's thread. The Client records what its read and upload callbacks receive
 * and can script the result of each upload step. The cases cover queue order, failed reads, step
 * results, ring buffer size and release, concurrent producers and synchronous waiting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Graphics/AsyncUploadManager.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"

namespace
{
// What one client saw: the bytes handed to each upload step, results to give back.
struct Client
{
    // Held by OnUpload while it changes uploaded and results. The counters are atomic because
    // tests read them without the lock while requests may still be running.
    std::mutex mutex;
    std::vector<std::string> uploaded;
    std::atomic<int> readOk { 0 };
    std::atomic<int> readFailed { 0 };
    std::atomic<int> uploadCalls { 0 };
    std::vector<int> results; // popped front per call; empty = finished

    // Counts the outcome and returns an empty fence, as it starts no job that the upload would
    // have to wait for.
    static JobFence OnRead(bool success, const AsyncUploadCallbackArgs& args)
    {
        Client* c = static_cast<Client*>(args.userData);
        (success ? c->readOk : c->readFailed).fetch_add(1);
        return JobFence();
    }
    // Takes the next scripted result, or finishes when none is left. The bytes are recorded only
    // on the finishing call, so a request that needs three calls still adds one string.
    static int OnUpload(GfxDevice&, const AsyncUploadCallbackArgs& args)
    {
        Client* c = static_cast<Client*>(args.userData);
        std::lock_guard<std::mutex> lock(c->mutex);
        c->uploadCalls.fetch_add(1);
        int result = kAsyncUploadFinished;
        if (!c->results.empty())
        {
            result = c->results.front();
            c->results.erase(c->results.begin());
        }
        // Built from pointer and length, so zero bytes in the data do not cut the string short.
        if (result == kAsyncUploadFinished)
            c->uploaded.emplace_back(static_cast<const char*>(args.buffer), args.dataSize);
        return result;
    }
    // Passes this as the user data, so the Client has to outlive the requests queued with it.
    AsyncUploadCallbacks Callbacks() { return AsyncUploadCallbacks { OnRead, OnUpload, this }; }
};

struct AsyncUploadTest : gfxtest::RecordingDeviceTest
{
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        EnsureVirtualFileSystem();
        ASSERT_TRUE(folder.IsValid());
    }
    // Runs updates until every handle completes (bounded in time, so a fault fails instead of hanging).
    bool Drain(const std::vector<AsyncUploadHandle>& handles, AsyncUploadSettings settings = {})
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline)
        {
            bool all = true;
            for (const AsyncUploadHandle& h : handles)
                all = all && AsyncUploadManager::IsComplete(h);
            // In-flight reads must be zero too, so that a request missing from the handles is not
            // still being read when this returns.
            if (all && manager.GetInFlightCount() == 0)
                return true;
            manager.TimeSlicedUpdate(*device, 50, settings);
            std::this_thread::yield();
        }
        return false;
    }
    // Declared before the reference below, which is bound to it during member initialisation.
    std::unique_ptr<AsyncUploadManager> owned { new AsyncUploadManager() };
    AsyncUploadManager& manager = *owned;
    TestFolder folder;
};

TEST_F(AsyncUploadTest, ReadsBlocksAndUploadsThemInQueueOrder)
{
    const std::string path = folder.WriteFile("blocks.bin", "0123456789abcdefghij");
    Client client;
    std::vector<AsyncUploadHandle> handles;
    // The numbers are offset, size and extra bytes: offset 10 with size 5 reads "abcde". The 12
    // extra bytes of the next request do not count towards dataSize, so its upload is still
    // "0123".
    handles.push_back(manager.QueueUpload(path.c_str(), 10, 5, 0, client.Callbacks()));
    handles.push_back(manager.QueueUpload(path.c_str(), 0, 4, 12, client.Callbacks()));
    handles.push_back(manager.QueueUpload(path.c_str(), 16, 4, 0, client.Callbacks()));
    // These requests need an update to complete, and none has run yet.
    for (const AsyncUploadHandle& h : handles)
        EXPECT_FALSE(AsyncUploadManager::IsComplete(h));
    ASSERT_TRUE(Drain(handles));
    EXPECT_EQ(client.readOk.load(), 3);
    EXPECT_EQ(client.uploaded, (std::vector<std::string> { "abcde", "0123", "ghij" }));
    // A completed handle stays complete when its record is reused.
    AsyncUploadHandle again = manager.QueueUpload(path.c_str(), 0, 1, 0, client.Callbacks());
    EXPECT_TRUE(AsyncUploadManager::IsComplete(handles[0]) && AsyncUploadManager::IsComplete(handles[1]));
    ASSERT_TRUE(Drain({ again }));
    manager.SyncUpload(*device, again, {}); // already complete: returns at once
}

// Covers two failures, a file that does not exist and a read of 64 bytes from a 3-byte file. Both
// report false to the read callback and still complete, so that nobody waits for them forever.
TEST_F(AsyncUploadTest, FailedReadCompletesWithoutUpload)
{
    const std::string path = folder.WriteFile("short.bin", "abc");
    Client client;
    AsyncUploadHandle missing = manager.QueueUpload((folder.Item("missing.bin")).c_str(), 0, 4, 0, client.Callbacks());
    AsyncUploadHandle shortRead = manager.QueueUpload(path.c_str(), 0, 64, 0, client.Callbacks());
    ASSERT_TRUE(Drain({ missing, shortRead }));
    EXPECT_EQ(client.readFailed.load(), 2);
    EXPECT_EQ(client.uploadCalls.load(), 0);
}

TEST_F(AsyncUploadTest, AbsurdSizeFailsAtOnceAndDoesNotBlockTheQueue)
{
    const std::string path = folder.WriteFile("ok.bin", "okay");
    Client client;
    // Size plus extra is 0xFFFFFFF0 + 0x100, which passes 32 bits and would wrap to 0xF0, or 240
    // bytes.
    AsyncUploadHandle huge = manager.QueueUpload(path.c_str(), 0, 0xFFFFFFF0u, 0x100, client.Callbacks());
    EXPECT_TRUE(AsyncUploadManager::IsComplete(huge));
    // The failure is reported from within QueueUpload, before any update runs.
    EXPECT_EQ(client.readFailed.load(), 1);
    AsyncUploadHandle fine = manager.QueueUpload(path.c_str(), 0, 4, 0, client.Callbacks());
    ASSERT_TRUE(Drain({ fine }));
    EXPECT_EQ(client.uploaded, std::vector<std::string> { "okay" });
}

TEST_F(AsyncUploadTest, StepResultsAndTimeSliceZero)
{
    const std::string path = folder.WriteFile("steps.bin", "xy");
    Client client;
    // One result per call: the first two are used up by the first update with time to spend, the
    // third by the update after it.
    client.results = { kAsyncUploadNotFinished, kAsyncUploadNotReady, kAsyncUploadFinished };
    AsyncUploadHandle h = manager.QueueUpload(path.c_str(), 0, 2, 0, client.Callbacks());
    // Wait for the read: a zero time slice starts reads but uploads nothing.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         manager.GetInFlightCount() != 0 && std::chrono::steady_clock::now() < deadline;)
    {
        manager.TimeSlicedUpdate(*device, 0, {});
        std::this_thread::yield();
    }
    // The read is over by now, so this shows that even a request ready for upload is left alone by
    // a zero slice.
    manager.TimeSlicedUpdate(*device, 0, {});
    EXPECT_EQ(client.uploadCalls.load(), 0);
    // "Not finished" runs again in the same update; "not ready" waits for the next one.
    manager.TimeSlicedUpdate(*device, 1000, {});
    EXPECT_EQ(client.uploadCalls.load(), 2);
    EXPECT_FALSE(AsyncUploadManager::IsComplete(h));
    manager.TimeSlicedUpdate(*device, 1000, {});
    EXPECT_EQ(client.uploadCalls.load(), 3);
    EXPECT_TRUE(AsyncUploadManager::IsComplete(h));
}

TEST_F(AsyncUploadTest, OversizedRequestGetsItsOwnRingBufferReleasedAfterIt)
{
    // 3 MB against the 1 MB ring buffer configured below, so it cannot fit.
    std::string big(3 << 20, 'b');
    const std::string path = folder.WriteFile("big.bin", big);
    Client client;
    const AsyncUploadSettings oneMB { 1, true };
    // Nothing is read before the first update stores the settings.
    AsyncUploadHandle pending = manager.QueueUpload(path.c_str(), 0, 4, 0, client.Callbacks());
    // Gives a read that started too early time to show up in readOk.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(manager.GetInFlightCount(), 1);
    EXPECT_FALSE(manager.HasRingBuffer());
    EXPECT_EQ(client.readOk.load(), 0);
    // Supplies the settings the pending request waits for; its 4 bytes fit the configured buffer.
    manager.TimeSlicedUpdate(*device, 0, oneMB);
    ASSERT_TRUE(Drain({ pending }, oneMB));
    EXPECT_EQ(manager.GetRingBufferCapacity(), size_t(1) << 20); // configured size, persistent: kept

    AsyncUploadHandle h = manager.QueueUpload(path.c_str(), 0, uint32_t(big.size()), 2, client.Callbacks());
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         manager.GetInFlightCount() != 0 && std::chrono::steady_clock::now() < deadline;)
    {
        // A zero slice lets the read finish but holds back the upload, so the large buffer still
        // exists when its capacity is checked.
        manager.TimeSlicedUpdate(*device, 0, oneMB);
        std::this_thread::yield();
    }
    // 3145728 bytes plus 2 extra and 8 of header make 3145738, which rounds up to 3145740.
    EXPECT_EQ(manager.GetRingBufferCapacity(), big.size() + 2 + 8 + 2); // total + header, rounded to 4
    ASSERT_TRUE(Drain({ h }, oneMB));
    EXPECT_EQ(client.uploaded.back().size(), big.size());
    // One more update with nothing left to upload, after which the large buffer must be gone.
    manager.TimeSlicedUpdate(*device, 1, oneMB);
    EXPECT_FALSE(manager.HasRingBuffer()); // not the configured size: released even when persistent
}

TEST_F(AsyncUploadTest, ManyThreadsQueueWhileTheDeviceThreadUploads)
{
    std::string contents;
    // Each of the 256 byte values occurs once.
    for (int i = 0; i < 256; ++i)
        contents.push_back(char(i));
    const std::string path = folder.WriteFile("threads.bin", contents);
    Client client;
    std::mutex handlesMutex;
    std::vector<AsyncUploadHandle> handles;
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i)
            {
                // Offsets run from 0 to 159, so the furthest read ends at byte 191 of 256.
                // Queueing happens outside the lock, which guards only the handle list, so the
                // producers really do compete in QueueUpload.
                AsyncUploadHandle h = manager.QueueUpload(path.c_str(), uint32_t((t * 40 + i) % 200), 32, 0, client.Callbacks());
                std::lock_guard<std::mutex> lock(handlesMutex);
                handles.push_back(h);
            }
        });
    // The device thread keeps updating while the producers queue.
    std::atomic<int> running { 4 };
    // Joining is left to a thread of its own because this one has to keep updating; the flag drops
    // to 0 once all four producers have ended.
    std::thread joiner([&] {
        for (std::thread& p : producers)
            p.join();
        running = 0;
    });
    while (running.load() != 0)
        manager.TimeSlicedUpdate(*device, 1, AsyncUploadSettings { 1, false });
    joiner.join();
    // The producers have ended, so the handle list can be read without its lock.
    ASSERT_TRUE(Drain(handles, AsyncUploadSettings { 1, false }));
    // 4 producers with 40 requests each.
    EXPECT_EQ(client.uploaded.size(), 160u);
    EXPECT_FALSE(manager.HasRingBuffer()); // not persistent: released once empty
    // The last handle is already complete, so there is nothing to wait for.
    manager.SyncUpload(*device, handles.back(), {});
}

TEST_F(AsyncUploadTest, SyncUploadWaitsForTheRead)
{
    const std::string path = folder.WriteFile("sync.bin", "synchronous");
    Client client;
    // Stores the settings first, so that reading can begin as soon as the request is queued.
    manager.TimeSlicedUpdate(*device, 0, {});
    AsyncUploadHandle h = manager.QueueUpload(path.c_str(), 0, 11, 0, client.Callbacks());
    // No TimeSlicedUpdate follows the queueing, so this call alone has to see the request through
    // both read and upload.
    manager.SyncUpload(*device, h, {});
    EXPECT_TRUE(AsyncUploadManager::IsComplete(h));
    EXPECT_EQ(client.uploaded, std::vector<std::string> { "synchronous" });
}
}
