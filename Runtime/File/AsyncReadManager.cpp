/*
 * Reads files on a background thread, high-priority commands first, and on the caller's thread
 * through ReadSync. Request puts a command in m_Pending and signals; ThreadLoop wakes, and
 * ProcessOne sorts pending commands into two queues private to the thread, reads one and reports
 * through Complete. Commands are held by pointer, so the caller must keep them alive until
 * completion. Each way of reading has its own file cache and mutex, so neither waits for the
 * other. The manager itself is made on first use.
 */
#include "Runtime/File/AsyncReadManager.h"

#include <atomic>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/File/FileVFS.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
std::atomic<AsyncReadManagerThreaded*> s_Manager { nullptr };
Mutex s_ManagerMutex;

// Queues keep their taken commands until emptied, so the front is an index.
AsyncReadCommand* TakeFront(dynamic_array<AsyncReadCommand*>& queue, size_t& head)
{
    if (head >= queue.size())
        return nullptr;
    AsyncReadCommand* command = queue[head++];
    // Three commands move head to 1, then 2; taking the third empties the queue and puts head back
    // to 0. Without the reset the array would keep growing.
    if (head == queue.size())
    {
        queue.clear();
        head = 0;
    }
    return command;
}
}

AsyncReadManagerThreaded::AsyncReadManagerThreaded(MemLabelId label)
    : m_Label(label)
    , m_Pending(label)
    , m_ThreadCache(label)
    , m_SyncCache(label)
    , m_ShuttingDown(false)
{
    m_Pending.reserve(16);
    // The semaphore has to exist before Run, since the new thread waits on it straight away.
    m_Semaphore.Create();
    m_Thread.SetName("Loading.AsyncRead");
    m_Thread.Run(&ThreadEntry, this);
}

AsyncReadManagerThreaded::~AsyncReadManagerThreaded()
{
    // The flag is set before the signal, so the thread that the signal wakes finds it and leaves
    // its loop.
    m_ShuttingDown.store(true, std::memory_order_seq_cst);
    if (m_Thread.IsRunning())
    {
        m_Semaphore.Signal();
        m_Thread.WaitForExit(true);
    }
    // What arrived after the thread stopped is cancelled here.
    {
        Mutex::AutoLock lock(m_PendingMutex);
        CancelAll(m_Pending, 0);
    }
    {
        Mutex::AutoLock lock(m_ThreadCacheMutex);
        m_ThreadCache.CloseAll();
    }
    {
        Mutex::AutoLock lock(m_SyncCacheMutex);
        m_SyncCache.CloseAll();
    }
    m_Semaphore.Destroy();
}

// With a callback the status goes to it alone and the field is not written here. Without one, the
// release store makes the buffer's contents visible to a thread that reads the status with
// acquire.
void AsyncReadManagerThreaded::Complete(AsyncReadCommand& command, uint32_t status)
{
    // The owner may free the command as soon as it learns of the completion.
    if (command.callback != nullptr)
        command.callback(&command, status);
    else
        command.status.store(status, std::memory_order_release);
}

void AsyncReadManagerThreaded::CancelAll(dynamic_array<AsyncReadCommand*>& queue, size_t head)
{
    // Entries before head were already completed and may have been freed, so they must not be
    // touched.
    for (size_t i = head; i < queue.size(); ++i)
        Complete(*queue[i], kAsyncReadFailed);
    queue.clear();
}

void AsyncReadManagerThreaded::Request(AsyncReadCommand* command)
{
    if (command == nullptr)
        return;
    // Written before the command is handed over. Once it is in the queue the thread may finish it,
    // and a later store would overwrite the final status.
    command->status.store(kAsyncReadQueued, std::memory_order_release);
    if (m_ShuttingDown.load(std::memory_order_acquire))
    {
        Complete(*command, kAsyncReadFailed);
        return;
    }
    {
        Mutex::AutoLock lock(m_PendingMutex);
        m_Pending.push_back(command);
    }
    m_Semaphore.Signal();
}

uint32_t AsyncReadManagerThreaded::Perform(AsyncReadCommand& command, OpenFileCache& cache)
{
    FileVFS* file = cache.Open(command.path.c_str());
    if (file == nullptr)
        return kAsyncReadFailed;
    // With ranges present the command's own offset, buffer and size are not used. The first short
    // read fails the whole command, though earlier ranges have already filled their buffers.
    if (command.rangeCount > 0)
    {
        for (int32_t i = 0; i < command.rangeCount; ++i)
        {
            const AsyncReadRange& range = command.ranges[i];
            if (file->Read(range.offset, range.buffer, range.size) != range.size)
                return kAsyncReadFailed;
        }
        return kAsyncReadDone;
    }
    return file->Read(command.offset, command.buffer, command.size) == command.size ? kAsyncReadDone : kAsyncReadFailed;
}

void AsyncReadManagerThreaded::ReadSync(AsyncReadCommand* command)
{
    if (command == nullptr)
        return;
    // Bypasses the queue, so this read does not wait behind queued commands, just behind other
    // synchronous ones.
    Mutex::AutoLock lock(m_SyncCacheMutex);
    FileVFS* file = m_SyncCache.Open(command->path.c_str());
    uint32_t status = kAsyncReadFailed;
    if (file != nullptr && file->Read(command->offset, command->buffer, command->size) == command->size)
        status = kAsyncReadDone;
    Complete(*command, status);
}

void AsyncReadManagerThreaded::CloseCachedFile(const char* path)
{
    {
        // ProcessOne holds this mutex for a whole read, so closing waits for the read in progress.
        // The two locks are taken in turn and not nested.
        Mutex::AutoLock lock(m_ThreadCacheMutex);
        m_ThreadCache.Close(path);
    }
    Mutex::AutoLock lock(m_SyncCacheMutex);
    m_SyncCache.Close(path);
}

void* AsyncReadManagerThreaded::ThreadEntry(void* self)
{
    static_cast<AsyncReadManagerThreaded*>(self)->ThreadLoop();
    return nullptr;
}

bool AsyncReadManagerThreaded::ProcessOne(dynamic_array<AsyncReadCommand*>& normal, size_t& normalHead,
    dynamic_array<AsyncReadCommand*>& high, size_t& highHead)
{
    {
        // Runs before each command, so a high-priority request that arrives during one read goes
        // ahead of the normal ones already waiting. The priority is looked at once, here; changing
        // it later does not move the command.
        Mutex::AutoLock lock(m_PendingMutex);
        for (AsyncReadCommand* command : m_Pending)
        {
            if (command->highPriority.load(std::memory_order_acquire) != 0)
                high.push_back(command);
            else
                normal.push_back(command);
        }
        m_Pending.clear();
    }
    AsyncReadCommand* command = TakeFront(high, highHead);
    if (command == nullptr)
        command = TakeFront(normal, normalHead);
    if (command == nullptr)
        return false;

    // A cancelled command, or one reached during shutdown, completes as failed without its file
    // being opened.
    uint32_t status = kAsyncReadFailed;
    if (command->cancel.load(std::memory_order_acquire) == 0 && !m_ShuttingDown.load(std::memory_order_acquire))
    {
        Mutex::AutoLock lock(m_ThreadCacheMutex);
        status = Perform(*command, m_ThreadCache);
    }
    // Reported after the cache lock is released, so a callback does not run with that mutex held.
    Complete(*command, status);
    return true;
}

void AsyncReadManagerThreaded::ThreadLoop()
{
    dynamic_array<AsyncReadCommand*> normal(m_Label);
    dynamic_array<AsyncReadCommand*> high(m_Label);
    normal.reserve(16);
    high.reserve(16);
    size_t normalHead = 0;
    size_t highHead = 0;
    while (!m_ShuttingDown.load(std::memory_order_acquire))
    {
        m_Semaphore.WaitForSignal(-1);
        // One wake-up drains all the work. Signals left over from commands already handled just
        // cause a pass that finds nothing.
        while (!m_ShuttingDown.load(std::memory_order_acquire) && ProcessOne(normal, normalHead, high, highHead))
        {
        }
    }
    // Shutting down: nothing more is read, every waiter learns of it.
    {
        // Late commands join the thread's own queues, so the two CancelAll calls below cover both
        // them and those sorted earlier.
        Mutex::AutoLock lock(m_PendingMutex);
        for (AsyncReadCommand* command : m_Pending)
            (command->highPriority.load(std::memory_order_acquire) != 0 ? high : normal).push_back(command);
        m_Pending.clear();
    }
    CancelAll(high, highHead);
    CancelAll(normal, normalHead);
}

void CreateAsyncReadManager()
{
    GetAsyncReadManager();
}

AsyncReadManagerThreaded& GetAsyncReadManager()
{
    AsyncReadManagerThreaded* manager = s_Manager.load(std::memory_order_acquire);
    if (manager != nullptr)
        return *manager;
    Mutex::AutoLock lock(s_ManagerMutex);
    // Loaded again under the lock, because another thread may have created the manager since the
    // first check.
    manager = s_Manager.load(std::memory_order_acquire);
    if (manager == nullptr)
    {
        manager = SEDGE_NEW(AsyncReadManagerThreaded, kMemFile)(kMemFile);
        s_Manager.store(manager, std::memory_order_release);
    }
    return *manager;
}

AsyncReadManagerThreaded* GetAsyncReadManagerIfExists()
{
    return s_Manager.load(std::memory_order_acquire);
}

void DestroyAsyncReadManager()
{
    Mutex::AutoLock lock(s_ManagerMutex);
    // Cleared before deletion, so GetAsyncReadManagerIfExists stops returning it while the
    // destructor runs. GetAsyncReadManager waits on the mutex meanwhile and then makes a new one.
    // Pointers obtained earlier are dead afterwards.
    AsyncReadManagerThreaded* manager = s_Manager.exchange(nullptr, std::memory_order_acq_rel);
    if (manager != nullptr)
        SEDGE_DELETE(manager, kMemFile);
}
