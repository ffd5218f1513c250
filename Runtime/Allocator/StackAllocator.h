#pragma once
// Per-thread scratch memory: a pointer-bump stack over one buffer. Freeing the
// most recent block pops it (and every already freed block below it); freeing an
// older block only marks it. Requests that do not fit go to the overflow label.
#include <atomic>

#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Threads/Mutex.h"

class MemoryManager;

class StackAllocator : public BaseAllocator
{
public:
    // A null manager means GetMemoryManager().
    StackAllocator(size_t size, MemLabelId overflowLabel, const char* name, MemoryManager* manager = nullptr);
    ~StackAllocator() override;

    void* Allocate(size_t size, size_t alignment) override;
    void* Reallocate(void* block, size_t size, size_t alignment) override;
    void Deallocate(void* block) override;
    // True when the block was freed here or by the overflow allocator; false
    // for a block that is neither in this stack nor the overflow allocator's.
    bool TryDeallocate(void* block) override;
    bool Contains(const void* pointer) const override;
    size_t GetPtrSize(const void* block) const override;
    // 16 bytes of header per live block.
    size_t GetBookKeepingMemorySize() const override { return (size_t)GetNumberOfAllocations() * sizeof(Header); }
    void FrameMaintenance(bool cleanup) override;

    void ReleaseAll();

    // The common case inline: a block of alignment 16 that fits, or a free of
    // the top block. They answer null / false for anything else, which the
    // caller then sends down the full path.
    void* AllocateFast(size_t size)
    {
        char* start = (char*)(((uintptr_t)FreeStart() + 15) & ~(uintptr_t)15);
        const size_t need = (size + sizeof(Header) + 15) & ~(size_t)15;
        if (m_PendingFreesByOtherThreads.load(std::memory_order_relaxed) == 0 && size < 0x80000000u
            && start + need <= m_Buffer + m_BufferSize)
        {
            char* block = start + sizeof(Header);
            Header* header = HeaderOf(block);
            header->previousTop = m_Top;
            header->sizeWord = (uint32_t)(size * 2);
            header->freedByOtherThread.store(0, std::memory_order_relaxed);
            m_Top = block;
            CountAllocation(size);
            return block;
        }
        return nullptr;
    }
    bool TryDeallocateFast(void* block)
    {
        if (block != nullptr && block == m_Top)
        {
            Header* header = HeaderOf(block);
            const char* below = header->previousTop;
            if (below == nullptr || (HeaderOf(below)->sizeWord & 1) == 0)
            {
                if (below == nullptr || HeaderOf(below)->freedByOtherThread.load(std::memory_order_relaxed) == 0)
                {
                    CountFree(header->sizeWord >> 1);
                    header->sizeWord |= 1;
                    m_Top = header->previousTop;
                    return true;
                }
            }
        }
        return false;
    }

    bool InBuffer(const void* pointer) const
    {
        return (const char*)pointer >= m_Buffer && (const char*)pointer < m_Buffer + m_BufferSize;
    }
    // Called (under the thread allocator's lock) by another thread that frees one
    // of this stack's blocks: the block is marked and popped by the owner later.
    void MarkFreedByOtherThread(void* block);

    const char* GetBuffer() const { return m_Buffer; }
    size_t GetBufferSize() const { return m_BufferSize; }
    MemLabelId GetOverflowLabel() const { return m_OverflowLabel; }
    bool IsEmpty() const { return m_Top == nullptr; }

    struct Header
    {
        char* previousTop;
        uint32_t sizeWord;                       // size * 2, bit 0: freed
        std::atomic<uint32_t> freedByOtherThread; // set by MarkFreedByOtherThread
    };
    static_assert(sizeof(Header) == 16, "stack block header is 16 bytes");

private:
    static Header* HeaderOf(const void* block) { return (Header*)((char*)const_cast<void*>(block) - sizeof(Header)); }
    static size_t SizeOf(const void* block) { return HeaderOf(block)->sizeWord >> 1; }
    BaseAllocator* GetOverflowAllocator() const;
    void PopFreedBlocks();
    void CollectBlocksFreedByOtherThreads();
    void CountFree(size_t size)
    {
        Add(m_AllocatedBytes, 0 - (uint64_t)size);
        m_NumberOfAllocations.store(m_NumberOfAllocations.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    }
    void CountAllocation(size_t size)
    {
        const uint64_t allocated = m_AllocatedBytes.load(std::memory_order_relaxed) + size;
        m_AllocatedBytes.store(allocated, std::memory_order_relaxed);
        if (allocated > m_PeakAllocatedBytes.load(std::memory_order_relaxed))
            m_PeakAllocatedBytes.store(allocated, std::memory_order_relaxed);
        m_NumberOfAllocations.store(m_NumberOfAllocations.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    char* FreeStart() const { return m_Top ? m_Top + SizeOf(m_Top) : m_Buffer; }

    char* m_Buffer;
    size_t m_BufferSize;
    size_t m_ConfiguredSize;
    MemLabelId m_OverflowLabel;
    char* m_Top;
    MemoryManager* m_Manager;
    std::atomic<int> m_PendingFreesByOtherThreads { 0 };
};

// The allocator of label TempAlloc: forwards every request to the calling
// thread's own stack through a thread-local slot.
class TLSAllocator : public BaseAllocator
{
public:
    enum { kMaxThreads = 128 };

    explicit TLSAllocator(const char* name, MemoryManager* manager = nullptr);
    ~TLSAllocator() override;

    void* Allocate(size_t size, size_t alignment) override { return AllocateForCurrentThread(size, alignment); }
    void* Reallocate(void* block, size_t size, size_t alignment) override;
    void Deallocate(void* block) override;
    bool TryDeallocate(void* block) override { return TryDeallocateForCurrentThread(block); }
    bool Contains(const void* pointer) const override;
    size_t GetPtrSize(const void* block) const override;
    bool IsActive() const override { return GetCurrentThreadStack() != nullptr; }
    size_t GetAllocatedMemorySize() const override;
    size_t GetReservedMemorySize() const override;
    size_t GetBookKeepingMemorySize() const override;
    void ThreadInitialize(BaseAllocator* allocator) override;
    void ThreadCleanup() override;
    void FrameMaintenance(bool cleanup) override;

    StackAllocator* GetCurrentThreadStack() const
    {
        return t_Slot.owner == this ? t_Slot.stack : nullptr;
    }

    void* AllocateForCurrentThread(size_t size, size_t alignment)
    {
        StackAllocator* stack = GetCurrentThreadStack();
        return stack ? stack->Allocate(size, alignment) : nullptr;
    }

    // The calling thread's stack (or its overflow allocator) first, then the
    // stacks of the other threads; false when none of them holds the block.
    bool TryDeallocateForCurrentThread(void* block);
    // Frees a block that lies in another thread's stack; false when none does.
    bool TryDeallocateFromOtherThread(void* block);

private:
    struct ThreadSlot
    {
        const TLSAllocator* owner;
        StackAllocator* stack;
    };
    // Initial-exec: the engine is linked into the executable, and the fast path
    // then reads the slot without a call.
    static constinit thread_local ThreadSlot t_Slot __attribute__((tls_model("initial-exec")));
    static std::atomic<int> s_InstanceCount;

    void DestroyStack(StackAllocator* stack);
    void SetThreadSlot(StackAllocator* stack);

    std::atomic<StackAllocator*> m_Stacks[kMaxThreads];
    Mutex m_SlotMutex;
    MemoryManager* m_Manager;
};
