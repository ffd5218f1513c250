// The pieces our own 2D world step is made of: a phase's ranged task and an
// island solver's chain links cut their items into job ranges that cover every
// item exactly once, for any worker count, and a link runs only after the one it
// depends on; the solvers' stack allocator hands out blocks past its buffer and
// grows to fit the next solve.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Modules/Physics2D/Public/WorldStep2D.h"
#include "Runtime/Jobs/BatchedJobs.h"
#include "Runtime/Jobs/JobQueue.h"

namespace
{
// Counts each item's visits and the range that visited it.
struct Visits
{
    // An atomic can't be copied or moved, so the vector is built at its final size with zero
    // counts. The ranges start at -1, which matches no range number, so an item nobody visited
    // shows up in ExpectCover.
    explicit Visits(int64_t count) : times(size_t(count)), range(size_t(count), -1) {}
    std::vector<std::atomic<int>> times;
    std::vector<int> range;
    // Runs on several threads at once, one call for each range. The counts are atomic so that an
    // item covered twice reads 2 and loses no increment; the range entry is a plain int, which
    // relies on ranges that don't overlap.
    void Visit(const JobRange& r, unsigned index)
    {
        for (uint64_t i = r.startIndex; i < r.startIndex + r.count; ++i)
        {
            times[size_t(i)].fetch_add(1, std::memory_order_relaxed);
            range[size_t(i)] = int(index);
        }
    }
};

// Takes its item count from the visits it fills, held by reference: they must outlive the task and
// its jobs.
class CountingTask final : public b2RangedTask
{
public:
    CountingTask(Visits& visits, int workers, int32_t minPerJob) : b2RangedTask(nullptr, workers, minPerJob), m_Visits(visits) {}
    int64_t GetItemCount() const override { return int64_t(m_Visits.times.size()); }

protected:
    void ExecuteRange(const JobRange& range, unsigned index) override { m_Visits.Visit(range, index); }

private:
    Visits& m_Visits;
};

// A link that also tells whether every item of the link before it was done when it ran.
class CountingLink final : public b2BatchRangedTask
{
public:
    // Unlike the ranged task, a link gets its worker count and minimum later, through Bind, which
    // comes before Schedule.
    CountingLink(Visits& visits, const Visits* before) : m_Visits(visits), m_Before(before) {}
    int64_t GetItemCount() const override { return int64_t(m_Visits.times.size()); }
    std::atomic<int> early{0};

protected:
    void ExecuteRange(const JobRange& range, unsigned index) override
    {
        // The whole link before is looked at ahead of this range's own visits. Each range repeats
        // the scan, so one unfinished item seen by three ranges adds 3: only zero has a meaning.
        // The loads are relaxed because the order must come from the fence between the links.
        if (m_Before != nullptr)
            for (const std::atomic<int>& t : m_Before->times)
                if (t.load(std::memory_order_relaxed) != 1)
                    early.fetch_add(1, std::memory_order_relaxed);
        m_Visits.Visit(range, index);
    }

private:
    Visits& m_Visits;
    const Visits* m_Before;
};

// The ranges cover [0, count) in order, each item once and by the range holding it, within the job limits.
template <typename Task>
void ExpectCover(const Task& task, const Visits& visits, int workers, const char* what)
{
    const int64_t count = int64_t(visits.times.size());
    SCOPED_TRACE(testing::Message() << what << ": " << count << " items, " << workers << " workers");
    if (count == 0)
    {
        EXPECT_EQ(task.GetJobCount(), 0);
        return;
    }
    ASSERT_GE(task.GetJobCount(), 1);
    EXPECT_LE(task.GetJobCount(), int(kMaxJobRanges));
    // No worker means a single job. Otherwise the limit follows the workers: 3 allow 8 jobs, 8
    // allow 18, 15 allow 32.
    if (workers == 0)
        EXPECT_EQ(task.GetJobCount(), 1);
    else
        EXPECT_LE(task.GetJobCount(), 2 * workers + 2);
    // The item the next range must start on. Comparing each start with it rules out both gaps and
    // overlaps, and the last value must be the item count.
    uint64_t next = 0;
    for (int r = 0; r < task.GetJobCount(); ++r)
    {
        const JobRange& range = task.GetJobRange(r);
        EXPECT_EQ(range.startIndex, next) << "range " << r;
        EXPECT_GT(range.count, 0u) << "range " << r;
        // The second bound keeps a range that runs past the end from indexing outside the visits;
        // the check of the last end still reports it.
        for (uint64_t i = range.startIndex; i < range.startIndex + range.count && i < uint64_t(count); ++i)
            EXPECT_EQ(visits.range[size_t(i)], r) << "item " << i;
        next = range.startIndex + range.count;
    }
    EXPECT_EQ(next, uint64_t(count));
    // The range entries keep just the last visitor, so a second visit by the same range shows only
    // in these counts.
    for (int64_t i = 0; i < count; ++i)
        EXPECT_EQ(visits.times[size_t(i)].load(), 1) << "item " << i;
}

class StepTasks2DTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Noted before the queue is made, since afterwards there is one either way. TearDown
        // destroys the queue only if this test made it.
        m_OwnQueue = GetJobQueue() == nullptr;
        if (m_OwnQueue)
            CreateJobQueue("StepTasks2DTest", "StepTasks2DWorker", 8);
    }
    void TearDown() override
    {
        if (m_OwnQueue)
            DestroyJobQueue();
    }
    bool m_OwnQueue = false;
};

struct RangeCase
{
    int64_t items;
    int workers;
    int32_t minPerJob;
};
// Item counts sit on both sides of the minimum (49, 50 and 51 against 50); others have no item, no
// worker, far more items than jobs, or a minimum of 0.
const RangeCase kRangeCases[] = {
    {0, 8, 50}, {1, 0, 50}, {1, 8, 50}, {49, 8, 50}, {50, 8, 50}, {51, 8, 50}, {101, 8, 50}, {199, 2, 1},
    {1000, 0, 200}, {1000, 1, 1}, {1000, 3, 7}, {1000, 8, 50}, {4099, 15, 1}, {100000, 8, 30}, {17, 8, 0},
};

TEST_F(StepTasks2DTest, RangedTasksCoverEveryItemOnceForAnyWorkerCount)
{
    for (const RangeCase& c : kRangeCases)
        for (const bool wait : {true, false})
        {
            Visits visits(c.items);
            CountingTask task(visits, c.workers, c.minPerJob);
            // Without waiting, Complete must come before ExpectCover, which reads the plain range
            // entries and needs the jobs finished.
            task.Execute(wait);
            if (!wait)
                task.Complete();
            ExpectCover(task, visits, c.workers, wait ? "ranged task, waiting" : "ranged task, completed later");
        }
}

TEST_F(StepTasks2DTest, ChainLinksCoverEveryItemOnceAndRunAfterTheLinkBefore)
{
    for (const RangeCase& c : kRangeCases)
        for (const bool batched : {true, false})
        {
            // Three more items give the second link a cut of its own, and work to do even when the
            // first has none.
            Visits first(c.items), second(c.items + 3);
            CountingLink a(first, nullptr), b(second, &first);
            BatchedJobs jobs(0, BatchedJobs::kBatchLimitOnRequest);
            // With no batch bound a link is expected to run as one job whatever the case's worker
            // count, hence the 0 workers given to ExpectCover below.
            a.Bind(batched ? &jobs : nullptr, c.workers, c.minPerJob);
            b.Bind(batched ? &jobs : nullptr, c.workers, c.minPerJob);
            JobFence fence = a.Schedule(JobFence());
            fence = b.Schedule(fence);
            jobs.KickJobs();
            // Waiting for the second link's fence is enough: the first link is what it depends on.
            CompleteJobFence(fence);
            ExpectCover(a, first, batched ? c.workers : 0, batched ? "first link" : "first link, no batch");
            ExpectCover(b, second, batched ? c.workers : 0, batched ? "second link" : "second link, no batch");
            EXPECT_EQ(b.early.load(), 0) << c.items << " items: the second link ran before the first was done";
        }
}

TEST(StackAllocator2DTest, BlocksPastTheBufferAreTheirOwnAndTheBufferGrowsToFit)
{
    struct Case
    {
        const char* name;
        size_t reserve;
        std::vector<size_t> sizes;
    };
    // A block takes its size rounded up to 16, and at least 16: 100 takes 112, 17 takes 32, 0
    // takes 16. The second case thus needs 112 + 208 + 304 + 1008 = 1632 bytes against 256
    // reserved.
    const Case cases[] = {
        {"within the reserve", 4096, {100, 200, 300}},
        {"past the reserve", 256, {100, 200, 300, 1000}},
        {"nothing reserved", 0, {1, 16, 17, 4000}},
        {"empty blocks", 64, {0, 0, 8}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        step2d::b2StackAllocator stack;
        stack.Reserve(c.reserve);
        for (int round = 0; round < 2; ++round)
        {
            // Read before the round allocates: in the second round this is the size the first
            // round's frees left behind.
            const size_t capacity = stack.GetCapacity();
            std::vector<unsigned char*> blocks;
            for (size_t i = 0; i < c.sizes.size(); ++i)
            {
                auto* p = static_cast<unsigned char*>(stack.Allocate(c.sizes[i]));
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
                // Each block is filled with its own number, from 1, and read back only after all
                // are handed out, so an overlap shows as a foreign value.
                std::memset(p, int(i + 1), c.sizes[i]);
                blocks.push_back(p);
            }
            // Blocks that didn't fit the buffer count as entries too.
            EXPECT_EQ(stack.GetEntryCount(), int(c.sizes.size()));
            // Once the buffer has grown to the first round, the second one lies in it, block after block.
            for (size_t i = 1; round == 1 && i < blocks.size(); ++i)
                EXPECT_EQ(size_t(blocks[i] - blocks[i - 1]), std::max<size_t>(16, (c.sizes[i - 1] + 15) / 16 * 16)) << "block " << i;
            // No block wrote over another, and all are distinct.
            for (size_t i = 0; i < blocks.size(); ++i)
            {
                for (size_t b = 0; b < c.sizes[i]; ++b)
                    ASSERT_EQ(blocks[i][b], (unsigned char)(i + 1)) << "block " << i;
                // Holds for empty blocks as well: two of size 0 must still differ.
                for (size_t j = 0; j < i; ++j)
                    EXPECT_NE(blocks[i], blocks[j]);
            }
            // Only the top block goes back.
            if (blocks.size() > 1)
            {
                EXPECT_FALSE(stack.Free(blocks[0]));
                EXPECT_EQ(stack.GetEntryCount(), int(c.sizes.size()));
            }
            EXPECT_FALSE(stack.Free(nullptr));
            // Newest first, the one order the allocator accepts. The test before the decrement
            // ends the unsigned index at 0 without wrapping.
            for (size_t i = blocks.size(); i-- > 0;)
                EXPECT_TRUE(stack.Free(blocks[i])) << "block " << i;
            EXPECT_EQ(stack.GetAllocation(), 0u);
            EXPECT_EQ(stack.GetEntryCount(), 0);
            EXPECT_FALSE(stack.Free(blocks.empty() ? nullptr : blocks[0]));
            if (round == 1)
            {
                EXPECT_EQ(stack.GetCapacity(), capacity) << "the second round fits the buffer the first one left";
            }
        }
    }
}
} // namespace
