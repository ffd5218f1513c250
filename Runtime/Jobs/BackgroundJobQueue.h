#pragma once
// A second job queue with low-priority workers for long-running work, plus a
// queue of callbacks that background work posts back to the main thread.
#include "Runtime/Jobs/JobQueue.h"

class AtomicQueue;
class AtomicStack;

class BackgroundJobQueue
{
public:
    enum { kWorkerCount = 16, kWorkerTempAllocatorSize = 0x8000, kWorkerPriority = 0 };

    explicit BackgroundJobQueue(int workerCount = kWorkerCount);
    ~BackgroundJobQueue();
    BackgroundJobQueue(const BackgroundJobQueue&) = delete;
    BackgroundJobQueue& operator=(const BackgroundJobQueue&) = delete;

    // The dependency is exactly dependsOn (empty: none); flags is the schedule
    // mode (1 immediate, anything else queued).
    JobFence ScheduleJob(JobFunc function, void* userData, const JobFence& dependsOn = JobFence(), int flags = 0);
    void WaitForJob(const JobFence& fence);

    // Callable from any thread: runs function(userData) in the next
    // ExecuteMainThreadJobs on the main thread.
    void ScheduleMainThreadJob(JobFunc function, void* userData);
    void ExecuteMainThreadJobs();

    JobQueue* GetJobQueue() { return m_JobQueue; }

private:
    struct MainThreadRecord
    {
        JobFunc function;
        void* userData;
    };

    JobQueue* m_JobQueue;
    AtomicQueue* m_MainThreadQueue;
    AtomicStack* m_NodePool;
};

BackgroundJobQueue* GetBackgroundJobQueue();
void CreateBackgroundJobQueue();
void DestroyBackgroundJobQueue();
