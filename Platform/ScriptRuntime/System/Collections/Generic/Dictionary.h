/*
 * Maps keys to values through two arrays: buckets hold the head of each chain, entries hold the
 * chained items with their cached hashes. A lookup hashes the key, reduces the hash to a bucket
 * and walks the chain. An insertion searches the same way first, then takes a freed slot or the
 * next unused one, and replaces both arrays by larger ones when none is left. Insertions,
 * overwrites and removals advance _version, which iterators compare to notice edits made during a
 * loop. HashSet stores its items as the keys of such a dictionary.
 */
#pragma once
// System.Collections.Generic.Dictionary<K, V>, KeyValuePair<K, V> and
// HashSet<T>. Chained hashing over an entry array, like the class library:
// without removals, enumeration follows insertion order; a removed slot is
// reused by the next insertion.
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"

namespace sr::detail
{
[[noreturn]] void RaiseKeyNotFound(Object* key);
[[noreturn]] void RaiseDuplicateKey(Object* key);
int32_t HashPrimeAtLeast(int32_t minimum);

// A struct counts as holding references even if it is made of plain numbers, because only
// arithmetic and enum types are ruled out. kPointerFree below is therefore true only when key and
// value are both of those types.
template<class T>
inline constexpr bool kHoldsReferences = !(std::is_arithmetic_v<T> || std::is_enum_v<T>) ||
                                         std::is_pointer_v<T>;

// For keys that are not pointers the check compiles to nothing.
template<class K>
void CheckKey(const K& key)
{
    if constexpr (std::is_pointer_v<K>)
        if (key == nullptr)
            Raise<System::ArgumentNullException>("key");
}
}

namespace System::Collections::Generic
{
// Enumeration hands out pairs as copies, so changing one leaves the dictionary as it was.
template<class K, class V>
struct KeyValuePair
{
    K key;
    V value;

    K get_Key() const { return key; }
    V get_Value() const { return value; }
    static constexpr bool kPointerFree = !sr::detail::kHoldsReferences<K> && !sr::detail::kHoldsReferences<V>;

    static sr::Class* CreateScriptClass()
    {
        auto builder = sr::DefineValueType<KeyValuePair>(nullptr, "System.Collections.Generic", "KeyValuePair`2");
        sr::Class* klass = builder.Get();
        klass->image = sr::CoreImage();
        klass->isInflated = true;
        klass->genericArguments = {sr::TypeClassOf<K>(), sr::TypeClassOf<V>()};
        builder.Field("key", &KeyValuePair::key, sr::kFieldPrivate)
            .Field("value", &KeyValuePair::value, sr::kFieldPrivate)
            .template Method<&KeyValuePair::get_Key>("get_Key")
            .template Method<&KeyValuePair::get_Value>("get_Value");
        return klass;
    }
};

// One slot of the entry array. The cached hash spares DefaultEquals calls on entries whose hash
// differs, and lets Resize relink entries without hashing their keys again.
template<class K, class V>
struct DictionaryEntry
{
    uint32_t hashCode;
    int32_t next; // index of the next entry in the chain, -1 at the end; free entries: -3 - next free
    K key;
    V value;
    static constexpr bool kPointerFree = !sr::detail::kHoldsReferences<K> && !sr::detail::kHoldsReferences<V>;

    static sr::Class* CreateScriptClass()
    {
        sr::Class* klass = sr::DefineValueType<DictionaryEntry>(nullptr, "", "Entry").Get();
        klass->image = sr::CoreImage();
        return klass;
    }
};

template<class K, class V>
struct Dictionary : Object
{
    using Entry = DictionaryEntry<K, V>;
    // Keeps free links apart from live ones: the list end -1 is stored as -3 - (-1) = -2 and slot
    // 5 as -8, so any next below -1 marks a free entry. The same subtraction decodes it.
    static constexpr int32_t kStartOfFreeList = -3;

    sr::Array<int32_t>* _buckets; // 1-based entry index, 0 = empty
    sr::Array<Entry>* _entries;
    int32_t _count;               // entries in use or freed
    // Slot freed most recently, or -1 when there is none.
    int32_t _freeList;
    int32_t _freeCount;
    // Also advances when an existing value is overwritten, so set_Item inside a range-for over the
    // same dictionary raises.
    int32_t _version;
    // 2^64 / bucket count, rounded up: a hash's bucket by two multiplications
    // instead of a division, which would be most of an insertion's time.
    uint64_t _fastModMultiplier;

    // Zero is a valid slot, so an empty free list needs -1. The other fields are taken to start at
    // zero, and null buckets mean that nothing has been allocated yet.
    Dictionary() { _freeList = -1; }
    explicit Dictionary(int32_t capacity)
    {
        _freeList = -1;
        if (capacity < 0)
            sr::detail::RaiseArgumentOutOfRange("capacity");
        if (capacity > 0)
            Initialize(capacity);
    }

    // After five insertions of new keys and two removals, _count is 5 and _freeCount is 2, which
    // gives 3.
    int32_t get_Count() const { return _count - _freeCount; }

    V get_Item(K key)
    {
        Entry* entry = FindEntry(key);
        if (entry == nullptr)
            sr::detail::RaiseKeyNotFound(BoxKey(key));
        return entry->value;
    }
    void set_Item(K key, V value) { Insert(key, value, false); }
    // set_Item for a caller that already holds the key's sr::DefaultHash, as a
    // reader filling many dictionaries with the same few keys does.
    void SetItemWithHash(K key, int32_t hash, V value)
    {
        // The Insert overload that takes a hash does not check the key itself. The hash must equal
        // DefaultHash(key), or later lookups will not find the entry.
        sr::detail::CheckKey(key);
        Insert(key, static_cast<uint32_t>(hash), value, false);
    }
    void Add(K key, V value) { Insert(key, value, true); }
    bool TryAdd(K key, V value)
    {
        // Searching first keeps Insert from raising on a duplicate; an absent key is searched for
        // again inside Insert.
        if (FindEntry(key) != nullptr)
            return false;
        Insert(key, value, true);
        return true;
    }
    bool ContainsKey(K key) { return FindEntry(key) != nullptr; }
    bool ContainsValue(V value)
    {
        // Freed slots hold V() and would match a search for the default value if they were not
        // skipped.
        for (int32_t i = 0; i < _count; ++i)
            if (_entries->data()[i].next >= -1 && sr::DefaultEquals(_entries->data()[i].value, value))
                return true;
        return false;
    }
    bool TryGetValue(K key, sr::Out<V> value)
    {
        Entry* entry = FindEntry(key);
        value = entry != nullptr ? entry->value : V();
        return entry != nullptr;
    }
    // Walks the chain with the previous index in last, so the entry can be unlinked without a
    // second search. The slot joins the free list; the arrays keep their size.
    bool Remove(K key)
    {
        sr::detail::CheckKey(key);
        if (_buckets == nullptr)
            return false;
        uint32_t hash = static_cast<uint32_t>(sr::DefaultHash(key));
        // A reference, so that removing the first entry of a chain updates the bucket itself.
        int32_t& head = _buckets->data()[BucketOf(hash)];
        Entry* entries = _entries->data();
        int32_t last = -1;
        for (int32_t i = head - 1; i >= 0; last = i, i = entries[i].next)
        {
            Entry& entry = entries[i];
            if (entry.hashCode != hash || !sr::DefaultEquals(entry.key, key))
                continue;
            // Buckets are 1-based and links 0-based, hence the + 1: an entry that was alone in its
            // chain has next -1 and leaves 0, an empty bucket.
            if (last < 0)
                head = entry.next + 1;
            else
                entries[last].next = entry.next;
            // Must come after the unlinking, which still reads the link overwritten here. Key and
            // value are then reset so that the slot no longer refers to the removed objects.
            entry.next = kStartOfFreeList - _freeList;
            entry.key = K();
            entry.value = V();
            _freeList = i;
            ++_freeCount;
            ++_version;
            return true;
        }
        return false;
    }
    void Clear()
    {
        // With _count at 0 the arrays may not exist yet.
        if (_count == 0)
            return;
        std::fill(_buckets->data(), _buckets->data() + _buckets->get_Length(), 0);
        std::fill(_entries->data(), _entries->data() + _count, Entry());
        _count = 0;
        _freeList = -1;
        _freeCount = 0;
        ++_version;
    }
    // Builds a new list in slot order; later changes to the dictionary do not show in it.
    List<K>* get_Keys()
    {
        auto* keys = sr::New<List<K>>(get_Count());
        for (auto& pair : *this)
            keys->Add(pair.key);
        return keys;
    }
    List<V>* get_Values()
    {
        auto* values = sr::New<List<V>>(get_Count());
        for (auto& pair : *this)
            values->Add(pair.value);
        return values;
    }

    // Range-for over KeyValuePair<K, V>; changing the dictionary while
    // iterating raises InvalidOperationException.
    struct Iterator
    {
        Dictionary* dictionary;
        int32_t index;
        int32_t version;
        KeyValuePair<K, V> current;

        // Moves index to the next entry in use, or to _count, and copies the pair found. On an
        // empty dictionary _entries may be null and is not touched.
        void Skip()
        {
            while (index < dictionary->_count && dictionary->_entries->data()[index].next < -1)
                ++index;
            if (index < dictionary->_count)
                current = {dictionary->_entries->data()[index].key, dictionary->_entries->data()[index].value};
        }
        const KeyValuePair<K, V>& operator*() const { return current; }
        Iterator& operator++()
        {
            // Checked before the step, so a change made by the loop body raises even in the last
            // round.
            if (version != dictionary->_version)
                sr::detail::RaiseCollectionModified();
            ++index;
            Skip();
            return *this;
        }
        bool operator!=(const Iterator& other) const
        {
            if (version != dictionary->_version)
                sr::detail::RaiseCollectionModified();
            return index != other.index;
        }
    };
    Iterator begin()
    {
        Iterator it{this, 0, _version, {}};
        it.Skip();
        return it;
    }
    // Uses _count and not get_Count, since index runs over freed slots too and Skip stops at the
    // same number.
    Iterator end() { return Iterator{this, _count, _version, {}}; }

    static sr::Class* CreateScriptClass()
    {
        return sr::DefineGenericInstance<Dictionary, Object>(sr::CoreImage(), "System.Collections.Generic", "Dictionary`2",
                                                             {sr::TypeClassOf<K>(), sr::TypeClassOf<V>()})
            .Field("_buckets", &Dictionary::_buckets, sr::kFieldPrivate)
            .Field("_entries", &Dictionary::_entries, sr::kFieldPrivate)
            .Field("_count", &Dictionary::_count, sr::kFieldPrivate)
            .Field("_freeList", &Dictionary::_freeList, sr::kFieldPrivate)
            .Field("_freeCount", &Dictionary::_freeCount, sr::kFieldPrivate)
            .Field("_version", &Dictionary::_version, sr::kFieldPrivate)
            .Field("_fastModMultiplier", &Dictionary::_fastModMultiplier, sr::kFieldPrivate)
            .template Method<&Dictionary::get_Count>("get_Count")
            .template Method<&Dictionary::get_Item>("get_Item", {"key"})
            .template Method<&Dictionary::set_Item>("set_Item", {"key", "value"})
            .template Method<&Dictionary::Add>("Add", {"key", "value"})
            .template Method<&Dictionary::ContainsKey>("ContainsKey", {"key"})
            .template Method<&Dictionary::TryGetValue>("TryGetValue", {"key", "value"})
            .template Method<&Dictionary::Remove>("Remove", {"key"})
            .template Method<&Dictionary::Clear>("Clear");
    }

private:
    // Gives the error helpers an object to print.
    static Object* BoxKey(const K& key)
    {
        if constexpr (std::is_pointer_v<K> && std::is_base_of_v<Object, std::remove_pointer_t<K>>)
            return key;
        else
            return sr::Box(key);
    }

    // A capacity asked for gets that many entries (a reader sizing a map from
    // its document wastes none); the buckets are the next prime.
    void Initialize(int32_t capacity)
    {
        // Capacity 10 gives 11 buckets and 10 entries; the 0 passed by the first insertion gives 3
        // of each.
        int32_t size = sr::detail::HashPrimeAtLeast(capacity);
        SetBuckets(sr::Array<int32_t>::New(size));
        _entries = sr::Array<Entry>::New(capacity > 0 ? capacity : size);
        _freeList = -1;
    }

    // Sole place that sets either field, because a multiplier made for another bucket count would
    // send hashes to the wrong buckets.
    void SetBuckets(sr::Array<int32_t>* buckets)
    {
        _buckets = buckets;
        _fastModMultiplier = ~uint64_t(0) / static_cast<uint32_t>(buckets->get_Length()) + 1;
    }

    // hash % bucket count (exact for every 32-bit hash and count).
    uint32_t BucketOf(uint32_t hash) const
    {
        // The product wraps on purpose: what stays is the fraction of hash / count scaled by 2^64,
        // and multiplying by the count moves the remainder above bit 63. With 7 buckets, hash 10
        // leaves about 3/7 and yields 3.
        const uint64_t low = _fastModMultiplier * hash;
        return static_cast<uint32_t>((static_cast<unsigned __int128>(low) * static_cast<uint32_t>(_buckets->get_Length())) >> 64);
    }

    // The key check comes before the bucket test, so a null key raises even when nothing was ever
    // inserted. The result points into the entry array and goes stale once Resize replaces it.
    Entry* FindEntry(const K& key)
    {
        sr::detail::CheckKey(key);
        if (_buckets == nullptr)
            return nullptr;
        return FindEntry(key, static_cast<uint32_t>(sr::DefaultHash(key)));
    }

    Entry* FindEntry(const K& key, uint32_t hash)
    {
        return FindEntryInBucket(key, hash, BucketOf(hash));
    }

    // Needs allocated arrays and a bucket computed for the current bucket count.
    Entry* FindEntryInBucket(const K& key, uint32_t hash, uint32_t bucket)
    {
        Entry* entries = _entries->data();
        for (int32_t i = _buckets->data()[bucket] - 1; i >= 0; i = entries[i].next)
            if (entries[i].hashCode == hash && sr::DefaultEquals(entries[i].key, key))
                return &entries[i];
        return nullptr;
    }

    // Runs when every slot is in use: 3 entries ask for at least 6 and get 7. Entries keep their
    // indices, which preserves enumeration order, while buckets and links are rebuilt from the
    // cached hashes.
    void Resize()
    {
        int32_t size = sr::detail::HashPrimeAtLeast(_count * 2);
        auto* entries = sr::Array<Entry>::New(size);
        std::copy(_entries->data(), _entries->data() + _count, entries->data());
        SetBuckets(sr::Array<int32_t>::New(size));
        for (int32_t i = 0; i < _count; ++i)
        {
            Entry& entry = entries->data()[i];
            if (entry.next < -1)
                continue;
            int32_t& head = _buckets->data()[BucketOf(entry.hashCode)];
            entry.next = head - 1;
            head = i + 1;
        }
        _entries = entries;
    }

    void Insert(const K& key, const V& value, bool add)
    {
        sr::detail::CheckKey(key);
        Insert(key, static_cast<uint32_t>(sr::DefaultHash(key)), value, add);
    }

    // The key is hashed once, for the search and the new entry alike.
    void Insert(const K& key, uint32_t hash, const V& value, bool add)
    {
        // BucketOf needs the bucket array and its multiplier, so allocation has to come first.
        if (_buckets == nullptr)
            Initialize(0);
        uint32_t bucket = BucketOf(hash);
        if (Entry* existing = FindEntryInBucket(key, hash, bucket))
        {
            if (add)
                sr::detail::RaiseDuplicateKey(BoxKey(key));
            existing->value = value;
            ++_version;
            return;
        }
        int32_t index;
        if (_freeCount > 0)
        {
            // Reuses the slot freed last. Its coded link gives the new list head: -8 decodes to
            // slot 5, and -2 to -1, an empty list.
            index = _freeList;
            _freeList = kStartOfFreeList - _entries->data()[index].next;
            --_freeCount;
        }
        else
        {
            if (_count == _entries->get_Length())
            {
                Resize();
                // The bucket count has changed: hash 10 belongs in bucket 1 of 3 but in bucket 3
                // of 7.
                bucket = BucketOf(hash);
            }
            index = _count++;
        }
        // Taken only now, because Resize may have replaced both arrays. The new entry becomes the
        // head of its chain, and an empty bucket's 0 turns into the end mark -1.
        int32_t& head = _buckets->data()[bucket];
        Entry& entry = _entries->data()[index];
        entry.hashCode = hash;
        entry.next = head - 1;
        entry.key = key;
        entry.value = value;
        head = index + 1;
        ++_version;
    }
};

// The bool in _map carries no information. Add returns false for an item already present, and a
// null pointer item raises through the dictionary's key check.
template<class T>
struct HashSet : Object
{
    Dictionary<T, bool>* _map;

    HashSet() { _map = sr::New<Dictionary<T, bool>>(); }
    int32_t get_Count() const { return _map->get_Count(); }
    bool Add(T item) { return _map->TryAdd(item, true); }
    bool Remove(T item) { return _map->Remove(item); }
    bool Contains(T item) { return _map->ContainsKey(item); }
    void Clear() { _map->Clear(); }

    struct Iterator
    {
        typename Dictionary<T, bool>::Iterator inner;
        // Refers to the iterator's own copy of the pair, so the next step overwrites it.
        const T& operator*() const { return (*inner).key; }
        Iterator& operator++()
        {
            ++inner;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return inner != other.inner; }
    };
    Iterator begin() { return Iterator{_map->begin()}; }
    Iterator end() { return Iterator{_map->end()}; }

    static sr::Class* CreateScriptClass()
    {
        return sr::DefineGenericInstance<HashSet, Object>(sr::CoreImage(), "System.Collections.Generic", "HashSet`1", {sr::TypeClassOf<T>()})
            .Field("_map", &HashSet::_map, sr::kFieldPrivate)
            .template Method<&HashSet::get_Count>("get_Count")
            .template Method<&HashSet::Add>("Add", {"item"})
            .template Method<&HashSet::Remove>("Remove", {"item"})
            .template Method<&HashSet::Contains>("Contains", {"item"})
            .template Method<&HashSet::Clear>("Clear");
    }
};
}
