#pragma once
// Fixed-size blocks served from large blocks ("bubbles") through an intrusive
// free list. Blocks are never returned to the system one by one. Not
// thread-safe: owners lock.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Containers/dynamic_array.h"

class MemoryPool
{
public:
    // threadCheck and name are kept for the owners' use; the pool ignores them.
    MemoryPool(MemLabelId label, bool threadCheck, const char* name, int blockSize, int bubbleSize, int alignment = 16);
    ~MemoryPool();
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // A block of at least size bytes, or null (after an error) when size is
    // larger than the block size or no memory could be obtained.
    void* Allocate(size_t size);
    void* Allocate() { return Allocate(m_BlockSize); }
    void Deallocate(void* block);
    // Frees every bubble; blocks still in use become invalid.
    void DeallocateAll();

    void SetAllowGrowth(bool allow) { m_AllowGrowth = allow; }
    uint32_t GetBlockSize() const { return m_BlockSize; }
    uint32_t GetBubbleSize() const { return m_BubbleSize; }
    uint32_t GetBlocksPerBubble() const { return m_BlocksPerBubble; }
    size_t GetBubbleCount() const { return m_Bubbles.size(); }

private:
    void AddBubble();

    uint32_t m_BlockSize;
    uint32_t m_BubbleSize;
    uint32_t m_BlocksPerBubble;
    dynamic_array<void*> m_Bubbles;
    void* m_FreeList = nullptr;
    bool m_AllowGrowth = true;
    int32_t m_Alignment;
    MemLabelId m_Label;
};

// Appends the pool to the engine-wide list of pools (kept from the runtime
// initialisation to the clean-up).
void RegisterMemoryPool(MemoryPool* pool);
