// The kit's memory: every object and buffer it makes goes through the memory
// callbacks the application installed, tagged with what it is for.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "Platform/SoundKit/SoundKit.h"

namespace SoundKit
{
namespace
{
// In front of every block, keeping its payload 16-byte aligned.
struct alignas(16) BlockHeader
{
    // Taken from the callbacks in force when the block was made, so Memory_Free returns it to its
    // own allocator even after Memory_Initialize has installed others.
    MemoryFreeCallback free; // null: the C runtime made it
    unsigned type;
    unsigned size;
};
static_assert(sizeof(BlockHeader) == 16, "block headers keep payloads aligned");

struct Callbacks
{
    MemoryAllocCallback alloc = nullptr;
    MemoryReallocCallback realloc = nullptr;
    MemoryFreeCallback free = nullptr;
    unsigned types = 0;
};

// Guards g_Callbacks so that a reader gets alloc and free from the same installation; the counters
// below are atomic and do without it.
std::mutex g_CallbackMutex;
Callbacks g_Callbacks;

std::atomic<int64_t> g_Current{0};
std::atomic<int64_t> g_Max{0};
std::atomic<int64_t> g_ByType[4];

// Matches whole values, not bits: a type that combines two flags is counted in slot 0.
int TypeSlot(unsigned type)
{
    switch (type)
    {
    case kMemoryStreamFile: return 1;
    case kMemoryStreamDecode: return 2;
    case kMemorySampleData: return 3;
    default: return 0;
    }
}

void Count(unsigned type, int64_t bytes)
{
    // fetch_add gives the value before the addition, so this is the total right after this call's
    // own change, whatever other threads add next.
    const int64_t now = g_Current.fetch_add(bytes) + bytes;
    g_ByType[TypeSlot(type)].fetch_add(bytes);
    int64_t max = g_Max.load();
    // A failed exchange reloads max. With now 500 and max 400, another thread storing 600 makes
    // the retry see 600 and stop, so the peak never goes down.
    while (now > max && !g_Max.compare_exchange_weak(max, now))
    {
    }
}
} // namespace

Result Memory_Initialize(void* pool, int length, MemoryAllocCallback alloc, MemoryReallocCallback realloc,
    MemoryFreeCallback free, unsigned typeFlags)
{
    // No fixed pool here: a pool comes with no callbacks, callbacks with no pool.
    if (pool != nullptr || length != 0)
        return kErrUnsupported;
    if ((alloc == nullptr) != (free == nullptr))
        return kErrInvalidParam;
    std::lock_guard<std::mutex> lock(g_CallbackMutex);
    // Without an alloc callback the flags are dropped, and every type comes from the C runtime.
    g_Callbacks = Callbacks{alloc, realloc, free, alloc != nullptr ? typeFlags : 0u};
    return kOK;
}

Result Memory_GetStats(int* currentAlloced, int* maxAlloced, bool)
{
    // The tally is 64-bit and the result an int, so 3 GiB reads as 2147483647 rather than a
    // negative number.
    if (currentAlloced != nullptr)
        *currentAlloced = int(std::min<int64_t>(g_Current.load(), INT32_MAX));
    if (maxAlloced != nullptr)
        *maxAlloced = int(std::min<int64_t>(g_Max.load(), INT32_MAX));
    return kOK;
}

void* Memory_Alloc(size_t size, unsigned type)
{
    const size_t total = size + sizeof(BlockHeader);
    // Callbacks and header hold 32-bit sizes. The largest payload let through is 4294967279 bytes,
    // which with its header just fits.
    if (size > 0xFFFFFFFFu - sizeof(BlockHeader))
        throw std::bad_alloc();
    Callbacks callbacks;
    {
        // The copy lets the callback run outside the lock; one that called Memory_GetCallbacks
        // would otherwise block on this non-recursive mutex.
        std::lock_guard<std::mutex> lock(g_CallbackMutex);
        callbacks = g_Callbacks;
    }
    // Normal memory goes to the callbacks whenever any type does.
    const bool viaCallbacks = callbacks.alloc != nullptr && (type == kMemoryNormal || (callbacks.types & type) != 0);
    // aligned_alloc wants a multiple of the alignment: a payload of 100 makes 116, rounded up to
    // 128. A callback is asked for the plain 116.
    void* raw = viaCallbacks ? callbacks.alloc(unsigned(total), type) : std::aligned_alloc(16, (total + 15) & ~size_t(15));
    if (raw == nullptr)
        throw std::bad_alloc();
    auto* header = static_cast<BlockHeader*>(raw);
    header->free = viaCallbacks ? callbacks.free : nullptr;
    header->type = type;
    header->size = unsigned(size);
    Count(type, int64_t(size));
    return header + 1;
}

void Memory_Free(void* block)
{
    if (block == nullptr)
        return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    // Undoes the count made in Memory_Alloc, and must come first because the header goes away with
    // the block.
    Count(header->type, -int64_t(header->size));
    if (header->free != nullptr)
        header->free(header, header->type);
    else
        std::free(header);
}

void Memory_GetCallbacks(MemoryAllocCallback* alloc, MemoryReallocCallback* realloc, MemoryFreeCallback* free)
{
    std::lock_guard<std::mutex> lock(g_CallbackMutex);
    if (alloc != nullptr)
        *alloc = g_Callbacks.alloc;
    if (realloc != nullptr)
        *realloc = g_Callbacks.realloc;
    if (free != nullptr)
        *free = g_Callbacks.free;
}

size_t Memory_GetTypeBytes(unsigned type)
{
    return size_t(std::max<int64_t>(g_ByType[TypeSlot(type)].load(), 0));
}
namespace
{
std::atomic<unsigned> g_DebugLevel{0};
}

Result Debug_GetLevel(unsigned* level)
{
    if (level == nullptr)
        return kErrInvalidParam;
    *level = g_DebugLevel.load();
    return kOK;
}

Result Debug_SetLevel(unsigned level)
{
    g_DebugLevel = level;
    return kOK;
}
} // namespace SoundKit
