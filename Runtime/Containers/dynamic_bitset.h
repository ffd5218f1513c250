#pragma once
// dynamic_bitset: Boost's dynamic bit set over 32-bit blocks, its storage allocated
// under a memory label.
#include <cstddef>
#include <cstdint>

#include <boost/dynamic_bitset.hpp>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Allocator/MemoryMacros.h"

// Standard allocator that allocates under a memory label.
template<class T>
class dynamic_bitset_allocator
{
public:
    typedef T value_type;

    explicit dynamic_bitset_allocator(MemLabelId label = kMemDynamicArray) : m_label(label) {}
    template<class U>
    dynamic_bitset_allocator(const dynamic_bitset_allocator<U>& other) : m_label(other.label()) {}

    T* allocate(size_t n)
    {
        const size_t alignment = alignof(T) < 4 ? 4 : alignof(T);
        return static_cast<T*>(AllocateWithLabel(n * sizeof(T), alignment, m_label, kAllocateOptionNone,
            "./External/boost/dynamic_bitset", 399));
    }
    void deallocate(T* p, size_t) { FreeWithLabel(p, m_label); }

    MemLabelId label() const { return m_label; }

    template<class U>
    bool operator==(const dynamic_bitset_allocator<U>& other) const { return m_label == other.label(); }
    template<class U>
    bool operator!=(const dynamic_bitset_allocator<U>& other) const { return !(m_label == other.label()); }

private:
    MemLabelId m_label;
};

// The label is always passed explicitly, so that it cannot be mistaken for a bit count.
class dynamic_bitset : public boost::dynamic_bitset<uint32_t, dynamic_bitset_allocator<uint32_t>>
{
public:
    typedef boost::dynamic_bitset<uint32_t, dynamic_bitset_allocator<uint32_t>> base_type;

    dynamic_bitset() : base_type(allocator_type(kMemDynamicArray)) {}
    explicit dynamic_bitset(MemLabelId label) : base_type(allocator_type(label)) {}
    dynamic_bitset(size_t bitCount, bool value, MemLabelId label)
        : base_type(allocator_type(label))
    {
        resize(bitCount, value);
    }
    dynamic_bitset(const base_type& other) : base_type(other) {}

    MemLabelId get_memory_label() const { return get_allocator().label(); }
};
