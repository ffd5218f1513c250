#pragma once
// How the GI kit spreads a solver phase over threads: a phase is a list of
// work items claimed one at a time through an atomic counter by every thread of
// a thread group; each thread drains the list through its task processor until
// nothing is left or the phase's limiter says stop.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace Enlighten
{
class ITaskLimiter
{
public:
    virtual ~ITaskLimiter() = default;
    // Asked after every item; true ends the thread's share of the phase.
    virtual bool ShouldStop() = 0;
};

class TaskWorker
{
public:
    typedef std::function<void(int32_t threadIndex)> Item;

    void Begin(std::vector<Item> items);
    // Runs the next unclaimed item; false when none is left.
    bool ExecuteNextTask(int32_t threadIndex);
    // Whether item i ran in the phase just finished (a limiter may leave some).
    bool WasExecuted(size_t index) const { return m_Executed[index] != 0; }
    size_t GetItemCount() const { return m_Items.size(); }
    // Every item is claimed: a thread that starts its share now finds none.
    bool IsDrained() const { return m_Next.load(std::memory_order_acquire) >= m_Items.size(); }

private:
    std::vector<Item> m_Items;
    std::vector<uint8_t> m_Executed;
    std::atomic<size_t> m_Next {0};
};

struct TaskProcessor
{
    TaskWorker* m_Worker = nullptr;
    ITaskLimiter* m_Limiter = nullptr;
    int32_t m_ThreadIndex = 0;
};

// Runs one processor's share: items until none is left or the limiter stops it.
void RunTaskProcessor(TaskProcessor& processor);

// A solve's phases, and a busy solve's frames, come within a short time of
// each other: a thread waiting for the next keeps looking that long (true:
// found) before it sleeps, so that back-to-back work costs no wake-up through
// the scheduler. Past the first part it yields between looks, so that on
// shared cores it does not hold up threads that still have work.
template<class Ready>
bool LookFor(Ready ready)
{
    constexpr std::chrono::microseconds kSpin(20), kTotal(200);
    const auto start = std::chrono::steady_clock::now();
    for (;;)
    {
        for (int i = 0; i < 32; ++i)
        {
            if (ready())
                return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= kTotal)
            return false;
        if (waited >= kSpin)
            std::this_thread::yield();
    }
}

class IThreadGroup
{
public:
    virtual void Release() = 0;
    virtual ~IThreadGroup() = default;
    virtual void StartThreads() = 0;
    virtual void StopThreads() = 0;
    virtual int32_t GetNumThreads() const = 0;
    // processors holds GetNumThreads consecutive records; returns when all are done.
    virtual void ExecuteTaskProcessors(TaskProcessor* processors, const char* name) = 0;
};

// Every processor in turn on the calling thread.
class DefaultThreadGroup : public IThreadGroup
{
public:
    static DefaultThreadGroup* Create();
    void Release() override;
    void StartThreads() override {}
    void StopThreads() override {}
    int32_t GetNumThreads() const override { return 1; }
    void ExecuteTaskProcessors(TaskProcessor* processors, const char* name) override;
};
}
