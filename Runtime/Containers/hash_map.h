/*
 * Adds key-and-value insertion to the shared hash table, which does the probing, growth and
 * storage. Separate keys and values go through try_emplace, ready-made pairs to the base insert;
 * both end in Emplace, which leaves an existing entry unchanged.
 */
#pragma once
// core::hash_map: the map form of core::hash_set. Each slot holds the stored hash
// and the key and value (a std::pair<const K, V>).
#include <tuple>

#include "Runtime/Containers/hash_set.h"

namespace core
{
template<class K, class V, class Hasher = core::hash<K>, class Equal = std::equal_to<K>>
class hash_map : public hash_table<std::pair<const K, V>, K, hash_set_detail::SelectFirst, Hasher, Equal>
{
    typedef hash_table<std::pair<const K, V>, K, hash_set_detail::SelectFirst, Hasher, Equal> base;

public:
    typedef K key_type;
    typedef V mapped_type;
    typedef typename base::iterator iterator;
    typedef typename base::const_iterator const_iterator;

    using base::base;
    hash_map() = default;
    hash_map(std::initializer_list<std::pair<const K, V>> values, MemLabelId label = kMemHashMap) : base(label)
    {
        for (const auto& v : values)
            base::insert(v);
    }

    using base::insert;

    std::pair<iterator, bool> insert(const K& key, const V& value) { return try_emplace(key, value); }

    // Arguments convertible to K are a key and a value, not a range: with uint32_t keys, insert(1,
    // 2) would otherwise match this template better.
    template<class InputIt, class = std::enable_if_t<!std::is_convertible_v<InputIt, K>>>
    void insert(InputIt first, InputIt last)
    {
        for (; first != last; ++first)
            base::insert(*first);
    }

    // Inserts (key, V(args...)) when the key is absent; an existing entry is left alone.
    template<class... Args>
    std::pair<iterator, bool> try_emplace(const K& key, Args&&... args)
    {
        // With no budget left, Emplace rebuilds before it probes and frees the old block, so a key
        // referring into that block is copied first.
        if (this->m_freeBudget == 0 && this->Inside(&key))
        {
            K copy(key);
            return this->Emplace(copy, std::piecewise_construct, std::forward_as_tuple(copy),
                std::forward_as_tuple(std::forward<Args>(args)...));
        }
        // The tuples hold only references; the pair is built after probing finds no match, so a
        // hit moves nothing out of args.
        return this->Emplace(key, std::piecewise_construct, std::forward_as_tuple(key),
            std::forward_as_tuple(std::forward<Args>(args)...));
    }

    template<class... Args>
    std::pair<iterator, bool> emplace(const K& key, Args&&... args) { return try_emplace(key, std::forward<Args>(args)...); }

    // Inserts or overwrites.
    std::pair<iterator, bool> insert_or_assign(const K& key, const V& value)
    {
        auto r = try_emplace(key, value);
        if (!r.second)
            r.first->second = value;
        return r;
    }

    // An absent key gets a value-initialised V, such as 0 for int.
    V& operator[](const K& key) { return try_emplace(key).first->second; }
};
}
