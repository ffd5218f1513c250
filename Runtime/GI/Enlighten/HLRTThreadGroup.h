#pragma once
// The engine's thread group for the GI kit: a fixed set of "EnlightenWorker"
// threads, each handed one task processor per solver phase through its own
// pair of semaphores. Only the kit's update thread calls it.
#include <atomic>
#include <vector>

#include "Platform/Enlighten/EnlightenTasks.h"
#include "Runtime/Threads/Semaphore.h"

class Thread;

struct HLRTWorkerSlot
{
    Thread* thread = nullptr;
    Enlighten::TaskProcessor* task = nullptr;
    class HLRTThreadGroup* group = nullptr;
    PlatformSemaphore workSemaphore;
    PlatformSemaphore doneSemaphore;
    // Posted by the dispatcher with the task; the worker takes it (running),
    // or a worker whose share found the phase drained takes it back (idle) and
    // signals the done semaphore for it, so a worker the scheduler has not
    // run yet does not hold up the end of a phase it would find empty.
    enum State : int32_t
    {
        kIdle,
        kPosted,
        kRunning,
    };
    std::atomic<int32_t> state {kIdle};
};

class HLRTThreadGroup : public Enlighten::IThreadGroup
{
public:
    static HLRTThreadGroup* Create(int32_t threadCount);
    explicit HLRTThreadGroup(int32_t threadCount);
    ~HLRTThreadGroup() override;

    void Release() override;
    void StartThreads() override;
    void StopThreads() override;
    int32_t GetNumThreads() const override { return m_ThreadCount; }
    void ExecuteTaskProcessors(Enlighten::TaskProcessor* processors, const char* name) override;

    // The threads and slots (null entries while stopped).
    const std::vector<Thread*>& GetThreads() const { return m_Threads; }
    const std::vector<HLRTWorkerSlot*>& GetWorkerSlots() const { return m_WorkerSlots; }

private:
    static void* WorkerEntry(void* slot);
    void TakeBackUnstarted();

    int32_t m_ThreadCount = 1;
    std::vector<Thread*> m_Threads;
    std::vector<HLRTWorkerSlot*> m_WorkerSlots;
};
