#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Runtime/Allocator/DebugAllocator.h"
#include "Runtime/Allocator/IphoneNewLabelAllocator.h"
#include "Runtime/Allocator/SedgeDefaultAllocatorImpl.h"

namespace
{
// Hands out the addresses a test chooses, so that block placement is known.
struct PlacedLowLevelAllocator
{
    static char* next;
    static void* Malloc(size_t) { return next; }
    static void* Realloc(void*, size_t, size_t) { return nullptr; }
    static void Free(void*, size_t) {}
};
char* PlacedLowLevelAllocator::next = nullptr;

typedef SedgeDefaultAllocator<PlacedLowLevelAllocator> PlacedAllocator;
typedef SedgeDefaultAllocator<LowLevelAllocator> HeapAllocator;

uint64_t HeaderWordOf(const void* block) { return ((const uint64_t*)block)[-1]; }

// Probes memory through the kernel, which answers EFAULT instead of faulting.
bool IsReadable(const void* p)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const bool ok = write(fds[1], p, 1) == 1;
    close(fds[0]);
    close(fds[1]);
    return ok;
}

bool IsWritable(void* p)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const char byte = 0;
    bool ok = write(fds[1], &byte, 1) == 1 && read(fds[0], p, 1) == 1;
    close(fds[0]);
    close(fds[1]);
    return ok;
}
}

TEST(SedgeDefaultAllocator, BlocksCarryTheirHeaderAndAreRecorded)
{
    HeapAllocator allocator("TestHeap");
    void* block = allocator.Allocate(1, 16);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(0u, (uintptr_t)block % 16);
    EXPECT_TRUE(HeaderWordOf(block) == 2 || HeaderWordOf(block) == 3);
    EXPECT_EQ(1u, allocator.GetPtrSize(block));
    EXPECT_TRUE(allocator.Contains(block));
    EXPECT_FALSE(allocator.Contains((char*)block + 16));
    EXPECT_EQ(1u, allocator.GetAllocatedMemorySize());
    EXPECT_EQ(1, allocator.GetNumberOfAllocations());
    EXPECT_TRUE(allocator.TryDeallocate(block));
    EXPECT_FALSE(allocator.Contains(block));
    EXPECT_FALSE(allocator.TryDeallocate(block));
    EXPECT_EQ(0u, allocator.GetAllocatedMemorySize());
    EXPECT_EQ(1u, allocator.GetPeakAllocatedMemorySize());
}

TEST(SedgeDefaultAllocator, AlignmentGapIsFilledAndDescribed)
{
    char* arena = (char*)std::aligned_alloc(1 << 20, 2 << 20);
    ASSERT_NE(nullptr, arena);
    PlacedAllocator allocator("Placed");
    PlacedLowLevelAllocator::next = arena + 8; // 8 bytes past a 64-byte boundary
    char* block = (char*)allocator.Allocate(100, 64);
    ASSERT_EQ(arena + 64, block); // gap 48
    for (int i = 0; i < 44; ++i)
        ASSERT_EQ(0xAB, (unsigned char)arena[8 + i]) << i;
    uint32_t gapWord;
    std::memcpy(&gapWord, arena + 8 + 44, 4);
    EXPECT_EQ(97u, gapWord);
    EXPECT_EQ(201u, HeaderWordOf(block));

    // A second block in another 256 KiB area: freeing it drops its level-3 node
    // and leaf from the bookkeeping.
    PlacedLowLevelAllocator::next = arena + (256 << 10) + 8;
    char* other = (char*)allocator.Allocate(16, 16);
    const size_t before = allocator.GetBookKeepingMemorySize();
    EXPECT_TRUE(allocator.TryDeallocate(other));
    EXPECT_EQ(before - 23 - 264 - 68, allocator.GetBookKeepingMemorySize());
    EXPECT_TRUE(allocator.TryDeallocate(block));
    std::free(arena);
}

// Blocks spread over many 4 GiB windows of the address space are all recorded,
// found and freed: the ownership map has no fixed number of windows.
TEST(SedgeDefaultAllocator, OwnershipMapHasNoWindowLimit)
{
    const uint64_t window = 1ull << 32;
    void* probe = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, probe);
    munmap(probe, 4096);
    const uint64_t top = ((uint64_t)(uintptr_t)probe & ~(window - 1));

    std::vector<char*> pages;
    for (int k = 2; k < 40 && pages.size() < 9; ++k)
    {
        void* want = (void*)(uintptr_t)(top - (uint64_t)k * window);
        void* page = mmap(want, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (page == MAP_FAILED)
            continue;
        if (page != want)
        {
            munmap(page, 4096);
            continue;
        }
        pages.push_back((char*)page);
    }
    if (pages.size() < 9)
    {
        for (char* page : pages)
            munmap(page, 4096);
        GTEST_SKIP() << "could not map pages in nine address windows";
    }

    PlacedAllocator allocator("Windows");
    const size_t bookkeepingEmpty = allocator.GetBookKeepingMemorySize();
    std::vector<void*> blocks;
    for (char* page : pages)
    {
        PlacedLowLevelAllocator::next = page;
        blocks.push_back(allocator.Allocate(32, 16));
        ASSERT_NE(nullptr, blocks.back());
    }
    EXPECT_EQ(9, allocator.GetRegionCount());
    for (void* block : blocks)
        EXPECT_TRUE(allocator.Contains(block));
    for (void* block : blocks)
        EXPECT_TRUE(allocator.TryDeallocate(block));
    EXPECT_EQ(0, allocator.GetRegionCount());
    EXPECT_EQ(0, allocator.GetNumberOfAllocations());
    // Only the (reusable) window table remains.
    EXPECT_LE(allocator.GetBookKeepingMemorySize() - bookkeepingEmpty, 16u * 16u);
    for (char* page : pages)
        munmap(page, 4096);
}

TEST(SedgeDefaultAllocator, ReallocateKeepsContentAcrossMovesAndAlignments)
{
    HeapAllocator allocator("TestHeap");
    char* block = (char*)allocator.Allocate(24, 16);
    std::memcpy(block, "the quick brown fox jum", 24);
    block = (char*)allocator.Reallocate(block, 1 << 20, 16);
    ASSERT_NE(nullptr, block);
    EXPECT_STREQ("the quick brown fox jum", block);
    block = (char*)allocator.Reallocate(block, 24, 128);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(0u, (uintptr_t)block % 128);
    EXPECT_STREQ("the quick brown fox jum", block);
    EXPECT_EQ(24u, allocator.GetAllocatedMemorySize());
    EXPECT_EQ(1, allocator.GetNumberOfAllocations());
    allocator.Deallocate(block);
    EXPECT_EQ(0, allocator.GetNumberOfAllocations());
}

TEST(IphoneNewLabelAllocator, OwnsOnlyItsOwnLiveBlocks)
{
    IphoneNewLabelAllocator allocator;
    HeapAllocator heap("TestHeap");
    char* a = (char*)allocator.Allocate(64, 16);
    char* aligned = (char*)allocator.Allocate(10, 256);
    void* foreign = heap.Allocate(10, 16);
    EXPECT_TRUE(allocator.Contains(a));
    EXPECT_TRUE(allocator.Contains(aligned));
    EXPECT_EQ(0u, (uintptr_t)aligned % 256);
    EXPECT_FALSE(allocator.Contains(foreign));
    EXPECT_FALSE(allocator.Contains(a + 16));
    EXPECT_FALSE(allocator.TryDeallocate(foreign));

    std::memcpy(a, "123456789", 10);
    a = (char*)allocator.Reallocate(a, 100000, 16);
    ASSERT_NE(nullptr, a);
    EXPECT_STREQ("123456789", a);
    EXPECT_EQ(100000u, allocator.GetPtrSize(a));
    std::memcpy(aligned, "abcdefghi", 10);
    aligned = (char*)allocator.Reallocate(aligned, 5, 64);
    EXPECT_EQ(0, std::memcmp(aligned, "abcde", 5));
    EXPECT_TRUE(allocator.TryDeallocate(a));
    EXPECT_TRUE(allocator.TryDeallocate(aligned));
    heap.Deallocate(foreign);
}

TEST(DebugAllocator, BlocksEndAtTheGuardPage)
{
    DebugAllocator allocator("ALLOC_DEBUG");
    const size_t page = allocator.GetPageSize();

    char* small = (char*)allocator.Allocate(1, 16);
    ASSERT_NE(nullptr, small);
    EXPECT_EQ(0u, (uintptr_t)(small + 1 + 15) % page); // ends 15 bytes before the guard
    EXPECT_TRUE(allocator.Contains(small));
    EXPECT_EQ(1u, allocator.GetPtrSize(small));
    EXPECT_EQ(2 * page, allocator.GetReservedMemorySize());
    allocator.Deallocate(small);

    struct Case { int mode; bool readable; bool writable; };
    const Case cases[] = { { 0, true, true }, { 1, true, false }, { 2, false, false } };
    for (const Case& c : cases)
    {
        allocator.SetGuardMode(c.mode);
        char* block = (char*)allocator.Allocate(page, 16);
        ASSERT_NE(nullptr, block);
        EXPECT_EQ(0u, (uintptr_t)(block + page) % page);
        EXPECT_TRUE(IsWritable(block + page - 1));
        EXPECT_EQ(c.readable, IsReadable(block + page)) << c.mode;
        EXPECT_EQ(c.writable, IsWritable(block + page)) << c.mode;
        allocator.Deallocate(block);
        EXPECT_FALSE(IsReadable(block)); // the whole mapping is gone
        EXPECT_FALSE(IsReadable(block - 16));
    }
    EXPECT_EQ(0, allocator.GetNumberOfAllocations());
    EXPECT_EQ(0u, allocator.GetAllocatedMemorySize());
}

// Each live block is one mapping, guard included: a process keeps more live blocks
// than half its mapping limit (vm.max_map_count), as a player's start does.
TEST(DebugAllocator, LiveBlocksPastHalfTheMappingLimitAreServed)
{
    size_t limit = 0;
    if (FILE* f = std::fopen("/proc/sys/vm/max_map_count", "r"))
    {
        if (std::fscanf(f, "%zu", &limit) != 1)
            limit = 0;
        std::fclose(f);
    }
    if (limit == 0 || limit > 200000)
        GTEST_SKIP() << "mapping limit " << limit << ": too large to reach in a test";
    DebugAllocator allocator("ALLOC_DEBUG");
    std::vector<char*> blocks;
    blocks.reserve(limit / 2 + 2000);
    for (size_t i = 0; i < limit / 2 + 2000; ++i)
    {
        char* block = (char*)allocator.Allocate(16, 16);
        if (block == nullptr)
            break;
        block[15] = 1;
        blocks.push_back(block);
    }
    EXPECT_EQ(blocks.size(), limit / 2 + 2000);
    char* last = blocks.empty() ? nullptr : blocks.back();
    for (char* block : blocks)
        allocator.Deallocate(block);
    ASSERT_NE(last, nullptr);
    EXPECT_FALSE(IsReadable(last));
    EXPECT_EQ(0, allocator.GetNumberOfAllocations());
}

TEST(DebugAllocator, ReallocateKeepsTheFirstBytes)
{
    DebugAllocator allocator("ALLOC_DEBUG");
    char* block = (char*)allocator.Allocate(64, 32);
    EXPECT_EQ(0u, (uintptr_t)block % 32);
    for (int i = 0; i < 64; ++i)
        block[i] = (char)i;
    char* smaller = (char*)allocator.Reallocate(block, 10, 16);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ((char)i, smaller[i]);
    EXPECT_EQ(10u, allocator.GetPtrSize(smaller));
    EXPECT_EQ(1, allocator.GetNumberOfAllocations());
    // An impossible request fails and leaves later ones working.
    EXPECT_EQ(nullptr, allocator.Allocate(1ull << 45, 16));
    void* after = allocator.Allocate(100, 16);
    EXPECT_NE(nullptr, after);
    allocator.Deallocate(after);
    allocator.Deallocate(smaller);
}

namespace
{
// A heap allocator with thread caches, as the memory manager sets them up.
struct CachedHeap : HeapAllocator
{
    CachedHeap() : HeapAllocator("CachedHeap") { EnableThreadCaches(); }
};
}

// Small blocks come from the thread's cache: a freed block is no longer owned
// (its slot waits in the cache), counters and peak stay exact, and a block of
// the same class comes back from the cache.
TEST(SedgeDefaultAllocatorThreadCache, CachedBlocksAreNotOwnedAndCountersStayExact)
{
    CachedHeap heap;
    const size_t reservedEmpty = heap.GetReservedMemorySize();
    struct Case { size_t size; size_t alignment; };
    const Case cases[] = { { 1, 16 }, { 16, 8 }, { 200, 16 }, { 1024, 16 }, { 1025, 16 }, { 40, 64 } };
    for (const Case& c : cases)
    {
        char* block = (char*)heap.Allocate(c.size, c.alignment);
        ASSERT_NE(nullptr, block);
        EXPECT_EQ(0u, (uintptr_t)block % (c.alignment < 16 ? 16 : c.alignment)) << c.size;
        std::memset(block, 0x5A, c.size);
        EXPECT_TRUE(heap.Contains(block)) << c.size;
        EXPECT_FALSE(heap.Contains(block + 16)) << c.size;
        EXPECT_EQ(c.size, heap.GetPtrSize(block));
        EXPECT_EQ(c.size, heap.GetAllocatedMemorySize());
        EXPECT_EQ(1, heap.GetNumberOfAllocations());
        EXPECT_TRUE(heap.TryDeallocate(block)) << c.size;
        EXPECT_FALSE(heap.Contains(block)) << c.size;
        EXPECT_FALSE(heap.TryDeallocate(block)) << c.size; // a second free is refused
        EXPECT_EQ(0u, heap.GetAllocatedMemorySize());
        EXPECT_EQ(0, heap.GetNumberOfAllocations());

        void* again = heap.Allocate(c.size, c.alignment);
        if (c.size <= 1024 && c.alignment <= 16)
        {
            EXPECT_EQ(block, again) << c.size; // the cached slot
        }
        heap.Deallocate(again);
    }
    EXPECT_EQ(1025u, heap.GetPeakAllocatedMemorySize());
    EXPECT_GT(heap.GetReservedMemorySize(), reservedEmpty); // cached slots are held
    heap.ReleaseCurrentThreadCache();
    EXPECT_EQ(reservedEmpty, heap.GetReservedMemorySize());
    EXPECT_EQ(0, heap.GetRegionCount());
}

// Blocks freed on another thread go back to the cache of the thread that made
// them; counters summed over the threads stay exact.
TEST(SedgeDefaultAllocatorThreadCache, BlocksFreedElsewhereReturnToTheirOwner)
{
    CachedHeap heap;
    std::vector<void*> blocks;
    for (int i = 0; i < 64; ++i)
        blocks.push_back(heap.Allocate(48, 16));
    std::thread other([&] {
        for (void* block : blocks)
            EXPECT_TRUE(heap.TryDeallocate(block));
        EXPECT_EQ(0, heap.GetNumberOfAllocations());
    });
    other.join();
    EXPECT_EQ(0u, heap.GetAllocatedMemorySize());
    for (void* block : blocks)
        EXPECT_FALSE(heap.Contains(block));
    // The owner's next requests are served from the returned slots.
    std::vector<void*> again;
    for (int i = 0; i < 64; ++i)
        again.push_back(heap.Allocate(40, 16));
    std::sort(blocks.begin(), blocks.end());
    size_t reused = 0;
    for (void* block : again)
        reused += std::binary_search(blocks.begin(), blocks.end(), block) ? 1 : 0;
    EXPECT_EQ(64u, reused);
    for (void* block : again)
        heap.Deallocate(block);
    EXPECT_EQ(0, heap.GetNumberOfAllocations());
}

namespace
{
// Counts the blocks the heap holds from the system.
struct CountingLowLevelAllocator
{
    static std::atomic<int> live;
    static void* Malloc(size_t size)
    {
        void* p = std::malloc(size);
        if (p != nullptr)
            live.fetch_add(1);
        return p;
    }
    static void* Realloc(void* p, size_t size, size_t) { return std::realloc(p, size); }
    static void Free(void* p, size_t)
    {
        if (p != nullptr)
            live.fetch_sub(1);
        std::free(p);
    }
};
std::atomic<int> CountingLowLevelAllocator::live { 0 };
}

// Blocks made by a thread that has ended, freed later elsewhere, go back to the
// heap instead of waiting in the ended thread's cache; a thread that takes the
// slot afterwards caches again and gives everything back when it ends.
TEST(SedgeDefaultAllocatorThreadCache, BlocksOfAnEndedThreadGoBackToTheHeap)
{
    SedgeDefaultAllocator<CountingLowLevelAllocator> heap("CountingHeap");
    heap.EnableThreadCaches();
    CountingLowLevelAllocator::live = 0;
    std::vector<void*> blocks;
    std::thread([&] {
        for (int i = 0; i < 40; ++i)
            blocks.push_back(heap.Allocate(48, 16));
    }).join();
    EXPECT_EQ(40, CountingLowLevelAllocator::live.load()); // its spare slots went back when it ended
    for (void* block : blocks)
        EXPECT_TRUE(heap.TryDeallocate(block));
    EXPECT_EQ(0, heap.GetNumberOfAllocations());
    EXPECT_EQ(0, CountingLowLevelAllocator::live.load());
    EXPECT_EQ(0, heap.GetRegionCount());

    std::thread([&] {
        std::vector<void*> mine;
        for (int i = 0; i < 40; ++i)
            mine.push_back(heap.Allocate(48, 16));
        for (void* block : mine)
            heap.Deallocate(block);
        EXPECT_GT(CountingLowLevelAllocator::live.load(), 0); // cached for reuse
    }).join();
    EXPECT_EQ(0, heap.GetNumberOfAllocations());
    EXPECT_EQ(0, CountingLowLevelAllocator::live.load());
}

// Reallocation keeps a small block in place while it fits its slot and moves
// it otherwise, keeping the content and the counters.
TEST(SedgeDefaultAllocatorThreadCache, ReallocateInPlaceAndAcrossSizes)
{
    CachedHeap heap;
    char* block = (char*)heap.Allocate(20, 16);
    std::memcpy(block, "0123456789abcdefghi", 20);
    EXPECT_EQ(block, heap.Reallocate(block, 30, 16)); // same 32-byte class
    char* moved = (char*)heap.Reallocate(block, 5000, 16);
    ASSERT_NE(nullptr, moved);
    EXPECT_STREQ("0123456789abcdefghi", moved);
    EXPECT_FALSE(heap.Contains(block));
    char* back = (char*)heap.Reallocate(moved, 100, 16);
    EXPECT_STREQ("0123456789abcdefghi", back);
    char* aligned = (char*)heap.Reallocate(back, 100, 128);
    EXPECT_EQ(0u, (uintptr_t)aligned % 128);
    EXPECT_STREQ("0123456789abcdefghi", aligned);
    EXPECT_EQ(100u, heap.GetAllocatedMemorySize());
    EXPECT_EQ(1, heap.GetNumberOfAllocations());
    heap.Deallocate(aligned);
    EXPECT_EQ(0, heap.GetNumberOfAllocations());
}

// Threads that allocate, hand blocks to each other and end: every block is
// freed once and the counters summed over the threads come back to zero.
TEST(SedgeDefaultAllocatorThreadCache, ThreadsExchangingBlocks)
{
    CachedHeap heap;
    enum { kThreads = 4, kRounds = 2000 };
    std::vector<std::atomic<void*>> mailbox(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            uint32_t x = 77u + (uint32_t)t;
            for (int i = 0; i < kRounds; ++i)
            {
                x = x * 1103515245u + 12345u;
                const size_t size = 1 + (x >> 8) % 1500;
                char* block = (char*)heap.Allocate(size, 16);
                block[0] = (char)t;
                block[size - 1] = (char)t;
                // Leave it for the next thread; free whatever was left here.
                void* previous = mailbox[(t + 1) % kThreads].exchange(block);
                if (previous != nullptr)
                {
                    EXPECT_TRUE(heap.TryDeallocate(previous));
                }
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (auto& box : mailbox)
    {
        if (void* block = box.exchange(nullptr))
        {
            EXPECT_TRUE(heap.TryDeallocate(block));
        }
    }
    EXPECT_EQ(0, heap.GetNumberOfAllocations());
    EXPECT_EQ(0u, heap.GetAllocatedMemorySize());
}

// A thread that keeps allocating one class gets its slots carved from shared
// blocks; each slot is still owned, sized and freed on its own, slots freed
// after their thread ended serve the next thread without new memory, and every
// block goes back to the system once all its slots are home.
TEST(SedgeDefaultAllocatorThreadCache, GrowingBinsAreCarvedAndComeHomeWhole)
{
    SedgeDefaultAllocator<CountingLowLevelAllocator> heap("CountingHeap");
    heap.EnableThreadCaches();
    const size_t reservedEmpty = heap.GetReservedMemorySize();
    const size_t sizes[] = { 16, 48, 200, 1000 };
    for (size_t size : sizes)
    {
        CountingLowLevelAllocator::live = 0;
        enum { kCount = 1000 };
        std::vector<char*> blocks;
        std::thread([&] {
            for (int i = 0; i < kCount; ++i)
            {
                char* block = (char*)heap.Allocate(size, 16);
                ASSERT_NE(nullptr, block);
                std::memset(block, i & 0xFF, size);
                blocks.push_back(block);
            }
        }).join();
        EXPECT_LT(CountingLowLevelAllocator::live.load(), kCount / 4) << size;
        EXPECT_EQ(kCount, heap.GetNumberOfAllocations()) << size;
        EXPECT_EQ(kCount * size, heap.GetAllocatedMemorySize()) << size;
        for (int i = 0; i < kCount; ++i)
        {
            EXPECT_TRUE(heap.Contains(blocks[i])) << size;
            EXPECT_FALSE(heap.Contains(blocks[i] + 16)) << size;
            EXPECT_EQ(size, heap.GetPtrSize(blocks[i]));
            EXPECT_EQ((char)(i & 0xFF), blocks[i][size - 1]) << size; // no slot overlaps another
        }

        // Half freed here, after their thread ended: they wait in their blocks.
        std::vector<char*> freed;
        for (int i = 0; i < kCount; i += 2)
        {
            EXPECT_TRUE(heap.TryDeallocate(blocks[i]));
            EXPECT_FALSE(heap.Contains(blocks[i]));
            EXPECT_FALSE(heap.TryDeallocate(blocks[i])); // a second free is refused
            freed.push_back(blocks[i]);
        }
        EXPECT_GT(heap.GetReservedMemorySize(), heap.GetAllocatedMemorySize() + reservedEmpty);
        const int liveBefore = CountingLowLevelAllocator::live.load();
        std::vector<char*> again;
        std::thread([&] {
            for (int i = 0; i < kCount / 4; ++i)
                again.push_back((char*)heap.Allocate(size, 16));
        }).join();
        EXPECT_EQ(liveBefore, CountingLowLevelAllocator::live.load()) << size;
        std::sort(freed.begin(), freed.end());
        size_t reused = 0;
        for (char* block : again)
        {
            EXPECT_TRUE(heap.Contains(block));
            reused += std::binary_search(freed.begin(), freed.end(), block) ? 1 : 0;
        }
        EXPECT_GT(reused, (size_t)kCount / 4 - 20) << size;

        for (int i = 1; i < kCount; i += 2)
            EXPECT_TRUE(heap.TryDeallocate(blocks[i]));
        for (char* block : again)
            EXPECT_TRUE(heap.TryDeallocate(block));
        heap.ReleaseCurrentThreadCache();
        EXPECT_EQ(0, heap.GetNumberOfAllocations());
        EXPECT_EQ(0, CountingLowLevelAllocator::live.load()) << size;
        EXPECT_EQ(0, heap.GetRegionCount()) << size;
        EXPECT_EQ(reservedEmpty, heap.GetReservedMemorySize()) << size;
    }
}

// A carved block whose slots have all come home stays pooled for the next
// refills, as a scene loaded again after its objects were freed: the second
// round takes no new memory. The kept amount is the fixed one or half the
// heap's peak, whichever is more; beyond it blocks go back to the system, and a
// thread giving its cache back takes the kept ones with it. However the first
// round was freed, a kept block hands its slots out neighbour by neighbour.
TEST(SedgeDefaultAllocatorThreadCache, WholeBlocksServeTheNextRefills)
{
    SedgeDefaultAllocator<CountingLowLevelAllocator> heap("CountingHeap");
    heap.EnableThreadCaches();
    const size_t reservedEmpty = heap.GetReservedMemorySize();
    const size_t floor = sedge_default_allocator::kKeptWholeBytes;
    struct Case
    {
        size_t size;
        int count;
        bool shuffledFree;
        // Whole blocks past the fixed amount (half the peak beyond it).
        bool pastTheFixedAmount;
        // The first round's blocks are more than the amount kept.
        bool pastTheKeptAmount;
    };
    const Case cases[] = {
        { 48, 4000, false, false, false },
        { 1000, 4000, false, false, false },
        { 1000, 4000, true, false, false },
        { 1000, 24000, false, false, true },
        { 1000, 48000, true, true, true },
    };
    for (const Case& c : cases)
    {
        CountingLowLevelAllocator::live = 0;
        std::vector<void*> blocks;
        int liveKept = 0;
        for (int round = 0; round < 2; ++round)
        {
            for (int i = 0; i < c.count; ++i)
                blocks.push_back(heap.Allocate(c.size, 16));
            if (round == 1)
            {
                // The second round is served by the first one's blocks (the
                // last refill may carve one more).
                if (!c.pastTheKeptAmount)
                {
                    EXPECT_LE(CountingLowLevelAllocator::live.load(), liveKept + 1) << c.size;
                }
                const ptrdiff_t stride = (ptrdiff_t)sedge_default_allocator::SlotBytes(sedge_default_allocator::SizeClassOf(c.size));
                int neighbours = 0;
                for (size_t i = 1; i < blocks.size(); ++i)
                {
                    const ptrdiff_t step = (char*)blocks[i] - (char*)blocks[i - 1];
                    neighbours += step == stride || step == -stride;
                }
                EXPECT_GT(neighbours, c.count * 3 / 4) << c.size << " " << c.count;
            }
            if (c.shuffledFree)
            {
                uint32_t x = 12345u;
                for (size_t i = blocks.size() - 1; i > 0; --i)
                {
                    x = x * 1103515245u + 12345u;
                    std::swap(blocks[i], blocks[(x >> 8) % (i + 1)]);
                }
            }
            for (void* block : blocks)
                EXPECT_TRUE(heap.TryDeallocate(block)) << c.size;
            blocks.clear();
            EXPECT_EQ(0, heap.GetNumberOfAllocations()) << c.size;
            EXPECT_EQ(0u, heap.GetAllocatedMemorySize()) << c.size;
            const size_t kept = std::max(floor, heap.GetPeakAllocatedMemorySize() / 2);
            const size_t reserved = heap.GetReservedMemorySize() - reservedEmpty;
            // Past the kept amount, each slot the bin still holds may keep its carved block.
            EXPECT_LE(reserved, kept + 16 * sedge_default_allocator::kCarveBytes + 65536) << c.size << " " << c.count;
            if (c.pastTheFixedAmount)
            {
                EXPECT_GT(reserved, floor + floor / 4) << c.size << " " << c.count;
            }
            liveKept = CountingLowLevelAllocator::live.load();
        }
        heap.ReleaseCurrentThreadCache();
        EXPECT_EQ(0, CountingLowLevelAllocator::live.load()) << c.size;
        EXPECT_EQ(0, heap.GetRegionCount()) << c.size;
        EXPECT_EQ(reservedEmpty, heap.GetReservedMemorySize()) << c.size;
    }
}

// Threads that keep allocating a few classes (so their slots are carved) and
// free each other's blocks, some after the maker has ended: every block is
// freed once, and once all are freed every carved block has gone back to the
// system.
TEST(SedgeDefaultAllocatorThreadCache, CarvedSlotsExchangedBetweenThreadsAllComeHome)
{
    SedgeDefaultAllocator<CountingLowLevelAllocator> heap("CountingHeap");
    heap.EnableThreadCaches();
    CountingLowLevelAllocator::live = 0;
    enum { kThreads = 4, kRounds = 6000 };
    const size_t sizes[] = { 24, 48, 100, 700 };
    std::vector<std::atomic<char*>> mailbox(kThreads);
    std::mutex leftLock;
    std::vector<char*> leftBehind;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            uint32_t x = 991u + (uint32_t)t;
            std::vector<char*> kept;
            for (int i = 0; i < kRounds; ++i)
            {
                x = x * 1103515245u + 12345u;
                const size_t size = sizes[(x >> 12) % 4];
                char* block = (char*)heap.Allocate(size, 16);
                ASSERT_NE(nullptr, block);
                std::memset(block, t, size);
                if ((x >> 20) % 3 == 0)
                {
                    kept.push_back(block); // left for the main thread, after this one ends
                    continue;
                }
                char* previous = mailbox[(t + 1) % kThreads].exchange(block);
                if (previous != nullptr)
                {
                    EXPECT_TRUE(heap.TryDeallocate(previous));
                }
            }
            std::lock_guard<std::mutex> guard(leftLock);
            leftBehind.insert(leftBehind.end(), kept.begin(), kept.end());
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_LT(CountingLowLevelAllocator::live.load(), (int)leftBehind.size() / 4); // carved, not one each
    for (char* block : leftBehind)
        EXPECT_TRUE(heap.Contains(block));
    for (char* block : leftBehind)
        EXPECT_TRUE(heap.TryDeallocate(block));
    for (auto& box : mailbox)
        if (char* block = box.exchange(nullptr))
        {
            EXPECT_TRUE(heap.TryDeallocate(block));
        }
    heap.ReleaseCurrentThreadCache();
    EXPECT_EQ(0, heap.GetNumberOfAllocations());
    EXPECT_EQ(0u, heap.GetAllocatedMemorySize());
    EXPECT_EQ(0, CountingLowLevelAllocator::live.load());
    EXPECT_EQ(0, heap.GetRegionCount());
}

// A reserve readies a thread for a run of blocks of one size in one step: the
// run then takes no new memory, slots given back by an ended thread serve it
// before new ones, its blocks are owned, sized and freed one by one (here on
// another thread), and everything goes back to the system at the end. A run of
// a few blocks, or of a size the caches do not serve, reserves nothing.
TEST(SedgeDefaultAllocatorThreadCache, AReserveServesARunOfBlocks)
{
    SedgeDefaultAllocator<CountingLowLevelAllocator> heap("CountingHeap");
    heap.EnableThreadCaches();
    const size_t reservedEmpty = heap.GetReservedMemorySize();
    struct Case
    {
        size_t size;
        int count;
        bool givenBack; // an ended thread's blocks of the size were freed before
        bool reserves;
    };
    const Case cases[] = {
        { 48, 300, false, true }, { 464, 250, false, true }, { 1000, 1000, false, true },
        { 48, 600, true, true }, { 464, 700, true, true },
        { 464, 5, false, false }, { 2000, 100, false, false },
    };
    for (const Case& c : cases)
    {
        CountingLowLevelAllocator::live = 0;
        std::vector<char*> old;
        if (c.givenBack)
        {
            std::thread([&] {
                for (int i = 0; i < c.count; ++i)
                    old.push_back((char*)heap.Allocate(c.size, 16));
            }).join();
            for (char* block : old)
                EXPECT_TRUE(heap.TryDeallocate(block));
            std::sort(old.begin(), old.end());
        }
        const int liveBefore = CountingLowLevelAllocator::live.load();
        std::vector<char*> blocks;
        std::thread([&] {
            heap.ReserveCachedSlots(heap.CurrentThreadCache(), c.size, size_t(c.count));
            const int liveReserved = CountingLowLevelAllocator::live.load();
            if (!c.reserves)
            {
                EXPECT_EQ(liveBefore, liveReserved) << c.size << " x" << c.count;
            }
            else if (c.givenBack)
            {
                // The ended thread's first slots were its own, gone back to the
                // system: one carved block makes up for them.
                EXPECT_LE(liveReserved, liveBefore + 1) << c.size;
            }
            for (int i = 0; i < c.count; ++i)
            {
                char* block = (char*)heap.Allocate(c.size, 16);
                ASSERT_NE(nullptr, block);
                std::memset(block, i & 0xFF, c.size);
                blocks.push_back(block);
            }
            if (c.reserves)
            {
                EXPECT_EQ(liveReserved, CountingLowLevelAllocator::live.load()) << c.size << " x" << c.count;
            }
        }).join();
        EXPECT_EQ(c.count, heap.GetNumberOfAllocations()) << c.size;
        EXPECT_EQ(c.count * c.size, heap.GetAllocatedMemorySize()) << c.size;
        size_t reused = 0;
        for (int i = 0; i < c.count; ++i)
        {
            EXPECT_TRUE(heap.Contains(blocks[i])) << c.size;
            EXPECT_EQ(c.size, heap.GetPtrSize(blocks[i]));
            EXPECT_EQ((char)(i & 0xFF), blocks[i][c.size - 1]) << c.size; // no block overlaps another
            reused += std::binary_search(old.begin(), old.end(), blocks[i]) ? 1 : 0;
        }
        if (c.givenBack)
        {
            EXPECT_GT(reused, size_t(c.count) / 2) << c.size;
        }
        for (char* block : blocks)
        {
            EXPECT_TRUE(heap.TryDeallocate(block)) << c.size;
            EXPECT_FALSE(heap.TryDeallocate(block)) << c.size;
        }
        heap.ReleaseCurrentThreadCache();
        EXPECT_EQ(0, heap.GetNumberOfAllocations()) << c.size;
        EXPECT_EQ(0u, heap.GetAllocatedMemorySize()) << c.size;
        EXPECT_EQ(0, CountingLowLevelAllocator::live.load()) << c.size;
        EXPECT_EQ(reservedEmpty, heap.GetReservedMemorySize()) << c.size;
    }
}
