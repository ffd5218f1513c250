/*
 * Runs audio output jobs from a command queue and gives their memory back afterwards. Adding or
 * removing a job only queues a command; ExecuteCommands carries it out, keeping live jobs in
 * reusable slots. A removed job moves to a second queue, from which DisposeReturnedJobs disposes
 * and frees it. Memory a job allocates while one of its methods runs is chained to that job
 * through a thread-local list head, so whatever it forgot can be counted and freed.
 */
#include "Modules/DSPGraph/Public/AudioOutputHookManager.h"
#include "Modules/DSPGraph/Public/DSPGraphFactory.h"

#include <cstdlib>

#include "Runtime/Logging/LogAssert.h"

namespace
{
// Null outside a job method; blocks allocated then belong to no chain and are freed directly.
thread_local DSPJobAllocation* t_CurrentAllocations = nullptr;

// Sets the thread's list for one job method call and always clears it.
struct JobAllocationScope
{
    explicit JobAllocationScope(DSPJobAllocation* head) { t_CurrentAllocations = head; }
    ~JobAllocationScope() { t_CurrentAllocations = nullptr; }
};

// Every recorded block starts with its link, the chain it was recorded on and
// whether the job freed it while the chain was out of reach.
struct RecordedAllocation
{
    // The link must stay the first member, because FreeJobAllocations casts a link pointer
    // straight back to its record.
    DSPJobAllocation link;
    DSPJobAllocation* chain;
    bool released;
};
}

void SetCurrentJobAllocationList(DSPJobAllocation* head) { t_CurrentAllocations = head; }
DSPJobAllocation* GetCurrentJobAllocationList() { return t_CurrentAllocations; }

void* AllocateJobMemory(size_t bytes)
{
    auto* record = static_cast<RecordedAllocation*>(std::malloc(sizeof(RecordedAllocation) + bytes));
    if (!record)
        return nullptr;
    record->chain = t_CurrentAllocations;
    record->released = false;
    record->link.next = nullptr;
    if (record->chain)
    {
        // New blocks go in right behind the head: head -> A becomes head -> B -> A. The head
        // itself is no block and is never freed.
        record->link.next = record->chain->next;
        record->chain->next = &record->link;
    }
    return record + 1;
}

void FreeJobMemory(void* memory)
{
    if (!memory)
        return;
    // The caller holds the address just behind the record, so stepping back one record finds the
    // header. Memory that did not come from AllocateJobMemory must not be passed in.
    RecordedAllocation* record = static_cast<RecordedAllocation*>(memory) - 1;
    // The stored chain is only tested for null and never followed, as the head it points to may
    // have moved or gone since.
    if (!record->chain)
    {
        std::free(record);
        return;
    }
    // The chain moves with its job (slot, returned queue, disposal): look in
    // the one the thread works on now.
    if (DSPJobAllocation* head = t_CurrentAllocations)
        for (DSPJobAllocation* at = head; at->next; at = at->next)
            if (at->next == &record->link)
            {
                at->next = record->link.next;
                std::free(record);
                return;
            }
    // Out of reach: the chain's owner frees it, without counting it as a leak.
    record->released = true;
}

unsigned FreeJobAllocations(DSPJobAllocation& head)
{
    unsigned leaked = 0;
    for (DSPJobAllocation* a = head.next; a;)
    {
        RecordedAllocation* record = reinterpret_cast<RecordedAllocation*>(a);
        // The next link is read before the block holding it is freed. Blocks already released by
        // the job are freed without being counted, so three blocks with one released return 2.
        DSPJobAllocation* next = a->next;
        leaked += record->released ? 0 : 1;
        std::free(record);
        a = next;
    }
    head.next = nullptr;
    return leaked;
}

AudioOutputHookManager::AudioOutputHookManager() = default;

AudioOutputHookManager::~AudioOutputHookManager() { Flush(); }

void AudioOutputHookManager::QueueCommand(uint32_t command, const DSPHandle& job, void* jobData, const AudioOutputJobInfo* info)
{
    std::lock_guard<std::mutex> lock(m_CommandLock);
    m_Commands.push_back(QueuedCommand{command, job, jobData, info});
}

void AudioOutputHookManager::AddJob(const DSPHandle& job, void* jobData, const AudioOutputJobInfo* info)
{
    QueueCommand(kAddJob, job, jobData, info);
}

void AudioOutputHookManager::RemoveJob(const DSPHandle& job) { QueueCommand(kRemoveJob, job); }

void AudioOutputHookManager::ExecuteCommands()
{
    for (;;)
    {
        QueuedCommand command;
        {
            // The lock covers only taking the command, so others can queue more while this one
            // runs. Commands run in the order they were queued.
            std::lock_guard<std::mutex> lock(m_CommandLock);
            if (m_Commands.empty())
                return;
            command = m_Commands.front();
            m_Commands.pop_front();
        }
        switch (command.command)
        {
            case kAddJob: AddJobInternal(command.job, command.jobData, command.info); break;
            case kRemoveJob: RemoveJobInternal(command.job); break;
            case kDisposeAll:
                for (Slot& slot : m_Slots)
                    if (slot.jobData)
                        ReturnJob(slot);
                {
                    // The count changes under the lock that Flush waits with, so the wake-up
                    // cannot slip in between its check and its sleep.
                    std::lock_guard<std::mutex> lock(m_SignalLock);
                    ++m_Signals;
                }
                m_Signal.notify_all();
                break;
            default: ErrorString(FormatText("Unknown job command %d", int(command.command)).c_str()); break;
        }
    }
}

void AudioOutputHookManager::AddJobInternal(const DSPHandle& job, void* jobData, const AudioOutputJobInfo* info)
{
    if (!job.IsValid())
    {
        ErrorString("Invalid handle passed to AudioOutputHookManager::AddJobInternal");
        // The queue has taken over jobData, so a rejected job is freed here. It must therefore
        // come from malloc, the same as for the final free after disposal.
        std::free(jobData);
        return;
    }
    // Looks for a free slot from the end backwards. With none free, the first new index is used:
    // four full slots grow to eight and the job gets slot 4.
    size_t slot = m_Slots.size();
    for (size_t i = m_Slots.size(); i-- > 0;)
        if (!m_Slots[i].jobData)
        {
            slot = i;
            break;
        }
    if (slot == m_Slots.size())
        m_Slots.resize(m_Slots.size() + 4);
    // Stores the slot index in the handle's node, where RemoveJobInternal finds it again.
    ConcurrentFreeList::Bind(job, int32_t(slot));
    // Taken only after the resize, which may move the slots and would invalidate an earlier
    // reference.
    Slot& s = m_Slots[slot];
    s.jobData = jobData;
    s.info = info;
    s.allocations.next = nullptr;
    s.handle = job;
    // Whatever initialize allocates on this thread is recorded on the slot's own chain.
    JobAllocationScope scope(&s.allocations);
    if (info && info->initialize)
        info->initialize(jobData, m_OutputDescription);
}

void AudioOutputHookManager::RemoveJobInternal(const DSPHandle& job)
{
    // An unbound handle gives -1 and is rejected below, together with an index out of range or a
    // slot that holds no job.
    const int32_t slot = job.IsBound() ? job.node->index : -1;
    if (slot < 0 || size_t(slot) >= m_Slots.size() || !m_Slots[size_t(slot)].jobData)
    {
        ErrorString("Invalid handle passed to AudioOutputHookManager::RemoveJobInternal");
        return;
    }
    ReturnJob(m_Slots[size_t(slot)]);
}

void AudioOutputHookManager::ReturnJob(Slot& slot)
{
    // The chain moves to a record of its own: the slot may take a new job at once.
    DSPJobAllocation* chain = slot.allocations.next;
    {
        std::lock_guard<std::mutex> lock(m_ReturnedLock);
        m_Returned.push_back(ReturnedJob{slot.jobData, slot.info, chain});
    }
    // The job's handle goes stale with it, so it can never remove a newer job in this slot.
    m_Handles.Release(slot.handle);
    // Clearing jobData is what marks the slot as free; the handle was needed for the release just
    // before.
    slot = Slot();
}

void AudioOutputHookManager::DisposeReturnedJobs()
{
    for (;;)
    {
        ReturnedJob job;
        {
            std::lock_guard<std::mutex> lock(m_ReturnedLock);
            if (m_Returned.empty())
                return;
            job = m_Returned.front();
            m_Returned.pop_front();
        }
        if (!job.jobData || !job.info)
            continue;
        DSPJobAllocation head;
        // A local head takes over the chain, so blocks that dispose frees can be found and
        // unlinked. What remains afterwards counts as leaked.
        head.next = job.allocations;
        {
            JobAllocationScope scope(&head);
            if (job.info->dispose)
                job.info->dispose(job.jobData);
        }
        const unsigned leaked = FreeJobAllocations(head);
        if (leaked > 0)
            WarningString(FormatText("%u leaked output job allocations", leaked).c_str());
        std::free(job.jobData);
    }
}

void AudioOutputHookManager::Flush()
{
    unsigned before;
    {
        std::lock_guard<std::mutex> lock(m_SignalLock);
        // Read before the command is queued; read later, it could already include this flush's own
        // signal, and the wait would never end.
        before = m_Signals;
    }
    QueueCommand(kDisposeAll);
    if (m_ExecuteImmediately)
        ExecuteCommands();
    else
    {
        std::unique_lock<std::mutex> lock(m_SignalLock);
        // Without immediate execution another thread has to keep calling ExecuteCommands, or this
        // waits forever. The destructor flushes too, so the same holds there.
        m_Signal.wait(lock, [&] { return m_Signals != before; });
    }
    // By now every job has left its slot, so this disposes them all before the graphs are cleared.
    DisposeReturnedJobs();
    DSPGraphFactory::ClearAllGraphs();
}
