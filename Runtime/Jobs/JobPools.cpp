#include "Runtime/Jobs/JobPools.h"

#include <atomic>
#include <new>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Threads/AtomicStack.h"
#include "Runtime/Threads/ThreadYield.h"

namespace
{
AtomicStack* s_JobNodePool = nullptr;
AtomicStack* s_GroupPool = nullptr;

// One per thread that used the job system; kept (and handed to a later
// thread) after its thread ends, since nodes and groups it gave out may still
// come back to it.
struct alignas(64) ThreadPool
{
    JobNode* nodes = nullptr;
    JobGroup* groups = nullptr;
    ThreadPool* nextInRegistry = nullptr;
    ThreadPool* nextOrphan = nullptr;
    // Groups of another thread's pool finished here, handed back to it in one
    // chain (owner only).
    JobGroup* outFirst = nullptr;
    JobGroup* outLast = nullptr;
    ThreadPool* outHome = nullptr;
    int outCount = 0;
    alignas(64) std::atomic<JobNode*> returnedNodes { nullptr };
    std::atomic<JobGroup*> returnedGroups { nullptr };
};

// Groups finished for another thread go back in chains of up to this many:
// one swap on the owner's list per chain instead of one per group, which
// matters when many workers finish the jobs of one scheduling thread.
const int kGroupsPerHandBack = 16;

void HandBackGroups(ThreadPool* pool)
{
    JobGroup* first = pool->outFirst;
    if (first == nullptr)
        return;
    std::atomic<JobGroup*>& list = pool->outHome->returnedGroups;
    JobGroup* head = list.load(std::memory_order_relaxed);
    do
        pool->outLast->nextFree = head;
    while (!list.compare_exchange_weak(head, first, std::memory_order_release, std::memory_order_relaxed));
    pool->outFirst = pool->outLast = nullptr;
    pool->outHome = nullptr;
    pool->outCount = 0;
}

std::atomic<ThreadPool*> s_AllPools { nullptr };
// Pools of ended threads, under a small spin lock.
std::atomic<int> s_OrphanLock { 0 };
ThreadPool* s_Orphans = nullptr;

constinit thread_local ThreadPool* t_Pool = nullptr;
constinit thread_local bool t_PoolEnded = false;

void LockOrphans()
{
    int expected = 0;
    for (int spins = 1; !s_OrphanLock.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed); ++spins)
    {
        expected = 0;
        // The holder may be stopped by the script collector: yield now and then
        // through a call ThreadSanitizer sees, so its signal reaches this thread.
        if ((spins & 63) == 0)
            ThreadYield();
        else
            CpuRelax();
    }
}

void UnlockOrphans() { s_OrphanLock.store(0, std::memory_order_release); }

struct PoolReleaser
{
    bool armed = false;
    ~PoolReleaser()
    {
        ThreadPool* pool = t_Pool;
        t_Pool = nullptr;
        t_PoolEnded = true;
        if (pool == nullptr)
            return;
        HandBackGroups(pool);
        LockOrphans();
        pool->nextOrphan = s_Orphans;
        s_Orphans = pool;
        UnlockOrphans();
    }
};
thread_local PoolReleaser t_PoolReleaser;

ThreadPool* CreateThreadPool()
{
    if (t_PoolEnded)
        return nullptr;
    LockOrphans();
    ThreadPool* pool = s_Orphans;
    if (pool != nullptr)
        s_Orphans = pool->nextOrphan;
    UnlockOrphans();
    if (pool == nullptr)
    {
        pool = SEDGE_NEW(ThreadPool, kMemThread)();
        ThreadPool* head = s_AllPools.load(std::memory_order_relaxed);
        do
            pool->nextInRegistry = head;
        while (!s_AllPools.compare_exchange_weak(head, pool, std::memory_order_release, std::memory_order_relaxed));
    }
    pool->nextOrphan = nullptr;
    t_Pool = pool;
    t_PoolReleaser.armed = true; // the first touch registers the hand-over at thread exit
    return pool;
}

inline ThreadPool* CurrentPool()
{
    ThreadPool* pool = t_Pool;
    return pool != nullptr ? pool : CreateThreadPool();
}

template<class T>
void PushReturned(std::atomic<T*>& list, T* node)
{
    T* head = list.load(std::memory_order_relaxed);
    do
        node->SetNext(head);
    while (!list.compare_exchange_weak(head, node, std::memory_order_release, std::memory_order_relaxed));
}

inline ThreadPool*& HomeOf(JobNode* node) { return reinterpret_cast<ThreadPool*&>(node->Home()); }
inline ThreadPool*& HomeOf(JobGroup* group) { return reinterpret_cast<ThreadPool*&>(group->home); }
inline JobGroup* GroupOf(AtomicNode* poolNode) { return static_cast<JobGroup*>(poolNode->GetData(0)); }

// Free groups are linked through the group's first line (written by the
// thread that recycles it, which holds that line already), not through their
// pool nodes: taking one back costs one line instead of two.
void PushReturnedGroup(std::atomic<JobGroup*>& list, JobGroup* group)
{
    JobGroup* head = list.load(std::memory_order_relaxed);
    do
        group->nextFree = head;
    while (!list.compare_exchange_weak(head, group, std::memory_order_release, std::memory_order_relaxed));
}
}

void EnsureJobPools()
{
    if (s_JobNodePool == nullptr)
        s_JobNodePool = CreateAtomicStack();
    if (s_GroupPool == nullptr)
        s_GroupPool = CreateAtomicStack();
}

JobNode* AllocateJobNode()
{
    ThreadPool* pool = CurrentPool();
    JobNode* node = nullptr;
    if (pool != nullptr)
    {
        node = pool->nodes;
        if (node == nullptr)
            node = pool->returnedNodes.exchange(nullptr, std::memory_order_acquire);
        if (node != nullptr)
        {
            pool->nodes = static_cast<JobNode*>(node->Next());
            return node;
        }
    }
    if (AtomicNode* pooled = s_JobNodePool->Pop())
        node = static_cast<JobNode*>(pooled);
    else
        node = new(SEDGE_MALLOC_ALIGNED(kMemThread, sizeof(JobNode), alignof(JobNode))) JobNode();
    HomeOf(node) = pool;
    return node;
}

void FreeJobNode(JobNode* node)
{
    ThreadPool* home = HomeOf(node);
    if (home == nullptr)
        s_JobNodePool->Push(node);
    else if (home == t_Pool)
    {
        node->SetNext(home->nodes);
        home->nodes = node;
    }
    else
        PushReturned(home->returnedNodes, static_cast<JobNode*>(node));
}

namespace
{
// Pooled groups come back from the threads that completed them, so each is a
// cache miss: the next ones are fetched while this one is in use, in steps
// (a group names the next).
void PrefetchPooledGroups(JobGroup* next)
{
    if (next == nullptr)
        return;
    __builtin_prefetch(next->FirstJob(), 1);
    if (JobGroup* after = next->nextFree)
        __builtin_prefetch(after, 1);
}

JobGroup* TakeGroupFromPool(ThreadPool* pool, JobGroup* group)
{
    JobGroup* next = group->nextFree;
    pool->groups = next;
    PrefetchPooledGroups(next);
    return group;
}
}

JobGroup* AllocateJobGroup()
{
    ThreadPool* pool = CurrentPool();
    if (pool != nullptr)
    {
        JobGroup* group = pool->groups;
        if (group == nullptr)
            group = pool->returnedGroups.exchange(nullptr, std::memory_order_acquire);
        if (group != nullptr)
            return TakeGroupFromPool(pool, group);
    }
    AtomicNode* poolNode;
    JobGroup* group;
    if ((poolNode = s_GroupPool->Pop()) != nullptr)
        group = GroupOf(poolNode);
    else
    {
        poolNode = new(SEDGE_MALLOC_ALIGNED(kMemThread, sizeof(AtomicNode), 16)) AtomicNode {};
        group = new(SEDGE_MALLOC_ALIGNED(kMemThread, sizeof(JobGroup), alignof(JobGroup))) JobGroup();
        new(group->FirstJob()) JobNode();
        poolNode->SetData(0, group);
    }
    group->poolNode = poolNode;
    HomeOf(group) = pool;
    return group;
}

void RecycleGroup(JobGroup* group)
{
    if (group->dependencyArray != nullptr)
    {
        SEDGE_FREE(MemLabelId(int32_t(group->dependencyArrayLabel)), group->dependencyArray);
        group->dependencyArray = nullptr;
        group->dependencyCount = 0;
    }
    AtomicNode* poolNode = group->poolNode;
    ThreadPool* home = HomeOf(group);
    if (home == nullptr)
        s_GroupPool->Push(poolNode);
    else if (home == t_Pool)
    {
        group->nextFree = home->groups;
        home->groups = group;
    }
    else if (ThreadPool* pool = CurrentPool())
    {
        if (pool->outHome != home)
            HandBackGroups(pool);
        group->nextFree = pool->outFirst;
        if (pool->outFirst == nullptr)
            pool->outLast = group;
        pool->outFirst = group;
        pool->outHome = home;
        if (++pool->outCount >= kGroupsPerHandBack)
            HandBackGroups(pool);
    }
    else
        PushReturnedGroup(home->returnedGroups, group);
}

void HandBackJobGroups()
{
    if (ThreadPool* pool = t_Pool)
        HandBackGroups(pool);
}

namespace
{
void FreeGroup(JobGroup* group)
{
    AtomicNode* node = group->poolNode;
    if (group->dependencyArray != nullptr)
        SEDGE_FREE(MemLabelId(int32_t(group->dependencyArrayLabel)), group->dependencyArray);
    group->~JobGroup();
    SEDGE_FREE(kMemThread, group);
    SEDGE_FREE(kMemThread, node);
}

void FreeGroupNode(AtomicNode* node)
{
    FreeGroup(GroupOf(node));
}

void FreeGroupChain(JobGroup* group)
{
    while (group != nullptr)
    {
        JobGroup* next = group->nextFree;
        FreeGroup(group);
        group = next;
    }
}

template<class T, class F>
void FreeChain(T* node, F free)
{
    while (node != nullptr)
    {
        T* next = static_cast<T*>(node->Next());
        free(node);
        node = next;
    }
}
}

void DestroyJobPools()
{
    auto freeNode = [](AtomicNode* node) { SEDGE_FREE(kMemThread, node); };
    for (ThreadPool* pool = s_AllPools.load(std::memory_order_acquire); pool != nullptr; pool = pool->nextInRegistry)
    {
        FreeGroupChain(pool->groups);
        if (pool->outFirst != nullptr)
            pool->outLast->nextFree = nullptr;
        FreeGroupChain(pool->outFirst);
        pool->outFirst = pool->outLast = nullptr;
        pool->outHome = nullptr;
        pool->outCount = 0;
        FreeGroupChain(pool->returnedGroups.exchange(nullptr, std::memory_order_acquire));
        FreeChain(static_cast<AtomicNode*>(pool->nodes), freeNode);
        FreeChain(static_cast<AtomicNode*>(pool->returnedNodes.exchange(nullptr, std::memory_order_acquire)), freeNode);
        pool->groups = nullptr;
        pool->nodes = nullptr;
    }
    if (s_GroupPool != nullptr)
    {
        while (AtomicNode* node = s_GroupPool->Pop())
            FreeGroupNode(node);
        DestroyAtomicStack(s_GroupPool);
        s_GroupPool = nullptr;
    }
    if (s_JobNodePool != nullptr)
    {
        while (AtomicNode* node = s_JobNodePool->Pop())
            SEDGE_FREE(kMemThread, node);
        DestroyAtomicStack(s_JobNodePool);
        s_JobNodePool = nullptr;
    }
}
