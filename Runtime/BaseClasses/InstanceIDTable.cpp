#include "Runtime/BaseClasses/InstanceIDTable.h"

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"

InstanceIDTable::InstanceIDTable() : m_Size(0)
{
    std::memset(m_Top, 0, sizeof(m_Top));
}

InstanceIDTable::~InstanceIDTable()
{
    for (Middle* middle : m_Top)
    {
        if (middle == nullptr)
            continue;
        for (Page* page : middle->pages)
            if (page != nullptr)
                SEDGE_FREE(kMemBaseObject, page);
        SEDGE_FREE(kMemBaseObject, middle);
    }
}

Object*& InstanceIDTable::Slot(int32_t instanceID)
{
    const uint32_t k = Key(instanceID);
    Middle*& middle = m_Top[k >> kTopShift];
    if (middle == nullptr)
    {
        middle = static_cast<Middle*>(SEDGE_MALLOC(kMemBaseObject, sizeof(Middle)));
        std::memset(middle, 0, sizeof(Middle));
    }
    Page*& page = middle->pages[(k >> kPageBits) & kMiddleMask];
    if (page == nullptr)
    {
        page = static_cast<Page*>(SEDGE_MALLOC(kMemBaseObject, sizeof(Page)));
        std::memset(page, 0, sizeof(Page));
        ++middle->live;
    }
    return page->slots[k & kPageMask];
}

Object* InstanceIDTable::Set(int32_t instanceID, Object* object)
{
    Object*& slot = Slot(instanceID);
    Object* previous = slot;
    if (previous == nullptr)
    {
        const uint32_t k = Key(instanceID);
        ++m_Top[k >> kTopShift]->pages[(k >> kPageBits) & kMiddleMask]->live;
        ++m_Size;
    }
    slot = object;
    return previous;
}

bool InstanceIDTable::Erase(int32_t instanceID)
{
    const uint32_t k = Key(instanceID);
    Middle* middle = m_Top[k >> kTopShift];
    if (middle == nullptr)
        return false;
    Page*& page = middle->pages[(k >> kPageBits) & kMiddleMask];
    if (page == nullptr || page->slots[k & kPageMask] == nullptr)
        return false;
    page->slots[k & kPageMask] = nullptr;
    --m_Size;
    // Pages of IDs that are all gone go back (IDs are never handed out twice).
    if (--page->live == 0)
    {
        SEDGE_FREE(kMemBaseObject, page);
        page = nullptr;
        if (--middle->live == 0)
        {
            SEDGE_FREE(kMemBaseObject, middle);
            m_Top[k >> kTopShift] = nullptr;
        }
    }
    return true;
}
