/*
 * Hands out pages of labelled memory and records them in a fixed table so that FreeAll can release
 * them together. An atomic counter gives each caller its own table slot, so no lock is taken here.
 * The bump allocator carves blocks from one page at a time and never frees them itself; they live
 * until its owner's FreeAll.
 */
#include "Runtime/Allocator/PageAllocator.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/Word.h"

PageAllocator::PageAllocator(const char* name, MemLabelId label)
    : m_Label(label)
    , m_Name(name)
{
    for (auto& page : m_Pages)
        page.store(nullptr, std::memory_order_relaxed);
}

PageAllocator::~PageAllocator()
{
    FreeAll();
}

void* PageAllocator::AllocatePage(size_t size)
{
    const int32_t index = m_PageCount.fetch_add(1);
    if (index >= kMaxPages)
    {
        ErrorStringMsg("%s Page Allocator out of memory. Maximum allowed memory: %s", m_Name,
            FormatBytes(268435456).c_str());
        return nullptr;
    }
    void* page = AllocateWithLabel(size, 64, m_Label, 0, "./Runtime/Allocator/PageAllocator", 36);
    m_Pages[index].store(page, std::memory_order_release);
    return page;
}

void PageAllocator::FreeAll()
{
    int32_t count = m_PageCount.load();
    // Failed calls past the limit still raise the counter, so it can exceed the table size.
    if (count > kMaxPages)
        count = kMaxPages;
    for (int32_t i = 0; i < count; ++i)
    {
        void* page = m_Pages[i].exchange(nullptr);
        if (page != nullptr)
            FreeWithLabel(page, m_Label);
    }
    m_PageCount.store(0);
}

int PageAllocator::GetPageCount() const
{
    const int32_t count = m_PageCount.load();
    return count > kMaxPages ? (int)kMaxPages : (int)count;
}

void PageBumpAllocator::Reset()
{
    page = nullptr;
    used = 0;
    capacity = 0;
    owner = nullptr;
}

void PageBumpAllocator::Init(PageAllocator* pageOwner)
{
    owner = pageOwner;
    used = 0;
    page = owner->AllocatePage(kDefaultPageSize);
    capacity = page ? (uint32_t)kDefaultPageSize : 0;
}

void PageBumpAllocator::NewPage(size_t size)
{
    used = 0;
    page = owner->AllocatePage(size);
    capacity = page ? (uint32_t)size : 0;
}

void* PageBumpAllocator::Allocate(size_t size, size_t alignment)
{
    if (owner == nullptr)
        return nullptr;
    // Rounds up to a power-of-two alignment: used 20 with alignment 16 starts at 32.
    size_t start = (used + alignment - 1) & ~(alignment - 1);
    if (page == nullptr || start + size > capacity)
    {
        // The rest of the old page is abandoned; a request above 32 KiB gets a page of exactly its
        // size.
        NewPage(size > kDefaultPageSize ? size : (size_t)kDefaultPageSize);
        if (page == nullptr)
            return nullptr;
        start = 0;
    }
    used = (uint32_t)(start + size);
    return (char*)page + start;
}
