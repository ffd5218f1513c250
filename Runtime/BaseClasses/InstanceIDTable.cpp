/*
 * Maps instance IDs to object pointers through a three-level table whose middle blocks and pages
 * are allocated on demand. Storing goes through MakeHotPage, which uses Slot to build the path to
 * a page; Erase clears a slot and hands emptied pages to ReleasePageIfEmpty. Live counts in pages
 * and middle blocks decide when memory goes back. The table owns its blocks but not the objects.
 */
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
    // The spare page is linked from no middle block, so the loop above cannot reach it.
    if (m_SparePage != nullptr)
        SEDGE_FREE(kMemBaseObject, m_SparePage);
}

Object*& InstanceIDTable::Slot(int32_t instanceID)
{
    // For example, ID -2 gives key 0x7FFFFFFF: top index 511, middle index 1023, slot 4095. ID -4
    // takes slot 4094 of the same page.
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
        if (m_SparePage != nullptr)
        {
            page = m_SparePage; // all its slots empty, its count 0
            m_SparePage = nullptr;
        }
        else
        {
            page = static_cast<Page*>(SEDGE_MALLOC(kMemBaseObject, sizeof(Page)));
            std::memset(page, 0, sizeof(Page));
        }
        ++middle->live;
    }
    return page->slots[k & kPageMask];
}

void InstanceIDTable::ReleasePageIfEmpty(uint32_t pageKey)
{
    Middle* middle = m_Top[pageKey >> kMiddleBits];
    if (middle == nullptr)
        return;
    Page*& page = middle->pages[pageKey & kMiddleMask];
    if (page == nullptr || page->live != 0)
        return;
    if (m_SparePage == nullptr)
        m_SparePage = page;
    else
        SEDGE_FREE(kMemBaseObject, page);
    // Cleared before the middle block may be freed, since `page` refers to an entry inside that
    // block.
    page = nullptr;
    if (--middle->live == 0)
    {
        SEDGE_FREE(kMemBaseObject, middle);
        m_Top[pageKey >> kMiddleBits] = nullptr;
    }
}

void InstanceIDTable::MakeHotPage(int32_t instanceID)
{
    const uint32_t k = Key(instanceID);
    const uint32_t pageKey = k >> kPageBits;
    if (pageKey != m_HotPage)
    {
        const uint32_t previousHot = m_HotPage;
        m_HotPage = pageKey;
        m_HotPagePtr = nullptr;
        // Erase leaves the hot page in place even when empty, so it is released here once another
        // takes over. Page keys have 20 bits, so ~0u matches none.
        if (previousHot != ~0u)
            ReleasePageIfEmpty(previousHot);
    }
    if (m_HotPagePtr == nullptr)
    {
        // Called only to create the page; the slot stays empty and the live count is left to the
        // storing code.
        Slot(instanceID);
        m_HotPagePtr = m_Top[k >> kTopShift]->pages[(k >> kPageBits) & kMiddleMask];
    }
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
    // Pages of IDs that are all gone go back (IDs are never handed out twice),
    // but for the one new IDs are stored into.
    if (--page->live == 0 && (k >> kPageBits) != m_HotPage)
        ReleasePageIfEmpty(k >> kPageBits);
    return true;
}
