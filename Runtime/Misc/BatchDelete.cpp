/*
 * Collects objects into batches, unregisters them together and destroys them later. An ended batch
 * goes to this thread's held list while a DeletionHold is open, otherwise to the worker's queue,
 * or is destroyed on the spot when no worker runs. s_WorkerMutex guards the worker's existence and
 * the worker's own mutex guards its queue and counters; where both are needed, s_WorkerMutex is
 * taken first.
 */
#include "Runtime/Misc/BatchDelete.h"

#include <condition_variable>
#include <mutex>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Threads/Thread.h"

struct BatchDelete
{
    explicit BatchDelete(size_t count) : objects(kMemBaseObject) { objects.reserve(count); }
    dynamic_array<Object*> objects;
    // Links the batch into one list at a time, either the held list of a thread or the worker's
    // queue.
    BatchDelete* next = nullptr;
};

namespace
{
void DestroyBatch(BatchDelete* batch)
{
    // EndDeletionBatch has already unregistered these objects, so only destruction and freeing are
    // left.
    for (Object* object : batch->objects)
        DeleteObjectWithoutUnregister(object);
    SEDGE_DELETE(batch, kMemBaseObject);
}

// One writer (whoever ends batches) and one reader (the worker); batches are
// destroyed in the order they were ended.
struct BatchDeleteWorker
{
    Thread thread;
    std::mutex mutex;
    std::condition_variable wake;   // worker: work or stop
    std::condition_variable drained; // waiters: a batch was destroyed
    BatchDelete* head = nullptr;
    BatchDelete* tail = nullptr;
    uint64_t queued = 0;
    // Both counters only grow, and their difference is the number of batches queued or being
    // destroyed right now.
    uint64_t destroyed = 0;
    bool stop = false;

    static void* Loop(void* userData)
    {
        BatchDeleteWorker& w = *static_cast<BatchDeleteWorker*>(userData);
        std::unique_lock<std::mutex> lock(w.mutex);
        for (;;)
        {
            w.wake.wait(lock, [&] { return w.head != nullptr || w.stop; });
            // Work is taken before stop is honoured, so the loop ends only once the queue is
            // empty.
            if (w.head == nullptr)
                break; // stop requested and nothing left
            BatchDelete* batch = w.head;
            w.head = batch->next;
            if (w.head == nullptr)
                w.tail = nullptr;
            // Destructors run without the lock, so other threads can go on queueing batches
            // meanwhile.
            lock.unlock();
            DestroyBatch(batch);
            lock.lock();
            ++w.destroyed;
            w.drained.notify_all();
        }
        return nullptr;
    }
};

std::mutex s_WorkerMutex; // guards s_Worker's lifetime against ending batches
BatchDeleteWorker* s_Worker = nullptr;

thread_local int t_Holds = 0;
thread_local BatchDelete* t_HeldHead = nullptr;
thread_local BatchDelete* t_HeldTail = nullptr;

// An unregistered batch goes to the worker, or is destroyed here without one.
void DestroyOrQueue(BatchDelete* batch)
{
    // Held until after the notify below, so StopBatchDeleteThread cannot delete the worker between
    // the queueing and the wake-up.
    std::unique_lock<std::mutex> guard(s_WorkerMutex);
    BatchDeleteWorker* worker = s_Worker;
    if (worker == nullptr)
    {
        // Released first because destructors may end batches of their own, which would lock this
        // mutex again.
        guard.unlock();
        DestroyBatch(batch);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(worker->mutex);
        if (worker->tail != nullptr)
            worker->tail->next = batch;
        else
            worker->head = batch;
        worker->tail = batch;
        ++worker->queued;
    }
    worker->wake.notify_one();
}
}

DeletionHold::DeletionHold() { ++t_Holds; }

DeletionHold::~DeletionHold()
{
    // Only the outermost hold flushes: with two nested holds the inner end takes the count from 2
    // to 1 and returns.
    if (--t_Holds > 0)
        return;
    while (BatchDelete* batch = t_HeldHead)
    {
        // The batch is unlinked before it is destroyed, so the list stays whole if a destructor
        // opens and ends another hold on this thread.
        t_HeldHead = batch->next;
        if (t_HeldHead == nullptr)
            t_HeldTail = nullptr;
        // The queue takes the batch as its new tail, so a leftover link would drag held batches in
        // with it.
        batch->next = nullptr;
        DestroyOrQueue(batch);
    }
}

bool AreDeletionsHeld() { return t_Holds > 0; }

void StartBatchDeleteThread()
{
    std::lock_guard<std::mutex> guard(s_WorkerMutex);
    if (s_Worker != nullptr)
        return;
    BatchDeleteWorker* worker = SEDGE_NEW(BatchDeleteWorker, kMemBaseObject)();
    worker->thread.SetName("BatchDeleteObjects");
    worker->thread.SetPriority(1);
    if (!worker->thread.Run(&BatchDeleteWorker::Loop, worker))
    {
        // Deletion stays synchronous.
        SEDGE_DELETE(worker, kMemBaseObject);
        return;
    }
    s_Worker = worker;
}

void StopBatchDeleteThread()
{
    std::lock_guard<std::mutex> guard(s_WorkerMutex);
    BatchDeleteWorker* worker = s_Worker;
    if (worker == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(worker->mutex);
        worker->stop = true;
    }
    worker->wake.notify_one();
    // The loop destroys what is still queued before it returns, so the worker can be deleted
    // afterwards.
    worker->thread.WaitForExit(false);
    s_Worker = nullptr;
    SEDGE_DELETE(worker, kMemBaseObject);
}

bool IsBatchDeleteThreadRunning()
{
    std::lock_guard<std::mutex> guard(s_WorkerMutex);
    return s_Worker != nullptr;
}

void WaitForBatchDeletes()
{
    std::lock_guard<std::mutex> guard(s_WorkerMutex);
    BatchDeleteWorker* worker = s_Worker;
    if (worker == nullptr)
        return;
    std::unique_lock<std::mutex> lock(worker->mutex);
    // Fixed at the call: with 5 queued and 3 destroyed it waits for 5, and a sixth batch queued
    // meanwhile does not prolong the wait. Held batches count only once their hold has ended.
    const uint64_t target = worker->queued;
    worker->drained.wait(lock, [&] { return worker->destroyed >= target; });
}

BatchDelete* BeginDeletionBatch(size_t count)
{
    return SEDGE_NEW(BatchDelete, kMemBaseObject)(count);
}

void AddToDeletionBatch(BatchDelete* batch, Object* object)
{
    if (batch == nullptr || object == nullptr)
        return;
    if (object->IsPersistent())
        GetPersistentManager().MakeObjectUnpersistent(object->GetInstanceID(), kDestroyFromFile);
    batch->objects.push_back(object);
}

void EndDeletionBatch(BatchDelete* batch)
{
    if (batch == nullptr)
        return;
    {
        // After this no one can reach the objects by ID, class set or wrapper.
        ObjectMapWriteLock lock;
        for (Object* object : batch->objects)
            UnregisterObject(object);
    }
    if (t_Holds > 0)
    {
        if (t_HeldTail != nullptr)
            t_HeldTail->next = batch;
        else
            t_HeldHead = batch;
        t_HeldTail = batch;
        return;
    }
    DestroyOrQueue(batch);
}

void BatchDeleteObjects(const int32_t* instanceIDs, size_t count)
{
    enum { kMaxBatch = 256 };
    size_t next = 0;
    while (next < count)
    {
        // The last batch takes the remainder: 600 IDs give batches of 256, 256 and 88.
        const size_t n = count - next < kMaxBatch ? count - next : size_t(kMaxBatch);
        BatchDelete* batch = BeginDeletionBatch(n);
        for (size_t i = 0; i < n; ++i)
            if (Object* object = Object::IDToPointer(instanceIDs[next + i]))
                batch->objects.push_back(object);
        EndDeletionBatch(batch);
        next += n;
    }
}
