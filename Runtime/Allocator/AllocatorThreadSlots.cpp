/*
 * Hands a thread a slot number, claimed by compare-and-swap in a shared table, and takes it back
 * when the thread ends. AcquireSlot touches t_Releaser, whose destructor then empties the thread's
 * tables and calls the registered owners' release functions before the slot is free again. Label
 * caches are thread-local and go stale together when the shared generation moves on, so no thread
 * writes another's table.
 */
#include "Runtime/Allocator/AllocatorThreadSlots.h"

#include <atomic>

#include "Runtime/Threads/ThreadYield.h"

namespace allocator_thread_slots
{
constinit thread_local int t_Slot __attribute__((tls_model("initial-exec"))) = kNoSlot;
constinit thread_local ThreadEntry t_Entries[kThreadEntries] __attribute__((tls_model("initial-exec"))) = {};
constinit thread_local LabelCaches t_LabelCaches __attribute__((tls_model("initial-exec"))) = {};
// Starts above 0, the generation of a table that was never filled or whose
// thread is ending.
constinit std::atomic<uint64_t> g_LabelCacheGeneration { 1 };

void SetLabelCache(int32_t label, void* cache, uint64_t generation)
{
    // The unsigned cast also rejects negative labels: -1 becomes 4294967295. A thread without a
    // slot caches nothing, so the table is not refilled while the thread is ending.
    if ((uint32_t)label >= (uint32_t)kLabelCacheEntries || t_Slot < 0)
        return;
    if (t_LabelCaches.generation != generation)
    {
        // One generation covers the whole table, so older entries must go before the new number
        // makes them look current.
        for (void*& entry : t_LabelCaches.caches)
            entry = nullptr;
        t_LabelCaches.generation = generation;
    }
    t_LabelCaches.caches[label] = cache;
}

void InvalidateLabelCaches()
{
    g_LabelCacheGeneration.fetch_add(1, std::memory_order_acq_rel);
}

namespace
{
struct Owner
{
    void* owner;
    ReleaseSlotFunction release;
};

enum { kMaxOwners = 32 };

// Constant-initialised: usable from the first allocation of the process and
// through its last thread's exit.
constinit std::atomic<uint8_t> s_SlotTaken[kMaxSlots] = {};
constinit std::atomic<int> s_OwnerLock { 0 };
constinit Owner s_Owners[kMaxOwners] = {};
constinit int s_OwnerCount = 0;

void LockOwners()
{
    int spins = 0;
    for (;;)
    {
        int expected = 0;
        if (s_OwnerLock.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        if (++spins == 100)
        {
            spins = 0;
            ThreadYield();
        }
        else
            CpuRelax();
    }
}

void UnlockOwners() { s_OwnerLock.store(0, std::memory_order_release); }

// Gives the slot back when its thread ends, after every owner released what
// the slot holds.
struct SlotReleaser
{
    bool armed = false;
    ~SlotReleaser()
    {
        const int slot = t_Slot;
        // Set before the releases run, so that from here on CurrentSlot answers kNoSlot and
        // AcquireSlot claims nothing.
        t_Slot = kThreadEnding;
        for (ThreadEntry& entry : t_Entries)
            entry = ThreadEntry {};
        t_LabelCaches.generation = 0;
        if (slot < 0)
            return;
        // Release functions run under this non-recursive lock; one that registers or unregisters
        // an owner would spin forever.
        LockOwners();
        for (int i = 0; i < s_OwnerCount; ++i)
            s_Owners[i].release(s_Owners[i].owner, slot);
        UnlockOwners();
        // Comes last because another thread may claim the slot at once. The release store pairs
        // with the acquire exchange in AcquireSlot, so that thread sees what the owners did.
        s_SlotTaken[slot].store(0, std::memory_order_release);
    }
};
thread_local SlotReleaser t_Releaser;
}

int AcquireSlot()
{
    if (t_Slot != kNoSlot)
        return t_Slot >= 0 ? t_Slot : kNoSlot;
    for (int i = 0; i < kMaxSlots; ++i)
    {
        if (s_SlotTaken[i].load(std::memory_order_relaxed) != 0)
            continue;
        uint8_t expected = 0;
        if (s_SlotTaken[i].compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
        {
            t_Slot = i;
            t_Releaser.armed = true; // the first touch registers the release at thread exit
            return i;
        }
    }
    return kNoSlot;
}

void RegisterSlotOwner(void* owner, ReleaseSlotFunction release)
{
    LockOwners();
    if (s_OwnerCount < kMaxOwners)
        s_Owners[s_OwnerCount++] = Owner { owner, release };
    UnlockOwners();
}

void UnregisterSlotOwner(void* owner)
{
    LockOwners();
    for (int i = 0; i < s_OwnerCount; ++i)
    {
        if (s_Owners[i].owner == owner)
        {
            // Moves the last owner into the gap, so registration order is not kept.
            s_Owners[i] = s_Owners[--s_OwnerCount];
            break;
        }
    }
    UnlockOwners();
}
}
