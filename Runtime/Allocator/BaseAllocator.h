#pragma once
// Root of every allocator. The memory manager routes labelled requests to
// allocators through this interface and finds the owner of a block with
// Contains when the label it was freed under is not the one it was made with.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Runtime/Threads/ReadWriteSpinLock.h"

class BaseAllocator
{
public:
    BaseAllocator(const char* name, bool singleThreaded);
    virtual ~BaseAllocator();

    BaseAllocator(const BaseAllocator&) = delete;
    BaseAllocator& operator=(const BaseAllocator&) = delete;

    virtual void* Allocate(size_t size, size_t alignment) = 0;
    virtual void* Reallocate(void* block, size_t size, size_t alignment) = 0;
    virtual void Deallocate(void* block) = 0;
    // Frees the block when this allocator owns it; false leaves it untouched.
    virtual bool TryDeallocate(void* block);
    virtual bool Contains(const void* pointer) const = 0;
    virtual size_t GetPtrSize(const void* block) const = 0;
    // The owner search skips allocators that answer false.
    virtual bool IsActive() const { return true; }

    virtual size_t GetAllocatedMemorySize() const { return (size_t)m_AllocatedBytes.load(std::memory_order_relaxed); }
    virtual size_t GetReservedMemorySize() const { return (size_t)m_ReservedBytes.load(std::memory_order_relaxed); }
    virtual size_t GetPeakAllocatedMemorySize() const { return (size_t)m_PeakAllocatedBytes.load(std::memory_order_relaxed); }
    virtual size_t GetBookKeepingMemorySize() const { return (size_t)m_BookKeepingBytes.load(std::memory_order_relaxed); }
    virtual int GetNumberOfAllocations() const { return m_NumberOfAllocations.load(std::memory_order_relaxed); }

    // A thread registers its own temporary allocator / a thread ends.
    virtual void ThreadInitialize(BaseAllocator* allocator) { (void)allocator; }
    virtual void ThreadCleanup() {}
    // Once a frame with false, at shutdown with true.
    virtual void FrameMaintenance(bool cleanup) { (void)cleanup; }

    const char* GetName() const { return m_Name; }
    int GetAllocatorIdentifier() const { return m_AllocatorIdentifier; }

protected:
    // Counter updates; taken under the counter lock unless single-threaded.
    void RegisterAllocationData(size_t requestedSize, size_t overhead);
    void RegisterDeallocationData(size_t requestedSize, size_t overhead);
    void AddReservedBytes(int64_t delta);
    void AddBookKeepingBytes(int64_t delta);

    // Single-threaded allocators update their counters with these directly.
    static void Add(std::atomic<uint64_t>& counter, uint64_t delta)
    {
        counter.store(counter.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
    }

    const char* m_Name;
    int m_AllocatorIdentifier;
    ReadWriteSpinLock m_CounterLock;
    std::atomic<int> m_NumberOfAllocations { 0 };
    std::atomic<uint64_t> m_AllocatedBytes { 0 };
    std::atomic<uint64_t> m_ReservedBytes { 0 };
    std::atomic<uint64_t> m_PeakAllocatedBytes { 0 };
    std::atomic<uint64_t> m_BookKeepingBytes { 0 };
    bool m_SingleThreaded;
};

// The C library heap, as the heap-backed allocators use it.
struct LowLevelAllocator
{
    static void* Malloc(size_t size);
    static void* Realloc(void* pointer, size_t newSize, size_t oldSize);
    static void Free(void* pointer, size_t size);
};

// Rounds an alignment the way the manager hands it to allocators: at least 16,
// a multiple of 16.
inline size_t RoundAllocatorAlignment(size_t alignment)
{
    return ((alignment ? alignment - 1 : 0) | 15) + 1;
}
