/*
 * Gives the engine string its interface on top of a Storage base class, which holds the
 * characters, the size and the label. This layer works out positions and counts, then edits
 * through Storage: it sets the length or makes the buffer writable, fetches the mutable pointer
 * and writes. The insert overloads end in replace, and the search overloads in the forms taking a
 * pointer, a position and a count. Non-const access can give a borrowed string a new buffer, so
 * the order in which pointers are fetched matters throughout.
 */
#pragma once
// The engine string: a byte string with a 15-character inline buffer, a memory
// label for its heap storage, and a borrowed state referring to characters it
// does not own (copies of a borrowed string share those characters). Text is
// bytes: comparisons are bytewise and unsigned.
#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Core/Containers/StringStorageDefault.h"

namespace core
{
// Storage is a private base, so its functions can be reached from outside only through the members
// that forward to them.
template<class T, class Storage = StringStorageDefault<T> >
class basic_string : private Storage
{
public:
    typedef T value_type;
    typedef size_t size_type;
    typedef ptrdiff_t difference_type;
    typedef T& reference;
    typedef const T& const_reference;
    typedef T* pointer;
    typedef const T* const_pointer;
    typedef T* iterator;
    typedef const T* const_iterator;
    typedef std::basic_string_view<T> view_type;

    // The largest size_t. As a result it means not found, as a count it means up to the end, and
    // as a start for backward searches it means the last possible place.
    static constexpr size_t npos = static_cast<size_t>(-1);

    // --- construction -------------------------------------------------------
    basic_string() : Storage(kMemString) {}
    explicit basic_string(MemLabelId label) : Storage(label) {}
    // Length reads until the terminator, so s must not be null.
    basic_string(const T* s, MemLabelId label = kMemString) : Storage(label) { Storage::assign(s, Length(s)); }
    // An exact overload for label enumerators, which would otherwise convert to the size_t count.
    basic_string(const T* s, MemLabelIdentifier label) : Storage(MemLabelId(label)) { Storage::assign(s, Length(s)); }
    basic_string(const T* s, size_t n, MemLabelId label = kMemString) : Storage(label) { Storage::assign(s, n); }
    explicit basic_string(view_type v, MemLabelId label = kMemString) : Storage(label) { Storage::assign(v.data(), v.size()); }
    basic_string(size_t n, T c, MemLabelId label = kMemString) : Storage(label) { assign(n, c); }
    // Passes on the other string's storage, not just its characters, which is what lets a copy of
    // a borrowed string share them.
    basic_string(const basic_string& other) : Storage(other.get_memory_label()) { Storage::assign(other.storage()); }
    basic_string(const basic_string& other, MemLabelId label) : Storage(label) { Storage::assign(other.storage()); }
    // Adopts the other's label along with its contents. The move assignment below likewise calls
    // take only when both labels agree.
    basic_string(basic_string&& other) noexcept : Storage(other.get_memory_label()) { Storage::take(other.storage()); }
    // A literal nullptr would otherwise convert to const T* and be read by Length.
    basic_string(std::nullptr_t) = delete;

    // A string referring to external NUL-terminated characters; they must outlive it and its copies.
    static basic_string create_external(const T* s, size_t n, MemLabelId label = kMemString)
    {
        basic_string r(label);
        r.assign_external(s, n);
        return r;
    }
    static basic_string create_external(const T* s) { return create_external(s, Length(s)); }

    ~basic_string() = default;

    // --- assignment ---------------------------------------------------------
    basic_string& operator=(const basic_string& other) { Storage::assign(other.storage()); return *this; }
    basic_string& operator=(basic_string&& other) noexcept
    {
        // A string moved onto itself keeps its text.
        if (&other == this)
            return *this;
        // Storage is handed over only between strings with equal labels. With different labels the
        // contents are assigned instead, and this string keeps its own label.
        if (other.get_memory_label() == get_memory_label())
            Storage::take(other.storage());
        else
            Storage::assign(other.storage());
        return *this;
    }
    basic_string& operator=(const T* s) { Storage::assign(s, Length(s)); return *this; }
    // The character is passed with a count of 1, so even a NUL gives a string of size 1.
    basic_string& operator=(T c) { Storage::assign(&c, 1); return *this; }
    basic_string& operator=(view_type v) { Storage::assign(v.data(), v.size()); return *this; }
    basic_string& operator=(std::nullptr_t) = delete;

    basic_string& assign(const basic_string& other) { Storage::assign(other.storage()); return *this; }
    basic_string& assign(const basic_string& other, size_t pos, size_t n = npos)
    {
        // Must come before ClampCount, whose unsigned subtraction would wrap for a position past
        // the end. With size 5 and pos 9, pos becomes 5 and the count 0, so the result is empty.
        if (pos > other.size())
            pos = other.size();
        return assign(other.data() + pos, ClampCount(other.size(), pos, n));
    }
    basic_string& assign(const T* s, size_t n) { Storage::assign(s, n); return *this; }
    basic_string& assign(const T* s) { Storage::assign(s, Length(s)); return *this; }
    basic_string& assign(view_type v) { Storage::assign(v.data(), v.size()); return *this; }
    basic_string& assign(size_t n, T c)
    {
        // The size drops to 0 first, so no old characters have to be carried over when the length
        // is set again.
        Storage::set_length(0, false);
        Storage::set_length(n, false);
        T* p = Storage::mutable_data();
        std::fill_n(p, n, c);
        return *this;
    }
    void assign_external(const T* s, size_t n) { Storage::assign_external(s, n); }
    void assign_external(const T* s) { Storage::assign_external(s, Length(s)); }

    // --- access -------------------------------------------------------------
    const T* c_str() const { return Storage::data(); }
    // Const access reads in place, so a borrowed string stays borrowed.
    const T* data() const { return Storage::data(); }
    // Mutable access gives a borrowed string storage of its own first.
    T* data() { return Storage::mutable_data(); }

    const_iterator begin() const { return Storage::data(); }
    const_iterator end() const { return Storage::data() + size(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    // May move a borrowed string into storage of its own. Pointers and const iterators taken
    // before that still refer to the old characters and must not be mixed with this one.
    iterator begin() { return Storage::mutable_data(); }
    // The pointer is fetched first and the size added to it, so the result belongs to the same
    // buffer that begin() returns.
    iterator end() { T* p = Storage::mutable_data(); return p + size(); }

    const T& operator[](size_t i) const { return Storage::data()[i]; }
    T& operator[](size_t i) { return Storage::mutable_data()[i]; }
    // The index is not checked here any more than in operator[]: the caller must keep it in range.
    const T& at(size_t i) const { return Storage::data()[i]; }
    T& at(size_t i) { return Storage::mutable_data()[i]; }
    const T& front() const { return Storage::data()[0]; }
    T& front() { return Storage::mutable_data()[0]; }
    // Needs a non-empty string, since size() - 1 wraps around at size 0.
    const T& back() const { return Storage::data()[size() - 1]; }
    T& back() { return Storage::mutable_data()[size() - 1]; }

    operator view_type() const { return view_type(data(), size()); }

    // --- size and storage ---------------------------------------------------
    size_t size() const { return Storage::size(); }
    size_t length() const { return Storage::size(); }
    bool empty() const { return Storage::size() == 0; }
    size_t capacity() const { return Storage::capacity(); }
    size_t max_size() const { return npos / 2 - 1; }
    void reserve(size_t n) { Storage::reserve(n); }
    void shrink_to_fit() { Storage::reserve(size()); }
    void clear() { Storage::set_length(0, false); }
    // The added characters are NULs, and they count towards the size.
    void resize(size_t n) { resize(n, T(0)); }
    void resize(size_t n, T c)
    {
        // Read before the length changes, because it marks where the fill starts.
        const size_t old = size();
        Storage::set_length(n, true);
        // A shorter or equal length leaves nothing to fill.
        if (n > old)
        {
            T* p = Storage::mutable_data();
            std::fill_n(p + old, n - old, c);
        }
    }
    // Size becomes n; new characters are left as they were in the buffer.
    void SetLength(size_t n, bool geometric = false) { Storage::set_length(n, geometric); }
    // Frees the heap block: the string becomes empty and inline, keeping its label.
    void ReleaseStorage() { Storage::release_storage(); }

    MemLabelId get_memory_label() const { return Storage::get_memory_label(); }
    void set_memory_label(MemLabelId label) { Storage::set_memory_label(label); }
    bool is_external() const { return Storage::is_external(); }
    bool is_inline() const { return Storage::is_inline(); }
    // Inline characters count as owned; only borrowed ones do not.
    bool owns_data() const { return !Storage::is_external(); }

    void swap(basic_string& other) { Storage::swap(other.storage()); }

    // --- appending ----------------------------------------------------------
    basic_string& append(const T* s, size_t n) { Storage::append(s, n); return *this; }
    basic_string& append(const T* s) { Storage::append(s, Length(s)); return *this; }
    basic_string& append(const basic_string& s) { Storage::append(s.data(), s.size()); return *this; }
    basic_string& append(const basic_string& s, size_t pos, size_t n = npos)
    {
        // Clamped first, as in assign, so that ClampCount never sees a position past the end.
        if (pos > s.size())
            pos = s.size();
        return append(s.data() + pos, ClampCount(s.size(), pos, n));
    }
    basic_string& append(view_type v) { Storage::append(v.data(), v.size()); return *this; }
    basic_string& append(size_t n, T c)
    {
        // Returning here leaves a borrowed string borrowed; the mutable access below would give it
        // its own storage.
        if (n == 0)
            return *this;
        const size_t old = size();
        Storage::set_length(old + n, true);
        T* p = Storage::mutable_data();
        std::fill_n(p + old, n, c);
        return *this;
    }
    // The character comes by value, so s.push_back(s[0]) works even if the growth moves the
    // buffer.
    void push_back(T c) { append(1, c); }
    // On an empty string this does nothing, where size() - 1 would wrap around.
    void pop_back() { if (!empty()) Storage::set_length(size() - 1, false); }

    basic_string& operator+=(const basic_string& s) { return append(s); }
    basic_string& operator+=(const T* s) { return append(s); }
    basic_string& operator+=(T c) { push_back(c); return *this; }
    basic_string& operator+=(view_type v) { return append(v); }

    // --- editing ------------------------------------------------------------
    basic_string& insert(size_t pos, const T* s, size_t n) { return replace(pos, 0, s, n); }
    // An insertion is a replacement of zero characters; a position past the end is clamped there,
    // so the text is appended.
    basic_string& insert(size_t pos, const T* s) { return replace(pos, 0, s, Length(s)); }
    basic_string& insert(size_t pos, const basic_string& s) { return replace(pos, 0, s.data(), s.size()); }
    basic_string& insert(size_t pos, size_t n, T c) { return replace(pos, 0, n, c); }
    iterator insert(const_iterator it, T c)
    {
        // Measured against begin_const(), because begin() could move a borrowed string to a new
        // buffer while the iterator still points into the old one.
        const size_t pos = static_cast<size_t>(it - begin_const());
        replace(pos, 0, 1, c);
        // Fetched anew after the edit, which may have moved the characters. The result points at
        // the inserted one.
        return begin() + pos;
    }

    // Without arguments this removes everything.
    basic_string& erase(size_t pos = 0, size_t count = npos) { Storage::erase(pos, count); return *this; }
    iterator erase(const_iterator it)
    {
        const size_t pos = static_cast<size_t>(it - begin_const());
        Storage::erase(pos, 1);
        // Points at the character that followed the erased one, or at the end.
        return begin() + pos;
    }
    iterator erase(const_iterator first, const_iterator last)
    {
        // Both iterators must come from the buffer the string has now. The offset and the count
        // are worked out before the edit, so neither iterator is used after it.
        const size_t pos = static_cast<size_t>(first - begin_const());
        Storage::erase(pos, static_cast<size_t>(last - first));
        return begin() + pos;
    }

    // Replaces count characters at pos with n characters of s (s may alias this string).
    basic_string& replace(size_t pos, size_t count, const T* s, size_t n);
    basic_string& replace(size_t pos, size_t count, const T* s) { return replace(pos, count, s, Length(s)); }
    basic_string& replace(size_t pos, size_t count, const basic_string& s) { return replace(pos, count, s.data(), s.size()); }
    basic_string& replace(size_t pos, size_t count, size_t n, T c);

    // Copies the range into a new string with the same label. From "Hello", substr(3, 10) clamps
    // the count to 2 and gives "lo"; a position past the end gives an empty string instead of an
    // exception.
    basic_string substr(size_t pos = 0, size_t n = npos) const
    {
        if (pos > size())
            pos = size();
        return basic_string(data() + pos, ClampCount(size(), pos, n), get_memory_label());
    }
    // Returns how many characters were written and adds no terminator, so the caller must use that
    // count. A position past the end copies nothing.
    size_t copy(T* dest, size_t n, size_t pos = 0) const
    {
        if (pos > size())
            return 0;
        n = ClampCount(size(), pos, n);
        if (n != 0)
            std::memcpy(dest, data() + pos, n * sizeof(T));
        return n;
    }

    // --- search -------------------------------------------------------------
    size_t find(const T* s, size_t pos, size_t n) const;
    size_t find(const T* s, size_t pos = 0) const { return find(s, pos, Length(s)); }
    size_t find(const basic_string& s, size_t pos = 0) const { return find(s.data(), pos, s.size()); }
    // The character is searched for as a range of length 1, so a NUL can be found as well.
    size_t find(T c, size_t pos = 0) const { return find(&c, pos, 1); }
    size_t rfind(const T* s, size_t pos, size_t n) const;
    size_t rfind(const T* s, size_t pos = npos) const { return rfind(s, pos, Length(s)); }
    size_t rfind(const basic_string& s, size_t pos = npos) const { return rfind(s.data(), pos, s.size()); }
    size_t rfind(T c, size_t pos = npos) const { return rfind(&c, pos, 1); }

    size_t find_first_of(const T* s, size_t pos, size_t n) const;
    size_t find_first_of(const T* s, size_t pos = 0) const { return find_first_of(s, pos, Length(s)); }
    size_t find_first_of(const basic_string& s, size_t pos = 0) const { return find_first_of(s.data(), pos, s.size()); }
    // A set of one character is the same question as a plain search for it.
    size_t find_first_of(T c, size_t pos = 0) const { return find(&c, pos, 1); }
    size_t find_last_of(const T* s, size_t pos, size_t n) const;
    size_t find_last_of(const T* s, size_t pos = npos) const { return find_last_of(s, pos, Length(s)); }
    size_t find_last_of(const basic_string& s, size_t pos = npos) const { return find_last_of(s.data(), pos, s.size()); }
    size_t find_last_of(T c, size_t pos = npos) const { return rfind(&c, pos, 1); }
    size_t find_first_not_of(const T* s, size_t pos, size_t n) const;
    size_t find_first_not_of(const T* s, size_t pos = 0) const { return find_first_not_of(s, pos, Length(s)); }
    size_t find_first_not_of(const basic_string& s, size_t pos = 0) const { return find_first_not_of(s.data(), pos, s.size()); }
    size_t find_first_not_of(T c, size_t pos = 0) const { return find_first_not_of(&c, pos, 1); }
    size_t find_last_not_of(const T* s, size_t pos, size_t n) const;
    size_t find_last_not_of(const T* s, size_t pos = npos) const { return find_last_not_of(s, pos, Length(s)); }
    size_t find_last_not_of(const basic_string& s, size_t pos = npos) const { return find_last_not_of(s.data(), pos, s.size()); }
    size_t find_last_not_of(T c, size_t pos = npos) const { return find_last_not_of(&c, pos, 1); }

    // The length test comes first and keeps Compare from reading past the end of this string.
    bool starts_with(view_type v) const { return v.size() <= size() && Compare(data(), v.data(), v.size()) == 0; }
    // The same test guarantees that size() - v.size() does not wrap.
    bool ends_with(view_type v) const { return v.size() <= size() && Compare(data() + size() - v.size(), v.data(), v.size()) == 0; }
    // An empty view is contained in every string, since find returns 0 for it.
    bool contains(view_type v) const { return find(v.data(), 0, v.size()) != npos; }

    // --- comparison ---------------------------------------------------------
    // Bytewise unsigned comparison of the common prefix; on an equal prefix the shorter is less.
    int compare(const T* s, size_t n) const
    {
        // Only the shared length is compared character by character. "abc" against "abd" is
        // decided there and gives -1; "ab" against "abc" has an equal prefix, so the sizes decide
        // and also give -1.
        const size_t common = size() < n ? size() : n;
        const int r = Compare(data(), s, common);
        if (r != 0)
            return r;
        return size() < n ? -1 : (size() > n ? 1 : 0);
    }
    int compare(const basic_string& s) const { return compare(s.data(), s.size()); }
    int compare(const T* s) const { return compare(s, Length(s)); }
    // Compares through a view of the clamped range, so no temporary string is built.
    int compare(size_t pos, size_t count, const basic_string& s) const { return substr_view(pos, count).compare(view_type(s)); }
    int compare(size_t pos, size_t count, const T* s) const { return substr_view(pos, count).compare(view_type(s)); }

    bool equals(const T* s) const
    {
        // The C string must end exactly at size: a string holding a NUL equals no C string.
        const T* p = data();
        const size_t n = size();
        // The test for NUL stops the loop where s ends, even if this string holds a NUL at the
        // same place. The three characters 'a', NUL, 'b' against "a" fail at index 1, before
        // anything behind the terminator of s is read.
        for (size_t i = 0; i < n; ++i)
            if (s[i] != p[i] || s[i] == T(0))
                return false;
        // Reached only after n characters of s matched and none was a NUL, so s[n] can be read. A
        // longer s fails here.
        return s[n] == T(0);
    }

    // Counts up to the first zero element. There is no null check, so the overloads that take a
    // bare pointer need a real string.
    static size_t Length(const T* s)
    {
        size_t n = 0;
        while (s[n] != T(0))
            ++n;
        return n;
    }

private:
    Storage& storage() { return *this; }
    const Storage& storage() const { return *this; }
    // Lets non-const members take the address of the current characters without triggering mutable
    // access.
    const T* begin_const() const { return Storage::data(); }
    // The view refers to this string's own characters and must not be kept across an edit.
    view_type substr_view(size_t pos, size_t count) const
    {
        if (pos > size())
            pos = size();
        return view_type(data() + pos, ClampCount(size(), pos, count));
    }
    // Requires pos <= size. Comparing n with the remaining length avoids computing pos + n, which
    // would overflow for npos: size 5, pos 2 and npos give 3.
    static size_t ClampCount(size_t size, size_t pos, size_t n) { return n < size - pos ? n : size - pos; }
    static int Compare(const T* a, const T* b, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
        {
            // Compared as unsigned, a byte such as 0xE9 sorts after 'z' even where char is signed.
            typedef typename std::make_unsigned<T>::type U;
            const U x = static_cast<U>(a[i]), y = static_cast<U>(b[i]);
            if (x != y)
                return x < y ? -1 : 1;
        }
        return 0;
    }
    static bool Contains(const T* set, size_t n, T c)
    {
        // An empty set contains nothing, so find_first_of then finds no match and
        // find_first_not_of accepts the first character it looks at.
        for (size_t i = 0; i < n; ++i)
            if (set[i] == c)
                return true;
        return false;
    }

    template<class, class> friend class basic_string;
};

// Clamps the range, sets the source apart if it lies in this string, shifts the tail to its new
// place and copies the new characters into the gap. Replacing 3 characters at 1 of "abcdef" by
// "XY" moves "ef" from 4 to 3, writes "XY" at 1 and cuts the size to 5: "aXYef".
template<class T, class Storage>
basic_string<T, Storage>& basic_string<T, Storage>::replace(size_t pos, size_t count, const T* s, size_t n)
{
    const size_t oldSize = size();
    if (pos > oldSize)
        pos = oldSize;
    count = ClampCount(oldSize, pos, count);
    // This is the non-const data(), so a borrowed string has its own buffer from here on. A source
    // inside the formerly borrowed characters then counts as separate.
    const T* buffer = data();
    // Moving the tail or growing the buffer would otherwise overwrite or invalidate the source
    // before it is copied.
    if (n != 0 && Storage::PointsInto(s, buffer, buffer + oldSize))
    {
        // The source is part of this string: work from a copy.
        basic_string tmp(s, n, kMemTempAlloc);
        // The copy lies outside this string, so the call recurses only once.
        return replace(pos, count, tmp.data(), tmp.size());
    }
    // After the clamp count is at most oldSize, so the subtraction cannot wrap.
    const size_t newSize = oldSize - count + n;
    // Growth must come before the move, so that the shifted tail has room.
    if (newSize > oldSize)
        Storage::set_length(newSize, true);
    else
        Storage::make_writable();
    // Fetched after the growth, which may have moved the buffer.
    T* p = Storage::mutable_data();
    // Source and target of the tail can overlap, hence memmove.
    std::memmove(p + pos + n, p + pos + count, (oldSize - pos - count) * sizeof(T));
    if (n != 0)
        std::memcpy(p + pos, s, n * sizeof(T));
    // Shrinking waits until the tail has moved down; done earlier, it would cut off characters
    // still to be moved.
    if (newSize < oldSize)
        Storage::set_length(newSize, false);
    return *this;
}

// Follows the same steps with a repeated character. That character is held by value, so no check
// for a source inside this string is needed.
template<class T, class Storage>
basic_string<T, Storage>& basic_string<T, Storage>::replace(size_t pos, size_t count, size_t n, T c)
{
    const size_t oldSize = size();
    if (pos > oldSize)
        pos = oldSize;
    count = ClampCount(oldSize, pos, count);
    const size_t newSize = oldSize - count + n;
    // As above, grow before the tail moves and shrink only afterwards.
    if (newSize > oldSize)
        Storage::set_length(newSize, true);
    else
        Storage::make_writable();
    T* p = Storage::mutable_data();
    std::memmove(p + pos + n, p + pos + count, (oldSize - pos - count) * sizeof(T));
    std::fill_n(p + pos, n, c);
    if (newSize < oldSize)
        Storage::set_length(newSize, false);
    return *this;
}

template<class T, class S>
size_t basic_string<T, S>::find(const T* s, size_t pos, size_t n) const
{
    const size_t sz = size();
    // An empty pattern matches at any position up to and including the end.
    if (n == 0)
        return pos <= sz ? pos : npos;
    // The first test guards the subtraction in the second, which would wrap for a position past
    // the end.
    if (pos >= sz || n > sz - pos)
        return npos;
    const T* p = data();
    // The last start at which the pattern still fits: size 5 and pattern length 2 give 3.
    const size_t last = sz - n;
    for (size_t i = pos; i <= last; ++i)
    {
        // Comparing the first character here saves a memcmp call at most positions that cannot
        // match. n is at least 1, so s[0] exists.
        if (p[i] == s[0] && std::memcmp(p + i + 1, s + 1, (n - 1) * sizeof(T)) == 0)
            return i;
    }
    return npos;
}

// Searches backwards for the last match that starts at or before pos. In "abcab", "ab" is found at
// 3 by default, and at 0 when pos is 2.
template<class T, class S>
size_t basic_string<T, S>::rfind(const T* s, size_t pos, size_t n) const
{
    const size_t sz = size();
    if (n > sz)
        return npos;
    // The latest start that fits, lowered to pos if that is smaller; npos leaves it unchanged. An
    // empty pattern matches at this start at once.
    size_t i = sz - n;
    if (pos < i)
        i = pos;
    const T* p = data();
    for (;;)
    {
        if (std::memcmp(p + i, s, n * sizeof(T)) == 0)
            return i;
        // Tested before the decrement, because an unsigned index would wrap below 0 and the loop
        // would go on.
        if (i == 0)
            return npos;
        --i;
    }
}

template<class T, class S>
size_t basic_string<T, S>::find_first_of(const T* s, size_t pos, size_t n) const
{
    const T* p = data();
    // A position at or past the end skips the loop and reports npos.
    for (size_t i = pos; i < size(); ++i)
        if (Contains(s, n, p[i]))
            return i;
    return npos;
}

template<class T, class S>
size_t basic_string<T, S>::find_last_of(const T* s, size_t pos, size_t n) const
{
    // Without this check size() - 1 would wrap on an empty string and the loop would read outside
    // it.
    if (empty())
        return npos;
    // A position past the end, npos included, starts at the last character.
    size_t i = pos < size() ? pos : size() - 1;
    const T* p = data();
    for (;;)
    {
        if (Contains(s, n, p[i]))
            return i;
        if (i == 0)
            return npos;
        --i;
    }
}

template<class T, class S>
size_t basic_string<T, S>::find_first_not_of(const T* s, size_t pos, size_t n) const
{
    const T* p = data();
    for (size_t i = pos; i < size(); ++i)
        if (!Contains(s, n, p[i]))
            return i;
    return npos;
}

// Walks back to the last character outside the set, as needed for trimming: for "path//" and "/"
// it returns 3, the index of 'h'.
template<class T, class S>
size_t basic_string<T, S>::find_last_not_of(const T* s, size_t pos, size_t n) const
{
    if (empty())
        return npos;
    size_t i = pos < size() ? pos : size() - 1;
    const T* p = data();
    for (;;)
    {
        if (!Contains(s, n, p[i]))
            return i;
        if (i == 0)
            return npos;
        --i;
    }
}

// --- comparison operators ----------------------------------------------------
template<class T, class S>
inline bool operator==(const basic_string<T, S>& a, const basic_string<T, S>& b)
{
    // Sizes are compared first, which keeps memcmp inside both strings. Labels and the kind of
    // storage play no part.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}
// Compares in place through equals, so neither operand is copied or measured beforehand.
template<class T, class S>
inline bool operator==(const basic_string<T, S>& a, const T* b) { return a.equals(b); }
template<class T, class S>
inline bool operator==(const T* a, const basic_string<T, S>& b) { return b.equals(a); }
template<class T, class S>
inline bool operator!=(const basic_string<T, S>& a, const basic_string<T, S>& b) { return !(a == b); }
template<class T, class S>
inline bool operator!=(const basic_string<T, S>& a, const T* b) { return !a.equals(b); }
template<class T, class S>
inline bool operator!=(const T* a, const basic_string<T, S>& b) { return !b.equals(a); }

template<class T, class S>
inline bool operator<(const basic_string<T, S>& a, const basic_string<T, S>& b) { return a.compare(b) < 0; }
template<class T, class S>
inline bool operator<=(const basic_string<T, S>& a, const basic_string<T, S>& b) { return a.compare(b) <= 0; }
template<class T, class S>
inline bool operator>(const basic_string<T, S>& a, const basic_string<T, S>& b) { return a.compare(b) > 0; }
template<class T, class S>
inline bool operator>=(const basic_string<T, S>& a, const basic_string<T, S>& b) { return a.compare(b) >= 0; }
template<class T, class S>
inline bool operator<(const basic_string<T, S>& a, const T* b) { return a.compare(b) < 0; }
// The operands are swapped, so the sign is too: a < b holds when b compares greater than a.
template<class T, class S>
inline bool operator<(const T* a, const basic_string<T, S>& b) { return b.compare(a) > 0; }

// --- concatenation -----------------------------------------------------------
template<class T, class S>
inline basic_string<T, S> operator+(const basic_string<T, S>& a, const basic_string<T, S>& b)
{
    // The result takes the label of the left operand and reserves the full size, so the two
    // appends need not grow it.
    basic_string<T, S> r(a.get_memory_label());
    r.reserve(a.size() + b.size());
    r.append(a).append(b);
    return r;
}
// A temporary on the left is extended in place and moved out. In a + b + c only the first step
// builds a new string; the second appends to it.
template<class T, class S>
inline basic_string<T, S> operator+(basic_string<T, S>&& a, const basic_string<T, S>& b) { a.append(b); return std::move(a); }
template<class T, class S>
inline basic_string<T, S> operator+(const basic_string<T, S>& a, const T* b)
{
    // Measured once and handed to append, which would otherwise scan b again.
    const size_t n = basic_string<T, S>::Length(b);
    basic_string<T, S> r(a.get_memory_label());
    r.reserve(a.size() + n);
    r.append(a).append(b, n);
    return r;
}
template<class T, class S>
inline basic_string<T, S> operator+(basic_string<T, S>&& a, const T* b) { a.append(b); return std::move(a); }
template<class T, class S>
inline basic_string<T, S> operator+(const T* a, const basic_string<T, S>& b)
{
    const size_t n = basic_string<T, S>::Length(a);
    // The left operand is a plain C string without a label, so the right one supplies it.
    basic_string<T, S> r(b.get_memory_label());
    r.reserve(n + b.size());
    r.append(a, n).append(b);
    return r;
}
template<class T, class S>
inline basic_string<T, S> operator+(const basic_string<T, S>& a, T c) { basic_string<T, S> r(a); r.push_back(c); return r; }
template<class T, class S>
inline basic_string<T, S> operator+(basic_string<T, S>&& a, T c) { a.push_back(c); return std::move(a); }
template<class T, class S>
inline basic_string<T, S> operator+(T c, const basic_string<T, S>& b)
{
    basic_string<T, S> r(b.get_memory_label());
    r.reserve(b.size() + 1);
    r.push_back(c);
    r.append(b);
    return r;
}

template<class T, class S>
inline void swap(basic_string<T, S>& a, basic_string<T, S>& b) { a.swap(b); }

typedef basic_string<char> string;

// Keeps including files from instantiating the class themselves; they link against the
// instantiation in String.cpp.
extern template class basic_string<char>;

std::ostream& operator<<(std::ostream& os, const string& s);

// a + b with a's label; the storage is reserved once when the result will not fit inline.
string ConcatStringString(const string& a, const string& b);
// a + s with a's label.
string ConcatStringCString(const string& a, const char* s);
// s + b with b's label.
string ConcatCStringString(const char* s, const string& b);
}

// Copy (same label) with 'A'-'Z' turned into lower case; other bytes unchanged.
core::string StringToLower(const core::string& s);
// printf-style formatting, cut at 10,240 characters; an empty result has label String,
// any other the label TempAlloc.
core::string FormatString(const char* format, ...)
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
;

// Hashes the characters as a string_view, so strings that compare equal hash alike whatever their
// label or storage, and match the hash of a std::string_view with the same text.
template<class T, class S>
struct std::hash<core::basic_string<T, S> >
{
    size_t operator()(const core::basic_string<T, S>& s) const noexcept
    {
        return std::hash<std::basic_string_view<T> >()(std::basic_string_view<T>(s.data(), s.size()));
    }
};
