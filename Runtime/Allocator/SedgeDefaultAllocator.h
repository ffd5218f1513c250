#pragma once
// The general heap allocator. Every block carries a small header so that any
// alignment can be honoured and its size is known, and every block is recorded
// in a sparse bitmap indexed by address, so that Contains answers exactly
// whether a pointer is one of its blocks without reading the pointer's memory.
//
// The bitmap is read without a lock: its nodes stay in place once made (a node
// that empties leaves the bookkeeping figure and comes back into it when it is
// used again), so a reader never follows a pointer to freed memory. Writers are
// serialised by the mutex.
//
// With thread caches enabled (the memory manager's heap allocators), small
// blocks of alignment 16 live in fixed-size slots kept by the thread that made
// them: the common alloc/free pair touches only that thread's cache and its
// counters, without a lock or an atomic read-modify-write. A slot freed on
// another thread goes back to its owner's cache, or to the heap once the owner
// thread has ended. Cached slots stay recorded in
// the bitmap with their header word marked freed, which Contains checks.
#include <atomic>

#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Threads/Mutex.h"

namespace sedge_default_allocator
{
enum
{
    kSmallClassCount = 28,
    kSmallMaxSize = 1024,
    kSlotHeaderSize = 16,
};

// Per-thread state of one allocator: cached slots by size class and the
// thread's share of the usage counters. Only the owning thread writes the
// counters and bins (plain load/store); readers sum them.
struct alignas(64) SmallBlockCache
{
    struct Bin
    {
        void* head;
        std::atomic<uint32_t> count;
        // Slots kept before half go back to the heap (fixed per class).
        uint32_t limit;
        // Refills from new memory since the bin last gave slots back: a bin
        // that keeps growing gets its refills carved from one block.
        uint32_t freshRefills;
    };
    Bin bins[kSmallClassCount];
    std::atomic<int64_t> allocatedBytes { 0 };
    std::atomic<int64_t> blocks { 0 };
    // Largest value allocatedBytes reached since the counters were last moved
    // into the shared ones; never below 0.
    std::atomic<int64_t> highWater { 0 };
    // Bitmap nodes this thread last looked up, by area number (nodes stay in
    // place, so the pointers stay good): leaves of 8 KiB areas modulo 64 and
    // level-2 nodes of 32 MiB areas modulo 4.
    struct Hint
    {
        uint64_t area = ~0ull;
        const void* node = nullptr;
    };
    enum { kLeafHints = 64, kLevel2Hints = 4 };
    Hint leafHints[kLeafHints];
    Hint level2Hints[kLevel2Hints];
    // The allocator and thread slot the cache belongs to.
    void* owner = nullptr;
    int slot = -1;
    // Slots freed by other threads, linked through their first word (or the
    // ended-thread mark).
    alignas(64) std::atomic<void*> remoteFrees { nullptr };
};

// The head of a block carved into slots of one class. Its slots stay recorded
// while the block lives; slots given back to the heap wait in the block's
// free list for the next refill, and the block goes back to the system once
// all of them are home.
struct SlotChunk
{
    SlotChunk* next;
    SlotChunk* prev;
    void* freeSlots;
    uint32_t freeCount;
    uint16_t total;
    uint16_t sizeClass;
};
}

template<class LLAlloc>
class SedgeDefaultAllocator : public BaseAllocator
{
public:
    explicit SedgeDefaultAllocator(const char* name);
    ~SedgeDefaultAllocator() override;

    void* Allocate(size_t size, size_t alignment) override;
    void* Reallocate(void* block, size_t size, size_t alignment) override;
    void Deallocate(void* block) override;
    bool TryDeallocate(void* block) override;
    bool Contains(const void* pointer) const override;
    size_t GetPtrSize(const void* block) const override;

    size_t GetAllocatedMemorySize() const override;
    size_t GetReservedMemorySize() const override;
    size_t GetPeakAllocatedMemorySize() const override;
    size_t GetBookKeepingMemorySize() const override;
    int GetNumberOfAllocations() const override;
    void ThreadCleanup() override;

    // The common cases alone, for callers that route to this allocator
    // directly: a slot of the calling thread's cache for a block of up to 1 KiB
    // (alignment 16 or less), or null; and a slot of the calling thread given
    // back to its cache, or false. Anything else goes through Allocate and
    // TryDeallocate.
    inline __attribute__((always_inline)) void* AllocateCached(size_t size);
    inline __attribute__((always_inline)) bool DeallocateCached(void* block);

    // The same on a given cache of the calling thread (one CurrentThreadCache
    // gave it), for callers that keep their own way to it.
    typedef sedge_default_allocator::SmallBlockCache Cache;
    static inline __attribute__((always_inline)) void* AllocateFromCache(Cache* cache, size_t size);
    static inline __attribute__((always_inline)) bool DeallocateToCache(Cache* cache, void* block);
    // AllocateFromCache in two steps, so that a caller can end on the second:
    // a slot off the bin (null when empty), then the slot made a block of size.
    static inline __attribute__((always_inline)) void* PopSlot(Cache* cache, size_t size);
    static inline __attribute__((always_inline)) void* TakeFromCache(Cache* cache, void* block, size_t size);
    // The calling thread's cache, made on first use; null without thread
    // caches or a thread slot.
    Cache* CurrentThreadCache();
    // Makes a cache of the calling thread hold at least count slots for blocks
    // of size (alignment 16 or less), for a caller about to make that many:
    // given-back slots (whole blocks of them without a walk) and new carved
    // blocks in one step, in place of a refill every few blocks. A few blocks
    // are left to the usual refills.
    void ReserveCachedSlots(Cache* cache, size_t size, size_t count);

    // Serves small blocks from per-thread caches from now on; call before
    // other threads use the allocator.
    void EnableThreadCaches();
    bool HasThreadCaches() const { return m_ThreadCaches; }
    // Gives the calling thread's cached slots back to the heap.
    void ReleaseCurrentThreadCache();

    enum
    {
        kBlockOverhead = 23,
        kLevel1NodeSize = 1032,
        kLevel2NodeSize = 1032,
        kLevel3NodeSize = 264,
        kLeafNodeSize = 68,
        kMaxThreadSlots = 256,
    };

    // Number of address windows (4 GiB each) currently holding blocks.
    int GetRegionCount() const;

private:

    struct Leaf
    {
        std::atomic<uint32_t> bits[16];
        uint32_t count;
    };
    struct Level3
    {
        std::atomic<Leaf*> children[32];
        uint64_t count;
    };
    struct Level2
    {
        std::atomic<Level3*> children[128];
        uint64_t count;
    };
    struct Level1
    {
        std::atomic<Level2*> children[128];
        uint64_t count;
    };
    static_assert(sizeof(Leaf) == kLeafNodeSize && sizeof(Level3) == kLevel3NodeSize && sizeof(Level2) == kLevel2NodeSize
                      && sizeof(Level1) == kLevel1NodeSize, "bitmap node sizes");

    // One per 4 GiB window of addresses. Windows are claimed for good (their
    // root stays), in chunks that never move, so readers need no lock.
    struct Region
    {
        std::atomic<uint32_t> upper;
        std::atomic<Level1*> root;
    };
    enum { kRegionsPerChunk = 16 };
    struct RegionChunk
    {
        Region regions[kRegionsPerChunk];
        std::atomic<RegionChunk*> next;
    };

    static uint64_t& HeaderWord(const void* block) { return ((uint64_t*)const_cast<void*>(block))[-1]; }
    static uint64_t LoadHeader(const void* block) { return __atomic_load_n(&HeaderWord(block), __ATOMIC_RELAXED); }
    static void StoreHeader(void* block, uint64_t value) { __atomic_store_n(&HeaderWord(block), value, __ATOMIC_RELAXED); }
    static char* RawStart(const void* block);
    static void* Layout(char* raw, size_t size, size_t alignment);

    const Region* FindRegion(uint32_t upper) const;
    Region* ClaimRegion(uint32_t upper);
    // The nodes on the way to one leaf.
    struct Path
    {
        Level1* root;
        Level2* l2;
        Level3* l3;
        Leaf* leaf;
    };

    // Bitmap only, under the mutex.
    bool RecordBlock(const void* block);
    void EraseBlock(const void* block);
    Leaf* MakePath(uintptr_t a, Path& path);
    void FindPath(uintptr_t a, Path& path) const;
    void CountOnPath(Path& path, uint32_t n, bool added);
    static uint32_t GatherLeafBits(char* first, size_t stride, uint32_t done, uint32_t count, uint32_t (&bits)[16]);
    bool IsRecorded(const void* block) const;
    const Level2* FindLevel2(uintptr_t a) const;
    __attribute__((noinline)) const Leaf* FindLeafWithHints(uintptr_t a, Cache* cache) const;
    bool IsRecordedWithHint(const void* block, Cache* cache) const;
    template<class T>
    T* NewNode();
    template<class T>
    void NodeUsed(uint64_t& count, uint32_t n);
    template<class T>
    void NodeReleased(uint64_t& count, uint32_t n);

    // Counters shared by every thread, for blocks outside the caches.
    __attribute__((noinline)) void CountShared(int64_t bytes, int64_t blocks);
    int64_t SumOverCaches(const std::atomic<int64_t>& shared, std::atomic<int64_t> Cache::*field) const;
    __attribute__((noinline)) void MoveCacheCounters(Cache* cache);

    __attribute__((noinline)) void* AllocateSlow(size_t size, size_t alignment);
    __attribute__((noinline)) bool TryDeallocateSlow(void* block);
    __attribute__((noinline)) void* RaiseHighWater(Cache* cache, int64_t allocated, void* block);
    __attribute__((noinline)) void* AllocateLarge(size_t size, size_t alignment);
    __attribute__((noinline)) bool FreeLarge(void* block);
    __attribute__((noinline)) void* ReallocateLarge(void* block, size_t size, size_t alignment);

    Cache* GetCache(int slot);
    inline Cache* FastCache(int& slot) const;
    __attribute__((noinline)) Cache* CreateCache(int slot);
    __attribute__((noinline)) void* RefillBin(Cache* cache, int slot, unsigned sizeClass);
    __attribute__((noinline)) void FreeSmall(void* block, uint64_t header, Cache* cache, int slot);
    void ReleaseSlots(void* list);
    // Slot memory back to the system or, for a carved slot, to its block
    // (which goes back to the system once whole); erase: unrecord it too.
    void ReturnSlots(void* list, bool erase);
    void ReleaseWholeBlocks(bool erase);
    void UnlinkPooledChunk(sedge_default_allocator::SlotChunk* chunk, unsigned sizeClass);
    __attribute__((noinline)) uint32_t TakePooledSlots(unsigned sizeClass, uint32_t tag, uint32_t want, typename Cache::Bin& bin);
    __attribute__((noinline)) uint32_t CarveSlots(unsigned sizeClass, uint32_t tag, uint32_t count, typename Cache::Bin& bin);
    uint32_t RecordRun(char* first, size_t stride, uint32_t count);
    void EraseRun(char* first, size_t stride, uint32_t count);
    __attribute__((noinline)) void TrimCache(Cache* cache, unsigned sizeClass);
    __attribute__((noinline)) void ReleaseBin(Cache* cache, unsigned sizeClass, uint32_t keep);
    // threadEnded: the slot's thread is gone, so slots freed for it later go
    // straight back to the heap until another thread takes the slot.
    void ReleaseCache(int slot, bool threadEnded);
    static void ReleaseCacheOfSlot(void* self, int slot);
    static bool IsSlot(const void* block, uint64_t header);

    mutable Mutex m_Mutex;
    RegionChunk m_Regions {};
    std::atomic<int> m_RegionCount { 0 };
    // The region last found for a window, by a hash of the window: a process's
    // blocks may lie in dozens of windows (a sanitizer's heap gives each size its
    // own), and the search through them all came with every free.
    enum { kRegionHintBits = 6 };
    mutable std::atomic<const Region*> m_RegionHints[1 << kRegionHintBits] {};
    int64_t m_ExtraChunkBytes = 0;

    // Shared counters, changed under m_CounterLock.
    std::atomic<int64_t> m_SharedBytes { 0 };
    std::atomic<int64_t> m_SharedBlocks { 0 };
    std::atomic<int64_t> m_Peak { 0 };
    std::atomic<int64_t> m_NodeBytes { 0 };

    bool m_ThreadCaches = false;
    std::atomic<Cache*> m_Caches[kMaxThreadSlots] = {};
    // Carved blocks with slots given back, by class (under m_Mutex; read
    // without it only as a hint), and the bytes of those slots.
    typedef sedge_default_allocator::SlotChunk SlotChunk;
    std::atomic<SlotChunk*> m_PooledChunks[sedge_default_allocator::kSmallClassCount] = {};
    std::atomic<int64_t> m_PooledBytes { 0 };
    // Bytes of the pooled blocks whose slots are all home (under m_Mutex).
    int64_t m_WholeBytes = 0;
};

extern template class SedgeDefaultAllocator<LowLevelAllocator>;
