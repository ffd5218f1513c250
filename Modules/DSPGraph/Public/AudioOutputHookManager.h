#pragma once
// Output jobs: jobs attached to the audio output and initialised with its
// description. The main thread queues adds and removes; the side that runs
// the output executes them; jobs that leave come back to the main thread to be
// disposed, and whatever they allocated and did not free is reported and
// freed. Flushing disposes every job and clears every DSP graph.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "Modules/DSPGraph/Public/DSPGraph.h"

// The chain of the job whose method runs on this thread now (null otherwise).
void SetCurrentJobAllocationList(DSPJobAllocation* head);
DSPJobAllocation* GetCurrentJobAllocationList();
// The allocation service of job code: recorded in the current chain while one
// is set (plain memory otherwise), and unlinked again when freed.
void* AllocateJobMemory(size_t bytes);
void FreeJobMemory(void* memory);
// Frees every record chained after `head` (records of AllocateJobMemory);
// the count the job had not freed itself.
unsigned FreeJobAllocations(DSPJobAllocation& head);

struct AudioOutputJobInfo
{
    void (*initialize)(void* jobData, void* outputDescription) = nullptr;
    void (*dispose)(void* jobData) = nullptr;
};

class AudioOutputHookManager
{
public:
    enum Command : uint32_t { kAddJob = 0, kRemoveJob = 1, kDisposeAll = 2 };

    AudioOutputHookManager();
    ~AudioOutputHookManager();

    DSPHandle NewJobHandle() { return m_Handles.Take(); }
    // Main thread (any thread): queue a command. The job data is malloc'd and
    // freed once the job is disposed.
    void AddJob(const DSPHandle& job, void* jobData, const AudioOutputJobInfo* info);
    void RemoveJob(const DSPHandle& job);
    void QueueCommand(uint32_t command, const DSPHandle& job = DSPHandle(), void* jobData = nullptr, const AudioOutputJobInfo* info = nullptr);

    // The output side.
    void ExecuteCommands();
    // The main thread: disposes the jobs that left.
    void DisposeReturnedJobs();
    // Every job disposed, every graph cleared.
    void Flush();

    // While set (from construction), Flush runs the commands itself;
    // otherwise it waits for the output side.
    void SetExecuteImmediately(bool immediately) { m_ExecuteImmediately = immediately; }
    void* GetOutputDescription() { return m_OutputDescription; }
    size_t GetSlotCount() const { return m_Slots.size(); }
    // The slot a job's handle is bound to, -1 when none.
    int32_t SlotOf(const DSPHandle& job) const { return job.IsBound() ? job.node->index : -1; }

private:
    struct Slot
    {
        void* jobData = nullptr;
        const AudioOutputJobInfo* info = nullptr;
        DSPJobAllocation allocations;
        DSPHandle handle;
    };
    struct QueuedCommand
    {
        uint32_t command;
        DSPHandle job;
        void* jobData;
        const AudioOutputJobInfo* info;
    };
    struct ReturnedJob
    {
        void* jobData;
        const AudioOutputJobInfo* info;
        DSPJobAllocation* allocations;
    };

    void AddJobInternal(const DSPHandle& job, void* jobData, const AudioOutputJobInfo* info);
    void RemoveJobInternal(const DSPHandle& job);
    void ReturnJob(Slot& slot);

    std::vector<Slot> m_Slots;
    std::mutex m_CommandLock;
    std::deque<QueuedCommand> m_Commands;
    std::mutex m_ReturnedLock;
    std::deque<ReturnedJob> m_Returned;
    ConcurrentFreeList m_Handles;
    alignas(16) unsigned char m_OutputDescription[64] = {};
    std::mutex m_SignalLock;
    std::condition_variable m_Signal;
    unsigned m_Signals = 0;
    bool m_ExecuteImmediately = true;
};
