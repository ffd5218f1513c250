#pragma once
// Small per-thread numbers for allocators that keep per-thread state (the heap
// allocator's small-block caches and counters). A thread gets a slot on its
// first use and gives it back when it ends; state kept per slot therefore
// outlives the thread, and the next thread to take the slot inherits it.
#include <atomic>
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

// The calling thread's small-block cache of the heap allocator that serves each
// built-in label, so that the engine-wide entry points find it without routing
// the label. An entry is good while the table's generation is the current one:
// any change of the label routing, or the end of an allocator, moves the
// current generation on. Null entries take the routed path, which fills them.
enum { kLabelCacheEntries = 160 };
struct LabelCaches
{
    uint64_t generation;
    void* caches[kLabelCacheEntries];
};
extern constinit thread_local LabelCaches t_LabelCaches __attribute__((tls_model("initial-exec")));
extern constinit std::atomic<uint64_t> g_LabelCacheGeneration;

inline void* LabelCache(int32_t label)
{
    if ((uint32_t)label >= (uint32_t)kLabelCacheEntries
        || t_LabelCaches.generation != g_LabelCacheGeneration.load(std::memory_order_relaxed))
        return nullptr;
    return t_LabelCaches.caches[label];
}
// Sets an entry found under generation (read before the routing was looked at,
// so that an entry found just before a routing change is never good).
void SetLabelCache(int32_t label, void* cache, uint64_t generation);
// Every thread's entries stop being good.
void InvalidateLabelCaches();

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
