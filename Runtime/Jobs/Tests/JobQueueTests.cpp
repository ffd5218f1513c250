#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Threads/Thread.h"

namespace
{
JobQueue* MakeQueue(int workers)
{
    return new JobQueue(workers, 0x40000, -1, 0, "Test", "Worker");
}

struct ParallelSum
{
    std::vector<int> values;
    std::vector<std::atomic<int>> visits;
    std::atomic<int> combineRuns { 0 };
    std::atomic<int> itemsAtCombine { -1 };
    long long total = 0;
    std::atomic<int> dependentSawCombine { 0 };
    std::atomic<int> dependentRuns { 0 };
    explicit ParallelSum(int n) : values(n), visits(n) {}
};

void SumItem(void* userData, unsigned index)
{
    ParallelSum* s = static_cast<ParallelSum*>(userData);
    s->values[index] = int(index) * 2;
    s->visits[index].fetch_add(1);
}

void SumCombine(void* userData)
{
    ParallelSum* s = static_cast<ParallelSum*>(userData);
    int seen = 0;
    for (size_t i = 0; i < s->values.size(); ++i)
    {
        s->total += s->values[i];
        seen += s->visits[i].load();
    }
    s->itemsAtCombine = seen;
    s->combineRuns.fetch_add(1);
}

void AfterCombine(void* userData)
{
    ParallelSum* s = static_cast<ParallelSum*>(userData);
    s->dependentSawCombine = s->combineRuns.load();
    s->dependentRuns.fetch_add(1);
}

void Increment(void* userData)
{
    static_cast<std::atomic<int>*>(userData)->fetch_add(1);
}

struct Blocker
{
    std::atomic<bool> started { false };
    std::atomic<bool> release { false };
};

void BlockUntilReleased(void* userData)
{
    Blocker* b = static_cast<Blocker*>(userData);
    b->started = true;
    while (!b->release.load())
        ThreadSleep(0.0001);
}

void RecordThread(void* userData)
{
    *static_cast<ThreadId*>(userData) = GetCurrentThreadID();
}
}

class JobQueueWorkersTest : public ::testing::TestWithParam<int>
{
};

// A parallel-for of 1,000 items with a combine step; a job depending on it
// must see the combine done; a second for-each chained behind the first runs
// after it. Both schedule modes.
TEST_P(JobQueueWorkersTest, ParallelForWithCombineAndDependentFences)
{
    JobQueue* queue = MakeQueue(GetParam());
    for (int mode : { int(JobQueue::kImmediateMode), int(JobQueue::kQueuedMode) })
    {
        for (int round = 0; round < 20; ++round)
        {
            ParallelSum sum(1000);
            JobFence forEach = queue->ScheduleJobForEach(&SumItem, &sum, 1000, &SumCombine, JobFence(), mode);
            JobFence dependent = queue->ScheduleJob(&AfterCombine, &sum, forEach, mode);
            ParallelSum second(1000);
            JobFence chained = queue->ScheduleJobForEach(&SumItem, &second, 1000, &SumCombine, dependent, mode);
            JobFence all[2] = { forEach, chained };
            JobFence combined = queue->ScheduleMultipleDependencies(all, 2, kMemTempJobAlloc);
            queue->WaitForJobGroup(combined.group, combined.tag, JobQueue::kWaitHelp);

            EXPECT_TRUE(JobQueue::IsFenceDone(forEach));
            EXPECT_TRUE(JobQueue::IsFenceDone(dependent));
            EXPECT_TRUE(JobQueue::IsFenceDone(chained));
            EXPECT_EQ(1, sum.combineRuns.load());
            EXPECT_EQ(1000, sum.itemsAtCombine.load());
            EXPECT_EQ(999LL * 1000, sum.total);
            EXPECT_EQ(1, sum.dependentRuns.load());
            EXPECT_EQ(1, sum.dependentSawCombine.load());
            EXPECT_EQ(1, second.combineRuns.load());
            EXPECT_EQ(999LL * 1000, second.total);
        }
    }
    EXPECT_EQ(0, queue->GetPendingJobs());
    delete queue;
}

// Many threads schedule and wait at once, some waits from inside jobs.
TEST_P(JobQueueWorkersTest, ConcurrentSchedulersAndNestedWaits)
{
    JobQueue* queue = MakeQueue(GetParam());
    std::atomic<int> counter { 0 };
    struct Nested
    {
        JobQueue* queue;
        std::atomic<int>* counter;
    } nested { queue, &counter };
    auto nestedJob = [](void* userData) {
        Nested* n = static_cast<Nested*>(userData);
        JobFence inner = n->queue->ScheduleJobForEach([](void* c, unsigned) { static_cast<std::atomic<int>*>(c)->fetch_add(1); },
                                                      n->counter, 8, nullptr, JobFence(), JobQueue::kImmediateMode);
        n->queue->WaitForJobGroup(inner.group, inner.tag, JobQueue::kWaitHelp);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i)
            {
                JobFence a = queue->ScheduleJob(&Increment, &counter, JobFence(), i % 2);
                JobFence b = queue->ScheduleJob(nestedJob, &nested, a, JobQueue::kImmediateMode);
                queue->WaitForJobGroup(b.group, b.tag, i % 3 == 0 ? JobQueue::kWaitNoHelp : JobQueue::kWaitHelp);
                EXPECT_TRUE(JobQueue::IsFenceDone(a));
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(3 * 300 * 9, counter.load());
    delete queue;
}

INSTANTIATE_TEST_SUITE_P(Workers, JobQueueWorkersTest, ::testing::Values(1, 3, 7));

// Workers that have gone to sleep are woken for jobs nobody waits on: jobs the
// main thread keeps on its own deque, and jobs of other threads on the shared
// stack, run without a thread helping.
TEST(JobQueueTest, ParkedWorkersWakeForJobsNobodyWaitsOn)
{
    JobQueue* queue = MakeQueue(3);
    auto runsUnaided = [&](int mode) {
        ThreadSleep(0.05); // long enough for idle workers to park
        std::atomic<int> counter { 0 };
        JobFence fence = queue->ScheduleJobForEach([](void* c, unsigned) { static_cast<std::atomic<int>*>(c)->fetch_add(1); },
                                                   &counter, 5, nullptr, JobFence(), mode);
        for (int i = 0; i < 5000 && !JobQueue::IsFenceDone(fence); ++i)
            ThreadSleep(0.001);
        return counter.load();
    };
    for (int mode : { int(JobQueue::kImmediateMode), int(JobQueue::kQueuedMode) })
    {
        EXPECT_EQ(5, runsUnaided(mode)) << "main thread, mode " << mode;
        int fromOther = 0;
        std::thread other([&] { fromOther = runsUnaided(mode); });
        other.join();
        EXPECT_EQ(5, fromOther) << "other thread, mode " << mode;
    }
    delete queue;
}

namespace
{
// Jobs that each wait until all of them run side by side: a job counts as met
// only when every one of them arrived while it waited.
struct Meeting
{
    std::atomic<int> arrived { 0 };
    int expected = 0;
    std::atomic<int> met { 0 };
};
void Meet(void* m)
{
    Meeting& meeting = *static_cast<Meeting*>(m);
    meeting.arrived.fetch_add(1);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (meeting.arrived.load() < meeting.expected && std::chrono::steady_clock::now() < giveUp)
        ThreadSleep(0.0001);
    if (meeting.arrived.load() >= meeting.expected)
        meeting.met.fetch_add(1);
}
} // namespace

// Every parked worker a schedule counts on wakes, also those whose wakes the
// first woken workers pass on: jobs that each wait until all of them run side
// by side finish only when as many workers are awake, with no thread helping.
// Stress table: workers, jobs, from the main thread or another one, in rounds
// that each begin with every worker parked. One by one: a job runs first, so
// that its worker spins as the jobs then come one schedule each; a spinner
// takes one job, so a schedule that counted on it while it was leaving for an
// earlier one must not leave the parked workers asleep.
TEST(JobQueueTest, ParkedWorkersAllWakeForJobsThatMustRunSideBySide)
{
    struct Case
    {
        int workers;
        int jobs;
        bool oneByOne;
    };
    const Case cases[] = {{1, 1, false}, {3, 2, false}, {3, 3, false}, {8, 3, false}, {8, 5, false}, {8, 8, false},
                          {2, 2, true},  {3, 3, true},  {8, 8, true}};
    for (const Case& c : cases)
    {
        JobQueue* queue = MakeQueue(c.workers);
        for (const bool otherThread : {false, true})
            for (int round = 0; round < 8; ++round)
            {
                ThreadSleep(0.02); // long enough for idle workers to park
                Meeting meeting;
                meeting.expected = c.jobs;
                auto schedule = [&] {
                    std::vector<JobFence> fences;
                    if (c.oneByOne)
                    {
                        JobFence first = queue->ScheduleJob([](void*) {}, nullptr, JobFence(), JobQueue::kImmediateMode);
                        while (!JobQueue::IsFenceDone(first))
                            CpuRelax();
                        for (int i = 0; i < c.jobs; ++i)
                            fences.push_back(queue->ScheduleJob(Meet, &meeting, JobFence(), JobQueue::kImmediateMode));
                    }
                    else
                        fences.push_back(queue->ScheduleJobForEach([](void* m, unsigned) { Meet(m); }, &meeting, uint32_t(c.jobs),
                                                                   nullptr, JobFence(), JobQueue::kImmediateMode));
                    for (const JobFence& fence : fences)
                        for (int i = 0; i < 15000 && !JobQueue::IsFenceDone(fence); ++i)
                            ThreadSleep(0.001);
                };
                if (otherThread)
                    std::thread(schedule).join();
                else
                    schedule();
                EXPECT_EQ(c.jobs, meeting.met.load())
                    << c.workers << " workers, " << c.jobs << " jobs, one by one " << c.oneByOne << ", other thread " << otherThread
                    << ", round " << round;
            }
        delete queue;
    }
}

// Jobs that must run side by side on every worker of the main queue see each
// worker's own index once; the main thread and the workers of another queue
// are no worker of the main queue.
TEST(JobQueueTest, WorkerIndexTellsTheMainQueuesWorkersApart)
{
    const bool created = GetJobQueue() == nullptr;
    if (created)
        CreateJobQueue("Main", "Worker", 3);
    const int workers = GetJobWorkerCount();
    struct Seen
    {
        std::atomic<int> arrived { 0 };
        int expected = 0;
        std::vector<std::atomic<int>> indices;
        explicit Seen(int n) : expected(n), indices(size_t(n)) {}
    };
    auto meet = [](void* s, unsigned job) {
        Seen& seen = *static_cast<Seen*>(s);
        seen.indices[job].store(GetJobWorkerIndex());
        seen.arrived.fetch_add(1);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (seen.arrived.load() < seen.expected && std::chrono::steady_clock::now() < giveUp)
            ThreadSleep(0.0001);
    };
    Seen main(workers);
    JobFence fence = GetJobQueue()->ScheduleJobForEach(meet, &main, uint32_t(workers), nullptr, JobFence(), JobQueue::kImmediateMode);
    for (int i = 0; i < 15000 && !JobQueue::IsFenceDone(fence); ++i)
        ThreadSleep(0.001);
    std::vector<int> indices;
    for (const std::atomic<int>& index : main.indices)
        indices.push_back(index.load());
    std::sort(indices.begin(), indices.end());
    for (int i = 0; i < workers; ++i)
        EXPECT_EQ(i, indices[size_t(i)]);
    EXPECT_EQ(-1, GetJobWorkerIndex());

    JobQueue* other = MakeQueue(2);
    Seen outside(2);
    fence = other->ScheduleJobForEach(meet, &outside, 2, nullptr, JobFence(), JobQueue::kImmediateMode);
    for (int i = 0; i < 15000 && !JobQueue::IsFenceDone(fence); ++i)
        ThreadSleep(0.001);
    EXPECT_EQ(-1, outside.indices[0].load());
    EXPECT_EQ(-1, outside.indices[1].load());
    delete other;
    if (created)
        DestroyJobQueue();
}

TEST(JobQueueTest, WaitingOnUnstartedGroupRunsFirstJobOnWaitingThread)
{
    JobQueue* queue = MakeQueue(1);
    Blocker blocker;
    JobFence busy = queue->ScheduleJob(&BlockUntilReleased, &blocker, JobFence(), JobQueue::kImmediateMode);
    while (!blocker.started.load())
        ThreadSleep(0.0001);
    ThreadId ranOn {};
    JobFence queued = queue->ScheduleJob(&RecordThread, &ranOn, JobFence(), JobQueue::kQueuedMode);
    EXPECT_FALSE(JobQueue::IsFenceDone(queued));
    queue->WaitForJobGroup(queued.group, queued.tag, JobQueue::kWaitHelp);
    EXPECT_TRUE(JobQueue::IsFenceDone(queued));
    EXPECT_TRUE(IsCurrentThread(ranOn));
    blocker.release = true;
    queue->WaitForJobGroup(busy.group, busy.tag, JobQueue::kWaitHelp);
    delete queue;
}

TEST(JobQueueTest, RecycledGroupFenceReadsAsDone)
{
    JobQueue* queue = MakeQueue(2);
    std::atomic<int> counter { 0 };
    JobFence first = queue->ScheduleJob(&Increment, &counter, JobFence(), JobQueue::kImmediateMode);
    queue->WaitForJobGroup(first.group, first.tag, JobQueue::kWaitHelp);
    // Keep scheduling until the same group comes back from the pool. The worker
    // that finished it hands it back on its own time: on a loaded machine it can
    // be paused for a while, so later attempts give it the processor.
    Blocker blocker;
    JobFence again;
    std::vector<JobFence> others;
    for (int i = 0; i < 4096 && again.group != first.group; ++i)
    {
        if (i >= 64)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        again = queue->ScheduleJob(&BlockUntilReleased, &blocker, JobFence(), JobQueue::kQueuedMode);
        others.push_back(again);
    }
    ASSERT_EQ(first.group, again.group);
    EXPECT_NE(first.tag, again.tag);
    EXPECT_TRUE(JobQueue::IsFenceDone(first));
    EXPECT_FALSE(JobQueue::IsFenceDone(again));
    blocker.release = true;
    for (JobFence& f : others)
        queue->WaitForJobGroup(f.group, f.tag, JobQueue::kWaitHelp);
    EXPECT_TRUE(JobQueue::IsFenceDone(again));
    delete queue;
}

TEST(JobQueueTest, MultipleDependenciesEdgeCases)
{
    JobQueue* queue = MakeQueue(2);
    EXPECT_TRUE(queue->ScheduleMultipleDependencies(nullptr, 0, kMemTempJobAlloc).IsEmpty());
    std::atomic<int> counter { 0 };
    JobFence fences[3];
    fences[0] = queue->ScheduleJob(&Increment, &counter, JobFence(), JobQueue::kQueuedMode);
    fences[1] = JobFence();                       // empty: no dependency
    fences[2] = queue->GetNoDependencyFence();    // counts as none
    JobFence all = queue->ScheduleMultipleDependencies(fences, 3, kMemTempJobAlloc);
    queue->WaitForJobGroup(all.group, all.tag, JobQueue::kWaitNoHelp);
    EXPECT_EQ(1, counter.load());
    EXPECT_TRUE(JobQueue::IsFenceDone(queue->GetNoDependencyFence()));
    delete queue;
}

TEST(JobQueueTest, ManualFenceReleasesDependentsOnce)
{
    JobQueue* queue = MakeQueue(2);
    JobFence manual = queue->CreateManualJobFence();
    std::atomic<int> counter { 0 };
    JobFence dependent = queue->ScheduleJob(&Increment, &counter, manual, JobQueue::kImmediateMode);
    ThreadSleep(0.005);
    EXPECT_EQ(0, counter.load());
    EXPECT_FALSE(JobQueue::IsFenceDone(manual));
    EXPECT_TRUE(queue->CompleteManualJobFenceGroup(manual));
    queue->WaitForJobGroup(dependent.group, dependent.tag, JobQueue::kWaitHelp);
    EXPECT_EQ(1, counter.load());
    EXPECT_TRUE(JobQueue::IsFenceDone(manual));
    EXPECT_FALSE(queue->CompleteManualJobFenceGroup(manual));  // already completed: logged, refused

    Blocker blocker;
    JobFence normal = queue->ScheduleJob(&BlockUntilReleased, &blocker, JobFence(), JobQueue::kQueuedMode);
    EXPECT_FALSE(queue->CompleteManualJobFenceGroup(normal));  // not manual: logged, refused
    blocker.release = true;
    queue->WaitForJobGroup(normal.group, normal.tag, JobQueue::kWaitHelp);
    delete queue;
}

TEST(JobQueueTest, ShutdownDrainsOnlyInQuitWhenDrained)
{
    for (int quitState : { int(JobQueue::kQuitWhenDrained), int(JobQueue::kQuitImmediately) })
    {
        JobQueue* queue = MakeQueue(1);
        Blocker blocker;
        queue->ScheduleJob(&BlockUntilReleased, &blocker, JobFence(), JobQueue::kImmediateMode);
        while (!blocker.started.load())
            ThreadSleep(0.0001);
        std::atomic<int> counter { 0 };
        for (int i = 0; i < 10; ++i)
            queue->ScheduleJob(&Increment, &counter, JobFence(), i % 2);
        std::thread stopper([&] { queue->Shutdown(quitState); });
        while (queue->GetQuitState() == 0)
            ThreadSleep(0.0001);
        blocker.release = true;
        stopper.join();
        EXPECT_EQ(quitState == JobQueue::kQuitWhenDrained ? 10 : 0, counter.load()) << quitState;
        delete queue;
    }
}

struct RangeCase
{
    int workers;
    uint64_t total;
    uint64_t minPerJob;
    int expectedCount;
    std::vector<JobRange> expectedRanges;
};

TEST(JobRangesTest, CountsAndRanges)
{
    EXPECT_EQ(8, ComputeJobCountForWorkers(3, 1000, 100));
    EXPECT_EQ(1, ComputeJobCountForWorkers(0, 1000, 100));
    EXPECT_EQ(16, ComputeJobCountForWorkers(64, 100000, 1));
    EXPECT_EQ(0, ComputeJobCountForWorkers(3, 0, 4));
    EXPECT_EQ(8, ComputeJobCountForWorkers(3, 1000, 0));  // a minimum of 0 does not divide by zero

    const RangeCase cases[] = {
        { 3, 10, 4, 3, { { 0, 4, 3 }, { 4, 4, 3 }, { 8, 2, 3 } } },
        { 0, 10, 4, 1, { { 0, 10, 1 } } },
        { 3, 0, 4, 0, {} },
        { 0, 0, 4, 0, {} },
        { 3, 0, 0, 0, {} },
        { 1, 5, 0, 4, { { 0, 2, 3 }, { 2, 2, 3 }, { 4, 1, 3 } } },
    };
    for (const RangeCase& c : cases)
    {
        JobRange ranges[kMaxJobRanges];
        const int n = ComputeJobRangesForWorkers(c.workers, ranges, c.total, c.minPerJob);
        const int expectedN = int(c.expectedRanges.size());
        EXPECT_EQ(expectedN, n) << c.workers << " " << c.total << " " << c.minPerJob;
        for (int i = 0; i < n && i < expectedN; ++i)
        {
            EXPECT_EQ(c.expectedRanges[i].startIndex, ranges[i].startIndex);
            EXPECT_EQ(c.expectedRanges[i].count, ranges[i].count);
            EXPECT_EQ(c.expectedRanges[i].numRanges, ranges[i].numRanges);
        }
    }
}

TEST(JobRangesTest, EndAndSteal)
{
    JobRange ranges[3] = { { 0, 4, 3 }, { 4, 4, 3 }, { 8, 2, 3 } };
    EXPECT_EQ(10u, JobRangeEnd(ranges, 3));
    EXPECT_EQ(9, JobRangeSteal(ranges, 3, 0));
    EXPECT_EQ(8, JobRangeSteal(ranges, 3, 0));
    EXPECT_EQ(8u, JobRangeEnd(ranges, 3));
    EXPECT_EQ(7, JobRangeSteal(ranges, 3, 0));
    EXPECT_EQ(-1, JobRangeSteal(ranges, 3, 2));
    JobRange empty[2] = { { 0, 0, 2 }, { 0, 0, 2 } };
    EXPECT_EQ(0u, JobRangeEnd(empty, 2));
    EXPECT_EQ(-1, JobRangeSteal(empty, 2, 0));
}

#include "Runtime/Jobs/JobBucketFiller.h"

TEST(JobBucketFillerTest, CutsItemsAcrossBuckets)
{
    // 10 elements in 3 buckets of capacity 4: items of 3, 6 and 1 elements.
    JobBucketFiller filler(10, 3);
    EXPECT_EQ(4u, filler.GetCapacity());
    uint32_t count = 0;
    EXPECT_EQ(0u, filler.AddWorkItem(7, 3, count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(1u, filler.AddWorkItem(8, 6, count));
    EXPECT_EQ(3u, count);  // 1 fills bucket 0, 4 fill bucket 1, 1 opens bucket 2
    EXPECT_EQ(4u, filler.AddWorkItem(9, 1, count));
    EXPECT_EQ(1u, count);
    const auto& r = filler.GetRanges();
    ASSERT_EQ(5u, r.size());
    EXPECT_EQ(0u, r[1].start);
    EXPECT_EQ(1u, r[1].count);
    EXPECT_EQ(1u, r[2].start);
    EXPECT_EQ(4u, r[2].count);
    EXPECT_EQ(5u, r[3].start);
    EXPECT_EQ(1u, r[3].count);
    EXPECT_EQ((std::vector<uint32_t> { 7, 8, 8, 8, 9 }), filler.GetOwners());
    EXPECT_EQ((std::vector<uint32_t> { 2, 1, 2 }), filler.GetPiecesPerBucket());
}

// Jobs the main thread takes back from its own deque, with no fence while
// every worker is parked, race with workers waking for them and stealing:
// every job still runs exactly once and every fence completes.
TEST(JobQueueTest, OwnDequeTakenBackWhileWorkersWake)
{
    enum { kJobs = 300, kRounds = 20 };
    for (int workers : { 1, 3 })
    {
        JobQueue* queue = MakeQueue(workers);
        std::vector<std::atomic<int>> runs(kJobs);
        std::vector<JobFence> fences(kJobs);
        for (int round = 0; round < kRounds; ++round)
        {
            ThreadSleep(round % 2 == 0 ? 0.002 : 0.0); // let idle workers park, or not
            for (int i = 0; i < kJobs; ++i)
                fences[i] = queue->ScheduleJob(&Increment, &runs[i], JobFence(), JobQueue::kImmediateMode);
            for (int i = kJobs - 1; i >= 0; --i)
                queue->WaitForJobGroup(fences[i].group, fences[i].tag, JobQueue::kWaitHelp);
            for (int i = 0; i < kJobs; ++i)
                ASSERT_EQ(round + 1, runs[i].load()) << "workers " << workers << ", round " << round << ", job " << i;
        }
        delete queue;
    }
}

// Jobs scheduled to run side by side go on the job stack, not on the
// scheduling worker's own deque: the worker then takes them in the order they
// were scheduled (the stack's first first), where from its deque it would take
// the newest first. Without the flag the same jobs come newest first.
struct OrderRecorder
{
    JobQueue* queue = nullptr;
    int flags = 0;
    std::atomic<int> next { 0 };
    int order[4] = {};
};

void RecordOrder(void* userData, unsigned index)
{
    OrderRecorder* r = static_cast<OrderRecorder*>(userData);
    r->order[r->next.fetch_add(1)] = int(index);
}

void ScheduleAndRunOnThisWorker(void* userData)
{
    OrderRecorder* r = static_cast<OrderRecorder*>(userData);
    r->queue->ScheduleJobForEach(&RecordOrder, r, 4, nullptr, JobFence(), r->flags);
    while (r->queue->ExecuteOneJob())
    {
    }
}

TEST(JobQueueTest, SpreadJobsGoOnTheJobStackNotTheWorkersDeque)
{
    JobQueue* queue = MakeQueue(1);
    const struct
    {
        int flags;
        int order[4];
    } cases[] = {
        {JobQueue::kImmediateMode | JobQueue::kSpreadFlag, {0, 1, 2, 3}},
        {JobQueue::kImmediateMode, {3, 2, 1, 0}},
    };
    for (const auto& c : cases)
    {
        OrderRecorder r;
        r.queue = queue;
        r.flags = c.flags;
        JobFence fence = queue->ScheduleJob(&ScheduleAndRunOnThisWorker, &r, JobFence(), JobQueue::kImmediateMode);
        // Not helping: only the one worker runs the jobs.
        while (!JobQueue::IsFenceDone(fence))
            ThreadSleep(0.0001);
        ASSERT_EQ(4, r.next.load()) << "flags " << c.flags;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.order[i], r.order[i]) << "flags " << c.flags << ", job " << i;
    }
    delete queue;
}

// The group state: a start or attach made with a stale tag changes nothing,
// and a start of a group holding no jobs leaves it as it was.
TEST(JobGroupStateTest, StaleTagsChangeNothing)
{
    std::vector<AtomicNode> nodes(3);
    for (AtomicNode& n : nodes)
        n = AtomicNode {};
    JobGroupState state;
    AtomicNode* taken = nullptr;
    state.StorePrivate(nullptr, 4);
    EXPECT_FALSE(state.Start(4, taken));  // no jobs
    EXPECT_EQ(4u, state.LoadTag());

    state.StorePrivate(&nodes[0], 4);
    EXPECT_FALSE(state.Start(2, taken));
    EXPECT_FALSE(state.Finish(4 - 1, taken));
    EXPECT_FALSE(state.AddIfTag(&nodes[1], &nodes[1], 5));
    ASSERT_TRUE(state.Start(4, taken));
    EXPECT_EQ(&nodes[0], taken);
    EXPECT_EQ(5u, state.LoadTag());
    EXPECT_FALSE(state.Start(4, taken));

    EXPECT_TRUE(state.AddIfTag(&nodes[1], &nodes[1], 5));
    EXPECT_TRUE(state.AddIfTag(&nodes[2], &nodes[2], 5));
    ASSERT_TRUE(state.Finish(5, taken));
    EXPECT_EQ(&nodes[2], taken);
    EXPECT_EQ(&nodes[1], taken->Next());
    EXPECT_EQ(6u, state.LoadTag());
    EXPECT_FALSE(state.Finish(5, taken));
    EXPECT_FALSE(state.AddIfTag(&nodes[0], &nodes[0], 5));
}

// Threads attach while one thread finishes: every attach that succeeded is in
// the finished list, and none succeeds after it.
TEST(JobGroupStateTest, AttachesRaceWithFinish)
{
    const int kThreads = 3, kPerThread = 2000;
    for (int round = 0; round < 20; ++round)
    {
        JobGroupState state;
        state.StorePrivate(nullptr, 1);
        std::vector<AtomicNode> nodes(kThreads * kPerThread);
        std::atomic<int> attached { 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i)
                {
                    AtomicNode* n = &nodes[t * kPerThread + i];
                    if (!state.AddIfTag(n, n, 1))
                        break;
                    attached.fetch_add(1);
                }
            });
        std::this_thread::yield();
        AtomicNode* finished = nullptr;
        ASSERT_TRUE(state.Finish(1, finished));
        for (auto& t : threads)
            t.join();
        int count = 0;
        for (AtomicNode* n = finished; n != nullptr; n = n->Next())
            ++count;
        EXPECT_EQ(attached.load(), count);
    }
}

// An attach refused because the group finished meanwhile is where a scheduler
// decides to run its job at once (the dependency is done): it must see what the
// jobs wrote before the finish, as a thread reading the complete tag does.
TEST(JobGroupStateTest, AnAttachRefusedByTheFinishSeesTheWorkBeforeIt)
{
    for (int round = 1; round <= 20; ++round)
    {
        JobGroupState state;
        state.StorePrivate(nullptr, 1);
        std::vector<AtomicNode> nodes(4096);
        int work = 0;
        int seen = -1;
        std::thread attacher([&] {
            for (size_t i = 0;; i = (i + 1) % nodes.size())
            {
                nodes[i].SetNext(nullptr);
                if (!state.AddIfTag(&nodes[i], &nodes[i], 1))
                    break;
                if (i + 1 == nodes.size())
                    std::this_thread::yield();
            }
            seen = work;
        });
        std::this_thread::yield();
        work = round;
        AtomicNode* finished = nullptr;
        ASSERT_TRUE(state.Finish(1, finished));
        attacher.join();
        EXPECT_EQ(round, seen);
    }
}

namespace
{
// Several for-each groups write per-range counts; one job behind all of them
// (through a collecting group) adds them up, as scene culling's gathering does.
struct CountedLists
{
    static const int kLists = 3, kRanges = 4;
    int counts[kLists][kRanges] = {};
    int sum = -1;
};

struct CountedList
{
    CountedLists* owner;
    int list;
};

void CountRange(void* userData, unsigned range)
{
    CountedList* l = static_cast<CountedList*>(userData);
    l->owner->counts[l->list][range] = l->list * 10 + int(range) + 1;
}

void AddCounts(void* userData)
{
    CountedLists* c = static_cast<CountedLists*>(userData);
    int sum = 0;
    for (auto& list : c->counts)
        for (int count : list)
            sum += count;
    c->sum = sum;
}
}

// The groups often finish while the collecting group is being attached to them:
// the job behind it still reads every count.
TEST(JobQueueTest, AJobBehindCollectedGroupsReadsTheirWrites)
{
    JobQueue* queue = MakeQueue(3);
    int expected = 0;
    for (int l = 0; l < CountedLists::kLists; ++l)
        for (int r = 0; r < CountedLists::kRanges; ++r)
            expected += l * 10 + r + 1;
    for (int round = 0; round < 5000; ++round)
    {
        CountedLists* lists = new CountedLists;
        CountedList parts[CountedLists::kLists];
        JobFence fences[CountedLists::kLists];
        for (int l = 0; l < CountedLists::kLists; ++l)
        {
            parts[l] = CountedList { lists, l };
            fences[l] = queue->ScheduleJobForEach(&CountRange, &parts[l], CountedLists::kRanges, nullptr, JobFence(),
                JobQueue::kImmediateMode);
        }
        const JobFence all = queue->ScheduleMultipleDependencies(fences, CountedLists::kLists, kMemTempJobAlloc);
        const JobFence sum = queue->ScheduleJob(&AddCounts, lists, all, JobQueue::kImmediateMode);
        queue->WaitForJobGroup(sum.group, sum.tag, JobQueue::kWaitHelp);
        ASSERT_EQ(expected, lists->sum) << "round " << round;
        delete lists;
    }
    delete queue;
}
