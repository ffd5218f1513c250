/*
 * Runs long jobs on a job queue of its own and carries callbacks back to the main thread. Jobs and
 * waits pass straight to the inner queue. A callback travels in a node that is taken from a pool,
 * filled, queued, run by ExecuteMainThreadJobs and returned to the pool. The global instance is
 * null until CreateBackgroundJobQueue has run.
 */
#include "Runtime/Jobs/BackgroundJobQueue.h"

#include <new>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Threads/AtomicQueue.h"
#include "Runtime/Threads/AtomicStack.h"

namespace
{
BackgroundJobQueue* s_BackgroundQueue = nullptr;
}

BackgroundJobQueue::BackgroundJobQueue(int workerCount)
{
    m_JobQueue = SEDGE_NEW(JobQueue, kMemJobScheduler)(workerCount, size_t(kWorkerTempAllocatorSize), -1, 0,
                                                      "Background Job", "Worker", int(kWorkerPriority));
    m_MainThreadQueue = CreateAtomicQueue(kMemThread);
    m_NodePool = CreateAtomicStack();
}

BackgroundJobQueue::~BackgroundJobQueue()
{
    // Work already queued runs to the end; main-thread callbacks are dropped.
    m_JobQueue->Shutdown(JobQueue::kQuitWhenDrained);
    SEDGE_DELETE(m_JobQueue, kMemJobScheduler);
    // Comes after the shutdown because a draining job may still post a callback. Queued nodes join
    // the free ones so that one loop releases both.
    while (AtomicNode* node = m_MainThreadQueue->Dequeue())
        m_NodePool->Push(node);
    while (AtomicNode* node = m_NodePool->Pop())
    {
        SEDGE_FREE(kMemThread, node->GetData(0));
        SEDGE_FREE(kMemThread, node);
    }
    DestroyAtomicQueue(m_MainThreadQueue, kMemThread);
    DestroyAtomicStack(m_NodePool);
}

JobFence BackgroundJobQueue::ScheduleJob(JobFunc function, void* userData, const JobFence& dependsOn, int flags)
{
    // The no-dependency flag is added in both modes, so an empty dependsOn stays empty.
    return m_JobQueue->ScheduleJob(function, userData, dependsOn,
                                   (flags == JobQueue::kImmediateMode ? JobQueue::kImmediateMode : JobQueue::kQueuedMode) | JobQueue::kNoDependencyFlag);
}

void BackgroundJobQueue::WaitForJob(const JobFence& fence)
{
    if (!fence.IsEmpty())
        m_JobQueue->WaitForJobGroup(fence.group, fence.tag, JobQueue::kWaitHelp);
}

void BackgroundJobQueue::ScheduleMainThreadJob(JobFunc function, void* userData)
{
    AtomicNode* node = m_NodePool->Pop();
    MainThreadRecord* record;
    if (node != nullptr)
        record = static_cast<MainThreadRecord*>(node->GetData(0));
    else
    {
        // The record stays in data slot 0 when the node goes back to the pool, so reuse allocates
        // nothing.
        node = new(SEDGE_MALLOC_ALIGNED(kMemThread, sizeof(AtomicNode), 8)) AtomicNode {};
        record = new(SEDGE_MALLOC_ALIGNED(kMemThread, sizeof(MainThreadRecord), 8)) MainThreadRecord {};
        node->SetData(0, record);
    }
    record->function = function;
    record->userData = userData;
    // Last, because the main thread may run the record as soon as it is queued.
    m_MainThreadQueue->Enqueue(node);
}

void BackgroundJobQueue::ExecuteMainThreadJobs()
{
    // Loops until the queue is empty, so a callback posted by a callback runs in this same call.
    while (AtomicNode* node = m_MainThreadQueue->Dequeue())
    {
        MainThreadRecord* record = static_cast<MainThreadRecord*>(node->GetData(0));
        record->function(record->userData);
        // Returned after the call, so a callback that posts another cannot be given the record
        // still in use.
        m_NodePool->Push(node);
    }
}

BackgroundJobQueue* GetBackgroundJobQueue()
{
    return s_BackgroundQueue;
}

void CreateBackgroundJobQueue()
{
    if (s_BackgroundQueue == nullptr)
        s_BackgroundQueue = SEDGE_NEW(BackgroundJobQueue, kMemThread)();
}

void DestroyBackgroundJobQueue()
{
    if (s_BackgroundQueue != nullptr)
        SEDGE_DELETE(s_BackgroundQueue, kMemThread);
}
