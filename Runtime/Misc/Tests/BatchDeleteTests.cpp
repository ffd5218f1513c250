/*
 * Deletes instance-registered probe objects in batches and checks three things: when their IDs
 * stop resolving, when their destructors run, and on which thread. Each probe reports its end
 * through file-level atomics, which the fixture resets before a test and the tests read back. An
 * ID must be dead as soon as its batch has ended, while the destructor count may only be read
 * after a wait or a stop, or at once when no worker is running. TearDown stops the worker, so no
 * thread outlives its test.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/BatchDelete.h"
#include "Runtime/Threads/Thread.h"

using namespace gameobject_test;

namespace
{
std::atomic<int> s_Destroyed{0};
std::atomic<bool> s_DestroyedOnCaller{false};
ThreadId s_Caller;

class Probe : public TableComponent
{
public:
    explicit Probe(const TypeRecord* record) : TableComponent(kMemBaseObject, record) {}
    ~Probe() override
    {
        // May run on the worker, hence the atomics. The flag is only ever raised here, so one
        // probe destroyed on the test's thread is enough to set it.
        if (IsCurrentThread(s_Caller))
            s_DestroyedOnCaller = true;
        s_Destroyed.fetch_add(1);
    }
};

class BatchDeleteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureEngine();
        s_Destroyed = 0;
        s_DestroyedOnCaller = false;
        s_Caller = GetCurrentThreadID();
    }
    void TearDown() override { StopBatchDeleteThread(); }

    std::vector<int32_t> DeleteInBatches(int batches, int perBatch)
    {
        std::vector<int32_t> ids;
        for (int b = 0; b < batches; ++b)
        {
            BatchDelete* batch = BeginDeletionBatch(perBatch);
            for (int i = 0; i < perBatch; ++i)
            {
                Probe* p = SEDGE_NEW(Probe, kMemBaseObject)(FindTypeRecordByClassID(kClassMeshFilter));
                Object::AssignNewInstanceID(p);
                // The ID is taken before the probe joins the batch, because the pointer must not
                // be used once the batch has ended.
                ids.push_back(p->GetInstanceID());
                AddToDeletionBatch(batch, p);
            }
            EndDeletionBatch(batch);
        }
        return ids;
    }
};

TEST_F(BatchDeleteTest, WorkerDestroysOffTheCallingThreadAfterUnregistering)
{
    StartBatchDeleteThread();
    ASSERT_TRUE(IsBatchDeleteThreadRunning());
    const std::vector<int32_t> ids = DeleteInBatches(8, 32);
    // Unregistered at once, whether or not the worker has run yet.
    for (int32_t id : ids)
        EXPECT_EQ(Object::IDToPointer(id), nullptr);
    WaitForBatchDeletes();
    EXPECT_EQ(s_Destroyed.load(), 8 * 32);
    EXPECT_FALSE(s_DestroyedOnCaller.load());
}

TEST_F(BatchDeleteTest, StopDestroysWhatIsQueuedAndLaterBatchesAreSynchronous)
{
    StartBatchDeleteThread();
    DeleteInBatches(4, 16);
    StopBatchDeleteThread();
    EXPECT_FALSE(IsBatchDeleteThreadRunning());
    EXPECT_EQ(s_Destroyed.load(), 4 * 16);

    DeleteInBatches(1, 3);
    EXPECT_EQ(s_Destroyed.load(), 4 * 16 + 3);
    // Checked only after the three synchronous deletions, so the test leaves open which thread
    // destroyed the 64 queued probes.
    EXPECT_TRUE(s_DestroyedOnCaller.load());
    WaitForBatchDeletes(); // without a worker: returns at once
}

// Batches ended under holds are unregistered at once and destroyed only when
// the outermost hold ends, by the worker or, without one, on the caller.
TEST_F(BatchDeleteTest, HeldDeletionsWaitForTheOutermostHold)
{
    for (const bool worker : {false, true})
    {
        SCOPED_TRACE(worker ? "worker" : "no worker");
        // SetUp runs once for both rounds, so the count is reset here.
        s_Destroyed = 0;
        if (worker)
            StartBatchDeleteThread();
        std::vector<int32_t> ids;
        {
            DeletionHold outer;
            {
                DeletionHold inner;
                ids = DeleteInBatches(3, 4);
                EXPECT_TRUE(AreDeletionsHeld());
            }
            for (int32_t id : ids)
                EXPECT_EQ(Object::IDToPointer(id), nullptr);
            // Must return although twelve probes are still held. A wait that included held batches
            // would never end inside the hold.
            WaitForBatchDeletes();
            EXPECT_EQ(s_Destroyed.load(), 0);
        }
        EXPECT_FALSE(AreDeletionsHeld());
        WaitForBatchDeletes();
        EXPECT_EQ(s_Destroyed.load(), 3 * 4);
        StopBatchDeleteThread();
    }
}
}
