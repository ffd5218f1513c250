/*
 * Runs the GI kit's solver phases on a fixed set of worker threads, returning from each once all
 * its processors are accounted for. The dispatcher posts one task processor per slot, then waits
 * on the slots' done semaphores. A worker claims its post by moving the slot's state from posted
 * to running. That atomic state, not the semaphore, decides who owns a post, so a stale wake-up
 * cannot run a task twice. Before StartThreads the calling thread runs every processor itself.
 */
#include "Runtime/GI/Enlighten/HLRTThreadGroup.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Thread.h"

namespace
{
// A successful zero-timeout poll has already consumed the signal, so the blocking wait must then
// be skipped; it is reached only when polling gives up.
void WaitLooking(PlatformSemaphore& semaphore)
{
    if (!Enlighten::LookFor([&semaphore] { return semaphore.WaitForSignal(0); }))
        semaphore.WaitForSignal();
}
}

HLRTThreadGroup* HLRTThreadGroup::Create(int32_t threadCount)
{
    return SEDGE_NEW(HLRTThreadGroup, kMemGI)(threadCount);
}

HLRTThreadGroup::HLRTThreadGroup(int32_t threadCount) : m_ThreadCount(threadCount) {}

HLRTThreadGroup::~HLRTThreadGroup()
{
    StopThreads();
    std::vector<Thread*>().swap(m_Threads);
    std::vector<HLRTWorkerSlot*>().swap(m_WorkerSlots);
}

void HLRTThreadGroup::Release()
{
    HLRTThreadGroup* self = this;
    SEDGE_DELETE(self, kMemGI);
}

void HLRTThreadGroup::StartThreads()
{
    // A restart joins and frees the earlier workers first, since the loops below overwrite the
    // thread and slot pointers.
    StopThreads();
    m_Threads.resize(size_t(GetNumThreads()), nullptr);
    m_WorkerSlots.resize(size_t(GetNumThreads()), nullptr);
    for (Thread*& thread : m_Threads)
        thread = SEDGE_NEW(Thread, kMemGI)();
    for (HLRTWorkerSlot*& slot : m_WorkerSlots)
    {
        slot = SEDGE_NEW(HLRTWorkerSlot, kMemGI)();
        slot->workSemaphore.Create();
        slot->doneSemaphore.Create();
    }
    PrintConsole("Setting up %d worker threads for Enlighten.\n", GetNumThreads());
    for (int32_t i = 0; i < GetNumThreads(); ++i)
    {
        HLRTWorkerSlot* slot = m_WorkerSlots[size_t(i)];
        slot->task = nullptr;
        slot->group = this;
        slot->thread = m_Threads[size_t(i)];
        slot->workSemaphore.Reset();
        slot->thread->SetName("EnlightenWorker");
        // A thread the system refuses leaves its share of each phase to the dispatcher.
        if (!slot->thread->Run(&HLRTThreadGroup::WorkerEntry, slot, 0, -1))
        {
            SEDGE_DELETE(m_Threads[size_t(i)], kMemGI);
            // ExecuteTaskProcessors tests this pointer, so clearing it keeps the dispatcher from
            // waiting on a worker that does not exist.
            slot->thread = nullptr;
        }
    }
}

void* HLRTThreadGroup::WorkerEntry(void* userData)
{
    HLRTWorkerSlot* slot = static_cast<HLRTWorkerSlot*>(userData);
    Thread* thread = slot->thread;
    thread->SetPriority(1);
    PrintConsole("  Thread -> id: %llx -> priority: %d \n", (unsigned long long)GetCurrentThreadID(),
                 thread->GetPriority());
    while (!thread->IsQuitSignaled())
    {
        WaitLooking(slot->workSemaphore);
        if (thread->IsQuitSignaled())
            break;
        int32_t posted = HLRTWorkerSlot::kPosted;
        // Taken back: its done semaphore was signalled for it.
        if (!slot->state.compare_exchange_strong(posted, HLRTWorkerSlot::kRunning, std::memory_order_acq_rel))
            continue;
        if (slot->task != nullptr)
        {
            Enlighten::RunTaskProcessor(*slot->task);
            // With four workers, if worker 0 finds the phase drained while 2 and 3 are still only
            // posted, it sets both idle and signals done for them. Its own slot is running, so the
            // exchange passes over it.
            if (slot->task->m_Worker->IsDrained())
                slot->group->TakeBackUnstarted();
        }
        slot->task = nullptr;
        slot->state.store(HLRTWorkerSlot::kIdle, std::memory_order_release);
        // Must come before the done signal: the dispatcher may post the next phase as soon as that
        // arrives, and a later reset could wipe out the new work signal.
        slot->workSemaphore.Reset();
        slot->doneSemaphore.Signal();
    }
    return nullptr;
}

void HLRTThreadGroup::TakeBackUnstarted()
{
    for (HLRTWorkerSlot* slot : m_WorkerSlots)
    {
        int32_t posted = HLRTWorkerSlot::kPosted;
        if (slot != nullptr && slot->state.compare_exchange_strong(posted, HLRTWorkerSlot::kIdle,
                                                                   std::memory_order_acq_rel))
        {
            slot->task = nullptr;
            slot->doneSemaphore.Signal();
        }
    }
}

void HLRTThreadGroup::ExecuteTaskProcessors(Enlighten::TaskProcessor* processors, const char*)
{
    auto served = [this](int32_t i) {
        return size_t(i) < m_WorkerSlots.size() && m_WorkerSlots[size_t(i)] != nullptr &&
               m_WorkerSlots[size_t(i)]->thread != nullptr;
    };
    for (int32_t i = 0; i < GetNumThreads(); ++i)
    {
        if (!served(i))
            continue;
        HLRTWorkerSlot* slot = m_WorkerSlots[size_t(i)];
        slot->task = &processors[i];
        // Must come before the post: once the state is posted another worker may take the slot
        // back and signal done, and a reset after that would leave the dispatcher waiting. The
        // release store also publishes the task pointer to whoever claims the slot.
        slot->doneSemaphore.Reset();
        slot->state.store(HLRTWorkerSlot::kPosted, std::memory_order_release);
        slot->workSemaphore.Signal();
    }
    // Never started, or refused by the system: waiting for it would never end.
    for (int32_t i = 0; i < GetNumThreads(); ++i)
        if (!served(i))
            Enlighten::RunTaskProcessor(processors[i]);
    for (int32_t i = 0; i < GetNumThreads(); ++i)
        if (served(i))
            WaitLooking(m_WorkerSlots[size_t(i)]->doneSemaphore);
}

void HLRTThreadGroup::StopThreads()
{
    for (size_t i = 0; i < m_Threads.size(); ++i)
    {
        Thread* thread = m_Threads[i];
        if (thread == nullptr)
            continue;
        // Quit is set before the wake-up, so a worker released from its wait sees it and leaves
        // without claiming a task.
        thread->SignalQuit();
        if (i < m_WorkerSlots.size() && m_WorkerSlots[i] != nullptr)
            m_WorkerSlots[i]->workSemaphore.Signal();
        thread->WaitForExit(true);
    }
    // Slots are freed only after every worker has been joined, because a running worker can walk
    // all of them in TakeBackUnstarted.
    for (Thread*& thread : m_Threads)
        SEDGE_DELETE(thread, kMemGI);
    for (HLRTWorkerSlot*& slot : m_WorkerSlots)
    {
        if (slot != nullptr)
        {
            slot->doneSemaphore.Destroy();
            slot->workSemaphore.Destroy();
        }
        SEDGE_DELETE(slot, kMemGI);
    }
}
