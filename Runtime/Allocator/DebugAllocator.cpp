#include "Runtime/Allocator/DebugAllocator.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace
{
inline DebugAllocator::Header* HeaderOf(const void* block)
{
    return (DebugAllocator::Header*)((char*)const_cast<void*>(block) - sizeof(DebugAllocator::Header));
}
}

DebugAllocator::DebugAllocator(const char* name)
    : BaseAllocator(name, false)
    , m_PageSize((uint64_t)getpagesize())
    , m_Granularity(m_PageSize)
{
    void* probe = mmap(nullptr, m_PageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe != MAP_FAILED)
    {
        m_NextAddress.store((uint64_t)(uintptr_t)probe + m_PageSize);
        munmap(probe, m_PageSize);
    }
}

void* DebugAllocator::ReserveMapping(size_t total)
{
    // More than the address space can hold: refuse before moving the hint.
    if ((uint64_t)total > (1ull << 46))
        return nullptr;
    const uint64_t start = m_NextAddress.load();
    uint64_t last = start;
    for (int attempt = 0; attempt < 32; ++attempt)
    {
        const uint64_t step = ((uint64_t)total - 1 + (m_PageSize << attempt) - m_PageSize + m_Granularity) & ~(m_Granularity - 1);
        const uint64_t wanted = m_NextAddress.fetch_add(step);
        last = wanted + step;
        void* mapping = mmap((void*)(uintptr_t)wanted, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED)
            continue;
        if ((uint64_t)(uintptr_t)mapping + m_Granularity >= wanted)
            return mapping;
        munmap(mapping, total);
    }
    // A failed reservation gives its address range back (unless other threads
    // moved on meanwhile), so one impossible request does not push every later
    // hint out of the address space.
    m_NextAddress.compare_exchange_strong(last, start);
    return nullptr;
}

void* DebugAllocator::Allocate(size_t size, size_t alignment)
{
    if (alignment < 16)
        alignment = 16;
    if (size > SIZE_MAX / 2 || alignment > SIZE_MAX / 4)
        return nullptr;
    const size_t page = (size_t)m_PageSize;
    const size_t total = (size + alignment + 2 * page + 15) & ~(page - 1);
    char* mapping = (char*)ReserveMapping(total);
    if (mapping == nullptr)
        return nullptr;
    char* guard = (char*)((uintptr_t)(mapping + total) & ~(uintptr_t)(page - 1)) - page;
    char* block = (char*)((uintptr_t)(guard - size) & ~(uintptr_t)(alignment - 1));
    const size_t offset = (size_t)(block - mapping);
    const size_t overhead = total - size;
    if (offset > 0xFFFF || overhead > 0xFFFF || offset < sizeof(Header))
    {
        // The header cannot describe this block (huge alignment): refuse it.
        munmap(mapping, total);
        return nullptr;
    }
    // A protected page would split the block into two mappings, and the process's
    // mapping limit (vm.max_map_count, 65530 by default) would then hold only half
    // as many live blocks; a hole faults the same. The hints never place a block of
    // ours in it.
    const bool unmapGuard = m_GuardMode == kGuardNoAccess;
    if (unmapGuard)
        munmap(guard, page);
    else if (m_GuardMode == kGuardReadOnly)
        mprotect(guard, page, PROT_READ);

    Header* header = HeaderOf(block);
    header->size = size;
    header->offset = (uint16_t)offset;
    header->overhead = (uint16_t)overhead;
    header->magic = unmapGuard ? kMagicGuardUnmapped : kMagic;
    {
        Mutex::AutoLock lock(m_Mutex);
        RegisterAllocationData(size, overhead);
    }
    return block;
}

void* DebugAllocator::Reallocate(void* block, size_t size, size_t alignment)
{
    void* fresh = Allocate(size, alignment);
    if (fresh != nullptr && block != nullptr)
    {
        const size_t oldSize = GetPtrSize(block);
        std::memcpy(fresh, block, oldSize < size ? oldSize : size);
        Deallocate(block);
    }
    return fresh;
}

void DebugAllocator::Deallocate(void* block)
{
    if (block == nullptr)
        return;
    Header* header = HeaderOf(block);
    const size_t size = (size_t)header->size;
    const size_t overhead = header->overhead;
    char* mapping = (char*)block - header->offset;
    // An unmapped guard page may hold another mapping by now: it is not ours to unmap.
    const size_t mapped = size + overhead - (header->magic == kMagicGuardUnmapped ? (size_t)m_PageSize : 0);
    header->magic = 0;
    {
        Mutex::AutoLock lock(m_Mutex);
        RegisterDeallocationData(size, overhead);
    }
    munmap(mapping, mapped);
}

bool DebugAllocator::Contains(const void* pointer) const
{
    if (pointer == nullptr)
        return false;
    const uint32_t magic = HeaderOf(pointer)->magic;
    return magic == kMagic || magic == kMagicGuardUnmapped;
}

size_t DebugAllocator::GetPtrSize(const void* block) const
{
    return block ? (size_t)HeaderOf(block)->size : 0;
}
