#pragma once
// The job system: worker threads that run small functions scheduled from any
// thread, grouped so a caller can wait for a whole batch (a JobFence), chained
// through dependencies, and completed early by the waiting thread itself.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Jobs/JobGroupState.h"
#include "Runtime/Threads/AtomicNode.h"
#include "Runtime/Threads/CappedSemaphore.h"
#include "Runtime/Threads/WorkStealingDeque.h"

class AtomicStack;
class AtomicQueue;
class Thread;
struct JobGroup;

typedef void (*JobFunc)(void* userData);
typedef void (*JobForEachFunc)(void* userData, unsigned index);

// Names one scheduled group: done when the group pointer is null or when the
// group's tag has moved past (tag - 2, tag - 1).
struct JobFence
{
    JobGroup* group = nullptr;
    uint32_t tag = 0;

    void Clear() { group = nullptr; tag = 0; }
    bool IsEmpty() const { return group == nullptr; }
    friend bool operator==(const JobFence& a, const JobFence& b) { return a.group == b.group && a.tag == b.tag; }
};

enum
{
    kJobIndexMask = 0x1FFFFFFF,
    kJobKindShift = 29,
    kJobPassIndexBit = 1u << 29,
    kJobKindSingle = 0,
    kJobKindListMember = 2,
    kJobKindForEach = 3,
    kJobKindDependencyCollector = 7,
};

// One job, one cache line. The AtomicNode part links it into stacks and
// lists; its payload words are otherwise unused by jobs, so the first holds
// the thread pool the node goes back to (JobPools).
struct alignas(64) JobNode : AtomicNode
{
    void (*function)();
    void* userData;
    uint32_t indexAndKind;
    JobGroup* group;  // null for a semaphore waiter

    void*& Home() { return data[0]; }
};
static_assert(sizeof(JobNode) == 64, "a job fills one cache line");

enum : uint32_t { kJobGroupQueuedBit = 0x80000000u, kJobGroupCountMask = 0x7FFFFFFFu };

struct alignas(64) JobGroup
{
    // The first cache line holds what a completing worker and the scheduling
    // thread touch for every job (completion, waiting, recycling), so a group
    // passing between them moves one line; the rest is written when scheduling.
    // (list, tag): tag T scheduled with its own jobs in the list, T + 1 running
    // with its waiters in the list, T + 2 complete with the list empty.
    JobGroupState list;
    std::atomic<uint32_t> remaining { 0 };  // unfinished jobs (+1 while a combine is pending); bit 31: in the group queue
    std::atomic<uint8_t> noDependency { 0 };  // the queue's no-dependency group: its fence counts as done
    std::atomic<uint8_t> manual { 0 };  // read through fences that may be stale: atomic
    uint8_t scheduleMode = 0;
    // Scheduled with kSpreadFlag; read by whichever thread pushes its jobs, as a hint only.
    std::atomic<uint8_t> spread { 0 };
    AtomicNode* poolNode = nullptr;
    void* home = nullptr;  // the thread pool it goes back to (JobPools)
    JobGroup* nextFree = nullptr;  // the pool's free list, on the line the recycling thread holds
    JobFunc combineFunction = nullptr;
    JobFence* dependencyArray = nullptr;
    // Second line.
    JobNode* lastJob = nullptr;
    void* combineUserData = nullptr;
    JobFence dependency;
    int32_t dependencyCount = 0;
    uint16_t dependencyArrayLabel = 0;
    // Third line: the group's first job lives in the group itself, so a single
    // job takes nothing from the node pools and gives nothing back.
    alignas(JobNode) unsigned char firstJobBytes[sizeof(JobNode)] = {};

    JobNode* FirstJob() { return reinterpret_cast<JobNode*>(firstJobBytes); }
    bool IsOwnNode(const JobNode* node) const { return reinterpret_cast<const unsigned char*>(node) == firstJobBytes; }
};
static_assert(offsetof(JobGroup, dependencyArray) + sizeof(JobFence*) <= 64, "the per-job fields share the first cache line");

struct JobRange
{
    uint64_t startIndex;
    uint64_t count;
    uint64_t numRanges;
};

enum { kMaxJobRanges = 16 };

struct JobListEntry
{
    JobFunc function;
    void* userData;
};

class JobQueue
{
public:
    enum ScheduleFlags { kQueuedMode = 0, kImmediateMode = 1, kNoDependencyFlag = 2, kSpreadFlag = 4 };
    enum QuitState { kQuitNone = 0, kQuitImmediately = 1, kQuitWhenDrained = 2 };
    enum WaitMode { kWaitHelp = 0, kWaitNoHelp = 1 };

    JobQueue(int workerCount, size_t workerTempAllocatorSize, int affinityBase, int flags,
             const char* queueName, const char* workerName, int priority = 2);
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    void SetThreadPriority(int level);
    void Shutdown(int quitState);

    int GetWorkerCount() const { return m_WorkerCount; }
    JobFence GetNoDependencyFence() const { return m_NoDependencyFence; }
    int32_t GetPendingJobs() const;
    int32_t GetActiveWorkers() const { return m_ActiveWorkers.load(std::memory_order_relaxed); }
    int32_t GetQuitState() const { return m_QuitState.load(std::memory_order_acquire); }
    Thread* GetWorkerThread(int index);

    // Scheduling. flags: bit 1 (kNoDependencyFlag) = no dependency at all; bit 2
    // (kSpreadFlag) = jobs meant to run side by side at once: they go on the job
    // stack, where every idle worker takes them, never on the scheduling
    // thread's own deque, where thieves first leave them a moment to it; the rest
    // is the schedule mode (0 queued, 1 immediate).
    JobFence ScheduleJob(JobFunc function, void* userData, const JobFence& dependsOn, int flags);
    JobFence ScheduleJobForEach(JobForEachFunc function, void* userData, uint32_t iterationCount,
                                JobFunc combineFunction, const JobFence& dependsOn, int flags);
    JobFence ScheduleJobList(const JobListEntry* entries, uint32_t count, const JobFence& dependsOn, int flags);
    JobFence ScheduleMultipleDependencies(const JobFence* fences, int count, MemLabelId label);

    void WaitForJobGroup(JobGroup* group, uint32_t tag, int mode);
    bool ExecuteOneJob();
    bool CompleteManualJobFenceGroup(const JobFence& fence);
    // A running group with one placeholder job, finished only by
    // CompleteManualJobFenceGroup.
    JobFence CreateManualJobFence();

    static bool IsFenceDone(const JobFence& fence);

    // Building blocks shared with BatchedJobs and the background queue.
    JobGroup* CreateGroup(uint32_t jobCount, const JobFence& dependency);
    JobFence ScheduleGroup(JobGroup* group, int mode);
    void EnqueueGroupChain(AtomicNode* first, AtomicNode* last);
    void AddPendingJobs(int32_t count);
    // Wakes parked workers for jobCount new jobs, as many as the spinning
    // workers will not take; nothing when every worker is busy or spinning.
    void WakeWorkers(int jobCount);
    // Resolves flags and an optional fence into the dependency a new group gets.
    JobFence ResolveDependency(const JobFence& dependsOn, int flags) const;

private:
    struct Worker;
    typedef WorkStealingDeque<JobNode, 1024> JobDeque;
    static void* WorkerEntry(void* userData);
    void ProcessJobs();

    bool HasRealDependency(const JobGroup* group) const;
    void ScheduleAfterDependency(JobFence dependency, JobNode* first, JobNode* last);
    bool KickGroup(JobGroup* group, uint64_t tag, uint32_t decrement, bool executeFirst);
    bool ExecuteJob(JobNode* job, uint64_t completeTag, uint32_t decrement);
    bool FinishJobs(JobGroup* group, uint32_t decrement, uint64_t completeTag);
    void ReleaseWaiters(JobNode* list);
    bool AddWaitSemaphore(JobGroup* group, uint32_t tag, class Semaphore* semaphore);
    bool ExecuteJobFromStack();
    bool ExecuteJobFromQueue();
    void DropQueueHold(JobGroup* group);
    void PushJobs(JobNode* first, JobNode* last);
    // A ready job: the calling thread's own deque first, then the shared job
    // stack, then the other threads' deques.
    JobNode* TakeJob();
    // Runs a job TakeJob returned; true when it completed its group.
    bool RunTakenJob(JobNode* job);
    JobDeque* OwnDeque();
    // The calling thread's part of m_Thieves (0 or 1).
    int32_t OwnThiefShare() const;
    // Counts a thread that is not a worker among the thieves, once.
    void JoinThieves();
    void AddThief();
    void DropRemainingJobs();
    bool HasReadyWork() const;
    bool SpinForWork(int rounds);
    bool Park();
    // Signals up to kWakesPerThread wakes and leaves the rest owed; a woken
    // worker passes the owed ones on.
    void SignalWakes(int count);
    void PassOnWakes();
    enum { kWakesPerThread = 2 };

    // Ready jobs: one deque per worker and one for the main thread (the last),
    // where each pushes what it schedules and releases; jobs of other threads,
    // and any that do not fit, go on the shared job stack.
    JobDeque* m_Deques;
    int m_DequeCount;
    AtomicStack* m_JobStack;
    AtomicQueue* m_GroupQueue;
    JobGroup* m_NoDependencyGroup;
    JobFence m_NoDependencyFence;
    Worker* m_Workers;
    int m_WorkerCount;
    CappedSemaphore m_WakeSemaphore;
    CappedSemaphore m_ParkSemaphore;
    // Jobs scheduled and not started, in counters spread over cache lines so
    // that threads scheduling and running jobs do not contend on one word:
    // the first threads get a counter of their own, later ones share the last.
    enum { kPendingShards = 64 };
    struct alignas(64) PendingShard
    {
        std::atomic<int32_t> count { 0 };
    };
    PendingShard m_PendingJobs[kPendingShards];
    std::atomic<int32_t> m_QuitState { 0 };
    std::atomic<int32_t> m_ActiveWorkers { 0 };
    // Workers looking for work without sleeping, and workers parked (or about
    // to park) on the wake semaphore. Apart: every schedule reads the second,
    // which changes rarely, while idle workers keep changing the first.
    alignas(64) std::atomic<int32_t> m_Spinning { 0 };
    alignas(64) std::atomic<int32_t> m_Sleeping { 0 };
    // Wakes counted off m_Sleeping and not signalled yet (see SignalWakes).
    std::atomic<int32_t> m_WakesOwed { 0 };
    // Threads that may steal from the deques: every worker, parked ones too
    // (see Park), and every other thread from its first steal on (see
    // WorkStealingDeque::Pop). With the owner alone counted, taking from its
    // own deque needs no fence.
    std::atomic<int32_t> m_Thieves { 0 };
    uint64_t m_Serial;  // tells this queue from a later one at the same address
    char m_QueueName[64];
    char m_WorkerName[64];
};

// Global access: the main queue.
void CreateJobQueue(const char* queueName, const char* workerName, int workerCount);
void DestroyJobQueue();
JobQueue* GetJobQueue();
int GetJobWorkerCount();
// Whether the calling thread is a worker of any job queue.
bool IsJobWorkerThread();
// The calling thread's index among the main queue's workers; -1 on any other thread.
int GetJobWorkerIndex();

void ScheduleJob(JobFence& fence, JobFunc function, void* userData, int flags = JobQueue::kImmediateMode);
JobFence ScheduleJobAndReturnFence(JobFunc function, void* userData, int flags = JobQueue::kImmediateMode);
void ScheduleJobDepends(JobFence& fence, JobFunc function, void* userData, const JobFence& dependsOn, int flags = JobQueue::kImmediateMode);
void ScheduleJobForEach(JobFence& fence, JobForEachFunc function, void* userData, uint32_t iterationCount,
                        JobFunc combineFunction = nullptr, int flags = JobQueue::kImmediateMode);
void ScheduleJobForEachDepends(JobFence& fence, JobForEachFunc function, void* userData, uint32_t iterationCount,
                               const JobFence& dependsOn, JobFunc combineFunction = nullptr, int flags = JobQueue::kImmediateMode);
void ScheduleJobList(JobFence& fence, const JobListEntry* entries, uint32_t count, const JobFence& dependsOn, int flags = JobQueue::kImmediateMode);

void CompleteJobFence(JobFence& fence);
inline void SyncFence(JobFence& fence) { CompleteJobFence(fence); }
void WaitForJobFence(const JobFence& fence);
void CompleteJobFenceNoHelp(JobFence& fence);
void CompleteJobFences(JobFence* fences, int count);
bool IsJobFenceDone(const JobFence& fence);
bool ExecuteOneJob();
bool CompleteManualJobFence(JobFence& fence);

// Splitting work across jobs (uses the main queue's worker count).
int ComputeJobCount(uint64_t totalCount, uint64_t minIndicesPerJob);
int ComputeJobCountCapped(uint64_t totalCount, uint64_t minIndicesPerJob);
int ComputeJobRanges(JobRange* ranges, uint64_t totalCount, uint64_t minIndicesPerJob);
// The same with an explicit worker count.
int ComputeJobCountForWorkers(int workerCount, uint64_t totalCount, uint64_t minIndicesPerJob);
int ComputeJobRangesForWorkers(int workerCount, JobRange* ranges, uint64_t totalCount, uint64_t minIndicesPerJob);

// Compacting job output: end of the last non-empty range (0 when none), and
// taking one element off the end of the last non-empty range after range j.
uint64_t JobRangeEnd(const JobRange* ranges, int rangeCount);
int64_t JobRangeSteal(JobRange* ranges, int rangeCount, int j);
