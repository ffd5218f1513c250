/*
 * Manages array storage as raw bytes: growing and reserving choose a capacity and hand it to one
 * reallocation routine, which runs no constructors or destructors. If allocation fails, the fields
 * keep their old values, and the typed array notices because the capacity has not risen.
 */
#include "Runtime/Containers/dynamic_array.h"

#include "Runtime/Logging/LogAssert.h"

// Source position reported for dynamic_array blocks, whichever header instantiates them.
static const char* const kDynamicArraySource = "./Runtime/Utilities/dynamic_array";

void dynamic_array_base::set_memory_label(MemLabelId label)
{
    // Viewed memory may be relabelled, since it is not freed here.
    if (owns_data() && m_ptr != nullptr && !(label == m_label))
    {
        ErrorString("dynamic_array: cannot change the memory label of allocated storage");
        return;
    }
    m_label = label;
}

// Leaves m_size alone, so newCapacity must not be below it, or the copy out of viewed memory would
// overrun the new block.
void dynamic_array_base::ReallocateInternal(size_t newCapacity, size_t elementSize, size_t alignment)
{
    if (!owns_data())
    {
        // Viewed memory is copied into an owned block and left untouched.
        void* newPtr = nullptr;
        if (newCapacity != 0)
        {
            newPtr = AllocateWithLabel(newCapacity * elementSize, alignment, m_label, kAllocateOptionNone,
                kDynamicArraySource, 69);
            if (newPtr == nullptr)
                return;
            if (m_size != 0)
                std::memcpy(newPtr, m_ptr, m_size * elementSize);
        }
        m_ptr = newPtr;
    }
    else if (newCapacity == 0)
    {
        if (m_ptr != nullptr)
            FreeWithLabel(m_ptr, m_label);
        m_ptr = nullptr;
    }
    else
    {
        void* newPtr = ReallocateWithLabel(m_ptr, newCapacity * elementSize, alignment, m_label, kAllocateOptionNone,
            kDynamicArraySource, 77);
        if (newPtr == nullptr)
            return; // out of memory was reported; keep the old block
        m_ptr = newPtr;
    }
    // The shift clears bit 0, so storage that was viewed counts as owned from here on.
    m_capacity = newCapacity << 1;
}

void dynamic_array_base::GrowInternal(size_t elementSize, size_t alignment)
{
    const size_t cap = capacity();
    ReallocateInternal(cap == 0 ? 1 : cap * 2, elementSize, alignment);
}

void dynamic_array_base::ReserveInternal(size_t n, bool exact, size_t elementSize, size_t alignment)
{
    size_t newCapacity = n;
    if (!exact)
    {
        // From capacity 8, a request for 10 gives 16 and one for 20 gives 20.
        const size_t doubled = capacity() * 2;
        if (doubled > newCapacity)
            newCapacity = doubled;
    }
    ReallocateInternal(newCapacity, elementSize, alignment);
}

void dynamic_array_base::ReallocateExact(size_t n, size_t elementSize, size_t alignment)
{
    if (n < m_size)
        n = m_size;
    ReallocateInternal(n, elementSize, alignment);
}

void dynamic_array_base::FreeStorage()
{
    if (owns_data() && m_ptr != nullptr)
        FreeWithLabel(m_ptr, m_label);
    m_ptr = nullptr;
    m_size = 0;
    m_capacity = 0;
}

void dynamic_array_base::SwapBase(dynamic_array_base& other)
{
    std::swap(m_ptr, other.m_ptr);
    // Labels travel with their blocks, so each is still freed under the label it was allocated
    // with.
    std::swap(m_label, other.m_label);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
}

// Overwrites the pointer without freeing, so owned storage must be released first. Viewing 5
// elements stores 11: capacity 5 with bit 0 set. The array is then full, and the next push_back
// copies it into an owned block.
void dynamic_array_base::AssignExternalBase(void* begin, size_t count)
{
    m_ptr = begin;
    m_size = count;
    m_capacity = (count << 1) | 1;
}
