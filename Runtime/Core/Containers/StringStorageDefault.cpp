/*
 * Moves a string between three states: inline buffer, owned heap block and borrowed text. The
 * state is read from m_data and m_capacity, and m_capacity shares a union with the inline
 * characters, so the order of writes matters throughout. Text that must grow goes through
 * AllocateFor when the old contents are dropped and through reserve when they are kept;
 * set_length, append and erase build on reserve. Each of these edits ends by writing a terminator
 * at m_size.
 */
#include "Runtime/Core/Containers/StringStorageDefault.h"

#include <utility>

#include "Runtime/Allocator/MemoryMacros.h"

namespace core
{
namespace
{
template<class T>
inline T* AllocateChars(size_t n, MemLabelId label)
{
    // The extra element holds the terminator, so a capacity of n never counts it.
    return static_cast<T*>(SEDGE_MALLOC_ALIGNED(label, (n + 1) * sizeof(T), 16));
}
}

// Leaves m_data and m_capacity stale, so each caller must set a new state straight afterwards or a
// second call would free the block again.
template<class T>
void StringStorageDefault<T>::FreeOwned()
{
    if (owns_heap())
        SEDGE_FREE(m_label, m_data);
}

template<class T>
void StringStorageDefault<T>::AllocateFor(size_t n)
{
    if (n <= kInternalBufferCapacity)
    {
        m_data = nullptr;
        ClearInternal();
    }
    else
    {
        // Here n is above the inline limit, so the stored capacity is never zero and the block
        // can't be mistaken for borrowed text.
        m_data = AllocateChars<T>(n, m_label);
        m_capacity = n;
    }
}

template<class T>
void StringStorageDefault<T>::assign(const T* s, size_t n)
{
    if (!is_external())
    {
        T* dst = m_data ? m_data : m_internal;
        // A source inside our own characters (the terminator included): keep what
        // remains after it, never more, so nothing past the end is read.
        if (PointsInto(s, dst, dst + m_size))
        {
            // With "hello" and s at index 2, available is 3, so a request for 10 yields "llo". A
            // source at the terminator yields an empty string.
            const size_t available = m_size - static_cast<size_t>(s - dst);
            if (n > available)
                n = available;
            if (s != dst && n != 0)
                std::memmove(dst, s, n * sizeof(T));
            dst[n] = T(0);
            m_size = n;
            return;
        }
    }

    if (is_external())
    {
        // The external characters stay valid: we never owned them.
        AllocateFor(n);
    }
    else if (n > capacity())
    {
        FreeOwned();
        AllocateFor(n);
    }
    // An owned block that is large enough is reused even for short text; only reserve moves text
    // back inline.
    T* dst = m_data ? m_data : m_internal;
    if (n != 0)
        std::memcpy(dst, s, n * sizeof(T));
    dst[n] = T(0);
    m_size = n;
}

template<class T>
void StringStorageDefault<T>::assign(const StringStorageDefault& other)
{
    if (&other == this)
        return;
    // Both strings then depend on the same outside memory, which must outlive them.
    if (other.is_external())
    {
        FreeOwned();
        m_data = other.m_data;
        m_capacity = 0;
        m_size = other.m_size;
        return;
    }
    assign(other.data(), other.m_size);
}

template<class T>
void StringStorageDefault<T>::assign_external(const T* s, size_t n)
{
    FreeOwned();
    if (s == nullptr || n == 0)
    {
        m_data = nullptr;
        ClearInternal();
        m_size = 0;
        return;
    }
    m_data = const_cast<T*>(s);
    m_capacity = 0;
    m_size = n;
}

template<class T>
void StringStorageDefault<T>::take(StringStorageDefault& other)
{
    if (&other == this)
        return;
    // Must run before m_label is replaced, because the old block is freed under the old label.
    FreeOwned();
    m_data = other.m_data;
    // Copies the whole union, so this carries the inline text or the capacity, whichever is in
    // use.
    std::memcpy(static_cast<void*>(m_internal), other.m_internal, sizeof(m_internal));
    m_size = other.m_size;
    m_label = other.m_label;
    other.m_data = nullptr;
    other.ClearInternal();
    other.m_size = 0;
}

template<class T>
void StringStorageDefault<T>::swap(StringStorageDefault& other)
{
    std::swap(m_data, other.m_data);
    T tmp[kInternalBufferSize];
    std::memcpy(tmp, m_internal, sizeof(m_internal));
    std::memcpy(static_cast<void*>(m_internal), other.m_internal, sizeof(m_internal));
    std::memcpy(static_cast<void*>(other.m_internal), tmp, sizeof(m_internal));
    std::swap(m_size, other.m_size);
    std::swap(m_label, other.m_label);
}

template<class T>
void StringStorageDefault<T>::reserve(size_t n)
{
    if (n < m_size)
        n = m_size;

    if (m_data == nullptr)
    {
        if (n <= kInternalBufferCapacity)
            return;
        T* block = AllocateChars<T>(n, m_label);
        // The copy must precede the write to m_capacity, which overwrites the first inline
        // characters.
        std::memcpy(block, m_internal, (m_size + 1) * sizeof(T));
        m_data = block;
        m_capacity = n;
    }
    else if (m_capacity != 0)
    {
        if (n > kInternalBufferCapacity)
        {
            if (n == m_capacity)
                return;
            // Resizes to exactly n, so this can also shrink the block, though never below the
            // current size.
            m_data = static_cast<T*>(SEDGE_REALLOC_ALIGNED(m_label, m_data, (n + 1) * sizeof(T), 16));
            m_capacity = n;
        }
        else
        {
            // The block pointer is kept locally because m_data becomes null. The text fits, since
            // m_size is at most n.
            T* block = m_data;
            std::memcpy(static_cast<void*>(m_internal), block, (m_size + 1) * sizeof(T));
            m_data = nullptr;
            SEDGE_FREE(m_label, block);
        }
    }
    else
    {
        const T* external = m_data;
        if (n <= kInternalBufferCapacity)
        {
            m_data = nullptr;
            ClearInternal();
            std::memcpy(static_cast<void*>(m_internal), external, m_size * sizeof(T));
            m_internal[m_size] = T(0);
        }
        else
        {
            T* block = AllocateChars<T>(n, m_label);
            std::memcpy(block, external, m_size * sizeof(T));
            block[m_size] = T(0);
            m_data = block;
            m_capacity = n;
        }
    }
}

template<class T>
void StringStorageDefault<T>::set_length(size_t n, bool geometric)
{
    const size_t c = capacity();
    if (is_external() && n <= m_size)
    {
        // Shrinking borrowed text: copy only what stays.
        assign(m_data, n);
        return;
    }
    if (c < n)
    {
        // Doubling applies only when it exceeds the request: from capacity 15, a length of 16
        // reserves 30, while 40 reserves exactly 40.
        if (geometric && n < 2 * c)
            reserve(2 * c);
        else
            reserve(n);
    }
    else
    {
        make_writable();
    }
    T* dst = m_data ? m_data : m_internal;
    // Characters between the old size and a larger n are not filled in here; append writes them
    // after this call.
    m_size = n;
    dst[n] = T(0);
}

template<class T>
void StringStorageDefault<T>::append(const T* s, size_t n)
{
    if (n == 0)
        return;
    const size_t oldSize = m_size;
    // Growth may free or overwrite the old buffer, so a source inside it is remembered as an
    // offset and rebuilt afterwards. Appending two characters from index 1 of "abc" gives "abcbc".
    const T* oldBuffer = data();
    const bool aliased = PointsInto(s, oldBuffer, oldBuffer + oldSize);
    const size_t offset = aliased ? static_cast<size_t>(s - oldBuffer) : 0;
    set_length(oldSize + n, true);
    T* dst = m_data ? m_data : m_internal;
    if (aliased)
        s = dst + offset;
    std::memmove(dst + oldSize, s, n * sizeof(T));
    dst[m_size] = T(0);
}

template<class T>
void StringStorageDefault<T>::erase(size_t pos, size_t count)
{
    if (pos >= m_size)
        return;
    // Comparing with the remainder avoids computing pos + count, which could wrap. On "hello", pos
    // 1 and count 10 remove 4 characters and leave "h".
    const size_t removed = count < m_size - pos ? count : m_size - pos;
    if (removed == 0)
        return;
    make_writable();
    T* dst = m_data ? m_data : m_internal;
    std::memmove(dst + pos, dst + pos + removed, (m_size - pos - removed) * sizeof(T));
    m_size -= removed;
    dst[m_size] = T(0);
}

template<class T>
void StringStorageDefault<T>::release_storage()
{
    FreeOwned();
    m_data = nullptr;
    ClearInternal();
    m_size = 0;
}

template<class T>
void StringStorageDefault<T>::set_memory_label(MemLabelId label)
{
    if (label == m_label)
        return;
    if (owns_heap())
    {
        // The block must be freed under the label it was allocated with: move it.
        T* block = AllocateChars<T>(m_capacity, label);
        std::memcpy(block, m_data, (m_size + 1) * sizeof(T));
        SEDGE_FREE(m_label, m_data);
        m_data = block;
    }
    // Inline and borrowed text has no block to move, so only later allocations are affected.
    m_label = label;
}

// The member bodies live in this source file, so another character type needs its own
// instantiation here.
template class StringStorageDefault<char>;
}
