/*
 * Checks the open-file cache on its own, then the read manager with real files: results, priority
 * order and shutdown. Commands and buffers live in the test body, so each test waits for
 * completion before they go out of scope. The ordering tests stop the read thread inside its first
 * completion callback, queue more work behind it and then let it go, which makes the order
 * predictable without sleeping.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/File/FileVFS.h"
#include "Runtime/File/OpenFileCache.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"

using storage_tests::LogCapture;

namespace
{
class AsyncReadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureVirtualFileSystem();
        ASSERT_TRUE(m_Folder.IsValid());
    }

    std::string File(const std::string& name, const std::string& contents) { return m_Folder.WriteFile(name, contents); }

    TestFolder m_Folder;
};

// Records the order of completions; optionally holds the read thread inside the
// first callback until released.
struct CompletionLog
{
    // Guards the order list, which the read thread appends to.
    std::mutex mutex;
    std::vector<std::string> order;
    // Signalled by the held callback, so the test knows the read thread is occupied; the gate
    // below is what the callback then waits on.
    Semaphore entered;
    Semaphore gate;
    std::atomic<bool> holdFirst { false };

    // Runs in place of the manager's own status store, so it has to store the status itself or
    // WaitUntilDone would spin forever. The path is logged before that store because a waiter may
    // inspect the log as soon as the status changes.
    static void OnComplete(AsyncReadCommand* command, uint32_t status)
    {
        CompletionLog* log = static_cast<CompletionLog*>(command->userData);
        {
            std::lock_guard<std::mutex> lock(log->mutex);
            log->order.push_back(command->path.c_str());
        }
        // The exchange clears the flag as it reads it, so one completion is held and the later
        // ones pass straight through.
        const bool hold = log->holdFirst.exchange(false);
        command->status.store(status);
        if (hold)
        {
            log->entered.Signal();
            log->gate.WaitForSignal(-1);
        }
    }
};

// Leaves the ranges, the cancel flag and the priority as they are; a test that reuses a command
// resets those itself.
void Prepare(AsyncReadCommand& command, const std::string& path, void* buffer, uint64_t size, CompletionLog* log = nullptr)
{
    command.path = path.c_str();
    command.buffer = buffer;
    command.size = size;
    command.offset = 0;
    command.status = kAsyncReadNew;
    if (log != nullptr)
    {
        command.userData = log;
        command.callback = &CompletionLog::OnComplete;
    }
}

// Relies on Request having set the status to queued before it returned: with the status still new
// this would return at once.
void WaitUntilDone(const AsyncReadCommand& command)
{
    while (command.status.load() == kAsyncReadQueued)
        std::this_thread::yield();
}
}

TEST_F(AsyncReadTest, OpenFileCacheRecyclesTheLeastRecentlyUsed)
{
    OpenFileCache cache;
    std::vector<std::string> paths;
    // One file more than the cache has slots, so that opening the last one forces an eviction.
    for (int i = 0; i < 11; ++i)
        paths.push_back(File("f" + std::to_string(i), "x"));
    for (int i = 0; i < 10; ++i)
        ASSERT_NE(nullptr, cache.Open(paths[i].c_str()));
    // f0 was opened first but used again last: f1 is the one used longest ago.
    FileVFS* first = cache.Open(paths[0].c_str());
    // The first ten opens gave stamps 1 to 10, and the two hits raised f0 from 1 to 11 and then
    // 12. The lowest stamp is now f1's 2, so opening f10 evicts f1.
    EXPECT_EQ(first, cache.Open(paths[0].c_str()));
    ASSERT_NE(nullptr, cache.Open(paths[10].c_str()));
    EXPECT_TRUE(cache.IsHeld(paths[0].c_str()));
    EXPECT_FALSE(cache.IsHeld(paths[1].c_str()));
    EXPECT_TRUE(cache.IsHeld(paths[10].c_str()));

    // Keys are byte-exact: two spellings are two slots.
    const std::string upper = File("CASE", "y");
    const std::string lower = File("case", "z");
    ASSERT_NE(nullptr, cache.Open(upper.c_str()));
    ASSERT_NE(nullptr, cache.Open(lower.c_str()));
    EXPECT_TRUE(cache.IsHeld(upper.c_str()));
    EXPECT_TRUE(cache.IsHeld(lower.c_str()));

    cache.Close(upper.c_str());
    EXPECT_FALSE(cache.IsHeld(upper.c_str()));

    LogCapture log;
    const std::string missing = m_Folder.Item("missing");
    EXPECT_EQ(nullptr, cache.Open(missing.c_str()));
    EXPECT_EQ(1, log.Count("Could not open file " + missing + " for read"));
}

TEST_F(AsyncReadTest, ReadsOnTheThreadAndSynchronously)
{
    const std::string path = File("data", "0123456789abcdef");
    AsyncReadManagerThreaded& manager = GetAsyncReadManager();

    char buffer[8] = {};
    AsyncReadCommand command;
    Prepare(command, path, buffer, 6);
    // Six bytes from offset 4 of the sixteen-byte file are "456789".
    command.offset = 4;
    manager.Request(&command);
    WaitUntilDone(command);
    EXPECT_EQ(kAsyncReadDone, command.status.load());
    EXPECT_EQ(0, memcmp(buffer, "456789", 6));

    // Several ranges; a short first range stops before the second.
    char a[4] = {}, b[4] = {};
    AsyncReadRange ranges[2] = { { a, 0, 4 }, { b, 12, 4 } };
    command.ranges = ranges;
    command.rangeCount = 2;
    manager.Request(&command);
    WaitUntilDone(command);
    EXPECT_EQ(kAsyncReadDone, command.status.load());
    EXPECT_EQ(0, memcmp(a, "0123", 4));
    EXPECT_EQ(0, memcmp(b, "cdef", 4));
    memset(b, '-', 4);
    // Only two of the four bytes wanted remain after offset 14, so the first range comes up short
    // and the dashes in b must survive.
    ranges[0].offset = 14;
    manager.Request(&command);
    WaitUntilDone(command);
    EXPECT_EQ(kAsyncReadFailed, command.status.load());
    EXPECT_EQ(0, memcmp(b, "----", 4));
    command.ranges = nullptr;
    command.rangeCount = 0;

    // A cancelled request completes failed without reading.
    memset(buffer, '-', sizeof(buffer));
    command.cancel = 1;
    manager.Request(&command);
    WaitUntilDone(command);
    EXPECT_EQ(kAsyncReadFailed, command.status.load());
    EXPECT_EQ('-', buffer[0]);
    command.cancel = 0;

    // Synchronous: without a callback the status is stored; with one it is left to it.
    command.offset = 0;
    manager.ReadSync(&command);
    EXPECT_EQ(kAsyncReadDone, command.status.load());
    EXPECT_EQ(0, memcmp(buffer, "012345", 6));
    // Bytes 12 to 17 are wanted but the file ends after 16, and a partial read counts as failed.
    command.offset = 12;
    manager.ReadSync(&command);
    EXPECT_EQ(kAsyncReadFailed, command.status.load());
    CompletionLog completions;
    command.userData = &completions;
    // Leaves the status alone on purpose: finding it still new afterwards shows that ReadSync did
    // not store it. No lock is needed because the callback runs on this thread.
    command.callback = [](AsyncReadCommand* c, uint32_t) { static_cast<CompletionLog*>(c->userData)->order.push_back("sync"); };
    command.status = kAsyncReadNew;
    command.offset = 0;
    manager.ReadSync(&command);
    EXPECT_EQ(kAsyncReadNew, command.status.load());
    EXPECT_EQ(1u, completions.order.size());

    // A missing file: one error, a failed status.
    LogCapture log;
    AsyncReadCommand missing;
    Prepare(missing, m_Folder.Item("nothing"), buffer, 1);
    manager.Request(&missing);
    WaitUntilDone(missing);
    EXPECT_EQ(kAsyncReadFailed, missing.status.load());
    EXPECT_EQ(1, log.Count("Could not open file"));

    // The process-wide manager outlives this test and would otherwise keep the file open.
    manager.CloseCachedFile(path.c_str());
}

TEST_F(AsyncReadTest, HighPriorityOvertakesQueuedRequests)
{
    std::vector<std::string> paths;
    for (const char* name : { "hold", "n1", "n2", "n3", "high", "n4" })
        paths.push_back(File(name, name));
    // A private manager, so no other request can slip into the order being checked.
    AsyncReadManagerThreaded manager;
    CompletionLog log;
    log.holdFirst = true;

    char buffers[6][8];
    AsyncReadCommand commands[6];
    for (int i = 0; i < 6; ++i)
        Prepare(commands[i], paths[i], buffers[i], 1, &log);
    commands[4].highPriority = 1;

    // The first request holds the thread in its callback while the rest queue up.
    manager.Request(&commands[0]);
    // Without this wait the thread might not have taken the first request yet, and the
    // high-priority one could overtake it too.
    log.entered.WaitForSignal(-1);
    for (int i = 1; i < 6; ++i)
        manager.Request(&commands[i]);
    log.gate.Signal();
    for (AsyncReadCommand& command : commands)
        WaitUntilDone(command);

    // Index 4 moves ahead of everything still waiting; indices 1, 2, 3 and 5 keep the order in
    // which they were requested.
    const std::vector<std::string> expected = { paths[0], paths[4], paths[1], paths[2], paths[3], paths[5] };
    EXPECT_EQ(expected, log.order);
}

TEST_F(AsyncReadTest, ShutdownCancelsWhatIsStillQueued)
{
    const std::string path = File("data", "payload");
    AsyncReadManagerThreaded* manager = new AsyncReadManagerThreaded();
    CompletionLog log;
    log.holdFirst = true;

    char buffers[4][8];
    memset(buffers, '-', sizeof(buffers));
    AsyncReadCommand commands[4];
    for (int i = 0; i < 4; ++i)
        Prepare(commands[i], path, buffers[i], 7, &log);
    manager->Request(&commands[0]);
    log.entered.WaitForSignal(-1);
    for (int i = 1; i < 4; ++i)
        manager->Request(&commands[i]);

    // Deletion has to wait for the read thread, which is itself waiting at the gate. Deleting on
    // this thread would deadlock, since the gate is signalled from here.
    std::thread destroyer([manager] { delete manager; });
    // Opening the gate before the flag is set could let the thread carry out the queued reads
    // normally. The manager stays alive during this loop because its thread is still held.
    while (!manager->IsShuttingDown())
        std::this_thread::yield();
    log.gate.Signal();
    destroyer.join();

    EXPECT_EQ(kAsyncReadDone, commands[0].status.load());
    for (int i = 1; i < 4; ++i)
    {
        EXPECT_EQ(kAsyncReadFailed, commands[i].status.load()) << i;
        EXPECT_EQ('-', buffers[i][0]) << i;
    }
    // One completed read and three cancellations: a cancelled request gets its callback as well.
    EXPECT_EQ(4u, log.order.size());
}
