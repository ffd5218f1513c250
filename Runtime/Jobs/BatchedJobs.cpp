/*
 * Builds job groups and holds them in a chain until they go to the main job queue in one
 * operation. Both schedule methods create a group, fill its job nodes, set the caller's fence and
 * pass the group to Append, which links it and may kick the batch. KickJobs enqueues the chain,
 * wakes workers for the pending count and starts an empty one. Without a job queue the schedule
 * methods run the work inline and leave the fence empty.
 */
#include "Runtime/Jobs/BatchedJobs.h"

#include "Runtime/Allocator/MemoryMacros.h"

namespace
{
BatchedJobs* s_GlobalBatch = nullptr;
}

BatchedJobs::BatchedJobs(int flags, int batchLimit)
{
    JobQueue* queue = GetJobQueue();
    // Read once here: a batch built before the job queue exists keeps an empty default dependency.
    if (queue != nullptr && !(flags & JobQueue::kNoDependencyFlag))
        m_DefaultDependency = queue->GetNoDependencyFence();
    if (batchLimit == kBatchLimitWorkerCount)
    {
        batchLimit = GetJobWorkerCount();
        if (batchLimit < 1)
            batchLimit = 1;
    }
    m_BatchLimit = batchLimit;
}

BatchedJobs::~BatchedJobs()
{
    // Jobs still pending are handed over rather than lost with the batch.
    KickJobs();
}

void BatchedJobs::Append(JobGroup* group, int jobCount)
{
    // Held by the group queue from the start: the batch goes there as a whole.
    group->remaining.fetch_or(kJobGroupQueuedBit, std::memory_order_relaxed);
    group->poolNode->SetNext(nullptr);
    if (m_Last != nullptr)
        m_Last->poolNode->SetNext(group->poolNode);
    else
        m_First = group;
    m_Last = group;
    m_Pending += jobCount;
    // The limit counts jobs, not groups, and a group is never split. With a limit of 4 and 3 jobs
    // pending, a for-each of 10 hands over all 13.
    if (m_BatchLimit != kBatchLimitOnRequest && m_Pending >= m_BatchLimit)
        KickJobs();
}

void BatchedJobs::ScheduleJob(JobFence& fence, JobFunc function, void* userData, const JobFence& dependsOn)
{
    JobQueue* queue = GetJobQueue();
    if (queue == nullptr)
    {
        fence.Clear();
        function(userData);
        return;
    }
    // A reused fence is waited on first, since overwriting it drops this handle to the earlier
    // job.
    if (!fence.IsEmpty())
        queue->WaitForJobGroup(fence.group, fence.tag, JobQueue::kWaitHelp);
    JobGroup* group = queue->CreateGroup(1, dependsOn.IsEmpty() ? m_DefaultDependency : dependsOn);
    JobNode* job = static_cast<JobNode*>(group->list.LoadFirst());
    // The pointer is stored without its signature; the kind in indexAndKind tells single jobs from
    // for-each ones.
    job->function = reinterpret_cast<void (*)()>(function);
    job->userData = userData;
    job->indexAndKind = uint32_t(kJobKindSingle) << kJobKindShift;
    queue->AddPendingJobs(1);
    fence.group = group;
    // The group's tag is T while scheduled, T + 1 while running and T + 2 when complete, so a tag
    // of 10 gives a fence of 12. It has to be read before Append, which may hand the group to
    // workers that move the tag on.
    fence.tag = uint32_t(group->list.LoadTag()) + 2;
    Append(group, 1);
}

void BatchedJobs::ScheduleJobForEach(JobFence& fence, JobForEachFunc function, void* userData, uint32_t iterationCount,
                                     JobFunc combineFunction, const JobFence& dependsOn)
{
    JobQueue* queue = GetJobQueue();
    if (queue == nullptr || iterationCount == 0)
    {
        if (!fence.IsEmpty() && queue != nullptr)
            queue->WaitForJobGroup(fence.group, fence.tag, JobQueue::kWaitHelp);
        fence.Clear();
        // With no iterations the combine step still runs, as a single job that keeps dependsOn and
        // gives the caller a fence.
        if (queue != nullptr && combineFunction != nullptr)
        {
            ScheduleJob(fence, combineFunction, userData, dependsOn);
            return;
        }
        // Does work only without a queue; with one, the count here is zero and there is no combine
        // function.
        for (uint32_t i = 0; i < iterationCount; ++i)
            function(userData, i);
        if (combineFunction)
            combineFunction(userData);
        return;
    }
    if (!fence.IsEmpty())
        queue->WaitForJobGroup(fence.group, fence.tag, JobQueue::kWaitHelp);
    JobGroup* group = queue->CreateGroup(iterationCount, dependsOn.IsEmpty() ? m_DefaultDependency : dependsOn);
    uint32_t index = 0;
    for (JobNode* job = static_cast<JobNode*>(group->list.LoadFirst()); job != nullptr; job = static_cast<JobNode*>(job->Next()))
    {
        job->function = reinterpret_cast<void (*)()>(function);
        job->userData = userData;
        job->indexAndKind = (uint32_t(kJobKindForEach) << kJobKindShift) | (index++ & kJobIndexMask);
    }
    if (combineFunction != nullptr)
    {
        group->combineFunction = combineFunction;
        group->combineUserData = userData;
        // One more count for the combine step, on top of the iterations. The pending counts below
        // cover the iterations alone.
        group->remaining.fetch_add(1, std::memory_order_relaxed);
    }
    queue->AddPendingJobs(int32_t(iterationCount));
    fence.group = group;
    fence.tag = uint32_t(group->list.LoadTag()) + 2;
    Append(group, int(iterationCount));
}

void BatchedJobs::KickJobs()
{
    if (m_First == nullptr)
        return;
    JobQueue* queue = GetJobQueue();
    if (queue != nullptr)
    {
        // The chain is enqueued before the wake-up, so woken workers find it there.
        queue->EnqueueGroupChain(m_First->poolNode, m_Last->poolNode);
        queue->WakeWorkers(m_Pending);
    }
    m_First = nullptr;
    m_Last = nullptr;
    m_Pending = 0;
}

void BatchedJobs::CombineDependencies(JobFence& result, BatchedJobs* batch, const JobFence* fences, int count, MemLabelId label)
{
    result.Clear();
    if (count <= 0)
        return;
    bool allEqual = true;
    for (int i = 1; i < count && allEqual; ++i)
        allEqual = fences[i] == fences[0];
    // A single fence also ends here, as the loop above has nothing to compare, and needs no
    // collector.
    if (allEqual)
    {
        result = fences[0];
        return;
    }
    // The fences may name groups still held in this batch, which workers cannot reach until it is
    // kicked.
    if (batch != nullptr)
        batch->KickJobs();
    if (JobQueue* queue = GetJobQueue())
        result = queue->ScheduleMultipleDependencies(fences, count, label);
}

BatchedJobs* GetGlobalBatchedJobs()
{
    return s_GlobalBatch;
}

void CreateGlobalBatchedJobs()
{
    // With the on-request limit, groups gather here until ScheduleBatchedJobs or another explicit
    // kick.
    if (s_GlobalBatch == nullptr)
        s_GlobalBatch = SEDGE_NEW(BatchedJobs, kMemJobScheduler)(0, BatchedJobs::kBatchLimitOnRequest);
}

void DestroyGlobalBatchedJobs()
{
    if (s_GlobalBatch != nullptr)
        SEDGE_DELETE(s_GlobalBatch, kMemJobScheduler);
}

void ScheduleBatchedJobs()
{
    if (s_GlobalBatch != nullptr)
        s_GlobalBatch->KickJobs();
}
