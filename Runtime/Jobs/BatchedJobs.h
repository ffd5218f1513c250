#pragma once
// Collects scheduled jobs and hands them to the main job queue together, so a
// system can schedule many small jobs and wake the workers once.
#include "Runtime/Jobs/JobQueue.h"

class BatchedJobs
{
public:
    enum { kBatchLimitOnRequest = -1, kBatchLimitWorkerCount = -2 };

    // flags bit 1 (JobQueue::kNoDependencyFlag): jobs without a dependency get
    // none, not the queue's no-dependency fence. A limit of -2 means the
    // worker count; -1 hands over only on request.
    explicit BatchedJobs(int flags = 0, int batchLimit = kBatchLimitOnRequest);
    ~BatchedJobs();
    BatchedJobs(const BatchedJobs&) = delete;
    BatchedJobs& operator=(const BatchedJobs&) = delete;

    void ScheduleJob(JobFence& fence, JobFunc function, void* userData, const JobFence& dependsOn = JobFence());
    void ScheduleJobForEach(JobFence& fence, JobForEachFunc function, void* userData, uint32_t iterationCount,
                            JobFunc combineFunction = nullptr, const JobFence& dependsOn = JobFence());
    // Hands the pending batch to the queue in one operation.
    void KickJobs();

    // Count 0 gives an empty fence; equal fences give that fence; otherwise the
    // batch (when given) is handed over first and a collector fence is returned.
    static void CombineDependencies(JobFence& result, BatchedJobs* batch, const JobFence* fences, int count, MemLabelId label);

    int GetPendingJobCount() const { return m_Pending; }
    int GetBatchLimit() const { return m_BatchLimit; }

private:
    void Append(JobGroup* group, int jobCount);

    JobGroup* m_First = nullptr;
    JobGroup* m_Last = nullptr;
    JobFence m_DefaultDependency;
    int m_BatchLimit;
    int m_Pending = 0;
};

BatchedJobs* GetGlobalBatchedJobs();
void CreateGlobalBatchedJobs();
void DestroyGlobalBatchedJobs();
// Hands the global batch to the workers.
void ScheduleBatchedJobs();
