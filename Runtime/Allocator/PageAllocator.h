#pragma once
// Large 64-byte-aligned pages of one label, freed all at once, and a bump
// allocator that carves sub-blocks out of its current page.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"

class PageAllocator
{
public:
    enum { kMaxPages = 8192 };

    PageAllocator(const char* name, MemLabelId label);
    ~PageAllocator();
    PageAllocator(const PageAllocator&) = delete;
    PageAllocator& operator=(const PageAllocator&) = delete;

    // Any thread; null (after an error) beyond the page limit.
    void* AllocatePage(size_t size);
    // Only while no thread allocates.
    void FreeAll();

    int GetPageCount() const;
    MemLabelId GetLabel() const { return m_Label; }

private:
    MemLabelId m_Label;
    const char* m_Name;
    std::atomic<void*> m_Pages[kMaxPages];
    std::atomic<int32_t> m_PageCount { 0 };
};

class PageBumpAllocator
{
public:
    enum { kDefaultPageSize = 0x8000 };

    PageBumpAllocator() { Reset(); }

    void Reset();
    void Init(PageAllocator* owner);
    void NewPage(size_t size);
    // Carves size bytes (aligned to alignment) from the current page, starting a
    // new page of 32 KiB or the larger request when it is full.
    void* Allocate(size_t size, size_t alignment = 16);

    void* page;
    uint32_t used;
    uint32_t capacity;
    PageAllocator* owner;
};
