/*
 * Checks the small allocation, handle and pool helpers against exact offsets, ids, counts and
 * addresses, so that a change in layout or reuse order shows up as a wrong number. Each test
 * starts with SetUpGlobalManager, since the memory labels passed around here are resolved by that
 * manager. It then drives one helper through a fixed sequence in which later expectations depend
 * on the earlier allocations and frees, so steps cannot be reordered on their own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Allocator/BatchAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/PageAllocator.h"
#include "Runtime/Allocator/QueueAllocator.h"
#include "Runtime/Allocator/Tests/AllocatorTestSupport.h"
#include "Runtime/Utilities/HandleManager.h"
#include "Runtime/Utilities/IDGenerator.h"
#include "Runtime/Utilities/MemoryPool.h"
#include "Runtime/Utilities/Word.h"

using namespace allocator_tests;

TEST(BatchAllocator, PlacesEntriesInOneBlock)
{
    SetUpGlobalManager();
    struct Owner
    {
        char* header;
        int* items;
        double* values;
    };
    Owner* owner = nullptr;
    int* p = nullptr;
    char* q = nullptr;
    BatchAllocator batch;
    // After the target and parent index come element size, count and alignment. p takes 12 * 3 =
    // 36 bytes at offset 0; q needs alignment 16, so 36 rounds up to 48 and its 5 bytes end at 53.
    batch.Add(&p, -1, 12, 3, 4);
    batch.Add(&q, -1, 1, 5, 16);
    EXPECT_EQ(0u, batch.GetEntryOffset(0));
    EXPECT_EQ(48u, batch.GetEntryOffset(1));
    EXPECT_EQ(53u, batch.GetTotalSize());
    EXPECT_EQ(16u, batch.GetLargestAlignment());
    batch.Add(&owner, -1, sizeof(Owner), 1, alignof(Owner));
    // Pointers inside the owner's part of the block (parent entry 2).
    batch.Add((void*)offsetof(Owner, items), 2, sizeof(int), 4, alignof(int));
    // With a parent index the first argument is an offset inside that parent, not an address. The
    // real pointer location is known only once Commit has placed the owner.
    batch.Add((void*)offsetof(Owner, values), 2, sizeof(double), 2, alignof(double));
    char* block = (char*)batch.Commit(kMemDefault);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ((char*)p, block);
    EXPECT_EQ(q, block + 48);
    EXPECT_EQ((char*)owner, block + batch.GetEntryOffset(2));
    EXPECT_EQ((char*)owner->items, block + batch.GetEntryOffset(3));
    EXPECT_EQ((char*)owner->values, block + batch.GetEntryOffset(4));
    owner->values[1] = 2.5;
    // One free covers all five entries, because they share the block that Commit returned.
    FreeWithLabel(block, kMemDefault);
}

TEST(QueueAllocator, ItemsWrapAroundWhenOlderOnesAreFreed)
{
    SetUpGlobalManager();
    QueueAllocator queue;
    queue.Init(62, kMemGfxDevice);
    EXPECT_EQ(64u, queue.GetCapacity());
    EXPECT_TRUE(queue.IsEmpty());
    // An item costs 8 bytes beyond its payload, so 12-byte items start 20 apart and three of them
    // use 60 of the 64 bytes.
    void* a = queue.Alloc(12);
    void* b = queue.Alloc(12);
    void* c = queue.Alloc(12);
    EXPECT_EQ(0u, queue.GetOffset(a));
    EXPECT_EQ(20u, queue.GetOffset(b));
    EXPECT_EQ(40u, queue.GetOffset(c));
    queue.Free(a);
    // The request needs 16 + 8 = 24 contiguous bytes, and the two gaps cannot be joined across the
    // end of the buffer.
    EXPECT_EQ(nullptr, queue.Alloc(16)); // 4 bytes at the end, 20 before the oldest
    // 8 + 8 = 16 bytes fit into the 20 that a left behind, so d wraps to the front and leaves 4
    // bytes before b.
    void* d = queue.Alloc(8);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(0u, queue.GetOffset(d));
    EXPECT_EQ(nullptr, queue.Alloc(8)); // wrapped: nothing between d and b
    // Frees may come out of order: c goes before the older b.
    queue.Free(c);
    EXPECT_FALSE(queue.IsEmpty()); // b is still live
    queue.Free(b);
    queue.Free(d);
    EXPECT_TRUE(queue.IsEmpty());
    // 57 + 8 = 65 exceeds the capacity of 64, so even an empty queue refuses.
    EXPECT_EQ(nullptr, queue.Alloc(57)); // never fits
}

TEST(PageAllocator, RefusesPagesBeyondTheLimit)
{
    MemoryManager& manager = SetUpGlobalManager();
    BaseAllocator* owner = manager.GetAllocator(kMemCulling);
    const int before = owner->GetNumberOfAllocations();
    {
        PageAllocator pages("Culling", kMemCulling);
        for (int i = 0; i < PageAllocator::kMaxPages; ++i)
            ASSERT_NE(nullptr, pages.AllocatePage(64));
        // The capture has to exist before the refused call, which is what writes the message.
        ConsoleCapture capture;
        EXPECT_EQ(nullptr, pages.AllocatePage(64));
        EXPECT_TRUE(capture.Contains(std::string("Culling Page Allocator out of memory. Maximum allowed memory: ") +
            FormatBytes(268435456).c_str()));
        // A page counts as one allocation in the owner, and the refused request adds none.
        EXPECT_EQ(before + PageAllocator::kMaxPages, owner->GetNumberOfAllocations());
        pages.FreeAll();
        EXPECT_EQ(before, owner->GetNumberOfAllocations());
        EXPECT_EQ(0, pages.GetPageCount());

        PageBumpAllocator bump;
        bump.Init(&pages);
        EXPECT_EQ(0x8000u, bump.capacity);
        void* first = bump.Allocate(100);
        // 0x10000 does not fit the 0x8000 capacity, so a second, larger page becomes current while
        // the first stays allocated.
        void* big = bump.Allocate(0x10000);
        EXPECT_EQ(0u, (uintptr_t)first % 64);
        EXPECT_EQ(0x10000u, bump.capacity);
        EXPECT_NE(nullptr, big);
        EXPECT_EQ(2, pages.GetPageCount());
    }
    // Two pages were still held at the end of the scope; destroying the page allocator returned
    // them.
    EXPECT_EQ(before, owner->GetNumberOfAllocations());
}

TEST(IDGenerator, IndexesAreReusedWithANewGeneration)
{
    SetUpGlobalManager();
    IDGenerator ids(kMemDefault);
    // The top 8 bits hold the generation and the low 24 the index, so this is generation 1, index
    // 1.
    EXPECT_EQ(0x01000001u, ids.AllocateID());
    EXPECT_EQ(0x01000002u, ids.AllocateID());
    // Free takes the bare index. The slot returns as generation 2, so the old id 0x01000001 no
    // longer equals the current one.
    ids.Free(1);
    EXPECT_EQ(0x02000001u, ids.AllocateID());
    EXPECT_EQ(3u, ids.AllocateIndex());
    EXPECT_EQ(0x00FFFFFFu, ids.GetEntry(0));
    // The generation wraps after 256 reuses of a slot.
    uint32_t id = 0;
    // Slot 2 is at generation 1, and 255 reuses bring it to 256, which wraps to 0. One reuse later
    // its very first id appears again.
    for (int i = 0; i < 255; ++i)
    {
        ids.Free(2);
        id = ids.AllocateID();
    }
    EXPECT_EQ(0x00000002u, id);
    ids.Free(2);
    EXPECT_EQ(0x01000002u, ids.AllocateID());
}

TEST(HandleManager, ReuseDelayHoldsFreedHandlesBack)
{
    SetUpGlobalManager();
    // The argument is how many freed handles are held back: one is reused only while more than 2
    // are waiting.
    HandleManager delayed(2);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ((uint32_t)i, delayed.Allocate());
    delayed.Free(5);
    delayed.Free(6);
    EXPECT_EQ(8u, delayed.Allocate()); // two waiting: not yet
    delayed.Free(7);
    EXPECT_EQ(5u, delayed.Allocate()); // three waiting: oldest first
    EXPECT_EQ(9u, delayed.Allocate());

    HandleManager immediate(0);
    for (int i = 0; i < 4; ++i)
        immediate.Allocate();
    immediate.Free(1);
    immediate.Free(2);
    EXPECT_EQ(2u, immediate.Allocate()); // newest first
    EXPECT_EQ(1u, immediate.Allocate());
    EXPECT_EQ(4u, immediate.Allocate());
    // Reset drops the live handles 0 to 4 as well, so numbering restarts at 0.
    immediate.Reset();
    EXPECT_EQ(0u, immediate.Allocate());
}

TEST(HandleManager, ColumnsFollowTheHandles)
{
    SetUpGlobalManager();
    // The manager keeps updating these variables as handles come and go, so they are declared
    // first and outlive it.
    uint32_t* visible = nullptr;
    int visibleCount = 0;
    uint32_t* dirty = nullptr;
    int dirtyCount = 0;
    void* data = nullptr;
    const uint64_t fresh = 0x1111, freed = 0xDEAD;
    HandleManager handles(0);
    handles.AddBitColumn(visible, visibleCount, true);
    handles.AddBitColumn(dirty, dirtyCount, false);
    handles.AddDataColumn(sizeof(uint64_t), data, &fresh, &freed);
    for (int i = 0; i < 40; ++i)
        handles.Allocate();
    EXPECT_EQ(64, handles.GetCapacity());
    EXPECT_EQ(40, visibleCount);
    EXPECT_EQ(0, dirtyCount);
    EXPECT_EQ(0xFFFFFFFFu, visible[0]);
    // Handle h is bit h % 32 of word h / 32. Handles 32 to 39 fill the low 8 bits of word 1;
    // freeing 33 clears bit 1, giving 0xFD.
    EXPECT_EQ(0xFFu, visible[1]);
    EXPECT_EQ(0x1111u, ((uint64_t*)data)[39]);
    handles.Free(33);
    EXPECT_EQ(39, visibleCount);
    EXPECT_EQ(0xFDu, visible[1]);
    EXPECT_EQ(0xDEADu, ((uint64_t*)data)[33]);
    EXPECT_EQ(33u, handles.Allocate());
    EXPECT_EQ(0xFFu, visible[1]);
    // The column arrays are released by the caller, not by the manager.
    FreeWithLabel(visible, kMemDefault);
    FreeWithLabel(dirty, kMemDefault);
    FreeWithLabel(data, kMemDefault);
}

TEST(MemoryPool, ServesFixedBlocksFromBubbles)
{
    SetUpGlobalManager();
    // Sizes are rounded up: 3 to 8 and 5000 to 8192, which gives 8192 / 8 = 1024 blocks.
    MemoryPool tiny(kMemPoolAlloc, false, "Tiny", 3, 5000);
    EXPECT_EQ(8u, tiny.GetBlockSize());
    EXPECT_EQ(8192u, tiny.GetBubbleSize());
    EXPECT_EQ(1024u, tiny.GetBlocksPerBubble());

    MemoryPool pool(kMemPoolAlloc, false, "Records", 64, 4096);
    {
        ConsoleCapture capture;
        EXPECT_EQ(nullptr, pool.Allocate(65));
        EXPECT_TRUE(capture.Contains("requested larger amount than block size! requested: 65, blocksize: 64"));
        // The oversized request is refused before a bubble is created.
        EXPECT_EQ(0u, pool.GetBubbleCount());
    }
    char* a = (char*)pool.Allocate();
    char* b = (char*)pool.Allocate();
    EXPECT_EQ(a + 64, b); // address order within a bubble
    pool.Deallocate(a);
    pool.Deallocate(b);
    // The block freed last is served first.
    EXPECT_EQ(b, pool.Allocate());
    EXPECT_EQ(a, pool.Allocate());
    std::vector<void*> blocks;
    // a and b are live again, so 64 more make 66 blocks, two beyond the 64 that one 4096-byte
    // bubble holds.
    for (int i = 0; i < 64; ++i)
        blocks.push_back(pool.Allocate());
    EXPECT_EQ(2u, pool.GetBubbleCount());
    // This releases the bubbles under blocks that are still live, so a, b and the collected
    // pointers are dead afterwards, while the pool itself can still allocate.
    pool.DeallocateAll();
    EXPECT_EQ(0u, pool.GetBubbleCount());
    EXPECT_NE(nullptr, pool.Allocate());
}
