#pragma once
// Small per-thread numbers for allocators that keep per-thread state (the heap
// allocator's small-block caches and counters). A thread gets a slot on its
// first use and gives it back when it ends; state kept per slot therefore
// outlives the thread, and the next thread to take the slot inherits it.
#include <cstdint>

namespace allocator_thread_slots
{
enum
{
    kMaxSlots = 256,
    kNoSlot = -1,
    kThreadEnding = -2,
};

// -1 until the calling thread asks for a slot; -2 once it is ending (its
// allocations then take the shared paths).
extern constinit thread_local int t_Slot __attribute__((tls_model("initial-exec")));

// The calling thread's per-allocator state, found without going through the
// slot: entry (allocator identifier mod 8) names the allocator it belongs to.
struct ThreadEntry
{
    int ownerId;
    int slot;
    void* state;
};
enum { kThreadEntries = 8 };
extern constinit thread_local ThreadEntry t_Entries[kThreadEntries] __attribute__((tls_model("initial-exec")));

// Assigns a slot to the calling thread; -1 when all are taken or the thread is
// ending.
int AcquireSlot();

inline int CurrentSlot()
{
    const int slot = t_Slot;
    if (slot >= 0)
        return slot;
    return slot == kNoSlot ? AcquireSlot() : kNoSlot;
}

// Owners of per-slot state are told when a thread ends (and at their own
// request), so that they release what the thread's slot holds.
typedef void (*ReleaseSlotFunction)(void* owner, int slot);
void RegisterSlotOwner(void* owner, ReleaseSlotFunction release);
void UnregisterSlotOwner(void* owner);
}
