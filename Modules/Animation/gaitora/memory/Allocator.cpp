/*
 * Hands out memory and answers a request it cannot meet with null. The bump and chained allocators
 * only move a cursor forward, so single allocations are not given back; the chain frees its heap
 * blocks together in Reset. Allocate and Reserve both extend the chain, and link a block in only
 * once its memory has been obtained, so a refused heap request leaves the chain as it was.
 */
#include "Modules/Animation/gaitora/memory/Allocator.h"

#include <algorithm>

#include "Runtime/Allocator/MemoryMacros.h"

namespace gaitora
{
namespace memory
{
static uintptr_t AlignUp(uintptr_t p, size_t align)
{
    // Needs align to be a power of two. For p = 0x1009 and align = 16 the sum is 0x1018, and
    // clearing the low four bits gives 0x1010.
    return (p + (align - 1)) & ~uintptr_t(align - 1);
}

void* HeapAllocator::Allocate(size_t size, size_t align)
{
    // Out of memory gives null, which every create operation passes on.
    return SEDGE_MALLOC_NULL(m_Label, size, align);
}

void HeapAllocator::Deallocate(void* p)
{
    if (p != nullptr)
        SEDGE_FREE(m_Label, p);
}

void* InPlaceAllocator::Allocate(size_t size, size_t align)
{
    const uintptr_t p = AlignUp(m_Current, align);
    // Compared as sizes, so a huge request cannot wrap the address around.
    if (p < m_Current || p - m_Start > m_Size || size > m_Size - (p - m_Start))
        return nullptr;
    // Reached only on success, so after a refused request a smaller one can still fit.
    m_Current = p + size;
    return reinterpret_cast<void*>(p);
}

ChainedAllocator::BlockHeader* ChainedAllocator::MakeBlock(size_t size, size_t align)
{
    const size_t c = std::max(m_BlockSize, size);
    const size_t m = std::max(align, size_t(16)) - 1;
    // With align 16 and c = 100 this is 24 + 100 + 8 + 12 = 144: 32 bytes up to the aligned data,
    // then 100 rounded up to 112.
    const size_t total = 24 + c + (m & ~size_t(23)) + (m & (size_t)(-(intptr_t)c));
    if (total < c)
        return nullptr;
    void* block = SEDGE_MALLOC_NULL(m_Label, total, 16);
    if (block == nullptr)
        return nullptr;
    BlockHeader* header = static_cast<BlockHeader*>(block);
    header->next = nullptr;
    header->capacity = c;
    header->dataStart = AlignUp(reinterpret_cast<uintptr_t>(block) + 24, align);
    return header;
}

void* ChainedAllocator::Allocate(size_t size, size_t align)
{
    if (m_First == nullptr)
    {
        BlockHeader* block = MakeBlock(size, align);
        if (block == nullptr)
            return nullptr;
        m_First = m_Current = block;
        m_Position = block->dataStart;
    }
    uintptr_t p = AlignUp(m_Position, align);
    if (p + size > m_Current->dataStart + m_Current->capacity || p < m_Position)
    {
        BlockHeader* block = MakeBlock(size, align);
        if (block == nullptr)
            return nullptr;
        // What was left of the previous block stays unused, as the cursor never goes back to it.
        m_Current->next = block;
        m_Current = block;
        p = m_Position = block->dataStart;
    }
    m_Position = p + size;
    return reinterpret_cast<void*>(p);
}

bool ChainedAllocator::Reserve(size_t size)
{
    if (size == 0)
        return true;
    BlockHeader* block = nullptr;
    if (m_First == nullptr)
    {
        // The first block holds exactly what is asked for: a muscle clip's image.
        const size_t total = ((size + 15) & ~size_t(15)) + 32;
        if (total < size)
            return false;
        if (void* memory = SEDGE_MALLOC_NULL(m_Label, total, 16))
        {
            block = static_cast<BlockHeader*>(memory);
            block->next = nullptr;
            block->capacity = size;
            block->dataStart = AlignUp(reinterpret_cast<uintptr_t>(memory) + 24, 16);
        }
    }
    else
        block = MakeBlock(size, 16);
    if (block == nullptr)
        return false;
    if (m_First == nullptr)
        m_First = block;
    else
        m_Current->next = block;
    // Later allocations come from this block, even if the previous one still had room.
    m_Current = block;
    m_Position = block->dataStart;
    return true;
}

void ChainedAllocator::Reset()
{
    for (BlockHeader* block = m_First; block != nullptr;)
    {
        // The header lies inside the block, so next must be read before the free.
        BlockHeader* next = block->next;
        SEDGE_FREE(m_Label, block);
        block = next;
    }
    m_First = m_Current = nullptr;
    m_Position = 0;
}
}
}
