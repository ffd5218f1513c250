// Output jobs: added and removed through queued commands, disposed on the main
// thread with their leaks reported and freed; a flush disposes everything.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "Modules/DSPGraph/Public/AudioOutputHookManager.h"
#include "Modules/Audio/Tests/AudioTestLog.h"
#include "Runtime/Logging/LogAssert.h"

using audiotest::CountLogged;

namespace
{
// A job's data: how many blocks it allocates at initialise and frees at dispose.
struct Job
{
    int allocate = 0;
    int free = 0;
    void* blocks[4] = {};
    void* description = nullptr;
    std::atomic<int>* disposed = nullptr;
};

const AudioOutputJobInfo kJob {
    [](void* data, void* description) {
        Job& job = *static_cast<Job*>(data);
        job.description = description;
        for (int i = 0; i < job.allocate; ++i)
            job.blocks[i] = AllocateJobMemory(16);
    },
    [](void* data) {
        Job& job = *static_cast<Job*>(data);
        for (int i = 0; i < job.free; ++i)
            FreeJobMemory(job.blocks[i]);
        ++*job.disposed;
    },
};

class OutputHookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        audiotest::ClearLog();
        SetConsoleHook(audiotest::CaptureConsole);
    }
    void TearDown() override { SetConsoleHook(nullptr); }
    DSPHandle Add(int allocate = 0, int free = 0)
    {
        Job* job = static_cast<Job*>(std::calloc(1, sizeof(Job)));
        job->allocate = allocate;
        job->free = free;
        job->disposed = &disposed;
        DSPHandle handle = manager.NewJobHandle();
        manager.AddJob(handle, job, &kJob);
        manager.ExecuteCommands();
        return handle;
    }
    AudioOutputHookManager manager;
    // Read by the test's output thread while the main thread disposes.
    std::atomic<int> disposed { 0 };
};

TEST_F(OutputHookTest, RemovedJobsAreDisposedAndTheirLeaksFreed)
{
    manager.Flush();
    EXPECT_TRUE(audiotest::LogLines().empty());
    const struct { int allocate, free; const char* warning; } cases[] = {{2, 2, nullptr}, {3, 1, "2 leaked output job allocations"}};
    for (const auto& c : cases)
    {
        audiotest::ClearLog();
        DSPHandle job = Add(c.allocate, c.free);
        EXPECT_EQ(nullptr, GetCurrentJobAllocationList());
        manager.RemoveJob(job);
        manager.ExecuteCommands();
        EXPECT_FALSE(job.IsValid());
        manager.DisposeReturnedJobs();
        EXPECT_EQ(c.warning ? 1 : 0, CountLogged("leaked output job allocations")) << c.allocate;
        if (c.warning)
        {
            EXPECT_EQ(1, CountLogged(c.warning));
        }
    }
    EXPECT_EQ(2, disposed.load());
}

TEST_F(OutputHookTest, SlotsGrowByFourAndTheLastFreeOneIsTaken)
{
    DSPHandle jobs[4];
    for (DSPHandle& job : jobs)
        job = Add();
    EXPECT_EQ(4u, manager.GetSlotCount());
    // Jobs fill the last free slot first: 0, then 3, 2, 1. With slots 0 and 3
    // free, 3 is taken, then 0; with none free
    // the array grows and the first new slot is taken.
    EXPECT_EQ(3, manager.SlotOf(jobs[1]));
    manager.RemoveJob(jobs[1]);
    manager.RemoveJob(jobs[0]);
    manager.ExecuteCommands();
    EXPECT_EQ(3, manager.SlotOf(Add()));
    EXPECT_EQ(0, manager.SlotOf(Add()));
    EXPECT_EQ(4, manager.SlotOf(Add()));
    EXPECT_EQ(8u, manager.GetSlotCount());
    // Removing twice, or an unknown command, is an error and changes nothing.
    manager.RemoveJob(jobs[1]);
    manager.QueueCommand(7);
    manager.ExecuteCommands();
    EXPECT_EQ(1, CountLogged("Invalid handle passed to AudioOutputHookManager::RemoveJobInternal"));
    EXPECT_EQ(1, CountLogged("RemoveJobInternal"));
    EXPECT_EQ(1, CountLogged("Unknown job command 7"));
    manager.Flush();
    EXPECT_EQ(7, disposed.load());
}

TEST_F(OutputHookTest, AFlushDisposesEveryJobAndOldHandlesCannotRemoveNewerJobs)
{
    DSPHandle old = Add();
    manager.Flush();
    EXPECT_EQ(1, disposed.load());
    // Its slot takes a new job; the flushed job's handle must not reach it.
    DSPHandle newer[4];
    for (DSPHandle& job : newer)
        job = Add();
    EXPECT_EQ(0, manager.SlotOf(newer[3]));
    manager.RemoveJob(old);
    manager.ExecuteCommands();
    EXPECT_EQ(1, CountLogged("RemoveJobInternal"));
    for (const DSPHandle& job : newer)
        EXPECT_TRUE(job.IsBound());
    // Waiting for the output side instead of running the commands itself.
    manager.SetExecuteImmediately(false);
    std::thread output([&] {
        for (int i = 0; i < 2000 && disposed < 5; ++i)
        {
            manager.ExecuteCommands();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    manager.Flush();
    output.join();
    EXPECT_EQ(5, disposed.load());
    manager.SetExecuteImmediately(true);
}
}
