/*
 * Drives ThreadsafeLinearAllocator through its public calls and reads back header words, block
 * indexes, live counts and console text to check what it did. The fixture sets up the global
 * memory manager first, because the allocator takes its overflow memory from there.
 * Single-threaded tests pin down header bits, frame ages, refused frees, leak reports and block
 * recycling. The threaded ones stamp memory with the thread's number and look for a foreign stamp.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/Tests/AllocatorTestSupport.h"
#include "Runtime/Allocator/ThreadsafeLinearAllocator.h"

using namespace allocator_tests;

namespace
{
const char* const kLifetimeWarning = "Internal: deleting an allocation that is older than its permitted lifetime";

struct LinearAllocatorTest : ::testing::Test
{
    void SetUp() override { SetUpGlobalManager(); }
};

void AdvanceFrames(ThreadsafeLinearAllocator& allocator, int frames)
{
    for (int i = 0; i < frames; ++i)
        allocator.FrameMaintenance(false);
}
}

TEST_F(LinearAllocatorTest, LargeRequestsGoToTheOverflowLabel)
{
    // With 4096-byte blocks the limit for block memory is 32768 bytes including padding; 9 * 4096
    // = 36864 is above it, so the request goes to the overflow allocator.
    ThreadsafeLinearAllocator allocator(4096, 4, 4, true, "Test");
    BaseAllocator* overflow = GetMemoryManager().GetAllocator(kMemTempOverflow);
    // The overflow allocator may already hold blocks of other users, so the test compares against
    // this count rather than zero.
    const int before = overflow->GetNumberOfAllocations();
    void* large = allocator.Allocate(9 * 4096, 16);
    ASSERT_NE(nullptr, large);
    const uint64_t header = ThreadsafeLinearAllocator::GetHeaderWord(large);
    EXPECT_EQ(0x100u, header & 0x1FF); // overflow bit, block index 0
    EXPECT_EQ(0xD06F0Du, (header >> 32) & 0xFFFFFF);
    EXPECT_EQ(4u, header >> 60);
    EXPECT_EQ(before + 1, overflow->GetNumberOfAllocations());
    EXPECT_TRUE(allocator.Contains(large));
    EXPECT_EQ(9u * 4096, allocator.GetPtrSize(large));
    EXPECT_TRUE(allocator.TryDeallocate(large));
    EXPECT_EQ(before, overflow->GetNumberOfAllocations());

    // A block of the overflow allocator that is not ours is refused.
    void* foreign = SEDGE_MALLOC(kMemTempOverflow, 64);
    // While this allocation is out the overflow count is above zero, so refusing the foreign
    // pointer can't come from the early exit for an empty count.
    void* ours = allocator.Allocate(9 * 4096, 16);
    EXPECT_FALSE(allocator.Contains(foreign));
    EXPECT_FALSE(allocator.TryDeallocate(foreign));
    EXPECT_TRUE(allocator.TryDeallocate(ours));
    SEDGE_FREE(kMemTempOverflow, foreign);
}

TEST_F(LinearAllocatorTest, LateFreesAreReportedAndStillFreed)
{
    struct Case { int lifetime; int startFrame; int age; bool warns; };
    // Frames are stored modulo 16. A block made in frame 14 and freed five frames later sees slot
    // 3, read as 19, and 14 + 4 < 19 warns; one frame earlier 18 is not past the limit. With
    // lifetime 15 the largest age that fits, 15, is still allowed.
    const Case cases[] = {
        { 1, 0, 1, false }, { 1, 0, 2, true }, { 4, 14, 3, false }, { 4, 14, 4, false }, { 4, 14, 5, true }, { 15, 3, 15, false },
    };
    for (const Case& c : cases)
    {
        ThreadsafeLinearAllocator allocator(4096, 4, c.lifetime, true, "Test");
        AdvanceFrames(allocator, c.startFrame);
        void* block = allocator.Allocate(32, 16);
        ConsoleCapture capture;
        AdvanceFrames(allocator, c.age);
        allocator.Deallocate(block);
        EXPECT_EQ(c.warns, capture.Contains(kLifetimeWarning)) << c.lifetime << " " << c.age;
        if (c.warns)
        {
            const std::string expected = "Internal: deleting an allocation that is older than its permitted lifetime of " +
                std::to_string(c.lifetime) + " frames (age = " + std::to_string(c.age) + ")";
            EXPECT_TRUE(capture.Contains(expected)) << capture.Text();
        }
        EXPECT_EQ(0, allocator.GetNumberOfAllocations());
    }
}

TEST_F(LinearAllocatorTest, DoubleFreeIsRefused)
{
    ThreadsafeLinearAllocator allocator(4096, 4, 4, true, "Test");
    void* block = allocator.Allocate(32, 16);
    allocator.Deallocate(block);
    // The freed mark replaces the live one in the header, which can still be read because the
    // block's memory stays with the allocator.
    EXPECT_EQ(0xCDCDCDu, (ThreadsafeLinearAllocator::GetHeaderWord(block) >> 32) & 0xFFFFFF);
    ConsoleCapture capture;
    allocator.Deallocate(block);
    EXPECT_TRUE(capture.Contains("Invalid memory pointer was detected in ThreadsafeLinearAllocator::Deallocate!"));
    EXPECT_EQ(0, allocator.GetNumberOfAllocations());
}

TEST_F(LinearAllocatorTest, LeaksAreReportedOnlyWithLifetimeChecking)
{
    for (bool checking : { true, false })
    {
        ThreadsafeLinearAllocator allocator(4096, 4, checking ? 4 : 15, checking, "Test");
        void* block = allocator.Allocate(32, 16);
        ConsoleCapture capture;
        // With checking on, slot 0 comes up every 16 frames, so the 21 calls report it at frames 4
        // and 20. The free then happens in frame 21, slot 5, which gives an age of 5, still above
        // 4.
        AdvanceFrames(allocator, 20);
        allocator.FrameMaintenance(true);
        EXPECT_EQ(checking, capture.Contains("Internal: JobTempAlloc has allocations that are more than 4 frames old"));
        EXPECT_EQ(checking, capture.Contains("Internal: There are remaining Allocations on the JobTempAlloc."));
        allocator.Deallocate(block);
        EXPECT_EQ(checking, capture.Contains(kLifetimeWarning));
    }
}

TEST_F(LinearAllocatorTest, DrainedBlockWaitsUntilAnAcquisitionResetsIt)
{
    ThreadsafeLinearAllocator allocator(4096, 4, 4, true, "Test");
    std::vector<void*> first;
    // Each request takes 200 + 31 = 231 bytes, so 17 fit in 4096 (3927 bytes) and the 18th moves
    // the allocator to block 1.
    while (allocator.GetCurrentBlockIndex() == 0)
        first.push_back(allocator.Allocate(200, 16));
    void* inSecond = first.back(); // the request that switched blocks
    first.pop_back();
    EXPECT_EQ(1, allocator.GetCurrentBlockIndex());
    for (void* block : first)
        allocator.Deallocate(block);
    EXPECT_EQ(0, allocator.GetBlockLiveAllocations(0));
    EXPECT_EQ(1, allocator.GetCurrentBlockIndex()); // the emptied block stays aside
    EXPECT_EQ(2, allocator.GetBlockCount());
    // Filling the second block recycles the first instead of creating a third.
    std::vector<void*> second;
    // inSecond already takes 231 bytes of block 1, so 16 more fit; the 17th resets block 0 and is
    // placed there.
    while (allocator.GetCurrentBlockIndex() == 1)
        second.push_back(allocator.Allocate(200, 16));
    EXPECT_EQ(0, allocator.GetCurrentBlockIndex());
    EXPECT_EQ(2, allocator.GetBlockCount());
    allocator.Deallocate(inSecond);
    for (void* block : second)
        allocator.Deallocate(block);
    EXPECT_EQ(0, allocator.GetNumberOfAllocations());
    EXPECT_EQ(2u * 4096, allocator.GetReservedMemorySize());
}

TEST_F(LinearAllocatorTest, ThreadsAllocateAndFreeConcurrently)
{
    ThreadsafeLinearAllocator allocator(4096, 8, 15, false, "Test");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&allocator, t]() {
            std::vector<char*> blocks;
            for (int round = 0; round < 200; ++round)
            {
                for (int i = 0; i < 8; ++i)
                {
                    char* block = (char*)allocator.Allocate(16 + (size_t)((i * 37 + t) % 200), 16);
                    ASSERT_NE(nullptr, block);
                    // The stamp sits in the first byte, so a block handed to two threads at once
                    // can show the wrong number at the check below.
                    block[0] = (char)t;
                    blocks.push_back(block);
                }
                for (char* block : blocks)
                {
                    EXPECT_EQ((char)t, block[0]);
                    allocator.Deallocate(block);
                }
                blocks.clear();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, allocator.GetNumberOfAllocations());
}

TEST_F(LinearAllocatorTest, BlocksRecycledWhileOtherThreadsAllocateNeverHandOutLiveMemory)
{
    // Small blocks and few of them: the current block changes every few requests, and
    // emptied blocks are reset or replaced while other threads may still hold their index.
    ThreadsafeLinearAllocator allocator(512, 6, 15, false, "Test");
    std::atomic<int> overlaps {0};
    std::vector<std::thread> threads;
    const int threadCount = 12;
    for (int t = 0; t < threadCount; ++t)
    {
        threads.emplace_back([&allocator, &overlaps, t]() {
            char* held[3] = {};
            size_t sizes[3] = {};
            for (int round = 0; round < 20000; ++round)
            {
                const int slot = round % 3;
                if (held[slot] != nullptr)
                {
                    for (size_t i = 0; i < sizes[slot]; ++i)
                        if (held[slot][i] != (char)(t + 1))
                        {
                            overlaps.fetch_add(1);
                            break;
                        }
                    allocator.Deallocate(held[slot]);
                }
                // Now and then a request over the block size replaces an emptied block.
                sizes[slot] = round % 17 == 0 ? 600 : 8 + (size_t)((round * 29 + t * 7) % 120);
                held[slot] = (char*)allocator.Allocate(sizes[slot], 16);
                if (held[slot] == nullptr)
                {
                    overlaps.fetch_add(1000000);
                    return;
                }
                // The stamp starts at 1, so zeroed memory never passes for a thread's own.
                std::memset(held[slot], t + 1, sizes[slot]);
            }
            for (char* block : held)
                allocator.Deallocate(block);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, overlaps.load());
    EXPECT_EQ(0, allocator.GetNumberOfAllocations());
    // A count left above zero would mean that a failed request did not give its count back, and
    // that block could never be reset.
    for (int i = 0; i < allocator.GetBlockCount(); ++i)
        EXPECT_EQ(0, allocator.GetBlockLiveAllocations(i)) << "block " << i;
}
