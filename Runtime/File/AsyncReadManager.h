#pragma once
// The process-wide reader for loading: a background thread "Loading.AsyncRead"
// that carries out queued read requests one at a time (high priority first,
// first come first served within a priority), and a synchronous read on the
// caller's thread. Each path keeps its own cache of open files.
#include <atomic>
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/File/OpenFileCache.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"

enum AsyncReadStatus : uint32_t
{
    kAsyncReadDone = 0,
    kAsyncReadQueued = 1,   // in flight
    kAsyncReadFailed = 2,   // also a cancelled request
    kAsyncReadNew = 3,
};

struct AsyncReadRange
{
    void* buffer;
    uint64_t offset;
    uint64_t size;
};

struct AsyncReadCommand;
typedef void (*AsyncReadCallback)(AsyncReadCommand* command, uint32_t status);

// One read request, owned by the client, who keeps it and its buffers alive
// until it completes. The status, the cancel flag and the priority are read by
// other threads.
struct AsyncReadCommand
{
    core::string path { kMemFile };
    void* buffer = nullptr;
    uint64_t size = 0;
    uint64_t offset = 0;
    std::atomic<uint32_t> status { kAsyncReadNew };
    std::atomic<uint32_t> cancel { 0 };
    AsyncReadRange* ranges = nullptr;
    int32_t rangeCount = 0;          // 0: the single range above
    void* userData = nullptr;
    // Called on completion; without one the status is stored in the command.
    AsyncReadCallback callback = nullptr;
    std::atomic<uint32_t> highPriority { 0 };

    AsyncReadCommand() = default;
    AsyncReadCommand(const AsyncReadCommand&) = delete;
    AsyncReadCommand& operator=(const AsyncReadCommand&) = delete;
};

class AsyncReadManagerThreaded
{
public:
    explicit AsyncReadManagerThreaded(MemLabelId label = kMemFile);
    // Stops the thread. Requests it has not carried out complete as cancelled
    // (failed) so that no waiter hangs.
    ~AsyncReadManagerThreaded();
    AsyncReadManagerThreaded(const AsyncReadManagerThreaded&) = delete;
    AsyncReadManagerThreaded& operator=(const AsyncReadManagerThreaded&) = delete;

    // Queues the command for the read thread; its status becomes queued.
    void Request(AsyncReadCommand* command);
    // Reads the single range on the caller's thread (ranges and cancel are ignored).
    void ReadSync(AsyncReadCommand* command);
    // Closes the path in both caches, so that it is no longer held open.
    void CloseCachedFile(const char* path);

    bool IsShuttingDown() const { return m_ShuttingDown.load(std::memory_order_acquire); }

private:
    static void* ThreadEntry(void* self);
    void ThreadLoop();
    // Moves what is pending into the two queues; carries out one request.
    // False when there was nothing to do.
    bool ProcessOne(dynamic_array<AsyncReadCommand*>& normal, size_t& normalHead,
        dynamic_array<AsyncReadCommand*>& high, size_t& highHead);
    uint32_t Perform(AsyncReadCommand& command, OpenFileCache& cache);
    static void Complete(AsyncReadCommand& command, uint32_t status);
    // Completes every request still queued or pending as cancelled.
    void CancelAll(dynamic_array<AsyncReadCommand*>& queue, size_t head);

    MemLabelId m_Label;
    dynamic_array<AsyncReadCommand*> m_Pending;
    Mutex m_PendingMutex;
    Thread m_Thread;
    PlatformSemaphore m_Semaphore;
    OpenFileCache m_ThreadCache;
    Mutex m_ThreadCacheMutex;
    OpenFileCache m_SyncCache;
    Mutex m_SyncCacheMutex;
    std::atomic<bool> m_ShuttingDown;
};

// Created at engine initialisation (or on the first use) and destroyed at
// clean-up, before the file system goes.
void CreateAsyncReadManager();
void DestroyAsyncReadManager();
AsyncReadManagerThreaded& GetAsyncReadManager();
// The manager when it exists, without making one: clean-up that only releases
// what a manager holds must not start a new reading thread at shutdown.
AsyncReadManagerThreaded* GetAsyncReadManagerIfExists();
