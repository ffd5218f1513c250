/*
 * Tests batches, the background queue and script jobs mainly by counting: jobs bump atomic
 * counters, and the expected totals show which jobs have run at each point. The MainQueueTest
 * cases need a main queue, which their fixture supplies, while the background tests build their
 * own queue and delete it to test its shutdown. The script job tests call ExecuteScriptJob
 * directly and check the patched data and the number of free slots. They change process-wide
 * settings, such as the compiler switch.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Jobs/BatchedJobs.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Jobs/ScriptJobs.h"
#include "Runtime/Threads/Thread.h"

namespace
{
void Increment(void* userData)
{
    static_cast<std::atomic<int>*>(userData)->fetch_add(1);
}

// Uses the engine's main queue when start-up made one, else makes its own.
class MainQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Remembers who made the queue, so that TearDown destroys only one made here and leaves
        // the engine's running.
        m_Created = GetJobQueue() == nullptr;
        if (m_Created)
            CreateJobQueue("Job", "Worker", 3);
    }
    void TearDown() override
    {
        if (m_Created)
            DestroyJobQueue();
    }
    bool m_Created = false;
};
}

TEST_F(MainQueueTest, GlobalSchedulingAndFences)
{
    std::atomic<int> counter { 0 };
    JobFence fence;
    ScheduleJob(fence, &Increment, &counter);
    ScheduleJob(fence, &Increment, &counter);  // completes the first before storing
    // The first job must have run by now; the second may or may not have, so only a lower bound
    // holds.
    EXPECT_GE(counter.load(), 1);
    CompleteJobFence(fence);
    EXPECT_TRUE(fence.IsEmpty());
    EXPECT_EQ(2, counter.load());

    JobFence fences[3];
    for (JobFence& f : fences)
        f = ScheduleJobAndReturnFence(&Increment, &counter, JobQueue::kQueuedMode);
    CompleteJobFences(fences, 1);  // one fence goes through a collector too
    EXPECT_TRUE(fences[0].IsEmpty());
    CompleteJobFences(fences, 0);  // nothing
    CompleteJobFences(fences + 1, 2);
    // Two from the single jobs and three from the array make 5.
    EXPECT_EQ(5, counter.load());

    JobListEntry entries[2] = { { &Increment, &counter }, { &Increment, &counter } };
    JobFence list;
    ScheduleJobList(list, entries, 0, JobFence());
    EXPECT_TRUE(list.IsEmpty());  // count 0 schedules nothing
    ScheduleJobList(list, entries, 2, JobFence());
    CompleteJobFenceNoHelp(list);
    EXPECT_EQ(7, counter.load());
    EXPECT_TRUE(IsJobFenceDone(list));
}

TEST_F(MainQueueTest, BatchHandsOverAtLimit)
{
    // The limit is 4, so three jobs stay in the batch and the fourth triggers the hand-over.
    BatchedJobs batch(0, 4);
    std::atomic<int> counter { 0 };
    JobFence fences[4];
    for (int i = 0; i < 3; ++i)
        batch.ScheduleJob(fences[i], &Increment, &counter);
    // Gives the workers time to run a job handed over too early; without the pause a count of 0
    // would prove little.
    ThreadSleep(0.01);
    EXPECT_EQ(0, counter.load());  // still in the batch
    EXPECT_EQ(3, batch.GetPendingJobCount());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(IsJobFenceDone(fences[i]));
    batch.ScheduleJob(fences[3], &Increment, &counter);  // the fourth hands the batch over
    EXPECT_EQ(0, batch.GetPendingJobCount());
    CompleteJobFences(fences, 4);
    EXPECT_EQ(4, counter.load());
}

TEST_F(MainQueueTest, BatchOnRequestAndWaitBeforeHandOver)
{
    std::atomic<int> counter { 0 };
    // Declared outside the block because forEach is waited on after the batch is gone.
    JobFence single, forEach;
    {
        BatchedJobs batch;
        batch.ScheduleJob(single, &Increment, &counter);
        batch.ScheduleJobForEach(forEach, [](void* c, unsigned) { static_cast<std::atomic<int>*>(c)->fetch_add(10); }, &counter, 5,
                                 nullptr, single);
        // Waiting on a job still in the batch starts it from here.
        CompleteJobFence(single);
        // Exactly 1: the for-each, which adds 10 per item, stays in the batch until KickJobs.
        EXPECT_EQ(1, counter.load());
        batch.KickJobs();
    }
    CompleteJobFence(forEach);
    // One from the single job plus 5 items of 10 each.
    EXPECT_EQ(51, counter.load());
}

TEST_F(MainQueueTest, CombineDependencies)
{
    std::atomic<int> counter { 0 };
    BatchedJobs batch;
    JobFence result;
    BatchedJobs::CombineDependencies(result, &batch, nullptr, 0, kMemTempJobAlloc);
    EXPECT_TRUE(result.IsEmpty());

    JobFence a;
    batch.ScheduleJob(a, &Increment, &counter);
    // Three copies of one fence amount to one dependency, so the result is that fence itself and
    // the batch keeps its job.
    JobFence same[3] = { a, a, a };
    BatchedJobs::CombineDependencies(result, &batch, same, 3, kMemTempJobAlloc);
    EXPECT_TRUE(result == a);  // no group created
    EXPECT_EQ(1, batch.GetPendingJobCount());

    JobFence b;
    batch.ScheduleJob(b, &Increment, &counter);
    JobFence two[2] = { a, b };
    BatchedJobs::CombineDependencies(result, &batch, two, 2, kMemTempJobAlloc);
    EXPECT_EQ(0, batch.GetPendingJobCount());  // handed over first
    // Waiting on the combined fence alone must cover both jobs.
    CompleteJobFence(result);
    EXPECT_EQ(2, counter.load());
}

TEST(BackgroundJobQueueTest, MainThreadCallbacksRunInOrderOnNextExecute)
{
    BackgroundJobQueue* queue = new BackgroundJobQueue(2);
    std::vector<int> order;
    struct Call
    {
        std::vector<int>* order;
        int value;
    };
    std::vector<Call> calls;
    // The queue is given pointers to these elements, so the vector is filled before the threads
    // start and does not grow afterwards.
    calls.reserve(200);
    for (int i = 0; i < 200; ++i)
        calls.push_back({ &order, i });
    // Appends to a plain vector without a lock, which works because the callbacks run inside
    // ExecuteMainThreadJobs, on the thread that calls it.
    auto record = [](void* userData) { Call* c = static_cast<Call*>(userData); c->order->push_back(c->value); };
    std::thread a([&] { for (int i = 0; i < 100; ++i) queue->ScheduleMainThreadJob(record, &calls[i]); });
    std::thread b([&] { for (int i = 100; i < 200; ++i) queue->ScheduleMainThreadJob(record, &calls[i]); });
    a.join();
    b.join();
    EXPECT_TRUE(order.empty());
    queue->ExecuteMainThreadJobs();
    ASSERT_EQ(200u, order.size());
    // Each producer's callbacks keep their order.
    int lastA = -1, lastB = 99;
    // The two producers may interleave freely, so each value is compared with the last one of its
    // own producer. The start values are one below the first of each: -1 for 0 to 99, and 99 for
    // 100 to 199.
    for (int v : order)
    {
        if (v < 100)
        {
            EXPECT_GT(v, lastA);
            lastA = v;
        }
        else
        {
            EXPECT_GT(v, lastB);
            lastB = v;
        }
    }
    // A second call finds nothing left: each callback runs once.
    queue->ExecuteMainThreadJobs();
    EXPECT_EQ(200u, order.size());
    delete queue;
}

TEST(BackgroundJobQueueTest, ShutdownFinishesQueuedWorkAndDropsCallbacks)
{
    BackgroundJobQueue* queue = new BackgroundJobQueue(2);
    std::atomic<int> counter { 0 };
    std::atomic<int> callbacks { 0 };
    JobFence first = queue->ScheduleJob(&Increment, &counter, JobFence(), 0);
    JobFence second = queue->ScheduleJob(&Increment, &counter, first, 1);
    // The second job depends on the first, so this one wait covers both.
    queue->WaitForJob(second);
    EXPECT_EQ(2, counter.load());
    // Each job sleeps a little, so that the delete below is likely to find work still queued.
    for (int i = 0; i < 50; ++i)
        queue->ScheduleJob([](void* c) { ThreadSleep(0.0002); static_cast<std::atomic<int>*>(c)->fetch_add(1); }, &counter, JobFence(), 0);
    queue->ScheduleMainThreadJob(&Increment, &callbacks);
    delete queue;
    // The 2 earlier jobs plus all 50 queued ones; the callback count stays 0 because
    // ExecuteMainThreadJobs was never called.
    EXPECT_EQ(52, counter.load());
    EXPECT_EQ(0, callbacks.load());
}

namespace
{
// The offsets matter: safety is at 0 and deferred at 8. The 12 bytes copied over deferred fill
// bytes 8 to 19, which takes in tail and stops just before runs at 20.
struct ScriptJobData
{
    uint32_t safety;
    uint32_t pad;
    uint64_t deferred;
    uint32_t tail;
    int32_t runs;
};

struct CompiledLog
{
    std::atomic<int> runs { 0 };
    std::atomic<int> throws { 0 };
};
CompiledLog s_CompiledLog;

void CompiledThatThrows(void* data0, void*, void*, void* first, void*, void*, int32_t minusOne)
{
    s_CompiledLog.runs.fetch_add(1);
    EXPECT_EQ(-1, minusOne);
    EXPECT_NE(0u, GetCurrentScriptJobSlotValue() & 0x40000000u);
    // The first argument serves as a switch: non-null makes the job throw before it reaches the
    // increment of runs, so an aborted job leaves runs unchanged.
    if (first != nullptr)
    {
        s_CompiledLog.throws.fetch_add(1);
        ThrowFromCompiledJob("System.InvalidOperationException", "bad state");
        ADD_FAILURE() << "ThrowFromCompiledJob returned inside a compiled job";
    }
    static_cast<ScriptJobData*>(data0)->runs += 1;
}

std::atomic<int> s_BridgeRuns { 0 };
void BridgeInvoker(const ScriptJobReflectionData*, void** itemData, int itemCount, void*, void*, void* null, int32_t minusOne)
{
    EXPECT_EQ(2, itemCount);
    EXPECT_EQ(nullptr, null);
    EXPECT_EQ(-1, minusOne);
    EXPECT_NE(0u, GetCurrentScriptJobSlotValue() & 0x20000000u);
    // Counts in the second item, which shows that the data pointers arrive in item order.
    static_cast<ScriptJobData*>(itemData[1])->runs += 1;
    s_BridgeRuns.fetch_add(1);
}
}

TEST(ScriptJobsTest, CompiledJobExceptionEndsOnlyThatJob)
{
    static const uint32_t safetyOffsets[] = { 0 };
    static const uint32_t deferredOffsets[] = { 8 };
    ScriptJobReflectionData description;
    description.safetyFieldOffsets = safetyOffsets;
    description.safetyFieldCount = 1;
    description.deferredReferenceOffsets = deferredOffsets;
    description.deferredReferenceCount = 1;
    // Only kind 1 has a function, so the calls below pass 1 as the job kind.
    description.compiledFunctions[1] = &CompiledThatThrows;

    s_CompiledLog.runs = 0;
    s_CompiledLog.throws = 0;
    s_BridgeRuns = 0;
    const int freeBefore = GetFreeScriptJobSlotCount();
    // Any slot still held by an earlier test would show up here.
    EXPECT_EQ(kScriptJobSlotCount, freeBefore);
    SetJobCompilerActive(true);

    // A deferred reference (bit 0 set) is replaced by the 12 bytes it points to.
    alignas(8) uint8_t referenced[12];
    for (int i = 0; i < 12; ++i)
        referenced[i] = uint8_t(0xA0 + i);
    ScriptJobData data {};
    // The 8-byte alignment of referenced leaves bit 0 of its address clear, free to act as the
    // mark.
    data.deferred = uint64_t(reinterpret_cast<uintptr_t>(referenced)) | 1;
    ScriptJobItem item { &data, &description };
    int marker = 1;
    ExecuteScriptJob(&item, 1, 1, &marker, nullptr);  // throws inside
    EXPECT_EQ(1, s_CompiledLog.throws.load());
    EXPECT_EQ(0, data.runs);
    // The slot the job held, plus one (which slot is free first depends on the
    // tests run before).
    EXPECT_GE(data.safety, 1u);
    EXPECT_LE(data.safety, uint32_t(kScriptJobSlotCount));
    // Compares past the end of deferred into tail, since the copy is 12 bytes long.
    EXPECT_EQ(0, std::memcmp(&data.deferred, referenced, 12));
    EXPECT_EQ(0u, GetCurrentScriptJobSlotValue());
    EXPECT_EQ(freeBefore, GetFreeScriptJobSlotCount());

    // Reuses the same data. On a little-endian machine the copied reference now has 0xA0 as its
    // lowest byte, so bit 0 is clear and the bytes are not taken for an address again.
    ExecuteScriptJob(&item, 1, 1, nullptr, nullptr);  // the next job runs normally
    EXPECT_EQ(1, data.runs);
    // The aborted run counts too, as the log is bumped before the throw.
    EXPECT_EQ(2, s_CompiledLog.runs.load());

    // Through the bridge when compilation is off.
    SetJobCompilerActive(false);
    SetScriptJobBridgeInvoker(&BridgeInvoker);
    ScriptJobData second {};
    ScriptJobItem items[2] = { { &data, &description }, { &second, &description } };
    // The description still has a compiled function for kind 1; the switch alone sends this job to
    // the bridge.
    ExecuteScriptJob(items, 2, 1, nullptr, nullptr);
    EXPECT_EQ(1, s_BridgeRuns.load());
    EXPECT_EQ(1, second.runs);
    // The invoker is process-wide, so it is removed again for the tests that follow.
    SetScriptJobBridgeInvoker(nullptr);
    EXPECT_EQ(freeBefore, GetFreeScriptJobSlotCount());
}

TEST(ScriptJobsTest, SlotsAreExclusiveUnderConcurrency)
{
    // Static, so the job below can use them without a capture; only a lambda without captures
    // converts to a plain function pointer.
    static std::atomic<int> inUse[kScriptJobSlotCount];
    static std::atomic<int> errors { 0 };
    static const uint32_t safetyOffsets[] = { 0 };
    ScriptJobReflectionData description;
    description.safetyFieldOffsets = safetyOffsets;
    description.safetyFieldCount = 1;
    description.compiledFunctions[0] = [](void* d, void*, void*, void*, void*, void*, int32_t) {
        // Undoes the plus one of the safety value. A field left at 0 would wrap to 0xFFFFFFFF and
        // be caught by the range check.
        const uint32_t slot = static_cast<ScriptJobData*>(d)->safety - 1;
        if (slot >= kScriptJobSlotCount)
        {
            errors.fetch_add(1);
            return;
        }
        // The former value is non-zero only if another running job holds the same slot.
        if (inUse[slot].fetch_add(1) != 0)
            errors.fetch_add(1);
        // Keeps the slot marked a little longer, so that two jobs sharing it would be more likely
        // to overlap.
        std::this_thread::yield();
        inUse[slot].fetch_sub(1);
    };
    SetJobCompilerActive(true);
    std::vector<std::thread> threads;
    // Four threads run 2000 jobs each and hold at most 4 of the 128 slots at once, so the strain
    // is on the head of the list, not on running out of slots.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
            {
                ScriptJobData data {};
                ScriptJobItem item { &data, &description };
                ExecuteScriptJob(&item, 1, 0, nullptr, nullptr);
            }
        });
    for (auto& t : threads)
        t.join();
    SetJobCompilerActive(false);
    EXPECT_EQ(0, errors.load());
    EXPECT_EQ(kScriptJobSlotCount, GetFreeScriptJobSlotCount());
}
