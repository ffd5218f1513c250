#pragma once
// Scratch memory for jobs that lives for a few frames. Any thread allocates by
// bumping the current block with one atomic add; a block is recycled once all of
// its allocations are freed. Each allocation records its frame so that late
// frees and leaks are reported.
#include <atomic>

#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Threads/Mutex.h"

class MemoryManager;

class ThreadsafeLinearAllocator : public BaseAllocator
{
public:
    enum : uint32_t
    {
        kLiveMagic = 0xD06F0D,
        kFreedMagic = 0xCDCDCD,
        kFrameSlots = 16,
    };

    // A null manager means GetMemoryManager().
    ThreadsafeLinearAllocator(int blockSize, int maxBlocks, int lifetime, bool lifetimeChecking, const char* name,
        MemoryManager* manager = nullptr);
    ~ThreadsafeLinearAllocator() override;

    void* Allocate(size_t size, size_t alignment) override;
    void* Reallocate(void* block, size_t size, size_t alignment) override;
    void Deallocate(void* block) override;
    // Frees only blocks this allocator handed out; false for anything else.
    bool TryDeallocate(void* block) override;
    bool Contains(const void* pointer) const override;
    size_t GetPtrSize(const void* block) const override;
    size_t GetAllocatedMemorySize() const override;
    size_t GetReservedMemorySize() const override;
    int GetNumberOfAllocations() const override;
    void FrameMaintenance(bool cleanup) override;

    // Requests served by the overflow label (TempOverflow).
    virtual void* OverflowAllocate(size_t size);
    virtual void OverflowFree(void* start);
    virtual bool OverflowContains(const void* pointer) const;

    int GetBlockCount() const { return (int)m_BlockCount.load(std::memory_order_acquire); }
    int GetCurrentBlockIndex() const { return (int)m_CurrentBlock.load(std::memory_order_acquire); }
    uint32_t GetFrame() const { return m_Frame.load(std::memory_order_relaxed); }
    int GetBlockLiveAllocations(int index) const { return (int)(m_Blocks[index].usedAndLive.load(std::memory_order_acquire) >> 32); }
    static uint64_t GetHeaderWord(const void* block) { return ((const uint64_t*)block)[-1]; }

private:
    struct Block
    {
        std::atomic<char*> memory;
        std::atomic<uint32_t> capacity;
        std::atomic<uint32_t> wasted;
        std::atomic<uint64_t> usedAndLive; // used bytes low, live allocations high
    };

    // Above any block's capacity: a block being replaced is marked with it.
    static constexpr uint64_t kRetiring = 1ull << 31;

    bool AcquireBlock(size_t size);
    void ResetBlock(Block& block);
    // Sets the word of a block with no live allocation; false if it has one.
    bool ClaimEmptyBlock(Block& block, uint64_t word);
    bool TryResetBlock(Block& block);
    void* PlaceAllocation(char* start, size_t size, size_t alignment, int blockIndex, bool overflow);
    bool InBlockMemory(const void* pointer, int* blockIndex) const;
    // Whether block is a live or freed allocation of this allocator.
    bool OwnsAllocation(const void* block) const;
    BaseAllocator* GetOverflowAllocator() const;
    MemoryManager& Manager() const;

    Block* m_Blocks;
    std::atomic<int64_t> m_CurrentBlock { -1 };
    std::atomic<int64_t> m_BlockCount { 0 };
    std::atomic<int64_t> m_OverflowAllocations { 0 };
    int m_BlockSize;
    int m_LargeThreshold;
    int m_MaxBlocks;
    int m_Lifetime;
    Mutex m_Mutex;
    std::atomic<uint32_t> m_Frame { 0 };
    std::atomic<int32_t> m_FrameAllocations[kFrameSlots];
    bool m_LifetimeChecking;
    MemoryManager* m_Manager;
};
