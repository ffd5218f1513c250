/*
 * Tests threads, locks, semaphores, thread-local values and sleeping, along with what the rest of
 * the runtime needs from them at shutdown and when signals arrive. Most tests bring helper threads
 * into a known blocked state, check it from the test thread, then release and join them before
 * reading plain results. Where a lock shows its state, the test polls that state before going on;
 * elsewhere a short sleep gives the other thread time to act. The shutdown test runs in a child
 * process, because it tears down the memory manager that the other tests use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <functional>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Threads/CappedSemaphore.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/ReadWriteSpinLock.h"
#include "Runtime/Threads/ReaderWriterLock.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Threads/ThreadLocalValue.h"
#include "Runtime/Testing/TestRuntime.h"

namespace
{
// Hands its argument back, so a test can recognise its own pointer in GetExitValue.
void* ReturnUserData(void* userData) { return userData; }

// The argument is the Thread that runs this function, and the loop ends only once that object's
// quit flag is set.
void* SpinUntilQuit(void* userData)
{
    Thread* self = static_cast<Thread*>(userData);
    while (!self->IsQuitSignaled())
        ThreadSleep(0.0005);
    return nullptr;
}

// Gives up after 20000 polls, about two seconds of requested sleep, and reports nothing, so the
// caller has to check the condition itself afterwards.
void WaitUntil(const std::function<bool()>& condition)
{
    for (int i = 0; i < 20000 && !condition(); ++i)
        ThreadSleep(0.0001);
}
}

TEST(ThreadTest, RunsEntryAndReportsResultOnJoin)
{
    Thread thread;
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(2, thread.GetPriority());
    EXPECT_EQ(size_t(65536), thread.GetTempAllocatorSize());
    thread.SetName("Test.Worker 0");
    int token = 0;
    ASSERT_TRUE(thread.Run(&ReturnUserData, &token));
    // False joins without asking the thread to quit, which is enough here because the entry
    // returns by itself.
    EXPECT_EQ(0, thread.WaitForExit(false));
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(&token, thread.GetExitValue());
    // A thread object may run again after joining.
    ASSERT_TRUE(thread.Run(&ReturnUserData, nullptr));
    EXPECT_EQ(0, thread.WaitForExit(true));
}

TEST(ThreadTest, WaitForExitSignalsQuitOnlyWhenRunning)
{
    Thread thread;
    ASSERT_TRUE(thread.Run(&SpinUntilQuit, &thread));
    EXPECT_TRUE(thread.IsRunning());
    // The entry never returns unasked, so WaitForExit(true) has to set the quit flag before it
    // joins or it would wait forever.
    EXPECT_EQ(0, thread.WaitForExit(true));
    EXPECT_TRUE(thread.IsQuitSignaled());

    Thread idle;
    EXPECT_EQ(0, idle.WaitForExit(true));  // never ran: nothing to join
    // Without a running thread the request leaves the flag alone, so it cannot be mistaken for one
    // made to a thread that did run.
    EXPECT_FALSE(idle.IsQuitSignaled());
    EXPECT_FALSE(idle.IsRunning());
}

TEST(ThreadTest, FailedStartIsReportedAndLeavesObjectHarmless)
{
    Thread thread;
    // A stack far beyond the address space cannot be created.
    EXPECT_FALSE(thread.Run(&ReturnUserData, nullptr, size_t(1) << 62));
    EXPECT_FALSE(thread.IsRunning());
    // After a failed start there is no thread to join; the call must still return 0 and not touch
    // an invalid handle.
    EXPECT_EQ(0, thread.WaitForExit(true));
}

TEST(ThreadTest, PriorityTableAndLevels)
{
    // Levels 2 and 3 share the value 25, which is also the answer for a level outside 0 to 5.
    const int expected[] = { 15, 20, 25, 25, 35, 45 };
    for (int level = 0; level < 6; ++level)
        EXPECT_EQ(expected[level], GetThreadPriorityForLevel(level));
    EXPECT_EQ(25, GetThreadPriorityForLevel(-1));
    EXPECT_EQ(25, GetThreadPriorityForLevel(6));
    EXPECT_EQ(4, GetThreadLevelForPriority(35));
    // The reverse lookup needs an exact entry: 30 lies between levels 3 and 4 and gives -1, not
    // the nearest level.
    EXPECT_EQ(-1, GetThreadLevelForPriority(30));

    // A lower level lowers the running thread's priority (nice value rises).
    Thread thread;
    // The thread has to stay alive while its priority is read, because the kernel is asked by
    // thread id.
    ASSERT_TRUE(thread.Run(&SpinUntilQuit, &thread));
    thread.SetPriority(0);
    EXPECT_EQ(0, thread.GetPriority());
    // On Linux the nice value belongs to the single thread, so passing a kernel thread id to
    // PRIO_PROCESS reads just this one.
    EXPECT_EQ(10, getpriority(PRIO_PROCESS, id_t(thread.GetPlatformThread().GetKernelTid())));
    thread.WaitForExit(true);
}

TEST(ThreadTest, MainThreadAndCurrentThread)
{
    EXPECT_TRUE(IsMainThread());
    EXPECT_TRUE(IsCurrentThread(GetCurrentThreadID()));
    // Both start as the opposite of what is expected, so the checks fail if the thread never
    // writes them. The join makes the plain bools safe to read.
    bool otherIsMain = true, otherIsCurrent = false;
    ThreadId mine = GetCurrentThreadID();
    std::thread t([&] { otherIsMain = IsMainThread(); otherIsCurrent = IsCurrentThread(mine); });
    t.join();
    EXPECT_FALSE(otherIsMain);
    EXPECT_FALSE(otherIsCurrent);
}

TEST(MutexTest, IsRecursiveAndExcludesOtherThreads)
{
    Mutex mutex;
    mutex.Lock();
    // The same thread may take the mutex again, but each acquisition needs its own Unlock, hence
    // the two below.
    EXPECT_TRUE(mutex.TryLock());
    bool otherGot = true;
    // Has to run on another thread: on this one TryLock would succeed through recursion.
    std::thread t([&] { otherGot = mutex.TryLock(); if (otherGot) mutex.Unlock(); });
    t.join();
    EXPECT_FALSE(otherGot);
    mutex.Unlock();
    mutex.Unlock();

    // A plain int on purpose: only the mutex keeps the 4 * 10000 increments from overwriting one
    // another.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { for (int k = 0; k < 10000; ++k) { Mutex::AutoLock lock(mutex); ++counter; } });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(40000, counter);
}

TEST(SemaphoreTest, SignalWaitAndTimeout)
{
    Semaphore sem;
    EXPECT_FALSE(sem.WaitForSignal(0));
    EXPECT_FALSE(sem.WaitForSignal(5));
    // Signals are counted, not merged: two of them let two waits through and the third finds
    // nothing.
    sem.Signal();
    sem.Signal();
    EXPECT_TRUE(sem.WaitForSignal(-1));
    EXPECT_TRUE(sem.WaitForSignal(10));
    EXPECT_FALSE(sem.WaitForSignal(0));
    sem.Signal();
    // Reset discards the pending signal, so the next wait times out.
    sem.Reset();
    EXPECT_FALSE(sem.WaitForSignal(0));
}

TEST(CappedSemaphoreTest, SignalWakesWaitersAndStopsAtCap)
{
    CappedSemaphore sem(4);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] { sem.WaitForSignal(); });
    // A waiter takes the count below zero, so -3 means that three threads have begun to wait.
    WaitUntil([&] { return sem.GetCount() == -3; });
    ASSERT_EQ(-3, sem.GetCount());
    // Signal returns how much it really added, 7 of the 10 asked for.
    EXPECT_EQ(7, sem.Signal(10));  // -3 -> 4: three wake-ups, the count stops at the cap
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(4, sem.GetCount());
    EXPECT_EQ(0, sem.Signal(1));
    EXPECT_EQ(4, sem.GetCount());
    // The four units stored up to the cap let four waits pass, from 4 down to 0.
    for (int i = 0; i < 4; ++i)
        sem.WaitForSignal();  // does not block
    EXPECT_EQ(0, sem.GetCount());
}

TEST(CappedSemaphoreTest, SmallSignalOnNegativeCountWakesOnlyThatMany)
{
    CappedSemaphore sem(4);
    std::atomic<int> woken { 0 };
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] { sem.WaitForSignal(); woken.fetch_add(1); });
    WaitUntil([&] { return sem.GetCount() == -3; });
    // One unit moves the count from -3 to -2: one waiter goes on and two stay blocked.
    EXPECT_EQ(1, sem.Signal(1));
    EXPECT_EQ(-2, sem.GetCount());
    WaitUntil([&] { return woken.load() == 1; });
    // Leaves time for a second waiter to show itself, should the single signal have released more
    // than one.
    ThreadSleep(0.01);
    EXPECT_EQ(1, woken.load());
    // The remaining two units bring the count to 0 and release the last two waiters, so the joins
    // can finish.
    EXPECT_EQ(2, sem.Signal(2));
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(3, woken.load());
}

TEST(ReadWriteSpinLockTest, ReadersShareWritersExclude)
{
    ReadWriteSpinLock lock;
    lock.ReadLock();
    lock.ReadLock();  // readers never wait for each other
    // The counter goes up by one for each reader and is back at 0 once the lock is free.
    EXPECT_EQ(2, lock.GetCounter());
    std::atomic<bool> writerIn { false };
    std::thread writer([&] { lock.WriteLock(); writerIn = true; lock.WriteUnlock(); });
    ThreadSleep(0.01);
    EXPECT_FALSE(writerIn.load());
    lock.ReadUnlock();
    ThreadSleep(0.005);
    // One of the two readers still holds the lock, so the first ReadUnlock must not let the writer
    // in.
    EXPECT_FALSE(writerIn.load());
    lock.ReadUnlock();
    writer.join();
    EXPECT_TRUE(writerIn.load());
    EXPECT_EQ(0, lock.GetCounter());

    // Both values change under one write lock, so a reader that finds them different has
    // overlapped a writer.
    int64_t shared[2] = { 0, 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 5000; ++k)
            {
                // Each thread writes in every fourth round, 1250 of its 5000, and the offset i
                // keeps the threads from writing in the same rounds. Four threads make the 5000
                // checked below.
                if ((k + i) % 4 == 0)
                {
                    ReadWriteSpinLock::AutoWriteLock w(lock);
                    ++shared[0];
                    ++shared[1];
                }
                else
                {
                    ReadWriteSpinLock::AutoReadLock r(lock);
                    EXPECT_EQ(shared[0], shared[1]);
                }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(5000, shared[0]);
}

TEST(ReaderWriterLockTest, WaitingWriterBlocksLaterReaders)
{
    ReaderWriterLock lock;
    lock.ReadLock();
    lock.ReadLock();
    std::atomic<int> step { 0 };
    std::thread writer([&] { lock.WriteLock(); step = 1; ThreadSleep(0.01); step = 2; lock.WriteUnlock(); });
    // The writer must be registered in the lock before the late reader starts, or that reader
    // would simply join the two already inside.
    WaitUntil([&] { return ReaderWriterLock::Writers(lock.GetState()) == 1; });
    std::atomic<int> readerSaw { -1 };
    std::thread reader([&] { lock.ReadLock(); readerSaw = step.load(); lock.ReadUnlock(); });
    // The late reader must be queued before the locks are released, so that it really has to wait
    // behind the writer.
    WaitUntil([&] { return ReaderWriterLock::WaitingReaders(lock.GetState()) == 1; });
    EXPECT_EQ(1u, ReaderWriterLock::WaitingReaders(lock.GetState()));
    lock.ReadUnlock();
    ThreadSleep(0.005);
    EXPECT_EQ(0, step.load());  // one reader still holds it
    lock.ReadUnlock();           // the writer wakes
    writer.join();
    reader.join();
    // Inside the lock the writer sets step to 1, sleeps, then sets 2. A reader let in ahead of it
    // would have seen 0, one let in beside it 1.
    EXPECT_EQ(2, readerSaw.load());  // the late reader came in after the writer
    EXPECT_EQ(0u, lock.GetState());
}

TEST(ReaderWriterLockTest, StressKeepsInvariant)
{
    ReaderWriterLock lock;
    int64_t a = 0, b = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 3000; ++k)
            {
                // Every fifth round writes: 600 of 3000 for each thread, 2400 for the four.
                if ((k + i) % 5 == 0)
                {
                    WriteLockScope w(lock);
                    ++a;
                    ++b;
                }
                else
                {
                    ReadLockScope r(lock);
                    EXPECT_EQ(a, b);
                }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(a, b);
    EXPECT_EQ(2400, a);
    // A state of zero shows that no reader or writer is still counted in the lock.
    EXPECT_EQ(0u, lock.GetState());
}

TEST(ThreadLocalValueTest, ValuesArePerThread)
{
    static ThreadLocalValue<int*> value;
    int here = 1, there = 2;
    EXPECT_EQ(nullptr, value.GetValue());
    value = &here;
    // Starts as a non-null pointer, so reading null proves that the new thread found its own slot
    // empty rather than this thread's value.
    int* seenBefore = &there;
    int* seenAfter = nullptr;
    std::thread t([&] { seenBefore = value; value = &there; seenAfter = value; });
    t.join();
    EXPECT_EQ(nullptr, seenBefore);
    EXPECT_EQ(&there, seenAfter);
    // The other thread stored into its own slot, so the value set here is unchanged.
    EXPECT_EQ(&here, value.GetValue());
    value.ResetKey();
    EXPECT_EQ(nullptr, value.GetValue());
}

TEST(ThreadSleepTest, SleepsRoughlyAsAsked)
{
    auto start = std::chrono::steady_clock::now();
    ThreadSleep(0.02);
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Allows a millisecond less than asked. There is no upper limit, because a busy machine may
    // wake the thread much later.
    EXPECT_GE(elapsed, 0.019);
    ThreadSleep(0.0000004);  // below a microsecond: only yields
    ThreadSleep(0);
}

namespace
{
std::atomic<bool> s_ManagerAliveAtThreadEnd{false};

// Uses temporary memory until asked to quit, then notes whether the allocators
// were still there at its very end.
void* AllocateUntilQuit(void* userData)
{
    Thread* self = static_cast<Thread*>(userData);
    while (!self->IsQuitSignaled())
    {
        // Allocates and frees in every round, so the thread is still using its temporary allocator
        // when the shutdown begins.
        void* block = SEDGE_MALLOC(kMemTempAlloc, 256);
        SEDGE_FREE(kMemTempAlloc, block);
        ThreadSleep(0.0002);
    }
    // Taken as the last step before returning: it is true only if the memory manager outlived the
    // thread's work.
    s_ManagerAliveAtThreadEnd.store(GetMemoryManager().IsInitialized());
    return nullptr;
}

// Keeps the thread alive until the test has taken its measurements, and then lets it end without a
// quit request.
void* WaitForRelease(void* userData)
{
    static_cast<Semaphore*>(userData)->WaitForSignal(-1);
    return nullptr;
}
}

// A thread's temporary allocator exists once Run returns: the start handshake
// waits for it, so a shutdown right after a start never finds it half made.
TEST(ThreadTest, TemporaryAllocatorIsReadyWhenRunReturns)
{
    MemoryManager& manager = GetMemoryManager();
    ASSERT_TRUE(manager.IsInitialized());
    TLSAllocator* tls = manager.GetThreadTempAllocator();
    ASSERT_NE(tls, nullptr);
    // The checks compare with these starting values, because other threads may already have
    // reserved memory or still be waiting to be joined.
    const size_t before = tls->GetReservedMemorySize();
    const int threadsBefore = GetUnjoinedThreadCount();
    Semaphore release;
    Thread thread;
    // Set before Run, which starts the thread that uses it. 48 KiB differs from the default of
    // 65536 bytes, so the growth checked below also proves that this size was used.
    thread.SetTempAllocatorSize(48 * 1024);
    ASSERT_TRUE(thread.Run(&WaitForRelease, &release));
    // Compared straight after Run with no waiting: the reservation must already be complete when
    // Run returns.
    EXPECT_EQ(before + 48 * 1024, tls->GetReservedMemorySize());
    EXPECT_EQ(threadsBefore + 1, GetUnjoinedThreadCount());
    release.Signal();
    thread.WaitForExit(false);
    EXPECT_EQ(threadsBefore, GetUnjoinedThreadCount());
    // Joining also gives the thread's temporary memory back, so nothing stays reserved for it.
    EXPECT_EQ(before, tls->GetReservedMemorySize());
}

// The memory manager's shutdown joins every engine thread first: a thread
// started just before it ends while the allocators are still there.
TEST(ThreadDeathTest, ShutdownJoinsAThreadStartedJustBeforeIt)
{
    // In this style the child process runs the test binary afresh up to this test, instead of
    // going on from a fork of a process that may have several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code: 2 if the thread did not start, 1 if it was not
    // joined or the allocators were gone too early, 0 if all went well. _Exit skips static
    // destructors, so the Thread object's own cannot affect the result.
    EXPECT_EXIT(
        {
            static Thread thread; // outlives the shutdown, as an owner that forgot to join would
            thread.SetName("LateStarter");
            if (!thread.Run(&AllocateUntilQuit, &thread))
                std::_Exit(2);
            TestRuntimeShutdown(); // the runtime's own shutdown, memory manager last
            const bool joined = GetUnjoinedThreadCount() == 0 && !thread.IsRunning();
            std::_Exit(joined && s_ManagerAliveAtThreadEnd.load() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

namespace
{
std::atomic<int> s_SignalsTaken { 0 };
void CountSignal(int) { s_SignalsTaken.fetch_add(1, std::memory_order_relaxed); }

// Sends SIGUSR2 to a thread blocked in 'wait' and reports whether it ran the
// handler before 'release' let it go. The script collector stops threads with
// signals, so a waiting thread must take them.
bool WaiterTakesSignal(const std::function<void()>& wait, const std::function<void()>& release)
{
    // The old handler is kept and put back at the end. Without SA_RESTART a signal can make a
    // blocking system call return early, so the wait under test has to carry on by itself.
    struct sigaction action = {}, previous = {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR2, &action, &previous);
    s_SignalsTaken.store(0);
    std::atomic<bool> started { false };
    std::thread waiter([&] {
        started.store(true);
        wait();
    });
    while (!started.load())
        std::this_thread::yield();
    // The flag is set just before the wait begins; the pause gives the thread time to be really
    // blocked when the signal arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pthread_kill(waiter.native_handle(), SIGUSR2);
    // The limit turns a waiter that never runs the handler into a false result instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (s_SignalsTaken.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Read before the release, since a signal handled only after the wait had ended must not
    // count.
    const bool taken = s_SignalsTaken.load() != 0;
    release();
    waiter.join();
    // Restored only after the join: a signal still pending for the waiter would otherwise meet the
    // default action, which ends the process.
    sigaction(SIGUSR2, &previous, nullptr);
    return taken;
}
}

TEST(ThreadWaitTest, BlockedAndSpinningThreadsTakeSignals)
{
    Mutex mutex;
    mutex.Lock();
    // This thread holds the mutex, so the waiter blocks in Lock, and the release runs here as
    // well, on the thread that owns it.
    EXPECT_TRUE(WaiterTakesSignal([&] { mutex.Lock(); mutex.Unlock(); }, [&] { mutex.Unlock(); }))
        << "thread waiting for a mutex";

    std::atomic<bool> released { false };
    // This waiter loops on the flag instead of blocking on a lock, so the signal has to interrupt
    // running code.
    EXPECT_TRUE(WaiterTakesSignal([&] { while (!released.load(std::memory_order_acquire)) CpuRelax(); },
                                  [&] { released.store(true, std::memory_order_release); }))
        << "thread spinning on a flag";
}
