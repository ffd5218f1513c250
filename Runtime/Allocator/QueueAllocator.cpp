/*
 * Serves variable-sized items from one ring buffer, each behind an 8-byte header. Free only marks
 * an item; Reclaim later moves the oldest pointer past marked items, so one still in use holds
 * back the space of those made after it. Nothing here locks, so callers must serialise their
 * calls.
 */
#include "Runtime/Allocator/QueueAllocator.h"

#include "Runtime/Allocator/MemoryMacros.h"

QueueAllocator::~QueueAllocator()
{
    Reclaim(false);
    if (m_Buffer != nullptr)
        FreeWithLabel(m_Buffer, m_Label);
}

void QueueAllocator::Init(size_t size, MemLabelId label)
{
    if (m_Buffer != nullptr)
        FreeWithLabel(m_Buffer, m_Label);
    m_Label = label;
    m_Capacity = (uint32_t)((size + 3) & ~(size_t)3);
    m_Buffer = (char*)AllocateWithLabel(m_Capacity, 16, label, 0, "./Runtime/Allocator/QueueAllocator", 16);
    if (m_Buffer == nullptr)
        m_Capacity = 0;
    m_Newest = nullptr;
    m_Oldest = nullptr;
}

QueueAllocator::ItemHeader* QueueAllocator::NextOf(ItemHeader* item) const
{
    return item->nextAtBufferStart ? (ItemHeader*)m_Buffer : (ItemHeader*)((char*)item + item->size);
}

void QueueAllocator::Reclaim(bool force)
{
    while (m_Oldest != nullptr && (m_Oldest->freed || force))
    {
        // Reclaiming the last item clears both pointers, so the next Alloc starts again at the
        // buffer start.
        if (m_Oldest == m_Newest)
        {
            m_Oldest = nullptr;
            m_Newest = nullptr;
            return;
        }
        m_Oldest = NextOf(m_Oldest);
    }
}

void* QueueAllocator::Alloc(size_t size)
{
    Reclaim(false);
    // Rejecting sizes above the capacity first keeps the rounding below from overflowing.
    if (m_Buffer == nullptr || size > m_Capacity)
        return nullptr;
    // Size 5 needs 16 bytes: 5 plus 8 of header, rounded up to a multiple of 4.
    const size_t need = (size + sizeof(ItemHeader) + 3) & ~(size_t)3;
    char* place = nullptr;
    if (m_Oldest == nullptr)
    {
        if (need > m_Capacity)
            return nullptr;
        place = m_Buffer;
    }
    else
    {
        char* newestEnd = (char*)m_Newest + m_Newest->size;
        char* oldestStart = (char*)m_Oldest;
        if ((char*)m_Newest >= oldestStart)
        {
            // Live items have not wrapped here: try the tail, then the gap before the oldest,
            // since an item is never split.
            if ((size_t)(m_Buffer + m_Capacity - newestEnd) >= need)
                place = newestEnd;
            else if ((size_t)(oldestStart - m_Buffer) >= need)
                place = m_Buffer;
            else
                return nullptr;
        }
        else
        {
            if ((size_t)(oldestStart - newestEnd) >= need)
                place = newestEnd;
            else
                return nullptr;
        }
    }

    ItemHeader* item = (ItemHeader*)place;
    item->magic = kMagic;
    item->freed = 0;
    item->nextAtBufferStart = 0;
    item->size = (uint32_t)need;
    // The link goes on the previous newest item, so that NextOf skips the unused tail after a
    // wrap.
    if (m_Newest != nullptr)
        m_Newest->nextAtBufferStart = place == m_Buffer ? 1 : 0;
    else
        m_Oldest = item;
    m_Newest = item;
    return place + sizeof(ItemHeader);
}

void QueueAllocator::Free(void* data)
{
    if (data == nullptr)
        return;
    ItemHeader* item = (ItemHeader*)((char*)data - sizeof(ItemHeader));
    item->freed = 1;
}

bool QueueAllocator::IsEmpty()
{
    Reclaim(false);
    return m_Oldest == nullptr;
}
