#pragma once
// Ring buffer of variable-sized items freed roughly in the order they were made.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"

class QueueAllocator
{
public:
    QueueAllocator() = default;
    ~QueueAllocator();
    QueueAllocator(const QueueAllocator&) = delete;
    QueueAllocator& operator=(const QueueAllocator&) = delete;

    void Init(size_t size, MemLabelId label);
    // Item data, or null when the item does not fit.
    void* Alloc(size_t size);
    void Free(void* data);
    bool IsEmpty();

    size_t GetCapacity() const { return m_Capacity; }
    // Offset of an item's header from the buffer start.
    size_t GetOffset(const void* data) const { return (size_t)((const char*)data - 8 - m_Buffer); }

private:
    struct ItemHeader
    {
        uint16_t magic;
        uint8_t freed;
        uint8_t nextAtBufferStart;
        uint32_t size; // header included
    };
    static_assert(sizeof(ItemHeader) == 8, "queue item header is 8 bytes");
    enum { kMagic = 0xABCD };

    void Reclaim(bool force);
    ItemHeader* NextOf(ItemHeader* item) const;

    ItemHeader* m_Newest = nullptr;
    ItemHeader* m_Oldest = nullptr;
    char* m_Buffer = nullptr;
    uint32_t m_Capacity = 0;
    MemLabelId m_Label;
};
