#pragma once
// Template definitions of SedgeDefaultAllocator, for instantiation over other
// low-level allocators.
#include "Runtime/Allocator/SedgeDefaultAllocator.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "Runtime/Allocator/AllocatorThreadSlots.h"

namespace sedge_default_allocator
{
inline uint32_t UpperHalf(uintptr_t a) { return (uint32_t)((uint64_t)a >> 32); }
inline unsigned Level1Index(uintptr_t a) { return (unsigned)(a >> 25) & 127; }
inline unsigned Level2Index(uintptr_t a) { return (unsigned)(a >> 18) & 127; }
inline unsigned Level3Index(uintptr_t a) { return (unsigned)(a >> 13) & 31; }
inline unsigned LeafWord(uintptr_t a) { return (unsigned)(a >> 9) & 15; }
inline uint32_t LeafBit(uintptr_t a) { return 1u << ((a >> 4) & 31); }

// Size classes of the cached slots: user sizes up to 256 in steps of 16, then
// up to 1024 in steps of 64.
inline unsigned SizeClassOf(size_t size) { return size <= 256 ? (unsigned)((size + 15) >> 4) - 1 : 16 + (unsigned)((size - 257) >> 6); }
inline size_t ClassCapacity(unsigned c) { return c < 16 ? (size_t)(c + 1) * 16 : 256 + (size_t)(c - 15) * 64; }
inline size_t SlotBytes(unsigned c) { return ClassCapacity(c) + kSlotHeaderSize; }
// A thread keeps up to 16 KiB of slots per class (at least 8 slots).
inline uint32_t BinLimit(unsigned c)
{
    const size_t n = 16384 / SlotBytes(c);
    return n < 8 ? 8 : (uint32_t)n;
}

// A slot is laid out as a block of alignment 16 on a 16-aligned raw start:
// gap 8 (gap word 17), header word, user block. The first four gap bytes, the
// fill of other blocks, hold the slot's tag instead: the mark (bits 24-31),
// its place in a carved block counted from 1 (bits 16-23; 0 for a slot of its
// own), its owner (bits 8-15) and its class (bits 0-7).
const uint32_t kSlotTagMark = 0x5C000000u;
const uint32_t kTagOwnerMask = 0xFF00u;
// Fresh refills of a bin before its refills are carved from one block: a
// thread that allocates a little keeps slots it can give back one by one.
const uint32_t kCarveAfter = 4;
// A carved block holds about this much, in at most as many slots as a tag can
// number.
const size_t kCarveBytes = 32768;
const uint32_t kMaxCarvedSlots = 255;
// Carved blocks whose slots have all come home stay pooled up to this much, or
// half the heap's peak use when that is more: loads that free what they made
// take the same classes again, and a block carved anew is recorded slot by
// slot. Beyond it they go back to the system.
const int64_t kKeptWholeBytes = 16 << 20;
const uint32_t kGapWordOfSlot = 8 * 2 + 1;
// Header word of a slot sitting in a cache: no live block has this size.
const uint64_t kFreedHeader = ~0ull;
// A thread's counters move into the shared ones beyond this much drift.
const int64_t kCounterMoveThreshold = 1 << 20;
// Remote-free list head of a cache whose thread has ended: slots freed for it
// go straight back to the heap rather than wait for a thread that may never
// take the slot again. Slots are 16-aligned, so this is never one.
void* const kOrphanedCache = (void*)1;

inline uint32_t& SlotTag(const void* block) { return *(uint32_t*)((char*)const_cast<void*>(block) - 16); }
inline uint32_t GapWordOf(const void* block) { return *(const uint32_t*)((const char*)block - 12); }
inline void*& NextSlot(void* block) { return *(void**)block; }
inline unsigned SlotClass(uint32_t tag) { return tag & 0xFF; }
inline unsigned SlotOwner(uint32_t tag) { return (tag >> 8) & 0xFF; }
inline unsigned SlotPlace(uint32_t tag) { return (tag >> 16) & 0xFF; }
inline SlotChunk* ChunkOf(void* block, uint32_t tag, size_t stride)
{
    return (SlotChunk*)((char*)block - kSlotHeaderSize - (SlotPlace(tag) - 1) * stride - sizeof(SlotChunk));
}
static_assert(sizeof(SlotChunk) % 16 == 0, "carved slots stay 16-aligned");
}

template<class LLAlloc>
SedgeDefaultAllocator<LLAlloc>::SedgeDefaultAllocator(const char* name)
    : BaseAllocator(name, false)
{
}

template<class LLAlloc>
SedgeDefaultAllocator<LLAlloc>::~SedgeDefaultAllocator()
{
    using namespace sedge_default_allocator;
    if (m_ThreadCaches)
    {
        allocator_thread_slots::UnregisterSlotOwner(this);
        allocator_thread_slots::InvalidateLabelCaches();
    }
    // Cached slots go back to the heap; blocks still alive keep their memory.
    for (auto& entry : m_Caches)
    {
        Cache* cache = entry.load(std::memory_order_acquire);
        if (cache == nullptr)
            continue;
        void* lists[kSmallClassCount + 1];
        for (unsigned c = 0; c < kSmallClassCount; ++c)
            lists[c] = cache->bins[c].head;
        lists[kSmallClassCount] = cache->remoteFrees.load(std::memory_order_acquire);
        for (void* list : lists)
            if (list != kOrphanedCache)
                ReturnSlots(list, false);
        cache->~Cache();
        std::free(cache);
    }
    ReleaseWholeBlocks(false);
    for (RegionChunk* chunk = &m_Regions; chunk != nullptr;)
    {
        for (Region& region : chunk->regions)
        {
            Level1* root = region.root.load(std::memory_order_relaxed);
            if (root == nullptr)
                continue;
            for (auto& c2 : root->children)
            {
                Level2* l2 = c2.load(std::memory_order_relaxed);
                if (l2 == nullptr)
                    continue;
                for (auto& c3 : l2->children)
                {
                    Level3* l3 = c3.load(std::memory_order_relaxed);
                    if (l3 == nullptr)
                        continue;
                    for (auto& leaf : l3->children)
                        LowLevelAllocator::Free(leaf.load(std::memory_order_relaxed), sizeof(Leaf));
                    LowLevelAllocator::Free(l3, sizeof(Level3));
                }
                LowLevelAllocator::Free(l2, sizeof(Level2));
            }
            LowLevelAllocator::Free(root, sizeof(Level1));
        }
        RegionChunk* next = chunk->next.load(std::memory_order_relaxed);
        if (chunk != &m_Regions)
            LowLevelAllocator::Free(chunk, sizeof(RegionChunk));
        chunk = next;
    }
}

// ---------------------------------------------------------------------------
// Ownership bitmap

template<class LLAlloc>
template<class T>
T* SedgeDefaultAllocator<LLAlloc>::NewNode()
{
    void* memory = LowLevelAllocator::Malloc(sizeof(T));
    return memory ? new(memory) T() : nullptr;
}

template<class LLAlloc>
template<class T>
void SedgeDefaultAllocator<LLAlloc>::NodeUsed(uint64_t& count, uint32_t n)
{
    if (count == 0 && n != 0)
        m_NodeBytes.fetch_add((int64_t)sizeof(T), std::memory_order_relaxed);
    count += n;
}

template<class LLAlloc>
template<class T>
void SedgeDefaultAllocator<LLAlloc>::NodeReleased(uint64_t& count, uint32_t n)
{
    count -= n;
    if (count == 0 && n != 0)
        m_NodeBytes.fetch_sub((int64_t)sizeof(T), std::memory_order_relaxed);
}

template<class LLAlloc>
const typename SedgeDefaultAllocator<LLAlloc>::Region* SedgeDefaultAllocator<LLAlloc>::FindRegion(uint32_t upper) const
{
    // A claimed region keeps its window for good, so a hint is right whenever its window matches.
    std::atomic<const Region*>& hint = m_RegionHints[(upper * 0x9E3779B1u) >> (32 - kRegionHintBits)];
    if (const Region* hinted = hint.load(std::memory_order_acquire);
        hinted != nullptr && hinted->upper.load(std::memory_order_relaxed) == upper)
        return hinted;
    int left = m_RegionCount.load(std::memory_order_acquire);
    for (const RegionChunk* chunk = &m_Regions; chunk != nullptr && left > 0; chunk = chunk->next.load(std::memory_order_acquire))
    {
        for (int i = 0; i < kRegionsPerChunk && left > 0; ++i, --left)
            if (chunk->regions[i].upper.load(std::memory_order_relaxed) == upper)
            {
                hint.store(&chunk->regions[i], std::memory_order_release);
                return &chunk->regions[i];
            }
    }
    return nullptr;
}

template<class LLAlloc>
typename SedgeDefaultAllocator<LLAlloc>::Region* SedgeDefaultAllocator<LLAlloc>::ClaimRegion(uint32_t upper)
{
    if (const Region* found = FindRegion(upper))
        return const_cast<Region*>(found);
    const int index = m_RegionCount.load(std::memory_order_relaxed);
    RegionChunk* chunk = &m_Regions;
    for (int i = index; i >= kRegionsPerChunk; i -= kRegionsPerChunk)
    {
        RegionChunk* next = chunk->next.load(std::memory_order_relaxed);
        if (next == nullptr)
        {
            void* memory = LowLevelAllocator::Malloc(sizeof(RegionChunk));
            if (memory == nullptr)
                return nullptr;
            next = new(memory) RegionChunk();
            m_NodeBytes.fetch_add((int64_t)sizeof(RegionChunk), std::memory_order_relaxed);
            chunk->next.store(next, std::memory_order_release);
        }
        chunk = next;
    }
    Level1* root = NewNode<Level1>();
    if (root == nullptr)
        return nullptr;
    Region* region = &chunk->regions[index % kRegionsPerChunk];
    region->upper.store(upper, std::memory_order_relaxed);
    region->root.store(root, std::memory_order_release);
    m_RegionCount.store(index + 1, std::memory_order_release);
    return region;
}

template<class LLAlloc>
typename SedgeDefaultAllocator<LLAlloc>::Leaf* SedgeDefaultAllocator<LLAlloc>::MakePath(uintptr_t a, Path& path)
{
    using namespace sedge_default_allocator;
    Region* region = ClaimRegion(UpperHalf(a));
    if (region == nullptr)
        return nullptr;
    Level1* root = region->root.load(std::memory_order_relaxed);
    Level2* l2 = root->children[Level1Index(a)].load(std::memory_order_relaxed);
    if (l2 == nullptr)
    {
        if ((l2 = NewNode<Level2>()) == nullptr)
            return nullptr;
        root->children[Level1Index(a)].store(l2, std::memory_order_release);
    }
    Level3* l3 = l2->children[Level2Index(a)].load(std::memory_order_relaxed);
    if (l3 == nullptr)
    {
        if ((l3 = NewNode<Level3>()) == nullptr)
            return nullptr;
        l2->children[Level2Index(a)].store(l3, std::memory_order_release);
    }
    Leaf* leaf = l3->children[Level3Index(a)].load(std::memory_order_relaxed);
    if (leaf == nullptr)
    {
        if ((leaf = NewNode<Leaf>()) == nullptr)
            return nullptr;
        l3->children[Level3Index(a)].store(leaf, std::memory_order_release);
    }
    path = Path { root, l2, l3, leaf };
    return leaf;
}

template<class LLAlloc>
void SedgeDefaultAllocator<LLAlloc>::FindPath(uintptr_t a, Path& path) const
{
    using namespace sedge_default_allocator;
    const Region* region = FindRegion(UpperHalf(a));
    path.root = region->root.load(std::memory_order_relaxed);
    path.l2 = path.root->children[Level1Index(a)].load(std::memory_order_relaxed);
    path.l3 = path.l2->children[Level2Index(a)].load(std::memory_order_relaxed);
    path.leaf = path.l3->children[Level3Index(a)].load(std::memory_order_relaxed);
}

// n blocks more or fewer on every node of a path; a node enters the
// bookkeeping when it records its first block and leaves it when it records none.
template<class LLAlloc>
void SedgeDefaultAllocator<LLAlloc>::CountOnPath(Path& path, uint32_t n, bool added)
{
    uint64_t leafCount = path.leaf->count;
    if (added)
    {
        NodeUsed<Leaf>(leafCount, n);
        NodeUsed<Level3>(path.l3->count, n);
        NodeUsed<Level2>(path.l2->count, n);
        NodeUsed<Level1>(path.root->count, n);
    }
    else
    {
        NodeReleased<Leaf>(leafCount, n);
        NodeReleased<Level3>(path.l3->count, n);
        NodeReleased<Level2>(path.l2->count, n);
        NodeReleased<Level1>(path.root->count, n);
    }
    path.leaf->count = (uint32_t)leafCount;
}

template<class LLAlloc>
bool SedgeDefaultAllocator<LLAlloc>::RecordBlock(const void* block)
{
    using namespace sedge_default_allocator;
    const uintptr_t a = (uintptr_t)block;
    Path path;
    Leaf* leaf = MakePath(a, path);
    if (leaf == nullptr)
        return false;
    std::atomic<uint32_t>& word = leaf->bits[LeafWord(a)];
    word.store(word.load(std::memory_order_relaxed) | LeafBit(a), std::memory_order_release);
    CountOnPath(path, 1, true);
    return true;
}

template<class LLAlloc>
void SedgeDefaultAllocator<LLAlloc>::EraseBlock(const void* block)
{
    using namespace sedge_default_allocator;
    const uintptr_t a = (uintptr_t)block;
    Path path;
    FindPath(a, path);
    std::atomic<uint32_t>& word = path.leaf->bits[LeafWord(a)];
    word.store(word.load(std::memory_order_relaxed) & ~LeafBit(a), std::memory_order_release);
    CountOnPath(path, 1, false);
}

// The blocks of a run, from block done on, that lie in the leaf of that block:
// their bits, gathered per bitmap word, and how many they are.
template<class LLAlloc>
uint32_t SedgeDefaultAllocator<LLAlloc>::GatherLeafBits(char* first, size_t stride, uint32_t done, uint32_t count, uint32_t (&bits)[16])
{
    const uintptr_t a = (uintptr_t)(first + done * stride);
    const size_t room = (((a >> 13) + 1) << 13) - a;
    uint32_t n = (uint32_t)((room + stride - 1) / stride);
    if (n > count - done)
        n = count - done;
    const size_t step = stride >> 4;
    size_t granule = (a >> 4) & 511;
    for (uint32_t i = 0; i < n; ++i, granule += step)
        bits[granule >> 5] |= 1u << (granule & 31);
    return n;
}

// count blocks stride bytes apart (a multiple of 16), recorded with one walk
// of the map per leaf they share and one store per bitmap word; the number
// recorded (short only when a node could not be made).
template<class LLAlloc>
uint32_t SedgeDefaultAllocator<LLAlloc>::RecordRun(char* first, size_t stride, uint32_t count)
{
    uint32_t done = 0;
    while (done < count)
    {
        Path path;
        Leaf* leaf = MakePath((uintptr_t)(first + done * stride), path);
        if (leaf == nullptr)
            return done;
        uint32_t bits[16] = {};
        const uint32_t n = GatherLeafBits(first, stride, done, count, bits);
        for (unsigned w = 0; w < 16; ++w)
            if (bits[w] != 0)
                leaf->bits[w].store(leaf->bits[w].load(std::memory_order_relaxed) | bits[w], std::memory_order_release);
        CountOnPath(path, n, true);
        done += n;
    }
    return done;
}

template<class LLAlloc>
void SedgeDefaultAllocator<LLAlloc>::EraseRun(char* first, size_t stride, uint32_t count)
{
    uint32_t done = 0;
    while (done < count)
    {
        Path path;
        FindPath((uintptr_t)(first + done * stride), path);
        uint32_t bits[16] = {};
        const uint32_t n = GatherLeafBits(first, stride, done, count, bits);
        for (unsigned w = 0; w < 16; ++w)
            if (bits[w] != 0)
                path.leaf->bits[w].store(path.leaf->bits[w].load(std::memory_order_relaxed) & ~bits[w], std::memory_order_release);
        CountOnPath(path, n, false);
        done += n;
    }
}

// Lock-free: nodes never go away while the allocator lives.
template<class LLAlloc>
const typename SedgeDefaultAllocator<LLAlloc>::Level2* SedgeDefaultAllocator<LLAlloc>::FindLevel2(uintptr_t a) const
{
    using namespace sedge_default_allocator;
    const Region* region = FindRegion(UpperHalf(a));
    if (region == nullptr)
        return nullptr;
    const Level1* root = region->root.load(std::memory_order_acquire);
    return root->children[Level1Index(a)].load(std::memory_order_acquire);
}

template<class LLAlloc>
bool SedgeDefaultAllocator<LLAlloc>::IsRecorded(const void* block) const
{
    using namespace sedge_default_allocator;
    const uintptr_t a = (uintptr_t)block;
    if (block == nullptr || (a & 15) != 0)
        return false;
    const Level2* l2 = FindLevel2(a);
    const Level3* l3 = l2 != nullptr ? l2->children[Level2Index(a)].load(std::memory_order_acquire) : nullptr;
    if (l3 == nullptr)
        return false;
    const Leaf* leaf = l3->children[Level3Index(a)].load(std::memory_order_acquire);
    return leaf != nullptr && (leaf->bits[LeafWord(a)].load(std::memory_order_acquire) & LeafBit(a)) != 0;
}

template<class LLAlloc>
const typename SedgeDefaultAllocator<LLAlloc>::Leaf* SedgeDefaultAllocator<LLAlloc>::FindLeafWithHints(uintptr_t a, Cache* cache) const
{
    using namespace sedge_default_allocator;
    const uint64_t area = (uint64_t)a >> 25;
    typename Cache::Hint& hint = cache->level2Hints[area & (Cache::kLevel2Hints - 1)];
    const Level2* l2;
    if (hint.area == area)
        l2 = static_cast<const Level2*>(hint.node);
    else
    {
        l2 = FindLevel2(a);
        if (l2 == nullptr)
            return nullptr;
        hint.area = area;
        hint.node = l2;
    }
    const Level3* l3 = l2->children[Level2Index(a)].load(std::memory_order_acquire);
    const Leaf* leaf = l3 != nullptr ? l3->children[Level3Index(a)].load(std::memory_order_acquire) : nullptr;
    if (leaf != nullptr)
    {
        typename Cache::Hint& leafHint = cache->leafHints[((uint64_t)a >> 13) & (Cache::kLeafHints - 1)];
        leafHint.area = (uint64_t)a >> 13;
        leafHint.node = leaf;
    }
    return leaf;
}

template<class LLAlloc>
inline bool SedgeDefaultAllocator<LLAlloc>::IsRecordedWithHint(const void* block, Cache* cache) const
{
    using namespace sedge_default_allocator;
    const uintptr_t a = (uintptr_t)block;
    if (block == nullptr || (a & 15) != 0)
        return false;
    const typename Cache::Hint& hint = cache->leafHints[((uint64_t)a >> 13) & (Cache::kLeafHints - 1)];
    const Leaf* leaf = hint.area == ((uint64_t)a >> 13) ? static_cast<const Leaf*>(hint.node) : FindLeafWithHints(a, cache);
    return leaf != nullptr && (leaf->bits[LeafWord(a)].load(std::memory_order_acquire) & LeafBit(a)) != 0;
}

// ---------------------------------------------------------------------------
// Counters

template<class LLAlloc>
void SedgeDefaultAllocator<LLAlloc>::MoveCacheCounters(Cache* cache)
{
    // Called with the counter lock held, by the cache's own thread.
    const int64_t shared = m_SharedBytes.load(std::memory_order_relaxed);
    const int64_t high = shared + cache->highWater.load(std::memory_order_relaxed);
    if (high > m_Peak.load(std::memory_order_relaxed))
        m_Peak.store(high, std::memory_order_relaxed);
    m_SharedBytes.store(shared + cache->allocatedBytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_SharedBlocks.store(m_SharedBlocks.load(std::memory_order_relaxed) + cache->blocks.load(std::memory_order_relaxed), std::memory_order_relaxed);
    cache->allocatedBytes.store(0, std::memory_order_relaxed);
    cache->blocks.store(0, std::memory_order_relaxed);
    cache->highWater.store(0, std::memory_order_relaxed);
}

// Blocks outside the caches. The calling thread's own counters are folded in
// first, so that the peak stays exact while one thread uses the allocator.
template<class LLAlloc>
void SedgeDefaultAllocator<LLAlloc>::CountShared(int64_t bytes, int64_t blocks)
{
    const int slot = allocator_thread_slots::t_Slot;
    Cache* cache = slot >= 0 ? m_Caches[slot].load(std::memory_order_relaxed) : nullptr;
    m_CounterLock.WriteLock();
    if (cache != nullptr)
        MoveCacheCounters(cache);
    const int64_t shared = m_SharedBytes.load(std::memory_order_relaxed) + bytes;
    m_SharedBytes.store(shared, std::memory_order_relaxed);
    m_SharedBlocks.store(m_SharedBlocks.load(std::memory_order_relaxed) + blocks, std::memory_order_relaxed);
    if (shared > m_Peak.load(std::memory_order_relaxed))
        m_Peak.store(shared, std::memory_order_relaxed);
    m_CounterLock.WriteUnlock();
}

template<class LLAlloc>
int64_t SedgeDefaultAllocator<LLAlloc>::SumOverCaches(const std::atomic<int64_t>& shared, std::atomic<int64_t> Cache::*field) const
{
    int64_t total = shared.load(std::memory_order_relaxed);
    for (const auto& entry : m_Caches)
        if (const Cache* cache = entry.load(std::memory_order_acquire))
            total += (cache->*field).load(std::memory_order_relaxed);
    return total;
}

template<class LLAlloc>
size_t SedgeDefaultAllocator<LLAlloc>::GetAllocatedMemorySize() const
{
    const int64_t total = SumOverCaches(m_SharedBytes, &Cache::allocatedBytes);
    return total > 0 ? (size_t)total : 0;
}

template<class LLAlloc>
int SedgeDefaultAllocator<LLAlloc>::GetNumberOfAllocations() const
{
    const int64_t total = SumOverCaches(m_SharedBlocks, &Cache::blocks);
    return total > 0 ? (int)total : 0;
}

// The largest figure any moment since each thread last moved its counters can
// have reached: exact while one thread allocates, never below the truth.
template<class LLAlloc>
size_t SedgeDefaultAllocator<LLAlloc>::GetPeakAllocatedMemorySize() const
{
    int64_t high = SumOverCaches(m_SharedBytes, &Cache::highWater);
    const int64_t peak = m_Peak.load(std::memory_order_relaxed);
    if (peak > high)
        high = peak;
    return high > 0 ? (size_t)high : 0;
}

// Live blocks with their fixed overhead, plus the slots the caches hold.
template<class LLAlloc>
size_t SedgeDefaultAllocator<LLAlloc>::GetReservedMemorySize() const
{
    using namespace sedge_default_allocator;
    size_t cached = 0;
    for (const auto& entry : m_Caches)
        if (const Cache* cache = entry.load(std::memory_order_acquire))
            for (unsigned c = 0; c < kSmallClassCount; ++c)
                cached += cache->bins[c].count.load(std::memory_order_relaxed) * SlotBytes(c);
    return GetAllocatedMemorySize() + (size_t)GetNumberOfAllocations() * kBlockOverhead + cached
        + (size_t)m_PooledBytes.load(std::memory_order_relaxed);
}

template<class LLAlloc>
size_t SedgeDefaultAllocator<LLAlloc>::GetBookKeepingMemorySize() const
{
    return (size_t)GetNumberOfAllocations() * kBlockOverhead + (size_t)m_NodeBytes.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Block layout and the shared heap path

template<class LLAlloc>
char* SedgeDefaultAllocator<LLAlloc>::RawStart(const void* block)
{
    const uint64_t header = HeaderWord(block);
    size_t gap = 0;
    if (header & 1)
        gap = ((const uint32_t*)block)[-3] >> 1;
    return (char*)const_cast<void*>(block) - 8 - gap;
}

template<class LLAlloc>
void* SedgeDefaultAllocator<LLAlloc>::Layout(char* raw, size_t size, size_t alignment)
{
    const size_t gap = (alignment - 1) & (size_t)(0 - 8 - (uintptr_t)raw);
    if (gap >= 5)
        std::memset(raw, 0xAB, gap - 4);
    if (gap > 0)
        *(uint32_t*)(raw + gap - 4) = (uint32_t)(gap * 2 + 1);
    char* block = raw + gap + 8;
    StoreHeader(block, ((uint64_t)size << 1) | (gap > 0 ? 1u : 0u));
    return block;
}

template<class LLAlloc>
void* SedgeDefaultAllocator<LLAlloc>::AllocateLarge(size_t size, size_t alignment)
{
    if (size > SIZE_MAX - alignment - 7 || size >= (1ull << 62))
        return nullptr;
    char* raw = (char*)LLAlloc::Malloc(size + alignment + 7);
    if (raw == nullptr)
        return nullptr;
    void* block = Layout(raw, size, alignment);
    bool recorded;
    {
        Mutex::AutoLock lock(m_Mutex);
        recorded = RecordBlock(block);
    }
    if (!recorded)
    {
        // Without a record the block could never be found again.
        LLAlloc::Free(raw, size + kBlockOverhead);
        return nullptr;
    }
    CountShared((int64_t)size, 1);
    return block;
}

template<class LLAlloc>
bool SedgeDefaultAllocator<LLAlloc>::FreeLarge(void* block)
{
    {
        Mutex::AutoLock lock(m_Mutex);
        if (!IsRecorded(block))
            return false;
        EraseBlock(block);
    }
    const size_t size = (size_t)(HeaderWord(block) >> 1);
    CountShared(-(int64_t)size, -1);
    LLAlloc::Free(RawStart(block), size + kBlockOverhead);
    return true;
}

template<class LLAlloc>
void* SedgeDefaultAllocator<LLAlloc>::ReallocateLarge(void* block, size_t size, size_t alignment)
{
    if (size > SIZE_MAX - alignment - 7 || size >= (1ull << 62))
        return nullptr;
    const size_t oldSize = (size_t)(HeaderWord(block) >> 1);
    char* oldRaw = RawStart(block);
    const size_t oldGap = (size_t)((char*)block - 8 - oldRaw);
    {
        Mutex::AutoLock lock(m_Mutex);
        if (!IsRecorded(block))
            return nullptr;
        EraseBlock(block);
    }
    char* raw = (char*)LLAlloc::Realloc(oldRaw, size + alignment + 7, oldSize + kBlockOverhead);
    if (raw == nullptr)
    {
        Mutex::AutoLock lock(m_Mutex);
        RecordBlock(block);
        return nullptr;
    }
    const size_t gap = (alignment - 1) & (size_t)(0 - 8 - (uintptr_t)raw);
    if (gap != oldGap)
        std::memmove(raw + gap + 8, raw + oldGap + 8, oldSize < size ? oldSize : size);
    void* moved = Layout(raw, size, alignment);
    bool recorded;
    {
        Mutex::AutoLock lock(m_Mutex);
        recorded = RecordBlock(moved);
    }
    if (!recorded)
    {
        CountShared(-(int64_t)oldSize, -1);
        LLAlloc::Free(raw, size + kBlockOverhead);
        return nullptr;
    }
    CountShared((int64_t)size - (int64_t)oldSize, 0);
    return moved;
}

// ---------------------------------------------------------------------------
// Thread caches

template<class LLAlloc>
void SedgeDefaultAllocator<LLAlloc>::EnableThreadCaches()
{
    if (m_ThreadCaches)
        return;
    m_ThreadCaches = true;
    allocator_thread_slots::RegisterSlotOwner(this, &SedgeDefaultAllocator::ReleaseCacheOfSlot);
}

template<class LLAlloc>
typename SedgeDefaultAllocator<LLAlloc>::Cache* SedgeDefaultAllocator<LLAlloc>::CreateCache(int slot)
{
    using namespace sedge_default_allocator;
    void* memory = std::aligned_alloc(alignof(Cache), sizeof(Cache));
    if (memory == nullptr)
        return nullptr;
    Cache* cache = new(memory) Cache();
    cache->owner = this;
    cache->slot = slot;
    for (unsigned c = 0; c < kSmallClassCount; ++c)
    {
        cache->bins[c].head = nullptr;
        cache->bins[c].count.store(0, std::memory_order_relaxed);
        cache->bins[c].limit = BinLimit(c);
        cache->bins[c].freshRefills = 0;
    }
    m_NodeBytes.fetch_add((int64_t)sizeof(Cache), std::memory_order_relaxed);
    m_Caches[slot].store(cache, std::memory_order_release);
    return cache;
}

template<class LLAlloc>
inline typename SedgeDefaultAllocator<LLAlloc>::Cache* SedgeDefaultAllocator<LLAlloc>::GetCache(int slot)
{
    // A slot's cache is made by the thread holding the slot and outlives it.
    Cache* cache = m_Caches[slot].load(std::memory_order_relaxed);
    if (cache == nullptr && (cache = CreateCache(slot)) == nullptr)
        return nullptr;
    allocator_thread_slots::t_Entries[m_AllocatorIdentifier & (allocator_thread_slots::kThreadEntries - 1)]
        = allocator_thread_slots::ThreadEntry { m_AllocatorIdentifier, slot, cache };
    return cache;
}

// The calling thread's cache when its entry names this allocator; null sends
// the caller down the slow path, which sets the entry.
template<class LLAlloc>
inline typename SedgeDefaultAllocator<LLAlloc>::Cache* SedgeDefaultAllocator<LLAlloc>::FastCache(int& slot) const
{
    const allocator_thread_slots::ThreadEntry& entry
        = allocator_thread_slots::t_Entries[m_AllocatorIdentifier & (allocator_thread_slots::kThreadEntries - 1)];
    slot = entry.slot;
    return entry.ownerId == m_AllocatorIdentifier ? static_cast<Cache*>(entry.state) : nullptr;
}

template<class LLAlloc>
bool SedgeDefaultAllocator<LLAlloc>::IsSlot(const void* block, uint64_t header)
{
    using namespace sedge_default_allocator;
    if ((header & 1) == 0 || GapWordOf(block) != kGapWordOfSlot)
        return false;
    const uint32_t tag = SlotTag(block);
    return (tag & 0xFF000000u) == kSlotTagMark && SlotClass(tag) < kSmallClassCount && SlotOwner(tag) < kMaxThreadSlots;
}

template<class LLAlloc>
void* SedgeDefaultAllocator<LLAlloc>::RefillBin(Cache* cache, int slot, unsigned sizeClass)
{
    using namespace sedge_default_allocator;
    typename Cache::Bin& bin = cache->bins[sizeClass];

    // Slots that other threads gave back come first.
    // (This also takes the ended-thread mark off a cache its new thread uses.)
    void* returned = cache->remoteFrees.exchange(nullptr, std::memory_order_acquire);
    if (returned != nullptr && returned != kOrphanedCache)
    {
        while (returned != nullptr)
        {
            void* next = NextSlot(returned);
            typename Cache::Bin& home = cache->bins[SlotClass(SlotTag(returned))];
            NextSlot(returned) = home.head;
            home.head = returned;
            home.count.store(home.count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            returned = next;
        }
        // Only returned slots can take a bin past its limit here.
        for (unsigned c = 0; c < kSmallClassCount; ++c)
            if (cache->bins[c].count.load(std::memory_order_relaxed) > cache->bins[c].limit)
                ReleaseBin(cache, c, cache->bins[c].limit / 2);
    }

    if (bin.head == nullptr)
    {
        // Slots of their own come a few at a time; pooled and carved slots,
        // which cost one lock per refill, in larger batches.
        enum { kMaxOwnBatch = 16, kMaxBatch = 64 };
        uint32_t batch = BinLimit(sizeClass) / 2;
        if (batch > kMaxBatch)
            batch = kMaxBatch;
        const uint32_t tag = kSlotTagMark | ((uint32_t)slot << 8) | sizeClass;
        // Slots other threads gave back to the heap come before new memory.
        uint32_t count = 0;
        if (m_PooledChunks[sizeClass].load(std::memory_order_relaxed) != nullptr)
            count = TakePooledSlots(sizeClass, tag, batch, bin);
        else
        {
            if (bin.freshRefills >= kCarveAfter)
                count = CarveSlots(sizeClass, tag, batch, bin);
            if (bin.freshRefills < ~0u)
                ++bin.freshRefills;
        }
        if (count == 0)
        {
            if (batch > kMaxOwnBatch)
                batch = kMaxOwnBatch;
            void* made[kMaxOwnBatch];
            // New slots of their own from the heap, recorded in one pass.
            for (; count < batch; ++count)
            {
                char* raw = (char*)LLAlloc::Malloc(SlotBytes(sizeClass));
                if (raw == nullptr)
                    break;
                if (((uintptr_t)raw & 15) != 0)
                {
                    LLAlloc::Free(raw, SlotBytes(sizeClass));
                    break;
                }
                void* block = raw + kSlotHeaderSize;
                SlotTag(block) = tag;
                ((uint32_t*)block)[-3] = kGapWordOfSlot;
                StoreHeader(block, kFreedHeader);
                made[count] = block;
            }
            uint32_t added = 0;
            {
                Mutex::AutoLock lock(m_Mutex);
                for (uint32_t i = 0; i < count; ++i)
                {
                    if (!RecordBlock(made[i]))
                    {
                        LLAlloc::Free((char*)made[i] - kSlotHeaderSize, SlotBytes(sizeClass));
                        continue;
                    }
                    NextSlot(made[i]) = bin.head;
                    bin.head = made[i];
                    ++added;
                }
            }
            count = added;
        }
        bin.count.store(bin.count.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
        if (bin.head == nullptr)
            return nullptr;
    }
    void* block = bin.head;
    bin.head = NextSlot(block);
    bin.count.store(bin.count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    return block;
}

// Hands a chain of cached slots back to the heap.
template<class LLAlloc>
void SedgeDefaultAllocator<LLAlloc>::ReleaseSlots(void* list)
{
    ReturnSlots(list, true);
}

template<class LLAlloc>
void SedgeDefaultAllocator<LLAlloc>::ReturnSlots(void* list, bool erase)
{
    using namespace sedge_default_allocator;
    if (list == nullptr)
        return;
    // Memory to give back once the lock is dropped, linked through its first word.
    void* toFree = nullptr;
    {
        Mutex::AutoLock lock(m_Mutex);
        int64_t pooled = 0;
        const int64_t halfPeak = m_Peak.load(std::memory_order_relaxed) / 2;
        const int64_t keptLimit = halfPeak > kKeptWholeBytes ? halfPeak : kKeptWholeBytes;
        // Lists are mostly of one class: its slot size is worked out once.
        unsigned lastClass = kSmallClassCount;
        size_t stride = 0;
        for (void* block = list; block != nullptr;)
        {
            void* next = NextSlot(block);
            const uint32_t tag = SlotTag(block);
            const unsigned sizeClass = SlotClass(tag);
            if (sizeClass != lastClass)
            {
                lastClass = sizeClass;
                stride = SlotBytes(sizeClass);
            }
            if (SlotPlace(tag) == 0)
            {
                if (erase)
                    EraseBlock(block);
                void* raw = (char*)block - kSlotHeaderSize;
                *(void**)raw = toFree;
                toFree = raw;
                block = next;
                continue;
            }
            // A carved slot waits in its block, still recorded (its header
            // says freed), until the whole block is home.
            SlotChunk* chunk = ChunkOf(block, tag, stride);
            NextSlot(block) = chunk->freeSlots;
            chunk->freeSlots = block;
            pooled += (int64_t)stride;
            if (chunk->freeCount++ == 0)
            {
                SlotChunk* head = m_PooledChunks[sizeClass].load(std::memory_order_relaxed);
                chunk->prev = nullptr;
                chunk->next = head;
                if (head != nullptr)
                    head->prev = chunk;
                m_PooledChunks[sizeClass].store(chunk, std::memory_order_relaxed);
            }
            if (chunk->freeCount == chunk->total)
            {
                const int64_t wholeBytes = (int64_t)(chunk->total * stride);
                if (m_WholeBytes + wholeBytes <= keptLimit)
                {
                    m_WholeBytes += wholeBytes;
                    block = next;
                    continue;
                }
                UnlinkPooledChunk(chunk, sizeClass);
                char* first = (char*)chunk + sizeof(SlotChunk) + kSlotHeaderSize;
                if (erase)
                    EraseRun(first, stride, chunk->total);
                pooled -= (int64_t)(chunk->total * stride);
                *(void**)chunk = toFree;
                toFree = chunk;
            }
            block = next;
        }
        if (pooled != 0)
            m_PooledBytes.fetch_add(pooled, std::memory_order_relaxed);
    }
    while (toFree != nullptr)
    {
        void* next = *(void**)toFree;
        LLAlloc::Free(toFree, 0);
        toFree = next;
    }
}

// Up to want slots from the carved blocks threads gave back, made the caller's
// and put in its bin (the caller counts them in). A block whose slots are all
// home and that the request uses up goes over whole, its slots found by their
// place rather than through its free list (a walk of reads, each waiting for
// the last); the bin pops them in address order.
template<class LLAlloc>
uint32_t SedgeDefaultAllocator<LLAlloc>::TakePooledSlots(unsigned sizeClass, uint32_t tag, uint32_t want, typename Cache::Bin& bin)
{
    using namespace sedge_default_allocator;
    const uint32_t owner = tag & kTagOwnerMask;
    const size_t stride = SlotBytes(sizeClass);
    Mutex::AutoLock lock(m_Mutex);
    uint32_t count = 0;
    void* head = bin.head;
    for (SlotChunk* chunk = m_PooledChunks[sizeClass].load(std::memory_order_relaxed); chunk != nullptr && count < want;)
    {
        SlotChunk* next = chunk->next;
        if (chunk->freeCount == chunk->total && chunk->total <= want - count)
        {
            m_WholeBytes -= (int64_t)(chunk->total * stride);
            char* first = (char*)chunk + sizeof(SlotChunk) + kSlotHeaderSize;
            for (uint32_t i = chunk->total; i > 0; --i)
            {
                char* block = first + (i - 1) * stride;
                SlotTag(block) = tag | (i << 16);
                NextSlot(block) = head;
                head = block;
            }
            count += chunk->total;
        }
        else
        {
            if (chunk->freeCount == chunk->total)
            {
                m_WholeBytes -= (int64_t)(chunk->total * stride);
                // Its free list is in the order the slots were freed: relinked
                // in address order, the walks over it stream.
                char* first = (char*)chunk + sizeof(SlotChunk) + kSlotHeaderSize;
                void* next = nullptr;
                for (uint32_t i = chunk->total; i > 0; --i)
                {
                    char* slot = first + (i - 1) * stride;
                    NextSlot(slot) = next;
                    next = slot;
                }
                chunk->freeSlots = next;
            }
            void* block = chunk->freeSlots;
            uint32_t taken = 0;
            for (; block != nullptr && count + taken < want; ++taken)
            {
                void* after = NextSlot(block);
                SlotTag(block) = (SlotTag(block) & ~kTagOwnerMask) | owner;
                NextSlot(block) = head;
                head = block;
                block = after;
            }
            chunk->freeSlots = block;
            chunk->freeCount -= taken;
            count += taken;
            if (chunk->freeCount != 0)
            {
                chunk = next;
                continue;
            }
        }
        chunk->freeSlots = nullptr;
        chunk->freeCount = 0;
        UnlinkPooledChunk(chunk, sizeClass);
        chunk = next;
    }
    bin.head = head;
    m_PooledBytes.fetch_sub((int64_t)(count * stride), std::memory_order_relaxed);
    return count;
}

template<class LLAlloc>
void SedgeDefaultAllocator<LLAlloc>::UnlinkPooledChunk(SlotChunk* chunk, unsigned sizeClass)
{
    if (chunk->prev != nullptr)
        chunk->prev->next = chunk->next;
    else
        m_PooledChunks[sizeClass].store(chunk->next, std::memory_order_relaxed);
    if (chunk->next != nullptr)
        chunk->next->prev = chunk->prev;
}

// The pooled blocks whose slots are all home go back to the system.
template<class LLAlloc>
void SedgeDefaultAllocator<LLAlloc>::ReleaseWholeBlocks(bool erase)
{
    using namespace sedge_default_allocator;
    void* toFree = nullptr;
    {
        Mutex::AutoLock lock(m_Mutex);
        if (m_WholeBytes == 0)
            return;
        for (unsigned c = 0; c < kSmallClassCount; ++c)
        {
            const size_t stride = SlotBytes(c);
            for (SlotChunk* chunk = m_PooledChunks[c].load(std::memory_order_relaxed); chunk != nullptr;)
            {
                SlotChunk* next = chunk->next;
                if (chunk->freeCount == chunk->total)
                {
                    UnlinkPooledChunk(chunk, c);
                    if (erase)
                        EraseRun((char*)chunk + sizeof(SlotChunk) + kSlotHeaderSize, stride, chunk->total);
                    m_PooledBytes.fetch_sub((int64_t)(chunk->total * stride), std::memory_order_relaxed);
                    *(void**)chunk = toFree;
                    toFree = chunk;
                }
                chunk = next;
            }
        }
        m_WholeBytes = 0;
    }
    while (toFree != nullptr)
    {
        void* next = *(void**)toFree;
        LLAlloc::Free(toFree, 0);
        toFree = next;
    }
}

// count slots carved from one new block, recorded in one pass and put in the
// bin (the caller counts them in); 0 when the memory could not be had. The
// block holds more slots than asked for: the rest wait in it for the next
// refills of this class.
template<class LLAlloc>
uint32_t SedgeDefaultAllocator<LLAlloc>::CarveSlots(unsigned sizeClass, uint32_t tag, uint32_t count, typename Cache::Bin& bin)
{
    using namespace sedge_default_allocator;
    const size_t stride = SlotBytes(sizeClass);
    uint32_t total = (uint32_t)(kCarveBytes / stride);
    if (total > kMaxCarvedSlots)
        total = kMaxCarvedSlots;
    if (total < count)
        total = count;
    const size_t bytes = sizeof(SlotChunk) + total * stride;
    char* raw = (char*)LLAlloc::Malloc(bytes);
    if (raw == nullptr)
        return 0;
    if (((uintptr_t)raw & 15) != 0)
    {
        LLAlloc::Free(raw, bytes);
        return 0;
    }
    SlotChunk* chunk = new(raw) SlotChunk();
    chunk->total = (uint16_t)total;
    chunk->sizeClass = (uint16_t)sizeClass;
    char* first = raw + sizeof(SlotChunk) + kSlotHeaderSize;
    // Linked in address order: the first count go to the bin, the rest stay
    // in the block. A slot's tag and gap word are one store.
    void* next = nullptr;
    char* block = first + (total - 1) * stride;
    uint64_t tagAndGap = (tag | (total << 16)) | ((uint64_t)kGapWordOfSlot << 32);
    for (uint32_t i = total; i > 0; --i, block -= stride, tagAndGap -= 1u << 16)
    {
        std::memcpy(block - 16, &tagAndGap, sizeof(tagAndGap));
        StoreHeader(block, kFreedHeader);
        NextSlot(block) = next;
        next = block;
    }
    NextSlot(first + (count - 1) * stride) = bin.head;
    chunk->freeSlots = count < total ? first + count * stride : nullptr;
    chunk->freeCount = total - count;
    uint32_t recorded;
    {
        Mutex::AutoLock lock(m_Mutex);
        recorded = RecordRun(first, stride, total);
        if (recorded != total)
            EraseRun(first, stride, recorded);
        else if (chunk->freeCount != 0)
        {
            SlotChunk* head = m_PooledChunks[sizeClass].load(std::memory_order_relaxed);
            chunk->next = head;
            if (head != nullptr)
                head->prev = chunk;
            m_PooledChunks[sizeClass].store(chunk, std::memory_order_relaxed);
            m_PooledBytes.fetch_add((int64_t)(chunk->freeCount * stride), std::memory_order_relaxed);
        }
    }
    if (recorded != total)
    {
        LLAlloc::Free(raw, bytes);
        return 0;
    }
    bin.head = first;
    return count;
}

template<class LLAlloc>
void SedgeDefaultAllocator<LLAlloc>::ReserveCachedSlots(Cache* cache, size_t size, size_t count)
{
    using namespace sedge_default_allocator;
    // Fewer than a refill's worth: the usual refills serve them as well.
    enum { kLeastReserved = 16 };
    if (cache == nullptr || cache->owner != this || size - 1 >= (size_t)kSmallMaxSize)
        return;
    const unsigned sizeClass = SizeClassOf(size);
    typename Cache::Bin& bin = cache->bins[sizeClass];
    const uint32_t have = bin.count.load(std::memory_order_relaxed);
    if (count <= (size_t)have || count - have < kLeastReserved)
        return;
    const uint32_t need = count - have > (1u << 20) ? (1u << 20) : (uint32_t)(count - have);
    const uint32_t tag = kSlotTagMark | ((uint32_t)cache->slot << 8) | sizeClass;
    uint32_t got = 0;
    if (m_PooledChunks[sizeClass].load(std::memory_order_relaxed) != nullptr)
        got = TakePooledSlots(sizeClass, tag, need, bin);
    while (got < need)
    {
        const uint32_t left = need - got;
        const uint32_t n = CarveSlots(sizeClass, tag, left > kMaxCarvedSlots ? kMaxCarvedSlots : left, bin);
        if (n == 0)
            break;
        got += n;
    }
    bin.count.store(bin.count.load(std::memory_order_relaxed) + got, std::memory_order_relaxed);
}

template<class LLAlloc>
void SedgeDefaultAllocator<LLAlloc>::ReleaseBin(Cache* cache, unsigned sizeClass, uint32_t keep)
{
    using namespace sedge_default_allocator;
    typename Cache::Bin& bin = cache->bins[sizeClass];
    uint32_t count = bin.count.load(std::memory_order_relaxed);
    if (count <= keep)
        return;
    void** link = &bin.head;
    for (uint32_t i = 0; i < keep; ++i)
        link = &NextSlot(*link);
    void* released = *link;
    *link = nullptr;
    bin.count.store(keep, std::memory_order_relaxed);
    // A bin that has been carving its refills keeps doing so: loads that free
    // what they made grow the same bins again.
    if (bin.freshRefills < kCarveAfter)
        bin.freshRefills = 0;
    ReleaseSlots(released);
}

template<class LLAlloc>
void SedgeDefaultAllocator<LLAlloc>::ReleaseCache(int slot, bool threadEnded)
{
    using namespace sedge_default_allocator;
    Cache* cache = m_Caches[slot].load(std::memory_order_acquire);
    if (cache == nullptr)
        return;
    for (unsigned c = 0; c < kSmallClassCount; ++c)
    {
        ReleaseBin(cache, c, 0);
        cache->bins[c].freshRefills = 0;
    }
    void* returned = cache->remoteFrees.exchange(threadEnded ? kOrphanedCache : nullptr, std::memory_order_acq_rel);
    if (returned != kOrphanedCache)
        ReleaseSlots(returned);
    // A thread giving its memory back takes the kept whole blocks with it.
    ReleaseWholeBlocks(true);
}

template<class LLAlloc>
void SedgeDefaultAllocator<LLAlloc>::ReleaseCacheOfSlot(void* self, int slot)
{
    static_cast<SedgeDefaultAllocator*>(self)->ReleaseCache(slot, true);
}

template<class LLAlloc>
void SedgeDefaultAllocator<LLAlloc>::ReleaseCurrentThreadCache()
{
    const int slot = allocator_thread_slots::t_Slot;
    if (m_ThreadCaches && slot >= 0)
        ReleaseCache(slot, false);
}

template<class LLAlloc>
void SedgeDefaultAllocator<LLAlloc>::ThreadCleanup()
{
    ReleaseCurrentThreadCache();
}

template<class LLAlloc>
void SedgeDefaultAllocator<LLAlloc>::FreeSmall(void* block, uint64_t header, Cache* cache, int slot)
{
    using namespace sedge_default_allocator;
    const size_t size = (size_t)(header >> 1);
    const uint32_t tag = SlotTag(block);
    const unsigned sizeClass = SlotClass(tag);
    const int owner = (int)SlotOwner(tag);
    StoreHeader(block, kFreedHeader);

    if (cache != nullptr)
    {
        const int64_t allocated = cache->allocatedBytes.load(std::memory_order_relaxed) - (int64_t)size;
        cache->allocatedBytes.store(allocated, std::memory_order_relaxed);
        cache->blocks.store(cache->blocks.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
        if (allocated < -kCounterMoveThreshold)
        {
            m_CounterLock.WriteLock();
            MoveCacheCounters(cache);
            m_CounterLock.WriteUnlock();
        }
    }
    else
        CountShared(-(int64_t)size, -1);

    if (cache != nullptr && owner == slot)
    {
        typename Cache::Bin& bin = cache->bins[sizeClass];
        NextSlot(block) = bin.head;
        bin.head = block;
        const uint32_t count = bin.count.load(std::memory_order_relaxed) + 1;
        bin.count.store(count, std::memory_order_relaxed);
        if (count > bin.limit)
            ReleaseBin(cache, sizeClass, bin.limit / 2);
        return;
    }
    // Back to the thread that made it, or to the heap once that thread ended.
    Cache* home = m_Caches[owner].load(std::memory_order_acquire);
    void* head = home->remoteFrees.load(std::memory_order_acquire);
    do
    {
        if (head == kOrphanedCache)
        {
            NextSlot(block) = nullptr;
            ReleaseSlots(block);
            return;
        }
        NextSlot(block) = head;
    } while (!home->remoteFrees.compare_exchange_weak(head, block, std::memory_order_release, std::memory_order_acquire));
}

// ---------------------------------------------------------------------------
// BaseAllocator operations

template<class LLAlloc>
inline void* SedgeDefaultAllocator<LLAlloc>::AllocateCached(size_t size)
{
    int slot;
    Cache* cache = FastCache(slot);
    if (cache == nullptr)
        return nullptr;
    return AllocateFromCache(cache, size);
}

template<class LLAlloc>
inline void* SedgeDefaultAllocator<LLAlloc>::AllocateFromCache(Cache* cache, size_t size)
{
    void* block = PopSlot(cache, size);
    if (block == nullptr)
        return nullptr;
    return TakeFromCache(cache, block, size);
}

template<class LLAlloc>
inline void* SedgeDefaultAllocator<LLAlloc>::PopSlot(Cache* cache, size_t size)
{
    using namespace sedge_default_allocator;
    typename Cache::Bin& bin = cache->bins[SizeClassOf(size)];
    void* block = bin.head;
    if (block == nullptr)
        return nullptr;
    bin.head = NextSlot(block);
    bin.count.store(bin.count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    return block;
}

// The common case takes no call: a slot from the calling thread's bin.
template<class LLAlloc>
inline void* SedgeDefaultAllocator<LLAlloc>::Allocate(size_t size, size_t alignment)
{
    if (alignment <= 16 && size - 1 < (size_t)sedge_default_allocator::kSmallMaxSize)
        if (void* block = AllocateCached(size))
            return block;
    return AllocateSlow(size, alignment);
}

template<class LLAlloc>
inline void* SedgeDefaultAllocator<LLAlloc>::TakeFromCache(Cache* cache, void* block, size_t size)
{
    StoreHeader(block, ((uint64_t)size << 1) | 1);
    const int64_t allocated = cache->allocatedBytes.load(std::memory_order_relaxed) + (int64_t)size;
    cache->allocatedBytes.store(allocated, std::memory_order_relaxed);
    cache->blocks.store(cache->blocks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // A growing heap raises the mark on every allocation: the store stays
    // here, the counter move (rare) is out of line.
    if (allocated > cache->highWater.load(std::memory_order_relaxed))
    {
        cache->highWater.store(allocated, std::memory_order_relaxed);
        if (allocated > sedge_default_allocator::kCounterMoveThreshold)
            return static_cast<SedgeDefaultAllocator*>(cache->owner)->RaiseHighWater(cache, allocated, block);
    }
    return block;
}

template<class LLAlloc>
void* SedgeDefaultAllocator<LLAlloc>::RaiseHighWater(Cache* cache, int64_t allocated, void* block)
{
    cache->highWater.store(allocated, std::memory_order_relaxed);
    if (allocated > sedge_default_allocator::kCounterMoveThreshold)
    {
        m_CounterLock.WriteLock();
        MoveCacheCounters(cache);
        m_CounterLock.WriteUnlock();
    }
    return block;
}

template<class LLAlloc>
void* SedgeDefaultAllocator<LLAlloc>::AllocateSlow(size_t size, size_t alignment)
{
    using namespace sedge_default_allocator;
    if (alignment < 16)
        alignment = 16;
    if (m_ThreadCaches && alignment == 16 && size - 1 < (size_t)kSmallMaxSize)
    {
        const int slot = allocator_thread_slots::CurrentSlot();
        Cache* cache = slot >= 0 ? GetCache(slot) : nullptr;
        if (cache != nullptr)
        {
            const unsigned sizeClass = SizeClassOf(size);
            typename Cache::Bin& bin = cache->bins[sizeClass];
            void* block = bin.head;
            if (block != nullptr)
            {
                bin.head = NextSlot(block);
                bin.count.store(bin.count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
            }
            else
                block = RefillBin(cache, slot, sizeClass);
            if (block != nullptr)
                return TakeFromCache(cache, block, size);
        }
    }
    return AllocateLarge(size, alignment);
}

template<class LLAlloc>
void* SedgeDefaultAllocator<LLAlloc>::Reallocate(void* block, size_t size, size_t alignment)
{
    using namespace sedge_default_allocator;
    if (block == nullptr)
        return Allocate(size, alignment);
    if (alignment < 16)
        alignment = 16;
    const uint64_t header = LoadHeader(block);
    if (!m_ThreadCaches || !IsSlot(block, header))
        return ReallocateLarge(block, size, alignment);
    if (header == kFreedHeader)
        return nullptr;
    const size_t oldSize = (size_t)(header >> 1);
    if (alignment == 16 && size <= ClassCapacity(SlotClass(SlotTag(block))))
    {
        StoreHeader(block, ((uint64_t)size << 1) | 1);
        CountShared((int64_t)size - (int64_t)oldSize, 0);
        return block;
    }
    void* fresh = Allocate(size, alignment);
    if (fresh == nullptr)
        return nullptr;
    std::memcpy(fresh, block, oldSize < size ? oldSize : size);
    const int slot = allocator_thread_slots::CurrentSlot();
    FreeSmall(block, header, slot >= 0 ? GetCache(slot) : nullptr, slot);
    return fresh;
}

// A slot of the calling thread, found through the thread's bitmap hints, back
// into its bin.
template<class LLAlloc>
inline bool SedgeDefaultAllocator<LLAlloc>::DeallocateCached(void* block)
{
    int slot;
    Cache* cache = FastCache(slot);
    if (cache == nullptr)
        return false;
    return DeallocateToCache(cache, block);
}

template<class LLAlloc>
inline bool SedgeDefaultAllocator<LLAlloc>::DeallocateToCache(Cache* cache, void* block)
{
    using namespace sedge_default_allocator;
    const uintptr_t a = (uintptr_t)block;
    if ((a & 15) != 0)
        return false;
    const uint64_t area = (uint64_t)a >> 13;
    const typename Cache::Hint& hint = cache->leafHints[area & (Cache::kLeafHints - 1)];
    if (hint.area != area)
        return false;
    const Leaf* leaf = static_cast<const Leaf*>(hint.node);
    if ((leaf->bits[LeafWord(a)].load(std::memory_order_acquire) & LeafBit(a)) == 0)
        return false;
    const uint64_t header = LoadHeader(block);
    const uint32_t tag = SlotTag(block);
    if (header == kFreedHeader || (header & 1) == 0 || GapWordOf(block) != kGapWordOfSlot
        || (tag & (0xFF000000u | kTagOwnerMask)) != (kSlotTagMark | ((uint32_t)cache->slot << 8)))
        return false;
    StoreHeader(block, kFreedHeader);
    const int64_t allocated = cache->allocatedBytes.load(std::memory_order_relaxed) - (int64_t)(header >> 1);
    cache->allocatedBytes.store(allocated, std::memory_order_relaxed);
    cache->blocks.store(cache->blocks.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    const unsigned sizeClass = SlotClass(tag);
    typename Cache::Bin& bin = cache->bins[sizeClass];
    NextSlot(block) = bin.head;
    bin.head = block;
    const uint32_t count = bin.count.load(std::memory_order_relaxed) + 1;
    bin.count.store(count, std::memory_order_relaxed);
    if (count > bin.limit || allocated < -kCounterMoveThreshold)
        static_cast<SedgeDefaultAllocator*>(cache->owner)->TrimCache(cache, sizeClass);
    return true;
}

template<class LLAlloc>
typename SedgeDefaultAllocator<LLAlloc>::Cache* SedgeDefaultAllocator<LLAlloc>::CurrentThreadCache()
{
    if (!m_ThreadCaches)
        return nullptr;
    const int slot = allocator_thread_slots::CurrentSlot();
    return slot >= 0 ? GetCache(slot) : nullptr;
}

// The common case takes no call (null is never recorded, so it fails the
// hint's bit test or goes the slow way).
template<class LLAlloc>
inline bool SedgeDefaultAllocator<LLAlloc>::TryDeallocate(void* block)
{
    if (DeallocateCached(block))
        return true;
    return TryDeallocateSlow(block);
}

template<class LLAlloc>
bool SedgeDefaultAllocator<LLAlloc>::TryDeallocateSlow(void* block)
{
    using namespace sedge_default_allocator;
    if (m_ThreadCaches)
    {
        const int slot = allocator_thread_slots::CurrentSlot();
        Cache* cache = slot >= 0 ? GetCache(slot) : nullptr;
        if (cache != nullptr ? !IsRecordedWithHint(block, cache) : !IsRecorded(block))
            return false;
        const uint64_t header = LoadHeader(block);
        if (header == kFreedHeader)
            return false;
        if (!IsSlot(block, header))
            return FreeLarge(block);
        FreeSmall(block, header, cache, slot);
        return true;
    }
    if (!IsRecorded(block))
        return false;
    return FreeLarge(block);
}

// A bin over its limit gives half back to the heap; counters that drifted far
// move into the shared ones.
template<class LLAlloc>
void SedgeDefaultAllocator<LLAlloc>::TrimCache(Cache* cache, unsigned sizeClass)
{
    using namespace sedge_default_allocator;
    typename Cache::Bin& bin = cache->bins[sizeClass];
    if (bin.count.load(std::memory_order_relaxed) > bin.limit)
        ReleaseBin(cache, sizeClass, bin.limit / 2);
    if (cache->allocatedBytes.load(std::memory_order_relaxed) < -kCounterMoveThreshold)
    {
        m_CounterLock.WriteLock();
        MoveCacheCounters(cache);
        m_CounterLock.WriteUnlock();
    }
}

template<class LLAlloc>
void SedgeDefaultAllocator<LLAlloc>::Deallocate(void* block)
{
    // A block that is not recorded here is left alone rather than handed to the
    // heap with a guessed layout.
    TryDeallocate(block);
}

template<class LLAlloc>
bool SedgeDefaultAllocator<LLAlloc>::Contains(const void* pointer) const
{
    if (!IsRecorded(pointer))
        return false;
    return !m_ThreadCaches || LoadHeader(pointer) != sedge_default_allocator::kFreedHeader;
}

template<class LLAlloc>
size_t SedgeDefaultAllocator<LLAlloc>::GetPtrSize(const void* block) const
{
    return block ? (size_t)(LoadHeader(block) >> 1) : 0;
}

template<class LLAlloc>
int SedgeDefaultAllocator<LLAlloc>::GetRegionCount() const
{
    Mutex::AutoLock lock(m_Mutex);
    int count = 0;
    int left = m_RegionCount.load(std::memory_order_relaxed);
    for (const RegionChunk* chunk = &m_Regions; chunk != nullptr && left > 0; chunk = chunk->next.load(std::memory_order_relaxed))
        for (int i = 0; i < kRegionsPerChunk && left > 0; ++i, --left)
            if (chunk->regions[i].root.load(std::memory_order_relaxed)->count != 0)
                ++count;
    return count;
}
