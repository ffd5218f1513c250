/*
 * Keeps the counters shared by the allocators and wraps the C library heap. An update is a
 * separate relaxed load and store, so writers exclude each other with m_CounterLock unless the
 * allocator is single-threaded. The base getters read without the lock and may see one counter
 * updated before another.
 */
#include "Runtime/Allocator/BaseAllocator.h"

#include <cstdlib>

namespace
{
// Allocator identifiers start after the reserved range.
std::atomic<int> s_NextAllocatorIdentifier { 16 };
}

// fetch_add returns the old value, so the first allocator constructed gets 17 and the next 18.
BaseAllocator::BaseAllocator(const char* name, bool singleThreaded)
    : m_Name(name)
    , m_AllocatorIdentifier(s_NextAllocatorIdentifier.fetch_add(1) + 1)
    , m_SingleThreaded(singleThreaded)
{
}

BaseAllocator::~BaseAllocator() = default;

bool BaseAllocator::TryDeallocate(void* block)
{
    if (!Contains(block))
        return false;
    Deallocate(block);
    return true;
}

void BaseAllocator::RegisterAllocationData(size_t requestedSize, size_t overhead)
{
    if (!m_SingleThreaded)
        m_CounterLock.WriteLock();
    Add(m_AllocatedBytes, requestedSize);
    Add(m_BookKeepingBytes, overhead);
    Add(m_ReservedBytes, requestedSize + overhead);
    // Compared and raised under the same lock as the sum, so that a lower peak cannot overwrite a
    // higher one.
    const uint64_t allocated = m_AllocatedBytes.load(std::memory_order_relaxed);
    if (allocated > m_PeakAllocatedBytes.load(std::memory_order_relaxed))
        m_PeakAllocatedBytes.store(allocated, std::memory_order_relaxed);
    m_NumberOfAllocations.store(m_NumberOfAllocations.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (!m_SingleThreaded)
        m_CounterLock.WriteUnlock();
}

void BaseAllocator::RegisterDeallocationData(size_t requestedSize, size_t overhead)
{
    if (!m_SingleThreaded)
        m_CounterLock.WriteLock();
    // Subtracts by unsigned wrap-around: with 100 counted, adding 0 - 40 modulo 2^64 leaves 60.
    // The sizes must match those registered, or the totals drift.
    Add(m_AllocatedBytes, 0 - (uint64_t)requestedSize);
    Add(m_BookKeepingBytes, 0 - (uint64_t)overhead);
    Add(m_ReservedBytes, 0 - (uint64_t)(requestedSize + overhead));
    m_NumberOfAllocations.store(m_NumberOfAllocations.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    if (!m_SingleThreaded)
        m_CounterLock.WriteUnlock();
}

void BaseAllocator::AddReservedBytes(int64_t delta)
{
    if (!m_SingleThreaded)
        m_CounterLock.WriteLock();
    Add(m_ReservedBytes, (uint64_t)delta);
    if (!m_SingleThreaded)
        m_CounterLock.WriteUnlock();
}

void BaseAllocator::AddBookKeepingBytes(int64_t delta)
{
    if (!m_SingleThreaded)
        m_CounterLock.WriteLock();
    Add(m_BookKeepingBytes, (uint64_t)delta);
    if (!m_SingleThreaded)
        m_CounterLock.WriteUnlock();
}

void* LowLevelAllocator::Malloc(size_t size)
{
    return std::malloc(size);
}

// The old size is not needed here. When growing fails, the old block stays valid and still belongs
// to the caller.
void* LowLevelAllocator::Realloc(void* pointer, size_t newSize, size_t)
{
    return std::realloc(pointer, newSize);
}

void LowLevelAllocator::Free(void* pointer, size_t)
{
    std::free(pointer);
}
