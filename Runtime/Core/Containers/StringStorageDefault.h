#pragma once
// Storage of the engine string: a small inline buffer, a labelled heap block, or
// characters borrowed from elsewhere (not owned, never written or freed).
//
//   state     m_data             m_capacity        characters at
//   inline    null               (inline bytes)    m_internal
//   owned     heap block         non-zero          heap block of capacity + 1
//   borrowed  external chars     0                 external memory
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Runtime/Allocator/MemoryLabels.h"

namespace core
{
template<class T>
class StringStorageDefault
{
public:
    typedef T value_type;
    typedef size_t size_type;

    enum : size_t
    {
        kInternalBufferSize = 16 / sizeof(T),
        kInternalBufferCapacity = kInternalBufferSize - 1,
    };

    StringStorageDefault() : m_data(nullptr), m_size(0), m_label(kMemString) { ClearInternal(); }
    explicit StringStorageDefault(MemLabelId label) : m_data(nullptr), m_size(0), m_label(label) { ClearInternal(); }
    ~StringStorageDefault() { FreeOwned(); }

    StringStorageDefault(const StringStorageDefault&) = delete;
    StringStorageDefault& operator=(const StringStorageDefault&) = delete;

    const T* data() const { return m_data ? m_data : m_internal; }
    size_t size() const { return m_size; }
    MemLabelId get_memory_label() const { return m_label; }

    bool is_inline() const { return m_data == nullptr; }
    bool owns_heap() const { return m_data != nullptr && m_capacity != 0; }
    bool is_external() const { return m_data != nullptr && m_capacity == 0; }

    // Inline: 15, owned: the block's capacity, borrowed: the size (any growth copies).
    size_t capacity() const
    {
        if (m_data == nullptr)
            return kInternalBufferCapacity;
        return m_capacity != 0 ? m_capacity : m_size;
    }

    // Copies n characters; s may point into this string's own characters.
    void assign(const T* s, size_t n);
    // Shares a copy-assigned source's borrowed characters instead of copying them.
    void assign(const StringStorageDefault& other);
    // Refers to external NUL-terminated characters without copying them.
    void assign_external(const T* s, size_t n);
    // Takes other's storage and label, leaving other empty (its label kept).
    void take(StringStorageDefault& other);
    void swap(StringStorageDefault& other);

    void reserve(size_t n);
    void set_length(size_t n, bool geometric);
    void append(const T* s, size_t n);
    void erase(size_t pos, size_t count);
    // Gives a borrowed string storage of its own before a write.
    void make_writable()
    {
        if (is_external())
            reserve(m_size);
    }
    T* mutable_data()
    {
        make_writable();
        return m_data ? m_data : m_internal;
    }
    void release_storage();
    void set_memory_label(MemLabelId label);

    // True when p lies in [begin, last] (last included: it may name the terminator).
    static bool PointsInto(const T* p, const T* begin, const T* last)
    {
        const uintptr_t x = reinterpret_cast<uintptr_t>(p);
        return x >= reinterpret_cast<uintptr_t>(begin) && x <= reinterpret_cast<uintptr_t>(last);
    }

protected:
    void ClearInternal() { std::memset(static_cast<void*>(m_internal), 0, sizeof(m_internal)); }
    void FreeOwned();
    // Sets up storage for n characters without releasing anything.
    void AllocateFor(size_t n);

    T* m_data;
    union
    {
        size_t m_capacity;
        T m_internal[kInternalBufferSize];
    };
    size_t m_size;
    MemLabelId m_label;
};

extern template class StringStorageDefault<char>;
}
