/*
 * Cuts each bubble into equal blocks and keeps the free ones in a list whose links lie in the
 * blocks' own first bytes. Allocate pops the head, adding a bubble when the list is empty, and
 * Deallocate pushes the block back, so the block freed last is served first. Memory returns to the
 * allocator only in DeallocateAll, which the destructor calls.
 */
#include "Runtime/Utilities/MemoryPool.h"

#include <cstdio>

#include "Runtime/Allocator/AllocatorLog.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/RuntimeStatic.h"

namespace
{
const char* const kSourceFile = "./Runtime/Utilities/MemoryPool";
RuntimeStatic<dynamic_array<MemoryPool*> > s_MemoryPools(kMemPoolAlloc, 16, "MemoryPool", "MemoryPools");
}

// A free block must hold a pointer, hence the minimum of 8 bytes. Bubbles round up to multiples of
// 4096: a bubble size of 5000 gives 8192, where blocks of 100 bytes fit 81 times with 92 bytes
// left over.
MemoryPool::MemoryPool(MemLabelId label, bool, const char*, int blockSize, int bubbleSize, int alignment)
    : m_BlockSize(blockSize < 8 ? 8u : (uint32_t)blockSize)
    , m_BubbleSize(((uint32_t)(bubbleSize < 0 ? 0 : bubbleSize) + 4095u) & ~4095u)
    , m_Bubbles(label)
    , m_Alignment(alignment)
    , m_Label(label)
{
    m_BlocksPerBubble = m_BubbleSize / m_BlockSize;
}

MemoryPool::~MemoryPool()
{
    DeallocateAll();
}

void MemoryPool::AddBubble()
{
    // With growth off, or blocks larger than a bubble, the list stays empty and Allocate answers
    // null.
    if (!m_AllowGrowth || m_BlocksPerBubble == 0)
        return;
    char* bubble = (char*)AllocateWithLabel(m_BubbleSize, (size_t)m_Alignment, m_Label, 0, kSourceFile, 101);
    if (bubble == nullptr)
    {
        PostAllocatorLogEntry("out of memory!", kSourceFile, 124, kError);
        return;
    }
    m_Bubbles.push_back(bubble);
    // Link in address order; the last block continues with the old free list.
    for (uint32_t i = 0; i + 1 < m_BlocksPerBubble; ++i)
        *(void**)(bubble + (size_t)i * m_BlockSize) = bubble + (size_t)(i + 1) * m_BlockSize;
    *(void**)(bubble + (size_t)(m_BlocksPerBubble - 1) * m_BlockSize) = m_FreeList;
    m_FreeList = bubble;
}

void* MemoryPool::Allocate(size_t size)
{
    if (size > m_BlockSize)
    {
        char message[128];
        std::snprintf(message, sizeof(message), "requested larger amount than block size! requested: %d, blocksize: %d",
            (int)size, (int)m_BlockSize);
        PostAllocatorLogEntry(message, kSourceFile, 148, kError);
        return nullptr;
    }
    if (m_FreeList == nullptr)
        AddBubble();
    if (m_FreeList == nullptr)
        return nullptr;
    void* block = m_FreeList;
    m_FreeList = *(void**)block;
    return block;
}

void MemoryPool::Deallocate(void* block)
{
    if (block == nullptr)
        return;
    *(void**)block = m_FreeList;
    m_FreeList = block;
}

void MemoryPool::DeallocateAll()
{
    for (void* bubble : m_Bubbles)
        FreeWithLabel(bubble, m_Label);
    m_Bubbles.clear_dealloc();
    // The list pointed into the freed bubbles; once it is null, the next Allocate asks for a new
    // one.
    m_FreeList = nullptr;
}

void RegisterMemoryPool(MemoryPool* pool)
{
    if (dynamic_array<MemoryPool*>* pools = s_MemoryPools.Get())
        pools->push_back(pool);
}
