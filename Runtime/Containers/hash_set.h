#pragma once
// core::hash_set: the engine's open-addressing hash table (core::hash_map in
// hash_map.h is its map form).
//
// Each slot has its 32-bit stored hash: the key's hash with its two low bits
// cleared, kEmpty for a never-used slot, kDeleted for an erased one. The slot
// count is a power of two; probing is triangular (home, +1, +2, +3, ...), which
// visits every slot. At most 2/3 of the slots are in use, deleted ones included:
// m_freeBudget counts the empty slots that may still be filled before a rebuild.
// A new table points at a shared, read-only array of one empty slot and its
// tags and allocates nothing: lookups read it as they read any table.
//
// One block holds three arrays of a slot each: the values, then the stored
// hashes, then a tag byte per slot (the hash's top 7 bits for a used slot, 0xFF
// empty, 0xFE deleted). Probes read the tags and visit a value only where the
// tag matches, so that a miss reads one line of a small array; a lookup reads
// the stored hashes only for keys that are dear to compare: a large table's
// lookups then touch the tags and values alone, which stay in the cache where
// slots with their hashes would not. The home and probe order are those of
// slots of hash and value together. The first 15 tags are repeated after the
// last one, so that the first six probes of any home (offsets 0, 1, 3, 6, 10 and
// 15) are tested together with one read, also where they wrap round the end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Allocator/MemoryMacros.h"

namespace core
{
namespace hash_set_detail
{
// The value as it stands, kept from being folded into the expression that uses
// it: a step's halves are then worked out side by side.
inline uint32_t Apart(uint32_t v)
{
#if defined(__GNUC__)
    __asm__("" : "+r"(v));
#endif
    return v;
}

// v * N as one three-operand multiply: the compiler would make it a copy, a
// shift and an add, two instructions more on a lookup's path.
template<uint32_t N>
inline uint32_t Times(uint32_t v)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (!__builtin_constant_p(v))
    {
        uint32_t r;
        __asm__("imull %2, %1, %0" : "=r"(r) : "rm"(v), "i"(N) : "cc");
        return r;
    }
#endif
    return v * N;
}

// The index of the lowest set bit of bits (not 0), as a 64-bit index without
// the sign extension and the dependency-breaking clear the compiler adds
// around its own count (tzcnt runs as bsf where it is not known: same result).
inline size_t LowestBit(uint32_t bits)
{
#if defined(__GNUC__) && defined(__x86_64__)
    uint64_t r;
    __asm__("tzcntl %1, %k0" : "=r"(r) : "rm"(bits) : "cc");
    return r;
#else
    return static_cast<size_t>(__builtin_ctz(bits));
#endif
}
}

// Robert Jenkins' 32-bit integer hash: the engine's hash of 32-bit integer keys.
// A large table's lookups are bound by how many of them are in flight, so by
// every instruction of the hash as well as by its chain. Step 1 is a * 4097 + C1;
// steps 3 and 4 are one: with b = a * 33, step 3 is b + C3 and step 4 is
// (b + C3 + C4) XOR (a * (33 << 9) + (C3 << 9)), the two multiplies side by side;
// step 5 is a * 9 + C5, one address add.
inline uint32_t IntegerHash(uint32_t a)
{
    a = hash_set_detail::Times<4097>(a) + 0x7ED55D16u;
    a = hash_set_detail::Apart(a ^ 0xC761C23Cu) ^ (a >> 19);
    a = (hash_set_detail::Times<33>(a) + (0x165667B1u + 0xD3A2646Cu)) ^ (hash_set_detail::Times<(33u << 9)>(a) + (0x165667B1u << 9));
    a = a * 9 + 0xFD7046C5u;
    a = hash_set_detail::Apart(a ^ 0xB55A4F09u) ^ (a >> 16);
    return a;
}

inline uint32_t IntegerHash64(uint64_t v)
{
    return IntegerHash(static_cast<uint32_t>(v) ^ IntegerHash(static_cast<uint32_t>(v >> 32)));
}

// Hash of a byte range (string keys).
uint32_t HashBytes(const void* data, size_t size);

// Default hasher: integers, enums and pointers by value; string-like keys (with
// data() and size() over char) by content. Other key types supply their own.
template<class T, class Enable = void>
struct hash;

template<class T>
struct hash<T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
{
    uint32_t operator()(T value) const
    {
        if constexpr (sizeof(T) <= 4)
            return IntegerHash(static_cast<uint32_t>(value));
        else
            return IntegerHash64(static_cast<uint64_t>(value));
    }
};

template<class T>
struct hash<T*, void>
{
    uint32_t operator()(const T* value) const { return IntegerHash64(reinterpret_cast<uintptr_t>(value)); }
};

template<class T>
struct hash<T, std::enable_if_t<std::is_same_v<std::remove_cv_t<std::remove_pointer_t<decltype(std::declval<const T&>().data())>>, char>
    && std::is_integral_v<decltype(std::declval<const T&>().size())>>>
{
    uint32_t operator()(const T& value) const { return HashBytes(value.data(), value.size()); }
};

namespace hash_set_detail
{
enum : uint32_t
{
    kEmpty = 0xFFFFFFFFu,
    kDeleted = 0xFFFFFFFEu,
    kHashMask = ~3u,
    kFirstAllocatedSlots = 64,
    // Tags repeated after the last one: a window of 16 from any slot is one read.
    kMirroredTags = 15,
};

enum : uint8_t
{
    kEmptyTag = 0xFF,
    kDeletedTag = 0xFE,
};

// The first six probes of a home as bits of the 16 tags from it.
constexpr uint32_t kProbeWindow = (1u << 0) | (1u << 1) | (1u << 3) | (1u << 6) | (1u << 10) | (1u << 15);
// A home whose window is tested runs on at this offset and step.
constexpr uint32_t kAfterWindowOffset = 21;
constexpr uint32_t kAfterWindowStep = 7;

// A slot's tag: the hash's top seven bits (never the empty or deleted tag).
constexpr int kTagShift = 25;
inline uint8_t TagOf(uint32_t hashValue) { return static_cast<uint8_t>(hashValue >> kTagShift); }

// The 16 tags from a home, read once; each test gives the bits (of kProbeWindow)
// of the probes whose tag is the one asked for. The portable form is used where
// SSE2 is not, and is checked against the vector form where it is.
class PortableWindow
{
public:
    explicit PortableWindow(const uint8_t* tags) : m_tags(tags) {}
    struct Spread
    {
        uint8_t tag;
    };
    static Spread SpreadOf(uint32_t hashValue) { return Spread{TagOf(hashValue)}; }
    uint32_t Match(uint8_t tag) const { return Bits(tag); }
    uint32_t Match(Spread spread) const { return Bits(spread.tag); }
    uint32_t Empty() const { return Bits(kEmptyTag); }
    uint32_t Deleted() const { return Bits(kDeletedTag); }

private:
    uint32_t Bits(uint8_t tag) const
    {
        uint32_t bits = 0;
        for (uint32_t i = 0; i < 16; ++i)
            bits |= m_tags[i] == tag ? (1u << i) & kProbeWindow : 0;
        return bits;
    }
    const uint8_t* m_tags;
};

#if defined(__SSE2__)
class VectorWindow
{
public:
    explicit VectorWindow(const uint8_t* tags) : m_group(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tags))) {}
    uint32_t Match(uint8_t tag) const
    {
        // The tag spread over the lanes by a multiply: fewer steps than a byte broadcast in SSE2.
        const __m128i spread = _mm_set1_epi32(static_cast<int>(0x01010101u * tag));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(m_group, spread))) & kProbeWindow;
    }
    // The tag of a hash over the lanes, cut and spread in the vector unit: the
    // hash is moved there once and no copy of it is kept for the tag. Made
    // before the home is worked out of the hash, which may then be overwritten.
    struct Spread
    {
        __m128i lanes;
    };
    static Spread SpreadOf(uint32_t hashValue)
    {
        const __m128i tag = _mm_srli_epi32(_mm_cvtsi32_si128(static_cast<int>(hashValue)), kTagShift);
        return Spread{_mm_shuffle_epi32(_mm_mul_epu32(tag, _mm_set1_epi32(0x01010101)), 0)};
    }
    uint32_t Match(Spread spread) const
    {
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(m_group, spread.lanes))) & kProbeWindow;
    }
    uint32_t Empty() const { return Match(kEmptyTag); }
    uint32_t Deleted() const { return Match(kDeletedTag); }

private:
    __m128i m_group;
};
typedef VectorWindow Window;
#else
typedef PortableWindow Window;
#endif

// The shared block of every empty table, all bytes 0xFF: one empty slot, its
// stored hash and 16 empty tags for values that fit; lookups in tables of larger
// values test the size instead. Never written.
alignas(64) extern const uint32_t kEmptySlots[64];

template<size_t N>
struct LargestPowerOfTwoDivisor
{
    static constexpr uint32_t value = static_cast<uint32_t>(N & (~N + 1));
};

// Number of entries a table of `slots` slots may hold: floor(slots * 2 / 3).
inline uint32_t MaxUsed(uint32_t slots) { return static_cast<uint32_t>((uint64_t(slots) * 2) / 3); }

struct Identity
{
    template<class T>
    const T& operator()(const T& v) const { return v; }
};

struct SelectFirst
{
    template<class P>
    const auto& operator()(const P& p) const { return p.first; }
};
}

// The table shared by hash_set and hash_map. Value is what a slot holds beside its
// stored hash, KeyOf extracts the key from it.
template<class Value, class Key, class KeyOf, class Hasher, class Equal>
class hash_table
{
protected:
    // A slot of stored hash and value together: its size sets the home of a hash.
    struct SlotShape
    {
        uint32_t hashValue;
        Value value;
    };
    typedef Value Node;

    static constexpr uint32_t kUnit = hash_set_detail::LargestPowerOfTwoDivisor<sizeof(SlotShape)>::value;
    static constexpr size_t kNodeAlignment = alignof(Value) < 4 ? 4 : alignof(Value);
    static_assert(kUnit >= 4, "slot size must be a multiple of 4");
    // Integer-like keys compared by value cost no more than their stored hashes.
    static constexpr bool kCompareStoredHash = !((std::is_arithmetic_v<Key> || std::is_enum_v<Key> || std::is_pointer_v<Key>)
        && (std::is_same_v<Equal, std::equal_to<Key>> || std::is_same_v<Equal, std::equal_to<>>));
    // The shared empty block holds the window of an empty table's tags.
    static constexpr bool kEmptyBlockHasTags = sizeof(Value) + sizeof(uint32_t) + 16 <= sizeof(hash_set_detail::kEmptySlots);

public:
    typedef Key key_type;
    typedef Value value_type;
    typedef size_t size_type;
    typedef Hasher hasher;
    typedef Equal key_equal;

    template<bool Const>
    class iterator_base
    {
        friend class hash_table;
        typedef std::conditional_t<Const, const Node, Node> NodeType;

    public:
        typedef std::forward_iterator_tag iterator_category;
        typedef Value value_type;
        typedef ptrdiff_t difference_type;
        typedef std::conditional_t<Const, const Value, Value>* pointer;
        typedef std::conditional_t<Const, const Value, Value>& reference;

        iterator_base() : m_node(nullptr), m_end(nullptr), m_hash(nullptr) {}
        iterator_base(NodeType* node, NodeType* end, const uint32_t* hash) : m_node(node), m_end(end), m_hash(hash) {}
        // iterator converts to const_iterator
        template<bool C = Const, class = std::enable_if_t<C>>
        iterator_base(const iterator_base<false>& other) : m_node(other.m_node), m_end(other.m_end), m_hash(other.m_hash) {}

        reference operator*() const { return *m_node; }
        pointer operator->() const { return m_node; }
        iterator_base& operator++()
        {
            ++m_node;
            ++m_hash;
            SkipFree();
            return *this;
        }
        iterator_base operator++(int)
        {
            iterator_base old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const iterator_base& a, const iterator_base& b) { return a.m_node == b.m_node; }
        friend bool operator!=(const iterator_base& a, const iterator_base& b) { return a.m_node != b.m_node; }

        // Stored hash of the slot (for diagnostics and tests).
        uint32_t stored_hash() const { return *m_hash; }

    private:
        void SkipFree()
        {
            while (m_node < m_end && *m_hash >= hash_set_detail::kDeleted)
            {
                ++m_node;
                ++m_hash;
            }
        }
        NodeType* m_node;
        NodeType* m_end;
        const uint32_t* m_hash;
        template<bool> friend class iterator_base;
        friend class hash_table;
    };

    typedef iterator_base<false> iterator;
    typedef iterator_base<true> const_iterator;

    hash_table() : hash_table(kMemHashMap) {}
    explicit hash_table(MemLabelId label, const Hasher& h = Hasher(), const Equal& e = Equal())
        : m_buckets(EmptyBuckets()), m_mask(0), m_size(0), m_freeBudget(0), m_label(label), m_hasher(h), m_equal(e)
    {
    }

    hash_table(const hash_table& other)
        : m_buckets(EmptyBuckets()), m_mask(0), m_size(0), m_freeBudget(0), m_label(other.m_label),
        m_hasher(other.m_hasher), m_equal(other.m_equal)
    {
        CopyFrom(other);
    }

    hash_table(hash_table&& other) noexcept
        : m_buckets(EmptyBuckets()), m_mask(0), m_size(0), m_freeBudget(0), m_label(other.m_label),
        m_hasher(other.m_hasher), m_equal(other.m_equal)
    {
        swap(other);
    }

    ~hash_table() { DestroyAndFree(); }

    hash_table& operator=(const hash_table& other)
    {
        if (this != &other)
        {
            DestroyAndFree();
            m_hasher = other.m_hasher;
            m_equal = other.m_equal;
            CopyFrom(other);
        }
        return *this;
    }

    hash_table& operator=(hash_table&& other) noexcept
    {
        if (this != &other)
        {
            DestroyAndFree();
            m_label = other.m_label;
            swap(other);
        }
        return *this;
    }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    size_t bucket_count() const { return SlotCount(); }
    // Empty slots that may still be filled before the next rebuild.
    uint32_t free_budget() const { return m_freeBudget; }
    MemLabelId get_memory_label() const { return m_label; }

    // The shared empty array is never read: an empty table begins at its end.
    iterator begin()
    {
        if (m_size == 0)
            return end();
        iterator it(m_buckets, EndNode(), Hashes());
        it.SkipFree();
        return it;
    }
    iterator end() { return iterator(EndNode(), EndNode(), nullptr); }
    const_iterator begin() const
    {
        if (m_size == 0)
            return end();
        const_iterator it(m_buckets, EndNode(), Hashes());
        it.SkipFree();
        return it;
    }
    const_iterator end() const { return const_iterator(EndNode(), EndNode(), nullptr); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    iterator find(const Key& key) { return IteratorAt(Lookup(key, Hash(key))); }
    const_iterator find(const Key& key) const { return IteratorAt(Lookup(key, Hash(key))); }
    bool contains(const Key& key) const { return Lookup(key, Hash(key)) != EndNode(); }
    size_t count(const Key& key) const { return contains(key) ? 1 : 0; }

    std::pair<iterator, bool> insert(const Value& value)
    {
        if (m_freeBudget == 0 && Inside(&value))
        {
            // A rebuild would move the value away under us.
            Value copy(value);
            return Emplace(KeyOf()(copy), std::move(copy));
        }
        return Emplace(KeyOf()(value), value);
    }
    std::pair<iterator, bool> insert(Value&& value)
    {
        const Key& key = KeyOf()(value);
        return Emplace(key, std::move(value));
    }

    // Fetches the home slot of key into the cache: callers about to insert or
    // look up many keys in a large table ask for a few keys ahead.
    void prefetch(const Key& key) const
    {
        const uint32_t i = (Hash(key) & m_mask) / kUnit;
        __builtin_prefetch(m_buckets + i, 1);
        if (m_size != 0)
            __builtin_prefetch(Tags() + i, 1);
    }

    size_t erase(const Key& key)
    {
        Node* n = Lookup(key, Hash(key));
        if (n == EndNode())
            return 0;
        EraseNode(n);
        return 1;
    }

    // Returns the iterator following the erased entry.
    iterator erase(const_iterator pos)
    {
        Node* n = const_cast<Node*>(pos.m_node);
        EraseNode(n);
        iterator next(n, EndNode(), Hashes() + (n - m_buckets));
        next.SkipFree();
        return next;
    }

    // Destroys every entry; keeps the slot array.
    void clear()
    {
        if (m_buckets == EmptyBuckets())
            return;
        const uint32_t slots = SlotCount();
        uint32_t* hashes = Hashes();
        if constexpr (!std::is_trivially_destructible_v<Value>)
        {
            for (uint32_t i = 0; i < slots; ++i)
                if (hashes[i] < hash_set_detail::kDeleted)
                    m_buckets[i].~Value();
        }
        std::memset(static_cast<void*>(hashes), 0xFF, size_t(slots) * (sizeof(uint32_t) + 1) + hash_set_detail::kMirroredTags);
        m_size = 0;
        m_freeBudget = hash_set_detail::MaxUsed(slots);
    }

    // Destroys every entry and frees the slot array.
    void clear_dealloc() { DestroyAndFree(); }

    // Makes room for n entries without a rebuild.
    void reserve(size_t n)
    {
        uint32_t slots = SlotCount();
        if (m_buckets == EmptyBuckets())
            slots = hash_set_detail::kFirstAllocatedSlots;
        while (hash_set_detail::MaxUsed(slots) < n)
            slots *= 2;
        if (m_buckets == EmptyBuckets() || slots > SlotCount())
            Rebuild(slots);
    }

    void swap(hash_table& other)
    {
        std::swap(m_buckets, other.m_buckets);
        std::swap(m_mask, other.m_mask);
        std::swap(m_size, other.m_size);
        std::swap(m_freeBudget, other.m_freeBudget);
        std::swap(m_label, other.m_label);
        std::swap(m_hasher, other.m_hasher);
        std::swap(m_equal, other.m_equal);
    }

protected:
    static Node* EmptyBuckets()
    {
        return const_cast<Node*>(reinterpret_cast<const Node*>(hash_set_detail::kEmptySlots));
    }

    uint32_t SlotCount() const { return m_mask / kUnit + 1; }
    // An allocated table has at least 64 slots: the values end on a multiple of 4.
    uint32_t* Hashes() const { return reinterpret_cast<uint32_t*>(EndNode()); }
    uint8_t* Tags() const { return reinterpret_cast<uint8_t*>(Hashes() + SlotCount()); }
    static size_t BlockSize(uint32_t slots)
    {
        return size_t(slots) * (sizeof(Value) + sizeof(uint32_t) + 1) + hash_set_detail::kMirroredTags;
    }
    // Writes a slot's tag and, for the first slots, its copy past the end.
    void SetTag(uint32_t i, uint8_t tag)
    {
        uint8_t* tags = Tags();
        const uint32_t last = m_mask / kUnit;
        tags[i] = tag;
        tags[((i - hash_set_detail::kMirroredTags) & last) + hash_set_detail::kMirroredTags] = tag;
    }
    Node* EndNode() const { return m_buckets + SlotCount(); }
    template<class N>
    iterator_base<std::is_const_v<N>> IteratorAt(N* n) const
    {
        Node* end = EndNode();
        return iterator_base<std::is_const_v<N>>(n, end, n == end ? nullptr : Hashes() + (n - m_buckets));
    }
    bool SameKey(size_t i, uint32_t stored, const Key& key) const
    {
        if constexpr (kCompareStoredHash)
            if (Hashes()[i] != stored)
                return false;
        return m_equal(KeyOf()(m_buckets[i]), key);
    }

    bool Inside(const void* p) const
    {
        const uintptr_t a = reinterpret_cast<uintptr_t>(p);
        return a >= reinterpret_cast<uintptr_t>(m_buckets) && a < reinterpret_cast<uintptr_t>(EndNode());
    }

    uint32_t Hash(const Key& key) const { return static_cast<uint32_t>(m_hasher(key)); }

    // The node of slot i, which is never the end: a caller's test against the
    // end then folds away.
    Node* Found(size_t i) const
    {
        Node* n = m_buckets + i;
        if (n == EndNode())
            __builtin_unreachable();
        return n;
    }

    Node* Lookup(const Key& key, uint32_t h) const
    {
        if constexpr (!kEmptyBlockHasTags)
            if (m_size == 0)
                return EndNode();
        const uint32_t stored = h & hash_set_detail::kHashMask;
        const uint8_t* tags = Tags();
        // Indices in the width of an address: none is widened on the way.
        const size_t last = m_mask / kUnit;
        const hash_set_detail::Window::Spread spread = hash_set_detail::Window::SpreadOf(h);
        const size_t i = (size_t(h) / kUnit) & last;
        const hash_set_detail::Window w(tags + i);
        // Matches past the first empty probe are not on the key's path: dear keys
        // skip them; cheap ones compare them, as a key is never stored past an
        // empty slot of its path, so that a hit waits on no test of the empties.
        uint32_t match = w.Match(spread);
        if constexpr (kCompareStoredHash)
            if (const uint32_t empty = w.Empty(); empty != 0)
                match &= (empty & (0u - empty)) - 1;
        for (; match != 0; match &= match - 1)
        {
            const size_t at = (i + hash_set_detail::LowestBit(match)) & last;
            if (SameKey(at, stored, key)) [[likely]]
                return Found(at);
        }
        if (w.Empty() != 0) [[likely]]
            return EndNode();
        return LookupPastWindow(key, i);
    }

    // The probes after the window of home i, for the few keys whose six first
    // probes are all taken: the hash is worked out again, so that the common
    // path keeps no copy of it.
    [[gnu::noinline]] Node* LookupPastWindow(const Key& key, size_t i) const
    {
        const uint32_t h = Hash(key);
        const uint32_t stored = h & hash_set_detail::kHashMask;
        const uint8_t tag = hash_set_detail::TagOf(h);
        const uint8_t* tags = Tags();
        const size_t last = m_mask / kUnit;
        i = (i + hash_set_detail::kAfterWindowOffset) & last;
        for (size_t step = hash_set_detail::kAfterWindowStep;; i = (i + step++) & last)
        {
            const uint8_t t = tags[i];
            if (t == tag)
            {
                if (SameKey(i, stored, key))
                    return Found(i);
            }
            else if (t == hash_set_detail::kEmptyTag)
                return EndNode();
        }
    }

    template<class... Args>
    std::pair<iterator, bool> Emplace(const Key& key, Args&&... args)
    {
        const uint32_t h = Hash(key);
        if (m_freeBudget == 0)
        {
            Grow();
            if (m_freeBudget == 0)
                return std::make_pair(end(), false); // out of memory, already reported
        }
        const uint32_t stored = h & hash_set_detail::kHashMask;
        const uint8_t tag = hash_set_detail::TagOf(h);
        uint8_t* tags = Tags();
        const uint32_t last = m_mask / kUnit;
        constexpr uint32_t kNone = 0xFFFFFFFFu;
        uint32_t firstDeleted = kNone;
        uint32_t emptyAt = kNone;
        uint32_t i = (h & m_mask) / kUnit;
        const hash_set_detail::Window w(tags + i);
        const uint32_t empty = w.Empty();
        const uint32_t before = empty != 0 ? (empty & (0u - empty)) - 1 : ~0u;
        for (uint32_t match = w.Match(tag) & before; match != 0; match &= match - 1)
        {
            const uint32_t at = (i + uint32_t(__builtin_ctz(match))) & last;
            if (SameKey(at, stored, key))
                return std::make_pair(IteratorAt(m_buckets + at), false);
        }
        if (const uint32_t deleted = w.Deleted() & before; deleted != 0)
            firstDeleted = (i + uint32_t(__builtin_ctz(deleted))) & last;
        if (empty != 0)
            emptyAt = (i + uint32_t(__builtin_ctz(empty))) & last;
        i = (i + hash_set_detail::kAfterWindowOffset) & last;
        for (uint32_t step = hash_set_detail::kAfterWindowStep; emptyAt == kNone; i = (i + step++) & last)
        {
            const uint8_t t = tags[i];
            if (t == tag)
            {
                if (SameKey(i, stored, key))
                    return std::make_pair(IteratorAt(m_buckets + i), false);
            }
            else if (t == hash_set_detail::kEmptyTag)
                emptyAt = i;
            else if (t == hash_set_detail::kDeletedTag && firstDeleted == kNone)
                firstDeleted = i;
        }
        uint32_t at = firstDeleted;
        if (at == kNone)
        {
            at = emptyAt;
            --m_freeBudget;
        }
        Node* target = m_buckets + at;
        ::new(static_cast<void*>(target)) Value(std::forward<Args>(args)...);
        Hashes()[at] = stored;
        SetTag(at, tag);
        ++m_size;
        return std::make_pair(IteratorAt(target), true);
    }

    void EraseNode(Node* n)
    {
        n->~Value();
        Hashes()[n - m_buckets] = hash_set_detail::kDeleted;
        SetTag(uint32_t(n - m_buckets), hash_set_detail::kDeletedTag);
        --m_size;
    }

    // Out of budget: rebuild at the same size when deleted slots are the reason
    // (live entries fill less than half of the allowed load), else double.
    void Grow()
    {
        const uint32_t slots = SlotCount();
        if (m_buckets == EmptyBuckets())
            Rebuild(hash_set_detail::kFirstAllocatedSlots);
        else if (2 * m_size < hash_set_detail::MaxUsed(slots))
            Rebuild(slots);
        else
            Rebuild(slots * 2);
    }

    void Rebuild(uint32_t newSlots)
    {
        Node* newBuckets = static_cast<Node*>(AllocateWithLabel(BlockSize(newSlots), kNodeAlignment, m_label,
            kAllocateOptionNone, "./Runtime/Core/Containers/hash_set", 708));
        if (newBuckets == nullptr)
            return; // out of memory was reported
        // All bytes set: every slot and tag reads as empty and no byte is left uninitialised.
        std::memset(static_cast<void*>(newBuckets), 0xFF, BlockSize(newSlots));
        uint32_t* newHashes = reinterpret_cast<uint32_t*>(newBuckets + newSlots);
        uint8_t* newTags = reinterpret_cast<uint8_t*>(newHashes + newSlots);

        const uint32_t newMask = (newSlots - 1) * kUnit;
        const uint32_t newLast = newSlots - 1;
        Node* old = m_buckets;
        const uint32_t oldSlots = SlotCount();
        const bool oldShared = old == EmptyBuckets();
        if (!oldShared)
        {
            const uint32_t* oldHashes = Hashes();
            for (uint32_t i = 0; i < oldSlots; ++i)
            {
                const uint32_t h = oldHashes[i];
                if (h >= hash_set_detail::kDeleted)
                    continue;
                // Keys in the table are distinct: the first empty slot is the place.
                uint32_t to = (h & newMask) / kUnit;
                for (uint32_t step = 1; newTags[to] != hash_set_detail::kEmptyTag; ++step)
                    to = (to + step) & newLast;
                RelocateValue(old + i, newBuckets + to);
                newHashes[to] = h;
                newTags[to] = hash_set_detail::TagOf(h);
            }
            std::memcpy(newTags + newSlots, newTags, hash_set_detail::kMirroredTags);
            FreeWithLabel(old, m_label);
        }
        m_buckets = newBuckets;
        m_mask = newMask;
        m_freeBudget = hash_set_detail::MaxUsed(newSlots) - m_size;
    }

    static void RelocateValue(Value* src, Value* dst)
    {
        if constexpr (std::is_trivially_copyable_v<Value>)
        {
            std::memcpy(static_cast<void*>(dst), static_cast<const void*>(src), sizeof(Value));
        }
        else
        {
            ::new(static_cast<void*>(dst)) Value(std::move(*src));
            src->~Value();
        }
    }

    void CopyFrom(const hash_table& other)
    {
        if (other.m_buckets == EmptyBuckets())
            return;
        const uint32_t slots = other.SlotCount();
        Node* buckets = static_cast<Node*>(AllocateWithLabel(BlockSize(slots), kNodeAlignment, m_label,
            kAllocateOptionNone, "./Runtime/Core/Containers/hash_set", 708));
        if (buckets == nullptr)
            return;
        // Free values' bytes set as a rebuild leaves them; hashes and tags as they stand.
        std::memset(static_cast<void*>(buckets), 0xFF, size_t(slots) * sizeof(Value));
        std::memcpy(static_cast<void*>(buckets + slots), other.Hashes(),
            size_t(slots) * (sizeof(uint32_t) + 1) + hash_set_detail::kMirroredTags);
        const uint32_t* hashes = other.Hashes();
        for (uint32_t i = 0; i < slots; ++i)
            if (hashes[i] < hash_set_detail::kDeleted)
                ::new(static_cast<void*>(buckets + i)) Value(other.m_buckets[i]);
        m_buckets = buckets;
        m_mask = other.m_mask;
        m_size = other.m_size;
        m_freeBudget = other.m_freeBudget;
    }

    void DestroyAndFree()
    {
        if (m_buckets != EmptyBuckets())
        {
            if constexpr (!std::is_trivially_destructible_v<Value>)
            {
                const uint32_t slots = SlotCount();
                const uint32_t* hashes = Hashes();
                for (uint32_t i = 0; i < slots; ++i)
                    if (hashes[i] < hash_set_detail::kDeleted)
                        m_buckets[i].~Value();
            }
            FreeWithLabel(m_buckets, m_label);
        }
        m_buckets = EmptyBuckets();
        m_mask = 0;
        m_size = 0;
        m_freeBudget = 0;
    }

    Node* m_buckets;
    uint32_t m_mask;
    uint32_t m_size;
    uint32_t m_freeBudget;
    MemLabelId m_label;
    [[no_unique_address]] Hasher m_hasher;
    [[no_unique_address]] Equal m_equal;
};

template<class T, class Hasher = core::hash<T>, class Equal = std::equal_to<T>>
class hash_set : public hash_table<T, T, hash_set_detail::Identity, Hasher, Equal>
{
    typedef hash_table<T, T, hash_set_detail::Identity, Hasher, Equal> base;

public:
    using base::base;
    // Set entries are keys: iteration gives read-only access.
    typedef typename base::const_iterator iterator;
    typedef typename base::const_iterator const_iterator;

    hash_set() = default;
    hash_set(std::initializer_list<T> values, MemLabelId label = kMemHashMap) : base(label)
    {
        for (const T& v : values)
            base::insert(v);
    }

    const_iterator begin() const { return base::begin(); }
    const_iterator end() const { return base::end(); }
    const_iterator find(const T& key) const { return base::find(key); }

    std::pair<const_iterator, bool> insert(const T& value)
    {
        auto r = base::insert(value);
        return std::make_pair(const_iterator(r.first), r.second);
    }
    std::pair<const_iterator, bool> insert(T&& value)
    {
        auto r = base::insert(std::move(value));
        return std::make_pair(const_iterator(r.first), r.second);
    }
    template<class InputIt>
    void insert(InputIt first, InputIt last)
    {
        for (; first != last; ++first)
            base::insert(*first);
    }
    template<class... Args>
    std::pair<const_iterator, bool> emplace(Args&&... args)
    {
        return insert(T(std::forward<Args>(args)...));
    }

    using base::erase;
};
}
