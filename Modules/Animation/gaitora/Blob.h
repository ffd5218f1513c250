#pragma once
// Blob conventions: self-relative offset pointers and {count, pointer} arrays, so a
// contiguous blob can be copied or moved byte for byte.
#include <cstddef>
#include <cstdint>
#include <new>

#include "Modules/Animation/gaitora/memory/Allocator.h"

namespace gaitora
{
template<class T>
class OffsetPtr
{
public:
    OffsetPtr() = default;
    // Copying re-bases: the copy points at the same target from its own address.
    OffsetPtr(const OffsetPtr& other) { Set(other.Get()); }
    OffsetPtr& operator=(const OffsetPtr& other)
    {
        Set(other.Get());
        return *this;
    }
    OffsetPtr& operator=(T* target)
    {
        Set(target);
        return *this;
    }

    // Address arithmetic on integers: the target is no part of the pointer's own object.
    T* Get() const
    {
        return m_Offset == 0 ? nullptr : reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(this) + uintptr_t(m_Offset));
    }
    void Set(T* target)
    {
        m_Offset = target == nullptr ? 0 : reinterpret_cast<const char*>(target) - reinterpret_cast<const char*>(this);
    }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    T& operator[](size_t i) const { return Get()[i]; }
    bool IsNull() const { return m_Offset == 0; }
    int64_t GetOffset() const { return m_Offset; }
    void SetOffset(int64_t offset) { m_Offset = offset; }

private:
    int64_t m_Offset = 0;
};
static_assert(sizeof(OffsetPtr<int>) == 8, "an offset pointer is one 64-bit word");

template<class T>
struct BlobArray
{
    uint32_t count = 0;
    OffsetPtr<T> data;

    T* begin() const { return data.Get(); }
    T* end() const { return data.Get() + count; }
    T& operator[](size_t i) const { return data.Get()[i]; }
    uint32_t size() const { return count; }
};
static_assert(sizeof(BlobArray<int>) == 16, "a blob array is a count and a pointer at the next 8-byte boundary");

template<class T>
inline T* AllocateArray(RuntimeBaseAllocator& allocator, size_t n, size_t align = alignof(T))
{
    if (n == 0)
        return nullptr;
    return static_cast<T*>(allocator.Allocate(n * sizeof(T), align));
}

inline void DeallocateIfSet(void* p, RuntimeBaseAllocator& allocator)
{
    if (p != nullptr)
        allocator.Deallocate(p);
}

// n offset pointers all re-based to the prototype's target (null for n = 0).
template<class T>
OffsetPtr<T>* AllocateOffsetPtrArray(RuntimeBaseAllocator& allocator, size_t n, const OffsetPtr<T>& prototype, size_t align = 8)
{
    OffsetPtr<T>* array = AllocateArray<OffsetPtr<T>>(allocator, n, align);
    for (size_t i = 0; array != nullptr && i < n; ++i)
        new (&array[i]) OffsetPtr<T>(prototype);
    return array;
}

template<class T>
BlobArray<T>* AllocateArrayOfBlobArrays(RuntimeBaseAllocator& allocator, size_t n, const BlobArray<T>& prototype, size_t align = 8)
{
    BlobArray<T>* array = AllocateArray<BlobArray<T>>(allocator, n, align);
    for (size_t i = 0; array != nullptr && i < n; ++i)
    {
        new (&array[i]) BlobArray<T>();
        array[i].count = prototype.count;
        array[i].data = prototype.data;
    }
    return array;
}
}
