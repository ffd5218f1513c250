#pragma once
// Frees a block through its label when it goes out of scope. Code that fills it from
// temporary memory sets the label to TempAlloc.
#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Allocator/MemoryMacros.h"

struct ScopedTempAllocation
{
    void* m_ptr = nullptr;
    MemLabelId m_label = kMemDefault;

    ScopedTempAllocation() = default;
    ScopedTempAllocation(void* ptr, MemLabelId label) : m_ptr(ptr), m_label(label) {}
    ScopedTempAllocation(const ScopedTempAllocation&) = delete;
    ScopedTempAllocation& operator=(const ScopedTempAllocation&) = delete;
    ~ScopedTempAllocation()
    {
        if (m_ptr != nullptr)
            FreeWithLabel(m_ptr, m_label);
    }
};
