#include "Runtime/Jobs/JobQueue.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/Jobs/JobPools.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Threads/AsymmetricBarrier.h"
#include "Runtime/Threads/AtomicQueue.h"
#include "Runtime/Threads/AtomicStack.h"
#include "Runtime/Threads/AtomicThreadFence.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Threads/ThreadLocalValue.h"

namespace
{
JobQueue* s_MainQueue = nullptr;

ThreadLocalValue<int> s_IsJobWorker;
ThreadLocalValue<Semaphore*> s_WaitSemaphore;

// Frees the thread's wait semaphore when the thread ends.
struct WaitSemaphoreOwner
{
    Semaphore* semaphore = nullptr;
    ~WaitSemaphoreOwner()
    {
        if (semaphore != nullptr)
            SEDGE_DELETE(semaphore, kMemThread);
    }
};
thread_local WaitSemaphoreOwner t_WaitSemaphoreOwner;

NativeProfilerMarker s_CombineJobResultsMarker(24, "CombineJobResults", 0);

const int kDefaultIdleLoops = 10;

void SignalSemaphoreJob(void* userData)
{
    static_cast<Semaphore*>(userData)->Signal();
}

void CollectDependencyJob(void*, unsigned)
{
}

Semaphore* GetThreadWaitSemaphore()
{
    Semaphore* semaphore = s_WaitSemaphore.GetValue();
    if (semaphore == nullptr)
    {
        semaphore = SEDGE_NEW(Semaphore, kMemThread)();
        s_WaitSemaphore = semaphore;
        t_WaitSemaphoreOwner.semaphore = semaphore;
    }
    return semaphore;
}

int ReadIdleLoopOption()
{
    int loops = kDefaultIdleLoops;
    const char* value = GetBootConfig().GetValue("max-num-loops-no-job-before-going-idle", 0);
    if (value == nullptr || std::sscanf(value, "%d", &loops) != 1)
        loops = kDefaultIdleLoops;
    return loops;
}

inline uint32_t Low32(uint64_t tag) { return uint32_t(tag); }

// Which pending-jobs counter a thread uses (see JobQueue::m_PendingJobs).
std::atomic<int> s_NextPendingShard { 0 };
constinit thread_local int t_PendingShard = -1;

inline int PendingShardOfThread(int shardCount)
{
    int shard = t_PendingShard;
    if (shard < 0)
    {
        shard = s_NextPendingShard.fetch_add(1, std::memory_order_relaxed);
        t_PendingShard = shard = shard < shardCount - 1 ? shard : shardCount - 1;
    }
    return shard;
}

// Idle workers poll this many times between yields before they park; a wait
// on a fence spins this many times before it blocks. The idle loops are short:
// workers spinning through the gaps between a frame's bursts of jobs take the
// processors from the threads that have work (the software rasteriser).
const int kSpinPollsPerIdleLoop = 256;
const int kMaxPausesPerPoll = 32;
const int kIdleLoopMicroseconds = 2;
// A yield that kept an idle worker away longer than this found the processors
// wanted by other threads. Apart from the short idle loop: on a loaded machine
// nearly every yield takes a few microseconds, and parking at each would make
// every burst of jobs wake its workers through the scheduler.
const int kBusyYieldMicroseconds = 20;
const int kWaitSpins = 2048;
// Jobs are left a moment to their owner before they are stolen: a job its
// owner runs costs no transfer of its lines between processors, which for a
// short job costs more than the job. Each thread doubles its wait after a
// stolen job that ran shorter than such a transfer costs (a stream of tiny
// jobs is better left to its owner) and drops back after a longer one.
const int kMinStealDelayPauses = 128;
const int kMaxStealDelayPauses = 1024;
const auto kWorthStealing = std::chrono::microseconds(2);
constinit thread_local int t_StealDelayPauses = kMinStealDelayPauses;
constinit thread_local bool t_TookStolenJob = false;
}

struct JobQueue::Worker
{
    Thread thread;
    JobQueue* queue;
    int index;
};

namespace
{
// The queue and deque index of the calling worker thread.
constinit thread_local JobQueue* t_WorkerQueue = nullptr;
constinit thread_local int t_WorkerIndex = -1;

// The queues (by serial) a thread that is not their worker has joined as a
// thief. A thread stays counted for the queue's life (leaving would cost a
// heavy barrier at the next steal); one that joins more queues than it has
// slots forgets the oldest and joins it again if need be: counted twice, the
// owners only fence more than needed.
const int kThiefSlots = 4;
constinit thread_local uint64_t t_ThiefOf[kThiefSlots] = {};
constinit thread_local int t_NextThiefSlot = 0;
std::atomic<uint64_t> s_NextQueueSerial { 1 };

bool IsCountedThief(uint64_t serial)
{
    for (uint64_t joined : t_ThiefOf)
        if (joined == serial)
            return true;
    return false;
}
}

// ---------------------------------------------------------------------------
// Construction and shutdown

JobQueue::JobQueue(int workerCount, size_t workerTempAllocatorSize, int affinityBase, int /*flags*/,
                   const char* queueName, const char* workerName, int priority)
    : m_WorkerCount(workerCount < 0 ? 0 : workerCount)
    , m_WakeSemaphore(uint64_t(workerCount < 1 ? 1 : workerCount))
    , m_ParkSemaphore(uint64_t(workerCount < 1 ? 1 : workerCount))
{
    EnsureJobPools();
    InitializeAsymmetricBarrier();
    std::snprintf(m_QueueName, sizeof(m_QueueName), "%s", queueName ? queueName : "");
    std::snprintf(m_WorkerName, sizeof(m_WorkerName), "%s", workerName ? workerName : "");

    m_Serial = s_NextQueueSerial.fetch_add(1, std::memory_order_relaxed);
    m_DequeCount = m_WorkerCount + 1;
    m_Deques = static_cast<JobDeque*>(SEDGE_MALLOC_ALIGNED(kMemThread, sizeof(JobDeque) * m_DequeCount, alignof(JobDeque)));
    for (int i = 0; i < m_DequeCount; ++i)
        new(&m_Deques[i]) JobDeque();
    m_JobStack = CreateAtomicStack();
    m_GroupQueue = CreateAtomicQueue(kMemThread);

    m_NoDependencyGroup = CreateGroup(0, JobFence());
    m_NoDependencyGroup->noDependency.store(1, std::memory_order_relaxed);
    m_NoDependencyFence.group = m_NoDependencyGroup;
    m_NoDependencyFence.tag = Low32(m_NoDependencyGroup->list.LoadTag()) + 2;

    m_Workers = nullptr;
    if (m_WorkerCount > 0)
    {
        m_Workers = static_cast<Worker*>(SEDGE_MALLOC_ALIGNED(kMemThread, sizeof(Worker) * m_WorkerCount, alignof(Worker)));
        for (int i = 0; i < m_WorkerCount; ++i)
        {
            Worker* worker = new(&m_Workers[i]) Worker();
            worker->queue = this;
            worker->index = i;
            char name[160];
            std::snprintf(name, sizeof(name), "%s.%s %d", m_QueueName, m_WorkerName, i);
            worker->thread.SetName(name);
            worker->thread.SetTempAllocatorSize(workerTempAllocatorSize);
            worker->thread.SetPriority(priority);
            const int32_t mask = affinityBase < 0 ? -1 : int32_t(1u << ((affinityBase + i) % 32));
            if (!worker->thread.Run(&JobQueue::WorkerEntry, worker, 0, mask))
                ErrorString("Job worker thread could not be started");
        }
    }
}

JobQueue::~JobQueue()
{
    Shutdown(kQuitImmediately);
    if (m_Workers != nullptr)
    {
        for (int i = 0; i < m_WorkerCount; ++i)
            m_Workers[i].~Worker();
        SEDGE_FREE(kMemThread, m_Workers);
        m_Workers = nullptr;
    }
    for (int i = 0; i < m_DequeCount; ++i)
        m_Deques[i].~JobDeque();
    SEDGE_FREE(kMemThread, m_Deques);
}

void JobQueue::Shutdown(int quitState)
{
    int32_t expected = kQuitNone;
    if (!m_QuitState.compare_exchange_strong(expected, quitState))
        return;
    for (int i = 0; i < m_WorkerCount; ++i)
    {
        m_ParkSemaphore.Signal(1);
        m_WakeSemaphore.Signal(1);
    }
    for (int i = 0; i < m_WorkerCount; ++i)
        m_Workers[i].thread.WaitForExit(true);
    DropRemainingJobs();

    if (m_NoDependencyGroup != nullptr)
    {
        RecycleGroup(m_NoDependencyGroup);
        m_NoDependencyGroup = nullptr;
    }
    if (m_GroupQueue != nullptr)
    {
        DestroyAtomicQueue(m_GroupQueue, kMemThread);
        m_GroupQueue = nullptr;
    }
    if (m_JobStack != nullptr)
    {
        DestroyAtomicStack(m_JobStack);
        m_JobStack = nullptr;
    }
}

// Jobs left when the workers are gone are not run, but their groups complete
// (so fences read as done and nothing waits forever) and return to the pools.
void JobQueue::DropRemainingJobs()
{
    for (;;)
    {
        if (JobNode* job = TakeJob())
        {
            AddPendingJobs(-1);
            JobGroup* group = job->group;
            ReleaseJobNode(job);
            uint32_t left = group->remaining.fetch_sub(1) - 1;
            if ((left & kJobGroupCountMask) == 1 && group->combineFunction != nullptr)
                left = group->remaining.fetch_sub(1) - 1;
            if ((left & kJobGroupCountMask) != 0)
                continue;
            AtomicNode* waiters;
            group->list.Finish(group->list.LoadTag(), waiters);
            ReleaseWaiters(static_cast<JobNode*>(waiters));
            if (left == 0)
                RecycleGroup(group);
            continue;
        }
        AtomicNode* node = m_GroupQueue->Dequeue();
        if (node == nullptr)
            break;
        JobGroup* group = static_cast<JobGroup*>(node->GetData(0));
        group->poolNode = node;
        const uint64_t tag = group->list.LoadTag();
        AtomicNode* list;
        if ((tag & 1) == 0 && group->list.Start(tag, list))
            PushJobs(static_cast<JobNode*>(list), group->lastJob);
        DropQueueHold(group);
    }
}

void JobQueue::SetThreadPriority(int level)
{
    for (int i = 0; i < m_WorkerCount; ++i)
        m_Workers[i].thread.SetPriority(level);
}

Thread* JobQueue::GetWorkerThread(int index)
{
    return index >= 0 && index < m_WorkerCount ? &m_Workers[index].thread : nullptr;
}

// ---------------------------------------------------------------------------
// Groups

JobGroup* JobQueue::CreateGroup(uint32_t jobCount, const JobFence& dependency)
{
    JobGroup* group = AllocateJobGroup();

    JobNode* first = nullptr;
    JobNode* last = nullptr;
    for (uint32_t i = 0; i < jobCount; ++i)
    {
        JobNode* node = i == 0 ? group->FirstJob() : AllocateJobNode();
        node->group = group;
        node->indexAndKind = 0;
        if (last != nullptr)
            last->SetNext(node);
        else
            first = node;
        last = node;
    }
    if (last != nullptr)
        last->SetNext(nullptr);

    group->list.StorePrivate(first, group->list.LoadTag());
    group->lastJob = last;
    group->remaining.store(jobCount, std::memory_order_relaxed);
    group->combineFunction = nullptr;
    group->combineUserData = nullptr;
    group->dependencyArray = nullptr;
    group->dependencyCount = 0;
    group->dependencyArrayLabel = 0;
    group->scheduleMode = 0;
    group->spread.store(0, std::memory_order_relaxed);
    group->manual.store(0, std::memory_order_relaxed);
    group->noDependency.store(0, std::memory_order_relaxed);
    group->dependency = dependency;
    return group;
}

bool JobQueue::HasRealDependency(const JobGroup* group) const
{
    return group->dependency.group != nullptr && !group->dependency.group->noDependency.load(std::memory_order_relaxed);
}

JobFence JobQueue::ResolveDependency(const JobFence& dependsOn, int flags) const
{
    if (!dependsOn.IsEmpty())
        return dependsOn;
    if (flags & kNoDependencyFlag)
        return JobFence();
    return m_NoDependencyFence;
}

void JobQueue::AddPendingJobs(int32_t count)
{
    const int shard = PendingShardOfThread(kPendingShards);
    std::atomic<int32_t>& counter = m_PendingJobs[shard].count;
    if (shard < kPendingShards - 1)
        counter.store(counter.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
    else
        counter.fetch_add(count, std::memory_order_relaxed);
}

int32_t JobQueue::GetPendingJobs() const
{
    int32_t total = 0;
    for (const PendingShard& shard : m_PendingJobs)
        total += shard.count.load(std::memory_order_relaxed);
    return total;
}

void JobQueue::WakeWorkers(int jobCount)
{
    if (jobCount <= 0)
        return;
    // Pairs with the announcement in Park: either the parking worker sees the
    // new jobs, or this sees it sleeping. A full fence here, once a schedule,
    // costs less than a process-wide barrier at every park, which stops every
    // running thread of the process (the main thread's serial work included).
    AtomicThreadFence(std::memory_order_seq_cst);
    // Spinners take jobs without a wake, one job each: those counted for these
    // jobs leave the count, so that the next schedule does not count them again
    // for its own (two jobs one after the other beside one spinner would wake
    // nobody for the second).
    int spinning = m_Spinning.load(std::memory_order_relaxed);
    int claimed = 0;
    while (spinning > 0)
    {
        const int n = jobCount < spinning ? jobCount : spinning;
        if (m_Spinning.compare_exchange_weak(spinning, spinning - n, std::memory_order_seq_cst, std::memory_order_relaxed))
        {
            claimed = n;
            break;
        }
    }
    const int want = jobCount - claimed;
    if (want <= 0)
        return;
    int sleeping = m_Sleeping.load(std::memory_order_relaxed);
    while (sleeping > 0)
    {
        const int n = want < sleeping ? want : sleeping;
        if (m_Sleeping.compare_exchange_weak(sleeping, sleeping - n, std::memory_order_seq_cst, std::memory_order_relaxed))
        {
            SignalWakes(n);
            return;
        }
    }
}

// Each wake is a system call: the waker makes a few and leaves the rest to the
// workers it woke, who pass them on in turn, so a thread scheduling many jobs
// is not held up waking every worker itself.
void JobQueue::SignalWakes(int count)
{
    const int now = count < kWakesPerThread ? count : kWakesPerThread;
    // Owed before the signals: a worker they wake sees it.
    if (count > now)
        m_WakesOwed.fetch_add(count - now, std::memory_order_seq_cst);
    m_WakeSemaphore.Signal(now);
}

void JobQueue::PassOnWakes()
{
    int owed = m_WakesOwed.load(std::memory_order_relaxed);
    while (owed > 0)
    {
        const int take = owed < kWakesPerThread ? owed : kWakesPerThread;
        if (m_WakesOwed.compare_exchange_weak(owed, owed - take, std::memory_order_seq_cst, std::memory_order_relaxed))
        {
            SignalWakes(take);
            return;
        }
    }
}

JobQueue::JobDeque* JobQueue::OwnDeque()
{
    if (t_WorkerQueue == this)
        return &m_Deques[t_WorkerIndex];
    return IsMainThread() ? &m_Deques[m_WorkerCount] : nullptr;
}

void JobQueue::PushJobs(JobNode* first, JobNode* last)
{
    JobDeque* deque = OwnDeque();
    if (deque != nullptr && first->group != nullptr && first->group->spread.load(std::memory_order_relaxed))
        deque = nullptr;
    if (deque != nullptr)
    {
        for (JobNode* job = first;;)
        {
            JobNode* next = job == last ? nullptr : static_cast<JobNode*>(job->Next());
            if (!deque->Push(job))
                break;
            if (next == nullptr)
                return;
            job = next;
            first = next;
        }
    }
    m_JobStack->PushAll(first, last);
}

int32_t JobQueue::OwnThiefShare() const
{
    return t_WorkerQueue == this || IsCountedThief(m_Serial) ? 1 : 0;
}

void JobQueue::AddThief()
{
    m_Thieves.fetch_add(1, std::memory_order_seq_cst);
    HeavyBarrier();
}

void JobQueue::JoinThieves()
{
    if (t_WorkerQueue == this || IsCountedThief(m_Serial))
        return;
    t_ThiefOf[t_NextThiefSlot] = m_Serial;
    t_NextThiefSlot = (t_NextThiefSlot + 1) % kThiefSlots;
    AddThief();
}

namespace
{
// The wait before a steal: pauses alone, then one look at the deque. Looking
// at its ends meanwhile pulls the lines its owner writes at every push and
// pop, and a system call (a yield) every few pauses slows the owner as much:
// with either, a thread scheduling a stream of tiny jobs beside three waiting
// thieves ran five times slower. The wait is short (kMaxStealDelayPauses); on
// a loaded machine the steal that ends it is what helps an owner that lost
// its processor. False when the deque is empty by then.
template<class Deque>
bool WaitBeforeStealing(const Deque& deque)
{
    for (int k = 0; k < t_StealDelayPauses; ++k)
        CpuRelax();
    return !deque.IsEmpty();
}
}

JobNode* JobQueue::TakeJob()
{
    t_TookStolenJob = false;
    JobDeque* own = OwnDeque();
    // Only the owner adds to its deque, so one it sees empty stays empty: the
    // pop (a write to the bottom that thieves read, and a fence) is skipped.
    // Workers running other threads' jobs find theirs empty after every job.
    if (own != nullptr && !own->IsEmpty())
        if (JobNode* job = own->Pop(m_Thieves, OwnThiefShare()))
            return job;
    if (JobNode* job = static_cast<JobNode*>(m_JobStack->Pop()))
        return job;
    JoinThieves();
    // Steal, starting after the calling thread's own deque.
    const int start = own != nullptr ? int(own - m_Deques) + 1 : 0;
    for (int i = 0; i < m_DequeCount; ++i)
    {
        JobDeque& deque = m_Deques[(start + i) % m_DequeCount];
        if (&deque == own)
            continue;
        if (deque.IsEmpty())
            continue;
        if (!WaitBeforeStealing(deque))
            continue;
        // A steal lost to another taker leaves more behind: try again after
        // a growing pause rather than moving on (the other deques are mostly
        // empty); the pause keeps the losers off the line the winner needs.
        int pauses = 1;
        while (!deque.IsEmpty())
        {
            if (JobNode* job = deque.Steal())
            {
                t_TookStolenJob = true;
                return job;
            }
            for (int k = 0; k < pauses; ++k)
                CpuRelax();
            if (pauses < 1024)
                pauses *= 2;
        }
    }
    return nullptr;
}

JobFence JobQueue::ScheduleGroup(JobGroup* group, int mode)
{
    const uint32_t count = group->remaining.load(std::memory_order_relaxed) & kJobGroupCountMask;
    const int32_t jobCount = int32_t(count) - (group->combineFunction != nullptr ? 1 : 0);
    AddPendingJobs(jobCount);
    group->spread.store((mode & kSpreadFlag) ? 1 : 0, std::memory_order_relaxed);
    mode &= ~kSpreadFlag;
    group->scheduleMode = uint8_t(mode);

    const uint64_t tag = group->list.LoadTag();
    JobFence fence;
    fence.group = group;
    fence.tag = Low32(tag) + 2;

    if (mode == kImmediateMode)
    {
        // The fence is not out yet: nobody else can change the list.
        JobNode* last = group->lastJob;
        JobNode* first = static_cast<JobNode*>(group->list.LoadFirst());
        group->list.StorePrivate(nullptr, tag + 1);
        if (first != nullptr)
        {
            if (HasRealDependency(group))
                ScheduleAfterDependency(group->dependency, first, last);
            else
                PushJobs(first, last);
        }
    }
    else
    {
        group->remaining.fetch_or(kJobGroupQueuedBit, std::memory_order_seq_cst);
        m_GroupQueue->Enqueue(group->poolNode);
    }
    WakeWorkers(jobCount);
    return fence;
}

void JobQueue::EnqueueGroupChain(AtomicNode* first, AtomicNode* last)
{
    if (m_GroupQueue == nullptr)
    {
        ErrorString("Jobs handed to a job queue that has been shut down are dropped");
        return;
    }
    m_GroupQueue->EnqueueAll(first, last);
}

// Walks the dependency chain: attaches first..last behind a running
// dependency, or starts a dependency that has not started and goes on with its
// own jobs, so scheduling behind an unstarted group starts the whole chain.
void JobQueue::ScheduleAfterDependency(JobFence dependency, JobNode* first, JobNode* last)
{
    while (first != nullptr && dependency.group != nullptr && !dependency.group->noDependency.load(std::memory_order_relaxed))
    {
        JobGroup* dep = dependency.group;
        const uint64_t depTag = dep->list.LoadTag();
        if (Low32(depTag) == dependency.tag - 1)
        {
            if (dep->list.AddIfTag(first, last, depTag))
                return;
            break;  // completed meanwhile
        }
        if (Low32(depTag) != dependency.tag - 2)
            break;  // complete
        // Not started: its jobs are needed too.
        AtomicNode* depFirst;
        if (!dep->list.Start(depTag, depFirst))
        {
            if (dep->list.LoadTag() != depTag)
                continue;  // another thread just started it: look again
            break;  // holds no jobs
        }
        if (!dep->list.AddIfTag(first, last, depTag + 1))
            PushJobs(first, last);
        first = static_cast<JobNode*>(depFirst);
        last = dep->lastJob;
        dependency = dep->dependency;
    }
    if (first != nullptr)
        PushJobs(first, last);
}

// Starts a group that still holds its jobs. Returns true when this call ran the
// group's last job.
bool JobQueue::KickGroup(JobGroup* group, uint64_t tag, uint32_t decrement, bool executeFirst)
{
    bool completed = false;
    bool holdConsumed = false;
    AtomicNode* list;
    if (group->list.Start(tag, list))
    {
        JobNode* first = static_cast<JobNode*>(list);
        JobNode* last = group->lastJob;
        if (HasRealDependency(group))
            ScheduleAfterDependency(group->dependency, first, last);
        else if (!executeFirst)
        {
            PushJobs(first, last);
            WakeWorkers(int(group->remaining.load(std::memory_order_relaxed) & kJobGroupCountMask));
        }
        else
        {
            JobNode* rest = static_cast<JobNode*>(first->Next());
            if (rest != nullptr)
            {
                PushJobs(rest, last);
                WakeWorkers(int(group->remaining.load(std::memory_order_relaxed) & kJobGroupCountMask) - 1);
            }
            completed = ExecuteJob(first, tag + 2, decrement);
            holdConsumed = true;
        }
    }
    if ((decrement & kJobGroupQueuedBit) && !holdConsumed)
        DropQueueHold(group);
    return completed;
}

void JobQueue::DropQueueHold(JobGroup* group)
{
    const uint32_t left = group->remaining.fetch_sub(kJobGroupQueuedBit, std::memory_order_seq_cst) - kJobGroupQueuedBit;
    if (left == 0)
    {
        // The group finished while queued: wait for its completing thread to
        // publish the complete tag before reusing it.
        // Now and then a yield ThreadSanitizer sees: the completing thread may be
        // stopped by the script collector, whose signal reaches this one only there.
        for (int spins = 1; group->list.LoadTag() & 1; ++spins)
        {
            if ((spins & 63) == 0)
                ThreadYield();
            else
                CpuRelax();
        }
        RecycleGroup(group);
    }
}

bool JobQueue::ExecuteJob(JobNode* job, uint64_t completeTag, uint32_t decrement)
{
    AddPendingJobs(-1);
    JobGroup* group = job->group;
    const uint32_t indexAndKind = job->indexAndKind;
    if (indexAndKind & kJobPassIndexBit)
        reinterpret_cast<JobForEachFunc>(job->function)(job->userData, indexAndKind & kJobIndexMask);
    else
        reinterpret_cast<JobFunc>(job->function)(job->userData);
    if (!group->IsOwnNode(job))
        FreeJobNode(job);
    return FinishJobs(group, decrement, completeTag);
}

// Counts finished jobs off their group; the thread that finishes the last one
// runs the combine step and completes the group. True when it did.
bool JobQueue::FinishJobs(JobGroup* group, uint32_t decrement, uint64_t completeTag)
{
    // Read before the decrement: afterwards another thread may finish and
    // recycle the group.
    const JobFunc combineFunction = group->combineFunction;
    uint32_t left;
    if (group->remaining.load(std::memory_order_acquire) == decrement)
    {
        // The last count (no other job, no combine step, no queue hold): no
        // other thread can change it.
        group->remaining.store(0, std::memory_order_relaxed);
        left = 0;
    }
    else
        left = group->remaining.fetch_sub(decrement, std::memory_order_seq_cst) - decrement;
    if ((left & kJobGroupCountMask) == 1 && combineFunction != nullptr)
    {
        s_CombineJobResultsMarker.Begin();
        combineFunction(group->combineUserData);
        s_CombineJobResultsMarker.End();
        left = group->remaining.fetch_sub(1, std::memory_order_seq_cst) - 1;
    }
    if ((left & kJobGroupCountMask) != 0)
        return false;

    // Only this thread can move the tag on now: the finish cannot fail.
    AtomicNode* waiters;
    group->list.Finish(completeTag - 1, waiters);
    ReleaseWaiters(static_cast<JobNode*>(waiters));
    if (left == 0)
        RecycleGroup(group);
    return true;
}

void JobQueue::ReleaseWaiters(JobNode* list)
{
    JobNode* first = nullptr;
    JobNode* last = nullptr;
    int count = 0;
    while (list != nullptr)
    {
        JobNode* next = static_cast<JobNode*>(list->Next());
        if (list->group == nullptr)
        {
            reinterpret_cast<JobFunc>(list->function)(list->userData);
            FreeJobNode(list);
        }
        else if ((list->indexAndKind >> kJobKindShift) == kJobKindDependencyCollector)
        {
            // A collector does nothing: it is counted off here rather than
            // passed through the job stack.
            ExecuteJob(list, list->group->list.LoadTag() + 1, 1);
        }
        else
        {
            list->SetNext(first);
            if (first == nullptr)
                last = list;
            first = list;
            ++count;
        }
        list = next;
    }
    if (first != nullptr)
    {
        PushJobs(first, last);
        WakeWorkers(count);
    }
}

bool JobQueue::RunTakenJob(JobNode* job)
{
    const uint64_t runningTag = job->group->list.LoadTag();
    if (!t_TookStolenJob)
        return ExecuteJob(job, runningTag + 1, 1);
    t_TookStolenJob = false;
    const auto start = std::chrono::steady_clock::now();
    const bool completed = ExecuteJob(job, runningTag + 1, 1);
    if (std::chrono::steady_clock::now() - start < kWorthStealing)
        t_StealDelayPauses = t_StealDelayPauses * 2 < kMaxStealDelayPauses ? t_StealDelayPauses * 2 : kMaxStealDelayPauses;
    else
        t_StealDelayPauses = kMinStealDelayPauses;
    return completed;
}

bool JobQueue::ExecuteJobFromStack()
{
    JobNode* job = TakeJob();
    if (job == nullptr)
        return false;
    RunTakenJob(job);
    return true;
}

bool JobQueue::ExecuteJobFromQueue()
{
    AtomicNode* node = m_GroupQueue->Dequeue();
    if (node == nullptr)
        return false;
    JobGroup* group = static_cast<JobGroup*>(node->GetData(0));
    group->poolNode = node;
    const uint64_t tag = group->list.LoadTag();
    if ((tag & 1) == 0)
        KickGroup(group, tag, kJobGroupQueuedBit | 1u, true);
    else
        DropQueueHold(group);
    return true;
}

bool JobQueue::ExecuteOneJob()
{
    return ExecuteJobFromStack() || ExecuteJobFromQueue();
}

// ---------------------------------------------------------------------------
// Waiting

bool JobQueue::AddWaitSemaphore(JobGroup* group, uint32_t tag, Semaphore* semaphore)
{
    uint64_t current = group->list.LoadTag();
    if (Low32(current) == tag - 2)
        KickGroup(group, current, 1, false);
    current = group->list.LoadTag();
    if (Low32(current) != tag - 1)
        return false;
    JobNode* waiter = AllocateJobNode();
    waiter->function = reinterpret_cast<void (*)()>(&SignalSemaphoreJob);
    waiter->userData = semaphore;
    waiter->indexAndKind = 0;
    waiter->group = nullptr;
    if (group->list.AddIfTag(waiter, waiter, current))
        return true;
    FreeJobNode(waiter);
    return false;
}

void JobQueue::WaitForJobGroup(JobGroup* group, uint32_t tag, int mode)
{
    if (group == nullptr || group->noDependency.load(std::memory_order_relaxed))
        return;
    const uint64_t current = group->list.LoadTag();
    if (Low32(current) == tag - 2 && KickGroup(group, current, 1, mode == kWaitHelp))
        return;
    if (Low32(group->list.LoadTag()) != tag - 1)
        return;

    const bool isWorker = s_IsJobWorker.GetValue() != 0;
    // Jobs about to finish are waited for by spinning a while before the
    // thread blocks: a wake-up through the kernel costs more than they take.
    int spinsBeforeBlocking = kWaitSpins;
    // A worker does not block; on a loaded machine it gives up its time slice
    // now and then, so the thread running the awaited job gets the processor.
    int spinsBeforeYield = kWaitSpins;
    while (Low32(group->list.LoadTag()) == tag - 1)
    {
        if (mode == kWaitNoHelp)
        {
            WakeWorkers(GetPendingJobs());
            if (isWorker)
                mode = kWaitHelp;
        }
        if (mode == kWaitHelp)
        {
            if (JobNode* job = TakeJob())
            {
                JobGroup* jobGroup = job->group;
                if (RunTakenJob(job) && jobGroup == group)
                    return;
                continue;
            }
        }
        if (!isWorker && (mode == kWaitNoHelp || IsMainThread() || s_WaitSemaphore.GetValue() != nullptr))
        {
            if (spinsBeforeBlocking-- > 0)
            {
                CpuRelax();
                continue;
            }
            Semaphore* semaphore = GetThreadWaitSemaphore();
            if (AddWaitSemaphore(group, tag, semaphore))
                semaphore->WaitForSignal(-1);
        }
        else if (spinsBeforeYield-- > 0)
            CpuRelax();
        else
        {
            ThreadSleep(0);
            spinsBeforeYield = kWaitSpins;
        }
    }
}

bool JobQueue::IsFenceDone(const JobFence& fence)
{
    if (fence.group == nullptr || fence.group->noDependency.load(std::memory_order_relaxed))
        return true;
    const uint32_t tag = Low32(fence.group->list.LoadTag());
    return tag != fence.tag - 2 && tag != fence.tag - 1;
}

// ---------------------------------------------------------------------------
// Scheduling

JobFence JobQueue::ScheduleJob(JobFunc function, void* userData, const JobFence& dependsOn, int flags)
{
    JobGroup* group = CreateGroup(1, ResolveDependency(dependsOn, flags));
    JobNode* job = static_cast<JobNode*>(group->list.LoadFirst());
    job->function = reinterpret_cast<void (*)()>(function);
    job->userData = userData;
    job->indexAndKind = uint32_t(kJobKindSingle) << kJobKindShift;
    return ScheduleGroup(group, flags & ~kNoDependencyFlag);
}

JobFence JobQueue::ScheduleJobForEach(JobForEachFunc function, void* userData, uint32_t iterationCount,
                                      JobFunc combineFunction, const JobFence& dependsOn, int flags)
{
    if (iterationCount == 0)
    {
        // Nothing to iterate: the combine step still runs, as one job.
        if (combineFunction != nullptr)
            return ScheduleJob(combineFunction, userData, dependsOn, flags);
        return JobFence();
    }
    JobGroup* group = CreateGroup(iterationCount, ResolveDependency(dependsOn, flags));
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
        group->remaining.fetch_add(1, std::memory_order_relaxed);
    }
    return ScheduleGroup(group, flags & ~kNoDependencyFlag);
}

JobFence JobQueue::ScheduleJobList(const JobListEntry* entries, uint32_t count, const JobFence& dependsOn, int flags)
{
    JobGroup* group = CreateGroup(count, ResolveDependency(dependsOn, flags));
    uint32_t i = 0;
    for (JobNode* job = static_cast<JobNode*>(group->list.LoadFirst()); job != nullptr; job = static_cast<JobNode*>(job->Next()), ++i)
    {
        job->function = reinterpret_cast<void (*)()>(entries[i].function);
        job->userData = entries[i].userData;
        job->indexAndKind = uint32_t(kJobKindListMember) << kJobKindShift;
    }
    return ScheduleGroup(group, flags & ~kNoDependencyFlag);
}

JobFence JobQueue::ScheduleMultipleDependencies(const JobFence* fences, int count, MemLabelId label)
{
    if (count <= 0)
        return JobFence();
    JobGroup* group = CreateGroup(uint32_t(count), JobFence());
    group->dependencyArray = static_cast<JobFence*>(SEDGE_MALLOC_ALIGNED(label, sizeof(JobFence) * count, alignof(JobFence)));
    group->dependencyArrayLabel = uint16_t(label.identifier);
    group->dependencyCount = count;
    for (int i = 0; i < count; ++i)
        group->dependencyArray[i] = fences[i];

    uint32_t index = 0;
    for (JobNode* job = static_cast<JobNode*>(group->list.LoadFirst()); job != nullptr; job = static_cast<JobNode*>(job->Next()))
    {
        job->function = reinterpret_cast<void (*)()>(&CollectDependencyJob);
        job->userData = nullptr;
        job->indexAndKind = (uint32_t(kJobKindDependencyCollector) << kJobKindShift) | index++;
    }
    const uint64_t tag = group->list.LoadTag();
    JobFence result;
    result.group = group;
    result.tag = Low32(tag) + 2;

    // Started at once. A fence already done needs no collector: its node is
    // dropped and counted off at the end, which completes the group here when
    // every fence was done.
    JobNode* job = static_cast<JobNode*>(group->list.LoadFirst());
    group->list.StorePrivate(nullptr, tag + 1);
    uint32_t unused = 0;
    for (int i = 0; i < count; ++i)
    {
        JobNode* next = static_cast<JobNode*>(job->Next());
        if (IsFenceDone(fences[i]))
        {
            ReleaseJobNode(job);
            ++unused;
        }
        else
        {
            job->SetNext(nullptr);
            AddPendingJobs(1);
            ScheduleAfterDependency(fences[i], job, job);
        }
        job = next;
    }
    if (unused != 0)
        FinishJobs(group, unused, tag + 2);
    return result;
}

// ---------------------------------------------------------------------------
// Manual fences

JobFence JobQueue::CreateManualJobFence()
{
    JobGroup* group = CreateGroup(1, JobFence());
    group->manual.store(1, std::memory_order_relaxed);
    JobNode* placeholder = static_cast<JobNode*>(group->list.LoadFirst());
    placeholder->function = reinterpret_cast<void (*)()>(&CollectDependencyJob);
    placeholder->userData = nullptr;
    placeholder->indexAndKind = 0;
    const uint64_t tag = group->list.LoadTag();
    // Running from the start, with its placeholder as the only waiter.
    placeholder->SetNext(nullptr);
    group->list.StorePrivate(placeholder, tag + 1);
    JobFence fence;
    fence.group = group;
    fence.tag = Low32(tag) + 2;
    return fence;
}

bool JobQueue::CompleteManualJobFenceGroup(const JobFence& fence)
{
    JobGroup* group = fence.group;
    if (group == nullptr)
        return false;
    const uint64_t before = group->list.LoadTag();
    AtomicThreadFence(std::memory_order_seq_cst);
    const uint64_t after = group->list.LoadTag();
    if (before != after)
    {
        ErrorString("JobQueue::CompleteManualJobFenceGroup tag changed on another thread");
        return false;
    }
    if (Low32(after) != fence.tag - 1 && Low32(after) != fence.tag - 2)
    {
        ErrorString("JobQueue::CompleteManualJobFenceGroup was called on a fence that has already completed");
        return false;
    }
    if (!group->manual.load(std::memory_order_relaxed))
    {
        ErrorString("JobQueue::CompleteManualJobFenceGroup was called on a non-manual JobFence");
        return false;
    }
    AtomicNode* first;
    if (Low32(after) != fence.tag - 1 || !group->list.Finish(after, first))
    {
        ErrorString("JobQueue::CompleteManualJobFenceGroup was called on a fence that has already completed.");
        return false;
    }
    JobNode* list = static_cast<JobNode*>(first);
    // Take the placeholder out; the rest are real waiters.
    JobNode* kept = nullptr;
    while (list != nullptr)
    {
        JobNode* next = static_cast<JobNode*>(list->Next());
        if (list->group == group)
            ReleaseJobNode(list);
        else
        {
            list->SetNext(kept);
            kept = list;
        }
        list = next;
    }
    ReleaseWaiters(kept);
    RecycleGroup(group);
    return true;
}

// ---------------------------------------------------------------------------
// Workers

void* JobQueue::WorkerEntry(void* userData)
{
    Worker* worker = static_cast<Worker*>(userData);
    s_IsJobWorker = 1;
    t_WorkerQueue = worker->queue;
    t_WorkerIndex = worker->index;
    worker->queue->ProcessJobs();
    return nullptr;
}

void JobQueue::ProcessJobs()
{
    const int maxIdleLoops = ReadIdleLoopOption();
    AddThief();
    m_ActiveWorkers.fetch_add(1, std::memory_order_seq_cst);
    while (m_QuitState.load(std::memory_order_acquire) != kQuitImmediately)
    {
        if (ExecuteJobFromStack())
            continue;
        // Out of ready jobs: the groups finished for other threads go home
        // now, before a queued group's jobs (which may run long) are started.
        HandBackJobGroups();
        if (ExecuteJobFromQueue())
            continue;
        if (m_QuitState.load(std::memory_order_acquire) == kQuitWhenDrained)
            break;
        // Spin a while (new work is often scheduled right away), then park.
        if (SpinForWork(maxIdleLoops))
            continue;
        Park();
    }
    m_ActiveWorkers.fetch_sub(1, std::memory_order_seq_cst);
    m_Thieves.fetch_sub(1, std::memory_order_release);
}

bool JobQueue::HasReadyWork() const
{
    if (!m_JobStack->IsEmpty() || !m_GroupQueue->IsEmpty() || m_QuitState.load(std::memory_order_relaxed) != kQuitNone)
        return true;
    for (int i = 0; i < m_DequeCount; ++i)
        if (!m_Deques[i].IsEmpty())
            return true;
    return false;
}

// Polls for work for up to 'rounds' idle loops of a few microseconds each,
// giving up the time slice between them; on a busy machine a yield can take
// far longer, so the spin also ends once that much time has passed. The polls
// back off (more pauses between them as the loop goes on), so that idle
// workers do not keep pulling the deques' lines away from the threads pushing
// to them; a yield that kept the worker away long ends the spin
// (the machine is busy). True when work (or a quit request) turned up, or a
// schedule counted this worker for a job.
bool JobQueue::SpinForWork(int rounds)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::microseconds(kIdleLoopMicroseconds) * rounds;
    bool found = false;
    m_Spinning.fetch_add(1, std::memory_order_seq_cst);
    for (int round = 0; round < rounds && !found; ++round)
    {
        const auto roundEnd = start + std::chrono::microseconds(kIdleLoopMicroseconds) * (round + 1);
        int pauses = 1;
        for (int poll = 0; poll < kSpinPollsPerIdleLoop; ++poll)
        {
            if (HasReadyWork())
            {
                found = true;
                break;
            }
            for (int i = 0; i < pauses; ++i)
                CpuRelax();
            if (pauses < kMaxPausesPerPoll)
                pauses *= 2;
            else if (Clock::now() > roundEnd)
                break;
        }
        if (found || Clock::now() > deadline)
            break;
        const auto beforeYield = Clock::now();
        ThreadSleep(0);
        // Away long: other threads want the processors, and a worker
        // spinning here takes time from the ones running jobs.
        if (Clock::now() - beforeYield > std::chrono::microseconds(kBusyYieldMicroseconds))
            break;
    }
    // Out of the count, unless a schedule already took it out for a job: then
    // this worker looks for that job again before it may park.
    int spinning = m_Spinning.load(std::memory_order_relaxed);
    while (spinning > 0)
        if (m_Spinning.compare_exchange_weak(spinning, spinning - 1, std::memory_order_seq_cst, std::memory_order_relaxed))
            return found || HasReadyWork();
    return true;
}

// Announces the worker as sleeping, looks once more, and waits on the wake
// semaphore. False when it found work instead of sleeping.
bool JobQueue::Park()
{
    m_Sleeping.fetch_add(1, std::memory_order_seq_cst);
    AtomicThreadFence(std::memory_order_seq_cst);
    if (HasReadyWork())
    {
        // Withdraw, unless a waker has already counted on this worker: then
        // its signal is taken below and the worker goes straight on.
        int sleeping = m_Sleeping.load(std::memory_order_relaxed);
        while (sleeping > 0)
            if (m_Sleeping.compare_exchange_weak(sleeping, sleeping - 1, std::memory_order_seq_cst, std::memory_order_relaxed))
                return false;
    }
    // The worker stays counted among the thieves while it sleeps: leaving and
    // joining again would cost a heavy barrier at every wake, which stops
    // every running thread of the process, the one that woke it included.
    m_ActiveWorkers.fetch_sub(1, std::memory_order_seq_cst);
    m_WakeSemaphore.WaitForSignal();
    m_ActiveWorkers.fetch_add(1, std::memory_order_seq_cst);
    PassOnWakes();
    return true;
}

bool IsJobWorkerThread()
{
    return s_IsJobWorker.GetValue() != 0;
}

// ---------------------------------------------------------------------------
// Global access

void CreateJobQueue(const char* queueName, const char* workerName, int workerCount)
{
    if (s_MainQueue != nullptr)
        return;
    EnsureJobPools();
    if (workerCount == -1)
        workerCount = GetProcessorCount() - 1;
    if (workerCount < 0)
        workerCount = 0;
    if (workerCount > 128)
        workerCount = 128;
    if (workerCount < 1)
        workerCount = 1;
    s_MainQueue = SEDGE_NEW(JobQueue, kMemThread)(workerCount, size_t(0x40000), -1, 0, queueName, workerName, 2);
}

void DestroyJobQueue()
{
    if (s_MainQueue != nullptr)
        SEDGE_DELETE(s_MainQueue, kMemThread);
    DestroyJobPools();
}

JobQueue* GetJobQueue() { return s_MainQueue; }
int GetJobWorkerCount() { return s_MainQueue ? s_MainQueue->GetWorkerCount() : 0; }

int GetJobWorkerIndex() { return t_WorkerQueue != nullptr && t_WorkerQueue == s_MainQueue ? t_WorkerIndex : -1; }

namespace
{
// Without a queue a job runs at once on the calling thread.
JobFence RunInline(JobFunc function, void* userData)
{
    if (function)
        function(userData);
    return JobFence();
}
}

void ScheduleJob(JobFence& fence, JobFunc function, void* userData, int flags)
{
    CompleteJobFence(fence);
    fence = s_MainQueue ? s_MainQueue->ScheduleJob(function, userData, JobFence(), flags) : RunInline(function, userData);
}

JobFence ScheduleJobAndReturnFence(JobFunc function, void* userData, int flags)
{
    return s_MainQueue ? s_MainQueue->ScheduleJob(function, userData, JobFence(), flags) : RunInline(function, userData);
}

void ScheduleJobDepends(JobFence& fence, JobFunc function, void* userData, const JobFence& dependsOn, int flags)
{
    CompleteJobFence(fence);
    if (s_MainQueue)
        fence = s_MainQueue->ScheduleJob(function, userData, dependsOn, flags);
    else
        fence = RunInline(function, userData);
}

void ScheduleJobForEachDepends(JobFence& fence, JobForEachFunc function, void* userData, uint32_t iterationCount,
                               const JobFence& dependsOn, JobFunc combineFunction, int flags)
{
    CompleteJobFence(fence);
    if (s_MainQueue)
    {
        fence = s_MainQueue->ScheduleJobForEach(function, userData, iterationCount, combineFunction, dependsOn, flags);
        return;
    }
    for (uint32_t i = 0; i < iterationCount; ++i)
        function(userData, i);
    if (combineFunction)
        combineFunction(userData);
    fence.Clear();
}

void ScheduleJobForEach(JobFence& fence, JobForEachFunc function, void* userData, uint32_t iterationCount,
                        JobFunc combineFunction, int flags)
{
    ScheduleJobForEachDepends(fence, function, userData, iterationCount, JobFence(), combineFunction, flags);
}

void ScheduleJobList(JobFence& fence, const JobListEntry* entries, uint32_t count, const JobFence& dependsOn, int flags)
{
    if (count == 0)
        return;
    CompleteJobFence(fence);
    if (s_MainQueue)
    {
        fence = s_MainQueue->ScheduleJobList(entries, count, dependsOn, flags);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        entries[i].function(entries[i].userData);
    fence.Clear();
}

void CompleteJobFence(JobFence& fence)
{
    if (fence.group == nullptr)
        return;
    if (s_MainQueue)
        s_MainQueue->WaitForJobGroup(fence.group, fence.tag, JobQueue::kWaitHelp);
    fence.Clear();
}

void WaitForJobFence(const JobFence& fence)
{
    if (fence.group != nullptr && s_MainQueue)
        s_MainQueue->WaitForJobGroup(fence.group, fence.tag, JobQueue::kWaitHelp);
}

void CompleteJobFenceNoHelp(JobFence& fence)
{
    if (fence.group == nullptr)
        return;
    if (s_MainQueue)
        s_MainQueue->WaitForJobGroup(fence.group, fence.tag, JobQueue::kWaitNoHelp);
    fence.Clear();
}

void CompleteJobFences(JobFence* fences, int count)
{
    if (count <= 0 || s_MainQueue == nullptr)
        return;
    // Waiting on each in turn ends when all are done, as waiting on a group
    // collecting them would, without scheduling a collector per fence. The
    // groups were last written by the workers that completed them: their
    // lines are fetched a few fences ahead.
    const int kAhead = 4;
    for (int i = 0; i < count && i < kAhead; ++i)
        __builtin_prefetch(fences[i].group);
    for (int i = 0; i < count; ++i)
    {
        if (i + kAhead < count)
            __builtin_prefetch(fences[i + kAhead].group);
        CompleteJobFence(fences[i]);
    }
}

bool IsJobFenceDone(const JobFence& fence)
{
    if (s_MainQueue == nullptr || fence.IsEmpty())
        return true;
    return JobQueue::IsFenceDone(fence);
}

bool ExecuteOneJob()
{
    return s_MainQueue ? s_MainQueue->ExecuteOneJob() : false;
}

bool CompleteManualJobFence(JobFence& fence)
{
    if (s_MainQueue == nullptr || !s_MainQueue->CompleteManualJobFenceGroup(fence))
        return false;
    fence.Clear();
    return true;
}

// ---------------------------------------------------------------------------
// Splitting work

int ComputeJobCountForWorkers(int workerCount, uint64_t totalCount, uint64_t minIndicesPerJob)
{
    if (workerCount <= 0)
        return 1;
    // A minimum of 0 would divide by zero: every index may then be its own job.
    const uint64_t perJob = minIndicesPerJob == 0 ? 1 : minIndicesPerJob;
    uint64_t count = (totalCount + perJob - 1) / perJob;
    const uint64_t byWorkers = uint64_t(workerCount) * 2 + 2;
    if (count > byWorkers)
        count = byWorkers;
    if (count > kMaxJobRanges)
        count = kMaxJobRanges;
    return int(count);
}

int ComputeJobRangesForWorkers(int workerCount, JobRange* ranges, uint64_t totalCount, uint64_t minIndicesPerJob)
{
    const int jobCount = ComputeJobCountForWorkers(workerCount, totalCount, minIndicesPerJob);
    if (totalCount == 0 || jobCount <= 0)
        return 0;
    const uint64_t per = (totalCount + jobCount - 1) / uint64_t(jobCount);
    const uint64_t n = (totalCount + per - 1) / per;
    for (uint64_t i = 0; i < n; ++i)
    {
        ranges[i].startIndex = i * per;
        ranges[i].count = i + 1 < n ? per : totalCount - i * per;
        ranges[i].numRanges = n;
    }
    return int(n);
}

int ComputeJobCount(uint64_t totalCount, uint64_t minIndicesPerJob)
{
    return ComputeJobCountForWorkers(GetJobWorkerCount(), totalCount, minIndicesPerJob);
}

int ComputeJobCountCapped(uint64_t totalCount, uint64_t minIndicesPerJob)
{
    int count = ComputeJobCount(totalCount, minIndicesPerJob);
    const int workers = GetJobWorkerCount();
    if (count > workers)
        count = workers;
    if (count < 2)
        count = 1;
    return count;
}

int ComputeJobRanges(JobRange* ranges, uint64_t totalCount, uint64_t minIndicesPerJob)
{
    return ComputeJobRangesForWorkers(GetJobWorkerCount(), ranges, totalCount, minIndicesPerJob);
}

uint64_t JobRangeEnd(const JobRange* ranges, int rangeCount)
{
    for (int i = rangeCount - 1; i >= 0; --i)
        if (ranges[i].count != 0)
            return ranges[i].startIndex + ranges[i].count;
    return 0;
}

int64_t JobRangeSteal(JobRange* ranges, int rangeCount, int j)
{
    for (int i = rangeCount - 1; i > j; --i)
    {
        if (ranges[i].count != 0)
        {
            ranges[i].count -= 1;
            return int64_t(ranges[i].startIndex + ranges[i].count);
        }
    }
    return -1;
}
