#pragma once
// GPU fences: records taken from a pool, inserted into the device's command
// stream, kept on a pending list and tested once per frame. When the device reports
// the submission that holds a fence complete, its pass count goes up and the
// pending list's reference is dropped; the last reference returns the record to
// its pool. Creation and release may run on any thread; ProcessPending on one at a time.
#include <atomic>
#include <cstdint>

#include "Runtime/Threads/AtomicNode.h"
#include "Runtime/Utilities/ConcurrentFreeList.h"

class AtomicStack;

struct alignas(16) GPUFence
{
    AtomicNode link;               // first: pools and pending lists hold the record by it
    int32_t pool = 2;              // 2 until the first CreateFence gives it a pool
    // What the device stored when it inserted the fence; 0 while not inserted.
    std::atomic<uint64_t> deviceValue {0};
    std::atomic<int32_t> references {0};
    std::atomic<int32_t> passCount {1};
};

class GPUFenceManager
{
public:
    enum { kPoolCount = 2, kRecordsPerPool = 32 };

    // Made by the device start-up when the capabilities report fence support.
    static void Create();
    // Frees every free record, both pools and the pending lists; nothing without a manager.
    static void Destroy();
    // Null before Create and after Destroy.
    static GPUFenceManager* Get();

    // A record from the pool (0 or 1), pending, holding the pending list's reference.
    GPUFence* CreateFence(int32_t pool);
    // Drops one reference; the last one releases the device's fence and recycles the record.
    void ReleaseFence(GPUFence* fence);
    // Tests every pending fence on the API device; passed ones are counted and released.
    // A fence not inserted yet stays pending: its creator may still be taking its own reference.
    void ProcessPending();

    // Use Create and Destroy; public for the allocation macros.
    GPUFenceManager();
    ~GPUFenceManager();
    GPUFenceManager(const GPUFenceManager&) = delete;
    GPUFenceManager& operator=(const GPUFenceManager&) = delete;

private:

    ConcurrentFreeList<GPUFence>* m_Pools[kPoolCount];
    AtomicStack* m_Pending[2];
    std::atomic<int32_t> m_Current {0};
};

// Drops a holder's reference: through the manager, or plainly when none exists.
void ReleaseGPUFenceReference(GPUFence* fence);

class GfxDevice;
// Has the main device run ProcessPending on the API device's thread (at once
// without a render thread); nothing without a manager.
void ProcessPendingGPUFences(GfxDevice& mainDevice);
