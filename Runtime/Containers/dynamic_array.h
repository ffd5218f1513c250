#pragma once
// dynamic_array: the engine's growable array. It carries the memory label of its
// storage and can view memory it does not own (bit 0 of the capacity word).
//
// Plain-data elements (trivially copyable) are relocated by byte copies through one
// shared, untyped implementation per operation. Other element types are supported
// too: they are constructed, moved and destroyed properly.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Allocator/MemoryMacros.h"

// Untyped part shared by every element type: fields in their fixed order and the
// reallocation rules. Sizes and alignments are passed in bytes.
class dynamic_array_base
{
public:
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity >> 1; }
    bool empty() const { return m_size == 0; }
    bool owns_data() const { return (m_capacity & 1) == 0; }
    MemLabelId get_memory_label() const { return m_label; }
    // Changes the label used for later allocations. Owned storage must be empty
    // (nothing allocated) so that a block is always freed under its own label.
    void set_memory_label(MemLabelId label);

protected:
    explicit dynamic_array_base(MemLabelId label) : m_ptr(nullptr), m_label(label), m_size(0), m_capacity(0) {}
    dynamic_array_base(void* room, size_t count, MemLabelId label)
        : m_ptr(room), m_label(label), m_size(0), m_capacity((count << 1) | 1)
    {
    }

    // Growth behind push_back: 0 -> 1, else doubling.
    void GrowInternal(size_t elementSize, size_t alignment);
    // When capacity < n: n if exact, else max(n, 2 * capacity).
    void ReserveInternal(size_t n, bool exact, size_t elementSize, size_t alignment);
    // Sets the capacity to exactly n (n >= size); takes ownership of viewed memory.
    void ReallocateExact(size_t n, size_t elementSize, size_t alignment);
    // Shared reallocation rule: copy out of viewed memory, else realloc the owned block.
    void ReallocateInternal(size_t newCapacity, size_t elementSize, size_t alignment);
    // Frees owned storage (no element destruction); pointer, size and capacity become 0.
    void FreeStorage();
    void SwapBase(dynamic_array_base& other);
    void AssignExternalBase(void* begin, size_t count);

    void* m_ptr;
    MemLabelId m_label;
    size_t m_size;
    size_t m_capacity; // (capacity << 1) | notOwned
};

// Resize policies for readability at call sites.
enum { kDynamicArrayDoubleOnResize = 0, kDynamicArrayExactResize = 1 };

// Names the constructor that starts an array empty in memory it does not own.
struct dynamic_array_external_room_t
{
    explicit dynamic_array_external_room_t() = default;
};
inline constexpr dynamic_array_external_room_t kDynamicArrayExternalRoom{};

template<class T, size_t Align = 0>
class dynamic_array : public dynamic_array_base
{
    static constexpr size_t kAlign = Align == 0 ? alignof(T) : Align;
    static constexpr bool kPlain = std::is_trivially_copyable_v<T>;

public:
    typedef T value_type;
    typedef T* iterator;
    typedef const T* const_iterator;
    typedef T& reference;
    typedef const T& const_reference;
    typedef T* pointer;
    typedef const T* const_pointer;
    typedef size_t size_type;
    typedef ptrdiff_t difference_type;
    typedef std::reverse_iterator<iterator> reverse_iterator;
    typedef std::reverse_iterator<const_iterator> const_reverse_iterator;

    dynamic_array() : dynamic_array_base(kMemDynamicArray) {}
    explicit dynamic_array(MemLabelId label) : dynamic_array_base(label) {}
    // A bare label constant must not be taken for an element count.
    explicit dynamic_array(MemLabelIdentifier label) : dynamic_array_base(label) {}
    explicit dynamic_array(size_t count, MemLabelId label = kMemDynamicArray) : dynamic_array_base(label)
    {
        resize_initialized(count, T(), true);
    }
    dynamic_array(size_t count, MemLabelIdentifier label) : dynamic_array_base(label)
    {
        resize_initialized(count, T(), true);
    }
    dynamic_array(size_t count, const T& value, MemLabelId label = kMemDynamicArray) : dynamic_array_base(label)
    {
        resize_initialized(count, value, true);
    }
    dynamic_array(std::initializer_list<T> values, MemLabelId label = kMemDynamicArray) : dynamic_array_base(label)
    {
        assign(values.begin(), values.end());
    }
    // A label in braces, `numbers{kMemFoo}`, would be the list's one element, not the label:
    // it does not compile; `numbers(kMemFoo)` or `{MemLabelId(kMemFoo)}` names the label.
    template<class Label>
        requires std::is_same_v<Label, MemLabelIdentifier> && std::is_convertible_v<MemLabelIdentifier, T>
    dynamic_array(std::initializer_list<Label>) = delete;
    template<class InputIt, class = typename std::iterator_traits<InputIt>::iterator_category>
    dynamic_array(InputIt first, InputIt last, MemLabelId label = kMemDynamicArray) : dynamic_array_base(label)
    {
        assign(first, last);
    }

    // Copy: same label, capacity exactly the source size, nothing allocated when empty.
    dynamic_array(const dynamic_array& other) : dynamic_array_base(other.m_label) { CopyConstructFrom(other); }
    dynamic_array(const dynamic_array& other, MemLabelId label) : dynamic_array_base(label) { CopyConstructFrom(other); }

    dynamic_array(dynamic_array&& other) noexcept : dynamic_array_base(other.m_label) { SwapBase(other); }

    // Empty, with [room, room + count) as its capacity, viewed until it grows past it
    // (an owner's inline slots): what assign_external then resizing to 0 gives, with
    // nothing to free first.
    dynamic_array(dynamic_array_external_room_t, T* room, size_t count, MemLabelId label)
        : dynamic_array_base(room, count, label)
    {
    }

    ~dynamic_array() { DestroyAndFree(); }

    dynamic_array& operator=(const dynamic_array& other)
    {
        if (this != &other)
            assign(other.begin(), other.end());
        return *this;
    }

    dynamic_array& operator=(dynamic_array&& other) noexcept
    {
        if (this != &other)
        {
            DestroyAndFree();
            m_label = other.m_label;
            SwapBase(other);
        }
        return *this;
    }

    dynamic_array& operator=(std::initializer_list<T> values)
    {
        assign(values.begin(), values.end());
        return *this;
    }

    // --- element access
    T* data() { return static_cast<T*>(m_ptr); }
    const T* data() const { return static_cast<const T*>(m_ptr); }
    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }
    T& front() { return data()[0]; }
    const T& front() const { return data()[0]; }
    T& back() { return data()[m_size - 1]; }
    const T& back() const { return data()[m_size - 1]; }

    iterator begin() { return data(); }
    iterator end() { return data() + m_size; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + m_size; }
    const_iterator cbegin() const { return data(); }
    const_iterator cend() const { return data() + m_size; }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    // --- capacity
    void reserve(size_t n, bool exact = false)
    {
        if (capacity() < n)
            Reserve(n, exact);
    }

    void shrink_to_fit()
    {
        if (capacity() != m_size || !owns_data())
            Reallocate(m_size);
    }

    // --- modifiers
    void push_back(const T& value)
    {
        if (m_size == capacity())
        {
            // The value may live inside this array: keep a copy across the growth.
            T copy(value);
            if (!Grow())
                return;
            ::new(static_cast<void*>(data() + m_size)) T(std::move(copy));
        }
        else
        {
            ::new(static_cast<void*>(data() + m_size)) T(value);
        }
        ++m_size;
    }

    void push_back(T&& value)
    {
        if (m_size == capacity())
        {
            T moved(std::move(value));
            if (!Grow())
                return;
            ::new(static_cast<void*>(data() + m_size)) T(std::move(moved));
        }
        else
        {
            ::new(static_cast<void*>(data() + m_size)) T(std::move(value));
        }
        ++m_size;
    }

    // Appends a default-initialised element (left uninitialised for plain data) and returns it.
    T& push_back()
    {
        if (m_size == capacity())
            Grow();
        T* slot = ::new(static_cast<void*>(data() + m_size)) T;
        ++m_size;
        return *slot;
    }

    template<class... Args>
    T& emplace_back(Args&&... args)
    {
        if (m_size == capacity())
        {
            T value(std::forward<Args>(args)...);
            Grow();
            ::new(static_cast<void*>(data() + m_size)) T(std::move(value));
        }
        else
        {
            ::new(static_cast<void*>(data() + m_size)) T(std::forward<Args>(args)...);
        }
        return data()[m_size++];
    }

    void pop_back()
    {
        --m_size;
        data()[m_size].~T();
    }

    void clear()
    {
        DestroyRange(data(), data() + m_size);
        m_size = 0;
    }

    // Destroys the elements and frees owned storage: pointer, size and capacity become 0.
    void clear_dealloc() { DestroyAndFree(); }
    void ReleaseStorage() { DestroyAndFree(); }

    // New elements are left as they are (plain data) or default-initialised.
    void resize_uninitialized(size_t n, bool exact = false)
    {
        if (capacity() < n && !Reserve(n, exact))
            return;
        if (n < m_size)
            DestroyRange(data() + n, data() + m_size);
        else if constexpr (!std::is_trivially_default_constructible_v<T>)
            for (size_t i = m_size; i < n; ++i)
                ::new(static_cast<void*>(data() + i)) T;
        m_size = n;
    }

    // New elements are set to the fill value.
    void resize_initialized(size_t n, const T& value = T(), bool exact = false)
    {
        if (capacity() < n)
        {
            T copy(value); // the value may live inside this array
            if (Reserve(n, exact))
                FillNew(n, copy);
        }
        else
        {
            FillNew(n, value);
        }
    }

    // New elements are zeroed (value-initialised for non-plain types).
    void resize_zeroed(size_t n, bool exact = false)
    {
        if (capacity() < n && !Reserve(n, exact))
            return;
        if (n < m_size)
        {
            DestroyRange(data() + n, data() + m_size);
        }
        else if (n > m_size)
        {
            if constexpr (kPlain)
                std::memset(static_cast<void*>(data() + m_size), 0, (n - m_size) * sizeof(T));
            else
                for (size_t i = m_size; i < n; ++i)
                    ::new(static_cast<void*>(data() + i)) T();
        }
        m_size = n;
    }

    void resize(size_t n) { resize_initialized(n, T()); }
    void resize(size_t n, const T& value) { resize_initialized(n, value); }

    template<class InputIt, class = typename std::iterator_traits<InputIt>::iterator_category>
    void assign(InputIt first, InputIt last)
    {
        if constexpr (std::is_base_of_v<std::forward_iterator_tag, typename std::iterator_traits<InputIt>::iterator_category>)
        {
            if constexpr (std::is_pointer_v<InputIt>)
            {
                if (PointsInside(first))
                {
                    // The source lives in this array: copy it out before clearing.
                    dynamic_array copy(first, last, m_label);
                    assign(copy.cbegin(), copy.cend());
                    return;
                }
            }
            const size_t n = static_cast<size_t>(std::distance(first, last));
            clear();
            if (capacity() < n && !Reserve(n, true))
                return;
            if constexpr (kPlain && std::is_pointer_v<InputIt>)
            {
                if (n != 0)
                    std::memcpy(static_cast<void*>(data()), static_cast<const void*>(first), n * sizeof(T));
            }
            else
            {
                T* out = data();
                for (; first != last; ++first, ++out)
                    ::new(static_cast<void*>(out)) T(*first);
            }
            m_size = n;
        }
        else
        {
            clear();
            for (; first != last; ++first)
                emplace_back(*first);
        }
    }

    void assign(size_t n, const T& value)
    {
        T copy(value);
        clear();
        resize_initialized(n, copy, true);
    }

    // Views [begin, end) without owning it; owned storage is released first.
    void assign_external(T* begin, T* end)
    {
        DestroyAndFree();
        AssignExternalBase(begin, static_cast<size_t>(end - begin));
    }
    void AssignExternal(T* begin, T* end) { assign_external(begin, end); }

    // Makes the array own its storage (copying viewed memory into an owned block).
    void make_owned()
    {
        if (!owns_data())
            Reallocate(capacity());
    }

    iterator insert(const_iterator pos, const T& value) { return insert(pos, size_t(1), value); }

    iterator insert(const_iterator pos, size_t count, const T& value)
    {
        const size_t index = static_cast<size_t>(pos - cbegin());
        if (count == 0)
            return begin() + index;
        T copy(value);
        T* at = OpenGap(index, count);
        if (at == nullptr)
            return end();
        for (size_t i = 0; i < count; ++i)
            ::new(static_cast<void*>(at + i)) T(copy);
        return at;
    }

    template<class InputIt, class = typename std::iterator_traits<InputIt>::iterator_category>
    iterator insert(const_iterator pos, InputIt first, InputIt last)
    {
        const size_t index = static_cast<size_t>(pos - cbegin());
        if constexpr (std::is_base_of_v<std::forward_iterator_tag, typename std::iterator_traits<InputIt>::iterator_category>)
        {
            const size_t count = static_cast<size_t>(std::distance(first, last));
            if (count == 0)
                return begin() + index;
            // The source may alias this array: copy it out first.
            dynamic_array<T, Align> copy(first, last, m_label);
            T* at = OpenGap(index, count);
            if (at == nullptr)
                return end();
            RelocateRange(copy.data(), count, at);
            copy.m_size = 0;
            return at;
        }
        else
        {
            dynamic_array<T, Align> copy(m_label);
            for (; first != last; ++first)
                copy.emplace_back(*first);
            return insert(pos, copy.begin(), copy.end());
        }
    }

    iterator erase(const_iterator pos) { return erase(pos, pos + 1); }

    iterator erase(const_iterator first, const_iterator last)
    {
        T* f = const_cast<T*>(first);
        T* l = const_cast<T*>(last);
        const size_t count = static_cast<size_t>(l - f);
        if (count == 0)
            return f;
        DestroyRange(f, l);
        RelocateRange(l, static_cast<size_t>(end() - l), f);
        m_size -= count;
        return f;
    }

    // Moves the last element into the erased slot (order not kept).
    iterator erase_swap_back(const_iterator pos)
    {
        T* p = const_cast<T*>(pos);
        T* lastElement = data() + m_size - 1;
        if (p != lastElement)
            *p = std::move(*lastElement);
        lastElement->~T();
        --m_size;
        return p;
    }

    void swap(dynamic_array& other) { SwapBase(other); }
    void Swap(dynamic_array& other) { SwapBase(other); }

    bool equals(const dynamic_array& other) const
    {
        if (m_size != other.m_size)
            return false;
        for (size_t i = 0; i < m_size; ++i)
            if (!(data()[i] == other.data()[i]))
                return false;
        return true;
    }
    friend bool operator==(const dynamic_array& a, const dynamic_array& b) { return a.equals(b); }
    friend bool operator!=(const dynamic_array& a, const dynamic_array& b) { return !a.equals(b); }

private:
    bool PointsInside(const void* p) const
    {
        const uintptr_t a = reinterpret_cast<uintptr_t>(p);
        return m_size != 0 && a >= reinterpret_cast<uintptr_t>(data()) && a < reinterpret_cast<uintptr_t>(data() + m_size);
    }

    // Growth and reserve return false only when the allocation failed (already reported).
    bool Grow()
    {
        const size_t before = capacity();
        if constexpr (kPlain)
            GrowInternal(sizeof(T), kAlign);
        else
            TypedReallocate(before == 0 ? 1 : before * 2);
        return capacity() > before;
    }

    bool Reserve(size_t n, bool exact)
    {
        if constexpr (kPlain)
        {
            ReserveInternal(n, exact, sizeof(T), kAlign);
        }
        else
        {
            const size_t doubled = capacity() * 2;
            TypedReallocate(exact ? n : (n > doubled ? n : doubled));
        }
        return capacity() >= n;
    }

    void Reallocate(size_t n)
    {
        if constexpr (kPlain)
            ReallocateExact(n, sizeof(T), kAlign);
        else
            TypedReallocate(n);
    }

    // Non-plain elements: allocate the new block, move the elements over, destroy the old ones.
    void TypedReallocate(size_t newCapacity)
    {
        T* newPtr = nullptr;
        if (newCapacity != 0)
        {
            newPtr = static_cast<T*>(AllocateWithLabel(newCapacity * sizeof(T), kAlign, m_label, kAllocateOptionNone,
                "./Runtime/Utilities/dynamic_array", 69));
            if (newPtr == nullptr)
                return;
        }
        T* old = data();
        for (size_t i = 0; i < m_size; ++i)
        {
            ::new(static_cast<void*>(newPtr + i)) T(std::move(old[i]));
            old[i].~T();
        }
        if (owns_data() && old != nullptr)
            FreeWithLabel(old, m_label);
        m_ptr = newPtr;
        m_capacity = newCapacity << 1;
    }

    static void DestroyRange(T* first, T* last)
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (; first != last; ++first)
                first->~T();
    }

    // Moves count elements from src to dst (possibly overlapping); the source is left destroyed.
    static void RelocateRange(T* src, size_t count, T* dst)
    {
        if (count == 0 || src == dst)
            return;
        if constexpr (kPlain)
        {
            std::memmove(static_cast<void*>(dst), static_cast<const void*>(src), count * sizeof(T));
        }
        else if (dst < src)
        {
            for (size_t i = 0; i < count; ++i)
            {
                ::new(static_cast<void*>(dst + i)) T(std::move(src[i]));
                src[i].~T();
            }
        }
        else
        {
            for (size_t i = count; i-- > 0;)
            {
                ::new(static_cast<void*>(dst + i)) T(std::move(src[i]));
                src[i].~T();
            }
        }
    }

    // Makes room for count raw elements at index, size grows by count.
    T* OpenGap(size_t index, size_t count)
    {
        const size_t n = m_size + count;
        if (capacity() < n && !Reserve(n, false))
            return nullptr;
        T* at = data() + index;
        RelocateRange(at, m_size - index, at + count);
        m_size = n;
        return at;
    }

    void FillNew(size_t n, const T& value)
    {
        if (n < m_size)
            DestroyRange(data() + n, data() + m_size);
        else
            for (size_t i = m_size; i < n; ++i)
                ::new(static_cast<void*>(data() + i)) T(value);
        m_size = n;
    }

    void CopyConstructFrom(const dynamic_array& other)
    {
        if (other.m_size == 0)
            return;
        Reserve(other.m_size, true);
        if constexpr (kPlain)
            std::memcpy(m_ptr, other.m_ptr, other.m_size * sizeof(T));
        else
            for (size_t i = 0; i < other.m_size; ++i)
                ::new(static_cast<void*>(data() + i)) T(other.data()[i]);
        m_size = other.m_size;
    }

    void DestroyAndFree()
    {
        // Elements of viewed memory belong to their owner.
        if (owns_data())
            DestroyRange(data(), data() + m_size);
        FreeStorage();
    }

    template<class, size_t> friend class dynamic_array;
};

template<class T, size_t A>
inline void swap(dynamic_array<T, A>& a, dynamic_array<T, A>& b) { a.swap(b); }
