/*
 * Checks a stack allocator whose blocks sit behind headers in one buffer: the newest block is
 * popped, an older one is only marked as freed and is reclaimed when the blocks above it go.
 * Requests that do not fit go to an overflow allocator, and inline fast paths must agree with the
 * full ones on where the top is. The fixture tests run on one thread with a small private stack.
 * The last test uses the per-thread stacks of the memory manager and passes blocks between three
 * threads, ordered by a step counter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Allocator/Tests/AllocatorTestSupport.h"

using namespace allocator_tests;

namespace
{
// gtest builds a new fixture for each test, so every TEST_F starts with an empty stack.
class StackAllocatorTest : public ::testing::Test
{
protected:
    void SetUp() override { SetUpGlobalManager(); }
    StackAllocator m_Stack { 256, kMemTempOverflow, "TestStack" };
};

// The alignment must be a power of two, as the mask relies on it. For 16, address 20 becomes 35
// and is masked down to 32.
char* AlignUp(const char* p, size_t alignment)
{
    return (char*)(((uintptr_t)p + alignment - 1) & ~(uintptr_t)(alignment - 1));
}
}

TEST_F(StackAllocatorTest, FreesPopInOrderAndOlderFreesOnlyMark)
{
    void* a = m_Stack.Allocate(16, 16);
    void* b = m_Stack.Allocate(16, 16);
    void* c = m_Stack.Allocate(16, 16);
    EXPECT_EQ(3, m_Stack.GetNumberOfAllocations());
    EXPECT_EQ(48u, m_Stack.GetAllocatedMemorySize());

    // The count and size drop at once although the memory stays occupied.
    m_Stack.Deallocate(b); // below the top: marked only
    EXPECT_EQ(2, m_Stack.GetNumberOfAllocations());
    EXPECT_TRUE(m_Stack.Contains(c));
    void* d = m_Stack.Allocate(16, 16);
    EXPECT_GT((char*)d, (char*)c); // b's memory is not reused yet
    m_Stack.Deallocate(d);
    // With c gone, the marked b is the top and is popped too, which leaves a on top and b's
    // address free for e.
    m_Stack.Deallocate(c); // pops c and the freed b
    void* e = m_Stack.Allocate(16, 16);
    EXPECT_EQ(b, e);
    m_Stack.Deallocate(e);
    m_Stack.Deallocate(a);
    EXPECT_TRUE(m_Stack.IsEmpty());
    EXPECT_EQ(0, m_Stack.GetNumberOfAllocations());
    EXPECT_EQ(0u, m_Stack.GetAllocatedMemorySize());
    EXPECT_EQ(0u, m_Stack.GetBookKeepingMemorySize());
    // b's 16 bytes were subtracted when it was marked, so d only brought the total back to 48
    // instead of raising it to 64.
    EXPECT_EQ(48u, m_Stack.GetPeakAllocatedMemorySize());
}

TEST_F(StackAllocatorTest, ExactRoomFitsAndOneMoreByteOverflows)
{
    const char* start = AlignUp(m_Stack.GetBuffer(), 16);
    // The usable room starts at the first 16-byte boundary, so an unaligned buffer loses up to 15
    // bytes here.
    const size_t room = m_Stack.GetBufferSize() - (size_t)(start - m_Stack.GetBuffer());
    BaseAllocator* overflow = GetMemoryManager().GetAllocator(kMemTempOverflow);
    const int overflowBefore = overflow->GetNumberOfAllocations();

    // The 16 bytes subtracted are the header in front of the block; header and payload together
    // fill the room exactly.
    void* exact = m_Stack.Allocate(room - 16, 16);
    EXPECT_TRUE(m_Stack.InBuffer(exact));
    m_Stack.Deallocate(exact);

    // The stack is empty again, so size alone sends this request to the overflow allocator.
    void* tooBig = m_Stack.Allocate(room - 15, 16);
    EXPECT_FALSE(m_Stack.InBuffer(tooBig));
    EXPECT_TRUE(overflow->Contains(tooBig));
    EXPECT_TRUE(m_Stack.Contains(tooBig)); // through the overflow allocator
    EXPECT_EQ(room - 15, m_Stack.GetPtrSize(tooBig));
    EXPECT_TRUE(m_Stack.TryDeallocate(tooBig));
    EXPECT_EQ(overflowBefore, overflow->GetNumberOfAllocations());
}

TEST_F(StackAllocatorTest, LargeAlignmentRoundsTheHeaderSpace)
{
    void* block = m_Stack.Allocate(10, 64);
    // The header space grows from 16 to 64 bytes so that the payload behind it stays aligned. If
    // the buffer lies 48 bytes past a 64-byte boundary, the block starts at offset 16 + 64 = 80.
    EXPECT_EQ(AlignUp(m_Stack.GetBuffer(), 64) + 64, (char*)block);
    m_Stack.Deallocate(block);
}

TEST_F(StackAllocatorTest, ReallocateGrowsTheTopInPlaceAndMovesOlderBlocks)
{
    char* a = (char*)m_Stack.Allocate(16, 16);
    char* b = (char*)m_Stack.Allocate(16, 16);
    // 15 letters and the terminator fill the 16 bytes exactly, so the string comparison below also
    // proves that the last byte was copied.
    std::memcpy(a, "abcdefghijklmno", 16);
    // b is the top, so nothing above it is in the way. Growing a would run into b, which is why it
    // has to move.
    EXPECT_EQ(b, m_Stack.Reallocate(b, 64, 16));
    EXPECT_EQ(64u, m_Stack.GetPtrSize(b));

    char* movedA = (char*)m_Stack.Reallocate(a, 32, 16);
    EXPECT_NE(a, movedA);
    EXPECT_STREQ("abcdefghijklmno", movedA);
    EXPECT_EQ(2, m_Stack.GetNumberOfAllocations()); // a is marked freed
    EXPECT_EQ(movedA, m_Stack.Reallocate(movedA, 8, 16)); // shrinking keeps the block
    m_Stack.Deallocate(movedA);
    // Popping b also reclaims the old a below it, which was marked when its contents moved.
    m_Stack.Deallocate(b);
    EXPECT_TRUE(m_Stack.IsEmpty());
}

TEST_F(StackAllocatorTest, ReleaseAllEmptiesTheStack)
{
    m_Stack.Allocate(16, 16);
    m_Stack.Allocate(40, 16);
    m_Stack.ReleaseAll();
    EXPECT_TRUE(m_Stack.IsEmpty());
    EXPECT_EQ(0, m_Stack.GetNumberOfAllocations());
    EXPECT_EQ(0u, m_Stack.GetAllocatedMemorySize());
}

// The inline paths place and pop blocks exactly where the full paths would,
// whatever the full paths did to the top block before.
TEST_F(StackAllocatorTest, InlinePathsFollowEveryChangeOfTheTop)
{
    // Gives the expected address of the next block: the end of the top's payload rounded up to 16,
    // plus 16 for the header. After a 20-byte block that is 32 + 16 = 48 bytes further on.
    auto next = [](const void* top, size_t size) { return AlignUp((const char*)top + size, 16) + 16; };

    char* a = (char*)m_Stack.Allocate(20, 16);
    char* b = (char*)m_Stack.AllocateFast(7);
    EXPECT_EQ(next(a, 20), b);
    EXPECT_EQ(b, m_Stack.Reallocate(b, 40, 16)); // the top grows in place
    // This lands correctly only if the inline path sees b's new size of 40: 48 + 16 = 64 bytes
    // after b.
    char* c = (char*)m_Stack.AllocateFast(1);
    EXPECT_EQ(next(b, 40), c);
    EXPECT_TRUE(m_Stack.TryDeallocateFast(c));
    // A refusal changes nothing; a stays live and is still the base for the next expected address.
    EXPECT_FALSE(m_Stack.TryDeallocateFast(a)); // not the top
    EXPECT_TRUE(m_Stack.TryDeallocateFast(b));
    EXPECT_EQ(next(a, 20), (char*)m_Stack.AllocateFast(3)); // b's room is free again

    m_Stack.ReleaseAll();
    char* first = (char*)m_Stack.AllocateFast(5);
    EXPECT_EQ(AlignUp(m_Stack.GetBuffer(), 16) + 16, first);
    char* second = (char*)m_Stack.Allocate(5, 16);
    m_Stack.Deallocate(first); // marked only
    // Popping second alone would leave the freed first as the top, so the inline path declines and
    // Deallocate removes both.
    EXPECT_FALSE(m_Stack.TryDeallocateFast(second)); // a freed block below: full path
    m_Stack.Deallocate(second);
    EXPECT_TRUE(m_Stack.IsEmpty());
    EXPECT_EQ(first, (char*)m_Stack.AllocateFast(9));
    // The inline path returns null instead of using the overflow allocator, and the count and size
    // below show that the stack is unchanged.
    EXPECT_EQ(nullptr, m_Stack.AllocateFast(m_Stack.GetBufferSize())); // does not fit
    EXPECT_EQ(1, m_Stack.GetNumberOfAllocations());
    EXPECT_EQ(9u, m_Stack.GetAllocatedMemorySize());
    m_Stack.ReleaseAll();
}

// A temporary block freed on another thread goes back to the stack that holds
// it, never to the freeing thread's overflow allocator.
TEST(TLSAllocator, BlockFreedOnAnotherThreadIsReleasedByItsOwner)
{
    MemoryManager& manager = SetUpGlobalManager();
    TLSAllocator* tls = manager.GetThreadTempAllocator();
    BaseAllocator* overflow = manager.GetAllocator(kMemTempOverflow);

    // Steps: 1 means both blocks are published, 2 that the worker has freed its block, 3 that the
    // main thread has freed the other.
    std::atomic<int> step { 0 };
    std::atomic<void*> handedOver { nullptr };
    std::atomic<void*> handedToMain { nullptr };
    // Plain variables are enough, since the main thread reads them only after joining the owner.
    // The initial values fail the checks if the owner never writes them.
    int ownerCountAfter = -1;
    bool ownerEmptyAfter = false;

    auto waitFor = [&step](int value) { while (step.load() < value) std::this_thread::yield(); };

    std::thread owner([&]() {
        manager.InitializeThreadTempAllocator(64 * 1024);
        StackAllocator* stack = tls->GetCurrentThreadStack();
        // keep lies below the two handed-over blocks, so the stack is not empty while they are
        // freed elsewhere.
        void* keep = SEDGE_MALLOC(kMemTempAlloc, 32);
        void* forWorker = SEDGE_MALLOC(kMemTempAlloc, 100);
        void* forMain = SEDGE_MALLOC(kMemTempAlloc, 100);
        EXPECT_TRUE(stack->InBuffer(forWorker));
        handedOver.store(forWorker);
        handedToMain.store(forMain);
        // The pointers are stored before the step, so a thread that sees step 1 also sees them.
        step.store(1);
        waitFor(3);
        // Both blocks were freed elsewhere: the owner pops them.
        void* probe = SEDGE_MALLOC(kMemTempAlloc, 16);
        SEDGE_FREE(kMemTempAlloc, probe);
        SEDGE_FREE(kMemTempAlloc, keep);
        // The results are taken before ThreadCleanup, while the thread still has its stack.
        ownerCountAfter = stack->GetNumberOfAllocations();
        ownerEmptyAfter = stack->IsEmpty();
        manager.ThreadCleanup();
    });

    std::thread other([&]() {
        manager.InitializeThreadTempAllocator(64 * 1024);
        StackAllocator* stack = tls->GetCurrentThreadStack();
        waitFor(1);
        // The owner waits for step 3 and the main thread for step 2, so neither disturbs the
        // overflow count between the two readings.
        const int overflowBefore = overflow->GetNumberOfAllocations();
        SEDGE_FREE(kMemTempAlloc, handedOver.load());
        EXPECT_EQ(overflowBefore, overflow->GetNumberOfAllocations());
        EXPECT_EQ(0, stack->GetNumberOfAllocations());
        step.store(2);
        manager.ThreadCleanup();
    });

    waitFor(2);
    // The main thread frees the other block under a regular label.
    SEDGE_FREE(kMemDefault, handedToMain.load());
    step.store(3);
    other.join();
    owner.join();
    EXPECT_EQ(0, ownerCountAfter);
    EXPECT_TRUE(ownerEmptyAfter);
}
